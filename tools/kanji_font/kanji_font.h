// kanji_font.h — the built-in BIOS's kanji font, made at build time from a bitmap font in PCF
// form (Debian's public-domain 16-dot Shinonome font, JIS X 0208 encoded).
//
// The BIOS keeps 30 bytes a glyph: 15 rows of 16 pixels, two bytes a row, the left pixel in the
// high bit of the first byte. A 16-dot cell loses its bottom or top row when that is blank, else
// its two most alike neighbouring rows are merged. Glyphs go in the order of the BIOS's range table (bios/include/vb_kanji_ranges.h): the
// 524 non-kanji first, then the 2965 level-1 kanji.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

inline constexpr int kKfGlyphBytes = 30;

// A glyph in a 16x16 cell: row r, pixel x is bit 15 - x of rows[r].
struct KfGlyph {
    uint16_t rows[16] = {};
};

// The glyphs of a PCF font by their encoding (for a JIS X 0208 font, row << 8 | cell, 0x2121..).
struct KfFont {
    std::map<uint16_t, KfGlyph> glyphs;
};

// Reads an uncompressed PCF font; glyphs are placed in the cell by their metrics (baseline at the
// font's largest ascent). false with a message in err.
bool kf_read_pcf(const std::vector<uint8_t>& pcf, KfFont& out, std::string& err);

// Shift-JIS to JIS X 0208 (0x8140 -> 0x2121); 0 for a code that is no double-byte Shift-JIS.
uint16_t kf_sjis_to_jis(uint16_t sjis);

// The Shift-JIS codes the BIOS's font holds, in glyph order (from the range table).
std::vector<uint16_t> kf_font_codes();

// The 30-byte form of a glyph (16 rows into 15, see above).
void kf_pack(const KfGlyph& g, uint8_t out[kKfGlyphBytes]);
