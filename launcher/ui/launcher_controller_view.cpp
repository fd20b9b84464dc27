// launcher_controller_view.cpp — the controller configuration view (launcher_controller_view.h).
#include "launcher/ui/launcher_controller_view.h"

#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "launcher/binds/binds_io.h"
#include "launcher/binds/launcher_binds.h"
#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_controllers.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_paks.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_binding_tables.h"
#include "launcher/ui/launcher_hotkeys.h"
#include "launcher/ui/launcher_other_panels.h"
#include "launcher/ui/launcher_peripherals.h"
#include "launcher/ui/launcher_input_sources.h"

namespace {

// Draws one player's controller settings as a stack of cards, rebuilt from the LauncherModel on
// each ImGui frame. The entry point clamps the selected player to an index, then draws the source
// card, the pak card if that player has a port, a warning after a failed save, the binding tables
// and the host shortcuts. Edits go straight to the model or the binds functions, and the rename
// and delete calls take the player as p + 1. Only the rename dialog keeps state here between
// frames, in these two variables.
char s_rename_buf[64];
bool s_rename_open;

const char* tr(const char* t) { return launcher_i18n_text(t); }

bool is_psx(const LauncherModel* m) { return std::strcmp(m->profile->id, "psx") == 0; }

// Callers close the card with end_container_bordered even when this returns false; a false result
// only skips the content.
bool card(const char* id) {
    return begin_container(id, ImVec2(ImGui::GetContentRegionAvail().x, 0), true, ImGuiWindowFlags_AlwaysUseWindowPadding);
}

bool button(const char* label, const ImVec2& size = ImVec2(0, 0)) {
    const bool pressed = ImGui::Button(label, size);
    launcher_debug_note_item(label);
    return pressed;
}

void rename_dialog(LauncherModel* m, int p) {
    const char* title = tr("Rename Gamepad");
    // The Rename button only raises the flag; this line turns it into an open popup later in the
    // same frame, and does nothing while the popup is already up.
    if (s_rename_open && !ImGui::IsPopupOpen(title)) ImGui::OpenPopup(title);
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(ImVec2(vp->Pos.x + vp->Size.x * 0.5f, vp->Pos.y + vp->Size.y * 0.5f), ImGuiCond_Appearing,
                            ImVec2(0.5f, 0.5f));
    if (!ImGui::BeginPopupModal(title, &s_rename_open, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::TextUnformatted(tr("Display name for this gamepad:"));
    ImGui::SetNextItemWidth(320);
    const bool enter = ImGui::InputText("##rename_pad", s_rename_buf, sizeof s_rename_buf, ImGuiInputTextFlags_EnterReturnsTrue);
    launcher_debug_note_item("##rename_pad");
    ImGui::Spacing();
    if (button(tr("Cancel"), ImVec2(120, 0))) {
        // Both steps are needed: if the flag stayed true, the test at the top would open the popup
        // again on the next frame.
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    // Read once so that BeginDisabled and EndDisabled stay paired. It also guards the Enter key,
    // which the greyed-out button does not stop.
    const bool empty = s_rename_buf[0] == '\0';
    if (empty) ImGui::BeginDisabled();
    const bool ok = button("OK", ImVec2(120, 0));
    if (empty) ImGui::EndDisabled();
    if ((ok || enter) && !empty) {
        launcher_binds_rename_psx_gamepad(m, p + 1, s_rename_buf);
        s_rename_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void source_card(LauncherModel* m, const LauncherTheme& th, int p) {
    const HolvanLauncherCSettings& s = m->settings;
    // Held for the whole draw: Delete may change the settings behind `s` halfway through, and the
    // closing EndDisabled must still match the BeginDisabled above it.
    const bool chosen_pad = s.source[p] == LAUNCHER_SRC_GAMEPAD && s.guid[p][0];
    if (is_psx(m) && chosen_pad && !s.pad_name[p][0]) launcher_binds_hydrate_psx_pad_names(m);
    if (!card("cfg_src")) return end_container_bordered(th);
    char heading[64];
    std::snprintf(heading, sizeof heading, "%s %d", tr("CONTROLLER - PLAYER"), p + 1);
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.accent2));
    ImGui::TextUnformatted(heading);
    ImGui::PopStyleColor();
    ImGui::Spacing();
    row_label("Input source", th);
    ImGui::SetNextItemWidth(200);
    if (ImGui::BeginCombo("##csrc", tr(launcher_model_player_src_label(m, p)))) {
        draw_source_selectables(m, p);
        ImGui::EndCombo();
    }
    launcher_debug_note_item("##csrc");
    // A player who plays on a gamepad names or forgets it here; on the keyboard there is none.
    if (is_psx(m) && s.source[p] == LAUNCHER_SRC_GAMEPAD) {
        ImGui::SameLine();
        if (!chosen_pad) ImGui::BeginDisabled();
        if (button(tr("Rename Gamepad"))) {
            std::snprintf(s_rename_buf, sizeof s_rename_buf, "%.63s", s.pad_name[p]);
            s_rename_open = true;
        }
        ImGui::SameLine();
        const float width = hvui_button_width(tr("Delete Gamepad"), 130);
        // Pushes Delete to the right edge without overlapping Rename: with a content edge at 600
        // and a width of 130 it starts at 470, but if the cursor is already at 500 it stays there.
        ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), ImGui::GetWindowContentRegionMax().x - width));
        // Deleting forgets the saved mapping at once: the pad's player falls back to the keyboard.
        if (button(tr("Delete Gamepad"), ImVec2(width, 0))) launcher_binds_delete_psx_gamepad(m, p + 1);
        if (!chosen_pad) ImGui::EndDisabled();
        rename_dialog(m, p);
    }
    row_label("Deadzone", th);
    int dz = std::clamp(int(s.deadzone[p]), 0, 100);
    ImGui::SetNextItemWidth(240);
    // The slider normally ends at 50, but a stored value of 51 or more widens it to 100 so that it
    // can be shown. A stored 60 gives 0 to 100; once it is dragged down to 40, the next frame
    // offers 0 to 50.
    if (ImGui::SliderInt("##dz", &dz, 0, s.deadzone[p] >= 51 ? 100 : 50, "%d%%", ImGuiSliderFlags_AlwaysClamp))
        launcher_model_set_deadzone(m, p, dz);
    launcher_debug_note_item("##dz");
    end_container_bordered(th);
}

}  // namespace

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th) {
    if (!m || !m->profile || !m->profile->id) return;
    const int p = std::clamp(int(m->config_player), 0, 7);
    source_card(m, th, p);
    if (p < launcher_model_pak_ports(m)) {
        if (card("cfg_pak")) {
            eyebrow_tracked(tr("CONTROLLER PAK"));
            // Scopes the widget IDs by player, so ImGui does not carry one player's widget state
            // over to another.
            ImGui::PushID(p);
            pak_kind_picker(m, p, ImGui::GetContentRegionAvail().x);
            if (launcher_model_n64_pak_kind(m, p) == LAUNCHER_PAK_TRANSFER) {
                ImGui::Dummy(ImVec2(0, 8));
                pak_body_transfer(m, th, p);
            }
            ImGui::PopID();
        }
        end_container_bordered(th);
    }
    const char* failed = launcher_binds_write_failure();
    if (failed && failed[0]) {
        char line[640];
        // The format itself goes through translation, so each translated text must keep exactly
        // one %s. Text beyond 639 bytes is cut.
        std::snprintf(line, sizeof line, tr("Could not save the bindings to %s; the last change was not written."), failed);
        ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
        // Passed as an argument, not as the format, because a path may contain a percent sign.
        ImGui::TextWrapped("%s", line);
        ImGui::PopStyleColor();
    }
    // For "ps2" without gamepad bindings a gamepad player has no table.
    const bool ps2 = std::strcmp(m->profile->id, "ps2") == 0;
    // Ends the whole view, so the shortcuts card below is not drawn in this case either.
    if (ps2 && m->profile->default_pad_mode == 0 && m->settings.source[p] == LAUNCHER_SRC_GAMEPAD) return;
    if (card("cfg_binds")) {
        if (ps2)
            ImGui::TextWrapped("%s", tr("Escape opens settings. While rebinding, Escape cancels and Backspace clears the binding."));
        draw_binding_tables(m, th, p);
    }
    end_container_bordered(th);
    if (m->host_shortcut_count >= 1 && m->host_shortcut_labels) {
        if (card("cfg_assist_binds")) draw_assist_card(m, th);
        end_container_bordered(th);
    }
}

void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th) {
    if (th) draw_controller_config_view(m, *th);
}
