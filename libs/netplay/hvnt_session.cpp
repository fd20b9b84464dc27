// hvnt_session.cpp — the netplay session's shared helpers and its lifecycle: create, start on
// each kind of link, pump, stop (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// Intervals are taken as unsigned differences of these readings, so a callback clock that steps
// back makes a gap look huge and its periodic send fire at once.
uint64_t now_ms(const HvntSession* s) {
    return s->cb.clock ? s->cb.clock(s->cb.user) : hvnt_os_monotonic_ms();
}
// Liveness stamps use 0 as "never", so a clock reading 0 is stored as 1.
uint64_t stamp(const HvntSession* s) {
    const uint64_t t = now_ms(s);
    return t ? t : 1;
}

// The range test comes first so the shift never sees a negative or oversized count.
bool in_mask(const HvntSession* s, int seat) {
    return seat >= 0 && seat < s->cfg.seats && (s->mask >> seat) & 1u;
}
// The occupancy mask is not consulted, so an empty seat below the seat count passes. For an
// observer, whose local seat equals the count, every seat in range is remote.
bool valid_remote(const HvntSession* s, int seat) {
    return seat >= 0 && seat < kMaxSeats && seat < s->cfg.seats && seat != s->cfg.local_seat;
}

// Sends the first `len` bytes of the shared buffer `tx`, so a message must go out before the next
// one is encoded. A zero or negative length, as from a failed encode, is dropped silently.
void transmit(HvntSession* s, int len) {
    if (len > 0 && s->transport.kind != HVNT_TRANSPORT_NONE)
        hvnt_transport_send(&s->transport, s->tx, size_t(len));
}
// Rollback-control datagrams carry the session's epoch so that older ones die after a resync.
int transmit_rb(HvntSession* s, int len) {
    if (len < 0) return -1;
    // Tagging works in place and returns a new length. The 0 returned below means the datagram was
    // passed on, not that it was delivered.
    len = hvnt_proto_tag_rb_epoch(s->tx, len, int(sizeof(s->tx)), s->rb_epoch);
    if (len < 0) return -1;
    transmit(s, len);
    return 0;
}

HvntInputPacket neutral(uint32_t tick) {
    HvntInputPacket p;
    std::memset(&p, 0, sizeof(p));
    p.tick = tick;
    p.valid = 1;
    return p;
}

// Local samples are stored at tick + delay, so the first ticks would never get one: with a delay
// of 3, ticks 0, 1 and 2 are filled here. Entries already in the ring are kept.
void fill_neutral_prefix(HvntSession* s) {
    for (uint32_t t = 0; t < s->committed_delay; ++t)
        if (!hvnt_ring_get(&s->local_ring, t, nullptr)) {
            const HvntInputPacket p = neutral(t);
            hvnt_ring_store(&s->local_ring, &p);
        }
}

}  // namespace hvnt_session_internal

// ================================================================ lifecycle

HvntSession* hvnt_session_create(const HvntSessionConfig* config,
                                 const HvntSessionCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->sample_local || !callbacks->publish) return nullptr;
    if (config->seats < 2 || config->seats > kMaxSeats || config->local_seat > config->seats)
        return nullptr;
    const bool observer = config->local_seat == config->seats;
    // An observer must not send under a player's seat. With 3 seats, its local seat is 3: a relay
    // seat of 2 is refused, while 0 falls back to wire seat 3.
    if (observer && config->relay_seat != 0 && config->relay_seat < config->seats) return nullptr;
    HvntSession* s = new (std::nothrow) HvntSession();
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    s->is_observer = observer;
    s->is_host = config->local_seat == 0;
    s->wire_seat = config->relay_seat ? config->relay_seat : config->local_seat;
    // Four seats give 0b1111. Configured bits above the seat count are dropped.
    const uint32_t all = (1u << config->seats) - 1u;
    s->mask = config->seat_mask ? (config->seat_mask & all) : all;
    init_transport(s);
    s->committed_delay = config->input_delay;
    // Reads the clock through the callbacks, so `cb` must be copied before this.
    s->created_ms = now_ms(s);
    for (int i = 0; i < kMaxSeats; ++i) s->contiguous[i] = -1;
    // Seat 0 is the host, so "no seat" has to be -1.
    s->rb_peer_seat = -1;
    s->last_take_seat = -1;
    s->taken = -1;
    return s;
}

void hvnt_session_destroy(HvntSession* s) {
    if (!s) return;
    release_all(s);
    // The transport goes down before the agents are released, and the record goes last because the
    // agents' emit callbacks point into it.
    hvnt_transport_shutdown(&s->transport);
    release_agents(s);
    delete s;
}

int hvnt_session_start_lan(HvntSession* s, const char* bind_text, const char* peer_text) {
    if (!s) return -1;
    // The old link is given up before the new one is tried, so a failed start does not bring it
    // back.
    release_agents(s);
    reset_link(s);
    if (hvnt_transport_start_lan(&s->transport, bind_text, peer_text) != 0) return -1;
    s->state = 1;
    return 0;
}

int hvnt_session_start_lan_hub(HvntSession* s, const char* bind_text) {
    if (!s) return -1;
    release_agents(s);
    reset_link(s);
    if (hvnt_transport_start_lan_hub(&s->transport, bind_text) != 0) return -1;
    s->state = 1;
    return 0;
}

int hvnt_session_start_ice(HvntSession* s, const HvntIceConfig* config) {
    if (!s || !config) return -1;
    release_agents(s);
    reset_link(s);
    HvntIceAgent* agent = hvnt_ice_agent_create(config, emit_single, s);
    if (!agent) return -1;
    // Gathering begins only after the session has taken the agent, since signals may then be
    // emitted. Unlike the LAN starts, nothing here sets `state` to 1: the handshake waits for the
    // agent to complete.
    use_single_agent(s, agent);
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    if (hvnt_ice_agent_start_gathering(agent) != 0) return fail_ice_start(s);
    return 0;
}

int hvnt_session_start_ice_hub(HvntSession* s, const HvntIceConfig* config, uint32_t guest_mask) {
    // Bit 0 is the host and bits above 7 are no seats: 0x06 asks for guests 1 and 2, 0x03 is
    // refused.
    if (!s || !config || guest_mask == 0 || (guest_mask & ~0xFEu)) return -1;
    release_agents(s);
    reset_link(s);
    for (int seat = 1; seat < kMaxSeats; ++seat) {
        if (!((guest_mask >> seat) & 1u)) continue;
        // The context lives in the session record, so the pointer given to the agent stays valid
        // as long as the session does.
        s->hub_ctx[seat] = HubContext{s, seat};
        s->hub_agents[seat] = hvnt_ice_agent_create(config, emit_hub, &s->hub_ctx[seat]);
        if (!s->hub_agents[seat]) return fail_ice_start(s);
    }
    if (start_hub_transport(s) != 0) return fail_ice_start(s);
    s->hub_mask = guest_mask;
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    // A second loop, so that no agent gathers until all of them exist and the transport is up.
    for (int seat = 1; seat < kMaxSeats; ++seat)
        if (s->hub_agents[seat] && hvnt_ice_agent_start_gathering(s->hub_agents[seat]) != 0)
            return fail_ice_start(s);
    return 0;
}

int hvnt_session_start_ice_hub_adopt(HvntSession* s, const HvntIceHubEntry* entries, int count) {
    if (!s || !entries || count < 1 || count > kMaxSeats - 1) return -1;
    HvntIceAgent* keep[kMaxSeats] = {};
    uint32_t mask = 0;
    // Every entry is checked before anything is changed, so a refusal here leaves the current link
    // intact. Two entries for seat 1 fail because the first has already set bit 1 of `mask`; the
    // same agent under two seats fails through `kept`.
    for (int i = 0; i < count; ++i) {
        const HvntIceHubEntry& e = entries[i];
        if (e.seat < 1 || e.seat >= kMaxSeats || !e.agent || ((mask >> e.seat) & 1u) ||
            kept(e.agent, keep, i) || hvnt_ice_agent_state(e.agent) != HVNT_ICE_COMPLETED)
            return -1;
        mask |= 1u << e.seat;
        keep[i] = e.agent;
    }
    // The session may already hold some of these agents, so they are passed as exceptions to the
    // release.
    release_agents(s, keep, count);
    reset_link(s);
    for (int i = 0; i < count; ++i) {
        const int seat = entries[i].seat;
        s->hub_ctx[seat] = HubContext{s, seat};
        s->hub_agents[seat] = entries[i].agent;
        hvnt_ice_agent_set_emit(entries[i].agent, emit_hub, &s->hub_ctx[seat]);
        hvnt_ice_agent_freeze(entries[i].agent);
    }
    if (start_hub_transport(s) != 0) {
        // The agents stay the caller's, and no longer call into this session.
        for (int i = 0; i < count; ++i) hvnt_ice_agent_set_emit(entries[i].agent, nullptr, nullptr);
        // Forgetting the pointers keeps a later release from destroying agents that belong to the
        // caller.
        for (HvntIceAgent*& a : s->hub_agents) a = nullptr;
        reset_link(s);
        return -1;
    }
    s->hub_mask = mask;
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    // 0 means "never", so liveness does not count from a stamp of the previous link.
    s->last_rx_ms = 0;
    return 0;
}

int hvnt_session_adopt_ice_agent(HvntSession* s, HvntIceAgent* agent) {
    if (!s || !agent || hvnt_ice_agent_state(agent) != HVNT_ICE_COMPLETED) return -1;
    release_agents(s, &agent, 1);
    reset_link(s);
    hvnt_ice_agent_set_emit(agent, emit_single, s);
    hvnt_ice_agent_freeze(agent);
    use_single_agent(s, agent);
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    s->last_rx_ms = 0;
    return 0;
}

void hvnt_session_push_signal(HvntSession* s, const HvntIceSignal* signal) {
    if (s && s->ice && signal) hvnt_ice_agent_push_signal(s->ice, signal);
}

int hvnt_session_push_signal_from(HvntSession* s, int seat, const HvntIceSignal* signal) {
    if (!s || !signal || seat < 1 || seat >= kMaxSeats || !s->hub_agents[seat]) return -1;
    hvnt_ice_agent_push_signal(s->hub_agents[seat], signal);
    return 0;
}

void hvnt_session_pump(HvntSession* s) {
    if (!s) return;
    ice_step(s);
    receive(s);
    handshake_step(s);
    profile_send(s);
    if (s->probe.active) drive_probe(s);
    // Alternating send and receive lets acknowledgements that arrive now release more chunks in
    // the same pump. Four passes at most keep the step short.
    for (int pass = 0; pass < 4 && any_transfer(s); ++pass) {
        drive_sender(s);
        // A finished transfer stays held until the caller releases it, so `any_transfer` alone
        // would not end the loop.
        bool finished = !s->out.active || s->out.done;
        for (const InXfer& x : s->in) finished = finished && (!x.active || x.complete);
        if (finished) break;
        receive(s);
    }
    // Input bundles stop in these phases, so a HELLO at least 250 ms after the last keeps traffic
    // reaching the peers.
    if (s->state == 3 && (s->input_send_suppress || state_busy(s)) &&
        now_ms(s) - s->last_hello_ms > 249)
        send_hello(s);
    send_bundle(s);
    // Repeated every 50 ms while the change is pending, because a single datagram can be lost.
    if (s->delay_pending && s->state == 3 && now_ms(s) - s->last_delay_sync_ms >= 50)
        send_delay_sync(s);
}

int hvnt_session_wait_recv(HvntSession* s, int timeout_ms) {
    if (!s) return 0;
    // A negative timeout would otherwise turn into an enormous sleep in the unsigned conversion
    // below.
    if (timeout_ms < 0) timeout_ms = 0;
    if (s->transport.kind == HVNT_TRANSPORT_LAN && hvnt_os_socket_valid(s->transport.socket))
        return hvnt_os_poll_recv(s->transport.socket, timeout_ms) > 0 ? 1 : 0;
    // Sleeps the full time even if a datagram arrives, so 0 on these links does not mean that
    // nothing is waiting.
    if (timeout_ms > 0) hvnt_os_sleep_micros(uint64_t(timeout_ms) * 1000);
    return 0;
}

int hvnt_session_send_bye(HvntSession* s) {
    if (!s || s->transport.kind == HVNT_TRANSPORT_NONE) return -1;
    const int len = hvnt_proto_encode_bye(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                          s->cfg.session_id, s->wire_seat);
    // BYE is not acknowledged here, so the same encoded bytes are sent three times against loss.
    // The session's state and link are left as they are.
    for (int i = 0; i < 3; ++i) transmit(s, len);
    return 0;
}

int hvnt_session_is_running(const HvntSession* s) { return s && s->state == 3; }
// For an observer this is the seat count, which is not a valid index into a published row.
int hvnt_session_local_slot(const HvntSession* s) { return s ? s->cfg.local_seat : -1; }
int hvnt_session_is_observer(const HvntSession* s) { return s && s->is_observer; }
