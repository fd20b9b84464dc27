// gpu_vram_pieces.h — a VRAM rectangle cut where it wraps, for the renderers that queue CPU writes
// as rectangles (OpenGL and Vulkan uploads).
//
// The console's VRAM wraps at its right and bottom edges, so a transfer or fill at (1020, 510) of
// 8 x 4 touches four corners of VRAM. The pieces come as inclusive corners inside VRAM, in this
// order: the part from the origin, the columns wrapped to the left edge, the rows wrapped to the top,
// the corner wrapped to both. The origin is masked into VRAM and the size held to one VRAM.
#pragma once

#include <algorithm>

template <class Fn>
inline void gpu_vram_pieces(int x, int y, int w, int h, Fn&& fn) {
    constexpr int kW = 1024, kH = 512;
    if (w <= 0 || h <= 0) return;
    x &= kW - 1;
    y &= kH - 1;
    const int x_end = x + std::min(w, kW), y_end = y + std::min(h, kH);
    const int right = std::min(x_end, kW) - 1, bottom = std::min(y_end, kH) - 1;
    fn(x, y, right, bottom);
    if (x_end > kW) fn(0, y, x_end - kW - 1, bottom);
    if (y_end > kH) fn(x, 0, right, y_end - kH - 1);
    if (x_end > kW && y_end > kH) fn(0, 0, x_end - kW - 1, y_end - kH - 1);
}
