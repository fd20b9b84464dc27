// launcher_setup_wizard.cpp — the setup wizard and progress modal of launcher_setup_wizard.h.
#include "launcher/ui/launcher_setup_wizard.h"

#include <imgui.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_bios_panel.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_pick.h"

// Draws the first-run setup as an ImGui modal, rebuilt from the launcher model on each call of
// draw_setup_wizard_modal. That entry point polls the running job, then shows the progress dialog,
// the embedded file picker, the toolchain page or the media page. Both pages follow one order:
// begin the scrolled body, end it, draw messages and buttons, then record the footer's height,
// because one frame's measured heights size the next frame's body. Buttons either set model fields
// or start launcher_model_* work, and a started job replaces the wizard with the progress dialog.
const char* const kDiscPatterns[6] = {"*.cue", "*.bin", "*.img", "*.iso", "*.car", "*.chd"};

namespace {

const char* const kPsxGeneratePatterns[] = {"*.cue", "*.bin", "*.car"};
// The last pattern accepts any file name, so a raw dump with an unlisted extension can still be
// picked for conversion.
const char* const kRawDumpPatterns[] = {"*.cue", "*.iso", "*.bin", "*.img", "*.car", "*.chd", "*.*"};
// This string is both the visible title and the popup's ImGui ID. IsPopupOpen, OpenPopup and
// BeginPopupModal must be given the same text, or the dialog would be opened under one ID and
// looked up under another.
constexpr const char* kWizard = "First-run setup";
constexpr const char* kProgress = "Setup progress";
constexpr const char* kRedumperUrl = "https://github.com/superg/redumper";
// The most of the screen's height the dialog takes.
constexpr float kWizardHeightShare = 0.92f;

// Selects the wording, the BIOS labels and the file filters of the media page. It is worked out
// from the system label by plat_of and is not stored in the model.
enum Plat { PLAT_PSX, PLAT_GBA, PLAT_SNES, PLAT_GENERIC };

ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }

// The note replaces the label in the debug report where a caption varies or repeats. The second
// disc row, for example, shows "Browse" but is noted as "Browse##disc1".
bool button(const char* label, const ImVec2& size, const char* note = nullptr) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(note ? note : label);
    return pressed;
}

// Wraps at the width left in the current window, so it has to be called after any change of child
// window or cursor column that should count.
void wrapped(const LngColor& c, const char* text) { hvui_text_wrapped_words(text, ImGui::GetContentRegionAvail().x, c); }

// Must directly follow the item it explains, since the hover test looks at the last item drawn.
// The flag lets it work on greyed-out buttons, which is where most reasons are needed. Null or
// empty text draws nothing, so callers can pass a blocker that may be null.
void tooltip_any(const char* text) {
    if (text && *text && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// Looks for names inside the label without regard to case, and the first match wins. "Sony
// PlayStation" gives PLAT_PSX; a null, empty or unknown label falls through to PLAT_GENERIC, whose
// texts name no console.
Plat plat_of(const LauncherModel* m) {
    const char* p = m->system_label;
    if (setup_plat_contains_ci(p, "PLAYSTATION") || setup_plat_contains_ci(p, "PSX") || setup_plat_contains_ci(p, "PS1"))
        return PLAT_PSX;
    if (setup_plat_contains_ci(p, "GAME BOY ADVANCE") || setup_plat_contains_ci(p, "GBA")) return PLAT_GBA;
    if (setup_plat_contains_ci(p, "SUPER NINTENDO") || setup_plat_contains_ci(p, "SNES")) return PLAT_SNES;
    return PLAT_GENERIC;
}

const char* game_of(const LauncherModel* m) { return m->title && *m->title ? m->title : "this game"; }
const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }
bool uses_bios(const LauncherModel* m) { return launcher_model_bios_applies(m) != 0; }
// A path alone is not enough: the selection flag must be set too, and a size text of "--" counts
// as not ready.
bool media_ready(const LauncherModel* m) {
    return m->media_selected && m->media_path[0] && std::strcmp(m->media_size_text, "--") != 0;
}

// The alignment call lowers the text to the baseline of a framed widget, so the word lines up with
// the Browse button that follows on the same line.
void status_word(bool ok, const LauncherTheme* th) {
    ImGui::AlignTextToFramePadding();
    ImGui::TextColored(col(ok ? th->good : th->warn), "%s", ok ? "OK" : "Needed");
}

// The caller decides through `set` whether the text has the normal colour or the muted one used
// for placeholders and suggested names. The width is in pixels.
void elided_value(const char* text, bool set, float width, const LauncherTheme* th) {
    char shown[512];
    elide_left(text, width, shown, sizeof shown);
    ImGui::TextColored(col(set ? th->text : th->text_muted), "%s", shown);
}

// A wizard page's body scrolls in a child as tall as its content but no taller than the room the
// dialog leaves once its footer (the messages and the buttons, measured the frame before) is
// placed, so that the buttons stay in view on a small screen.
struct ScrolledBody {
    ImGuiStorage* storage;  // the dialog's own
    // Both keys are computed while the dialog is the current window. ImGui mixes the window's ID
    // stack into GetID, so asking for them inside the child would give different keys and lose the
    // stored heights.
    ImGuiID body_key, footer_key;
    // The dialog's cursor height just below the child: set by end_scrolled_body and subtracted by
    // end_footer.
    float footer_top = 0;
};

// Call with the dialog as current window, and pair it with end_scrolled_body on every path, since
// the child it opens has to be closed before the popup ends.
ScrolledBody begin_scrolled_body() {
    ScrolledBody b{ImGui::GetStateStorage(), ImGui::GetID("##body_h"), ImGui::GetID("##footer_h")};
    const ImGuiStyle& style = ImGui::GetStyle();
    const float limit = ImGui::GetMainViewport()->WorkSize.y * kWizardHeightShare;
    // With a work area 1000 high the limit is 920. A cursor at 30, padding of 8, the default
    // footer of 80 and spacing of 4 leave a room of 798. Content of 500 then gets a child of 500,
    // while content of 1200 gets 798 and scrolls.
    const float room = limit - ImGui::GetCursorPosY() - style.WindowPadding.y - b.storage->GetFloat(b.footer_key, 80.0f) -
                       style.ItemSpacing.y;
    const float content = b.storage->GetFloat(b.body_key, 0.0f);
    // On the first frame no content height is stored, so the body takes the whole room. The floor
    // of 120 keeps a usable strip on a very low screen, and keeps the height positive: ImGui reads
    // a child height of zero or less as relative to the remaining space.
    const float h = std::max(120.0f, content > 0 ? std::min(content, room) : room);
    ImGui::BeginChild("##setup_body", ImVec2(0, h), false, 0);
    return b;
}

void end_scrolled_body(ScrolledBody& b) {
    // Read before EndChild, while the cursor still belongs to the child. GetCursorPosY includes
    // the scroll offset, so this is the full content height wherever the user has scrolled.
    b.storage->SetFloat(b.body_key, ImGui::GetCursorPosY());
    ImGui::EndChild();
    b.footer_top = ImGui::GetCursorPosY();
}

// Has to be the page's last step, after the final button. Whatever was drawn since
// end_scrolled_body counts as footer, including the media page's generate step.
void end_footer(const ScrolledBody& b) { b.storage->SetFloat(b.footer_key, ImGui::GetCursorPosY() - b.footer_top); }

// Part of the measured footer: when a long error appears, the scrolled body shrinks on the next
// frame to make room for it. The last gap is drawn even without messages, so the buttons keep
// their distance.
void messages(const LauncherModel* m, const LauncherTheme* th) {
    if (m->job_status[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        wrapped(th->good, m->job_status);
    }
    if (m->job_error[0]) {
        ImGui::Dummy(ImVec2(0, 6));
        wrapped(th->warn, m->job_error);
    }
    ImGui::Dummy(ImVec2(0, 14));
}

void toolchain_step(LauncherModel* m, const LauncherTheme* th) {
    // The update wording needs an installed toolchain, a newer one on offer and no skip in force.
    // In any other case the page speaks of a first installation.
    const bool update = m->toolchain_ready && m->toolchain_update_available && !m->toolchain_update_skipped;
    char text[512];
    ScrolledBody body = begin_scrolled_body();
    ImGui::TextColored(col(th->accent), "%s", update ? "Toolchain update" : "Build tools");
    // The format is chosen at run time, so both variants must keep exactly one %s for the game's
    // name.
    std::snprintf(text, sizeof text,
                  update ? "%s found a newer portable cmake/clang pack. Update now (recommended), keep your current "
                           "install for this session, or install from an offline zip."
                         : "%s builds game sources on your machine. Install the portable cmake/clang pack "
                           "(cmake-clang-v1), or provide a matching zip for offline setup.",
                  game_of(m));
    wrapped(th->text_muted, text);
    ImGui::Dummy(ImVec2(0, 12));
    ImGui::TextUnformatted("1. Portable toolchain");
    wrapped(th->text_muted,
            "Automatic download pulls the latest cmake-clang-v1 release and caches it for reuse across titles (no "
            "per-game version pin). Uncheck to browse a local zip instead (for offline machines, grab a release asset "
            "from the repo below).");
    // The version line also appears without an update as soon as one version is known. A missing
    // one is shown as a dash, written here as its UTF-8 bytes.
    if (update || m->toolchain_current_version[0] || m->toolchain_latest_version[0]) {
        ImGui::Dummy(ImVec2(0, 4));
        const char* dash = "\xE2\x80\x94";
        ImGui::TextColored(col(update ? th->warn : th->good), "Installed: %s   Latest: %s",
                           m->toolchain_current_version[0] ? m->toolchain_current_version : dash,
                           m->toolchain_latest_version[0] ? m->toolchain_latest_version : dash);
    }
    ImGui::Dummy(ImVec2(0, 6));
    bool autodl = m->toolchain_auto_download != 0;
    // ImGui hides what follows "##" but uses it in the widget's ID. Switching the source also
    // clears the last job error, so messages() stops showing it below.
    if (ImGui::Checkbox(update ? "Download toolchain update##tc" : "Download latest portable toolchain##tc", &autodl)) {
        m->toolchain_auto_download = autodl ? 1 : 0;
        m->job_error[0] = 0;
    }
    if (!autodl) {
        ImGui::Dummy(ImVec2(0, 8));
        ImGui::TextUnformatted("Toolchain zip");
        ImGui::Dummy(ImVec2(0, 4));
        status_word(m->toolchain_zip[0] != 0, th);
        ImGui::SameLine();
        elided_value(m->toolchain_zip[0] ? m->toolchain_zip : "(none selected)", m->toolchain_zip[0] != 0, 320, th);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (button("Browse zip…##tc", ImVec2(128, 32))) {
            PickRequest r;
            r.title = "Select cmake-clang-v1 toolchain zip";
            r.filters = {"*.zip"};
            r.filter_name = "Toolchain zip archives";
            r.start_path = m->toolchain_zip;
            // An embedded picker is drawn inside the wizard's own popup: draw_setup_wizard_modal
            // shows its contents in place of the page while it is open.
            r.embedded = true;
            // The callback keeps the model pointer and none of this function's locals, because it
            // may run after the function has returned. The model therefore has to outlive the
            // picker. A null path leaves the earlier zip in place.
            r.on_done = [m](const char* path) {
                if (!path) return;
                // The limit is one byte less than the field, because the copy below takes size() +
                // 1 bytes to include the terminator.
                const std::string cut = launcher_utf8_cut(path, sizeof m->toolchain_zip - 1);
                std::memcpy(m->toolchain_zip, cut.c_str(), cut.size() + 1);
                m->job_error[0] = 0;
            };
            ui_pick(m, std::move(r));
        }
        ImGui::PopStyleVar();
    }
    end_scrolled_body(body);
    messages(m, th);
    // Taken once, before the button. The click can change the model, and a second query might then
    // disagree and leave BeginDisabled without its EndDisabled. The other guarded buttons hold
    // their condition in a local for the same reason.
    const bool can = launcher_model_can_advance_toolchain(m) != 0;
    if (!can) ImGui::BeginDisabled();
    if (button(update ? "Update##tc_next" : "Next##tc_next", ImVec2(140, 34))) {
        launcher_model_start_ensure_toolchain(m);
        // The popup closes only if the call really started a job. Otherwise the page stays open,
        // and any message the model holds is shown on the next frame.
        if (m->job_running) ImGui::CloseCurrentPopup();
    }
    if (!can) ImGui::EndDisabled();
    if (!can) tooltip_any("Enable automatic download or select a toolchain zip");
    if (update) {
        ImGui::SameLine();
        if (button("Skip for now##tc_skip", ImVec2(140, 34))) launcher_model_skip_toolchain_update(m);
        tooltip_any("Keep the installed toolchain for this session.");
    }
    ImGui::SameLine();
    // Quit just records the exit code in the model; the rest of this frame is drawn as usual and
    // the footer is still measured.
    if (button("Quit", ImVec2(100, 34))) m->exit_code = 2;
    end_footer(body);
}

// The finish button's tooltip while it cannot be pressed.
const char* finish_blocker(const LauncherModel* m) {
    // Static so that the returned pointer stays valid after the return. The next call may
    // overwrite it, so use the text at once, as the tooltip does.
    static char text[96];
    if (!m->media_selected || !m->media_path[0]) {
        std::snprintf(text, sizeof text, "Select a %s first", noun_of(m));
        return text;
    }
    if (m->job_running) return "Wait for the current job to finish";
    const bool ves = launcher_model_bundled_bios_offered(m) != 0, prep = launcher_model_bios_prepare_available(m) != 0;
    if (uses_bios(m) && m->bios_needs_prepare) {
        if (ves)
            return prep ? "Prepare this BIOS first, or switch to VesBIOS"
                        : "Generate & rebuild with this BIOS first, or switch to VesBIOS";
        return prep ? "Prepare this BIOS first" : "Generate & rebuild with this BIOS first";
    }
    if (uses_bios(m) && !m->bios_ok) return "BIOS check required";
    if (m->profile && m->profile->verify_disc == 1 && m->disc_verdict != 1) return "Disc mount / track layout not accepted";
    // The checks above run from the media to the BIOS to the disc verdict, and the first that
    // applies gives the text. Null means none of them applied, and tooltip_any then shows nothing.
    return nullptr;
}

void media_page(LauncherModel* m, const LauncherTheme* th) {
    const Plat plat = plat_of(m);
    const bool bios = uses_bios(m);
    const bool confirm_only = launcher_model_setup_media_confirm_only(m) != 0;
    const bool regen = launcher_model_setup_needs_bios_regen(m) != 0;
    const bool prepare_entry = m->prepare_generate || m->prepare_disc;
    const bool ves = launcher_model_bundled_bios_offered(m) != 0;
    const char* noun = noun_of(m);
    char text[640];
    // Decides the main footer button. It ends up true when the BIOS calls for a rebuild and the
    // page either only confirms media or has no generate step of its own.
    bool rebuild_row = regen;
    ScrolledBody body = begin_scrolled_body();

    // Heading.
    if (confirm_only && !regen) {
        std::snprintf(text, sizeof text, bios ? "Confirm BIOS and %s" : "Confirm %s", noun);
        ImGui::TextColored(col(th->accent), "%s", text);
        if (plat == PLAT_PSX && bios)
            std::snprintf(text, sizeof text,
                          ves ? "This build is already generated. Select a PlayStation BIOS (or keep VesBIOS) and a "
                                "Redump-style .cue with sibling .bin tracks so %s can launch. Your previous disc/BIOS "
                                "picks were cleared from settings."
                              : "This build is already generated. Select a PlayStation BIOS and a Redump-style .cue "
                                "with sibling .bin tracks so %s can launch. Your previous disc/BIOS picks were cleared "
                                "from settings.",
                          game_of(m));
        else if (bios)
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a BIOS image and a playable %s below — previous picks "
                          "were cleared from settings.",
                          noun);
        else
            std::snprintf(text, sizeof text,
                          "This build is already ready. Confirm a playable %s below — the previous pick was cleared "
                          "from settings.",
                          noun);
        wrapped(th->text_muted, text);
    } else if (!regen) {
        ImGui::TextColored(col(th->accent), "%s", "Setup required");
        // Inside this block the name means a format string and hides the scrolled body of the same
        // name. Each variant takes two %s in the same order, the game and then the media noun; a
        // new variant must keep that order.
        const char* body = plat == PLAT_PSX && bios ? "%s needs a %s to launch. You must legally own the dumps."
                           : plat == PLAT_GBA && bios
                               ? "%s needs a Game Boy Advance BIOS dump and a playable %s before you can launch. Pick "
                                 "both below (you must legally own these dumps)."
                           : plat == PLAT_SNES ? "%s needs a playable Super Nintendo %s before you can launch. Pick "
                                                 "your file below (you must legally own this dump)."
                           : bios ? "%s needs a BIOS image and a playable %s before you can launch. Pick both below "
                                    "(you must legally own these dumps)."
                                  : "%s needs a playable %s before you can launch. Pick your file below (you must "
                                    "legally own this dump).";
        std::snprintf(text, sizeof text, body, game_of(m), noun);
        wrapped(th->text_muted, text);
        rebuild_row = false;
    } else {
        if (!confirm_only && prepare_entry) rebuild_row = false;  // the generate step does the rebuild
        // When the model can prepare the BIOS itself, it also supplies the title and the note, and
        // later the button's caption. Otherwise the fixed "Generate & rebuild" wording is used.
        if (launcher_model_bios_prepare_available(m)) {
            ImGui::TextColored(col(th->accent), "%s", launcher_model_bios_prepare_title(m));
            wrapped(th->text_muted, launcher_model_bios_prepare_note(m));
        } else {
            ImGui::TextColored(col(th->accent), "%s", "Rebuild required for this BIOS");
            std::snprintf(text, sizeof text,
                          ves ? "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that), or switch back to "
                                "VesBIOS to play now."
                              : "%s was built against a different BIOS. Keep your selection below and choose Generate "
                                "& rebuild to compile this one in (you need a disc image for that).",
                          game_of(m));
            wrapped(th->text_muted, text);
        }
    }
    ImGui::Dummy(ImVec2(0, 10));

    // BIOS step.
    if (bios) {
        // The one case in which the BIOS step is optional: it changes the heading, the note and
        // the placeholder, and adds the button that returns to the bundled BIOS.
        const bool psx_ves = plat == PLAT_PSX && ves;
        const char* heading = psx_ves ? "1. PlayStation BIOS (optional)"
                              : plat == PLAT_PSX ? "1. PlayStation BIOS"
                              : plat == PLAT_GBA ? "1. GBA BIOS (required)"
                                                 : "1. BIOS";
        const char* note =
            psx_ves ? "Optional — VesBIOS is used unless you browse for a retail dump (exactly 512 KB)."
            : plat == PLAT_PSX ? "This build needs a PlayStation BIOS image (exactly 512 KB). Select your own dump."
            : plat == PLAT_GBA ? "Browse for your gba_bios.bin dump (16 KB, SHA-1 300c20df… — dumped from a Game Boy "
                                 "Advance). Setup packages do not ship a redistributable GBA BIOS."
                               : "Browse for a BIOS image required by this console.";
        const char* empty = psx_ves ? "VesBIOS" : "(none selected)";
        const char* title = plat == PLAT_PSX   ? "Select PlayStation BIOS"
                            : plat == PLAT_GBA ? "Select GBA BIOS (gba_bios.bin)"
                                               : "Select BIOS file";
        ImGui::TextUnformatted(heading);
        wrapped(th->text_muted, note);
        const char* path = m->settings.bios_path;
        status_word(m->bios_ok != 0, th);
        ImGui::SameLine();
        elided_value(path[0] ? path : empty, path[0] != 0, 300, th);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        if (button("Browse BIOS##setup", ImVec2(120, 32))) request_bios_picker(m, title, true);
        if (psx_ves) {
            ImGui::SameLine();
            // `path` points into the live settings, so its first character may change with the
            // click below. The local keeps the disabled pair balanced and the tooltip in step with
            // the button as drawn.
            const bool can = path[0] != 0;
            if (!can) ImGui::BeginDisabled();
            if (button("Use VesBIOS##setup", ImVec2(128, 32))) launcher_model_request_bios_path(m, "");
            if (!can) ImGui::EndDisabled();
            tooltip_any(can ? "Switch to bundled VesBIOS (no rebuild)." : "VesBIOS is already selected.");
        }
        ImGui::PopStyleVar();
        if (m->bios_message[0]) wrapped(m->bios_rejected || m->bios_needs_prepare ? th->warn : th->text_muted, m->bios_message);
        ImGui::Dummy(ImVec2(0, 12));
    }

    // Disc step.
    const int step = bios ? 2 : 1;
    const int discs = launcher_model_disc_count(m);
    const bool verifies = m->profile && m->profile->verify_disc == 1;
    // A count of 0 or 1 uses the single media path. From two discs on, the page lists one slot per
    // disc and works with the launcher_model_disc_* calls instead.
    if (discs <= 1) {
        std::snprintf(text, sizeof text, "%d. %s image", step, noun);
        ImGui::TextUnformatted(text);
        if (plat == PLAT_PSX) {
            std::snprintf(text, sizeof text,
                          "NOTE: Vessik games require a .cue + .bin dump of the disc, a .chd compressed dump, or an "
                          "official re-release image (.car, e.g. from the %s). Note the number of tracks required by "
                          "this project; multitrack discs are often Redump-formatted dumps. You can generate your own "
                          "from the original disc with redumper (%s). You cannot convert a single-track .bin or .iso "
                          "to multitrack.",
                          "official re-release edition", kRedumperUrl);
            wrapped(th->text_muted, text);
            if (hvui_text_link("Open redumper", *th)) launcher_open_url(kRedumperUrl);
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", kRedumperUrl);
            launcher_debug_note_item("Open redumper");
        } else {
            wrapped(th->text_muted, plat == PLAT_GBA    ? "Select your verified Game Boy Advance ROM (.gba)."
                                    : plat == PLAT_SNES ? "Select your Super Nintendo ROM (.sfc / .smc)."
                                                        : "Select your game ROM file.");
        }
        // For a profile that verifies discs, verdicts 0 and 3 keep the word at "Needed" although a
        // file is selected. Other profiles ask for a ready file alone.
        const bool ok = media_ready(m) && !(verifies && (m->disc_verdict == 0 || m->disc_verdict == 3));
        status_word(ok, th);
        ImGui::SameLine();
        elided_value(m->media_path[0] ? m->media_path : "(none selected)", true, 360, th);
        ImGui::SameLine();
        ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 6));
        char label[64], title[96];
        std::snprintf(label, sizeof label, "Browse %s##setup", noun);
        if (button(label, ImVec2(128, 32), "##setup_browse_disc")) {
            std::snprintf(title, sizeof title, plat == PLAT_PSX ? "Select %s (.cue/.bin/.car/.chd)" : "Select %s", noun);
            const char* const* pats = nullptr;
            int count = 0;
            const char* desc = nullptr;
            // Fills in the pattern array, its length and its description, which are then passed on
            // together to the picker.
            game_file_filter(m, &pats, &count, &desc);
            request_rom_picker(m, title, pats, count, desc, true);
        }
        ImGui::PopStyleVar();
        if (verifies) draw_verdict_block(m, th, ImGui::GetContentRegionAvail().x, true, false);
        if (plat == PLAT_PSX && m->media_path[0]) {
            // The last dot may lie in a folder name: "/games.v2/disc" yields ".v2/disc", which
            // matches neither extension. The comparison ignores case, so "DISC.BIN" gets the hint
            // too. The hint does not block anything.
            const char* dot = std::strrchr(m->media_path, '.');
            if (dot && (strcasecmp(dot, ".bin") == 0 || strcasecmp(dot, ".img") == 0)) {
                std::snprintf(text, sizeof text,
                              "You picked a track image (%s). Prefer the matching .cue in the same folder so "
                              "multitrack discs are handled correctly.",
                              dot);
                wrapped(th->warn, text);
            }
        }
    } else {
        std::snprintf(text, sizeof text, "%d. Disc images (%d)", step, discs);
        ImGui::TextUnformatted(text);
        const int located = launcher_model_discs_ready_count(m);
        std::snprintf(text, sizeof text, "%d of %d located", located, discs);
        ImGui::TextColored(col(located < discs ? th->warn : th->good), "%s", text);
        ImGui::SameLine();
        ImGui::TextColored(col(th->text_muted), "%s", "- all discs are required.");
        ImGui::SameLine();
        ImGui::TextColored(col(th->text_muted), "%s", "(?)");
        if (ImGui::IsItemHovered()) {
            ImGui::BeginTooltip();
            // A tooltip grows with its content, so without a wrap position each paragraph would be
            // one very long line. At a font size of 16 the text wraps at 512 pixels.
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 32);
            ImGui::Text("Vessik games require a .cue + .bin dump of the disc, a .chd compressed dump, or an official "
                        "re-release image (.car, e.g. from the %s).\n\nA single-track .bin or .iso cannot be converted "
                        "to multitrack. Redump-style dumps are the usual source; you can make your own from the "
                        "original disc with redumper (%s).\n\nAlways point Generate at the .cue when one exists.",
                        "official re-release edition", kRedumperUrl);
            ImGui::PopTextWrapPos();
            ImGui::EndTooltip();
        }
        const float line = ImGui::GetFrameHeightWithSpacing();
        // Tall enough for all rows, as it has no scrollbar of its own: four discs at 27 pixels a
        // row with padding of 8 need 4 * 27 + 16 = 124. Long lists scroll with the page body.
        ImGui::BeginChild("##setup_discs", ImVec2(0, line * float(discs) + 2 * ImGui::GetStyle().WindowPadding.y), true,
                          ImGuiWindowFlags_NoScrollbar);
        for (int i = 0; i < discs; ++i) {
            // The rows share the label "Browse", so the index is pushed to give each button its
            // own ID. Every pass must reach PopID; do not leave the loop body early.
            ImGui::PushID(i);
            const char* label = launcher_model_disc_label(m, i);
            ImGui::AlignTextToFramePadding();
            ImGui::TextColored(col(th->text), "%s", label);
            ImGui::SameLine(72);
            // Leaves 100 pixels for the 88-pixel button and a gap, so 500 free pixels give the
            // name 400. The lower bound keeps some text visible in a narrow window.
            const float w = std::max(50.0f, ImGui::GetContentRegionAvail().x - 100);
            if (launcher_model_disc_ready(m, i)) {
                elided_value(launcher_model_disc_path(m, i), true, w, th);
                tooltip_any(launcher_model_disc_path(m, i));
            } else if (const char* s = launcher_model_disc_suggested_name(m, i); s && *s) {
                elided_value(s, false, w, th);
                std::snprintf(text, sizeof text, "Look for a file named:\n%s", s);
                tooltip_any(text);
            } else {
                elided_value("(not selected)", false, w, th);
            }
            // Places the button 88 pixels, its own width, from the right edge, so the buttons form
            // a column whatever the length of the names. Change both numbers together.
            ImGui::SameLine(ImGui::GetWindowContentRegionMax().x - 88);
            char note[32];
            std::snprintf(note, sizeof note, "Browse##disc%d", i);
            if (button("Browse", ImVec2(88, 0), note)) {
                char title[96];
                std::snprintf(title, sizeof title, "Select %s (.cue/.bin/.car/.chd)", label);
                // The 6 is the length of kDiscPatterns and must follow any change to that array.
                request_disc_slot_picker(m, i, title, kDiscPatterns, 6, "Disc image (.cue .bin .img .iso .car .chd)",
                                         true);
            }
            ImGui::PopID();
        }
        ImGui::EndChild();
        const int ready = launcher_model_discs_ready_count(m);
        // The search needs a disc to start from and one still missing. With three discs the button
        // is off at 0 of 3, on at 1 or 2 of 3, and off again at 3 of 3.
        const bool can = ready > 0 && ready < discs;
        if (!can) ImGui::BeginDisabled();
        if (button("Find other discs", ImVec2(150, 28))) {
            const int found = launcher_model_autofill_sibling_discs(m);
            // The result goes into the job status, which messages() draws further down in the same
            // frame.
            if (found > 0) std::snprintf(m->job_status, sizeof m->job_status, "Located %d more disc image(s).", found);
            else
                std::snprintf(m->job_status, sizeof m->job_status, "%s",
                              "No sibling disc images found next to the one you picked -- browse for them.");
        }
        if (!can) ImGui::EndDisabled();
        if (ready == 0) tooltip_any("Pick one disc first, then this looks for the rest.");
    }

    // Generate step: below the scrolled part, beside the buttons, so that the step a first run
    // needs is in view whatever the screen's height and however long the steps above it are.
    end_scrolled_body(body);
    if (!confirm_only && prepare_entry) {
        const int gstep = bios ? 3 : 2;
        ImGui::Dummy(ImVec2(0, 12));
        std::snprintf(text, sizeof text, plat == PLAT_PSX ? "%d. Generate from disc" : "%d. Convert raw dump (optional)",
                      gstep);
        ImGui::TextUnformatted(text);
        wrapped(th->text_muted,
                plat == PLAT_PSX
                    ? "Uses the selected disc image (.cue + track .bin files, or a single-file .bin/.car) with the "
                      "local SDK, then verifies digests against the game identity. Always point Generate at the .cue "
                      "when one exists."
                    : "If your disc image is a raw dump that this game cannot boot directly, convert it here. Output "
                      "is written next to the game.");
        // The model's own label comes first, then the rebuild wording if a rebuild follows the
        // generation, then a text for the platform. As the caption varies, the debug notes below
        // use fixed names.
        const char* caption = m->generate_label && *m->generate_label ? m->generate_label
                              : m->rebuild && m->rebuild_after_generate ? "Generate & rebuild…"
                              : plat == PLAT_PSX                        ? "Prepare disc…"
                                                                        : "Convert raw dump…";
        // With this flag the job takes the disc already chosen above. Without it the button opens
        // its own picker, and the job starts with the file chosen there.
        if (m->prepare_uses_media) {
            // The disc of step 2, once the launcher has read it and not refused it.
            const bool blocked = launcher_model_setup_bios_blocks_generate(m) != 0;
            // Verdicts 1 and 2 both allow generating, whereas finish_blocker asks for verdict 1
            // when a profile verifies the disc.
            const bool refused = verifies && m->disc_verdict != 1 && m->disc_verdict != 2;
            const bool can = media_ready(m) && !blocked && !refused;
            if (!can) ImGui::BeginDisabled();
            // The debug driver's name for the button only once it can be pressed.
            if (button(caption, ImVec2(240, 32), can ? "##setup_prepare" : "##setup_prepare_disabled"))
                launcher_model_start_prepare_disc(m, m->media_path);
            if (!can) ImGui::EndDisabled();
            if (!can) {
                std::snprintf(text, sizeof text, "Select a verified %s first", noun);
                // A blocking BIOS is named before the disc, so the user sees one reason at a time.
                tooltip_any(blocked ? "Select a PlayStation BIOS first" : text);
            }
        } else if (button(caption, ImVec2(240, 32), "##setup_prepare")) {
            PickRequest r;
            if (plat == PLAT_PSX) {
                r.title = "Select disc (.cue/.bin/.car)";
                r.filters.assign(std::begin(kPsxGeneratePatterns), std::end(kPsxGeneratePatterns));
                r.filter_name = "PlayStation disc (.cue/.bin/.car)";
            } else {
                r.title = "Select raw disc dump to convert";
                r.filters.assign(std::begin(kRawDumpPatterns), std::end(kRawDumpPatterns));
                r.filter_name = "Disc dump";
            }
            r.embedded = true;
            r.on_done = [m](const char* path) {
                if (path) launcher_model_start_prepare_disc(m, path);
            };
            ui_pick(m, std::move(r));
        }
    }

    // Messages and buttons.
    if (m->job_running) {
        ImGui::CloseCurrentPopup();
        return;
    }
    messages(m, th);
    bool row_started = false;  // Quit follows on the same line as the buttons before it
    if (m->toolchain_required) {
        row_started = true;
        if (button("Back", ImVec2(100, 34))) {
            // A step below 1 makes draw_setup_wizard_modal choose the toolchain page again.
            // Resetting the skip lets an update be offered once more, and the old messages are
            // cleared so they don't follow the user back.
            m->setup_step = 0;
            m->toolchain_update_skipped = 0;
            m->job_status[0] = m->job_error[0] = 0;
        }
        ImGui::SameLine();
    }
    if (rebuild_row) {
        row_started = true;
        // One pointer serves twice: non-null text disables the button and becomes its tooltip,
        // while null leaves it enabled without one.
        const char* blocker = launcher_model_setup_bios_regen_blocker(m);
        if (blocker) ImGui::BeginDisabled();
        if (button(launcher_model_bios_prepare_available(m) ? launcher_model_bios_prepare_button(m) : "Generate & rebuild",
                   ImVec2(220, 34)))
            launcher_model_setup_start_bios_regen(m);
        if (blocker) ImGui::EndDisabled();
        tooltip_any(blocker);
        if (ves) {
            ImGui::SameLine();
            if (button("Use VesBIOS", ImVec2(130, 34))) launcher_model_request_bios_path(m, "");
            tooltip_any("Play now with the bundled VesBIOS (no rebuild).");
        }
    } else if (!m->setup_requires_generate) {
        row_started = true;
        // The steps above have reused the buffer, so the caption is composed anew. With the noun
        // "disc" and a BIOS it reads "Confirm BIOS and disc".
        if (bios) std::snprintf(text, sizeof text, "Confirm BIOS and %s", noun);
        else std::snprintf(text, sizeof text, "Confirm %s", noun);
        const char* caption = confirm_only ? text : "Continue to launcher";
        const bool can = launcher_model_can_finish_setup(m) != 0;
        if (!can) ImGui::BeginDisabled();
        if (button(caption, ImVec2(220, 34), "##setup_finish")) {
            launcher_model_finish_setup(m);
            ImGui::CloseCurrentPopup();
        }
        if (!can) ImGui::EndDisabled();
        if (!can) tooltip_any(finish_blocker(m));
    } else if (launcher_model_can_finish_setup(m) && m->exit_code != 3) {
        launcher_model_finish_setup(m);
        ImGui::CloseCurrentPopup();
    }
    if (row_started) ImGui::SameLine();
    if (button("Quit", ImVec2(100, 34))) m->exit_code = 2;
    // The child has ended, so this scrolls the dialog itself until the button row sits at its
    // bottom edge. It runs only on frames where the model asks for it.
    if (launcher_model_setup_error_reveal(m)) ImGui::SetScrollHereY(1.0f);
    end_footer(body);
}

// The default measure of setup_status_fit. It needs a current ImGui font, which a caller passing
// its own function does not.
float imgui_measure(const char* text, float wrap) { return ImGui::CalcTextSize(text, nullptr, false, wrap).y; }

}  // namespace

// Compares the needle at each position of the haystack: "PLAYSTATION" is found in "Sony
// PlayStation" at offset 5. A null argument or empty haystack gives false, while an empty needle
// matches any non-empty haystack.
bool setup_plat_contains_ci(const char* haystack, const char* needle) {
    if (!haystack || !*haystack || !needle) return false;
    const size_t n = std::strlen(needle);
    for (const char* h = haystack; *h; ++h)
        if (strncasecmp(h, needle, n) == 0) return true;
    return false;
}

// Returns the text unchanged if it fits the height, else searches by halving for the longest
// beginning that still fits with an ellipsis added. This relies on the measured height not
// shrinking as text grows.
std::string setup_status_fit(const char* text, float wrap_width, float max_height,
                             float (*measure)(const char* text, float wrap_width)) {
    if (!measure) measure = imgui_measure;
    const std::string full = text ? text : "";
    if (measure(full.c_str(), wrap_width) <= max_height) return full;
    // Steps back from the middle of a UTF-8 character to its first byte, so a cut can't leave half
    // a character. For a two-byte character at the start, 1 becomes 0. The end of the text is a
    // valid cut as it stands.
    const auto boundary = [&](size_t n) {
        while (n > 0 && n < full.size() && (static_cast<unsigned char>(full[n]) & 0xC0) == 0x80) --n;
        return n;
    };
    // `lo` is the longest length known to fit, `hi` the longest still possible. For ten ASCII
    // characters of which six fit, the tries are 5 (fits), 8 (too tall), 6 (fits) and 7 (too
    // tall), ending with both at 6.
    size_t lo = 0, hi = full.size();
    while (lo < hi) {
        // Rounding up puts the middle above `lo`, so the range shrinks even when the two are
        // neighbours. Only stepping back to a character's start can bring it down to `lo` again,
        // which the next branch handles.
        const size_t mid = boundary((lo + hi + 1) / 2);
        if (mid <= lo) {
            // No character boundary between: try the next one up.
            size_t up = (lo + hi + 1) / 2;
            while (up < hi && (static_cast<unsigned char>(full[up]) & 0xC0) == 0x80) ++up;
            // Stops with `lo` as the answer when no further boundary lies below `hi`, or when the
            // text up to that boundary is too tall.
            if (up >= hi || measure((full.substr(0, up) + "\xE2\x80\xA6").c_str(), wrap_width) > max_height) break;
            lo = up;
            continue;
        }
        if (measure((full.substr(0, mid) + "\xE2\x80\xA6").c_str(), wrap_width) <= max_height) lo = mid;
        else hi = mid - 1;
    }
    // If nothing fitted, `lo` is still 0 and the ellipsis alone is returned. That case is not
    // measured, so it may exceed a very small height.
    return full.substr(0, boundary(lo)) + "\xE2\x80\xA6";
}

// Opens its popup on demand and must be called on each frame of the job. The position and size
// calls apply to the next window begun, so they have to stay ahead of BeginPopupModal.
void draw_setup_progress_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!ImGui::IsPopupOpen(kProgress)) ImGui::OpenPopup(kProgress);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(480, 0), ImGuiCond_Always);
    // A false result means that no popup was begun, so the function has to return without calling
    // EndPopup.
    if (!ImGui::BeginPopupModal(kProgress, nullptr,
                                ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove | ImGuiWindowFlags_NoCollapse |
                                    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings))
        return;
    const char* title = m->job_title[0] ? m->job_title : m->generate_label && *m->generate_label ? m->generate_label : "Setup";
    ImGui::TextColored(col(th->accent), "%s", title);
    char text[320];
    std::snprintf(text, sizeof text, "Please wait — %s is working. Do not close this window.", game_of(m));
    wrapped(th->text_muted, text);
    ImGui::Dummy(ImVec2(0, 14));
    const char* status = m->job_status[0] ? m->job_status : "Working…";
    // The colour depends on the status text itself, compared with case: it must start with
    // "WARNING" or contain one of the two phrases. Rewording a job's status can therefore change
    // how it is shown.
    const bool warning = std::strncmp(status, "WARNING", 7) == 0 || std::strstr(status, "Do not close") ||
                         std::strstr(status, "DO NOT");
    const float line_h = ImGui::GetTextLineHeight();
    // Room for two text lines: with lines of 16 and spacing of 4 the box is 37 pixels high.
    const float box = line_h * 2 + ImGui::GetStyle().ItemSpacing.y + 1;
    const float top = ImGui::GetCursorPosY();
    const std::string shown = setup_status_fit(status, ImGui::GetContentRegionAvail().x, box);
    wrapped(warning ? th->warn : th->accent, shown.c_str());
    // Moves to the bottom of the box however much text was drawn, so the progress bar doesn't jump
    // when the status changes between one line and two.
    ImGui::SetCursorPosY(top + box);
    ImGui::Dummy(ImVec2(0, 8));
    // A negative progress means that no fraction is known, and the spinner phase moves the bar
    // instead. Zero is a real value and shows an empty bar.
    ImGui::ProgressBar(m->job_progress >= 0 ? m->job_progress : m->spinner_phase, ImVec2(-1, 14), "");
    if (m->job_error[0]) {
        ImGui::Dummy(ImVec2(0, 8));
        wrapped(th->warn, m->job_error);
    }
    ImGui::EndPopup();
}

void draw_setup_wizard_modal(LauncherModel* m, const LauncherTheme* th) {
    if (!m || !th) return;
    // A running job is enough to pass, so jobs started outside the setup get the progress dialog
    // as well.
    if (!((m->setup_mode && m->setup_wizard_open) || m->job_running)) return;
    // Polled before the job flag is tested, so a job that ends in this call gives way to the
    // wizard in the same frame.
    launcher_model_poll_prepare_disc(m);
    if (m->job_running) {
        draw_setup_progress_modal(m, th);
        return;
    }
    // Needed although the test above looks similar: that one may have passed because of a job
    // which the poll has just ended, with no wizard open.
    if (!m->setup_wizard_open) return;
    if (!ImGui::IsPopupOpen(kWizard)) ImGui::OpenPopup(kWizard);
    const bool hosting = g_picker.is_open && g_picker.embedded;
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Always,
                            ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(hosting ? 720.0f : 640.0f, 0), ImGuiCond_Always);
    // The upper bound uses the same share of the work area as begin_scrolled_body. Both must
    // agree, or the buttons could be pushed beyond the dialog's edge.
    ImGui::SetNextWindowSizeConstraints(ImVec2(520, 0), ImVec2(FLT_MAX, vp->WorkSize.y * kWizardHeightShare));
    if (!ImGui::BeginPopupModal(kWizard, nullptr,
                                ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoMove |
                                    ImGuiWindowFlags_NoSavedSettings))
        return;
    // The open picker comes before both pages. Once it closes, the page to show is chosen again
    // from the toolchain flag and the setup step.
    if (hosting) draw_builtin_rom_picker_contents(m, th, false);
    else if (m->toolchain_required && m->setup_step < 1) toolchain_step(m, th);
    else media_page(m, th);
    // Ended before the progress dialog is drawn below, so that one opens as a popup of its own and
    // not nested in the wizard.
    ImGui::EndPopup();
    // A job started by a button of this frame shows its progress at once.
    if (m->job_running) draw_setup_progress_modal(m, th);
}
