// lobby_host.cpp — the lobby client's side of the netplay library's host relay and host ICE hub:
// both are created on first use and updated on every pump from the room as the client sees it,
// their messages travel over the lobby connection, and at launch the hub's connected agents are
// taken for the match.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_host_ice.h"
#include "libs/netplay/hvnt_host_relay.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {

HvntHostRelay* g_relay = nullptr;
HvntHostIce* g_hub = nullptr;

bool open_in_room() { return psx_lobby_connected() && g_lc.open && g_lc.socket >= 0 && g_lc.in_room; }

// Messages of the relay and the hub: queued, and sent at once when the connection is open. -1
// when the message could not be queued, so that they send it again.
int send_report(const char* json, void*) {
    if (!open_in_room() || !json || std::strlen(json) > LOBBY_MAX_MESSAGE) return -1;
    return lobby_send(json);
}

int send_signal(const char* player_id, int type, int flag, const char* text, void*) {
    return lobby_send_signal_to(player_id, type, flag, text);
}

const PsxLobbyMember* local_member() {
    const int i = lobby_member_index_by_id(g_lc.player_id);
    return i >= 0 ? &g_lc.members[i] : nullptr;
}

// The port of the local bind ("host:port"), 0 when it has none or it lies outside 1..65535.
int bind_port(bool* has_colon) {
    const char* colon = std::strrchr(g_lc.local_bind, ':');
    *has_colon = colon != nullptr;
    const long port = colon ? std::strtol(colon + 1, nullptr, 10) : 0;
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : 0;
}

// Changes whenever the seating the hub follows changes.
uint32_t seating_revision() {
    uint32_t h = 2166136261u;
    const auto mix = [&h](const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 16777619u;
    };
    for (int i = 0; i < g_lc.member_count; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        mix(m.player_id, std::strlen(m.player_id));
        mix(&m.slot, sizeof(m.slot));
        mix(&m.spectator, sizeof(m.spectator));
    }
    mix(g_lc.host_player_id, std::strlen(g_lc.host_player_id));
    return h;
}

}  // namespace

void lobby_host_relay_pump(void) {
    if (!g_relay) g_relay = hvnt_host_relay_create();
    if (!g_relay) return;
    const PsxLobbyMatchCaps& caps = g_lc.caps;
    const PsxLobbyMember* me = local_member();
    bool enabled = open_in_room() && caps.valid && caps.relay_host && !g_lc.launch_pending &&
                   !(me && me->spectator) && !caps.relay_via_ice;
    bool has_colon = false;
    const int port = bind_port(&has_colon);
    if (g_lc.is_host && (port == 0 || !has_colon)) enabled = false;
    HvntHostRelayRoom room{};
    room.active = enabled ? 1 : 0;
    room.is_host = g_lc.is_host;
    room.port = static_cast<uint16_t>(port);
    room.host_endpoint = g_lc.join.host_endpoint;
    room.report_sender = send_report;
    hvnt_host_relay_update(g_relay, &room);
}

void lobby_host_ice_pump(void) {
    if (!g_hub) g_hub = hvnt_host_ice_create();
    lobby_ice_expire_handover();
    if (!g_hub) return;
    const PsxLobbyMatchCaps& caps = g_lc.caps;
    const PsxLobbyMember* me = local_member();
    const bool enabled = me && me->slot >= 0 && !me->spectator && open_in_room() && !g_lc.launch_pending &&
                         !lobby_probes_suspended() && caps.valid && caps.relay_host && caps.relay_via_ice;
    HvntHostIcePeerRow peers[HVNT_HOST_ICE_PEERS];
    int count = 0;
    if (enabled && g_lc.is_host) {
        for (int i = 0; i < g_lc.member_count && count < HVNT_HOST_ICE_PEERS; ++i) {
            const PsxLobbyMember& m = g_lc.members[i];
            if (!m.player_id[0] || m.spectator || &m == me) continue;
            peers[count++] = {m.player_id, m.slot};
        }
    } else if (enabled) {
        const int host = lobby_member_index_by_id(g_lc.host_player_id);
        if (host >= 0) peers[count++] = {g_lc.members[host].player_id, g_lc.members[host].slot};
    }
    HvntHostIceRoom room{};
    room.active = enabled && (g_lc.is_host || count == 1) ? 1 : 0;
    room.is_host = g_lc.is_host;
    room.room_revision = seating_revision();
    room.peers = peers;
    room.peer_count = count;
    const PsxLobbyTurnCredentials& turn = g_lc.turn;
    room.stun_host = turn.valid && turn.stun_host[0] ? turn.stun_host : "";
    room.stun_port = static_cast<uint16_t>(turn.valid && turn.stun_port > 0 ? turn.stun_port : 3478);
    room.signal_sender = send_signal;
    room.report_sender = send_report;
    hvnt_host_ice_update(g_hub, &room);
    // In such a room the waiting room's own ICE probe stays closed: the hub's pings over its links
    // are the room's latency, which the players see and the start's input delay follows.
    for (int i = 0; room.active && i < count; ++i) {
        const int rtt = hvnt_host_ice_peer_rtt_ms(g_hub, peers[i].seat);
        if (rtt >= 0) lobby_latency_store(peers[i].seat, rtt);
    }
}

int lobby_host_ice_sig_is_ours(int type) { return hvnt_host_ice_sig_is_ours(type); }
int lobby_host_ice_exists(void) { return g_hub != nullptr; }
int lobby_host_ice_available(void) { return hvnt_host_ice_available(); }

void lobby_host_ice_push_signal(const char* player_id, int seat, int type, int flag, const char* text) {
    hvnt_host_ice_push_signal(g_hub, player_id, seat, type, flag, text);
}

HvntIceAgent* lobby_host_ice_take_completed(const char* player_id) {
    return g_hub && player_id ? hvnt_host_ice_take_completed(g_hub, player_id) : nullptr;
}

void lobby_ice_destroy_agent(HvntIceAgent* agent) {
    if (agent) hvnt_host_ice_destroy_agent(agent);
}

void lobby_host_ice_destroy(void) { hvnt_host_ice_destroy(&g_hub); }
void lobby_host_relay_leave(void) {
    if (g_relay) hvnt_host_relay_leave(g_relay);
}
void lobby_host_relay_release_port(void) {
    if (g_relay) hvnt_host_relay_release_port(g_relay);
}
void psx_lobby_host_relay_release_port(void) { lobby_host_relay_release_port(); }

int psx_lobby_host_relay_status(HvntHostRelayStatus* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof(*out));
    if (g_relay) hvnt_host_relay_status(g_relay, out);
    return out->role != 0;
}

int psx_lobby_host_ice_status(HvntHostIceStatus* out) {
    if (!out) return 0;
    std::memset(out, 0, sizeof(*out));
    if (g_hub) hvnt_host_ice_status(g_hub, out);
    return out->role != 0;
}
