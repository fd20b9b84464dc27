// gpu_vram_dirty.cpp — the VRAM dirty-row mask (see gpu_vram_dirty.h).
#include "runtime/gpu/gpu_vram_dirty.h"

#include "runtime/config/env/env_record.h"

#include <bit>
#include <cstdlib>

namespace {
constexpr int kWords = kVramDirtyRows / 64;
uint64_t s_mask[kWords];
int s_all = 1;
int s_verify = -1;  // not read yet

void set_all() {
    s_all = 1;
    // The words are filled as well as the flag, because gpu_vram_dirty_mask hands them out
    // directly and its reader does not see s_all.
    for (uint64_t& w : s_mask) w = ~uint64_t{0};
}

void clear_all() {
    s_all = 0;
    for (uint64_t& w : s_mask) w = 0;
}
}  // namespace

extern "C" {

int g_psx_vram_dirty_tracking = 0;

void gpu_vram_dirty_set_tracking(int on) {
    g_psx_vram_dirty_tracking = on != 0;
    // Writes made while tracking was off were not recorded, so tracking has to begin with every
    // row dirty.
    if (on) set_all();
    else clear_all();
}

int gpu_vram_dirty_tracking(void) { return g_psx_vram_dirty_tracking != 0; }

void gpu_vram_dirty_mark_row_impl(uint32_t row) {
    row &= kVramDirtyRows - 1;
    // Row 200 sets bit 8 of word 3, and row 517 is masked to row 5, bit 5 of word 0.
    s_mask[row >> 6] |= uint64_t{1} << (row & 63);
}

void gpu_vram_dirty_mark_rows(int first, int count) {
    if (!g_psx_vram_dirty_tracking || count <= 0) return;
    if (count >= kVramDirtyRows) {
        set_all();
        return;
    }
    const uint32_t start = static_cast<uint32_t>(first);  // unsigned: wraps at row 512, never overflows
    // A first row of -2 with count 4 marks 510, 511, 0 and 1.
    for (int i = 0; i < count; ++i) gpu_vram_dirty_mark_row_impl(start + static_cast<uint32_t>(i));
}

void gpu_vram_dirty_mark_rect(int, int y, int w, int h) {
    if (w > 0) gpu_vram_dirty_mark_rows(y, h);
}

void gpu_vram_dirty_mark_all(void) {
    if (g_psx_vram_dirty_tracking) set_all();
}

void gpu_vram_dirty_clear(void) {
    if (g_psx_vram_dirty_tracking) clear_all();
}

int gpu_vram_dirty_any(void) {
    // Once set, the all flag answers for every row until the mask is cleared; single marks made
    // meanwhile do not change the result.
    if (!g_psx_vram_dirty_tracking || s_all) return 1;
    for (uint64_t w : s_mask)
        if (w) return 1;
    return 0;
}

int gpu_vram_dirty_row_count(void) {
    if (!g_psx_vram_dirty_tracking || s_all) return kVramDirtyRows;
    int n = 0;
    for (uint64_t w : s_mask) n += std::popcount(w);
    return n;
}

const uint64_t* gpu_vram_dirty_mask(void) { return s_mask; }

int gpu_vram_dirty_verify_enabled(void) {
    // The setting is looked up on the first call and kept, so later changes to it are not seen.
    if (s_verify < 0) s_verify = vessik_env_record().netplay.net_vram_dirty_verify.on ? 1 : 0;
    return s_verify;
}

}  // extern "C"
