// The picture as the player sees it at each internal resolution. The whirlkart program boots a test
// disc whose program draws one still picture (tests/guest/programs/present_still.c): once headless
// with a capture of a frame, and once in a window for each of 1x, 2x, 4x and 8x (more than the
// software renderer draws at), set as the player sets it ([video] internal_resolution in
// settings.toml, the software renderer), and for 1x and 4x with the OpenGL renderer. The X server's image of each window must be the captured
// frame scaled to the window's 4:3 area, black outside.
// The windowed runs go at the same time and are ended by the test once their picture has matched.
#include <gtest/gtest.h>

#include <unistd.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "runtime/platform/process.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window_reader.h"

namespace fs = std::filesystem;

namespace {

using xwin::Image;
using xwin::XWindowReader;

// A copy of the program in a folder of its own, with the player's settings beside it.
struct Install {
    TempDir dir{"vessik-scale"};
    fs::path exe = dir.path() / "whirlkart";
    explicit Install(const std::string& settings) {
        link_or_copy(WHIRLKART_EXE, exe);
        dir.write("settings.toml", settings);
    }
    // A shell command that runs the program on the test disc in its folder, its log beside it.
    std::string command(const std::string& args, const std::string& env = "") const {
        return "cd " + shell_quoted(dir.path().string()) + " && exec env " + env + " " + shell_quoted(exe.string()) +
               " --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
               shell_quoted(std::string(PRESENT_DISC_DIR) + "/game.toml") + " --disc " +
               shell_quoted(std::string(PRESENT_DISC_DIR) + "/hello.iso") + " " + args +
               " > run.out 2> run.err";
    }
    std::string log() const { return read_file(dir / "run.out") + read_file(dir / "run.err"); }
};

// The windows are compared with the capture pixel for pixel, so they scale without smoothing (the
// player's default smooths).
std::string settings_for(const std::string& renderer, const std::string& resolution) {
    return "[video]\nrenderer = \"" + renderer + "\"\nwindow_width = 960\ninternal_resolution = \"" + resolution +
           "\"\nantialiasing = false\n";
}

bool near(const uint8_t* a, const uint8_t* b) {
    for (int i = 0; i < 3; ++i)
        if (std::abs(int(a[i]) - int(b[i])) > 8) return false;
    return true;
}

// Window pixels that differ from the frame scaled into the window's centred 4:3 area (black
// outside it). Scaling may round an edge either way by up to one pixel of the frame, so a pixel
// matches when it has the colour of the frame's pixel under it or of one of that pixel's
// neighbours.
struct Comparison {
    long mismatches = 0;
    std::string first;
};

// `blended`: a downscaling filter may also mix the colours around the frame's pixel, so a pixel
// matches too when each channel lies within those of its 3 x 3 neighbourhood.
Comparison compare(const Image& window, const Image& frame, bool blended) {
    Comparison c;
    const int aw = std::min(window.w, window.h * 4 / 3), ah = aw * 3 / 4;
    const int ax = (window.w - aw) / 2, ay = (window.h - ah) / 2;
    static const uint8_t black[3] = {0, 0, 0};
    for (int y = 0; y < window.h; ++y)
        for (int x = 0; x < window.w; ++x) {
            const uint8_t* got = window.at(x, y);
            bool ok = false;
            if (x < ax || x >= ax + aw || y < ay || y >= ay + ah) {
                ok = near(got, black);
            } else {
                const int fx = int(int64_t(x - ax) * frame.w / aw), fy = int(int64_t(y - ay) * frame.h / ah);
                for (int dy = -1; dy <= 1 && !ok; ++dy)
                    for (int dx = -1; dx <= 1 && !ok; ++dx) {
                        const int sx = std::clamp(fx + dx, 0, frame.w - 1), sy = std::clamp(fy + dy, 0, frame.h - 1);
                        ok = near(got, frame.at(sx, sy));
                    }
                if (!ok && blended) {
                    ok = true;
                    for (int ch = 0; ch < 3 && ok; ++ch) {
                        int lo = 255, hi = 0;
                        for (int dy = -1; dy <= 1; ++dy)
                            for (int dx = -1; dx <= 1; ++dx) {
                                const int v = frame.at(std::clamp(fx + dx, 0, frame.w - 1),
                                                       std::clamp(fy + dy, 0, frame.h - 1))[ch];
                                lo = std::min(lo, v);
                                hi = std::max(hi, v);
                            }
                        ok = got[ch] + 8 >= lo && got[ch] <= hi + 8;
                    }
                }
            }
            if (!ok && c.mismatches++ == 0) {
                char text[96];
                std::snprintf(text, sizeof text, "first at (%d, %d): %d %d %d", x, y, got[0], got[1], got[2]);
                c.first = text;
            }
        }
    return c;
}

struct WindowRun {
    std::string resolution;
    std::unique_ptr<Install> install;
    std::string title;
    // Killed with the run's end, also when the test stops early.
    std::unique_ptr<PlatformProcess, void (*)(PlatformProcess*)> process{nullptr, platform_process_destroy};
    bool matched = false;
    Comparison last;
    int last_w = 0, last_h = 0;
};

// Each window, run with the renderer at each resolution, must show the headless software capture
// of the same frame; `presented_line` must be in each run's log. A window is read every `poll_ms`.
void check_windows(const std::string& renderer, const std::vector<const char*>& resolutions,
                   const std::string& presented_line, int poll_ms, bool blended, const std::string& args = "") {
    XWindowReader x;
    ASSERT_TRUE(x.ok()) << "cannot open the X display";

    // The windowed runs start first, so that they boot while the headless capture is made.
    std::vector<WindowRun> runs;
    for (const char* r : resolutions) {
        WindowRun run;
        run.resolution = r;
        run.install = std::make_unique<Install>(settings_for(renderer, r));
        run.title = "vessik present " + renderer + " " + run.resolution + " " + std::to_string(::getpid());
        PlatformSpawnOptions o;
        o.argv = {"sh", "-c", run.install->command(args + "--window-title " + shell_quoted(run.title), "SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1")};
        std::string error;
        run.process.reset(platform_process_spawn(o, &error));
        ASSERT_NE(run.process, nullptr) << error;
        runs.push_back(std::move(run));
    }

    // The headless capture of a frame well after the picture is drawn.
    constexpr int kFrame = 150;
    Install headless(settings_for("software", "1x"));
    const TempDir out{"vessik-scale-capture"};
    const int status = std::system(
        headless
            .command("--headless --capture-format ppm --capture-out " + shell_quoted(out.path().string()) +
                         " --capture-from " + std::to_string(kFrame) + " --capture-to " + std::to_string(kFrame),
                     "-u DISPLAY")
            .c_str());
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << headless.log();
    char name[32];
    std::snprintf(name, sizeof name, "frame_%06d.ppm", kFrame);
    const Image frame = xwin::image_from_ppm(read_file(out / name));
    ASSERT_EQ(frame.w, 320) << headless.log();
    ASSERT_EQ(frame.h, 240);

    // Each window in turn is read until the program has presented into it again (the X server
    // keeps no image of a covered part). Each window must have matched within 120 s of the start (a
    // loaded machine boots slowly), and a window checked later still gets 20 s of its own.
    const auto boot_deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (WindowRun& run : runs) {
        const auto give_up = std::max(boot_deadline, std::chrono::steady_clock::now() + std::chrono::seconds(20));
        run.matched = x.read_until(
            run.title,
            [&](const Image& img) {
                run.last = compare(img, frame, blended);
                run.last_w = img.w;
                run.last_h = img.h;
                // A few pixels may differ where the letterbox area's edge is rounded.
                return run.last.mismatches <= long(img.w) * img.h / 500;
            },
            give_up,
            [&] {
                int code = 0;
                return platform_process_try_wait(run.process.get(), &code) == 0;  // ended: reported below
            },
            std::chrono::milliseconds(poll_ms));
    }
    for (WindowRun& run : runs) {
        run.process.reset();  // kills a run that still goes
        const std::string log = run.install->log();
        EXPECT_TRUE(run.matched) << run.resolution << ": " << run.last.mismatches << " of " << run.last_w << " x "
                                 << run.last_h << " window pixels differ from the capture, " << run.last.first
                                 << "\n" << log;
        EXPECT_NE(log.find(presented_line), std::string::npos) << run.resolution << ":\n" << log;
        EXPECT_EQ(log.find("falling back"), std::string::npos) << run.resolution << ":\n" << log;
    }
}

TEST(PresentScale, WindowShowsTheWholePictureAtEachInternalResolution) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    // 8x: above the software maximum.
    check_windows("software", {"1x", "2x", "4x", "8x"}, "vessik: renderer backend requested: software", 100, false);
}

// The OpenGL renderer draws the picture into its surface at the internal resolution and presents
// it from there: the window holds the same picture as the software capture (at 4x resolved by
// area, which blends the picture's edges). Its rasteriser here runs on the CPU, so frames take
// longer.
TEST(PresentScale, OpenGlWindowShowsThePictureFromItsSurface) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    check_windows("opengl", {"1x", "4x"}, "vessik: renderer = opengl (opengl)", 250, true);
}

// The Vulkan renderer presents the VRAM image through its swapchain (lavapipe on the X server
// here): the window holds the software capture's picture, at 1x and 4x, and the session never
// falls back to software. The test disc's launcher does not offer Vulkan, so the command line
// asks for it.
TEST(PresentScale, VulkanWindowShowsThePictureFromItsVramImage) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    check_windows("vulkan", {"1x", "4x"}, "vessik: renderer = vulkan (vulkan)", 250, true, "--renderer vulkan ");
}

}  // namespace
