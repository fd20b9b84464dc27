// Staging one 320 × 240 display on the CPU, as the SDL presentation path does every frame: the
// 15-bit picture read out pixel by pixel through the display's colour path, and a 24-bit (movie)
// picture through the scan-out staging.
//
//   build/bench/present/present_bench --benchmark_format=json
//
// Counter: items_per_second (frames staged a second). Target: at least 1,000 a second.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/sw_present.h"

namespace {

void display_320x240(bool depth24) {
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_reset_state(1);
    gpu_write_gp1(depth24 ? 0x08000011 : 0x08000001);
    gpu_write_gp1(0x05000000);
    gpu_write_gp1(0x06C60260);
    gpu_write_gp1(0x07040010);
    gpu_write_gp1(0x03000000);
    // A gradient so the colour path has real work.
    for (uint32_t y = 0; y < 240; y += 16)
        for (uint32_t x = 0; x < 640; x += 16) {
            gpu_write_gp0(0x02000000 | (x & 0xFF) | (y << 8));
            gpu_write_gp0(y << 16 | x);
            gpu_write_gp0(16u << 16 | 16u);
        }
}

void BM_StagePixelReadout320x240(benchmark::State& state) {
    display_320x240(false);
    std::vector<uint32_t> out(320 * 240);
    for (auto _ : state) {
        frame_present_stage_plain(out.data(), 320, 240);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StagePixelReadout320x240)->Unit(benchmark::kMicrosecond);

void BM_StageDepth24Scanout320x240(benchmark::State& state) {
    display_320x240(true);
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    std::vector<uint32_t> out(size_t(320) * size_t(std::max(info.frame_height, 240)));
    for (auto _ : state) {
        benchmark::DoNotOptimize(depth24_stage_scanout(&info, out.data(), 320));
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_StageDepth24Scanout320x240)->Unit(benchmark::kMicrosecond);

}  // namespace
