// Software native-wide surfaces: configuration and lookup, the column mapping of primitives, clears,
// readouts, the feedback rectangle and the tile.
#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Scale 2 with the 16:9 configuration of a 320-pixel framebuffer: 426 wide, 53 on each side.
class SwWide : public SwTest {
protected:
    static constexpr int kS = 2, kWidth = 426, kMargin = 53, kSurfW = kS * kWidth, kSurfH = kS * 512;
    uint16_t* surf = nullptr;

    void SetUp() override {
        reset(kS);
        sw_wide_configure(kWidth, kMargin);
        surf = sw_wide_set_target(0);
        ASSERT_NE(surf, nullptr);
    }
    uint16_t& px(uint16_t* s, int x, int y) { return s[static_cast<size_t>(y) * kSurfW + x]; }
    // Columns of surface row y that hold a non-zero pixel, as [first, last].
    std::pair<int, int> extent(uint16_t* s, int y) {
        int first = -1, last = -1;
        for (int x = 0; x < kSurfW; ++x)
            if (px(s, x, y)) {
                if (first < 0) first = x;
                last = x;
            }
        return {first, last};
    }
};

TEST_F(SwWide, SurfaceSizeAndTheColumnOfTheFramebufferOrigin) {
    std::vector<uint32_t> out(kSurfW * kSurfH);
    int w = 0, h = 0;
    EXPECT_EQ(sw_wide_dump_full(out.data(), static_cast<int>(out.size()), &w, &h, 0), kSurfW * kSurfH);
    EXPECT_EQ(w, 852);
    EXPECT_EQ(h, 1024);
    EXPECT_EQ(sw_wide_width(), kWidth);
    sw_draw_flat_rect(0, 5, 1, 1, rgb(1, 0, 0));
    EXPECT_EQ(extent(surf, 10), std::make_pair(106, 107));
    EXPECT_EQ(extent(surf, 11), std::make_pair(106, 107));
    // Another framebuffer's origin lands on the same column of its own surface; the view shift moves it.
    uint16_t* second = sw_wide_set_target(320);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, surf);
    sw_wide_set_view(1, -3, 0, 0);
    sw_draw_flat_rect(320, 5, 1, 1, rgb(1, 0, 0));
    EXPECT_EQ(extent(second, 10), std::make_pair(100, 101));
    EXPECT_EQ(at(320, 5), rgb(1, 0, 0)) << "the VRAM copy is drawn as always";
}

TEST_F(SwWide, AFifthFramebufferGetsNoSurfaceAndDrawsOnlyVramAndHighResolution) {
    for (int base : {320, 640, 960}) ASSERT_NE(sw_wide_set_target(base), nullptr) << base;
    EXPECT_EQ(sw_wide_set_target(100), nullptr);
    EXPECT_EQ(sw_wide_set_target(0), surf) << "a known base finds its slot again";
    EXPECT_EQ(sw_wide_set_target(100), nullptr);
    sw_draw_flat_rect(0, 0, 4, 4, rgb(2, 0, 0));
    EXPECT_EQ(extent(surf, 0).first, -1);
    EXPECT_EQ(at(3, 3), rgb(2, 0, 0));
    sw_wide_disable_target();
    sw_wide_configure(kWidth, 60);  // a margin change alone keeps the surfaces
    EXPECT_EQ(sw_wide_set_target(0), surf);
    sw_wide_configure(kWidth + 2, kMargin);  // a new width frees every surface
    std::vector<uint32_t> out(2 * (kWidth + 2) * kSurfH);
    EXPECT_EQ(sw_wide_dump_full(out.data(), static_cast<int>(out.size()), nullptr, nullptr, 320), 0);
}

TEST_F(SwWide, RectangleCoveringTheFramebufferFillsTheWholeWideRowInsideThePads) {
    sw_wide_set_view(1, 0, 4, 6);
    sw_draw_flat_rect(0, 0, 320, 1, rgb(3, 0, 0));
    EXPECT_EQ(extent(surf, 0), std::make_pair(8, 839));
    sw_draw_flat_rect(0, 2, 319, 1, rgb(3, 0, 0));
    EXPECT_EQ(extent(surf, 4), std::make_pair(106, 106 + 319 * 2 - 1));
}

TEST_F(SwWide, PrimitivesUseTheWideColumnMapping) {
    // Triangle, textured rectangle and line, each at VRAM x 10 of framebuffer 0.
    sw_draw_flat_triangle(10, 20, 14, 20, 10, 24, rgb(4, 0, 0));
    EXPECT_EQ(extent(surf, 40), std::make_pair(2 * (10 + 53), 2 * (14 + 53) - 1));
    at(0, 0) = rgb(5, 0, 0);
    sw_draw_textured_rect(10, 30, 1, 1, 0, 0, 0, 0, 0x100);
    EXPECT_EQ(extent(surf, 61), std::make_pair(126, 127));
    sw_draw_line(10, 40, 11, 40, rgb(6, 0, 0));
    EXPECT_EQ(extent(surf, 81), std::make_pair(126, 129));
    // Precise positions: round(2 * 10.5) + 2 * 53 = 127.
    sw_set_precise_triangle(1, 0xA8000, 50 << 16, 0xE8000, 50 << 16, 0xA8000, 54 << 16);
    sw_draw_flat_triangle(10, 50, 14, 50, 10, 54, rgb(7, 0, 0));
    EXPECT_EQ(extent(surf, 100), std::make_pair(127, 134));
}

TEST_F(SwWide, ViewPadsAndTheDrawingAreaRowsClipTheWideTarget) {
    sw_wide_set_view(1, 0, 60, 0);
    sw_set_draw_area(100, 10, 110, 11);  // its x limits do not apply to the wide target
    sw_draw_flat_rect(0, 0, 20, 20, rgb(1, 1, 1));
    EXPECT_EQ(extent(surf, 19).first, -1);
    EXPECT_EQ(extent(surf, 20), std::make_pair(120, 145));
    EXPECT_EQ(extent(surf, 23), std::make_pair(120, 145));
    EXPECT_EQ(extent(surf, 24).first, -1);
}

TEST_F(SwWide, ClearAndMarginsFillWholeRowsOfTheSurface) {
    sw_wide_clear(0, -1, 3, rgb(1, 0, 0));  // rows max(-2, 0) .. 3
    EXPECT_EQ(extent(surf, 3), std::make_pair(0, kSurfW - 1));
    EXPECT_EQ(extent(surf, 4).first, -1);
    sw_wide_clear_margins(0, 10, 1, rgb(2, 0, 0), 1);
    EXPECT_EQ(extent(surf, 20), std::make_pair(0, 105));
    sw_wide_clear_margins(0, 11, 1, rgb(2, 0, 0), 2);
    EXPECT_EQ(extent(surf, 22), std::make_pair(746, 851));
    // A clear allocates the surface of a base not seen yet.
    sw_wide_clear(640, 0, 1, rgb(3, 0, 0));
    uint16_t* third = sw_wide_set_target(640);
    EXPECT_EQ(px(third, 851, 1), rgb(3, 0, 0));
    // Margins that are empty or meet in the middle do nothing.
    for (int margin : {0, 213}) {
        sw_wide_configure(kWidth, margin);
        sw_wide_clear_margins(0, 30, 1, rgb(4, 0, 0), 3);
        EXPECT_EQ(extent(surf, 60).first, -1) << margin;
    }
}

TEST_F(SwWide, WideReadoutClampsRowsIntoTheSurface) {
    px(surf, 0, 0) = 0x001F;
    px(surf, 0, 1) = 0x03E0;
    std::vector<uint32_t> out(kSurfW * 6);
    EXPECT_EQ(sw_render_wide_display(out.data(), kSurfW * 4, 0, -2, 3), kSurfW * 6);
    for (int k = 0; k < 5; ++k) EXPECT_EQ(out[static_cast<size_t>(k) * kSurfW], 0xFFFF0000u) << k;
    EXPECT_EQ(out[static_cast<size_t>(5) * kSurfW], 0xFF00FF00u);
    EXPECT_EQ(sw_render_wide_display(out.data(), kSurfW * 4, 123, 0, 1), 0) << "no surface for that base";
    EXPECT_EQ(sw_render_wide_display(out.data(), kSurfW * 4, 0, 0, 0), 0);
}

TEST_F(SwWide, DumpNeedsRoomForTheWholeSurface) {
    std::vector<uint32_t> out(kSurfW * kSurfH, 0xDEADBEEF);
    int w = -1, h = -1;
    EXPECT_EQ(sw_wide_dump_full(out.data(), kSurfW * kSurfH - 1, &w, &h, 0), 0);
    EXPECT_EQ(out[0], 0xDEADBEEFu);
    EXPECT_EQ(w, -1);
    EXPECT_EQ(sw_wide_dump_full(out.data(), kSurfW * kSurfH, nullptr, nullptr, 0), kSurfW * kSurfH);
    EXPECT_EQ(out[0], 0xFF000000u);
}

TEST_F(SwWide, FeedbackCopiesFromAnotherSurfaceAndAlwaysSetsTheMaskBit) {
    uint16_t* src = sw_wide_set_target(320);
    px(src, 106, 4) = rgb(8, 16, 31);  // VRAM (320, 2) of framebuffer 320
    px(src, 107, 4) = 0;               // transparent
    sw_wide_set_target(0);
    px(surf, 106, 8) = rgb(20, 20, 20);
    px(surf, 107, 8) = rgb(20, 20, 20);
    sw_set_semi_transparency(1, 1);
    sw_wide_feedback_rect(320, 320, 2, 0, 4, 1, 1, 128, 128, 128, 0, -1);
    EXPECT_EQ(px(surf, 106, 8), 0x8000 | rgb(8, 16, 31)) << "opaque copy";
    EXPECT_EQ(px(surf, 107, 8), rgb(20, 20, 20)) << "transparent source pixel";
    // The rasteriser's own blending is untouched: additive as before.
    at(0, 0) = rgb(4, 0, 0);
    sw_draw_flat_rect(0, 0, 1, 1, rgb(3, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(7, 0, 0));
    // With a mode every pixel blends, modulated by the 8-bit colour (64 halves).
    px(surf, 106, 10) = rgb(10, 10, 10);
    sw_wide_feedback_rect(320, 320, 2, 0, 5, 1, 1, 64, 128, 255, 0, 0);
    EXPECT_EQ(px(surf, 106, 10), 0x8000 | rgb(7, 13, 20));
    // The same surface, or none current, does nothing.
    sw_wide_feedback_rect(0, 0, 5, 0, 6, 1, 1, 128, 128, 128, 1, -1);
    sw_wide_disable_target();
    sw_wide_feedback_rect(320, 320, 2, 0, 7, 1, 1, 128, 128, 128, 1, -1);
    EXPECT_EQ(px(surf, 106, 12), 0);
    EXPECT_EQ(px(surf, 106, 14), 0);
}

TEST_F(SwWide, TileDrawsSixteenSquareIntoTheWideSurfaceAndKeepsItsSettings) {
    for (int v = 0; v < 16; ++v)
        for (int u = 0; u < 16; ++u) at(u, v) = rgb(10, 10, 10);
    sw_wide_emit_tile(1, 0, 0, 0, 0, 0, 0, 0x100, 0x808040, 0, 5, 0);
    EXPECT_EQ(extent(surf, 1).first, -1) << "above its clip rows";
    EXPECT_EQ(extent(surf, 2), std::make_pair(106, 137));
    EXPECT_EQ(px(surf, 106, 2), rgb(5, 10, 10)) << "modulated by the tile colour";
    EXPECT_EQ(extent(surf, 31), std::make_pair(106, 137));
    EXPECT_EQ(extent(surf, 32).first, -1);
    sw_wide_configure(0, 0);
    const std::vector<uint8_t> img = image();
    EXPECT_EQ(img[56], 8);
    EXPECT_EQ(img[57], 16);
    EXPECT_EQ(field(img, 40), 1) << "mode & 3 stays in effect";
}

TEST_F(SwWide, WildArgumentsStayInsideTheSurfaces) {
    uint16_t* src = sw_wide_set_target(320);
    for (int x = 0; x < kSurfW; ++x) px(src, x, 0) = rgb(1, 0, 0);
    sw_wide_set_target(0);
    sw_wide_feedback_rect(320, INT32_MIN, 0, INT32_MIN, 0, INT32_MAX, INT32_MAX, 128, 128, 128, 0, -1);
    sw_wide_feedback_rect(320, 320, 0, 0, 0, INT32_MAX, 1, -5000, 128, INT32_MAX, 0, 9);
    EXPECT_EQ(px(surf, 106, 0), 0x8000 | rgb(0, 0, 0)) << "a negative modulation darkens, an unknown mode copies";
    sw_wide_clear(0, INT32_MIN, INT32_MAX, rgb(2, 0, 0));
    sw_wide_clear_margins(0, -5, INT32_MAX, rgb(3, 0, 0), 3);
    EXPECT_EQ(px(surf, 0, kSurfH - 1), rgb(3, 0, 0));
    sw_wide_set_view(1, INT32_MAX, INT32_MIN, INT32_MIN);
    sw_draw_flat_rect(0, 0, 320, 4, rgb(4, 0, 0));
    sw_draw_line(0, 0, 100, 0, rgb(4, 0, 0));
    sw_draw_flat_triangle(0, 0, 100, 0, 0, 100, rgb(4, 0, 0));
    sw_wide_emit_tile(INT32_MIN, INT32_MAX, 0, 0, 0, 0, 0, 0x100, 0x808080, 0, 0, 0);
    EXPECT_EQ(at(99, 0), rgb(4, 0, 0)) << "the VRAM copy as always";
    sw_wide_configure(INT32_MAX, INT32_MIN);  // no surface that size can be made
    EXPECT_EQ(sw_wide_set_target(0), nullptr);
    sw_draw_flat_rect(0, 0, 4, 4, rgb(5, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(5, 0, 0));
}

TEST_F(SwWide, BackdropStretchMapsTheFramebufferOntoTheWideWidth) {
    // E = 426 - 2 * 53 = 320 about the centre 160: by 426 / 320, or by the configured percentage.
    g_ws_bd_stretch_on = 1;
    struct Case {
        int pct, x, expected;
    };
    const Case cases[] = {{0, 0, -53}, {0, 320, 373}, {0, 160, 160}, {0, 1, -52}, {150, 0, -80}, {150, 320, 400}};
    for (const Case& c : cases) {
        g_ws_bd_stretch_pct = c.pct;
        EXPECT_EQ(gpu_sw::stretch_x(c.x), c.expected) << c.pct << "% " << c.x;
    }
    // Only primitives the widescreen engine tags as backdrop are stretched, and it tags none yet.
    EXPECT_FALSE(gpu_sw::stretch_active());
    sw_draw_flat_rect(10, 0, 4, 1, rgb(1, 0, 0));
    EXPECT_EQ(extent(surf, 0), std::make_pair(126, 133));
}

}  // namespace
