// Render passes in a booted run: stereo_boot_run boots a disc through the built-in BIOS whose program
// (tests/guest/programs/render_pass_stereo.S) draws a grey picture with a square in the middle
// every frame, in a window through the OpenGL renderer and the runtime's frame callback. With
// stereo pairs asked for at every frame the X server's image of the window must show the two eyes
// side by side (the right eye's square blue, the left eye's red); without them the one picture.
// Either way the machine must end the 60 frames with the same RAM and VRAM: the passes leave no
// trace in the guest.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include <unistd.h>

#include "runtime/platform/process.h"
#include "tests/support/test_files.h"
#include "tests/support/x_window_reader.h"

namespace {

using xwin::Image;
using xwin::XWindowReader;

enum Colour { kOther, kBlack, kGrey, kRed, kBlue };

Colour colour_at(const Image& img, int x, int y) {
    const uint8_t* p = img.at(x, y);
    const int r = p[0], g = p[1], b = p[2];
    if (r < 12 && g < 12 && b < 12) return kBlack;
    if (r > 200 && g < 60 && b < 60) return kRed;
    if (b > 200 && r < 60 && g < 60) return kBlue;
    if (r > 30 && r < 80 && std::abs(r - g) < 12 && std::abs(r - b) < 12) return kGrey;
    return kOther;
}

struct BootRun {
    TempDir dir{"vessik-stereo-boot"};
    std::string title;
    std::unique_ptr<PlatformProcess, void (*)(PlatformProcess*)> process{nullptr, platform_process_destroy};

    BootRun(bool stereo, std::string* error) {
        title = std::string("vessik stereo boot ") + (stereo ? "pairs " : "plain ") + std::to_string(::getpid());
        PlatformSpawnOptions o;
        o.argv = {"sh", "-c",
                  "exec env SDL_AUDIODRIVER=dummy LP_NUM_THREADS=1 " + shell_quoted(STEREO_BOOT_RUN) + " " +
                      shell_quoted(VESBIOS_IMAGE_FILE) + " " + shell_quoted(STEREO_DISC_ISO) + " " +
                      shell_quoted(title) + (stereo ? " --stereo" : "") + " > " +
                      shell_quoted((dir / "run.out").string()) + " 2> " + shell_quoted((dir / "run.err").string())};
        process.reset(platform_process_spawn(o, error));
    }
    std::string out() const { return read_file(dir / "run.out"); }
    std::string log() const { return out() + read_file(dir / "run.err"); }
    // The report line once the 60 frames are done; empty when the run ended or did not get there.
    std::string report(std::chrono::steady_clock::time_point give_up) const {
        while (std::chrono::steady_clock::now() < give_up) {
            const std::string o = out();
            if (const size_t at = o.find("stereo_boot_run: frames="); at != std::string::npos && o.find('\n', at) != std::string::npos)
                return o.substr(at, o.find('\n', at) - at);
            int code = 0;
            if (platform_process_try_wait(process.get(), &code) != 0) return {};
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return {};
    }
};

std::string field(const std::string& report, const std::string& name) {
    const size_t at = report.find(" " + name + "=");
    if (at == std::string::npos) return {};
    const size_t from = at + name.size() + 2;
    return report.substr(from, report.find(' ', from) - from);
}

// The side-by-side box of a 4:3 picture's two eyes (8:3), fitted into the window and centred.
struct Box {
    int x, y, w, h;
};
Box pair_box(int W, int H) {
    const int o = W * 3 / 8;
    if (H < o) {
        const int m = H * 8 / 3;
        return {(W - m) / 2, 0, m, H};
    }
    return {0, (H - o) / 2, W, o};
}

// What an eye's picture holds at its centre and near its corner, in an area of the window.
struct Eye {
    Colour centre, corner;
};
Eye eye_in(const Image& img, int x, int y, int w, int h) {
    return {colour_at(img, x + w / 2, y + h / 2), colour_at(img, x + w / 10, y + h / 10)};
}

TEST(RenderPassBoot, AStereoSpanOfABootedProgramShowsBothEyesAndLeavesNoTrace) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    XWindowReader x;
    ASSERT_TRUE(x.ok()) << "cannot open the X display";
    std::string error;
    BootRun pairs(true, &error);
    ASSERT_NE(pairs.process, nullptr) << error;
    BootRun plain(false, &error);
    ASSERT_NE(plain.process, nullptr) << error;

    // A loaded machine boots slowly: 70 s for both runs to finish their frames.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(70);
    const std::string with = pairs.report(give_up), without = plain.report(give_up);
    ASSERT_FALSE(with.empty()) << pairs.log();
    ASSERT_FALSE(without.empty()) << plain.log();
    EXPECT_EQ(field(with, "frames"), "60") << with;
    EXPECT_EQ(field(without, "frames"), "60") << without;
    EXPECT_NE(field(with, "pairs"), "0") << with;
    EXPECT_EQ(field(with, "failed"), "0") << with;
    EXPECT_EQ(field(without, "pairs"), "0") << without;
    EXPECT_EQ(field(with, "ram"), field(without, "ram")) << "the passes changed guest RAM\n" << with << "\n" << without;
    EXPECT_EQ(field(with, "vram"), field(without, "vram")) << "the passes changed VRAM\n" << with << "\n" << without;

    // Each window is read until its program has presented the whole picture into it again with
    // nothing above it, for up to 20 s.
    struct Seen {
        Eye left{}, right{}, whole{};
        bool got = false;
    };
    const auto read_window = [&](const BootRun& run, bool stereo) {
        Seen s;
        x.read_until(
            run.title,
            [&](const Image& img) {
                const Box b = stereo ? pair_box(img.w, img.h) : Box{};
                if (stereo) {
                    s.left = eye_in(img, b.x, b.y, b.w / 2, b.h);
                    s.right = eye_in(img, b.x + b.w / 2, b.y, b.w - b.w / 2, b.h);
                    s.got = s.left.centre == kRed && s.right.centre == kBlue && s.left.corner == kGrey &&
                            s.right.corner == kGrey;
                } else {
                    const int aw = std::min(img.w, img.h * 4 / 3), ah = aw * 3 / 4;
                    s.whole = eye_in(img, (img.w - aw) / 2, (img.h - ah) / 2, aw, ah);
                    s.got = s.whole.centre == kRed && s.whole.corner == kGrey;
                }
                return s.got;
            },
            std::chrono::steady_clock::now() + std::chrono::seconds(20));
        return s;
    };
    const Seen stereo = read_window(pairs, true), single = read_window(plain, false);
    EXPECT_TRUE(stereo.got) << "left centre " << stereo.left.centre << " corner " << stereo.left.corner
                            << ", right centre " << stereo.right.centre << " corner " << stereo.right.corner << "\n"
                            << pairs.log();
    EXPECT_TRUE(single.got) << "centre " << single.whole.centre << " corner " << single.whole.corner << "\n"
                            << plain.log();
}

}  // namespace
