// scene_bench.h — one primitive scene of prim_scenes.h timed through a GPU renderer's backend table
// and, in the same run, through SW_BACKEND at the same scale: items = pixels written at the internal
// resolution, vs_sw = software seconds per scene over the renderer's (above 1: the renderer is
// faster), sw_items_per_second the software figure in the renderer's items. The software side is
// timed just before and just after the renderer's loop and the two averaged, so a change of load on
// a shared machine weighs on both sides alike rather than on one.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/gpu/prim_scenes.h"
#include "bench/gpu/renderer_bench.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace scene_bench {

using Clock = std::chrono::steady_clock;
using Scene = void (*)(const GpuBackendOps&);

inline double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Seconds per scene through SW_BACKEND at the scale (on its own VRAM), over at least `window` seconds.
inline double software_seconds_per_scene(Scene scene, int scale, double window) {
    static std::vector<uint16_t> vram(size_t{prim_scenes::kW} * prim_scenes::kH);
    prim_scenes::setup(SW_BACKEND, vram.data(), scale);
    scene(SW_BACKEND);  // warm
    int n = 0;
    const Clock::time_point t0 = Clock::now();
    double elapsed = 0;
    do {
        scene(SW_BACKEND);
        benchmark::ClobberMemory();
        ++n;
        elapsed = seconds_since(t0);
    } while (elapsed < window);
    SW_BACKEND.set_scale(SW_BACKEND.state, 1);
    return elapsed / n;
}

// The scene through `table` on the renderer at the state's scale; `finish` draws what is batched
// and waits for the GPU.
inline void run(benchmark::State& state, BenchRenderer& renderer, const GpuBackendOps& table, Scene scene,
                void (*finish)()) {
    const int scale = int(state.range(0));
    const double sw_before = software_seconds_per_scene(scene, scale, 0.125);
    if (!renderer.at(state, scale)) return;
    prim_scenes::setup(table, renderer.vram.data(), scale);
    scene(table);  // warm: pipelines and shader variants are made at their first draw
    finish();
    const Clock::time_point t0 = Clock::now();
    for (auto _ : state) {
        scene(table);
        finish();
    }
    const double gpu = seconds_since(t0) / double(state.iterations());
    const double sw = 0.5 * (sw_before + software_seconds_per_scene(scene, scale, 0.125));
    const int64_t pixels = prim_scenes::kScenePixels * scale * scale;
    state.SetItemsProcessed(state.iterations() * pixels);
    state.counters["vs_sw"] = sw / gpu;
    state.counters["sw_items_per_second"] = double(pixels) / sw;
}

}  // namespace scene_bench
