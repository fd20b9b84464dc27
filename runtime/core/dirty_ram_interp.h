// dirty_ram_interp.h — the interpreter's per-page and per-word execution records that stores
// into RAM invalidate.
#pragma once

#include <cstdint>

extern "C" {

// Pages holding interpreted code (page n = bit n & 31 of word n >> 5).
extern uint32_t g_dirty_ram_exec_page_bitmap[64];
// One bit per RAM word (8 MiB / 4 bits = 256 KiB each, 128 bytes per page).
extern uint32_t g_dirty_ram_exec_pc_bitmap[65536];
extern uint32_t g_dirty_ram_dispatch_pc_bitmap[65536];
// Three planes of the same shape, 256 KiB apart.
extern uint32_t g_dirty_ram_dispatch_seg_bitmap[3 * 65536];

}  // extern "C"
