// adapter_rooms.cpp — the room lifecycle (identity, connect, create, join, leave, pump) and the
// room views (room list, members, chat, kick, move and seat operations) in both modes.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/config/user_settings.h"
#include "runtime/host/launcher_media.h"
#include "runtime/host/runtime_paths.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/account.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

// Carries out the launcher's room calls, either through the lobby client or on a LAN room. Three
// flags steer the LAN side: hosting, joined, and remote, which means the room is known from a
// mirror of the host's messages instead of a state file shared on one machine. LAN edits read the
// room state, change seats and write it back, then inform the peers where needed. A seat number
// indexes the names, ids, peer addresses, round-trip times and offers alike, so these must move
// together. The pump must run regularly to handle traffic and keep a lobby player ready.
constexpr uint32_t kProbeWaitMs = 750;
constexpr uint32_t kJoinWaitMs = 1000;
constexpr uint32_t kRoomExpiryMs = 8000;
constexpr int kPortScan = 32;

// The address the account code was last started with. It is empty until the first account_sync,
// which uses that to do its one-time setup.
std::string s_account_url;

// Puts the mirror back to an empty two-seat room, so names and seats from an earlier remote room
// cannot show up in the next one.
void reset_mirror() {
    g_lnch_remote_lan_state = AeLanLobbyState{};
    g_lnch_remote_lan_state.slots = 2;
    g_lnch_remote_lan_state.session_id = 1;
}

// Leaves LAN mode without telling anyone (a lobby room is entered next).
void drop_lan_mode() {
    // Only the host removes the state file. A guest on the same machine shares it, and deleting it
    // there would take the room away from the host.
    if (g_lnch_hosting_lan) std::remove(ae_np_lan_file().c_str());
    ae_np_lan_udp_close();
    g_lnch_hosting_lan = g_lnch_joined_lan = g_lnch_remote_lan = false;
    reset_mirror();
    g_lnch_lan_endpoint.clear();
}

// Tries the port by binding a throwaway UDP socket to it and closing that socket again. The result
// describes that moment only, so create_lan still checks that its real socket opens.
bool port_binds(uint16_t port) {
    if (hvnt_os_startup() != 0) return false;
    HvntSocket s = hvnt_os_socket_create_dgram();
    HvntSockAddr any{};
    const bool ok = hvnt_os_socket_valid(s) && hvnt_os_resolve_sockaddr(nullptr, port, &any) == 0 &&
                    hvnt_os_bind(s, &any) == 0;
    hvnt_os_socket_destroy(&s);
    return ok;
}

// Needs text with a host and a nonzero port; false covers a parse failure, port 0 and a name that
// does not resolve alike.
bool host_address(const std::string& endpoint, HvntSockAddr* out) {
    char host[64];
    uint16_t port = 0;
    return hvnt_os_parse_hostport(endpoint.c_str(), host, sizeof host, &port) == 0 && port != 0 &&
           hvnt_os_resolve_sockaddr(host, port, out) == 0;
}

// Loads the whole settings file, changes only the fields given and writes it back, so the other
// settings survive. A null or empty argument leaves its field as saved.
void save_identity(const char* name, const char* url) {
    if (g_lnch_settings_path.empty()) return;
    VessikV4::UserSettings s = VessikV4::load_user_settings(g_lnch_settings_path);
    // Saving after a failed parse would replace the player's unreadable file with default values.
    if (s.parse_failed) return;
    if (name != nullptr && name[0] != '\0') {
        s.player_name = name;
        s.has_player_name = true;
    }
    if (url != nullptr && url[0] != '\0') {
        s.lobby_url = url;
        s.has_lobby_url = true;
    }
    VessikV4::save_user_settings(g_lnch_settings_path, s);
}

void account_sync(const char* url) {
    // An unchanged address returns at once, which lets the pump call this on every turn without
    // restarting the account code.
    if (url == nullptr || url[0] == '\0' || s_account_url == url) return;
    // The secret's path has to be set before the first init, and this branch runs only then,
    // because s_account_url is filled just below.
    if (s_account_url.empty()) {
        const std::string secret = (exe_dir_from_argv(g_lnch_argv0.c_str()) / "netplay_secret").string();
        if (secret.size() < 512) hvnt_account_set_secret_path(secret.c_str());
    }
    s_account_url = std::string(url).substr(0, 255);
    hvnt_account_init(s_account_url.c_str());
}

const char* lobby_url() { return !g_lnch_lobby_url.empty() ? g_lnch_lobby_url.c_str() : psx_lobby_default_url(); }

void announce_identity() {
    psx_lobby_set_game_identity(g_lnch_netplay_game_name.c_str(), psx_lobby_game_version());
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    psx_lobby_set_max_slots(g_lnch_game_players);
    ae_np_refresh_mod_offer();
}

// ---- Create ----

int create_lan(const char* name, const std::string& endpoint, const char* password) {
    // A mod plan error refuses the room here, before the current lobby room or LAN socket is
    // touched.
    if (!g_lnch_mod_plan_error.empty()) return -1;
    if (psx_lobby_in_lobby()) psx_lobby_leave();
    // An old LAN socket still open on the same port would make port_binds fail below, so it is
    // closed first.
    ae_np_lan_udp_close();
    g_lnch_remote_lan = false;
    reset_mirror();
    g_lnch_lan_my_slot = 0;
    AeLanLobbyState room;
    room.room_name = name != nullptr && name[0] != '\0' ? name : "LAN Lobby";
    room.game = ae_np_lan_game_name();
    room.endpoint = endpoint;
    room.password = password != nullptr ? password : "";
    room.host_slot = 0;
    room.slots = 2;
    const char* display = psx_lobby_display_name();
    room.names[0] = display != nullptr && display[0] != '\0' ? display : "Host";
    room.player_ids[0] = ae_np_lan_local_player_id();
    const uint16_t port = ae_np_lan_endpoint_port(endpoint);
    // The port is tested, the real socket opened, and the state file written, in that order. If
    // one step fails, the socket is closed and the hosting flag has not been set yet.
    if (!port_binds(port) || !ae_np_lan_udp_ensure(true, port) || !ae_np_write_lan_state(room)) {
        ae_np_lan_udp_close();
        return -4;
    }
    g_lnch_hosting_lan = true;
    g_lnch_joined_lan = false;
    g_lnch_lan_endpoint = room.endpoint;
    // Every seat's BIOS record is reset so that nothing from an earlier room remains; the sync
    // below then enters the host's own offers in seat 0.
    for (AeLanSlotBios& b : g_lnch_lan_slot_bios) b = {0, 1, 1, 0, 0};
    ae_np_set_session_bios_token("", 0);
    ae_np_own_slot_offers_sync(0);
    static bool s_cleanup_registered = false;
    // atexit runs a handler once per registration, so hosting several rooms in one run must
    // register the cleanup a single time.
    if (!s_cleanup_registered) {
        s_cleanup_registered = true;
        std::atexit(ae_np_lan_atexit_cleanup);
    }
    return 0;
}

// The first free port from the endpoint's upward (at most 32), written back into `endpoint`.
int free_lobby_port(std::string* endpoint) {
    const uint16_t wanted = ae_np_lan_endpoint_port(*endpoint);
    for (int i = 0; i < kPortScan && wanted + i <= 65535; ++i) {
        const int p = wanted + i;
        if (!port_binds(static_cast<uint16_t>(p))) continue;
        // A free wanted port returns with the endpoint text untouched, even if its host part is
        // empty.
        if (p == wanted) return 0;
        const size_t colon = endpoint->rfind(':');
        std::string host = colon == std::string::npos ? std::string() : endpoint->substr(0, colon);
        if (host.empty()) {
            if (!endpoint->empty() && (*endpoint)[0] != ':') return -4;
            host = "0.0.0.0";
        }
        const std::string rebuilt = host + ":" + std::to_string(p);
        // 95 characters and a terminator fill the 96 bytes that ae_np_create writes back to the
        // launcher.
        if (rebuilt.size() > 95) return -4;
        *endpoint = rebuilt;
        return 0;
    }
    return -4;
}

// ---- Join ----

// Sends the ping from a fresh socket and waits for the pong.
bool host_answers(const HvntSockAddr& host) {
    HvntSocket s = hvnt_os_socket_create_dgram();
    bool ok = hvnt_os_socket_valid(s) && hvnt_os_set_nonblocking(s) == 0;
    static const char kPing[] = "ZENTAR1 PING\n";
    ok = ok && hvnt_os_sendto(s, kPing, sizeof kPing - 1, &host) == static_cast<int>(sizeof kPing - 1);
    bool answered = false;
    // The counter grows by 5 on every turn, even when a packet arrived and no sleep was made. That
    // bounds the loop at 151 turns however many stray packets come in.
    for (uint32_t waited = 0; ok && !answered && waited <= kProbeWaitMs; waited += 5) {
        char buf[64];
        HvntSockAddr from{};
        int would_block = 0;
        const int n = hvnt_os_recvfrom(s, buf, sizeof buf - 1, &from, &would_block);
        if (n > 0) {
            buf[n] = '\0';
            // Only the first 12 characters are compared, so whatever follows the word, such as a
            // line end, does not matter.
            answered = std::strncmp(buf, "ZENTAR1 PONG", 12) == 0;
        } else {
            hvnt_os_sleep_micros(5000);
        }
    }
    hvnt_os_socket_destroy(&s);
    return answered;
}

// The guest takes its seat by editing the shared state file, with no datagrams exchanged. Returns
// -2 for a wrong password and -1 when no seat is found or the file cannot be written.
int join_same_machine(const AeLanLobbyState& file_room, const char* password) {
    AeLanLobbyState room = file_room;
    if (room.password != (password != nullptr ? password : "")) return -2;
    const int seat = ae_np_lan_seat_guest(&room, ae_np_lan_local_player_id().c_str(), ae_np_display_or_player());
    if (seat < 0) return -1;
    // A start recorded before this guest arrived belonged to the old seating, so it is withdrawn.
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    reset_mirror();
    if (!ae_np_write_lan_state(room)) return -1;
    // The mode flags change only after the file was written, so a failed join does not leave this
    // process marked as a guest.
    g_lnch_hosting_lan = false;
    g_lnch_joined_lan = true;
    g_lnch_lan_my_slot = seat;
    g_lnch_lan_endpoint = room.endpoint;
    return 0;
}

// Reads the host's replies to the JOIN: 0 with the local seat found, -1 refused, -2 wrong
// password, -3 no accepted reply.
int await_join_reply(AeLanLobbyState* mirror) {
    char buf[2560];
    const std::string me = ae_np_lan_local_player_id();
    const std::string display = ae_np_display_or_player();
    // From 0 to 1000 in steps of 5 gives at most 201 turns, and a reply that cannot be parsed uses
    // one up like an empty read does.
    for (uint32_t waited = 0; waited <= kJoinWaitMs; waited += 5) {
        HvntSockAddr from{};
        int would_block = 0;
        const int n = hvnt_os_recvfrom(g_lnch_lan_udp, buf, sizeof buf - 1, &from, &would_block);
        if (n <= 0) {
            hvnt_os_sleep_micros(5000);
            continue;
        }
        buf[n] = '\0';
        const char* nl = std::strchr(buf, '\n');
        // The first line is the tag and the rest is the body. Without a line end the whole packet
        // is the tag, and the body points at the terminator, an empty string.
        const std::string tag(buf, nl != nullptr ? static_cast<size_t>(nl - buf) : std::strlen(buf));
        const char* body = nl != nullptr ? nl + 1 : buf + tag.size();
        if (tag == "ZENTAR1 ERR") return ae_np_lan_note_refusal(body) == "bad_password" ? -2 : -1;
        // Parsing works on a copy, so a damaged update leaves the mirror as it was and the wait
        // simply goes on.
        AeLanLobbyState s = *mirror;
        if (tag == "ZENTAR3 UPDATE") {
            if (ae_np_lan_parse_zentar3_update(body, &s) != 0) continue;
            // This form is matched by player id, which tells apart two players with the same name.
            // An update without this player in it counts as a refusal.
            const int seat = ae_np_lan_find_slot_by_id(s, me);
            if (seat < 0) return -1;
            *mirror = s;
            g_lnch_lan_my_slot = seat;
            return 0;
        }
        if (tag == "ZENTAR2 UPDATE") {
            if (ae_np_lan_parse_zentar2_update(body, &s) != 0) continue;
            // This form is matched by display name, so the name must be the one sent in the JOIN.
            const int seat = ae_np_lan_find_guest_slot_by_name(s, display);
            if (seat < 0) return -1;
            *mirror = s;
            g_lnch_lan_my_slot = seat;
            return 0;
        }
        if (tag == "ZENTAR1 UPDATE") {
            if (ae_np_lan_parse_zentar1_update(body, &s) != 0) continue;
            if (s.guest_name != display) return -1;
            *mirror = s;
            // This form has only two seats: with the host in seat 0 the guest is in 1, and with
            // the host in 1 the guest is in 0.
            g_lnch_lan_my_slot = 1 - s.host_slot;
            return 0;
        }
    }
    return -3;
}

int join_lan(const std::string& host_text, const char* password) {
    if (host_text.empty()) return -1;
    // The lobby room is left before the host is probed, so a join that fails later does not bring
    // the player back to it.
    if (psx_lobby_in_lobby()) psx_lobby_leave();
    // A room found by browsing hands over its delay, prediction and rollback settings before the
    // match. An address that matches no discovered room leaves the current settings alone.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
        const AeLanRoom& r = g_lnch_lan_discovered[i];
        if (host_text == r.endpoint) {
            g_lnch_lobby_input_delay = r.input_delay;
            g_lnch_lobby_input_prediction = r.input_prediction;
            g_lnch_rollback = r.rollback;
        }
    }
    HvntSockAddr host{};
    if (hvnt_os_startup() != 0 || !host_address(host_text, &host)) return -3;
    // The probe comes before the socket and mirror are replaced, so a silent host costs a short
    // wait and leaves both as they were.
    if (!host_answers(host)) return -3;
    AeLanLobbyState file_room;
    // A readable state file with the same endpoint means the host runs on this machine. A process
    // that is hosting is excluded, because that file describes its own room.
    if (!g_lnch_hosting_lan && ae_np_read_lan_file_state(&file_room) && file_room.endpoint == host_text)
        return join_same_machine(file_room, password);

    ae_np_lan_udp_close();
    AeLanLobbyState mirror;
    // These values stand only until the host's update is parsed over them.
    mirror.room_name = "Direct";
    mirror.game = !g_lnch_netplay_game_name.empty() ? g_lnch_netplay_game_name : "PSX";
    mirror.endpoint = host_text;
    mirror.password = password != nullptr ? password : "";
    int result = -3;
    if (ae_np_lan_udp_ensure(false, 0)) {
        // Player id, display name and password each take one line, in that order. An empty
        // password still leaves its blank line, so the trailer keeps its position.
        std::string join = "ZENTAR3 JOIN\n" + ae_np_lan_local_player_id() + "\n" + ae_np_display_or_player() + "\n" +
                           mirror.password + "\n";
        ae_np_lan_append_join_trailer(&join);
        if (ae_np_lan_send_text(join, host)) result = await_join_reply(&mirror);
    }
    // A failed join closes the guest socket and clears the mirror and endpoint, so no later view
    // reports a half-entered room.
    if (result != 0) {
        ae_np_lan_udp_close();
        g_lnch_joined_lan = false;
        reset_mirror();
        g_lnch_lan_endpoint.clear();
        return result;
    }
    ae_np_lan_sync_legacy_names(&mirror);
    g_lnch_remote_lan_state = mirror;
    g_lnch_remote_lan = true;
    g_lnch_hosting_lan = false;
    g_lnch_joined_lan = true;
    g_lnch_lan_endpoint = host_text;
    g_lnch_lan_join_pulse_ms = static_cast<uint32_t>(hvnt_os_monotonic_ms());
    return 0;
}

// ---- Views ----

void prune_rooms() {
    const uint32_t now = ae_np_now_ms();
    int kept = 0;
    // Kept rooms slide down in their old order. Unsigned subtraction survives the clock's wrap:
    // seen at 0xFFFFFF00 and now 0x100 gives 512 ms. An age of 8000 stays, 8001 goes.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (now - g_lnch_lan_discovered[i].last_seen_ms <= kRoomExpiryMs) g_lnch_lan_discovered[kept++] = g_lnch_lan_discovered[i];
    g_lnch_lan_discovered_n = kept;
}

void fill_lan_list_entry(const AeLanRoom& r, HolvanLauncherCNetplayLobby* out) {
    // The "lan:" prefix is what ae_np_join recognises and strips to get the endpoint back, so both
    // must change together.
    ae_np_copy(out->lobby_id, (std::string("lan:") + r.endpoint).c_str());
    ae_np_copy(out->lobby_name, (std::string("LAN - ") + (r.name[0] != '\0' ? r.name : "Lobby")).c_str());
    ae_np_copy(out->game_name, r.game[0] != '\0' ? r.game : "PSX");
    out->game_version[0] = '\0';
    out->player_count = r.players;
    out->max_slots = r.slots;
    out->has_password = r.has_password;
    out->latency_ms = r.rtt_ms;
}

// Entering or leaving a room starts the LAN chat log afresh.
void chat_track_seating() {
    const bool seated = g_lnch_hosting_lan || g_lnch_joined_lan || psx_lobby_in_lobby();
    // Acts only when the seated state changes, so calling it before each chat access does not wipe
    // a running log.
    if (seated == g_lnch_chat_was_seated) return;
    g_lnch_chat_was_seated = seated;
    g_lnch_lan_chat_head = 0;
    g_lnch_lan_chat_count = 0;
    // With the counter at 12 the base becomes 13, and index 0 of the new log is reported as 13.
    // Numbers therefore do not repeat those of the previous room.
    g_lnch_lan_chat_seq_base = g_lnch_lan_chat_seq + 1;
}

void copy_chat_line(const PsxLobbyChatLine& line, HolvanLauncherCNetplayChatMessage* out) {
    ae_np_copy(out->name, line.from);
    ae_np_copy(out->message_id, line.mid);
    ae_np_copy(out->sender_id, line.from_account);
    ae_np_copy(out->text, line.text);
    out->is_self = line.own ? 1 : 0;
    out->is_system = line.system ? 1 : 0;
    out->seq = line.sequence;
}

bool lobby_host() { return psx_lobby_in_lobby() && psx_lobby_is_host(); }

}  // namespace

// ---- Identity and connection ----

void ae_np_set_lobby_url(void*, const char* url) {
    // The player's choice is saved (an empty one is the built-in lobby's address).
    const std::string chosen = url != nullptr && url[0] != '\0' ? url : psx_lobby_default_url();
    // The player's own choice is what gets saved, even when the environment value below is the one
    // used for this run.
    save_identity(nullptr, chosen.c_str());
    // One server for the lobby and the sign-in alike. PSX_NET_LOBBY_URL overrides the address the
    // player saved, as an environment switch overrides a setting.
    const std::string next = vessik_env_record().netplay.net_lobby_url.value_or(chosen.c_str());
    // A new address takes effect at once: the connection to the old server ends, and the next
    // connect (the Network Settings' Save makes one) reaches the new one.
    if (!g_lnch_lobby_url.empty() && next != g_lnch_lobby_url && (psx_lobby_connected() || psx_lobby_connecting()))
        psx_lobby_disconnect();
    g_lnch_lobby_url = next;
    account_sync(next.c_str());
}

void ae_np_set_player_name(void*, const char* name) {
    // An empty name shows "Player" for now but is not saved, so the name stored earlier survives.
    if (name == nullptr || name[0] == '\0') {
        psx_lobby_set_display_name("Player");
        return;
    }
    psx_lobby_set_display_name(name);
    save_identity(name, nullptr);
}

int ae_np_connect(void*) {
    announce_identity();
    const int result = psx_lobby_connect(lobby_url());
    announce_identity();
    return result;
}

// ---- Create, join, leave ----

int ae_np_create(void*, const char* name, char* endpoint_buf, const char* password, const HolvanLauncherCSettings* settings,
                 int lan, int) {
    g_lnch_host_max_slots = 2;
    // The capabilities are worked out before either branch looks at the mod plan error.
    PsxLobbyMatchCaps caps;
    ae_netplay_caps_from_settings(&caps, settings);
    std::string endpoint = endpoint_buf != nullptr && endpoint_buf[0] != '\0' ? std::string(endpoint_buf).substr(0, 95)
                                                                              : std::string("0.0.0.0:7777");
    if (lan) {
        // A LAN room keeps the endpoint as given and fails with -4 when its port is taken; only a
        // lobby room may move on to a later port.
        const int r = create_lan(name, endpoint, password);
        if (r != 0) return r;
        // The capabilities are pushed only once the room exists, so a failed create publishes
        // nothing from here.
        ae_np_push_match_caps(settings);
        if (endpoint_buf != nullptr) std::snprintf(endpoint_buf, 96, "%s", endpoint.c_str());
        return 0;
    }
    if (free_lobby_port(&endpoint) != 0) return -4;
    // The launcher's buffer must hold 96 bytes. It receives the port found by the scan, which can
    // differ from the one asked for.
    if (endpoint_buf != nullptr) std::snprintf(endpoint_buf, 96, "%s", endpoint.c_str());
    if (!g_lnch_mod_plan_error.empty()) {
        std::fprintf(stderr, "vessik: cannot create modded lobby: %s\n", g_lnch_mod_plan_error.c_str());
        return -1;
    }
    // LAN mode ends only after the port and mod checks have passed, so a refused create leaves an
    // existing LAN room standing.
    drop_lan_mode();
    psx_lobby_set_max_slots(2);
    ae_np_refresh_mod_offer();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_create(name != nullptr && name[0] != '\0' ? name : "Netplay Lobby", g_lnch_netplay_game_name.c_str(),
                            psx_lobby_game_version(), password, endpoint.c_str(), &caps);
}

int ae_np_join(void*, const char* lobby_id, const char* password, char* endpoint_buf) {
    std::string endpoint = endpoint_buf != nullptr ? endpoint_buf : "";
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos || colon + 1 == endpoint.size() || std::atoi(endpoint.c_str() + colon + 1) == 0) {
        endpoint = "0.0.0.0:7778";
        if (endpoint_buf != nullptr) std::snprintf(endpoint_buf, 64, "%s", endpoint.c_str());
    }
    ae_np_refresh_mod_offer();
    // The 4 characters of "lan:" are skipped, so "lan:host:7777" reaches join_lan as "host:7777".
    if (lobby_id != nullptr && std::strncmp(lobby_id, "lan:", 4) == 0) return join_lan(lobby_id + 4, password);
    drop_lan_mode();
    psx_lobby_set_disc_fp(g_session_disc_fp.c_str());
    return psx_lobby_join(lobby_id, password, endpoint.c_str());
}

void ae_np_leave(void*) {
    // Asked first, while the LAN flags cleared further down still describe the room being left.
    if (ae_np_content_negotiation() && ae_np_lan_mode()) psx_lobby_set_local_match_caps(nullptr);
    if (g_lnch_hosting_lan) {
        for (int slot = 0; slot < kAeLanMaxSlots; ++slot)
            if (g_lnch_lan_peer_ok[slot]) ae_np_lan_send_text("ZENTAR1 KICK\n", g_lnch_lan_peers[slot]);
        std::remove(ae_np_lan_file().c_str());
        g_lnch_hosting_lan = false;
    } else if (g_lnch_joined_lan) {
        HvntSockAddr host{};
        // A remote guest can only tell the host by datagram; a guest on the host's machine frees
        // its seat in the shared state file instead.
        if (g_lnch_remote_lan) {
            if (hvnt_os_socket_valid(g_lnch_lan_udp) && host_address(g_lnch_lan_endpoint, &host))
                ae_np_lan_send_text("ZENTAR3 LEAVE\n" + ae_np_lan_local_player_id() + "\n", host);
        } else {
            AeLanLobbyState room;
            if (ae_np_read_lan_state(&room)) {
                // The seat is looked up by player id, then by the remembered seat, then by name.
                // The remembered seat is never accepted when it is the host's, or leaving would
                // empty the host's place.
                int seat = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
                if (seat < 0 && g_lnch_lan_my_slot >= 0 && g_lnch_lan_my_slot < room.slots &&
                    g_lnch_lan_my_slot != room.host_slot)
                    seat = g_lnch_lan_my_slot;
                if (seat < 0) seat = ae_np_lan_find_guest_slot_by_name(room, ae_np_display_or_player());
                // Name and id are cleared together: an empty name marks the seat as free, and a
                // leftover id would still match this player.
                if (seat >= 0) {
                    room.names[seat].clear();
                    room.player_ids[seat].clear();
                }
                room.started = false;
                ae_np_lan_sync_legacy_names(&room);
                ae_np_write_lan_state(room);
            }
        }
    }
    // The KICK and LEAVE messages above go out through this socket, so it must not be closed
    // earlier.
    ae_np_lan_udp_close();
    g_lnch_joined_lan = false;
    g_lnch_remote_lan = false;
    reset_mirror();
    g_lnch_lan_my_slot = -1;
    g_lnch_lan_endpoint.clear();
    // A swap asked or answered in this room ends with it: a request still waiting would refuse
    // every request in the next room.
    g_lnch_lan_swap = AeLanSwapState{};
    g_lnch_pending_direct_launch = HolvanLauncherCNetplayLaunch{};
    // Called in both modes, so a lobby room is given up as well if one is still held.
    psx_lobby_leave();
    // The log ends with the room now, not at the next look at the chat: a room entered before that
    // would otherwise carry on this room's lines.
    chat_track_seating();
}

// ---- Pump ----

void ae_np_pump(void*) {
    account_sync(lobby_url());
    hvnt_account_pump();
    // In this account state the signed-in handle replaces the display name. The comparison avoids
    // setting the same name on every pump.
    if (hvnt_account_state() == 2) {
        const char* handle = hvnt_account_handle();
        const char* display = psx_lobby_display_name();
        if (handle != nullptr && handle[0] != '\0' && (display == nullptr || std::strcmp(handle, display) != 0))
            psx_lobby_set_display_name(handle);
    }
    psx_lobby_pump();
    if (ae_np_lan_browsing()) ae_np_lan_browse_pump();
    else if (ae_np_lan_take_file_pending() && !ae_np_lan_mode()) ae_np_lan_file_promote_without_rtt();
    ae_np_lan_udp_pump();
    // Everything below concerns a lobby room only; LAN rooms have no ready exchange here and
    // report each member as ready.
    if (ae_np_lan_mode() || !psx_lobby_in_lobby()) return;

    // A lobby room marks the player ready by itself, re-sending at most once a second until the
    // server confirms it, and again whenever an offer changes.
    static uint32_t s_ready_sent_ms = 0;
    static PsxLobbyBiosOffer s_last_offer{};
    static PsxLobbyMemcardOffer s_last_mc{};
    static bool s_have_offer = false;
    static PsxLobbyModOffer s_last_mod_offer{};
    static bool s_have_mod_offer = false;
    // Both offers are refreshed before they are read and compared, so a change is noticed in the
    // same pump.
    ae_np_refresh_bios_offer(nullptr);
    ae_np_refresh_mod_offer();
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    const PsxLobbyModOffer* mods = psx_lobby_mod_offer();
    // The records are compared byte by byte, so any difference in the offered packages, their
    // versions or their order makes the player ready again.
    const bool mods_changed = ae_np_content_negotiation() && mods != nullptr &&
                              (!s_have_mod_offer || std::memcmp(&s_last_mod_offer, mods, sizeof *mods) != 0);
    const uint32_t now = static_cast<uint32_t>(hvnt_os_monotonic_ms());
    if (bios == nullptr) {
        psx_lobby_set_ready(1);
        s_ready_sent_ms = now;
    } else {
        const bool same_bios = s_have_offer && s_last_offer.can_vesbios == bios->can_vesbios &&
                               s_last_offer.can_scph1001 == bios->can_scph1001 &&
                               s_last_offer.prefer_vesbios == bios->prefer_vesbios;
        // A missing card record, or one not offered, counts as unchanged and causes no resend.
        const bool same_card = card == nullptr || !card->offered ||
                               (s_last_mc.has_card == card->has_card && s_last_mc.share == card->share);
        // Nothing is sent while the offers are unchanged and the server has confirmed, or the last
        // send is under a second old. Sent at 5000 and unconfirmed, 5999 stays quiet and 6000
        // sends again.
        const bool quiet =
            same_bios && same_card && !mods_changed && (psx_lobby_local_ready() || now - s_ready_sent_ms < 1000);
        if (!quiet) {
            psx_lobby_set_ready(1);
            s_ready_sent_ms = now;
            s_last_offer = *bios;
            s_have_offer = true;
        }
    }
    // The copies are stored after the comparison; storing them earlier would compare each offer
    // with itself and hide every change.
    if (card != nullptr) s_last_mc = *card;
    if (mods != nullptr) {
        s_last_mod_offer = *mods;
        s_have_mod_offer = true;
    }
}

// ---- Room list ----

void ae_np_request_list(void*) {
    ae_np_lan_rescan();
    // Scope 1 lists LAN rooms only, 2 lobby rooms only, and other values list both. The LAN rescan
    // above runs in every scope.
    if (g_lnch_list_scope != 1) psx_lobby_request_list();
}

int ae_np_list_count(void*) {
    // Lobby rooms come first, then LAN rooms: 3 and 2 give a count of 5, with LAN at indexes 3 and
    // 4. ae_np_list_get must keep the same order and scope rules.
    const int lobby = g_lnch_list_scope != 1 ? psx_lobby_list_count() : 0;
    if (g_lnch_list_scope == 2) return lobby;
    prune_rooms();
    if (g_lnch_lan_discovered_n > 0) return lobby + g_lnch_lan_discovered_n;
    // The room in the local state file is counted only while browsing has found none.
    return lobby + (ae_np_lan_list_visible() ? 1 : 0);
}

int ae_np_list_get(void*, int index, HolvanLauncherCNetplayLobby* out) {
    if (out == nullptr || index < 0) return 0;
    if (g_lnch_list_scope != 1) {
        const int lobby = psx_lobby_list_count();
        if (index < lobby) {
            PsxLobbyListEntry e{};
            if (!psx_lobby_list_get(index, &e)) return 0;
            ae_np_copy(out->lobby_id, e.lobby_id);
            ae_np_copy(out->lobby_name, e.name);
            ae_np_copy(out->game_name, e.game_name);
            ae_np_copy(out->game_version, e.game_version);
            out->player_count = e.player_count;
            out->max_slots = e.max_slots;
            out->has_password = e.has_password;
            out->latency_ms = e.rtt_ms;
            ae_np_copy(out->host_country, e.host_country);
            out->allow_spectators = e.allow_spectators;
            out->max_spectators = e.max_spectators;
            out->spectator_count = e.spectator_count;
            return 1;
        }
        if (g_lnch_list_scope == 2) return 0;
        // With 3 lobby rooms, index 4 becomes LAN index 1.
        index -= lobby;
    }
    // A room can expire between the count and this call; the index check then returns 0 instead of
    // an outdated entry.
    prune_rooms();
    if (g_lnch_lan_discovered_n > 0) {
        if (index >= g_lnch_lan_discovered_n) return 0;
        fill_lan_list_entry(g_lnch_lan_discovered[index], out);
        return 1;
    }
    AeLanLobbyState room;
    // The state file describes a single room, so only index 0 exists in this fallback.
    if (index != 0 || !ae_np_lan_list_visible() || !ae_np_read_lan_file_state(&room)) return 0;
    fill_lan_list_entry(ae_np_lan_room_from_state(room, g_lnch_lan_latency_ms), out);
    return 1;
}

// ---- In a room, members ----

int ae_np_in_lobby(void*) {
    AeLanLobbyState room;
    // More than a question: for a guest on the host's machine this also corrects the remembered
    // seat and ends the membership once the seat is gone. Hosts depend on a readable room state,
    // remote guests on the flag alone.
    if (g_lnch_hosting_lan) return ae_np_read_lan_state(&room) ? 1 : 0;
    if (g_lnch_joined_lan && g_lnch_remote_lan) return 1;
    if (!g_lnch_joined_lan) return psx_lobby_in_lobby();
    bool seated = false;
    if (ae_np_read_lan_state(&room)) {
        const int by_id = ae_np_lan_find_slot_by_id(room, ae_np_lan_local_player_id());
        const int mine = g_lnch_lan_my_slot;
        // The id is the strongest match and follows the player when the host moves seats, so the
        // remembered seat is updated from it.
        if (by_id >= 0 && by_id != room.host_slot) {
            g_lnch_lan_my_slot = by_id;
            seated = true;
        } else if (mine >= 0 && mine < room.slots && mine != room.host_slot && !room.names[mine].empty()) {
            // No seat carries this player's id, but the remembered one is still occupied and is
            // not the host's, so it is kept.
            seated = true;
        } else {
            const int by_name = ae_np_lan_find_guest_slot_by_name(room, ae_np_display_or_player());
            if (by_name >= 0) {
                g_lnch_lan_my_slot = by_name;
                seated = true;
            }
        }
    }
    // Reached when the room state cannot be read or no longer holds this player, for instance
    // after a kick. The LAN flags are dropped so that later calls go to the lobby client.
    if (!seated) {
        g_lnch_joined_lan = false;
        g_lnch_lan_endpoint.clear();
        g_lnch_lan_my_slot = -1;
    }
    return seated ? 1 : 0;
}

int ae_np_member_count(void*) {
    if (!ae_np_lan_mode()) {
        const int n = psx_lobby_member_count();
        // While in a room the count is at least 1, even if the member list is still empty.
        return psx_lobby_in_lobby() ? std::max(n, 1) : n;
    }
    AeLanLobbyState room;
    // An unreadable LAN state still counts the local player.
    if (!ae_np_read_lan_state(&room)) return 1;
    return std::max(ae_np_lan_occupied(room), 1);
}

int ae_np_member_get(void*, int index, HolvanLauncherCNetplayMember* out) {
    if (out == nullptr || index < 0) return 0;
    if (!ae_np_lan_mode()) {
        PsxLobbyMember m{};
        if (!psx_lobby_member_get(index, &m)) return 0;
        *out = HolvanLauncherCNetplayMember{};
        out->slot = m.slot;
        ae_np_copy(out->name, m.display_name);
        ae_np_copy(out->player_id, m.account);
        out->ready = m.ready ? 1 : 0;
        const char* host_id = psx_lobby_host_player_id();
        // The host is recognised by player id when both ids are known; otherwise the member in
        // slot 0 is taken as the host.
        out->is_host = host_id != nullptr && host_id[0] != '\0' && m.player_id[0] != '\0'
                           ? (std::strcmp(m.player_id, host_id) == 0 ? 1 : 0)
                           : (m.slot == 0 ? 1 : 0);
        const char* me = psx_lobby_player_id();
        out->is_self = me != nullptr && me[0] != '\0' && std::strcmp(m.player_id, me) == 0 ? 1 : 0;
        out->latency_ms = psx_lobby_member_latency_ms(m.slot);
        out->bios_known = m.bios_present ? 1 : 0;
        out->has_scph_dump = m.can_scph1001 ? 1 : 0;
        out->uses_vesbios = m.prefer_vesbios ? 1 : 0;
        out->is_spectator = m.spectator ? 1 : 0;
        out->memcard_capable = m.memcard_present ? 1 : 0;
        out->has_memcard = m.has_card ? 1 : 0;
        out->memcard_offered = m.share ? 1 : 0;
        ae_np_copy(out->country, m.country);
        return 1;
    }
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return 0;
    int slot = -1;
    // The index counts occupied seats only. With seats "A", empty, "B", index 1 gives slot 2.
    for (int i = 0, seen = 0; i < room.slots && i < kAeLanMaxSlots; ++i) {
        if (room.names[i].empty()) continue;
        if (seen++ == index) {
            slot = i;
            break;
        }
    }
    if (slot < 0) return 0;
    *out = HolvanLauncherCNetplayMember{};
    out->slot = slot;
    ae_np_copy(out->name, room.names[slot].c_str());
    out->ready = 1;
    out->is_host = slot == room.host_slot ? 1 : 0;
    // A host's seat can move with a swap, so the host's own seat is always the room's host seat.
    const int mine = g_lnch_hosting_lan ? room.host_slot : g_lnch_lan_my_slot;
    if (slot == mine) {
        // The player's own offers are brought up to date here because the BIOS and card records
        // are copied out just below.
        ae_np_own_slot_offers_sync(slot);
        out->is_self = 1;
        out->latency_ms = -1;
    } else if (g_lnch_hosting_lan) {
        // -1 stands for no measurement: the host has a round-trip time only for seats whose peer
        // address it knows.
        out->latency_ms = slot < kAeLanMaxSlots && g_lnch_lan_peer_ok[slot] ? g_lnch_lan_rtt[slot].rtt_ms : -1;
    } else if (!g_lnch_remote_lan) {
        // Here host and guest share one machine, so there is no network delay to report.
        out->latency_ms = 0;
    } else {
        // A guest measures only the host, and keeps that under the host's seat.
        const bool host = slot == room.host_slot && slot < kAeLanMaxSlots;
        out->latency_ms = host ? g_lnch_lan_rtt[slot].rtt_ms : -1;
    }
    const AeLanSlotBios& b = g_lnch_lan_slot_bios[slot];
    out->bios_known = b.known;
    out->has_scph_dump = b.can_scph1001;
    out->uses_vesbios = b.prefer_vesbios;
    const AeLanSlotMemcard& m = g_lnch_lan_slot_memcard[slot];
    out->memcard_capable = m.known;
    out->has_memcard = m.has_card;
    out->memcard_offered = m.share;
    return 1;
}

// ---- Kick and move ----

int ae_np_kick_member(void*, int slot) {
    if (g_lnch_joined_lan) return -1;
    // Outside LAN hosting, a kick needs a lobby room in which this player is the host.
    if (!g_lnch_hosting_lan) return lobby_host() ? psx_lobby_kick(slot) : -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || slot < 0 || slot >= room.slots || slot == room.host_slot ||
        room.names[slot].empty())
        return -1;
    // The name is kept aside because the seat is cleared before the chat announcement needs it.
    const std::string gone = room.names[slot];
    room.names[slot].clear();
    room.player_ids[slot].clear();
    ae_np_lan_clear_slot_bios(slot);
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    // The new room is written before the player is told, so a failed write sends no KICK for a
    // seat that is still taken.
    if (!ae_np_write_lan_state(room)) return -1;
    if (slot < kAeLanMaxSlots && g_lnch_lan_peer_ok[slot]) {
        ae_np_lan_send_text("ZENTAR1 KICK\n", g_lnch_lan_peers[slot]);
        // The peer's mark and timing are cleared after the KICK went out and before the room
        // update, so the freed seat starts without old connection data.
        g_lnch_lan_peer_ok[slot] = false;
        ae_np_lan_rtt_reset(slot, 0);
    }
    ae_np_lan_send_update_to_peers(room);
    ae_np_lan_chat_announce(gone.c_str(), "was kicked.");
    return 0;
}

int ae_np_move_member(void*, int from, int to) {
    if (from < 0 || to < 0 || from == to) return -1;
    if (!g_lnch_hosting_lan) return !ae_np_lan_mode() && lobby_host() ? psx_lobby_move_member(from, to) : -1;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room) || std::max(from, to) >= room.slots) return -1;
    // Moving to an empty seat is the same swap: the empty name and id go back to the seat left
    // behind.
    std::swap(room.names[from], room.names[to]);
    std::swap(room.player_ids[from], room.player_ids[to]);
    // The host mark follows the player: with the host in seat 0, a swap of 0 and 1 in either
    // direction makes it 1.
    if (room.host_slot == from) room.host_slot = to;
    else if (room.host_slot == to) room.host_slot = from;
    // The records per seat move along with the players. Left behind, they would send one player's
    // datagrams to another's address and show the wrong offers.
    if (std::max(from, to) < kAeLanMaxSlots) {
        std::swap(g_lnch_lan_peers[from], g_lnch_lan_peers[to]);
        std::swap(g_lnch_lan_peer_ok[from], g_lnch_lan_peer_ok[to]);
        std::swap(g_lnch_lan_rtt[from], g_lnch_lan_rtt[to]);
        std::swap(g_lnch_lan_slot_bios[from], g_lnch_lan_slot_bios[to]);
        std::swap(g_lnch_lan_slot_memcard[from], g_lnch_lan_slot_memcard[to]);
    }
    room.started = false;
    ae_np_lan_sync_legacy_names(&room);
    if (!ae_np_write_lan_state(room)) return -1;
    ae_np_lan_send_update_to_peers(room);
    return 0;
}

// ---- Chat ----

int ae_np_chat_count(void*) {
    // Checked before counting, so a player who has just changed rooms does not see the old room's
    // lines.
    chat_track_seating();
    return ae_np_lan_mode() ? g_lnch_lan_chat_count : psx_lobby_chat_count();
}

int ae_np_chat_get(void*, int index, HolvanLauncherCNetplayChatMessage* out) {
    if (out == nullptr) return 0;
    *out = HolvanLauncherCNetplayChatMessage{};
    if (index < 0) return 0;
    if (ae_np_lan_mode()) {
        if (index >= g_lnch_lan_chat_count) return 0;
        // The log is a ring: with the head at 2, index 0 is the entry stored at 2, and the
        // remainder wraps later indexes back to the start.
        const AeLanChatEntry& line = g_lnch_lan_chat[(index + g_lnch_lan_chat_head) % kAeLanChatLines];
        ae_np_copy(out->name, line.name);
        ae_np_copy(out->text, line.text);
        ae_np_copy(out->sender_id, line.player_id);
        out->is_system = line.system != 0 ? 1 : 0;
        // Own lines are recognised by player id, so another player with the same name is not shown
        // as this one.
        out->is_self = ae_np_lan_local_player_id() == line.player_id ? 1 : 0;
        out->seq = static_cast<uint32_t>(index) + g_lnch_lan_chat_seq_base;
        ae_np_copy(out->message_id, std::to_string(out->seq).c_str());
        return 1;
    }
    PsxLobbyChatLine line{};
    if (!psx_lobby_chat_get(index, &line)) return 0;
    copy_chat_line(line, out);
    return 1;
}

int ae_np_chat_send(void*, const char* text) {
    chat_track_seating();
    // Text with nothing left after cleaning is refused in both modes before anything is sent.
    const std::string clean = ae_np_lan_clean_chat(text != nullptr ? text : "");
    if (clean.empty()) return -1;
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room)) return -1;
        const int host = room.host_slot;
        // The host speaks under the name in its seat; the display name serves only when that seat
        // is out of range or has no name.
        const bool named = host >= 0 && host < kAeLanMaxSlots && !room.names[host].empty();
        const std::string name = named ? room.names[host] : ae_np_display_or_player();
        ae_np_lan_chat_post(ae_np_lan_local_player_id().c_str(), name.c_str(), clean.c_str());
        return 0;
    }
    if (g_lnch_joined_lan) {
        std::string request = "ZENTAR5 CHATREQ\n" + ae_np_lan_local_player_id() + "\n" + clean + "\n";
        if (request.size() >= 400) request.resize(399);  // the wire form's buffer
        // 0 means the request went to the host. The guest does not add the line to its own log
        // here.
        return ae_np_lan_send_to_host(request) ? 0 : -1;
    }
    if (ae_np_lan_mode()) return -1;
    return psx_lobby_send_chat(clean.c_str());
}

int ae_np_server_chat_send(void*, const char* text) {
    // Server chat needs a connection but no room, and it is closed to a player in LAN mode.
    if (ae_np_lan_mode() || !psx_lobby_connected()) return -1;
    const std::string clean = ae_np_lan_clean_chat(text != nullptr ? text : "");
    return clean.empty() ? -1 : psx_lobby_send_server_chat(clean.c_str());
}
int ae_np_server_chat_count(void*) { return ae_np_lan_mode() ? 0 : psx_lobby_server_chat_count(); }
int ae_np_server_chat_get(void*, int index, HolvanLauncherCNetplayChatMessage* out) {
    if (out == nullptr) return 0;
    *out = HolvanLauncherCNetplayChatMessage{};
    PsxLobbyChatLine line{};
    if (index < 0 || !psx_lobby_server_chat_get(index, &line)) return 0;
    copy_chat_line(line, out);
    return 1;
}

// ---- Seat moves and swaps ----

int ae_np_seat_move_self(void*, int slot) {
    // The host may take only an empty seat without asking; an occupied one needs
    // ae_np_seat_swap_request.
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        if (!ae_np_read_lan_state(&room) || slot < 0 || slot >= room.slots || slot >= kAeLanMaxSlots ||
            slot == room.host_slot || !room.names[slot].empty())
            return -1;
        return ae_np_lan_swap_seats(room.host_slot, slot) ? 0 : -1;
    }
    // A guest only asks, with the same datagram a swap request uses. 0 therefore means sent, not
    // moved.
    if (g_lnch_joined_lan) return ae_np_lan_send_to_host(ae_np_lan_seat_move_datagram(slot)) ? 0 : -1;
    return ae_np_lan_mode() ? -1 : psx_lobby_seat_move_self(slot);
}

int ae_np_seat_swap_request(void*, int slot) {
    if (!ae_np_lan_mode()) return psx_lobby_seat_swap_request(slot);
    // State 1 is a request still waiting for its answer, and only one may wait at a time.
    if (g_lnch_lan_swap.request_state == 1) return -1;
    if (g_lnch_joined_lan) {
        if (slot == g_lnch_lan_my_slot || !ae_np_lan_send_to_host(ae_np_lan_seat_move_datagram(slot))) return -1;
        // The request is recorded only after the send worked, so a failed send does not block the
        // next attempt.
        g_lnch_lan_swap.request_state = 1;
        g_lnch_lan_swap.request_slot = slot;
        g_lnch_lan_swap.request_sent_ms = ae_np_now_ms();
        return 0;
    }
    if (!g_lnch_hosting_lan) return -1;
    AeLanLobbyState room;
    // The host can ask only an occupied seat whose peer address is known, as the question goes
    // straight to that peer.
    if (!ae_np_read_lan_state(&room) || slot < 0 || slot >= kAeLanMaxSlots || slot >= room.slots ||
        slot == room.host_slot || room.names[slot].empty() || !g_lnch_lan_peer_ok[slot])
        return -1;
    const int host = room.host_slot;
    const std::string host_name = host >= 0 && host < kAeLanMaxSlots ? room.names[host] : std::string();
    // The message carries the asker's id, name and seat, one per line; a host in seat 0 ends it
    // with "0".
    const std::string ask = "ZENTAR5 SWAPASK\n" + ae_np_lan_local_player_id() + "\n" + host_name + "\n" +
                            std::to_string(host) + "\n";
    ae_np_lan_send_text(ask, g_lnch_lan_peers[slot]);
    // The pair is noted by player id and not by seat number, since seats can change before the
    // answer comes.
    ae_np_lan_note_swap_ask(ae_np_lan_local_player_id(), room.player_ids[slot]);
    g_lnch_lan_swap.request_state = 1;
    return 0;
}

int ae_np_seat_swap_incoming(void*, char* name, size_t size, int* from_slot) {
    if (!ae_np_lan_mode()) return psx_lobby_seat_swap_incoming(name, size, from_slot);
    // Reading does not use the request up, so the launcher can ask repeatedly until
    // ae_np_seat_swap_respond clears it.
    if (!g_lnch_lan_swap.pending) return 0;
    if (name != nullptr && size > 0) std::snprintf(name, size, "%s", g_lnch_lan_swap.from_name);
    if (from_slot != nullptr) *from_slot = g_lnch_lan_swap.from_slot;
    return 1;
}

int ae_np_seat_swap_respond(void*, int accept) {
    if (!ae_np_lan_mode()) return psx_lobby_seat_swap_respond(accept);
    if (!g_lnch_lan_swap.pending) return -1;
    // Cleared before the answer goes out, so a second response to the same request returns -1.
    g_lnch_lan_swap.pending = false;
    const std::string me = ae_np_lan_local_player_id();
    if (g_lnch_hosting_lan) {
        // The host settles the swap itself, while a guest sends its answer to the host below.
        ae_np_lan_host_seat_answer(me.c_str(), g_lnch_lan_swap.from_id, accept != 0);
        return 0;
    }
    // The answer names the responder, then the asker, then 1 for yes or 0 for no.
    const std::string answer = "ZENTAR5 SWAPANS\n" + me + "\n" + g_lnch_lan_swap.from_id + "\n" +
                               (accept != 0 ? "1" : "0") + "\n";
    return ae_np_lan_send_to_host(answer) ? 0 : -1;
}

int ae_np_seat_swap_outgoing(void*) {
    return ae_np_lan_mode() ? g_lnch_lan_swap.request_state : psx_lobby_seat_swap_outgoing();
}

void ae_np_seat_swap_clear(void*) {
    // In a LAN room only a finished outcome is cleared. A waiting request, state 1, stays and
    // keeps blocking a second one.
    if (!ae_np_lan_mode()) psx_lobby_seat_swap_clear();
    else if (g_lnch_lan_swap.request_state != 1) g_lnch_lan_swap.request_state = 0;
}
