// netplay_footer.cpp — the netplay views' footer actions of netplay_footer.h.
#include "launcher/ui/netplay_footer.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/launcher_fonts.h"
#include "launcher/ui/launcher_game_page.h"
#include "launcher/ui/lobby_settings.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher/ui/netplay_mode_page.h"
#include "launcher/ui/netplay_sign_in.h"

namespace {

// Below this footer width every lobby-list action moves into the "Actions" pop-up.
constexpr float kWideFooter = 708;

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Applies to the item submitted just before it, so each call must directly follow its widget.
// Disabled items count as hovered too, which lets a greyed-out button still explain why it is
// grey.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled)) ImGui::SetTooltip("%s", text);
}

// One frame's reading of the automatch callbacks. The defaults describe a table without automatch,
// so a missing table needs no separate case. State 1 is queued, and 2 and 3 are a match offer
// waiting for an answer.
struct Automatch {
    bool supported = false, offered = false, usable = false;
    int state = 0, pool = 0, secs = 0;
};

// Support hinges on automatch_available alone; each other callback is optional and reads as 0 when
// absent. That leaves state at 0, not queued.
Automatch automatch_of(const HolvanLauncherCNetplayCallbacks* np) {
    Automatch a;
    if (!np || !np->automatch_available) return a;
    a.supported = true;
    a.offered = np->automatch_available(np->user_data) != 0;
    a.state = np->automatch_state ? np->automatch_state(np->user_data) : 0;
    a.pool = np->automatch_pool ? np->automatch_pool(np->user_data) : 0;
    a.secs = np->automatch_queued_secs ? np->automatch_queued_secs(np->user_data) : 0;
    // State 1 stays usable because the same button then leaves the queue. With an offer pending (2
    // or 3) it locks until the player has answered.
    a.usable = a.offered && a.state != 2 && a.state != 3;
    return a;
}

// Reads the state again instead of relying on what the label showed. One button does three things:
// it cancels when queued, opens the ruleset picker when there are at least two rulesets, and
// otherwise queues directly.
void automatch_press(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    const Automatch a = automatch_of(np);
    if (!a.usable) return;
    if (a.state == 1) {
        if (np->automatch_cancel) np->automatch_cancel(np->user_data);
    } else if (np->automatch_ruleset_count && np->automatch_ruleset_count(np->user_data) > 1) {
        m->ruleset_picker_open = 1;
    } else {
        np_automatch_queue(m, "");
    }
}

void open_network_settings(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    const char* url = np && np->default_url ? np->default_url(np->user_data) : nullptr;
    launcher_text_copy(m->network_url_edit, url);
    m->network_settings_open = 1;
}

// Mode 1 asks the table for its list straight away under scope 1, while the other modes go through
// np_connect_and_list, which takes care of the connection.
void refresh(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (m->netplay_mode == 1) {
        if (np && np->list_scope_set) np->list_scope_set(np->user_data, 1);
        if (np && np->request_list) np->request_list(np->user_data);
        m->lobby_list_open = 1;
        m->np_status[0] = '\0';
    } else {
        np_connect_and_list(m);
    }
    // The selection is dropped in both modes, since the reloaded list may hold another room, or
    // none, at the old index.
    m->selected_room = -1;
}

const char* kRefreshTip = "Reload server lobbies and rescan LAN/Direct IP";

// Both layouts run the same actions and differ only in their widgets. In the wide one Refresh ends
// at x + 500 and the last button starts at x + w - 190, so at the minimum width of 708 it starts
// at x + 518, 18 pixels clear.
void lobby_list_footer(LauncherModel* m, float x, float row, float w, const LauncherTheme& th) {
    const bool lan = m->netplay_mode == 1;
    char am_label[64];
    const char* am_tip = nullptr;
    const bool am_usable = np_automatch_label(m, am_label, sizeof am_label, &am_tip);
    if (w < kWideFooter) {
        ImGui::SetCursorPos(ImVec2(x, row));
        if (ImGui::Button(tr("Actions##np_footer"), ImVec2(160, 46))) ImGui::OpenPopup("##netplay_footer_menu");
        launcher_debug_note_item("Actions##np_footer");
        if (ImGui::BeginPopup("##netplay_footer_menu")) {
            ImGui::BeginChild("##np_footer_scroll", ImVec2(220, 168));
            if (ImGui::Selectable(tr("Host Lobby"))) np_host_action(m);
            if (ImGui::Selectable(tr("Network Settings"))) open_network_settings(m);
            if (ImGui::Selectable(tr("Refresh"))) refresh(m);
            tooltip(tr(kRefreshTip));
            if (lan) {
                if (ImGui::Selectable(tr("Join Direct"))) m->direct_join_open = 1;
            } else {
                // The entry stays visible while automatch can't be used, and the tooltip after
                // EndDisabled gives the reason.
                ImGui::BeginDisabled(!am_usable);
                if (ImGui::Selectable(am_label)) automatch_press(m);
                ImGui::EndDisabled();
                tooltip(am_tip);
            }
            ImGui::EndChild();
            ImGui::EndPopup();
        }
        return;
    }
    ImGui::SetCursorPos(ImVec2(x, row));
    if (neon_cta("##np_host", tr("Host Lobby"), ImVec2(190, 46), true, false)) np_host_action(m);
    launcher_debug_note_item("##np_host");
    ImGui::SetCursorPos(ImVec2(x + 200, row));
    if (ImGui::Button(tr("Network Settings"), ImVec2(170, 46))) open_network_settings(m);
    ImGui::SetCursorPos(ImVec2(x + 380, row));
    if (ImGui::Button(tr("Refresh"), ImVec2(120, 46))) refresh(m);
    tooltip(tr(kRefreshTip));
    ImGui::SetCursorPos(ImVec2(x + w - 190, row));
    if (lan) {
        if (ImGui::Button(tr("Join Direct"), ImVec2(190, 46))) m->direct_join_open = 1;
        return;
    }
    if (neon_cta("##np_automatch", am_label, ImVec2(190, 46), am_usable, false)) automatch_press(m);
    tooltip(am_tip);
    const Automatch a = automatch_of(np_table(m));
    if (a.state == 1) {
        char waiting[32];
        std::snprintf(waiting, sizeof waiting, tr("%d waiting"), a.pool);
        const float tw = ImGui::CalcTextSize(waiting).x;
        // Centres the text under the 190 wide button, 2 pixels below its 46 pixel height: a text
        // 90 wide is shifted right by (190 - 90) / 2 = 50.
        ImGui::SetCursorPos(ImVec2(x + w - 190 + (190 - tw) * 0.5f, row + 46 + 2));
        ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
        ImGui::TextUnformatted(waiting);
        ImGui::PopStyleColor();
    }
}

// The left side holds the buttons shared by host and guest. The 210 wide slot on the right shows
// one of three things: PLAY for the host, a file picker for a guest without the game, or a waiting
// text for a guest who has it.
void lobby_room_footer(LauncherModel* m, float x, float row, float w, const LauncherTheme& th) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    const bool host = np && np->is_host && np->is_host(np->user_data);
    ImGui::SetCursorPos(ImVec2(x, row));
    ImGui::PushStyleColor(ImGuiCol_Button, ImVec4(0.72f, 0.2f, 0.24f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, ImVec4(0.84f, 0.28f, 0.32f, 1));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, ImVec4(0.58f, 0.14f, 0.18f, 1));
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1, 1, 1, 1));
    // The click is kept and acted on only after the four colours are popped, so the red style
    // can't leak into anything np_leave_room does.
    const bool leave = ImGui::Button(tr("Leave Lobby"), ImVec2(150, 46));
    launcher_debug_note_item("Leave Lobby");
    ImGui::PopStyleColor(4);
    if (leave) np_leave_room(m);
    ImGui::SetCursorPos(ImVec2(x + 160, row));
    if (ImGui::Button(host ? tr("Settings") : tr("Room Info"), ImVec2(130, 46))) {
        m->lobby_settings_open = 1;
        g_lobby_settings_synced = false;  // the host reads the room's settings once more
    }
    tooltip(host ? tr("Room address, match settings, and the mod plan") : tr("Room address and the settings the host chose"));
    if (m->mod_provider) {
        ImGui::SetCursorPos(ImVec2(x + 300, row));
        if (ImGui::Button(host ? tr("Mods") : tr("View Mods"), ImVec2(130, 46))) m->lobby_mods_open = 1;
        launcher_debug_note_item(host ? "Mods" : "View Mods");
        tooltip(host ? tr("Pick the mods everyone in this lobby will run")
                     : tr("See the mods the host has enabled for this lobby"));
    }
    ImGui::SetCursorPos(ImVec2(x + w - 210, row));
    if (host) {
        // Null means the match may start. Otherwise the same text both disables PLAY and becomes
        // its tooltip; it arrives untranslated, hence the tr() below.
        const char* why = np_room_start_blocker(m);
        if (neon_cta("##lobby_play", tr("PLAY"), ImVec2(210, 46), why == nullptr, true)) np_room_start(m);
        launcher_debug_note_item("##lobby_play");
        if (why) tooltip(tr(why));
    } else if (!launcher_model_can_launch(m)) {
        char label[64];
        std::snprintf(label, sizeof label, tr("Select %s\xE2\x80\xA6"), m->media_noun && m->media_noun[0] ? m->media_noun : "ROM");
        if (neon_cta("##lobby_select_rom", label, ImVec2(210, 46), true, true)) {
            const char* const* patterns = nullptr;
            int count = 0;
            const char* description = nullptr;
            game_file_filter(m, &patterns, &count, &description);
            request_rom_picker(m, label, patterns, count, description, false);
        }
        tooltip(tr("The match cannot start until you select your copy of the game."));
    } else {
        const char* text = tr("Waiting for the host to start\xE2\x80\xA6");
        // Replaces the cursor position set for the buttons, so that the plain text sits in the
        // middle of the 46 pixel row: a line height of 16 puts it at row + 15.
        ImGui::SetCursorPos(ImVec2(x + w - 210, row + (46 - ImGui::GetTextLineHeight()) * 0.5f));
        ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
        ImGui::TextUnformatted(text);
        ImGui::PopStyleColor();
    }
}

}  // namespace

// Fills `label` and `why` on every path, so callers can use both without checking the result. The
// text is built in `raw` first because emoji_display writes the form to be drawn into `label`. A
// wait of 125 seconds reads 2:05.
bool np_automatch_label(const LauncherModel* m, char* label, unsigned label_size, const char** why) {
    const Automatch a = automatch_of(np_table(m));
    char raw[64];
    if (a.state == 1) std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s %d:%02d", tr("Queued"), a.secs / 60, a.secs % 60);
    else std::snprintf(raw, sizeof raw, "\xE2\x9A\xA1 %s", tr("Automatch"));
    emoji_display(raw, label, label_size);
    // The reasons run from the most basic to the most specific. Support and the server's offer
    // come first, because the state says nothing useful without them.
    if (!a.supported) *why = tr("This build has no automatch support yet");
    else if (!a.offered) *why = tr("This lobby server does not offer automatch");
    else if (a.state == 2 || a.state == 3) *why = tr("Answer the match offer to continue");
    else if (a.state == 1)
        *why = a.pool > 0 ? tr("Others are waiting in this queue - click to leave")
                          : tr("Nobody else is waiting yet - click to leave");
    else *why = tr("Queue for a match against anyone else waiting");
    return a.usable;
}

// Each failed check stops here with something the player can act on: a status text for the disc,
// or the name prompt. The modal opens only after both pass.
void np_host_action(LauncherModel* m) {
    if (!launcher_model_netplay_disc_ok(m)) {
        launcher_text_copy(m->np_status, m->disc_note[0] ? m->disc_note : tr("Mount the supported .cue dump before hosting."));
        return;
    }
    if (!np_effective_name(m)[0]) {
        np_open_name_modal(m);
        return;
    }
    // Set before the modal opens, because the seat limits, the spectator box and the port check
    // there all depend on it.
    m->host_lan = m->netplay_mode == 1 ? 1 : 0;
    if (m->netplay_mode == 2) np_connect_and_list(m);
    // Collects the addresses first, so the form's address field is already filled when it appears.
    np_refresh_host_ip(m);
    // Only an empty room name is filled in, so a name typed earlier survives reopening the modal.
    if (!m->lobby_room_name[0])
        std::snprintf(m->lobby_room_name, sizeof m->lobby_room_name, tr("%s's Lobby"), np_effective_name(m));
    m->host_modal_open = 1;
}

// Every view other than the lobby room gets the list footer, so callers should draw this only on
// the netplay views.
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x, float row, float width) {
    if (m->view == LAUNCHER_VIEW_LOBBY) lobby_room_footer(m, x, row, width, th);
    else lobby_list_footer(m, x, row, width, th);
}
