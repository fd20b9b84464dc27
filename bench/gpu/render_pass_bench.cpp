// Render passes on a hidden window (run under xvfb-run; Mesa llvmpipe here), 2 MiB RAM, internal
// scale 1. RenderPassEmpty: one stereo-eye transaction per iteration with an empty span (the
// checkpoint, the frozen clock, the OpenGL backup of a 320 x 240 rectangle and the restore):
// passes_per_s. StereoPairFrame: one stereo pair per iteration, each eye filling a rectangle inside
// the pass and storing to RAM, captured and published: pairs_per_s.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/gpu/renderer_bench.h"
#include "runtime/core/memory.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/render_pass.h"
#include "runtime/host/present_cadence.h"
#include "tests/memory/bios_image.h"
#include "tests/support/switches.h"

namespace {

BenchRenderer g_gl({"OpenGL", SDL_WINDOW_OPENGL, configure_core_gl_context_attributes, glb_init, glb_set_scale,
                    gl_renderer_init_context, gl_renderer_shutdown});
CPUState g_cpu{};

bool machine_at(benchmark::State& state) {
    static bool memory = false;
    if (!memory) {
        const auto path = std::filesystem::temp_directory_path() / ("vessik_rpbench_" + std::to_string(::getpid()));
        write_test_bios(path, PSX_BIOS_ROM_SIZE);
        memory_init(path.c_str());
        std::filesystem::remove(path);
        g_cpu.next_pc = 0x80010000;
        memory = true;
    }
    if (!g_gl.at(state, 1)) return false;
    // Every pair is rendered: the cost is what is measured, not skipped over budget.
    set_switch("PSX_STEREO_SHED", "0");
    render_pass_reset_session();
    return true;
}

int empty_span(CPUState*, void*, uint32_t) { return 1; }

int eye_draw(CPUState*, void*, uint32_t eye) {
    psx_write_word(0x80100000, eye);
    glb_fill_rect(16, 16, 64, 64, uint16_t(eye ? 0x7C00 : 0x001F));
    return 1;
}

void RenderPassEmpty(benchmark::State& state) {
    if (!machine_at(state)) return;
    const RenderPassRequest req{16, 0, 0, 0, 320, 240};
    int64_t ok = 0;
    for (auto _ : state) ok += render_transaction(&g_cpu, &req, empty_span, nullptr, 0);
    glFinish();
    if (ok != state.iterations()) state.SkipWithError("a pass was refused");
    state.counters["passes_per_s"] = benchmark::Counter(double(ok), benchmark::Counter::kIsRate);
}

void StereoPairFrame(benchmark::State& state) {
    if (!machine_at(state)) return;
    const RenderPassRequest req{16, 1, 0, 0, 320, 240};
    int64_t ok = 0;
    for (auto _ : state) {
        ok += psx_mod_render_stereo(&g_cpu, &req, eye_draw, nullptr);
        glFinish();
    }
    if (ok != state.iterations()) state.SkipWithError("a pair failed");
    state.counters["pairs_per_s"] = benchmark::Counter(double(ok), benchmark::Counter::kIsRate);
}

BENCHMARK(RenderPassEmpty)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(StereoPairFrame)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
