// The software pixel pipeline: texel fetch through page, CLUT and window, bilinear filtering and its
// clamp windows, modulation, semi-transparency and the mask bits.
#include <functional>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Bits 7 and 8 of the page word hold the texel depth: 0 for 4-bit, 1 for 8-bit, 2 for direct
// colour. The low four bits give the page's x in steps of 64, and 0x10 moves it down 256 rows.
constexpr uint16_t kTpage8 = 0x080, kTpage15 = 0x100;

// With the bilinear clamp window open to the whole page.
class SwPixel : public SwTest {
protected:
    // A direct-colour page at the VRAM origin, so texel (u, v) is simply at(u, v).
    gpu_sw::Texture tex() { return gpu_sw::make_texture(kTpage15, 0, 0); }
    // The tests that call fetch_bilinear directly have no draw before them to set the clamp
    // window, so it is opened here. The order is lowest u, lowest v, highest u, highest v, all
    // inclusive.
    void SetUp() override {
        SwTest::SetUp();
        gpu_sw::g_sw.uv_lim[0] = 0;
        gpu_sw::g_sw.uv_lim[1] = 0;
        gpu_sw::g_sw.uv_lim[2] = 255;
        gpu_sw::g_sw.uv_lim[3] = 255;
    }
};

TEST_F(SwPixel, FourBitPageAtTheRightEdgeReadsColumn1023) {
    // Page x base 15 * 64 = 960; u = 255 is nibble 3 of word (960 + 63) & 0x3FF = 1023.
    at(1023, 0) = 0x9000;                   // nibble 3 = 9, the others 0
    at(512 + 9, 300) = rgb(3, 17, 29);      // CLUT entry 9
    at(512 + 0, 300) = rgb(1, 1, 1);        // entry 0, what a wrong column would give
    sw_draw_textured_rect(0, 0, 1, 1, 255, 0, 512, 300, 15);
    EXPECT_EQ(at(0, 0), rgb(3, 17, 29));
}

TEST_F(SwPixel, EightBitAndDirectPagesFetchTheirTexels) {
    // 8-bit: u = 3 is the high byte of word 1 of page x 2 (VRAM x 128), row v + 256 with page y 1.
    at(129, 256 + 5) = 0x4200;
    // The high byte of 0x4200 is 0x42 = 66, so the colour comes from CLUT column 64 + 66 = 130 in
    // row 7. The low byte, which u = 2 would read, is 0.
    at(64 + 0x42, 7) = rgb(9, 9, 9);
    sw_draw_textured_rect(0, 0, 1, 1, 3, 5, 64, 7, kTpage8 | 0x10 | 2);
    EXPECT_EQ(at(0, 0), rgb(9, 9, 9));
    // 15-bit, depth value 3 reads the same as 2.
    at(64 * 3 + 10, 20) = rgb(21, 0, 4);
    // Page x 3 starts at VRAM column 192, so u = 10 reads column 202.
    sw_draw_textured_rect(1, 0, 1, 1, 10, 20, 0, 0, 0x180 | 3);
    EXPECT_EQ(at(1, 0), rgb(21, 0, 4));
}

TEST_F(SwPixel, TextureWindowFoldsCoordinatesIntoItsBlock) {
    for (int u = 0; u < 16; ++u) at(u, 0) = rgb(u + 1, 0, 0);
    sw_set_texture_window(1 | (1 << 10));  // mask x 1, offset x 1: u 0..15 -> 8..15
    sw_draw_textured_rect(0, 10, 16, 1, 0, 0, 0, 0, kTpage15);
    // The mask replaces bit 3 of u with the offset's bit: u 0 becomes 8, 7 becomes 15 and 8 stays
    // 8. As each texel's red is u + 1, the row reads 9 to 16 twice.
    for (int k = 0; k < 16; ++k) EXPECT_EQ(red(at(k, 10)), 8 + (k & 7) + 1) << k;
}

TEST_F(SwPixel, TexelZeroIsTransparentButMaskedBlackIsDrawnAndBlends) {
    at(0, 0) = 0x0000;
    at(1, 0) = 0x8000;
    at(2, 0) = rgb(4, 0, 0);  // opaque texel without bit 15: never blends
    for (int k = 0; k < 3; ++k) at(k, 5) = rgb(10, 0, 0);
    sw_draw_textured_rect(0, 5, 3, 1, 0, 0, 0, 0, kTpage15);
    EXPECT_EQ(at(0, 5), rgb(10, 0, 0)) << "transparent";
    EXPECT_EQ(at(1, 5), 0x8000);
    EXPECT_EQ(at(2, 5), rgb(4, 0, 0));
    for (int k = 0; k < 3; ++k) at(k, 6) = rgb(10, 0, 0);
    // The page word passed below has 0 in its blend bits, yet the sum is expected: the mode used
    // is the one set here.
    sw_set_semi_transparency(1, 1);
    sw_draw_textured_rect(0, 6, 3, 1, 0, 0, 0, 0, kTpage15);
    EXPECT_EQ(at(1, 6), rgb(10, 0, 0) | 0x8000) << "additive blend of black keeps the destination";
    EXPECT_EQ(at(2, 6), rgb(4, 0, 0)) << "no bit 15, no blend";
}

TEST_F(SwPixel, BlendModesPerChannel) {
    struct Case {
        int mode;
        uint16_t b, f, expected;
    };
    // Mode 0 averages and truncates, (20 + 7) >> 1 = 13. Mode 1 adds and stops at 31. Mode 2
    // subtracts the source from the destination and stops at 0. Mode 3 adds a quarter of the
    // source, itself truncated first: 30 + (31 >> 2) = 37 is held at 31, while 0 + (3 >> 2) stays
    // 0.
    const Case cases[] = {
        {0, rgb(20, 31, 0), rgb(7, 31, 1), rgb(13, 31, 0)},
        {1, rgb(20, 31, 0), rgb(7, 31, 1), rgb(27, 31, 1)},
        {2, rgb(20, 31, 0), rgb(7, 31, 1), rgb(13, 0, 0)},
        {2, rgb(7, 0, 5), rgb(20, 0, 5), rgb(0, 0, 0)},
        {3, rgb(20, 31, 0), rgb(7, 31, 1), rgb(21, 31, 0)},
        {3, rgb(30, 0, 3), rgb(31, 3, 12), rgb(31, 0, 6)},
    };
    for (const Case& c : cases) {
        at(0, 0) = c.b | 0x8000;  // the destination's mask bit does not survive a blend
        sw_set_semi_transparency(1, c.mode);
        sw_draw_flat_rect(0, 0, 1, 1, c.f);
        EXPECT_EQ(at(0, 0), c.expected) << "mode " << c.mode;
    }
}

TEST_F(SwPixel, ModulationScalesTexelsAndSaturates) {
    struct Case {
        int r, g, b;  // 8-bit modulation
        int raw;
        uint16_t texel, expected;
    };
    // A factor of 128 leaves a texel as it is. 64 halves 20 to 10, and 255 nearly doubles it to
    // 38, which is held at 31. Results are truncated: 3 * 255 / 128 gives 5. A raw draw ignores
    // the factors, and bit 15 of the texel passes through either way.
    const Case cases[] = {
        {128, 128, 128, 0, rgb(20, 5, 31), rgb(20, 5, 31)},
        {64, 255, 0, 0, rgb(20, 20, 20), rgb(10, 31, 0)},
        {64, 255, 0, 1, rgb(20, 20, 20) | 0x8000, rgb(20, 20, 20) | 0x8000},
        {255, 255, 255, 0, rgb(1, 2, 3) | 0x8000, rgb(1, 3, 5) | 0x8000},
    };
    for (const Case& c : cases) {
        at(0, 0) = c.texel;
        sw_set_color_modulation(c.r, c.g, c.b, c.raw);
        sw_draw_textured_rect(0, 1, 1, 1, 0, 0, 0, 0, kTpage15);
        EXPECT_EQ(at(0, 1), c.expected) << c.r << " " << c.raw;
    }
}

TEST_F(SwPixel, MaskCheckKeepsMaskedPixelsFromPrimitivesAndCopiesButNotFillsOrTransfers) {
    struct Case {
        const char* what;
        std::function<void()> op;
        bool overwrites;
    };
    // Static, so that the lambdas below can name it without a capture and still convert to
    // std::function.
    static const uint16_t kSrc[1] = {rgb(1, 2, 3)};
    const Case cases[] = {
        {"flat rectangle", [] { sw_draw_flat_rect(0, 0, 1, 1, rgb(9, 9, 9)); }, false},
        {"flat triangle", [] { sw_draw_flat_triangle(0, 0, 2, 0, 0, 2, rgb(9, 9, 9)); }, false},
        {"line", [] { sw_draw_line(0, 0, 0, 0, rgb(9, 9, 9)); }, false},
        {"copy", [] { sw_copy_rect(5, 5, 0, 0, 1, 1); }, false},
        {"fill", [] { sw_fill_rect(0, 0, 16, 1, rgb(9, 9, 9)); }, true},
        {"transfer", [] { sw_vram_transfer_in(0, 0, 1, 1, kSrc); }, true},
        {"pixel write", [] { sw_vram_write(0, 0, rgb(9, 9, 9)); }, true},
    };
    // The destination starts as black with bit 15 set. Each operation writes a colour without that
    // bit, so a changed value proves a write and an unchanged one proves that the mask check held.
    for (const Case& c : cases) {
        reset(1);
        at(5, 5) = rgb(7, 7, 7);
        at(0, 0) = 0x8000;
        sw_set_mask_bits(0, 1);
        c.op();
        EXPECT_EQ(at(0, 0) != 0x8000, c.overwrites) << c.what;
        // An unmasked destination is written by every one of them.
        at(0, 0) = 0x0000;
        // The second run shows that a pixel kept above was kept because of its mask bit and not
        // because the operation misses (0, 0).
        c.op();
        EXPECT_NE(at(0, 0), 0x0000) << c.what;
    }
}

TEST_F(SwPixel, MaskSetMarksEveryPixelAPrimitiveStores) {
    sw_set_mask_bits(1, 0);
    sw_draw_flat_rect(0, 0, 2, 1, rgb(1, 0, 0));
    at(0, 1) = rgb(4, 0, 0);
    sw_draw_textured_rect(0, 2, 1, 1, 0, 1, 0, 0, kTpage15);  // texel (0, 1), no bit 15 of its own
    // Switched on only after the textured rectangle, so just the line blends: mode 0 over black
    // gives (0 + 8) >> 1 = 4, and bit 15 is added to that result.
    sw_set_semi_transparency(1, 0);
    sw_draw_line(3, 3, 3, 3, rgb(8, 0, 0));
    EXPECT_EQ(at(1, 0), rgb(1, 0, 0) | 0x8000);
    EXPECT_EQ(at(0, 2), rgb(4, 0, 0) | 0x8000);
    EXPECT_EQ(at(3, 3), rgb(4, 0, 0) | 0x8000) << "blended, then marked";
}

// --- Bilinear filtering ----------------------------------------------------------------------------

TEST_F(SwPixel, CentreEdgeAverageAndRenormalisation) {
    // Texel centres lie at half coordinates. A sample at u 5.5 takes texel 5 alone, and one at 6.0
    // takes half of texels 5 and 6: (10 + 21) / 2 = 15.5, truncated to 15. With v at 3.5 only row
    // 3 has any weight.
    at(5, 3) = rgb(10, 0, 31);
    at(6, 3) = rgb(21, 31, 0);
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 5.5f, 3.5f), rgb(10, 0, 31)) << "texel centre";
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 6.0f, 3.5f), rgb(15, 15, 15)) << "edge: truncated average";
    // The texel under the sample decides whether anything is drawn. At 6.0 that is texel 6, so the
    // missing neighbour only leaves the sum and the rest is scaled back to full weight. At 5.9 it
    // is texel 5, so the result is 0 although texel 6 is opaque and has weight.
    at(5, 3) = 0;
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 6.0f, 3.5f), rgb(21, 31, 0)) << "transparent neighbour dropped";
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 5.9f, 3.5f), 0) << "transparent texel under the sample";
}

TEST_F(SwPixel, MaskBitFollowsTheWeightedMajority) {
    at(5, 3) = rgb(10, 0, 0) | 0x8000;
    at(6, 3) = rgb(20, 0, 0);
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 6.0f, 3.5f) & 0x8000, 0x8000) << "half the weight is enough";
    // At 6.25 the marked texel 5 has weight 0.25 against 0.75 for texel 6.
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 6.25f, 3.5f) & 0x8000, 0) << "a quarter is not";
}

TEST_F(SwPixel, NeighboursClampIntoTheWindowUnlessATextureWindowIsOn) {
    at(5, 3) = rgb(31, 0, 0);
    at(4, 3) = rgb(1, 0, 0);
    gpu_sw::g_sw.uv_lim[0] = 5;  // u window 5..10: the left neighbour of 5 clamps to 5
    gpu_sw::g_sw.uv_lim[2] = 10;
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 5.0f, 3.5f), rgb(31, 0, 0));
    sw_set_texture_window(0x1F << 5);  // a window on v only still switches the clamp off
    // Without the clamp texel 4 takes part again: (1 + 31) / 2 = 16. The v mask keeps the low
    // three bits of v, so row 3 still reads row 3.
    EXPECT_EQ(gpu_sw::fetch_bilinear(tex(), 5.0f, 3.5f), rgb(16, 0, 0));
}

TEST_F(SwPixel, RectangleClampWindowStaysInsideOneBlock) {
    struct Case {
        int u, w, v, h;
        int lim[4];
    };
    // The last texel is u + w - 1, so 240 + 16 ends at 255 and fits. 250 + 16 ends at 265, past
    // the block of 256, and the window opens to 0..255 on that axis only; v keeps its own 10..10.
    const Case cases[] = {
        {240, 16, 0, 8, {240, 0, 255, 7}},
        {250, 16, 10, 1, {0, 10, 255, 10}},
        {0, 1, 255, 1, {0, 255, 0, 255}},
    };
    sw_set_texture_filter(1);
    for (const Case& c : cases) {
        sw_draw_textured_rect(0, 0, c.w, c.h, c.u, c.v, 0, 0, kTpage15);
        const std::vector<uint8_t> img = image();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(field(img, 120 + 4 * i), c.lim[i]) << c.u << " [" << i << "]";
    }
    // A scaled rectangle's mirrored span leaves out its start texel instead.
    sw_draw_textured_rect_scaled(0, 0, 16, 16, 31, 0, 15, 16, 0, 0, kTpage15);
    const std::vector<uint8_t> img = image();
    // The span runs from u 31 towards 15, and the window holds 16 to 31.
    EXPECT_EQ(field(img, 120), 16);
    EXPECT_EQ(field(img, 128), 31);
}

TEST_F(SwPixel, TriangleClampWindowDropsTheExclusiveEdgeOfAnAxisAlignedMapping) {
    struct Case {
        const char* what;
        int x[3], y[3], u[3], v[3];
        int lim[4];
    };
    // When u depends on one screen axis alone, the value at the far edge is never sampled and
    // leaves the window: 0..16 becomes 0..15, or 1..16 when u falls. In the rotated mapping both
    // coordinates change along both axes, so the full 0..16 stays. In the last case u still ends
    // at 265 after the drop, which crosses 256 and opens u to 0..255.
    const Case cases[] = {
        {"u along x, v along y", {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 0, 15, 15}},
        {"u falling along x", {0, 16, 0}, {0, 0, 16}, {16, 0, 16}, {0, 0, 16}, {1, 0, 16, 15}},
        {"rotated mapping", {0, 16, 0}, {0, 0, 16}, {0, 16, 8}, {0, 8, 16}, {0, 0, 16, 16}},
        {"clockwise winding", {0, 0, 16}, {0, 16, 0}, {0, 0, 16}, {0, 16, 0}, {0, 0, 15, 15}},
        {"two blocks", {0, 16, 0}, {0, 0, 16}, {250, 266, 250}, {0, 0, 4}, {0, 0, 255, 3}},
    };
    for (const Case& c : cases) {
        sw_tri_uv_limits(c.x[0], c.x[1], c.x[2], c.y[0], c.y[1], c.y[2], c.u[0], c.u[1], c.u[2], c.v[0], c.v[1],
                         c.v[2]);
        const std::vector<uint8_t> img = image();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(field(img, 120 + 4 * i), c.lim[i]) << c.what << " [" << i << "]";
    }
    // Perspective triangles keep the plain bounds.
    sw_set_perspective_triangle(1, 1.0f, 1.0f, 1.0f);
    // The first mapping of the table again, with positive weights set: the upper u bound is now 16
    // instead of 15.
    sw_tri_uv_limits(0, 16, 0, 0, 0, 16, 0, 16, 0, 0, 0, 16);
    EXPECT_EQ(field(image(), 128), 16);
}

}  // namespace
