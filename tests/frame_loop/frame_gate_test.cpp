// Frame skipping, pacing and audio gating of the host frame callback: how many frames fast-forward,
// turbo loads and FMV skipping present and how long each waits on the pacer; the FMV mute's fade-out,
// hold and fade-in; the netplay FMV divider's parse rule.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/devices/audio_trace.h"
#include "runtime/host/audio_output.h"
#include "runtime/host/frame_gate.h"
#include "tests/support/switches.h"
#include <cstdlib>
#include <string>

#include "runtime/host/host_events.h"
#include "runtime/host/mod_setters.h"
#include "runtime/host/present_cadence.h"
#include "runtime/ui/osd.h"

namespace {

std::vector<double> g_waits;
void record_wait(FramePacer*, double ms) { g_waits.push_back(ms); }

class FrameGate : public ::testing::Test {
protected:
    void SetUp() override {
        frame_gate_reset();
        g_waits.clear();
        frame_gate_wait = record_wait;
        g_frame_period_ms = 1000.0 / 59.94;
        g_manual_turbo_latched = 0;
        set_switch("PSX_FAST_FORWARD_SPEED", nullptr);
        g_turbo_load_wall_multiplier = 1.0;
    }
    // The gate's held fast-forward and turbo state is the program's for the whole run: put it back
    // so that a later test (the dynamic resolution controller reads the fast-forward flag) starts
    // from a gate at rest.
    void TearDown() override {
        frame_gate_reset();
        frame_gate_wait = frame_pacer_wait;
        g_manual_turbo_latched = 0;
        set_switch("PSX_FAST_FORWARD_SPEED", nullptr);
    }
};

TEST_F(FrameGate, PresentedFramesAndWaitsPerMode) {
    struct Case {
        const char* label;
        int turbo, fmv, ff;
        double multiplier;    // fast-forward speed (-1 maximum)
        double wall;          // turbo loads' wall multiplier
        int presented_of_60;  // frames presented in 60 VBlanks
        int waits_of_60;
        double wait_ms;       // each wait (0: none expected)
    };
    const double p = 1000.0 / 59.94;
    const Case cases[] = {
        {"normal", 0, 0, 0, -1, 1, 60, 60, p},
        {"fast-forward at maximum", 0, 0, 1, -1, 1, 15, 0, 0},
        {"fast-forward at 2.5x", 0, 0, 1, 2.5, 1, 20, 60, p / 2.5},
        {"fast-forward at 1.0x", 0, 0, 1, 1.0, 1, 60, 60, p},
        {"turbo loads", 1, 0, 0, -1, 1, 2, 2, p},
        {"turbo loads at 3x wall speed", 1, 0, 0, -1, 3, 2, 60, p / 3},
        {"FMV skipping", 0, 1, 0, -1, 1, 2, 2, p},
    };
    for (const Case& c : cases) {
        SetUp();
        g_manual_turbo_latched = c.ff;
        const std::string speed = c.multiplier < 0 ? "max" : std::to_string(c.multiplier);
        set_switch("PSX_FAST_FORWARD_SPEED", speed.c_str());
        g_turbo_load_wall_multiplier = c.wall;
        int presented = 0, skipped_paced = 0;
        for (int i = 0; i < 60; ++i) {
            const int r = frame_skip_and_pace(c.turbo, c.fmv, frame_fast_forward_down());
            presented += r == kFramePresent;
            skipped_paced += r == kFrameSkipPace;
        }
        EXPECT_EQ(presented, c.presented_of_60) << c.label;
        EXPECT_EQ(skipped_paced, 60 - c.presented_of_60) << c.label;
        ASSERT_EQ(int(g_waits.size()), c.waits_of_60) << c.label;
        for (double w : g_waits) EXPECT_NEAR(w, c.wait_ms, 1e-9) << c.label;
        EXPECT_EQ(s_presentation_fast_forward, c.ff) << c.label;
    }
}

// The guest switching to PAL moves the pacer's wait to 20 ms.
TEST_F(FrameGate, PacerWaitFollowsTheFramePeriod) {
    for (double period : {1000.0 / 59.94, 20.0}) {
        SetUp();
        g_frame_period_ms = period;
        EXPECT_EQ(frame_skip_and_pace(0, 0, 0), kFramePresent);
        ASSERT_EQ(g_waits.size(), 1u);
        EXPECT_DOUBLE_EQ(g_waits[0], period);
    }
    // Without a period (pacing off) nothing waits.
    SetUp();
    g_frame_period_ms = 0;
    EXPECT_EQ(frame_skip_and_pace(0, 0, 0), kFramePresent);
    EXPECT_TRUE(g_waits.empty());
}

// Holding fast-forward shows its speed on screen once, on the first frame it is seen.
TEST_F(FrameGate, FirstFastForwardFrameShowsTheSpeed) {
    struct Case {
        const char* speed;
        const char* text;
    };
    for (const Case& c : {Case{"max", "Fast forward: max"}, Case{"2.5", "Fast forward: 2.5x"}}) {
        SetUp();
        set_switch("PSX_FAST_FORWARD_SPEED", c.speed);
        host_osd_reset();
        frame_skip_and_pace(0, 0, 1);
        int ms = 0;
        EXPECT_STREQ(host_osd_last_notice(&ms), c.text);
        EXPECT_EQ(ms, 900);
        host_osd_reset();
        frame_skip_and_pace(0, 0, 1);  // still held: no second notice
        EXPECT_STREQ(host_osd_last_notice(&ms), "");
    }
}

// Releasing fast-forward restarts its cycle: the first frame after it is presented again.
TEST_F(FrameGate, ReleasingFastForwardResetsTheCycle) {
    set_switch("PSX_FAST_FORWARD_SPEED", "max");
    EXPECT_EQ(frame_skip_and_pace(0, 0, 1), kFrameSkipPace);
    EXPECT_EQ(frame_skip_and_pace(0, 0, 0), kFramePresent);
    EXPECT_EQ(turbo_skip, 0);
    EXPECT_EQ(frame_skip_and_pace(0, 0, 1), kFrameSkipPace);
}

TEST(FrameGateParse, NetplayFmvPresentDivider) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, 2}, {"", 2}, {"1", 1}, {"3", 3}, {"8", 8}, {"9", 2}, {"0", 2}, {"x", 2}, {"3x", 2}, {"-1", 2},
    };
    for (auto [text, want] : cases)
        EXPECT_EQ(frame_parse_fmv_present_div(switches_from({{"PSX_NET_FMV_PRESENT_DIV", text}}).netplay.net_fmv_present_div),
                  want)
            << (text ? text : "(unset)");
}

// The events of one kind recorded since `from`.
std::vector<AudioTraceEvent> events_since(uint64_t from, uint16_t kind) {
    static std::vector<AudioTraceEvent> all(kAudioTraceEvents);
    const uint32_t n = audio_trace_events_get(all.data(), kAudioTraceEvents);
    std::vector<AudioTraceEvent> out;
    for (uint32_t i = 0; i < n; ++i)
        if (all[i].seq >= from && all[i].kind == kind) out.push_back(all[i]);
    return out;
}

// An FMV skip fades out once, holds the mute for 8 frames after the movie ends and then asks for a
// 1,764-frame fade-in.
TEST_F(FrameGate, FmvMuteFadesHoldsAndFadesIn) {
    audio_trace_init();
    const uint64_t from = audio_trace_events_total();
    for (int i = 0; i < 5; ++i) {
        sdl_audio_update(0, 1, 0);
        EXPECT_EQ(s_audio_gate, 1);
        EXPECT_EQ(s_presentation_fast_forward, 1);
    }
    const auto mutes = events_since(from, AUDIO_EV_MUTE);
    ASSERT_EQ(mutes.size(), 1u);  // the fade-out happens on the first skip frame only
    EXPECT_LE(mutes[0].a, uint32_t(kFmvMuteFadeFrames));
    EXPECT_EQ(mutes[0].b, 0u);
    const int resync = g_audio_unmute_resync;
    for (int i = 0; i < kFmvMuteHangover - 1; ++i) {
        sdl_audio_update(0, 0, 0);
        EXPECT_EQ(s_fmv_muted, 1) << "hold frame " << i;
    }
    EXPECT_TRUE(events_since(from, AUDIO_EV_UNMUTE).empty());
    sdl_audio_update(0, 0, 0);
    EXPECT_EQ(s_fmv_muted, 0);
    EXPECT_EQ(g_audio_unmute_resync, resync + 1);
    const auto unmutes = events_since(from, AUDIO_EV_UNMUTE);
    ASSERT_EQ(unmutes.size(), 1u);
    EXPECT_EQ(unmutes[0].a, uint32_t(kFmvMuteFadeFrames));
    EXPECT_EQ(s_audio_gate, 0);
}

}  // namespace

// A new session's load acceleration from what its mods chose: none leaves turbo loads off and the
// sink as game.toml sets it; a multiplier turns turbo loads on with the mod's release frames, the
// sink only above 1x (0 is uncapped); a title that opts out keeps it off. Each says so on stdout.
TEST(FrameGateSession, LoadAccelerationFollowsTheModsChoice) {
    struct Case {
        const char* name;
        int multiplier, release;  // the mod's choice (-1: none)
        int sink_config;          // game.toml's turbo_audio_sink
        bool optout;
        int turbo;
        double wall;
        int release_frames, sink;
        const char* line;
    };
    const int saved_turbo = g_turbo_loads_enabled, saved_release = g_turbo_load_release_frames,
              saved_sink = g_turbo_audio_sink_enabled;
    const double saved_wall = g_turbo_load_wall_multiplier;
    const Case cases[] = {
        {"no mod choice", -1, -1, 0, false, 0, 0.0, 6, 0, ""},
        {"no mod choice, the title's sink", -1, -1, 1, false, 0, 0.0, 6, 1, ""},
        {"1x: no sink", 1, 0, 0, false, 1, 1.0, 0, 0, "vessik: mod selected 1x load acceleration (0 release frames)\n"},
        {"8x with release frames", 8, 12, 0, false, 1, 8.0, 12, 1,
         "vessik: mod selected 8x load acceleration (12 release frames)\n"},
        {"uncapped", 0, 0, 0, false, 1, 0.0, 0, 0, "vessik: mod selected uncapped load acceleration (0 release frames)\n"},
        {"a title that opts out", 4, 0, 0, true, 0, 0.0, 6, 0,
         "vessik: Fast Loading is off for this title (game.toml [runtime] fast_loading_optout)\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_turbo_loads_enabled = 1 - c.turbo;  // what an earlier session left
        g_turbo_audio_sink_enabled = 1 - c.sink;
        g_mod_load_wall_multiplier = c.multiplier;
        g_mod_load_release_frames = c.release;
        g_turbo_audio_sink_config_enabled = c.sink_config;
        g_fast_loading_optout = c.optout;
        testing::internal::CaptureStdout();
        frame_apply_mod_load_acceleration();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(g_turbo_loads_enabled, c.turbo);
        EXPECT_EQ(g_turbo_load_wall_multiplier, c.wall);
        EXPECT_EQ(g_turbo_load_release_frames, c.release_frames);
        EXPECT_EQ(g_turbo_audio_sink_enabled, c.sink);
    }
    mod_setters_reset();
    g_turbo_audio_sink_config_enabled = 0;
    g_fast_loading_optout = false;
    g_turbo_loads_enabled = saved_turbo, g_turbo_load_release_frames = saved_release;
    g_turbo_audio_sink_enabled = saved_sink, g_turbo_load_wall_multiplier = saved_wall;
}

