// sio.cpp — the controller port's registers, its transfer engine and the dispatcher that hands each
// completed byte to the pad or the memory card (see sio.h).
//
// A transmitted byte shifts for 1088 CPU cycles whatever the baud register holds; the device that
// takes it answers at completion, and a byte it acknowledges pulls /ACK (status bit 7) 170 cycles
// later, which raises interrupt 7 when enabled. One byte may wait behind the shifting one. The engine
// is an event loop over a budget of cycles and does nothing while no byte shifts, waits or is
// acknowledged. The SIO1 registers are plain storage.
//
// Sections:
//   1. State
//   2. Transfer engine
//   3. Dispatcher
//   4. Register access
#include "runtime/devices/sio.h"

#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/interrupts.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/sio_internal.h"

namespace sio_internal {

// =================================================================================================
// 1. State
// =================================================================================================

uint8_t sio_tx_data, sio_rx_data;
uint16_t sio_stat, sio_mode, sio_ctrl, sio_baud;
uint16_t sio1_mode, sio1_ctrl, sio1_baud;

uint32_t g_sio_timing_active;
uint32_t sio_shift_active;
int32_t sio_shift_remaining;
uint8_t sio_shift_byte;
uint32_t sio_shift_ack_irq_en;
uint32_t sio_tx_buffered;
uint8_t sio_tx_buffer;
uint32_t sio_tx_buffer_ack_irq_en;
uint32_t sio_pending_ack;
int32_t sio_ack_remaining;
uint32_t sio_pending_ack_irq_en;
uint32_t sio_ack_visible_reads;
uint32_t sio_bus_owner;
uint32_t sio_bus_byte_index;
uint32_t sio_irq_pending;
uint32_t sio_irq_countdown;

uint32_t active_device;
uint32_t selected_slot;

bool sio_device_reply(uint8_t reply, bool ack) {
    sio_rx_data = reply;
    sio_stat |= kStatReplied;
    if (ack) sio_stat |= kStatAck;
    return ack;
}

}  // namespace sio_internal

using namespace sio_internal;

namespace {

constexpr int32_t kByteCycles = 1088;
constexpr int32_t kAckDelay = 170;
constexpr int32_t kSyncAckDelay = kByteCycles + kAckDelay;
constexpr uint32_t kVisibleReads = 2;
constexpr int kTickQuantum = 64;
constexpr uint32_t kIrqLine = 7;
constexpr uint32_t kIrqMaskBit = 1u << kIrqLine;
constexpr uint32_t kDebugPollEvery = 1024;
constexpr uint32_t kEventCategory = 9;
constexpr uint32_t kEventCode = 0x1C;

uint32_t s_access_count;
uint8_t s_last_acked_byte;  // the byte whose acknowledge is pending
int s_sync_rx = -1;  // PSX_SIO_PAD_SYNC_RX, read at the first enabled byte

void clear_engine() {
    sio_shift_active = 0;
    sio_shift_remaining = 0;
    sio_tx_buffered = 0;
    sio_pending_ack = 0;
    sio_ack_remaining = 0;
    sio_pending_ack_irq_en = 0;
}

bool engine_busy() { return sio_shift_active || sio_tx_buffered || sio_pending_ack; }

void raise_irq() {
    if (sio_stat & kStatIrq) return;  // the guest has not acknowledged the previous one
    sio_stat |= kStatIrq;
    const uint32_t before = i_stat;
    psx_irq_raise(kIrqLine, sio_pending_irq_note.source);
    sio_diag_note_irq(before);
}

// One step of the countdown that a restored machine state may have armed.
void step_restored_countdown() {
    if (!sio_irq_pending || sio_irq_countdown == 0) return;
    if (--sio_irq_countdown != 0) return;
    sio_irq_pending = 0;
    sio_ack_visible_reads = kVisibleReads;
    sio_stat |= kStatIdle | kStatAck;
    raise_irq();
}

// =================================================================================================
// 2. Transfer engine
// =================================================================================================

bool dispatch_byte(uint8_t byte);

void start_shift(uint8_t byte, uint32_t ack_irq_en) {
    sio_shift_byte = byte;
    sio_shift_ack_irq_en = ack_irq_en;
    sio_shift_remaining = kByteCycles;
    sio_shift_active = 1;
    g_sio_timing_active = 1;
}

void complete_byte() {
    sio_diag_note_completed();
    // 1. The device answers.
    const bool acked = dispatch_byte(sio_shift_byte);
    // 2. The shift register is free; /ACK comes later as a pulse of its own.
    sio_shift_active = 0;
    sio_stat &= ~kStatAck;
    if (acked) {
        sio_pending_ack = 1;
        sio_ack_remaining = kAckDelay;
        sio_pending_ack_irq_en = sio_shift_ack_irq_en;
    }
    // 3. A waiting byte starts shifting.
    if (sio_tx_buffered) {
        sio_tx_buffered = 0;
        start_shift(sio_tx_buffer, sio_tx_buffer_ack_irq_en);
        ++sio_bus_byte_index;
        sio_stat |= kStatRxPresent | kStatTxDone;
        sio_diag_note_promoted();
    } else {
        sio_stat |= kStatReplied;
        if (!sio_pending_ack) g_sio_timing_active = 0;
    }
}

void fire_ack() {
    sio_diag_note_ack_fired();
    sio_stat |= kStatAck;
    sio_pending_ack = 0;
    sio_ack_visible_reads = kVisibleReads;
    if (sio_pending_ack_irq_en || (sio_ctrl & kCtrlAckIrqEnable)) {
        sio_pending_ack_irq_en = 0;
        if (!(sio_stat & kStatIrq)) sio_diag_handoff(5, s_last_acked_byte);
        raise_irq();
    }
    if (!engine_busy()) g_sio_timing_active = 0;
}

// Runs the engine over `budget` cycles: each pass takes the earlier of the byte completion and the
// acknowledge that falls within what is left (completion first on a tie); an event already due is
// taken even with nothing left.
void sio_pace_walk(int64_t budget) {
    for (;;) {
        const bool shifting = sio_shift_active != 0, acking = sio_pending_ack != 0;
        if (!shifting && !acking) return;
        const int64_t t_shift = shifting ? sio_shift_remaining : INT64_MAX;
        const int64_t t_ack = acking ? sio_ack_remaining : INT64_MAX;
        const int64_t t = t_shift <= t_ack ? t_shift : t_ack;
        if (t > budget) {
            if (shifting) sio_shift_remaining -= int32_t(budget);
            if (acking) sio_ack_remaining -= int32_t(budget);
            return;
        }
        const int64_t dt = t > 0 ? t : 0;
        if (shifting) sio_shift_remaining -= int32_t(dt);
        if (acking) sio_ack_remaining -= int32_t(dt);
        budget -= dt;
        if (shifting && t_shift <= t_ack) complete_byte();
        else fire_ack();
    }
}

// =================================================================================================
// 3. Dispatcher
// =================================================================================================

// No device claims the byte: an open line.
bool no_device() {
    sio_stat |= kStatIdle;
    sio_rx_data = 0xFF;
    return false;
}

bool dispatch_to_device(uint8_t byte, bool& card_aborted) {
    if (active_device == kDeviceNone) {
        selected_slot = (sio_ctrl & kCtrlPort) ? 1 : 0;
        if (byte == 0x01) {
            if (mc.state != 0) mc_park_live();
            active_device = kDevicePad;
            return pad_process_byte(byte);
        }
        if (byte == 0x81) {
            mc_load_parked(selected_slot);
            if (mc.state != 0) {
                card_aborted = true;
                sio_diag_card_aborted(SIO_TXN_CUT_BY_ACCESS);
                mc.state = 0;
            }
            active_device = kDeviceCard;
            return mc_process_byte(byte);
        }
        const bool same_port = selected_slot == mc_slot;
        mc_load_parked(selected_slot);
        if (mc.state != 0 && same_port) {
            active_device = kDeviceCard;
            return mc_process_byte(byte);
        }
        if (mc.state != 0) sio_diag_card_close(SIO_TXN_RESUMED_ELSEWHERE);
        mc.state = 0;
        return no_device();
    }
    if (active_device == kDevicePad) return pad_process_byte(byte);
    // The card.
    if (mc.state != 0) return mc_process_byte(byte);
    if (byte == 0x81) return mc_process_byte(byte);
    if (byte == 0x01) {
        selected_slot = (sio_ctrl & kCtrlPort) ? 1 : 0;
        active_device = kDevicePad;
        return pad_process_byte(byte);
    }
    active_device = kDeviceNone;
    return no_device();
}

// sio_process_byte: the device's answer to one completed byte, recorded in the trace.
bool dispatch_byte(uint8_t byte) {
    sio_diag_byte_begin();
    const uint32_t card_before = mc.state, device_before = active_device;
    bool card_aborted = false;
    const bool acked = dispatch_to_device(byte, card_aborted);
    sio_diag_note_byte(byte, sio_rx_data, acked, card_before, device_before, card_aborted);
    if (acked) {
        s_last_acked_byte = byte;
        sio_diag_note_pending_irq(active_device == kDeviceCard ? 1 : 2, uint8_t(selected_slot),
                                  uint8_t(kAckDelay));
    }
    return acked;
}

// =================================================================================================
// 4. Register access
// =================================================================================================

void count_access() {
    if (++s_access_count % kDebugPollEvery == 0) g_debug_services.poll();
}

bool sync_pad_mode() {
    if (s_sync_rx < 0) s_sync_rx = vessik_env_record().devices.sio_pad_sync_rx.on ? 1 : 0;
    return s_sync_rx == 1;
}

void transmit(uint8_t byte) {
    // 1. The byte is taken only with the transmitter enabled.
    sio_tx_data = byte;
    const bool enabled = sio_ctrl & kCtrlTxEnable;
    sio_diag_note_tx(byte, sio_ctrl, enabled ? 0 : 1);
    if (!enabled) return;
    if (byte == 0x81 && (sio_ctrl & kCtrlSelect)) sio_diag_handoff_arm();
    if (byte == 0x81 || byte == 0x52 || byte == 0x53 || byte == 0x57) sio_diag_handoff(4, byte);

    // 2. Synchronous pad mode: the pad answers at the write itself.
    if (sync_pad_mode() && active_device != kDeviceCard &&
        (active_device == kDevicePad || byte == 0x01 || sio_bus_owner == 2)) {
        clear_engine();
        g_sio_timing_active = 0;
        sio_bus_owner = 2;
        ++sio_bus_byte_index;
        const uint16_t before = sio_stat;
        const bool acked = dispatch_byte(byte);
        const bool armed = acked && (sio_ctrl & kCtrlAckIrqEnable);
        if (armed) {
            sio_stat &= ~(kStatIdle | kStatAck);
            sio_pending_ack = 1;
            sio_ack_remaining = kSyncAckDelay;
            sio_pending_ack_irq_en = 1;
            g_sio_timing_active = 1;
            event_ring_record_aux(kEventCategory, kEventCode, byte);
        } else {
            sio_stat |= kStatIdle;
        }
        sio_card_arm_audit_record(int(active_device), sio_ctrl, before, sio_stat, armed ? 1 : 0, sio_irq_countdown);
        return;
    }

    // 3. Paced mode: the byte shifts, waits behind the shifting one, or is lost.
    if (sio_bus_byte_index == 0) sio_bus_owner = byte == 0x81 ? 1 : byte == 0x01 ? 2 : 3;
    ++sio_bus_byte_index;
    const uint32_t ack_irq_en = (sio_ctrl & kCtrlAckIrqEnable) ? 1 : 0;
    if (!sio_shift_active) {
        sio_stat &= ~kStatIdle;
        start_shift(byte, ack_irq_en);
    } else if (!sio_tx_buffered) {
        sio_stat &= ~kStatTxDone;
        sio_tx_buffer = byte;
        sio_tx_buffer_ack_irq_en = ack_irq_en;
        sio_tx_buffered = 1;
        sio_diag_note_buffered();
    } else {
        sio_diag_note_dropped_busy();
    }
}

// The exchange ends: both devices forget it and the engine stops.
void end_exchange() {
    g_sio_timing_active = 0;
    sio_stat |= kStatIdle;
    mc_end_all_exchanges();
    pad_exchange_reset();
    active_device = kDeviceNone;
    clear_engine();
    sio_bus_owner = 0;
    sio_bus_byte_index = 0;
}

void write_control(uint16_t v) {
    const uint16_t o = sio_ctrl;
    sio_ctrl = v;
    if (v & kCtrlAcknowledge) {
        sio_stat &= ~(kStatIrq | kStatAck);
        sio_ack_visible_reads = 0;
    }
    if (v & kCtrlReset) {
        sio_mode = sio_ctrl = sio_baud = 0;
        sio_stat = kStatIdle;
        pad_exchange_reset();
        if (mc.state != 0) sio_diag_card_aborted(SIO_TXN_PORT_RESET);
        mc_end_all_exchanges();
        active_device = kDeviceNone;
        sio_irq_pending = 0;
        sio_irq_countdown = 0;
        sio_ack_visible_reads = 0;
        clear_engine();
        sio_bus_owner = 0;
        sio_bus_byte_index = 0;
        g_sio_timing_active = 0;
    }
    const bool was_selected = o & kCtrlSelect, selected = v & kCtrlSelect;
    if (!was_selected && selected) {
        sio_bus_owner = 0;
        sio_bus_byte_index = 0;
    }
    if ((o & kCtrlTxEnable) && !(v & kCtrlTxEnable) && engine_busy()) {
        clear_engine();
        sio_stat |= kStatIdle;
        g_sio_timing_active = 0;
        if (!selected) {
            sio_bus_owner = 0;
            sio_bus_byte_index = 0;
        }
    }
    if (was_selected && !selected) {
        if (active_device == kDeviceCard && mc_slot <= 1) mc_slots[mc_slot].flag = mc.flag;
        sio_diag_card_close(SIO_TXN_OTHER_END);
        end_exchange();
    }
}

}  // namespace

extern "C" {

void sio_init(void) {
    sio_tx_data = 0;
    sio_rx_data = 0xFF;
    sio_stat = kStatIdle;
    sio_mode = sio_ctrl = sio_baud = 0;
    sio1_mode = sio1_ctrl = sio1_baud = 0;
    active_device = kDeviceNone;
    selected_slot = 0;
    clear_engine();
    sio_shift_byte = 0;
    sio_shift_ack_irq_en = 0;
    sio_tx_buffer = 0;
    sio_tx_buffer_ack_irq_en = 0;
    sio_ack_visible_reads = 0;
    sio_bus_owner = 0;
    sio_bus_byte_index = 0;
    sio_irq_pending = 0;
    sio_irq_countdown = 0;
    g_sio_timing_active = 0;
    pad_init();
    mc_init();
    sio_diag_init();
}

uint32_t sio_read(uint32_t address) {
    count_access();
    step_restored_countdown();
    switch (address) {
    case 0x1F801040: {
        const uint8_t v = sio_rx_data;
        sio_stat &= ~kStatRxPresent;
        if (active_device == kDeviceCard && mc.state >= 10 && mc.state <= 12)
            card_data_writes_arm(v, mc.state, mc.data_idx, mc_slot);
        return v;
    }
    case 0x1F801044: {
        const uint16_t v = sio_stat;
        if (sio_ack_visible_reads > 0 && --sio_ack_visible_reads == 0) sio_stat &= ~kStatAck;
        return v;
    }
    case 0x1F801048: return sio_mode;
    case 0x1F80104A: return sio_ctrl;
    case 0x1F80104E: return sio_baud;
    case 0x1F801058: return sio1_mode;
    case 0x1F80105A: return sio1_ctrl;
    case 0x1F80105E: return sio1_baud;
    default: return 0;
    }
}

void sio_write(uint32_t address, uint32_t value) {
    count_access();
    debug_server_log_sio_write(address, value, 4);
    const uint16_t v = uint16_t(value);
    switch (address) {
    case 0x1F801040: transmit(uint8_t(value)); break;
    case 0x1F801048: sio_mode = v; break;
    case 0x1F80104A: write_control(v); break;
    case 0x1F80104E: sio_baud = v; break;
    case 0x1F801058: sio1_mode = v; break;
    case 0x1F80105A: sio1_ctrl = v & 0xFFAF; break;  // acknowledge and reset do not stay set
    case 0x1F80105E: sio1_baud = v; break;
    default: break;
    }
    step_restored_countdown();
}

void sio_advance(uint32_t cycles) {
    const bool work = cycles != 0 && g_sio_timing_active;
    sio_diag_note_advance(work ? 1 : 0);
    if (work) sio_pace_walk(cycles);
}

void sio_tick(int cycles) {
    // With nothing shifting or acknowledging the walk has nothing to do: the I_STAT polls, which
    // tick by 0 on every read, then skip its call and its register saves.
    if (sio_shift_active || sio_pending_ack) sio_pace_walk(cycles > 0 ? cycles : 0);
    step_restored_countdown();
}

void sio_tick_quantum(void) { sio_tick(kTickQuantum); }

uint32_t sio_cycles_to_irq(uint32_t interrupt_mask) {
    if (!(interrupt_mask & kIrqMaskBit)) return 0xFFFFFFFFu;
    uint32_t best = 0xFFFFFFFFu;
    if (sio_irq_pending && sio_irq_countdown > 0) best = sio_irq_countdown;
    if (g_sio_timing_active) {
        if (sio_pending_ack && sio_ack_remaining > 0 && uint32_t(sio_ack_remaining) < best)
            best = uint32_t(sio_ack_remaining);
        if (sio_shift_active && sio_shift_remaining > 0 && uint32_t(sio_shift_remaining) < best)
            best = uint32_t(sio_shift_remaining);
    }
    return best;
}

int sio_status_read_keeps_horizon(void) {
    if (sio_irq_pending && sio_irq_countdown != 0) return 0;  // an access steps the countdown
    if (sio_shift_active && sio_shift_remaining <= 0) return 0;  // a zero-cycle tick completes it
    if (sio_pending_ack && sio_ack_remaining <= 0) return 0;
    if ((s_access_count + 1) % kDebugPollEvery == 0) return 0;  // the access polls the debug server
    return 1;
}

uint16_t sio_peek_stat(void) { return sio_stat; }
uint16_t sio_peek_ctrl(void) { return sio_ctrl; }
uint8_t sio_peek_rx_data(void) { return sio_rx_data; }
uint32_t sio_peek_ack_visible_reads(void) { return sio_ack_visible_reads; }

}  // extern "C"
