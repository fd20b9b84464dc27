// netplay_host_modal.cpp — the Host Lobby modal, local addresses, the network settings file and the
// scripted netplay commands of netplay_host_modal.h.
#include "launcher/ui/netplay_host_modal.h"

#include <imgui.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "launcher/launcher_i18n.h"
#include "launcher/model/launcher_cards.h"
#include "launcher/model/launcher_setup.h"
#include "launcher/model/launcher_media.h"
#include "launcher/model/launcher_model.h"
#include "launcher/model/model_text.h"
#include "launcher/shell/launcher_debug.h"
#include "launcher/shell/launcher_udp_port.h"
#include "launcher/ui/hvui_kit.h"
#include "launcher/ui/lobby_files_check.h"
#include "launcher/ui/lobby_settings.h"
#include "launcher/ui/netplay_shared.h"
#include "runtime/config/atomic_file.h"

namespace {

// Relative to the working directory until np_set_network_settings_folder replaces it. Loading and
// saving both read it, so the folder must be set before the first load.
std::string s_network_settings_path = "saves/netplay/network settings";

// The last failure of create_lobby, drawn at the bottom of the modal. It is cleared on cancel, on
// success and while the modal is closed, so an old error does not greet the next opening.
char s_create_status[160];

const char* tr(const char* text) { return launcher_i18n_text(text); }

void muted(const LauncherTheme& th, const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.text_muted));
    ImGui::TextUnformatted(text);
    ImGui::PopStyleColor();
}

// The wrap position is counted from the window's left edge, so the cursor's column is added to
// make `width` start where the text does.
void warn_wrapped(const LauncherTheme& th, const char* text, float width) {
    ImGui::PushStyleColor(ImGuiCol_Text, hvui_vec4(th.warn));
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + width);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
    ImGui::PopStyleColor();
}

// A whole decimal number from `lo` to `hi` (digits only, no sign, no spaces); -1 otherwise.
long whole_number(const char* text, long lo, long hi) {
    // Nine digits at most keeps the value below 1,000,000,000, which fits even a 32-bit long, so
    // strtol can't overflow. As -1 means failure, `lo` must not be negative.
    if (!text || !*text || std::strlen(text) > 9) return -1;
    for (const char* p = text; *p; ++p)
        if (*p < '0' || *p > '9') return -1;
    const long v = std::strtol(text, nullptr, 10);
    // With a range of 1 to 65535, "00080" gives 80, while "0" and "65536" give -1.
    return v >= lo && v <= hi ? v : -1;
}

// The table's own answer wins, and lan_room is only the fallback when it has no in_lobby callback.
// The caller must have checked `np` for null.
bool in_room(const HolvanLauncherCNetplayCallbacks* np, const LauncherModel* m) {
    return np->in_lobby ? np->in_lobby(np->user_data) != 0 : m->lan_room != 0;
}

// Reads host_lan for the limit, so that flag must be set first. The result is written back so the
// model agrees with the room: 6 asked with a limit of 4 gives 4, and 0 asked becomes 2 before the
// limit is applied.
int seats_to_host(LauncherModel* m) {
    const int asked = std::clamp(m->room_seats, 2, 8);
    const int seats = std::min(launcher_model_netplay_room_max_players(m, m->host_lan), asked);
    m->room_seats = seats;
    return seats;
}

// The match settings go to the table before a room is made, so the room announces them.
void push_match_settings(const LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np) {
    // Each setter is optional; a table without one simply isn't told that setting.
    if (np->rollback_set) np->rollback_set(np->user_data, m->rollback);
    if (np->input_prediction_set) np->input_prediction_set(np->user_data, m->input_prediction);
    if (np->input_delay_set) np->input_delay_set(np->user_data, m->input_delay);
}

// The largest latency of the other members, and how many members there are.
int max_peer_rtt(const HolvanLauncherCNetplayCallbacks* np, int* members, bool* any_peer) {
    *members = np->member_count ? np->member_count(np->user_data) : 0;
    *any_peer = false;
    int rtt = 0;
    for (int i = 0; np->member_get && i < *members; ++i) {
        HolvanLauncherCNetplayMember who{};
        // Unreadable entries and this player's own are skipped, yet `members` still counts them.
        // Only `any_peer` tells whether the returned latency came from somebody.
        if (!np->member_get(np->user_data, i, &who) || who.is_self) continue;
        // The first peer's value is taken as it is and later ones compete with it: 40 then 75
        // gives 75. Without a peer the result is 0, which `any_peer` tells apart from a real 0.
        rtt = *any_peer ? std::max(rtt, who.latency_ms) : who.latency_ms;
        *any_peer = true;
    }
    return rtt;
}

// "play": starts the match once this side hosts a full, ready room.
int scripted_play(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np) {
    // The scripted commands share one convention: 1 is done, 0 is not yet so ask again, and -1 is
    // failed. Not being in a room, or a blocked start, is therefore a wait, while being a guest is
    // a failure.
    if (!in_room(np, m)) return 0;
    if (!np->is_host || !np->is_host(np->user_data)) return -1;
    if (np_room_start_blocker(m)) return 0;
    int members = 0;
    bool any_peer = false;
    // Latency and the table's delay are read before the start request, but the log takes the
    // model's delay and rollback after it. The line thus shows any change np_room_start made to
    // them.
    const int rtt = max_peer_rtt(np, &members, &any_peer);
    const int backend_delay = np->input_delay_get ? np->input_delay_get(np->user_data) : -1;
    const bool sent = np_room_start(m);
    std::fprintf(stderr, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d backend_delay=%d rollback=%d\n", rtt,
                 m->manual_input_delay ? 0 : 1, m->input_delay, backend_delay, m->rollback);
    return sent ? 1 : -1;
}

// Hosts a LAN room without the modal. The port must be free exactly as given; there is no search
// for another. The model is marked as in a room only after create succeeds.
int scripted_host(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const char* endpoint) {
    if (!np->create || !launcher_model_netplay_disc_ok(m) || !*endpoint || std::strlen(endpoint) > 95) return -1;
    // Create gets this writable copy, and what it holds afterwards becomes the shown endpoint. The
    // limit of 95 characters above leaves room for the terminator.
    char ep[96];
    launcher_text_copy(ep, endpoint);
    if (!launcher_udp_port_available(launcher_endpoint_port(ep))) return -1;
    push_match_settings(m, np);
    // Must come before seats_to_host, which picks the LAN or the online seat limit by this flag.
    m->host_lan = 1;
    const int seats = seats_to_host(m);
    if (np->create(np->user_data, "Native LAN check", ep, "", &m->settings, 1, seats) != 0) return -1;
    m->lan_room = m->host_lan = 1;
    m->room_max_players = seats;
    launcher_text_copy(m->lan_endpoint_text, ep);
    std::fprintf(stderr, "[dbg] netplay-host seated=%d auto=%d\n", np->in_lobby ? np->in_lobby(np->user_data) : 0,
                 m->manual_input_delay ? 0 : 1);
    return 1;
}

// Expects "ADDRESS,BIND", split at the first comma. The bind part may be empty but the comma may
// not be missing.
int scripted_join(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const char* arg) {
    if (!np->join || !launcher_model_netplay_disc_ok(m)) return -1;
    const char* comma = std::strchr(arg, ',');
    if (!comma) return -1;
    const size_t address_len = size_t(comma - arg);
    const size_t bind_len = std::strlen(comma + 1);
    // These limits match the buffers: "lan:" plus 95 characters plus the terminator fills the 100
    // bytes of `id`, and 63 plus the terminator fills `bind`. Nothing is cut short unnoticed.
    if (address_len < 1 || address_len > 95 || bind_len > 63) return -1;
    char id[100], bind[64];
    std::snprintf(id, sizeof id, "lan:%.*s", int(address_len), arg);
    launcher_text_copy(bind, comma + 1);
    if (np->join(np->user_data, id, "", bind) != 0) return -1;
    m->lan_room = 1;
    m->room_max_players = launcher_model_netplay_room_max_players(m, 1);
    // Skips the four characters of "lan:", leaving the bare address.
    launcher_text_copy(m->lan_endpoint_text, id + 4);
    return 1;
}

// "online-host=URL" and "online-join=URL": the online lobby at URL, reached as the Online Netplay
// card reaches it. Only a signed-in player goes on (a sign-in stored by an earlier run is proven
// first, and the script waits for it); the host then creates a room, a guest joins the first room
// the lobby lists. Each call does the next step that is due, so the script asks again each frame.
int scripted_online(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const char* url, bool host) {
    if (!np->set_lobby_url || !np->connect || !np->account_state || !np->create || !np->join ||
        !launcher_model_netplay_disc_ok(m) || !*url || std::strlen(url) >= sizeof m->lobby_url)
        return -1;
    static int s_asked = 0;           // a create or join was sent and its answer is awaited
    static double s_listed_at = -10;  // when the guest last asked for the list
    // A steady clock, so a change of the system time can't stall or hurry the list requests. The
    // start value of -10 lets the first request through at once.
    const auto now = [] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    };
    // Being seated is the goal for host and guest alike, so it is tested before every other step.
    // The pending mark is cleared so a later command starts fresh.
    if (in_room(np, m)) {
        s_asked = 0;
        m->lan_room = 0;
        return 1;
    }
    // A different URL means a different lobby, so a request still pending at the old one no longer
    // counts.
    if (std::strcmp(m->lobby_url, url) != 0) {
        launcher_text_copy(m->lobby_url, url);
        np->set_lobby_url(np->user_data, url);
        s_asked = 0;
    }
    const int state = np->account_state(np->user_data);
    // State 3 is a failed sign-in and ends the command, 2 is signed in, and anything else is still
    // in progress and returns 0.
    if (state == 3) {
        const char* why = np->account_error ? np->account_error(np->user_data) : nullptr;
        std::fprintf(stderr, "[dbg] netplay-online: not signed in: %s\n", why && *why ? why : "sign-in failed");
        return -1;
    }
    if (state != 2) return 0;
    m->netplay_mode = 2;
    if (!np->connected || !np->connected(np->user_data)) {
        // This runs again on every call, so connect is sent only when no attempt is already under
        // way.
        if (!np->connecting || !np->connecting(np->user_data)) np->connect(np->user_data);
        return 0;
    }
    // While an answer is due nothing more is sent; otherwise each frame would create or join
    // another room.
    if (s_asked) {
        // A refusal of the create or the join ends the command with the lobby's reason.
        const char* refused = np->last_error ? np->last_error(np->user_data) : nullptr;
        if (!refused || !*refused) return 0;
        std::fprintf(stderr, "[dbg] netplay-online: the lobby refused: %s\n", refused);
        s_asked = 0;
        return -1;
    }
    // Wipes any older error before the request goes out, because the block above would read a
    // leftover one as the refusal of this request.
    if (np->clear_last_error) np->clear_last_error(np->user_data);
    if (host) {
        push_match_settings(m, np);
        m->host_lan = 0;
        const int seats = seats_to_host(m);
        char endpoint[96] = "";  // the host's bind: the first free port from the default one
        if (np->create(np->user_data, "Online match", endpoint, "", &m->settings, 0, seats) != 0) return -1;
        m->room_max_players = seats;
        s_asked = 1;
        return 0;
    }
    // The command is repeated every frame, so this holds list requests to one per second.
    if (now() - s_listed_at >= 1.0 && np->request_list) {
        np->request_list(np->user_data);
        s_listed_at = now();
    }
    HolvanLauncherCNetplayLobby room{};
    // An empty list or an unreadable first entry is not an error: the host may not have made its
    // room yet, so the guest keeps asking.
    if (!np->list_count || np->list_count(np->user_data) < 1 || !np->list_get || np->list_get(np->user_data, 0, &room) != 1)
        return 0;
    // The id came through a fixed array filled by the callback; ending it here makes it usable as
    // a C string.
    room.lobby_id[sizeof room.lobby_id - 1] = '\0';
    if (np_join_room(m, room.lobby_id, "", room.max_slots) != 0) return -1;
    s_asked = 1;
    return 0;
}

// With fewer than two addresses there is nothing to choose, so a read-only field shows the one
// found or the "Unavailable" text. Otherwise a combo lists them.
void address_field(LauncherModel* m) {
    ImGui::SetNextItemWidth(-1);
    if (m->local_address_count < 2) {
        ImGui::InputText("##host_ip", m->lobby_public_address, sizeof m->lobby_public_address,
                         ImGuiInputTextFlags_ReadOnly);
        return;
    }
    auto shown = [](const HolvanLauncherCNetplayLocalAddress& a, char* out, size_t size) {
        if (a.label[0]) std::snprintf(out, size, "%s (%s)", a.address, a.label);
        else std::snprintf(out, size, "%s", a.address);
    };
    // If no entry matches the stored address, the preview shows the first one; the model changes
    // only when the player picks.
    int current = 0;
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, m->lobby_public_address) == 0) current = i;
    char preview[136];
    shown(m->local_addresses[current], preview, sizeof preview);
    if (ImGui::BeginCombo("##host_ip", preview)) {
        for (int i = 0; i < m->local_address_count; ++i) {
            char item[136];
            shown(m->local_addresses[i], item, sizeof item);
            // Gives each row its own id, so two entries with the same text don't clash.
            ImGui::PushID(i);
            if (ImGui::Selectable(item, i == current)) {
                // The pick is stored as both the shown and the preferred address and saved at
                // once, so np_refresh_host_ip finds it again next time.
                launcher_text_copy(m->lobby_public_address, m->local_addresses[i].address);
                launcher_text_copy(m->preferred_ip, m->local_addresses[i].address);
                np_save_network_settings(m);
            }
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
}

// The room kind block; true when it was shown (it then settles the seat count).
bool room_kind_block(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const LauncherTheme& th) {
    // Without the link lobby support nothing is drawn, and the false result leaves the seat choice
    // to seats_block.
    if (!np || !np->link_lobby_available || !np->link_lobby_available(np->user_data)) return false;
    static const char* const kKinds[2] = {"Standard \xE2\x80\x94 1 console, 2 players",
                                          "RAZ-Ivid \xE2\x80\x94 2 consoles, 4 players"};
    int kind = np->lobby_kind_get ? np->lobby_kind_get(np->user_data) : 0;
    muted(th, tr("Lobby Type"));
    ImGui::SetNextItemWidth(220);
    if (ImGui::BeginCombo("##host_lobby_kind", tr(kKinds[kind == 1 ? 1 : 0]))) {
        for (int k = 0; k < 2; ++k)
            if (ImGui::Selectable(tr(kKinds[k]), kind == k) && np->lobby_kind_set) np->lobby_kind_set(np->user_data, k);
        ImGui::EndCombo();
    }
    // Read again after the combo, so the note and the seat count follow what the table now holds
    // and not the value from before a click.
    kind = np->lobby_kind_get ? np->lobby_kind_get(np->user_data) : 0;
    if (kind == 1) {
        ImGui::SameLine();
        muted(th, tr("P1/P2 on console A, P3/P4 on console B"));
    }
    // Overwritten on every frame the block is shown, so the kind alone decides the seats: 4 for
    // kind 1, otherwise 2.
    m->room_seats = kind == 1 ? 4 : 2;
    ImGui::Spacing();
    return true;
}

// Must run after room_kind_block, which may already have fixed the seats. Despite its name,
// lan_max is the limit for the current host_lan choice, while online_max is always the online one.
void seats_block(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np, const LauncherTheme& th, bool kind_shown) {
    const int lan_max = launcher_model_netplay_room_max_players(m, m->host_lan);
    const int count = std::min(lan_max, 8);
    const int online_max = launcher_model_netplay_room_max_players(m, 0);
    const bool locked = lan_max <= 2 || kind_shown;
    // The note appears when hosting online would allow more players. With a LAN limit of 2 and an
    // online limit of 4 it names both numbers, and the combo is locked at 2.
    const bool lan_note = m->host_lan && count < online_max && !kind_shown;
    // When the kind decides, the upper bound is the present value, so its 4 seats are not cut to
    // `count`. The inner max keeps the upper bound at 2 or more, as std::clamp requires bounds in
    // order.
    m->room_seats = std::clamp(m->room_seats, 2, std::max(2, kind_shown ? m->room_seats : count));
    muted(th, tr("Max Players"));
    ImGui::BeginDisabled(locked);
    ImGui::SetNextItemWidth(140);
    char preview[8];
    std::snprintf(preview, sizeof preview, "%d", m->room_seats);
    if (ImGui::BeginCombo("##host_max_players", preview)) {
        for (int n = 2; n <= count; ++n) {
            char item[8];
            std::snprintf(item, sizeof item, "%d", n);
            if (ImGui::Selectable(item, n == m->room_seats)) {
                m->room_seats = n;
                if (np && np->max_players_set) {
                    const int answer = np->max_players_set(np->user_data, n);
                    // The table may tie rollback to the player count: 0 turns it off, a positive
                    // answer turns it on, and a negative one leaves the player's setting alone.
                    if (answer >= 0) m->rollback = answer ? 1 : 0;
                }
            }
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    char note[80];
    if (lan_note) {
        ImGui::SameLine();
        std::snprintf(note, sizeof note, tr("(LAN / Direct IP rooms are %d-player)"), count);
        muted(th, note);
        std::snprintf(note, sizeof note, tr("Host online for up to %d players."), online_max);
        muted(th, note);
    } else if (locked) {
        ImGui::SameLine();
        // `np` needs no check here, since kind_shown is true only when room_kind_block found a
        // table.
        const bool raz = kind_shown && np->lobby_kind_get && np->lobby_kind_get(np->user_data) == 1;
        muted(th, !kind_shown ? tr("(this game is 2-player)") : raz ? tr("(set by lobby type)") : tr("(one console seats 2)"));
    }
}

// Runs between BeginPopupModal and EndPopup, which the closing call at the end depends on. Every
// early return leaves the modal open with the typed values kept, so the player can correct them
// and try again.
void create_lobby(LauncherModel* m, const HolvanLauncherCNetplayCallbacks* np) {
    // A refused name is reported beside the name field, not in the create status, and stops before
    // any connection or port work.
    if (np && np->name_rejected && m->lobby_room_name[0] && np->name_rejected(np->user_data, m->lobby_room_name)) {
        launcher_text_copy(m->lobby_name_error, tr("That lobby name can't be used. Please rename the lobby."));
        return;
    }
    if (!np || !np->create) return;
    if (!m->host_lan) np_connect_and_list(m);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s:%s", m->lobby_public_address, m->lobby_port_text);
    const int port = launcher_endpoint_port(endpoint);
    // Both messages are prepared up front because they serve twice: for the port check here and
    // for a -4 from create, which is reported as the same port problem.
    char lan_busy[160], no_free[160];
    std::snprintf(lan_busy, sizeof lan_busy,
                  tr("Port %s is already in use. Choose a different port for this LAN lobby."), m->lobby_port_text);
    std::snprintf(no_free, sizeof no_free, tr("No free UDP port near %s. Try again."), m->lobby_port_text);
    if (m->host_lan) {
        // A LAN port is used exactly as typed or refused, never moved to another one.
        if (!launcher_udp_port_available(port)) {
            launcher_text_copy(s_create_status, lan_busy);
            return;
        }
    } else {
        // An online room may move to a free port instead. If 7000 is busy and 7003 is returned,
        // the endpoint is rewritten to 7003; failing to find or write one ends the attempt.
        const int free = launcher_udp_find_free_port(port, 32);
        if (free < 0 || (free != port && launcher_endpoint_set_port(endpoint, sizeof endpoint, free) != 0)) {
            launcher_text_copy(s_create_status, no_free);
            return;
        }
    }
    const char* name = m->lobby_room_name[0] ? m->lobby_room_name : "Netplay Lobby";
    // Seats, match settings and player name all go in before create, so the room starts out with
    // them.
    const int seats = seats_to_host(m);
    push_match_settings(m, np);
    np_push_player_name(m);  // the host's seat carries the name the player set, also in a LAN room
    const int result = np->create(np->user_data, name, endpoint, m->host_password, &m->settings, m->host_lan, seats);
    if (result != 0) {
        launcher_text_copy(s_create_status, result == -4 ? (m->host_lan ? lan_busy : no_free) : tr("Could not create lobby."));
        return;
    }
    // Create was handed this buffer, so the port is read back from it, not assumed. The last colon
    // is used because an address may itself contain colons.
    endpoint[sizeof endpoint - 1] = '\0';
    const char* colon = std::strrchr(endpoint, ':');
    if (colon) launcher_text_copy(m->lobby_port_text, colon + 1);
    launcher_text_copy(m->lan_endpoint_text, endpoint);
    launcher_text_copy(m->preferred_ip, m->lobby_public_address);
    // Saved only after success, so a port that could not be used is not stored by this step.
    np_save_network_settings(m);
    m->room_max_players = seats;
    s_create_status[0] = '\0';
    // A LAN room always sets this. An online one does so only if the table reports that there is
    // no server connection; with no `connected` callback it stays 0.
    m->lan_room = m->host_lan ? 1 : (np->connected && np->connected(np->user_data) == 0) ? 1 : 0;
    m->host_modal_open = 0;
    ImGui::CloseCurrentPopup();
}

}  // namespace

// Returns the first reason in the order a host would clear them, or null when the match can start.
// The texts are untranslated keys, so whoever shows one must pass it through the translation.
const char* np_room_start_blocker(const LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return "Waiting for another player to join";
    // Counts as 0 unless both callbacks exist, which is why the loop can call member_get
    // unchecked.
    const int members = np->member_count && np->member_get ? np->member_count(np->user_data) : 0;
    int seated = 0;
    bool not_ready = false, needs_files = false, self_needs_files = false;
    for (int i = 0; i < members; ++i) {
        HolvanLauncherCNetplayMember who{};
        // Spectators hold no seat: two players and one spectator give 2, and one player with any
        // number of spectators still waits.
        if (!np->member_get(np->user_data, i, &who) || who.is_spectator) continue;
        ++seated;
        // Only missing files are noted for this player. The own ready flag is not tested, because
        // np_room_start itself sends the host's ready.
        if (who.is_self) {
            self_needs_files = who.needs_files != 0;
            continue;
        }
        // A member who still lacks mods counts as not ready, whatever the ready flag says.
        if (!who.ready || who.needs_mods) not_ready = true;
        if (who.needs_files) needs_files = true;
    }
    if (seated < 2) return "Waiting for another player to join";
    if (!launcher_model_can_launch(m)) return "Select your copy of the game first";
    if (self_needs_files) return "Select the files this lobby's mods need first";
    // The table's all_ready can only hold the start back further; it never overrides a member
    // found unready above.
    if (not_ready || (np->all_ready && !np->all_ready(np->user_data)))
        return "Waiting for every player to be ready (their copy of the game, or this lobby's mods)";
    if (needs_files) return "Waiting for every player to select the files this lobby's mods need";
    return nullptr;
}

// The local room state is reset whether or not there is a table to tell, so the launcher can't
// stay stuck in a room view.
void np_leave_room(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    lobby_files_forget_dismissal();  // the next room asks for the game image afresh
    m->lan_room = 0;
    m->lobby_settings_open = m->lobby_mods_open = 0;
    m->room_max_players = 0;
    if (np && np->leave) np->leave(np->user_data);
    launcher_model_set_view(m, LAUNCHER_VIEW_NETPLAY);
    m->lobby_list_open = 0;
}

bool np_room_start(LauncherModel* m) {
    // The room's Start: the delay and prediction picks, the host's ready, the request.
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    return np && np_lobby_start(m, np);
}

// Gives -1 for empty text, letters, "0" or "70000", so a caller needs only to test for a value
// above 0.
int np_port_value(const char* text) { return int(whole_number(text, 1, 65535)); }

// "Unavailable" is what np_refresh_host_ip writes when it finds no address. These words are
// compared as stored, so they must not be translated there, or the form would take them for an
// address.
bool np_host_form_ready(const LauncherModel* m) {
    const bool address = m->lobby_public_address[0] && std::strcmp(m->lobby_public_address, "Unavailable") != 0 &&
                         std::strcmp(m->lobby_public_address, "Detecting...") != 0;
    return np_port_value(m->lobby_port_text) > 0 && address && launcher_model_netplay_disc_ok(m);
}

// Call this every frame, also while the modal is closed. host_modal_open is the request and the
// ImGui popup follows it; the popup is opened only when it isn't already, since opening it anew
// each frame would disturb its state.
void draw_netplay_host_modal(LauncherModel* m, const LauncherTheme& th) {
    if (m->host_modal_open && !ImGui::IsPopupOpen("Host Lobby")) ImGui::OpenPopup("Host Lobby");
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    ImGui::SetNextWindowPos(vp->GetCenter(), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(ImVec2(520, 0));
    // EndPopup belongs only to a successful begin, so this path returns without it. Being closed
    // is also the moment to forget the last create error.
    if (!ImGui::BeginPopupModal("Host Lobby", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
        s_create_status[0] = '\0';
        return;
    }
    // Covers the flag being cleared from elsewhere while the popup is still up: close it and draw
    // nothing more.
    if (!m->host_modal_open) {
        ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
        return;
    }
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    muted(th, tr("Lobby name"));
    ImGui::SetNextItemWidth(430);
    // Any edit clears the rejection at once, since the warning was about the old name.
    if (ImGui::InputText("##host_lobby_name", m->lobby_room_name, sizeof m->lobby_room_name)) m->lobby_name_error[0] = '\0';
    else if (m->lobby_name_error[0]) warn_wrapped(th, m->lobby_name_error, 430);
    ImGui::Spacing();
    // Comes before seats_block because it sets room_seats, which that block then shows and locks.
    const bool kind_shown = room_kind_block(m, np, th);
    seats_block(m, np, th, kind_shown);
    // Offered for online rooms only, and only when the table can both read and change the setting.
    if (np && np->allow_spectators_get && np->allow_spectators_set && !m->host_lan) {
        ImGui::Spacing();
        bool allow = np->allow_spectators_get(np->user_data) != 0;
        if (ImGui::Checkbox(tr("Allow Spectators"), &allow)) np->allow_spectators_set(np->user_data, allow ? 1 : 0);
        ImGui::SameLine();
        char up_to[64];
        std::snprintf(up_to, sizeof up_to, tr("up to %d, on top of the players"), 4);
        muted(th, up_to);
    }
    ImGui::Spacing();
    if (ImGui::BeginTable("##host_lan_conn", 2, ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("ip", ImGuiTableColumnFlags_WidthFixed, 300);
        ImGui::TableSetupColumn("port", ImGuiTableColumnFlags_WidthFixed, 120);
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        muted(th, tr("Advertised IP Address"));
        ImGui::TableSetColumnIndex(1);
        muted(th, tr("Port"));
        ImGui::TableNextRow();
        ImGui::TableSetColumnIndex(0);
        address_field(m);
        ImGui::TableSetColumnIndex(1);
        ImGui::SetNextItemWidth(-1);
        ImGui::InputText("##host_port", m->lobby_port_text, sizeof m->lobby_port_text, ImGuiInputTextFlags_CharsDecimal);
        // Saves once when the field is left after a change, not on every keystroke.
        if (ImGui::IsItemDeactivatedAfterEdit()) np_save_network_settings(m);
        ImGui::EndTable();
    }
    ImGui::Spacing();
    muted(th, tr("Password (optional)"));
    ImGui::SetNextItemWidth(430);
    ImGui::InputText("##host_password", m->host_password, sizeof m->host_password, ImGuiInputTextFlags_Password);
    ImGui::Spacing();
    // Only the flag, the error text and the popup go away; name, port and password stay in the
    // model. The rest of the form is still drawn for this frame, so the begin and end calls stay
    // paired.
    if (ImGui::Button(tr("Cancel"), ImVec2(120, 0))) {
        m->host_modal_open = 0;
        s_create_status[0] = '\0';
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    const bool disc_ok = launcher_model_netplay_disc_ok(m) != 0;
    ImGui::BeginDisabled(!np_host_form_ready(m));
    if (ImGui::Button(tr("Create Lobby"), ImVec2(150, 0))) create_lobby(m, np);
    launcher_debug_note_item("Create Lobby");
    ImGui::EndDisabled();
    // Still refers to the Create Lobby button, so no other widget may be placed in between. Only
    // the disc gets a tooltip; a bad port or address is visible in the form itself.
    if (!disc_ok && ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenDisabled))
        ImGui::SetTooltip("%s", m->disc_note[0] ? m->disc_note : tr("Mount the supported .cue dump for netplay."));
    if (s_create_status[0]) warn_wrapped(th, s_create_status, 480);
    ImGui::EndPopup();
}

// Rebuilds the address list from nothing, then settles which entry is shown. Without a table the
// list and the address stay as they were.
void np_refresh_host_ip(LauncherModel* m) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np) return;
    m->local_address_count = 0;
    // Drops empty addresses, repeats and anything beyond the eighth entry, so one address reported
    // twice appears once, under its first label.
    auto add = [m](const char* address, const char* label) {
        if (!address[0] || m->local_address_count >= 8) return;
        for (int i = 0; i < m->local_address_count; ++i)
            if (std::strcmp(m->local_addresses[i].address, address) == 0) return;
        HolvanLauncherCNetplayLocalAddress& a = m->local_addresses[m->local_address_count++];
        launcher_text_copy(a.address, address);
        launcher_text_copy(a.label, label);
    };
    // The first index the table can't answer ends the list, so entries are expected without gaps.
    for (int i = 0; np->local_address_get && i < 8; ++i) {
        HolvanLauncherCNetplayLocalAddress a{};
        if (!np->local_address_get(np->user_data, i, &a)) break;
        a.address[sizeof a.address - 1] = a.label[sizeof a.label - 1] = '\0';
        add(a.address, a.label);
    }
    // Only when listing gave nothing is the single-address callback asked.
    if (m->local_address_count == 0 && np->local_ip) {
        char ip[64] = {};
        if (np->local_ip(np->user_data, ip, sizeof ip)) {
            ip[sizeof ip - 1] = '\0';
            add(ip, "Local network");
        }
    }
    if (m->local_address_count == 0) {
        // This text keeps the Create Lobby button disabled through np_host_form_ready.
        // preferred_ip is left alone, so the earlier choice returns once its address is back.
        launcher_text_copy(m->lobby_public_address, "Unavailable");
        return;
    }
    // The saved preference comes first, then the address now shown. If neither is in the list,
    // entry 0 is taken and becomes the new preference in the model.
    const char* want = m->preferred_ip[0] ? m->preferred_ip : m->lobby_public_address;
    int pick = 0;
    for (int i = 0; i < m->local_address_count; ++i)
        if (std::strcmp(m->local_addresses[i].address, want) == 0) {
            pick = i;
            break;
        }
    launcher_text_copy(m->lobby_public_address, m->local_addresses[pick].address);
    launcher_text_copy(m->preferred_ip, m->local_addresses[pick].address);
}

void np_set_network_settings_folder(const char* folder) {
    // A null or empty folder keeps the present path.
    if (folder && *folder) s_network_settings_path = (std::filesystem::path(folder) / "network settings").string();
}

// The pointer belongs to the stored string, so it must not be kept across a later folder change.
const char* np_network_settings_path(void) { return s_network_settings_path.c_str(); }

void np_save_network_settings(const LauncherModel* m) {
    std::error_code ec;
    // The error code form reports failure without throwing. The result is not looked at, since an
    // unusable folder also makes the write below fail.
    std::filesystem::create_directories(std::filesystem::path(s_network_settings_path).parent_path(), ec);
    // The three keys and line ends take 41 characters, so the extra 64 bytes cover them and the
    // terminator. Should the text still not fit, the size check below skips the write and the old
    // file stays.
    char text[sizeof m->lobby_url + sizeof m->preferred_ip + sizeof m->lobby_port_text + 64];
    const int n = std::snprintf(text, sizeof text, "lobby_url=%s\npreferred_ip=%s\npreferred_port=%s\n", m->lobby_url,
                                m->preferred_ip[0] ? m->preferred_ip : m->lobby_public_address, m->lobby_port_text);
    // Replaced whole, so a crash mid-write keeps the previous settings; a failure is not reported.
    if (n > 0 && size_t(n) < sizeof text) holvan_atomic_file_update(s_network_settings_path.c_str(), text, size_t(n));
}

void np_load_network_settings(LauncherModel* m) {
    FILE* f = std::fopen(s_network_settings_path.c_str(), "rb");
    // No file yet is normal on a first run, and the model keeps its defaults.
    if (!f) return;
    char line[320];
    while (std::fgets(line, sizeof line, f)) {
        // A line longer than the buffer is dropped whole, so its tail is never read as a setting.
        if (!std::strchr(line, '\n') && !std::feof(f)) {
            int c;
            while ((c = std::fgetc(f)) != EOF && c != '\n') {}
            continue;
        }
        // Cuts the newline first and then a carriage return, so files with Windows line ends read
        // the same.
        line[std::strcspn(line, "\n")] = '\0';
        line[std::strcspn(line, "\r")] = '\0';
        char* eq = std::strchr(line, '=');
        // A key without a value is skipped, so "preferred_ip=" keeps the present one. Splitting at
        // the first equals sign leaves later ones, as in a URL's query, inside the value.
        if (!eq || !eq[1]) continue;
        *eq = '\0';
        const char* value = eq + 1;
        if (std::strcmp(line, "lobby_url") == 0) {
            launcher_text_copy(m->lobby_url, value);
        } else if (std::strcmp(line, "preferred_ip") == 0) {
            // Goes to both fields, so the saved address is already shown before np_refresh_host_ip
            // checks it against the real ones.
            launcher_text_copy(m->lobby_public_address, value);
            launcher_text_copy(m->preferred_ip, value);
        } else if (std::strcmp(line, "preferred_port") == 0) {
            launcher_text_copy(m->lobby_port_text, value);
        }
    }
    std::fclose(f);
}

// Runs one script command and answers 1 for done, 0 for not yet and -1 for failed or unknown. A
// waiting command is meant to be sent again until it stops answering 0.
int np_debug_lan_command(LauncherModel* m, const char* command) {
    const HolvanLauncherCNetplayCallbacks* np = np_table(m);
    if (!np || !command) return -1;
    // Pumps before looking at anything, so repeated wait commands see fresh network state even
    // when nothing else drives the table.
    if (np->pump) np->pump(np->user_data);
    // Returns what follows the key, or null when the command starts differently. "host=" with
    // nothing after it still matches and leaves the empty argument to scripted_host to refuse.
    auto arg_of = [command](const char* key) -> const char* {
        const size_t n = std::strlen(key);
        return std::strncmp(command, key, n) == 0 ? command + n : nullptr;
    };
    const char* arg;
    if ((arg = arg_of("panel="))) {
        const bool cartridges = std::strcmp(arg, "cartridges") == 0;
        if (!m->cartridge_library || !m->tpak_supported || (!cartridges && std::strcmp(arg, "chat") != 0)) return -1;
        m->lobby_side_tab = cartridges ? 0 : 1;
        return 1;
    }
    if ((arg = arg_of("chat="))) {
        if (!m->lan_room || !np->chat_send) return -1;
        return np->chat_send(np->user_data, arg) == 0 ? 1 : -1;
    }
    if ((arg = arg_of("wait-chat="))) {
        // Out of range or not a number is a failure at once, while too few messages is only a
        // wait.
        const long n = whole_number(arg, 1, 64);
        if (n < 0 || !np->chat_count) return -1;
        return np->chat_count(np->user_data) >= n ? 1 : 0;
    }
    if (std::strcmp(command, "leave") == 0) {
        if (!in_room(np, m)) return -1;
        np_leave_room(m);
        return 1;
    }
    if ((arg = arg_of("host="))) return scripted_host(m, np, arg);
    if ((arg = arg_of("join="))) return scripted_join(m, np, arg);
    if ((arg = arg_of("rollback="))) {
        // As the room's Disable Rollback box: the host's next start carries it.
        const long on = whole_number(arg, 0, 1);
        if (on < 0) return -1;
        m->rollback = uint8_t(on);
        if (np->rollback_set) np->rollback_set(np->user_data, m->rollback);
        return 1;
    }
    if ((arg = arg_of("delay="))) {
        // As the room's Manual Input Delay: that many frames for every player.
        const long frames = whole_number(arg, 2, 20);
        if (frames < 0) return -1;
        // The manual flag is set along with the number, so the delay counts as picked by hand and
        // is logged as auto=0.
        m->manual_input_delay = 1;
        m->input_delay = int32_t(frames);
        if (np->input_delay_set) np->input_delay_set(np->user_data, m->input_delay);
        return 1;
    }
    if ((arg = arg_of("online-host="))) return scripted_online(m, np, arg, true);
    if ((arg = arg_of("online-join="))) return scripted_online(m, np, arg, false);
    if ((arg = arg_of("wait-players="))) {
        const long n = whole_number(arg, 2, 4);
        if (n < 0) return -1;
        if (!in_room(np, m) || !np->member_count) return 0;
        // Needs the exact number: waiting for 2 in a room of 3 keeps answering 0.
        return np->member_count(np->user_data) == n ? 1 : 0;
    }
    if ((arg = arg_of("wait-rtt="))) {
        const long want = whole_number(arg, 0, 60000);
        if (want < 0) return -1;
        if (!in_room(np, m)) return 0;
        int members = 0;
        bool any_peer = false;
        const int rtt = max_peer_rtt(np, &members, &any_peer);
        // Waits for a measured latency of at least `want`: with 50 asked, a largest peer latency
        // of 40 goes on waiting and 75 is done. Without the peer test, "wait-rtt=0" would finish
        // in an empty room.
        if (!any_peer || rtt < want) return 0;
        std::fprintf(stderr, "[dbg] netplay-room peers=%d rtt_ms=%d auto=%d delay=%d backend_delay=%d\n", members, rtt,
                     m->manual_input_delay ? 0 : 1, m->input_delay,
                     np->input_delay_get ? np->input_delay_get(np->user_data) : -1);
        return 1;
    }
    if (std::strcmp(command, "play") == 0) return scripted_play(m, np);
    if (std::strcmp(command, "wait-start") == 0) return 0;
    return -1;
}
