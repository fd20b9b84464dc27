// dirty_ram.h — write tracking: which RAM pages hold code placed or changed at run time.
//
// Every store that reaches RAM runs dirty_ram_note_store before its bytes are written; the
// dispatcher and the interpreter's RAM path ask the queries.
#pragma once

#include <cstdint>

extern "C" {

extern uint32_t g_psx_text_write_lo;  // text guard window [lo, hi) in RAM offsets
extern uint32_t g_psx_text_write_hi;
extern uint32_t g_psx_overlay_watch_bitmap[64];  // pages covered by loaded overlays
extern uint32_t dirty_ram_bitmap[64];

// Store-side steps for a store of `width` bytes of `value` at RAM offset `offset`.
void dirty_ram_note_store(uint32_t offset, uint32_t width, uint32_t value);
// Boot reset (memory_init).
void dirty_ram_reset_for_boot(void);
void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
int dirty_ram_is_dirty(uint32_t address);

}  // extern "C"
