// A guest program drawn end to end by the OpenGL renderer: guest_run runs the first frame drawn by
// DMA (tests/guest/programs/gpu_first_frame.c, every primitive family, a copy and a read-back that
// the program checks itself) as a capture run under the software renderer and under OpenGL, and the
// last captured frame and the VRAM left at the end must agree.
//
// The program turns the console's dithering on, which the OpenGL renderer honours and the software
// rasteriser does not: on top of the rule of the scene comparison (a pixel may show what the
// software copy has one pixel over, Gouraud colours up to 2 apart) a pixel may differ by one more
// level. Outside the drawn area (the texture, its CLUT, the rest of VRAM) both are exact.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "tests/gpu/vram_images.h"
#include "tests/support/test_files.h"

using namespace vram_test;

namespace {

struct GuestRun {
    int code = -1;
    std::string err;
    Vram vram;
    Vram frame;  // 320 x 240 display words (5-bit channels, no mask bit)
};

GuestRun run_guest(const std::filesystem::path& dir, const std::string& renderer) {
    GuestRun r;
    const std::filesystem::path frames = dir / renderer, vram = dir / (renderer + ".vram"), err = dir / (renderer + ".err");
    const std::string cmd = shell_quoted(GUEST_RUN_BIN) + " " + shell_quoted(GUEST_FIRST_FRAME_BIN) + " --renderer " +
                            renderer + " --capture-out " + shell_quoted(frames.string()) + " --capture-to 2 --vram-out " +
                            shell_quoted(vram.string()) + " >/dev/null 2>" + shell_quoted(err.string());
    const int status = std::system(cmd.c_str());
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    r.err = read_file(err);
    const std::vector<uint8_t> bytes = read_bytes(vram);
    if (bytes.size() == size_t{kW} * kH * 2) {
        r.vram.resize(size_t{kW} * kH);
        for (size_t i = 0; i < r.vram.size(); ++i) r.vram[i] = uint16_t(bytes[2 * i] | bytes[2 * i + 1] << 8);
    }
    int w = 0, h = 0, channels = 0;
    if (stbi_uc* rgb = stbi_load((frames / "frame_000002.png").string().c_str(), &w, &h, &channels, 3)) {
        if (w == 320 && h == 240) {
            r.frame.resize(size_t(w) * h);
            for (size_t i = 0; i < r.frame.size(); ++i)
                r.frame[i] = uint16_t(rgb[3 * i] >> 3 | (rgb[3 * i + 1] >> 3) << 5 | (rgb[3 * i + 2] >> 3) << 10);
        }
        stbi_image_free(rgb);
    }
    return r;
}

// "" when every differing word of the drawn area is a near miss and nothing outside it differs.
std::string disagreement(const Vram& got, const Vram& want, int width, int height, int drawn_w, int drawn_h) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (got[i] == want[i]) continue;
            const bool drawn = x < drawn_w && y < drawn_h;
            if (!drawn || !near_miss(got.data(), want.data(), width, width, height, x, y, 3))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): OpenGL " + std::to_string(got[i]) +
                       ", software " + std::to_string(want[i]) + (drawn ? "" : " outside the drawn area");
        }
    return "";
}

TEST(GlGuest, FirstFrameUnderSoftwareAndOpenGlAgree) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh runs under Xvfb)";
    TempDir dir;
    const GuestRun sw = run_guest(dir.path(), "software");
    const GuestRun gl = run_guest(dir.path(), "opengl");
    ASSERT_EQ(sw.code, 0) << sw.err;
    ASSERT_EQ(gl.code, 0) << gl.err;
    EXPECT_EQ(gl.err.find("drawing in software"), std::string::npos) << gl.err;
    ASSERT_EQ(sw.vram.size(), size_t{kW} * kH);
    ASSERT_EQ(gl.vram.size(), sw.vram.size()) << "the OpenGL run wrote its VRAM";
    ASSERT_FALSE(sw.frame.empty());
    ASSERT_FALSE(gl.frame.empty()) << "the OpenGL run reached the third frame: its own checks passed";
    EXPECT_NE(gl.vram, sw.vram) << "OpenGL drew (dithering alone differs)";
    EXPECT_EQ(disagreement(gl.vram, sw.vram, kW, kH, 320, 240), "") << "VRAM";
    EXPECT_EQ(disagreement(gl.frame, sw.frame, 320, 240, 320, 240), "") << "frame";
}

}  // namespace
