// lobby_files_check.cpp — the lobby room's game image, mod plan and mod files checks.
#include "launcher/ui/lobby_files_check.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/capi/launcher_mod_visibility.h"
#include "launcher/model/launcher_model.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/netplay_shared.h"
#include "launcher/ui/mod_option_editors.h"
#include "launcher/ui/mod_preparation.h"

namespace {

// Set by "Later" in the game image modal and kept between frames. Without it the modal would open
// again on the next frame, since the reason for it still holds. It is cleared once the match can
// launch, or through `lobby_files_forget_dismissal`.
bool s_lobby_rom_dismissed = false;
// Whether the "Mod files needed" popup is wanted. ImGui's own popup state is opened from this
// flag, so each way of closing the popup has to clear it too.
bool s_lobby_files_open = false;
// The missing files as last seen, one "package/feature/resource;" entry per file. Comparing it
// with the current list tells a new demand from one the player has already put off.
std::string s_lobby_files_seen;

// Both callbacks are tested together because the callers ask for a count and then fetch by index.
// A null provider counts as having no resources.
bool has_resources(const HolvanLauncherCModProvider* p) {
    return p && p->feature_resource_count && p->feature_resource_get;
}

// The popups here test this before `ImGui::OpenPopup`, so none of them is opened while the file
// picker is up.
bool picker_active() { return g_picker.is_open; }

void muted(const LauncherTheme& th, const char* text) { ImGui::TextColored(hvui_vec4(th.text_muted), "%s", text); }

// The wrap position is measured from the window's left edge, not from the text, so the cursor's X
// is added to make `wrap` a width. At X 24 with the default, lines break at 544. The text is drawn
// unformatted, so a '%' in a mod's status or a file name is harmless.
void wrapped(const LngColor& c, const char* text, float wrap = 520) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(c));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// Splits `text` at `sep`, calling `each` with every non-empty piece.
template <typename Fn>
void each_token(const char* text, char sep, Fn each) {
    // A null list counts as empty, so callers pass optional strings straight in.
    if (!text) return;
    const char* p = text;
    while (*p) {
        const char* end = std::strchr(p, sep);
        const size_t len = end ? size_t(end - p) : std::strlen(p);
        // Empty pieces are dropped: "a,,b," split at ',' yields "a" and "b".
        if (len) each(std::string(p, len));
        if (!end) break;
        p = end + 1;
    }
}

// The host's text in `field` (an array of `size` bytes, perhaps unterminated) made safe to draw, in
// place and cut to fit.
void shown_in_place(char* field, size_t size) {
    // The result is built in a second buffer because cleaning can lengthen the text: one invalid
    // byte becomes U+FFFD, which takes three bytes in UTF-8. Writing straight into `field` could
    // overwrite bytes not read yet. The copy back covers the whole array and brings the terminator
    // with it.
    std::string shown(size, '\0');
    np_display_text(field, size, shown.data(), size);
    std::memcpy(field, shown.data(), size);
}

// The download arrow: a shaft, a head and a tray in a square of side `h` at `p0`.
void draw_download_glyph(ImDrawList* dl, ImVec2 p0, float h, ImU32 col) {
    // The stroke grows with the square but stays at least one pixel wide: a side of 20 gives 1.8,
    // a side of 10 gives 1.0.
    const float t = std::max(1.0f, 0.09f * h);
    const float cx = p0.x + h * 0.5f;
    dl->AddLine(ImVec2(cx, p0.y + h * 0.18f), ImVec2(cx, p0.y + h * 0.62f), col, t);
    dl->AddLine(ImVec2(cx - h * 0.2f, p0.y + h * 0.44f), ImVec2(cx, p0.y + h * 0.64f), col, t);
    dl->AddLine(ImVec2(cx + h * 0.2f, p0.y + h * 0.44f), ImVec2(cx, p0.y + h * 0.64f), col, t);
    dl->AddLine(ImVec2(p0.x + h * 0.22f, p0.y + h * 0.66f), ImVec2(p0.x + h * 0.22f, p0.y + h * 0.8f), col, t);
    dl->AddLine(ImVec2(p0.x + h * 0.22f, p0.y + h * 0.8f), ImVec2(p0.x + h * 0.78f, p0.y + h * 0.8f), col, t);
    dl->AddLine(ImVec2(p0.x + h * 0.78f, p0.y + h * 0.8f), ImVec2(p0.x + h * 0.78f, p0.y + h * 0.66f), col, t);
}

// `fmt` must be one of our own literals with a single %s; names and other outside text go in
// `arg`, never in `fmt`. A fixed sentence is passed as `arg` with the format "%s". The result is
// cut to the model's buffer and shown at the foot of the Lobby Mods modal.
void set_message(LauncherModel* m, const char* fmt, const char* arg) {
    std::snprintf(m->launch_message, sizeof m->launch_message, fmt, arg);
}

// Needs a non-null `mod_provider`, which `draw_lobby_mods_modal` checks before calling. The list
// is read afresh from the provider on each frame, so nothing here has to be kept in step with it.
void draw_host_mods(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb) {
    const HolvanLauncherCModProvider* p = m->mod_provider;
    wrapped(th.text_muted, "Everyone in this lobby runs the mods you pick here.");
    ImGui::Spacing();
    int listed = 0;
    if (ImGui::BeginChild("##lobby_mod_list", ImVec2(520, 300), true)) {
        // The count becomes 0 when either callback is missing, which keeps the loop from calling a
        // null `feature_get`.
        const int count = p->feature_count && p->feature_get ? p->feature_count(p->user_data) : 0;
        for (int i = 0; i < count; ++i) {
            HolvanLauncherCModFeature f{};
            if (!p->feature_get(p->user_data, i, &f) || !launcher_mod_feature_listed(p, &f)) continue;
            ++listed;
            // Two ids are pushed because a feature id may repeat in another package, and the
            // checkbox label "##en" is the same on every row. Both are popped at the end of the
            // row; the `continue` above comes before the pushes, so the stack stays balanced.
            ImGui::PushID(f.package_id);
            ImGui::PushID(f.id);
            // `on` is a copy for the checkbox to change. If the provider refuses the change, the
            // next frame reads `enabled` again and the tick falls back. `f` itself is not updated,
            // so the options further down follow a click one frame later.
            bool on = f.enabled != 0;
            if (ImGui::Checkbox("##en", &on) && p->feature_enable) {
                if (p->feature_enable(p->user_data, f.package_id, f.id, on ? 1 : 0)) {
                    // The match caps are pushed after the provider has accepted the change, so a
                    // refused click sends nothing. The prompt for missing files follows when a
                    // feature is switched on, not when it is switched off.
                    if (cb->push_match_caps) cb->push_match_caps(cb->user_data);
                    if (on) prompt_missing_mod_resources(m, f.package_id, f.id, 0);
                } else {
                    mod_note_error(m);
                }
            }
            if (f.has_diagnostic) {
                ImGui::SameLine();
                ImGui::TextColored(hvui_vec4(th.warn), "!");
                // The hover test refers to the last item drawn, so it must stay directly after the
                // "!" and before the name.
                if (f.status[0] && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", f.status);
            }
            ImGui::SameLine();
            ImGui::TextUnformatted(f.name);
            if (f.package_name[0] || f.package_version[0]) {
                ImGui::SameLine();
                ImGui::TextColored(hvui_vec4(th.text_muted), "(%s %s)", f.package_name[0] ? f.package_name : f.package_id,
                                   f.package_version);
            }
            if (f.enabled && f.option_count > 0 && p->feature_option_get) {
                ImGui::Indent(24);
                for (int o = 0; o < f.option_count; ++o) {
                    HolvanLauncherCModOption opt{};
                    if (p->feature_option_get(p->user_data, f.package_id, f.id, o, &opt))
                        draw_mod_feature_option(m, f, opt);
                }
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
            ImGui::PopID();
        }
        if (listed == 0)
            muted(th, launcher_mod_listed_feature_count(p) ? "No mods enabled \xE2\x80\x94 vanilla match."
                                                           : "No mod features installed.");
    }
    // `EndChild` is due whatever `BeginChild` returned, so it stands outside the `if`. `EndPopup`
    // differs: it may be called only after a successful begin.
    ImGui::EndChild();
}

// One room mod's square at the row's right edge: progress while it downloads, else the arrow.
void draw_plan_row_action(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                          const HolvanLauncherCNetplayLobbyMod& mod, int index, int progress, bool can_download,
                          float h) {
    // Both values are window coordinates. With the content ending at 500 and a square of 20, the
    // target is 480. The cursor is moved only forwards, so a long row pushes the square further
    // right instead of being drawn over.
    const float right = ImGui::GetContentRegionMax().x - h;
    ImGui::SameLine();
    if (ImGui::GetCursorPosX() < right) ImGui::SetCursorPosX(right);
    // Values from 0 to 99 mean a running download. Anything else falls through to the arrow,
    // including -2 for a failed one, so the player can try that row again.
    if (progress >= 0 && progress <= 99) {
        ImGui::ProgressBar(progress / 100.0f, ImVec2(h, h), "");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Downloading\xE2\x80\xA6 %d%%", progress);
        return;
    }
    // Draw lists take screen coordinates, and the position must be read before the dummy or the
    // button below moves the cursor on.
    const ImVec2 p0 = ImGui::GetCursorScreenPos();
    ImDrawList* dl = ImGui::GetWindowDrawList();
    if (!can_download) {
        // The dummy reserves the same square as the button would and gives the tooltip an item to
        // hover, but it cannot be pressed.
        ImGui::Dummy(ImVec2(h, h));
        draw_download_glyph(dl, p0, h, hvui_color(th.text_muted, 0.45f));
        if (ImGui::IsItemHovered())
            ImGui::SetTooltip("%s %s cannot be downloaded from the host in this build", mod.name, mod.id);
        return;
    }
    // The label is the same on each row; the caller's `PushID(i)` keeps the buttons apart.
    const bool pressed = ImGui::InvisibleButton("##get", ImVec2(h, h));
    const bool hovered = ImGui::IsItemHovered();
    if (hovered) dl->AddRectFilled(p0, ImVec2(p0.x + h, p0.y + h), hvui_color(th.accent, 0.14f), th.radius_sm);
    draw_download_glyph(dl, p0, h, hvui_color(hovered ? th.accent : th.text));
    if (hovered) {
        if (mod.installed)
            ImGui::SetTooltip("Get %s %s from the host again (replaces your copy \xE2\x80\x94 use this if the mod is "
                              "not working)",
                              mod.name, mod.id);
        else
            ImGui::SetTooltip("Download %s %s from the host", mod.name, mod.id);
    }
    if (!pressed) return;
    // `index` is the mod's place in the room's plan, not its visible row, as hidden mods are
    // skipped in the list. A missing callback gives -1 and so reads as a failed start; -2 means a
    // download is already running; 0 clears an earlier message.
    const int r = cb->lobby_mod_download ? cb->lobby_mod_download(cb->user_data, index) : -1;
    if (r == -2) set_message(m, "Already downloading \xE2\x80\x94 let it finish, then get %s.", mod.name);
    else if (r != 0) set_message(m, "Could not start the download for %s.", mod.name);
    else m->launch_message[0] = 0;
}

void draw_guest_mods(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb) {
    void* ud = cb->user_data;
    wrapped(th.text_muted, "The host picks this lobby's mods. You will run this set when the match starts.");
    ImGui::Spacing();
    // A missing callback has a default: no mods, none missing, no transfer running (-1). For
    // `lobby_mods_can_download` the default is yes, so the download controls disappear only when
    // the callback itself answers 0.
    const int count = cb->lobby_mods_count ? cb->lobby_mods_count(ud) : 0;
    const int missing = cb->lobby_mods_missing ? cb->lobby_mods_missing(ud) : 0;
    const int transfer = cb->mod_xfer_progress ? cb->mod_xfer_progress(ud) : -1;
    const bool can_download = !cb->lobby_mods_can_download || cb->lobby_mods_can_download(ud) != 0;
    bool other_image = false;
    if (ImGui::BeginChild("##lobby_plan_list", ImVec2(520, 260), true)) {
        const float h = ImGui::GetTextLineHeight() + 4;
        for (int i = 0; i < count && cb->lobby_mods_get; ++i) {
            HolvanLauncherCNetplayLobbyMod mod{};
            if (!cb->lobby_mods_get(ud, i, &mod)) continue;
            // Cleaned as soon as the record is read, because the name is used later in the row,
            // the tooltips and the launch message.
            shown_in_place(mod.name, sizeof mod.name);
            // The word "image" in the install note is the sole sign that the mod targets another
            // dump. A reworded note without it would lose the extra warning below the list.
            if (!mod.installed && std::strstr(mod.install_note, "image")) other_image = true;
            // Hiding applies to installed mods alone. One the player lacks is listed whatever its
            // visibility, since its row carries the download arrow. The visibility check gets a
            // package with just its id filled in.
            if (mod.installed && m->mod_provider) {
                HolvanLauncherCModPackage pkg{};
                std::snprintf(pkg.id, sizeof pkg.id, "%s", mod.id);
                if (!launcher_mod_package_listed(m->mod_provider, &pkg)) continue;
            }
            const int progress = cb->lobby_mod_state ? cb->lobby_mod_state(ud, i) : -1;
            ImGui::PushID(i);
            if (mod.installed) ImGui::TextColored(hvui_vec4(th.good), "OK");
            else muted(th, "--");
            ImGui::SameLine();
            ImGui::TextUnformatted(mod.name);
            ImGui::SameLine();
            // The first match wins: a failed download hides the install note, and the note hides
            // the general "not installed". An installed mod without a note shows nothing, and then
            // the dash before it is left out as well.
            const char* note = progress == -2          ? "download failed"
                               : mod.install_note[0]   ? mod.install_note
                               : mod.installed         ? ""
                                                       : "not installed";
            ImGui::TextColored(hvui_vec4(th.text_muted), "%s%s%s%s", mod.id, *note ? "  \xE2\x80\x94 " : "", note,
                               mod.builtin ? "  [built-in]" : "");
            draw_plan_row_action(m, th, cb, mod, i, progress, can_download, h);
            if (mod.feats[0]) {
                ImGui::Indent(24);
                ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
                // One line per feature: the room's plan joins its features with commas, older hosts
                // with newlines.
                each_token(mod.feats, '\n', [&](const std::string& line) {
                    // The text is split before it is cleaned, because `np_display_text` turns
                    // newlines into spaces and would join the features. "a,b\nc" gives three
                    // lines. The size passed on includes the string's terminator.
                    each_token(line.c_str(), ',', [&](const std::string& feature) {
                        char shown[sizeof mod.feats];
                        np_display_text(feature.c_str(), feature.size() + 1, shown, sizeof shown);
                        ImGui::TextColored(hvui_vec4(th.text_muted), "host runs: %s", shown);
                    });
                });
                ImGui::PopTextWrapPos();
                ImGui::Unindent(24);
            }
            ImGui::Separator();
            ImGui::PopID();
        }
        if (count == 0) muted(th, "The host has not enabled any mods \xE2\x80\x94 vanilla match.");
    }
    ImGui::EndChild();
    char line[320];
    if (missing > 0) {
        ImGui::Spacing();
        std::snprintf(line, sizeof line, "%d mod(s) unavailable. The match cannot start until they are.", missing);
        wrapped(th.warn, line);
        if (other_image)
            wrapped(th.warn, "One or more mods target a different dump of this game than yours. Downloading will not "
                             "help \xE2\x80\x94 the host and you need the same disc image.");
        if (can_download) {
            std::snprintf(line, sizeof line,
                          "Download All fetches the %d missing mod(s) one after another; the arrow beside a row "
                          "fetches just that one. Downloading runs the host's code on your machine \xE2\x80\x94 only "
                          "accept mods from a host you trust.",
                          missing);
            wrapped(th.text_muted, line);
            // While the transfer stands at 0 to 99, the bar and Cancel take the button's place, so
            // a second batch cannot be started from here.
            if (transfer >= 0 && transfer <= 99) {
                ImGui::ProgressBar(transfer / 100.0f, ImVec2(320, 0));
                ImGui::SameLine();
                if (lobby_button("Cancel", 100) && cb->mod_xfer_cancel) cb->mod_xfer_cancel(ud);
            } else if (lobby_button(missing == 1 ? "Download" : "Download All", 200)) {
                if (!cb->lobby_mods_download || cb->lobby_mods_download(ud) != 0)
                    set_message(m, "%s", "The download did not start. Leave and re-join to be offered these mods, "
                                         "or install them yourself.");
                else
                    m->launch_message[0] = 0;
            }
        } else {
            wrapped(th.text_muted, "This build cannot download mods from the host yet. Install them yourself to play. "
                                   "You can stay in the lobby \xE2\x80\x94 the match simply will not start until "
                                   "every player has them.");
        }
        char failed[256] = "";
        // Both the answer and a non-empty text are required, so the warning never appears without
        // a reason after it.
        if (cb->mod_xfer_failed && cb->mod_xfer_failed(ud, failed, sizeof failed) && failed[0]) {
            std::snprintf(line, sizeof line, "Transfer failed: %s", failed);
            wrapped(th.warn, line);
        }
    } else if (count > 0) {
        ImGui::Spacing();
        ImGui::TextColored(hvui_vec4(th.good), "You have every mod this lobby needs.");
    }
}

}  // namespace

// Collects the files this player still has to choose for the room's mods. The result is empty when
// a needed callback is missing. It is rebuilt from the callbacks on each call, so a file that has
// become ready drops out by itself.
std::vector<LobbyMissingFile> lobby_local_missing_files(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* cb) {
    std::vector<LobbyMissingFile> out;
    if (!m || !cb || !cb->lobby_mods_count || !cb->lobby_mods_get || !has_resources(m->mod_provider)) return out;
    const HolvanLauncherCModProvider* p = m->mod_provider;
    const int count = cb->lobby_mods_count(cb->user_data);
    for (int i = 0; i < count; ++i) {
        HolvanLauncherCNetplayLobbyMod mod{};
        // A mod that is not installed is passed over: it has to be downloaded before its files can
        // be asked for.
        if (!cb->lobby_mods_get(cb->user_data, i, &mod) || !mod.installed || !mod.file_features[0]) continue;
        each_token(mod.file_features, ',', [&](const std::string& feature) {
            const int n = p->feature_resource_count(p->user_data, mod.id, feature.c_str());
            for (int r = 0; r < n; ++r) {
                HolvanLauncherCModResource res{};
                if (!p->feature_resource_get(p->user_data, mod.id, feature.c_str(), r, &res)) continue;
                if (!res.required || res.ready) continue;
                // Files are matched by label, so two features asking for the same one give a
                // single row. That row keeps the package and feature that came first, and the
                // picker is later opened for those.
                const bool seen = std::any_of(out.begin(), out.end(), [&](const LobbyMissingFile& e) {
                    return std::strcmp(e.resource.label, res.label) == 0;
                });
                if (!seen) out.push_back({mod.id, feature, mod.name, res});
            }
        });
    }
    return out;
}

// Turns a list such as "pkg/f1;pkg/f2" into names for the player. If f1 requires a file labelled
// "Disc A" and f2 has no required file, the result is "Disc A, f2". Required files are named
// whether or not they are ready here, and a null list gives an empty string.
std::string lobby_files_labels(LauncherModel* m, const char* needed) {
    std::vector<std::string> labels;
    auto add = [&](const std::string& label) {
        if (std::find(labels.begin(), labels.end(), label) == labels.end()) labels.push_back(label);
    };
    const HolvanLauncherCModProvider* p = m ? m->mod_provider : nullptr;
    each_token(needed, ';', [&](const std::string& token) {
        // The split is at the first slash, so "a/b/c" is package "a" and feature "b/c". An entry
        // without a slash is skipped.
        const size_t slash = token.find('/');
        if (slash == std::string::npos) return;
        const std::string package = token.substr(0, slash), feature = token.substr(slash + 1);
        bool any = false;
        if (has_resources(p)) {
            const int n = p->feature_resource_count(p->user_data, package.c_str(), feature.c_str());
            for (int r = 0; r < n; ++r) {
                HolvanLauncherCModResource res{};
                if (!p->feature_resource_get(p->user_data, package.c_str(), feature.c_str(), r, &res) || !res.required)
                    continue;
                add(res.label);
                any = true;
            }
        }
        // Falls back to the feature id when the provider is missing or names no required file, so
        // the entry does not vanish from the text.
        if (!any) add(feature);
    });
    std::string text;
    for (const std::string& l : labels) text += (text.empty() ? "" : ", ") + l;
    return text;
}

void lobby_pick_game_rom(LauncherModel* m) {
    if (!m) return;
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    char title[96];
    std::snprintf(title, sizeof title, "Select %s", noun);
    // The model's own patterns come first, then the profile's; with neither, the picker opens
    // without a filter.
    if (m->rom_patterns && m->rom_pattern_count > 0)
        request_rom_picker(m, title, m->rom_patterns, m->rom_pattern_count, m->rom_filter_label, false);
    else if (m->profile && m->profile->file_patterns)
        request_rom_picker(m, title, m->profile->file_patterns, m->profile->file_pattern_count,
                           m->profile->file_filter_label, false);
    else
        request_rom_picker(m, title, nullptr, 0, nullptr, false);
}

void lobby_files_forget_dismissal() { s_lobby_rom_dismissed = false; }

// Called with the current state on each frame; `m` must not be null when `cannot_launch` is set.
// The modal follows that state: it opens while the match cannot launch and closes itself once it
// can.
void draw_lobby_game_image_modal(LauncherModel* m, const LauncherTheme& th, bool cannot_launch) {
    const char* id = "Game ROM needed";
    if (!cannot_launch) {
        s_lobby_rom_dismissed = false;
        // `CloseCurrentPopup` works only between begin and end of the popup, so the modal is begun
        // once more just to be closed. Clearing the dismissal above lets it open again if the
        // image is lost later.
        if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
            ImGui::CloseCurrentPopup();
            ImGui::EndPopup();
        }
        return;
    }
    if (!s_lobby_rom_dismissed && !picker_active() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    if (!ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    const char* title = m->title && *m->title ? m->title : "this game";
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    char line[512];
    std::snprintf(line, sizeof line,
                  "Every player runs the match from their own copy of %s. Select your %s so the match can start.", title,
                  noun);
    wrapped(th.text, line);
    // A chosen file that is the wrong game or not recognised.
    if ((m->media_state == 3 || m->media_state == 4) && m->media_path[0]) {
        ImGui::Spacing();
        std::snprintf(line, sizeof line, "%s is not a recognized copy of %s.", hvui_file_name(m->media_path), title);
        wrapped(th.warn, line);
    }
    ImGui::Spacing();
    std::snprintf(line, sizeof line, "Select %s\xE2\x80\xA6", noun);
    if (lobby_button(line, 180)) lobby_pick_game_rom(m);
    ImGui::SameLine();
    if (lobby_button("Later", 120)) {
        s_lobby_rom_dismissed = true;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// Answers true once the modal is no longer wanted, and false while `lobby_mods_open` stays set.
// That includes the case without a mod provider, where nothing is drawn and the flag is left
// alone.
bool draw_lobby_mods_modal(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                           bool is_host) {
    if (!m || !cb || !m->lobby_mods_open) return true;
    if (!m->mod_provider) return false;
    const char* id = "Lobby Mods";
    if (!picker_active() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        if (is_host) draw_host_mods(m, th, cb);
        else draw_guest_mods(m, th, cb);
        if (m->launch_message[0]) wrapped(th.warn, m->launch_message);
        ImGui::Spacing();
        if (lobby_button("Close", 120)) {
            m->lobby_mods_open = 0;
            ImGui::CloseCurrentPopup();
        }
        ImGui::EndPopup();
    }
    // Stands outside the block because a click on the title bar's close box makes
    // `BeginPopupModal` return false with `open` cleared. If the flag stayed set, the modal would
    // open again on the next frame.
    if (!open) m->lobby_mods_open = 0;
    return !m->lobby_mods_open;
}

void draw_lobby_mod_files_popup(LauncherModel* m, const LauncherTheme& th, const HolvanLauncherCNetplayCallbacks* cb,
                                bool is_host) {
    const std::vector<LobbyMissingFile> missing = lobby_local_missing_files(m, cb);
    if (missing.empty()) {
        // Forgetting the signature makes the next missing file count as new, even if it is one the
        // player put off before.
        s_lobby_files_seen.clear();
        s_lobby_files_open = false;
    } else {
        std::string sig;
        for (const LobbyMissingFile& e : missing) sig += e.package_id + "/" + e.feature_id + "/" + e.resource.id + ";";
        if (sig != s_lobby_files_seen) {
            // Only a longer list brings the popup back: fewer files, or others of the same total, do not.
            if (sig.size() > s_lobby_files_seen.size()) s_lobby_files_open = true;
            // Stored even when the list got shorter, so a file that goes missing again brings the
            // popup back: "a/b/c;a/b/d;" shrinks to "a/b/c;" without a popup, and growing back
            // opens it.
            s_lobby_files_seen = sig;
        }
    }
    const char* id = "Mod files needed";
    if (s_lobby_files_open && !picker_active() && !ImGui::IsPopupOpen(id)) ImGui::OpenPopup(id);
    bool open = true;
    if (!ImGui::BeginPopupModal(id, &open, ImGuiWindowFlags_AlwaysAutoResize)) {
        // The close box ends up here, not in the body below, so the wish to show the popup has to
        // be dropped on this path too.
        if (!open) s_lobby_files_open = false;
        return;
    }
    wrapped(th.text, is_host ? "Mods enabled for this lobby use files from your own copy of other games. Select them "
                               "before you start the match."
                             : "The host enabled mods that use files from your own copy of other games. Select them "
                               "so the match can start.");
    ImGui::Spacing();
    for (const LobbyMissingFile& e : missing) {
        // The same three parts as in the signature give each row its own id, as the button labels
        // repeat from row to row.
        const std::string row_id = e.package_id + "/" + e.feature_id + "/" + e.resource.id;
        ImGui::PushID(row_id.c_str());
        ImGui::Separator();
        ImGui::TextUnformatted(e.resource.label);
        ImGui::SameLine();
        ImGui::TextColored(hvui_vec4(th.text_muted), "(%s)", e.package_name.c_str());
        if (e.resource.description[0]) wrapped(th.text_muted, e.resource.description);
        wrapped(th.warn, e.resource.status[0] ? e.resource.status : "Not selected");
        if (lobby_button(e.resource.path[0] ? "Change file" : "Select file"))
            pick_mod_feature_resource(m, e.package_id.c_str(), e.feature_id.c_str(), e.resource, nullptr);
        ImGui::PopID();
    }
    ImGui::Separator();
    ImGui::Spacing();
    if (lobby_button("Later", 120)) {
        // The signature is kept, so the popup stays away until the list grows.
        s_lobby_files_open = false;
        ImGui::CloseCurrentPopup();
    }
    if (!open) s_lobby_files_open = false;
    ImGui::EndPopup();
}
