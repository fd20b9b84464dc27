// lobby_probes.cpp — the waiting room's measuring and advertising work, run by every lobby pump:
// the UDP RTT probe between room members and the latency reports they exchange, the probing of
// listed rooms, the host endpoint advertisement through STUN and the LAN beacon a host publishes.
// Everything here is bounded per pump; a pending launch suspends it all.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_ice_rtt.h"
#include "libs/netplay/hvnt_lan_beacon.h"
#include "libs/netplay/hvnt_rtt_probe.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {

// With up to five candidate addresses a room, 160 entries cover 32 rooms with a full set;
// candidates past the end of the table get no ping in that round.
constexpr int k_list_pending_max = 160;

// One ping sent toward one candidate address of a listed room. Several entries can name the same
// room; the stamp is what ties an echo to its entry, and room is an index into g_lc.list, not an
// id.
struct ListProbe {
    int32_t active;
    int64_t stamp;
    int32_t room;
};

struct Probes {
    // While set, ensure_rtt_probe keeps the room probe closed and pump_ice_rtt does no probing.
    // The list probe does not look at it.
    int suspended;
    HvntRttProbe* rtt;
    int64_t next_ping_ms;
    HvntRttProbe* list;
    int list_active;
    // Clock time in ms, 1500 ms after the pings went out, at which pump_list_probe stops waiting
    // for the rest.
    int64_t list_deadline;
    ListProbe pending[k_list_pending_max];
    int pending_count;
    int advertise_state;  // 0 idle, 1 pending, 2 done
    // Clock time in ms until which advertise_step waits for the TURN credentials, since they can
    // also name the STUN server to ask.
    int64_t advertise_grace;
    HvntLanBeacon* publisher;
    HvntLanBeacon* listener;
} g_pr;

// The ICE RTT probe toward the first other member, for rooms whose members reach each other only
// through ICE.
struct IceProbe {
    HvntIceRtt* probe;
    // The player_id the probe was opened toward. pump_ice_rtt compares it on each run and rebuilds
    // the probe when the first other member is someone else.
    char peer[40];
    int relay;
    // The last round trip sent to the room, or -1 for none, so that an unchanged value is not sent
    // again.
    int last_sent;
    int64_t last_log_ms;
    int64_t last_report_ms;
    char last_path[16];
} g_ice_rtt;

// Zeroing the struct also forgets the peer, the last path and the log times, so the next probe
// starts clean; last_sent needs -1 because 0 ms is a valid measurement.
void close_ice_rtt() {
    hvnt_ice_rtt_close(&g_ice_rtt.probe);
    std::memset(&g_ice_rtt, 0, sizeof(g_ice_rtt));
    g_ice_rtt.last_sent = -1;
    // A pending launch or a suspension leaves acceptance as it is. Callers that want it switched
    // off must clear those flags before they call.
    if (!g_lc.launch_pending && !g_pr.suspended) g_lc.signal_accept = 0;
}

// Callback handed to hvnt_ice_rtt_open. It marks outgoing signals with the probe flag, which
// pump_ice_rtt masks off again on receipt, and drops signals raised once the room or the
// connection is gone.
void ice_emit(const HvntIceSignal* s, void*) {
    if (psx_lobby_connected() && g_lc.in_room)
        psx_lobby_send_signal(static_cast<int>(s->kind), s->flag | kPsxLobbyProbeSignalFlag, s->text);
}

bool parse_octets(const char* text, int o[4], int* port) {
    const char* colon = std::strrchr(text, ':');
    if (!colon || !lobby_ipv4_octets(text, static_cast<size_t>(colon - text), o) || !colon[1]) return false;
    char* end = nullptr;
    const long v = std::strtol(colon + 1, &end, 10);
    if (*end || v < 1 || v > 65535) return false;
    *port = static_cast<int>(v);
    return true;
}

// 172.16.x.x to 172.31.x.x count, 172.32.x.x does not. Wildcard and loopback addresses are not
// private here, so a host bound to one of them publishes no beacon.
bool private_octets(const int o[4]) {
    return o[0] == 10 || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) || (o[0] == 192 && o[1] == 168);
}

// True means there is nothing to aim at: a null pointer, a missing colon, an empty port and a port
// of 0 all count.
bool port_is_zero(const char* endpoint) {
    const char* colon = endpoint ? std::strrchr(endpoint, ':') : nullptr;
    return !colon || !colon[1] || std::strtol(colon + 1, nullptr, 10) == 0;
}

// Compares text only. An empty endpoint is not loopback, so advertise_step still runs discovery
// for it.
bool is_loopback_endpoint(const char* e) {
    return std::strncmp(e, "127.", 4) == 0 || std::strncmp(e, "::1:", 4) == 0 || std::strncmp(e, "localhost:", 10) == 0 ||
           std::strcmp(e, "::1") == 0 || std::strcmp(e, "localhost") == 0;
}

// The close takes the pointer's address, and ensure_rtt_probe depends on g_pr.rtt being null
// afterwards to know that it must open a new one.
void close_rtt() { hvnt_rtt_probe_close(&g_pr.rtt); }

void close_list() {
    hvnt_rtt_probe_close(&g_pr.list);
    g_pr.list_active = 0;
    g_pr.pending_count = 0;
}

// The lobby RTT probe exists, bound and aimed as the room needs, or is closed.
void ensure_rtt_probe() {
    const PsxLobbyJoinInfo& j = g_lc.join;
    // The probe is closed here rather than left idle because it can hold local_bind, the same
    // address that the match and STUN discovery bind.
    if (!g_lc.in_room || g_lc.launch_pending || g_pr.suspended || using_server_input_relay()) {
        close_rtt();
        return;
    }
    if (!g_pr.rtt) {
        // A guest in a room of three or more slots measures from any free port, as such guests
        // have no fixed match port; hosts and two-slot guests measure from local_bind.
        const bool any = !g_lc.is_host && j.max_slots >= 3;
        if (hvnt_rtt_probe_open(&g_pr.rtt, any || !g_lc.local_bind[0] ? nullptr : g_lc.local_bind) != 0) return;
        g_pr.next_ping_ms = 0;
    }
    const char* peer = nullptr;
    // The match peer comes first; a guest can fall back to the host's endpoint, while a host
    // without a guest address has no peer yet.
    if (!port_is_zero(j.match_peer)) peer = j.match_peer;
    else if (!g_lc.is_host && !port_is_zero(j.host_endpoint)) peer = j.host_endpoint;
    if (!peer) {
        if (hvnt_rtt_probe_peer_known(g_pr.rtt)) hvnt_rtt_probe_set_peer(g_pr.rtt, "");
    } else if (!hvnt_rtt_probe_peer_known(g_pr.rtt)) {
        // Aimed just while no peer is known, so repeated pumps do not reset the target of a
        // working probe.
        hvnt_rtt_probe_set_peer(g_pr.rtt, peer);
    }
}

// Returns an index into members, not a seat, or -1 when the local player is alone. Members without
// a player_id are passed over.
int first_other_member() {
    for (int i = 0; i < g_lc.member_count; ++i)
        if (g_lc.members[i].player_id[0] && std::strcmp(g_lc.members[i].player_id, g_lc.player_id) != 0) return i;
    return -1;
}

void pump_rtt_probe() {
    if (!g_pr.rtt || !g_lc.in_room) return;
    int32_t rtt = -1;
    if (hvnt_rtt_probe_pump(g_pr.rtt, &rtt) == 1 && rtt >= 0) {
        const int other = first_other_member();
        // The probe has one peer, so its result is credited to the first other member, by seat.
        if (other >= 0) lobby_latency_store(g_lc.members[other].slot, rtt);
        if (!g_lc.is_host) {
            char text[16];
            // Plain decimal milliseconds, the form lobby_rtt_report parses.
            std::snprintf(text, sizeof(text), "%d", rtt);
            psx_lobby_send_signal(102, 0, text);
        }
    }
    const int64_t now = lobby_now_ms();
    // One ping every 2500 ms. A next_ping_ms of 0 is already past, so the first ping goes out in
    // the same pump.
    if (hvnt_rtt_probe_peer_known(g_pr.rtt) && now >= g_pr.next_ping_ms) {
        hvnt_rtt_probe_ping(g_pr.rtt);
        g_pr.next_ping_ms = now + 2500;
    }
}

void publish_beacon() {
    const PsxLobbyJoinInfo& j = g_lc.join;
    int o[4], port = 0;
    // The order matters: parse_octets has to succeed before private_octets may read the octets.
    const bool publishable = g_lc.is_host && g_lc.in_room && j.lobby_id[0] && !g_lc.launch_pending &&
                             parse_octets(g_lc.local_bind, o, &port) && private_octets(o);
    if (!publishable) {
        hvnt_lan_beacon_close(&g_pr.publisher);
        return;
    }
    if (!g_pr.publisher && hvnt_lan_beacon_publish_open(&g_pr.publisher, 0) != 0) return;
    char endpoint[64];
    std::snprintf(endpoint, sizeof(endpoint), "%d.%d.%d.%d:%d", o[0], o[1], o[2], o[3], port);
    if (hvnt_lan_beacon_publish_set(g_pr.publisher, j.lobby_id, endpoint, g_lc.game_name) == 0)
        std::fprintf(stderr, "psx_lobby: LAN beacon publish %s \u2192 %s\n", j.lobby_id, endpoint);
}

// Runs once per created room: state 1 moves to 2 when the work is done, or back to 0 when the
// room, the host role or the waiting phase has ended meanwhile. Discovery runs inside this call,
// so the pump waits for it.
void advertise_step() {
    if (g_pr.advertise_state != 1) return;
    if (!g_lc.is_host || !g_lc.in_room || g_lc.launch_pending) {
        g_pr.advertise_state = 0;
        return;
    }
    if (using_server_input_relay()) {
        g_pr.advertise_state = 2;
        return;
    }
    // Goes ahead as soon as credentials arrive, or without them once the 500 ms grace is over.
    if (!g_lc.turn.valid && lobby_now_ms() < g_pr.advertise_grace) return;
    if (!g_lc.local_bind[0]) {
        g_pr.advertise_state = 2;
        return;
    }
    PsxLobbyJoinInfo& j = g_lc.join;
    if (!is_loopback_endpoint(j.host_endpoint)) {
        // Discovery binds the same local address as the room probe, so the probe must let go
        // first; ensure_rtt_probe opens it again below.
        close_rtt();
        const char* colon = std::strrchr(g_lc.local_bind, ':');
        long port = colon ? std::strtol(colon + 1, nullptr, 10) : 0;
        if (port < 1 || port > 65535) port = 7777;
        HvntExternalIpv4Config config;
        int last = -1;
        bool found = false;
        for (int attempt = 0; attempt < 4 && !found; ++attempt) {
            hvnt_external_ipv4_config_init(&config);
            // With a lobby STUN host, attempts 0 and 1 ask it and attempts 2 and 3 ask the
            // configured default. Even attempts bind local_bind, odd ones the wildcard address
            // with the same port. Without a lobby STUN host all four use the default.
            const bool lobby_stun = attempt < 2 && g_lc.turn.valid && g_lc.turn.stun_host[0];
            if (lobby_stun) {
                config.stun_host = g_lc.turn.stun_host;
                config.stun_port = static_cast<uint16_t>(g_lc.turn.stun_port > 0 ? g_lc.turn.stun_port : 3478);
            }
            char bind[64], mapped[64];
            if (attempt % 2 == 0 && g_lc.local_bind[0]) lobby_copy(bind, sizeof(bind), g_lc.local_bind);
            else std::snprintf(bind, sizeof(bind), "0.0.0.0:%ld", port);
            last = hvnt_external_udp_endpoint_discover(&config, bind, mapped, sizeof(mapped));
            if (last != 0) continue;
            // A mapped address that is not public is no use to players outside the local network,
            // so it counts as a miss and the next attempt runs.
            if (endpoint_is_public_ipv4(mapped)) {
                lobby_copy(j.host_endpoint, sizeof(j.host_endpoint), mapped);
                found = true;
            } else {
                std::fprintf(stderr, "psx_lobby: STUN mapped private %s (bind=%s stun=%s) \u2014 retrying\n", mapped, bind,
                             lobby_stun ? g_lc.turn.stun_host : "(default)");
            }
        }
        if (!found)
            std::fprintf(stderr, "psx_lobby: STUN advertise failed (%d) \u2014 keeping %s%s\n", last,
                         j.host_endpoint[0] ? j.host_endpoint : "(none)",
                         endpoint_is_public_ipv4(j.host_endpoint) ? "" : " (use LAN beacon for local list RTT)");
        ensure_rtt_probe();
    }
    publish_beacon();
    g_pr.advertise_state = 2;
    // Sent even when discovery failed or was skipped, as long as some endpoint is known.
    if (j.host_endpoint[0]) {
        char e[136], msg[200];
        json_escape(j.host_endpoint, e, sizeof(e));
        std::snprintf(msg, sizeof(msg), "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", e);
        lobby_send(msg);
        std::fprintf(stderr, "psx_lobby: advertised host_endpoint=%s (LAN via local beacon)\n", j.host_endpoint);
    }
}

// Duplicates, empty text and a sixth address are dropped silently. The order of the calls
// therefore decides who gets the five places.
void add_candidate(char cands[5][64], int* n, const char* endpoint) {
    if (*n >= 5 || !endpoint || !endpoint[0]) return;
    for (int i = 0; i < *n; ++i)
        if (std::strcmp(cands[i], endpoint) == 0) return;
    lobby_copy(cands[(*n)++], 64, endpoint);
}

void pump_list_probe() {
    if (!g_pr.list_active || !g_pr.list) return;
    int32_t rtt = -1;
    uint64_t echo = 0;
    while (hvnt_rtt_probe_pump_ex(g_pr.list, &rtt, &echo) == 1) {
        for (int i = 0; i < g_pr.pending_count; ++i) {
            ListProbe& p = g_pr.pending[i];
            // The first echo settles a room. If room 3 was pinged on its LAN and its public
            // address and the LAN echo arrives first with 2 ms, rtt_ms becomes 2 and both entries
            // go inactive, so a later 40 ms echo matches nothing.
            if (!p.active || static_cast<uint64_t>(p.stamp) != echo) continue;
            const int room = p.room;
            if (room >= 0 && room < g_lc.list_count && g_lc.list[room].rtt_ms < 0) g_lc.list[room].rtt_ms = rtt;
            for (int k = 0; k < g_pr.pending_count; ++k)
                if (g_pr.pending[k].room == room) g_pr.pending[k].active = 0;
            break;
        }
    }
    bool any = false;
    for (int i = 0; i < g_pr.pending_count; ++i) any = any || g_pr.pending[i].active;
    // Rooms that did not answer in time keep -1 and can be picked up by a later round.
    if (!any || lobby_now_ms() > g_pr.list_deadline) close_list();
}

// The path kind a selected candidate stands for in telemetry; null while nothing is selected.
const char* path_kind(const char* selected) {
    if (!std::strcmp(selected, "host") || !std::strcmp(selected, "srflx") || !std::strcmp(selected, "prflx")) return "direct";
    if (!std::strcmp(selected, "relay")) return "relay";
    if (!std::strcmp(selected, "failed")) return "fail";
    return nullptr;
}

// Passes through gates for the room, the credentials and the peer, then opens the probe if needed,
// feeds it the received signals, pumps it, and hands on the round trip and the path. An early
// return leaves the next pump to try again.
void pump_ice_rtt() {
    const PsxLobbyMatchCaps& caps = g_lc.caps;
    if (!g_lc.in_room || g_lc.launch_pending || g_pr.suspended || g_lc.member_count <= 1 ||
        (caps.valid && caps.relay_host && caps.relay_via_ice)) {
        if (g_ice_rtt.probe) close_ice_rtt();
        return;
    }
    const PsxLobbyTurnCredentials& turn = *psx_lobby_turn_credentials();
    if (!turn.valid) {
        if (!g_lc.turn_requested) psx_lobby_request_turn_credentials();
        return;
    }
    const int relay = caps.valid ? caps.force_turn : 0;
    const int other = first_other_member();
    if (other < 0) {
        if (g_ice_rtt.probe) close_ice_rtt();
        return;
    }
    const PsxLobbyMember& peer = g_lc.members[other];
    g_lc.signal_accept = 1;
    if (g_ice_rtt.probe && (std::strcmp(g_ice_rtt.peer, peer.player_id) != 0 || g_ice_rtt.relay != relay)) {
        // Launch and suspension are ruled out above, so this close switches acceptance off and it
        // must be set again. Queued signals belong to the old session and are cleared before the
        // new one starts.
        close_ice_rtt();
        g_lc.signal_accept = 1;
        psx_lobby_clear_signals();
    }
    if (!g_ice_rtt.probe) {
        HvntIceConfig config{};
        char stun_host[128];
        uint16_t stun_port = 19302;
        if (turn.stun_host[0]) {
            lobby_copy(stun_host, sizeof(stun_host), turn.stun_host);
            stun_port = static_cast<uint16_t>(turn.stun_port > 0 ? turn.stun_port : 3478);
        } else {
            hvnt_stun_default_server(stun_host, sizeof(stun_host), &stun_port);
        }
        // config holds pointers to this block's locals, valid just for the open call below.
        config.stun_host = stun_host;
        config.stun_port = stun_port;
        const bool turn_complete = turn.turn_host[0] && turn.username[0] && turn.password[0];
        if (turn_complete) {
            config.turn_host = turn.turn_host;
            config.turn_port = static_cast<uint16_t>(turn.turn_port > 0 ? turn.turn_port : 3478);
            config.turn_username = turn.username;
            config.turn_password = turn.password;
        }
        // A forced relay cannot work without a full set of TURN credentials, so nothing is opened.
        if (relay && !turn_complete) return;
        config.force_relay = relay ? 1 : 0;
        // The host controls and the guest does not, which gives the two ends opposite ICE roles.
        config.controlling = g_lc.is_host ? 1 : 0;
        HvntIpv4Entry local[1];
        if (hvnt_ipv4_enumerate(local, 1) > 0) config.bind_address = local[0].address;
        if (hvnt_ice_rtt_open(&g_ice_rtt.probe, &config, ice_emit, nullptr) != 0) return;
        lobby_copy(g_ice_rtt.peer, sizeof(g_ice_rtt.peer), peer.player_id);
        g_ice_rtt.relay = relay;
        g_ice_rtt.last_sent = -1;
        std::fprintf(stderr, "psx_lobby: ICE RTT probe start (controlling=%d force_relay=%d)\n", config.controlling,
                     relay);
    }
    HvntIceSignal sig{};
    int type = 0, flag = 0;
    while (psx_lobby_poll_signal(&type, &flag, sig.text, sizeof(sig.text))) {
        // Received types 1 and 3 become kinds 2 and 4; other values pass unchanged.
        sig.kind = static_cast<uint32_t>(type == 1 ? 2 : type == 3 ? 4 : type);
        sig.flag = static_cast<uint8_t>(flag & ~kPsxLobbyProbeSignalFlag);
        sig.slot = HVNT_ICE_SLOT_NONE;
        hvnt_ice_rtt_push_signal(g_ice_rtt.probe, &sig);
    }
    hvnt_ice_rtt_pump(g_ice_rtt.probe);
    const int rtt = hvnt_ice_rtt_ms(g_ice_rtt.probe);
    if (rtt >= 0) {
        lobby_latency_store(peer.slot, rtt);
        if (!g_lc.is_host && rtt != g_ice_rtt.last_sent) {
            char text[16];
            std::snprintf(text, sizeof(text), "%d", rtt);
            psx_lobby_send_signal(102, 0, text);
            g_ice_rtt.last_sent = rtt;
        }
    }
    char selected[16];
    hvnt_ice_rtt_selected_path(g_ice_rtt.probe, selected, sizeof(selected));
    const int64_t now = lobby_now_ms();
    if (now - g_ice_rtt.last_log_ms >= 3000) {
        g_ice_rtt.last_log_ms = now;
        std::fprintf(stderr, "psx_lobby: ICE RTT state=%s path=%s rtt=%d\n",
                     hvnt_ice_state_name(hvnt_ice_rtt_state(g_ice_rtt.probe)), selected, rtt);
    }
    const char* path = path_kind(selected);
    // Reported in two-member rooms only: at once when the path changes, otherwise every 10
    // seconds.
    if (path && g_lc.member_count == 2 &&
        (std::strcmp(path, g_ice_rtt.last_path) != 0 || now - g_ice_rtt.last_report_ms >= 10000)) {
        char msg[64];
        std::snprintf(msg, sizeof(msg), "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
        lobby_send(msg);
        lobby_copy(g_ice_rtt.last_path, sizeof(g_ice_rtt.last_path), path);
        g_ice_rtt.last_report_ms = now;
        std::fprintf(stderr, "psx_lobby: path_report %s (telemetry)\n", path);
    }
}

}  // namespace

// Accepts exactly four decimal octets filling all len characters; the text needs no terminator
// there. "1.2.3" and "1.2.3.4.5" both fail.
int lobby_ipv4_octets(const char* text, size_t len, int o[4]) {
    const char* p = text;
    const char* end = text + len;
    for (int i = 0; i < 4; ++i) {
        if (p >= end || *p < '0' || *p > '9') return 0;
        int v = 0, digits = 0;
        while (p < end && *p >= '0' && *p <= '9') {
            v = v * 10 + (*p++ - '0');
            // Checked after each digit, so v cannot exceed 2559 and never overflows.
            if (++digits > 3 || v > 255) return 0;
        }
        o[i] = v;
        if (i < 3 && (p >= end || *p++ != '.')) return 0;
    }
    return p == end;
}

// Needs a valid port as well. First octets of 0 and from 224 up are refused, as are private,
// loopback and link-local ranges.
int endpoint_is_public_ipv4(const char* text) {
    int o[4], port = 0;
    if (!text || !parse_octets(text, o, &port)) return 0;
    if (o[0] < 1 || o[0] > 223) return 0;
    if (o[0] == 10 || o[0] == 127 || (o[0] == 169 && o[1] == 254) || (o[0] == 172 && o[1] >= 16 && o[1] <= 31) ||
        (o[0] == 192 && o[1] == 168))
        return 0;
    return 1;
}

// Takes a member's own measurement and stores it under the sender's seat. Unknown senders,
// trailing characters and values outside 0 to 60000 ms are ignored.
void lobby_rtt_report(const char* from_player_id, const char* text) {
    const int i = lobby_member_index_by_id(from_player_id);
    if (i < 0 || g_lc.members[i].slot < 0 || !text || !*text) return;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    if (*end || ms < 0 || ms > 60000) return;
    lobby_latency_store(g_lc.members[i].slot, static_cast<int>(ms));
}

void lobby_probes_schedule_clear(void) { g_pr.next_ping_ms = 0; }

void lobby_probes_room_created(void) {
    g_pr.advertise_state = 1;
    g_pr.advertise_grace = lobby_now_ms() + 500;
    // The LAN beacon needs no STUN result, so it starts before the grace period is over.
    publish_beacon();
}

int lobby_ice_rtt_probe_open(void) { return g_ice_rtt.probe != nullptr; }

void lobby_probes_room_closed(void) {
    // Cleared first, because close_ice_rtt leaves signal acceptance on while probes are suspended.
    g_pr.suspended = 0;
    close_rtt();
    close_ice_rtt();
    g_pr.advertise_state = 0;
    hvnt_lan_beacon_close(&g_pr.publisher);
    g_pr.next_ping_ms = 0;
}

void lobby_probes_suspend(void) {
    g_pr.suspended = 1;
    close_rtt();
    // Closed without close_ice_rtt, leaving signal_accept alone. last_sent becomes 0 here;
    // pump_ice_rtt sets it to -1 when it opens the next probe.
    hvnt_ice_rtt_close(&g_ice_rtt.probe);
    std::memset(&g_ice_rtt, 0, sizeof(g_ice_rtt));
    hvnt_lan_beacon_close(&g_pr.publisher);
    g_pr.advertise_state = 0;
}

void psx_lobby_clear_launch_pending(void) {
    // Must come before close_ice_rtt, which tests this flag.
    g_lc.launch_pending = 0;
    close_ice_rtt();  // acceptance goes off with it unless a running match keeps probes suspended
    close_rtt();
}

int lobby_probes_suspended(void) { return g_pr.suspended; }

void psx_lobby_resume_waiting_room_rtt(void) {
    g_pr.suspended = 0;
    close_ice_rtt();  // acceptance goes off with it unless a launch is pending
    close_rtt();
}

void lobby_close_waiting_room_work(void) {
    close_rtt();
    hvnt_ice_rtt_close(&g_ice_rtt.probe);
    std::memset(&g_ice_rtt, 0, sizeof(g_ice_rtt));
    close_list();
    hvnt_lan_beacon_close(&g_pr.publisher);
    // The listener goes too, unlike in lobby_probes_room_closed, which keeps it for the room list.
    hvnt_lan_beacon_close(&g_pr.listener);
    g_pr.suspended = 0;
    g_pr.advertise_state = 0;
    g_lc.list_fresh = 0;
}

// A nonzero reset measures every listed room anew; zero fills in just the rooms still at -1.
// Results arrive later, through pump_list_probe.
void lobby_list_rtt_start(int reset) {
    close_list();
    if (g_lc.list_count == 0) return;
    if (!g_pr.listener && hvnt_lan_beacon_listen_open(&g_pr.listener, 0) != 0) g_pr.listener = nullptr;
    // Takes in beacons already received, so the lookups below can find them.
    if (g_pr.listener) hvnt_lan_beacon_listen_pump(g_pr.listener);
    if (hvnt_rtt_probe_open(&g_pr.list, nullptr) != 0) return;
    HvntIpv4Entry local[16];
    int local_count = hvnt_ipv4_enumerate(local, 16);
    local_count = local_count < 0 ? 0 : local_count > 16 ? 16 : local_count;
    int prefixes[8][3];
    int prefix_count = 0;
    for (int i = 0; i < local_count && prefix_count < 8; ++i) {
        char text[sizeof(local[i].address) + 2];
        lobby_copy(text, sizeof(text) - 2, local[i].address);
        // parse_octets insists on a port, so a dummy one is added; the buffer has two spare
        // characters for it.
        std::strcat(text, ":1");
        int o[4], port;
        if (parse_octets(text, o, &port) && private_octets(o)) {
            prefixes[prefix_count][0] = o[0];
            prefixes[prefix_count][1] = o[1];
            prefixes[prefix_count][2] = o[2];
            ++prefix_count;
        }
    }
    for (int r = 0; r < g_lc.list_count; ++r) {
        PsxLobbyListEntry& e = g_lc.list[r];
        if (reset) e.rtt_ms = -1;
        else if (e.rtt_ms >= 0) continue;
        char cands[5][64];
        int n = 0;
        char beacon[64];
        if (g_pr.listener && hvnt_lan_beacon_lookup(g_pr.listener, e.lobby_id, beacon, sizeof(beacon)) == 1 &&
            !port_is_zero(beacon))
            add_candidate(cands, &n, beacon);
        for (int pass = 0; pass < 2; ++pass)
            for (int i = 0; i < e.lan_endpoint_count; ++i) {
                int o[4], port;
                if (!parse_octets(e.lan_endpoints[i], o, &port) || !private_octets(o)) continue;
                bool same_net = false;
                for (int k = 0; k < prefix_count; ++k)
                    same_net = same_net || (o[0] == prefixes[k][0] && o[1] == prefixes[k][1] && o[2] == prefixes[k][2]);
                if (pass == 0 ? same_net : true) add_candidate(cands, &n, e.lan_endpoints[i]);
            }
        if (!port_is_zero(e.host_endpoint)) add_candidate(cands, &n, e.host_endpoint);
        for (int i = 0; i < n && g_pr.pending_count < k_list_pending_max; ++i) {
            uint64_t stamp = 0;
            // One socket serves all candidates: it is aimed anew before each ping, and the stamp
            // tells the echoes apart. A candidate that fails is skipped.
            if (hvnt_rtt_probe_set_peer(g_pr.list, cands[i]) != 0 || hvnt_rtt_probe_ping_ts(g_pr.list, &stamp) != 0) continue;
            g_pr.pending[g_pr.pending_count++] = {1, static_cast<int64_t>(stamp), r};
        }
    }
    if (g_pr.pending_count > 0) {
        g_pr.list_active = 1;
        g_pr.list_deadline = lobby_now_ms() + 1500;
    } else {
        close_list();
    }
}

void lobby_list_rtt_after_list(bool fresh, bool cut) {
    if (fresh) {
        lobby_list_rtt_start(1);
        return;
    }
    // A list that was not asked for leaves a running round alone.
    if (g_lc.list_count == 0 || g_pr.list_active) return;
    // When the list was cut short, a round starts only if some unmeasured room has an address to
    // ping.
    if (cut) {
        bool probe_worthy = false;
        for (int i = 0; i < g_lc.list_count; ++i) {
            const PsxLobbyListEntry& e = g_lc.list[i];
            probe_worthy = probe_worthy || (e.rtt_ms < 0 && (e.host_endpoint[0] || e.lan_endpoint_count > 0));
        }
        if (!probe_worthy) return;
    }
    lobby_list_rtt_start(0);
}

void lobby_waiting_room_pump(void) {
    advertise_step();
    if (g_lc.is_host && g_lc.in_room) {
        if (g_lc.launch_pending) hvnt_lan_beacon_close(&g_pr.publisher);
        else if (!g_pr.publisher) publish_beacon();
        if (g_pr.publisher) hvnt_lan_beacon_publish_tick(g_pr.publisher);
    } else {
        hvnt_lan_beacon_close(&g_pr.publisher);
        if (!g_pr.listener && hvnt_lan_beacon_listen_open(&g_pr.listener, 0) != 0) g_pr.listener = nullptr;
        // A newly heard beacon can make a room reachable that had no answer before, so unmeasured
        // rooms get another round.
        if (g_pr.listener && hvnt_lan_beacon_listen_pump(g_pr.listener) > 0 && g_lc.list_count > 0 && !g_pr.list_active) {
            bool unmeasured = false;
            for (int i = 0; i < g_lc.list_count; ++i) unmeasured = unmeasured || g_lc.list[i].rtt_ms < 0;
            if (unmeasured) lobby_list_rtt_start(0);
        }
    }
    // Runs after advertise_step and before the pumps, so they work with a probe that fits the
    // room's current state.
    ensure_rtt_probe();
    pump_rtt_probe();
    pump_ice_rtt();
    pump_list_probe();
}
