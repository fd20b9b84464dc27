// Pictures of the 24-bit and interlaced display modes as the player sees them in the game's window.
// The whirlkart program boots a test disc whose program puts up one still picture
// (tests/guest/programs/vk_picture.c): once headless with the software renderer, capturing a frame
// long after the picture is complete (the display area of the software rasteriser's VRAM), and
// once in a 640 x 480 window at 1x, whose image on the X server must be that frame scaled into the
// window's 4:3 area: pixel for pixel in the Vulkan window, at sample points in the software, OpenGL
// and Vulkan windows alike. In 24-bit mode every presenter leaves the last columns of the picture
// black (the trailing margin, 8 by default).
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "runtime/platform/process.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window_reader.h"

namespace fs = std::filesystem;

namespace {

using xwin::Image;
using xwin::XWindowReader;

constexpr int kTrailingMargin = 8;

// A copy of the program in a folder of its own with the player's settings beside it, and a
// command that runs it on the picture's disc, its log beside it.
struct Install {
    TempDir dir{"vessik-vk-picture"};
    fs::path exe = dir.path() / "whirlkart";
    std::string disc;
    Install(const std::string& picture, const std::string& renderer) : disc(std::string(EDGE_DISCS_DIR) + "/" + picture) {
        link_or_copy(WHIRLKART_EXE, exe);
        dir.write("settings.toml",
                  "[video]\nrenderer = \"" + renderer + "\"\nwindow_width = 640\ninternal_resolution = \"1x\"\n");
    }
    std::string command(const std::string& args, const std::string& env) const {
        const std::string name = fs::path(disc).filename().string();
        return "cd " + shell_quoted(dir.path().string()) + " && exec env " + env + " " + shell_quoted(exe.string()) +
               " --no-launcher --bios " + shell_quoted(VESBIOS_IMAGE_FILE) + " --game " +
               shell_quoted(disc + "/game.toml") + " --disc " + shell_quoted(disc + "/" + name + ".iso") + " " + args +
               " > run.out 2> run.err";
    }
    std::string log() const { return read_file(dir / "run.out") + read_file(dir / "run.err"); }
};

// Frame 120 of a headless software run: the display area of its VRAM.
Image software_frame(const std::string& picture) {
    const Install headless(picture, "software");
    const TempDir out{"vessik-vk-picture-capture"};
    const int status = std::system(
        headless.command("--headless --capture-format ppm --capture-out " + shell_quoted(out.path().string()) +
                             " --capture-from 120 --capture-to 120", "-u DISPLAY")
            .c_str());
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << headless.log();
    return xwin::image_from_ppm(read_file(out / "frame_000120.ppm"));
}

// The window pixels that differ from `frame` scaled into the 640 x 480 window (its 4:3 area is
// the whole window), the first of them described in `first`.
long mismatches(const Image& window, const Image& frame, bool depth24, std::string* first) {
    long bad = 0;
    for (int y = 0; y < window.h; ++y)
        for (int x = 0; x < window.w; ++x) {
            const int fx = x * frame.w / window.w, fy = y * frame.h / window.h;
            static const uint8_t black[3] = {0, 0, 0};
            const uint8_t* want = depth24 && fx >= frame.w - kTrailingMargin ? black : frame.at(fx, fy);
            const uint8_t* got = window.at(x, y);
            if (got[0] == want[0] && got[1] == want[1] && got[2] == want[2]) continue;
            if (bad++ == 0) {
                char text[128];
                std::snprintf(text, sizeof text, "first at window (%d, %d): %d %d %d, the frame's (%d, %d) %d %d %d", x,
                              y, got[0], got[1], got[2], fx, fy, want[0], want[1], want[2]);
                *first = text;
            }
        }
    return bad;
}

// Runs the picture's disc in a 640 x 480 window of `renderer` and reads the window through `x` until
// `shows` accepts its image (what the program presented since its window was cleared), for up to
// 90 s; checks that the renderer asked for is the one that ran. The software frame is captured
// meanwhile into `frame`.
void read_window(XWindowReader& x, const std::string& picture, const std::string& renderer, Image* frame,
                 const std::function<bool(const Image&)>& shows) {
    Install windowed(picture, renderer);
    const std::string title = "vessik picture " + picture + " " + renderer + " " + std::to_string(::getpid());
    PlatformSpawnOptions o;
    o.argv = {"sh", "-c",
              windowed.command("--renderer " + renderer + " --window-title " + shell_quoted(title),
                               "SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1")};
    std::string error;
    std::unique_ptr<PlatformProcess, void (*)(PlatformProcess*)> run(platform_process_spawn(o, &error),
                                                                    platform_process_destroy);
    ASSERT_NE(run, nullptr) << error;
    *frame = software_frame(picture);
    bool shown = false;
    x.read_until(
        title, [&](const Image& img) { return shown = img.w == 640 && img.h == 480 && shows(img); },
        std::chrono::steady_clock::now() + std::chrono::seconds(90),
        [&] {
            int code = 0;
            return platform_process_try_wait(run.get(), &code) == 0;
        });
    run.reset();  // ends the run
    const std::string log = windowed.log();
    EXPECT_TRUE(shown) << log;
    const std::string ran = renderer == "software" ? "vessik: renderer backend requested: software"
                                                   : "vessik: renderer = " + renderer + " (" + renderer + ")";
    EXPECT_NE(log.find(ran), std::string::npos) << log;
    EXPECT_EQ(log.find("falling back"), std::string::npos) << log;
}

// The picture's Vulkan window, read through `x`, shows the software frame: `frame_w` x `frame_h`,
// 24-bit or not.
void expect_window_shows_the_software_frame(XWindowReader& x, const std::string& picture, int frame_w, int frame_h,
                                            bool depth24) {
    Image frame;
    long bad = -1;
    std::string first = "no window image";
    read_window(x, picture, "vulkan", &frame, [&](const Image& img) {
        if (frame.w != frame_w || frame.h != frame_h) return false;
        bad = mismatches(img, frame, depth24, &first);
        return bad == 0;
    });
    EXPECT_EQ(frame.w, frame_w);
    EXPECT_EQ(frame.h, frame_h);
    EXPECT_EQ(bad, 0) << first;
}

// A pixel of the window (640 x 480, the frame's pixel (fx, fy) at 2x) against the frame's, each
// channel within `slack` (an OpenGL window filters where it scales).
bool window_pixel_is(const Image& window, const Image& frame, int fx, int fy, int slack, std::string* seen) {
    const uint8_t* got = window.at(2 * fx + 1, 2 * fy + 1);
    const uint8_t* want = frame.at(fx, fy);
    for (int c = 0; c < 3; ++c)
        if (std::abs(int(got[c]) - int(want[c])) > slack) {
            char text[128];
            std::snprintf(text, sizeof text, "frame (%d, %d): the window shows %d %d %d, the frame %d %d %d", fx, fy,
                          got[0], got[1], got[2], want[0], want[1], want[2]);
            *seen = text;
            return false;
        }
    return true;
}

// Picture 4 in the window of `renderer`: the 16 x 16 block at (176, 0), the columns 176..191 below
// it and right of x 192, all stored while the display still showed 15-bit colour, and the part left
// of x 176 stored after it turned 24-bit, show as the software frame has them (up to the trailing
// margin).
void expect_every_transfer_in_the_window(XWindowReader& x, const std::string& renderer) {
    struct Sample {
        const char* what;
        int x, y, slack;
    };
    const Sample samples[] = {
        {"the block", 184, 8, 0},          {"the block's corner", 177, 1, 0},
        {"columns 176..191", 184, 120, 8}, {"right of the block", 250, 8, 8},
        {"right of x 192", 300, 200, 8},   {"the last column shown", 311, 100, 8},
        {"left of x 176", 90, 120, 8},
    };
    Image frame;
    std::string seen = "no window image";
    read_window(x, "vk_picture_4", renderer, &frame, [&](const Image& img) {
        if (frame.w != 320 || frame.h != 240) return false;
        seen.clear();
        for (const Sample& s : samples)
            if (!window_pixel_is(img, frame, s.x, s.y, s.slack, &seen)) {
                seen = std::string(s.what) + ", " + seen;
                return false;
            }
        return true;
    });
    ASSERT_EQ(frame.w, 320);
    ASSERT_EQ(frame.h, 240);
    const uint8_t* block = frame.at(184, 8);
    EXPECT_EQ(block[0] << 16 | block[1] << 8 | block[2], 0xF0C030) << "the captured frame shows the block";
    EXPECT_TRUE(seen.empty()) << seen;
}

// One connection to the X server for all of a test's windows: a second one, opened between two
// windows while the suite loads the server, can be refused.
class VkPicture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
        ASSERT_TRUE(x.ok()) << "cannot open the X display";
    }
    XWindowReader x;
};
using VkScanout24 = VkPicture;
using VkInterlacedPlacement = VkPicture;
using Window24AfterTransfer = VkPicture;

// A 24-bit picture put up by CPU-to-VRAM transfers, the last of them a 16 x 16 block at display
// (176, 0): the window shows every transfer, the last one too.
TEST_F(VkScanout24, EveryTransferReachesTheWindow) {
    expect_window_shows_the_software_frame(x, "vk_picture_1", 320, 240, true);
}

// 640 x 480 interlaced pictures, 15-bit and 24-bit: the display area fills the window from its
// top-left corner to its bottom-right one, no line lower and no column cut.
TEST_F(VkInterlacedPlacement, DisplayAreaFillsTheWindow) {
    {
        SCOPED_TRACE("15-bit");
        expect_window_shows_the_software_frame(x, "vk_picture_2", 640, 480, false);
    }
    {
        SCOPED_TRACE("24-bit");
        expect_window_shows_the_software_frame(x, "vk_picture_3", 640, 480, true);
    }
}

// A 24-bit picture whose pieces were stored before and after the display turned 24-bit: each window
// shows every pixel the transfers stored, not only those right of the last one's span.
TEST_F(Window24AfterTransfer, SoftwareWindowShowsEveryTransfer) { expect_every_transfer_in_the_window(x, "software"); }
TEST_F(Window24AfterTransfer, OpenGlWindowShowsEveryTransfer) { expect_every_transfer_in_the_window(x, "opengl"); }
TEST_F(Window24AfterTransfer, VulkanWindowShowsEveryTransfer) { expect_every_transfer_in_the_window(x, "vulkan"); }

}  // namespace
