// sio_card.cpp — the memory card as the guest sees it through the controller port: the byte-level
// state machine of the read (0x52 'R'), write (0x57 'W') and identify (0x53 'S') commands, the FLAG
// byte, and the parked exchange of each port that lets a pad poll cut into a card command.
//
// A read is 140 bytes: access, command, two IDs, the sector address, two command acknowledges, the
// address again, 128 data bytes, the checksum and the end byte. A write is 138: access, command,
// two IDs, the address, 128 data bytes, the checksum, two acknowledges and the end byte. Every byte
// but the last of a command is acknowledged. A completed write reaches the card's file at once
// (memcard.h); a failed file write answers 0x4E.
#include <cstring>

#include "runtime/core/psx_cycles.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/sio_internal.h"

namespace sio_internal {

McContext mc;
uint32_t mc_slot;
McContext mc_slots[2];

}  // namespace sio_internal

using namespace sio_internal;

namespace {

constexpr uint8_t kCmdRead = 0x52, kCmdWrite = 0x57, kCmdIdentify = 0x53;
constexpr uint8_t kReplaced = 0x80;
constexpr uint8_t kFlagNewCard = 0x08;
constexpr uint16_t kLastSector = 0x3FF;
constexpr uint8_t kEndGood = 0x47, kEndBad = 0x4E, kEndBadSector = 0xFF;
constexpr uint64_t kPresentHoldCycles = 5644800;  // 1/6 s

// The present-step hold of netplay.
bool s_hold_armed;
uint64_t s_hold_cycle;
uint32_t s_hold_seq;

uint8_t command() { return mc.cmd & 0x7F; }

uint8_t address_checksum() {
    uint8_t x = mc.sector_msb ^ mc.sector_lsb;
    for (uint8_t b : mc.data) x ^= b;
    return x;
}

bool reply(uint8_t byte, uint32_t next) {
    mc.state = next;
    return sio_device_reply(byte, true);
}

// The last byte of a command: no acknowledge, the exchange ends.
bool finish(uint8_t byte, uint8_t reason) {
    mc.state = 0;
    sio_diag_card_close(reason);
    return sio_device_reply(byte, false);
}

void fill_read_data() {
    if ((mc.cmd & kReplaced) || mc.sector > kLastSector || memcard_read_sector(int(mc_slot), mc.sector, mc.data) != 0)
        std::memset(mc.data, 0xFF, sizeof mc.data);
}

uint8_t write_end_byte(uint8_t checksum) {
    if (mc.sector > kLastSector) return kEndBadSector;
    if (checksum != address_checksum()) return kEndBad;
    if (mc.cmd & kReplaced) return kEndBad;  // the card changed during the exchange: nothing is written
    if (memcard_write_sector(int(mc_slot), mc.sector, mc.data) != 0) return kEndBad;
    memcard_flush(int(mc_slot));
    return memcard_last_flush_result(int(mc_slot)) == 0 ? kEndGood : kEndBad;
}

}  // namespace

namespace sio_internal {

void mc_clear_exchange(McContext& c) {
    c.state = 0;
    c.cmd = 0;
    c.sector = 0;
    c.data_idx = 0;
    c.checksum = 0;
}

void mc_init(void) {
    mc = McContext{};
    mc.flag = kFlagNewCard;
    mc_slot = 0;
    for (McContext& c : mc_slots) {
        c = McContext{};
        c.flag = kFlagNewCard;
    }
    s_hold_armed = false;
}

void mc_park_live(void) {
    if (mc_slot <= 1) mc_slots[mc_slot] = mc;
    mc.state = 0;
}

void mc_load_parked(uint32_t port) {
    if (port <= 1) mc = mc_slots[port];
}

void mc_end_all_exchanges(void) {
    mc_clear_exchange(mc);
    mc_clear_exchange(mc_slots[0]);
    mc_clear_exchange(mc_slots[1]);
}

bool mc_process_byte(uint8_t byte) {
    switch (mc.state) {
    case 0: {
        if (byte != 0x81) return finish(0xFF, SIO_TXN_OTHER_END);
        mc_slot = selected_slot;
        sio_diag_card_open();
        if (!memcard_is_present(int(mc_slot))) return sio_device_reply(0xFF, false);
        mc.cmd &= uint8_t(~kReplaced);
        return reply(0xFF, 1);
    }
    case 1: {
        mc.cmd = uint8_t((mc.cmd & kReplaced) | (byte & 0x7F));
        sio_diag_card_command(byte);
        if (byte != kCmdRead && byte != kCmdWrite && byte != kCmdIdentify)
            return finish(0xFF, SIO_TXN_COMMAND_REFUSED);
        return reply(mc.flag, 2);
    }
    case 2: return reply(0x5A, 3);
    case 3: return reply(0x5D, command() == kCmdIdentify ? 19 : 4);
    case 4:
        mc.sector_msb = byte;
        return reply(0x00, 5);
    case 5: {
        mc.sector_lsb = byte;
        mc.sector = uint16_t((mc.sector_msb << 8) | mc.sector_lsb);
        mc.data_idx = 0;
        sio_diag_card_sector(mc.sector);
        if (command() == kCmdRead) {
            fill_read_data();
            mc.checksum = address_checksum();
            return reply(0x00, 6);
        }
        return reply(mc.sector_msb, 13);
    }
    case 6: return reply(0x5C, 7);
    case 7: return reply(0x5D, 8);
    case 8: return reply(mc.sector_msb, 9);
    case 9:
        mc.data_idx = 0;
        return reply(mc.sector_lsb, 10);
    case 10: {
        if (mc.data_idx >= sizeof mc.data) return finish(0xFF, SIO_TXN_OTHER_END);
        const uint8_t b = mc.data[mc.data_idx++];
        return reply(b, mc.data_idx == sizeof mc.data ? 11 : 10);
    }
    case 11: return reply(mc.checksum, 12);
    case 12: {
        card_read_summary_record(mc_slot, command(), mc.sector, mc.checksum, mc.data_idx, mc.data);
        sio_diag_card_read_done();
        const bool good = mc.sector <= kLastSector && !(mc.cmd & kReplaced);
        return finish(good ? kEndGood : 0xFF, good ? SIO_TXN_COMPLETED : SIO_TXN_BAD_END_BYTE);
    }
    case 13:
        // The first data byte: the remaining 127 follow in state 14.
        mc.data[0] = byte;
        mc.data_idx = 1;
        return reply(mc.sector_lsb, 14);
    case 14: {
        if (mc.data_idx >= sizeof mc.data) return finish(0xFF, SIO_TXN_OTHER_END);
        mc.data[mc.data_idx++] = byte;
        return reply(0x00, mc.data_idx == sizeof mc.data ? 15 : 14);
    }
    case 15:
        mc.checksum = write_end_byte(byte);
        return reply(0x00, 16);
    case 16: return reply(0x5C, 17);
    case 17: return reply(0x5D, 18);
    case 18: {
        // The card's own memory keeps the cleared FLAG at once: the next access starts from the
        // port's parked context, whether this selection ends in a deselect, a port reset or a pad
        // exchange.
        mc.flag = 0x00;
        if (mc_slot <= 1) mc_slots[mc_slot].flag = mc.flag;
        const uint8_t end = mc.checksum;
        return finish(end, end == kEndGood ? SIO_TXN_COMPLETED : SIO_TXN_BAD_END_BYTE);
    }
    case 19: return reply(0x04, 20);
    case 20: return reply(0x00, 21);
    case 21: return reply(0x00, 22);
    case 22: return finish(0x80, SIO_TXN_COMPLETED);
    default: return finish(0xFF, SIO_TXN_OTHER_END);
    }
}

}  // namespace sio_internal

extern "C" {

void sio_cards_replaced(void) {
    if (mc.state != 0) mc.cmd |= kReplaced;
    for (McContext& c : mc_slots)
        if (c.state != 0) c.cmd |= kReplaced;
}

int sio_card_protocol_active(void) {
    return mc.state != 0 || mc_slots[0].state != 0 || mc_slots[1].state != 0 ? 1 : 0;
}

int sio_hold_present_for_card(void) {
    if (!sio_card_protocol_active()) {
        s_hold_armed = false;
        return 0;
    }
    const uint64_t now = psx_get_cycle_count();
    const uint32_t seq = sio_get_seq();
    if (s_hold_armed && seq == s_hold_seq) return now - s_hold_cycle < kPresentHoldCycles ? 1 : 0;
    s_hold_armed = true;
    s_hold_cycle = now;
    s_hold_seq = seq;
    return 1;
}

}  // extern "C"
