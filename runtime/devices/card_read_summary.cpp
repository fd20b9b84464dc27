// card_read_summary.cpp — table of the first memory-card reads (see card_read_summary.h).
#include "runtime/devices/card_read_summary.h"

#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/psx_cycles.h"

namespace {
CardReadSummaryEntry s_entries[CARD_READ_SUMMARY_CAP];
uint32_t s_count;
// Counts stored entries, not calls: a read turned away by the full table leaves it alone, so an
// entry's number equals its index.
uint64_t s_seq;
}  // namespace

extern "C" {

void card_read_summary_record(uint32_t slot, uint8_t command, uint16_t sector, uint8_t checksum, uint32_t data_index,
                              const uint8_t* data) {
    if (s_count >= CARD_READ_SUMMARY_CAP) return;
    CardReadSummaryEntry& e = s_entries[s_count++];
    // Clearing first keeps dest_ram and an unfilled peek at zero.
    e = CardReadSummaryEntry{};
    e.seq = s_seq++;
    e.cyc = psx_cycle_count;
    e.current_func = g_debug_current_func_addr;
    e.last_store_pc = g_debug_last_store_pc;
    e.sector = sector;
    e.slot = uint8_t(slot);
    e.cmd = uint8_t(command & 0x7F);
    e.checksum = checksum;
    e.data_idx = uint8_t(data_index);
    // Copies the full 16 bytes whatever the frame's length, so non-null data must have at least
    // that many readable.
    if (data) std::memcpy(e.data_peek, data, sizeof e.data_peek);
}

// Hands out the live table, not a copy: later records and a reset show through the pointer.
uint32_t card_read_summary_get(const CardReadSummaryEntry** entries) {
    if (entries) *entries = s_entries;
    return s_count;
}

void card_read_summary_reset(void) {
    std::memset(s_entries, 0, sizeof s_entries);
    s_count = 0;
    s_seq = 0;
}

void card_read_summary_set_dest(uint32_t ram_address) {
    // Goes to the newest entry, so call it after the matching record; an empty table drops the
    // address.
    if (s_count) s_entries[s_count - 1].dest_ram = ram_address;
}

}  // extern "C"
