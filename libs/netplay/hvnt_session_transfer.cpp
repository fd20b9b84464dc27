// hvnt_session_transfer.cpp — state transfer and probes: the windowed snapshot sender and receivers,
// and the probe round (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- state transfer and probes

namespace {

// Both ICE kinds count as the variable link. They get an adaptive window and burst and an
// acknowledgement per chunk; other transports run with fixed settings.
bool is_ice(const HvntSession* s) {
    return s->transport.kind == HVNT_TRANSPORT_ICE || s->transport.kind == HVNT_TRANSPORT_ICE_HUB;
}

bool any_inbound(const HvntSession* s) {
    for (const InXfer& x : s->in)
        if (x.active) return true;
    return false;
}

}  // namespace

// A transfer counts from its begin until it is released, not merely until the last byte arrives. A
// completed one that the host never finishes therefore keeps the session busy.
bool any_transfer(const HvntSession* s) { return s->out.active || any_inbound(s); }

namespace {

// A probe sent by this side holds things up only until each target has replied. A received one
// does so until it is cleared or its busy flag is dropped. Probes of size zero never set the flag.
bool probe_busy(const HvntSession* s) {
    const Probe& p = s->probe;
    if (!p.active || !p.busy) return false;
    return p.outbound ? p.replied != p.targets : true;
}

}  // namespace

// Transfers and probes hold input sending and admission while they run.
bool state_busy(const HvntSession* s) { return any_transfer(s) || probe_busy(s); }

namespace {

// s->busy is a cached copy of state_busy, so code that starts, ends or clears a transfer or probe
// has to update it.
void refresh_busy(HvntSession* s) { s->busy = state_busy(s); }

// Chooses the seats a transfer or probe goes to, as a bit mask; zero means there is nobody to send
// to and callers give up. Kind 5 goes to seat 0 alone.
uint32_t default_receivers(const HvntSession* s, uint8_t kind) {
    if (kind == 5) return 1u;
    // With a peer set, that seat is the only candidate, and there is no fallback to the others if
    // it is invalid or absent.
    if (s->rb_peer_seat >= 0) {
        const int p = s->rb_peer_seat;
        return valid_remote(s, p) && in_mask(s, p) ? 1u << p : 0u;
    }
    // With four seats, local seat 0 and everyone in the mask, this yields binary 1110.
    uint32_t r = 0;
    for (int seat = 0; seat < s->cfg.seats; ++seat)
        if (seat != s->cfg.local_seat && in_mask(s, seat)) r |= 1u << seat;
    return r;
}

// Accepts a message from any seat but our own, or from the chosen peer alone when one is set.
bool state_from_ok(const HvntSession* s, int seat) {
    return seat != s->wire_seat && (s->rb_peer_seat < 0 || seat == s->rb_peer_seat);
}

// Frees the copied blob, so a pointer handed out by the take call dies here. Zeroing the record
// also sets cwnd to 0, which drive_sender takes as the sign that link settings are still to be
// chosen.
void release_out(HvntSession* s) {
    std::free(s->out.data);
    std::memset(&s->out, 0, sizeof(s->out));
    if (s->taken == kOutbound) s->taken = -1;
}

void release_in(HvntSession* s, int seat) {
    InXfer& x = s->in[seat];
    // Must run before x is wiped. The finished mark lets later repeats of the begin or of a chunk
    // be answered with a full acknowledgement after the buffer is gone.
    if (x.complete && s->last_begin[seat].present && s->last_begin[seat].id == x.id)
        s->last_begin[seat].finished = true;
    std::free(x.buffer);
    std::memset(&x, 0, sizeof(x));
    if (s->taken == seat) s->taken = -1;
}

void link_params(HvntSession* s) {
    OutXfer& o = s->out;
    if (is_ice(s)) {
        // Starts from what earlier transfers learned, held between 32768 and 262144 bytes: a
        // learned 0 gives 32768, and 300000 gives 262144. The burst is bounded in the same way to
        // 16 to 64 chunks.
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

// The acknowledged value is the number of bytes received without a gap from the start of the blob,
// not a chunk number.
void send_state_ack(HvntSession* s, uint32_t id, uint32_t acked) {
    transmit(s, hvnt_proto_encode_state_ack(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                            s->cfg.session_id, s->wire_seat, id, acked));
}

}  // namespace

// The slowest receiver sets the pace: with 3000 and 4096 bytes acknowledged out of 5000, the
// result is 3000. An empty receiver mask gives the total, which callers treat as complete.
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

namespace {

// Marks the transfer done but leaves it active and its data in place until the host releases it.
// Over ICE, a larger window or burst than the learned one is kept for the next transfer.
void out_done(HvntSession* s) {
    OutXfer& o = s->out;
    o.done = true;
    if (is_ice(s)) {
        if (o.cwnd > s->learned_cwnd) s->learned_cwnd = o.cwnd;
        if (o.burst > s->learned_burst) s->learned_burst = o.burst;
    }
}

}  // namespace

// One step of the windowed sender: repeat the begin if needed, rewind for stalled receivers, then
// send a single burst within the window. Each chunk goes to all receivers from one shared send
// position.
void drive_sender(HvntSession* s) {
    OutXfer& o = s->out;
    if (!o.active || o.done || !o.data) return;
    if (o.cwnd == 0) link_params(s);
    const uint64_t now = now_ms(s);
    bool none_acked = false;
    // The begin is repeated while any receiver has acknowledged no data. A receiver that missed it
    // has no buffer and drops the chunks.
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
        // A receiver that has not yet made progress is timed from the start of the transfer.
        const uint64_t since = o.progress_ms[seat] ? o.progress_ms[seat] : o.start_ms;
        if (now - since < o.timeout) continue;
        // Chunks after the last acknowledged byte are sent again from there, for everyone.
        // Receivers that already hold them skip the copy.
        const bool went_back = o.acked[seat] < o.send_pos;
        if (went_back) o.send_pos = o.acked[seat];
        // Restarts this receiver's timer; without it, the next step would rewind and back off
        // again before the resent chunks could be acknowledged.
        o.progress_ms[seat] = now;
        if (is_ice(s) && (went_back || o.acked[seat] == low)) {
            o.timeout = o.timeout + 20 > 180 ? 180 : o.timeout + 20;
            // Halving drops straight to the floor once the result is small: 40000 becomes 20000,
            // but 20000 halves to 10000 and so becomes 8192. The burst goes from 16 to 8, then to
            // 4.
            o.cwnd = o.cwnd / 2 < 16384 ? 8192 : o.cwnd / 2;
            o.burst = o.burst / 2 < 8 ? 4 : o.burst / 2;
            // The learned values follow downwards at once, so the next transfer does not start
            // from a rate that has just failed.
            if (s->learned_cwnd > o.cwnd) s->learned_cwnd = o.cwnd;
            if (s->learned_burst > o.burst) s->learned_burst = o.burst;
        }
    }
    // After a rewind, an acknowledgement can jump past the send position because the receiver
    // already held later chunks. Moving up to low avoids sending what everyone has.
    if (o.send_pos < low) o.send_pos = low;
    // The window is counted from the slowest receiver, so one that falls behind holds back the
    // others.
    const uint32_t limit = low + o.cwnd < o.total ? low + o.cwnd : o.total;
    for (uint32_t k = 0; k < o.burst && o.send_pos < limit; ++k) {
        // The last chunk is cut to the bytes that remain. Every other one is exactly kChunk long,
        // and the receiver refuses any other size.
        const uint32_t n = o.total - o.send_pos < kChunk ? o.total - o.send_pos : kChunk;
        transmit(s, hvnt_proto_encode_state_chunk(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                  s->cfg.session_id, s->wire_seat, o.id,
                                                  o.send_pos, o.data + o.send_pos, int(n)));
        o.send_pos += n;
    }
    o.last_burst_ms = now;
    if (low != o.logged_low || now - o.last_log_ms > 499) {
        // At least 1, because the log line divides by it. 1048576 bytes acknowledged after 2000 ms
        // print as 512 KiB/s.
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

// Records a receiver's progress and, over ICE, opens the window. Acknowledgements for another
// transfer id or from a seat outside the receiver mask are ignored.
void on_state_ack(HvntSession* s, const HvntMsg& m) {
    OutXfer& o = s->out;
    const int seat = m.seat;
    if (!o.active || m.xfer_id != o.id || seat >= kMaxSeats || !((o.receivers >> seat) & 1u) ||
        !state_from_ok(s, seat))
        return;
    // Limiting the value to the total keeps a wrong one from pushing the send position beyond the
    // blob.
    const uint32_t value = m.acked > o.total ? o.total : m.acked;
    // Progress only moves forward, so repeated or reordered acknowledgements do not restart the
    // stall timer.
    if (value <= o.acked[seat]) return;
    const uint32_t low_before = receivers_low(s);
    o.acked[seat] = value;
    o.progress_ms[seat] = now_ms(s);
    o.last_burst_ms = 0;
    // Growth depends on the slowest receiver having advanced; a faster one alone does not widen
    // the window. One step takes cwnd from 32768 to 40960 and the timeout from 80 to 75, with 40
    // as its floor.
    if (receivers_low(s) > low_before && is_ice(s)) {
        o.cwnd = o.cwnd + 8192 > 262144 ? 262144 : o.cwnd + 8192;
        o.burst = o.burst + 2 > 64 ? 64 : o.burst + 2;
        o.timeout = o.timeout < 45 ? 40 : o.timeout - 5;
    }
    if (!o.done && receivers_low(s) >= o.total) out_done(s);
}

namespace {

// Which of two transfer ids from one seat is newer: guest ids (bit 30) count in 24 bits.
bool id_is_newer(uint32_t now_id, uint32_t old_id) {
    const bool guest = (now_id & 0x40000000u) && (old_id & 0x40000000u);
    // The mask strips the seat bits from guest ids before comparing. A difference below half the
    // range counts as newer, so guest counter 1 follows 0xFFFFFF with a difference of 2, and equal
    // ids are not newer.
    const uint32_t mod_mask = guest ? 0xFFFFFFu : 0x3FFFFFFFu;
    const uint32_t half = guest ? (1u << 23) : (1u << 29);
    const uint32_t diff = (now_id - old_id) & mod_mask;
    return diff != 0 && diff < half;
}

}  // namespace

// Opens a receive slot for the sending seat, or answers a repeated begin without disturbing the
// transfer it belongs to.
void on_state_begin(HvntSession* s, const HvntMsg& m) {
    const int seat = m.seat;
    if (seat >= kMaxSeats || !state_from_ok(s, seat)) return;
    const bool guest_kind = m.kind == 5;
    // Kind 5 is accepted only at local seat 0 and from another seat; all other kinds are accepted
    // only where the local seat is not 0.
    if (guest_kind ? (s->cfg.local_seat != 0 || seat == 0) : s->cfg.local_seat == 0) return;
    if (m.total_size == 0 || m.total_size > kXferMax || m.xfer_id == 0) return;
    LastBegin& lb = s->last_begin[seat];
    InXfer& x = s->in[seat];
    if (lb.present) {
        // A repeat of the last begin gets the current progress as its answer, or the full size if
        // that transfer was already released. If any detail differs under the same id, it is
        // ignored.
        if (m.xfer_id == lb.id) {
            if (m.total_size != lb.total || m.data_checksum != lb.checksum || m.kind != lb.kind ||
                m.sub != lb.sub)
                return;
            if (lb.finished) send_state_ack(s, m.xfer_id, lb.total);
            else if (x.active && x.id == m.xfer_id) send_state_ack(s, m.xfer_id, x.contiguous);
            return;
        }
        // A delayed begin from an earlier transfer would otherwise throw away the newer one in
        // this slot.
        if (!id_is_newer(m.xfer_id, lb.id)) return;
    }
    Probe& p = s->probe;
    // The incoming transfer replaces a probe we were answering, or one of ours aimed at this seat
    // alone. A probe with other targets carries on, and the outbound transfer below is treated by
    // the same rule.
    if (p.active && (!p.outbound || p.targets == (1u << seat))) std::memset(&p, 0, sizeof(p));
    if (s->out.active && s->out.receivers == (1u << seat)) release_out(s);
    release_in(s, seat);
    uint8_t* buffer = static_cast<uint8_t*>(std::calloc(m.total_size, 1));
    // last_begin has not been updated yet, so the sender's next repeat of this begin counts as new
    // and tries the allocation again.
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
    // Confirms the begin with zero bytes received. The sender does not count this as progress and
    // goes on repeating the begin until data is acknowledged.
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
        // The transfer was already released, but the sender is evidently still sending, so the
        // full acknowledgement is repeated, at most once every 20 ms.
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
    // The final chunk may be shorter: a blob of two and a half chunks expects half a chunk at the
    // third offset and a full one before it.
    const uint32_t expected = x.total - m.offset < kChunk ? x.total - m.offset : kChunk;
    if (m.chunk_len != expected) return;
    // A chunk seen before is not copied again but still runs through the acknowledgement code
    // below, as its earlier acknowledgement may have been lost.
    if (!((x.bitmap[index / 8] >> (index % 8)) & 1u)) {
        std::memcpy(x.buffer + m.offset, m.chunk, m.chunk_len);
        x.bitmap[index / 8] |= uint8_t(1u << (index % 8));
    }
    if (x.complete) {  // the sender may have lost the full acknowledgement
        send_state_ack(s, x.id, x.total);
        x.last_ack_ms = now;
        return;
    }
    // The scan resumes at the first missing chunk and runs over those already held. With chunks 0,
    // 1 and 3 present it stands at 2; when chunk 2 arrives it moves on to 4.
    uint32_t chunks = (x.contiguous + kChunk - 1) / kChunk;
    while (chunks < kChunksMax && uint64_t(chunks) * kChunk < x.total &&
           ((x.bitmap[chunks / 8] >> (chunks % 8)) & 1u))
        ++chunks;
    const uint64_t bytes = uint64_t(chunks) * kChunk;
    const uint32_t before = x.contiguous;
    // A short last chunk makes the whole-chunk count overshoot, so the result is capped at the
    // real size.
    x.contiguous = bytes < x.total ? uint32_t(bytes) : x.total;
    // Over ICE each chunk is acknowledged, which drives the sender's window growth. Elsewhere
    // acknowledgements are spaced at least 4 ms apart, except when the last gap closes.
    if (is_ice(s) || now - x.last_ack_ms > 3 || x.contiguous == x.total) {
        send_state_ack(s, x.id, x.contiguous);
        x.last_ack_ms = now;
    }
    if (x.contiguous == x.total && before != x.total) {
        // Having all the bytes is not enough: complete, which the take calls look for, is set only
        // once the checksum of the whole blob agrees.
        if (hvnt_checksum(x.buffer, x.total) == x.checksum) {
            x.complete = true;
        } else {
            x.contiguous = 0;
            std::memset(x.bitmap, 0, sizeof(x.bitmap));
        }
        send_state_ack(s, x.id, x.contiguous);
    }
}

namespace {

// The seats that have replied travel along as a mask, and on_state_probe stays silent when its own
// bit is set, so a resend draws answers only from those still missing.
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

}  // namespace

void drive_probe(HvntSession* s) {
    Probe& p = s->probe;
    const uint64_t now = now_ms(s);
    // An unanswered probe is resent every 8 ms until all targets have replied. On the answering
    // side, a kept answer is repeated every 50 ms until the prober says it is done.
    if (p.outbound && p.replied != p.targets && now - p.last_send_ms >= 8) send_probe(s);
    if (!p.outbound && p.keep_answering && now - p.last_send_ms >= 50) send_probe_reply(s);
}

// Registers a probe for the local host to answer. Sessions acting as host ignore probes, and so
// does one with any transfer in progress.
void on_state_probe(HvntSession* s, const HvntMsg& m) {
    if (s->is_host || m.seat == s->wire_seat || !state_from_ok(s, m.seat)) return;
    if (s->wire_seat < 8 && ((m.skip_mask >> s->wire_seat) & 1u)) return;
    if (any_transfer(s)) return;
    Probe& p = s->probe;
    const bool same = p.active && !p.outbound && p.kind == m.kind && p.sub == m.sub &&
                      p.size == m.size && p.hash == m.hash;
    // The question was already answered, so the stored answer is sent again without asking the
    // local host a second time.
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
        // The latest reply from a seat counts: a later mismatch clears the matched bit that an
        // earlier reply had set.
        p.replied |= 1u << seat;
        if (m.match) p.matched |= 1u << seat;
        else p.matched &= ~(1u << seat);
        return;
    }
    const FinishedProbe& f = s->finished_probe;
    // The prober has finished, but this seat is still repeating its answer, so the done message
    // must have been lost and is sent again from the saved copy.
    if (!p.active && m.match && f.present && f.kind == m.kind && f.sub == m.sub &&
        f.size == m.size && f.hash == m.hash)
        send_probe_done(s, f);
}

void on_state_probe_done(HvntSession* s, const HvntMsg& m) {
    Probe& p = s->probe;
    if (!state_from_ok(s, m.seat)) return;
    // All identifying fields must agree; otherwise a late done message could clear a newer probe
    // that is still waiting for its answer.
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

}  // namespace hvnt_session_internal

// ================================================================ state transfer and probes

int hvnt_session_state_begin(HvntSession* s, uint8_t kind, uint8_t sub, const void* data,
                             uint32_t size) {
    // Refused while any transfer exists, including a completed one that has not been released yet,
    // so finish the previous one first.
    if (!s || !data || size == 0 || size > kXferMax || s->state != 3 || any_transfer(s) ||
        s->is_observer)
        return -1;
    // The host may send kinds 0 to 6 except 5; every other session may send only kind 5.
    if (s->is_host ? (kind == 5 || kind > 6) : kind != 5) return -1;
    const uint32_t receivers = default_receivers(s, kind);
    if (receivers == 0) return -1;
    const FinishedProbe keep = s->finished_probe;
    std::memset(&s->probe, 0, sizeof(s->probe));
    s->finished_probe = keep;
    release_out(s);
    // The blob is copied, so the caller may reuse or free its own buffer as soon as this returns.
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
    // The counter wraps to 1 and skips 0, because receivers refuse a transfer with id 0.
    s->xfer_counter = s->xfer_counter == 0xFFFFFFFFu ? 1 : s->xfer_counter + 1;
    o.id = s->xfer_counter;
    // With counter 5 and local seat 2 the id becomes 0x41000005: the marker bit, seat minus one in
    // bits 24 to 29, and the counter below.
    if (kind == 5)  // guest ids live in their own space, apart from the host's
        o.id = (s->xfer_counter & 0xFFFFFFu) | ((uint32_t(s->cfg.local_seat - 1) & 0x3Fu) << 24) |
               0x40000000u;
    o.checksum = hvnt_checksum(copy, size);
    o.start_ms = now_ms(s);
    link_params(s);
    s->busy = true;
    // The begin has to go out ahead of the first burst, since receivers allocate their buffer on
    // it and drop chunks that have none.
    send_state_begin(s);
    drive_sender(s);
    return 0;
}

int hvnt_session_state_busy(const HvntSession* s) { return s && state_busy(s) ? 1 : 0; }

// Reports a finished transfer without releasing it, looking at the outbound one first and then at
// inbound seats in order. The data pointer stays owned by the session and is valid until the
// transfer is released; until then, further calls can return the same one.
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
    // A negative seat releases everything. The local seat stands for the outbound transfer, except
    // for an observer, whose local seat number is treated as an inbound one.
    if (seat < 0) release_all(s);
    else if (seat == s->cfg.local_seat && !s->is_observer) release_out(s);
    else if (seat < kMaxSeats) release_in(s, seat);
    if (resync) hvnt_session_hard_resync(s);
    refresh_busy(s);
}

// Works out which transfer the host means: the one last taken, else a completed outbound one, else
// the first completed inbound one. If there is none, the seat stays -1 and everything is released.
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
        // The departed seat may have been the only one holding the transfer back. Removing the
        // last receiver also completes it, as receivers_low then returns the total.
        if (!o.done && receivers_low(s) >= o.total) out_done(s);
        removed = 1;
    }
    Probe& p = s->probe;
    if (p.active && p.outbound && ((p.targets >> seat) & 1u)) {
        p.targets &= ~(1u << seat);
        // Trimming both masks keeps them within targets. With targets 110 and replied 010,
        // dropping seat 2 leaves 010 in both, and the probe counts as fully answered.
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

// Includes transfers that are complete but not yet released, not just those still receiving.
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
    // A probe still waiting for replies blocks a new one; a fully answered one is simply replaced.
    if (s->probe.active && s->probe.outbound && s->probe.replied != s->probe.targets) return -1;
    const uint32_t targets = default_receivers(s, kind);
    if (targets == 0) return -1;
    Probe& p = s->probe;
    std::memset(&p, 0, sizeof(p));
    // Forgets the previous finished probe, so late replies to it no longer draw a done message.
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

// Returns 0 until every target has replied. Reading the result does not consume it: the probe
// stays active until it is finished or replaced.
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

// Can be read while replies are still coming in, unlike the call that waits for all of them.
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

// Answers the pending probe and decides how long to remember it. A mismatch on a nonzero size
// leaves it active and busy, and a following state begin then clears it.
int hvnt_session_state_probe_reply(HvntSession* s, int match) {
    if (!s || !s->probe.active || s->probe.outbound || !s->probe.awaiting_answer) return -1;
    Probe& p = s->probe;
    p.answer = match != 0;
    p.awaiting_answer = false;
    send_probe_reply(s);
    const bool completes_on_answer = p.kind == 1 || p.kind == 4;
    // A size of zero never holds the session busy. Kinds other than 1 and 4 stay recorded, so a
    // repeat of the probe gets the stored answer.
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
    // Only a nonzero probe that every target matched is confirmed with a done message. It is saved
    // first, because the probe itself is wiped below and late replies still need the details.
    if (p.active && p.outbound && p.size != 0 && p.replied == p.targets &&
        p.matched == p.targets) {
        s->finished_probe = FinishedProbe{true, p.kind, p.sub, p.size, p.hash};
        send_probe_done(s, s->finished_probe);
    }
    std::memset(&p, 0, sizeof(p));
    refresh_busy(s);
}
