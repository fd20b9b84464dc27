// Dynamic resolution in a session: the frame loop's tick over the OpenGL renderer on a hidden window,
// with the clock and the frame's busy time injected. A heavy stretch steps the scale down, a light
// one brings it back to the ceiling.
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "runtime/config/config_values.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/game_window.h"
#include "runtime/host/resolution.h"
#include "runtime/host/video_live.h"
#include "tests/gpu/gl_window.h"
#include "tests/support/switches.h"

namespace {

constexpr uint64_t kFreq = 1000000;
constexpr double kPeriod = 1.0 / 60.0;
uint64_t s_clock = 1;

uint64_t fake_ticks() { return s_clock; }
uint64_t fake_freq() { return kFreq; }
int s_started = 1;
int fake_started() { return s_started; }
double fake_period() { return kPeriod; }
int s_win_w = 640;
void fake_window(int* w, int* h) { *w = s_win_w, *h = 480; }
int s_thread = 0;
int fake_thread() { return s_thread; }

class DynresSession : public ::testing::Test {
protected:
    GlWindow win;
    std::vector<uint16_t> vram = std::vector<uint16_t>(size_t{1024} * 512);
    HostDynresSeam saved = g_dynres_seam;

    void TearDown() override {
        dynres_setup(0, 0);
        gl_renderer_shutdown();
        gl_renderer_set_dynamic_resolution(0);
        win.close();
        g_dynres_seam = saved;
        set_switch("PSX_DYNRES", nullptr);
    }
    // One VBlank of `load` times the frame period of work; a load above 1 runs late.
    static void frame(double load) {
        const double interval = load > 1.0 ? kPeriod * load : kPeriod;
        s_clock += uint64_t(interval * kFreq);
        dynres_note_pacer_wait(uint64_t((interval - load * kPeriod) * kFreq));
        dynres_tick();
    }
    // The OpenGL renderer at 4x with dynamic resolution on and the display enabled (a blank display
    // holds the controllers), the frame loop's set-up run over the fakes; what set-up printed.
    std::string start_session() {
        frame_gate_reset();  // a fast-forward an earlier test left held would hold the controller
        glb_init(vram.data());
        glb_set_scale(4);
        gl_renderer_set_dynamic_resolution(1);
        if (gl_renderer_init_context(win.window) != 1) return "no context";
        gpu_write_gp1(0x03000000u);
        g_dynres_seam = HostDynresSeam{fake_ticks, fake_freq, fake_started, fake_period, fake_window, fake_thread};
        set_switch("PSX_DYNRES", "1");
        testing::internal::CaptureStdout();
        dynres_setup(1, gl_renderer_dynamic_resolution_ceiling());
        return testing::internal::GetCapturedStdout();
    }
    static int level() {
        DynresStats st{};
        gl_renderer_dynres_stats(&st);
        return st.level;
    }
};

TEST_F(DynresSession, StepsDownUnderLoadAndBackUpWhenItFalls) {
    if (!win.open()) GTEST_SKIP() << "no display for an OpenGL context (" << win.error << ")";
    const std::string out = start_session();
    ASSERT_EQ(gl_renderer_dynamic_resolution_ceiling(), 4);
    EXPECT_NE(out.find("vessik: dynamic resolution on: 1x..4x"), std::string::npos) << out;
    ASSERT_TRUE(g_dynres.active);

    for (int i = 0; i < 60; ++i) frame(0.6);
    EXPECT_EQ(level(), 4);
    int lowest = 4;
    for (int i = 0; i < 120 && level() == 4; ++i) frame(1.2);
    lowest = level();
    EXPECT_EQ(lowest, 2);
    EXPECT_EQ(g_dynres.last_step_from, 4);
    EXPECT_EQ(g_dynres.last_step_to, 2);
    for (int i = 0; i < 60 * 60 && level() < 4; ++i) frame(0.3);
    EXPECT_EQ(level(), 4);
    EXPECT_GE(g_dynres.frame_controller.ups, 2u);

    // A state load holds the controller for 2 s.
    dynres_request_hold(2.0);
    frame(0.3);
    ASSERT_NE(g_dynres.reason, nullptr);
    EXPECT_STREQ(g_dynres.reason, "savestate load");
    const double t = double(s_clock) / double(kFreq);
    EXPECT_NEAR(g_dynres.frame_controller.hold_until, t + 2.0, 1e-6);
    // The render thread taking over starts its controller at the current level, held.
    s_thread = 1;
    frame(0.3);
    s_thread = 0;
    EXPECT_EQ(g_dynres.thread_controller.level, 4);
    EXPECT_GE(g_dynres.thread_controller.hold_until, double(s_clock) / double(kFreq) + 1.0 - 1e-6);
    EXPECT_TRUE(g_dynres.render_thread_seen);
}

// Game entry and a window resize in one frame: the resize's hold stands, and with the render thread
// it is a full second (a short hold of game entry would be cut to half a second).
TEST_F(DynresSession, AResizeAtGameEntryHoldsTheRenderThreadControllerASecond) {
    if (!win.open()) GTEST_SKIP() << "no display for an OpenGL context (" << win.error << ")";
    s_thread = 1;
    s_started = 0;
    start_session();
    ASSERT_TRUE(g_dynres.active);
    frame(0.5);  // the baselines
    frame(0.5);  // boot; the window's size seen
    EXPECT_STREQ(g_dynres.reason, "boot");
    s_started = 1;
    s_win_w = 800;
    frame(0.5);
    s_thread = 0;
    s_started = 1;
    s_win_w = 640;
    ASSERT_NE(g_dynres.reason, nullptr);
    EXPECT_STREQ(g_dynres.reason, "window resize");
    const double t = double(s_clock) / double(kFreq);
    EXPECT_NEAR(g_dynres.thread_controller.hold_until, t + 1.0, 1e-6);
}

// A live change of supersampling alone, from the in-game menu: the resolution and dynamic resolution
// chosen before stay, and dynamic resolution is set up again.
TEST_F(DynresSession, ASupersamplingChangeFromTheMenuKeepsDynamicResolution) {
    if (!win.open()) GTEST_SKIP() << "no display for an OpenGL context (" << win.error << ")";
    win.close();
    glb_init(vram.data());
    glb_set_scale(4);
    gl_renderer_set_dynamic_resolution(1);
    gr_set_backend(GR_BACKEND_OPENGL);
    ASSERT_EQ(game_window_open_hidden_gl(), 1);
    const int res = g_video_internal_res, dyn = g_video_dynres, ss = g_video_ss_milli;
    g_video_internal_res = -2;
    g_video_dynres = 1;
    g_video_ss_milli = 1000;  // so that 2x is a change, whatever an earlier test left
    PsxHostVideoSettings want{};
    psx_video_current(&want);
    want.supersampling = 2000;
    testing::internal::CaptureStdout();
    psx_video_apply_live(&want);
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(g_video_internal_res, -2);
    EXPECT_EQ(g_video_dynres, 1);
    EXPECT_EQ(g_video_ss_milli, 2000);
    EXPECT_NE(out.find("vessik: dynamic resolution on:"), std::string::npos) << out;
    game_window_close();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    g_video_internal_res = res;
    g_video_dynres = dyn;
    g_video_ss_milli = ss;
}

// The render thread already running when dynamic resolution is set up: its controller takes over at
// the next tick, with the render thread's cost measured (without it every window would be thin).
TEST_F(DynresSession, ARenderThreadRunningFromTheStartIsMeasured) {
    if (!win.open()) GTEST_SKIP() << "no display for an OpenGL context (" << win.error << ")";
    s_thread = 1;
    start_session();
    ASSERT_TRUE(g_dynres.active);
    gl_renderer_render_thread_measure(0);
    frame(0.5);
    frame(0.5);
    s_thread = 0;
    EXPECT_TRUE(g_dynres.render_thread_seen);
    EXPECT_STREQ(g_dynres.reason, "render thread started");
    EXPECT_EQ(g_dynres.thread_controller.level, 4);
    EXPECT_EQ(gl_renderer_render_thread_measure(0), 1);
}

}  // namespace
