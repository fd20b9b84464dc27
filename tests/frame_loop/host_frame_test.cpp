// The host frame callback's body: its steps in order for windowed and headless runs, the pacer wait
// of a presented frame, the presented flag of a present that had nothing to show on, and mod frame
// hooks registered once each.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/present_cadence.h"

namespace {

std::vector<std::string> g_steps;
std::vector<double> g_waits;
int g_hook_calls = 0;
void record_step(const char* s) { g_steps.push_back(s); }
void record_wait(FramePacer*, double ms) {
    g_waits.push_back(ms);
    g_steps.push_back("wait");
}
void hook() {
    ++g_hook_calls;
    g_steps.push_back("hook");
}

class HostFrame : public ::testing::Test {
protected:
    void SetUp() override {
        gr_set_backend(GR_BACKEND_SOFTWARE);
        gpu_init();
        frame_gate_reset();
        mod_frame_hooks_clear();
        g_steps.clear();
        g_waits.clear();
        g_hook_calls = 0;
        host_frame_step_observer = record_step;
        frame_gate_wait = record_wait;
        g_frame_period_ms = 1000.0 / 59.94;
    }
    void TearDown() override {
        host_frame_step_observer = nullptr;
        frame_gate_wait = frame_pacer_wait;
        mod_frame_hooks_clear();
        g_headless = 0;
    }
};

TEST_F(HostFrame, BodyStepsInOrder) {
    struct Case {
        int headless;
        std::vector<std::string> steps;
        uint32_t skip_pace;
    };
    const Case cases[] = {
        {0,
         {"capture", "debug_server", "diagnostics", "host_events", "pads", "turbo_fmv", "audio_gate", "mod_hooks", "hook",
          "projection", "pace", "wait", "present"},
         0},
        // Headless runs never wait and never present.
        {1, {"capture", "debug_server", "diagnostics", "pads", "turbo_fmv", "audio_gate", "mod_hooks", "hook", "projection"}, 1},
    };
    for (const Case& c : cases) {
        SetUp();
        g_headless = c.headless;
        mod_register_frame_hook(hook);
        mod_register_frame_hook(hook);  // a module activated again in a later session
        const uint64_t before = s_frame_count;
        VblankPresentResult r{};
        sdl_vblank_present_body(&r);
        EXPECT_EQ(g_steps, c.steps) << "headless=" << c.headless;
        EXPECT_EQ(r.skip_pace, c.skip_pace);
        EXPECT_EQ(r.port1_override, -1);
        EXPECT_EQ(s_frame_count, before + 1);
        EXPECT_EQ(g_hook_calls, 1);
    }
}

// After a save-state load the CD boost counts down once per VBlank, so it ends (and turbo loads with it).
TEST_F(HostFrame, SaveStateCdBoostCountsDownPerFrame) {
    for (int headless : {0, 1}) {
        SetUp();
        g_headless = headless;
        cdrom_accelerate_after_savestate();
        const int before = cdrom_savestate_boost_vblanks_remaining();
        ASSERT_GT(before, 0);
        VblankPresentResult r{};
        sdl_vblank_present_body(&r);
        EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), before - 1) << "headless=" << headless;
        for (int i = 0; i < before; ++i) sdl_vblank_present_body(&r);
        EXPECT_EQ(cdrom_savestate_boost_vblanks_remaining(), 0);
        EXPECT_EQ(cdrom_savestate_cd_wait_active(), 0);
    }
}

// A headless run has no host pad: each frame both ports read as released (held pads apply after).
TEST_F(HostFrame, HeadlessRunReleasesPadsWithoutAHostPad) {
    g_headless = 1;
    sio_set_pad_state_slot(0, 0x1234);
    sio_set_pad_state_slot(1, 0x4321);
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    EXPECT_EQ(sio_get_pad_buttons_slot(0), 0xFFFFu);
    EXPECT_EQ(sio_get_pad_buttons_slot(1), 0xFFFFu);
}

// With nothing to present on (no window), the frame does not count as presented.
TEST_F(HostFrame, PresentWithoutAPictureIsNotCounted) {
    g_headless = 0;
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    ASSERT_FALSE(g_steps.empty());
    EXPECT_EQ(g_steps.back(), "present");
    EXPECT_EQ(s_frame_presented, 0);
}

// The pacer waits one guest frame before each present: 16.683 ms for NTSC, 20 ms for PAL.
TEST_F(HostFrame, PresentedFrameWaitsTheFramePeriod) {
    g_headless = 0;
    for (double period : {1000.0 / 59.94, 20.0}) {
        g_waits.clear();
        g_frame_period_ms = period;
        VblankPresentResult r{};
        sdl_vblank_present_body(&r);
        ASSERT_EQ(g_waits.size(), 1u);
        EXPECT_NEAR(g_waits[0], period, 1e-9);
    }
    EXPECT_NEAR(1000.0 / 59.94, 16.683, 0.001);
}

}  // namespace
