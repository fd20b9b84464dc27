// netplay_shared.cpp — the shared netplay routines of netplay_shared.h.
#include "launcher/ui/netplay_shared.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/launcher_settings.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_udp_port.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/mod_preparation.h"

bool g_lobby_settings_synced = false;

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

}  // namespace

void np_set_status(LauncherModel* m, const char* text) { launcher_text_copy(m->np_status, text); }

// The slot is tested before `np` is touched, so a missing slot answers false. `np` itself is not
// checked: callers have read the slot from it and so must already hold a non-null table.
bool np_answers(int (*slot)(void*), const HolvanLauncherCNetplayCallbacks* np) {
    return slot && slot(np->user_data) != 0;
}

// Account state 2 is the signed-in state, the same value on which the sign-in page leaves for the
// lobby. A table without `account_state` counts as signed out.
bool np_signed_in(const HolvanLauncherCNetplayCallbacks* np) {
    return np->account_state && np->account_state(np->user_data) == 2;
}

// A model may hold a table while netplay is not offered, so callers go through here instead of
// reading `m->netplay`, and check the result for null.
const HolvanLauncherCNetplayCallbacks* np_table(const LauncherModel* m) {
    return m && m->netplay_offered ? m->netplay : nullptr;
}

void np_push_player_name(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (np && np->set_player_name && m->lobby_player_name[0]) np->set_player_name(np->user_data, m->lobby_player_name);
}

void np_connect_and_list(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    np_push_player_name(m);
    // An open connection only needs a fresh list, so this path leaves the status line as it was.
    if (np_answers(np->connected, np)) {
        if (np->request_list) np->request_list(np->user_data);
        m->lobby_list_open = 1;
        return;
    }
    // An attempt already under way is not started a second time. The list is still requested
    // below, although the connection is not up yet.
    if (np->connect && !np_answers(np->connecting, np)) np->connect(np->user_data);
    if (np->request_list) np->request_list(np->user_data);
    m->lobby_list_open = 1;
    np_set_status(m, tr("Connecting to lobby server\xE2\x80\xA6"));
}

// Also answers -1 when netplay is not offered or the table has no `join`. The room fields of the
// model are written only after a successful join, so a failed one leaves them as they were.
int np_join_room(LauncherModel* m, const char* lobby_id, const char* password, int max_slots) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np || !np->join) return -1;
    char bind[64];
    if (launcher_udp_prepare_guest_bind(bind, sizeof bind) != 0) return -5;
    // A room seats the player under the name set in the launcher, also one joined without the
    // server (a LAN or direct room).
    np_push_player_name(m);
    const int result = np->join(np->user_data, lobby_id, password ? password : "", bind);
    if (result != 0) return result;
    // The id "lan:host" sets `lan_room` to 1 and the endpoint text to "host", the 4 skipping the
    // prefix. A `max_slots` of 4 is kept, while 1 or 0 asks the model for the room size.
    const bool lan = std::strncmp(lobby_id, "lan:", 4) == 0;
    m->lan_room = lan ? 1 : 0;
    launcher_text_copy(m->lan_endpoint_text, lan ? lobby_id + 4 : "");
    m->room_max_players = max_slots > 1 ? max_slots : launcher_model_netplay_room_max_players(m, lan ? 1 : 0);
    return 0;
}

void np_try_launch(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np || !np->fill_launch) return;
    HolvanLauncherCNetplayLaunch launch{};
    // Nothing is cleared here, so a launch that cannot be filled in yet stays pending.
    if (!np->fill_launch(np->user_data, &launch) || !launch.enabled) return;
    const char* noun = m->media_noun && m->media_noun[0] ? m->media_noun : "ROM";
    if (!launcher_model_can_launch(m)) {
        std::fprintf(stderr, "netplay: launch refused: no verified %s selected\n", noun);
        std::snprintf(m->np_status, sizeof m->np_status, tr("Cannot start: select your %s first."), noun);
        // Unlike the failed mod commit below, this refusal drops the pending launch, so the player
        // must select the media before a later start.
        if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
        return;
    }
    if (m->mod_provider && m->mod_provider->commit_netplay &&
        !m->mod_provider->commit_netplay(m->mod_provider->user_data, launcher_model_rom_path(m))) {
        mod_note_error(m);
        std::snprintf(m->np_status, sizeof m->np_status, tr("Cannot start: %s"), m->launch_message);
        return;  // still pending: the next frame tries again
    }
    // The match parameters are stored in the settings before `exit_code` becomes 1, which is what
    // ends the launcher with Play.
    m->settings.netplay_launch = launch;
    if (launcher_debug_active())
        std::fprintf(stderr, "[dbg] netplay-launch delay=%d slot=%d enabled=%d\n", launch.input_delay, launch.local_slot,
                     launch.enabled);
    if (np->clear_launch_pending) np->clear_launch_pending(np->user_data);
    m->exit_code = 1;
}

// The result points into the table's or the model's own storage, so the caller must not free it.
// An empty handle falls back to the typed name, which may itself be empty.
const char* np_effective_name(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (np && np->account_handle && np_signed_in(np)) {
        const char* handle = np->account_handle(np->user_data);
        if (handle && handle[0]) return handle;
    }
    return m->lobby_player_name;
}

int np_local_memcard_has_card(const LauncherModel* m) {
    if (!m->profile || !m->profile->id || std::strcmp(m->profile->id, "psx") != 0) return -1;
    if (!m->settings.memcard_enabled[0]) return 0;
    // Only an inspected card can be ruled out as unformatted. With a path set, inspected and not
    // formatted gives 0; an empty path or a card not inspected yet gives 1.
    if (m->settings.memcard_path[0][0] && m->card_inspected[0]) return m->card_formatted[0] ? 1 : 0;
    return 1;
}

bool lobby_button(const char* label, float width) {
    const bool pressed = ImGui::Button(label, ImVec2(width, 0));
    launcher_debug_note_item(label);
    return pressed;
}

void np_copyable_readonly_input(const char* label, char* buffer, size_t size, const LauncherTheme& th) {
    ImVec4 frame = hvui_vec4(th.control);
    // Only the colour channels are darkened (0.40 becomes 0.26) and alpha stays. The same colour
    // serves the idle, hovered and active frame, so the field does not light up as if it could be
    // edited.
    frame.x *= 0.65f;
    frame.y *= 0.65f;
    frame.z *= 0.65f;
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
    ImGui::PushStyleColor(ImGuiCol_FrameBg, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgHovered, frame);
    ImGui::PushStyleColor(ImGuiCol_FrameBgActive, frame);
    ImGui::InputText(label, buffer, size, ImGuiInputTextFlags_ReadOnly);
    // The count must match the four pushes above, or the colours leak into later widgets.
    ImGui::PopStyleColor(4);
}
