// prim_scenes.h — the renderers' primitive benchmark scenes, drawn through a backend table's slots:
// one screenful (320 x 256 pixels) of one primitive kind over opaque random texels, as a grid of
// 32 x 32 squares split into two triangles or as 16 x 16 sprites. The software and OpenGL
// benchmarks time the same scenes.
#pragma once

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/gpu/gpu_backend.h"

namespace prim_scenes {

inline constexpr int kW = 1024, kH = 512;
inline constexpr int kCols = 10, kRows = 8, kSquare = 32;  // 320 x 256 pixels of triangles
inline constexpr int kSprite = 16;
inline constexpr int64_t kScenePixels = int64_t{kCols} * kRows * kSquare * kSquare;  // = 320 x 256
inline constexpr uint16_t kClutX = 0, kClutY = 500;
inline constexpr uint16_t kPage4 = 8, kPage8 = 0x80 | 9, kPage15 = 0x100 | 10;  // VRAM x 512, 576, 640

// Binds vram at the scale with opaque texels everywhere (random, never 0, without the mask bit) and
// the plain drawing state: the whole VRAM as the drawing area, neutral modulation, no blending, no
// mask bits.
inline void setup(const GpuBackendOps& b, uint16_t* vram, int scale) {
    b.init(b.state, vram);
    b.set_scale(b.state, scale);
    std::mt19937 rng(1234);
    std::vector<uint16_t> pixels(size_t{kW} * kH);
    for (uint16_t& p : pixels) p = static_cast<uint16_t>(1 + rng() % 0x7FFE);
    b.vram_transfer_in(b.state, 0, 0, kW, kH, pixels.data());
    b.set_draw_area(b.state, 0, 0, kW - 1, kH - 1);
    b.set_color_modulation(b.state, 128, 128, 128, 0);
    b.set_semi_transparency(b.state, 0, 0);
    b.set_mask_bits(b.state, 0, 0);
}

// The two halves of every square of the grid, with texture coordinates spanning one 32 x 32 tile.
template <class Tri>
void grid(Tri&& tri) {
    const int s = kSquare;
    for (int j = 0; j < kRows; ++j)
        for (int i = 0; i < kCols; ++i) {
            const int x = i * s, y = j * s;
            tri(x, y, 0, 0, x + s, y, s, 0, x, y + s, 0, s);
            tri(x + s, y, s, 0, x + s, y + s, s, s, x, y + s, 0, s);
        }
}

inline void flat(const GpuBackendOps& b) {
    grid([&](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
        b.draw_flat_triangle(b.state, x0, y0, x1, y1, x2, y2, 0x1234);
    });
}

inline void gouraud(const GpuBackendOps& b) {
    grid([&](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
        b.draw_gouraud_triangle(b.state, x0, y0, 0x001F, x1, y1, 0x03E0, x2, y2, 0x7C00);
    });
}

inline void textured(const GpuBackendOps& b, uint16_t tpage) {
    grid([&](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2) {
        b.draw_textured_triangle(b.state, x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, kClutX, kClutY, tpage);
    });
}

inline void shaded_textured4(const GpuBackendOps& b) {
    grid([&](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2) {
        b.draw_shaded_textured_triangle(b.state, x0, y0, u0, v0, 0x8080FF, x1, y1, u1, v1, 0x40C080, x2, y2, u2, v2,
                                        0xFF4020, kClutX, kClutY, kPage4, 0);
    });
}

// Flat triangles blended half and half (mode 0).
inline void semi(const GpuBackendOps& b) {
    b.set_semi_transparency(b.state, 1, 0);
    grid([&](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
        b.draw_flat_triangle(b.state, x0, y0, x1, y1, x2, y2, 0x4210);
    });
    b.set_semi_transparency(b.state, 0, 0);
}

inline void sprite16(const GpuBackendOps& b) {
    for (int j = 0; j < 256 / kSprite; ++j)
        for (int i = 0; i < 320 / kSprite; ++i)
            b.draw_textured_rect(b.state, i * kSprite, j * kSprite, kSprite, kSprite, (i * 16) & 0xFF, (j * 16) & 0xFF,
                                 kClutX, kClutY, kPage4);
}

}  // namespace prim_scenes
