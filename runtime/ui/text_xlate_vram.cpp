// text_xlate_vram.cpp — VRAM patches: replacement pixels written over pixels the game uploads.
#include "runtime/ui/text_xlate.h"
#include "runtime/ui/text_xlate_internal.h"

extern "C" {
// Patches are applied only once both read and write are set; until then vram_patches_apply_locked
// returns 0.
TextXlateVram g_text_xlate_vram;
}

namespace xlate {

// Patches whose source pixels are in VRAM now, those wholly inside the rectangle unless `all`.
int vram_patches_apply_locked(int x, int y, int w, int h, bool all) {
    const auto vram_read = g_text_xlate_vram.read;
    const auto vram_write = g_text_xlate_vram.write;
    if (!vram_read || !vram_write) return 0;
    int written = 0;
    // Patches run in list order, so a later one is compared with pixels an earlier one may have
    // just written.
    for (VramPatch& p : g_vram_patches) {
        // Widening to 64 bits keeps the sums from overflowing; a patch at x 60, 8 wide, needs the
        // rectangle to reach at least 68.
        if (!all && !(int64_t(x) <= p.x && int64_t(y) <= p.y && int64_t(p.x) + p.w <= int64_t(x) + w &&
                      int64_t(p.y) + p.h <= int64_t(y) + h))
            continue;
        bool same = true;
        for (int32_t r = 0; r < p.h && same; ++r)
            for (int32_t c = 0; c < p.w; ++c)
                if (vram_read(p.x + c, p.y + r) != p.src[size_t(r) * p.w + c]) {
                    same = false;
                    break;
                }
        if (!same) continue;
        for (int32_t r = 0; r < p.h; ++r)
            for (int32_t c = 0; c < p.w; ++c) vram_write(p.x + c, p.y + r, p.dst[size_t(r) * p.w + c]);
        ++p.applied;
        ++written;
    }
    return written;
}

}  // namespace xlate

using namespace xlate;

extern "C" void text_xlate_vram_upload(int x, int y, int w, int h) {
    // Tested before locking, so an upload does not take the mutex while nothing is armed.
    if (!g_apply_armed.load(std::memory_order_relaxed)) return;
    std::lock_guard<std::mutex> lock(g_mtx);
    if (g_vram_patch_n > 0) vram_patches_apply_locked(x, y, w, h, false);
}
