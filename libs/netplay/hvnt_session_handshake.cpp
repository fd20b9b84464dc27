// hvnt_session_handshake.cpp — the HELLO / READY / START handshake until the session runs
// (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- handshake

void send_hello(HvntSession* s) {
    const int len = hvnt_proto_encode_hello(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, s->wire_seat, s->cfg.seats,
                                            s->committed_delay);
    transmit(s, len);
    s->last_hello_ms = now_ms(s);
    s->hello_sent = true;
}

namespace {

// The host's HELLO goes right ahead of every START: a listening host has had no peer to send its
// earlier HELLOs to, and the guest must learn the host's delay before it starts running.
void send_start(HvntSession* s) {
    send_hello(s);
    const int len = hvnt_proto_encode_start(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, 0);
    transmit(s, len);
}

}  // namespace

// The state must be 3 before send_bundle, which returns at once in any other state, and sim_tick
// must be set because the bundle's tip is sim_tick + committed_delay.
void enter_running(HvntSession* s, uint32_t start_tick) {
    s->sim_tick = start_tick;
    s->state = 3;
    fill_neutral_prefix(s);
    send_bundle(s);
}

// Advances the link from state 1 to 2 and, on a guest, adopts the host's delay. A differing seat
// count or wire version returns before either happens, so state 1 goes on repeating HELLO.
void on_hello(HvntSession* s, const HvntMsg& m) {
    if (m.seats != s->cfg.seats) return;
    if (m.wire_version != HVNT_PROTO_WIRE_VERSION) {
        if (s->peer_wire_version == 0)
            std::fprintf(stderr,
                         "holvan-net: peer slot %u speaks wire version %u, this build %u — not "
                         "linking (update both to the same build)\n",
                         unsigned(m.seat), unsigned(m.wire_version),
                         unsigned(HVNT_PROTO_WIRE_VERSION));
        // A nonzero value also marks the mismatch as reported, so a peer sending version 0 is
        // stored as 255; otherwise its every HELLO would print again.
        s->peer_wire_version = m.wire_version ? m.wire_version : 255;
        return;
    }
    if (s->state == 1) s->state = 2;
    // The delay flows one way, from seat 0 to the guests; the host keeps its own.
    if (s->is_host || m.seat != 0) return;
    if (m.delay < kMinDelay || m.delay > kMaxDelay || m.delay == s->committed_delay) return;
    if (s->state != 3) {
        s->committed_delay = m.delay;
        // Filled again because the delay has just changed.
        fill_neutral_prefix(s);
    } else if (s->sim_tick == 0) {
        // No tick has been advanced yet, so the delay can still change even though the session
        // runs.
        s->committed_delay = m.delay;
        fill_neutral_prefix(s);
    } else {
        static bool reported = false;  // once per process: keep-alives repeat it forever
        if (!reported) {
            reported = true;
            std::fprintf(stderr,
                         "holvan-net: HELLO delay mismatch local=%u peer=%u after RUNNING — not "
                         "adopting\n",
                         unsigned(s->committed_delay), unsigned(m.delay));
        }
    }
}

void on_ready(HvntSession* s, const HvntMsg& m) {
    if (m.seat >= s->cfg.seats) return;
    s->ready[m.seat] = true;
    // handshake_step sends READY only in states 1 and 2, so one arriving after START suggests the
    // peer missed it. Each such READY triggers another START, which makes a lost datagram
    // recoverable.
    if (s->is_host && s->state == 3 && s->start_sent && in_mask(s, m.seat)) send_start(s);
}

void handshake_step(HvntSession* s) {
    const uint64_t now = now_ms(s);
    // hello_sent lets the first HELLO out at once; after one at 1000 ms, the next is due from
    // 1100.
    if (s->state == 1 && (!s->hello_sent || now - s->last_hello_ms > 99)) send_hello(s);
    if (s->state != 1 && s->state != 2) return;
    if (!s->ready_sent || now - s->last_ready_ms > 99) {
        const int len = hvnt_proto_encode_ready(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                s->cfg.session_id, s->wire_seat);
        transmit(s, len);
        s->last_ready_ms = now;
        s->ready_sent = true;
    }
    if (!s->is_observer) s->ready[s->cfg.local_seat] = true;
    bool all = true;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        // A seat outside the mask counts as ready, or the host would wait on it forever.
        if (!in_mask(s, seat)) s->ready[seat] = true;
        all = all && s->ready[seat];
    }
    if (all && s->is_host && !s->start_sent) {
        send_start(s);
        s->start_sent = true;
        enter_running(s, 0);
    }
}

}  // namespace hvnt_session_internal
