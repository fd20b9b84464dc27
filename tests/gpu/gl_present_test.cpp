// The OpenGL presentation: the composition rules (pin, fixed frame, shutter bars, area resolve, OSD
// layout, the wide-aspect fit) and the settings' bad input, tabled without a context; then, on a
// hidden window, the VRAM present against the software readout, the unchanged-frame skip, the held
// picture after a resize, the CPU-image present, and the slow-swap rule through the swap seam.
// The swap seam replaces the buffer swap with a read of the back buffer, so each test sees exactly
// the picture that would have been shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/gl/gl_present.h"
#include "tests/gpu/gl_fixture.h"

namespace {

using namespace gl_test;
using namespace gpu_gl;

struct RectCase {
    int W, H, num, den, reveal, total;
    GlRect want;
};

TEST(GlCompose, PinAndFixedFrameRectangles) {
    const RectCase cases[] = {
        {1920, 1080, 4, 3, 0, 0, {240, 0, 1440, 1080}},
        {1080, 1920, 4, 3, 0, 0, {0, 555, 1080, 810}},
        {1920, 1080, 16, 9, 53, 426, {238, 0, 1444, 1080}},
        {1920, 1080, 4, 3, 53, 426, {240, 0, 1440, 1080}},  // not wider than 4:3: the plain pin
    };
    for (const RectCase& c : cases) {
        const GlRect r = letterbox_pin_43_rect(c.W, c.H, c.num, c.den, c.reveal, c.total);
        EXPECT_EQ((std::vector<int>{r.x, r.y, r.w, r.h}), (std::vector<int>{c.want.x, c.want.y, c.want.w, c.want.h}))
            << c.W << "x" << c.H << " " << c.num << ":" << c.den << " reveal " << c.reveal;
    }
    const GlRect pillar = present_fit_aspect(1280, 720, 4, 3), letter = present_fit_aspect(960, 1000, 4, 3);
    EXPECT_EQ((std::vector<int>{pillar.x, pillar.y, pillar.w, pillar.h}), (std::vector<int>{160, 0, 960, 720}));
    EXPECT_EQ((std::vector<int>{letter.x, letter.y, letter.w, letter.h}), (std::vector<int>{0, 140, 960, 720}));
}

TEST(GlCompose, ShutterBarsAreaResolveAndOsdLayout) {
    EXPECT_EQ(present_shutter_bar(0x8000, 1920, 53, 426), 119);
    EXPECT_EQ(present_shutter_bar(0x10000, 1920, 53, 426), 0);
    EXPECT_EQ(present_shutter_bar(0, 1920, 53, 426), 238);
    EXPECT_EQ(present_shutter_bar(0, 1920, 0, 426), 0);
    // 320 VRAM pixels at 4x are 1280 texels: 960 wide is above 1.25 per pixel, 1024 exactly 1.25.
    EXPECT_TRUE(present_area_resolve(4, 320, 240, 960, 720));
    EXPECT_FALSE(present_area_resolve(4, 320, 240, 1024, 768));
    EXPECT_FALSE(present_area_resolve(1, 320, 240, 100, 100));
    const struct {
        int H, scale, margin;
    } osd[] = {{1080, 2, 16}, {2160, 4, 32}, {400, 1, 8}, {480, 1, 8}, {4320, 8, 64}};
    for (const auto& c : osd) {
        const OsdLayout l = osd_layout(c.H);
        EXPECT_EQ(l.scale, c.scale) << c.H;
        EXPECT_EQ(l.margin, c.margin) << c.H;
    }
}

TEST(GlCompose, WideAspectFitsTheTextureLimit) {
    const int raster = s_raster_ok, dim = s_gl_max_dim, out = s_out_scale;
    s_raster_ok = 1;
    s_gl_max_dim = 16384;
    s_out_scale = 8;
    int num = 16, den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 0);  // 426 columns fit in 2048
    s_out_scale = 32;
    num = 21;
    den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 1);  // 560 > 512
    EXPECT_EQ(num, 511);
    EXPECT_EQ(den, 240);
    s_gl_max_dim = 8192;  // 32 x 512 exceeds it: any wide aspect falls back to 4:3
    num = 16;
    den = 9;
    EXPECT_EQ(gl_renderer_fit_wide_aspect(320, &num, &den), 1);
    EXPECT_EQ(num * 3, den * 4);
    s_raster_ok = raster;
    s_gl_max_dim = dim;
    s_out_scale = out;
}

TEST(GlCompose, SettersKeepTheirValuesSound) {
    gl_renderer_set_fmv_filter(2);
    gl_renderer_set_fmv_filter(4);
    EXPECT_EQ(s_fmv_filter_cfg, 2);
    gl_renderer_set_display_aspect(0, 0);
    EXPECT_EQ(s_aspect_num, 4);
    EXPECT_EQ(s_aspect_den, 3);
    float strength = -1;
    gl_renderer_set_scanlines(1, 1.5f);
    EXPECT_EQ(gl_renderer_get_scanlines(&strength), 1);
    EXPECT_EQ(strength, 1.0f);
    gl_renderer_set_scanlines(1, -0.2f);
    gl_renderer_get_scanlines(&strength);
    EXPECT_EQ(strength, 0.0f);
    gl_renderer_set_scanlines(0, 0.5f);
    s_force_present_remaining = 0;
    gl_renderer_set_fixed_frame(53, 426);
    EXPECT_EQ(s_force_present_remaining, 2);
    s_force_present_remaining = 0;
    gl_renderer_set_fixed_frame(53, 426);  // unchanged: nothing forced
    EXPECT_EQ(s_force_present_remaining, 0);
    gl_renderer_set_fixed_frame(0, 0);
}

// --- On a window ----------------------------------------------------------------------------------

// The back buffer as the swap would show it, top row first, as 0xRRGGBB.
struct Shown {
    int w = 0, h = 0;
    std::vector<uint32_t> px;
    uint32_t at(int x, int y) const { return px[size_t(y) * w + x]; }
};
Shown g_shown;
int g_swaps = 0;

void read_back_buffer(SDL_Window* win) {
    ++g_swaps;
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(win, &W, &H);
    std::vector<uint8_t> rgba(size_t(W) * H * 4);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    g_shown.w = W;
    g_shown.h = H;
    g_shown.px.assign(size_t(W) * H, 0);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const uint8_t* p = &rgba[(size_t(H - 1 - y) * W + x) * 4];
            g_shown.px[size_t(y) * W + x] = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
        }
}

bool near_rgb(uint32_t a, uint32_t b) {
    for (int s = 0; s < 24; s += 8)
        if (std::abs(int((a >> s) & 255) - int((b >> s) & 255)) > 8) return false;
    return true;
}

// Window pixels that differ from `image` (iw x ih, 0xRRGGBB) scaled into the rectangle (x, y
// top-down, w, h), black outside. The present samples from half a texel inside the picture's edges
// (so that no edge texel is cut), which moves a sample by up to half a texel: a pixel matches the
// texel under it or one beside it.
long mismatches(const Shown& s, const std::vector<uint32_t>& image, int iw, int ih, int x, int y, int w, int h) {
    long bad = 0;
    for (int py = 0; py < s.h; ++py)
        for (int px = 0; px < s.w; ++px) {
            const uint32_t got = s.at(px, py);
            bool ok = false;
            if (px >= x && px < x + w && py >= y && py < y + h) {
                const int fx = (px - x) * iw / w, fy = (py - y) * ih / h;
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx) {
                        const int sx = std::clamp(fx + dx, 0, iw - 1), sy = std::clamp(fy + dy, 0, ih - 1);
                        ok = near_rgb(got, image[size_t(sy) * iw + sx] & 0xFFFFFF);
                    }
            } else {
                ok = got == 0;
            }
            if (!ok) ++bad;
        }
    return bad;
}

class GlPresentTest : public GlTest {
protected:
    GlSwapSeam saved = g_gl_swap_seam;
    void SetUp() override {
        GlTest::SetUp();
        g_gl_swap_seam.swap = read_back_buffer;
        g_swaps = 0;
        s_aspect_num = 4;
        s_aspect_den = 3;
    }
    void TearDown() override {
        g_gl_swap_seam = saved;
        GlTest::TearDown();
    }
    bool open_sized(int w, int h) {
        if (!win.open()) return false;
        SDL_SetWindowSize(win.window, w, h);
        return true;
    }
    // The software readout of the display rectangle, as 0xRRGGBB.
    static std::vector<uint32_t> readout(int x, int y, int w, int h) {
        std::vector<uint32_t> out(size_t(w) * h);
        glb_render_display(out.data(), w * 4, x, y, w, h);
        return out;
    }
};

#define GL_PRESENT_WINDOW(w, h)                                                                       \
    do {                                                                                              \
        if (!open_sized(w, h))                                                                        \
            GTEST_SKIP() << "no display for an OpenGL context (" << win.error                         \
                         << "); scripts/test.sh runs these tests under xvfb-run";                     \
    } while (0)

TEST_F(GlPresentTest, VramPictureFillsTheFitAndBlackOutside) {
    GL_PRESENT_WINDOW(1280, 720);
    vram = pattern(7);
    for (int scale : {1, 3}) {
        ASSERT_EQ(start(scale), 1);
        const std::vector<uint32_t> sw = readout(64, 32, 320, 240);
        gl_renderer_present_vram(64, 32, 320, 240, 0, 0);
        ASSERT_EQ(g_shown.w, 1280);
        ASSERT_EQ(g_shown.h, 720);
        EXPECT_EQ(mismatches(g_shown, sw, 320, 240, 160, 0, 960, 720), 0) << "scale " << scale;
        gl_renderer_shutdown();
    }
}

TEST_F(GlPresentTest, UnchangedFramesAreSkippedUntilTheirBlocksChange) {
    GL_PRESENT_WINDOW(640, 480);
    ASSERT_EQ(start(1), 1);
    uint64_t skips = 0, swaps = 0;
    const auto present = [&] {
        gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
        gl_renderer_present_probe_take(&skips, &swaps, nullptr, nullptr);
        return swaps == 1 && skips == 0;  // drawn
    };
    EXPECT_TRUE(present());
    EXPECT_FALSE(present());
    EXPECT_EQ(skips, 1u);
    gl_renderer_invalidate_present();
    for (int i = 0; i < 8; ++i) EXPECT_TRUE(present()) << "forced present " << i;
    EXPECT_FALSE(present());
    glb_fill_rect(304, 224, 16, 16, 0x7FFF);  // one block inside the display
    EXPECT_TRUE(present());
    glb_fill_rect(320, 0, 16, 16, 0x7FFF);  // the next block right of it
    EXPECT_FALSE(present());
    gl_renderer_present_window_damaged();
    EXPECT_TRUE(present());
    // With the display's vsync pacing the game, every frame is presented.
    gl_renderer_set_vsync_cadence_query([] { return 1; });
    EXPECT_TRUE(present());
    gl_renderer_set_vsync_cadence_query(nullptr);
}

TEST_F(GlPresentTest, HeldPictureIsFittedAfterAResize) {
    GL_PRESENT_WINDOW(640, 480);
    vram = pattern(11);
    ASSERT_EQ(start(1), 1);
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);  // nothing held yet
    const std::vector<uint32_t> sw = readout(0, 0, 320, 240);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 0);
    const Shown before = g_shown;
    SDL_SetWindowSize(win.window, 1280, 480);
    SDL_PumpEvents();
    saved.swap(win.window);  // the driver takes the window's new size at a swap
    int W = 0, H = 0;
    SDL_GL_GetDrawableSize(win.window, &W, &H);
    if (W != 1280) GTEST_SKIP() << "the window manager kept the size";
    EXPECT_EQ(gl_renderer_present_hold_last(), 1);
    EXPECT_EQ(mismatches(g_shown, before.px, 640, 480, 320, 0, 640, 480), 0);
    gl_renderer_invalidate_present();
    EXPECT_EQ(gl_renderer_present_hold_last(), 0);  // dropped with the invalidation
}

TEST_F(GlPresentTest, ShortCpuImageKeepsItsShareOfTheFrame) {
    GL_PRESENT_WINDOW(1280, 720);
    ASSERT_EQ(start(1), 1);
    std::vector<uint32_t> image(320 * 160);
    for (size_t i = 0; i < image.size(); ++i) image[i] = uint32_t(i * 2654435761u) & 0xF8F8F8;
    gl_renderer_present(image.data(), 320, 160, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    // The 4:3 fit is 960 x 720 at x 160; 160 of 240 lines are 480 of them, centred: 120 down.
    EXPECT_EQ(mismatches(g_shown, image, 320, 160, 160, 120, 960, 480), 0);
    // A one-shot shutter closes the margins of this present only.
    gl_renderer_set_cpu_wide_shutter(0, 40, 400);
    gl_renderer_present(image.data(), 320, 160, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_shown.at(160 + 95, 300), 0u);
    EXPECT_NE(g_shown.at(160 + 96, 300), 0u);
    gl_renderer_present(image.data(), 320, 160, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(mismatches(g_shown, image, 320, 160, 160, 120, 960, 480), 0);
}

// Every present is kept in the ring of the last 4,096, with its kind and both rectangles; the
// probe fields stay 0 unless PSX_GL_PRESENT_PROBE asks for them.
TEST_F(GlPresentTest, PresentRingKeepsTheLast4096Presents) {
    GL_PRESENT_WINDOW(640, 480);
    ASSERT_EQ(start(1), 1);
    s_pres_seq = 0;
    gl_renderer_present_vram(16, 8, 320, 240, 0, 1);
    gl_renderer_present_blank();
    PresRecord r{};
    ASSERT_EQ(gl_renderer_pres_total(), 2u);
    ASSERT_EQ(gl_renderer_pres_get(0, &r), 1);
    EXPECT_EQ((std::vector<int>{r.kind, r.vx, r.vy, r.vw, r.vh, r.x, r.y, r.w, r.h}),
              (std::vector<int>{0, 16, 8, 320, 240, 0, 0, 640, 480}));
    EXPECT_EQ(r.probe_rg[0] | r.probe_rg[1] | r.probe_b | r.gl_error | r.hr_valid, 0);
    ASSERT_EQ(gl_renderer_pres_get(1, &r), 1);
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(gl_renderer_pres_get(2, &r), 0);  // not written yet
    // Past the ring's length the oldest are gone.
    for (uint64_t i = 2; i < 4097; ++i) pres_record(3, 0, 0, 0, 0, 0, 0, 1, 1);
    r = PresRecord{};
    r.kind = 77;
    EXPECT_EQ(gl_renderer_pres_get(0, &r), 0);
    EXPECT_EQ(r.kind, 77);  // left unchanged
    EXPECT_EQ(gl_renderer_pres_get(1, &r), 1);
    EXPECT_EQ(gl_renderer_pres_get(4096, &r), 1);
}

// The high-resolution readers copy the display from the surface at the output scale, refusing
// rectangles past VRAM (the capture form then answers from the software copy).
TEST_F(GlPresentTest, HighResolutionReadersCopyTheSurface) {
    GL_PRESENT_WINDOW(64, 64);
    vram = pattern(3);
    ASSERT_EQ(start(2), 1);
    std::vector<uint32_t> out(size_t(64) * 48, 0);
    int w = 0, h = 0;
    EXPECT_EQ(gl_renderer_read_display_hires(8, 4, 32, 24, out.data(), int(out.size()) - 1, &w, &h), 0);
    ASSERT_EQ(gl_renderer_read_display_hires(8, 4, 32, 24, out.data(), int(out.size()), &w, &h), 64 * 48);
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 48);
    std::vector<uint32_t> sw(32 * 24);
    glb_render_display(sw.data(), 32 * 4, 8, 4, 32, 24);
    long bad = 0;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const uint32_t got = out[size_t(y) * 64 + x];
            if ((got >> 24) != 0xFF || !near_rgb(got & 0xFFFFFF, sw[size_t(y / 2) * 32 + x / 2] & 0xFFFFFF)) ++bad;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(gl_renderer_read_display_hires(1000, 0, 32, 24, out.data(), int(out.size()), &w, &h), 0);
    EXPECT_EQ(gl_renderer_read_display_hires(0, 500, 32, 24, out.data(), int(out.size()), &w, &h), 0);
    std::vector<uint32_t> cap(size_t(64) * 48, 0);
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 64 * 4, 8, 4, 32, 24), 64 * 48);
    EXPECT_EQ(cap, out);
    EXPECT_EQ(gl_renderer_capture_display_hires(cap.data(), 63 * 4, 8, 4, 32, 24), 0);  // stride too short
}

TEST(GlFrameGen, AnswersTheNeutralValues) {
    char buf[64];
    EXPECT_EQ(gl_renderer_frame_gen_json(buf, sizeof buf, 0, 0), 51);
    EXPECT_STREQ(buf, "\"enabled\":0,\"active\":0,\"generated\":0,\"retired\":true");
    char small[10];
    EXPECT_EQ(gl_renderer_frame_gen_json(small, sizeof small, 0, 0), 51);
    EXPECT_STREQ(small, "\"enabled\"");
    EXPECT_EQ(gl_renderer_frame_gen_json(small, 0, 0, 0), 0);
    uint64_t swaps = ~0ull;
    gl_renderer_frame_gen_counts(nullptr, &swaps);
    EXPECT_EQ(swaps, gl_renderer_swaps_total());
    EXPECT_EQ(gl_renderer_interpolation_owns_cadence(), 0);
    EXPECT_EQ(gl_renderer_frame_gen_real_share(), 1.0);
    gl_renderer_set_frame_generation(1);
    EXPECT_EQ(gl_renderer_frame_generation(), 0);
}

// --- Swap ----------------------------------------------------------------------------------------

uint64_t g_clock = 0;
int g_interval_calls_off = 0;

TEST(GlSwap, ThreeBlockingSwapsTurnVsyncOffOnce) {
    const GlSwapSeam saved = g_gl_swap_seam;
    psx_present_reset_for_tests();
    g_gl_swap_seam.swap = [](SDL_Window*) { g_clock += 300; };  // 300 ms each
    g_gl_swap_seam.ticks = [] { return g_clock; };
    g_gl_swap_seam.freq = [] { return uint64_t(1000); };
    g_gl_swap_seam.set_interval = [](int n) {
        if (n == 0) ++g_interval_calls_off;
        return 0;
    };
    const int interval = s_swap_interval;
    s_swap_interval = 1;
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; ++i) gl_window_swap();
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string line = "vessik: OpenGL swap blocked repeatedly; disabled driver vsync\n";
    EXPECT_EQ(err.find(line), err.rfind(line));
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(g_interval_calls_off, 1);
    EXPECT_EQ(psx_present_vsync_disabled(), 1);
    EXPECT_EQ(psx_present_slow_count(), 3u);  // no more counted once vsync is off
    g_gl_swap_seam = saved;
    s_swap_interval = interval;
    psx_present_reset_for_tests();
}

}  // namespace
