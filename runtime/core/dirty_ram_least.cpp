// dirty_ram_least.cpp — least form of write tracking until it is written. Only the dirty-page
// bitmap is kept: stores into the kernel area (offsets up to 0xFFFF) and marked executable ranges
// set their page's bit, and the dirty query answers from it. There is no text guard, no overlay
// watch and no interpreter-cache invalidation yet.
#include "runtime/core/dirty_ram.h"

#include "runtime/core/memory.h"

namespace {
void set_page(uint32_t page) { dirty_ram_bitmap[page >> 5] |= 1u << (page & 31); }
}  // namespace

extern "C" {

uint32_t g_psx_text_write_lo = 0;
uint32_t g_psx_text_write_hi = 0;
uint32_t g_psx_overlay_watch_bitmap[64] = {};
uint32_t dirty_ram_bitmap[64] = {};

void dirty_ram_note_store(uint32_t offset, uint32_t, uint32_t) {
    if (offset <= 0xFFFF && offset < g_psx_ram_size) set_page(offset >> 12);
}

void dirty_ram_reset_for_boot(void) {
    for (uint32_t& w : dirty_ram_bitmap) w = 0;
    for (uint32_t& w : g_psx_overlay_watch_bitmap) w = 0;
}

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length) {
    if (length == 0 || address >= g_psx_ram_size) return;
    uint64_t last = uint64_t(address) + length - 1;
    if (last >= g_psx_ram_size) last = g_psx_ram_size - 1;
    for (uint32_t page = address >> 12; page <= (last >> 12); ++page) set_page(page);
}

int dirty_ram_is_dirty(uint32_t address) {
    uint32_t p = address & 0x1FFFFFFF;
    if ((p & 0x1F800000) == 0) p &= g_psx_ram_mask;
    if (p >= g_psx_ram_size) return 0;
    const uint32_t page = p >> 12;
    return (dirty_ram_bitmap[page >> 5] >> (page & 31)) & 1;
}

}  // extern "C"
