// Post effects and draw lists. PostFxFxaaPresent: a 1280 x 960 window (hidden, under xvfb-run; Mesa
// llvmpipe here) showing a 320 x 240 display whose picture changes every frame, presented alternately
// without effects and through FXAA, each present waited for (glFinish): plain_fps and fxaa_fps are
// the two rates of the same run. PresDrawListBuild: 65,536 camera-space triangles (one in eight
// crossing the near plane, one in eight crossing the left edge) projected, clipped and fanned on
// one core: triangles_per_second counts input triangles.
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/presentation_draw.h"
#include "runtime/host/present_cadence.h"
#include "tests/gpu/hidden_window.h"

namespace {

void PostFxFxaaPresent(benchmark::State& state) {
    static HiddenWindow window;
    static std::vector<uint16_t> vram(size_t{1024} * 512);
    if (!window.window) {
        if (!window.open_with(SDL_WINDOW_OPENGL, configure_core_gl_context_attributes)) {
            state.SkipWithError(("no window for OpenGL: " + window.error).c_str());
            return;
        }
        SDL_SetWindowSize(window.window, 1280, 960);
        for (size_t i = 0; i < vram.size(); ++i) vram[i] = uint16_t((i * 2654435761u) >> 17) & 0x7FFF;
        glb_init(vram.data());
        glb_set_scale(1);
        if (!gl_renderer_init_context(window.window)) {
            state.SkipWithError("no OpenGL context");
            return;
        }
        gl_renderer_set_swap_interval(0);
    }
    uint16_t colour = 0;
    auto present = [&](int aa) {
        gl_renderer_set_post_aa(uint32_t(aa));
        glb_fill_rect(0, 0, 16, 16, ++colour & 0x7FFF);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        glFinish();
    };
    present(1);  // warm: the FXAA program compiles at its first present
    present(0);
    double plain_s = 0, fxaa_s = 0;
    using clock = std::chrono::steady_clock;
    for (auto _ : state) {
        const auto t0 = clock::now();
        present(0);
        const auto t1 = clock::now();
        present(1);
        const auto t2 = clock::now();
        plain_s += std::chrono::duration<double>(t1 - t0).count();
        fxaa_s += std::chrono::duration<double>(t2 - t1).count();
    }
    gl_renderer_set_post_aa(0);
    const double n = double(state.iterations());
    state.counters["plain_fps"] = plain_s > 0 ? n / plain_s : 0;
    state.counters["fxaa_fps"] = fxaa_s > 0 ? n / fxaa_s : 0;
}
BENCHMARK(PostFxFxaaPresent)->Unit(benchmark::kMillisecond)->UseRealTime();

void PresDrawListBuild(benchmark::State& state) {
    constexpr uint32_t kTris = 65536;
    std::vector<PresentationSample> s(size_t(kTris) * 3);
    for (uint32_t t = 0; t < kTris; ++t) {
        const double bx = double(t % 256) - 128, by = double(t / 256 % 256) - 128;
        const double z = (t % 8 == 0) ? -1.0 : 4.0;  // one in eight has a vertex behind the near plane
        const double lx = (t % 8 == 1) ? -2000.0 : 0.0;  // one in eight crosses the left edge
        const double xy[3][3] = {{bx + lx, by, 4.0}, {bx + 1, by, 4.0}, {bx, by + 1, z}};
        for (int i = 0; i < 3; ++i) {
            PresentationSample& p = s[size_t(t) * 3 + i];
            p = PresentationSample{};
            p.id = 1 + t / 64;
            p.x = xy[i][0];
            p.y = xy[i][1];
            p.z = xy[i][2];
            p.u = float(i);
            p.colour = 0xFF808080u;
        }
    }
    PresentationView view{};
    view.pose.qw = 1;
    view.pose.sx = view.pose.sy = view.pose.sz = 1;
    view.focal_x = view.focal_y = 256;
    view.centre_x = 512;
    view.centre_y = 256;
    view.near_z = 1;
    const PresentationViewport vp{0, 0, 1024, 512};
    PresentationDraw* d = psx_presentation_draw_create(kTris * 3, kTris * 2);
    for (auto _ : state) {
        if (!psx_presentation_draw_samples(d, s.data(), kTris * 3, &view, &vp)) {
            state.SkipWithError("draw list refused");
            break;
        }
        benchmark::DoNotOptimize(psx_presentation_draw_triangles(d, nullptr));
    }
    psx_presentation_draw_destroy(d);
    state.counters["triangles_per_second"] =
        benchmark::Counter(double(kTris) * double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(PresDrawListBuild)->Unit(benchmark::kMillisecond);

}  // namespace
