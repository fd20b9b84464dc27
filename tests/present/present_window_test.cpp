// Presentation in a real window (under Xvfb when no display is set): a picture put in VRAM through
// the GPU's ports is presented by the SDL path, and a screenshot shows it in the letterboxed 4:3
// area with black outside; a switched-off display is shown blank once; a fullscreen round trip
// restores the windowed geometry.
#include <gtest/gtest.h>

#include <SDL.h>
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/sw_present.h"
#include "runtime/ui/osd.h"
#include "tests/support/switches.h"

namespace {

namespace fs = std::filesystem;

class PresentWindow : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return;
        sdl_window = SDL_CreateWindow("vessik present test", 40, 30, 1000, 600, SDL_WINDOW_RESIZABLE);
    }
    static void TearDownTestSuite() {
        if (sdl_texture) SDL_DestroyTexture(sdl_texture);
        host_osd_release_sdl(sdl_renderer);
        if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
        if (sdl_window) SDL_DestroyWindow(sdl_window);
        sdl_texture = nullptr;
        sdl_renderer = nullptr;
        sdl_window = nullptr;
        sdl_texture_width = sdl_texture_height = 0;
        SDL_Quit();  // also ends SDL's D-Bus connection
    }
    void SetUp() override {
        if (!sdl_window) GTEST_SKIP() << "no video display: " << SDL_GetError();
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_reset_state(1);
        present_session_reset();
        // A 320 × 240 NTSC display at VRAM (0, 0), 15-bit.
        gpu_write_gp1(0x08000001);
        gpu_write_gp1(0x05000000);
        gpu_write_gp1(0x06C60260);
        gpu_write_gp1(0x07040010);
        gpu_write_gp1(0x03000000);
        fill(0, 0, 320, 240, 0x0000FF);   // red
        fill(64, 64, 32, 32, 0x00FF00);   // a green square
    }
    static void fill(int x, int y, int w, int h, uint32_t bgr) {
        gpu_write_gp0(0x02000000 | bgr);
        gpu_write_gp0(uint32_t(y) << 16 | uint32_t(x));
        gpu_write_gp0(uint32_t(h) << 16 | uint32_t(w));
    }
};

// The screenshot of one present: RGB pixels, empty when it could not be read.
struct Shot {
    int w = 0, h = 0;
    std::vector<stbi_uc> rgb;
    std::array<int, 3> at(int x, int y) const {
        const stbi_uc* p = &rgb[(size_t(y) * w + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

Shot present_with_shot() {
    Shot s;
    const fs::path shot = fs::temp_directory_path() / ("vessik_present_" + std::to_string(::getpid()) + ".png");
    const int seq = psx_present_request_screenshot(shot.c_str());
    EXPECT_EQ(frame_present_step(), 1);
    EXPECT_EQ(psx_present_screenshot_seq(), seq + 1);
    EXPECT_EQ(s_present_shot_ok, 1);
    int ch = 0;
    if (stbi_uc* px = stbi_load(shot.c_str(), &s.w, &s.h, &ch, 3)) {
        s.rgb.assign(px, px + size_t(s.w) * s.h * 3);
        stbi_image_free(px);
    } else {
        ADD_FAILURE() << stbi_failure_reason();
    }
    fs::remove(shot);
    return s;
}

// The red picture with its green square fills the 640 x 480 logical area, letterboxed to 800 x 600
// at x = 100 in the 1000 x 600 window, black outside.
void expect_letterboxed_picture(const Shot& s) {
    ASSERT_EQ(s.w, 1000);
    ASSERT_EQ(s.h, 600);
    for (int y : {10, 300, 590}) {
        for (int x : {5, 95}) EXPECT_EQ(s.at(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
        for (int x : {905, 995}) EXPECT_EQ(s.at(x, y), (std::array<int, 3>{0, 0, 0})) << x << "," << y;
    }
    for (auto [x, y] : {std::pair{110, 10}, {500, 300}, {890, 590}}) {
        const auto c = s.at(x, y);
        EXPECT_GT(c[0], 200) << x << "," << y;
        EXPECT_LT(c[1], 40);
        EXPECT_LT(c[2], 40);
    }
    const auto g = s.at(300, 200);  // display (80, 80): inside the square
    EXPECT_LT(g[0], 40);
    EXPECT_GT(g[1], 200);
}

TEST_F(PresentWindow, PictureFromVramIsShownLetterboxedIn4To3) {
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    ASSERT_EQ(info.width, 320);
    ASSERT_EQ(info.height, 240);
    ASSERT_EQ(info.disabled, 0);
    ASSERT_EQ(frame_present_step(), 1);
    expect_letterboxed_picture(present_with_shot());
    // An unopenable path completes the request with a failure.
    const int seq2 = psx_present_request_screenshot("/nonexistent-dir-for-vessik/shot.png");
    frame_present_step();
    EXPECT_EQ(psx_present_screenshot_seq(), seq2 + 1);
    EXPECT_EQ(s_present_shot_ok, 0);
}

// The software renderer's scale and the presentation's (the logical area the renderer is made
// with) each at 1x, 2x and 4x: the picture is staged at the scale the renderer draws at, so it fills
// the area whichever the two are.
using PresentScale = PresentWindow;

TEST_F(PresentScale, StagedPictureFillsTheAreaWhateverTheScales) {
    const struct {
        int renderer, presentation;
    } cases[] = {{1, 1}, {2, 2}, {4, 4}, {1, 4}, {4, 1}, {2, 4}};
    for (const auto& c : cases) {
        SCOPED_TRACE("renderer " + std::to_string(c.renderer) + "x, presentation " + std::to_string(c.presentation) + "x");
        if (sdl_texture) SDL_DestroyTexture(sdl_texture);
        host_osd_release_sdl(sdl_renderer);
        if (sdl_renderer) SDL_DestroyRenderer(sdl_renderer);
        sdl_texture = nullptr;
        sdl_renderer = nullptr;
        sdl_texture_width = sdl_texture_height = 0;
        // Nothing of an earlier case's picture may stand in for this one's.
        if (sdl_pixel_buf) std::memset(sdl_pixel_buf, 0, size_t(sdl_pixel_buf_capacity) * 4);
        g_video_scale = c.presentation;
        gr_set_scale(c.renderer);
        ASSERT_EQ(gr_scale(), c.renderer);
        fill(0, 0, 320, 240, 0x0000FF);
        fill(64, 64, 32, 32, 0x00FF00);
        expect_letterboxed_picture(present_with_shot());
    }
    gr_set_scale(1);
    g_video_scale = 1;
}

TEST_F(PresentWindow, SwitchedOffDisplayIsShownBlankOnce) {
    ASSERT_EQ(frame_present_step(), 1);
    gpu_write_gp1(0x03000001);  // display off
    VideoTelemetrySnapshot before, after;
    psx_video_telemetry_snapshot(&before);
    const uint64_t presents = before.presents, ring = present_ring_total();
    int shown = 0;
    for (int i = 0; i < 100; ++i) shown += frame_present_step();
    EXPECT_EQ(shown, 1);
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.presents - presents, 1u);
    EXPECT_EQ(present_ring_total() - ring, 100u);
    PresentRingRecord r{};
    ASSERT_TRUE(present_ring_get(present_ring_total() - 1, &r));
    EXPECT_EQ(r.kind, 0);
    EXPECT_EQ(r.present_width, 0);
    // A state load while switched off shows one more blank frame.
    s_force_present_after_load = true;
    EXPECT_EQ(frame_present_step(), 1);
    EXPECT_EQ(frame_present_step(), 0);
    gpu_write_gp1(0x03000000);
    EXPECT_EQ(frame_present_step(), 1);
}

TEST_F(PresentWindow, HostRefreshProbeAndDisplayHeight) {
    EXPECT_GT(psx_sdl_display_pixel_height(sdl_window), 0);
    EXPECT_EQ(psx_sdl_display_pixel_height(sdl_window), psx_sdl_display_pixel_height(nullptr));  // one display
    set_switch("PSX_HOST_REFRESH_HZ", "60");
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(1, 1);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_refresh_hz, 60.0);
    EXPECT_GE(g_host_refresh_max_hz, 60.0);
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 60.0, 1e-9);
    EXPECT_NE(out.find("vessik: sync-to-host-refresh: pacing to 60.0 Hz panel"), std::string::npos) << out;
    // Probed at most once a second unless forced.
    set_switch("PSX_HOST_REFRESH_HZ", "75");
    refresh_host_display_cadence(0, 0);
    EXPECT_EQ(g_host_refresh_hz, 60.0);
    testing::internal::CaptureStdout();
    refresh_host_display_cadence(0, 1);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_host_refresh_hz, 75.0);
    EXPECT_NEAR(g_frame_period_ms, 1000.0 / 59.94, 1e-9);
    set_switch("PSX_HOST_REFRESH_HZ", nullptr);
    g_host_refresh_hz = 0;
}

TEST_F(PresentWindow, FpsTelemetrySetsTheTitleAndPrintsOncePerSecond) {
    set_switch("PSX_FPS_TELEMETRY", "1");
    s_fps_telemetry_enabled = -1;
    SDL_SetWindowTitle(sdl_window, "Whirlkart");
    frame_diag_session_reset();
    g_host_refresh_hz = 60;  // a known panel is no display rate of its own without frame interpolation
    fps_telemetry_tick(80);  // the first frame stamps and keeps the title
    // Two seconds later (the stamp is moved back rather than waiting), 120 frames on.
    s_fps_last_time -= 2 * SDL_GetPerformanceFrequency();
    testing::internal::CaptureStderr();
    fps_telemetry_tick(200);
    fps_telemetry_tick(201);  // within the second: nothing
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("[FPS] game: ", 0), 0u) << err;
    EXPECT_NE(err.find(" | frames: 200\n"), std::string::npos) << err;
    EXPECT_EQ(err.find("[FPS]", 1), std::string::npos) << err;
    const std::string title = SDL_GetWindowTitle(sdl_window);
    EXPECT_EQ(title.rfind("Whirlkart  [Game ", 0), 0u) << title;
    EXPECT_NE(title.find("] [Present "), std::string::npos) << title;
    EXPECT_EQ(title.find("Display"), std::string::npos) << title;
    g_host_refresh_hz = 0;
    set_switch("PSX_FPS_TELEMETRY", nullptr);
    s_fps_telemetry_enabled = -1;
    frame_diag_session_reset();
    host_osd_set_status(nullptr);  // the telemetry's status line would stay on later pictures
}

TEST_F(PresentWindow, FullscreenRoundTripRestoresTheWindowedGeometry) {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && (std::strcmp(driver, "offscreen") == 0 || std::strcmp(driver, "dummy") == 0))
        GTEST_SKIP() << "no display: no window geometry or borders to go round";
    SDL_SetWindowPosition(sdl_window, 50, 60);
    SDL_SetWindowSize(sdl_window, 700, 500);
    SDL_SetWindowResizable(sdl_window, SDL_TRUE);
    PsxWindowFullscreen& st = s_window_fullscreen;
    st = PsxWindowFullscreen{};
    // The X server applies geometry and border changes asynchronously and SDL learns them from its
    // events; on a busy machine that takes longer than SDL's own short wait, so the state is read
    // after the events have caught up (bounded at thirty seconds; a quiet machine needs a few ms).
    auto settled = [&](auto&& done) {
        for (int i = 0; i < 3000 && !done(); ++i) {
            SDL_PumpEvents();
            SDL_Delay(10);
        }
    };
    auto expect_windowed = [&](const char* after) {
        SCOPED_TRACE(after);
        int x = 0, y = 0, w = 0, h = 0;
        settled([&] {
            SDL_GetWindowPosition(sdl_window, &x, &y);
            SDL_GetWindowSize(sdl_window, &w, &h);
            const Uint32 f = SDL_GetWindowFlags(sdl_window);
            return w == 700 && h == 500 && x == 50 && y == 60 && !(f & SDL_WINDOW_BORDERLESS) &&
                   (f & SDL_WINDOW_RESIZABLE);
        });
        SDL_GetWindowPosition(sdl_window, &x, &y);
        SDL_GetWindowSize(sdl_window, &w, &h);
        EXPECT_EQ(st.kind, 0);
        EXPECT_EQ(w, 700);
        EXPECT_EQ(h, 500);
        EXPECT_EQ(x, 50);
        EXPECT_EQ(y, 60);
        const Uint32 f = SDL_GetWindowFlags(sdl_window);
        EXPECT_FALSE(f & SDL_WINDOW_BORDERLESS);
        EXPECT_TRUE(f & SDL_WINDOW_RESIZABLE);
    };
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &st, 3), -1);
    EXPECT_EQ(psx_window_fullscreen_set(nullptr, &st, 1), -1);
    EXPECT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0);  // already windowed

    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 1), 0);
    EXPECT_EQ(st.kind, 1);
    EXPECT_EQ(st.w, 700);
    SDL_Rect b{};
    ASSERT_EQ(SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(sdl_window), &b), 0);
    int w = 0, h = 0;
    auto borderless_on_display = [&] {
        SDL_GetWindowSize(sdl_window, &w, &h);
        return w == b.w && h == b.h + 1 && (SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS);
    };
    settled(borderless_on_display);
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, b.w);
    EXPECT_EQ(h, b.h + 1);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS);
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0);
    expect_windowed("borderless and back");

    // Exclusive fullscreen: either it works and comes back, or it fails and the window is put back
    // as it was.
    const int r = psx_window_fullscreen_set(sdl_window, &st, 2);
    if (r == 0) {
        EXPECT_EQ(st.kind, 2);
        ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0);
        expect_windowed("exclusive and back");
    } else {
        expect_windowed("failed exclusive switch");
    }

    // A switch that fails half way is put back: from windowed, to the saved geometry and border;
    // from borderless, to the display bounds again.
    SDL_SetWindowBordered(sdl_window, SDL_FALSE);
    SDL_SetWindowSize(sdl_window, 320, 200);
    SDL_SetWindowPosition(sdl_window, 5, 5);
    psx_window_fullscreen_put_back(sdl_window, &st);
    expect_windowed("put back to windowed");
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 1), 0);
    SDL_SetWindowBordered(sdl_window, SDL_TRUE);
    SDL_SetWindowSize(sdl_window, 320, 200);
    psx_window_fullscreen_put_back(sdl_window, &st);
    EXPECT_EQ(st.kind, 1);
    settled(borderless_on_display);
    SDL_GetWindowSize(sdl_window, &w, &h);
    EXPECT_EQ(w, b.w);
    EXPECT_EQ(h, b.h + 1);
    EXPECT_TRUE(SDL_GetWindowFlags(sdl_window) & SDL_WINDOW_BORDERLESS);
    ASSERT_EQ(psx_window_fullscreen_set(sdl_window, &st, 0), 0);
    expect_windowed("borderless put back, then windowed");
    // The suite's window as the other tests expect it.
    SDL_SetWindowSize(sdl_window, 1000, 600);
    settled([&] {
        SDL_GetWindowSize(sdl_window, &w, &h);
        return w == 1000 && h == 600;
    });
}

}  // namespace
