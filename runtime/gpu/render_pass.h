// render_pass.h — the render pass (guest code re-run for an extra view) as the bus and the OpenGL
// renderer reach it: the guest access policy of a pass and the VRAM journal.
//
// While a pass is active the bus hands stores to render_pass_store_to instead of applying them, and
// asks render_pass_mmio_read_allowed before an I/O load reaches a device. The OpenGL renderer asks
// render_pass_vram_policy before a VRAM write and saves what it journals with render_pass_journal_add.
// The policy lives in gl/render_pass_plan.cpp (no dependencies, so the bus links it alone); the
// transaction that runs passes is gl/render_pass.h.
#pragma once

#include <cstdint>

extern "C" {

extern int g_psx_render_pass_active;

// What the bus gives with each store during a pass.
struct RenderPassStoreTarget {
    uint8_t* ram;
    uint32_t ram_size;  // a power of two (2 or 8 MiB)
    uint8_t* scratchpad;
    uint32_t scratchpad_size;  // 1024
    uint32_t bypass;           // the store was already consumed (an isolated-cache store)
    void (*io_write)(uint32_t address, uint32_t value, int width);
};

// Dropped-store classes, the index into g_render_pass_dropped_writes.
enum : int {
    kRenderPassDropSpu = 0,
    kRenderPassDropCd = 1,
    kRenderPassDropTimer = 2,
    kRenderPassDropDma = 3,
    kRenderPassDropGpu = 4,
    kRenderPassDropOther = 5,
};

// 1 when an I/O load may reach its device (always outside a pass). A refused load inside a span
// also ends the span (the pass fails and is rolled back); the bus then hands the guest 0.
int render_pass_mmio_read_allowed(uint32_t address, int width);
// Called with a refused load's address and width; the transaction installs it for the pass it runs
// (it records the fault and asks the span to stop at its next block boundary).
extern void (*g_render_pass_device_read_hook)(uint32_t address, int width);
// -1 performed (or consumed); else the dropped-store class 0..5.
int render_pass_store_to(const RenderPassStoreTarget* target, uint32_t address, uint32_t value, int width);
// The class render_pass_store_to gives an I/O address (-1 performed).
int render_pass_mmio_class(uint32_t physical, uint32_t value, int width);

// The VRAM journal of a pass: up to 64 saved rectangles, buffers kept and grown across passes.
inline constexpr int kRenderPassJournalEntries = 64;
struct RenderPassJournal {
    int32_t count;
    int32_t x[kRenderPassJournalEntries], y[kRenderPassJournalEntries];
    int32_t w[kRenderPassJournalEntries], h[kRenderPassJournalEntries];
    uint16_t* data[kRenderPassJournalEntries];
    uint64_t capacity[kRenderPassJournalEntries];  // pixels
};

// What to do with a VRAM write during a pass: 0 let it through, 1 journal the (clipped, possibly
// widened to the whole VRAM) write rectangle first, 2 refuse it. The rectangle is clipped in place.
int render_pass_vram_policy(const RenderPassJournal* journal, int pass_x, int pass_y, int pass_w, int pass_h,
                            int vram_w, int vram_h, int journal_allowed, int* x, int* y, int* w, int* h);
// Saves the rectangle's pixels; the entry's index, or -1 (empty rectangle, journal full, no memory).
int render_pass_journal_add(RenderPassJournal* journal, const uint16_t* vram, int stride, int x, int y, int w,
                            int h);
// Writes every entry back, newest first (overlaps end with their oldest value), and empties it.
void render_pass_journal_rollback(RenderPassJournal* journal, uint16_t* vram, int stride);
void render_pass_journal_free(RenderPassJournal* journal);

// 1 when a pair rendered at pair_cycle may still be shown at present_cycle: not before it and at
// most 24 VBlank periods after it.
int render_pass_stereo_pair_fresh(uint64_t pair_cycle, uint64_t present_cycle, uint32_t vblank_cycles);

// True while projective rendering is requested, allowed and active for the current pass.
int gpu_render_projective_enabled(void);

}  // extern "C"
