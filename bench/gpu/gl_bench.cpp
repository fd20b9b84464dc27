// OpenGL renderer throughput on a hidden window (run under xvfb-run; Mesa llvmpipe here): the whole
// VRAM transferred in and uploaded to the GPU copy (bytes; random colours without the mask bit, as
// pictures and textures mostly are, and GlTransferInMasked with the mask bit in half the words, the
// upload's worst case), whole-VRAM fills on the GPU (items = pixels), and a whole-VRAM fill read
// back into the CPU copy by a transfer out (items = readbacks).
// The primitive scenes of the software benchmark (prim_scenes.h: flat, 4-bit textured and blended
// triangles, 16 x 16 sprites over 320 x 256 pixels) count the pixels written at the internal
// resolution (items), and time the same scene through SW_BACKEND at the same scale in the same run
// (scene_bench.h): vs_sw is the software seconds per scene over the OpenGL seconds per scene (above
// 1: OpenGL is faster), sw_items_per_second the software figure in OpenGL's items.
// Each waits for the GPU (glFinish, or the readback itself), and the figures are wall-clock rates.
// SwTransferIn is the software rasteriser's side of the first, measured in the same run. The
// argument is the internal scale.
// GlFrameDirect and GlFrameThreaded draw one frame of 2,000 textured 16 x 16 triangles and present
// it at 1x, through GL_BACKEND on this thread and through the render thread's recorder; each reports
// the emulator thread's own CPU milliseconds per frame (emu_cpu_ms; waits for the render thread do
// not count), and GlFrameThreaded measures the direct frame in the same run too (direct_emu_cpu_ms,
// emu_speedup = direct / threaded). GlRecordOnly records textured triangles into a ring whose
// consumer discards them (items = primitives recorded).
// GlWideFrame draws the scripted scene of the golden test at 2x with a 16:9 native-wide target (fast
// centre path off, so every batch is replayed into the wide surface) and reads the wide picture
// back; the same scene without a wide target is timed in the same run: wide_ratio is the frame
// rate with the wide replay over the frame rate without it, unqueued_wide_ratio the same with the
// replays drawn batch by batch instead of through the queue (items = frames).
// GlHiresWindowFrame asks for 8x under PSX_GL_MAX_DIM=2048: VRAM stays at 1x and the displayed area
// is a 4x high-resolution window; each frame draws the scripted scene and reads the 320 x 240
// display back at 4x (frames_per_s, items = frames).
// GlDepthTriangle draws frames of 2,000 overlapping opaque 3D textured triangles (precise positions,
// depths from 2,000 to 10,000) with PGXP depth on, which draws each batch twice and clears depth at
// every frame, and the same frames with it off, in turns in the same run: depth_ratio is the frame
// rate with depth over the rate without (items = frames). GlHdLookup looks keys up in a full
// replacement-texture cache of 4,096 entries, cycling over 256 of them as a frame's draws do (items =
// lookups; no context needed).
// GlScaleChange/2to4 and /4to2 time one live change of the internal scale per iteration (the step
// back is untimed) with a 320 x 240 display and drawing area: changes_per_s, and the phases of the
// change as the renderer's statistics time them (drain_ms, seed_ms = 1x reduction, rectangle copies
// and reseed, rects_ms, wide_ms, total_ms; means over the timed changes).
// Run with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "bench/gpu/prim_scenes.h"
#include "bench/gpu/renderer_bench.h"
#include "bench/gpu/scene_bench.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/host/present_cadence.h"
#include "runtime/platform/clock.h"
#include "tests/gpu/golden_scene.h"
#include "tests/support/switches.h"

namespace {

constexpr int kW = BenchRenderer::kW, kH = BenchRenderer::kH;

BenchRenderer g_gl({"OpenGL", SDL_WINDOW_OPENGL, configure_core_gl_context_attributes, glb_init, glb_set_scale,
                    gl_renderer_init_context, gl_renderer_shutdown});

bool renderer_at(benchmark::State& state, int scale) { return g_gl.at(state, scale); }

void transfer_in(benchmark::State& state, const std::vector<uint16_t>& words) {
    if (!renderer_at(state, int(state.range(0)))) return;
    for (auto _ : state) {
        glb_vram_transfer_in(0, 0, kW, kH, words.data());
        gpu_gl::flush_cpu_upload();
        glFinish();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

void GlTransferIn(benchmark::State& state) { transfer_in(state, g_gl.words); }
void GlTransferInMasked(benchmark::State& state) { transfer_in(state, g_gl.masked); }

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

// The batches drawn and the GPU finished.
void finish_scene() {
    gl_renderer_flush_cpu_uploads();
    glFinish();
}

void gl_scene(benchmark::State& state, scene_bench::Scene scene) {
    scene_bench::run(state, g_gl, GL_BACKEND, scene, finish_scene);
}

void GlFlatTriangle(benchmark::State& state) { gl_scene(state, prim_scenes::flat); }
void GlTexturedTriangle4(benchmark::State& state) {
    gl_scene(state, [](const GpuBackendOps& b) { prim_scenes::textured(b, prim_scenes::kPage4); });
}
void GlSemiTriangle(benchmark::State& state) { gl_scene(state, prim_scenes::semi); }
void GlSprite16(benchmark::State& state) { gl_scene(state, prim_scenes::sprite16); }

void SwTransferIn(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    // The CPU copy alone: what the software renderer does for the same transfer.
    for (auto _ : state) {
        sw_vram_transfer_in(0, 0, kW, kH, g_gl.words.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 2);
}

// One frame: 2,000 textured 16 x 16 triangles over a 320 x 240 picture, the present and the
// frame's end.
constexpr int kFrameTriangles = 2000;
void draw_frame(const GpuBackendOps& b, int frame) {
    for (int i = 0; i < kFrameTriangles; ++i) {
        const int x = (i * 16 + frame) % 304, y = (i / 19) * 16 % 224;
        b.draw_textured_triangle(b.state, x, y, 0, 0, x + 16, y, 15, 0, x, y + 16, 0, 15, prim_scenes::kClutX,
                                 prim_scenes::kClutY, prim_scenes::kPage4);
    }
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
}

// The emulator thread's CPU milliseconds per frame over n frames.
double frames_cpu_ms(const GpuBackendOps& b, int n, int* frame) {
    const uint64_t t0 = platform_thread_cpu_ns();
    for (int i = 0; i < n; ++i) draw_frame(b, (*frame)++);
    return double(platform_thread_cpu_ns() - t0) / 1e6 / n;
}

bool frame_renderer(benchmark::State& state) {
    if (!renderer_at(state, 1)) return false;
    gr_set_backend(GR_BACKEND_OPENGL);
    prim_scenes::setup(GL_BACKEND, g_gl.vram.data(), 1);
    gl_renderer_set_swap_interval(0);
    return true;
}

void GlFrameDirect(benchmark::State& state) {
    if (!frame_renderer(state)) return;
    int frame = 0;
    double cpu_ms = 0;
    for (auto _ : state) cpu_ms += frames_cpu_ms(GL_BACKEND, 1, &frame);
    state.counters["emu_cpu_ms"] = cpu_ms / double(state.iterations());
    state.SetItemsProcessed(state.iterations());
}

void GlFrameThreaded(benchmark::State& state) {
    if (!frame_renderer(state)) return;
    int frame = 0;
    const double direct = frames_cpu_ms(GL_BACKEND, 60, &frame);
    if (!gl_renderer_render_thread_start(2)) {
        state.SkipWithError("the render thread did not start");
        return;
    }
    const GpuBackendOps& rt = *gl_backend_get();
    double cpu_ms = 0;
    for (auto _ : state) cpu_ms += frames_cpu_ms(rt, 1, &frame);
    gl_renderer_render_thread_stop();
    const double threaded = cpu_ms / double(state.iterations());
    state.counters["emu_cpu_ms"] = threaded;
    state.counters["direct_emu_cpu_ms"] = direct;
    state.counters["emu_speedup"] = threaded > 0 ? direct / threaded : 0;
    state.SetItemsProcessed(state.iterations());
}

void discard(void*, const RenderRingRecordHeader*, const void*) {}
void no_context(void*, int) {}

void GlRecordOnly(benchmark::State& state) {
    // The recorder over a ring whose consumer drops every record: the emulator thread's cost alone.
    RenderThreadConfig cfg;
    cfg.ring_bytes = 0x2000000;
    cfg.frames_ahead = 2;
    cfg.exec = discard;
    cfg.ctx = no_context;
    if (!rt_start(&cfg)) {
        state.SkipWithError("the ring did not start");
        return;
    }
    gpu_gl::s_rth_on = 1;
    int64_t n = 0;
    for (auto _ : state) {
        for (int i = 0; i < 1000; ++i)
            GL_RT_BACKEND.draw_textured_triangle(GL_RT_BACKEND.state, i & 255, 0, 0, 0, 16, 0, 15, 0, 0, 16, 0, 15,
                                                 prim_scenes::kClutX, prim_scenes::kClutY, prim_scenes::kPage4);
        n += 1000;
    }
    rt_drain();
    gpu_gl::s_rth_on = 0;
    rt_stop();
    state.SetItemsProcessed(n);
}

}  // namespace

void golden_frame(bool wide, std::vector<uint32_t>& out) {
    if (wide) GL_BACKEND.wide_set_target(GL_BACKEND.state, 0);
    else GL_BACKEND.wide_disable_target(GL_BACKEND.state);
    golden_scene::draw_scene(GL_BACKEND);
    // Both wait for the GPU the same way: the displayed picture read from the surface at 2x (the wide
    // one from the wide surface).
    int w = 0, h = 0;
    if (wide) GL_BACKEND.render_wide_display(GL_BACKEND.state, out.data(), 426 * 2 * 4, 0, 0, 240);
    else gl_renderer_read_display_hires(0, 0, 320, 240, out.data(), int(out.size()), &w, &h);
}

double golden_frames_per_s(bool wide, int n, std::vector<uint32_t>& out) {
    const uint64_t t0 = SDL_GetPerformanceCounter();
    for (int i = 0; i < n; ++i) golden_frame(wide, out);
    return double(n) * double(SDL_GetPerformanceFrequency()) / double(SDL_GetPerformanceCounter() - t0);
}

void GlWideFrame(benchmark::State& state) {
    if (!renderer_at(state, 2)) return;
    gl_renderer_set_wide_fast(0);
    golden_scene::upload_textures(GL_BACKEND);
    GL_BACKEND.wide_configure(GL_BACKEND.state, 426, 53);
    std::vector<uint32_t> out(size_t(426) * 2 * 240 * 2);
    for (auto _ : state) golden_frame(true, out);
    // The three sides in turns, so that a change of load reaches each alike: the plain frame, the
    // wide one with its replays queued (the default) and the wide one replayed batch by batch.
    const int queue_was = gpu_gl::s_hq_wide_on;
    double plain = 0, wide = 0, unqueued = 0;
    for (int round = 0; round < 4; ++round) {
        plain += golden_frames_per_s(false, 8, out) / 4;
        gpu_gl::s_hq_wide_on = 1;
        wide += golden_frames_per_s(true, 8, out) / 4;
        gpu_gl::s_hq_wide_on = 0;
        unqueued += golden_frames_per_s(true, 8, out) / 4;
        gpu_gl::s_hq_wide_on = queue_was;
    }
    GL_BACKEND.wide_configure(GL_BACKEND.state, 0, 0);
    gl_renderer_set_wide_fast(1);
    state.counters["wide_frames_per_s"] = wide;
    state.counters["plain_frames_per_s"] = plain;
    state.counters["wide_ratio"] = plain > 0 ? wide / plain : 0;
    state.counters["unqueued_wide_ratio"] = plain > 0 ? unqueued / plain : 0;
    state.SetItemsProcessed(state.iterations());
}

void GlHiresWindowFrame(benchmark::State& state) {
    set_switch("PSX_GL_MAX_DIM", "2048");
    const bool ready = renderer_at(state, 8);
    set_switch("PSX_GL_MAX_DIM", nullptr);
    if (!ready) return;
    if (!gpu_gl::s_hiw || GL_BACKEND.scale(GL_BACKEND.state) != 4) {
        state.SkipWithError("no 4x high-resolution window");
        return;
    }
    golden_scene::upload_textures(GL_BACKEND);
    std::vector<uint32_t> out(size_t(320) * 4 * 240 * 4);
    golden_frame(false, out);  // the display's tile is made once, before the timing
    const uint64_t t0 = SDL_GetPerformanceCounter();
    for (auto _ : state) golden_frame(false, out);
    const double s = double(SDL_GetPerformanceCounter() - t0) / double(SDL_GetPerformanceFrequency());
    state.counters["frames_per_s"] = s > 0 ? double(state.iterations()) / s : 0;
    state.SetItemsProcessed(state.iterations());
}

// One frame of 3D triangles and its end: a present asks for the depth clear of the next frame.
constexpr int kDepthTriangles = 2000;
void depth_frame(int frame) {
    for (int i = 0; i < kDepthTriangles; ++i) {
        const int x = (i * 13 + frame) % 280, y = (i * 7) % 200;
        const int fx = x << 16, fy = y << 16;
        GL_BACKEND.set_precise_triangle(GL_BACKEND.state, 1, fx, fy, fx + (40 << 16) + 16384, fy, fx,
                                        fy + (40 << 16) + 16384);
        const float z = 2000.0f + float((i * 37) % 8000);
        GL_BACKEND.set_depth_triangle(GL_BACKEND.state, 1, z, z + 10.0f, z + 20.0f);
        GL_BACKEND.draw_textured_triangle(GL_BACKEND.state, x, y, 0, 0, x + 40, y, 15, 0, x, y + 40, 0, 15,
                                          prim_scenes::kClutX, prim_scenes::kClutY, prim_scenes::kPage4);
    }
    gpu_gl::depth_note_present();
    gl_renderer_flush_cpu_uploads();
    glFinish();
}

double depth_frames_per_s(int depth, int n, int* frame) {
    gl_renderer_set_pgxp_depth(depth);
    const uint64_t t0 = SDL_GetPerformanceCounter();
    for (int i = 0; i < n; ++i) depth_frame((*frame)++);
    const double s = double(SDL_GetPerformanceCounter() - t0) / double(SDL_GetPerformanceFrequency());
    return s > 0 ? n / s : 0;
}

void GlDepthTriangle(benchmark::State& state) {
    if (!renderer_at(state, int(state.range(0)))) return;
    int frame = 0;
    gl_renderer_set_pgxp_depth(1);
    for (auto _ : state) depth_frame(frame++);
    double on = 0, off = 0;
    for (int round = 0; round < 4; ++round) {
        on += depth_frames_per_s(1, 4, &frame) / 4;
        off += depth_frames_per_s(0, 4, &frame) / 4;
    }
    gl_renderer_set_pgxp_depth(0);
    state.counters["depth_frames_per_s"] = on;
    state.counters["plain_frames_per_s"] = off;
    state.counters["depth_ratio"] = off > 0 ? on / off : 0;
    state.SetItemsProcessed(state.iterations());
}

void GlHdLookup(benchmark::State& state) {
    using namespace gpu_gl;
    // Keys as the texture-replacement front makes them: an entry number and a generation.
    for (int i = 0; i < kHdCacheSlots; ++i)
        s_hd_gl_cache[i] = HdGlCacheEntry{7, uint64_t(i) * 977, 1, GLuint(i + 1), 64, 4, 4};
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    uint64_t i = 0;
    int64_t found = 0;
    for (auto _ : state) {
        const uint64_t k = (i++ * 13) % 256 * 16;  // 256 of the entries, spread over the table
        found += hd_gl_find(k * 977, 7) >= 0;
    }
    benchmark::DoNotOptimize(found);
    for (HdGlCacheEntry& e : s_hd_gl_cache) e = HdGlCacheEntry{};
    std::memset(s_hd_gl_hint, 0, sizeof s_hd_gl_hint);
    state.SetItemsProcessed(state.iterations());
}

// One change from -> to per iteration; the step back is made with the timer paused.
void GlScaleChange(benchmark::State& state, int from, int to) {
    if (!renderer_at(state, 4)) return;
    gl_renderer_set_dynamic_resolution(1);
    if (gl_renderer_dynamic_resolution_ceiling() != 4) {
        state.SkipWithError("no dynamic-resolution ceiling");
        return;
    }
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u);
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 0x10u | (0x100u << 10));
    gpu_write_gp1(0x08000001u);
    gpu_gl::g_gl.area_x1 = gpu_gl::g_gl.area_y1 = 0;
    gpu_gl::g_gl.area_x2 = 319;
    gpu_gl::g_gl.area_y2 = 239;
    gl_renderer_step_internal_scale_now(from);
    glFinish();
    double drain = 0, seed = 0, rects = 0, wide = 0, total = 0;
    int64_t n = 0;
    for (auto _ : state) {
        if (!gl_renderer_step_internal_scale_now(to)) {
            state.SkipWithError("the change was refused");
            break;
        }
        glFinish();
        state.PauseTiming();
        DynresStats st{};
        gl_renderer_dynres_stats(&st);
        drain += st.last_prep_ms;
        seed += st.last_seed_ms;
        rects += st.last_rects_ms;
        wide += st.last_wide_ms;
        total += st.last_ms;
        ++n;
        gl_renderer_step_internal_scale_now(from);
        glFinish();
        state.ResumeTiming();
    }
    gl_renderer_step_internal_scale_now(4);
    gl_renderer_set_dynamic_resolution(0);
    gpu_gl::g_gl.area_x2 = kW - 1;
    gpu_gl::g_gl.area_y2 = kH - 1;
    if (!n) return;
    state.counters["changes_per_s"] = benchmark::Counter(double(n), benchmark::Counter::kIsRate);
    state.counters["drain_ms"] = drain / double(n);
    state.counters["seed_ms"] = seed / double(n);
    state.counters["rects_ms"] = rects / double(n);
    state.counters["wide_ms"] = wide / double(n);
    state.counters["total_ms"] = total / double(n);
}

BENCHMARK(GlTransferIn)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlTransferInMasked)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlFill)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlReadback)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(SwTransferIn)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlFlatTriangle)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlTexturedTriangle4)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlSemiTriangle)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlSprite16)->Arg(1)->Arg(4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlFrameDirect)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlFrameThreaded)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlRecordOnly)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlWideFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlHiresWindowFrame)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlDepthTriangle)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GlHdLookup);
BENCHMARK_CAPTURE(GlScaleChange, 2to4, 2, 4)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(GlScaleChange, 4to2, 4, 2)->UseRealTime()->Unit(benchmark::kMillisecond);
