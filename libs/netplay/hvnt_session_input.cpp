// hvnt_session_input.cpp — input exchange and admission: input bundles, row confirmation, delay
// changes and the admission gate (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- input bundles


namespace {

// How many ticks `a` lies after `b` (negative: before). Ticks compare by their distance, so that
// the exchange carries on across the tick counter's wrap.
int32_t ticks_after(uint32_t a, uint32_t b) { return int32_t(a - b); }

// The tick through which this side holds every input of the ring's seat, looking back from the
// newest held at most as far as a peer resends (its 64 newest ticks): a lost tick below the newest
// must hold the acknowledgement back, or the peer, which resends from the acknowledgement on, never
// sends it again. 0 while tick 0 itself is missing, which the peer reads as nothing held yet.
uint32_t held_through(const HvntPacketRing* ring) {
    const uint32_t top = hvnt_ring_highest_valid(ring);
    bool before_zero = false;  // the window reaches back past the counter's wrap
    for (uint32_t t = top - 63; t != top; ++t) {
        // Early in a session the window reaches below tick 0, to slots nothing was ever stored in.
        if (t > top && !ring->slots[t % kSlots].valid) continue;
        before_zero = before_zero || t > top;
        if (!hvnt_ring_get(ring, t, nullptr)) return t || before_zero ? t - 1 : 0;
    }
    return top;
}

}  // namespace

void send_bundle(HvntSession* s) {
    if (s->is_observer || s->state != 3 || s->input_send_suppress || state_busy(s)) return;
    const uint64_t now = now_ms(s);
    const uint32_t tip = s->sim_tick + s->committed_delay;
    if (s->bundle_sent && s->bundle_tip == tip && now - s->bundle_ms <= 7) return;

    const uint32_t slack = s->cfg.input_slack ? s->cfg.input_slack : 1;
    const uint32_t w = s->committed_delay >= slack ? s->committed_delay + 1u : slack;
    // The w ticks through the tip; early in a session the ones below tick 0 are simply not held.
    uint32_t start = tip + 1 - w;
    uint32_t first = start;
    if (s->cfg.seats == 2) {
        // Until the peer acknowledges anything, every tick the ring holds is resent: after a resync
        // the first bundles can reach a peer still on the old epoch, which drops them.
        if (!s->peer_acked) first = 0;
        else if (ticks_after(tip, s->peer_ack) > 0) first = s->peer_ack + 1;
    } else {
        bool unknown = false;
        uint32_t low = UINT32_MAX;
        for (int i = 0; i < s->cfg.seats; ++i) {
            if (i == s->cfg.local_seat || !in_mask(s, i)) continue;
            if (!s->acked_by_valid[i] || s->acked_by[i] < 0) {
                unknown = true;
                break;
            }
            const uint32_t next = uint32_t(s->acked_by[i]) + 1;
            if (next < low) low = next;
        }
        first = unknown ? 0 : (low == UINT32_MAX ? start : low);
    }
    // At most the 64 ticks through the tip go out; an acknowledgement past the tip adds none.
    const int32_t lag = ticks_after(tip, first);
    if (lag < 0) first = start;
    else if (lag > 63) first = tip - 63;
    if (ticks_after(start, first) > 0) start = first;

    const uint32_t ack_tick = held_through(&s->remote_ring[(s->cfg.local_seat + 1) % s->cfg.seats]);
    HvntInputPacket frames[HVNT_PROTO_INPUT_MAX_FRAMES];
    int32_t acks[HVNT_PROTO_ACKS_MAX];
    const bool ack_form = s->cfg.seats > 2;
    if (ack_form)
        for (int i = 0; i < s->cfg.seats; ++i) acks[i] = s->contiguous[i];
    int n = 0;
    auto flush = [&]() {
        if (n == 0) return;
        const int len =
            ack_form ? hvnt_proto_encode_input_acks(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                    s->cfg.session_id, s->wire_seat, s->rb_epoch,
                                                    ack_tick, frames, n, acks, s->cfg.seats)
                     : hvnt_proto_encode_input(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                               s->cfg.session_id, s->wire_seat, s->rb_epoch,
                                               ack_tick, frames, n);
        transmit(s, len);
        ++s->input_datagrams;
        n = 0;
    };
    for (uint32_t t = start;; ++t) {
        if (hvnt_ring_get(&s->local_ring, t, &frames[n]) && ++n == HVNT_PROTO_INPUT_MAX_FRAMES)
            flush();
        if (t == tip) break;
    }
    flush();
    s->bundle_sent = true;
    s->bundle_tip = tip;
    s->bundle_ms = now;
}

void on_input(HvntSession* s, const HvntMsg& m) {
    if (m.epoch != s->rb_epoch || m.seat >= s->cfg.seats) return;
    const int seat = m.seat;
    const bool ack_form = s->cfg.seats > 2;
    if (seat != s->cfg.local_seat) {
        HvntPacketRing* ring = &s->remote_ring[seat];
        const uint32_t slack = s->cfg.input_slack + 8u;
        const uint32_t sim = s->sim_tick;
        const int32_t reach = int32_t(s->committed_delay + slack);  // the newest tick taken, past sim
        for (int i = 0; i < m.frame_count && i < HVNT_PROTO_INPUT_MAX_FRAMES; ++i) {
            const HvntInputPacket& f = m.frames[i];
            // A frame behind the window is still taken while it fills a tick the ring lacks: in
            // rollback this side ran that tick on a prediction, and without the real input it could
            // never correct it. Copies of ticks held are dropped below, as are ticks over 64 behind
            // and a frame whose slot holds a later tick (taken before the simulation went back).
            if (s->state == 3) {
                const int32_t ahead = ticks_after(f.tick, sim);
                const bool in_range = ahead <= reach && ahead >= -int32_t(slack);
                const HvntInputPacket& held = ring->slots[f.tick % kSlots];
                if (!in_range && (ahead > reach || ahead < -64 || (held.valid && ticks_after(held.tick, f.tick) > 0)))
                    continue;
            }
            if (hvnt_ring_get(ring, f.tick, nullptr)) continue;  // the first copy stays
            hvnt_ring_store(ring, &f);
            if (ack_form)
                while (hvnt_ring_get(ring, uint32_t(s->contiguous[seat] + 1), nullptr))
                    ++s->contiguous[seat];
            Arrival& a = s->arrival[seat][f.tick % kSlots];
            a.tick = f.tick;
            a.at_ms = stamp(s);
        }
    }
    if (ack_form) {
        if (in_mask(s, seat) && m.ack_count == s->cfg.seats && s->cfg.local_seat < s->cfg.seats) {
            const int32_t v = m.acks[s->cfg.local_seat];
            if (!s->acked_by_valid[seat] ||
                (v != -1 && (s->acked_by[seat] == -1 || s->acked_by[seat] < v))) {
                s->acked_by[seat] = v;
                s->acked_by_valid[seat] = true;
            }
        }
    } else if (s->peer_acked ? ticks_after(m.ack_tick, s->peer_ack) > 0 : m.ack_tick > s->peer_ack) {
        s->peer_ack = m.ack_tick;
        s->peer_acked = true;
    }
}

// ---------------------------------------------------------------- row confirmation

namespace {

// The frame seat `seat` contributes to the row of tick t: false when it is still missing.
bool row_frame(const HvntSession* s, int seat, uint32_t t, HvntInputPacket* out) {
    if (!in_mask(s, seat)) {
        *out = neutral(t);
        return true;
    }
    const HvntPacketRing* ring = seat == s->cfg.local_seat ? &s->local_ring : &s->remote_ring[seat];
    return hvnt_ring_get(ring, t, out) != 0;
}

uint32_t row_checksum(const HvntSession* s, uint32_t t, const HvntInputPacket* row) {
    uint8_t bytes[4 + kMaxSeats * (2 + HVNT_PROTO_INPUT_MAX_PAYLOAD)];
    size_t n = 0;
    for (int i = 0; i < 4; ++i) bytes[n++] = uint8_t(t >> (8 * i));
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        const uint16_t len = row[seat].len > HVNT_PROTO_INPUT_MAX_PAYLOAD
                                 ? uint16_t(HVNT_PROTO_INPUT_MAX_PAYLOAD) : row[seat].len;
        bytes[n++] = uint8_t(len);
        bytes[n++] = 0;
        std::memcpy(bytes + n, row[seat].data, len);
        n += len;
    }
    return hvnt_checksum(bytes, n);
}

void record_desync(HvntSession* s, uint32_t t, uint32_t local, uint32_t remote) {
    if (s->desync) return;
    s->desync = true;
    s->desync_tick = t;
    s->desync_local = local;
    s->desync_remote = remote;
}

void send_confirm(HvntSession* s, LocalConfirm& c, uint64_t now) {
    const int len = hvnt_proto_encode_input_confirm(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                    s->cfg.session_id, s->wire_seat, s->rb_epoch,
                                                    c.tick, c.checksum);
    transmit(s, len);
    c.sent = true;
    c.sent_ms = now;
}

// Computes, checks and announces the local confirmation of tick t: false when a frame is missing
// or a peer confirmed another row.
bool confirm_tick(HvntSession* s, uint32_t t) {
    HvntInputPacket row[kMaxSeats];
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (!row_frame(s, seat, t, &row[seat])) return false;
    const uint32_t sum = row_checksum(s, t, row);
    LocalConfirm& c = s->local_conf[t % kSlots];
    if (!c.present || c.tick != t) c.sent = false;
    c.tick = t;
    c.checksum = sum;
    c.present = true;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat)) continue;
        const RemoteConfirm& r = s->remote_conf[t % kSlots][seat];
        if (r.present && r.tick == t && r.checksum != sum) record_desync(s, t, sum, r.checksum);
    }
    // Announced even when it differs, so that the peer finds the desync too instead of waiting
    // for a confirmation that never comes.
    const uint64_t now = now_ms(s);
    if (!c.sent || now - c.sent_ms >= 4) send_confirm(s, c, now);
    return !s->desync;
}

}  // namespace

void on_input_confirm(HvntSession* s, const HvntMsg& m) {
    if (m.epoch != s->rb_epoch || m.seat >= s->cfg.seats || m.seat == s->cfg.local_seat) return;
    RemoteConfirm& r = s->remote_conf[m.tick % kSlots][m.seat];
    r.tick = m.tick;
    r.checksum = m.row_checksum;
    r.present = true;
    const LocalConfirm& c = s->local_conf[m.tick % kSlots];
    if (c.present && c.tick == m.tick && c.checksum != m.row_checksum)
        record_desync(s, m.tick, c.checksum, m.row_checksum);
}

// ---------------------------------------------------------------- delay changes

void send_delay_sync(HvntSession* s) {
    const int len = hvnt_proto_encode_delay_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                 s->cfg.session_id, s->pending_delay,
                                                 s->pending_effective);
    transmit(s, len);
    s->last_delay_sync_ms = now_ms(s);
}

namespace {

void apply_pending_delay(HvntSession* s) {
    if (s->delay_pending && s->sim_tick >= s->pending_effective) {
        s->committed_delay = s->pending_delay;
        s->delay_pending = false;
    }
}

}  // namespace

void on_delay_sync(HvntSession* s, const HvntMsg& m) {
    uint8_t d = m.delay;
    if (d < kMinDelay) d = kMinDelay;  // a peer's value is held to the range this side accepts
    if (d > kMaxDelay) d = kMaxDelay;
    if (s->state == 3 && s->sim_tick < m.effective_tick) {
        s->delay_pending = true;
        s->pending_delay = d;
        s->pending_effective = m.effective_tick;
    } else {
        s->committed_delay = d;
        s->delay_pending = false;
    }
}

}  // namespace hvnt_session_internal

namespace hvnt_session_internal {

// ---------------------------------------------------------------- admission helpers

int stall(HvntSession* s, int kind) {
    const uint64_t now = now_ms(s);
    s->last_stall = uint32_t(kind);
    if (s->stall_count == 0) ++s->stall_episodes;
    ++s->stall_count;
    if (s->stall_start_ms == 0) s->stall_start_ms = now ? now : 1;
    s->stall_ms = uint32_t(now - s->stall_start_ms);
    if (s->stall_ms > s->stall_max_ms) s->stall_max_ms = s->stall_ms;
    return 0;
}

namespace {

bool profile_holds_admission(const HvntSession* s) {
    const ProfileAgreement& a = s->prof;
    return a.active && (a.failed || a.confirmed != a.expected);
}

// Whether this side's input of tick t is still to be sampled. A tick the ring holds has its input,
// and a tick whose slot holds a later one had it too: its input went out before a rollback took the
// simulation back past the ring's window. Sampling such a tick again would give it a second value,
// other than the one the peers already play.
bool local_unsampled(const HvntSession* s, uint32_t t) {
    return !hvnt_ring_get(&s->local_ring, t, nullptr) && !hvnt_ring_superseded(&s->local_ring, t);
}

void sample_into_ring(HvntSession* s, uint32_t sample_tick, uint32_t store_tick) {
    HvntInputPacket f;
    std::memset(&f, 0, sizeof(f));
    s->cb.sample_local(sample_tick, &f, s->cb.user);
    if (f.len > HVNT_PROTO_INPUT_MAX_PAYLOAD) f.len = HVNT_PROTO_INPUT_MAX_PAYLOAD;
    std::memset(f.data + f.len, 0, sizeof(f.data) - f.len);
    f.tick = store_tick;
    f.valid = 1;
    hvnt_ring_store(&s->local_ring, &f);
}

}  // namespace

bool silent(const HvntSession* s, uint64_t last, uint32_t timeout_ms) {
    const uint64_t now = now_ms(s);
    if (last) return now > last && now - last >= timeout_ms;
    if (s->state != 1 && s->state != 3) return false;
    const uint64_t grace = 60ull * timeout_ms > 90000 ? 60ull * timeout_ms : 90000;
    return now > s->created_ms && now - s->created_ms > grace;
}

}  // namespace hvnt_session_internal

// ================================================================ input exchange and admission

namespace {

// This side's part of the exchange toward tick t: its input for t + delay is sampled and the input
// bundle goes out, and the confirmations of the recent ticks are made or sent again (the session
// resends nothing by itself: a peer still short of a tick gets it from these repeats).
void exchange_toward(HvntSession* s, uint32_t t) {
    const uint32_t d = s->committed_delay;
    if (!s->is_observer) {
        if (local_unsampled(s, t + d)) sample_into_ring(s, t, t + d);
        send_bundle(s);
    }
    uint32_t g = d + s->cfg.input_slack + 8u;
    g = g < 16 ? 16 : (g > 64 ? 64 : g);
    const uint64_t now = now_ms(s);
    for (uint32_t k = t > g ? t - g : 0;; ++k) {
        LocalConfirm& c = s->local_conf[k % kSlots];
        if (c.present && c.tick == k) {
            if (now - c.sent_ms > 3) send_confirm(s, c, now);
        } else {
            confirm_tick(s, k);
        }
        if (k == t + d) break;
    }
}

}  // namespace

int hvnt_session_hold_at(HvntSession* s, uint32_t t) {
    if (!s || s->state != 3) return 1;
    if (s->is_observer) return 1;  // nobody waits on an observer's inputs
    exchange_toward(s, t);
    const uint32_t d = s->committed_delay;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat) || ((s->gone_mask >> seat) & 1u)) continue;
        if (!hvnt_ring_get(&s->remote_ring[seat], t + d, nullptr)) return 0;
    }
    return 1;
}

int hvnt_session_try_admit(HvntSession* s, uint32_t t) {
    if (!s) return 0;
    if (s->state != 3 || profile_holds_admission(s)) return stall(s, HVNT_STALL_NOT_RUNNING);
    if (state_busy(s)) return stall(s, HVNT_STALL_STATE_XFER);
    if (t != s->sim_tick) return stall(s, HVNT_STALL_SIM_MISMATCH);
    if (s->desync) return stall(s, HVNT_STALL_DESYNC);
    const uint32_t d = s->committed_delay;
    exchange_toward(s, t);
    if (!s->is_observer && !hvnt_ring_get(&s->local_ring, t, nullptr) && d != 0) {
        send_bundle(s);
        return stall(s, HVNT_STALL_WAIT_LOCAL_INPUT);
    }
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat)) continue;
        if (!hvnt_ring_get(&s->remote_ring[seat], t, nullptr)) {
            send_bundle(s);
            return stall(s, HVNT_STALL_WAIT_REMOTE_INPUT);
        }
    }
    HvntInputPacket row[kMaxSeats];
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        row_frame(s, seat, t, &row[seat]);
        row[seat].tick = t;
    }
    const uint32_t sum = row_checksum(s, t, row);
    if (!confirm_tick(s, t) || s->desync)
        return stall(s, s->desync ? HVNT_STALL_DESYNC : HVNT_STALL_WAIT_CONFIRM);
    const LocalConfirm& c = s->local_conf[t % kSlots];
    if (sum != c.checksum) {
        record_desync(s, t, sum, c.checksum);
        return stall(s, HVNT_STALL_DESYNC);
    }
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat)) continue;
        const RemoteConfirm& r = s->remote_conf[t % kSlots][seat];
        if (!r.present || r.tick != t || r.checksum != sum) {
            confirm_tick(s, t);
            send_bundle(s);
            return stall(s, HVNT_STALL_WAIT_CONFIRM);
        }
    }
    s->cb.publish(t, row, s->cfg.seats, s->cb.user);
    if (s->stall_start_ms != 0 && s->last_stall != 0) {
        s->stall_ms = uint32_t(now_ms(s) - s->stall_start_ms);
        if (s->stall_ms > s->stall_max_ms) s->stall_max_ms = s->stall_ms;
    } else {
        s->stall_ms = 0;
    }
    s->stall_start_ms = 0;
    ++s->admitted;
    s->last_stall = 0;
    s->stall_count = 0;
    return 1;
}

void hvnt_session_advance(HvntSession* s) {
    if (!s) return;
    ++s->sim_tick;
    apply_pending_delay(s);
}

uint32_t hvnt_session_sim_tick(const HvntSession* s) { return s ? s->sim_tick : 0; }
uint64_t hvnt_session_now_ms(const HvntSession* s) { return s ? now_ms(s) : hvnt_os_monotonic_ms(); }

void hvnt_session_set_sim_tick(HvntSession* s, uint32_t tick) {
    if (!s) return;
    s->sim_tick = tick;
    apply_pending_delay(s);
}

uint8_t hvnt_session_committed_delay(const HvntSession* s) { return s ? s->committed_delay : 0; }

int hvnt_session_request_delay_change(HvntSession* s, int delay) {
    if (!s || s->state != 3) return 0;
    const uint8_t d = uint8_t(delay < kMinDelay ? kMinDelay : (delay > kMaxDelay ? kMaxDelay : delay));
    const uint32_t effective = s->sim_tick + 2u * s->committed_delay + 8u;
    if (!s->delay_pending) {
        if (d == s->committed_delay) return 0;
        s->delay_pending = true;
        s->pending_delay = d;
        s->pending_effective = effective;
    } else if (!(s->sim_tick < s->pending_effective && d == s->pending_delay)) {
        s->pending_delay = d;
        s->pending_effective = effective;
    }
    send_delay_sync(s);
    return 1;
}

int hvnt_session_input_desync(const HvntSession* s, uint32_t* tick, uint32_t* local_checksum,
                              uint32_t* remote_checksum) {
    if (!s || !s->desync) return 0;
    if (tick) *tick = s->desync_tick;
    if (local_checksum) *local_checksum = s->desync_local;
    if (remote_checksum) *remote_checksum = s->desync_remote;
    return 1;
}

int hvnt_session_peek_input(const HvntSession* s, int seat, uint32_t tick, HvntInputPacket* out) {
    if (!s || seat < 0 || seat >= s->cfg.seats) return 0;
    return hvnt_ring_get(seat == s->cfg.local_seat ? &s->local_ring : &s->remote_ring[seat], tick,
                         out);
}

int hvnt_session_peek_remote_input(const HvntSession* s, int seat, uint32_t tick,
                                   HvntInputPacket* out) {
    if (!s || !valid_remote(s, seat)) return 0;
    if (!in_mask(s, seat)) {
        if (out) *out = neutral(tick);
        return 1;
    }
    return out ? hvnt_ring_get(&s->remote_ring[seat], tick, out) : 0;
}

int hvnt_session_remote_tip(const HvntSession* s, int seat, uint32_t* out) {
    if (!s || !valid_remote(s, seat) || !in_mask(s, seat)) return 0;
    if (out) *out = hvnt_ring_highest_valid(&s->remote_ring[seat]);
    return 1;
}

int hvnt_session_prepare_local_tip(HvntSession* s, uint32_t tick) {
    if (!s || s->state != 3 || tick != s->sim_tick) return 0;
    bool sampled = false;
    HvntInputPacket f;
    for (uint32_t t = tick;; ++t) {
        if (local_unsampled(s, t)) {
            if (!sampled) {  // one sample serves every missing tick
                std::memset(&f, 0, sizeof(f));
                s->cb.sample_local(tick, &f, s->cb.user);
                if (f.len > HVNT_PROTO_INPUT_MAX_PAYLOAD) f.len = HVNT_PROTO_INPUT_MAX_PAYLOAD;
                std::memset(f.data + f.len, 0, sizeof(f.data) - f.len);
                f.valid = 1;
                sampled = true;
            }
            f.tick = t;
            hvnt_ring_store(&s->local_ring, &f);
        }
        if (t == tick + s->committed_delay) break;
    }
    send_bundle(s);
    return 1;
}

void hvnt_session_prime_delay_inputs(HvntSession* s, const uint8_t* data, int len) {
    if (!s || !data || len < 1 || len > HVNT_PROTO_INPUT_MAX_PAYLOAD || s->state != 3) return;
    for (uint32_t k = 0; k < s->committed_delay; ++k) {
        HvntInputPacket f = neutral(s->sim_tick + k);
        f.len = uint16_t(len);
        std::memcpy(f.data, data, size_t(len));
        hvnt_ring_store(&s->local_ring, &f);
    }
    s->bundle_sent = false;
    s->input_send_suppress = false;
    send_bundle(s);
}

void hvnt_session_set_input_send_suppress(HvntSession* s, int on) {
    if (s) s->input_send_suppress = on != 0;
}

uint32_t hvnt_session_remote_arrival_age_ms(const HvntSession* s, int seat, uint32_t tick) {
    if (!s || !valid_remote(s, seat)) return 0xFFFFFFFFu;
    const Arrival& a = s->arrival[seat][tick % kSlots];
    if (a.at_ms == 0 || a.tick != tick) return 0xFFFFFFFFu;
    const uint64_t now = now_ms(s);
    return now > a.at_ms ? uint32_t(now - a.at_ms) : 0;
}

void hvnt_session_clear_remote_inputs(HvntSession* s) {
    if (!s) return;
    for (HvntPacketRing& r : s->remote_ring) hvnt_ring_clear(&r);
    s->peer_ack = 0;
    s->peer_acked = false;
    for (int i = 0; i < kMaxSeats; ++i) {
        s->acked_by_valid[i] = false;
        s->contiguous[i] = -1;
    }
}

void hvnt_session_hard_resync(HvntSession* s) {
    if (!s) return;
    hvnt_ring_clear(&s->local_ring);
    hvnt_session_clear_remote_inputs(s);
    std::memset(s->local_conf, 0, sizeof(s->local_conf));
    std::memset(s->remote_conf, 0, sizeof(s->remote_conf));
    s->desync = false;
    s->desync_tick = s->desync_local = s->desync_remote = 0;
    s->bundle_sent = false;
    s->sim_tick = 0;
    clear_rb_queues(s);
    ++s->rb_epoch;
    s->input_send_suppress = true;
    s->delay_pending = false;
}

int hvnt_session_resend_confirm(HvntSession* s, uint32_t tick) {
    if (!s || s->state != 3) return 0;
    LocalConfirm& c = s->local_conf[tick % kSlots];
    const uint64_t now = now_ms(s);
    if (!c.present || c.tick != tick || (c.sent && now - c.sent_ms < 16)) return 0;
    send_confirm(s, c, now);
    return 1;
}

const char* hvnt_admit_stall_name(int kind) {
    static const char* const names[] = {"ok",         "not_running",      "state_xfer",
                                        "sim_mismatch", "desync",         "wait_local_input",
                                        "wait_remote_input", "wait_confirm"};
    return kind >= 0 && kind < 8 ? names[kind] : "unknown";
}
