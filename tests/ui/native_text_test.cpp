// The native text catalog, strict UTF-8, native message encoding and glyph composing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/ui/native_text.h"

using namespace VessikV4;

namespace {

// Checks the path translated text takes from a JSON catalog to font codes: the catalog loader, the
// UTF-8 decoder, the encoder that wraps words into flagged 16-bit codes, and the composer that
// draws accented glyphs into a 4-bit atlas. The string helpers build small catalogs, while the
// fixture holds a glyph map and a layout that is rebuilt for each test, so a test may change the
// limits freely. Refusals are compared by their exact message, and the tests also pin what is left
// in the output afterwards.
const std::string kSha(64, 'a');

std::string entry(const std::string& id, const std::string& original = "orig", const std::string& tr = "\"tr\"",
                  const std::string& sha = kSha) {
    return "{\"id\":\"" + id + "\",\"original\":\"" + original + "\",\"translation\":" + tr +
           ",\"source_sha256\":\"" + sha + "\"}";
}

// Entries are joined by the caller and may be any JSON, such as a bare 7. The schema is fixed at
// 1, so cases about another schema or a wrong container write out the whole document.
std::string catalog(const std::string& lang, const std::string& entries) {
    return "{\"schema\":1,\"language\":\"" + lang + "\",\"entries\":[" + entries + "]}";
}

// For encoding: glyphs A..Z as 1..26, marks in distinct high bits.
class NativeText : public ::testing::Test {
protected:
    NativeText() {
        for (uint32_t c = 'A'; c <= 'Z'; ++c) glyphs[c] = uint16_t(c - 'A' + 1);
        layout.max_line_chars = 5;
        layout.lines_per_page = 4;
        // The space lies above the last letter code, 26, and shares no bit with the flags, so each
        // expected code splits one way only: E at a line end is 0x1000 | 0x2000 | 0x0100 | 5 =
        // 0x3105.
        layout.space_code = 0x40;
        layout.line_end_bits = 0x0100;
        layout.page_end_bits = 0x0200;
        layout.message_end_bits = 0x0400;
        layout.code_bits = 0x1000;
        layout.code_bits2 = 0x2000;
    }
    std::vector<uint16_t> encode(const std::string& text, const char* expected_error = "") {
        // The leftover 7 shows that the encoder replaces the output: it would spoil the expected
        // codes if kept on success, and the emptiness check on failure.
        std::vector<uint16_t> out{7};
        std::string error;
        const bool ok = native_text_encode(text, glyphs, layout, out, error);
        EXPECT_EQ(error, expected_error) << text;
        EXPECT_EQ(ok, *expected_error == 0);
        if (!ok) {
            EXPECT_TRUE(out.empty());
        }
        return out;
    }
    NativeGlyphMap glyphs;
    NativeTextLayout layout;
};

TEST_F(NativeText, CatalogSizeLimit) {
    NativeTextCatalog c;
    std::string error;
    std::string doc = catalog("fr", entry("a"));
    doc.resize(8388608, ' ');  // trailing white space: still one valid document
    EXPECT_TRUE(c.load(doc, "fr", error)) << error;
    ASSERT_NE(c.find("a"), nullptr);
    EXPECT_EQ(c.find("a")->translation, "tr");
    // One byte past the limit of 8 x 1024 x 1024. The same catalog object still holds "a" from the
    // first load, so the failed load must also drop the old entries.
    doc += ' ';
    EXPECT_FALSE(c.load(doc, "fr", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
    EXPECT_TRUE(c.entries().empty());
    // The size is refused before any parsing: no reader's message for text that is no JSON at all.
    EXPECT_FALSE(c.load(std::string(8388609, '['), "", error));
    EXPECT_EQ(error, "Translation catalog exceeds 8 MiB");
}

TEST_F(NativeText, CatalogRules) {
    // The pairs sit on each side of a limit: an ID of 160 characters loads and 161 does not, and a
    // hash must have 64 digits, with capitals refused. An empty translation is accepted but an
    // empty original is not. An empty requested language takes any catalog language except an
    // empty one.
    struct Case {
        std::string doc;
        std::string lang;
        std::string error;  // empty: loads
    } cases[] = {
        {catalog("fr", entry("a")), "fr", ""},
        {catalog("fr", entry("a")), "", ""},
        {catalog("fr", entry("a")), "de", "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":2,\"language\":\"fr\",\"entries\":[]}", "", "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":1,\"language\":\"\",\"entries\":[]}", "", "Expected native-text schema 1 and the selected language"},
        {"{\"schema\":1,\"language\":\"fr\",\"entries\":{}}", "", "Expected native-text schema 1 and the selected language"},
        {"[1]", "", "Expected native-text schema 1 and the selected language"},
        {catalog("fr", entry("a") + "," + entry("a")), "fr", "Invalid or duplicate translation ID: a"},
        {catalog("fr", entry("")), "fr", "Invalid or duplicate translation ID: "},
        {catalog("fr", entry(std::string(160, 'i'))), "fr", ""},
        {catalog("fr", entry(std::string(161, 'i'))), "fr", "Invalid or duplicate translation ID: " + std::string(161, 'i')},
        {catalog("fr", entry("a", "")), "fr", "Invalid or duplicate translation ID: a"},
        {catalog("fr", entry("a", "o", "5")), "fr", "Invalid or duplicate translation ID: a"},
        {catalog("fr", entry("a", "o", "\"\"")), "fr", ""},
        {catalog("fr", "7"), "fr", "Invalid or duplicate translation ID: "},
        {catalog("fr", entry("a", "o", "\"t\"", std::string(64, 'A'))), "fr", "Missing source SHA-256: a"},
        {catalog("fr", entry("a", "o", "\"t\"", std::string(63, 'a'))), "fr", "Missing source SHA-256: a"},
        {catalog("fr", entry("a", "o", "\"t\\u0000\"")), "fr", "a: Invalid UTF-8 text"},
    };
    for (const Case& k : cases) {
        NativeTextCatalog c;
        // A successful load has to clear an old message, not just leave it alone.
        std::string error = "stale";
        const bool ok = c.load(k.doc, k.lang, error);
        EXPECT_EQ(ok, k.error.empty()) << k.doc;
        EXPECT_EQ(error, k.error) << k.doc;
        EXPECT_EQ(c.entries().empty(), !ok);
    }
    NativeTextCatalog c;
    std::string error;
    EXPECT_TRUE(c.load(catalog("fr", entry("a")), "fr", error));
    EXPECT_FALSE(c.load("{\"schema\":1,", "fr", error));  // the reader's own message
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(c.find("a"), nullptr);
}

// On failure the decoder keeps the characters before the bad one, unlike the encoder, which
// empties its output: "ab" followed by a cut sequence leaves 2. ED A0 80 would be the surrogate
// U+D800, F4 90 80 80 would be U+110000, past the last scalar, and E0 80 80 is an overlong zero.
TEST_F(NativeText, StrictUtf8) {
    struct Case {
        std::string text;
        std::string error;
        size_t decoded;
    } cases[] = {
        {"", "", 0},
        {"a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", "", 4},
        {std::string("a\0b", 3), "Invalid UTF-8 text", 1},
        {"\xC0\x80", "Invalid UTF-8 text", 0},
        {"\x80", "Invalid UTF-8 text", 0},
        {"\xF5\x80\x80\x80", "Invalid UTF-8 text", 0},
        {"\xED\xA0\x80", "Invalid Unicode scalar", 0},
        {"\xF4\x90\x80\x80", "Invalid Unicode scalar", 0},
        {"\xE0\x80\x80", "Invalid Unicode scalar", 0},
        {"ab\xE3", "Truncated UTF-8 text", 2},
        {"\xC3\x41", "Invalid UTF-8 continuation", 0},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> out{99};
        std::string error = "stale";
        EXPECT_EQ(native_text_utf8(c.text, out, error), c.error.empty());
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(out.size(), c.decoded);
    }
}

TEST_F(NativeText, WrapsWordsAndMarksLinesPagesAndTheEnd) {
    const uint16_t b = 0x3000;
    // The space at the break yields no code; E carries the line end instead. The last letter takes
    // page end and message end together, 0x200 | 0x400 = 0x600, without the line bit.
    EXPECT_EQ(encode("ABCDE FGHIJ"), (std::vector<uint16_t>{b | 1, b | 2, b | 3, b | 4, b | 5 | 0x100, b | 6, b | 7,
                                                           b | 8, b | 9, b | 10 | 0x600}));
    encode("ABCDEF", "A translated word exceeds the native line width");
    encode("AB ABCDEF", "A translated word exceeds the native line width");
    EXPECT_EQ(encode("  AB"), (std::vector<uint16_t>{b | 1, b | 2 | 0x600}));  // leading spaces dropped
    EXPECT_EQ(encode("AB "), (std::vector<uint16_t>{b | 1, b | 2, b | 0x40 | 0x600}));
    encode("AB\n\nC", "Empty translated line/page");
    encode("\nA", "Empty translated line/page");
    encode("AB\n", "Translation ends with an empty line/page");
    // A trailing space is kept while it fits, as after "AB", but here it would be the sixth
    // character of a five-wide line, and the line it opens stays empty.
    encode("ABCDE ", "Translation ends with an empty line/page");
    encode("", "Empty translated message");
    encode("Ab", "Unsupported native glyph U+0062");
    encode("A\t", "Unsupported native glyph U+0009");
    encode("A\xC3", "Truncated UTF-8 text");
    // With two lines a page, B fills the page and gets the page bit though only a newline follows;
    // C gets it from the form feed.
    layout.lines_per_page = 2;
    EXPECT_EQ(encode("A\nB\nC\fD"),
              (std::vector<uint16_t>{b | 1 | 0x100, b | 2 | 0x200, b | 3 | 0x200, b | 4 | 0x600}));
    layout.max_line_chars = 0;
    encode("A", "Invalid native text layout");
    layout.max_line_chars = 1024;
    layout.lines_per_page = 129;
    encode("A", "Invalid native text layout");
}

// The newlines set flags on existing codes and add none, so 32768 letters give exactly 32768
// codes. They break the text into 33 lines of at most 1000 letters, within the largest width and
// page allowed, so one more letter can break only the buffer limit.
TEST_F(NativeText, BufferLimit) {
    layout.max_line_chars = 1024;
    layout.lines_per_page = 128;
    std::string text;
    for (int i = 0; i < 32768; ++i) {
        text += 'A';
        if (i % 1000 == 999) text += '\n';
    }
    EXPECT_EQ(encode(text).size(), 32768u);
    encode(text + "A", "Translated message exceeds native buffer limit");
}

// A 32 x 32 atlas of four 16 x 16 cells, pixels set by row and column.
struct Atlas {
    NativeFontAtlas a{32, 32, 16, 16, std::vector<uint8_t>(32 * 32 / 2, 0)};
    // Cells run two to a row and a byte holds two pixels, the even one in the low half. Cell 3,
    // row 0, column 9 is pixel 16 * 32 + 16 + 9 = 537, the high half of byte 268. The value must
    // stay below 16, or an even pixel would spill into its neighbour.
    void set(uint32_t cell, uint32_t r, uint32_t c, uint8_t v) {
        const size_t k = size_t((cell / 2) * 16 + r) * 32 + (cell % 2) * 16 + c;
        uint8_t& b = a.pixels[k / 2];
        b = (k & 1) ? uint8_t((b & 0x0F) | v << 4) : uint8_t((b & 0xF0) | v);
    }
    uint8_t get(uint32_t cell, uint32_t r, uint32_t c) const {
        const size_t k = size_t((cell / 2) * 16 + r) * 32 + (cell % 2) * 16 + c;
        return (k & 1) ? a.pixels[k / 2] >> 4 : a.pixels[k / 2] & 0x0F;
    }
};

// The accent fills rows 0 and 1 and row 2 stays blank, so a stroke over rows 1 to 10 has to land
// on 3 to 12. Colour 5 has ten pixels against one of colour 2, which decides the accent's colour.
TEST_F(NativeText, ComposeAcuteMovesTheGlyphDown) {
    Atlas t;
    for (uint32_t r = 1; r <= 10; ++r) t.set(0, r, 3, 5);  // a stroke from row 1
    t.set(0, 10, 4, 2);
    std::string error;
    ASSERT_TRUE(native_font_compose(t.a, 0, 3, NativeGlyphMark::Acute, error, 0)) << error;
    EXPECT_EQ(t.get(3, 3, 3), 5);  // moved down by 2
    EXPECT_EQ(t.get(3, 12, 3), 5);
    EXPECT_EQ(t.get(3, 12, 4), 2);
    EXPECT_EQ(t.get(3, 2, 3), 0);
    // The accent in the most frequent colour: (0, 8), (0, 9), (1, 7), (1, 8).
    for (auto [r, c] : {std::pair{0, 8}, {0, 9}, {1, 7}, {1, 8}}) EXPECT_EQ(t.get(3, r, c), 5) << r << "," << c;
    EXPECT_EQ(t.get(0, 1, 3), 5);  // the source stays
}

// Source and target must differ, and both must be among cells 0 to 3. Clearing 15 rows is allowed
// but wipes the whole stroke, hence the blank glyph, while 16 is out of range. The stroke leaves
// only row 15 free, too little for a cedilla below or for moving down under a grave.
TEST_F(NativeText, ComposeRefusals) {
    struct Case {
        NativeGlyphMark mark;
        uint16_t source, target;
        uint32_t clear;
        const char* error;
    } cases[] = {
        {NativeGlyphMark::Acute, 0, 0, 0, "Glyph cell outside native atlas"},
        {NativeGlyphMark::Acute, 0, 4, 0, "Glyph cell outside native atlas"},
        {NativeGlyphMark::Acute, 0, 2, 16, "Glyph cell outside native atlas"},
        {NativeGlyphMark::Acute, 0, 1, 0, "Destination glyph cell is occupied"},
        {NativeGlyphMark::Acute, 2, 3, 0, "Source font glyph is blank"},
        {NativeGlyphMark::Acute, 0, 3, 15, "Source font glyph is blank"},
        {NativeGlyphMark::Cedilla, 0, 3, 0, "No native-font room for cedilla"},
        {NativeGlyphMark::Grave, 0, 3, 0, "No native-font headroom for accent"},
    };
    for (const Case& c : cases) {
        Atlas t;
        for (uint32_t r = 0; r < 15; ++r) t.set(0, r, 5, 1);  // a stroke over rows 0 to 14
        t.set(1, 7, 7, 3);                                    // one pixel in cell 1
        // A refusal must leave every pixel as it was, including those of the target cell.
        const std::vector<uint8_t> before = t.a.pixels;
        std::string error;
        EXPECT_FALSE(native_font_compose(t.a, c.source, c.target, c.mark, error, c.clear)) << c.error;
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(t.a.pixels, before);
    }
    Atlas bad;
    bad.a.pixels.pop_back();
    std::string error;
    EXPECT_FALSE(native_font_compose(bad.a, 0, 1, NativeGlyphMark::Acute, error, 0));
    EXPECT_EQ(error, "Invalid native font atlas");
    NativeFontAtlas small{16, 8, 8, 8, std::vector<uint8_t>(64, 0x11)};
    small.pixels.assign(64, 0);
    // The buffer has the right size, 16 * 8 / 2 = 64 bytes, and the source has a pixel, so the 8 x
    // 8 cell is the only ground for refusal.
    small.pixels[0] = 1;
    EXPECT_FALSE(native_font_compose(small, 0, 1, NativeGlyphMark::Tilde, error, 0));
    EXPECT_EQ(error, "Native cell too small for an accent");
}

TEST_F(NativeText, ComposeInvertedAndCedilla) {
    Atlas t;
    t.set(0, 2, 1, 4);
    t.set(0, 5, 6, 4);
    std::string error;
    ASSERT_TRUE(native_font_compose(t.a, 0, 1, NativeGlyphMark::Inverted, error, 0)) << error;
    // Inverting is a half turn in the 16 x 16 cell: (r, c) goes to (15 - r, 15 - c), so (2, 1)
    // lands on (13, 14) and (5, 6) on (10, 9).
    EXPECT_EQ(t.get(1, 13, 14), 4);
    EXPECT_EQ(t.get(1, 10, 9), 4);
    ASSERT_TRUE(native_font_compose(t.a, 0, 2, NativeGlyphMark::Cedilla, error, 0)) << error;
    // The cedilla hangs from the lowest inked row, 5, and so takes rows 6 to 8. Each composition
    // here needs its own target, since an occupied cell is refused.
    for (auto [r, c] : {std::pair{6, 8}, {7, 9}, {8, 7}, {8, 8}}) EXPECT_EQ(t.get(2, r, c), 4) << r << "," << c;
    // Clearing the top rows drops the upper pixel, the colour counts stay.
    ASSERT_TRUE(native_font_compose(t.a, 0, 3, NativeGlyphMark::Diaeresis, error, 3)) << error;
    EXPECT_EQ(t.get(3, 2, 1), 0);
    // With rows 0 to 2 cleared the glyph starts at row 5, which leaves room for the dots on row 2,
    // so it is not moved down.
    EXPECT_EQ(t.get(3, 5, 6), 4);
    for (auto [r, c] : {std::pair{2, 6}, {2, 7}, {2, 10}, {2, 11}}) EXPECT_EQ(t.get(3, r, c), 4) << r << "," << c;
}

}  // namespace
