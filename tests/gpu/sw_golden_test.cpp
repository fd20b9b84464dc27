// A scripted scene drawn through the SW_BACKEND slots at scale 1 and 2, compared pixel for pixel
// with expected PNGs of its VRAM and high-resolution readouts; a few pixels are also checked
// against the rules directly, so the images are not the only oracle.
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/gpu/golden_png.h"
#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

constexpr int kScene = 128;  // the scene covers VRAM (0, 0) .. (127, 127)

// Texture pages right of the scene: 4-bit at x 512 (page 8), 8-bit at 576 (page 9), 15-bit at 640
// (page 10); the CLUTs on rows 256 and 257.
constexpr uint16_t kPage4 = 8, kPage8 = 0x80 | 9, kPage15 = 0x100 | 10;
constexpr uint16_t kClutX = 512, kClut4Y = 256, kClut8Y = 257;

void upload_textures(const GpuBackendOps& b) {
    // 4-bit: 32 x 32 texels of a diamond pattern, index 0 (transparent) outside it.
    std::vector<uint16_t> t4(8 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) {
            const int d = std::abs(u - 16) + std::abs(v - 16);
            const int index = d < 15 ? 1 + (d + (u & 8)) % 15 : 0;
            t4[v * 8 + u / 4] |= static_cast<uint16_t>(index << ((u & 3) * 4));
        }
    b.vram_transfer_in(512, 0, 8, 32, t4.data());
    std::vector<uint16_t> clut4(16);
    for (int i = 1; i < 16; ++i) clut4[i] = rgb(2 * i, 31 - 2 * i, (i * 7) & 31) | (i >= 12 ? 0x8000 : 0);
    b.vram_transfer_in(kClutX, kClut4Y, 16, 1, clut4.data());
    // 8-bit: 32 x 32 texels of diagonal bands.
    std::vector<uint16_t> t8(16 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) t8[v * 16 + u / 2] |= static_cast<uint16_t>(((u + 2 * v) & 255) << ((u & 1) * 8));
    b.vram_transfer_in(576, 0, 16, 32, t8.data());
    std::vector<uint16_t> clut8(256);
    for (int i = 0; i < 256; ++i) clut8[i] = rgb(i & 31, (i >> 2) & 31, 31 - (i & 31)) | ((i & 16) ? 0x8000 : 0);
    b.vram_transfer_in(kClutX, kClut8Y, 256, 1, clut8.data());
    // 15-bit: a colour ramp with a transparent corner and a masked stripe.
    std::vector<uint16_t> t15(32 * 32);
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u)
            t15[v * 32 + u] = (u < 6 && v < 6) ? 0 : static_cast<uint16_t>(rgb(u, v, 31 - u) | (v >= 24 ? 0x8000 : 0));
    b.vram_transfer_in(640, 0, 32, 32, t15.data());
}

// The scene, one slot call after another.
void draw_scene(const GpuBackendOps& b) {
    b.set_draw_area(0, 0, kScene - 1, kScene - 1);
    b.fill_rect(0, 0, kScene, kScene, rgb(2, 3, 8));
    // Each triangle kind.
    b.draw_flat_triangle(4, 4, 40, 8, 10, 36, rgb(31, 20, 0));
    b.draw_gouraud_triangle(44, 4, rgb(31, 0, 0), 84, 4, rgb(0, 31, 0), 52, 40, rgb(0, 0, 31));
    b.set_color_modulation(128, 128, 128, 0);
    b.draw_textured_triangle(88, 4, 0, 0, 124, 4, 31, 0, 88, 40, 0, 31, kClutX, kClut4Y, kPage4);
    b.draw_textured_triangle(4, 44, 0, 0, 40, 48, 31, 0, 12, 80, 0, 31, kClutX, kClut8Y, kPage8);
    b.draw_textured_triangle(44, 44, 0, 0, 80, 44, 31, 0, 80, 80, 31, 31, 0, 0, kPage15);
    b.draw_shaded_textured_triangle(84, 44, 0, 0, 0x2040FF, 124, 50, 31, 0, 0x808080, 90, 82, 0, 31, 0xFF2010, 0, 0,
                                    kPage15, 0);
    // Sprites from each page, one of them modulated.
    b.draw_textured_rect(4, 86, 32, 32, 0, 0, kClutX, kClut4Y, kPage4);
    b.set_color_modulation(255, 96, 160, 0);
    b.draw_textured_rect(38, 86, 16, 16, 8, 8, kClutX, kClut8Y, kPage8);
    b.set_color_modulation(128, 128, 128, 0);
    b.draw_textured_rect(38, 104, 16, 16, 0, 0, 0, 0, kPage15);
    b.draw_textured_rect_scaled(56, 86, 20, 12, 31, 0, -1, 32, 0, 0, kPage15);
    // Semi-transparency modes 0..3 over the background, and a semi-transparent sprite.
    for (int mode = 0; mode < 4; ++mode) {
        b.set_semi_transparency(1, mode);
        b.draw_flat_rect(78 + 12 * mode, 86, 10, 10, rgb(24, 12, 6));
    }
    b.set_semi_transparency(1, 1);
    b.draw_textured_rect(56, 100, 16, 16, 0, 16, 0, 0, kPage15);
    b.set_semi_transparency(0, 0);
    // Mask bits: a marked rectangle, then a rectangle and a copy that must leave it alone.
    b.set_mask_bits(1, 0);
    b.draw_flat_rect(78, 100, 12, 8, rgb(0, 31, 31));
    b.set_mask_bits(0, 1);
    b.draw_flat_rect(82, 102, 12, 8, rgb(31, 0, 31));
    b.copy_rect(4, 4, 84, 104, 8, 8);
    b.set_mask_bits(0, 0);
    // Lines.
    b.draw_line(96, 100, 126, 126, rgb(31, 31, 31));
    b.draw_shaded_line(96, 126, rgb(31, 0, 0), 126, 110, rgb(0, 0, 31));
    b.draw_line(0, 127, 127, 120, rgb(31, 31, 0));
}

std::vector<uint32_t> readout(int (*slot)(uint32_t*, int, int, int, int, int), int side) {
    std::vector<uint32_t> out(static_cast<size_t>(side) * side);
    EXPECT_EQ(slot(out.data(), side * 4, 0, 0, kScene, kScene), side * side);
    return out;
}

class SwGolden : public SwTest {
protected:
    std::vector<uint16_t> draw_at(int scale) {
        reset(1);
        std::fill(vram.begin(), vram.end(), 0);
        EXPECT_EQ(SW_BACKEND.init(vram.data()), 1);
        SW_BACKEND.set_scale(scale);
        EXPECT_EQ(SW_BACKEND.scale(), scale);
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
    picture[5 * kScene + 7] ^= 0x00010000;
    const ::testing::AssertionResult result = gpu_test::matches_golden("sw_scene_vram", picture.data(), kScene, kScene);
    EXPECT_FALSE(result);
    EXPECT_NE(std::string(result.message()).find("first differing pixel (7, 5)"), std::string::npos) << result.message();
}

}  // namespace
