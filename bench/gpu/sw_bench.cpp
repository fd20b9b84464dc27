// Software rasteriser throughput: each case draws one screenful of its primitive kind (a grid of
// 32 x 32 squares split into two triangles, or 16 x 16 sprites, over 320 x 256 pixels) and counts
// the pixels written in every target (items: at scale 4 each VRAM pixel is also 16 high-resolution
// pixels); fills and copies (also with the mask check on) count their pixels, the whole-VRAM
// transfer its bytes. The argument is the scale. Run with --benchmark_format=json for the figures.
//
// SwFillFullScreen: the once-a-frame clear of a 640 x 480 screen, timed against memset of the same
// bytes (the same rows of surfaces of the same shapes: the VRAM and, above scale 1, the
// high-resolution surface) in the same iterations, one after the other. `over_memset` is the
// fill's bytes per second over memset's; `fill_bytes_per_second` and `memset_bytes_per_second`
// are the two speeds. Above scale 1 the fill leaves the whole tiles it covers in the
// high-resolution surface pending (each is written when something first draws into it, or never
// when the next clear covers it); the fill is timed with those tiles written, so that its bytes are
// all stored. `deferred_over_memset` is the fill call alone, its tiles left pending, over memset
// (the same as `over_memset` at scale 1). SwFill's pixels are likewise timed written.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "bench/gpu/prim_scenes.h"
#include "runtime/gpu/sw/gpu_sw_internal.h"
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
        gpu_sw::settle_all();
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 320 * 256 * pixels_per_vram_pixel(scale));
}

void SwFillFullScreen(benchmark::State& state) {
    constexpr int kScreenW = 640, kScreenH = 480;
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    // The memset side: surfaces of the rasteriser's shapes, written row by row as the fill writes.
    const int hr_w = kW * scale, hr_h = kH * scale;
    std::vector<uint16_t> vram(size_t{kW} * kH), hr(scale > 1 ? size_t(hr_w) * hr_h : 0);
    auto memset_rows = [](uint16_t* surface, int width, int w, int h, int value) {
        for (int y = 0; y < h; ++y) std::memset(surface + static_cast<size_t>(y) * width, value, size_t(w) * 2);
    };
    const int64_t bytes = int64_t{kScreenW} * kScreenH * 2 * pixels_per_vram_pixel(scale);
    using Clock = std::chrono::steady_clock;
    double call_s = 0, fill_s = 0, memset_s = 0;
    uint16_t colour = 0;
    auto seconds = [](Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); };
    for (auto _ : state) {
        const auto t0 = Clock::now();
        sw_fill_rect(0, 0, kScreenW, kScreenH, ++colour);
        benchmark::ClobberMemory();
        const auto t1 = Clock::now();
        gpu_sw::settle_all();
        benchmark::ClobberMemory();
        const auto t2 = Clock::now();
        memset_rows(vram.data(), kW, kScreenW, kScreenH, colour & 0xFF);
        if (scale > 1) memset_rows(hr.data(), hr_w, kScreenW * scale, kScreenH * scale, colour & 0xFF);
        benchmark::ClobberMemory();
        const auto t3 = Clock::now();
        call_s += seconds(t0, t1);
        fill_s += seconds(t0, t2);
        memset_s += seconds(t2, t3);
        state.SetIterationTime(seconds(t0, t2));
    }
    const double total = double(bytes) * double(state.iterations());
    state.counters["fill_bytes_per_second"] = fill_s > 0 ? total / fill_s : 0;
    state.counters["memset_bytes_per_second"] = memset_s > 0 ? total / memset_s : 0;
    state.counters["over_memset"] = fill_s > 0 ? memset_s / fill_s : 0;
    state.counters["deferred_over_memset"] = call_s > 0 ? memset_s / call_s : 0;
    state.SetBytesProcessed(state.iterations() * bytes);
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

// The same copy with the mask check on, over a destination whose every other pixel has bit 15.
void SwCopyMasked(benchmark::State& state) {
    const int scale = static_cast<int>(state.range(0));
    setup(scale);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 320; x += 2) sw_vram_write(400 + x, 256 + y, 0x8000);
    sw_set_mask_bits(0, 1);
    for (auto _ : state) {
        sw_copy_rect(0, 0, 400, 256, 320, 256);
        benchmark::ClobberMemory();
    }
    sw_set_mask_bits(0, 0);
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
BENCHMARK(SwFillFullScreen)->Arg(1)->Arg(4)->UseManualTime();
BENCHMARK(SwCopy)->Arg(1)->Arg(4);
BENCHMARK(SwCopyMasked)->Arg(1)->Arg(4);
BENCHMARK(SwTransferIn)->Arg(1)->Arg(4);
