// Vulkan renderer throughput on a hidden window (run under xvfb-run; Mesa's lavapipe here): the
// whole VRAM transferred in and uploaded to both GPU images (bytes; random colours without the mask
// bit, and VkTransferInMasked with the mask bit in half the words), whole-VRAM fills, which reach
// the GPU as uploads (items = pixels), and a whole-VRAM fill read back into the CPU VRAM by a
// transfer out (items = readbacks), like the OpenGL renderer's benchmark. The primitive scenes of the
// software benchmark (prim_scenes.h: flat, 4-bit textured and blended triangles, 16 x 16 sprites
// over 320 x 256 pixels) count the pixels written at the internal resolution (items) and time the
// same scene through SW_BACKEND at the same scale in the same run (vs_sw, scene_bench.h). Each waits
// for the GPU to finish, so the figures are wall-clock rates. SwTransferIn is the software
// rasteriser's side of the first, measured in the same run. VkPresentVram presents a 320 x 240
// display drawn anew every frame into a 640 x 480 window (presents_per_s), VkPresentVramUpload the
// same display written from the CPU every frame instead; VkSnapshotRender draws
// 64,000 small textured triangles from one snapshot and waits for the output (triangles_per_s).
// The argument is the internal scale. Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <thread>
#include <vector>

#include "bench/gpu/renderer_bench.h"
#include "bench/gpu/scene_bench.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_geometry.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/vk_backend.h"

namespace {

constexpr int kW = BenchRenderer::kW, kH = BenchRenderer::kH;

BenchRenderer g_vk({"Vulkan", SDL_WINDOW_VULKAN, nullptr, vkb_init, vkb_set_scale, vk_renderer_init_context,
                    vk_renderer_shutdown});

bool renderer_at(benchmark::State& state, int scale) { return g_vk.at(state, scale); }

void device_idle() {
    if (gpu_vk::s_dev) gpu_vk::p_vkDeviceWaitIdle(gpu_vk::s_dev);
}

// Everything recorded so far submitted and finished.
void finish() {
    gpu_vk::flush_cpu_upload();
    gpu_vk::vk_gpu_sync_internal();
}

void transfer_in(benchmark::State& state, const std::vector<uint16_t>& words) {
    if (!renderer_at(state, int(state.range(0)))) return;
    for (auto _ : state) {
        vkb_vram_transfer_in(0, 0, kW, kH, words.data());
        finish();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

void VkTransferIn(benchmark::State& state) { transfer_in(state, g_vk.words); }
void VkTransferInMasked(benchmark::State& state) { transfer_in(state, g_vk.masked); }

void VkFill(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    uint16_t colour = 0;
    for (auto _ : state) {
        vkb_fill_rect(0, 0, kW, kH, ++colour & 0x7FFF);
        finish();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void VkReadback(benchmark::State& state) {
    if (!renderer_at(state, 1)) return;
    std::vector<uint16_t> out(size_t{kW} * kH);
    const uint32_t syncs = gpu_vk::s_perf_cur.sync;
    uint16_t colour = 0;
    for (auto _ : state) {
        vkb_fill_rect(0, 0, kW, kH, ++colour & 0x7FFF);
        gpu_vk::flush_cpu_upload();  // the fill reaches the GPU: a read-back is due
        vkb_vram_transfer_out(0, 0, kW, kH, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["syncs_per_readback"] =
        benchmark::Counter(double(gpu_vk::s_perf_cur.sync - syncs) / double(state.iterations()));
}

// The batches drawn and the GPU finished.
void finish_scene() {
    gpu_vk::flush_tex_batch();
    gpu_vk::flush_geometry();
    finish();
}

void vk_scene(benchmark::State& state, scene_bench::Scene scene) {
    scene_bench::run(state, g_vk, VK_BACKEND, scene, finish_scene);
}

void VkFlatTriangle(benchmark::State& state) { vk_scene(state, prim_scenes::flat); }
void VkTexturedTriangle4(benchmark::State& state) {
    vk_scene(state, [](const GpuBackendOps& b) { prim_scenes::textured(b, prim_scenes::kPage4); });
}
void VkSemiTriangle(benchmark::State& state) { vk_scene(state, prim_scenes::semi); }
void VkSprite16(benchmark::State& state) { vk_scene(state, prim_scenes::sprite16); }

void SwTransferIn(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    // The CPU copy alone: what the software renderer does for the same transfer.
    for (auto _ : state) {
        sw_vram_transfer_in(0, 0, kW, kH, g_vk.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

// Presents a 320 x 240 display that `change` makes new before every frame, into a 640 x 480 window.
template <class Change>
void present_vram(benchmark::State& state, Change change) {
    if (!renderer_at(state, int(state.range(0)))) return;
    // The window at 640 x 480 and a swapchain made for it.
    SDL_SetWindowSize(gpu_vk::s_win, 640, 480);
    SDL_PumpEvents();
    device_idle();
    gpu_vk::destroy_swapchain();
    if (!gpu_vk::create_swapchain()) {
        state.SkipWithError("no swapchain");
        return;
    }
    uint16_t frame = 0;
    for (auto _ : state) {
        change(++frame);
        vk_renderer_present_vram(0, 0, 320, 240, 0, 0);
    }
    device_idle();
    state.SetItemsProcessed(state.iterations());
    state.counters["presents_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["swapchain_w"] = double(gpu_vk::s_sc_extent.width);
    state.counters["swapchain_h"] = double(gpu_vk::s_sc_extent.height);
    state.counters["present_mode"] = double(gpu_vk::s_sc_present_mode);  // VkPresentModeKHR
}

// A new picture drawn over the whole display area each frame, as a game draws its frames.
void VkPresentVram(benchmark::State& state) {
    present_vram(state, [](uint16_t colour) {
        vkb_draw_flat_rect(0, 0, 320, 240, colour & 0x7FFF);
        vkb_draw_flat_triangle(colour % 200, 40, colour % 200 + 100, 40, colour % 200, 200, ~colour & 0x7FFF);
    });
}

// A new picture written into the display area from the CPU each frame (a VRAM transfer, as movie
// frames and games that build their picture on the CPU reach it).
void VkPresentVramUpload(benchmark::State& state) {
    std::vector<uint16_t> picture(320 * 240);
    present_vram(state, [&picture](uint16_t frame) {
        for (size_t i = 0; i < picture.size(); ++i) picture[i] = uint16_t((i + frame) & 0x7FFF);
        vkb_vram_transfer_in(0, 0, 320, 240, picture.data());
    });
}

void VkSnapshotRender(benchmark::State& state) {
    if (!renderer_at(state, 1)) return;
    const VkGeometrySnapshot snap = vk_geometry_snapshot();
    if (!snap) {
        state.SkipWithError("no snapshot");
        return;
    }
    VkGeometryState st{};
    st.snapshot = snap;
    st.flags = 1;
    st.semi = -1;
    st.x1 = 1023;
    st.y1 = 511;
    st.texpage = 1 << 7;  // 8-bit texels
    st.u_max = st.v_max = 255;
    // 64,000 triangles of 8 pixels' side over a 320 x 240 area, colour neutral.
    std::vector<VkGeometryTriangle> tris(64000);
    for (size_t i = 0; i < tris.size(); ++i) {
        VkGeometryTriangle& t = tris[i];
        t.flags = 4;
        const double x = double(i * 7 % 312), y = double(i * 13 % 232);
        const double xs[3] = {x, x + 8, x}, ys[3] = {y, y, y + 8};
        for (int k = 0; k < 3; ++k) {
            t.v[k] = VkGeometryVertex{xs[k], ys[k], 0.0, float(xs[k] - x), float(ys[k] - y), 0.5f, 0.5f, 0.5f, 1.0f};
        }
    }
    for (auto _ : state) {
        if (!vk_geometry_render(tris.data(), uint32_t(tris.size()), &st, 1)) {
            state.SkipWithError("render refused");
            break;
        }
        const uint64_t v = vk_geometry_output_version();
        // The device's threads share the pinned core: waiting gives it to them.
        while (!vk_geometry_output_ready(v)) std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    vk_geometry_release(snap);
    state.SetItemsProcessed(state.iterations() * int64_t(tris.size()));
    state.counters["triangles_per_s"] =
        benchmark::Counter(double(state.iterations()) * double(tris.size()), benchmark::Counter::kIsRate);
}

BENCHMARK(VkTransferIn)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(VkTransferInMasked)->Arg(1)->UseRealTime();
BENCHMARK(SwTransferIn)->Arg(1)->UseRealTime();
BENCHMARK(VkFill)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(VkReadback)->UseRealTime();
BENCHMARK(VkFlatTriangle)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkTexturedTriangle4)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkSemiTriangle)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkSprite16)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkPresentVram)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkPresentVramUpload)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(VkSnapshotRender)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
