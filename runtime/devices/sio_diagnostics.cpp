// sio_diagnostics.cpp — the controller port's record of its own traffic, for the debug server and
// the freeze reports: a trace of every exchanged byte, a ring of the interrupts it raised, one
// record per memory-card command, the hand-off ring between the guest's card driver and the port,
// the acknowledge audit of the synchronous pad mode, and plain counters. Nothing here changes what
// the guest sees.
//
// The rings are static arrays written with plain stores and wrapping indices, so recording never
// allocates; their pages are only touched as they fill. The byte sequence number counts every
// traced byte (the first byte is 1) and doubles as the port's progress signal.
#include <cstring>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/platform/memory.h"

using namespace sio_internal;

namespace {

// The ring sizes are slot counts; each write index wraps modulo its size, so a full ring
// overwrites its oldest entry while the matching sequence number keeps counting.
constexpr uint32_t kTraceEntries = 1u << 20;
constexpr uint32_t kIrqEntries = 1u << 20;
constexpr uint32_t kTxnRecords = 1u << 16;
constexpr uint32_t kHandoffEntries = 256;
constexpr uint32_t kWatchedRamByte = 0x7514;

SioTraceEntry sio_trace_buf[kTraceEntries];
uint32_t sio_trace_idx;
SioIrqEntry sio_irq_buf[kIrqEntries];
uint32_t sio_irq_seq, sio_irq_idx;
SioCardTxn sio_txn_buf[kTxnRecords];
// The record being filled. It is copied into sio_txn_buf only when it closes, so readers of the
// ring see finished records, and its contents stay here until the next open clears them.
SioCardTxn sio_txn_cur;
bool sio_txn_open;
uint32_t sio_txn_seq, sio_txn_idx;
// Zero means that no close is waiting, which works because the SIO_TXN_* reasons start at 1.
uint8_t s_txn_close_reason;  // a close asked for while the byte that caused it is being handled
bool s_in_byte;
SioCardHandoff s_card_handoff[kHandoffEntries];
uint32_t s_card_handoff_count;
// Stays set until sio_diag_init. While it is clear, sio_diag_handoff drops whatever it is given.
bool s_card_handoff_armed;

// The four counts accumulate, while the control, status and countdown fields hold only the values
// of the latest call.
struct ArmAudit {
    uint32_t count, armed, not_acked, acked_without_enable;
    uint16_t ctrl, stat_before, stat_after;
    uint32_t countdown;
};
ArmAudit s_audit[3];  // card, pad, no device

struct Counters {
    uint32_t mc_probe, mc_ack, mc_cmd, mc_read, mc_read_done, mc_last_caller;
    uint32_t mc_abort, mc_abort_state, mc_abort_ctrl, mc_max_state;
    uint32_t tx_writes, tx_gated, last_ctrl_on_tx;
    uint64_t advance_called, advance_with_work;
    uint64_t acks_fired, bytes_completed, pad_bytes_in_card_data, promoted, promoted_card_owned, buffered,
        dropped_busy;
} s;

// Peeks the aligned word and shifts the wanted byte down. 0x7514 is a multiple of 4, so the shift
// is 0 and the low byte is returned; the general form keeps working if the constant moves to an
// unaligned address.
uint8_t watched_ram_byte() {
    uint32_t w = 0;
    psx_peek_word(kWatchedRamByte & ~3u, &w);  // a diagnostic read, without bus side effects
    return uint8_t(w >> (8 * (kWatchedRamByte & 3)));
}

// State 10 sends the 128 data bytes of a read, and state 14 takes bytes 2 to 128 of a write. The
// first write byte arrives in state 13 and is not counted as data phase here.
bool in_data_phase(uint32_t state) { return state == 10 || state == 14; }

// Stamps the closing function and card state, then moves the record into the ring. Without an open
// record it does nothing, so two close requests for one command store a single record, with the
// first reason that gets here.
void finalize_txn(uint8_t reason) {
    if (!sio_txn_open) return;
    sio_txn_cur.end_reason = reason;
    sio_txn_cur.func_close = g_debug_current_func_addr;
    sio_txn_cur.card_state = uint8_t(mc.state);
    sio_txn_buf[sio_txn_idx] = sio_txn_cur;
    sio_txn_idx = (sio_txn_idx + 1) % kTxnRecords;
    sio_txn_open = false;
    // Cleared with the record it belonged to; a leftover reason would close the next record at the
    // end of its first byte.
    s_txn_close_reason = 0;
    const SioCardTxn& t = sio_txn_cur;
    // A read cut off after access, command and one ID byte starts the hand-off recording. The flag
    // must be set before the call below, which would otherwise discard this first entry.
    if (t.bytes == 3 && t.tx[0] == 0x81 && t.tx[1] == 0x52) {
        s_card_handoff_armed = true;
        sio_diag_handoff(1, t.tx[2]);
    }
}

}  // namespace

namespace sio_internal {

SioPendingIrqNote sio_pending_irq_note;
// sio_hold_present_for_card compares this number between its calls and restarts its hold when it
// moved, so advancing it without an exchanged byte would delay the present step.
uint32_t sio_trace_seq;

// Rewinds indices, counters and flags but leaves the ring contents in place, so entries from
// before the reset can still be read behind the new index.
void sio_diag_init(void) {
    sio_trace_seq = sio_trace_idx = 0;
    sio_irq_seq = sio_irq_idx = 0;
    sio_txn_open = false;
    sio_txn_seq = sio_txn_idx = 0;
    s_txn_close_reason = 0;
    s_in_byte = false;
    s_card_handoff_count = 0;
    s_card_handoff_armed = false;
    sio_pending_irq_note = {};
    std::memset(s_audit, 0, sizeof s_audit);
    s = Counters{};
}

// Control is stored for gated writes too, so last_ctrl_on_tx describes the latest write whether or
// not it was let through.
void sio_diag_note_tx(uint8_t, uint16_t ctrl, int gated) {
    ++s.tx_writes;
    s.last_ctrl_on_tx = ctrl;
    if (gated) ++s.tx_gated;
}

void sio_diag_note_advance(int with_work) {
    ++s.advance_called;
    if (with_work) ++s.advance_with_work;
}

void sio_diag_note_buffered(void) { ++s.buffered; }
void sio_diag_note_dropped_busy(void) { ++s.dropped_busy; }
void sio_diag_note_ack_fired(void) { ++s.acks_fired; }

void sio_diag_note_promoted(void) {
    ++s.promoted;
    if (sio_bus_owner == 1) ++s.promoted_card_owned;
}

// Counts a pad byte that completes while a card command is in its data bytes. The parked contexts
// are checked as well because a pad poll that cuts into a card command leaves that command's state
// there.
void sio_diag_note_completed(void) {
    ++s.bytes_completed;
    if (active_device == kDevicePad &&
        (in_data_phase(mc.state) || in_data_phase(mc_slots[0].state) || in_data_phase(mc_slots[1].state)))
        ++s.pad_bytes_in_card_data;
}

// Must come before the byte is handled. From here to sio_diag_note_byte a close is only
// remembered; otherwise the end byte of a 140-byte read would be missing and the record would show
// 139.
void sio_diag_byte_begin(void) { s_in_byte = true; }

// Runs after the byte has been handled: the "before" values come from the caller, while the
// "after" values are read from the live state here.
void sio_diag_note_byte(uint8_t tx, uint8_t rx, bool ack, uint32_t card_state_before, uint32_t device_before,
                        bool card_aborted) {
    SioTraceEntry& e = sio_trace_buf[sio_trace_idx];
    e.seq = ++sio_trace_seq;
    e.tx = tx;
    e.rx = rx;
    e.card_state_before = uint8_t(card_state_before);
    e.card_state_after = uint8_t(mc.state);
    e.device_before = uint8_t(device_before);
    e.device_after = uint8_t(active_device);
    e.ctrl = sio_ctrl;
    e.guest_func = g_debug_current_func_addr;
    e.card_aborted = card_aborted ? 1 : 0;
    e.irq_countdown = uint8_t(sio_irq_countdown > 255 ? 255 : sio_irq_countdown);
    e.in_exception = psx_get_in_exception() ? 1 : 0;
    e.ram_7514 = watched_ram_byte();
    e.guest_sr = memory_get_sr();
    e.parked_state[0] = uint8_t(mc_slots[0].state);
    e.parked_state[1] = uint8_t(mc_slots[1].state);
    sio_trace_idx = (sio_trace_idx + 1) % kTraceEntries;

    if (mc.state > s.mc_max_state) s.mc_max_state = mc.state;
    // Counts access bytes that a card acknowledged. With no card present the reply carries no
    // acknowledge, so the probe count rises and this one does not.
    if (active_device == kDeviceCard && card_state_before == 0 && tx == 0x81 && ack) ++s.mc_ack;
    if (sio_txn_open && active_device == kDeviceCard) {
        SioCardTxn& t = sio_txn_cur;
        // Bytes past the 256th are counted but not stored. A full read (140 bytes) or write (138)
        // fits.
        if (t.bytes < 256) {
            t.tx[t.bytes] = tx;
            t.rx[t.bytes] = rx;
        }
        ++t.bytes;
        if (ack) ++t.acked;
        t.byte_seq_last = sio_trace_seq;
    }
    s_in_byte = false;
    // The close comes last so that the byte that ended the command is already in the record. A
    // completed read thus closes with 140 bytes, 139 of them acknowledged.
    if (s_txn_close_reason) finalize_txn(s_txn_close_reason);
}

// Reads mc.state for the abort record, so it has to be called before the exchange is parked or
// cleared.
void sio_diag_card_aborted(uint8_t reason) {
    ++s.mc_abort;
    s.mc_abort_state = mc.state;
    s.mc_abort_ctrl = sio_ctrl;
    sio_diag_card_close(reason);
}

void sio_diag_card_open(void) {
    // A record can still be open here, for example after a probe of an empty slot, which ends
    // without a close. If this same byte already asked for a close, that reason is kept; otherwise
    // the old record gets SIO_TXN_OTHER_END.
    if (sio_txn_open) finalize_txn(s_txn_close_reason ? s_txn_close_reason : uint8_t(SIO_TXN_OTHER_END));
    ++s.mc_probe;
    s.mc_last_caller = g_debug_current_func_addr;
    SioCardTxn& t = sio_txn_cur;
    t = SioCardTxn{};
    t.seq = ++sio_txn_seq;
    // The access byte is traced only after it has been handled, so its number is one above the
    // current count.
    t.byte_seq_open = sio_trace_seq + 1;  // the access byte's own number
    t.func_open = g_debug_current_func_addr;
    t.port = uint8_t(selected_slot);
    t.sector = -1;
    sio_txn_open = true;
}

void sio_diag_card_close(uint8_t reason) {
    if (!sio_txn_open) return;
    if (s_in_byte) s_txn_close_reason = reason;  // closed once the byte itself is in the record
    else finalize_txn(reason);
}

void sio_diag_card_sector(uint16_t sector) {
    if (sio_txn_open) sio_txn_cur.sector = int16_t(sector);
}

// Takes the raw byte, so refused commands are counted as well. Only the first nonzero command is
// kept in the record.
void sio_diag_card_command(uint8_t command) {
    ++s.mc_cmd;
    if (command == 0x52) ++s.mc_read;
    if (sio_txn_open && sio_txn_cur.command == 0) sio_txn_cur.command = command;
}

void sio_diag_card_read_done(void) { ++s.mc_read_done; }

// Saves the source and card state when the interrupt is scheduled, since both may have changed by
// the time it is raised. There is one note, so a later call replaces it.
void sio_diag_note_pending_irq(uint8_t source, uint8_t port, uint8_t delay) {
    sio_pending_irq_note = {source, port, delay, uint8_t(mc.state), sio_trace_seq};
}

// Call it after the interrupt bit is set, because i_stat_after is read from the live register.
// Source, port, delay, byte number and card state come from the pending note; device, control and
// function are those of the moment of raising.
void sio_diag_note_irq(uint32_t i_stat_before) {
    SioIrqEntry& e = sio_irq_buf[sio_irq_idx];
    e.seq = ++sio_irq_seq;
    e.byte_seq = sio_pending_irq_note.byte_seq;
    e.i_stat_before = i_stat_before;
    e.i_stat_after = i_stat;
    e.card_state = sio_pending_irq_note.card_state;
    e.active_device = active_device;
    e.ctrl = sio_ctrl;
    e.guest_func = g_debug_current_func_addr;
    e.ram_7514 = watched_ram_byte();
    e.source = sio_pending_irq_note.source;
    e.port = sio_pending_irq_note.port;
    e.delay = sio_pending_irq_note.delay;
    sio_irq_idx = (sio_irq_idx + 1) % kIrqEntries;
    event_ring_record_aux(9, 0x1C, sio_pending_irq_note.byte_seq);
}

void sio_diag_handoff(uint8_t kind, uint8_t byte) {
    if (!s_card_handoff_armed) return;
    // The count runs on and only the slot wraps: with 299 entries already recorded, the next goes
    // to slot 299 - 256 = 43.
    SioCardHandoff& h = s_card_handoff[s_card_handoff_count % kHandoffEntries];
    h.kind = kind;
    h.byte = byte;
    h.imask = uint16_t(i_mask & 0x7FF);
    h.last_store_pc = g_debug_last_store_pc;
    h.guest_func = g_debug_current_func_addr;
    h.ctrl = sio_ctrl;
    h.stat = sio_stat;
    h.zero = 0;
    h.card_state = mc.state;
    h.cycle = psx_get_cycle_count();
    ++s_card_handoff_count;
}

void sio_diag_handoff_arm(void) { s_card_handoff_armed = true; }

}  // namespace sio_internal

extern "C" {

// The index is the next slot to be written, so the newest entry lies one before it, modulo the
// ring size. The caller gets the live array, not a copy.
uint32_t sio_get_trace(const SioTraceEntry** ring, uint32_t* index) {
    if (ring) *ring = sio_trace_buf;
    if (index) *index = sio_trace_idx;
    return sio_trace_seq;
}

uint32_t sio_get_seq(void) { return sio_trace_seq; }

uint32_t sio_get_irq_ring(const SioIrqEntry** ring, uint32_t* index) {
    if (ring) *ring = sio_irq_buf;
    if (index) *index = sio_irq_idx;
    return sio_irq_seq;
}

uint32_t sio_get_card_txns(const SioCardTxn** records, uint32_t* index, int* open) {
    if (records) *records = sio_txn_buf;
    if (index) *index = sio_txn_idx;
    if (open) *open = sio_txn_open ? 1 : 0;
    return sio_txn_seq - (sio_txn_open ? 1u : 0u);  // the open record already has its number
}

// Points at the working record, which changes with each further byte and is reused by the next
// command.
const SioCardTxn* sio_get_card_txn_live(void) { return sio_txn_open ? &sio_txn_cur : nullptr; }

const SioCardHandoff* sio_get_card_handoff(uint32_t* index, uint32_t* count) {
    if (index) *index = s_card_handoff_count % kHandoffEntries;
    if (count) *count = s_card_handoff_count;
    return s_card_handoff;
}

uint32_t sio_card_handoff_cap(void) { return kHandoffEntries; }
int sio_card_handoff_armed(void) { return s_card_handoff_armed ? 1 : 0; }

// Records only changes of bit 7, the port's interrupt line. A mask going from 0x00 to 0x80 gives
// kind 2, from 0x80 to 0x00 kind 3, and a write that leaves the bit alone gives nothing.
void sio_card_handoff_on_imask(uint32_t old_mask, uint32_t new_mask) {
    const bool was = old_mask & 0x80, now = new_mask & 0x80;
    if (!was && now) sio_diag_handoff(2, 0);
    else if (was && !now) sio_diag_handoff(3, 0);
}

void sio_card_arm_audit_record(int device, uint16_t ctrl, uint16_t stat_before, uint16_t stat_after, int armed,
                               uint32_t countdown) {
    ArmAudit& a = s_audit[device == 2 ? 0 : device == 1 ? 1 : 2];
    ++a.count;
    // The tests are exclusive, so a call raises at most one of the three outcome counts. One that
    // was not armed despite acknowledge and enable raises only the total, which can therefore
    // exceed their sum.
    if (armed) ++a.armed;
    else if (!(stat_after & kStatAck)) ++a.not_acked;
    else if (!(ctrl & kCtrlAckIrqEnable)) ++a.acked_without_enable;
    a.ctrl = ctrl;
    a.stat_before = stat_before;
    a.stat_after = stat_after;
    a.countdown = countdown;
}

void sio_get_card_arm_audit(uint32_t out[21]) {
    if (!out) return;
    for (int i = 0; i < 3; ++i) {
        const ArmAudit& a = s_audit[i];
        // The order of these seven words is the layout callers index by, row i starting at out[7 *
        // i]. The countdown is left out; the card's is read through
        // sio_get_card_arm_countdown_after.
        const uint32_t row[7] = {a.count, a.armed, a.not_acked, a.acked_without_enable, a.ctrl, a.stat_before,
                                 a.stat_after};
        std::memcpy(out + 7 * i, row, sizeof row);
    }
}

uint32_t sio_get_card_arm_countdown_after(void) { return s_audit[0].countdown; }
uint32_t sio_get_mc_probe_count(void) { return s.mc_probe; }
uint32_t sio_get_mc_ack_count(void) { return s.mc_ack; }
uint32_t sio_get_mc_cmd_count(void) { return s.mc_cmd; }
uint32_t sio_get_mc_read_count(void) { return s.mc_read; }
uint32_t sio_get_mc_read_done(void) { return s.mc_read_done; }
uint32_t sio_get_mc_last_caller(void) { return s.mc_last_caller; }
uint32_t sio_get_mc_abort_count(void) { return s.mc_abort; }
uint32_t sio_get_mc_abort_state(void) { return s.mc_abort_state; }
uint32_t sio_get_mc_abort_ctrl(void) { return s.mc_abort_ctrl; }
uint32_t sio_get_mc_max_state(void) { return s.mc_max_state; }
uint32_t sio_get_tx_writes(void) { return s.tx_writes; }
uint32_t sio_get_tx_gated(void) { return s.tx_gated; }
uint32_t sio_get_last_ctrl_on_tx(void) { return s.last_ctrl_on_tx; }
uint64_t sio_get_advance_called(void) { return s.advance_called; }
uint64_t sio_get_advance_with_work(void) { return s.advance_with_work; }

void sio_get_freeze_diag(uint32_t* irq_pending, uint32_t* countdown, uint32_t* stat, uint32_t* ctrl,
                         uint32_t* card_busy) {
    if (irq_pending) *irq_pending = sio_irq_pending;
    if (countdown) *countdown = sio_irq_countdown;
    if (stat) *stat = sio_stat;
    if (ctrl) *ctrl = sio_ctrl;
    if (card_busy) *card_busy = uint32_t(sio_card_protocol_active());
}

// Readers go by position, so the order is fixed. Elements 0, 1, 11 and 15 are constants, 2 to 8
// are the live transfer engine, and 9, 10 and 12 to 14 are counters since the last sio_diag_init.
void sio_get_pace_state(int64_t out[16]) {
    if (!out) return;
    const int64_t v[16] = {1,
                           64,
                           sio_shift_active,
                           sio_shift_remaining,
                           sio_tx_buffered,
                           sio_pending_ack,
                           sio_ack_remaining,
                           sio_bus_owner,
                           sio_bus_byte_index,
                           int64_t(s.buffered),
                           int64_t(s.dropped_busy),
                           0,
                           int64_t(s.promoted),
                           int64_t(s.promoted_card_owned),
                           int64_t(s.pad_bytes_in_card_data),
                           0};
    std::memcpy(out, v, sizeof v);
}

uint32_t sio_get_timing_active(void) { return g_sio_timing_active; }

void sio_get_burst_stats(SioBurstStats* out) {
    if (out) *out = SioBurstStats{};
}

// Covers the three large rings only; the 256-entry hand-off ring is not included.
void sio_diag_commit(void) {
    platform_memory_commit(sio_trace_buf, sizeof sio_trace_buf);
    platform_memory_commit(sio_irq_buf, sizeof sio_irq_buf);
    platform_memory_commit(sio_txn_buf, sizeof sio_txn_buf);
}

}  // extern "C"
