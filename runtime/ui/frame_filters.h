// frame_filters.h — two filters a presenter may run on each presented frame, in place, on 32-bit
// pixels in host memory (bytes 0 to 2 colour, byte 3 alpha; rows `pitch` bytes apart):
//
// - Frame blending averages each frame with the previous one as it arrived, steadying what the game
//   draws only every other frame (flickering transparency) at the cost of a little ghosting. The
//   holding form blends with the stored frame without replacing it, for a frame shown again.
// - The flash guard measures the mean colour of each frame on a sparse grid (every 4th pixel of
//   every 2nd row) and, when it jumps by more than a limit, eases the change toward the previous
//   output; a brightness that keeps reversing (a strobe) keeps it limiting for 44 more frames.
//
// Plain C-linkage functions over heap objects, with no emulator calls, so that the launcher can use
// them too. A null object or frame, a non-positive size or a pitch below 4 x width changes nothing
// and returns 0. An object is used by one thread at a time. Nothing in the runtime calls them yet.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

struct HolvanFrameBlend;
struct HolvanFlashGuard;

struct HolvanFlashGuardStats {
    uint64_t frames, limited_frames, reversals;
    uint32_t max_delta;  // the largest change of the input's mean seen
    uint32_t holding;    // 1 while a reversal keeps the guard limiting
};

// Null when out of memory.
HolvanFrameBlend* holvan_frame_blend_create(void);
void holvan_frame_blend_destroy(HolvanFrameBlend* blend);
// The next frame becomes the reference again.
void holvan_frame_blend_reset(HolvanFrameBlend* blend);
// 1 when the frame was blended with the previous one; the first frame after creation, a reset or a
// size change is only stored (0).
int holvan_frame_blend_apply(HolvanFrameBlend* blend, uint32_t* pixels, int width, int height, size_t pitch);
// Blends with the stored frame and keeps it; 1 when blended.
int holvan_frame_blend_apply_holding(HolvanFrameBlend* blend, uint32_t* pixels, int width, int height, size_t pitch);

// Limit 12; null when out of memory.
HolvanFlashGuard* holvan_flash_guard_create(void);
void holvan_flash_guard_destroy(HolvanFlashGuard* guard);
// 0..255 (clamped); 0 switches the guard off.
void holvan_flash_guard_set_limit(HolvanFlashGuard* guard, int limit);
int holvan_flash_guard_get_limit(const HolvanFlashGuard* guard);
// The next frame becomes the reference again (the counters stay).
void holvan_flash_guard_reset(HolvanFlashGuard* guard);
// 1 when the frame was changed.
int holvan_flash_guard_apply(HolvanFlashGuard* guard, uint8_t* pixels, int width, int height, size_t pitch);
// All zero for a null guard; a null `out` is ignored.
void holvan_flash_guard_get_stats(const HolvanFlashGuard* guard, HolvanFlashGuardStats* out);

}  // extern "C"
