// hvnt_session.cpp — the netplay session: handshake, pump, input exchange and admission, the
// rollback control channel, profile agreement, liveness and statistics (see hvnt_session.h).
#include "libs/netplay/hvnt_session.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <new>

#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_transport.h"
#include "runtime/config/env/env_switches.h"
#include "vessik_byte_order.h"

namespace {

constexpr int kSlots = HVNT_RING_SLOTS;
constexpr int kMaxSeats = 8;
constexpr int kRbQueue = 32;
constexpr int kCommitQueue = 256;
constexpr int kSioQueue = 32;
constexpr int kRecvPerPump = 64;
constexpr int kRecvPerTransfer = 512;
constexpr int kMaxDelay = 20;
constexpr int kMinDelay = 2;

// A first-in first-out queue in a fixed array; `at(0)` is the oldest entry.
template <typename T, int N>
struct Fifo {
    T items[N];
    int head = 0;
    int count = 0;
    bool full() const { return count == N; }
    T& at(int i) { return items[(head + i) % N]; }
    void push(const T& v) {
        if (full()) pop();
        items[(head + count) % N] = v;
        ++count;
    }
    void pop() {
        if (count == 0) return;
        head = (head + 1) % N;
        --count;
    }
    void clear() { head = count = 0; }
};

struct RbSync {
    int seat;
    uint32_t w0, w1, w2, w3;
    uint8_t seat_byte, kind, flags;
};
struct RbSeal {
    int seat;
    uint32_t epoch_id, base_tick, target_tick, first_row;
    uint8_t slot;
    uint16_t count;
    HvntSealRowWire rows[HVNT_PROTO_SEAL_ROWS_MAX];
};
struct RbBaseline {
    int seat;
    uint32_t epoch_id, load_tick, digest0, ready, digest1, digest2;
};
struct RbPost {
    int seat;
    uint32_t epoch_id, tip, digest0, digest1;
    uint8_t flag;
};
struct RbCommit {
    int seat;
    uint32_t tick, digest;
};
struct RbResolved {
    int seat;
    uint32_t tick;
};
struct SioEntry {
    uint8_t tag;
    uint32_t value;
    uint16_t h0, h1;
};

struct LocalConfirm {
    uint32_t tick, checksum;
    bool present;
    uint64_t sent_ms;
    bool sent;
};
struct RemoteConfirm {
    uint32_t tick, checksum;
    bool present;
};
struct Arrival {
    uint32_t tick;
    uint64_t at_ms;  // 0 = none
};

struct ProfileAgreement {
    bool active, failed;
    uint32_t profile_id;
    uint32_t expected, reported, confirmed, acked;
    bool chosen_set;
    uint32_t chosen, hash;
    HvntSessionProfile seat[kMaxSeats];
    bool dirty;
    uint64_t last_send_ms;
};

constexpr uint32_t kXferMax = 8u * 1024u * 1024u;
constexpr uint32_t kChunk = HVNT_PROTO_CHUNK_MAX;
constexpr uint32_t kChunksMax = (kXferMax + kChunk - 1) / kChunk;  // 7,490
constexpr int kOutbound = 8;                                       // `taken` of the outbound one

struct OutXfer {
    bool active, done;
    uint8_t kind, sub;
    uint32_t id, total, checksum;
    uint8_t* data;
    uint32_t receivers;
    uint32_t acked[kMaxSeats];
    uint64_t progress_ms[kMaxSeats];
    uint32_t send_pos;
    uint64_t last_burst_ms, last_begin_ms, last_log_ms, start_ms;
    bool begin_sent;
    uint32_t logged_low;
    uint32_t cwnd, burst, timeout;
};

struct InXfer {
    bool active, complete;
    uint8_t kind, sub;
    uint32_t id, total, checksum, contiguous;
    uint8_t* buffer;
    uint64_t last_ack_ms, start_ms;
    uint8_t bitmap[(kChunksMax + 7) / 8];
};

struct LastBegin {
    bool present, finished;
    uint32_t id, total, checksum;
    uint8_t kind, sub;
    uint64_t last_repeat_ms;
};

struct Probe {
    bool active, outbound;
    uint32_t targets, replied, matched;
    bool awaiting_answer, answer, keep_answering, busy;
    uint8_t kind, sub;
    uint32_t size, hash;
    uint64_t last_send_ms;
};

struct FinishedProbe {
    bool present;
    uint8_t kind, sub;
    uint32_t size, hash;
};

// What a hub agent's emit callback gets: the session and the guest seat the agent serves.
struct HubContext {
    HvntSession* session;
    int seat;
};

}  // namespace

struct HvntSession {
    HvntSessionConfig cfg;
    HvntSessionCallbacks cb;
    bool is_host, is_observer;
    uint8_t wire_seat;
    uint32_t mask;  // occupied seats (never 0)

    HvntTransport transport;
    HvntIceAgent* ice;                    // the single agent
    HvntIceAgent* hub_agents[kMaxSeats];  // ICE hub: guest seats 1..7
    HubContext hub_ctx[kMaxSeats];
    uint32_t hub_mask;  // non-zero: ICE hub
    uint64_t ice_start_ms;
    uint64_t ice_complete_ms;  // 0 = not complete yet
    int state;
    bool ready[kMaxSeats];
    bool start_sent;
    uint64_t last_hello_ms, last_ready_ms;
    bool hello_sent, ready_sent;
    int peer_wire_version;

    // liveness
    uint64_t created_ms, last_rx_ms;
    bool peer_bye;
    uint64_t seat_last_rx[kMaxSeats];
    uint32_t gone_mask;
    uint32_t rx_datagrams;

    // inputs
    HvntPacketRing local_ring;
    HvntPacketRing remote_ring[kMaxSeats];
    uint32_t sim_tick;
    uint8_t committed_delay;
    bool delay_pending;
    uint8_t pending_delay;
    uint32_t pending_effective;
    uint64_t last_delay_sync_ms;
    int32_t contiguous[kMaxSeats];
    int32_t acked_by[kMaxSeats];
    bool acked_by_valid[kMaxSeats];
    uint32_t peer_ack;
    // The peer acknowledged one of our ticks since the last resync. Its acknowledgement is the tick
    // through which it holds all of ours, so 0 cannot tell "holds tick 0" from "holds nothing".
    bool peer_acked;
    bool bundle_sent;
    uint32_t bundle_tip;
    uint64_t bundle_ms;
    LocalConfirm local_conf[kSlots];
    RemoteConfirm remote_conf[kSlots][kMaxSeats];
    bool desync;
    uint32_t desync_tick, desync_local, desync_remote;
    Arrival arrival[kMaxSeats][kSlots];
    bool input_send_suppress;
    uint32_t last_stall, stall_count, admitted, stall_episodes;
    uint64_t stall_start_ms;
    uint32_t stall_ms, stall_max_ms;
    uint32_t input_datagrams;

    // rollback control
    int16_t rb_epoch;
    int32_t rb_peer_seat;
    int32_t last_take_seat;
    uint32_t rb_ctrl_dropped;
    Fifo<RbCommit, kCommitQueue> commits;
    Fifo<RbSync, kRbQueue> syncs;
    Fifo<RbSeal, kRbQueue> seals;
    Fifo<RbBaseline, kRbQueue> baselines;
    Fifo<RbPost, kRbQueue> posts;
    Fifo<RbResolved, kRbQueue> resolved;
    char modset[HVNT_PROTO_MODSET_TEXT_MAX + 1];
    bool modset_pending;
    char modset_ack[kMaxSeats][HVNT_PROTO_MODSET_ACK_TEXT_MAX + 1];
    uint8_t modset_ack_status[kMaxSeats];
    uint32_t modset_ack_pending;
    Fifo<SioEntry, kSioQueue> sio;

    ProfileAgreement prof;

    // state transfers and probes
    OutXfer out;
    InXfer in[kMaxSeats];
    LastBegin last_begin[kMaxSeats];
    int taken;
    bool busy;
    uint32_t xfer_counter;
    uint32_t learned_cwnd, learned_burst;
    Probe probe;
    FinishedProbe finished_probe;

    uint8_t tx[HVNT_PROTO_MAX_DATAGRAM];
    uint8_t rx[HVNT_PROTO_MAX_DATAGRAM];
    HvntMsg msg;
};

namespace {

uint64_t now_ms(const HvntSession* s) {
    return s->cb.clock ? s->cb.clock(s->cb.user) : hvnt_os_monotonic_ms();
}
// Liveness stamps use 0 as "never", so a clock reading 0 is stored as 1.
uint64_t stamp(const HvntSession* s) {
    const uint64_t t = now_ms(s);
    return t ? t : 1;
}

bool in_mask(const HvntSession* s, int seat) {
    return seat >= 0 && seat < s->cfg.seats && (s->mask >> seat) & 1u;
}
bool valid_remote(const HvntSession* s, int seat) {
    return seat >= 0 && seat < kMaxSeats && seat < s->cfg.seats && seat != s->cfg.local_seat;
}

void transmit(HvntSession* s, int len) {
    if (len > 0 && s->transport.kind != HVNT_TRANSPORT_NONE)
        hvnt_transport_send(&s->transport, s->tx, size_t(len));
}
// Rollback-control datagrams carry the session's epoch so that older ones die after a resync.
int transmit_rb(HvntSession* s, int len) {
    if (len < 0) return -1;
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

void fill_neutral_prefix(HvntSession* s) {
    for (uint32_t t = 0; t < s->committed_delay; ++t)
        if (!hvnt_ring_get(&s->local_ring, t, nullptr)) {
            const HvntInputPacket p = neutral(t);
            hvnt_ring_store(&s->local_ring, &p);
        }
}

// ---------------------------------------------------------------- input bundles

bool state_busy(const HvntSession* s);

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

void apply_pending_delay(HvntSession* s) {
    if (s->delay_pending && s->sim_tick >= s->pending_effective) {
        s->committed_delay = s->pending_delay;
        s->delay_pending = false;
    }
}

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

// ---------------------------------------------------------------- handshake

void send_hello(HvntSession* s) {
    const int len = hvnt_proto_encode_hello(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, s->wire_seat, s->cfg.seats,
                                            s->committed_delay);
    transmit(s, len);
    s->last_hello_ms = now_ms(s);
    s->hello_sent = true;
}

// The host's HELLO goes right ahead of every START: a listening host has had no peer to send its
// earlier HELLOs to, and the guest must learn the host's delay before it starts running.
void send_start(HvntSession* s) {
    send_hello(s);
    const int len = hvnt_proto_encode_start(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, 0);
    transmit(s, len);
}

void enter_running(HvntSession* s, uint32_t start_tick) {
    s->sim_tick = start_tick;
    s->state = 3;
    fill_neutral_prefix(s);
    send_bundle(s);
}

void on_hello(HvntSession* s, const HvntMsg& m) {
    if (m.seats != s->cfg.seats) return;
    if (m.wire_version != HVNT_PROTO_WIRE_VERSION) {
        if (s->peer_wire_version == 0)
            std::fprintf(stderr,
                         "holvan-net: peer slot %u speaks wire version %u, this build %u — not "
                         "linking (update both to the same build)\n",
                         unsigned(m.seat), unsigned(m.wire_version),
                         unsigned(HVNT_PROTO_WIRE_VERSION));
        s->peer_wire_version = m.wire_version ? m.wire_version : 255;
        return;
    }
    if (s->state == 1) s->state = 2;
    if (s->is_host || m.seat != 0) return;
    if (m.delay < kMinDelay || m.delay > kMaxDelay || m.delay == s->committed_delay) return;
    if (s->state != 3) {
        s->committed_delay = m.delay;
        fill_neutral_prefix(s);
    } else if (s->sim_tick == 0) {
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
    if (s->is_host && s->state == 3 && s->start_sent && in_mask(s, m.seat)) send_start(s);
}

void handshake_step(HvntSession* s) {
    const uint64_t now = now_ms(s);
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
        if (!in_mask(s, seat)) s->ready[seat] = true;
        all = all && s->ready[seat];
    }
    if (all && s->is_host && !s->start_sent) {
        send_start(s);
        s->start_sent = true;
        enter_running(s, 0);
    }
}

// ---------------------------------------------------------------- rollback control channel

void report_drop(HvntSession* s, const char* type) {
    ++s->rb_ctrl_dropped;
    if (s->rb_ctrl_dropped == 1 || s->rb_ctrl_dropped % 64 == 0)
        std::fprintf(stderr,
                     "holvan_net: %s dropped -- episode-control queue full (%d entries, %u "
                     "dropped this session); the host is not draining rb_* messages between "
                     "pumps\n",
                     type, kRbQueue, s->rb_ctrl_dropped);
}

// Queues `v` in an epoch-keyed queue: full queues first give up entries of older episodes.
template <typename T>
void push_epoch_keyed(HvntSession* s, Fifo<T, kRbQueue>& q, const T& v, const char* type) {
    while (q.full() && int32_t(q.at(0).epoch_id - v.epoch_id) < 0) q.pop();
    if (q.full()) {
        report_drop(s, type);
        return;
    }
    q.push(v);
}

void on_rb_sync(HvntSession* s, const HvntMsg& m);  // profile agreement kinds, below

void on_rb_control(HvntSession* s, const HvntMsg& m) {
    const int seat = m.seat;
    if (seat == s->wire_seat) return;
    const bool peer_filtered = s->rb_peer_seat >= 0 && seat != s->rb_peer_seat;
    switch (m.type) {
    case HVNT_MSG_RB_SYNC: {
        if (m.kind == 7 || m.kind == 8) {
            on_rb_sync(s, m);
            return;
        }
        if (peer_filtered) return;
        const RbSync v{seat, m.w0, m.w1, m.w2, m.w3, m.seat_byte, m.kind, m.flags};
        for (int i = 0; i < s->syncs.count; ++i) {
            const RbSync& q = s->syncs.at(i);
            if (q.seat == v.seat && q.w0 == v.w0 && q.w1 == v.w1 && q.w2 == v.w2 &&
                q.w3 == v.w3 && q.seat_byte == v.seat_byte && q.kind == v.kind &&
                q.flags == v.flags)
                return;
        }
        if (s->syncs.full()) {
            report_drop(s, "RB_SYNC");
            return;
        }
        s->syncs.push(v);
        return;
    }
    case HVNT_MSG_RB_SEAL_ROWS: {
        const uint16_t count = m.row_count > HVNT_PROTO_SEAL_ROWS_MAX
                                   ? uint16_t(HVNT_PROTO_SEAL_ROWS_MAX) : m.row_count;
        for (int i = 0; i < s->seals.count; ++i) {
            const RbSeal& q = s->seals.at(i);
            if (q.seat == seat && q.epoch_id == m.epoch_id && q.base_tick == m.base_tick &&
                q.target_tick == m.target_tick && q.slot == m.slot && q.first_row == m.first_row &&
                q.count == count)
                return;
        }
        RbSeal v;
        v.seat = seat;
        v.epoch_id = m.epoch_id;
        v.base_tick = m.base_tick;
        v.target_tick = m.target_tick;
        v.first_row = m.first_row;
        v.slot = m.slot;
        v.count = count;
        std::memcpy(v.rows, m.rows, sizeof(HvntSealRowWire) * count);
        push_epoch_keyed(s, s->seals, v, "RB_SEAL_ROWS");
        return;
    }
    case HVNT_MSG_RB_BASELINE: {
        if (peer_filtered) return;
        for (int i = 0; i < s->baselines.count; ++i) {
            RbBaseline& q = s->baselines.at(i);
            if (q.seat == seat && q.epoch_id == m.epoch_id && q.load_tick == m.load_tick) {
                q.digest0 = m.digest0;
                q.ready = m.ready;
                q.digest1 = m.digest1;
                q.digest2 = m.digest2;
                return;
            }
        }
        const RbBaseline v{seat, m.epoch_id, m.load_tick, m.digest0, m.ready, m.digest1, m.digest2};
        push_epoch_keyed(s, s->baselines, v, "RB_BASELINE");
        return;
    }
    case HVNT_MSG_RB_POST: {
        if (peer_filtered) return;
        for (int i = 0; i < s->posts.count; ++i) {
            RbPost& q = s->posts.at(i);
            if (q.seat == seat && q.epoch_id == m.epoch_id && q.tip == m.tip) {
                q.digest0 = m.digest0;
                q.digest1 = m.digest1;
                q.flag = m.flag;
                return;
            }
        }
        const RbPost v{seat, m.epoch_id, m.tip, m.digest0, m.digest1, m.flag};
        push_epoch_keyed(s, s->posts, v, "RB_POST");
        return;
    }
    case HVNT_MSG_RB_FRAME_COMMIT:
        s->commits.push(RbCommit{seat, m.tick, m.digest});  // a full queue forgets the oldest
        return;
    case HVNT_MSG_RB_RESOLVED: {
        for (int i = 0; i < s->resolved.count; ++i) {
            RbResolved& q = s->resolved.at(i);
            if (q.seat == seat) {
                if (int32_t(m.resolved_tick - q.tick) > 0) q.tick = m.resolved_tick;
                return;
            }
        }
        if (s->resolved.full()) {
            report_drop(s, "RB_RESOLVED");
            return;
        }
        s->resolved.push(RbResolved{seat, m.resolved_tick});
        return;
    }
    default:
        return;
    }
}

void on_side_channel(HvntSession* s, const HvntMsg& m) {
    if (m.seat == s->wire_seat) return;
    switch (m.type) {
    case HVNT_MSG_MODSET: {
        const size_t n = m.text_len > HVNT_PROTO_MODSET_TEXT_MAX ? HVNT_PROTO_MODSET_TEXT_MAX
                                                                 : m.text_len;
        std::memcpy(s->modset, m.text, n);
        s->modset[n] = '\0';
        s->modset_pending = true;
        return;
    }
    case HVNT_MSG_MODSET_ACK: {
        if (m.seat >= kMaxSeats) return;
        const size_t n = m.text_len > HVNT_PROTO_MODSET_ACK_TEXT_MAX
                             ? HVNT_PROTO_MODSET_ACK_TEXT_MAX : m.text_len;
        std::memcpy(s->modset_ack[m.seat], m.text, n);
        s->modset_ack[m.seat][n] = '\0';
        s->modset_ack_status[m.seat] = m.status;
        s->modset_ack_pending |= 1u << m.seat;
        return;
    }
    case HVNT_MSG_SIO_MULTI_XFER:
        s->sio.push(SioEntry{m.tag, m.value, m.h0, m.h1});
        return;
    default:
        return;
    }
}

void clear_rb_queues(HvntSession* s) {
    s->commits.clear();
    s->syncs.clear();
    s->seals.clear();
    s->baselines.clear();
    s->posts.clear();
    s->resolved.clear();
}

// ---------------------------------------------------------------- profile agreement

void profile_choose(HvntSession* s) {
    ProfileAgreement& a = s->prof;
    if (a.reported != a.expected || a.chosen_set) return;
    uint32_t common = UINT32_MAX;
    for (int i = 0; i < kMaxSeats; ++i)
        if ((a.expected >> i) & 1u) common &= a.seat[i].caps;
    if (!(common & 1u)) {
        a.failed = true;
        return;
    }
    uint32_t chosen = 0;
    for (int b = 31; b > 0; --b)
        if ((common >> b) & 1u) {
            chosen = uint32_t(b);
            break;
        }
    uint8_t bytes[4 * 3 + kMaxSeats * 4 * 5 + 4];
    size_t n = 0;
    vessik_put_le32(bytes + n, a.profile_id), n += 4;
    vessik_put_le32(bytes + n, s->cfg.seats), n += 4;
    vessik_put_le32(bytes + n, a.expected), n += 4;
    for (int i = 0; i < kMaxSeats; ++i) {
        if (!((a.expected >> i) & 1u)) continue;
        const HvntSessionProfile& p = a.seat[i];
        for (uint32_t v : {uint32_t(i), p.word0, p.word1, p.caps, p.tag}) vessik_put_le32(bytes + n, v), n += 4;
    }
    vessik_put_le32(bytes + n, chosen), n += 4;
    a.chosen = chosen;
    a.hash = hvnt_checksum(bytes, n);
    a.chosen_set = true;
    a.confirmed = a.acked = 1u << s->cfg.local_seat;
    a.dirty = true;
}

void profile_send(HvntSession* s) {
    ProfileAgreement& a = s->prof;
    if (s->state != 3 || !a.active || a.failed) return;
    if (!a.dirty && a.acked == a.expected) return;
    const uint64_t now = now_ms(s);
    if (!a.dirty && now - a.last_send_ms <= 99) return;
    const HvntSessionProfile& own = a.seat[s->cfg.local_seat];
    transmit_rb(s, hvnt_proto_encode_rb_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                             s->cfg.session_id, s->wire_seat, a.profile_id,
                                             own.word0, own.word1, own.caps, uint8_t(own.tag), 7,
                                             0));
    if (a.chosen_set)
        transmit_rb(s, hvnt_proto_encode_rb_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                 s->cfg.session_id, s->wire_seat, a.profile_id,
                                                 a.chosen, a.hash, a.confirmed, 0, 8, 0));
    a.dirty = false;
    a.last_send_ms = now;
}

void on_rb_sync(HvntSession* s, const HvntMsg& m) {
    ProfileAgreement& a = s->prof;
    const int t = m.seat;
    if (!a.active || a.failed || t >= s->cfg.seats || t == s->cfg.local_seat ||
        !((a.expected >> t) & 1u))
        return;
    if (m.w0 != a.profile_id || m.flags != 0) {
        a.failed = true;
        return;
    }
    if (m.kind == 7) {
        const HvntSessionProfile p{m.w1, m.w2, m.w3, m.seat_byte};
        if (!(p.caps & 1u)) {
            a.failed = true;
            return;
        }
        if ((a.reported >> t) & 1u) {
            const HvntSessionProfile& q = a.seat[t];
            if (q.word0 != p.word0 || q.word1 != p.word1 || q.caps != p.caps || q.tag != p.tag)
                a.failed = true;
            return;
        }
        a.seat[t] = p;
        a.reported |= 1u << t;
        profile_choose(s);
        return;
    }
    if (a.reported != a.expected) return;  // confirmations before every record are resent later
    if (m.w1 == a.chosen && m.w2 == a.hash && m.seat_byte == 0 && ((m.w3 >> t) & 1u) &&
        (m.w3 & ~a.expected) == 0) {
        if (!((a.confirmed >> t) & 1u)) {
            a.confirmed |= 1u << t;
            a.dirty = true;
        }
        if ((m.w3 >> s->cfg.local_seat) & 1u) a.acked |= 1u << t;
    } else {
        a.failed = true;
    }
}

// ---------------------------------------------------------------- state transfer and probes

bool is_ice(const HvntSession* s) {
    return s->transport.kind == HVNT_TRANSPORT_ICE || s->transport.kind == HVNT_TRANSPORT_ICE_HUB;
}

bool any_inbound(const HvntSession* s) {
    for (const InXfer& x : s->in)
        if (x.active) return true;
    return false;
}
bool any_transfer(const HvntSession* s) { return s->out.active || any_inbound(s); }

bool probe_busy(const HvntSession* s) {
    const Probe& p = s->probe;
    if (!p.active || !p.busy) return false;
    return p.outbound ? p.replied != p.targets : true;
}

// Transfers and probes hold input sending and admission while they run.
bool state_busy(const HvntSession* s) { return any_transfer(s) || probe_busy(s); }

void refresh_busy(HvntSession* s) { s->busy = state_busy(s); }

uint32_t default_receivers(const HvntSession* s, uint8_t kind) {
    if (kind == 5) return 1u;
    if (s->rb_peer_seat >= 0) {
        const int p = s->rb_peer_seat;
        return valid_remote(s, p) && in_mask(s, p) ? 1u << p : 0u;
    }
    uint32_t r = 0;
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (seat != s->cfg.local_seat && in_mask(s, seat)) r |= 1u << seat;
    return r;
}

bool state_from_ok(const HvntSession* s, int seat) {
    return seat != s->wire_seat && (s->rb_peer_seat < 0 || seat == s->rb_peer_seat);
}

void release_out(HvntSession* s) {
    std::free(s->out.data);
    std::memset(&s->out, 0, sizeof(s->out));
    if (s->taken == kOutbound) s->taken = -1;
}

void release_in(HvntSession* s, int seat) {
    InXfer& x = s->in[seat];
    if (x.complete && s->last_begin[seat].present && s->last_begin[seat].id == x.id)
        s->last_begin[seat].finished = true;
    std::free(x.buffer);
    std::memset(&x, 0, sizeof(x));
    if (s->taken == seat) s->taken = -1;
}

void link_params(HvntSession* s) {
    OutXfer& o = s->out;
    if (is_ice(s)) {
        o.cwnd = s->learned_cwnd < 32768 ? 32768 : (s->learned_cwnd > 262144 ? 262144 : s->learned_cwnd);
        o.burst = s->learned_burst < 16 ? 16 : (s->learned_burst > 64 ? 64 : s->learned_burst);
        o.timeout = 80;
    } else {
        o.cwnd = 262144;
        o.burst = 128;
        o.timeout = 40;
    }
}

void send_state_begin(HvntSession* s) {
    OutXfer& o = s->out;
    transmit(s, hvnt_proto_encode_state_begin(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                              s->cfg.session_id, s->wire_seat, o.kind, o.sub, o.id,
                                              o.total, o.checksum));
    o.last_begin_ms = now_ms(s);
    o.begin_sent = true;
}

void send_state_ack(HvntSession* s, uint32_t id, uint32_t acked) {
    transmit(s, hvnt_proto_encode_state_ack(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, s->wire_seat, id, acked));
}

uint32_t receivers_low(const HvntSession* s) {
    const OutXfer& o = s->out;
    uint32_t low = o.total;
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if ((o.receivers >> seat) & 1u) {
            const uint32_t a = o.acked[seat] > o.total ? o.total : o.acked[seat];
            if (a < low) low = a;
        }
    return low;
}

void out_done(HvntSession* s) {
    OutXfer& o = s->out;
    o.done = true;
    if (is_ice(s)) {
        if (o.cwnd > s->learned_cwnd) s->learned_cwnd = o.cwnd;
        if (o.burst > s->learned_burst) s->learned_burst = o.burst;
    }
}

void drive_sender(HvntSession* s) {
    OutXfer& o = s->out;
    if (!o.active || o.done || !o.data) return;
    if (o.cwnd == 0) link_params(s);
    const uint64_t now = now_ms(s);
    bool none_acked = false;
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (((o.receivers >> seat) & 1u) && o.acked[seat] == 0) none_acked = true;
    if (none_acked && (!o.begin_sent || now - o.last_begin_ms >= (is_ice(s) ? 80u : 40u)))
        send_state_begin(s);
    const uint32_t low = receivers_low(s);
    if (low >= o.total) {
        out_done(s);
        return;
    }
    for (int seat = 0; seat < kMaxSeats; ++seat) {
        if (!((o.receivers >> seat) & 1u) || o.acked[seat] >= o.total) continue;
        const uint64_t since = o.progress_ms[seat] ? o.progress_ms[seat] : o.start_ms;
        if (now - since < o.timeout) continue;
        const bool went_back = o.acked[seat] < o.send_pos;
        if (went_back) o.send_pos = o.acked[seat];
        o.progress_ms[seat] = now;
        if (is_ice(s) && (went_back || o.acked[seat] == low)) {
            o.timeout = o.timeout + 20 > 180 ? 180 : o.timeout + 20;
            o.cwnd = o.cwnd / 2 < 16384 ? 8192 : o.cwnd / 2;
            o.burst = o.burst / 2 < 8 ? 4 : o.burst / 2;
            if (s->learned_cwnd > o.cwnd) s->learned_cwnd = o.cwnd;
            if (s->learned_burst > o.burst) s->learned_burst = o.burst;
        }
    }
    if (o.send_pos < low) o.send_pos = low;
    const uint32_t limit = low + o.cwnd < o.total ? low + o.cwnd : o.total;
    for (uint32_t k = 0; k < o.burst && o.send_pos < limit; ++k) {
        const uint32_t n = o.total - o.send_pos < kChunk ? o.total - o.send_pos : kChunk;
        transmit(s, hvnt_proto_encode_state_chunk(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                  s->cfg.session_id, s->wire_seat, o.id,
                                                  o.send_pos, o.data + o.send_pos, int(n)));
        o.send_pos += n;
    }
    o.last_burst_ms = now;
    if (low != o.logged_low || now - o.last_log_ms > 499) {
        const uint64_t elapsed = now > o.start_ms ? now - o.start_ms : 1;
        int count = 0, complete = 0;
        for (int seat = 0; seat < kMaxSeats; ++seat)
            if ((o.receivers >> seat) & 1u) {
                ++count;
                if (o.acked[seat] >= o.total) ++complete;
            }
        char extra[64] = "";
        if (count > 1)
            std::snprintf(extra, sizeof(extra), " rcv_done=%d/%d mask=0x%02x", complete, count,
                          unsigned(o.receivers));
        std::fprintf(stderr,
                     "hvnt_state: xfer_id=%u op=%u %u/%u acked (%u KiB/s) cwnd=%u chunks=%u "
                     "to=%ums%s%s\n",
                     o.id, unsigned(o.kind), low, o.total,
                     unsigned(uint64_t(low) * 1000 / elapsed / 1024), o.cwnd, o.burst, o.timeout,
                     is_ice(s) ? " (ice)" : "", extra);
        o.logged_low = low;
        o.last_log_ms = now;
    }
}

void on_state_ack(HvntSession* s, const HvntMsg& m) {
    OutXfer& o = s->out;
    const int seat = m.seat;
    if (!o.active || m.xfer_id != o.id || seat >= kMaxSeats || !((o.receivers >> seat) & 1u) ||
        !state_from_ok(s, seat))
        return;
    const uint32_t value = m.acked > o.total ? o.total : m.acked;
    if (value <= o.acked[seat]) return;
    const uint32_t low_before = receivers_low(s);
    o.acked[seat] = value;
    o.progress_ms[seat] = now_ms(s);
    o.last_burst_ms = 0;
    if (receivers_low(s) > low_before && is_ice(s)) {
        o.cwnd = o.cwnd + 8192 > 262144 ? 262144 : o.cwnd + 8192;
        o.burst = o.burst + 2 > 64 ? 64 : o.burst + 2;
        o.timeout = o.timeout < 45 ? 40 : o.timeout - 5;
    }
    if (!o.done && receivers_low(s) >= o.total) out_done(s);
}

// Which of two transfer ids from one seat is newer: guest ids (bit 30) count in 24 bits.
bool id_is_newer(uint32_t now_id, uint32_t old_id) {
    const bool guest = (now_id & 0x40000000u) && (old_id & 0x40000000u);
    const uint32_t mod_mask = guest ? 0xFFFFFFu : 0x3FFFFFFFu;
    const uint32_t half = guest ? (1u << 23) : (1u << 29);
    const uint32_t diff = (now_id - old_id) & mod_mask;
    return diff != 0 && diff < half;
}

void on_state_begin(HvntSession* s, const HvntMsg& m) {
    const int seat = m.seat;
    if (seat >= kMaxSeats || !state_from_ok(s, seat)) return;
    const bool guest_kind = m.kind == 5;
    if (guest_kind ? (s->cfg.local_seat != 0 || seat == 0) : s->cfg.local_seat == 0) return;
    if (m.total_size == 0 || m.total_size > kXferMax || m.xfer_id == 0) return;
    LastBegin& lb = s->last_begin[seat];
    InXfer& x = s->in[seat];
    if (lb.present) {
        if (m.xfer_id == lb.id) {
            if (m.total_size != lb.total || m.data_checksum != lb.checksum || m.kind != lb.kind ||
                m.sub != lb.sub)
                return;
            if (lb.finished) send_state_ack(s, m.xfer_id, lb.total);
            else if (x.active && x.id == m.xfer_id) send_state_ack(s, m.xfer_id, x.contiguous);
            return;
        }
        if (!id_is_newer(m.xfer_id, lb.id)) return;
    }
    Probe& p = s->probe;
    if (p.active && (!p.outbound || p.targets == (1u << seat))) std::memset(&p, 0, sizeof(p));
    if (s->out.active && s->out.receivers == (1u << seat)) release_out(s);
    release_in(s, seat);
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(m.total_size, 1));
    if (!buffer) {
        refresh_busy(s);
        return;
    }
    x.active = true;
    x.kind = m.kind;
    x.sub = m.sub;
    x.id = m.xfer_id;
    x.total = m.total_size;
    x.checksum = m.data_checksum;
    x.buffer = buffer;
    x.start_ms = now_ms(s);
    lb = LastBegin{true, false, m.xfer_id, m.total_size, m.data_checksum, m.kind, m.sub, 0};
    s->busy = true;
    send_state_ack(s, x.id, 0);
    x.last_ack_ms = now_ms(s);
}

void on_state_chunk(HvntSession* s, const HvntMsg& m) {
    const int seat = m.seat;
    if (seat >= kMaxSeats || !state_from_ok(s, seat)) return;
    InXfer& x = s->in[seat];
    const uint64_t now = now_ms(s);
    if (!x.active || !x.buffer || x.id != m.xfer_id) {
        LastBegin& lb = s->last_begin[seat];
        if (lb.present && lb.finished && lb.id == m.xfer_id && now - lb.last_repeat_ms >= 20) {
            send_state_ack(s, lb.id, lb.total);
            lb.last_repeat_ms = now;
        }
        return;
    }
    // Only whole chunks at chunk boundaries inside the blob are taken, so a chunk can neither
    // write past the buffer nor overwrite bytes an earlier chunk already delivered.
    const uint64_t end = uint64_t(m.offset) + m.chunk_len;
    if (m.chunk_len == 0 || end > x.total || m.offset % kChunk != 0) return;
    const uint32_t index = m.offset / kChunk;
    const uint32_t expected = x.total - m.offset < kChunk ? x.total - m.offset : kChunk;
    if (m.chunk_len != expected) return;
    if (!((x.bitmap[index / 8] >> (index % 8)) & 1u)) {
        std::memcpy(x.buffer + m.offset, m.chunk, m.chunk_len);
        x.bitmap[index / 8] |= uint8_t(1u << (index % 8));
    }
    if (x.complete) {  // the sender may have lost the full acknowledgement
        send_state_ack(s, x.id, x.total);
        x.last_ack_ms = now;
        return;
    }
    uint32_t chunks = (x.contiguous + kChunk - 1) / kChunk;
    while (chunks < kChunksMax && uint64_t(chunks) * kChunk < x.total &&
           ((x.bitmap[chunks / 8] >> (chunks % 8)) & 1u))
        ++chunks;
    const uint64_t bytes = uint64_t(chunks) * kChunk;
    const uint32_t before = x.contiguous;
    x.contiguous = bytes < x.total ? uint32_t(bytes) : x.total;
    if (is_ice(s) || now - x.last_ack_ms > 3 || x.contiguous == x.total) {
        send_state_ack(s, x.id, x.contiguous);
        x.last_ack_ms = now;
    }
    if (x.contiguous == x.total && before != x.total) {
        if (hvnt_checksum(x.buffer, x.total) == x.checksum) {
            x.complete = true;
        } else {
            x.contiguous = 0;
            std::memset(x.bitmap, 0, sizeof(x.bitmap));
        }
        send_state_ack(s, x.id, x.contiguous);
    }
}

void send_probe(HvntSession* s) {
    Probe& p = s->probe;
    transmit(s, hvnt_proto_encode_state_probe_ex(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                 s->cfg.session_id, s->wire_seat, p.kind, p.sub,
                                                 p.size, p.hash, uint8_t(p.replied)));
    p.last_send_ms = now_ms(s);
}

void send_probe_reply(HvntSession* s) {
    Probe& p = s->probe;
    transmit(s, hvnt_proto_encode_state_probe_reply(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                    s->cfg.session_id, s->wire_seat, p.kind, p.sub,
                                                    p.answer, p.size, p.hash));
    p.last_send_ms = now_ms(s);
}

void send_probe_done(HvntSession* s, const FinishedProbe& f) {
    transmit(s, hvnt_proto_encode_state_probe_done(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                   s->cfg.session_id, s->wire_seat, f.kind, f.sub,
                                                   f.size, f.hash));
}

void drive_probe(HvntSession* s) {
    Probe& p = s->probe;
    const uint64_t now = now_ms(s);
    if (p.outbound && p.replied != p.targets && now - p.last_send_ms >= 8) send_probe(s);
    if (!p.outbound && p.keep_answering && now - p.last_send_ms >= 50) send_probe_reply(s);
}

void on_state_probe(HvntSession* s, const HvntMsg& m) {
    if (s->is_host || m.seat == s->wire_seat || !state_from_ok(s, m.seat)) return;
    if (s->wire_seat < 8 && ((m.skip_mask >> s->wire_seat) & 1u)) return;
    if (any_transfer(s)) return;
    Probe& p = s->probe;
    const bool same = p.active && !p.outbound && p.kind == m.kind && p.sub == m.sub &&
                      p.size == m.size && p.hash == m.hash;
    if (same && !p.awaiting_answer) {
        send_probe_reply(s);
        return;
    }
    std::memset(&p, 0, sizeof(p));
    p.active = true;
    p.awaiting_answer = true;
    p.kind = m.kind;
    p.sub = m.sub;
    p.size = m.size;
    p.hash = m.hash;
    p.busy = m.size != 0;
    refresh_busy(s);
}

void on_state_probe_reply(HvntSession* s, const HvntMsg& m) {
    Probe& p = s->probe;
    const int seat = m.seat;
    if (seat >= kMaxSeats || !state_from_ok(s, seat)) return;
    if (p.active && p.outbound && ((p.targets >> seat) & 1u) && p.kind == m.kind &&
        p.sub == m.sub && p.size == m.size && p.hash == m.hash) {
        p.replied |= 1u << seat;
        if (m.match) p.matched |= 1u << seat;
        else p.matched &= ~(1u << seat);
        return;
    }
    const FinishedProbe& f = s->finished_probe;
    if (!p.active && m.match && f.present && f.kind == m.kind && f.sub == m.sub &&
        f.size == m.size && f.hash == m.hash)
        send_probe_done(s, f);
}

void on_state_probe_done(HvntSession* s, const HvntMsg& m) {
    Probe& p = s->probe;
    if (!state_from_ok(s, m.seat)) return;
    if (p.active && !p.outbound && p.keep_answering && p.kind == m.kind && p.sub == m.sub &&
        p.size == m.size && p.hash == m.hash) {
        std::memset(&p, 0, sizeof(p));
        refresh_busy(s);
    }
}

void release_all(HvntSession* s) {
    for (int seat = 0; seat < kMaxSeats; ++seat) release_in(s, seat);
    release_out(s);
}

// ---------------------------------------------------------------- receive loop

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

bool silent(const HvntSession* s, uint64_t last, uint32_t timeout_ms) {
    const uint64_t now = now_ms(s);
    if (last) return now > last && now - last >= timeout_ms;
    if (s->state != 1 && s->state != 3) return false;
    const uint64_t grace = 60ull * timeout_ms > 90000 ? 60ull * timeout_ms : 90000;
    return now > s->created_ms && now - s->created_ms > grace;
}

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

int ice_send_hook(void* context, const void* data, size_t length) {
    return hvnt_ice_agent_send(static_cast<HvntIceAgent*>(context), data, length);
}
int ice_recv_hook(void* context, void* buffer, size_t capacity, size_t* length) {
    return hvnt_ice_agent_recv(static_cast<HvntIceAgent*>(context), buffer, capacity, length);
}

bool kept(HvntIceAgent* a, HvntIceAgent* const* keep, int keep_count) {
    for (int i = 0; i < keep_count; ++i)
        if (keep[i] == a) return true;
    return false;
}

// Destroys every agent the session holds except those in `keep` (agents being adopted, which may
// already sit in the session's table), and leaves hub mode.
void release_agents(HvntSession* s, HvntIceAgent* const* keep = nullptr, int keep_count = 0) {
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

void mark_ice_complete(HvntSession* s) {
    if (s->ice_complete_ms == 0) s->ice_complete_ms = stamp(s);
}

// A relay-fallback time from the environment, read at every check; anything unset, unparsable or
// outside lo..hi gives the default.
uint64_t env_ms(const char* name, uint64_t fallback, uint64_t lo, uint64_t hi) {
    const char* text = vessik_env_text(name);
    if (!text || !*text) return fallback;
    uint64_t v = 0;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9' || v > hi) return fallback;
        v = v * 10 + uint64_t(*p - '0');
    }
    return v < lo || v > hi ? fallback : v;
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
    const char* off = vessik_env_text("HVNT_ICE_NO_RELAY_FALLBACK");
    if (off && off[0] && off[0] != '0') return;
    const uint64_t fallback_ms = env_ms("HVNT_ICE_RELAY_FALLBACK_MS", 5000, 2000, 60000);
    const uint64_t private_ms = env_ms("HVNT_ICE_RELAY_PRIVATE_MS", 2500, 1000, 30000);
    const uint64_t dead_ms = env_ms("HVNT_ICE_RELAY_DEAD_MS", 6000, 2000, 30000);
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

uint64_t transport_clock(void* user) { return now_ms(static_cast<const HvntSession*>(user)); }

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

}  // namespace

// ================================================================ lifecycle

HvntSession* hvnt_session_create(const HvntSessionConfig* config,
                                 const HvntSessionCallbacks* callbacks) {
    if (!config || !callbacks || !callbacks->sample_local || !callbacks->publish) return nullptr;
    if (config->seats < 2 || config->seats > kMaxSeats || config->local_seat > config->seats)
        return nullptr;
    const bool observer = config->local_seat == config->seats;
    if (observer && config->relay_seat != 0 && config->relay_seat < config->seats) return nullptr;
    HvntSession* s = new (std::nothrow) HvntSession();
    if (!s) return nullptr;
    s->cfg = *config;
    s->cb = *callbacks;
    s->is_observer = observer;
    s->is_host = config->local_seat == 0;
    s->wire_seat = config->relay_seat ? config->relay_seat : config->local_seat;
    const uint32_t all = (1u << config->seats) - 1u;
    s->mask = config->seat_mask ? (config->seat_mask & all) : all;
    init_transport(s);
    s->committed_delay = config->input_delay;
    s->created_ms = now_ms(s);
    for (int i = 0; i < kMaxSeats; ++i) s->contiguous[i] = -1;
    s->rb_peer_seat = -1;
    s->last_take_seat = -1;
    s->taken = -1;
    return s;
}

void hvnt_session_destroy(HvntSession* s) {
    if (!s) return;
    release_all(s);
    hvnt_transport_shutdown(&s->transport);
    release_agents(s);
    delete s;
}

int hvnt_session_start_lan(HvntSession* s, const char* bind_text, const char* peer_text) {
    if (!s) return -1;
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
    use_single_agent(s, agent);
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    if (hvnt_ice_agent_start_gathering(agent) != 0) return fail_ice_start(s);
    return 0;
}

int hvnt_session_start_ice_hub(HvntSession* s, const HvntIceConfig* config, uint32_t guest_mask) {
    if (!s || !config || guest_mask == 0 || (guest_mask & ~0xFEu)) return -1;
    release_agents(s);
    reset_link(s);
    for (int seat = 1; seat < kMaxSeats; ++seat) {
        if (!((guest_mask >> seat) & 1u)) continue;
        s->hub_ctx[seat] = HubContext{s, seat};
        s->hub_agents[seat] = hvnt_ice_agent_create(config, emit_hub, &s->hub_ctx[seat]);
        if (!s->hub_agents[seat]) return fail_ice_start(s);
    }
    if (start_hub_transport(s) != 0) return fail_ice_start(s);
    s->hub_mask = guest_mask;
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
    for (int seat = 1; seat < kMaxSeats; ++seat)
        if (s->hub_agents[seat] && hvnt_ice_agent_start_gathering(s->hub_agents[seat]) != 0)
            return fail_ice_start(s);
    return 0;
}

int hvnt_session_start_ice_hub_adopt(HvntSession* s, const HvntIceHubEntry* entries, int count) {
    if (!s || !entries || count < 1 || count > kMaxSeats - 1) return -1;
    HvntIceAgent* keep[kMaxSeats] = {};
    uint32_t mask = 0;
    for (int i = 0; i < count; ++i) {
        const HvntIceHubEntry& e = entries[i];
        if (e.seat < 1 || e.seat >= kMaxSeats || !e.agent || ((mask >> e.seat) & 1u) ||
            kept(e.agent, keep, i) || hvnt_ice_agent_state(e.agent) != HVNT_ICE_COMPLETED)
            return -1;
        mask |= 1u << e.seat;
        keep[i] = e.agent;
    }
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
        for (HvntIceAgent*& a : s->hub_agents) a = nullptr;
        reset_link(s);
        return -1;
    }
    s->hub_mask = mask;
    s->ice_start_ms = now_ms(s);
    s->ice_complete_ms = 0;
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
    for (int pass = 0; pass < 4 && any_transfer(s); ++pass) {
        drive_sender(s);
        bool finished = !s->out.active || s->out.done;
        for (const InXfer& x : s->in) finished = finished && (!x.active || x.complete);
        if (finished) break;
        receive(s);
    }
    if (s->state == 3 && (s->input_send_suppress || state_busy(s)) &&
        now_ms(s) - s->last_hello_ms > 249)
        send_hello(s);
    send_bundle(s);
    if (s->delay_pending && s->state == 3 && now_ms(s) - s->last_delay_sync_ms >= 50)
        send_delay_sync(s);
}

int hvnt_session_wait_recv(HvntSession* s, int timeout_ms) {
    if (!s) return 0;
    if (timeout_ms < 0) timeout_ms = 0;
    if (s->transport.kind == HVNT_TRANSPORT_LAN && hvnt_os_socket_valid(s->transport.socket))
        return hvnt_os_poll_recv(s->transport.socket, timeout_ms) > 0 ? 1 : 0;
    if (timeout_ms > 0) hvnt_os_sleep_micros(uint64_t(timeout_ms) * 1000);
    return 0;
}

int hvnt_session_send_bye(HvntSession* s) {
    if (!s || s->transport.kind == HVNT_TRANSPORT_NONE) return -1;
    const int len = hvnt_proto_encode_bye(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                          s->cfg.session_id, s->wire_seat);
    for (int i = 0; i < 3; ++i) transmit(s, len);
    return 0;
}

int hvnt_session_is_running(const HvntSession* s) { return s && s->state == 3; }
int hvnt_session_local_slot(const HvntSession* s) { return s ? s->cfg.local_seat : -1; }
int hvnt_session_is_observer(const HvntSession* s) { return s && s->is_observer; }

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

// ================================================================ rollback control channel

namespace {
bool can_send_rb(const HvntSession* s) { return s && s->state == 3; }
}  // namespace

int hvnt_session_send_rb_sync(HvntSession* s, uint32_t w0, uint32_t w1, uint32_t w2, uint32_t w3,
                              uint8_t seat_byte, uint8_t kind, uint8_t flags) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_sync(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                    s->cfg.session_id, s->wire_seat, w0, w1, w2,
                                                    w3, seat_byte, kind, flags));
}

int hvnt_session_send_rb_seal_rows(HvntSession* s, uint32_t epoch_id, uint32_t base_tick,
                                   uint32_t target_tick, uint8_t slot, uint32_t first_row,
                                   const HvntInputFrame* rows, int count) {
    if (!can_send_rb(s) || !rows || count < 0) return -1;
    if (count > HVNT_PROTO_SEAL_ROWS_MAX) count = HVNT_PROTO_SEAL_ROWS_MAX;
    HvntSealRowWire wire[HVNT_PROTO_SEAL_ROWS_MAX];
    for (int i = 0; i < count; ++i) {
        const HvntInputFrame& f = rows[i];
        uint8_t* b = wire[i].bytes;
        vessik_put_le16(b, f.buttons);
        b[2] = uint8_t(f.lx);
        b[3] = uint8_t(f.ly);
        b[4] = f.mode;
        b[5] = f.predicted;
        b[6] = f.present;
        b[7] = f.rx;
        b[8] = f.ry;
    }
    return transmit_rb(s, hvnt_proto_encode_rb_seal_rows(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                         s->cfg.session_id, s->wire_seat,
                                                         epoch_id, base_tick, target_tick, slot,
                                                         first_row, wire, count));
}

int hvnt_session_send_rb_baseline(HvntSession* s, uint32_t epoch_id, uint32_t load_tick,
                                  uint32_t digest0, uint32_t ready, uint32_t digest1,
                                  uint32_t digest2) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_baseline(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                        s->cfg.session_id, s->wire_seat, epoch_id,
                                                        load_tick, digest0, ready, digest1,
                                                        digest2));
}

int hvnt_session_send_rb_post(HvntSession* s, uint32_t epoch_id, uint32_t tip, uint32_t digest0,
                              uint32_t digest1, int flag) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_post(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                    s->cfg.session_id, s->wire_seat, epoch_id, tip,
                                                    digest0, digest1, flag));
}

int hvnt_session_send_rb_frame_commit(HvntSession* s, uint32_t tick, uint32_t digest) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_frame_commit(s->tx, int(sizeof(s->tx)),
                                                            s->cfg.magic, s->cfg.session_id,
                                                            s->wire_seat, tick, digest));
}

int hvnt_session_send_rb_resolved(HvntSession* s, uint32_t resolved_tick) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_resolved(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                        s->cfg.session_id, s->wire_seat,
                                                        resolved_tick));
}

#define HVNT_OUT(p, v) \
    do {               \
        if (p) *(p) = (v); \
    } while (0)

int hvnt_session_take_rb_sync(HvntSession* s, uint32_t* w0, uint32_t* w1, uint32_t* w2,
                              uint32_t* w3, uint8_t* seat_byte, uint8_t* kind, uint8_t* flags) {
    if (!s || s->syncs.count == 0) return 0;
    const RbSync v = s->syncs.at(0);
    s->syncs.pop();
    HVNT_OUT(w0, v.w0);
    HVNT_OUT(w1, v.w1);
    HVNT_OUT(w2, v.w2);
    HVNT_OUT(w3, v.w3);
    HVNT_OUT(seat_byte, v.seat_byte);
    HVNT_OUT(kind, v.kind);
    HVNT_OUT(flags, v.flags);
    s->last_take_seat = v.seat;
    return 1;
}

int hvnt_session_take_rb_seal_rows(HvntSession* s, uint32_t* epoch_id, uint32_t* base_tick,
                                   uint32_t* target_tick, uint8_t* slot, uint32_t* first_row,
                                   HvntInputFrame* rows, int* count) {
    if (!s || s->seals.count == 0) return 0;
    const RbSeal& v = s->seals.at(0);
    HVNT_OUT(epoch_id, v.epoch_id);
    HVNT_OUT(base_tick, v.base_tick);
    HVNT_OUT(target_tick, v.target_tick);
    HVNT_OUT(slot, v.slot);
    HVNT_OUT(first_row, v.first_row);
    HVNT_OUT(count, int(v.count));
    if (rows)
        for (int i = 0; i < v.count; ++i) {
            const uint8_t* b = v.rows[i].bytes;
            HvntInputFrame& f = rows[i];
            std::memset(&f, 0, sizeof(f));
            f.tick = v.first_row + uint32_t(i);
            f.buttons = vessik_le16(b);
            f.lx = int8_t(b[2]);
            f.ly = int8_t(b[3]);
            f.mode = b[4];
            f.predicted = b[5];
            f.present = b[6];
            f.rx = b[7];
            f.ry = b[8];
        }
    s->last_take_seat = v.seat;
    s->seals.pop();
    return 1;
}

int hvnt_session_take_rb_baseline(HvntSession* s, uint32_t* epoch_id, uint32_t* load_tick,
                                  uint32_t* digest0, uint32_t* ready, uint32_t* digest1,
                                  uint32_t* digest2) {
    if (!s || s->baselines.count == 0) return 0;
    const RbBaseline v = s->baselines.at(0);
    s->baselines.pop();
    HVNT_OUT(epoch_id, v.epoch_id);
    HVNT_OUT(load_tick, v.load_tick);
    HVNT_OUT(digest0, v.digest0);
    HVNT_OUT(ready, v.ready);
    HVNT_OUT(digest1, v.digest1);
    HVNT_OUT(digest2, v.digest2);
    s->last_take_seat = v.seat;
    return 1;
}

int hvnt_session_take_rb_post(HvntSession* s, uint32_t* epoch_id, uint32_t* tip,
                              uint32_t* digest0, uint32_t* digest1, uint8_t* flag) {
    if (!s || s->posts.count == 0) return 0;
    const RbPost v = s->posts.at(0);
    s->posts.pop();
    HVNT_OUT(epoch_id, v.epoch_id);
    HVNT_OUT(tip, v.tip);
    HVNT_OUT(digest0, v.digest0);
    HVNT_OUT(digest1, v.digest1);
    HVNT_OUT(flag, v.flag);
    s->last_take_seat = v.seat;
    return 1;
}

int hvnt_session_take_rb_frame_commit(HvntSession* s, uint32_t* tick, uint32_t* digest) {
    if (!s || s->commits.count == 0) return 0;
    const RbCommit v = s->commits.at(0);
    s->commits.pop();
    HVNT_OUT(tick, v.tick);
    HVNT_OUT(digest, v.digest);
    s->last_take_seat = v.seat;
    return 1;
}

int hvnt_session_take_rb_resolved(HvntSession* s, uint32_t* resolved_tick) {
    if (!s || s->resolved.count == 0) return 0;
    const RbResolved v = s->resolved.at(0);
    s->resolved.pop();
    HVNT_OUT(resolved_tick, v.tick);
    s->last_take_seat = v.seat;
    return 1;
}

int hvnt_session_rb_last_take_from(const HvntSession* s) { return s ? s->last_take_seat : -1; }
uint32_t hvnt_session_rb_ctrl_dropped(const HvntSession* s) { return s ? s->rb_ctrl_dropped : 0; }
int16_t hvnt_session_rb_epoch(const HvntSession* s) { return s ? s->rb_epoch : 0; }

void hvnt_session_set_rb_peer_slot(HvntSession* s, int seat) {
    if (s) s->rb_peer_seat = seat < 0 ? -1 : seat;
}

int hvnt_session_send_modset(HvntSession* s, const char* text) {
    if (!s || s->state != 3 || !text) return -1;
    const int len = hvnt_proto_encode_modset(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                             s->cfg.session_id, s->wire_seat, text);
    if (len < 0) return -1;
    transmit(s, len);
    return 0;
}

int hvnt_session_take_modset(HvntSession* s, char* buffer, size_t capacity) {
    if (!s || !s->modset_pending || !buffer) return 0;
    const size_t n = std::strlen(s->modset);
    if (n >= capacity) return 0;  // stays pending: the caller can ask again with room for it
    std::memcpy(buffer, s->modset, n + 1);
    s->modset_pending = false;
    return 1;
}

int hvnt_session_send_modset_ack(HvntSession* s, uint8_t status, const char* text) {
    if (!s || s->state != 3) return -1;
    const int len = hvnt_proto_encode_modset_ack(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                 s->cfg.session_id, s->wire_seat, status, text);
    if (len < 0) return -1;
    transmit(s, len);
    return 0;
}

int hvnt_session_take_modset_ack(HvntSession* s, uint8_t* status, char* buffer, size_t capacity) {
    if (!s || s->modset_ack_pending == 0) return 0;
    int seat = 0;
    while (!((s->modset_ack_pending >> seat) & 1u)) ++seat;
    s->modset_ack_pending &= ~(1u << seat);
    s->last_take_seat = seat;
    HVNT_OUT(status, s->modset_ack_status[seat]);
    if (buffer && capacity > 0) {
        size_t n = std::strlen(s->modset_ack[seat]);
        if (n > capacity - 1) n = capacity - 1;
        std::memcpy(buffer, s->modset_ack[seat], n);
        buffer[n] = '\0';
    }
    return 1;
}

int hvnt_session_send_sio_multi_xfer(HvntSession* s, uint8_t tag, uint32_t value, uint16_t h0,
                                     uint16_t h1) {
    if (!s || s->transport.kind == HVNT_TRANSPORT_NONE || (s->state != 2 && s->state != 3))
        return -1;
    const int len = hvnt_proto_encode_sio_multi_xfer(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                     s->cfg.session_id, s->wire_seat, tag, value,
                                                     h0, h1);
    if (len < 0) return -1;
    transmit(s, len);
    transmit(s, len);
    return 0;
}

int hvnt_session_poll_sio_multi_xfer(HvntSession* s, uint8_t* tag, uint32_t* value, uint16_t* h0,
                                     uint16_t* h1) {
    if (!s || s->sio.count == 0) return 0;
    const SioEntry v = s->sio.at(0);
    s->sio.pop();
    HVNT_OUT(tag, v.tag);
    HVNT_OUT(value, v.value);
    HVNT_OUT(h0, v.h0);
    HVNT_OUT(h1, v.h1);
    return 1;
}

// ================================================================ profile agreement

int hvnt_session_profiles_begin(HvntSession* s, uint32_t profile_id,
                                const HvntSessionProfile* profile) {
    if (!s || !profile || profile_id == 0 || !(profile->caps & 1u) || profile->tag >= 256 ||
        s->is_observer || s->prof.active || s->cfg.local_seat > 7 ||
        !in_mask(s, s->cfg.local_seat) || s->state != 0 || s->sim_tick != 0)
        return -1;
    ProfileAgreement& a = s->prof;
    a.active = true;
    a.profile_id = profile_id;
    a.expected = s->mask & 0xFFu;
    a.seat[s->cfg.local_seat] = *profile;
    a.reported = 1u << s->cfg.local_seat;
    a.dirty = true;
    profile_choose(s);
    return 0;
}

int hvnt_session_profiles_status(const HvntSession* s, uint32_t* chosen, uint32_t* hash) {
    if (!s || !s->prof.active || s->prof.failed) return -1;
    if (s->prof.confirmed != s->prof.expected) return 0;
    HVNT_OUT(chosen, s->prof.chosen);
    HVNT_OUT(hash, s->prof.hash);
    return 1;
}

int hvnt_session_profiles_peer(const HvntSession* s, int seat, HvntSessionProfile* out) {
    if (!s || seat < 0 || seat >= kMaxSeats || !((s->prof.reported >> seat) & 1u)) return 0;
    HVNT_OUT(out, s->prof.seat[seat]);
    return 1;
}

// ================================================================ liveness and statistics

int hvnt_session_peer_disconnected(const HvntSession* s, uint32_t timeout_ms) {
    if (!s) return 0;
    if (s->peer_bye) return 1;
    if (timeout_ms == 0) return 0;
    return silent(s, s->last_rx_ms, timeout_ms) ? 1 : 0;
}

int hvnt_session_peer_slot_disconnected(const HvntSession* s, int seat, uint32_t timeout_ms) {
    if (!s || !valid_remote(s, seat) || !in_mask(s, seat)) return 0;
    if ((s->gone_mask >> seat) & 1u) return 1;
    if (timeout_ms == 0) return 0;
    return silent(s, s->seat_last_rx[seat], timeout_ms) ? 1 : 0;
}

uint32_t hvnt_session_disconnected_peers(const HvntSession* s, uint32_t timeout_ms) {
    uint32_t out = 0;
    if (!s) return 0;
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (hvnt_session_peer_slot_disconnected(s, seat, timeout_ms)) out |= 1u << seat;
    return out;
}

int hvnt_session_peer_gone(const HvntSession* s, int seat) {
    if (!s || !valid_remote(s, seat)) return 0;
    return int((s->gone_mask >> seat) & 1u);
}

uint32_t hvnt_session_peer_gone_mask(const HvntSession* s) { return s ? s->gone_mask : 0; }

int64_t hvnt_session_peer_rx_age_ms(const HvntSession* s, int seat) {
    if (!s || !valid_remote(s, seat) || s->seat_last_rx[seat] == 0) return -1;
    const uint64_t now = now_ms(s);
    return now > s->seat_last_rx[seat] ? int64_t(now - s->seat_last_rx[seat]) : 0;
}

void hvnt_session_touch_peer_liveness(HvntSession* s) {
    if (!s) return;
    const uint64_t t = stamp(s);
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (valid_remote(s, seat) && in_mask(s, seat) && !((s->gone_mask >> seat) & 1u))
            s->seat_last_rx[seat] = t;
    if (!s->peer_bye) s->last_rx_ms = now_ms(s);
}

int hvnt_session_peer_wire_version_mismatch(const HvntSession* s) {
    if (!s || s->peer_wire_version == 0) return 0;
    return s->peer_wire_version == 255 ? -1 : s->peer_wire_version;
}

int hvnt_session_ice_state(const HvntSession* s) {
    if (!s) return 0;
    if (s->hub_mask) {
        int low = HVNT_ICE_COMPLETED;
        bool any = false;
        for (const HvntIceAgent* a : s->hub_agents) {
            if (!a) continue;
            const int st = hvnt_ice_agent_state(a);
            if (st == HVNT_ICE_FAILED) return HVNT_ICE_FAILED;
            if (st < low) low = st;
            any = true;
        }
        return any ? low : 0;
    }
    return s->ice ? hvnt_ice_agent_state(s->ice) : 0;
}

namespace {
// The path the link takes, as the agents report it.
void link_path(const HvntSession* s, HvntSessionStats* out) {
    for (HvntIceAgent* a : s->hub_agents) out->recv_drops += hvnt_ice_agent_recv_drops(a);
    if (s->hub_mask) {
        const int st = hvnt_session_ice_state(s);
        std::snprintf(out->path, sizeof(out->path), "%s",
                      st == HVNT_ICE_COMPLETED ? "hub"
                      : st == HVNT_ICE_FAILED  ? "failed"
                                               : "pending");
        return;
    }
    if (!s->ice) {
        std::snprintf(out->path, sizeof(out->path), "lan");
        return;
    }
    out->recv_drops += hvnt_ice_agent_recv_drops(s->ice);
    char type[16];
    hvnt_ice_agent_selected_info(s->ice, type, sizeof(type), out->local_addr,
                                 sizeof(out->local_addr), out->remote_addr,
                                 sizeof(out->remote_addr));
    const int st = hvnt_ice_agent_state(s->ice);
    const bool known = type[0] && std::strcmp(type, "unknown") != 0;
    const char* path = st == HVNT_ICE_FAILED                    ? "failed"
                       : known                                  ? type
                       : st < HVNT_ICE_CONNECTED                ? "pending"
                                                                : "unknown";
    std::snprintf(out->path, sizeof(out->path), "%s", path);
}
}  // namespace

void hvnt_session_get_stats(const HvntSession* s, HvntSessionStats* out) {
    if (!out) return;
    std::memset(out, 0, sizeof(*out));
    if (!s) return;
    const uint64_t now = now_ms(s);
    out->sim_tick = s->sim_tick;
    out->delay = s->committed_delay;
    out->local_seat = s->cfg.local_seat;
    out->seats = s->cfg.seats;
    out->running = s->state == 3;
    out->peer_bye = s->peer_bye;
    out->rx_age_ms = s->last_rx_ms && now > s->last_rx_ms ? now - s->last_rx_ms : 0;
    bool any = false;
    for (int seat = 0; seat < s->cfg.seats; ++seat) {
        if (seat == s->cfg.local_seat || !in_mask(s, seat)) continue;
        const uint32_t tip = hvnt_ring_highest_valid(&s->remote_ring[seat]);
        if (!any || tip > out->remote_tip) out->remote_tip = tip;
        any = true;
    }
    out->remote_lead = any ? int32_t(out->remote_tip - s->sim_tick) : 0;
    out->last_stall = s->last_stall;
    out->stall_count = s->stall_count;
    out->admitted = s->admitted;
    out->stall_episodes = s->stall_episodes;
    out->stall_ms = s->stall_ms;
    out->stall_max_ms = s->stall_max_ms;
    if (s->stall_start_ms != 0 && s->last_stall != 0) {
        out->stall_ms = uint32_t(now - s->stall_start_ms);
        if (out->stall_ms > out->stall_max_ms) out->stall_max_ms = out->stall_ms;
    }
    out->input_desync = s->desync;
    out->desync_tick = s->desync_tick;
    out->desync_local = s->desync_local;
    out->desync_remote = s->desync_remote;
    out->ice_state = uint32_t(hvnt_session_ice_state(s));
    link_path(s, out);
    out->state_busy = state_busy(s);
    const int first_in = [&] {
        for (int i = 0; i < kMaxSeats; ++i)
            if (s->in[i].active) return i;
        return -1;
    }();
    if (s->out.active) {
        out->xfer_kind = s->out.kind;
        out->xfer_outbound = 1;
        out->xfer_total = s->out.total;
        out->xfer_done = receivers_low(s);
    } else if (first_in >= 0) {
        out->xfer_kind = s->in[first_in].kind;
        out->xfer_total = s->in[first_in].total;
        out->xfer_done = s->in[first_in].contiguous;
    } else if (s->probe.active) {
        out->xfer_kind = s->probe.kind;
    }
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (s->out.active && ((s->out.receivers >> seat) & 1u)) {
            ++out->xfer_receivers;
            if (s->out.acked[seat] >= s->out.total) ++out->xfer_receivers_done;
        }
    out->inbound_mask = hvnt_session_state_inbound_mask(s);
    if (s->probe.active && s->probe.outbound) {
        out->probe_targets = s->probe.targets;
        out->probe_replied = s->probe.replied;
    }
    out->rx_datagrams = s->rx_datagrams;
    out->input_datagrams = s->input_datagrams;
    out->gone_mask = s->gone_mask;
    for (int seat = 0; seat < kMaxSeats; ++seat) {
        const uint64_t last = s->seat_last_rx[seat];
        out->seat_rx_age_ms[seat] =
            (seat == s->cfg.local_seat || seat >= s->cfg.seats || last == 0)
                ? -1 : (now > last ? int64_t(now - last) : 0);
    }
}

// ================================================================ state transfer and probes

int hvnt_session_state_begin(HvntSession* s, uint8_t kind, uint8_t sub, const void* data,
                             uint32_t size) {
    if (!s || !data || size == 0 || size > kXferMax || s->state != 3 || any_transfer(s) ||
        s->is_observer)
        return -1;
    if (s->is_host ? (kind == 5 || kind > 6) : kind != 5) return -1;
    const uint32_t receivers = default_receivers(s, kind);
    if (receivers == 0) return -1;
    const FinishedProbe keep = s->finished_probe;
    std::memset(&s->probe, 0, sizeof(s->probe));
    s->finished_probe = keep;
    release_out(s);
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(size));
    if (!copy) {
        refresh_busy(s);
        return -1;
    }
    std::memcpy(copy, data, size);
    OutXfer& o = s->out;
    o.active = true;
    o.kind = kind;
    o.sub = sub;
    o.data = copy;
    o.total = size;
    o.receivers = receivers;
    s->xfer_counter = s->xfer_counter == 0xFFFFFFFFu ? 1 : s->xfer_counter + 1;
    o.id = s->xfer_counter;
    if (kind == 5)  // guest ids live in their own space, apart from the host's
        o.id = (s->xfer_counter & 0xFFFFFFu) | ((uint32_t(s->cfg.local_seat - 1) & 0x3Fu) << 24) |
               0x40000000u;
    o.checksum = hvnt_checksum(copy, size);
    o.start_ms = now_ms(s);
    link_params(s);
    s->busy = true;
    send_state_begin(s);
    drive_sender(s);
    return 0;
}

int hvnt_session_state_busy(const HvntSession* s) { return s && state_busy(s) ? 1 : 0; }

int hvnt_session_state_take_ready_from(HvntSession* s, int* seat, uint8_t* kind, uint8_t* sub,
                                       const uint8_t** data, uint32_t* size) {
    if (!s) return 0;
    int which = -1;
    if (s->out.active && s->out.done) which = kOutbound;
    for (int i = 0; which < 0 && i < kMaxSeats; ++i)
        if (s->in[i].active && s->in[i].complete) which = i;
    if (which < 0) return 0;
    s->taken = which;
    if (which == kOutbound) {
        HVNT_OUT(seat, int(s->cfg.local_seat));
        HVNT_OUT(kind, s->out.kind);
        HVNT_OUT(sub, s->out.sub);
        HVNT_OUT(data, static_cast<const uint8_t*>(s->out.data));
        HVNT_OUT(size, s->out.total);
    } else {
        const InXfer& x = s->in[which];
        HVNT_OUT(seat, which);
        HVNT_OUT(kind, x.kind);
        HVNT_OUT(sub, x.sub);
        HVNT_OUT(data, static_cast<const uint8_t*>(x.buffer));
        HVNT_OUT(size, x.total);
    }
    return 1;
}

int hvnt_session_state_take_ready(HvntSession* s, uint8_t* kind, uint8_t* sub,
                                  const uint8_t** data, uint32_t* size) {
    return hvnt_session_state_take_ready_from(s, nullptr, kind, sub, data, size);
}

void hvnt_session_state_finish_from(HvntSession* s, int seat, int resync) {
    if (!s) return;
    if (seat < 0) release_all(s);
    else if (seat == s->cfg.local_seat && !s->is_observer) release_out(s);
    else if (seat < kMaxSeats) release_in(s, seat);
    if (resync) hvnt_session_hard_resync(s);
    refresh_busy(s);
}

void hvnt_session_state_finish(HvntSession* s, int resync) {
    if (!s) return;
    int seat = -1;
    if (s->taken == kOutbound) seat = s->cfg.local_seat;
    else if (s->taken >= 0) seat = s->taken;
    else if (s->out.active && s->out.done) seat = s->cfg.local_seat;
    else
        for (int i = 0; i < kMaxSeats && seat < 0; ++i)
            if (s->in[i].active && s->in[i].complete) seat = i;
    if (seat == s->cfg.local_seat && s->is_observer) seat = -1;
    hvnt_session_state_finish_from(s, seat, resync);
}

int hvnt_session_state_drop_peer(HvntSession* s, int seat) {
    if (!s || seat < 0 || seat >= kMaxSeats) return 0;
    int removed = 0;
    OutXfer& o = s->out;
    if (o.active && ((o.receivers >> seat) & 1u)) {
        o.receivers &= ~(1u << seat);
        if (!o.done && receivers_low(s) >= o.total) out_done(s);
        removed = 1;
    }
    Probe& p = s->probe;
    if (p.active && p.outbound && ((p.targets >> seat) & 1u)) {
        p.targets &= ~(1u << seat);
        p.replied &= p.targets;
        p.matched &= p.targets;
        removed = 1;
    }
    refresh_busy(s);
    return removed;
}

int hvnt_session_state_progress(const HvntSession* s, int seat, uint32_t* acked, uint32_t* total) {
    if (!s || !s->out.active || seat < 0 || seat >= kMaxSeats || !((s->out.receivers >> seat) & 1u))
        return 0;
    HVNT_OUT(acked, s->out.acked[seat]);
    HVNT_OUT(total, s->out.total);
    return 1;
}

uint32_t hvnt_session_state_pending_receivers(const HvntSession* s) {
    uint32_t r = 0;
    if (!s || !s->out.active) return 0;
    for (int seat = 0; seat < kMaxSeats; ++seat)
        if (((s->out.receivers >> seat) & 1u) && s->out.acked[seat] < s->out.total) r |= 1u << seat;
    return r;
}

uint32_t hvnt_session_state_inbound_mask(const HvntSession* s) {
    uint32_t r = 0;
    for (int seat = 0; s && seat < kMaxSeats; ++seat)
        if (s->in[seat].active) r |= 1u << seat;
    return r;
}

int hvnt_session_state_probe(HvntSession* s, uint8_t kind, uint8_t sub, uint32_t size,
                             uint32_t hash) {
    if (!s || !s->is_host || s->state != 3 || any_transfer(s) || kind == 5 || kind > 6 ||
        size > kXferMax)
        return -1;
    if (s->probe.active && s->probe.outbound && s->probe.replied != s->probe.targets) return -1;
    const uint32_t targets = default_receivers(s, kind);
    if (targets == 0) return -1;
    Probe& p = s->probe;
    std::memset(&p, 0, sizeof(p));
    s->finished_probe.present = false;
    p.active = p.outbound = true;
    p.targets = targets;
    p.kind = kind;
    p.sub = sub;
    p.size = size;
    p.hash = hash;
    p.busy = size != 0;
    refresh_busy(s);
    send_probe(s);
    return 0;
}

int hvnt_session_state_probe_take_reply(HvntSession* s, int* all_match) {
    if (!s || !s->probe.active || !s->probe.outbound || s->probe.replied != s->probe.targets)
        return 0;
    HVNT_OUT(all_match, s->probe.matched == s->probe.targets ? 1 : 0);
    return 1;
}

int hvnt_session_state_probe_take_reply_from(HvntSession* s, int seat, int* match) {
    const Probe* p = s ? &s->probe : nullptr;
    if (!p || !p->active || !p->outbound || seat < 0 || seat >= kMaxSeats ||
        !((p->replied >> seat) & 1u))
        return 0;
    HVNT_OUT(match, int((p->matched >> seat) & 1u));
    return 1;
}

int hvnt_session_state_probe_replies(const HvntSession* s, uint32_t* targets, uint32_t* replied,
                                     uint32_t* matched) {
    if (!s || !s->probe.active || !s->probe.outbound) return 0;
    HVNT_OUT(targets, s->probe.targets);
    HVNT_OUT(replied, s->probe.replied);
    HVNT_OUT(matched, s->probe.matched);
    return 1;
}

int hvnt_session_state_probe_pending(const HvntSession* s, uint8_t* kind, uint8_t* sub,
                                     uint32_t* size, uint32_t* hash) {
    if (!s || !s->probe.active || s->probe.outbound || !s->probe.awaiting_answer) return 0;
    HVNT_OUT(kind, s->probe.kind);
    HVNT_OUT(sub, s->probe.sub);
    HVNT_OUT(size, s->probe.size);
    HVNT_OUT(hash, s->probe.hash);
    return 1;
}

int hvnt_session_state_probe_reply(HvntSession* s, int match) {
    if (!s || !s->probe.active || s->probe.outbound || !s->probe.awaiting_answer) return -1;
    Probe& p = s->probe;
    p.answer = match != 0;
    p.awaiting_answer = false;
    send_probe_reply(s);
    const bool completes_on_answer = p.kind == 1 || p.kind == 4;
    if (p.size == 0) {
        p.busy = false;
        if (completes_on_answer) std::memset(&p, 0, sizeof(p));
    } else if (p.answer) {
        if (completes_on_answer) std::memset(&p, 0, sizeof(p));
        else p.keep_answering = true;
    }
    refresh_busy(s);
    return 0;
}

void hvnt_session_state_probe_finish(HvntSession* s) {
    if (!s) return;
    Probe& p = s->probe;
    if (p.active && p.outbound && p.size != 0 && p.replied == p.targets &&
        p.matched == p.targets) {
        s->finished_probe = FinishedProbe{true, p.kind, p.sub, p.size, p.hash};
        send_probe_done(s, s->finished_probe);
    }
    std::memset(&p, 0, sizeof(p));
    refresh_busy(s);
}
