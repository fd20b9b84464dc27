// golden_scene.h — a scripted scene over VRAM (0, 0) .. (127, 127), drawn through a backend table's
// slots: fills, every triangle kind, 4-, 8- and 15-bit sprites with CLUTs, semi-transparency modes
// 0..3, mask bits, a copy and lines, over textures uploaded right of it. The software rasteriser's
// golden images and the OpenGL renderer's comparison with the software VRAM draw the same scene.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "runtime/gpu/gpu_backend.h"

namespace golden_scene {

inline constexpr uint16_t rgb(int r, int g, int b) { return static_cast<uint16_t>(r | (g << 5) | (b << 10)); }

inline constexpr int kScene = 128;  // the scene covers VRAM (0, 0) .. (127, 127)

// Texture pages right of the scene: 4-bit at x 512 (page 8), 8-bit at 576 (page 9), 15-bit at 640
// (page 10); the CLUTs on rows 256 and 257.
inline constexpr uint16_t kPage4 = 8, kPage8 = 0x80 | 9, kPage15 = 0x100 | 10;
inline constexpr uint16_t kClutX = 512, kClut4Y = 256, kClut8Y = 257;

inline void upload_textures(const GpuBackendOps& b) {
    // 4-bit: 32 x 32 texels of a diamond pattern, index 0 (transparent) outside it.
    std::vector<uint16_t> t4(8 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) {
            const int d = std::abs(u - 16) + std::abs(v - 16);
            const int index = d < 15 ? 1 + (d + (u & 8)) % 15 : 0;
            t4[v * 8 + u / 4] |= static_cast<uint16_t>(index << ((u & 3) * 4));
        }
    b.vram_transfer_in(b.state, 512, 0, 8, 32, t4.data());
    std::vector<uint16_t> clut4(16);
    for (int i = 1; i < 16; ++i) clut4[i] = rgb(2 * i, 31 - 2 * i, (i * 7) & 31) | (i >= 12 ? 0x8000 : 0);
    b.vram_transfer_in(b.state, kClutX, kClut4Y, 16, 1, clut4.data());
    // 8-bit: 32 x 32 texels of diagonal bands.
    std::vector<uint16_t> t8(16 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) t8[v * 16 + u / 2] |= static_cast<uint16_t>(((u + 2 * v) & 255) << ((u & 1) * 8));
    b.vram_transfer_in(b.state, 576, 0, 16, 32, t8.data());
    std::vector<uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i) clut8[i] = rgb(i & 31, (i >> 2) & 31, 31 - (i & 31)) | ((i & 16) ? 0x8000 : 0);
    b.vram_transfer_in(b.state, kClutX, kClut8Y, 256, 1, clut8.data());
    // 15-bit: a colour ramp with a transparent corner and a masked stripe.
    std::vector<uint16_t> t15(32 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u)
            t15[v * 32 + u] = (u < 6 && v < 6) ? 0 : static_cast<uint16_t>(rgb(u, v, 31 - u) | (v >= 24 ? 0x8000 : 0));
    b.vram_transfer_in(b.state, 640, 0, 32, 32, t15.data());
}

// The scene, one slot call after another.
inline void draw_scene(const GpuBackendOps& b) {
    b.set_draw_area(b.state, 0, 0, kScene - 1, kScene - 1);
    b.fill_rect(b.state, 0, 0, kScene, kScene, rgb(2, 3, 8));
    // Each triangle kind.
    b.draw_flat_triangle(b.state, 4, 4, 40, 8, 10, 36, rgb(31, 20, 0));
    b.draw_gouraud_triangle(b.state, 44, 4, rgb(31, 0, 0), 84, 4, rgb(0, 31, 0), 52, 40, rgb(0, 0, 31));
    b.set_color_modulation(b.state, 128, 128, 128, 0);
    b.draw_textured_triangle(b.state, 88, 4, 0, 0, 124, 4, 31, 0, 88, 40, 0, 31, kClutX, kClut4Y, kPage4);
    b.draw_textured_triangle(b.state, 4, 44, 0, 0, 40, 48, 31, 0, 12, 80, 0, 31, kClutX, kClut8Y, kPage8);
    b.draw_textured_triangle(b.state, 44, 44, 0, 0, 80, 44, 31, 0, 80, 80, 31, 31, 0, 0, kPage15);
    b.draw_shaded_textured_triangle(b.state, 84, 44, 0, 0, 0x2040FF, 124, 50, 31, 0, 0x808080, 90, 82, 0, 31, 0xFF2010,
                                    0, 0, kPage15, 0);
    // Sprites from each page, one of them modulated.
    b.draw_textured_rect(b.state, 4, 86, 32, 32, 0, 0, kClutX, kClut4Y, kPage4);
    b.set_color_modulation(b.state, 255, 96, 160, 0);
    b.draw_textured_rect(b.state, 38, 86, 16, 16, 8, 8, kClutX, kClut8Y, kPage8);
    b.set_color_modulation(b.state, 128, 128, 128, 0);
    b.draw_textured_rect(b.state, 38, 104, 16, 16, 0, 0, 0, 0, kPage15);
    b.draw_textured_rect_scaled(b.state, 56, 86, 20, 12, 31, 0, -1, 32, 0, 0, kPage15);
    // Semi-transparency modes 0..3 over the background, and a semi-transparent sprite.
    for (int mode = 0; mode < 4; ++mode) {
        b.set_semi_transparency(b.state, 1, mode);
        b.draw_flat_rect(b.state, 78 + 12 * mode, 86, 10, 10, rgb(24, 12, 6));
    }
    b.set_semi_transparency(b.state, 1, 1);
    b.draw_textured_rect(b.state, 56, 100, 16, 16, 0, 16, 0, 0, kPage15);
    b.set_semi_transparency(b.state, 0, 0);
    // Mask bits: a marked rectangle, then a rectangle and a copy that must leave it alone.
    b.set_mask_bits(b.state, 1, 0);
    b.draw_flat_rect(b.state, 78, 100, 12, 8, rgb(0, 31, 31));
    b.set_mask_bits(b.state, 0, 1);
    b.draw_flat_rect(b.state, 82, 102, 12, 8, rgb(31, 0, 31));
    b.copy_rect(b.state, 4, 4, 84, 104, 8, 8);
    b.set_mask_bits(b.state, 0, 0);
    // Lines.
    b.draw_line(b.state, 96, 100, 126, 126, rgb(31, 31, 31));
    b.draw_shaded_line(b.state, 96, 126, rgb(31, 0, 0), 126, 110, rgb(0, 0, 31));
    b.draw_line(b.state, 0, 127, 127, 120, rgb(31, 31, 0));
}

}  // namespace golden_scene
