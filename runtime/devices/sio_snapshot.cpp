// sio_snapshot.cpp — the controller port's section of the machine-state image: the registers, the
// pad exchange, the card exchange with both parked contexts, the transfer engine, the pads' outputs
// and pointer devices, 655 bytes little-endian without padding. Older images end earlier (547, 563,
// 567 or 571 bytes); their missing fields get the values those images were made with.
//
// One field walk serves the size, the writer and the reader, so the three never disagree. A stored
// index that would let the exchange read or write outside its buffers refuses the whole section
// before anything changes.
#include <cstring>
#include <initializer_list>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"
#include "runtime/state/section_cursor.h"
#include "vessik_byte_order.h"

using namespace sio_internal;

namespace {

constexpr uint32_t kSectionBytes = 655;
constexpr uint32_t kLayout571 = 571, kLayout567 = 567, kLayout563 = 563, kLayout547 = 547;
constexpr uint32_t kGroupEnds[5] = {16, 44, 481, 539, kSectionBytes};

// A signed byte stored as a sign-extended 16-bit value.
void wide_i8(SectionCursor& c, int8_t& v) {
    int16_t w = v;
    c.field(w);
    if (c.reading()) v = int8_t(w);
}

void walk_context(SectionCursor& c, McContext& m) {
    c.field(m.state);
    c.field(m.cmd);
    c.field(m.sector);
    c.field(m.sector_msb);
    c.field(m.sector_lsb);
    c.bytes(m.data, sizeof m.data);
    c.field(m.data_idx);
    c.field(m.checksum);
    c.field(m.flag);
}

void walk_registers(SectionCursor& c) {
    c.field(sio_tx_data);
    c.field(sio_rx_data);
    c.field(sio_stat);
    c.field(sio_mode);
    c.field(sio_ctrl);
    c.field(sio_baud);
    c.field(sio1_mode);
    c.field(sio1_ctrl);
    c.field(sio1_baud);
}

void walk_pad_exchange(SectionCursor& c) {
    c.bytes(pad_analog, 2);
    c.field(pad_connected);
    c.field(pad_state);
    c.field(selected_slot);
    c.bytes(pad_response, 8);
    c.field(pad_response_len);
    c.field(pad_response_idx);
    c.field(pad_current_cmd);
    c.bytes(pad_in_config, 2);
    wide_i8(c, pad_type_req[0]);
    wide_i8(c, pad_type_req[1]);
}

void walk_card_exchange(SectionCursor& c) {
    c.field(mc.state);
    c.field(mc_slot);
    c.field(mc.cmd);
    c.field(mc.sector);
    c.field(mc.sector_msb);
    c.field(mc.sector_lsb);
    c.bytes(mc.data, sizeof mc.data);
    c.field(mc.data_idx);
    c.field(mc.checksum);
    c.field(mc.flag);
    walk_context(c, mc_slots[0]);
    walk_context(c, mc_slots[1]);
    c.field(active_device);
}

void walk_engine(SectionCursor& c) {
    c.field(g_sio_timing_active);
    c.field(sio_shift_active);
    c.field(sio_shift_byte);
    c.field(sio_shift_remaining);
    c.field(sio_tx_buffered);
    c.field(sio_tx_buffer);
    c.field(sio_shift_ack_irq_en);
    c.field(sio_tx_buffer_ack_irq_en);
    c.field(sio_pending_ack);
    c.field(sio_ack_remaining);
    c.field(sio_pending_ack_irq_en);
    c.field(sio_bus_owner);
    c.field(sio_bus_byte_index);
    c.field(sio_irq_pending);
    c.field(sio_irq_countdown);
    c.field(sio_ack_visible_reads);
}

// The word after the note is the byte sequence: the count of bytes exchanged so far, which the
// note's own number trails by the bytes sent since the last interrupt (a command's last byte has
// none). Storing the count itself lets a loaded machine number its bytes on from where the saved
// one stood, so a state saved again right after a load is the state that was loaded.
void walk_pending_irq(SectionCursor& c) {
    c.field(sio_pending_irq_note.source);
    c.field(sio_pending_irq_note.port);
    c.field(sio_pending_irq_note.delay);
    c.field(sio_pending_irq_note.card_state);
    if (c.reading()) {
        c.field(sio_pending_irq_note.byte_seq);
    } else {
        uint32_t seq = sio_trace_seq;
        c.field(seq);
    }
}

void walk_rumble(SectionCursor& c) {
    c.bytes(pad_rumble_map, sizeof pad_rumble_map);
    c.bytes(pad_rumble_small, 2);
    c.bytes(pad_rumble_large, 2);
}

void walk_jogcon(SectionCursor& c) {
    c.bytes(pad_jogcon_last_steering, 2);
    c.bytes(pad_jogcon_motor_command, 2);
}

void walk_mode(SectionCursor& c) {
    c.bytes(analog_mode_locked, 2);
    c.bytes(pad_analog_device, 2);
}

void walk_pointers(SectionCursor& c) {
    c.bytes(pad_device_kind, 2);
    c.bytes(mouse_buttons, 2);
    for (GunconReport& g : guncon_data) {
        c.field(g.buttons);
        c.field(g.x);
        c.field(g.y);
    }
    for (int p = 0; p < 2; ++p) {
        c.field(mouse_pressed[p]);
        c.field(mouse_press_cycle[p][0]);
        c.field(mouse_press_cycle[p][1]);
        c.field(mouse_motion[p][0]);
        c.field(mouse_motion[p][1]);
    }
    c.bytes(pad_response + 8, kPadResponseBytes - 8);
}

void walk_all(SectionCursor& c) {
    walk_registers(c);
    walk_pad_exchange(c);
    walk_card_exchange(c);
    walk_engine(c);
    walk_pending_irq(c);
    walk_rumble(c);
    walk_jogcon(c);
    walk_mode(c);
    walk_pointers(c);
}

// Fixed offsets of the indices that bound the exchange's buffers (the same in every layout).
constexpr uint32_t kOffResponseIdx = 36, kOffCardState = 44, kOffCardSlot = 48, kOffCardDataIdx = 185,
                   kOffParked0 = 191, kOffParked1 = 334, kParkedDataIdx = 137, kOffActiveDevice = 477;

bool data_index_fits(uint32_t state, uint32_t idx) { return (state != 10 && state != 14) || idx < 128; }

bool stored_indices_fit(const uint8_t* d) {
    if (d[kOffResponseIdx] > kPadResponseBytes) return false;
    if (vessik_le32(d + kOffCardSlot) > 1) return false;
    if (vessik_le32(d + kOffActiveDevice) > kDeviceCard) return false;
    if (!data_index_fits(vessik_le32(d + kOffCardState), vessik_le32(d + kOffCardDataIdx))) return false;
    for (uint32_t base : {kOffParked0, kOffParked1})
        if (!data_index_fits(vessik_le32(d + base), vessik_le32(d + base + kParkedDataIdx))) return false;
    return true;
}

void derive_pad_exchange(uint32_t length) {
    pad_active_logical = pad_logical_for(selected_slot);
    const uint32_t limit = length == kSectionBytes ? kPadResponseBytes : 8;
    if (pad_response_len > limit) pad_exchange_reset();
}

}  // namespace

extern "C" {

uint32_t sio_snapshot_bytes(void) {
    SectionCursor c = SectionCursor::counter();
    walk_all(c);
    return c.offset();
}

uint32_t sio_snapshot_write(uint8_t* buffer, uint32_t capacity) {
    if (!buffer || capacity < kSectionBytes) return 0;
    SectionCursor c = SectionCursor::writer(buffer, kSectionBytes);
    walk_all(c);
    return c.written(kSectionBytes);
}

int sio_snapshot_validate(const uint8_t* data, uint32_t length) {
    const bool known = length == kSectionBytes || length == kLayout571 || length == kLayout567 ||
                       length == kLayout563 || length == kLayout547;
    return data && known && stored_indices_fit(data) ? 1 : 0;
}

int sio_snapshot_read(const uint8_t* data, uint32_t length) {
    // 1. Refuse an unknown length, or stored indices that point outside the exchange's buffers.
    if (!sio_snapshot_validate(data, length)) return 0;
    // 2. What the section does not carry starts afresh.
    if (!g_psx_render_pass_active) pad_reset_port_states();
    pad_clear_host_pointer_state();
    // 3. The common prefix.
    SectionCursor c = SectionCursor::reader(data, length);
    walk_registers(c);
    walk_pad_exchange(c);
    derive_pad_exchange(length);
    walk_card_exchange(c);
    walk_engine(c);
    walk_pending_irq(c);
    sio_trace_seq = sio_pending_irq_note.byte_seq;
    // 4. Older layouts end early; their missing fields get the values they were made with.
    if (length == kLayout547) {
        static constexpr uint8_t kOldMap[6] = {0x00, 0x01, 0xFF, 0xFF, 0xFF, 0xFF};
        for (auto& map : pad_rumble_map) std::memcpy(map, kOldMap, 6);
        std::memset(pad_rumble_small, 0, 2);
        std::memset(pad_rumble_large, 0, 2);
    } else {
        walk_rumble(c);
    }
    if (length == kLayout547 || length == kLayout563) {
        std::memset(pad_jogcon_last_steering, 0, 2);
        std::memset(pad_jogcon_motor_command, 0, 2);
        std::memset(pad_jogcon_motor_strength, 0, 2);
    } else {
        walk_jogcon(c);  // the motor strength is not in the section: it stays as it is
    }
    if (length == kLayout547 || length == kLayout563 || length == kLayout567) {
        for (int p = 0; p < 2; ++p) {
            analog_mode_locked[p] = 0;
            pad_analog_device[p] = pad_analog[p] == SIO_PAD_JOGCON ? SIO_PAD_JOGCON : SIO_PAD_ANALOG;
        }
        return c.ok() ? 1 : 0;
    }
    // 5. The mode fields, normalised.
    walk_mode(c);
    for (int p = 0; p < 2; ++p) {
        analog_mode_locked[p] = analog_mode_locked[p] ? 1 : 0;
        if (pad_analog_device[p] != SIO_PAD_JOGCON) pad_analog_device[p] = SIO_PAD_ANALOG;
    }
    if (length == kLayout571) return c.ok() ? 1 : 0;
    // 6. The pointer devices and the rest of the reply buffer.
    walk_pointers(c);
    for (uint8_t& kind : pad_device_kind)
        if (kind != SIO_DEVICE_MOUSE && kind != SIO_DEVICE_GUNCON) kind = SIO_DEVICE_PAD;
    return c.ok() && c.offset() == length ? 1 : 0;
}

void sio_snapshot_section_ends(uint32_t out[5]) {
    if (out) std::memcpy(out, kGroupEnds, sizeof kGroupEnds);
}

}  // extern "C"
