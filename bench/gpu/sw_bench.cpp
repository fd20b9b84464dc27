// Software rasteriser throughput: each case draws one screenful of its primitive kind (a grid of
// 32 x 32 squares split into two triangles, or 16 x 16 sprites, over 320 x 256 pixels) and counts
// the pixels written in every target (items: at scale 4 each VRAM pixel is also 16 high-resolution
// pixels); fills and copies count their pixels, the whole-VRAM transfer its bytes. The argument is
// the scale. Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace {

constexpr int kW = 1024, kH = 512;
constexpr int kCols = 10, kRows = 8, kSquare = 32;  // 320 x 256 pixels of triangles
constexpr int kSprite = 16;
constexpr uint16_t kClutX = 0, kClutY = 500;
constexpr uint16_t kPage4 = 8, kPage8 = 0x80 | 9, kPage15 = 0x100 | 10;  // VRAM x 512, 576, 640

std::vector<uint16_t> g_vram(kW * kH);

// Pixels written per VRAM pixel drawn: the VRAM itself and, above scale 1, an s x s block.
int64_t pixels_per_vram_pixel(int scale) { return 1 + (scale > 1 ? int64_t{scale} * scale : 0); }

void setup(int scale) {
    sw_wide_configure(0, 0);
    sw_renderer_init(g_vram.data());
    sw_renderer_set_scale(scale);
    // Opaque texels everywhere (random, never 0, without the mask bit) and CLUTs of the same.
    std::mt19937 rng(1234);
    std::vector<uint16_t> pixels(kW * kH);
    for (uint16_t& p : pixels) p = static_cast<uint16_t>(1 + rng() % 0x7FFE);
    sw_vram_transfer_in(0, 0, kW, kH, pixels.data());
    sw_set_draw_area(0, 0, kW - 1, kH - 1);
    sw_set_color_modulation(128, 128, 128, 0);
    sw_set_semi_transparency(0, 0);
    sw_set_mask_bits(0, 0);
}

template <class Draw>
void triangles(benchmark::State& state, Draw&& draw) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    for (auto _ : state) {
        for (int j = 0; j < kRows; ++j)
            for (int i = 0; i < kCols; ++i) draw(i * kSquare, j * kSquare);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCols * kRows * kSquare * kSquare * pixels_per_vram_pixel(scale));
}

// The two halves of the square at (x, y), with texture coordinates spanning one 32 x 32 tile.
template <class Tri>
void halves(int x, int y, Tri&& tri) {
    const int s = kSquare;
    tri(x, y, 0, 0, x + s, y, s, 0, x, y + s, 0, s);
    tri(x + s, y, s, 0, x + s, y + s, s, s, x, y + s, 0, s);
}

void SwFlatTriangle(benchmark::State& state) {
    triangles(state, [](int x, int y) {
        halves(x, y, [](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
            sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, 0x1234);
        });
    });
}

void SwGouraudTriangle(benchmark::State& state) {
    triangles(state, [](int x, int y) {
        halves(x, y, [](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
            sw_draw_gouraud_triangle(x0, y0, 0x001F, x1, y1, 0x03E0, x2, y2, 0x7C00);
        });
    });
}

void textured(benchmark::State& state, uint16_t tpage) {
    triangles(state, [tpage](int x, int y) {
        halves(x, y, [tpage](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                             int v2) {
            sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, kClutX, kClutY, tpage);
        });
    });
}

void SwTexturedTriangle4(benchmark::State& state) { textured(state, kPage4); }
void SwTexturedTriangle8(benchmark::State& state) { textured(state, kPage8); }
void SwTexturedTriangle15(benchmark::State& state) { textured(state, kPage15); }

void SwShadedTexturedTriangle4(benchmark::State& state) {
    triangles(state, [](int x, int y) {
        halves(x, y, [](int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2, int v2) {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, 0x8080FF, x1, y1, u1, v1, 0x40C080, x2, y2, u2, v2,
                                             0xFF4020, kClutX, kClutY, kPage4, 0);
        });
    });
}

void SwSemiTriangle(benchmark::State& state) {
    triangles(state, [](int x, int y) {
        sw_set_semi_transparency(1, 0);
        halves(x, y, [](int x0, int y0, int, int, int x1, int y1, int, int, int x2, int y2, int, int) {
            sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, 0x4210);
        });
    });
}

void SwSprite16(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    constexpr int kCount = (320 / kSprite) * (256 / kSprite);
    for (auto _ : state) {
        for (int j = 0; j < 256 / kSprite; ++j)
            for (int i = 0; i < 320 / kSprite; ++i)
                sw_draw_textured_rect(i * kSprite, j * kSprite, kSprite, kSprite, (i * 16) & 0xFF, (j * 16) & 0xFF,
                                      kClutX, kClutY, kPage4);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * kCount * kSprite * kSprite * pixels_per_vram_pixel(scale));
}

void SwFill(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    uint16_t colour = 0;
    for (auto _ : state) {
        sw_fill_rect(0, 0, 320, 256, ++colour);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 320 * 256 * pixels_per_vram_pixel(scale));
}

void SwCopy(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    for (auto _ : state) {
        sw_copy_rect(0, 0, 400, 256, 320, 256);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 320 * 256 * pixels_per_vram_pixel(scale));
}

void SwTransferIn(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    std::vector<uint16_t> src(g_vram);
    for (auto _ : state) {
        sw_vram_transfer_in(0, 0, kW, kH, src.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

}  // namespace

BENCHMARK(SwFlatTriangle)->Arg(1)->Arg(4);
BENCHMARK(SwGouraudTriangle)->Arg(1)->Arg(4);
BENCHMARK(SwTexturedTriangle4)->Arg(1)->Arg(4);
BENCHMARK(SwTexturedTriangle8)->Arg(1)->Arg(4);
BENCHMARK(SwTexturedTriangle15)->Arg(1)->Arg(4);
BENCHMARK(SwShadedTexturedTriangle4)->Arg(1)->Arg(4);
BENCHMARK(SwSemiTriangle)->Arg(1)->Arg(4);
BENCHMARK(SwSprite16)->Arg(1)->Arg(4);
BENCHMARK(SwFill)->Arg(1)->Arg(4);
BENCHMARK(SwCopy)->Arg(1)->Arg(4);
BENCHMARK(SwTransferIn)->Arg(1)->Arg(4);
