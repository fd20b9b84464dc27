// font8x8.h — the 8 x 8 bitmap font that the on-screen display, the save-state menu image and the
// rewind strip write their texts with (painted by overlay_draw.h).
//
// A glyph is 8 bytes, one per pixel row from the top; bit 0 is the leftmost pixel. Set bits are
// painted, clear bits leave the destination alone (no background box). The table covers 0x20 to
// 0x7E; the shapes are those of the public-domain IBM-style 8 x 8 font.
//
// Two ways of reading text: the full table, where every byte outside 0x20..0x7E draws as "?"
// (so each byte of a UTF-8 sequence shows as one "?"), and the capitals-only form of the menu
// images, which folds a-z onto A-Z and draws everything else past "Z" as "?".
#pragma once

#include <cstdint>
#include <string>

inline constexpr int kFont8x8First = 0x20;
inline constexpr int kFont8x8Count = 95;  // 0x20..0x7E
inline constexpr int kFont8CapitalsCount = 59;  // 0x20..0x5A

// FONT8X8: the 95 glyphs of 0x20..0x7E, 760 bytes. FONT8: the capitals-only table of the
// save-state menu and the rewind strip, the first 59 of the same glyphs (0x20..0x5A, 472 bytes),
// so one copy serves both.
extern const uint8_t FONT8X8[kFont8x8Count][8];
inline constexpr const uint8_t (*FONT8)[8] = FONT8X8;

// The glyph for `c` in the full table ("?" outside 0x20..0x7E).
const uint8_t* font8x8_glyph(unsigned char c);
// The glyph for `c` in the capitals-only form (a-z as A-Z; "?" outside 0x20..0x5A).
const uint8_t* font8x8_capital_glyph(unsigned char c);
// The text in the characters the table has: the punctuation a UTF-8 text uses (dashes, ellipsis,
// quotes, the multiplication sign, arrows, the no-break space) as its ASCII form, any other
// non-ASCII character as one "?" (not one per byte).
std::string font8x8_fold(const char* text);
