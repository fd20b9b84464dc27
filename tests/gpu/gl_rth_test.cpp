// The OpenGL render thread: the recorder's records, the executor's replay, the hand-over of the
// context and of the two CPU copies of VRAM, recorded presents and the present thread.
//
// The differential cases draw the same streams once through GL_BACKEND on this thread and once
// through the recorder with the render thread replaying, and want both copies of VRAM bit for bit
// equal (same driver, same GL calls in the same order).
#include <atomic>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <random>
#include <string>
#include <thread>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/present_thread.h"
#include "runtime/gpu/widescreen/widescreen_render.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"
#include "tests/gpu/gl_fixture.h"
#include "tests/gpu/golden_scene.h"
#include "tests/gpu/thread_harness.h"
#include "tests/gpu/vr_session.h"
#include "tests/support/switches.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

RenderThreadStats ring_stats() {
    RenderThreadStats st{};
    rt_get_stats(&st);
    return st;
}

std::string last_acquire() {
    RenderThreadAcquireEvent ev[1];
    return rt_acquire_events(ev, 1) == 1 ? std::string(ev[0].reason) : std::string();
}

class GlRth : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gr_set_backend(GR_BACKEND_OPENGL);
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        g_gl_overlay_sources = GlOverlaySources{};
        g_gl_swap_seam = s_default_swap;
        gl_renderer_set_present_thread(0, 3);
        GlTest::TearDown();
        gr_set_backend(GR_BACKEND_SOFTWARE);
    }
    // The context at the scale with the render thread running on it.
    void start_threaded(int scale, int frames = 2) {
        ASSERT_EQ(start(scale), 1);
        ASSERT_EQ(gl_renderer_render_thread_start(frames), 1);
        ASSERT_EQ(gl_backend_get(), &GL_RT_BACKEND);
    }
    static inline GlSwapSeam s_default_swap = g_gl_swap_seam;
};

// --- Differential: direct against recorded and replayed -------------------------------------------

struct Result {
    Vram gpu, cpu;
};

// A random stream of state changes and primitives over the golden scene's textures, with take-overs
// (VRAM reads and display readouts) at random points and a frame boundary after every frame.
void random_frames(const GpuBackendOps& b, uint32_t seed, int frames) {
    std::mt19937 rng(seed);
    auto r = [&](int n) { return int(rng() % uint32_t(n)); };
    auto colour = [&] { return uint16_t(rng() & 0xFFFF); };
    static const uint16_t pages[3] = {golden_scene::kPage4, golden_scene::kPage8, golden_scene::kPage15};
    std::vector<uint32_t> readout(64 * 64);
    for (int f = 0; f < frames; ++f) {
        const int take_at = r(4) == 0 ? r(30) : -1;
        for (int i = 0; i < 30; ++i) {
            if (i == take_at) {
                if (r(2)) (void)b.vram_read(b.state, r(256), r(256));
                else b.render_display(b.state, readout.data(), 64 * 4, r(192), r(192), 64, 64);
            }
            const int x = r(256), y = r(256);
            const uint16_t tp = uint16_t(pages[r(3)] | (r(4) << 5));
            const uint16_t cy = r(2) ? golden_scene::kClut4Y : golden_scene::kClut8Y;
            switch (r(22)) {
            case 0: b.set_semi_transparency(b.state, r(2), r(4)); break;
            case 1: b.set_mask_bits(b.state, r(2), r(2)); break;
            case 2: b.set_color_modulation(b.state, r(256), r(256), r(256), r(2)); break;
            case 3: b.set_texture_window(b.state, uint32_t(rng() & 0xFFFFF) & (r(2) ? 0 : 0xFFFFF)); break;
            case 4: b.set_dither(b.state, r(2)); break;
            case 5: b.draw_flat_triangle(b.state, x, y, x + r(60), y + r(20), x + r(30), y + r(60), colour()); break;
            case 6:
                b.draw_gouraud_triangle(b.state, x, y, colour(), x + r(60), y + r(20), colour(), x + r(30), y + r(60),
                                        colour());
                break;
            case 7:
                b.draw_textured_triangle(b.state, x, y, 0, 0, x + 32, y, 31, 0, x, y + 32, 0, 31, golden_scene::kClutX,
                                         cy, tp);
                break;
            case 8:
                b.draw_shaded_textured_triangle(b.state, x, y, 0, 0, int(rng() & 0xFFFFFF), x + 30, y + 2, 31, 0,
                                                int(rng() & 0xFFFFFF), x + 4, y + 28, 0, 31, int(rng() & 0xFFFFFF),
                                                golden_scene::kClutX, cy, tp, r(2));
                break;
            case 9: b.draw_flat_rect(b.state, x, y, 1 + r(40), 1 + r(40), colour()); break;
            case 10:
                b.draw_textured_rect(b.state, x, y, 1 + r(32), 1 + r(32), r(8), r(8), golden_scene::kClutX, cy, tp);
                break;
            case 11: b.draw_line(b.state, x, y, x + r(80) - 40, y + r(80) - 40, colour()); break;
            case 12: b.fill_rect(b.state, x & ~15, y, 16 * (1 + r(4)), 1 + r(30), colour()); break;
            case 13: b.copy_rect(b.state, x, y, r(256), r(256), 1 + r(48), 1 + r(48)); break;
            case 14: b.vram_write(b.state, x, y, colour()); break;
            case 15:
                b.draw_textured_rect_scaled(b.state, x, y, 1 + r(48), 1 + r(48), r(8), r(8), 8 + r(24), 8 + r(24),
                                            golden_scene::kClutX, cy, tp);
                break;
            case 16: b.draw_shaded_line(b.state, x, y, colour(), x + r(80) - 40, y + r(80) - 40, colour()); break;
            case 17: {
                const int x1 = r(64), y1 = r(64);
                b.set_draw_area(b.state, x1, y1, x1 + 128 + r(320), y1 + 128 + r(320));
                break;
            }
            case 18: b.set_draw_offset(b.state, r(16), r(16)); break;
            case 19:
                // Sub-pixel positions for the triangle that follows.
                b.set_precise_triangle(b.state, 1, (x << 16) + r(65536), y << 16, (x + 40) << 16, (y + 3) << 16,
                                       (x + 5) << 16, ((y + 37) << 16) + r(65536));
                b.draw_flat_triangle(b.state, x, y, x + 40, y + 3, x + 5, y + 37, colour());
                b.set_precise_triangle(b.state, 0, 0, 0, 0, 0, 0, 0);
                break;
            case 20:
                // Perspective weights and depths for the textured triangle that follows.
                b.set_perspective_triangle(b.state, 1, 0.5f + float(r(100)) / 50.0f, 1.0f, 2.0f);
                b.set_depth_triangle(b.state, 1, 0.25f, 0.5f + float(r(100)) / 200.0f, 0.75f);
                b.draw_textured_triangle(b.state, x, y, 0, 0, x + 32, y, 31, 0, x, y + 32, 0, 31, golden_scene::kClutX,
                                         cy, tp);
                b.set_perspective_triangle(b.state, 0, 0, 0, 0);
                b.set_depth_triangle(b.state, 0, 0, 0, 0);
                break;
            default: {
                std::vector<uint16_t> px(size_t(8) * 8);
                for (uint16_t& p : px) p = colour();
                b.vram_transfer_in(b.state, x, y, 8, 8, px.data());
                break;
            }
            }
        }
        gl_renderer_render_thread_frame_boundary();
    }
}

class GlRthDiff : public GlRth {
protected:
    Result run(bool threaded, int scale, bool hd, uint32_t seed) {
        reset_module_state();  // the drawing state the previous run left
        std::fill(vram.begin(), vram.end(), 0);
        gl_renderer_set_dithering(0);
        EXPECT_EQ(start(scale), 1);
        if (hd) gl_renderer_set_hd_texture_mode(1);
        if (threaded) {
            EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
        }
        const GpuBackendOps& b = *gl_backend_get();
        EXPECT_EQ(&b, threaded ? &GL_RT_BACKEND : &GL_BACKEND);
        golden_scene::upload_textures(b);
        golden_scene::draw_scene(b);
        gl_renderer_render_thread_frame_boundary();
        random_frames(b, seed, 100);
        Result out;
        gl_renderer_render_thread_stop();
        out.gpu = peek_all();
        gl_renderer_sync_cpu();
        out.cpu = vram;
        gl_renderer_set_hd_texture_mode(0);
        gl_renderer_shutdown();
        gl_renderer_set_dithering(1);
        return out;
    }
    void compare(int scale, bool hd) {
        GL_TEST_WINDOW();
        const Result direct = run(false, scale, hd, 61u + uint32_t(scale));
        const Result threaded = run(true, scale, hd, 61u + uint32_t(scale));
        EXPECT_EQ(first_difference(direct.gpu, threaded.gpu), "") << "GPU copy";
        EXPECT_EQ(first_difference(direct.cpu, threaded.cpu), "") << "CPU copy";
        EXPECT_NE(first_difference(direct.cpu, Vram(direct.cpu.size(), 0)), "") << "the stream drew something";
    }
};

TEST_F(GlRthDiff, ReplayEqualsDirectAtScale1) { compare(1, false); }
TEST_F(GlRthDiff, ReplayEqualsDirectAtScale4) { compare(4, false); }
TEST_F(GlRthDiff, ReplayEqualsDirectInHdTextureModeAtScale1) { compare(1, true); }
TEST_F(GlRthDiff, ReplayEqualsDirectInHdTextureModeAtScale4) { compare(4, true); }

// --- Recorder ---------------------------------------------------------------------------------------

using GlRecorder = GlRth;

TEST_F(GlRecorder, UploadsCarryTheirPixelsAndAnEmptyOneOnlyItsHead) {
    GL_TEST_WINDOW();
    start_threaded(1);
    const RenderThreadStats before = ring_stats();
    uint16_t px[6] = {1, 2, 3, 4, 5, 6};
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 10, 10, 0, 5, px);
    const RenderThreadStats empty = ring_stats();
    EXPECT_EQ(empty.records - before.records, 1u);
    EXPECT_EQ(empty.bytes - before.bytes, 16u + 16u) << "a 0 x h upload is the 16-byte head alone";
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 10, 10, 3, 2, px);
    const RenderThreadStats full = ring_stats();
    EXPECT_EQ(full.bytes - empty.bytes, 16u + 16u + 16u) << "16 head + 12 pixel bytes, padded";
    EXPECT_EQ(rt_held(), 0) << "nothing took the context";
}

TEST_F(GlRecorder, AnUploadTheRingCannotTakeRunsDirectlyUnderTheContext) {
    GL_TEST_WINDOW();
    start_threaded(1);
    // 1024 x 8192 words is 16 MiB: more than half the ring.
    std::vector<uint16_t> px(size_t(1024) * 8192, 0x1234);
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 0, 0, 1024, 8192, px.data());
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "oversize_upload");
    EXPECT_EQ(GL_RT_BACKEND.vram_read(GL_RT_BACKEND.state, 5, 5), 0x1234);
}

TEST_F(GlRecorder, MirrorsAnswerWithoutTakingTheContext) {
    GL_TEST_WINDOW();
    start_threaded(2);
    GL_RT_BACKEND.set_draw_area(GL_RT_BACKEND.state, 3, 4, 100, 200);
    uint32_t a[4] = {};
    GL_RT_BACKEND.get_draw_area(GL_RT_BACKEND.state, &a[0], &a[1], &a[2], &a[3]);
    EXPECT_EQ(a[0], 3u);
    EXPECT_EQ(a[3], 200u);
    EXPECT_EQ(GL_RT_BACKEND.scale(GL_RT_BACKEND.state), 2);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(ring_stats().acquires, 0u);
}

TEST_F(GlRecorder, AnUploadReadBackAfterATakeOverIsThere) {
    // The upload reached only the render thread's copy and the GPU; the public copy that answers
    // after the take-over must have it too.
    GL_TEST_WINDOW();
    start_threaded(1);
    uint16_t px[4] = {0x1111, 0x2222, 0x3333, 0x4444};
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 500, 300, 2, 2, px);
    EXPECT_EQ(GL_RT_BACKEND.vram_read(GL_RT_BACKEND.state, 501, 301), 0x4444);
    EXPECT_EQ(last_acquire(), "vram_read");
}

TEST_F(GlRecorder, ReadingAllVramInHdModeSeesEveryEarlierRecord) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_hd_texture_mode(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    GL_RT_BACKEND.fill_rect(GL_RT_BACKEND.state, 32, 16, 16, 4, 0x7C1F);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 100, 100, 4, 4, 0x03E0);
    Vram out(size_t{kW} * kH);
    GL_RT_BACKEND.vram_transfer_out(GL_RT_BACKEND.state, 0, 0, kW, kH, out.data());
    EXPECT_EQ(out[size_t(17) * kW + 40], 0x7C1F);
    EXPECT_EQ(out[size_t(101) * kW + 101], 0x03E0);
    EXPECT_EQ(rt_held(), 0) << "the HD-mode read is answered without the context";
    uint16_t wrap[2] = {};
    GL_RT_BACKEND.vram_transfer_out(GL_RT_BACKEND.state, 1023, 101, 2, 1, wrap);  // wraps to column 0
    EXPECT_EQ(wrap[0], out[size_t(101) * kW + 1023]);
    EXPECT_EQ(wrap[1], out[size_t(101) * kW + 0]);
    gl_renderer_render_thread_stop();
    gl_renderer_set_hd_texture_mode(0);
}

int backdrop_one() { return 1; }
int backdrop_none() { return 0; }

// The first and last columns of line y of base 0's wide picture (426 wide) that are not black,
// read through the recorder, which takes the context for it.
std::pair<int, int> wide_span(int y) {
    std::vector<uint32_t> row(426);
    EXPECT_EQ(GL_RT_BACKEND.render_wide_display(GL_RT_BACKEND.state, row.data(), 426 * 4, 0, y, 1), 426);
    int first = -1, last = -1;
    for (int x = 0; x < 426; ++x)
        if (row[size_t(x)] & 0xFFFFFFu) {
            if (first < 0) first = x;
            last = x;
        }
    return {first, last};
}

// Recorder tests of the native-wide stream: the widescreen engine's answers replaced (all 0 unless
// a test sets one) and the fast centre path off, so that the surfaces hold every replay.
class GlWideRecorder : public GlRth {
protected:
    GlWideQueries saved_queries = g_gl_ws_queries;
    void SetUp() override {
        GlRth::SetUp();
        g_gl_ws_queries = GlWideQueries{backdrop_none, backdrop_none, backdrop_none, backdrop_none, backdrop_none};
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        g_gl_ws_queries = saved_queries;
        glb_wide_configure(0, 0);
        gl_renderer_set_wide_fast(1);
        GlRth::TearDown();
    }
    void start_wide() {
        ASSERT_EQ(start(1), 1);
        gl_renderer_set_wide_fast(0);
        ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    }
};

// The native-wide stream is recorded without the context, with each primitive's backdrop value in
// its header, and the wide readout (which takes the context) shows it replayed: a margin rectangle
// shifted, a backdrop rectangle stretched, and a projected triangle drawn from its record.
TEST_F(GlWideRecorder, TheNativeWideStreamIsRecordedAndReplayed) {
    GL_TEST_WINDOW();
    start_wide();
    const RenderThreadStats before = ring_stats();
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 426, 53);
    EXPECT_NE(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 0), 0u) << "predicted from the mirrored width";
    EXPECT_EQ(gl_renderer_projective_supported(), 1) << "from the prediction";
    GL_RT_BACKEND.wide_clear(GL_RT_BACKEND.state, 0, 0, 512, 0);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, -40, 10, 10, 4, 0x001F);
    g_gl_ws_queries.in_backdrop = backdrop_one;
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 100, 20, 100, 4, 0x001F);
    g_gl_ws_queries.in_backdrop = backdrop_none;
    GL_RT_BACKEND.vram_write(GL_RT_BACKEND.state, 960, 256, 0x001F);  // the texel the projected triangle samples
    const GlProjVertex tri[3] = {{300, 40, 1, 0, 0, 1, 1, 1}, {340, 40, 1, 0, 0, 1, 1, 1}, {300, 48, 1, 0, 0, 1, 1, 1}};
    gl_renderer_draw_projected_triangle(tri, 0x11F, 0, 0, 1, -1, 0);
    EXPECT_EQ(ring_stats().records - before.records, 8u) << "the display parameters go first";
    EXPECT_EQ(rt_held(), 0) << "nothing took the context";
    EXPECT_EQ(wide_span(12), (std::pair{13, 22}));
    EXPECT_EQ(last_acquire(), "render_wide_display");
    EXPECT_EQ(wide_span(22), (std::pair{134, 266})) << "stretched about the 4:3 centre";
    EXPECT_EQ(wide_span(41).first, 353) << "the projected triangle, from column 300 + 53";
}

int flat_backdrop_on() { return 1; }

// The recorder predicts the render thread's surfaces without asking it: a base the size limit
// refuses, a fifth base and the target after a new width draw no wide picture (so projected
// triangles are not offered), a clear makes its base's surface, and the render thread then agrees.
TEST_F(GlWideRecorder, TheWideMirrorPredictsOnlyTheSurfacesTheRenderThreadMakes) {
    GL_TEST_WINDOW();
    start_wide();
    const int max_dim = s_gl_max_dim;
    s_gl_max_dim = 500;
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 576, 128);
    EXPECT_EQ(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 0), 0u) << "576 columns exceed the limit";
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    rt_drain();
    s_gl_max_dim = max_dim;
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 426, 53);
    GL_RT_BACKEND.wide_clear(GL_RT_BACKEND.state, 0, 0, 512, 0);
    for (int base : {320, 640, 960}) EXPECT_NE(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, base), 0u) << base;
    EXPECT_EQ(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 100), 0u) << "no fifth surface";
    EXPECT_EQ(gl_renderer_projective_supported(), 0);
    EXPECT_NE(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 0), 0u) << "the clear made base 0's surface";
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 500, 53);
    EXPECT_EQ(gl_renderer_projective_supported(), 0) << "a new width frees the target";
    for (int base : {320, 640, 960, 0}) GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, base);
    EXPECT_EQ(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 100), 0u);
    EXPECT_EQ(rt_held(), 0) << "nothing took the context";
    std::vector<uint32_t> row(500);
    EXPECT_EQ(GL_RT_BACKEND.render_wide_display(GL_RT_BACKEND.state, row.data(), 500 * 4, 0, 0, 1), 500);
    EXPECT_EQ(g_wide_cur, 0u) << "the render thread selected nothing either";
    EXPECT_EQ(s_wide_base[3], 0);
}

// What the render thread's backdrop gate and fast path need of the widescreen engine travels ahead
// of the records: with the flat backdrop on, a flat rectangle replayed there is stretched as the
// direct path stretches it.
TEST_F(GlWideRecorder, TheFlatBackdropReachesTheRenderThread) {
    GL_TEST_WINDOW();
    g_gl_ws_queries.flat_backdrop = flat_backdrop_on;
    start_wide();
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 426, 53);
    ASSERT_NE(GL_RT_BACKEND.wide_set_target(GL_RT_BACKEND.state, 0), 0u);
    GL_RT_BACKEND.wide_clear(GL_RT_BACKEND.state, 0, 0, 512, 0);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 100, 20, 100, 4, 0x001F);
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(wide_span(22), (std::pair{134, 266})) << "stretched about the 4:3 centre";
}

// A wide present while the thread records is a record too: nothing takes the context, a base
// without a predicted surface answers 0 at once (the frame loop then presents VRAM), and the replay
// shows the 426-wide picture with the half-open shutter closing half of each margin.
struct SeenRow {
    int w = 0;
    std::vector<uint32_t> row;
};
SeenRow g_seen_row;

TEST_F(GlWideRecorder, AWidePresentIsRecordedAndReplayedWithItsShutter) {
    GL_TEST_WINDOW();
    start_wide();
    g_gl_swap_seam.swap = [](SDL_Window* w) {
        int W = 0, H = 0;
        SDL_GL_GetDrawableSize(w, &W, &H);
        g_seen_row.w = W;
        g_seen_row.row.assign(size_t(W), 0);
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        glReadBuffer(GL_BACK);
        glReadPixels(0, H / 2, W, 1, GL_BGRA, GL_UNSIGNED_BYTE, g_seen_row.row.data());
    };
    gl_renderer_set_display_aspect(16, 9);
    const uint64_t presents = s_rth_presents, shown = gl_renderer_pres_total();
    gl_renderer_render_thread_frame_boundary();  // both took the context; the thread has it back
    ASSERT_EQ(rt_held(), 0);
    GL_RT_BACKEND.wide_configure(GL_RT_BACKEND.state, 426, 53);
    GL_RT_BACKEND.wide_clear(GL_RT_BACKEND.state, 0, 0, 512, 0x7FFF);
    EXPECT_EQ(gl_renderer_present_wide_fbo_shutter(320, 0, 240, 0, 0x8000), 0) << "no surface for base 320";
    EXPECT_EQ(gl_renderer_present_wide_fbo_shutter(0, 0, 240, 0, 0x8000), 1);
    EXPECT_EQ(rt_held(), 0) << "the present did not take the context";
    EXPECT_EQ(s_rth_presents - presents, 1u);
    rt_drain();
    ASSERT_EQ(gl_renderer_pres_total() - shown, 1u);
    PresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ((std::vector<int>{r.kind, r.vx, r.vw, r.vh}), (std::vector<int>{1, 0, 426, 240}));
    ASSERT_EQ(g_seen_row.w, int(g_seen_row.row.size()));
    ASSERT_GE(int(r.x) + int(r.w), 1);
    ASSERT_LE(int(r.x) + int(r.w), g_seen_row.w);
    // Half of a 53-column margin is 26.5 of 426 columns: closed at 20, open at 33 and in the centre.
    const auto at = [&](int col) { return g_seen_row.row[size_t(r.x + col * r.w / 426)] & 0xFFFFFFu; };
    EXPECT_EQ(at(20), 0u);
    EXPECT_EQ(at(426 - 21), 0u);
    EXPECT_EQ(at(33), 0xF8F8F8u);
    EXPECT_EQ(at(213), 0xF8F8F8u);
    EXPECT_EQ(at(426 - 34), 0xF8F8F8u);
}

TEST_F(GlRecorder, A24BitDisplayNeverRecords) {
    GL_TEST_WINDOW();
    start_threaded(1);
    set_display(0, 0, true);  // the front tells the backend, which takes the context for it
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "display_mode_changed");
    const uint64_t records = ring_stats().records;
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 4, 4, 0x1F);
    EXPECT_EQ(ring_stats().records, records);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1) << "a 24-bit display keeps the context for the next frame";
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 4, 4, 0x1F);
    EXPECT_EQ(ring_stats().records, records);
    set_display(0, 0, false);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 4, 4, 0x1F);
    EXPECT_EQ(ring_stats().records, records + 1);
}

// --- Per-frame diagnostics of presents --------------------------------------------------------------

// Whether the latency ring's record of `frame` holds a swap end stamp.
bool swap_marked(uint64_t frame) {
    std::vector<char> buf(1 << 16);
    latency_ring_dump_json(buf.data(), int(buf.size()), 8);
    const std::string text(buf.data()), key = "{\"f\":" + std::to_string(frame) + ",";
    const size_t at = text.find(key);
    if (at == std::string::npos) return false;
    const std::string rec = text.substr(at, text.find('}', at) - at);
    return rec.find("\"swap_end\":-1.0") == std::string::npos;
}

// A recorded present keeps the host frame that asked for it: the replay's swap is that frame's, even
// when the frame loop has begun the next one before the render thread got to it.
TEST_F(GlRecorder, ARecordedPresentsSwapIsMarkedOnTheFrameThatAskedForIt) {
    GL_TEST_WINDOW();
    start_threaded(1);
    const uint64_t presents = s_rth_presents, shown = gl_renderer_pres_total();
    gl_renderer_render_thread_frame_boundary();  // the count took the context; the thread has it back
    ASSERT_EQ(rt_held(), 0);
    latency_ring_frame_begin();
    latency_ring_frame_begin();
    const uint64_t asked = latency_ring_current_frame();
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 64, 64, 0x1234);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    ASSERT_EQ(s_rth_presents - presents, 1u) << "the present was recorded";
    latency_ring_frame_begin();
    rt_drain();
    ASSERT_EQ(gl_renderer_pres_total() - shown, 1u);
    EXPECT_TRUE(swap_marked(asked));
    EXPECT_FALSE(swap_marked(asked + 1));
}

// The replay of a present record alone: its frame field decides, whatever frame is current.
TEST_F(GlRth, APresentRecordsSwapIsMarkedOnItsFrame) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    latency_ring_frame_begin();
    const uint32_t asked = uint32_t(latency_ring_current_frame());
    latency_ring_frame_begin();
    GL_BACKEND.fill_rect(GL_BACKEND.state, 0, 0, 64, 64, 0x4321);
    uint8_t rec[128] = {};
    const int32_t args[6] = {0, 0, 320, 240, 0, 0};
    const uint32_t count = 6;
    std::memcpy(rec + 4, &asked, 4);
    std::memcpy(rec + 92, args, sizeof args);
    std::memcpy(rec + 124, &count, 4);
    const uint64_t shown = gl_renderer_pres_total();
    RenderRingRecordHeader h{16 + 128, kRthPresentVram, 0, 128, 1};
    gl_rth_exec(nullptr, &h, rec);
    ASSERT_EQ(gl_renderer_pres_total() - shown, 1u);
    EXPECT_TRUE(swap_marked(asked));
    EXPECT_FALSE(swap_marked(uint64_t(asked) + 1));
    // The replay is over: a later swap on this thread is the current frame's again.
    latency_ring_mark(3);
    EXPECT_TRUE(swap_marked(uint64_t(asked) + 1));
}

// The backdrop debug gate's matches are published once per presented frame, whether the present is
// drawn at once or recorded for the render thread.
TEST_F(GlRth, EachPresentPublishesTheDebugGatesMatchesOfItsFrame) {
    GL_TEST_WINDOW();
    for (const bool threaded : {false, true}) {
        reset_module_state();
        if (threaded)
            start_threaded(1);
        else
            ASSERT_EQ(start(1), 1);
        g_dbg_mode = 7;  // every primitive matches
        for (int i = 0; i < 3; ++i) psx_ws_prim_in_backdrop();
        g_dbg_mode = 0;
        // The render thread has replayed each present before the count is read: a replay counts nothing.
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        rt_drain();
        EXPECT_EQ(g_dbg_match_n, 3u) << "threaded " << threaded;
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        rt_drain();
        EXPECT_EQ(g_dbg_match_n, 0u) << "the next frame matched nothing; threaded " << threaded;
        gl_renderer_render_thread_stop();
        gl_renderer_shutdown();
    }
}

// --- Executor ---------------------------------------------------------------------------------------

using GlExecutor = GlRth;

TEST_F(GlExecutor, CodesWithoutAnActionChangeNothing) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    GL_BACKEND.fill_rect(GL_BACKEND.state, 0, 0, 64, 64, 0x1234);
    const Vram before = peek_all();
    const uint32_t payload[16] = {0, 0, 64, 64, 0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    for (int op : {30, 35, 38, 45, 200}) {
        RenderRingRecordHeader h{16 + 64, int16_t(op), 1, 64, 1};
        gl_rth_exec(nullptr, &h, payload);
        EXPECT_EQ(s_rthx_prim, 0) << op;
    }
    EXPECT_EQ(first_difference(before, peek_all()), "");
    // A known code with the same payload does act (a fill of the first 64 x 64).
    RenderRingRecordHeader fill{16 + 32, kRthFill, 0, 20, 1};
    gl_rth_exec(nullptr, &fill, payload);
    EXPECT_EQ(peek_all()[5], 0x7FFF);
}

TEST_F(GlExecutor, AnUploadWritesOnlyThePixelsItsRecordCarries) {
    // An upload recorded without a source is its head alone; the words after it in the ring are
    // another record's and must not land in VRAM.
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    const uint32_t payload[6] = {40, 30, 2, 2, 0x7FFF7FFFu, 0x7FFF7FFFu};
    RenderRingRecordHeader head_only{32, kRthUpload, 0, 16, 1};
    gl_rth_exec(nullptr, &head_only, payload);
    EXPECT_EQ(sw_vram_read(41, 31), 0);
    EXPECT_EQ(peek_all()[size_t(31) * kW + 41], 0);
    RenderRingRecordHeader whole{48, kRthUpload, 0, 24, 2};
    gl_rth_exec(nullptr, &whole, payload);
    EXPECT_EQ(sw_vram_read(41, 31), 0x7FFF) << "the same record with its pixels is an upload";
}

TEST_F(GlExecutor, UnderABacklogThePresentBeforeTheNewestIsSkipped) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_invalidate_present();
    // The first present's swap holds the render thread while the emulator runs three frames ahead:
    // the swap waits until the later presents are queued (bounded: ten seconds at most).
    static std::atomic<int> swaps{0};
    static std::atomic<bool> in_first_swap{false}, hold{true};
    swaps = 0;
    in_first_swap = false;
    hold = true;
    g_gl_swap_seam.swap = [](SDL_Window*) {
        if (swaps++ != 0) return;
        in_first_swap = true;
        for (int i = 0; i < 10000 && hold.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    ASSERT_EQ(gl_renderer_render_thread_start(8), 1);
    const uint64_t stale_before = s_rth_presents_stale.load();  // counted for the process
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    EXPECT_TRUE(eventually([] { return in_first_swap.load(); })) << "the first present reached its swap";
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    for (int i = 0; i < 3; ++i) gl_renderer_render_thread_frame_boundary();
    hold = false;
    rt_drain();
    EXPECT_EQ(s_rth_presents_stale.load() - stale_before, 1u);
    EXPECT_EQ(swaps.load(), 2) << "the first and the third present were swapped";
}

TEST_F(GlExecutor, ATakeOverDuringAMeasuredFrameDropsIt) {
    GL_TEST_WINDOW();
    start_threaded(1);
    gl_renderer_render_thread_measure(1);
    uint64_t frames0 = 0, dropped0 = 0;
    gl_renderer_render_thread_costs(&frames0, nullptr, nullptr, nullptr, nullptr, &dropped0);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 8, 8, 0x1F);
    gl_renderer_render_thread_frame_boundary();  // a measured frame
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 8, 8, 0x1F);
    (void)GL_RT_BACKEND.vram_read(GL_RT_BACKEND.state, 0, 0);  // the context changes hands mid-frame
    gl_renderer_render_thread_frame_boundary();
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 8, 8, 0x3E0);
    gl_renderer_render_thread_frame_boundary();  // closes the tainted frame
    rt_drain();
    uint64_t frames = 0, dropped = 0;
    gl_renderer_render_thread_costs(&frames, nullptr, nullptr, nullptr, nullptr, &dropped);
    EXPECT_EQ(dropped - dropped0, 1u);
    gl_renderer_render_thread_measure(0);
}

// --- Control ----------------------------------------------------------------------------------------

using GlRenderThread = GlRth;

TEST_F(GlRenderThread, TheFrameLoopsPresentSettingsLeaveTheContextWithTheThread) {
    // The frame loop hands the CPU-image settings over before every present; unchanged, they must
    // not take the context, or every present would run on this thread instead of being recorded.
    GL_TEST_WINDOW();
    start_threaded(1);
    const uint64_t presents = s_rth_presents;
    for (int frame = 0; frame < 3; ++frame) {
        GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 8, 8, uint16_t(0x1F + frame));
        gl_renderer_set_fixed_frame(0, 0);
        gl_renderer_set_fmv_filter(0);
        gl_renderer_note_present_depth24(0);
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
    }
    EXPECT_EQ(ring_stats().acquires, 0u) << last_acquire();
    EXPECT_EQ(s_rth_presents - presents, 3u);
    // A change still reaches the renderer, under the context.
    gl_renderer_set_fmv_filter(2);
    EXPECT_EQ(last_acquire(), "set_fmv_filter");
    EXPECT_EQ(s_fmv_filter_cfg, 2);
    gl_renderer_render_thread_frame_boundary();
    gl_renderer_note_present_depth24(1);
    EXPECT_EQ(last_acquire(), "present_d24");
    EXPECT_EQ(s_present_d24, 1);
    gl_renderer_note_present_depth24(0);
    gl_renderer_set_fmv_filter(0);
}

TEST_F(GlRenderThread, StartStopAndTheFramesInFlight) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    for (const auto& [asked, limit] : {std::pair{0, 1}, std::pair{20, 8}, std::pair{3, 3}}) {
        ASSERT_EQ(gl_renderer_render_thread_start(asked), 1);
        EXPECT_EQ(ring_stats().max_frames, limit) << asked;
        EXPECT_EQ(gl_renderer_render_thread_start(5), 1) << "a start while running changes nothing";
        EXPECT_EQ(ring_stats().max_frames, limit);
        gl_renderer_render_thread_stop();
        EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
        EXPECT_EQ(g_gl.vram, vram.data());
    }
}

TEST_F(GlRenderThread, AnIneligibleStartChangesNothing) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    g_psx_netplay_session_active = 1;
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    g_psx_netplay_session_active = 0;
    {
        vr_test::ScopedVrSession vr;
        EXPECT_EQ(gl_renderer_render_thread_start(2), 0) << "a VR session";
    }
    set_display(0, 0, true);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    set_display(0, 0, false);
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(g_gl.vram, vram.data());
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
}

TEST_F(GlRenderThread, AFailedStartUndoesEverything) {
    // The ring refuses a second thread: a start that gets that far has already bound the private
    // copy and started the present thread, and takes both back.
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    RenderThreadConfig other;
    other.ring_bytes = kRenderRingMinBytes;
    other.exec = [](void*, const RenderRingRecordHeader*, const void*) {};
    other.ctx = [](void*, int) {};  // the GL context stays with this thread
    ASSERT_EQ(rt_start(&other), 1);
    gl_renderer_set_present_thread(1, 3);
    EXPECT_EQ(gl_renderer_render_thread_start(2), 0);
    rt_stop();
    EXPECT_EQ(gl_renderer_render_thread_active(), 0);
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
    EXPECT_EQ(gl_backend_get(), &GL_BACKEND);
    EXPECT_EQ(g_gl.vram, vram.data());
    EXPECT_EQ(s_rth_vram_priv, nullptr);
    g_gl.vram[3] = 0x0333;
    EXPECT_EQ(sw_vram_read(3, 0), 0x0333) << "the software rasteriser is back on the public copy";
    // And the renderer is whole: a start now succeeds.
    EXPECT_EQ(gl_renderer_render_thread_start(2), 1);
}

TEST_F(GlRenderThread, TheHandOverRebindsTheCopies) {
    GL_TEST_WINDOW();
    vram[size_t(7) * kW + 9] = 0x0ABC;
    start_threaded(1);
    ASSERT_NE(s_rth_vram_priv, nullptr);
    EXPECT_EQ(g_gl.vram, s_rth_vram_priv);
    EXPECT_EQ(s_rth_vram_pub, vram.data());
    EXPECT_EQ(s_rth_vram_priv[size_t(7) * kW + 9], 0x0ABC) << "the private copy starts as the CPU copy";
    // The software rasteriser follows: it reads the private copy now.
    s_rth_vram_priv[3] = 0x0111;
    EXPECT_EQ(sw_vram_read(3, 0), 0x0111);
    uint32_t px[4];
    GL_RT_BACKEND.render_display(GL_RT_BACKEND.state, px, 16, 0, 0, 4, 1);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "render_display");
    EXPECT_EQ(g_gl.vram, vram.data());
    EXPECT_EQ(vram[3], 0x0111) << "the take-over hands the private copy's words over";
    // The rest of the frame runs directly.
    const uint64_t records = ring_stats().records;
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 4, 4, 0x1F);
    GL_RT_BACKEND.set_dither(GL_RT_BACKEND.state, 1);
    EXPECT_EQ(ring_stats().records, records);
    vram[4] = 0x0222;
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    EXPECT_EQ(ring_stats().releases, 1u);
    EXPECT_EQ(g_gl.vram, s_rth_vram_priv);
    EXPECT_EQ(sw_vram_read(4, 0), 0x0222) << "the boundary hands the public copy back";
}

TEST_F(GlRenderThread, StopWhileHeldKeepsThePublicCopy) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_hd_texture_mode(1);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    (void)GL_RT_BACKEND.vram_read(GL_RT_BACKEND.state, 0, 0);
    ASSERT_EQ(rt_held(), 1);
    GL_RT_BACKEND.fill_rect(GL_RT_BACKEND.state, 0, 0, 16, 2, 0x4321);  // direct, into the public copy
    gl_renderer_render_thread_stop();
    EXPECT_EQ(vram[5], 0x4321) << "the stop did not copy the older private copy over it";
    gl_renderer_set_hd_texture_mode(0);
}

TEST_F(GlRenderThread, AnIneligibleBoundaryTakesTheContext) {
    GL_TEST_WINDOW();
    start_threaded(1);
    g_psx_netplay_session_active = 1;
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "ineligible");
    g_psx_netplay_session_active = 0;
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
    {
        vr_test::ScopedVrSession vr;
        gl_renderer_render_thread_frame_boundary();
        EXPECT_EQ(rt_held(), 1) << "a VR session";
    }
    gl_renderer_render_thread_frame_boundary();
    EXPECT_EQ(rt_held(), 0);
}

TEST_F(GlRenderThread, StatisticsAreJsonMembers) {
    GL_TEST_WINDOW();
    start_threaded(1);
    GL_RT_BACKEND.draw_flat_rect(GL_RT_BACKEND.state, 0, 0, 4, 4, 0x1F);
    (void)GL_RT_BACKEND.vram_read(GL_RT_BACKEND.state, 0, 0);
    gl_renderer_render_thread_frame_boundary();
    char buf[4096];
    const int n = gl_renderer_render_thread_json(buf, sizeof buf);
    ASSERT_GT(n, 0);
    ASSERT_LT(size_t(n), sizeof buf);
    const std::string s(buf, size_t(n));
    EXPECT_EQ(s.rfind("\"active\":1,\"held\":0,\"max_frames\":2,\"records\":", 0), 0u) << s;
    EXPECT_NE(s.find("\"recent_acquires\":[{\"frame\":"), std::string::npos) << s;
    EXPECT_NE(s.find("\"reason\":\"vram_read\"}],\"present_thread\":{\"active\":0,"), std::string::npos) << s;
    EXPECT_EQ(s.back(), '}');
    // A short buffer: the length reached, the text cut.
    char small[16];
    EXPECT_GE(gl_renderer_render_thread_json(small, sizeof small), 16);
}

TEST_F(GlRenderThread, ThePresentThreadSwapsTheRecordedFrames) {
    GL_TEST_WINDOW();
    if (display_less()) GTEST_SKIP() << "no display: no second context for a present thread";
    ASSERT_EQ(start(1), 1);
    gl_renderer_invalidate_present();
    gl_renderer_set_present_thread(1, 9);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    for (int i = 0; i < 3; ++i) {
        GL_RT_BACKEND.fill_rect(GL_RT_BACKEND.state, 0, 0, 64, 64, uint16_t(0x1F << (5 * i)));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        rt_drain();  // no backlog, so no present is skipped
    }
    pt_drain();
    PresentThreadStats st{};
    pt_get_stats(&st);
    EXPECT_EQ(st.slots, 4) << "slots limited to 2..4";
    EXPECT_EQ(st.submits, 3u);
    EXPECT_EQ(st.presents, 3u);
    char buf[512];
    gl_renderer_present_thread_json(buf, sizeof buf);
    EXPECT_EQ(std::string(buf).rfind("\"present_thread\":{\"active\":1,\"slots\":4,\"submits\":3,\"presents\":3,", 0),
              0u)
        << buf;
    gl_renderer_render_thread_stop();
    EXPECT_EQ(gl_renderer_present_thread_active(), 0);
}

// --- Recorded presents ------------------------------------------------------------------------------

using GlPresentRecord = GlRth;

struct SeenOverlay {
    int active = 0;
    bool image[4] = {};
    int w1 = 0, h1 = 0;
    uint32_t first1 = 0;
};
SeenOverlay g_seen;

TEST_F(GlPresentRecord, AVolumeOnlyPresentCarriesThatImageAlone) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    gl_renderer_invalidate_present();
    static uint32_t volume[6 * 2] = {0xFF00FF00u};
    g_gl_overlay_sources.image[1] = [](GlOverlayImage* out) {
        *out = {volume, 6, 2};
        return 1;
    };
    g_seen = SeenOverlay{};
    // The swap runs inside the replayed present, while the overlay snapshot is active.
    g_gl_swap_seam.swap = [](SDL_Window*) {
        g_seen.active = s_rth_ov.active;
        for (int i = 0; i < 4; ++i) g_seen.image[i] = s_rth_ov.image[i] != nullptr;
        g_seen.w1 = s_rth_ov.w[1];
        g_seen.h1 = s_rth_ov.h[1];
        g_seen.first1 = s_rth_ov.image[1] ? s_rth_ov.image[1][0] : 0;
    };
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const RenderThreadStats before = ring_stats();
    const uint64_t presents = s_rth_presents;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const RenderThreadStats after = ring_stats();
    EXPECT_EQ(after.bytes - before.bytes, 16u + 128u + 6u * 2u * 4u);
    rt_drain();
    EXPECT_EQ(g_seen.active, 1);
    EXPECT_FALSE(g_seen.image[0]);
    EXPECT_TRUE(g_seen.image[1]);
    EXPECT_FALSE(g_seen.image[2]);
    EXPECT_FALSE(g_seen.image[3]);
    EXPECT_EQ(g_seen.w1, 6);
    EXPECT_EQ(g_seen.h1, 2);
    EXPECT_EQ(g_seen.first1, 0xFF00FF00u) << "the image travels in the record";
    EXPECT_EQ(s_rth_ov.active, 0) << "the snapshot lives only during the replay";
    EXPECT_EQ(s_rth_presents - presents, 1u);
}

TEST_F(GlPresentRecord, OverlaysLargerThanTheRingPresentDirectly) {
    GL_TEST_WINDOW();
    ASSERT_EQ(start(1), 1);
    static std::vector<uint32_t> menu(size_t(2100) * 2100, 0xFF123456u);  // 17.6 MB: above half the ring
    g_gl_overlay_sources.image[3] = [](GlOverlayImage* out) {
        *out = {menu.data(), 2100, 2100};
        return 1;
    };
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const uint64_t presents = s_rth_presents;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_rth_presents, presents);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(last_acquire(), "present_oversize");
}

}  // namespace

namespace {

TEST_F(GlPresentRecord, TimingAppendsThePresentThreeBefore) {
    GL_TEST_WINDOW();
    set_switch("PSX_FRAME_TRACE", "1");
    const int made = start(1);
    set_switch("PSX_FRAME_TRACE", nullptr);
    ASSERT_EQ(made, 1);
    if (!s_pf_on) GTEST_SKIP() << "no timer queries on this driver";
    gl_renderer_invalidate_present();
    // Present k follows k triangles, so an entry tells which present it describes.
    for (int k = 1; k <= 7; ++k) {
        for (int i = 0; i < k; ++i)
            GL_BACKEND.draw_flat_triangle(GL_BACKEND.state, 0, 0, 20, 0, 0, 20, uint16_t(0x1F + k));
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        const uint64_t want = k <= 4 ? 0 : uint64_t(k - 4);
        ASSERT_EQ(s_pf_ring_seq, want) << "after present " << k;
        if (want) {
            EXPECT_EQ(s_pf_ring[want - 1].prims, double(k - 3)) << "present " << k << " appends present " << k - 3;
        }
    }
}

}  // namespace

// --- Presentation captures queued in the command stream -------------------------------------------

namespace {

struct QueuedCaptures {
    std::atomic<int> calls{0}, entered{0}, hold{0};
    std::atomic<uint64_t> last{0};
    std::atomic<bool> on_render_thread{false};
};

void note_capture(void* user, PresentationGpuSnapshot id) {
    auto* q = static_cast<QueuedCaptures*>(user);
    q->on_render_thread = rt_on_render_thread() != 0;
    q->last = id;
    q->entered = 1;
    // Bounded: a test that forgets to let go ends the wait after ten seconds.
    for (int i = 0; i < 10000 && q->hold.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ++q->calls;
}

TEST_F(GlRth, QueuedCapturesSeeTheRecordsBeforeThemAndAreLimited) {
    GL_TEST_WINDOW();
    start_threaded(1);
    QueuedCaptures q;
    const std::vector<uint16_t> red(64, 0x7C1F), green(64, 0x03E0);
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 32, 16, 16, 4, red.data());
    ASSERT_EQ(psx_presentation_gpu_snapshot_async(note_capture, &q), 1);
    GL_RT_BACKEND.vram_transfer_in(GL_RT_BACKEND.state, 32, 16, 16, 4,
                                   green.data());  // after the capture in the stream
    rt_drain();
    ASSERT_EQ(q.calls.load(), 1);
    EXPECT_TRUE(q.on_render_thread.load());
    const PresentationGpuSnapshot first = q.last.load();
    ASSERT_NE(first, 0u);
    Vram words(size_t{kW} * kH);
    ASSERT_EQ(psx_presentation_gpu_snapshot_read_vram(first, words.data()), 1);
    EXPECT_EQ(words[size_t(17) * kW + 40], 0x7C1F) << "the fill recorded before the capture, not the one after";
    rt_release();
    // One capture held in its callback; four more queue, the fifth is refused until they ran.
    q.entered = 0;
    q.hold = 1;
    ASSERT_EQ(psx_presentation_gpu_history_replace_async(first, note_capture, &q), 1);
    for (int i = 0; i < 10000 && !q.entered.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_EQ(q.entered.load(), 1);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(psx_presentation_gpu_snapshot_async(note_capture, &q), 1) << i;
    EXPECT_EQ(psx_presentation_gpu_snapshot_async(note_capture, &q), 0) << "more than three queued";
    EXPECT_EQ(psx_presentation_gpu_history_replace_async(0, note_capture, &q), 1) << "the history queue is its own";
    EXPECT_EQ(psx_presentation_gpu_history_replace_async(0, nullptr, &q), 0);
    q.hold = 0;
    rt_drain();
    EXPECT_EQ(q.calls.load(), 7);
    EXPECT_EQ(pgpu_pending_captures(), 0);
    EXPECT_EQ(psx_presentation_gpu_retain(first), 0) << "the history replace released the old capture";
}

// --- Display-rate extra pictures --------------------------------------------------------------------

struct DisplayRate {
    std::atomic<int> calls{0};
    std::atomic<bool> on_render_thread{false};
    double phase = 0;
    uint64_t budget = 0;
};
DisplayRate* s_display_rate = nullptr;

int provide_whole_display(void*, int, int, int, int, int, int32_t out[4]) {
    out[0] = 0;
    out[1] = 0;
    out[2] = 320;
    out[3] = 240;
    return 1;
}

// Renders the extra picture (an empty list clears the output) and hands back its version.
uint64_t prepare_extra(void*, double phase, uint64_t budget_ns) {
    DisplayRate& d = *s_display_rate;
    d.on_render_thread = rt_on_render_thread() != 0;
    d.phase = phase;
    d.budget = budget_ns;
    ++d.calls;
    PresentationDrawState state{};
    state.blend = -1;
    if (psx_presentation_gpu_render(nullptr, 0, &state, 1) != 1) return 0;
    return psx_presentation_gpu_output_version();
}

// A present of the provider's output arms one extra picture between two game frames: with a frame
// from now to now + 15 s and a 6 s refresh, slot 1 comes at 6 s (phase 0.5 + 0.5 * 6/15) and slot 2
// is refused (no half period would remain), so exactly one picture is prepared and swapped, and the
// sample disarms in the same tick. The picture is swapped only within a quarter period of its slot:
// periods this long leave a loaded machine seconds for each step. With FXAA
// on nothing is armed, since an extra picture would skip the effect.
TEST_F(GlRth, ProviderPresentArmsOneExtraPictureAtTheDisplaySlot) {
    GL_TEST_WINDOW();
    if (display_less()) GTEST_SKIP() << "no display: no second context for a present thread";
    ASSERT_EQ(start(1), 1);
    gl_renderer_invalidate_present();
    gl_renderer_set_present_thread(1, 3);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    ASSERT_EQ(gl_renderer_present_thread_active(), 1);
    DisplayRate d;
    s_display_rate = &d;
    psx_presentation_gpu_set_provider(provide_whole_display, nullptr);
    psx_presentation_gpu_set_display_rate(prepare_extra);
    PresentationDrawState state{};
    state.blend = -1;
    ASSERT_EQ(psx_presentation_gpu_render(nullptr, 0, &state, 1), 1);  // an output to show
    rt_release();
    struct Case {
        const char* name;
        int post_aa;
        uint64_t armed, submitted;
    };
    const Case cases[] = {{"fxaa on", 1, 0, 0}, {"effects off", 0, 1, 1}};
    for (const Case& c : cases) {
        gl_renderer_set_post_aa(c.post_aa);
        rt_release();
        d.calls = 0;
        const uint64_t armed = s_display_rate_armed.load(), submitted = s_display_rate_submitted.load();
        const uint64_t now = rt_now_ns();
        gl_renderer_set_display_rate_timing(now, now + 15000000000ull, 6000000000ull);
        gl_renderer_invalidate_present();
        rt_release();  // the present is recorded and replayed on the render thread
        gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
        gl_renderer_render_thread_frame_boundary();
        rt_drain();
        EXPECT_EQ(s_display_rate_armed.load() - armed, c.armed) << c.name;
        if (c.submitted) {
            EXPECT_TRUE(eventually([&] { return s_display_rate_submitted.load() > submitted; })) << c.name;
            EXPECT_TRUE(d.on_render_thread.load()) << c.name;
            EXPECT_DOUBLE_EQ(d.phase, 0.7) << c.name;
            EXPECT_GE(d.budget, 2000000u) << c.name << ": at least 2 ms";
        }
        EXPECT_EQ(s_display_rate_submitted.load() - submitted, c.submitted) << c.name;
        EXPECT_EQ(d.calls.load(), int(c.submitted)) << c.name;
    }
    char buf[512];
    gl_renderer_present_thread_json(buf, sizeof buf);
    EXPECT_NE(std::string(buf).find("\"display_rate_armed\":" + std::to_string(s_display_rate_armed.load()) +
                                    ",\"display_rate_submitted\":" + std::to_string(s_display_rate_submitted.load())),
              std::string::npos)
        << buf;
    gl_renderer_set_post_aa(0);
    psx_presentation_gpu_set_display_rate(nullptr);
    psx_presentation_gpu_set_provider(nullptr, nullptr);
    rt_release();
    s_display_rate = nullptr;
}

}  // namespace
