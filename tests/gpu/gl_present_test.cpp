// The OpenGL presentation: the composition rules (pin, fixed frame, shutter bars, area resolve, OSD
// layout, the wide-aspect fit) and the settings' bad input, tabled without a context; then, on a
// hidden window, the VRAM present against the software readout, the unchanged-frame skip, the held
// picture after a resize, the CPU-image present, and the slow-swap rule through the swap seam.
// The swap seam replaces the buffer swap with a read of the back buffer, so each test sees exactly
// the picture that would have been shown.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/gpu/gl/gpu_gl_present_state.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "tests/gpu/gl_present_fixture.h"
#include "tests/support/switches.h"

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
    gl_renderer_present_probe_reset();  // the probe counts live for the process: earlier tests swapped too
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
    if (display_less()) GTEST_SKIP() << "no display: the drawable in memory is not the window's";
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

// The movie lookup as tests hand frames to it: one frame (RGBA) with its serial.
struct MovieFrame {
    std::vector<uint8_t> rgba;
    int w = 0, h = 0;
    uint64_t serial = 1;
    GpuFmvHdKey last_key{};
};
MovieFrame g_movie;
int movie_lookup(const uint32_t*, int, int, int, const GpuFmvHdKey* key, GpuFmvHdFrame* out) {
    g_movie.last_key = *key;
    if (g_movie.rgba.empty()) return 0;
    *out = GpuFmvHdFrame{g_movie.rgba.data(), g_movie.w, g_movie.h, g_movie.serial};
    return 1;
}
void make_movie(int w, int h, uint32_t seed) {
    g_movie.w = w;
    g_movie.h = h;
    g_movie.rgba.assign(size_t(w) * h * 4, 0xFF);
    // Blocks of 4 x 4 pixels, so that bilinear samples inside a block see one colour.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                g_movie.rgba[(size_t(y) * w + x) * 4 + c] = uint8_t(((x / 4 + 7 * (y / 4) + seed) * (37 + 20 * c)) & 0xF8);
}
std::vector<uint32_t> movie_rgb() {
    std::vector<uint32_t> out(size_t(g_movie.w) * g_movie.h);
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = uint32_t(g_movie.rgba[i * 4]) << 16 | uint32_t(g_movie.rgba[i * 4 + 1]) << 8 | g_movie.rgba[i * 4 + 2];
    return out;
}

TEST_F(GlPresentTest, MovieFrameReplacesA24BitImageWithItsOwnAspect) {
    GL_PRESENT_WINDOW(640, 480);
    ASSERT_EQ(start(1), 1);
    const GlMovieSeam seam = g_gl_movie_seam;
    g_gl_movie_seam.lookup = movie_lookup;
    std::vector<uint32_t> image(320 * 240, 0xFF102030u);
    make_movie(64, 36, 1);  // 16:9: letter-boxed 640 x 360, 60 lines down
    gl_renderer_note_present_depth24(1);
    gl_renderer_set_cpu_wide_shutter(0, 40, 400);  // shutter bars are not drawn over movie frames
    gl_renderer_present(image.data(), 320, 240, 1, 1, 0, 11, 22, 33, 44, 55, 66, 77);
    EXPECT_EQ((std::vector<uint64_t>{g_movie.last_key.guest_cycle, g_movie.last_key.guest_frame,
                                     g_movie.last_key.timeline_epoch, g_movie.last_key.stream_generation,
                                     uint64_t(g_movie.last_key.stream_start_sector),
                                     uint64_t(g_movie.last_key.delivered_sector), uint64_t(g_movie.last_key.decode_count)}),
              (std::vector<uint64_t>{11, 22, 33, 44, 55, 66, 77}));
    // Sampled bilinearly from texel centre to texel centre: compared at the middle of each block.
    const std::vector<uint32_t> m = movie_rgb();
    long bad = 0;
    for (int by = 0; by < 9; ++by)
        for (int bx = 0; bx < 16; ++bx) {
            const int x = int((4 * bx + 1.5) * 640 / 63), y = 60 + int((4 * by + 1.5) * 360 / 35);
            if (!near_rgb(g_shown.at(x, y), m[size_t(4 * by) * 64 + size_t(4 * bx)])) ++bad;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(g_shown.at(320, 30), 0u);
    EXPECT_TRUE(near_rgb(g_shown.at(2, 240), m[size_t(16) * 64]));  // no bar at the left edge
    const uint64_t uploads = s_fmvhd_uploads;
    gl_renderer_present(image.data(), 320, 240, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s_fmvhd_uploads, uploads);  // the same serial: not uploaded again
    ++g_movie.serial;
    gl_renderer_present(image.data(), 320, 240, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(s_fmvhd_uploads, uploads + 1);
    // A 4:3 movie frame is pinned; without a 24-bit frame the image itself is shown.
    make_movie(40, 30, 2);
    gl_renderer_present(image.data(), 320, 240, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_TRUE(near_rgb(g_shown.at(5, 5), movie_rgb()[0]));
    gl_renderer_note_present_depth24(0);
    gl_renderer_present(image.data(), 320, 240, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0);
    EXPECT_EQ(g_shown.at(5, 5), 0x102030u);
    g_gl_movie_seam = seam;
    g_movie = MovieFrame{};
}

// A native-wide surface (its picture written into it here) is presented in the wide
// aspect, skipped while unchanged, and refused for a base no surface serves; with frame tracing on,
// each of its presents (drawn or skipped) is timed as a wide one.
TEST_F(GlPresentTest, WideSurfaceFillsTheWideFitWithItsShutter) {
    GL_PRESENT_WINDOW(1280, 720);
    set_switch("PSX_FRAME_TRACE", "1");
    const int started = start(1);
    set_switch("PSX_FRAME_TRACE", nullptr);
    ASSERT_EQ(started, 1);
    const uint64_t timed = s_pf_count;
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 0, 240, 0), 0);  // no wide surface
    const int ww = 426;
    std::vector<uint32_t> wide(size_t(ww) * kVramH);
    for (size_t i = 0; i < wide.size(); ++i) wide[i] = uint32_t((i * 2654435761u) & 0xF8F8F8) | 0xFF000000u;
    // The surface of base 64 with the picture written straight into it; the centre stays its own
    // (without the fast path the present does not copy it from VRAM).
    gl_renderer_set_wide_fast(0);
    glb_wide_configure(ww, 53);
    ASSERT_NE(glb_wide_set_target(64), 0u);
    glb_wide_disable_target();
    int slot = 0;
    while (s_wide_base[slot] != 64) ++slot;
    glBindTexture(GL_TEXTURE_2D, s_wide_tex[slot]);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, ww, kVramH, GL_BGRA, GL_UNSIGNED_BYTE, wide.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    gl_renderer_set_display_aspect(16, 9);
    std::vector<uint32_t> lines(wide.begin() + ww * 16, wide.begin() + ww * (16 + 240));
    EXPECT_EQ(gl_renderer_present_wide_fbo(0, 16, 240, 0), 0);  // another base
    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 16, 240, 0), 1);
    EXPECT_EQ(mismatches(g_shown, lines, ww, 240, 0, 0, 1280, 720), 0);
    uint64_t skips = 0;
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    EXPECT_EQ(gl_renderer_present_wide_fbo(64, 16, 240, 0), 1);
    gl_renderer_present_probe_take(&skips, nullptr, nullptr, nullptr);
    EXPECT_EQ(skips, 1u);
    // A half-open shutter closes half of each 53-column margin (159 of 1280 pixels) from the edges.
    EXPECT_EQ(gl_renderer_present_wide_fbo_shutter(64, 16, 240, 0, 0x8000), 1);
    EXPECT_EQ(g_shown.at(79, 200), 0u);
    EXPECT_NE(g_shown.at(80, 200), 0u);
    EXPECT_EQ(g_shown.at(1200, 200), 0u);
    EXPECT_NE(g_shown.at(1199, 200), 0u);
    PresRecord r{};
    ASSERT_EQ(gl_renderer_pres_get(gl_renderer_pres_total() - 1, &r), 1);
    EXPECT_EQ((std::vector<int>{r.kind, r.vx, r.vy, r.vw, r.vh}), (std::vector<int>{1, 64, 16, ww, 240}));
    if (s_pf_on) {
        EXPECT_EQ(s_pf_count, timed + 3);
        for (int i = 0; i < kPfSlots; ++i) {
            gl_renderer_invalidate_present();
            ASSERT_EQ(gl_renderer_present_wide_fbo(64, 16, 240, 0), 1);
        }
        ASSERT_GT(s_pf_ring_seq, 0u);
        EXPECT_EQ(s_pf_ring[(s_pf_ring_seq - 1) % kPfRing].native_wide, 1);
    }
    s_pf_on = 0;
    glb_wide_configure(0, 0);
    gl_renderer_set_wide_fast(1);
}

TEST_F(GlPresentTest, BezelIsDrawnBehindThePinnedPicture) {
    GL_PRESENT_WINDOW(1280, 720);
    vram = pattern(9);
    ASSERT_EQ(start(1), 1);
    const uint8_t red[4 * 4] = {255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255};
    ASSERT_EQ(gl_renderer_set_bezel(red, 2, 2), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 1);
    const std::vector<uint32_t> sw = readout(0, 0, 320, 240);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    EXPECT_EQ(g_shown.at(10, 300), 0xFF0000u);
    EXPECT_EQ(g_shown.at(1270, 10), 0xFF0000u);
    Shown inside = g_shown;  // the picture itself is the software readout
    long bad = 0;
    for (int y = 0; y < 720; ++y)
        for (int x = 160; x < 1120; ++x) {
            const int fx = (x - 160) * 320 / 960, fy = y * 240 / 720;
            bool ok = false;
            for (int dy = -1; dy <= 1 && !ok; ++dy)
                for (int dx = -1; dx <= 1 && !ok; ++dx)
                    ok = near_rgb(inside.at(x, y), sw[size_t(std::clamp(fy + dy, 0, 239)) * 320 +
                                                      size_t(std::clamp(fx + dx, 0, 319))] & 0xFFFFFF);
            if (!ok) ++bad;
        }
    EXPECT_EQ(bad, 0);
    EXPECT_EQ(gl_renderer_set_bezel(nullptr, 0, 0), 1);
    EXPECT_EQ(gl_renderer_has_bezel(), 0);
}

TEST_F(GlPresentTest, ScaleInfoReportsTheSurface) {
    GL_PRESENT_WINDOW(640, 480);
    EXPECT_EQ(gl_renderer_scale_info(nullptr), 0);
    ASSERT_EQ(start(2), 1);
    GlScaleInfo info{};
    ASSERT_EQ(gl_renderer_scale_info(&info), 1);
    EXPECT_EQ((std::vector<int>{info.requested_scale, info.effective_scale, info.hr_scale, info.fbo_w, info.fbo_h,
                                info.drawable_w, info.drawable_h, info.windowed, info.alloc_scale}),
              (std::vector<int>{2, 2, 2, 2048, 1024, 640, 480, 0, 0}));
    EXPECT_EQ(info.gl_max_dim, s_gl_max_dim);
    EXPECT_EQ(info.gl_budget_mib, int(s_vram_budget >> 20));
    gl_renderer_shutdown();
    ASSERT_EQ(gl_renderer_scale_info(&info), 0);
    EXPECT_EQ(info.effective_scale | info.fbo_w | info.hr_scale, 0);
}

TEST(GlCompose, MaxScaleFollowsTheLimits) {
    const struct {
        int dim;
        uint64_t budget;
        int want;
    } cases[] = {
        {0, 0, 32},
        {0, 64ull << 20, 4},      // 4 x 4 x 4 MiB = 64 MiB
        {0, 3ull << 20, 1},       // not even 2x fits
        {16384, 0, 32},           // 16 by the width; a window only needs 512 x 32 lines
        {16384, 64ull << 20, 32}, // 4x by the budget, but a window only needs 512 x 32 lines
        {8192, 0, 16},            // 8 by the width, 16 by the height alone
        {512, 0, 1},
    };
    for (const auto& c : cases) EXPECT_EQ(gl_max_usable_scale(c.dim, c.budget), c.want) << c.dim << " " << c.budget;
}

// Downscaled by more than two texels a pixel, the picture is the average of each pixel's footprint
// (area resolve); scanlines (next test) darken the lines' edges once the picture is magnified 2x
// vertically.
TEST_F(GlPresentTest, AreaResolveAveragesTheFootprint) {
    GL_PRESENT_WINDOW(160, 120);
    for (size_t y = 0; y < 512; ++y)
        for (size_t x = 0; x < 1024; ++x) vram[y * 1024 + x] = (x & 1) ? 0x7FFF : 0;  // one-pixel stripes
    ASSERT_EQ(start(4), 1);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);  // 1280 texels into 160 pixels
    long off = 0;
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 160; ++x) off += !near_rgb(g_shown.at(x, y), 0x7C7C7C);  // between 0 and 248
    EXPECT_EQ(off, 0);
}

TEST_F(GlPresentTest, ScanlinesShadeTheLinesEdges) {
    GL_PRESENT_WINDOW(640, 480);
    std::fill(vram.begin(), vram.end(), 0x7FFF);
    ASSERT_EQ(start(1), 1);
    gl_renderer_set_scanlines(1, 1.0f);
    gl_renderer_present_vram(0, 0, 320, 240, 0, 1);
    uint32_t lo = 0xFF, hi = 0;
    for (int y = 0; y < 480; ++y) {
        lo = std::min(lo, g_shown.at(320, y) & 0xFF);
        hi = std::max(hi, g_shown.at(320, y) & 0xFF);
    }
    gl_renderer_set_scanlines(0, 0.5f);
    EXPECT_EQ(hi, 0xF8u);
    EXPECT_LT(lo, 0x40u);
}

// Each sampling mode's build, with and without the extras, links and keeps the uniforms it reads.
TEST_F(GlPresentTest, EveryPresentBuildLinks) {
    GL_PRESENT_WINDOW(64, 64);
    ASSERT_EQ(start(1), 1);
    std::vector<GLuint> seen;
    for (int sample = 0; sample < 4; ++sample)
        for (bool extras : {false, true}) {
            present_use_program(sample, extras);
            SCOPED_TRACE(testing::Message() << "sample " << sample << " extras " << extras);
            ASSERT_NE(s_present_prog, 0u);
            EXPECT_EQ(std::count(seen.begin(), seen.end(), s_present_prog), 0);  // its own build
            seen.push_back(s_present_prog);
            EXPECT_GE(s_present_uTex, 0);
            EXPECT_GE(s_present_uUvRect, 0);
            if (sample >= 1) {
                EXPECT_GE(s_present_uTexSize, 0);
            }
            if (sample == 1 || sample == 3) {
                EXPECT_GE(s_present_uSharpScale, 0);
            }
            if (extras) {
                for (GLint l : {s_present_uChroma, s_present_uTexSize, s_present_uScanline, s_present_uScanStrength,
                                s_present_uScanLines, s_present_uScanScale, s_present_uGamma})
                    EXPECT_GE(l, 0);
            } else {
                EXPECT_LT(s_present_uGamma, 0);
            }
        }
    present_use_program(0, false);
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
    // The seams' counters live outside the test: start them afresh so a repeated run counts its own.
    g_clock = 0;
    g_interval_calls_off = 0;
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
