// native_text.h — exact translation in the game's own message layout, for game-specific modules.
//
// A catalog (JSON) maps message ids to translations; a translation is decoded as strict UTF-8 and
// encoded into the game's 16-bit message codes with word wrapping and its line, page and end
// marks; accented letters the game's font lacks are composed from existing glyphs in its 4-bit
// font atlas. Every call that can fail returns false with a message in the caller's error text
// (emptied at the start); none throws for bad input. Nothing in the runtime itself calls these.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace VessikV4 {

struct NativeTextEntry {
    std::string id;             // 1 to 160 bytes, unique in the catalog
    std::string original;       // the game's text, UTF-8, non-empty
    std::string translation;    // UTF-8, may be empty
    std::string source_sha256;  // 64 lowercase hexadecimal digits (only the form is checked)
};

class NativeTextCatalog {
public:
    // Replaces the contents with the catalog in `json` (schema 1, its "language" equal to
    // `language` unless that is empty). A failed load leaves the catalog empty.
    bool load(std::string_view json, std::string_view language, std::string& error);
    const NativeTextEntry* find(const std::string& id) const;
    const std::map<std::string, NativeTextEntry>& entries() const { return entries_; }

private:
    std::map<std::string, NativeTextEntry> entries_;
};

struct NativeTextLayout {
    uint32_t max_line_chars = 0;    // codes per line, 1..1024
    uint32_t lines_per_page = 0;    // 1..128
    uint16_t space_code = 0;
    uint16_t line_end_bits = 0;     // on the last code of a line that ends inside a page
    uint16_t page_end_bits = 0;     // on the last code of a page
    uint16_t message_end_bits = 0;  // with page_end_bits, on the last code of the message
    uint16_t code_bits = 0;         // both on every code written
    uint16_t code_bits2 = 0;
};

// Code point to the game font's glyph code.
using NativeGlyphMap = std::map<uint32_t, uint16_t>;

// A font image of 4-bit pixels: pixel (x, y) is nibble y * width + x, the even nibble in the low
// four bits of its byte. 0 is transparent. Cells are numbered row by row.
struct NativeFontAtlas {
    uint32_t width = 0, height = 0;
    uint32_t cell_width = 0, cell_height = 0;
    std::vector<uint8_t> pixels;
};

enum class NativeGlyphMark : uint32_t {
    Acute = 0,
    Tilde = 1,
    Diaeresis = 2,
    Inverted = 3,  // no mark: the glyph turned by 180 degrees
    Grave = 4,
    Circumflex = 5,
    Cedilla = 6,
};

// Strict UTF-8: no NUL, no overlong forms, surrogates or values above U+10FFFF. On failure `out`
// holds the code points decoded before the fault.
bool native_text_utf8(std::string_view text, std::vector<uint32_t>& out, std::string& error);
// Encodes a translation into native codes; on failure `out` is empty.
bool native_text_encode(std::string_view text, const NativeGlyphMap& glyphs, const NativeTextLayout& layout,
                        std::vector<uint16_t>& out, std::string& error);
// Draws glyph `source` with `mark` into the empty cell `target`, after clearing `clear_top_rows`
// top rows of the copy. On failure the atlas is unchanged.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source, uint16_t target, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_top_rows);

}  // namespace VessikV4
