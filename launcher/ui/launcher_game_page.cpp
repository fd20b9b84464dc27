// launcher_game_page.cpp — the game page, verdict block and game-file pickers of
// launcher_game_page.h.
#include "launcher/ui/launcher_game_page.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_extras.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_artwork.h"
#include "launcher/ui/launcher_files.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/launcher_save_panel.h"

// Lays out the game page top to bottom from the current model state and starts the picks and
// builds its buttons ask for. draw_game_panel first adds up the height of what must stay visible,
// gives the artwork what is left, then takes the disc branch (draw_verdict_block) or the ROM
// branch (a one-line headline). The browse buttons take their filter from game_file_filter and
// pass a PickRequest on; the chosen path reaches the model only through that request's on_done
// callback. The globals here carry values between shell and page: fill flag and visible height
// come in, the note's position goes out.
bool g_game_fill_h;
// 600 serves only until the shell stores the real height; the artwork's size is worked out from
// it.
float g_game_visible_h = 600;
bool g_disc_note_reveal;
// Screen y coordinates cut to whole pixels, meaningful only once g_disc_note_reveal has been set.
// Nothing on this page clears that flag.
int g_disc_note_top, g_disc_note_bottom;

namespace {

const char* tr(const char* t) { return launcher_i18n_text(t); }
ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// A fixed colour, not a theme entry, so failures look the same under each theme.
const LngColor kErrorRed{0.945f, 0.322f, 0.322f, 1.0f};
// Stands in for a checklist value that is empty or has no disc behind it, so a row never ends in a
// blank.
const char* const kDash = "\xE2\x80\x94";

// The label is noted straight after the Button call, while that button is still ImGui's last item;
// an item drawn in between would take its place.
bool button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    return pressed;
}

// A null and an empty noun both fall back to "ROM", so the labels built from it never end in a
// gap.
const char* noun_of(const LauncherModel* m) { return m->media_noun && *m->media_noun ? m->media_noun : "ROM"; }

// Chooses between the page's two layouts. A model without a profile counts as not a disc game, so
// code behind a true result may use m->profile.
bool disc_profile(const LauncherModel* m) { return m->profile && m->profile->verify_disc == 1; }

// The count and the selection are read once, before the loop. Picking an entry changes the model
// at once, but the rest of the list still highlights the old selection until the next frame.
void disc_combo(LauncherModel* m, float width) {
    const int n = launcher_model_disc_count(m), sel = launcher_model_disc_selected(m);
    ImGui::SetNextItemWidth(width);
    // A selection outside 0..n-1 shows an empty preview instead of asking for the label of a disc
    // that is not there.
    const char* preview = sel >= 0 && sel < n ? launcher_model_disc_label(m, sel) : "";
    if (ImGui::BeginCombo("##disc_selection", preview)) {
        for (int i = 0; i < n; ++i) {
            // Two discs the host labels alike are still two entries.
            ImGui::PushID(i);
            if (ImGui::Selectable(launcher_model_disc_label(m, i), i == sel)) launcher_model_select_disc(m, i);
            if (i == sel) ImGui::SetItemDefaultFocus();
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

}  // namespace

// The outputs are cleared first, so without any filter the caller gets null, 0 and null. The
// pointers handed out are the model's or the profile's own, not copies, and the description can be
// null even when patterns exist.
void game_file_filter(const LauncherModel* m, const char* const** patterns, int* count, const char** description) {
    *patterns = nullptr;
    *count = 0;
    *description = nullptr;
    // Pointer and count must both be set: a host list with a count of 0 falls through to the
    // profile's list.
    if (m->rom_patterns && m->rom_pattern_count > 0) {
        *patterns = m->rom_patterns;
        *count = m->rom_pattern_count;
        *description = m->rom_filter_label;
    } else if (m->profile && m->profile->file_patterns && m->profile->file_pattern_count > 0) {
        *patterns = m->profile->file_patterns;
        *count = m->profile->file_pattern_count;
        *description = m->profile->file_filter_label;
    }
}

void request_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                        const char* description, bool in_wizard) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, in_wizard);
    // The callback holds the bare model pointer, so the model must outlive the request. A null
    // path means the pick was cancelled and leaves the current file in place.
    r.on_done = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    ui_pick(m, std::move(r));
}

// Differs from request_rom_picker in its last step, which skips ui_pick, and in passing false for
// in_wizard. The page offers it when the desktop picker is absent or has failed.
void request_builtin_rom_picker(LauncherModel* m, const char* title, const char* const* patterns, int count,
                                const char* description) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, false);
    r.on_done = [m](const char* path) {
        if (path) launcher_model_set_rom(m, path);
    };
    open_builtin_picker(m, std::move(r));
}

void request_disc_slot_picker(LauncherModel* m, int slot, const char* title, const char* const* patterns, int count,
                              const char* description, bool in_wizard) {
    PickRequest r = rom_pick_request(m, title, patterns, count, description, in_wizard);
    // The slot is captured by value, because the path may arrive after this function has returned.
    r.on_done = [m, slot](const char* path) {
        if (path) launcher_model_set_disc_path(m, slot, path);
    };
    ui_pick(m, std::move(r));
}

// Draws three parts in order: the centred headline, the three-column checklist and, if there is
// one, the note. show_disc_selection adds the disc list between headline and checklist;
// reveal_note lets the note's position be published for scrolling. Needs a non-null model and
// theme.
void draw_verdict_block(LauncherModel* m, const LauncherTheme* th, float width, bool show_disc_selection,
                        bool reveal_note) {
    // With no disc selected the verdict number is not looked at, so an old verdict cannot colour
    // the headline.
    const bool file = m->media_selected != 0;
    const char* word;
    const LngColor* color;
    if (!file) word = "No disc selected", color = &th->text_muted;
    else if (m->disc_verdict == 1) word = "Disc verified", color = &th->good;
    else if (m->disc_verdict == 2) word = "Disc verified (warnings)", color = &th->warn;
    else if (m->disc_verdict == 3) word = "Disc verification failed", color = &kErrorRed;
    else word = "Disc not recognized", color = &th->warn;
    // Translated before it is measured, since the centring below needs the width of the text
    // really shown.
    word = tr(word);
    // No verdict icons ship with this build: the kit's check or cross stands in for them.
    const float s = ImGui::GetTextLineHeight() * 1.35f;
    const float tw = ImGui::CalcTextSize(word).x;
    // Centres mark, 6 px gap and word as one block. With width 300, a mark of 27 and a word of 120
    // the block is 153 wide and moves right by 73.5; a block wider than the space stays at the
    // left edge instead of moving outside it.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (width - (s + 6 + tw)) * 0.5f));
    const ImVec2 box = ImGui::GetCursorScreenPos();
    // Reserves the square in the layout even without a file, so the headline keeps its place when
    // a disc is chosen.
    ImGui::Dummy(ImVec2(s, s));
    if (file) {
        const ImVec2 after = ImGui::GetCursorScreenPos();
        // The mark is drawn over the reserved square, inset by half the spare size: a line height
        // of 20 gives a square of 27 and an inset of 3.5. The cursor then goes back to where the
        // Dummy left it.
        ImGui::SetCursorScreenPos(ImVec2(box.x + (s - ImGui::GetTextLineHeight()) * 0.5f, box.y + (s - ImGui::GetTextLineHeight()) * 0.5f));
        state_mark(m->disc_verdict == 1, *th, nullptr);
        ImGui::SetCursorScreenPos(after);
    }
    ImGui::SameLine(0, 6);
    // The word is lower than the square, so it moves down by half the difference to sit level with
    // the mark.
    ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (s - ImGui::GetTextLineHeight()) * 0.5f);
    ImGui::TextColored(col(*color), "%s", word);
    ImGui::Dummy(ImVec2(0, 8));

    // A locked disc cannot be changed, and a single disc leaves nothing to choose, so both cases
    // hide the list.
    if (show_disc_selection && !m->media_locked && launcher_model_disc_count(m) > 1) {
        ImGui::TextColored(col(th->text_muted), "%s", tr("Disc Selection"));
        ImGui::Dummy(ImVec2(0, 4));
        disc_combo(m, width);
        ImGui::Dummy(ImVec2(0, 10));
    }

    if (ImGui::BeginTable("verdict_checklist", 3, ImGuiTableFlags_SizingStretchProp, ImVec2(width, 0))) {
        // The key column fits the translated "ISO header" plus 18 px, but is at least 96: a text
        // of 90 px gives 108, one of 60 px gives 96.
        const float k = std::max(96.0f, ImGui::CalcTextSize(tr("ISO header")).x + 18);
        ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, k);
        ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("m", ImGuiTableColumnFlags_WidthFixed, 28);
        if (file) {
            // Two separate questions: serial_ok decides the row's mark, while a refused serial
            // also turns the row red.
            const bool serial_ok = launcher_model_disc_serial_ok(m) != 0;
            kv_row("Serial", m->disc_serial[0] ? m->disc_serial : kDash, *th, true, serial_ok,
                   launcher_model_disc_serial_refused(m) ? &kErrorRed : nullptr);
            kv_row("Region", m->disc_region[0] ? m->disc_region : kDash, *th, true, m->disc_region[0] != 0, nullptr);
            kv_row("ISO header", m->disc_recognized ? "OK" : "Mismatch", *th, true, m->disc_recognized != 0, nullptr);
            if (launcher_model_disc_refused_by_setup(m))
                kv_row("Disc image", tr("Not the image this build was made from"), *th, true, false, &kErrorRed);
            // The row appears only for a positive count. The buffer of 16 holds any 32-bit int,
            // whose longest form is 11 characters and a terminator.
            if (m->disc_netplay_info > 0) {
                char n[16];
                std::snprintf(n, sizeof n, "%d", int(m->disc_netplay_info));
                kv_row("Tracks", n, *th, true, m->disc_verdict == 1, nullptr);
            }
        } else {
            // The same three keys as with a disc, without marks, so the table keeps its shape
            // while nothing is selected.
            kv_row("Serial", kDash, *th, false, false, nullptr);
            kv_row("Region", kDash, *th, false, false, nullptr);
            kv_row("ISO header", kDash, *th, false, false, nullptr);
        }
        ImGui::EndTable();
    }

    char note[256];
    int refusal = 0;
    launcher_model_disc_note(m, note, sizeof note, &refusal);
    // The model is asked before the empty-note return below, but only for callers that pass
    // reveal_note; for the others the short circuit skips the call.
    const bool reveal = reveal_note && launcher_model_disc_note_reveal(m);
    if (!note[0]) return;
    ImGui::Dummy(ImVec2(0, 4));
    const float top = ImGui::GetCursorScreenPos().y;
    // The wrap position is a window x coordinate, not a width, so the cursor's x is added to keep
    // the note inside the block wherever it starts.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextColored(col(refusal ? kErrorRed : th->warn), "%s", note);
    ImGui::PopTextWrapPos();
    if (reveal) {
        // GetItemRectMax speaks of the last item, which must still be the note's text here. The
        // top was saved before drawing because the cursor has moved on since.
        g_disc_note_reveal = true;
        g_disc_note_top = int(top);
        g_disc_note_bottom = int(ImGui::GetItemRectMax().y);
    }
}

// A missing build operation is reported before a missing disc, as choosing a disc would not help
// then. Any one of the three host operations is enough. The model must not be null.
const char* launcher_generate_blocker(const LauncherModel* m) {
    if (!m->prepare_generate && !m->prepare_disc && !m->rebuild)
        return tr("Generate is unavailable (project/SDK not found).\nLaunch from Talvo Launcher, or run the game "
                  "from its source tree (src/current).");
    // Verdicts count only for profiles that verify discs. There 0 (not recognized) and 3 (failed)
    // block the build, while 1 and 2, verified with or without warnings, let it through.
    const bool refused = m->profile && m->profile->verify_disc == 1 && (m->disc_verdict == 0 || m->disc_verdict == 3);
    // A size text of "--" means the file has not been measured, which blocks the build even when a
    // path is set.
    if (!m->media_selected || !m->media_path[0] || std::strcmp(m->media_size_text, "--") == 0 || refused)
        return tr("Select a disc image first");
    return nullptr;
}

void panel_game_draw(LauncherModel* m, const LauncherTheme* th) { draw_game_panel(m, th, g_game_fill_h); }

void draw_game_panel(LauncherModel* m, const LauncherTheme* th, bool fill_height) {
    if (!m || !th) return;
    // end_container is called on both paths, as ImGui wants a child window ended even when its
    // begin returns false.
    if (!begin_container("game", ImVec2(0, 0), !fill_height, 0)) {
        end_container();
        return;
    }
    const float W = ImGui::GetContentRegionAvail().x;
    const bool disc = disc_profile(m);
    const int discs = launcher_model_disc_count(m);
    const bool tabs = launcher_model_dashboard_tabbed(m) != 0;
    // R is the height in pixels kept for everything but the artwork. The base depends on the
    // layout, and the conditions below add their parts under the same tests that draw them later.
    // A new block on the page needs its share here, or the artwork pushes it out of view.
    float R = disc ? (discs > 1 ? (tabs ? 464.0f : 434.0f) : 372.0f) : (discs > 1 ? 260.0f : 198.0f);
    if (m->setup_file_name && launcher_model_bios_missing(m)) R += 110;
    if (g_native_picker_failed || !launcher_native_file_picker_available()) R += 84;
    // Measured with wrap width W, because a long error takes several lines; the item spacing
    // covers the gap that follows it.
    if (m->job_error[0]) R += ImGui::CalcTextSize(m->job_error, nullptr, false, W).y + ImGui::GetStyle().ItemSpacing.y;
    const bool offer_generate = launcher_model_disc_needs_generate(m) != 0;
    if (offer_generate) R += 44 + 2 * ImGui::GetTextLineHeightWithSpacing();
    // The artwork gets the rest, at most 368. With 600 visible, padding of 8 and one disc: 600 -
    // 16 - 372 = 212. If the setup file is missing too, R grows by 110, 102 is left and the art
    // still shows; below 96 it is dropped.
    const float H = std::min(368.0f, g_game_visible_h - 2 * ImGui::GetStyle().WindowPadding.y - R);
    if (H >= 96) {
        const ImVec2 art_at = ImGui::GetCursorScreenPos();
        if (disc) {
            draw_artwork_gallery(m, H, W);
            if (m->profile && std::strcmp(m->profile->id, "psx") == 0) {
                // The cover status line and the fetch control lie over the art's top-right corner.
                // This host names no cover address, so only the status line and the job's polling run.
                const ImVec2 back = ImGui::GetCursorScreenPos();
                draw_cover_controls(m, nullptr, ImVec2(art_at.x + W - 30, art_at.y), W);
                // Drawing the overlay moved the cursor to the top-right corner; without this the
                // rest of the page would continue from there.
                ImGui::SetCursorScreenPos(back);
            }
        } else {
            hero_boxart_centered(g_boxart, H, W);
        }
        ImGui::Dummy(ImVec2(0, 10));
    }
    const char* noun = noun_of(m);

    if (disc) {
        // The disc list goes into the verdict block only on an untabbed dashboard. A tabbed one
        // draws it in its own box further down, so it appears once.
        draw_verdict_block(m, th, W, !tabs, true);
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(W, 0))) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            kv_row("File", m->media_name, *th, false, false, nullptr);
            ImGui::EndTable();
        }
    } else {
        char head[64];
        launcher_model_rom_headline(m, head, sizeof head);
        const bool ok = launcher_model_rom_verified(m) != 0;
        const float tw = ImGui::CalcTextSize(head).x;
        // The same centring as in the verdict block, with the mark one text line wide.
        ImGui::SetCursorPosX(ImGui::GetCursorPosX() + std::max(0.0f, (W - (ImGui::GetTextLineHeight() + 6 + tw)) * 0.5f));
        state_mark(ok, *th, nullptr);
        ImGui::SameLine(0, 6);
        ImGui::TextColored(col(ok ? th->good : th->warn), "%s", head);
        if (m->media_message[0]) {
            ImGui::Dummy(ImVec2(0, 4));
            ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
            ImGui::TextColored(col(th->text_muted), "%s", m->media_message);
            ImGui::PopTextWrapPos();
        }
        ImGui::Dummy(ImVec2(0, 10));
        if (ImGui::BeginTable("meta", 2, ImGuiTableFlags_SizingStretchProp, ImVec2(W, 0))) {
            ImGui::TableSetupColumn("k", ImGuiTableColumnFlags_WidthFixed, 76);
            ImGui::TableSetupColumn("v", ImGuiTableColumnFlags_WidthStretch);
            // The region row is left out when the text is null or empty, while the file row is
            // always drawn.
            if (m->region_text && *m->region_text) kv_row("Region", m->region_text, *th, false, false, nullptr);
            kv_row("File", m->media_name, *th, false, false, nullptr);
            ImGui::EndTable();
        }
    }
    ImGui::Dummy(ImVec2(0, 12));

    const char* const* pats = nullptr;
    int count = 0;
    const char* desc = nullptr;
    game_file_filter(m, &pats, &count, &desc);
    if (m->media_locked) {
        ImGui::BeginDisabled();
        ImGui::TextWrapped("%s", tr("This disc was chosen before the game started. To change it, quit and start again."));
        ImGui::EndDisabled();
    } else {
        const int sel = launcher_model_disc_selected(m);
        // 0 means no number to show: a single disc, no selection, or a disc the model gives no
        // number. With noun "Disc" and number 2 the button ends in "Disc 2" and the title reads
        // "Select Disc 2".
        const int number = discs > 1 && sel >= 0 ? launcher_model_disc_number(m, sel) : 0;
        char label[48], title[64];
        if (number > 0) {
            std::snprintf(label, sizeof label, "%s %s %d", tr("Browse For"), tr(noun), number);
            std::snprintf(title, sizeof title, "Select %s %d", noun, number);
        } else {
            std::snprintf(label, sizeof label, "%s %s", tr("Browse For"), tr(noun));
            std::snprintf(title, sizeof title, "Select %s", noun);
        }
        if (button(label, ImVec2(W, 34))) request_rom_picker(m, title, pats, count, desc, false);
        // A picker that failed is reported before one that is absent. With either hint the
        // built-in browser gets its own button; this is the condition that added 84 to R above.
        const char* hint = g_native_picker_failed                      ? "The desktop file picker could not run."
                           : !launcher_native_file_picker_available() ? "No desktop file picker (zenity/kdialog) found."
                                                                       : nullptr;
        if (hint) {
            ImGui::TextColored(col(th->text_muted), "%s", hint);
            char builtin[64];
            std::snprintf(builtin, sizeof builtin, "%s %s (built-in)", tr("Browse For"), tr(noun));
            std::snprintf(title, sizeof title, "Select %s", noun);
            if (button(builtin, ImVec2(W, 28))) request_builtin_rom_picker(m, title, pats, count, desc);
        }
    }
    // A disc added after the rebuild (another game, another release): its code plays interpreted
    // until it is generated and rebuilt too.
    if (offer_generate) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        ImGui::TextColored(col(th->text_muted), "%s",
                           tr("This disc's code is not compiled into this build: it plays interpreted. Generate & "
                              "rebuild compiles it in."));
        ImGui::PopTextWrapPos();
        // Null means the build can start. Otherwise the text becomes the tooltip of the greyed
        // button.
        const char* blocked = launcher_generate_blocker(m);
        if (blocked) ImGui::BeginDisabled();
        const bool pressed =
            ImGui::Button(m->generate_label && *m->generate_label ? m->generate_label : tr("Generate & rebuild…"),
                          ImVec2(W, 34));
        // The debug driver's name for the button only once it can be pressed.
        launcher_debug_note_item(blocked ? "##game_generate_disabled" : "##game_generate");
        // A disabled ImGui button never reports a press, so this cannot run while blocked is set.
        if (pressed) launcher_model_start_prepare_disc(m, m->media_path);
        if (blocked) ImGui::EndDisabled();
        // ImGui reports a disabled item as not hovered unless this flag is given, and then the
        // reason would never show.
        if (blocked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", blocked);
    }
    if (launcher_model_native_save_offered(m) || m->password_text_path || m->password_record_path) {
        ImGui::Dummy(ImVec2(0, 10));
        draw_save_row(m, *th);
    }
    if (disc && tabs && !m->media_locked && discs > 1) {
        ImGui::Dummy(ImVec2(0, 10));
        const ImVec2 a = ImGui::GetCursorScreenPos();
        // 8 px of padding above and below one framed row. Fill and border are drawn before the
        // text and the list, since later drawing covers earlier.
        const float h = ImGui::GetFrameHeight() + 16;
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(a, ImVec2(a.x + W, a.y + h), hvui_color(th->panel_hovered), ImGui::GetStyle().ChildRounding);
        dl->AddRect(a, ImVec2(a.x + W, a.y + h), hvui_color(th->border), ImGui::GetStyle().ChildRounding, 0, 1);
        ImGui::SetCursorScreenPos(ImVec2(a.x + 12, a.y + 8));
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(col(th->text_muted), "%s", tr("Disc to boot"));
        ImGui::SameLine(0, 12);
        // The list takes what the label leaves, up to 12 px from the right edge. With W 400 and a
        // label of 80 the cursor stands at 104, so the list is 284 wide; it never gets narrower
        // than 40.
        disc_combo(m, std::max(40.0f, a.x + W - 12 - ImGui::GetCursorScreenPos().x));
        // Continues from the box's lower edge; otherwise the next part would start inside the
        // bottom padding.
        ImGui::SetCursorScreenPos(ImVec2(a.x, a.y + h));
        ImGui::Dummy(ImVec2(W, 0));
    }
    if (m->setup_file_name && launcher_model_bios_missing(m)) {
        ImGui::Dummy(ImVec2(0, 10));
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + W);
        char req[192];
        std::snprintf(req, sizeof req, "%s %s", m->setup_file_name, tr("required"));
        ImGui::TextColored(col(th->warn), "%s", req);
        if (m->bios_message[0]) ImGui::TextColored(col(th->text_muted), "%s", m->bios_message);
        ImGui::TextColored(col(th->text_muted), "%s", tr("Select it in Settings > System."));
        ImGui::PopTextWrapPos();
    }
    if (m->job_error[0]) {
        // A wrap position of 0 wraps at the right edge of the content area, which matches the
        // width used when the height was reserved.
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(th->warn), "%s", m->job_error);
        ImGui::PopTextWrapPos();
    }
    end_container();
}
