// Software rectangles (flat, textured, scaled) and lines (flat and shaded) in the 1x VRAM and the
// high-resolution surface.
#include <set>
#include <utility>

#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

using Points = std::set<std::pair<int, int>>;

// Direct colour from the page at the VRAM origin, so the texel coordinates in these tests are VRAM
// coordinates.
constexpr uint16_t kTpage15 = 0x100;

class SwRectLine : public SwTest {
protected:
    // Counts a pixel as drawn when it is not 0, so it needs black VRAM beforehand and a colour
    // other than 0. Only the top left w x h corner is looked at.
    Points drawn_points(int w, int h) {
        Points p;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (at(x, y)) p.insert({x, y});
        return p;
    }
};

TEST_F(SwRectLine, FlatRectangleCoversItsHalfOpenArea) {
    struct Case {
        int x, y, w, h;
        Points expected;
    };
    // The fourth rectangle covers x -2..0 and y -1..0, of which only (0, 0) lies in VRAM. A zero
    // or negative size draws nothing.
    const Case cases[] = {
        {0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {0, 1}, {1, 1}, {2, 1}, {3, 1}}},
        {1, 1, 0, 3, {}},
        {1, 1, 3, 0, {}},
        {-2, -1, 3, 2, {{0, 0}}},
        {5, 5, -2, 2, {}},
    };
    for (const Case& c : cases) {
        reset(1);
        sw_draw_flat_rect(c.x, c.y, c.w, c.h, rgb(1, 2, 3));
        EXPECT_EQ(drawn_points(8, 8), c.expected) << c.x << "," << c.y << " " << c.w << "x" << c.h;
    }
    // Edges of VRAM and of the drawing area.
    reset(1);
    sw_draw_flat_rect(1020, 510, 100, 100, rgb(1, 0, 0));
    EXPECT_EQ(at(1023, 511), rgb(1, 0, 0));
    EXPECT_EQ(at(0, 0), 0) << "rectangles do not wrap";
    // The drawing area includes its right and bottom edges, so 2..3 leaves two columns and two
    // rows.
    sw_set_draw_area(2, 2, 3, 3);
    sw_draw_flat_rect(0, 0, 8, 8, rgb(0, 1, 0));
    EXPECT_EQ(drawn_points(8, 8), (Points{{2, 2}, {3, 2}, {2, 3}, {3, 3}}));
}

TEST_F(SwRectLine, TexturedRectangleWrapsWithinThePage) {
    // The low five bits of u go into red and the upper three into green, so each of the 256 texels
    // is different. The blue of 1 keeps texel 0 from being transparent.
    for (int u = 0; u < 256; ++u) at(u, 0) = rgb(u & 31, u >> 5, 1);
    sw_draw_textured_rect(0, 10, 16, 1, 250, 0, 0, 0, kTpage15);
    for (int k = 0; k < 16; ++k) {
        const int u = (250 + k) & 0xFF;
        EXPECT_EQ(at(k, 10), rgb(u & 31, u >> 5, 1)) << k;
    }
}

TEST_F(SwRectLine, ScaledRectangleWithANegativeSpanMirrors) {
    for (int u = 0; u < 16; ++u) at(u, 0) = rgb(u + 1, 0, 0);
    // The spans are given as start and exclusive end. From 15 to -1 over 16 pixels is a step of
    // -1, so pixel j reads texel 15 - j and the last one reads texel 0.
    sw_draw_textured_rect_scaled(0, 10, 16, 1, 15, 0, -1, 1, 0, 0, kTpage15);
    for (int j = 0; j < 16; ++j) EXPECT_EQ(red(at(j, 10)), 15 - j + 1) << j;
    // A span twice the size samples every other texel, truncating toward zero.
    sw_draw_textured_rect_scaled(0, 11, 8, 1, 0, 0, 16, 1, 0, 0, kTpage15);
    for (int j = 0; j < 8; ++j) EXPECT_EQ(red(at(j, 11)), 2 * j + 1) << j;
    sw_draw_textured_rect_scaled(0, 12, 4, 1, 0, 0, 0, 1, 0, 0, kTpage15);
    EXPECT_EQ(red(at(3, 12)), 1) << "an empty span repeats its start texel";
    sw_draw_textured_rect_scaled(0, 13, 0, 1, 0, 0, 8, 1, 0, 0, kTpage15);
    EXPECT_EQ(at(0, 13), 0);
}

TEST_F(SwRectLine, TexturedRectangleAtScaleTwoMakesTwoByTwoTexelBlocks) {
    sw_renderer_set_scale(2);
    // These writes go straight into the 1x VRAM and do not reach the high-resolution surface. The
    // blocks expected below therefore show that texels are fetched from the 1x VRAM at every
    // scale.
    at(0, 0) = rgb(31, 0, 0);
    at(1, 0) = rgb(0, 31, 0);
    at(0, 1) = rgb(0, 0, 31);
    sw_draw_textured_rect(100, 100, 2, 2, 0, 0, 0, 0, kTpage15);
    const std::vector<uint16_t> hr = hires();
    // The surface is 1024 * 2 = 2048 pixels wide, and VRAM pixel (100, 100) starts at (200, 200).
    auto px = [&](int x, int y) { return hr[static_cast<size_t>(y) * 2048 + x]; };
    for (int dy = 0; dy < 2; ++dy)
        for (int dx = 0; dx < 2; ++dx) {
            EXPECT_EQ(px(200 + dx, 200 + dy), rgb(31, 0, 0));
            EXPECT_EQ(px(202 + dx, 200 + dy), rgb(0, 31, 0));
            EXPECT_EQ(px(200 + dx, 202 + dy), rgb(0, 0, 31));
            EXPECT_EQ(px(202 + dx, 202 + dy), 0) << "transparent texel";
        }
}

TEST_F(SwRectLine, TexturedRectangleBlocksMatchTheirVramPixelInEveryMode) {
    // Over a surface that is its VRAM replicated, each high-resolution pixel of a point-sampled
    // rectangle sees the destination its VRAM pixel saw, so every s x s block must equal that
    // pixel: whatever the blending, the mask bits or a drawing area that cuts the rectangle.
    struct Case {
        int semi;  // -1 none, else the mode
        int set, check;
        int raw;
    };
    const Case cases[] = {{-1, 0, 0, 0}, {-1, 0, 0, 1}, {1, 0, 0, 0}, {2, 1, 0, 0}, {-1, 0, 1, 0}, {0, 1, 1, 1}};
    for (int scale = 2; scale <= 4; ++scale)
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", semi " << c.semi << ", set " << c.set
                                            << ", check " << c.check << ", raw " << c.raw);
            reset(scale);
            // Texels at (0, 0) and beyond: colours, transparent ones and ones with bit 15; the
            // destination a pattern with bit 15 here and there.
            std::vector<uint16_t> v(kW * kH);
            // The top left 64 x 64 pixels are the texture and the rest is the destination. The
            // rectangle reads texels 3..52 by 5..44 and draws from (200, 100) on, so it never
            // samples its own output.
            for (int y = 0; y < kH; ++y)
                for (int x = 0; x < kW; ++x)
                    v[static_cast<size_t>(y) * kW + x] =
                        y < 64 && x < 64 ? static_cast<uint16_t>((x * 7 + y * 3) % 11 == 0 ? 0 : (x * 37 + y * 91) ^ ((x + y) % 5 == 0 ? 0x8000 : 0))
                                         : static_cast<uint16_t>((x * 13 + y * 29) ^ (x % 7 == 0 ? 0x8000 : 0));
            // Sent through the transfer call and not written into vram, because the
            // high-resolution surface has to receive the same pixels as blocks. It covers the
            // whole of VRAM, so nothing of an earlier case remains.
            sw_vram_transfer_in(0, 0, kW, kH, v.data());
            sw_set_semi_transparency(c.semi >= 0, c.semi >= 0 ? c.semi : 0);
            sw_set_mask_bits(c.set, c.check);
            sw_set_color_modulation(64, 140, 230, c.raw);
            // Cuts the rectangle, which spans 200..249 by 100..139, on all four sides.
            sw_set_draw_area(203, 101, 240, 130);
            sw_draw_textured_rect(200, 100, 50, 40, 3, 5, 0, 0, kTpage15 | (c.semi >= 0 ? c.semi << 5 : 0));
            const std::vector<uint16_t> hr = hires();
            int wrong = 0;
            // The scan goes two pixels beyond the rectangle on each side to catch stray writes as
            // well. It stops early and reports at most three differences, so that a broken mode
            // does not flood the log.
            for (int y = 98; y < 142 && wrong < 3; ++y)
                for (int x = 198; x < 252; ++x)
                    for (int k = 0; k < scale * scale; ++k) {
                        // k counts through the block row by row: at scale 3, k = 5 is column 2 of
                        // row 1.
                        const int hx = x * scale + k % scale, hy = y * scale + k / scale;
                        if (hr[static_cast<size_t>(hy) * kW * scale + hx] != at(x, y) && ++wrong <= 3)
                            ADD_FAILURE() << "block of " << x << "," << y << " at " << hx << "," << hy;
                    }
        }
}

TEST_F(SwRectLine, BilinearSamplesAtQuarterOffsetsAtScaleTwo) {
    // Texel 0 red 0 (opaque through its green), texel 1 red 31; a 2 x 1 rectangle.
    sw_renderer_set_scale(2);
    at(0, 0) = rgb(0, 1, 0);
    at(1, 0) = rgb(31, 1, 0);
    sw_set_texture_filter(1);
    // Sample positions lie 1/64 below the pixel centre: 0.25 - 0.015625 = 0.234375 at scale 2, and
    // 0.5 - 0.015625 = 0.484375 at scale 1.
    sw_draw_textured_rect(10, 10, 2, 1, 0, 0, 0, 0, kTpage15);
    const std::vector<uint16_t> hr = hires();
    // Samples at u 0.234375, 0.734375, 1.234375, 1.734375; neighbours clamp into u 0..1:
    // (196 * a + 60 * b) / 256 and (188 * b + 68 * a) / 256.
    const int reds[4] = {0, 7, 22, 31};
    for (int k = 0; k < 4; ++k) {
        // VRAM pixel (10, 10) begins at column 20 of row 20. The rectangle is one texel high, so v
        // clamps to row 0 and both rows of a block get the same reds.
        EXPECT_EQ(red(hr[20 * 2048 + 20 + k]), reds[k]) << k;
        EXPECT_EQ(red(hr[21 * 2048 + 20 + k]), reds[k]) << k;
    }
    EXPECT_EQ(red(at(10, 10)), 0) << "scale 1 samples at 0.484375: the texel itself after clamping";
    // The second pixel samples at u 1.484375, just short of the centre of texel 1, so texel 0 gets
    // 4 parts in 256 and 30.5 is truncated to 30.
    EXPECT_EQ(red(at(11, 10)), 30) << "(252 * 31 + 4 * 0) / 256 with the left neighbour";
}

TEST_F(SwRectLine, LineStepsBresenhamIncludingBothEnds) {
    struct Case {
        int x0, y0, x1, y1;
        Points expected;
    };
    // The first two cases are one line drawn from either end and must touch the same points. The
    // sixth is steep and steps along y. The last begins outside VRAM and keeps just its visible
    // points.
    const Case cases[] = {
        {0, 0, 3, 1, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {3, 1, 0, 0, {{3, 1}, {2, 1}, {1, 0}, {0, 0}}},
        {2, 2, 2, 2, {{2, 2}}},
        {0, 0, 0, 3, {{0, 0}, {0, 1}, {0, 2}, {0, 3}}},
        {0, 5, 3, 2, {{0, 5}, {1, 4}, {2, 3}, {3, 2}}},
        {1, 0, 2, 5, {{1, 0}, {1, 1}, {1, 2}, {2, 3}, {2, 4}, {2, 5}}},
        {-2, 0, 1, 0, {{0, 0}, {1, 0}}},
    };
    for (const Case& c : cases) {
        reset(1);
        sw_draw_line(c.x0, c.y0, c.x1, c.y1, rgb(31, 0, 0));
        EXPECT_EQ(drawn_points(8, 8), c.expected) << c.x0 << "," << c.y0 << " -> " << c.x1 << "," << c.y1;
        reset(1);
        sw_draw_shaded_line(c.x0, c.y0, rgb(31, 0, 0), c.x1, c.y1, rgb(31, 0, 0));
        EXPECT_EQ(drawn_points(8, 8), c.expected) << "shaded visits the same points";
    }
}

TEST_F(SwRectLine, ShadedLineStepsItsColourExactlyToTheEnd) {
    sw_draw_shaded_line(0, 0, rgb(0, 31, 5), 3, 0, rgb(31, 0, 5));
    // The change from the first colour is what gets truncated, towards zero: red moves by 31 * 1 /
    // 3 = 10 and 31 * 2 / 3 = 20, and green falls by the same amounts from 31 to 21 and 11. The
    // last point has the end colour exactly.
    const int reds[4] = {0, 10, 20, 31}, greens[4] = {31, 21, 11, 0};
    for (int k = 0; k < 4; ++k) EXPECT_EQ(at(k, 0), rgb(reds[k], greens[k], 5)) << k;
    sw_draw_shaded_line(0, 1, 0x8000 | rgb(2, 0, 0), 0, 1, 0x8000 | rgb(2, 0, 0));
    EXPECT_EQ(at(0, 1), rgb(2, 0, 0)) << "the colours' bit 15 is not drawn";
    sw_set_mask_bits(1, 0);
    sw_draw_shaded_line(0, 2, rgb(2, 0, 0), 0, 2, rgb(2, 0, 0));
    EXPECT_EQ(at(0, 2), 0x8000 | rgb(2, 0, 0)) << "bit 15 only through the mask set";
}

TEST_F(SwRectLine, LinePointsBecomeBlocksAndRespectTheDrawingAreaInEveryTarget) {
    sw_renderer_set_scale(3);
    sw_set_draw_area(0, 0, 4, 4);
    sw_draw_line(4, 1, 5, 1, rgb(0, 0, 9));
    EXPECT_EQ(at(4, 1), rgb(0, 0, 9));
    EXPECT_EQ(at(5, 1), 0) << "outside the drawing area";
    const std::vector<uint16_t> hr = hires();
    // At scale 3 VRAM pixel (4, 1) is the block 12..14 by 3..5. The scan takes in one block around
    // it on each side, including that of the rejected point (5, 1).
    for (int y = 0; y < 9; ++y)
        for (int x = 9; x < 18; ++x)
            EXPECT_EQ(hr[static_cast<size_t>(y) * 3072 + x] != 0, x >= 12 && x < 15 && y >= 3 && y < 6)
                << x << "," << y;
}

TEST_F(SwRectLine, HugeCoordinatesAreClippedNotWrapped) {
    // The right edge is -1000000000 + 2147483647 = 1147483647, far beyond VRAM, so the whole of
    // VRAM is covered.
    sw_draw_flat_rect(-1000000000, -1000000000, INT32_MAX, INT32_MAX, rgb(1, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(1, 0, 0));
    EXPECT_EQ(at(1023, 511), rgb(1, 0, 0));
    // Here x + w does not fit in 32 bits. A wrapped sum must not bring the rectangle back into
    // VRAM, which the checks for red 1 below would show.
    sw_draw_flat_rect(INT32_MAX, INT32_MAX, INT32_MAX, INT32_MAX, rgb(3, 0, 0));
    sw_draw_textured_rect(INT32_MIN / 2, 5, INT32_MAX, 1, 0, 0, 0, 0, kTpage15);
    sw_draw_textured_rect_scaled(-1000000000, 6, INT32_MAX, 2, INT32_MIN, 0, INT32_MAX, 2, 0, 0, kTpage15);
    // This line would cross (0, 0) and leave red 2 there if it were drawn.
    sw_draw_line(INT32_MIN, 0, INT32_MAX, 0, rgb(2, 0, 0));
    sw_draw_shaded_line(0, INT32_MIN, 1, 0, INT32_MAX, 2);
    EXPECT_EQ(at(1, 1), rgb(1, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(1, 0, 0)) << "lines beyond the coordinate guard are not drawn";
}

}  // namespace
