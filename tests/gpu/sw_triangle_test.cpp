// Software triangles: the fill rule, attribute interpolation, degenerate triangles, and the
// per-triangle precise and perspective state across the targets.
#include <string>

#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

class SwTriangle : public SwTest {
protected:
    std::string vram_cover(int w, int h) {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) s += at(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

constexpr const char* kRightAngle =
    "####..\n"
    "###...\n"
    "##....\n"
    "#.....\n"
    "......\n"
    "......\n";

TEST_F(SwTriangle, TopLeftRuleCoversLeftAndTopEdgesOnly) {
    struct Case {
        const char* what;
        int x0, y0, x1, y1, x2, y2;
        const char* cover;  // 6 x 6
    };
    const Case cases[] = {
        {"right angle at the origin", 0, 0, 4, 0, 0, 4, kRightAngle},
        {"its complement", 4, 0, 4, 4, 0, 4,
         "......\n"
         "...#..\n"
         "..##..\n"
         ".###..\n"
         "......\n"
         "......\n"},
        {"vertex order does not matter", 0, 4, 0, 0, 4, 0, kRightAngle},
        {"all on one row", 0, 2, 5, 2, 3, 2,
         "......\n"
         "......\n"
         "......\n"
         "......\n"
         "......\n"
         "......\n"},
        {"partly left of column 0", -2, 0, 2, 0, -2, 4,
         "##....\n"
         "#.....\n"
         "......\n"
         "......\n"
         "......\n"
         "......\n"},
    };
    for (const Case& c : cases) {
        reset(1);
        sw_draw_flat_triangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, rgb(31, 0, 0));
        EXPECT_EQ(vram_cover(6, 6), c.cover) << c.what;
    }
}

TEST_F(SwTriangle, TwoTrianglesSharingAnEdgeCoverTheSquareOnce) {
    // Additive blending makes a pixel drawn twice visible as red 2.
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, rgb(1, 0, 0));
    sw_draw_flat_triangle(4, 0, 4, 4, 0, 4, rgb(1, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(x, y), (x < 4 && y < 4) ? rgb(1, 0, 0) : 0) << x << "," << y;
}

TEST_F(SwTriangle, DrawingAreaClipsEveryTarget) {
    sw_renderer_set_scale(2);
    sw_set_draw_area(2, 1, 5, 3);
    sw_draw_flat_triangle(0, 0, 16, 0, 0, 16, rgb(0, 9, 0));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, y) != 0, x >= 2 && x <= 5 && y >= 1 && y <= 3) << x << "," << y;
    const std::vector<uint16_t> hr = hires();
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(hr[static_cast<size_t>(y) * 2048 + x] != 0, x >= 4 && x <= 11 && y >= 2 && y <= 7)
                << x << "," << y;
}

TEST_F(SwTriangle, GouraudTruncatesTowardZeroAlongTheEdge) {
    // Red 31 at the top, 0 at the bottom of the left edge, 31 + trunc(-31 * y / 4) at row y.
    sw_draw_gouraud_triangle(0, 0, rgb(31, 0, 0), 4, 0, rgb(31, 0, 0), 0, 4, rgb(0, 0, 0));
    const int expected[4] = {31, 24, 16, 8};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(at(0, y), rgb(expected[y], 0, 0)) << y;
    EXPECT_EQ(at(0, 4), 0);
}

TEST_F(SwTriangle, GouraudInterpolatesAcrossTheSpanPerChannel) {
    // Row 0 runs from x 0 (the left end, colour c0) to x 8 exclusive (colour c1).
    sw_draw_gouraud_triangle(0, 0, rgb(0, 31, 8), 8, 0, rgb(16, 0, 8), 0, 8, rgb(0, 31, 8));
    const int reds[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    const int greens[8] = {31, 28, 24, 20, 16, 12, 8, 4};  // 31 + trunc(-31 * x / 8)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), rgb(reds[x], greens[x], 8)) << x;
}

TEST_F(SwTriangle, TexturedTriangleSamplesTheAffineMapping) {
    for (int u = 0; u < 8; ++u) at(u, 0) = rgb(u + 1, 0, 0);  // 15-bit page 0
    // Row 10 runs from u 0 at x 0 to u 8 at x 8: texel x under pixel x.
    sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 18, 0, 8, 0, 0, 0x100);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 10), rgb(x + 1, 0, 0)) << x;
}

TEST_F(SwTriangle, PerspectiveWeightsOfOneSampleLikeTheAffineRule) {
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) at(512 + u, v) = rgb(u, v, (u + v) & 31) | ((u ^ v) & 1 ? 0x8000 : 0);
    const uint16_t tpage = 0x100 | 8;  // 15-bit page at x 512
    auto draw = [&](bool persp, float q0, float q1, float q2) {
        for (int y = 0; y < 64; ++y) std::fill_n(vram.begin() + y * kW, 128, 0);
        if (persp) sw_set_perspective_triangle(1, q0, q1, q2);
        sw_draw_textured_triangle(3, 2, 0, 0, 40, 7, 31, 3, 9, 37, 5, 31, 0, 0, tpage);
        if (persp) sw_set_perspective_triangle(1, q0, q1, q2);
        sw_draw_shaded_textured_triangle(50, 2, 0, 0, 0x808080, 90, 12, 31, 3, 0x4080FF, 58, 41, 5, 31, 0xFF0040, 0,
                                         0, tpage, 0);
        std::vector<uint16_t> out;
        for (int y = 0; y < 64; ++y) out.insert(out.end(), vram.begin() + y * kW, vram.begin() + y * kW + 128);
        return out;
    };
    const std::vector<uint16_t> affine = draw(false, 0, 0, 0);
    EXPECT_EQ(draw(true, 1.0f, 1.0f, 1.0f), affine);
    EXPECT_NE(draw(true, 1.0f, 4.0f, 0.25f), affine) << "unequal weights move the samples";
}

TEST_F(SwTriangle, ShadedTexturedModulatesByTheVertexColours) {
    at(0, 0) = rgb(20, 20, 20);
    struct Case {
        int colour, raw;
        uint16_t expected;
    };
    const Case cases[] = {
        {0x808080, 0, rgb(20, 20, 20)},  // 16: neutral
        {0x000000, 0, 0x0000},           // black texel colour, still stored
        {0xFF4000, 0, rgb(0, 10, 31)},   // red 0, green 8, blue 31
        {0x000000, 1, rgb(20, 20, 20)},  // raw ignores the colours
    };
    for (const Case& c : cases) {
        at(5, 5) = 0x7FFF;
        sw_draw_shaded_textured_triangle(5, 5, 0, 0, c.colour, 7, 5, 0, 0, c.colour, 5, 7, 0, 0, c.colour, 0, 0, 0x100,
                                         c.raw);
        EXPECT_EQ(at(5, 5), c.expected) << std::hex << c.colour << " raw " << c.raw;
    }
}

TEST_F(SwTriangle, DegenerateTexturedTriangleDrawsNothingAndConsumesThePerTriangleState) {
    at(0, 0) = rgb(31, 31, 31);
    sw_renderer_set_scale(2);
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(10, 10, 0, 0, 20, 20, 0, 0, 30, 30, 0, 0, 0, 0, 0x100);
    std::vector<uint8_t> img = image();
    EXPECT_EQ(field(img, 76), 0) << "precise";
    EXPECT_EQ(field(img, 104), 0) << "perspective";
    for (int x = 10; x < 31; ++x) EXPECT_EQ(at(x, x), 0);
    // Flat triangles have no such test: a sliver still draws its rows.
    sw_draw_flat_triangle(0, 10, 1, 11, 0, 12, rgb(1, 0, 0));
    EXPECT_EQ(at(0, 11), rgb(1, 0, 0));
}

TEST_F(SwTriangle, PrecisePositionsRefineOnlyTheHighResolutionCopyOfOneTriangle) {
    sw_renderer_set_scale(2);
    // Integer triangle (0,0),(8,0),(0,8); precise positions 2.25 pixels to the right.
    const int d = 0x24000;
    sw_set_precise_triangle(1, d, 0, (8 << 16) + d, 0, d, 8 << 16);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb(5, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(5, 0, 0)) << "the 1x VRAM uses the integer vertices";
    std::vector<uint16_t> hr = hires();
    // round(2 * 2.25) = 5 (half away from zero): the copy starts at column 5.
    EXPECT_EQ(hr[4], 0);
    EXPECT_EQ(hr[5], rgb(5, 0, 0));
    EXPECT_EQ(hr[20], rgb(5, 0, 0));
    EXPECT_EQ(hr[21], 0);
    // The next triangle has no precise positions of its own: columns 0..15 of row 0.
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb(0, 6, 0));
    hr = hires();
    EXPECT_EQ(hr[0], rgb(0, 6, 0));
    EXPECT_EQ(hr[15], rgb(0, 6, 0));
    EXPECT_EQ(hr[16], rgb(5, 0, 0));
}

TEST_F(SwTriangle, WildCoordinatesAreClippedOrDroppedNeverWrittenOutside) {
    sw_renderer_set_scale(4);
    // Far larger than VRAM, still within reach: clipped in both targets.
    sw_draw_flat_triangle(-1000, -1000, 3000, -1000, -1000, 3000, rgb(1, 1, 1));
    EXPECT_EQ(at(0, 0), rgb(1, 1, 1));
    EXPECT_EQ(at(1023, 511), rgb(1, 1, 1));
    const std::vector<uint16_t> hr = hires();
    EXPECT_EQ(hr.front(), rgb(1, 1, 1));
    EXPECT_EQ(hr.back(), rgb(1, 1, 1));
    // Beyond the coordinate guard nothing is drawn (and nothing overflows).
    sw_draw_flat_triangle(INT32_MIN, 0, INT32_MAX, 0, 0, INT32_MAX, rgb(2, 2, 2));
    sw_draw_textured_triangle(INT32_MIN, 0, INT32_MIN, 0, INT32_MAX, 5, INT32_MAX, 0, 0, INT32_MAX, 0, INT32_MAX, 0, 0,
                              0x100);
    sw_draw_shaded_textured_triangle(INT32_MIN, 0, 0, 0, -1, 0, INT32_MAX, 0, 0, -1, 5, 5, 0, 0, -1, 0, 0, 0x100, 0);
    sw_draw_gouraud_triangle(INT32_MAX, INT32_MAX, 1, INT32_MIN, 0, 2, 0, INT32_MIN, 3);
    EXPECT_EQ(at(0, 0), rgb(1, 1, 1));
}

}  // namespace
