// launcher_views.cpp — the view router, dashboard, footer and Play of launcher_views.h.
#include "launcher/ui/launcher_views.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_bios.h"
#include "launcher/model/launcher_capture.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_custom_content.h"
#include "launcher/model/launcher_jobs.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_patch.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_process.h"
#include "launcher/ui/card_manager.h"
#include "launcher/ui/custom_content_view.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_backdrop.h"
#include "launcher/ui/launcher_assets.h"
#include "launcher/ui/launcher_panels.h"
#include "launcher/ui/launcher_cartridges.h"
#include "launcher/ui/launcher_controller_view.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/launcher_mods.h"
#include "launcher/ui/launcher_pick.h"
#include "launcher/ui/lobby_chat.h"
#include "launcher/ui/lobby_room.h"
#include "launcher/ui/mod_preparation.h"
#include "launcher/ui/netplay_footer.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher/ui/netplay_join_modals.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_sign_in.h"
#include "launcher/ui/settings_view.h"

namespace {

ImVec4 col(const LngColor& c) { return ImVec4(c.r, c.g, c.b, c.a); }
// GetColorU32 also multiplies by the current ImGui style alpha, so these colours fade with the
// window. A theme alpha of 0.8 drawn with alpha_scale 0.5 and a style alpha of 1 gives 0.4.
ImU32 col32(const LngColor& c, float alpha_scale) { return ImGui::GetColorU32(ImVec4(c.r, c.g, c.b, c.a * alpha_scale)); }
const char* tr(const char* text) { return launcher_i18n_text(text); }

// A button that script tests can click by its label.
bool button(const char* label, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    // The label is noted exactly as passed, so a caller that wraps it in tr() registers the
    // translated text. The note must follow the button, because it concerns the item just
    // submitted.
    launcher_debug_note_item(label);
    return pressed;
}

void go(LauncherModel* m, int view) { launcher_model_set_view(m, view); }

void draw_header(LauncherModel* m, const LauncherTheme* th) {
    const float top = ImGui::GetCursorPosY();
    const LauncherShellTextures& tex = launcher_shell_textures();
    const char* version = holvan_launcher_get_game_version();
    const ImGuiStyle& st = ImGui::GetStyle();
    // Height of the title column, worked out before anything is drawn so that the logo can be
    // centred on it: the enlarged title, one gap, the label line and, when there is a version, one
    // more line. With a 16 px font and 4 px spacing that is 24.8 + 4 + 16 = 44.8, or 64.8 with a
    // version.
    const float block = ImGui::GetFontSize() * 1.55f + st.ItemSpacing.y + ImGui::GetTextLineHeight() +
                        (version[0] ? ImGui::GetTextLineHeightWithSpacing() : 0);
    if (tex.brand.id) {
        const bool mark = m->profile->brand_image && *m->profile->brand_image;
        // A profile's own image is scaled to 32 high and keeps its proportions up to a width of
        // 130: 256x64 becomes 128 wide, while 320x64 would be 160 and is held at 130. The max with
        // 1 avoids a division by zero when the height is 0. Without a profile image the logo takes
        // a fixed 44x33 box.
        const float bw = mark ? std::min(130.0f, 32.0f * tex.brand.width / std::max(1, tex.brand.height)) : 44.0f;
        const float bh = mark ? 32.0f : 33.0f;
        ImGui::SetCursorPosY(top + std::max(0.0f, (block - bh) * 0.5f));
        image_fit(tex.brand, bw, bh);
        ImGui::SameLine(0, 12);
        // SameLine returns to the line of the image, which was moved down to centre it. The title
        // column has to start at the header's top again, or it would hang lower than `block`
        // assumes.
        ImGui::SetCursorPosY(top);
    }
    ImGui::BeginGroup();
    ImGui::SetWindowFontScale(1.55f);
    ImGui::TextUnformatted(m->title ? m->title : "(null)");
    ImGui::SetWindowFontScale(1.0f);
    if (m->system_label && *m->system_label) ImGui::TextColored(col(th->text_muted), "%s", m->system_label);
    if (version[0]) {
        ImGui::PushStyleColor(ImGuiCol_Text, col(th->text_muted));
        ImGui::TextWrapped("Version %s", version);
        ImGui::PopStyleColor();
    }
    ImGui::EndGroup();

    // Right part: the view buttons, aligned to the right edge.
    const float right = ImGui::GetWindowContentRegionMax().x;
    const float gap = 6;
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        const bool mods = m->mod_provider != nullptr;
        const bool content = launcher_model_custom_content_available(m) != 0;
        // The buttons run left to right but must end at the right edge, so their total width is
        // needed first. With both optional buttons it is 110 + 116 + 161 = 387. A new button must
        // be added to this sum as well as to the row.
        const float total = 110 + (mods ? 110 + gap : 0) + (content ? 155 + gap : 0);
        ImGui::SetCursorPos(ImVec2(right - total, top + 6));
        if (button(tr("Settings"), ImVec2(110, 34))) go(m, LAUNCHER_VIEW_SETTINGS);
        if (mods) {
            ImGui::SameLine(0, gap);
            // Held in a local because the button may change the model between BeginDisabled and
            // EndDisabled. Both tests have to agree, or ImGui's disabled stack becomes unbalanced.
            const bool can = launcher_model_can_open_mods(m) != 0;
            if (!can) ImGui::BeginDisabled();
            if (button(tr("Mods"), ImVec2(110, 34))) go(m, LAUNCHER_VIEW_MODS);
            if (!can) {
                ImGui::EndDisabled();
                if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
                    ImGui::SetTooltip("%s", tr("Please select a valid game disc first."));
            }
        }
        if (content) {
            ImGui::SameLine(0, gap);
            if (button(tr("Custom Content"), ImVec2(155, 34))) go(m, LAUNCHER_VIEW_CUSTOM_CONTENT);
        }
    } else if (m->view != LAUNCHER_VIEW_LOBBY) {
        if ((m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_NETPLAY_MODE) && np_table(m)) {
            // The player's name, left of the back button; it opens the name prompt.
            const char* name = np_effective_name(m);
            char shown[96], label[112];
            const char* text = name[0] ? name : tr("Set player name");
            np_display_text(text, std::strlen(text) + 1, shown, sizeof shown);
            // ImGui hides what follows "##" but still hashes it into the ID, so a player whose
            // name equals another button's label does not clash with that button. The sizes fit
            // exactly: up to 95 bytes of name, 16 of suffix and the terminator make 112.
            std::snprintf(label, sizeof label, "%s##np_player_name", shown);
            ImGui::SetCursorPos(ImVec2(right - 110 - gap - 170, top + 6));
            if (button(label, ImVec2(170, 34))) np_open_name_modal(m);
        }
        ImGui::SetCursorPos(ImVec2(right - 110, top + 6));
        // Back follows the page hierarchy, not a history: the netplay and sign-in pages return to
        // the mode page, and the mode page and the remaining pages with this button return to the
        // dashboard. The lobby view gets no Back button here.
        if (button(tr("< Back"), ImVec2(110, 34)))
            go(m, (m->view == LAUNCHER_VIEW_NETPLAY || m->view == LAUNCHER_VIEW_SIGN_IN) ? LAUNCHER_VIEW_NETPLAY_MODE
                                                                                         : LAUNCHER_VIEW_DASHBOARD);
    }
    // The buttons were placed with absolute positions and may have left the cursor above the end
    // of the title column. Taking the lower of the two keeps the separator from crossing the
    // title.
    ImGui::SetCursorPosY(std::max(ImGui::GetCursorPosY(), top + block));

    // Separator: an accent bar fading to the right with a soft glow over its left half.
    ImGui::Dummy(ImVec2(0, 8));
    const ImVec2 a = ImGui::GetCursorScreenPos();
    const float w = ImGui::GetContentRegionAvail().x;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    // Drawn from the widest rectangle to the narrowest. n = 3 reaches 6 px beyond the bar at alpha
    // 0.017 and n = 1 reaches 2 px at 0.05; where they overlap the alphas build up, which makes
    // the glow strongest next to the bar.
    for (int n = 3; n >= 1; --n)
        dl->AddRectFilled(ImVec2(a.x - 2.0f * n, a.y - 2.0f * n), ImVec2(a.x + w * 0.5f + 2.0f * n, a.y + 2 + 2.0f * n),
                          col32(th->accent2, 0.05f * float(4 - n) / 3.0f), 2.0f * n);
    dl->AddRectFilledMultiColor(a, ImVec2(a.x + w, a.y + 2), col32(th->accent2, 0.9f), col32(th->accent2, 0.15f),
                                col32(th->accent2, 0.15f), col32(th->accent2, 0.9f));
    // Draw list calls do not move the layout cursor, so the bar's height is reserved by hand.
    // Without this the body would begin on top of the bar.
    ImGui::Dummy(ImVec2(w, 2));
    ImGui::Dummy(ImVec2(0, 12));
}

// One confirmation modal: opened each frame while `open` holds, closed when it clears.
template <typename Body>
void modal(const char* title, bool open, Body body) {
    // The title doubles as the popup ID, so it has to stay the same while the modal is up.
    // OpenPopup is called just once per opening. `open` is read before the body runs, so when a
    // button in the body clears the flag, the window closes on the next frame.
    if (open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    if (ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
        if (!open) ImGui::CloseCurrentPopup();
        else body();
        ImGui::EndPopup();
    }
}

// The naming dialog of a picked import (other than a music pack, which imports at once).
void draw_content_naming(LauncherModel* m, const LauncherTheme* th) {
    const char* title = "Import custom content";
    // Both conditions must hold. If custom content stops being available while the dialog is up,
    // the branch below clears the flag too, so the dialog does not return by itself later.
    const bool open = m->custom_naming_open && launcher_model_custom_content_available(m);
    if (open && !ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        // Set only in the frame that opens the popup, so the dialog starts centred but stays where
        // the user drags it.
        ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    }
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    bool keep = true;
    if (!ImGui::BeginPopupModal(title, &keep, ImGuiWindowFlags_NoSavedSettings)) return;
    if (!open || !keep) {
        m->custom_naming_open = 0;
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    ImGui::TextUnformatted(tr("Content name"));
    // Focus goes to the next item submitted, so this must come right before the text field. It is
    // limited to the appearing frame because repeating it would take the focus back from the
    // buttons.
    if (ImGui::IsWindowAppearing()) ImGui::SetKeyboardFocusHere();
    ImGui::SetNextItemWidth(-1);
    ImGui::InputText("##content_name", m->custom_pending_name, sizeof m->custom_pending_name);
    ImGui::TextColored(col(th->text_muted), "%s", tr("This content will be checked before anything is installed."));
    // An import needs a name and an idle importer. The name is edited directly in the model's
    // buffer, so it survives from frame to frame and is what the import call receives.
    const bool can = !launcher_model_custom_content_busy(m) && m->custom_pending_name[0];
    if (!can) ImGui::BeginDisabled();
    const bool import = ImGui::Button(tr("Import"), ImVec2(120, 34));
    launcher_debug_note_item("Import");
    if (!can) ImGui::EndDisabled();
    // A refused import returns 0 and leaves the dialog open with the typed name intact. The
    // model's message, if there is one, appears below the buttons, and the user can try again or
    // cancel.
    if (import && launcher_model_custom_content_import(m, m->custom_pending_type, m->custom_pending_path,
                                                       m->custom_pending_name)) {
        m->custom_naming_open = 0;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    if (button(tr("Cancel"), ImVec2(120, 34))) {
        m->custom_naming_open = 0;
        ImGui::CloseCurrentPopup();
    }
    if (m->custom_content_message[0]) {
        ImGui::PushTextWrapPos(0);
        ImGui::TextColored(col(th->warn), "%s", m->custom_content_message);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndPopup();
}

// The answers to a question about a retail BIOS this build does not hold.
struct BiosAnswers {
    // Plain function pointers, which the model's own functions and lambdas without captures both
    // convert to. This lets the two BIOS questions share one body and differ only in their
    // answers.
    void (*generate)(LauncherModel*);
    void (*use_vesbios)(LauncherModel*);
    void (*cancel)(LauncherModel*);
};

// Such a question's body: what preparing or rebuilding does (the host's note when it can prepare
// the BIOS), the BIOS in question (VesBIOS when the path is empty), the model's warning, the answers.
void bios_question(LauncherModel* m, const LauncherTheme* th, float wrap, const char* vesbios_text,
                   const char* plain_text, float gap, const char* label, const char* vesbios_label,
                   const char* path, const BiosAnswers& answers) {
    const bool prep = launcher_model_bios_prepare_available(m) != 0;
    const bool ves = launcher_model_bundled_bios_offered(m) != 0;
    ImGui::PushTextWrapPos(wrap);
    // The host's own note wins, then the text that mentions VesBIOS, then the plain one. The
    // VesBIOS text depends on the same `ves` as the button below, so the question does not mention
    // a choice that is not offered.
    ImGui::TextUnformatted(prep ? launcher_model_bios_prepare_note(m) : ves ? vesbios_text : plain_text);
    ImGui::PopTextWrapPos();
    if (gap > 0) ImGui::Dummy(ImVec2(0, gap));
    if (path[0]) {
        ImGui::TextColored(col(th->text_muted), "%s", label);
        ImGui::TextUnformatted(path);
    } else {
        ImGui::TextUnformatted(vesbios_label);
    }
    if (m->bios_message[0]) ImGui::TextColored(col(th->warn), "%s", m->bios_message);
    // The blocker is both a switch and a message: null leaves the button usable, and a string
    // disables it and becomes its tooltip. It is not asked for when the host can prepare the BIOS
    // itself, because that path does not use the rebuild.
    const char* blocked = prep ? nullptr : launcher_generate_blocker(m);
    if (blocked) ImGui::BeginDisabled();
    if (button(prep ? launcher_model_bios_prepare_button(m) : tr("Generate & rebuild…"), ImVec2(200, 0)))
        answers.generate(m);
    if (blocked) ImGui::EndDisabled();
    if (blocked && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", blocked);
    if (ves) {
        ImGui::SameLine();
        if (button(tr("Use VesBIOS"), ImVec2(130, 0))) answers.use_vesbios(m);
    }
    ImGui::SameLine();
    if (button(tr("Cancel"), ImVec2(100, 0))) answers.cancel(m);
}

void draw_modals(LauncherModel* m, const LauncherTheme* th) {
    draw_content_naming(m, th);
    draw_netplay_host_modal(m, *th);
    draw_netplay_join_modals(m, *th);
    modal("Switch BIOS?", m->bios_confirm_pending != 0, [&] {
        bios_question(m, th, 420,
                      tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                         "its BIOS C and rebuild the game binary with your current disc and toolchain. VesBIOS "
                         "switches never need this — use Use VesBIOS instead."),
                      tr("This retail BIOS is not compiled into the current build yet. Generate & rebuild will emit "
                         "its BIOS C and rebuild the game binary with your current disc and toolchain."),
                      8, tr("Selected:"), tr("Selected: VesBIOS"), m->bios_pending_path,
                      {launcher_model_bios_confirm_accept,
                       [](LauncherModel* model) {
                           // The pending question is cancelled before the empty path is requested,
                           // so the cancel cannot act on the new request. The empty path is the
                           // value that bios_question shows as VesBIOS.
                           launcher_model_bios_confirm_cancel(model);
                           launcher_model_request_bios_path(model, "");
                       },
                       launcher_model_bios_confirm_cancel});
    });
    // Raised by press_play when the BIOS blocks a launch. Unlike the switch question above, it
    // shows the BIOS stored in the settings, since no new path is pending here.
    modal("BIOS not ready to Play", m->bios_play_prompt != 0, [&] {
        bios_question(m, th, 440,
                      tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                         "disc and toolchain), switch to VesBIOS to Play without rebuilding, or cancel and keep the "
                         "current selection."),
                      tr("The selected retail BIOS is not compiled into this build. Generate & rebuild with it (same "
                         "disc and toolchain), or cancel and keep the current selection."),
                      0, tr("Current selection:"), tr("Current selection: VesBIOS"), m->settings.bios_path,
                      {launcher_model_bios_play_generate, launcher_model_bios_play_use_vesbios,
                       launcher_model_bios_play_cancel});
    });
    modal("Optimize FMV Playback?", m->pgo_confirm_pending != 0, [&] {
        ImGui::PushTextWrapPos(460);
        ImGui::TextUnformatted(tr("This will rebuild an instrumented binary, run the intro FMV in PGO training mode "
                                  "(video window open — do not close or interact with it), then rebuild the game "
                                  "with those profiles. Existing generated C is reused; the setup wizard is not run."));
        ImGui::TextColored(col(th->warn), "%s",
                           tr("Expect several minutes. Keep this launcher open until training finishes, then the "
                              "optimized binary relaunches."));
        ImGui::TextColored(col(th->text_muted), "%s",
                           tr("Each peer may run this independently for rollback netplay. Digests must still match."));
        ImGui::PopTextWrapPos();
        if (button(tr("Start training"), ImVec2(160, 0))) launcher_model_pgo_confirm_accept(m);
        ImGui::SameLine();
        if (button(tr("Cancel"), ImVec2(100, 0))) launcher_model_pgo_confirm_cancel(m);
    });
    // Asked when the footer's checkbox is being turned on. The checkbox shows the stored setting,
    // so cancelling leaves it unticked without anything to undo.
    modal("Skip the launcher on boot?", m->skip_confirm != 0, [&] {
        ImGui::TextUnformatted(tr("The launcher will no longer appear - the game boots straight in. Run with "
                                  "\"--launcher\" to bring it back."));
        if (button(tr("Cancel"), ImVec2(120, 0))) launcher_model_skip_cancel(m);
        ImGui::SameLine();
        if (button(tr("Skip on Boot"), ImVec2(140, 0))) launcher_model_skip_confirm(m);
    });
    modal("Restore default settings?", m->restore_defaults_request != 0, [&] {
        ImGui::TextUnformatted(tr("This resets display, audio, controller, and launcher choices. Your selected ROM, "
                                  "SRAM, and save states are not changed."));
        if (button(tr("Cancel"), ImVec2(120, 0))) launcher_model_cancel_restore_defaults(m);
        ImGui::SameLine();
        if (button(tr("Restore Defaults"), ImVec2(150, 0))) launcher_model_restore_defaults(m);
    });
}

// Why PLAY cannot be pressed, for its tooltip.
void play_blocked_reason(const LauncherModel* m, char* out, size_t size) {
    // The first matching cause wins, so with both the BIOS and the disc missing the tooltip names
    // the BIOS. The last branch repeats the disc message as a fallback for a refusal that none of
    // the tests explains. Without a media noun the text reads "Select a valid ROM first".
    const char* noun = m->media_noun && *m->media_noun ? m->media_noun : "ROM";
    if (launcher_model_bios_applies(m) && launcher_model_bios_missing(m))
        std::snprintf(out, size, "%s", tr("Select a valid BIOS first."));
    else if (!m->media_selected || m->media_state == 3 || m->media_state == 4 || m->media_state == 6)
        std::snprintf(out, size, "Select a valid %s first", noun);
    else if (m->setup_wizard_open || m->job_running)
        std::snprintf(out, size, "%s", tr("Wait for the current setup job to finish"));
    else
        std::snprintf(out, size, "Select a valid %s first", noun);
}

}  // namespace

int dashboard_columns(float width) { return width < 820 ? 1 : 2; }

void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width) {
    const char* const* list = m->profile->dashboard_panels;
    if (!list) return;
    // The profile's list decides which panels exist, not their order; that is fixed by the two
    // loops below. A panel that is not found stays null and takes up no space.
    const LauncherPanel* game = find_composed(list, "game", m);
    const LauncherPanel* ctrl = find_composed(list, "controller", m);
    const LauncherPanel* save = find_composed(list, "save", m);
    const LauncherPanel* tpak = find_composed(list, "tpak", m);
    const LauncherPanel* ident = find_composed(list, "identity", m);
    const float space = 12;
    auto draw = [&](const LauncherPanel* row) {
        if (row && row->draw) row->draw(m, th);
    };
    if (dashboard_columns(width) == 1) {
        for (const LauncherPanel* row : {game, ctrl, tpak, ident, save}) {
            if (!row) continue;
            draw(row);
            ImGui::Dummy(ImVec2(0, space));
        }
        return;
    }
    // end_container is called whatever begin_container returned, as with ImGui's child windows.
    // Moving it inside the condition would leave the container open when its content is skipped.
    if (begin_container("dash_l", ImVec2(400, 0), true, 0)) draw(game);
    end_container();
    if (!ctrl && !save && !tpak && !ident) return;
    ImGui::SameLine(0, space);
    // The left column is fixed at 400, and this one takes the rest up to 608. On a wider window
    // the extra space stays empty instead of stretching the panels.
    if (begin_container("dash_r", ImVec2(std::min(608.0f, ImGui::GetContentRegionAvail().x), 0), true, 0)) {
        for (const LauncherPanel* row : {ctrl, tpak, ident, save}) {
            // In this layout the controller panel is left out while host_input is set. Skipping
            // the whole step also drops its spacer, so the next panel moves up to the top.
            if (!row || (row == ctrl && m->host_input)) continue;
            draw(row);
            ImGui::Dummy(ImVec2(0, space));
        }
    }
    end_container();
}

const char* play_label(const LauncherModel* m, bool* enabled) {
    // A BIOS that blocks play still leaves the button enabled. The press has to reach press_play,
    // which then shows the BIOS prompt; a disabled button would give the user no way to that
    // question.
    const bool ready = launcher_model_can_launch(m) || launcher_model_bios_blocks_play(m);
    if (launcher_model_launch_announced(m)) {
        *enabled = false;
        return "Launching...";
    }
    *enabled = ready;
    return m->game_running ? "RESUME" : "PLAY";
}

void draw_footer(LauncherModel* m, const LauncherTheme* th) {
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float x = ImGui::GetCursorPosX(), w = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilledMultiColor(at, ImVec2(at.x + w, at.y + 1.5f), col32(th->border, 0.2f),
                                                        col32(th->accent2, 0.7f), col32(th->accent2, 0.7f),
                                                        col32(th->border, 0.2f));
    // Top of the 46 px button row: the 1.5 px line plus 22.25 of padding. Together that is 69.75,
    // which leaves 22.25 below it of the 92 that draw_ui holds back for the footer. Change these
    // numbers together.
    const float row = ImGui::GetCursorPosY() + 1.5f + 22.25f;
    if (m->view == LAUNCHER_VIEW_DASHBOARD) {
        ImGui::SetCursorPos(ImVec2(x, row + (46 - ImGui::GetFrameHeight()) * 0.5f));
        // The checkbox works on a copy, and the model is only asked for the change. While the
        // confirmation is open the box therefore keeps showing the stored value, not the one
        // clicked.
        bool skip = m->settings.skip_launcher != 0;
        // Turning it off is immediate; turning it on asks first.
        if (ImGui::Checkbox(tr("Skip launcher on boot"), &skip)) launcher_model_request_skip_toggle(m);
        launcher_debug_note_item("Skip launcher on boot");
        if (launcher_model_record_replay_available(m)) {
            ImGui::SameLine(0, 18);
            bool record = m->settings.record_replay != 0;
            if (ImGui::Checkbox(tr("Record replay"), &record)) launcher_model_toggle_record_replay(m);
            launcher_debug_note_item("Record replay");
            if (ImGui::IsItemHovered()) {
                const char* tip = launcher_model_record_replay_tooltip(m);
                ImGui::SetTooltip("%s", tip ? tip : tr("Record this session's inputs to a replay file."));
            }
        }
    } else if (m->view == LAUNCHER_VIEW_SETTINGS && launcher_model_can_restore_defaults(m)) {
        ImGui::SetCursorPos(ImVec2(x, row + 6));
        if (button(tr("Restore Defaults"), ImVec2(150, 34))) launcher_model_request_restore_defaults(m);
    }
    // These two views have their own footer, so neither PLAY nor NETPLAY is drawn for them. The
    // cursor is left at the bottom of the row, as on the mode page below.
    if (m->view == LAUNCHER_VIEW_LOBBY || m->view == LAUNCHER_VIEW_NETPLAY) {
        draw_netplay_footer(m, *th, x, row, w);
        ImGui::SetCursorPos(ImVec2(x, row + 46));
        return;
    }
    // Backspace moves keyboard focus to PLAY when nothing else takes the key.
    if (!ImGui::GetIO().WantTextInput && !ImGui::IsAnyItemActive() &&
        !ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel) &&
        ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Backspace)))
        ImGui::SetKeyboardFocusHere();
    if (m->game_running) {
        // QUIT GAME and NETPLAY share the slot left of PLAY: 210 for PLAY, 170 for the button and
        // a gap of 12. They exclude each other, so a running game hides the way into netplay.
        ImGui::SetCursorPos(ImVec2(x + w - 210 - 170 - 12, row));
        if (button(tr("QUIT GAME"), ImVec2(170, 46))) m->exit_code = 2;
    } else if (np_table(m) && (m->view == LAUNCHER_VIEW_DASHBOARD || m->view == LAUNCHER_VIEW_SETTINGS ||
                               m->view == LAUNCHER_VIEW_CONTROLLER)) {
        // The way into the netplay screens: the mode page chooses LAN / Direct IP or online.
        ImGui::SetCursorPos(ImVec2(x + w - 210 - 170 - 12, row));
        if (button(tr("NETPLAY"), ImVec2(170, 46))) go(m, LAUNCHER_VIEW_NETPLAY_MODE);
    }
    // The mode page leads on into the lobby screens, not into the game.
    if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) {
        ImGui::SetCursorPos(ImVec2(x, row + 46));
        return;
    }
    ImGui::SetCursorPos(ImVec2(x + w - 210, row));
    bool enabled = false;
    // play_label fills in `enabled` as well as the text, so it must run before the button is
    // drawn. The "##play" ID stays the same while the text changes between PLAY, RESUME and
    // Launching.
    const char* label = play_label(m, &enabled);
    if (neon_cta("##play", tr(label), ImVec2(210, 46), enabled, true)) press_play(m);
    launcher_debug_note_item("##play");
    if (enabled) ImGui::SetItemDefaultFocus();
    // An announced launch also disables the button, but there its label already gives the reason,
    // so no tooltip is shown.
    if (!enabled && !launcher_model_launch_announced(m) && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) {
        char why[320];
        play_blocked_reason(m, why, sizeof why);
        ImGui::SetTooltip("%s", why);
    }
}

// Returns 1 when the press was accepted and 0 otherwise. An announced launch is refused first, so
// a second press cannot request it twice. The BIOS prompt also answers 0, since the user has yet
// to choose.
int press_play(LauncherModel* m) {
    if (!m || launcher_model_launch_announced(m)) return 0;
    if (launcher_model_bios_blocks_play(m)) {
        launcher_model_bios_play_prompt(m);
        return 0;
    }
    launcher_model_refresh_tpak_files(m);  // a Transfer Pak file may have changed on disk
    if (!launcher_model_can_launch(m)) return 0;
    // A running game is resumed at once, without waiting for the loop. launch_play_now may answer
    // 2 when a preparation job has started; that is reported as 0 here because nothing has been
    // resumed yet.
    if (m->game_running) return launch_play_now(m) == 1 ? 1 : 0;
    launcher_model_launch_request(m);
    return 1;
}

int launch_play_now(LauncherModel* m) {
    // Cards are refreshed before the launch check, so that it judges their present state. The
    // check is repeated although press_play made it, because a frame may have passed since then.
    launcher_model_refresh_host_cards(m);
    if (!launcher_model_can_launch(m)) return 0;
    if (!launcher_model_prepare_rom_patch(m)) {
        // With a patch path set, a failed patch opens the Mods view, where draw_ui shows the patch
        // section when one is offered. Without a path there is nothing to correct there, so the
        // view stays as it is.
        if (m->settings.rom_patch_path[0]) launcher_model_set_view(m, LAUNCHER_VIEW_MODS);
        return 0;
    }
    LauncherModPreparation* prep = launcher_mod_preparation();
    // A job already running (a background preparation) is not this launch's: Play is refused, so
    // the launch does not stay announced after that job ends.
    if (prep && prep->job.running) return 0;
    if (mod_preparation_play(m, prep)) return 1;
    // The job was not running before the call above, so if it runs now this launch started it.
    // That is what separates 2, still preparing, from 0, refused.
    return prep && prep->job.running ? 2 : 0;
}

void draw_ui(LauncherModel* m, const LauncherTheme* th, float width) {
    // The host's importer runs on its own; its status is read once a frame.
    launcher_model_custom_content_poll(m);
    np_follow_lobby(m);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    draw_crt_background(vp->Pos, vp->Size);
    ImGui::SetNextWindowPos(vp->Pos);
    ImGui::SetNextWindowSize(vp->Size);
    // The backdrop was drawn before this window, so the window has to be transparent to let it
    // show through.
    ImGui::SetNextWindowBgAlpha(0);
    ImGui::Begin("##launcher", nullptr,
                 ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoBringToFrontOnFocus);
    draw_header(m, th);
    // The body takes what the header left, minus 92 for the footer, but at least 80 so that it
    // stays usable in a very low window. m->view is read after the header, so a switch made there
    // can already show in this frame.
    if (begin_container("body", ImVec2(-1, std::max(80.0f, ImGui::GetContentRegionAvail().y - 92)), false, 0)) {
        if (m->view == LAUNCHER_VIEW_DASHBOARD) draw_dashboard(m, th, width);
        else if (m->view == LAUNCHER_VIEW_SETTINGS) draw_settings(m, *th);
        else if (m->view == LAUNCHER_VIEW_CONTROLLER) draw_controller_config_view(m, *th);
        else if (m->view == LAUNCHER_VIEW_MODS) {
            if (m->rom_patch_offered) {
                draw_rom_patch(m, *th);
                ImGui::Dummy(ImVec2(0, 8));
            }
            draw_mods_view(m, *th);
        } else if (m->view == LAUNCHER_VIEW_CUSTOM_CONTENT) {
            draw_custom_content(m, *th);
        } else if (m->view == LAUNCHER_VIEW_LOBBY) {
            draw_lobby_room(m, th);
        } else if (m->view == LAUNCHER_VIEW_NETPLAY_MODE) {
            draw_netplay_mode_page(m, *th);
        } else if (m->view == LAUNCHER_VIEW_NETPLAY) {
            draw_netplay(m, *th);
        } else if (m->view == LAUNCHER_VIEW_SIGN_IN) {
            draw_netplay_signin_page(m, *th);
        }
        // The other pages join here as they are built.
        if (g_disc_note_reveal) {
            // A disc note that has just appeared on the game page is scrolled into the body's view.
            g_disc_note_reveal = false;
            const float view_top = ImGui::GetWindowPos().y;
            // Note and view edges are both in screen coordinates, with 10 px kept free at the
            // edge. The result is added to the current scroll position, and 0 means the note is
            // already in view.
            const float d = launcher_model_scroll_into_view(float(g_disc_note_top), float(g_disc_note_bottom), view_top,
                                                            view_top + ImGui::GetWindowHeight(), 10);
            if (d != 0) ImGui::SetScrollY(ImGui::GetScrollY() + d);
        }
    }
    end_container();
    draw_footer(m, th);
    // Modals are drawn outside the body container and whatever the view is, so changing pages does
    // not cut off an open question. Their open flags live in the model, which lets code elsewhere
    // raise them.
    draw_modals(m, th);
    draw_netplay_player_modal(m, *th);
    draw_netplay_report_modal(m, *th);
    draw_netplay_moderation_modal(m, *th);
    draw_netplay_automatch_modal(m, *th);
    // While the memory-card manager shows, the browser opens over it instead (card_manager.h).
    if (!card_manager_ui::open) draw_builtin_picker_popup(m, th);
    ImGui::End();
}
