// Vulkan renderer throughput on a hidden window (run under xvfb-run; Mesa's lavapipe here): the
// whole VRAM transferred in and uploaded to both GPU images (bytes; random colours without the mask
// bit, and VkTransferInMasked with the mask bit in half the words), whole-VRAM fills, which reach
// the GPU as uploads (items = pixels), and a whole-VRAM fill read back into the CPU VRAM by a
// transfer out (items = readbacks), like the OpenGL renderer's benchmark. Each waits for the GPU to finish, so the
// figures are wall-clock rates. SwTransferIn is the software rasteriser's side of the first,
// measured in the same run. The argument is the internal scale.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "tests/gpu/vk_window.h"

namespace {

constexpr int kW = 1024, kH = 512;

std::vector<uint16_t> g_vram(size_t{kW} * kH);
std::vector<uint16_t> g_words(size_t{kW} * kH), g_masked(size_t{kW} * kH);
VkWindow g_window;
int g_scale = 0;

// The renderer at the scale, made once per scale; false (with the reason) when no context exists.
bool renderer_at(benchmark::State& state, int scale) {
    if (g_scale == scale) return true;
    if (g_scale) vk_renderer_shutdown();
    g_scale = 0;
    if (!g_window.window && !g_window.open()) {
        state.SkipWithError(("no window with Vulkan: " + g_window.error).c_str());
        return false;
    }
    for (size_t i = 0; i < g_words.size(); ++i) {
        g_masked[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        g_words[i] = g_masked[i] & 0x7FFF;
    }
    vkb_init(g_vram.data());
    vkb_set_scale(scale);
    if (!vk_renderer_init_context(g_window.window)) {
        state.SkipWithError("no Vulkan context");
        return false;
    }
    g_scale = scale;
    return true;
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

void VkTransferIn(benchmark::State& state) { transfer_in(state, g_words); }
void VkTransferInMasked(benchmark::State& state) { transfer_in(state, g_masked); }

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

void SwTransferIn(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    // The CPU copy alone: what the software renderer does for the same transfer.
    for (auto _ : state) {
        sw_vram_transfer_in(0, 0, kW, kH, g_words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

BENCHMARK(VkTransferIn)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(VkTransferInMasked)->Arg(1)->UseRealTime();
BENCHMARK(SwTransferIn)->Arg(1)->UseRealTime();
BENCHMARK(VkFill)->Arg(1)->Arg(4)->UseRealTime();
BENCHMARK(VkReadback)->UseRealTime();

}  // namespace
