// Software triangles: the fill rule, attribute interpolation, degenerate triangles, and the
// per-triangle precise and perspective state across the targets.
#include <algorithm>
#include <random>
#include <string>

#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Checks the software triangle rasteriser in two ways. The first tests draw small triangles whose
// pixels can be worked out by hand: coverage, clipping, colour and texture interpolation, and the
// precise and perspective settings that last for one triangle. The last test draws random
// triangles and replays each through a plain model, ref_triangle, which picks texels with
// ref_texel and stores through ref_store and ref_blend. The model keeps its own VRAM and
// high-resolution surfaces, and since later triangles blend with earlier ones, both sides must see
// the same triangles in the same order.
class SwTriangle : public SwTest {
protected:
    // Draws the top left w x h pixels as text, one line per row. Any nonzero pixel counts as
    // covered, so the triangle must be drawn in a colour other than black on a cleared VRAM.
    std::string vram_cover(int w, int h) {
        std::string s;
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) s += at(x, y) ? '#' : '.';
            s += '\n';
        }
        return s;
    }
};

// Coverage of the triangle (0,0), (4,0), (0,4): row y runs from column 0 up to but not including 4
// - y, and row 4, the bottom vertex, is left out.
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
    // In the complement, row 1 has its left edge at 3 and its right edge at 4, so only column 3 is
    // drawn, and row 0 is empty because both edges meet at 4. The last case spans columns -2 to 1
    // in row 0, of which 0 and 1 are visible.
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
        // Starts each case from a fresh state; pixels left by the previous triangle would
        // otherwise count as covered.
        reset(1);
        sw_draw_flat_triangle(c.x0, c.y0, c.x1, c.y1, c.x2, c.y2, rgb(31, 0, 0));
        EXPECT_EQ(vram_cover(6, 6), c.cover) << c.what;
    }
}

TEST_F(SwTriangle, TwoTrianglesSharingAnEdgeCoverTheSquareOnce) {
    // Additive blending makes a pixel drawn twice visible as red 2.
    sw_set_semi_transparency(1, 1);
    sw_draw_flat_triangle(0, 0, 4, 0, 0, 4, rgb(1, 0, 0));
    // The shared diagonal is the right edge of the first triangle and the left edge of this one.
    // Pixel (3, 1) lies exactly on it: the first excludes it, this one includes it, so it is drawn
    // once.
    sw_draw_flat_triangle(4, 0, 4, 4, 0, 4, rgb(1, 0, 0));
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(at(x, y), (x < 4 && y < 4) ? rgb(1, 0, 0) : 0) << x << "," << y;
}

TEST_F(SwTriangle, DrawingAreaClipsEveryTarget) {
    sw_renderer_set_scale(2);
    // Both ends of the area are inclusive. At scale 2 the last column 5 covers 10 and 11, so the
    // high-resolution clip is columns 4 to 11 and rows 2 to 7.
    sw_set_draw_area(2, 1, 5, 3);
    // Covers every pixel with x + y < 16, which takes in the whole 8 x 8 block checked below, so
    // the drawing area alone decides what is missing there.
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
    // Row 1 is 31 + trunc(-7.75) = 24; rounding down instead would give 23. Row 3 is 31 +
    // trunc(-23.25) = 8.
    const int expected[4] = {31, 24, 16, 8};
    for (int y = 0; y < 4; ++y) EXPECT_EQ(at(0, y), rgb(expected[y], 0, 0)) << y;
    EXPECT_EQ(at(0, 4), 0);
}

TEST_F(SwTriangle, GouraudInterpolatesAcrossTheSpanPerChannel) {
    // Row 0 runs from x 0 (the left end, colour c0) to x 8 exclusive (colour c1).
    sw_draw_gouraud_triangle(0, 0, rgb(0, 31, 8), 8, 0, rgb(16, 0, 8), 0, 8, rgb(0, 31, 8));
    // Red rises by 16 over 8 pixels, 2 per column, and never reaches 16 because column 8 is
    // excluded. Blue is 8 at all three vertices and has to stay constant.
    const int reds[8] = {0, 2, 4, 6, 8, 10, 12, 14};
    const int greens[8] = {31, 28, 24, 20, 16, 12, 8, 4};  // 31 + trunc(-31 * x / 8)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 0), rgb(reds[x], greens[x], 8)) << x;
}

TEST_F(SwTriangle, TexturedTriangleSamplesTheAffineMapping) {
    // Red starts at 1 because a texel of 0 is transparent and would leave pixel (0, 10) undrawn
    // for a reason unrelated to the mapping.
    for (int u = 0; u < 8; ++u) at(u, 0) = rgb(u + 1, 0, 0);  // 15-bit page 0
    // Row 10 runs from u 0 at x 0 to u 8 at x 8: texel x under pixel x.
    sw_draw_textured_triangle(0, 10, 0, 0, 8, 10, 8, 0, 0, 18, 0, 8, 0, 0, 0x100);
    for (int x = 0; x < 8; ++x) EXPECT_EQ(at(x, 10), rgb(x + 1, 0, 0)) << x;
}

TEST_F(SwTriangle, PerspectiveWeightsOfOneSampleLikeTheAffineRule) {
    // Red holds the column and green the row of the texel, so a sample that moves by one texel
    // changes the drawn colour.
    for (int v = 0; v < 32; ++v)
        for (int u = 0; u < 32; ++u) at(512 + u, v) = rgb(u, v, (u + v) & 31) | ((u ^ v) & 1 ? 0x8000 : 0);
    const uint16_t tpage = 0x100 | 8;  // 15-bit page at x 512
    auto draw = [&](bool persp, float q0, float q1, float q2) {
        // Clears only the left 128 columns of the top 64 rows, the area that is returned; the
        // texture at column 512 has to survive from one call to the next.
        for (int y = 0; y < 64; ++y) std::fill_n(vram.begin() + y * kW, 128, 0);
        if (persp) sw_set_perspective_triangle(1, q0, q1, q2);
        sw_draw_textured_triangle(3, 2, 0, 0, 40, 7, 31, 3, 9, 37, 5, 31, 0, 0, tpage);
        // Set again because the textured triangle before it used up the weights; without this the
        // shaded triangle would be drawn with the affine mapping.
        if (persp) sw_set_perspective_triangle(1, q0, q1, q2);
        sw_draw_shaded_textured_triangle(50, 2, 0, 0, 0x808080, 90, 12, 31, 3, 0x4080FF, 58, 41, 5, 31, 0xFF0040, 0,
                                         0, tpage, 0);
        std::vector<uint16_t> out;
        for (int y = 0; y < 64; ++y) out.insert(out.end(), vram.begin() + y * kW, vram.begin() + y * kW + 128);
        return out;
    };
    const std::vector<uint16_t> affine = draw(false, 0, 0, 0);
    // Equal weights must give the same pixels bit for bit, not merely similar ones.
    EXPECT_EQ(draw(true, 1.0f, 1.0f, 1.0f), affine);
    EXPECT_NE(draw(true, 1.0f, 4.0f, 0.25f), affine) << "unequal weights move the samples";
}

TEST_F(SwTriangle, ShadedTexturedModulatesByTheVertexColours) {
    at(0, 0) = rgb(20, 20, 20);
    struct Case {
        int colour, raw;
        uint16_t expected;
    };
    // Red is the low byte of the colour and a channel is cut to five bits by >> 3, then multiplied
    // as (m * texel) >> 4. 0x80 gives 16, and 20 * 16 >> 4 = 20. 0x40 gives 8 and so 10, and 0xFF
    // gives 31 and so 38, which is clamped to 31.
    const Case cases[] = {
        {0x808080, 0, rgb(20, 20, 20)},  // 16: neutral
        {0x000000, 0, 0x0000},           // black texel colour, still stored
        {0xFF4000, 0, rgb(0, 10, 31)},   // red 0, green 8, blue 31
        {0x000000, 1, rgb(20, 20, 20)},  // raw ignores the colours
    };
    for (const Case& c : cases) {
        // A bright pixel first, so that the expected 0x0000 of the second case can only come from
        // a black pixel really being stored.
        at(5, 5) = 0x7FFF;
        sw_draw_shaded_textured_triangle(5, 5, 0, 0, c.colour, 7, 5, 0, 0, c.colour, 5, 7, 0, 0, c.colour, 0, 0, 0x100,
                                         c.raw);
        EXPECT_EQ(at(5, 5), c.expected) << std::hex << c.colour << " raw " << c.raw;
    }
}

TEST_F(SwTriangle, DegenerateTexturedTriangleDrawsNothingAndConsumesThePerTriangleState) {
    at(0, 0) = rgb(31, 31, 31);
    sw_renderer_set_scale(2);
    // Both settings are armed before a triangle whose vertices lie on one line. They must be used
    // up even though it draws nothing, or they would apply to the next, unrelated triangle.
    sw_set_precise_triangle(1, 0, 0, 0, 0, 0, 0);
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    sw_draw_textured_triangle(10, 10, 0, 0, 20, 20, 0, 0, 30, 30, 0, 0, 0, 0, 0x100);
    // The saved state shows the two settings directly, with no further triangle needed to reveal
    // them.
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
    // Precise positions are 16.16 fixed point: 0x24000 is 2.25 * 65536, and 8 << 16 is 8 whole
    // pixels.
    sw_set_precise_triangle(1, d, 0, (8 << 16) + d, 0, d, 8 << 16);
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb(5, 0, 0));
    EXPECT_EQ(at(0, 0), rgb(5, 0, 0)) << "the 1x VRAM uses the integer vertices";
    std::vector<uint16_t> hr = hires();
    // round(2 * 2.25) = 5 (half away from zero): the copy starts at column 5.
    EXPECT_EQ(hr[4], 0);
    EXPECT_EQ(hr[5], rgb(5, 0, 0));
    // The right vertex at 10.25 scales to 20.5 and rounds to 21, which is exclusive, so column 20
    // is the last one drawn and the span is still 16 wide.
    EXPECT_EQ(hr[20], rgb(5, 0, 0));
    EXPECT_EQ(hr[21], 0);
    // The next triangle has no precise positions of its own: columns 0..15 of row 0.
    sw_draw_flat_triangle(0, 0, 8, 0, 0, 8, rgb(0, 6, 0));
    hr = hires();
    EXPECT_EQ(hr[0], rgb(0, 6, 0));
    EXPECT_EQ(hr[15], rgb(0, 6, 0));
    // Column 16 lies outside the second triangle's columns and keeps the colour of the first,
    // which shows that the 2.25 pixel shift did not carry over.
    EXPECT_EQ(hr[16], rgb(5, 0, 0));
}

TEST_F(SwTriangle, WildCoordinatesAreClippedOrDroppedNeverWrittenOutside) {
    sw_renderer_set_scale(4);
    // Far larger than VRAM, still within reach: clipped in both targets.
    sw_draw_flat_triangle(-1000, -1000, 3000, -1000, -1000, 3000, rgb(1, 1, 1));
    // The long edge follows x + y = 2000, and the far corner of VRAM has 1023 + 511 = 1534, so the
    // triangle covers the whole VRAM and both corners must be written.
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
    // Colour 1 from the first triangle is still in place, so none of the four out-of-range calls,
    // which use other colours or textures, wrote the first pixel.
    EXPECT_EQ(at(0, 0), rgb(1, 1, 1));
}

// --- The rules written out plainly, pixel by pixel, as an independent oracle ----------------------

// One target of the reference: a surface, its width and height, and its clip rectangle.
struct RefTarget {
    uint16_t* px;
    // The clip bounds are inclusive at both ends and in the pixels of this surface, so a drawing
    // area ending at column 511 ends at 1023 at scale 2. The width is also the row stride.
    int w, h, cx1, cy1, cx2, cy2;
};

// Vertex attributes of the reference: position, texel coordinates, 5-bit colour.
struct RefVertex {
    int x, y, u, v, r, g, b;
};

struct RefState {
    // The random test points this at the renderer's live VRAM, not at the model's copy. That works
    // because textures and CLUTs lie right of column 512, where the triangles cannot write. The
    // high-resolution pass reads the same 1x texels.
    const uint16_t* vram;  // texels are read here
    uint16_t tpage, clut_x, clut_y;
    bool textured, shaded, gouraud, raw;
    int mod_r, mod_g, mod_b;
    int semi;  // -1 off
    bool mask_set, mask_check;
};

uint16_t ref_texel(const RefState& s, int u, int v) {
    // The low four bits of the page give its column in steps of 64, bit 4 moves it down by 256
    // rows, and bits 7 and 8 select the depth. Page 8 | 0x10 thus starts at column 512, row 256,
    // with 4-bit texels.
    const int x0 = (s.tpage & 0xF) * 64, row = (v + ((s.tpage >> 4) & 1) * 256) & 0x1FF;
    const int depth = (s.tpage >> 7) & 3;
    auto at_vram = [&](int y, int x) { return s.vram[static_cast<size_t>(y & 0x1FF) * kW + (x & 0x3FF)]; };
    // Four indices share one VRAM pixel, lowest bits first: u = 6 reads the pixel at x0 + 1 and
    // shifts by 8 to reach its third nibble. The index then picks a colour from the CLUT row.
    if (depth == 0) return at_vram(s.clut_y, s.clut_x + ((at_vram(row, x0 + (u >> 2)) >> ((u & 3) * 4)) & 0xF));
    // Two indices per pixel: u = 5 reads x0 + 2 and takes the high byte. Depths 2 and 3 both fall
    // through to direct 15-bit colour below.
    if (depth == 1) return at_vram(s.clut_y, s.clut_x + ((at_vram(row, x0 + (u >> 1)) >> ((u & 1) * 8)) & 0xFF));
    return at_vram(row, x0 + u);
}

// Blends channel by channel, b being the pixel already stored and f the new colour. For B = 20 and
// F = 16 the modes 0 to 3 give 18, 31, 4 and 24. Bit 15 of both inputs is dropped, so the caller
// has to put it back.
uint16_t ref_blend(uint16_t b, uint16_t f, int mode) {
    int out = 0;
    for (int sh : {0, 5, 10}) {
        const int B = (b >> sh) & 31, F = (f >> sh) & 31;
        const int c = mode == 0   ? (B + F) >> 1
                      : mode == 1 ? std::min(B + F, 31)
                      : mode == 2 ? std::max(B - F, 0)
                                  : std::min(B + (F >> 2), 31);
        out |= c << sh;
    }
    return static_cast<uint16_t>(out);
}

void ref_store(const RefState& s, uint16_t* d, uint16_t texel, uint16_t colour) {
    // Tests the pixel as it is in the target before anything is stored; a kept pixel is neither
    // blended nor marked.
    if (s.mask_check && (*d & 0x8000)) return;
    // An untextured pixel blends whenever semi-transparency is on, a textured one only if its
    // texel has bit 15. That texel bit is then stored as well, whether or not the set flag is on.
    const bool blends = s.semi >= 0 && (!s.textured || (texel & 0x8000));
    uint16_t c = blends ? ref_blend(*d, colour, s.semi) : colour;
    if (s.textured) c |= texel & 0x8000;
    if (s.mask_set) c |= 0x8000;
    *d = c;
}

// Scan conversion exactly as the rules state it: 32.32 edges, inclusive left and top, exclusive
// right and bottom, attributes in single precision along the edges and across the span.
void ref_triangle(const RefTarget& t, RefVertex a, RefVertex b, RefVertex c, const RefState& s) {
    RefVertex v[3] = {a, b, c};
    // Sorting by y alone with a stable sort keeps vertices on the same row in the order they were
    // passed.
    std::stable_sort(v, v + 3, [](const RefVertex& p, const RefVertex& q) { return p.y < q.y; });
    if (v[0].y == v[2].y) return;
    struct E {
        RefVertex s, e;
        int64_t step;
    };
    auto edge = [](const RefVertex& p, const RefVertex& q) {
        E e{p, q, 0};
        const int64_t dx = q.x - p.x, dy = q.y - p.y;
        // A horizontal edge keeps step 0 and avoids the division. No row uses it: the upper edge
        // serves rows above the middle vertex and the lower edge the rows from it down.
        if (dy > 0) {
            e.step = dx * (int64_t{1} << 32) / dy;
            // Rounds the step away from zero. For dx 1 and dy 3 the quotient 1431655765 becomes
            // 1431655766, and for dx -1 it becomes -1431655766.
            if (dx * (int64_t{1} << 32) % dy) e.step += dx >= 0 ? 1 : -1;
        }
        return e;
    };
    const E lng = edge(v[0], v[2]), up = edge(v[0], v[1]), lo = edge(v[1], v[2]);
    auto ex = [](const E& e, int y) {
        // Adding just under one pixel before the shift rounds up: 2.5 becomes 3 and an exact 3
        // stays 3. Used for both ends, this includes the left edge and excludes the right. The
        // bias stops 0x800 short of a full pixel to absorb the rounded step: three steps of
        // 1431655766 overshoot 1 by 2 units and must still give 1.
        return static_cast<int>((int64_t{e.s.x} * (int64_t{1} << 32) + 0xFFFFF800LL + e.step * (y - e.s.y)) >> 32);
    };
    // Keeps the colours twice. The integer ones are truncated at the edge and truncated again
    // across the span, as Gouraud colours need; the float ones stay exact to the end for texture
    // modulation.
    struct End {
        float u, v, r, g, b;
        int ir, ig, ib;
    };
    auto end = [](const E& e, int y) {
        const float te = static_cast<float>(y - e.s.y) / static_cast<float>(e.e.y - e.s.y);
        auto f = [te](int p, int q) { return static_cast<float>(p) + static_cast<float>(q - p) * te; };
        // Truncates the change, not the sum, which matters for falling values: from 31 to 0 at a
        // quarter of the edge this is 31 + trunc(-7.75) = 24.
        auto i = [te](int p, int q) { return p + static_cast<int>(static_cast<float>(q - p) * te); };
        return End{f(e.s.u, e.e.u), f(e.s.v, e.e.v), f(e.s.r, e.e.r), f(e.s.g, e.e.g), f(e.s.b, e.e.b),
                   i(e.s.r, e.e.r), i(e.s.g, e.e.g), i(e.s.b, e.e.b)};
    };
    for (int y = v[0].y; y < v[2].y; ++y) {
        if (y < t.cy1 || y > t.cy2 || y < 0 || y >= t.h) continue;
        const E& sh = y < v[1].y ? up : lo;
        int xl = ex(lng, y), xs = ex(sh, y);
        End el = end(lng, y), es = end(sh, y);
        // The long edge can lie on either side of the short ones. The ends are swapped with the
        // positions, or the attributes would run backwards.
        if (xs < xl) {
            std::swap(xl, xs);
            std::swap(el, es);
        }
        const int w = s.textured ? std::max(xs - xl, 1) : xs - xl;
        // Clipping moves only the first pixel visited; the fraction below is still measured from
        // the unclipped left end, so a clipped triangle keeps its colours and texels in place.
        for (int x = std::max(xl, t.cx1); x < std::min(xs, t.cx2 + 1); ++x) {
            if (x < 0 || x >= t.w) continue;
            const float tt = static_cast<float>(x - xl) / static_cast<float>(w);
            uint16_t* d = t.px + static_cast<size_t>(y) * t.w + x;
            if (!s.textured) {
                auto ch = [tt](int l, int r) {
                    return std::clamp(l + static_cast<int>(static_cast<float>(r - l) * tt), 0, 31);
                };
                // The flat colour comes from a, the first vertex as passed, not from v[0], which
                // the sort may have replaced.
                const uint16_t col =
                    s.gouraud ? rgb(ch(el.ir, es.ir), ch(el.ig, es.ig), ch(el.ib, es.ib)) : rgb(a.r, a.g, a.b);
                ref_store(s, d, 0, col);
                continue;
            }
            const int u = static_cast<int>(tt * (es.u - el.u) + el.u) & 0xFF;
            const int vv = static_cast<int>(tt * (es.v - el.v) + el.v) & 0xFF;
            const uint16_t tx = ref_texel(s, u, vv);
            // Only the value 0 is transparent; 0x8000, black with bit 15, is drawn.
            if (tx == 0) continue;
            int mr = s.mod_r, mg = s.mod_g, mb = s.mod_b;
            if (s.shaded) {
                mr = std::clamp(static_cast<int>(el.r + (es.r - el.r) * tt), 0, 31);
                mg = std::clamp(static_cast<int>(el.g + (es.g - el.g) * tt), 0, 31);
                mb = std::clamp(static_cast<int>(el.b + (es.b - el.b) * tt), 0, 31);
            }
            auto mod = [tx](int m, int shift) { return std::min(31, (m * ((tx >> shift) & 31)) >> 4); };
            // Raw output drops bit 15 so that the colour is plain; ref_store still gets the texel
            // itself and takes the blend decision and the stored bit from it.
            const uint16_t col = s.raw ? static_cast<uint16_t>(tx & 0x7FFF) : rgb(mod(mr, 0), mod(mg, 5), mod(mb, 10));
            ref_store(s, d, tx, col);
        }
    }
}

TEST_F(SwTriangle, RandomTrianglesMatchThePlainRulesInVramAndHighResolution) {
    // Textures and CLUTs right of column 512, which the drawing area keeps every triangle out of;
    // triangles reach past its left and right edges and span more than a vectorised chunk.
    constexpr int kScale = 2;
    sw_renderer_set_scale(kScale);
    // A fixed seed gives the same triangles on every run, so the number in a failure message can
    // be reproduced. Adding or moving a pick() call changes all the triangles after it.
    std::mt19937 rng(20261219);
    std::vector<uint16_t> tex(static_cast<size_t>(512) * kH);
    // One texel in seven is forced to 0 to exercise transparency, which random 16-bit values would
    // hardly ever hit.
    for (uint16_t& p : tex) p = rng() % 7 == 0 ? 0 : static_cast<uint16_t>(rng());
    sw_vram_transfer_in(512, 0, 512, kH, tex.data());
    sw_set_draw_area(0, 0, 511, 511);
    // Taken after the texture upload, so that the right half agrees and only differences in
    // drawing can show.
    std::vector<uint16_t> ref = vram;
    std::vector<uint16_t> ref_hr(static_cast<size_t>(kW) * kH * kScale * kScale);
    // Builds the texture half of the high-resolution model as 2 x 2 blocks, k counting through a
    // block row by row: k = 3 is row 1, column 1. The left half starts black.
    for (int y = 0; y < kH; ++y)
        for (int x = 512; x < kW; ++x)
            for (int k = 0; k < kScale * kScale; ++k)
                ref_hr[static_cast<size_t>(y * kScale + k / kScale) * kW * kScale + x * kScale + k % kScale] = at(x, y);
    const RefTarget vram_t{ref.data(), kW, kH, 0, 0, 511, 511};
    const RefTarget hr_t{ref_hr.data(), kW * kScale, kH * kScale, 0, 0, 512 * kScale - 1, 512 * kScale - 1};
    auto pick = [&](int lo, int hi) { return lo + static_cast<int>(rng() % static_cast<unsigned>(hi - lo + 1)); };
    // The pages cover all four depth values and begin at columns 512 to 704. With u up to 255 the
    // rightmost texel is column 959, and the CLUTs end at 768 + 255 = 1023, so every read stays
    // right of the drawing area.
    const uint16_t pages[] = {8 | 0x10, 9 | 0x80, 10 | 0x100, 11 | 0x180};
    for (int n = 0; n < 160; ++n) {
        RefState s{};
        s.vram = vram.data();
        const int kind = n % 4;  // Gouraud, flat-modulated textured, shaded textured, flat
        s.textured = kind == 1 || kind == 2;
        s.shaded = kind == 2;
        s.gouraud = kind == 0;
        s.tpage = pages[pick(0, 3)];
        s.clut_x = static_cast<uint16_t>(512 + 16 * pick(0, 16));
        s.clut_y = static_cast<uint16_t>(pick(0, 511));
        s.raw = pick(0, 3) == 0;
        // Four of the eight values from -4 to 3 are negative, so about half of the triangles are
        // opaque and the rest use one of the four modes.
        s.semi = pick(-4, 3) < 0 ? -1 : pick(0, 3);
        s.mask_set = pick(0, 3) == 0;
        s.mask_check = pick(0, 3) == 0;
        const int mod[3] = {pick(0, 255), pick(0, 255), pick(0, 255)};
        s.mod_r = mod[0] >> 3;
        s.mod_g = mod[1] >> 3;
        s.mod_b = mod[2] >> 3;
        RefVertex vx[3];
        int rgb24[3];
        for (int i = 0; i < 3; ++i) {
            RefVertex& p = vx[i];
            p = RefVertex{pick(-120, 620), pick(-40, 300), pick(0, 255), pick(0, 255),
                          pick(0, 31),     pick(0, 31),    pick(0, 31)};
            // Moves each 5-bit channel to the top of its byte, so the renderer's cut to five bits
            // returns the very value the model uses.
            rgb24[i] = (p.r << 3) | (p.g << 11) | (p.b << 19);
        }
        sw_set_semi_transparency(s.semi >= 0, std::max(s.semi, 0));
        sw_set_mask_bits(s.mask_set, s.mask_check);
        // The raw flag reaches the plain textured triangle through this state, whereas the shaded
        // one receives it as an argument.
        sw_set_color_modulation(mod[0], mod[1], mod[2], s.raw && kind == 1);
        const uint16_t flat = rgb(vx[0].r, vx[0].g, vx[0].b);
        switch (kind) {
        case 0:
            sw_draw_gouraud_triangle(vx[0].x, vx[0].y, rgb(vx[0].r, vx[0].g, vx[0].b), vx[1].x, vx[1].y,
                                     rgb(vx[1].r, vx[1].g, vx[1].b), vx[2].x, vx[2].y, rgb(vx[2].r, vx[2].g, vx[2].b));
            break;
        case 1:
            sw_draw_textured_triangle(vx[0].x, vx[0].y, vx[0].u, vx[0].v, vx[1].x, vx[1].y, vx[1].u, vx[1].v, vx[2].x,
                                      vx[2].y, vx[2].u, vx[2].v, s.clut_x, s.clut_y, s.tpage);
            break;
        case 2:
            sw_draw_shaded_textured_triangle(vx[0].x, vx[0].y, vx[0].u, vx[0].v, rgb24[0], vx[1].x, vx[1].y, vx[1].u,
                                             vx[1].v, rgb24[1], vx[2].x, vx[2].y, vx[2].u, vx[2].v, rgb24[2], s.clut_x,
                                             s.clut_y, s.tpage, s.raw);
            break;
        default: sw_draw_flat_triangle(vx[0].x, vx[0].y, vx[1].x, vx[1].y, vx[2].x, vx[2].y, flat); break;
        }
        // The renderer skips textured triangles without area, so the model must skip them too.
        // Flat and Gouraud ones have no such test and go on to the model. The products are taken
        // in 64 bits.
        const bool degenerate = s.textured && int64_t{vx[2].x - vx[0].x} * (vx[1].y - vx[0].y) ==
                                                  int64_t{vx[2].y - vx[0].y} * (vx[1].x - vx[0].x);
        if (degenerate) continue;
        ref_triangle(vram_t, vx[0], vx[1], vx[2], s);
        RefVertex sv[3] = {vx[0], vx[1], vx[2]};
        // Only the positions are scaled, not the texel coordinates, so the model scans a finer
        // triangle instead of enlarging the 1x result. Mask check and blending then use the
        // high-resolution pixels themselves.
        for (RefVertex& p : sv) {
            p.x *= kScale;
            p.y *= kScale;
        }
        ref_triangle(hr_t, sv[0], sv[1], sv[2], s);
        const auto diff = std::mismatch(vram.begin(), vram.end(), ref.begin());
        const auto i = diff.first - vram.begin();
        // Stops at the first wrong triangle, since later ones blend with or test the pixels it
        // left and would fail as a consequence.
        ASSERT_TRUE(diff.first == vram.end())
            << "triangle " << n << " (kind " << kind << ") first differs at VRAM (" << i % kW << ", " << i / kW << ")";
    }
    // The high-resolution surface is compared once, after all the triangles, so its message gives
    // a pixel but not the triangle that caused it.
    const std::vector<uint16_t> hr = hires();
    const auto diff = std::mismatch(hr.begin(), hr.end(), ref_hr.begin());
    const auto i = diff.first - hr.begin();
    EXPECT_TRUE(diff.first == hr.end())
        << "high resolution first differs at (" << i % (kW * kScale) << ", " << i / (kW * kScale) << ")";
}

}  // namespace
