// Software VRAM fill, copy, pixel access and transfers; display readout; the VRAM dirty rows.
#include <numeric>

#include "tests/gpu/sw_fixture.h"

using namespace sw_test;

namespace {

// Drives the software renderer's block operations on the 1024 x 512 VRAM and checks the pixels,
// the high-resolution surface and the dirty row mask they leave. A test sets up known pixels, runs
// an operation, then compares the result with values worked out by hand or, for fills and copies
// at scales 1 to 4, with a slow model of the rule. Pixels set through at() reach the 1x VRAM
// alone, so tests that look at the high-resolution surface prepare it by another route, and call
// hires() again after a change. Dirty row tests clear the mask after switching tracking on,
// because switching on marks all 512 rows.
class SwTransfer : public SwTest {
protected:
    void patterned();
};
using SwReadout = SwTest;
using VramDirty = SwTest;

// Rows currently marked in the dirty mask.
std::vector<int> marked_rows() {
    std::vector<int> rows;
    // The mask holds 64 rows per word, so row 300 is bit 44 of word 4. Scanning upwards returns
    // the rows in ascending order, which is why expected lists start with the wrapped rows: 0, 1,
    // 510, 511.
    const uint64_t* mask = gpu_vram_dirty_mask();
    for (int r = 0; r < 512; ++r)
        if (mask[r >> 6] >> (r & 63) & 1) rows.push_back(r);
    return rows;
}

TEST_F(SwTransfer, FillWrapsAtTheVramEdgesInBothSurfaces) {
    sw_renderer_set_scale(2);
    gpu_vram_dirty_set_tracking(1);
    // Without this clear the mask would still hold the 512 rows marked by switching tracking on,
    // and the exact row list below could not match.
    gpu_vram_dirty_clear();
    // Mask set, mask check and a one-pixel drawing area are all active here, and the fill has to
    // ignore the three of them: the stored colour gets no bit 15 and the pixels outside (0, 0) are
    // still written.
    sw_set_mask_bits(1, 1);
    sw_set_draw_area(0, 0, 0, 0);
    at(1010, 510) = 0x8000;  // the mask check does not protect it
    // Columns 1008 to 1039 wrap to 1008..1023 and 0..15, and rows 510 to 513 wrap to 510, 511, 0
    // and 1.
    sw_fill_rect(1008, 510, 32, 4, rgb(5, 6, 7));
    for (int y : {510, 511, 0, 1})
        for (int x : {1008, 1023, 0, 15}) EXPECT_EQ(at(x, y), rgb(5, 6, 7)) << x << "," << y << ": raw colour";
    // Column 16, column 1007 and row 2 are the first neighbours outside the wrapped rectangle, so
    // a fill one pixel too large shows up here.
    EXPECT_EQ(at(16, 0), 0);
    EXPECT_EQ(at(1007, 510), 0);
    EXPECT_EQ(at(0, 2), 0);
    EXPECT_EQ(marked_rows(), (std::vector<int>{0, 1, 510, 511}));
    const std::vector<uint16_t> hr = hires();
    auto px = [&](int x, int y) { return hr[static_cast<size_t>(y) * 2048 + x]; };
    // At scale 2 a VRAM pixel (x, y) owns the block from (2x, 2y) to (2x + 1, 2y + 1). The fill's
    // first pixel (1008, 510) therefore starts at (2016, 1020), and its last wrapped pixel (15, 1)
    // ends at (31, 3).
    EXPECT_EQ(px(2016, 1020), rgb(5, 6, 7));
    EXPECT_EQ(px(2047, 1023), rgb(5, 6, 7));
    EXPECT_EQ(px(31, 3), rgb(5, 6, 7));
    EXPECT_EQ(px(32, 3), 0);
    EXPECT_EQ(px(31, 4), 0);
}

// A pattern in both surfaces that no fill or copy below writes by chance, with bit 15 in every
// other VRAM pixel (for the mask check); the high-resolution pixels differ from their VRAM pixel,
// so a copy that took a block from the 1x VRAM would show. Set through a state image.
void SwTransfer::patterned() {
    std::vector<uint8_t> img = image();
    // The pixels follow kHeader bytes of header. The index p runs on through the whole image, so a
    // pixel of the second surface is hashed from a different number than the VRAM pixel it belongs
    // to.
    for (size_t i = kHeader; i + 1 < img.size(); i += 2) {
        const size_t p = (i - kHeader) / 2;
        const uint16_t v = static_cast<uint16_t>((p * 2654435761u >> 13) ^ (p & 1 ? 0x8000 : 0));
        // Pixels are stored low byte first, whatever the byte order of the host.
        img[i] = static_cast<uint8_t>(v);
        img[i + 1] = static_cast<uint8_t>(v >> 8);
    }
    // ASSERT_EQ returns from the enclosing function on failure, which compiles only while this
    // helper returns void.
    ASSERT_EQ(sw_state_load(img.data(), img.size()), 1);
}

TEST_F(SwTransfer, FillsWriteExactlyTheirWrappedRectangleAtEveryScale) {
    // Widths around the vector and string-store sizes, odd offsets, both wraps, colours whose two
    // bytes are equal (a byte fill) or not.
    struct Case {
        int x, y, w, h;
        uint16_t colour;
    };
    const Case cases[] = {
        {0, 0, 1024, 512, 0x1234}, {0, 0, 640, 480, 0x0000},  {16, 3, 16, 1, 0x7FFF},  {48, 7, 1008, 2, 0x4242},
        {1008, 510, 32, 4, 0x8001}, {992, 100, 48, 3, 0xFFFF}, {272, 0, 752, 5, 0x0102}, {0, 200, 1024, 1, 0x00FF},
        {528, 300, 512, 3, 0x5A5A}, {32, 505, 256, 12, 0x3C00},
    };
    for (int scale = 1; scale <= 4; ++scale) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "scale " << scale << ", fill " << c.x << "," << c.y << " " << c.w << "x"
                                            << c.h << " colour " << std::hex << c.colour);
            reset(scale);
            patterned();
            // Both surfaces are copied before the fill, since the pixels outside the rectangle are
            // compared with their old values. At scale 1 the second copy stays empty and is not
            // read.
            const std::vector<uint16_t> before = vram, hr_before = scale > 1 ? hires() : std::vector<uint16_t>();
            sw_fill_rect(c.x, c.y, c.w, c.h, c.colour);
            // Measures how far a pixel lies to the right of and below the rectangle's corner,
            // modulo the surface size, so wrapping needs no special case. For the fill at x 1008,
            // width 32, column 15 gives 15 - 1008 + 1024 = 31, inside, and column 16 gives 32,
            // outside. Adding the size first keeps the dividend from going negative.
            auto inside = [&](int64_t px, int64_t py, int64_t width, int64_t height, int s) {
                const int64_t dx = (px - int64_t{c.x} * s + width) % width, dy = (py - int64_t{c.y} * s + height) % height;
                return dx < int64_t{c.w} * s && dy < int64_t{c.h} * s;
            };
            // Limits the report to three pixels per fill. The count is shared by both scans, so
            // three VRAM mismatches also skip the high-resolution scan.
            int wrong = 0;
            for (int y = 0; y < kH && wrong < 3; ++y)
                for (int x = 0; x < kW; ++x)
                    if (at(x, y) != (inside(x, y, kW, kH, 1) ? c.colour : before[static_cast<size_t>(y) * kW + x])) {
                        ADD_FAILURE() << "VRAM " << x << "," << y;
                        if (++wrong == 3) break;
                    }
            if (scale == 1) continue;
            const std::vector<uint16_t> hr = hires();
            const int hw = kW * scale, hh = kH * scale;
            for (int y = 0; y < hh && wrong < 3; ++y)
                for (int x = 0; x < hw; ++x) {
                    const size_t i = static_cast<size_t>(y) * hw + x;
                    if (hr[i] != (inside(x, y, hw, hh, scale) ? c.colour : hr_before[i])) {
                        ADD_FAILURE() << "high-resolution " << x << "," << y;
                        if (++wrong == 3) break;
                    }
                }
        }
    }
}

// The copy as its rule reads: rows top to bottom, each read whole (with its s rows of s-wide
// high-resolution blocks) before it is written; with the check on, a destination pixel with bit 15
// keeps itself and its block; with the set on, every stored pixel gets bit 15.
void reference_copy(std::vector<uint16_t>& v, std::vector<uint16_t>& hr, int s, int sx, int sy, int dx, int dy, int w,
                    int h, bool set, bool check) {
    const int hw = kW * s;
    for (int n = 0; n < h; ++n) {
        // Rows wrap on their own for source and destination: a copy of 20 rows from row 500 reads
        // 500 to 511 and then 0 to 7.
        const int srow = (sy + n) & 511, drow = (dy + n) & 511;
        std::vector<uint16_t> row(w), block(static_cast<size_t>(w) * s * s);
        // The whole row goes into the buffers before any of it is written. When copying from
        // column 3 to column 9, k = 6 reads column 9, which k = 0 overwrites, so a single combined
        // loop would pick up new pixels.
        for (int k = 0; k < w; ++k) {
            row[k] = v[static_cast<size_t>(srow) * kW + ((sx + k) & 1023)];
            // At scale 1 the high-resolution vector is empty, and the s > 1 test keeps it from
            // being indexed.
            for (int r = 0; r < s && s > 1; ++r)
                for (int c = 0; c < s; ++c)
                    block[(static_cast<size_t>(k) * s + r) * s + c] =
                        hr[static_cast<size_t>(srow * s + r) * hw + ((sx + k) & 1023) * s + c];
        }
        for (int k = 0; k < w; ++k) {
            uint16_t& d = v[static_cast<size_t>(drow) * kW + ((dx + k) & 1023)];
            // The 1x pixel alone decides for its whole block: bit 15 in the high-resolution pixels
            // is not consulted, and skipping here leaves pixel and block unchanged together.
            if (check && (d & 0x8000)) continue;
            d = static_cast<uint16_t>(row[k] | (set ? 0x8000 : 0));
            for (int r = 0; r < s && s > 1; ++r)
                for (int c = 0; c < s; ++c)
                    hr[static_cast<size_t>(drow * s + r) * hw + ((dx + k) & 1023) * s + c] =
                        static_cast<uint16_t>(block[(static_cast<size_t>(k) * s + r) * s + c] | (set ? 0x8000 : 0));
        }
    }
}

TEST_F(SwTransfer, CopiesMatchTheRowByRowRuleAtEveryScale) {
    // Straight runs, runs that wrap at either end or at the bottom, rows that overlap themselves
    // to the left and right, each under the four mask settings.
    struct Case {
        int sx, sy, dx, dy, w, h;
    };
    // The fourth case reads columns 1000 to 1049, wrapping after 24 pixels, and the fifth writes
    // the same span. The last two write one row below their source, so their second source row has
    // already been changed by the first pass.
    const Case cases[] = {
        {0, 0, 400, 256, 320, 40}, {5, 10, 3, 10, 700, 3},  {3, 20, 9, 20, 700, 3},  {1000, 30, 40, 300, 50, 4},
        {40, 300, 1000, 30, 50, 4}, {900, 500, 950, 8, 300, 20}, {1, 2, 1, 3, 1023, 6}, {7, 100, 700, 101, 1024, 2},
    };
    for (int scale = 1; scale <= 4; ++scale)
        for (const Case& c : cases)
            for (int mask = 0; mask < 4; ++mask) {
                // Bit 0 of the counter is the set flag and bit 1 the check flag, so 0 to 3 runs
                // neither, set, check and both.
                const bool set = mask & 1, check = mask & 2;
                SCOPED_TRACE(testing::Message() << "scale " << scale << ", copy " << c.sx << "," << c.sy << " to " << c.dx
                                                << "," << c.dy << " " << c.w << "x" << c.h << ", set " << set << " check "
                                                << check);
                reset(scale);
                patterned();
                // The model works on its own copies, taken before the renderer's copy changes
                // VRAM. Taking them later would feed it pixels that had already been moved.
                std::vector<uint16_t> v = vram, hr = scale > 1 ? hires() : std::vector<uint16_t>();
                reference_copy(v, hr, scale, c.sx, c.sy, c.dx, c.dy, c.w, c.h, set, check);
                sw_set_mask_bits(set, check);
                sw_copy_rect(c.sx, c.sy, c.dx, c.dy, c.w, c.h);
                EXPECT_TRUE(vram == v) << "VRAM differs";
                if (scale > 1) EXPECT_TRUE(hires() == hr) << "high-resolution surface differs";
            }
}

TEST_F(SwTransfer, EmptyFillWritesAndMarksNothing) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    sw_fill_rect(0, 0, 16, 0, 0x7FFF);
    sw_fill_rect(0, 0, 0, 16, 0x7FFF);
    EXPECT_EQ(at(0, 0), 0);
    // An empty fill leaves the mask alone, unlike a copy without columns, which still marks its
    // rows.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
}

TEST_F(SwTransfer, CopyReadsEachRowBeforeWritingIt) {
    for (int x = 0; x < 5; ++x) at(x, 0) = rgb(x + 1, 0, 0);
    sw_copy_rect(0, 0, 1, 0, 4, 1);
    // Columns 1 to 4 receive the old columns 0 to 3. A copy that went pixel by pixel without a
    // buffer would smear the first value and give 1, 1, 1, 1, 1.
    const int expected[5] = {1, 1, 2, 3, 4};
    for (int x = 0; x < 5; ++x) EXPECT_EQ(red(at(x, 0)), expected[x]) << x;
}

TEST_F(SwTransfer, DownwardOverlappingCopyRepeatsTheFirstRow) {
    // Rows run top to bottom, so each destination row is read again as the next source row.
    for (int y = 0; y < 4; ++y) at(0, y) = rgb(y + 1, 0, 0);
    // Row 0 goes to row 1, the new row 1 to row 2, and so on, so red 1 spreads down. Buffering the
    // whole rectangle instead of one row would give 1, 1, 2, 3.
    sw_copy_rect(0, 0, 0, 1, 1, 3);
    for (int y = 0; y < 4; ++y) EXPECT_EQ(red(at(0, y)), 1) << y;
}

TEST_F(SwTransfer, CopyWrapsAndHonoursTheMaskBitsInBothSurfaces) {
    sw_renderer_set_scale(2);
    // sw_vram_write fills the pixel's high-resolution block too; setting the source through at()
    // would leave those blocks out and the px checks below would not see the colours.
    sw_vram_write(1023, 511, rgb(1, 0, 0));
    sw_vram_write(0, 511, rgb(2, 0, 0));
    sw_vram_write(10, 1, 0x8000 | rgb(9, 0, 0));  // masked destination
    sw_set_mask_bits(1, 1);
    sw_copy_rect(1023, 511, 10, 0, 2, 2);  // source rows 511 and 0, columns 1023 and 0
    EXPECT_EQ(at(10, 0), 0x8000 | rgb(1, 0, 0));
    EXPECT_EQ(at(11, 0), 0x8000 | rgb(2, 0, 0));
    EXPECT_EQ(at(10, 1), 0x8000 | rgb(9, 0, 0)) << "kept by the mask check";
    EXPECT_EQ(at(11, 1), 0x8000) << "source (0, 0) is black, still marked";
    const std::vector<uint16_t> hr = hires();
    auto px = [&](int x, int y) { return hr[static_cast<size_t>(y) * 2048 + x]; };
    // Destination pixel (10, 0) owns columns 20 and 21 of rows 0 and 1, so (21, 1) is the far
    // corner of its block. Pixels (11, 0), (10, 1) and (11, 1) own the blocks starting at (22, 0),
    // (20, 2) and (22, 2).
    EXPECT_EQ(px(21, 1), 0x8000 | rgb(1, 0, 0));
    EXPECT_EQ(px(23, 0), 0x8000 | rgb(2, 0, 0));
    EXPECT_EQ(px(20, 3), 0x8000 | rgb(9, 0, 0)) << "its block is kept too";
    EXPECT_EQ(px(23, 3), 0x8000);
}

TEST_F(SwTransfer, CopyWiderThanTheRowBufferIsClampedToVram) {
    for (int x = 0; x < kW; ++x) at(x, 0) = static_cast<uint16_t>(x + 1);
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    // The size is cut to 1024 x 512. Destination rows run from 1 to 511 and then wrap to 0, and
    // each source row is the one just written, so the contents of row 0 end up everywhere.
    sw_copy_rect(0, 0, 0, 1, 5000, 100000);
    for (int x : {0, 512, 1023}) EXPECT_EQ(at(x, 1), x + 1);
    EXPECT_EQ(at(0, 511), 1) << "512 rows, each repeating row 0";
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    sw_copy_rect(0, 0, 0, 7, 0, 2);  // no columns: marks its rows all the same
    EXPECT_EQ(marked_rows(), (std::vector<int>{7, 8}));
}

TEST_F(SwTransfer, TransfersInWrapAndMarkTheirRows) {
    gpu_vram_dirty_set_tracking(1);
    gpu_vram_dirty_clear();
    std::vector<uint16_t> src(8);
    std::iota(src.begin(), src.end(), 1);
    // Values 1 to 4 land in columns 1020 to 1023 and 5 to 8 in columns 0 to 3. Pixel (0, 0) thus
    // becomes 5, which the last check of this test relies on.
    sw_vram_transfer_in(1020, 0, 8, 1, src.data());
    for (int j = 0; j < 8; ++j) EXPECT_EQ(at((1020 + j) & 1023, 0), j + 1) << j;
    EXPECT_EQ(marked_rows(), std::vector<int>{0});
    // The fast path marks the same way; with tracking off nothing is marked.
    sw_vram_transfer_in(4, 300, 2, 2, src.data());
    // Marks add up until a clear, so row 0 is still here from the first transfer.
    EXPECT_EQ(marked_rows(), (std::vector<int>{0, 300, 301}));
    // The source is packed row by row: (5, 301) is column 1 of row 1, element 1 * 2 + 1 = 3, which
    // holds 4.
    EXPECT_EQ(at(5, 301), 4);
    gpu_vram_dirty_set_tracking(0);
    sw_vram_transfer_in(1020, 7, 8, 1, src.data());
    // Rows 0, 300 and 301 were marked a moment ago, so an empty list shows that switching tracking
    // off also empties the mask.
    EXPECT_TRUE(marked_rows().empty());
    // Null buffers and empty sizes do nothing.
    sw_vram_transfer_in(0, 0, 8, 1, nullptr);
    sw_vram_transfer_in(0, 0, 0, 1, src.data());
    sw_vram_transfer_in(0, 0, 8, -1, src.data());
    // Still the 5 from the first transfer; had one of the rejected calls written, src[0] would
    // have put 1 here.
    EXPECT_EQ(at(0, 0), 5);
}

TEST_F(SwTransfer, TransfersInKeepTheHighResolutionBlocks) {
    sw_renderer_set_scale(3);
    std::vector<uint16_t> full(kW * kH);
    for (size_t i = 0; i < full.size(); ++i) full[i] = static_cast<uint16_t>(i * 2654435761u >> 16);
    sw_vram_transfer_in(0, 0, kW, kH, full.data());
    EXPECT_EQ(vram, full);
    std::vector<uint16_t> hr = hires();
    // Cleared at the first mismatch so that both loops stop after one report.
    bool blocks = true;
    for (int y = 0; y < 3 * kH && blocks; ++y)
        for (int x = 0; x < 3 * kW; ++x)
            if (hr[static_cast<size_t>(y) * 3 * kW + x] != full[static_cast<size_t>(y / 3) * kW + x / 3]) {
                blocks = false;
                ADD_FAILURE() << "high-resolution pixel " << x << "," << y;
                break;
            }
    const uint16_t part[2] = {0x1111, 0x2222};
    sw_vram_transfer_in(1023, 511, 2, 1, part);  // general case, wrapping
    hr = hires();
    // At scale 3 VRAM pixel (1023, 511) owns columns 3069 to 3071 of rows 1533 to 1535, and this
    // is the very last pixel of the surface. The second value wraps to column 0 of the same VRAM
    // row, whose block starts at (0, 1533).
    EXPECT_EQ(hr[static_cast<size_t>(1535) * 3072 + 3071], 0x1111);
    EXPECT_EQ(hr[static_cast<size_t>(1533) * 3072 + 0], 0x2222);
    sw_vram_write(5, 6, 0x3333);
    hr = hires();
    // Pixel (5, 6) owns columns 15 to 17 and rows 18 to 20; the far corner is read.
    EXPECT_EQ(hr[static_cast<size_t>(20) * 3072 + 17], 0x3333);
    EXPECT_EQ(sw_vram_read(5 + 1024, 6 - 512), 0x3333) << "coordinates wrap";
}

TEST_F(SwTransfer, TransferOutWrapsAroundBothEdges) {
    // Row 511 holds x + 1 and row 0 holds x + 101, so a value tells both the column and the row it
    // came from.
    for (int x : {1020, 1023, 0, 3}) {
        at(x, 511) = static_cast<uint16_t>(x + 1);
        at(x, 0) = static_cast<uint16_t>(x + 101);
    }
    std::vector<uint16_t> out(16, 0xFFFF);
    // Element 8 * row + column: out[4] is column 0 of row 511 after the horizontal wrap, and
    // out[8] is column 1020 of row 0 after the vertical one.
    sw_vram_transfer_out(1020, 511, 8, 2, out.data());
    EXPECT_EQ(out[0], 1021);
    EXPECT_EQ(out[3], 1024);
    EXPECT_EQ(out[4], 1);
    EXPECT_EQ(out[7], 4);
    EXPECT_EQ(out[8], 1121);
    EXPECT_EQ(out[15], 104);
    std::vector<uint16_t> whole(kW * kH);
    sw_vram_transfer_out(0, 0, kW, kH, whole.data());
    EXPECT_EQ(whole, vram);
    sw_vram_transfer_out(2, 2, 2, 2, whole.data());  // the plain path
    // The full read had left 101 in whole[0], so the 0 from black pixel (2, 2) proves that the
    // small read wrote the buffer.
    EXPECT_EQ(whole[0], 0);
    sw_vram_transfer_out(0, 0, 8, 1, nullptr);
}

// --- Display readout -------------------------------------------------------------------------------

TEST_F(SwReadout, ExpandsFiveBitChannelsAndIgnoresTheMaskBit) {
    struct Case {
        uint16_t pixel;
        uint32_t out;
    };
    // Red sits in the low five bits of the pixel but in bits 16 to 23 of the output, under an
    // alpha of 0xFF. A channel v expands to (v << 3) | (v >> 2): 1 gives 0x08, 16 gives 0x84 and
    // 30 gives 0xF7.
    const Case cases[] = {
        {0x7FFF, 0xFFFFFFFFu}, {0x8000, 0xFF000000u}, {0x001F, 0xFFFF0000u},
        {0x03E0, 0xFF00FF00u}, {0x7C00, 0xFF0000FFu}, {rgb(1, 16, 30), 0xFF0884F7u},
    };
    for (size_t i = 0; i < std::size(cases); ++i) at(static_cast<int>(i), 0) = cases[i].pixel;
    uint32_t out[std::size(cases)];
    EXPECT_EQ(sw_render_display(out, sizeof out, 0, 0, std::size(cases), 1), static_cast<int>(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(out[i], cases[i].out) << std::hex << cases[i].pixel;
}

TEST_F(SwReadout, WrapsAroundTheVramEdgesAndKeepsThePitchGap) {
    // Seen from (1000, 511), these three pixels are row 0 column 23, row 0 column 24 after the
    // wrap, and row 1 column 47, since 1000 + 47 - 1024 = 23.
    at(1023, 511) = 0x001F;
    at(0, 511) = 0x03E0;
    at(23, 0) = 0x7C00;
    // 48 x 2 from (1000, 511) with a 64-pixel pitch.
    std::vector<uint32_t> out(64 * 2, 0xDEADBEEF);
    // The pitch is given in bytes, 64 pixels of 4 bytes, while the return value counts the pixels
    // written, 48 * 2.
    EXPECT_EQ(sw_render_display(out.data(), 64 * 4, 1000, 511, 48, 2), 96);
    EXPECT_EQ(out[23], 0xFFFF0000u);
    EXPECT_EQ(out[24], 0xFF00FF00u);
    EXPECT_EQ(out[64 + 47], 0xFF0000FFu);
    EXPECT_EQ(out[48], 0xDEADBEEFu) << "the bytes between rows stay untouched";
    EXPECT_EQ(out[63], 0xDEADBEEFu);
    EXPECT_EQ(sw_render_display(out.data(), 256, 0, 0, 0, 2), 0);
    EXPECT_EQ(sw_render_display(nullptr, 256, 0, 0, 4, 2), 0);
}

TEST_F(SwReadout, HighResolutionReadoutFollowsTheScale) {
    sw_vram_write(2, 3, 0x7FFF);
    uint32_t a[16], b[16];
    EXPECT_EQ(sw_render_display_hires(a, 16, 0, 3, 4, 1), 4) << "scale 1: the VRAM itself";
    EXPECT_EQ(sw_render_display(b, 16, 0, 3, 4, 1), 4);
    EXPECT_TRUE(std::equal(a, a + 4, b));
    sw_renderer_set_scale(2);
    // Written again after the scale change, so the test does not depend on what that change puts
    // into the surface.
    sw_vram_write(2, 3, 0x7FFF);
    // The rectangle is given in VRAM pixels: 4 x 1 becomes 8 x 2 at scale 2, which fills a, and
    // the pitch of 32 bytes is one output row. VRAM column 2 shows up as output columns 4 and 5.
    EXPECT_EQ(sw_render_display_hires(a, 32, 0, 3, 4, 1), 16);
    for (int k = 0; k < 2; ++k)
        for (int j = 0; j < 8; ++j) EXPECT_EQ(a[k * 8 + j], (j == 4 || j == 5) ? 0xFFFFFFFFu : 0xFF000000u) << j;
    EXPECT_EQ(sw_render_display_hires(a, 32, 0, 3, 0, 1), 0);
}

// --- Dirty rows ------------------------------------------------------------------------------------

TEST_F(VramDirty, TrackingOffCountsEveryRowEvenAfterAClear) {
    gpu_vram_dirty_set_tracking(0);
    gpu_vram_dirty_clear();
    // With tracking off the count and the any query report everything dirty although the mask
    // itself is empty, so a reader of the mask has to ask about tracking first.
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    EXPECT_EQ(gpu_vram_dirty_any(), 1);
    EXPECT_EQ(gpu_vram_dirty_tracking(), 0);
    gpu_vram_dirty_mark_rows(3, 2);
    gpu_vram_dirty_mark_all();
    EXPECT_TRUE(marked_rows().empty()) << "markers test the switch themselves";
    gpu_vram_dirty_mark_row_impl(515);
    EXPECT_EQ(marked_rows(), std::vector<int>{3}) << "except the unconditional one, modulo 512";
}

TEST_F(VramDirty, SwitchingOnMarksEverythingUntilTheFirstClear) {
    gpu_vram_dirty_set_tracking(1);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    EXPECT_EQ(gpu_vram_dirty_any(), 0);
    struct Case {
        int first, count;
        std::vector<int> rows;
    };
    // Rows wrap modulo 512 on both sides: 510 + 4 covers 510, 511, 0 and 1, and -1 + 2 covers 511
    // and 0. A count of zero or less marks nothing.
    const Case cases[] = {
        {510, 4, {0, 1, 510, 511}},
        {-1, 2, {0, 511}},
        {7, 0, {}},
        {7, -3, {}},
    };
    for (const Case& c : cases) {
        gpu_vram_dirty_clear();
        gpu_vram_dirty_mark_rows(c.first, c.count);
        EXPECT_EQ(marked_rows(), c.rows) << c.first << " +" << c.count;
        EXPECT_EQ(gpu_vram_dirty_row_count(), static_cast<int>(c.rows.size()));
    }
    gpu_vram_dirty_clear();
    gpu_vram_dirty_mark_rect(0, 100, 0, 5);
    EXPECT_EQ(gpu_vram_dirty_any(), 0) << "zero width marks nothing";
    gpu_vram_dirty_mark_rect(0, 100, 3, 2);
    EXPECT_EQ(marked_rows(), (std::vector<int>{100, 101}));
    // Rows 100 and 101 are already marked; the count comes to 512, not 514, because a row is one
    // bit however often it is marked.
    gpu_vram_dirty_mark_rows(0, 512);
    EXPECT_EQ(gpu_vram_dirty_row_count(), 512);
    gpu_vram_dirty_clear();
    EXPECT_EQ(gpu_vram_dirty_row_count(), 0);
    gpu_vram_dirty_set_tracking(0);
    EXPECT_TRUE(marked_rows().empty());
}

TEST_F(VramDirty, RasteriserMarksExactlyTheVramRowsItStores) {
    sw_renderer_set_scale(2);
    gpu_vram_dirty_set_tracking(1);
    sw_set_mask_bits(0, 1);
    // Gives row 30 pixels with bit 15 for the mask check to protect. It has to come before the
    // clear, as the fill marks the row itself.
    sw_fill_rect(0, 30, 16, 1, 0x8000);
    gpu_vram_dirty_clear();
    sw_draw_flat_rect(0, 30, 4, 1, rgb(1, 0, 0));  // every pixel kept by the mask check
    sw_draw_textured_rect(0, 31, 4, 1, 0, 200, 0, 0, 0x100);  // transparent texels only
    EXPECT_TRUE(marked_rows().empty());
    sw_set_mask_bits(0, 0);
    sw_draw_flat_triangle(0, 10, 8, 10, 0, 14, rgb(1, 0, 0));
    sw_draw_line(0, 20, 2, 21, rgb(1, 0, 0));
    // The triangle's bottom row 14 is excluded by the fill rule, while the line includes the rows
    // of both ends. The numbers are VRAM rows even at scale 2, where the triangle covers
    // high-resolution rows 20 to 27.
    EXPECT_EQ(marked_rows(), (std::vector<int>{10, 11, 12, 13, 20, 21}));
}

}  // namespace
