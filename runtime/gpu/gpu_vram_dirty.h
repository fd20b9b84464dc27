// gpu_vram_dirty.h — which of the 512 VRAM rows changed since the mask was last cleared.
//
// Writers of VRAM (the GP0 CPU-to-VRAM transfer, the software rasteriser, the GPU reset) mark the
// rows they touch; the machine-state writer reads the mask to refresh only those rows of its VRAM
// copy for frequent snapshots, and netplay rollback switches tracking on and off. Writers test
// `g_psx_vram_dirty_tracking` themselves before the unconditional `gpu_vram_dirty_mark_row_impl`;
// every other marker tests it inside. Queries treat tracking off as "everything dirty", so a
// consumer that forgot to switch tracking on copies everything. Emulation thread only, no locks.
#pragma once

#include <cstdint>

extern "C" {

inline constexpr int kVramDirtyRows = 512;

extern int g_psx_vram_dirty_tracking;  // non-zero while tracking is on

// On: tracking 1, everything dirty. Off: tracking 0, the mask and the all flag cleared.
void gpu_vram_dirty_set_tracking(int on);
int gpu_vram_dirty_tracking(void);

// Sets the bit of row (row & 511) whether or not tracking is on.
void gpu_vram_dirty_mark_row_impl(uint32_t row);
// With tracking on and count > 0: rows (first + i) & 511 for i < count; count >= 512 marks all.
void gpu_vram_dirty_mark_rows(int first, int count);
// With tracking on, w > 0 and h > 0: the rows y .. y + h - 1 as mark_rows (x is not used).
void gpu_vram_dirty_mark_rect(int x, int y, int w, int h);
void gpu_vram_dirty_mark_all(void);  // with tracking on
void gpu_vram_dirty_clear(void);     // with tracking on

int gpu_vram_dirty_any(void);        // 1 when tracking is off, all are dirty or any bit is set
int gpu_vram_dirty_row_count(void);  // 512 when tracking is off or all are dirty, else the bits set
const uint64_t* gpu_vram_dirty_mask(void);  // the eight mask words, row r at bit r & 63 of word r >> 6

// PSX_NET_VRAM_DIRTY_VERIFY, read once: 1 when set, not empty and not starting with '0'.
int gpu_vram_dirty_verify_enabled(void);

}  // extern "C"
