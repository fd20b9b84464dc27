// hvnt_session_rollback.cpp — the rollback control channel and its side channels (mod set, SIO link
// cable) (see hvnt_session.h).
#include "libs/netplay/hvnt_session_internal.h"

namespace hvnt_session_internal {

// ---------------------------------------------------------------- rollback control channel

namespace {

// Counts each refused message but prints only for the first and then every 64th: drops 1, 64 and
// 128 log a line, 2 to 63 stay silent. A host that stops draining therefore cannot flood stderr.
void report_drop(HvntSession* s, const char* type) {
    ++s->rb_ctrl_dropped;
    if (s->rb_ctrl_dropped == 1 || s->rb_ctrl_dropped % 64 == 0)
        std::fprintf(stderr,
                     "holvan_net: %s dropped -- episode-control queue full (%d entries, %u "
                     "dropped this session); the host is not draining rb_* messages between "
                     "pumps\n",
                     type, kRbQueue, s->rb_ctrl_dropped);
}

}  // namespace

// Queues `v` in an epoch-keyed queue: full queues first give up entries of older episodes.
template <typename T>
void push_epoch_keyed(HvntSession* s, Fifo<T, kRbQueue>& q, const T& v, const char* type) {
    while (q.full() && int32_t(q.at(0).epoch_id - v.epoch_id) < 0) q.pop();
    // Still full at this point means the front entry belongs to the same or a newer epoch, so the
    // newcomer is the one refused. The age test is a wrapped signed difference: epoch 0xFFFFFFFF
    // against 1 gives -2 and counts as older. Only the front is looked at, and eviction stops as
    // soon as one slot is free.
    if (q.full()) {
        report_drop(s, type);
        return;
    }
    q.push(v);
}


// Sorts an incoming rb_* message into the queue for its type, where the matching take call later
// finds it. Repeats of an entry that is still queued are absorbed for most types; one that the
// host has already taken is queued again.
void on_rb_control(HvntSession* s, const HvntMsg& m) {
    const int seat = m.seat;
    if (seat == s->wire_seat) return;
    // With no peer set (-1) nothing is filtered. Only ordinary sync, baseline and post messages
    // consult this flag below; seal rows, commits and resolved ticks are accepted from other seats
    // too.
    const bool peer_filtered = s->rb_peer_seat >= 0 && seat != s->rb_peer_seat;
    switch (m.type) {
    case HVNT_MSG_RB_SYNC: {
        // These two kinds go to on_rb_sync before the peer filter is applied, and they never reach
        // the syncs queue.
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
        // No older entry is evicted here, unlike in push_epoch_keyed: the queue keeps what it
        // holds and the new message is lost and counted.
        if (s->syncs.full()) {
            report_drop(s, "RB_SYNC");
            return;
        }
        s->syncs.push(v);
        return;
    }
    case HVNT_MSG_RB_SEAL_ROWS: {
        // The clamp must come before both the duplicate test and the memcpy, because count is the
        // copy length into a fixed row array.
        const uint16_t count = m.row_count > HVNT_PROTO_SEAL_ROWS_MAX
                                   ? uint16_t(HVNT_PROTO_SEAL_ROWS_MAX) : m.row_count;
        // The row contents are not part of the comparison. A second message with the same header
        // fields is discarded even if its rows differ, so the first one queued wins.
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
        // Only count rows are filled from the message, so readers must stop at v.count.
        std::memcpy(v.rows, m.rows, sizeof(HvntSealRowWire) * count);
        push_epoch_keyed(s, s->seals, v, "RB_SEAL_ROWS");
        return;
    }
    case HVNT_MSG_RB_BASELINE: {
        if (peer_filtered) return;
        // A baseline for the same seat, epoch and load tick overwrites the queued one in place. It
        // keeps its position in the queue, and the host sees one entry with the latest digests.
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
        // Handled like baselines, but keyed by tip: a later post for the same tip refreshes the
        // digests and flag of the waiting entry.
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
    // No duplicate check is made for commits, so a repeated message takes up an entry of its own.
    case HVNT_MSG_RB_FRAME_COMMIT:
        s->commits.push(RbCommit{seat, m.tick, m.digest});  // a full queue forgets the oldest
        return;
    case HVNT_MSG_RB_RESOLVED: {
        // Holds at most one entry per seat, carrying the furthest tick reported since the last
        // take.
        for (int i = 0; i < s->resolved.count; ++i) {
            RbResolved& q = s->resolved.at(i);
            if (q.seat == seat) {
                // The signed difference survives counter wrap: 3 after 0xFFFFFFFE gives 5 and
                // moves the tick forward, while a late 2 after 3 gives -1 and is ignored.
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

// Receives the mod set text, its acknowledgements and the link cable transfers. The peer filter of
// the rollback channel does not apply here; just the session's own messages are skipped.
void on_side_channel(HvntSession* s, const HvntMsg& m) {
    if (m.seat == s->wire_seat) return;
    switch (m.type) {
    case HVNT_MSG_MODSET: {
        // Cutting the length to the protocol maximum leaves room for the terminator written below,
        // so the modset buffer has to hold that maximum plus one byte.
        const size_t n = m.text_len > HVNT_PROTO_MODSET_TEXT_MAX ? HVNT_PROTO_MODSET_TEXT_MAX
                                                                 : m.text_len;
        std::memcpy(s->modset, m.text, n);
        s->modset[n] = '\0';
        // There is one slot, not a queue: a second mod set arriving before the host takes the
        // first replaces it.
        s->modset_pending = true;
        return;
    }
    case HVNT_MSG_MODSET_ACK: {
        // The seat indexes the per-seat arrays and is used as a shift count below, so it has to be
        // checked before either use.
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
        // Nothing is compared with entries already waiting, so a transfer that arrives twice is
        // queued twice.
        s->sio.push(SioEntry{m.tag, m.value, m.h0, m.h1});
        return;
    default:
        return;
    }
}

// Empties the six rollback queues and nothing else: the drop counter, the peer filter, the last
// take seat and the side channels keep their values.
void clear_rb_queues(HvntSession* s) {
    s->commits.clear();
    s->syncs.clear();
    s->seals.clear();
    s->baselines.clear();
    s->posts.clear();
    s->resolved.clear();
}

}  // namespace hvnt_session_internal

// ================================================================ rollback control channel

namespace {
// Shared gate for the rb_* senders: they return -1 for a null session or any state other than 3.
bool can_send_rb(const HvntSession* s) { return s && s->state == 3; }
}  // namespace

// Encodes into s->tx and hands the resulting length to transmit_rb, whose result is returned. The
// buffer is shared by the senders, so each message must be transmitted before the next one is
// encoded.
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
    // Rows beyond the maximum are cut off without an error. A caller with more rows has to split
    // them over several calls and advance first_row each time.
    if (count > HVNT_PROTO_SEAL_ROWS_MAX) count = HVNT_PROTO_SEAL_ROWS_MAX;
    HvntSealRowWire wire[HVNT_PROTO_SEAL_ROWS_MAX];
    for (int i = 0; i < count; ++i) {
        const HvntInputFrame& f = rows[i];
        // This byte layout is mirrored in hvnt_session_take_rb_seal_rows, and the two must change
        // together. The frame's tick is not written, since the receiver derives it from first_row.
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

// Sending again with the same epoch_id and load_tick updates the entry still waiting at the
// receiver instead of adding another.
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

// The receiver keeps the furthest tick for each seat while it is queued, so a lost or reordered
// report is made good by the next later one.
int hvnt_session_send_rb_resolved(HvntSession* s, uint32_t resolved_tick) {
    if (!can_send_rb(s)) return -1;
    return transmit_rb(s, hvnt_proto_encode_rb_resolved(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                        s->cfg.session_id, s->wire_seat,
                                                        resolved_tick));
}

// Takes the oldest queued sync and returns 1, or returns 0 and leaves the outputs alone when there
// is none. The other rb_* take calls follow the same pattern.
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

// The caller's rows array must have room for HVNT_PROTO_SEAL_ROWS_MAX frames: count is only an
// output and does not limit how many are written. Passing null for rows still consumes the entry.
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
            // Clears the fields that do not travel on the wire, so they read as zero and not as
            // whatever the caller's buffer held.
            std::memset(&f, 0, sizeof(f));
            // Ticks are rebuilt from the position in the message: with first_row 100, the third
            // row gets tick 102.
            f.tick = v.first_row + uint32_t(i);
            f.buttons = vessik_le16(b);
            // The cast restores the sign lost when the value was sent as an unsigned byte: -3
            // travels as 0xFD and comes back as -3.
            f.lx = int8_t(b[2]);
            f.ly = int8_t(b[3]);
            f.mode = b[4];
            f.predicted = b[5];
            f.present = b[6];
            f.rx = b[7];
            f.ry = b[8];
        }
    s->last_take_seat = v.seat;
    // The pop has to wait until here because v refers to the queue slot itself; the other take
    // calls copy the entry first and can pop at once.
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

// Taking the entry also forgets its tick. The next report from that seat starts a fresh entry and
// is not compared with the value returned here.
int hvnt_session_take_rb_resolved(HvntSession* s, uint32_t* resolved_tick) {
    if (!s || s->resolved.count == 0) return 0;
    const RbResolved v = s->resolved.at(0);
    s->resolved.pop();
    HVNT_OUT(resolved_tick, v.tick);
    s->last_take_seat = v.seat;
    return 1;
}

// One field serves the rb_* take calls and hvnt_session_take_modset_ack, so read it before the
// next take. Taking a mod set or a link cable transfer does not change it.
int hvnt_session_rb_last_take_from(const HvntSession* s) { return s ? s->last_take_seat : -1; }
uint32_t hvnt_session_rb_ctrl_dropped(const HvntSession* s) { return s ? s->rb_ctrl_dropped : 0; }
int16_t hvnt_session_rb_epoch(const HvntSession* s) { return s ? s->rb_epoch : 0; }

// Any negative seat is stored as -1, which turns filtering off. The setting also limits who state
// transfers and probes talk to, and it leaves entries already queued in place.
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

// A return of 0 means either that nothing is pending or that the buffer is too small. The
// terminator needs room as well, so a text of 10 characters takes a capacity of at least 11.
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

// Hands out one acknowledgement per call, lowest seat first, so the host should call it until it
// returns 0.
int hvnt_session_take_modset_ack(HvntSession* s, uint8_t* status, char* buffer, size_t capacity) {
    if (!s || s->modset_ack_pending == 0) return 0;
    // The scan is sure to end because the mask was just found to be nonzero.
    int seat = 0;
    while (!((s->modset_ack_pending >> seat) & 1u)) ++seat;
    s->modset_ack_pending &= ~(1u << seat);
    s->last_take_seat = seat;
    HVNT_OUT(status, s->modset_ack_status[seat]);
    // Unlike the mod set itself, an acknowledgement is consumed even if its text does not fit: a
    // capacity of 8 keeps the first 7 characters and the terminator.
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
    // Link cable transfers may go out in state 2 as well as 3, whereas the rb_* and mod set
    // senders need state 3.
    if (!s || s->transport.kind == HVNT_TRANSPORT_NONE || (s->state != 2 && s->state != 3))
        return -1;
    const int len = hvnt_proto_encode_sio_multi_xfer(s->tx, int(sizeof(s->tx)), s->cfg.magic,
                                                     s->cfg.session_id, s->wire_seat, tag, value,
                                                     h0, h1);
    if (len < 0) return -1;
    // The same encoded bytes are sent twice, so losing one copy does not lose the transfer.
    transmit(s, len);
    transmit(s, len);
    return 0;
}

// The sender's seat is not stored with the entry, so there is no way to ask afterwards who sent
// it.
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
