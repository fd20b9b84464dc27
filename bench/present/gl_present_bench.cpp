// OpenGL presents on a hidden 640 x 480 window (run under xvfb-run; Mesa llvmpipe here), each with
// the real buffer swap at swap interval 0. GlPresentVram/<scale>: a 320 x 240 display whose
// picture changes every frame (a fill of the display area, so every present is drawn), presented
// from the internal-resolution surface: items = presents. GlPresentVramBlock/<scale>: the same with
// one 16 x 16 block changed a frame (the present's own cost). GlPresentUnchanged: the same display
// with nothing changed, which the unchanged-frame skip answers without drawing: items = presents
// asked for. Each drawn present waits for the GPU (glFinish) so that the rate is the wall-clock one.
// GlPresentVramThreaded/<scale>: GlPresentVram with the render and present threads on (3 slots),
// the frames recorded on this thread and replayed, presented and swapped on theirs;
// presents_per_s counts the swaps made during the run (a present the replay skips under a backlog
// is not counted).
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/present_cadence.h"
#include "tests/gpu/hidden_window.h"

namespace {

HiddenWindow g_window;
std::vector<uint16_t> g_vram(size_t{1024} * 512);
int g_scale = 0;

bool renderer_at(benchmark::State& state, int scale) {
    if (g_scale == scale) return true;
    if (g_scale) gl_renderer_shutdown();
    g_scale = 0;
    if (!g_window.window) {
        if (!g_window.open_with(SDL_WINDOW_OPENGL, configure_core_gl_context_attributes)) {
            state.SkipWithError(("no window for OpenGL: " + g_window.error).c_str());
            return false;
        }
        SDL_SetWindowSize(g_window.window, 640, 480);
    }
    glb_init(g_vram.data());
    glb_set_scale(scale);
    if (!gl_renderer_init_context(g_window.window)) {
        state.SkipWithError("no OpenGL context");
        return false;
    }
    gl_renderer_set_swap_interval(0);
    g_scale = scale;
    return true;
}

// Presents of the 320 x 240 display with a w x h corner of it changed before each (so that every
// present is drawn).
void present_changing(benchmark::State& state, int w, int h) {
    if (!renderer_at(state, int(state.range(0)))) return;
    uint16_t colour = 0;
    // Warm: the programs' variants are compiled at their first draws, which must not be timed.
    glb_fill_rect(0, 0, w, h, ++colour & 0x7FFF);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    glFinish();
    for (auto _ : state) {
        glb_fill_rect(0, 0, w, h, ++colour & 0x7FFF);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        glFinish();
    }
    state.SetItemsProcessed(state.iterations());
}

void GlPresentVram(benchmark::State& state) { present_changing(state, 320, 240); }
// The same presents with one 16 x 16 block of the display written each frame instead of the whole
// area: the figure is the present's own cost, without the internal-resolution fill of the area.
void GlPresentVramBlock(benchmark::State& state) { present_changing(state, 16, 16); }

void GlPresentVramThreaded(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    gr_set_backend(GR_BACKEND_OPENGL);
    gl_renderer_set_present_thread(1, 3);
    if (!gl_renderer_render_thread_start(2) || !gl_renderer_present_thread_active()) {
        gl_renderer_render_thread_stop();
        gl_renderer_set_present_thread(0, 3);
        state.SkipWithError("no render or present thread");
        return;
    }
    const GpuBackendOps* b = gl_backend_get();
    uint16_t colour = 0;
    b->fill_rect(b->state, 0, 0, 320, 240, ++colour & 0x7FFF);  // warm, as above
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    gl_renderer_render_thread_frame_boundary();
    const uint64_t swaps0 = gl_renderer_swaps_total();
    for (auto _ : state) {
        b->fill_rect(b->state, 0, 0, 320, 240, ++colour & 0x7FFF);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_render_thread_frame_boundary();
    }
    const uint64_t swaps = gl_renderer_swaps_total() - swaps0;
    gl_renderer_render_thread_stop();
    gl_renderer_set_present_thread(0, 3);
    state.counters["presents_per_s"] = benchmark::Counter(double(swaps), benchmark::Counter::kIsRate);
}

void GlPresentUnchanged(benchmark::State& state) {
    if (!renderer_at(state, 1)) return;
    glb_fill_rect(0, 0, 320, 240, 0x1234);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    for (auto _ : state) gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    state.SetItemsProcessed(state.iterations());
    uint64_t skips = 0;
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    if (skips + 1 < uint64_t(state.iterations())) state.SkipWithError("presents were drawn, not skipped");
}

BENCHMARK(GlPresentVram)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlPresentVramBlock)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlPresentVramThreaded)->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GlPresentUnchanged)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
