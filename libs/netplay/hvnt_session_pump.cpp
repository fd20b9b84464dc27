// hvnt_session_pump.cpp — the pump's receive loop and dispatch, the ICE agents and the links
// (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- receive loop

namespace {

void dispatch(HvntSession* s, const HvntMsg& m) {
    switch (m.type) {
    case HVNT_MSG_HELLO: on_hello(s, m); return;
    case HVNT_MSG_READY: on_ready(s, m); return;
    case HVNT_MSG_START:
        if (s->state != 3) enter_running(s, m.start_tick);
        return;
    case HVNT_MSG_BYE:
        if (m.seat == s->wire_seat) return;
        s->peer_bye = true;
        if (m.seat < kMaxSeats) s->gone_mask |= 1u << m.seat;
        return;
    case HVNT_MSG_INPUT: on_input(s, m); return;
    case HVNT_MSG_DELAY_SYNC: on_delay_sync(s, m); return;
    case HVNT_MSG_INPUT_CONFIRM: on_input_confirm(s, m); return;
    case HVNT_MSG_STATE_BEGIN: on_state_begin(s, m); return;
    case HVNT_MSG_STATE_CHUNK: on_state_chunk(s, m); return;
    case HVNT_MSG_STATE_ACK: on_state_ack(s, m); return;
    case HVNT_MSG_STATE_PROBE: on_state_probe(s, m); return;
    case HVNT_MSG_STATE_PROBE_REPLY: on_state_probe_reply(s, m); return;
    case HVNT_MSG_STATE_PROBE_DONE: on_state_probe_done(s, m); return;
    case HVNT_MSG_MODSET:
    case HVNT_MSG_MODSET_ACK:
    case HVNT_MSG_SIO_MULTI_XFER: on_side_channel(s, m); return;
    default:
        if (hvnt_proto_is_rb_control(m.type)) on_rb_control(s, m);
        return;
    }
}

}  // namespace

void receive(HvntSession* s) {
    if (s->transport.kind == HVNT_TRANSPORT_NONE) return;
    const int bound = any_transfer(s) ? kRecvPerTransfer : kRecvPerPump;
    for (int i = 0; i < bound; ++i) {
        const int n = hvnt_transport_recv(&s->transport, s->rx, sizeof(s->rx));
        if (n <= 0) return;
        HvntMsg& m = s->msg;
        if (hvnt_proto_decode(s->rx, n, s->cfg.magic, &m) != 0) continue;
        if (m.session_id != s->cfg.session_id) continue;
        hvnt_transport_accept_pending_peer(&s->transport);
        // A listening host hears a source only once it has answered the host's own datagrams (the
        // transport then adopts it): a copy of a guest's datagram sent from elsewhere moves nothing.
        if (!hvnt_transport_sender_linked(&s->transport)) continue;
        s->last_rx_ms = now_ms(s);
        ++s->rx_datagrams;
        if (m.type != HVNT_MSG_DELAY_SYNC) {
            const int seat = m.type == HVNT_MSG_START ? 0 : m.seat;
            if (seat < kMaxSeats && seat != s->wire_seat) s->seat_last_rx[seat] = stamp(s);
        }
        if (hvnt_proto_is_rb_control(m.type) && m.epoch != s->rb_epoch) continue;
        dispatch(s, m);
    }
}

}  // namespace hvnt_session_internal

namespace hvnt_session_internal {

// ---------------------------------------------------------------- ICE agents

void emit_single(const HvntIceSignal* signal, void* user) {
    const HvntSession* s = static_cast<const HvntSession*>(user);
    if (s->cb.emit_signal) s->cb.emit_signal(signal, s->cb.user);
}

// A hub agent's signals go out addressed to the guest seat it serves.
void emit_hub(const HvntIceSignal* signal, void* user) {
    const HubContext* c = static_cast<const HubContext*>(user);
    const HvntSession* s = c->session;
    if (!s->cb.emit_signal) return;
    HvntIceSignal copy = *signal;
    copy.slot = uint8_t(c->seat);
    s->cb.emit_signal(&copy, s->cb.user);
}

namespace {

int ice_send_hook(void* context, const void* data, size_t length) {
    return hvnt_ice_agent_send(static_cast<HvntIceAgent*>(context), data, length);
}
int ice_recv_hook(void* context, void* buffer, size_t capacity, size_t* length) {
    return hvnt_ice_agent_recv(static_cast<HvntIceAgent*>(context), buffer, capacity, length);
}

}  // namespace

bool kept(HvntIceAgent* a, HvntIceAgent* const* keep, int keep_count) {
    for (int i = 0; i < keep_count; ++i)
        if (keep[i] == a) return true;
    return false;
}

// Destroys every agent the session holds except those in `keep` (agents being adopted, which may
// already sit in the session's table), and leaves hub mode.
void release_agents(HvntSession* s, HvntIceAgent* const* keep, int keep_count) {
    if (s->ice && !kept(s->ice, keep, keep_count)) hvnt_ice_agent_destroy(s->ice);
    s->ice = nullptr;
    for (HvntIceAgent*& a : s->hub_agents) {
        if (a && !kept(a, keep, keep_count)) hvnt_ice_agent_destroy(a);
        a = nullptr;
    }
    s->hub_mask = 0;
}

// Datagrams go through the single agent from now on.
void use_single_agent(HvntSession* s, HvntIceAgent* agent) {
    s->ice = agent;
    s->transport.kind = HVNT_TRANSPORT_ICE;
    s->transport.single_context = agent;
    s->transport.send_hook = ice_send_hook;
    s->transport.recv_hook = ice_recv_hook;
}

int start_hub_transport(HvntSession* s) {
    void* table[kMaxSeats] = {};
    for (int seat = 1; seat < kMaxSeats; ++seat) table[seat] = s->hub_agents[seat];
    return hvnt_transport_start_ice_hub(&s->transport, ice_send_hook, ice_recv_hook, table);
}

namespace {

void mark_ice_complete(HvntSession* s) {
    if (s->ice_complete_ms == 0) s->ice_complete_ms = stamp(s);
}

// A relay-fallback time from the environment (digits alone), read at every check; anything unset,
// unparsable or outside lo..hi gives the default.
uint64_t env_ms(const EnvInt& ms, uint64_t fallback, uint64_t lo, uint64_t hi) {
    const uint64_t v = uint64_t(ms.value);
    return !ms.ok || v < lo || v > hi ? fallback : v;
}

bool known_non_relay(HvntIceAgent* a) {
    char type[16];
    hvnt_ice_agent_selected_info(a, type, sizeof(type), nullptr, 0, nullptr, 0);
    return type[0] && std::strcmp(type, "unknown") != 0 && std::strcmp(type, "relay") != 0;
}

// A single agent with a TURN server whose direct path fails or stalls restarts once as
// relay-only, so that both sides gather relayed candidates and meet through the relay.
void relay_fallback_check(HvntSession* s) {
    HvntIceAgent* a = s->ice;
    if (hvnt_ice_agent_relay_fallback_done(a) || hvnt_ice_agent_is_force_relay(a) ||
        !hvnt_ice_agent_has_turn(a))
        return;
    const EnvNetplaySwitches& env = vessik_env_record().netplay;
    if (env.hvnt_ice_no_relay_fallback.on) return;
    const uint64_t fallback_ms = env_ms(env.hvnt_ice_relay_fallback_ms, 5000, 2000, 60000);
    const uint64_t private_ms = env_ms(env.hvnt_ice_relay_private_ms, 2500, 1000, 30000);
    const uint64_t dead_ms = env_ms(env.hvnt_ice_relay_dead_ms, 6000, 2000, 30000);
    const uint64_t now = now_ms(s);
    const uint64_t elapsed = now > s->ice_start_ms ? now - s->ice_start_ms : 0;
    const uint64_t early_ms = private_ms < fallback_ms ? private_ms : fallback_ms;
    const bool private_only = hvnt_ice_agent_remote_only_private(a) != 0;
    const int st = hvnt_ice_agent_state(a);
    bool fall = false;
    if (st == HVNT_ICE_FAILED) {
        fall = true;
    } else if (st == HVNT_ICE_CONNECTED || st == HVNT_ICE_COMPLETED) {
        // Connected, yet nothing ever came through a direct pair: the path is dead.
        fall = s->last_rx_ms == 0 && s->ice_complete_ms != 0 && now >= s->ice_complete_ms &&
               now - s->ice_complete_ms >= dead_ms && known_non_relay(a);
    } else {
        fall = (private_only && elapsed >= early_ms) || elapsed >= fallback_ms;
    }
    if (!fall) return;
    if (private_only)
        std::fprintf(stderr,
                     "hvnt_ice: TURN fallback with RFC1918-only remotes so far — restarting "
                     "force_relay so both sides can gather typ relay (early=%llums stall=%llums)\n",
                     (unsigned long long)early_ms, (unsigned long long)fallback_ms);
    else
        std::fprintf(stderr,
                     "hvnt_ice: TURN fallback after host/STUN stall (%llums) — restarting "
                     "force_relay\n",
                     (unsigned long long)fallback_ms);
    std::fflush(stderr);
    if (hvnt_ice_agent_restart_force_relay(a) != 0) return;
    s->ice_start_ms = now;
    s->ice_complete_ms = 0;
    s->state = 0;
}

}  // namespace

// The agents' part of the pump: their queued signals go out, completed agents are frozen, and the
// handshake begins once the link is complete.
void ice_step(HvntSession* s) {
    if (s->hub_mask) {
        bool any = false, all = true;
        for (int seat = 1; seat < kMaxSeats; ++seat) {
            HvntIceAgent* a = s->hub_agents[seat];
            if (!a) continue;
            any = true;
            hvnt_ice_agent_poll(a);
            if (hvnt_ice_agent_state(a) == HVNT_ICE_COMPLETED) hvnt_ice_agent_freeze(a);
            else all = false;
        }
        if (any && all && s->state == 0) {
            s->state = 1;
            mark_ice_complete(s);
        }
    }
    if (s->ice) {
        if (s->state != 3) relay_fallback_check(s);
        hvnt_ice_agent_poll(s->ice);
        const bool complete = hvnt_ice_agent_state(s->ice) == HVNT_ICE_COMPLETED;
        // With a TURN server the agent stays open to a peer's relay restart until data flows.
        if (complete && (!hvnt_ice_agent_has_turn(s->ice) || s->last_rx_ms != 0))
            hvnt_ice_agent_freeze(s->ice);
        if (complete && s->state == 0) {
            s->state = 1;
            mark_ice_complete(s);
        }
    }
}

// ---------------------------------------------------------------- links

namespace {

uint64_t transport_clock(void* user) { return now_ms(static_cast<const HvntSession*>(user)); }

}  // namespace

// Fresh transport state that times the link simulator by the session clock.
void init_transport(HvntSession* s) {
    hvnt_transport_init(&s->transport);
    if (s->cb.clock) hvnt_transport_set_clock(&s->transport, transport_clock, s);
}

// A new start replaces the live transport (closing its socket) and restarts the handshake.
void reset_link(HvntSession* s) {
    hvnt_transport_shutdown(&s->transport);
    init_transport(s);
    s->state = 0;
    s->hello_sent = s->ready_sent = false;
    s->last_hello_ms = s->last_ready_ms = 0;
}

// A failed ICE start leaves no agent and no link behind.
int fail_ice_start(HvntSession* s) {
    release_agents(s);
    reset_link(s);
    return -1;
}

}  // namespace hvnt_session_internal
