// The scripted scene of golden_scene.h drawn through the SW_BACKEND slots at scale 1 and 2, compared
// pixel for pixel with expected PNGs of its VRAM and high-resolution readouts; a few pixels are also
// checked against the rules directly, so the images are not the only oracle.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gpu/golden_png.h"
#include "tests/gpu/golden_scene.h"
#include "tests/gpu/sw_fixture.h"

using namespace sw_test;
using golden_scene::draw_scene;
using golden_scene::kScene;
using golden_scene::upload_textures;

namespace {

// The slot takes its pitch in bytes, four per pixel. The source area is kScene x kScene whatever
// the side, so a side of 2 * kScene reads the same part of VRAM at scale 2. The slot must report
// side * side pixels.
std::vector<uint32_t> readout(int (*slot)(void*, uint32_t*, int, int, int, int, int), int side) {
    std::vector<uint32_t> out(static_cast<size_t>(side) * side);
    EXPECT_EQ(slot(SW_BACKEND.state, out.data(), side * 4, 0, 0, kScene, kScene), side * side);
    return out;
}

class SwGolden : public SwTest {
protected:
    // The scale is set before the textures go up, because a new high-resolution surface starts
    // black and takes in only what is written after it exists. The result is a copy of VRAM, so a
    // second call leaves the picture of the first one intact for comparison.
    std::vector<uint16_t> draw_at(int scale) {
        reset(1);
        std::fill(vram.begin(), vram.end(), 0);
        EXPECT_EQ(SW_BACKEND.init(SW_BACKEND.state, vram.data()), 1);
        SW_BACKEND.set_scale(SW_BACKEND.state, scale);
        EXPECT_EQ(SW_BACKEND.scale(SW_BACKEND.state), scale);
        upload_textures(SW_BACKEND);
        draw_scene(SW_BACKEND);
        return vram;
    }
};

TEST_F(SwGolden, SceneMatchesItsImagesAtScaleOneAndTwo) {
    const std::vector<uint16_t> one = draw_at(1);
    EXPECT_TRUE(gpu_test::matches_golden("sw_scene_vram", readout(SW_BACKEND.render_display, kScene).data(), kScene,
                                         kScene));

    // Pixels checked from the rules.
    EXPECT_EQ(at(127, 0), rgb(2, 3, 8)) << "background fill";
    EXPECT_EQ(at(10, 10), rgb(31, 20, 0)) << "inside the flat triangle";
    EXPECT_EQ(at(44, 4), rgb(31, 0, 0)) << "Gouraud at its first vertex";
    // Background (2, 3, 8) under a source of (24, 12, 6): the average is (13, 7, 7), the sum (26,
    // 15, 14), the difference held at zero (0, 0, 2), and the background plus a quarter of the
    // source (2 + 6, 3 + 3, 8 + 1) = (8, 6, 9).
    EXPECT_EQ(at(79, 87), rgb((2 + 24) >> 1, (3 + 12) >> 1, (8 + 6) >> 1)) << "mode 0";
    EXPECT_EQ(at(91, 87), rgb(26, 15, 14)) << "mode 1";
    EXPECT_EQ(at(103, 87), rgb(0, 0, 2)) << "mode 2";
    EXPECT_EQ(at(115, 87), rgb(8, 6, 9)) << "mode 3";
    EXPECT_EQ(at(83, 103), 0x8000 | rgb(0, 31, 31)) << "kept by the mask check";
    EXPECT_EQ(at(91, 103), rgb(31, 0, 31)) << "outside the marked rectangle";
    EXPECT_EQ(at(96, 126), rgb(31, 0, 0)) << "shaded line start";
    EXPECT_EQ(at(126, 126), rgb(31, 31, 31)) << "line end point";
    EXPECT_EQ(at(38 + 0, 104 + 0), rgb(2, 3, 8)) << "transparent texel corner of the 15-bit sprite";
    EXPECT_EQ(at(38 + 10, 104 + 3), rgb(10, 3, 21)) << "15-bit sprite texel (10, 3)";

    const std::vector<uint16_t> two = draw_at(2);
    EXPECT_EQ(two, one) << "the 1x VRAM does not depend on the scale";
    EXPECT_TRUE(gpu_test::matches_golden("sw_scene_hires2", readout(SW_BACKEND.render_display_hires, 2 * kScene).data(),
                                         2 * kScene, 2 * kScene));
}

TEST_F(SwGolden, AChangedPixelFailsTheComparisonAndIsNamed) {
    if (const char* v = std::getenv("VESSIK_UPDATE_GOLDEN"); v && *v && *v != '0')
        GTEST_SKIP() << "images are being rewritten";
    draw_at(1);
    std::vector<uint32_t> picture = readout(SW_BACKEND.render_display, kScene);
    // Index 5 * kScene + 7 is column 7 of row 5, and the message names x first. An exclusive or
    // always changes the pixel, whatever colour the scene left there.
    picture[5 * kScene + 7] ^= 0x00010000;
    const ::testing::AssertionResult result = gpu_test::matches_golden("sw_scene_vram", picture.data(), kScene, kScene);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("first differing pixel (7, 5)"), std::string::npos) << result.message();
}

}  // namespace
