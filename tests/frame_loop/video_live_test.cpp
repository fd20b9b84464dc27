// Live video settings on a headless frame loop (no window, software renderer): what applies, the
// restart bits, the netplay hold-back and what reaches settings.toml, including a file that cannot
// be saved.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "runtime/config/user_settings.h"
#include "runtime/host/player_choices.h"
#include "runtime/host/present_cadence.h"
#include "runtime/host/resolution.h"
#include "runtime/host/video_live.h"
#include "runtime/host/video_status.h"
#include "runtime/netplay/netplay_hooks.h"
#include "tests/frame_loop/host_video_fixture.h"
#include "tests/support/fresh_process.h"
#include "tests/support/test_files.h"

// Each test copies the current settings, changes a field or two and passes the copy to apply, then
// compares the returned bits, the live globals, the printed text or the settings file. Working on
// a copy matters because untouched fields then ask for no change. A request can go live at once,
// wait for a restart or be held back by netplay, and one call can mix these outcomes.
TEST_F(HostVideo, ARendererChangeWaitsForARestartAndIsSaved) {
    RUN_IN_FRESH_PROCESS();  // the start's values are taken at the process's first video query
    PsxHostVideoSettings w = now;
    w.renderer = 1;
    EXPECT_EQ(apply(w), PSX_HOST_VIDEO_RESTART_RENDERER);
    EXPECT_EQ(g_video_renderer, 0) << "never applied live";
    const VessikV4::UserSettings u = saved();
    EXPECT_TRUE(u.has_renderer);
    EXPECT_EQ(u.renderer, 1);
    EXPECT_EQ(psx_video_settings_saved(), 1);
}

TEST_F(HostVideo, InternalResolutionSavesPresetsOnly) {
    PsxHostVideoSettings w = now;
    // -2 asks for automatic resolution, which shows up below as dynamic resolution switched on,
    // live and in the file.
    w.internal_resolution = -2;
    EXPECT_EQ(apply(w) & PSX_HOST_VIDEO_RESTART_SCALE, PSX_HOST_VIDEO_RESTART_SCALE) << "not live without OpenGL";
    EXPECT_EQ(g_video_dynres, 1);
    EXPECT_NE(out.find("needs a relaunch"), std::string::npos) << out;
    int failed = 0;
    psx_video_resolution_applied(nullptr, nullptr, nullptr, &failed);
    EXPECT_EQ(failed, 1);
    EXPECT_EQ(saved().extra_player_settings["video.dynamic_resolution"], "true");

    // Reading the current settings again makes the next copy start from what the last apply left,
    // so the other fields do not ask for older values.
    psx_video_current(&now);
    w = now;
    w.internal_resolution = 900;  // a line count, not a preset
    apply(w);
    EXPECT_EQ(g_video_internal_res, 900);
    EXPECT_EQ(g_video_dynres, 0);
    // 900 goes live but gets no entry in the file, whereas the preset 1080 further down is stored
    // by its name, 1080p.
    EXPECT_EQ(saved().extra_player_settings.count("video.internal_resolution"), 0u);

    psx_video_current(&now);
    w = now;
    w.internal_resolution = 1080;
    apply(w);
    VessikV4::UserSettings u = saved();
    EXPECT_EQ(u.extra_player_settings["video.internal_resolution"], "1080p");
    EXPECT_EQ(u.extra_player_settings["video.dynamic_resolution"], "false");
}

TEST_F(HostVideo, SupersamplingOutsideItsRangeIsIgnored) {
    // These lie one step outside 1000 to 4000, the range in thousandths for 1x to 4x, and must
    // leave the live 1000 alone.
    for (int ss : {999, 4001}) {
        PsxHostVideoSettings w = now;
        w.supersampling = ss;
        apply(w);
        EXPECT_EQ(g_video_ss_milli, 1000) << ss;
    }
    PsxHostVideoSettings w = now;
    w.supersampling = 2000;
    apply(w);
    EXPECT_EQ(g_video_ss_milli, 2000);
}

TEST_F(HostVideo, NetplayHoldsBackAllButFullscreenAndVsync) {
    g_psx_netplay_session_active = 1;
    PsxHostVideoSettings w = now;
    w.vsync = 0;
    w.internal_resolution = 720;
    const int bits = apply(w);
    EXPECT_EQ(bits & PSX_HOST_VIDEO_BLOCKED_NETPLAY, PSX_HOST_VIDEO_BLOCKED_NETPLAY);
    EXPECT_EQ(g_video_vsync, 0) << "vsync applies during netplay";
    EXPECT_EQ(g_video_internal_res, 1) << "the resolution waits";

    // The session flag is cleared before this apply, so vsync staying at 0 is due to the range
    // check and not to the netplay hold-back.
    w.vsync = 3;  // out of range: ignored
    g_psx_netplay_session_active = 0;
    apply(w);
    EXPECT_EQ(g_video_vsync, 0);
}

TEST_F(HostVideo, ASaveThatFailsKeepsTheChangeLiveAndSaysSo) {
    {
        // The inner scope closes the stream, so the text is on disk before apply tries to read and
        // save the file.
        std::ofstream f(path);
        f << "video = 3\n";  // a table name holding a number: the reader throws
    }
    PsxHostVideoSettings w = now;
    w.vsync = 2;
    apply(w);
    EXPECT_EQ(g_video_vsync, 2) << "the change stays live";
    EXPECT_NE(out.find("vessik: video settings not saved: "), std::string::npos) << out;
    // The failed save must be visible in three places: the printed line, this query and the timing
    // JSON.
    EXPECT_EQ(psx_video_settings_saved(), 0);
    char timing[4096];
    psx_display_timing_json(timing, sizeof timing);
    EXPECT_NE(std::string(timing).find("\"saved\":false"), std::string::npos) << timing;
    std::ifstream f(path);
    std::string first;
    std::getline(f, first);
    EXPECT_EQ(first, "video = 3") << "the player's file is left as it was";
}
