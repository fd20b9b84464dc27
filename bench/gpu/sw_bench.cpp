// Software rasteriser throughput: each case draws one screenful of its primitive kind (a grid of
// 32 x 32 squares split into two triangles, or 16 x 16 sprites, over 320 x 256 pixels) and counts
// the pixels written in every target (items: at scale 4 each VRAM pixel is also 16 high-resolution
// pixels); fills and copies count their pixels, the whole-VRAM transfer its bytes. The argument is
// the scale. Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/gpu/prim_scenes.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace {

using prim_scenes::kH;
using prim_scenes::kW;

std::vector<uint16_t> g_vram(kW * kH);

// Pixels written per VRAM pixel drawn: the VRAM itself and, above scale 1, an s x s block.
int64_t pixels_per_vram_pixel(int scale) { return 1 + (scale > 1 ? int64_t{scale} * scale : 0); }

void setup(int scale) {
    sw_wide_configure(0, 0);
    prim_scenes::setup(SW_BACKEND, g_vram.data(), scale);
}

template <class Scene>
void scene(benchmark::State& state, Scene&& draw) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    for (auto _ : state) {
        draw(SW_BACKEND);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * prim_scenes::kScenePixels * pixels_per_vram_pixel(scale));
}

void SwFlatTriangle(benchmark::State& state) { scene(state, prim_scenes::flat); }
void SwGouraudTriangle(benchmark::State& state) { scene(state, prim_scenes::gouraud); }
void SwTexturedTriangle4(benchmark::State& state) {
    scene(state, [](const GpuBackendOps& b) { prim_scenes::textured(b, prim_scenes::kPage4); });
}
void SwTexturedTriangle8(benchmark::State& state) {
    scene(state, [](const GpuBackendOps& b) { prim_scenes::textured(b, prim_scenes::kPage8); });
}
void SwTexturedTriangle15(benchmark::State& state) {
    scene(state, [](const GpuBackendOps& b) { prim_scenes::textured(b, prim_scenes::kPage15); });
}
void SwShadedTexturedTriangle4(benchmark::State& state) { scene(state, prim_scenes::shaded_textured4); }
void SwSemiTriangle(benchmark::State& state) { scene(state, prim_scenes::semi); }
void SwSprite16(benchmark::State& state) { scene(state, prim_scenes::sprite16); }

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
