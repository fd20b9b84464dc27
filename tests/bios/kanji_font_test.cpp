// The build's kanji font conversion: Shift-JIS to JIS, the glyph order of the range table, the PCF
// reader on a small font of the test's own, and the built image holding the converted glyphs in
// that order.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <zlib.h>

#include "tests/bios/bios_fixture.h"
#include "tools/kanji_font/kanji_font.h"

namespace {

TEST(BiosKanjiFont, ShiftJisToJis) {
    const std::pair<uint16_t, uint16_t> cases[] = {
        {0x8140, 0x2121}, {0x817E, 0x215F}, {0x8180, 0x2160}, {0x819E, 0x217E}, {0x819F, 0x2221},
        {0x824F, 0x2330}, {0x889F, 0x3021}, {0x9872, 0x4F53}, {0xE040, 0x5F21}, {0xEAA4, 0x7426},
        {0x817F, 0}, {0x8100, 0}, {0xA040, 0}, {0x4141, 0},
    };
    for (auto [sjis, jis] : cases) EXPECT_EQ(kf_sjis_to_jis(sjis), jis) << std::hex << sjis;
}

TEST(BiosKanjiFont, GlyphOrderFollowsTheRangeTable) {
    const std::vector<uint16_t> codes = kf_font_codes();
    ASSERT_EQ(codes.size(), 524u + 2965u);
    EXPECT_EQ(codes[0], 0x8140);
    EXPECT_EQ(codes[63], 0x8180);   // 0x817F is no code
    EXPECT_EQ(codes[147], 0x824F);  // the full-width digits
    EXPECT_EQ(codes[523], 0x84BE);
    EXPECT_EQ(codes[524], 0x889F);
    EXPECT_EQ(codes.back(), 0x9872);
    for (size_t i = 1; i < codes.size(); ++i) ASSERT_LT(codes[i - 1], codes[i]) << i;
}

// A PCF font with one 9x2 glyph at JIS 0x2121 (two bytes a row, left bearing 1, ascent 2 of a
// font ascent 3), little-endian tables, rows padded to 2 bytes.
std::vector<uint8_t> tiny_pcf() {
    std::vector<uint8_t> b;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i))); };
    auto u16 = [&](uint16_t v) { b.push_back(uint8_t(v)), b.push_back(uint8_t(v >> 8)); };
    const uint32_t metrics = 8 + 3 * 16, bitmaps = metrics + 4 + 4 + 24, encodings = bitmaps + 4 + 4 + 8 + 16 + 4;
    b = {1, 'f', 'c', 'p'};
    u32(3);
    u32(1u << 2), u32(0), u32(32), u32(metrics);
    u32(1u << 3), u32(0), u32(32), u32(bitmaps);
    u32(1u << 5), u32(0), u32(16), u32(encodings);
    // Metrics: two glyphs (the second only sets the font's ascent).
    u32(0), u32(2);
    for (uint16_t v : {1, 10, 10, 2, 0, 0}) u16(v);
    for (uint16_t v : {0, 0, 0, 3, 0, 0}) u16(v);
    // Bitmaps: 2 glyphs, 4 bytes of glyph 0 (rows 0xFF80 and 0x8000, MSB first bits), pad 2.
    u32(1 | (1u << 3)), u32(2), u32(0), u32(4);
    u32(4), u32(4), u32(4), u32(4);
    b.push_back(0xFF), b.push_back(0x80), b.push_back(0x80), b.push_back(0x00);
    // Encodings: byte2 0x21..0x22, byte1 0x21..0x21; 0x2122 has no glyph.
    u32(0);
    u16(0x21), u16(0x22), u16(0x21), u16(0x21), u16(0);
    u16(0), u16(0xFFFF);
    return b;
}

TEST(BiosKanjiFont, ReadsAPcfFont) {
    KfFont font;
    std::string err;
    ASSERT_TRUE(kf_read_pcf(tiny_pcf(), font, err)) << err;
    ASSERT_EQ(font.glyphs.size(), 1u);
    const KfGlyph& g = font.glyphs.at(0x2121);
    EXPECT_EQ(g.rows[0], 0);        // above the glyph's ascent
    EXPECT_EQ(g.rows[1], 0x7FC0);   // nine pixels from x = 1
    EXPECT_EQ(g.rows[2], 0x4000);
    uint8_t packed[kKfGlyphBytes];
    kf_pack(g, packed);
    EXPECT_EQ(packed[2], 0x7F);
    EXPECT_EQ(packed[3], 0xC0);

    const struct {
        const char* what;
        size_t keep;
        const char* error;
    } faults[] = {
        {"not PCF", 3, "not a PCF font"},
        {"cut in the tables", 40, "lacks its metrics"},
        {"cut in the bitmaps", 110, "past the end"},
    };
    for (const auto& f : faults) {
        std::vector<uint8_t> cut = tiny_pcf();
        cut.resize(f.keep);
        EXPECT_FALSE(kf_read_pcf(cut, font, err)) << f.what;
        EXPECT_NE(err.find(f.error), std::string::npos) << f.what << ": " << err;
    }
}

TEST(BiosKanjiFont, SixteenRowsIntoFifteen) {
    struct Case {
        const char* what;
        std::vector<std::pair<int, uint16_t>> ink;  // row, pixels
        std::vector<uint16_t> rows;                 // the 15 rows packed (rows not named are 0)
    };
    const Case cases[] = {
        {"blank bottom row dropped", {{0, 0x8000}, {14, 0x0001}}, {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0001}},
        {"blank top row dropped", {{1, 0x8000}, {15, 0x0001}}, {0x8000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x0001}},
        // Both ends inked: rows 5 and 6 are the most alike pair (one pixel apart); merged.
        {"most alike neighbours merged",
         {{0, 0xFFFF}, {1, 0x00FF}, {2, 0xFF00}, {3, 0x0F0F}, {4, 0xF0F0}, {5, 0x1000}, {6, 0x1001}, {7, 0x7F00},
          {8, 0x00F0}, {9, 0x0F00}, {10, 0xF000}, {11, 0x000F}, {12, 0xAAAA}, {13, 0x5555}, {14, 0xCCCC}, {15, 0x3333}},
         {0xFFFF, 0x00FF, 0xFF00, 0x0F0F, 0xF0F0, 0x1001, 0x7F00, 0x00F0, 0x0F00, 0xF000, 0x000F, 0xAAAA, 0x5555, 0xCCCC,
          0x3333}},
    };
    for (const Case& c : cases) {
        KfGlyph g;
        for (auto [row, bits] : c.ink) g.rows[row] = bits;
        uint8_t packed[kKfGlyphBytes];
        kf_pack(g, packed);
        for (int y = 0; y < 15; ++y)
            EXPECT_EQ(uint16_t(packed[2 * y] << 8 | packed[2 * y + 1]), c.rows[size_t(y)]) << c.what << " row " << y;
    }
}

#ifdef VESBIOS_KANJI_FONT_FILE
TEST(BiosKanjiFont, TheImageHoldsTheConvertedGlyphsInTableOrder) {
    std::vector<uint8_t> pcf;
    gzFile f = gzopen(VESBIOS_KANJI_FONT_FILE, "rb");
    ASSERT_NE(f, nullptr);
    uint8_t buf[65536];
    for (int n; (n = gzread(f, buf, sizeof buf)) > 0;) pcf.insert(pcf.end(), buf, buf + n);
    gzclose(f);
    KfFont font;
    std::string err;
    ASSERT_TRUE(kf_read_pcf(pcf, font, err)) << err;
    const std::vector<uint8_t> img = bios_test::built_image();
    const std::vector<uint16_t> codes = kf_font_codes();
    for (uint16_t sjis : {0x8140, 0x824F, 0x84BE, 0x889F, 0x9872}) {
        const size_t i = size_t(std::find(codes.begin(), codes.end(), sjis) - codes.begin());
        uint8_t want[kKfGlyphBytes];
        kf_pack(font.glyphs.at(kf_sjis_to_jis(sjis)), want);
        EXPECT_EQ(std::memcmp(img.data() + 0x66000 + kKfGlyphBytes * i, want, kKfGlyphBytes), 0) << std::hex << sjis;
    }
    // The ideographic space is blank; the first kanji is not.
    const uint8_t* kanji = img.data() + 0x69D68;
    EXPECT_TRUE(std::any_of(kanji, kanji + kKfGlyphBytes, [](uint8_t b) { return b != 0; }));
    EXPECT_TRUE(std::all_of(img.data() + 0x66000, img.data() + 0x66000 + kKfGlyphBytes, [](uint8_t b) { return b == 0; }));
}
#endif

}  // namespace
