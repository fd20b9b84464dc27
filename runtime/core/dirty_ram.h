// dirty_ram.h — write tracking and code validity.
//
// Guest code in RAM exists twice: as bytes and as native translations (the generated kernel, the
// game's static text compiled ahead of time, compiled overlays, the interpreter's caches). A
// translation may only run while the bytes it was made from are still in RAM. This module keeps the
// page-granular records that answer that cheaply (4 KiB pages of RAM offset, 2048-bit bitmaps of 64
// u32 words; page n is bit n & 31 of word n >> 5):
//   - dirty pages (code placed or changed at run time),
//   - the text guard (pages of the game text that differ from the reference image it was compiled
//     from: modified by a store, diverged by a comparison, foreign by a source check),
//   - the overlay watch (pages covered by loaded overlays, with per-page write generations),
// and invalidates the interpreter's caches for pages that receive stores.
//
// Callers: the memory bus runs dirty_ram_note_store for every store that reaches RAM; the dispatcher,
// the interpreter's RAM path, the static-code validity cache and the overlay loader ask the queries.
// Main (emulation) thread only.
#pragma once

#include <cstdint>

extern "C" {

// ---- State shared with generated code, compiled overlays and the interpreter ----
extern uint32_t dirty_ram_bitmap[64];
extern uint32_t g_psx_overlay_watch_bitmap[64];
extern uint32_t overlay_page_gen[2048];
extern uint32_t g_dirty_ram_code_gen;       // starts at 1
extern uint64_t text_validation_revision;   // starts at 1
extern uint32_t g_psx_text_write_lo, g_psx_text_write_hi;
extern uint32_t g_text_image_lo;            // starts at 0x10000
extern uint32_t g_overlay_region_floor;     // starts at 0x98000
extern uint32_t g_text_foreign_pages, g_text_diverged_pages;
extern uint64_t g_text_native_blocked;
extern uint64_t text_compare_calls;
// Per-page generation of the interpreter's code evidence: it changes whenever a page's
// executed-page bit is cleared (a store into a page with interpreted code, a capture epoch) and
// whenever RAM is filled behind the bus (boot, a state load, a render pass, a test's loader). So a
// copy of a page's words taken at one generation still holds while the generation stands and the
// page's executed-page bit has been set since: the interpreter's cached blocks are compared with RAM
// again only when it moved.
extern uint32_t g_dirty_ram_exec_page_gen[2048];

// Store-side steps for a store of width w (1, 2, 4) of value v at RAM offset p, run by the bus
// before the bytes are written.
void dirty_ram_note_store(uint32_t p, uint32_t w, uint32_t v);

int dirty_ram_is_dirty(uint32_t address);
int dirty_ram_text_native_ok(uint32_t offset);
struct PsxCodeRange {
    uint32_t address;
    uint32_t length;
};
int dirty_ram_text_native_ok_ranges(const PsxCodeRange* ranges, uint32_t count);
int dirty_ram_text_native_ok_ranges_from(const PsxCodeRange* ranges, uint32_t count, uintptr_t unused);

void dirty_ram_mark_executable_range(uint32_t address, uint32_t length);
// RAM offsets [address, address + length) were written behind the bus, or their pages' evidence
// of interpreted code was dropped: moves their pages' generations (same clipping as the marking).
void dirty_ram_exec_pages_changed(uint32_t address, uint32_t length);
void dirty_ram_clear_image_baseline(void);
void dirty_ram_set_bitmap_words(const uint32_t* words, uint32_t n);
uint32_t dirty_ram_get_bitmap(void);
uint32_t dirty_ram_get_bitmap_word(uint32_t i);
uint32_t dirty_ram_get_bitmap_word_count(void);

// The reference stays owned by the caller; dirty_ram_text_bless writes accepted bytes into it.
void dirty_ram_register_text_image(uint32_t address, uint8_t* data, uint32_t size);
uint32_t dirty_ram_text_note_source_image(const uint8_t* data, uint32_t address, uint32_t length,
                                          const uint32_t* page_crcs, uint32_t crc_count,
                                          uint32_t crc_base, uint32_t crc_span, uint32_t* first_page);
void dirty_ram_text_bless(uint32_t address, const uint8_t* source, uint32_t length);
void dirty_ram_text_guard_resync_after_restore(void);

uint64_t dirty_ram_text_validation_revision(void);
uint64_t dirty_ram_text_compare_calls(void);
uint32_t dirty_ram_text_foreign_pages(void);
uint32_t dirty_ram_text_diverged_pages(void);
uint64_t dirty_ram_text_native_blocked(void);
int dirty_ram_text_image_registered(void);
int dirty_ram_text_image_range(uint32_t* lo, uint32_t* hi);
uint32_t dirty_ram_text_modified_bitmap_word(uint32_t i);
uint32_t dirty_ram_text_diverged_bitmap_word(uint32_t i);
// Fills the failure count and the last failure: range start, range length, mismatch offset, live
// byte, reference byte.
void dirty_ram_text_exact_mismatch_stats(uint64_t* count, uint32_t record[5]);

void overlay_watch_set_range(uint32_t address, uint32_t length);
void overlay_watch_clear_range(uint32_t address, uint32_t length);
uint32_t overlay_watch_pagegen_sum(uint32_t address, uint32_t length);
uint64_t overlay_watch_pagegen_sum64(uint32_t address, uint32_t length);
void overlay_watch_invalidate_after_ram_restore(void);

// From memory_init.
void dirty_ram_reset_for_boot(void);

}  // extern "C"

// Forgets the cached PSX_FORCE_INTERP / PSX_SHELLWIN_INTERP switches so that the next use reads the
// environment again (tests).
extern "C" void dirty_ram_env_reset(void);
