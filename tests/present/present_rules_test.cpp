// The pure rules of presentation: pacing against the host panel, the swap interval, the netplay
// hold interval, the initial window size, the widescreen projection, the shutter rectangles and
// bars, the pinned destination rectangle, the split-screen crop and the 24-bit cut-over.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/debug/diagnostics.h"
#include "runtime/devices/gte.h"
#include "runtime/core/psx_video_timing.h"
#include "runtime/gpu/widescreen/ws_present.h"
#include "runtime/host/frame_present.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/sw_present.h"

namespace {

// About 16.6834 ms, the period the tests below put back when they are done.
constexpr double kNtsc = 1000.0 / 59.94;

TEST(Cadence, PacingFollowsAPanelThatNearlyMatchesTheGuest) {
    struct Case {
        double guest_ms, hz, period_ms;
        const char* line;
    };
    // 60 Hz is about 0.1% from 59.94 Hz, so the panel's period replaces the guest's; 75 Hz against
    // 59.94 and 60 Hz against 50 are too far off and the guest's period stays. A refresh of 0
    // stands for unknown.
    const Case cases[] = {
        {kNtsc, 60.0, 1000.0 / 60.0, "vessik: sync-to-host-refresh: pacing to 60.0 Hz panel (16.6667 ms/frame)\n"},
        {kNtsc, 75.0, kNtsc, "vessik: host panel 75.0 Hz does not match guest cadence; keeping 59.94 Hz pacing\n"},
        {20.0, 50.0, 20.0, "vessik: sync-to-host-refresh: pacing to 50.0 Hz panel (20.0000 ms/frame)\n"},
        {20.0, 60.0, 20.0, "vessik: host panel 60.0 Hz does not match guest cadence; keeping 50.00 Hz pacing\n"},
        {kNtsc, 0.0, kNtsc, "vessik: host refresh unknown; keeping 59.94 Hz pacing\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.hz);
        // The guest period is the input and g_frame_period_ms the result, so the guest's value has
        // to be in place before the call.
        g_guest_frame_period_ms = c.guest_ms;
        testing::internal::CaptureStdout();
        present_cadence_apply_host_refresh(c.hz);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_NEAR(g_frame_period_ms, c.period_ms, 1e-9);
    }
    // Both periods are globals shared by the whole process, so later tests would otherwise start
    // from the 20 ms of the last PAL row.
    g_guest_frame_period_ms = g_frame_period_ms = kNtsc;
}

TEST(Cadence, GuestVideoStandardSetsThePeriodOncePerChange) {
    sync_guest_cadence_to_video_standard();  // whatever came before is seen
    struct Case {
        int pal;
        double period_ms;
        const char* line;
    };
    // NTSC comes last, which leaves the video standard and both periods at NTSC for the tests that
    // follow.
    const Case cases[] = {
        {1, 20.0, "vessik: guest video standard PAL: pacing 50.00 Hz\n"},
        {0, kNtsc, "vessik: guest video standard NTSC: pacing 59.94 Hz\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pal);
        ASSERT_EQ(psx_video_timing_set_pal(c.pal), 1);
        // The capture spans both calls, so a line printed again by the second one would break the
        // exact comparison.
        testing::internal::CaptureStdout();
        sync_guest_cadence_to_video_standard();
        sync_guest_cadence_to_video_standard();  // same generation: nothing more
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.line);
        EXPECT_EQ(g_guest_frame_period_ms, c.period_ms);
        EXPECT_EQ(g_frame_period_ms, c.period_ms);
    }
}

TEST(Cadence, SwapIntervalNeedsAPanelAsFastAsThePacer) {
    struct Case {
        double hz;
        int vsync, interpolation;
        double period_ms;
        int interval;
    };
    // The limit is 0.98 × 59.94 = 58.74 Hz: 55 falls below it and gets no swap interval, 59
    // passes. A passing panel gets the vsync setting itself, so -1 comes back as -1.
    const Case cases[] = {
        {55.0, 1, 0, kNtsc, 0},   // 55 < 0.98 × 59.94
        {59.0, 1, 0, kNtsc, 1},
        {144.0, -1, 0, kNtsc, -1},
        {60.0, 0, 0, kNtsc, 0},   // vsync off
        {60.0, 2, 0, kNtsc, 0},   // variable refresh: the pacer owns it
        {60.0, 1, 1, kNtsc, 0},   // frame interpolation
        {0.0, 1, 0, kNtsc, 0},    // refresh unknown
        {60.0, 1, 0, 0.0, 0},     // no pacing
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.hz << " Hz vsync " << c.vsync);
        // The function takes no arguments; these four globals are set anew for each row so that
        // nothing carries over from the row before.
        g_host_refresh_hz = c.hz;
        g_video_vsync = c.vsync;
        g_frame_interpolation = c.interpolation;
        g_frame_period_ms = c.period_ms;
        EXPECT_EQ(present_effective_swap_interval(), c.interval);
    }
    g_host_refresh_hz = 0;
    g_video_vsync = 1;
    g_frame_interpolation = 0;
    g_frame_period_ms = kNtsc;
}

TEST(Cadence, HoldIntervalFollowsTheFramePeriodWithin8To33Ms) {
    // The fraction is not cut off: 16.68 gives 17 and 32.5 gives 33. 7.4 is raised to the lower
    // limit of 8, and 40 is held at 33.
    const std::pair<double, int> cases[] = {{kNtsc, 17}, {7.4, 8}, {20.0, 20}, {32.5, 33}, {40.0, 33}};
    for (const auto& [period, ms] : cases) EXPECT_EQ(netplay_hold_interval_ms(period), ms) << period;
}

TEST(Present, ClampWindowAspect) {
    struct Case {
        int w, num, den, uw, uh, out_w, out_h;
    };
    // A width of 0 asks for the default. In the fifth row 480 × 16 / 9 gives 853, and the height
    // then follows from that rounded width: 853 × 9 / 16 = 479, not 480. In the second row the 720
    // usable lines limit the width to 720 × 4 / 3 = 960.
    const Case cases[] = {
        {0, 4, 3, 1920, 1080, 960, 720},
        {2000, 4, 3, 1280, 720, 960, 720},
        {0, 4, 3, 1280, 600, 640, 480},    // below 720: num × 480 / den
        {100, 16, 9, 1920, 1080, 640, 360},  // at least 640
        {0, 16, 9, 0, 0, 853, 479},        // no usable bounds
        {700, 4, 3, 0, 0, 700, 525},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << " in " << c.uw << "x" << c.uh);
        // The width is both request and result; the height is only a result.
        int w = c.w, h = 0;
        clamp_window_aspect_in(&w, &h, c.num, c.den, c.uw, c.uh);
        EXPECT_EQ(w, c.out_w);
        EXPECT_EQ(h, c.out_h);
    }
}

TEST(Present, AdaptiveAspectFollowsTheWindow) {
    struct Case {
        int ww, wh, max_num, max_den, num, den;
    };
    // The window's ratio comes back in lowest terms: 2560 × 1080 divided by 40 is 64:27. A maximum
    // of 0:0 sets no limit, while 16:9 caps that window but leaves 1000 × 600 at 5:3, which is
    // narrower. At 801 × 600, 800 × 3 = 2400 = 4 × 600, so one pixel too many still counts as 4:3.
    const Case cases[] = {
        {800, 600, 0, 0, 4, 3},     {801, 600, 0, 0, 4, 3},  // (ww - 1) × 3 <= 4 × wh
        {1920, 1080, 0, 0, 16, 9},  {2560, 1080, 0, 0, 64, 27},
        {2560, 1080, 16, 9, 16, 9}, {1000, 600, 16, 9, 5, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ww << "x" << c.wh);
        int num = 0, den = 0;
        adaptive_display_aspect(c.ww, c.wh, c.max_num, c.max_den, &num, &den);
        EXPECT_EQ(num, c.num);
        EXPECT_EQ(den, c.den);
    }
}

TEST(Present, WidescreenProjectionRules) {
    struct Case {
        const char* name;
        WsProjectionInputs in;
        WsProjection out;
    };
    // Several rows differ in a single flag, which shows what it decides. The fifth turns mode 1
    // into mode 2 and puts the GTE back to 4:3. In the split rows, losing the own projection does
    // the same, and clearing the last flag brings 32:9, twice 16:9, back to 16:9.
    const Case cases[] = {
        {"4:3", {4, 3, false, false, true, false, false, false, true}, {0, 4, 3, 4, 3}},
        {"16:9 scaled", {16, 9, false, false, false, false, false, false, true}, {1, 16, 9, 16, 9}},
        {"16:9 native wide", {16, 9, false, false, true, false, false, false, true}, {2, 16, 9, 4, 3}},
        {"split, own projection", {16, 9, true, true, false, true, true, false, true}, {1, 32, 9, 32, 9}},
        {"split, no own projection", {16, 9, true, false, false, true, true, false, true}, {2, 16, 9, 4, 3}},
        {"split, display off", {16, 9, true, true, false, true, true, false, false}, {1, 16, 9, 16, 9}},
        {"local view only", {16, 9, false, false, false, false, false, true, true}, {0, 16, 9, 4, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const WsProjection p = ws_projection_choose(c.in);
        EXPECT_EQ(p.mode, c.out.mode);
        EXPECT_EQ(p.engine_num, c.out.engine_num);
        EXPECT_EQ(p.engine_den, c.out.engine_den);
        EXPECT_EQ(p.gte_num, c.out.gte_num);
        EXPECT_EQ(p.gte_den, c.out.gte_den);
    }
}

TEST(Present, ProjectionIsDisengagedUntilTheGameRunsThenReconfiguredOnChange) {
    fntrace_restore_game_started(0);  // the game-start mark stays for the process once set
    // Set by hand so that the refresh has something to clear; the check after it would otherwise
    // pass without any work done.
    g_ws_engaged = true;
    g_video_aspect_num = 16;
    g_video_aspect_den = 9;
    g_fov_scale = 1.25;
    refresh_widescreen_projection();  // the game's code has not started
    EXPECT_FALSE(g_ws_engaged);
    int num = 0, den = 0, mode = -1;
    gpu_ws_configured(&num, &den, &mode);
    EXPECT_EQ(num, 4);
    EXPECT_EQ(den, 3);
    EXPECT_EQ(mode, 0);
    GteProjectionSettings gte{};
    gte_projection_settings_get(&gte);
    // The field of view is carried in thousandths, 1000 / 1250 = 0.8, and applies even while
    // widescreen is disengaged.
    EXPECT_EQ(gte.h_scale_num, 1000);
    EXPECT_EQ(gte.h_scale_den, 1250);
    // Just the ratio matters for an unchanged X, so the two terms are compared with each other and
    // not with fixed numbers.
    EXPECT_EQ(gte.ws_xnum, gte.ws_xden);  // 4:3

    fntrace_mark_game_started();
    g_ws_engaged = true;
    // None of the modes 0 to 2 in the table above equals -1, so the remembered projection cannot
    // pass for the current one and the refresh has to configure the engine.
    g_ws_projection_mode = -1;
    refresh_widescreen_projection();
    gpu_ws_configured(&num, &den, &mode);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(num, 16);
    EXPECT_EQ(den, 9);
    gte_projection_settings_get(&gte);
    // (4 / 3) / (16 / 9) = 36 / 48, in lowest terms 3 / 4.
    EXPECT_EQ(gte.ws_xnum, 3);  // 4:3 content on 16:9: X shrinks by 3/4
    EXPECT_EQ(gte.ws_xden, 4);
    // Unchanged: the engine is not configured again.
    gpu_ws_configure(1, 1, 0, 0, 7);
    // Mode 7 was planted in the engine directly, behind the refresh's back. It survives only if
    // the refresh finds its inputs unchanged and leaves the engine alone; a second configuration
    // would bring back mode 1.
    refresh_widescreen_projection();
    gpu_ws_configured(&num, &den, &mode);
    EXPECT_EQ(mode, 7);
    g_video_aspect_num = 4;
    g_video_aspect_den = 3;
    g_fov_scale = 1.0;
    fntrace_restore_game_started(0);
}

TEST(Present, ShutterRectanglesAndBars) {
    struct RectCase {
        WsRect in;
        int64_t amount, total;
        WsRect out;
    };
    // In the first row 853 × 106 / 1066 = 84 comes off each side, leaving 853 - 168 = 685. In the
    // second 60 is held at (100 - 1) / 2 = 49, so 2 columns remain. With no width or no total
    // nothing is taken off, and x comes back as 0 rather than the 3 passed in.
    const RectCase rects[] = {
        {{0, 0, 853, 480}, 106, 1066, {84, 0, 685, 480}},
        {{0, 5, 100, 480}, 60, 100, {49, 5, 2, 480}},  // at least half: (w - 1) / 2
        {{3, 0, 0, 480}, 10, 100, {0, 0, 0, 480}},
        {{3, 0, 100, 480}, 10, 0, {0, 0, 100, 480}},
    };
    for (const RectCase& c : rects) {
        const WsRect r = ws_shutter_closed_rect(c.in, c.amount, c.total);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
    }
    struct BarCase {
        int64_t dw, pw, e;
        uint32_t shutter;
        int64_t bar;
    };
    // Half of 106 is 53, and 1280 × 53 / 426 = 159 is the bar with the shutter shut. At 0x8000,
    // half open, 79 of these are uncovered and 80 remain. An extension of 1 halves to 0, hence no
    // bar.
    const BarCase bars[] = {
        {1280, 426, 106, 0x8000, 80},
        {1280, 426, 106, 0, 159},
        {1280, 426, 106, 0x10000, 0},  // fully open
        {1280, 426, 1, 0, 0},          // no extension
        {10, 4, 100, 0, 4},            // at most (dw - 1) / 2
    };
    for (const BarCase& c : bars) EXPECT_EQ(sw_native_wide_bar(c.dw, c.pw, c.e, c.shutter), c.bar) << c.dw << " " << c.shutter;
}

TEST(Present, DestinationRectangle) {
    struct Case {
        int scale, logical_w;
        bool pin;
        int fx, fw, vh;
        WsRect out;
    };
    // The logical area is 480 lines high times the scale. Pinned, a 640-wide picture is centred in
    // 853: (853 - 640) / 2 = 106, and 448 lines leave 16 above. Unpinned, it fills the area. The
    // fixed-frame row takes off the same 84 columns per side as the shutter test. With no lines
    // the height is still 1, at (480 - 1) / 2 = 239.
    const Case cases[] = {
        {1, 853, true, 0, 0, 224, {106, 16, 640, 448}},  // 256 × 224 pinned: 224 × 480 / 240 = 448
        {1, 640, true, 0, 0, 240, {0, 0, 640, 480}},
        {1, 853, false, 0, 0, 224, {0, 0, 853, 480}},
        {2, 1280, true, 0, 0, 240, {0, 0, 1280, 960}},
        {1, 853, true, 106, 1066, 240, {84, 0, 685, 480}},  // fixed frame on a wide window
        {1, 640, true, 106, 1066, 240, {0, 0, 640, 480}},   // ... not wider than 4:3
        {1, 640, true, 0, 0, 0, {0, 239, 640, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.logical_w << " pin " << c.pin << " vh " << c.vh);
        const WsRect r = sw_present_dest_rect(c.scale, c.logical_w, c.pin, c.fx, c.fw, c.vh);
        EXPECT_EQ(r.x, c.out.x);
        EXPECT_EQ(r.y, c.out.y);
        EXPECT_EQ(r.w, c.out.w);
        EXPECT_EQ(r.h, c.out.h);
    }
}

TEST(Present, SplitScreenCropKeepsTheLocalHalf) {
    for (int slot : {0, 1}) {
        SCOPED_TRACE(slot);
        // An odd width shows which column is lost: each half has 160 columns, the right one starts
        // at 321 - 160 = 161, and column 160 belongs to neither.
        const int w0 = 321, h = 3;
        std::vector<uint32_t> px(size_t(w0) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w0; ++x) px[size_t(y) * w0 + x] = uint32_t(y << 16 | x);
        int w = w0;
        present_crop_to_half(px.data(), &w, h, slot);
        // The checks below use w as the new row stride, since the crop packs the rows together in
        // the same buffer; with another width they would read the wrong pixels.
        ASSERT_EQ(w, 160);
        const int first = slot == 0 ? 0 : 161;
        for (int y = 0; y < h; ++y) {
            // Each pixel holds its old row and column, so a value tells where it came from: for
            // slot 1, row 2 starts at px[320] and must hold row 2, column 161.
            EXPECT_EQ(px[size_t(y) * w], uint32_t(y << 16 | first));
            EXPECT_EQ(px[size_t(y) * w + 159], uint32_t(y << 16 | (first + 159)));
        }
    }
}

TEST(Present, MovieAfterADecodingPauseStartsWithTwoBlackFrames) {
    struct Step {
        bool d24, r3, r30;  // 24-bit display; MDEC active within about 35 ms and within 305 ms
        int blank;          // black frames armed by this frame
    };
    struct Case {
        const char* name;
        std::vector<Step> steps;
    };
    // Frames are armed when a 24-bit picture is being decoded and either the display was not in
    // 24-bit before or decoding had stopped for the longer time. The third and fifth cases differ
    // in the middle step only: a short stall within 24-bit arms nothing, but a 16-bit frame does,
    // however recent the decoding.
    const Case cases[] = {
        {"movie after a pause", {{false, false, false, 0}, {true, true, true, 2}}},
        {"pause seen in 24-bit", {{true, true, true, 2}, {true, false, false, 0}, {true, true, true, 2}}},
        {"resumed within 305 ms", {{true, true, true, 2}, {true, false, true, 0}, {true, true, true, 0}}},
        {"decoding goes on", {{true, true, true, 2}, {true, true, true, 0}}},
        {"back from 16-bit", {{true, true, true, 2}, {false, false, true, 0}, {true, true, true, 2}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cut-over state carries over from step to step, so it is cleared once per case and
        // not between the steps.
        frame_present_reset();
        for (size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            s_d24_cutover_blank = 0;  // the frames armed before are shown
            depth24_cutover_note(s.d24, s.r3, s.r30);
            EXPECT_EQ(s_d24_cutover_blank, s.blank) << "frame " << i;
        }
    }
    // Leaves no cut-over state or armed black frames for later tests.
    frame_present_reset();
}

}  // namespace
