// vram_images.h — VRAM images for the renderers' tests: whole-VRAM word buffers, replacing a bound
// buffer's words in place, the display mode the 24-bit policies read, and where two images differ.
#pragma once

#include <algorithm>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <vector>

#include "runtime/gpu/gpu.h"

namespace vram_test {

inline constexpr int kW = 1024;
inline constexpr int kH = 512;
using Vram = std::vector<uint16_t>;

// Replaces the words of a bound VRAM buffer in place (the renderers keep its address).
inline void overwrite(Vram& image, const Vram& words) { std::copy(words.begin(), words.end(), image.begin()); }

// The display as the 24-bit policy reads it: 320 x 240 at (x, y), 15-bit or 24-bit colour.
inline void set_display(int x, int y, bool depth24) {
    gpu_write_gp1(0x05000000u | uint32_t(x & 0x3FF) | (uint32_t(y & 0x1FF) << 10));
    gpu_write_gp1(0x06000000u);
    gpu_write_gp1(0x07000000u);
    gpu_write_gp1(0x08000001u | (depth24 ? 0x10u : 0u));
}

// Where two VRAM images first differ, for failure messages ("" when equal).
inline std::string first_difference(const Vram& a, const Vram& b) {
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        if (a[i] != b[i])
            return "(" + std::to_string(i % kW) + ", " + std::to_string(i / kW) + "): " + std::to_string(a[i]) +
                   " vs " + std::to_string(b[i]);
    return a.size() == b.size() ? "" : "sizes differ";
}

// The largest difference of the three 5-bit channels of two words.
inline int channel_gap(uint16_t a, uint16_t b) {
    int gap = 0;
    for (int shift : {0, 5, 10}) gap = std::max(gap, std::abs(((a >> shift) & 31) - ((b >> shift) & 31)));
    return gap;
}

// Whether the word of `got` at (x, y) is, at that pixel or one of its eight neighbours inside the
// width x height image, a word of `want` with the same mask bit within `gap` in each channel.
inline bool near_miss(const uint16_t* got, const uint16_t* want, int stride, int width, int height, int x, int y,
                      int gap) {
    const uint16_t g = got[size_t(y) * stride + x];
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
            const uint16_t w = want[size_t(ny) * stride + nx];
            if ((g & 0x8000) == (w & 0x8000) && channel_gap(g, w) <= gap) return true;
        }
    return false;
}

}  // namespace vram_test
