// The host frame callback's body: its steps in order for windowed and headless runs, the pacer wait
// of a presented frame and the late pad read after it, the presented flag of a present that had
// nothing to show on, mod frame hooks registered once each, a mod controller source asked anew each
// frame, pad shortcut claims and the load transition record.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/core/mod_controller_source.h"
#include "runtime/core/scheduler.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/sio.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/host/command_line.h"
#include "runtime/host/frame_diag.h"
#include "runtime/host/host_events.h"
#include "runtime/host/offline_input.h"
#include "runtime/host/pad_capture.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/devices/turbo_loads_gate.h"
#include "runtime/host/frame_gate.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/present_cadence.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/state/rewind.h"
#include "tests/support/switches.h"

namespace {

std::vector<std::string> g_steps;
std::vector<double> g_waits;
int g_hook_calls = 0;
int g_pad_during_wait = -1;  // a port-1 word the "player" changes to while the pacer waits
void record_step(const char* s) { g_steps.push_back(s); }
void record_wait(FramePacer*, double ms) {
    g_waits.push_back(ms);
    g_steps.push_back("wait");
    if (g_pad_during_wait >= 0) sio_set_pad_state_slot(0, uint16_t(g_pad_during_wait));
    // Let the performance counter move, so that the wait has a duration to account for.
    const uint64_t t0 = SDL_GetPerformanceCounter();
    while (SDL_GetPerformanceCounter() == t0) {
    }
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
        g_pad_during_wait = -1;
        host_frame_step_observer = record_step;
        frame_gate_wait = record_wait;
        g_frame_period_ms = 1000.0 / 59.94;
    }
    void TearDown() override {
        host_frame_step_observer = nullptr;
        frame_gate_wait = frame_pacer_wait;
        mod_frame_hooks_clear();
        g_headless = 0;
        g_low_latency_input = 1;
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
         {"capture", "debug_server", "local_mouse", "diagnostics", "overlay_capture", "disc_tray", "pad_claims", "host_events", "pads",
          "turbo_fmv", "audio_gate", "mod_hooks", "hook", "projection", "pace", "wait", "low_latency_input", "present"},
         0},
        // Headless runs never wait and never present.
        {1,
         {"capture", "debug_server", "local_mouse", "diagnostics", "overlay_capture", "disc_tray", "pad_claims", "pads", "turbo_fmv",
          "audio_gate", "mod_hooks", "hook", "projection"},
         1},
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
// The frame's port-1 word reaches the caller, which hands it to the netplay barrier as the local pad.
TEST_F(HostFrame, DebugClientPadWordIsTheFramesOverride) {
    g_headless = 1;
    debug_cmd_set_input(0, "{\"buttons\":\"BFFF\"}");
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    EXPECT_EQ(r.port1_override, 0xBFFF);
    debug_cmd_clear_input(0, "{}");
    sdl_vblank_present_body(&r);
    EXPECT_EQ(r.port1_override, -1);
}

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

// A mod's controller source is asked once per frame: each frame brings its new state, not the
// first frame's.
TEST_F(HostFrame, ModControllerSourceIsAskedEachFrame) {
    static uint32_t s_calls;
    s_calls = 0;
    const PsxModControllerSourceFn source = [](uint32_t, VUDEdeControllerState* s) {
        *s = kVudedeNeutralControllerState;
        s->buttons = 0xFFFF & ~(++s_calls);
        return 1;
    };
    ASSERT_EQ(psx_mod_set_controller_source(0, source), 1);
    g_headless = 1;
    VUDEdeControllerState before{}, after{};
    int released = 0;
    ASSERT_EQ(mod_controller_source_sample(0, &before, &released), 1);
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    ASSERT_EQ(mod_controller_source_sample(0, &after, &released), 1);
    EXPECT_NE(after.buttons, before.buttons);
    EXPECT_GT(s_calls, 1u);
    mod_controller_source_reset();
    mod_controller_source_begin_frame();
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

// Every pacer wait of the callback counts in the frame report's wait total and, with performance
// diagnostics on, in their pacer counter: the body's own wait, a fast-forward wait, and the outer
// callback's wait of a netplay frame.
TEST_F(HostFrame, PacerWaitsAreAccounted) {
    struct Case {
        const char* name;
        int fast_forward;  // the body's frame presented under fast-forward at 1x
        int netplay;       // the outer callback waits instead of the body
    };
    const Case cases[] = {{"body", 0, 0}, {"fast-forward", 1, 0}, {"netplay", 0, 1}};
    for (const Case& c : cases) {
        SetUp();
        g_headless = 0;
        g_runtime_perf.enabled = 1;
        const uint64_t report0 = g_frame_report_wait_ticks, pacer0 = g_runtime_perf.pacer;
        if (c.netplay) {
            g_psx_netplay_session_active = 1;
            sdl_vblank_present();
            g_psx_netplay_session_active = 0;
        } else if (c.fast_forward) {
            set_switch("PSX_FAST_FORWARD_SPEED", "1");
            EXPECT_EQ(frame_skip_and_pace(0, 0, 1), kFramePresent);
            set_switch("PSX_FAST_FORWARD_SPEED", nullptr);
        } else {
            VblankPresentResult r{};
            sdl_vblank_present_body(&r);
        }
        ASSERT_EQ(g_waits.size(), 1u) << c.name;
        EXPECT_GT(g_frame_report_wait_ticks, report0) << c.name;
        EXPECT_GT(g_runtime_perf.pacer, pacer0) << c.name;
        g_runtime_perf.enabled = 0;
    }
}

// A netplay frame of a match that is being left runs on without the pacer's wait (and without
// the barrier), so the way back to the lobby is not held up by a frame slot.
class NetplayAdmit : public HostFrame {};

TEST_F(NetplayAdmit, ANetplayFrameOfAMatchBeingLeftDoesNotWait) {
    g_headless = 0;
    g_psx_netplay_session_active = 1;
    psx_request_return_to_lobby();
    sdl_vblank_present();
    psx_clear_return_to_lobby();
    EXPECT_TRUE(g_waits.empty());
    sdl_vblank_present();
    g_psx_netplay_session_active = 0;
    EXPECT_EQ(g_waits.size(), 1u) << "an ordinary netplay frame waits for its slot";
}

// With low-latency input the pads are read again after the pacer wait, so a press made during the
// wait reaches the port before the present; without it the port keeps what the wait left.
TEST_F(HostFrame, PadsAreReadAgainAfterThePacerWait) {
    set_switch("PSX_HOLD_PADS", "fff7");  // the host holds Start on port 1
    offline_input_reset_for_tests();
    for (int low_latency : {1, 0}) {
        SetUp();
        g_headless = 0;
        g_low_latency_input = low_latency;
        g_pad_during_wait = 0x1234;
        VblankPresentResult r{};
        sdl_vblank_present_body(&r);
        ASSERT_EQ(g_waits.size(), 1u);
        EXPECT_EQ(sio_get_pad_buttons_slot(0), low_latency ? 0xFFF7u : 0x1234u) << "low latency " << low_latency;
    }
    set_switch("PSX_HOLD_PADS", nullptr);
    offline_input_reset_for_tests();
}

// A pad shortcut bound to one host button claims it; after the shortcut is disallowed the button
// stays claimed while held and is released with it. Bindings naming several buttons claim nothing,
// nor does the rewind binding while rewind is off.
TEST_F(HostFrame, PadShortcutClaimsLatchWhileHeld) {
    const int32_t saved_ff = g_hotkey_pad_fast_forward, saved_menu = g_hotkey_pad_save_state_menu,
                  saved_rewind = g_hotkey_pad_rewind;
    ASSERT_EQ(psx_rewind_enabled(), 0);
    g_hotkey_pad_rewind = 1000 + (1 << 2);  // one button, but rewind is off
    const uint32_t saved_allowed = g_direct_shortcut_allowed;
    g_p1_claim_latched = 0;
    g_hotkey_pad_fast_forward = 1000 + (1 << 9);       // one button: claimable
    g_hotkey_pad_save_state_menu = 1000 + (1 << 3 | 1 << 4);  // two buttons: not a claim
    struct Step {
        uint32_t allowed, held, claimed;
    };
    const Step steps[] = {
        {0b0110, 0, 1u << 9},             // allowed, not held: claimed all the same
        {0b0110, 1u << 9, 1u << 9},       // held: latched
        {0b0000, 1u << 9, 1u << 9},       // disallowed while held: still claimed
        {0b0000, 0, 0},                   // released: free
        {0b0000, 1u << 9, 0},             // pressed again while disallowed: not claimed
        {0b0001, 1u << 2, 0},             // the rewind shortcut allowed while rewind is off
    };
    for (const Step& st : steps) {
        g_direct_shortcut_allowed = st.allowed;
        pad_shortcut_claims_update(st.held);
        EXPECT_EQ(g_p1_claimed_buttons, st.claimed) << "allowed " << st.allowed << " held " << st.held;
    }
    g_hotkey_pad_fast_forward = saved_ff;
    g_hotkey_pad_save_state_menu = saved_menu;
    g_hotkey_pad_rewind = saved_rewind;
    g_direct_shortcut_allowed = saved_allowed;
    g_p1_claim_latched = 0;
    g_p1_claimed_buttons = 0;
}

// The turbo-loads decision records a load transition when the read, load or turbo state changes
// (here turbo loads engaging, then releasing), and nothing on a frame like the one before.
TEST_F(HostFrame, LoadTransitionsRecordChangesOnly) {
    g_headless = 1;
    g_turbo_loads_enabled = 1;
    VblankPresentResult r{};
    sdl_vblank_present_body(&r);
    const uint64_t settled = load_transition_total();
    ASSERT_GT(settled, 0u);  // the first frame of the run always records
    sdl_vblank_present_body(&r);
    EXPECT_EQ(load_transition_total(), settled);

    // A gate latched by earlier reads holds turbo loads for two more frames, then lets go.
    s_turbo_gate.latched = 1;
    s_turbo_gate.hold = 2;
    const int expected_turbo[] = {1, 1, 0, 0};
    const uint64_t expected_total[] = {settled + 1, settled + 1, settled + 2, settled + 2};
    for (int i = 0; i < 4; ++i) {
        sdl_vblank_present_body(&r);
        EXPECT_EQ(turbo_loads_engaged(), expected_turbo[i]) << "frame " << i;
        ASSERT_EQ(load_transition_total(), expected_total[i]) << "frame " << i;
        LoadTransitionRecord rec{};
        ASSERT_TRUE(load_transition_get(load_transition_total() - 1, &rec));
        EXPECT_EQ(rec.turbo, expected_total[i] == settled + 1 ? 1 : 0);
        EXPECT_EQ(rec.loading, 0);
        if (i == 0) {
            EXPECT_EQ(rec.frame, uint32_t(s_frame_count));
        }
    }
    g_turbo_loads_enabled = 0;
}

}  // namespace

// A rollback replay presents a tick never shown (unless a movie plays); frames already shown are
// held near the end of the span and shown at most once per 150 ms on a long one.
TEST_F(NetplayAdmit, ReplayedFramesPresentOnlyOnALongReplay) {
    const struct {
        uint32_t tick, watermark, remaining;
        int media;
        uint64_t now, last;
        int want;
    } cases[] = {
        {41, 40, 0, 0, 1000, 0, 1},         // past the watermark: the live edge
        {41, 40, 100, 1, 1000, 0, 0},       // ... but a movie holds
        {0, 0, 100, 0, 1000, 0, 2},         // the boot tick counts as shown
        {30, 40, 24, 0, 1000, 0, 0},        // 24 confirmed frames left: hold
        {30, 40, 25, 0, 1000, 0, 2},        // more: a live present
        {30, 40, 25, 0, 1000, 851, 0},      // one 149 ms ago: hold
        {30, 40, 25, 0, 1000, 850, 2},      // 150 ms ago: present again
        {30, 40, 25, 0, 1000, 2000, 2},     // a stamp from the future does not hold
        {30, 40, 25, 1, 1000, 0, 0},        // a movie holds
    };
    for (const auto& c : cases)
        EXPECT_EQ(netplay_catchup_present_decision(c.tick, c.watermark, c.remaining, c.media, c.now, c.last), c.want)
            << "tick " << c.tick << " remaining " << c.remaining << " last " << c.last;
}
