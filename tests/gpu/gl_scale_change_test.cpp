// Live changes of the OpenGL renderer's internal scale: every native pixel kept, the displayed and
// drawing areas and the shown wide rows carried at high resolution, deferral during a render pass,
// requests through the render thread, allocation failures and the fitted live change.
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/render_thread.h"
#include "tests/gpu/gl_fixture.h"

using namespace gl_test;
using namespace gpu_gl;

namespace {

// The surface at `scale` filled with random sub-pixels (alpha 0 or 255, as the mask bit is kept).
std::vector<uint32_t> paint_surface(GLuint tex, int w, int h, uint32_t seed) {
    gl_renderer_flush_cpu_uploads();  // the CPU copy queued at init would land over the paint
    std::mt19937 rng(seed);
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    for (uint32_t& p : px) p = (rng() & 0x00FFFFFFu) | ((rng() & 1) ? 0xFF000000u : 0u);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return px;
}

std::vector<uint32_t> read_fbo(GLuint fbo, int w, int h) {
    std::vector<uint32_t> px(size_t(w) * size_t(h));
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    return px;
}

// A 320 x 240 display at (x, y), enabled.
void show_display(int x, int y) {
    gpu_write_gp1(0x03000000u);
    gpu_write_gp1(0x05000000u | uint32_t(x & 0x3FF) | (uint32_t(y & 0x1FF) << 10));
    gpu_write_gp1(0x06000000u | 0x260u | (0xC60u << 12));
    gpu_write_gp1(0x07000000u | 0x10u | (0x100u << 10));
    gpu_write_gp1(0x08000001u);
}

struct Box {
    int x, y, w, h;
    bool has(int px, int py) const { return px >= x && px < x + w && py >= y && py < y + h; }
};

class GlScaleChange : public GlTest {
protected:
    void SetUp() override {
        GlTest::SetUp();
        gl_renderer_set_dynamic_resolution(1);  // no context yet: the switch is kept for init
    }
    void TearDown() override {
        gl_renderer_render_thread_stop();
        gl_renderer_set_dynamic_resolution(0);
        s_dyn_on = 0;
        gr_set_backend(GR_BACKEND_SOFTWARE);
        GlTest::TearDown();
    }
    void start_dyn(int scale) {
        ASSERT_EQ(start(scale), 1);
        ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), scale);
    }
    static DynresStats stats() {
        DynresStats s{};
        gl_renderer_dynres_stats(&s);
        return s;
    }
    static void draw_area(int x0, int y0, int x1, int y1) {
        g_gl.area_x1 = x0;
        g_gl.area_y1 = y0;
        g_gl.area_x2 = x1;
        g_gl.area_y2 = y1;
    }
    // A 426-pixel wide surface (53 a side) serving VRAM column 0, made as the drawing target: its
    // slot, -1 when none was made.
    static int wide_surface_at_0(int fast) {
        s_wide_fast = fast;
        glb_wide_configure(426, 53);
        if (!glb_wide_set_target(0)) return -1;
        for (int i = 0; i < kWideSlots; ++i)
            if (s_wide_fbo[i] && s_wide_base[i] == 0) return i;
        return -1;
    }
    // Every surface pixel at 4x after 4x -> 2x -> 4x: inside a carried box each 2x sub-pixel comes
    // back as 2 x 2 copies, elsewhere the native pixel's top-left sub-pixel, flat.
    static int mismatches_after_round_trip(const std::vector<uint32_t>& orig, const std::vector<uint32_t>& now,
                                           const Box& carried, std::string* first) {
        const int W = kW * 4;
        int bad = 0;
        for (int Y = 0; Y < kH * 4; ++Y)
            for (int X = 0; X < W; ++X) {
                const int nx = X / 4, ny = Y / 4;
                int sx = nx * 4, sy = ny * 4;
                if (carried.has(nx, ny)) {
                    sx += 2 * ((X % 4) / 2);
                    sy += 2 * ((Y % 4) / 2);
                }
                if (now[size_t(Y) * W + X] != orig[size_t(sy) * W + sx]) {
                    if (!bad && first) *first = std::to_string(X) + "," + std::to_string(Y);
                    ++bad;
                }
            }
        return bad;
    }
};

TEST_F(GlScaleChange, RoundTripKeepsNativePixelsAndTheCarriedAreasAt2xDetail) {
    GL_TEST_WINDOW();
    start_dyn(4);
    struct Case {
        const char* label;
        bool display;
        Box area;
    };
    const Case cases[] = {
        {"display with the drawing area inside it", true, {16, 8, 64, 32}},
        {"display disabled: the drawing area alone", false, {100, 60, 200, 90}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.display)
            show_display(0, 0);
        else
            gpu_write_gp1(0x03000001u);
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        ASSERT_EQ(info.disabled != 0, !c.display);
        draw_area(c.area.x, c.area.y, c.area.x + c.area.w - 1, c.area.y + c.area.h - 1);
        const Box carried = c.display ? Box{info.display_x, info.display_y, info.width, info.height} : c.area;
        ASSERT_GT(carried.w, 0);
        ASSERT_GT(carried.h, 0);
        const std::vector<uint32_t> orig = paint_surface(s_hr_tex, kW * 4, kH * 4, 7);
        const DynresStats before = stats();

        // An equal request does nothing at all.
        EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 1);
        EXPECT_EQ(stats().steps, before.steps);

        ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
        EXPECT_EQ(s_hr_scale, 2);
        EXPECT_EQ(s_out_scale, 2);
        EXPECT_EQ(stats().rects, 1u);
        ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
        const DynresStats after = stats();
        EXPECT_EQ(after.steps, before.steps + 2);
        EXPECT_EQ(after.last_from, 2);
        EXPECT_EQ(after.last_to, 4);
        EXPECT_EQ(after.rects, 1u);
        EXPECT_EQ(after.level, 4);
        EXPECT_EQ(after.ceiling, 4);
        EXPECT_EQ(after.hr_reallocs, before.hr_reallocs + 2);
        EXPECT_NEAR(s_shift_hr, 0.5f / 4 - 0.015625f, 1e-6);
        EXPECT_EQ(s_present_dirty[5], ~uint64_t{0});

        std::string first;
        EXPECT_EQ(mismatches_after_round_trip(orig, read_fbo(s_hr_fbo, kW * 4, kH * 4), carried, &first), 0)
            << "first at " << first;
    }
}

TEST_F(GlScaleChange, DisplayReadoutAfterAStepUpHas2xDetail) {
    GL_TEST_WINDOW();
    start_dyn(4);
    show_display(0, 0);
    draw_area(0, 0, 319, 239);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    const std::vector<uint32_t> at2 = paint_surface(s_hr_tex, kW * 2, kH * 2, 11);
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    // The display rectangle at 4x: each 2x sub-pixel 2 x 2 (rows top-down, blue in the low byte).
    std::vector<uint32_t> hi(size_t(64) * 64);
    int w = 0, h = 0;
    ASSERT_EQ(gl_renderer_read_display_hires(8, 8, 16, 16, hi.data(), int(hi.size()), &w, &h), 64 * 64);
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 64);
    const auto bgra = [](uint32_t rgba) {
        return 0xFF000000u | (rgba & 0xFFu) << 16 | (rgba & 0xFF00u) | (rgba >> 16 & 0xFFu);
    };
    int bad = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t want = at2[size_t(16 + y / 2) * (kW * 2) + size_t(16 + x / 2)];
            if (hi[size_t(y) * 64 + x] != bgra(want)) ++bad;
        }
    EXPECT_EQ(bad, 0);
}

TEST_F(GlScaleChange, ARequestDuringARenderPassWaitsForTheNextPresent) {
    GL_TEST_WINDOW();
    start_dyn(4);
    const DynresStats s0 = stats();
    s_pass_active = 1;
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 0);
    EXPECT_EQ(s_hr_scale, 4);
    EXPECT_EQ(stats().deferred, s0.deferred + 1);
    EXPECT_EQ(stats().pending, 2);
    s_pass_active = 0;
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(stats().pending, 0);
    EXPECT_EQ(stats().steps, s0.steps + 1);
    // The plain request is kept for the present too.
    EXPECT_EQ(gl_renderer_request_internal_scale(3), 1);
    EXPECT_EQ(s_hr_scale, 2);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    EXPECT_EQ(s_hr_scale, 3);
    // Bad input: 0 or less is 1, above the ceiling the ceiling.
    EXPECT_EQ(gl_renderer_step_internal_scale_now(-5), 1);
    EXPECT_EQ(s_hr_scale, 1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(99), 1);
    EXPECT_EQ(s_hr_scale, 4);
}

TEST_F(GlScaleChange, TwoEqualRequestsThroughTheRenderThreadPostOneRecord) {
    GL_TEST_WINDOW();
    gr_set_backend(GR_BACKEND_OPENGL);
    start_dyn(4);
    ASSERT_EQ(gl_renderer_render_thread_start(2), 1);
    const DynresStats s0 = stats();
    RenderThreadStats st0{}, st1{}, st2{};
    rt_get_stats(&st0);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    rt_get_stats(&st1);
    EXPECT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    rt_get_stats(&st2);
    EXPECT_EQ(st1.records, st0.records + 1);
    EXPECT_EQ(st2.records, st1.records);
    EXPECT_EQ(stats().level, 2);
    gl_renderer_render_thread_sync("test");
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(stats().steps, s0.steps + 1);
}

TEST_F(GlScaleChange, AFailedAllocationReusesTheTargetDownAndRefusesUp) {
    GL_TEST_WINDOW();
    start_dyn(4);
    show_display(0, 0);
    draw_area(0, 0, 319, 239);
    // Down from 4x without a new 2x target: the 4x one serves.
    const DynresStats s0 = stats();
    g_gl_device_seam.fail_alloc_scale = 2;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(s_hr_scale, 2);
    EXPECT_EQ(s_hr_alloc, 4);
    EXPECT_EQ(stats().hr_reallocs, s0.hr_reallocs);
    // Up from 3x (a target of its own) to 4x without one: refused, nothing changed.
    g_gl_device_seam.fail_alloc_scale = 0;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(3), 1);
    ASSERT_EQ(s_hr_alloc, 3);
    const std::vector<uint32_t> before = paint_surface(s_hr_tex, kW * 3, kH * 3, 5);
    g_gl_device_seam.fail_alloc_scale = 4;
    testing::internal::CaptureStdout();
    EXPECT_EQ(gl_renderer_step_internal_scale_now(4), 0);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find("vessik: dynamic resolution 3x -> 4x refused (the surface could not be allocated)"),
              std::string::npos)
        << out;
    EXPECT_EQ(s_hr_scale, 3);
    EXPECT_EQ(stats().refused, s0.refused + 1);
    EXPECT_EQ(read_fbo(s_hr_fbo, kW * 3, kH * 3) == before, true);
}

TEST_F(GlScaleChange, LiveChangeIsFittedToTheLimitAndBudget) {
    GL_TEST_WINDOW();
    // The rule: 32 lands at 16 under a 16384 limit and at 4 under a 64 MiB budget.
    struct Fit {
        int request, max_dim;
        uint64_t budget;
        int expect;
    };
    for (const Fit f : {Fit{32, 16384, 0, 16}, Fit{32, 0, uint64_t{64} << 20, 4}, Fit{0, 0, 0, 1},
                        Fit{-3, 16384, 0, 1}, Fit{40, 0, 0, 32}, Fit{8, 8192, uint64_t{1} << 30, 8}})
        EXPECT_EQ(gl_plan_scale(f.request, f.max_dim, f.budget, kHiresWindowOff).scale, f.expect)
            << f.request << " " << f.max_dim;
    s_dyn_on = 0;
    ASSERT_EQ(start(2), 1);
    ASSERT_EQ(s_alloc_scale, 0);
    const int max_dim = s_gl_max_dim;
    s_gl_max_dim = 4096;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(32), 4);
    EXPECT_EQ(s_hr_scale, 4);
    EXPECT_EQ(s_alloc_scale, 4);
    EXPECT_EQ(s_req_scale, 4);
    s_gl_max_dim = max_dim;
    s_vram_budget = uint64_t{16} << 20;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(32), 2);
    EXPECT_EQ(s_hr_scale, 2);
    s_vram_budget = 0;
    // Refused in a render pass, with the ceiling kept.
    s_pass_active = 1;
    EXPECT_EQ(gl_renderer_set_internal_scale_live(3), 0);
    s_pass_active = 0;
    EXPECT_EQ(s_alloc_scale, 2);
}

TEST_F(GlScaleChange, WideRowsAreCarried) {
    GL_TEST_WINDOW();
    struct Case {
        const char* label;
        int fast;
    };
    for (const Case c : {Case{"fast path: the margins only", 1}, Case{"whole width", 0}}) {
        SCOPED_TRACE(c.label);
        start_dyn(4);
        const int slot = wide_surface_at_0(c.fast);
        ASSERT_GE(slot, 0);
        const int W4 = 426 * 4;
        const std::vector<uint32_t> orig = paint_surface(s_wide_tex[slot], W4, kH * 4, 3);
        s_dyn_wide_y0[slot] = 0;
        s_dyn_wide_y1[slot] = 240;
        const DynresStats s0 = stats();
        ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
        EXPECT_EQ(s_wide_as[slot], 2);
        EXPECT_EQ(stats().wide_reallocs, s0.wide_reallocs + 1);
        const std::vector<uint32_t> now = read_fbo(s_wide_fbo[slot], 426 * 2, kH * 2);
        int bad = 0;
        for (int Y = 0; Y < kH * 2; ++Y)
            for (int X = 0; X < 426 * 2; ++X) {
                const int nx = X / 2, ny = Y / 2;
                const bool margin = nx < 53 || nx >= 426 - 53;
                const bool carried = ny < 240 && (margin || !c.fast);
                const size_t at = size_t(ny * 4 + 2 * (Y % 2)) * W4 + size_t(nx * 4 + 2 * (X % 2));
                const uint32_t want = carried ? orig[at] : 0u;
                if (now[size_t(Y) * (426 * 2) + X] != want) ++bad;
            }
        EXPECT_EQ(bad, 0);
        gl_renderer_shutdown();
        win.close();
        reset_module_state();
        gl_renderer_set_dynamic_resolution(1);
        ASSERT_TRUE(win.open());
    }
}

TEST_F(GlScaleChange, AWideSurfaceThatCannotBeMadeIsRescaledInPlaceOrDropped) {
    GL_TEST_WINDOW();
    start_dyn(4);
    const int slot = wide_surface_at_0(0);
    ASSERT_GE(slot, 0);
    const GLuint fbo = s_wide_fbo[slot];
    const int W4 = 426 * 4;
    const std::vector<uint32_t> orig = paint_surface(s_wide_tex[slot], W4, kH * 4, 9);
    s_dyn_wide_y0[slot] = 0;
    s_dyn_wide_y1[slot] = 240;
    const DynresStats s0 = stats();
    // Each native pixel of the shown rows at `scale`, read from the 4x surface it lives in; `sub`
    // maps a sub-pixel at that scale to the original 4x sub-pixel.
    const auto mismatches = [&](int scale, int (*sub)(int)) {
        const std::vector<uint32_t> now = read_fbo(s_wide_fbo[slot], W4, kH * 4);
        int bad = 0;
        for (int Y = 0; Y < 240 * scale; ++Y)
            for (int X = 0; X < 426 * scale; ++X) {
                const int nx = X / scale, ny = Y / scale;
                const uint32_t want = orig[size_t(ny * 4 + sub(Y % scale)) * W4 + size_t(nx * 4 + sub(X % scale))];
                if (now[size_t(Y) * W4 + X] != want) ++bad;
            }
        return bad;
    };
    // Down to 2x in place: every second 4x sub-pixel, top bands first.
    g_gl_device_seam.fail_wide_scale = 2;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    EXPECT_EQ(s_wide_fbo[slot], fbo);
    EXPECT_EQ(s_wide_as[slot], 4);
    EXPECT_EQ(stats().wide_reallocs, s0.wide_reallocs);
    EXPECT_EQ(mismatches(2, [](int r) { return 2 * r; }), 0);
    // Back up to 4x in place: each 2x sub-pixel 2 x 2, bottom bands first so none is overwritten
    // before it is read.
    g_gl_device_seam.fail_wide_scale = 4;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    EXPECT_EQ(s_wide_fbo[slot], fbo);
    EXPECT_EQ(mismatches(4, [](int r) { return 2 * (r / 2); }), 0);
    // A surface smaller than the new scale needs is dropped; the game draws it again.
    g_gl_device_seam.fail_wide_scale = 0;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(2), 1);
    ASSERT_EQ(s_wide_as[slot], 2);
    g_gl_device_seam.fail_wide_scale = 4;
    ASSERT_EQ(gl_renderer_step_internal_scale_now(4), 1);
    EXPECT_EQ(s_wide_fbo[slot], 0u);
    EXPECT_EQ(s_wide_base[slot], -1);
    EXPECT_EQ(s_wide_as[slot], 0);
    EXPECT_EQ(s_hr_scale, 4);
}

// After an in-place rescale down the surface is larger than its picture: the readouts and the
// centre copy before them must address the picture at the scale it is now drawn at, not the one the
// surface was made at.
TEST_F(GlScaleChange, ReadoutsOfASurfaceRescaledInPlaceShowThePictureAtTheNewScale) {
    GL_TEST_WINDOW();
    struct Case {
        const char* label;
        int fast;
    };
    for (const Case c : {Case{"whole width", 0}, Case{"fast path: the centre copied from VRAM", 1}}) {
        SCOPED_TRACE(c.label);
        start_dyn(2);
        show_display(0, 0);
        draw_area(0, 0, 319, 239);
        const int slot = wide_surface_at_0(c.fast);
        ASSERT_GE(slot, 0);
        const GLuint fbo = s_wide_fbo[slot];
        const int W2 = 426 * 2;
        const std::vector<uint32_t> orig = paint_surface(s_wide_tex[slot], W2, kH * 2, 13);
        paint_surface(s_hr_tex, kW * 2, kH * 2, 17);
        s_dyn_wide_y0[slot] = 0;
        s_dyn_wide_y1[slot] = 240;
        g_gl_device_seam.fail_wide_scale = 1;
        ASSERT_EQ(gl_renderer_step_internal_scale_now(1), 1);
        ASSERT_EQ(s_out_scale, 1);
        ASSERT_EQ(s_wide_fbo[slot], fbo) << "kept, in place";
        ASSERT_EQ(s_wide_as[slot], 2);
        const std::vector<uint32_t> vram = read_fbo(s_hr_fbo, kW, kH);
        // The native pixel (x, y) of the shown rows as RGBA: the centre from VRAM on the fast path,
        // else the 2x picture's top-left sub-pixel.
        const auto want = [&](int x, int y) {
            if (c.fast && x >= 53 && x < 426 - 53) return vram[size_t(y) * kW + size_t(x - 53)];
            return orig[size_t(y * 2) * W2 + size_t(x * 2)];
        };
        const auto bgra = [](uint32_t rgba) {
            return (rgba & 0xFF00FF00u) | (rgba & 0xFFu) << 16 | (rgba >> 16 & 0xFFu);
        };

        std::vector<uint32_t> dump(size_t(W2) * kH * 2);
        int w = 0, h = 0;
        EXPECT_EQ(glb_wide_dump_full(dump.data(), int(dump.size()), &w, &h, 0), 426 * kH);
        EXPECT_EQ(w, 426);
        EXPECT_EQ(h, kH);
        // Compared at the stride returned, so that a picture overwritten by the centre copy shows
        // on its own as well.
        ASSERT_GE(w, 426);
        ASSERT_GE(h, 240);
        int bad = 0;
        std::string first;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 426; ++x)
                if (dump[size_t(y) * size_t(w) + size_t(x)] != bgra(want(x, y)) && !bad++)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(bad, 0) << "dump, first at " << first;

        // Room for rows at the surface's own scale, so that a wrong scale cannot write past it.
        std::vector<uint32_t> shown(size_t(W2) * kH * 2);
        EXPECT_EQ(glb_render_wide_display(shown.data(), W2 * 4, 0, 0, 240), 426 * 240);
        bad = 0;
        for (int y = 0; y < 240; ++y)
            for (int x = 0; x < 426; ++x)
                if (shown[size_t(y) * W2 + size_t(x)] != (bgra(want(x, y)) | 0xFF000000u) && !bad++)
                    first = std::to_string(x) + "," + std::to_string(y);
        EXPECT_EQ(bad, 0) << "display, first at " << first;

        g_gl_device_seam.fail_wide_scale = 0;
        gl_renderer_shutdown();
        win.close();
        reset_module_state();
        gl_renderer_set_dynamic_resolution(1);
        ASSERT_TRUE(win.open());
    }
}

}  // namespace
