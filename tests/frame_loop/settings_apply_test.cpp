// The player's frame-loop settings reach the frame loop. Vsync as the player sees it: the whirlkart
// program in a window (under Xvfb) on a 60 Hz panel, its settings.toml beside it, logs how the
// frame cadence is kept; the environment's PSX_VSYNC has the last word. Then, in this process, a
// change while the window is open reaches the presenter at once and the other switches take the
// values given.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <SDL.h>

#include "runtime/host/frame_gate.h"
#include "runtime/host/present_cadence.h"
#include "runtime/platform/process.h"
#include "tests/support/test_files.h"

namespace {

constexpr const char* kDriverVsync = "vessik: present cadence: driver vsync (60.0 Hz panel; wall-clock cap 16.6667 ms/frame)\n";
constexpr const char* kWallClock = "vessik: present cadence: wall-clock pacer (16.6667 ms/frame)\n";

TEST(SettingsApply, PlayersVsyncDecidesThePresentCadence) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    struct Case {
        const char* settings;  // [video] lines of settings.toml
        const char* env;       // PSX_VSYNC, null for unset
        const char* cadence;
    };
    const Case cases[] = {
        {"", nullptr, kDriverVsync},  // vsync is on by default
        {"vsync = \"off\"\n", nullptr, kWallClock},
        {"vsync = \"on\"\n", nullptr, kDriverVsync},
        {"vsync = \"on\"\n", "0", kWallClock},
        {"vsync = \"off\"\n", "1", kDriverVsync},
    };
    // The runs go at the same time, each in a folder of its own.
    struct Run {
        TempDir dir{"vessik-settings-apply"};
        std::unique_ptr<PlatformProcess, void (*)(PlatformProcess*)> process{nullptr, platform_process_destroy};
    };
    std::vector<Run> runs(std::size(cases));
    for (size_t k = 0; k < runs.size(); ++k) {
        const Case& c = cases[k];
        const TempDir& dir = runs[k].dir;
        const auto exe = dir / "whirlkart";
        link_or_copy(WHIRLKART_EXE, exe);
        dir.write("settings.toml", std::string("[video]\nrenderer = \"software\"\n") + c.settings);
        // The built-in BIOS waits for a disc in its shell; the benchmark window ends the run.
        const std::string env = std::string("SDL_AUDIODRIVER=dummy PSX_HOST_REFRESH_HZ=60 PSX_RUNTIME_PERF_DIAG=1 ") +
                                "PSX_BENCH_WINDOW=1:3 PSX_BENCH_EXIT=1" + (c.env ? std::string(" PSX_VSYNC=") + c.env : "");
        PlatformSpawnOptions o;
        o.argv = {"sh", "-c",
                  "cd " + shell_quoted(dir.path().string()) + " && exec env -u PSX_VSYNC " + env + " " +
                      shell_quoted(exe.string()) + " --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) +
                      " > run.out 2> run.err"};
        std::string error;
        runs[k].process.reset(platform_process_spawn(o, &error));
        ASSERT_NE(runs[k].process, nullptr) << error;
    }
    for (size_t k = 0; k < runs.size(); ++k) {
        const Case& c = cases[k];
        SCOPED_TRACE(std::string(c.settings) + " PSX_VSYNC=" + (c.env ? c.env : "(unset)"));
        const int code = platform_process_wait(runs[k].process.get());
        const std::string out = read_file(runs[k].dir / "run.out"), err = read_file(runs[k].dir / "run.err");
        EXPECT_EQ(code, 0) << err;
        EXPECT_NE(out.find(c.cadence), std::string::npos) << out << err;
    }
}

// With the window open, a vsync change applies the swap interval again and logs the cadence; the
// same vsync again does nothing. The late pad read and FMV skipping take the values given.
TEST(SettingsApply, ChangesReachTheOpenWindow) {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) GTEST_SKIP() << "no video display: " << SDL_GetError();
    SDL_Window* saved = sdl_window;
    sdl_window = SDL_CreateWindow("vessik settings apply test", 0, 0, 640, 480, SDL_WINDOW_HIDDEN);
    ASSERT_NE(sdl_window, nullptr) << SDL_GetError();
    g_host_refresh_hz = 60.0;
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 60.0;
    frame_apply_player_settings(true, 1, false);
    struct Case {
        bool low_latency;
        int vsync;
        bool fmv_skip;
        const char* logged;  // the cadence line, null when nothing is logged
    };
    const Case cases[] = {
        {false, 0, true, kWallClock},
        {true, 0, false, nullptr},
        {true, 1, false, kDriverVsync},
        {false, 1, true, nullptr},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        frame_apply_player_settings(c.low_latency, c.vsync, c.fmv_skip);
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out, c.logged ? c.logged : "") << c.vsync;
        EXPECT_EQ(g_video_vsync, c.vsync);
        EXPECT_EQ(present_effective_swap_interval(), c.vsync);
        EXPECT_EQ(g_low_latency_input, c.low_latency ? 1 : 0);
        EXPECT_EQ(g_auto_skip_fmv, c.fmv_skip ? 1 : 0);
    }
    frame_apply_player_settings(true, 1, false);
    SDL_DestroyWindow(sdl_window);
    sdl_window = saved;
    g_host_refresh_hz = 0;
    g_guest_frame_period_ms = g_frame_period_ms = 1000.0 / 59.94;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
