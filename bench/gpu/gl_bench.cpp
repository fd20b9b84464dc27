// OpenGL renderer throughput on a hidden window (run under xvfb-run; Mesa llvmpipe here): the whole
// VRAM transferred in and uploaded to the GPU copy (bytes; random colours without the mask bit, as
// pictures and textures mostly are, and GlTransferInMasked with the mask bit in half the words, the
// upload's worst case), whole-VRAM fills on the GPU (items = pixels), and a whole-VRAM fill read
// back into the CPU copy by a transfer out (items = readbacks).
// Each waits for the GPU (glFinish, or the readback itself), and the figures are wall-clock rates.
// SwTransferIn is the software rasteriser's side of the first, measured in the same run. The
// argument is the internal scale.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "tests/gpu/gl_window.h"

namespace {

constexpr int kW = 1024, kH = 512;

std::vector<uint16_t> g_vram(size_t{kW} * kH);
std::vector<uint16_t> g_words(size_t{kW} * kH), g_masked(size_t{kW} * kH);
GlWindow g_window;
int g_scale = 0;

// The renderer at the scale, made once per scale; false (with the reason) when no context exists.
bool renderer_at(benchmark::State& state, int scale) {
    if (g_scale == scale) return true;
    if (g_scale) gl_renderer_shutdown();
    g_scale = 0;
    if (!g_window.window && !g_window.open()) {
        state.SkipWithError(("no display: " + g_window.error).c_str());
        return false;
    }
    for (size_t i = 0; i < g_words.size(); ++i) {
        g_masked[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
        g_words[i] = g_masked[i] & 0x7FFF;
    }
    glb_init(g_vram.data());
    glb_set_scale(scale);
    if (!gl_renderer_init_context(g_window.window)) {
        state.SkipWithError("no OpenGL pipeline");
        return false;
    }
    g_scale = scale;
    return true;
}

void transfer_in(benchmark::State& state, const std::vector<uint16_t>& words) {
    if (!renderer_at(state, int(state.range(0)))) return;
    for (auto _ : state) {
        glb_vram_transfer_in(0, 0, kW, kH, words.data());
        gpu_gl::flush_cpu_upload();
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

void GlTransferIn(benchmark::State& state) { transfer_in(state, g_words); }
void GlTransferInMasked(benchmark::State& state) { transfer_in(state, g_masked); }

void GlFill(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    uint16_t colour = 0;
    for (auto _ : state) {
        glb_fill_rect(0, 0, kW, kH, ++colour & 0x7FFF);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations() * int64_t{kW} * kH);
}

void GlReadback(benchmark::State& state) {
    if (!renderer_at(state, 1)) return;
    std::vector<uint16_t> out(size_t{kW} * kH);
    uint16_t colour = 0;
    for (auto _ : state) {
        glb_fill_rect(0, 0, kW, kH, ++colour & 0x7FFF);
        glb_vram_transfer_out(0, 0, kW, kH, out.data());
        benchmark::DoNotOptimize(out.data());
    }
    state.SetItemsProcessed(state.iterations());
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

}  // namespace

BENCHMARK(GlTransferIn)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlTransferInMasked)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlFill)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlReadback)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SwTransferIn)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
