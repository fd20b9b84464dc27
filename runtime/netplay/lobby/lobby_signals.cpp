// lobby_signals.cpp — the lobby connection as the ICE signalling channel: sending signals to the
// room, the receive ring the netplay session drains, TURN credentials, the relay preferences, and
// the ICE hand-over record that carries agents connected in the waiting room into the match.
#include <cstdio>
#include <cstring>

#include "libs/netplay/hvnt_ice_agent.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {

// The agents handed from the host ICE hub to the coming match.
struct IceHubSeat {
    // The member's lobby slot, not its index in the seats array; the two differ when slots are not
    // contiguous.
    int32_t seat;
    char player_id[40];
    HvntIceAgent* agent;
};
// Holds at most one pending launch. A host fills seats, a guest fills only guest_agent, and the
// host flag says which. Until one of the take functions zeroes the record, it owns these agents
// and discard_handover destroys them.
struct IceHandover {
    int32_t ready;
    int32_t host;
    int32_t seat_count;
    IceHubSeat seats[PSX_LOBBY_MAX_SEATS];
    HvntIceAgent* guest_agent;
    char error[200];
    int64_t launched_ms;
} g_ice;

bool open_socket() { return psx_lobby_connected() && g_lc.open && g_lc.socket >= 0; }

// Signals leave at once when the connection is open, else wait in the queue. -1 when the message
// could not be written or queued, so that the sender tries again.
int send_signal_text(const char* target, int type, int flag, const char* text) {
    // Being in a room is required because the message carries the joined lobby's id. An empty
    // target is sent as an empty to_player_id.
    if (!psx_lobby_connected() || !g_lc.in_room) return -1;
    char id[88], to[88];
    static char e_text[4096];
    // Large enough for the worst case: 4095 characters of escaped text, two ids of up to 87 and
    // under 100 for the fixed JSON and both integers, so about 4370 of 4400.
    static char msg[4400];
    json_escape(g_lc.join.lobby_id, id, sizeof(id));
    json_escape(target ? target : "", to, sizeof(to));
    json_escape(text ? text : "", e_text, sizeof(e_text));
    std::snprintf(msg, sizeof(msg),
                  "{\"op\":\"signal\",\"lobby_id\":\"%s\",\"to_player_id\":\"%s\",\"type\":%d,\"flag\":%d,\"text\":\"%s\"}",
                  id, to, type, flag, e_text);
    return lobby_send(msg);
}

void clear_turn() {
    std::memset(&g_lc.turn, 0, sizeof(g_lc.turn));
    g_lc.turn_fetch_time = 0;
    g_lc.turn_requested = 0;
}

// Destroys the agents nobody has taken, then zeroes the whole record. The error text lives in that
// record, so it is copied out first and put back only when keep_error is set.
void discard_handover(bool keep_error) {
    char error[sizeof(g_ice.error)];
    lobby_copy(error, sizeof(error), g_ice.error);
    for (int i = 0; i < g_ice.seat_count; ++i) lobby_ice_destroy_agent(g_ice.seats[i].agent);
    lobby_ice_destroy_agent(g_ice.guest_agent);
    std::memset(&g_ice, 0, sizeof(g_ice));
    if (keep_error) lobby_copy(g_ice.error, sizeof(g_ice.error), error);
}

const char* member_label(const PsxLobbyMember& m) { return m.display_name[0] ? m.display_name : m.player_id; }

}  // namespace

// --- receiving ------------------------------------------------------------------------------------

void lobby_handle_signal(const LobbyJson& doc) {
    // Sorts incoming signals by type. Types 100 and 101 are dropped, host ICE types and type 102
    // go straight to their handlers, and what remains goes to the ring. Only the ring depends on
    // signal_accept, so the waiting room can connect agents while no session is listening.
    const int type = json_get_int(doc, "type", 0);
    const int flag = json_get_int(doc, "flag", 0);
    static char text[2048];
    char from[40];
    json_get_str(doc, "text", text, sizeof(text));
    json_get_str(doc, "from_player_id", from, sizeof(from));
    if (type == 100 || type == 101) return;
    if (lobby_host_ice_sig_is_ours(type)) {
        const int i = lobby_member_index_by_id(from);
        // The i < 0 test must precede the members[i] reads, since an unknown sender has no index.
        // Spectators and members without a slot are refused as well.
        if (!lobby_host_ice_exists() || i < 0 || g_lc.members[i].slot < 0 || g_lc.members[i].spectator) {
            std::fprintf(stderr, "psx_lobby: host-ice signal from \"%s\" refused (not a seated player)\n", from);
            return;
        }
        lobby_host_ice_push_signal(from, g_lc.members[i].slot, type, flag, text);
        return;
    }
    if (type == 102) {
        lobby_rtt_report(from, text);
        return;
    }
    if (!g_lc.signal_accept) return;
    // signal_tail is the next slot to write and signal_head the oldest unread one. When the ring
    // is full both point at the same slot, so this write replaces the oldest signal.
    PsxLobbySignal& s = g_lc.signals[g_lc.signal_tail];
    s.type = type;
    s.flag = flag;
    lobby_copy(s.text, sizeof(s.text), text);
    g_lc.signal_tail = (g_lc.signal_tail + 1) % PSX_LOBBY_SIGNAL_RING;
    // On a full ring the head moves along with the tail and the count stays put, so the newest
    // signals are kept in order.
    if (g_lc.signal_count == PSX_LOBBY_SIGNAL_RING) g_lc.signal_head = (g_lc.signal_head + 1) % PSX_LOBBY_SIGNAL_RING;
    else ++g_lc.signal_count;
}

int psx_lobby_send_signal(int type, int flag, const char* text) { return send_signal_text("", type, flag, text); }
int lobby_send_signal_to(const char* player_id, int type, int flag, const char* text) {
    return send_signal_text(player_id, type, flag, text);
}

// Returns 1 and removes the oldest signal, or 0 when the ring is empty. Any output pointer may be
// null, but the signal is consumed all the same.
int psx_lobby_poll_signal(int* type, int* flag, char* text, size_t size) {
    if (g_lc.signal_count == 0) return 0;
    const PsxLobbySignal& s = g_lc.signals[g_lc.signal_head];
    if (type) *type = s.type;
    if (flag) *flag = s.flag;
    if (text && size) lobby_copy(text, size, s.text);
    g_lc.signal_head = (g_lc.signal_head + 1) % PSX_LOBBY_SIGNAL_RING;
    --g_lc.signal_count;
    return 1;
}

void psx_lobby_clear_signals(void) {
    g_lc.signal_head = g_lc.signal_tail = g_lc.signal_count = 0;
}

// Returns the stored 0 or 1. Switching off stops new entries only; signals already in the ring
// stay until polled or cleared.
int psx_lobby_set_ice_signal_accept(int on) { return g_lc.signal_accept = on ? 1 : 0; }

// --- TURN credentials ----------------------------------------------------------------------------

void lobby_handle_turn_credentials(const LobbyJson& doc) {
    // Clearing first means a refused or incomplete reply leaves no earlier credentials marked
    // valid.
    clear_turn();
    if (json_get_bool(doc, "ok") != 1) {
        char error[64];
        json_get_str(doc, "error", error, sizeof(error));
        std::fprintf(stderr,
                     "psx_lobby: turn_credentials failed (%s) \u2014 online ICE requires Coturn (or "
                     "PSX_NET_TURN_* / PSX_NET_ALLOW_STUN_ONLY=1)\n",
                     error[0] ? error : "unknown");
        return;
    }
    PsxLobbyTurnCredentials& t = g_lc.turn;
    json_get_str(doc, "stun_host", t.stun_host, sizeof(t.stun_host));
    json_get_str(doc, "turn_host", t.turn_host, sizeof(t.turn_host));
    json_get_str(doc, "username", t.username, sizeof(t.username));
    json_get_str(doc, "password", t.password, sizeof(t.password));
    t.stun_port = json_get_int(doc, "stun_port", 3478);
    t.turn_port = json_get_int(doc, "turn_port", 3478);
    const LobbyJson* ttl = json_find(doc, "ttl_secs");
    // A missing or non-numeric lifetime counts as 86400 seconds, one day.
    t.ttl_secs = ttl && ttl->is_number_unsigned() ? static_cast<uint32_t>(ttl->get<uint64_t>())
                 : ttl && ttl->is_number() ? static_cast<uint32_t>(json_get_int(doc, "ttl_secs", 86400))
                 : 86400u;
    // The STUN host is optional, but relay use needs all three of these. On this path valid stays
    // 0 while the other fields remain filled, so readers must test valid and not the strings.
    if (!t.turn_host[0] || !t.username[0] || !t.password[0]) {
        std::fprintf(stderr, "psx_lobby: turn_credentials ok but incomplete fields\n");
        std::memset(t.password, 0, sizeof(t.password));
        return;
    }
    t.valid = 1;
    g_lc.turn_fetch_time = lobby_wall_secs();
    std::fprintf(stderr, "psx_lobby: turn_credentials ok stun=%s:%d turn=%s:%d user=%s ttl=%us\n",
                 t.stun_host[0] ? t.stun_host : "(none)", t.stun_port, t.turn_host, t.turn_port, t.username,
                 t.ttl_secs);
}

// Returns 0 both when the current credentials are still good and when a request was queued. The
// reply arrives later through lobby_handle_turn_credentials, and until then the old record stays
// in place.
int psx_lobby_request_turn_credentials(void) {
    if (!open_socket()) return -1;
    const PsxLobbyTurnCredentials& t = g_lc.turn;
    const int64_t now = lobby_wall_secs();
    // Renews 60 seconds early. With a ttl of 600, an age of 539 gives 599 and is reused, while 540
    // gives 600 and asks again. The now >= turn_fetch_time test matters because a clock set back
    // 30 seconds would otherwise wrap round to 30 and look fresh.
    if (t.valid && g_lc.turn_fetch_time && t.ttl_secs && now >= g_lc.turn_fetch_time &&
        static_cast<uint64_t>(now - g_lc.turn_fetch_time) + 60 < t.ttl_secs)
        return 0;
    queue_send("{\"op\":\"get_turn_credentials\"}");
    g_lc.turn_requested = 1;
    return 0;
}

// Never returns null; callers check valid. Here the full lifetime counts, without the 60 second
// margin, so credentials remain usable while their replacement is on its way. The pointer refers
// to the shared record, which a later reply or expiry changes in place.
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) {
    const PsxLobbyTurnCredentials& t = g_lc.turn;
    if (t.valid && g_lc.turn_fetch_time && t.ttl_secs) {
        const int64_t now = lobby_wall_secs();
        if (now < g_lc.turn_fetch_time || static_cast<uint64_t>(now - g_lc.turn_fetch_time) >= t.ttl_secs) clear_turn();
    }
    return &g_lc.turn;
}

int psx_lobby_set_relay_host_pref(int on) { return g_relay_host_pref = on ? 1 : 0; }
int psx_lobby_relay_host_pref(void) { return g_relay_host_pref; }
int psx_lobby_set_relay_via_ice_pref(int on) { return g_relay_via_ice_pref = on ? 1 : 0; }
int psx_lobby_relay_via_ice_pref(void) { return g_relay_via_ice_pref; }
int psx_lobby_ice_available(void) { return lobby_host_ice_available(); }

// --- ICE hand-over -----------------------------------------------------------------------------------

int lobby_ice_fill_handover(void) {
    // Agents left from an earlier launch that were never taken are destroyed here, and the old
    // error goes with them.
    discard_handover(false);
    g_ice.host = g_lc.is_host;
    g_ice.launched_ms = lobby_now_ms();
    if (!lobby_host_ice_exists()) {
        lobby_copy(g_ice.error, sizeof(g_ice.error),
                   "no ICE agents exist (this build cannot run ICE, or the room was not seated)");
    } else if (g_ice.host) {
        // The first error ends the loop, because the hand-over needs every guest or none.
        for (int i = 0; i < g_lc.member_count && !g_ice.error[0]; ++i) {
            const PsxLobbyMember& m = g_lc.members[i];
            if (!m.player_id[0] || std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
            if (m.spectator) {
                std::snprintf(g_ice.error, sizeof(g_ice.error),
                              "\"%s\" is a spectator; spectators are not on the ICE host-relay path", member_label(m));
            } else if (g_ice.seat_count >= PSX_LOBBY_MAX_SEATS) {
                // Capacity is tested before an agent is taken, so no agent is removed from the
                // host ICE side without a place to keep it.
                lobby_copy(g_ice.error, sizeof(g_ice.error), "too many guests for the ICE hub");
            } else if (HvntIceAgent* agent = lobby_host_ice_take_completed(m.player_id)) {
                // Seats are packed in member order. Guests in slots 1 and 3 land in seats[0] and
                // seats[1], with seat values 1 and 3.
                IceHubSeat& s = g_ice.seats[g_ice.seat_count++];
                s.seat = m.slot;
                lobby_copy(s.player_id, sizeof(s.player_id), m.player_id);
                s.agent = agent;
            } else {
                std::snprintf(g_ice.error, sizeof(g_ice.error), "\"%s\" (seat %d) is not connected over ICE",
                              member_label(m), m.slot);
            }
        }
        if (!g_ice.error[0] && g_ice.seat_count == 0) lobby_copy(g_ice.error, sizeof(g_ice.error), "no guest is seated");
    } else {
        g_ice.guest_agent = lobby_host_ice_take_completed(g_lc.host_player_id);
        if (!g_ice.guest_agent)
            lobby_copy(g_ice.error, sizeof(g_ice.error), "this client is not connected to the host over ICE");
    }
    // A partial result is undone: if one guest's agent was taken and the next guest is not
    // connected, the first agent is destroyed too. The message survives for
    // psx_lobby_ice_launch_error.
    if (g_ice.error[0]) {
        discard_handover(true);
        return -1;
    }
    // Set last, since the take functions and the expiry look at ready before anything else.
    g_ice.ready = 1;
    return 0;
}

// A hand-over not collected within 60 seconds is dropped, along with its agents.
void lobby_ice_expire_handover(void) {
    if (g_ice.ready && lobby_now_ms() - g_ice.launched_ms > 60000) discard_handover(false);
}

void psx_lobby_ice_discard(void) { discard_handover(true); }
void lobby_ice_clear_error(void) { g_ice.error[0] = '\0'; }
const char* psx_lobby_ice_launch_error(void) { return g_ice.error; }

// Returns the number of seats written, or -1 with the reason in the error text. Only a host's
// record qualifies.
int psx_lobby_ice_take_hub(PsxLobbyIceHubSeat* out, int capacity) {
    if (!out || capacity <= 0) return -1;
    if (g_ice.ready && g_ice.host) {
        if (capacity < g_ice.seat_count) {
            // The record stays ready here, so the caller can retry with a larger array until the
            // hand-over expires.
            std::snprintf(g_ice.error, sizeof(g_ice.error), "output array too small for %d seats", g_ice.seat_count);
            return -1;
        }
        // The count is saved because the memset below zeroes seat_count before the return.
        const int n = g_ice.seat_count;
        for (int i = 0; i < n; ++i) {
            out[i].seat = g_ice.seats[i].seat;
            lobby_copy(out[i].player_id, sizeof(out[i].player_id), g_ice.seats[i].player_id);
            out[i].agent = g_ice.seats[i].agent;
        }
        std::memset(&g_ice, 0, sizeof(g_ice));  // the agents now belong to the caller
        return n;
    }
    // An existing message, such as the cause of a failed launch, is more useful than this general
    // one and is kept.
    if (!g_ice.error[0]) lobby_copy(g_ice.error, sizeof(g_ice.error), "no ICE hub handover is pending");
    return -1;
}

HvntIceAgent* psx_lobby_ice_take_guest_agent(void) {
    if (g_ice.ready && !g_ice.host && g_ice.guest_agent) {
        HvntIceAgent* agent = g_ice.guest_agent;
        // Zeroed directly and not through discard_handover, which would destroy the agent being
        // returned.
        std::memset(&g_ice, 0, sizeof(g_ice));
        return agent;
    }
    if (!g_ice.error[0]) lobby_copy(g_ice.error, sizeof(g_ice.error), "no ICE guest handover is pending");
    return nullptr;
}

void psx_lobby_ice_destroy_agent(HvntIceAgent* agent) { lobby_ice_destroy_agent(agent); }

// The discard keeps the error text, so it is cleared separately to stop it from showing up in the
// next room.
void lobby_leave_hosting_and_ice(void) {
    lobby_host_relay_leave();
    psx_lobby_ice_discard();
    lobby_ice_clear_error();
    lobby_host_ice_destroy();
}
