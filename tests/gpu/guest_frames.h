// guest_frames.h — a guest program drawn end to end by a chosen renderer: guest_run runs it as a
// capture run to its third frame and writes the VRAM it left, and the renderers' tests compare the
// frame and the VRAM with the software run's.
#pragma once

#include <gtest/gtest.h>
#include <stb_image.h>

#include <filesystem>
#include <string>
#include <sys/wait.h>

#include "tests/gpu/vram_images.h"
#include "tests/support/test_files.h"

namespace guest_frames {

using vram_test::kH;
using vram_test::kW;
using vram_test::Vram;

struct GuestRun {
    int code = -1;
    std::string err;
    Vram vram;
    Vram frame;  // 320 x 240 display words (5-bit channels, no mask bit)
};

// Runs `image` through `guest_run` with `renderer` ("software", "opengl" or "vulkan"), its files in
// `dir`.
inline GuestRun run_guest(const std::string& guest_run, const std::string& image, const std::filesystem::path& dir,
                          const std::string& renderer) {
    GuestRun r;
    const std::filesystem::path frames = dir / renderer, vram = dir / (renderer + ".vram"),
                                err = dir / (renderer + ".err");
    const std::string cmd = shell_quoted(guest_run) + " " + shell_quoted(image) + " --renderer " + renderer +
                            " --capture-out " + shell_quoted(frames.string()) + " --capture-to 2 --vram-out " +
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

// "" when every differing word inside the drawn area (drawn_w x drawn_h from the corner) is a near
// miss within `gap` and nothing outside it differs; else where and how.
inline std::string disagreement(const Vram& got, const Vram& want, int width, int height, int drawn_w, int drawn_h,
                                int gap) {
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const size_t i = size_t(y) * width + x;
            if (got[i] == want[i]) continue;
            const bool drawn = x < drawn_w && y < drawn_h;
            if (!drawn || !vram_test::near_miss(got.data(), want.data(), width, width, height, x, y, gap))
                return "(" + std::to_string(x) + ", " + std::to_string(y) + "): got " + std::to_string(got[i]) +
                       ", software " + std::to_string(want[i]) + (drawn ? "" : " outside the drawn area");
        }
    return "";
}

// The program `image` under software and under `renderer` (named `label` in messages): both end with
// code 0 and reach the third frame, the renderer really draws (no fallback), and its VRAM and frame
// agree with software's within `gap` inside the drawn 320 x 240, exactly outside it. The renderer's
// run is returned for further checks.
inline GuestRun expect_agrees_with_software(const std::string& guest_run, const std::string& image,
                                            const std::string& renderer, const std::string& label, int gap,
                                            GuestRun* software = nullptr) {
    TempDir dir;
    const GuestRun sw = run_guest(guest_run, image, dir.path(), "software");
    const GuestRun r = run_guest(guest_run, image, dir.path(), renderer);
    if (software) *software = sw;
    EXPECT_EQ(sw.code, 0) << sw.err;
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("drawing in software"), std::string::npos) << r.err;
    EXPECT_EQ(sw.vram.size(), size_t{kW} * kH);
    EXPECT_EQ(r.vram.size(), sw.vram.size()) << "the " << label << " run wrote its VRAM";
    EXPECT_FALSE(sw.frame.empty());
    EXPECT_FALSE(r.frame.empty()) << "the " << label << " run reached the third frame: its own checks passed";
    if (r.vram.size() == sw.vram.size() && !sw.vram.empty()) {
        EXPECT_EQ(disagreement(r.vram, sw.vram, kW, kH, 320, 240, gap), "") << "VRAM";
    }
    if (!r.frame.empty() && r.frame.size() == sw.frame.size()) {
        EXPECT_EQ(disagreement(r.frame, sw.frame, 320, 240, 320, 240, gap), "") << "frame";
    }
    return r;
}

}  // namespace guest_frames
