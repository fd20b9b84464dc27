// netplay_join_modals.cpp — the netplay modals of netplay_join_modals.h.
#include "launcher/ui/netplay_join_modals.h"

#include <imgui.h>

#include <cstdio>
#include <cstring>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/netplay_host_modal.h"
#include "launcher/ui/netplay_mode_page.h"

namespace {

const char* tr(const char* text) { return launcher_i18n_text(text); }

// Opens `title` while `flag` is set, centred; false when it is not showing this frame.
bool begin_modal(const char* title, uint8_t flag, float width) {
    if (!flag) return false;
    // The flag is the master state: if the popup is not open while the flag is still set, it is
    // opened again here. OpenPopup is left out while it is open, since this runs every frame.
    if (!ImGui::IsPopupOpen(title)) {
        ImGui::OpenPopup(title);
        // A width of 0, which both join modals pass, sets no size at all.
        if (width > 0) ImGui::SetNextWindowSize(ImVec2(width, 0));
    }
    // The pivot of 0.5, 0.5 puts the window's middle, not its corner, on the viewport's centre. It
    // applies only when the popup appears, so the player can drag it afterwards.
    ImGui::SetNextWindowPos(ImGui::GetMainViewport()->GetCenter(), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    return ImGui::BeginPopupModal(title, nullptr, ImGuiWindowFlags_AlwaysAutoResize);
}

// Clears the flag together with the popup, because a flag left set would make begin_modal open the
// popup again on the next frame. Call it between BeginPopupModal and EndPopup; callers still run
// on to their EndPopup.
void close_modal(uint8_t* flag) {
    *flag = 0;
    ImGui::CloseCurrentPopup();
}

// The error line of both join modals, which share `join_error`. An empty text draws nothing and
// takes no space.
void join_error(const LauncherModel* m, const LauncherTheme& th) {
    if (!m->join_error[0]) return;
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 440);
    ImGui::TextUnformatted(m->join_error);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// The player types into `network_url_edit`, and `lobby_url` changes only on Save, so a cancelled
// edit reaches neither the callback table nor the settings file.
void network_settings(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Network Settings", m->network_settings_open, 520)) return;
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
    ImGui::TextUnformatted(tr("Lobby server URL"));
    ImGui::PopStyleColor();
    ImGui::SetNextItemWidth(440);
    // With this flag InputText returns true only in the frame Enter is pressed, which counts as
    // pressing Save.
    const bool enter = ImGui::InputText("##lobby_server_url", m->network_url_edit, sizeof m->network_url_edit,
                                        ImGuiInputTextFlags_EnterReturnsTrue);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 32))) {
        launcher_text_copy(m->network_url_edit, np && np->default_url ? np->default_url(np->user_data) : nullptr);
        close_modal(&m->network_settings_open);
    }
    ImGui::SameLine();
    const bool can_save = m->network_url_edit[0] != '\0';
    ImGui::BeginDisabled(!can_save);
    const bool save = ImGui::Button(tr("Save"), ImVec2(120, 32));
    ImGui::EndDisabled();
    // `can_save` is tested again because Enter in the text field does not pass through the
    // disabled button.
    if (can_save && (save || enter)) {
        // The order matters: the model gets the new URL first because the table and the settings
        // file both take it from there, and the table is told before np_connect_and_list starts on
        // the list.
        launcher_text_copy(m->lobby_url, m->network_url_edit);
        if (np && np->set_lobby_url) np->set_lobby_url(np->user_data, m->lobby_url);
        np_save_network_settings(m);
        np_connect_and_list(m);
        close_modal(&m->network_settings_open);
    }
    ImGui::EndPopup();
}

// Asks for the password of the room at `selected_room`, which is an index into the table's list
// and not an id. np_join_selected opens this modal when that room is locked.
void join_lobby(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Join Lobby", m->join_password_open, 0)) return;
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    ImGui::SetNextItemWidth(320);
    ImGui::InputText(tr("Password"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    join_error(m, th);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 32))) close_modal(&m->join_password_open);
    ImGui::SameLine();
    if (ImGui::Button(tr("Join"), ImVec2(120, 32))) {
        HolvanLauncherCNetplayLobby r{};
        // The room is looked up at the press, not when the modal opened, since the list can change
        // while the password is typed. If the lookup fails, the modal stays open and shows why.
        if (!np || !np->list_get || !np->list_get(np->user_data, m->selected_room, &r)) {
            launcher_text_copy(m->join_error, tr("Selected lobby is no longer available."));
        } else {
            r.lobby_id[sizeof r.lobby_id - 1] = '\0';
            // 0 means joined. The codes -5, -2 and -3 have their own messages, any other value
            // gets the general one, and success writes an empty text over an earlier error.
            const int result = np_join_room(m, r.lobby_id, m->join_password, r.max_slots);
            const char* why = result == 0    ? ""
                              : result == -5 ? tr("No free UDP port near 7778. Try again.")
                              : result == -2 ? tr("Incorrect password.")
                              : result == -3 ? tr("No LAN/Direct IP lobby at that address.")
                                             : tr("Could not join lobby.");
            launcher_text_copy(m->join_error, why);
            if (result == 0) close_modal(&m->join_password_open);
        }
    }
    ImGui::EndPopup();
}

// Joins by typed address without consulting the room list. It shares `join_password` and
// `join_error` with the Join Lobby modal.
void join_direct(LauncherModel* m, const LauncherTheme& th) {
    if (!begin_modal("Join Direct", m->direct_join_open, 0)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 460);
    ImGui::TextUnformatted(
        tr("Join a LAN/Direct IP lobby by IP (or pick a LAN row from the lobby list after Refresh \xE2\x80\x94 hosts "
           "announce via UDP broadcast). The host must create with LAN/Direct IP Only checked and keep the waiting room "
           "open. Use their LAN IP on the same network, or their Public IP with UDP port-forwarded to the host PC. "
           "Online (Zentar) lobbies: join from the server list instead."));
    ImGui::PopTextWrapPos();
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Host IP"), m->lan_host_text, sizeof m->lan_host_text);
    ImGui::SetNextItemWidth(160);
    ImGui::InputText(tr("Port"), m->lan_port_text, sizeof m->lan_port_text, ImGuiInputTextFlags_CharsDecimal);
    ImGui::SetNextItemWidth(280);
    ImGui::InputText(tr("Password (optional)"), m->join_password, sizeof m->join_password, ImGuiInputTextFlags_Password);
    join_error(m, th);
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 32))) close_modal(&m->direct_join_open);
    ImGui::SameLine();
    // The disabled block stays open past the join handling down to EndDisabled, so no early return
    // may be added in between.
    ImGui::BeginDisabled(!np_direct_join_ready(m));
    const bool join = ImGui::Button(tr("Join Direct"), ImVec2(140, 32));
    launcher_debug_note_item("Join Direct");
    if (join) {
        char id[96];
        // Builds the room id from the two fields as typed: host "my-pc" and port "7778" give
        // "lan:my-pc:7778".
        std::snprintf(id, sizeof id, "lan:%s:%s", m->lan_host_text, m->lan_port_text);
        // The last argument is 0 because no list row was read here; the other callers pass the
        // room's `max_slots`.
        const int result = np_join_room(m, id, m->join_password, 0);
        const char* why =
            result == 0    ? ""
            : result == -5 ? tr("No free UDP port near 7778. Try again.")
            : result == -2 ? tr("Incorrect password.")
            : result == -3 ? tr("No response from that IP:port. Check the host is in the LAN waiting room, UDP is "
                                "forwarded, and the firewall allows the game port.")
                           : tr("Could not join (lobby full, already started, or game/version mismatch).");
        launcher_text_copy(m->join_error, why);
        if (result == 0) close_modal(&m->direct_join_open);
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

}  // namespace

bool np_direct_join_ready(const LauncherModel* m) {
    // np_port_value gives -1 for anything but 1..65535 in plain digits, so "7778" passes while
    // "0", "65536" and "77a" do not. The host is only checked for being non-empty; whether it
    // answers shows in the join result.
    return m->lan_host_text[0] && np_port_value(m->lan_port_text) > 0;
}

// Runs every frame. Each modal tests its own flag, so the ones not asked for cost one comparison.
void draw_netplay_join_modals(LauncherModel* m, const LauncherTheme& th) {
    network_settings(m, th);
    join_lobby(m, th);
    join_direct(m, th);
}
