// native_text.cpp — the native text catalog, strict UTF-8, native message encoding and glyph
// composing (see native_text.h).
#include "runtime/ui/native_text.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <nlohmann/json.hpp>

namespace VessikV4 {

namespace {

// Turns a JSON catalog into checked translation entries, a translated string into 16-bit glyph
// codes, and an existing font cell into an accented or inverted one in an empty cell. Loading and
// encoding both decode through native_text_utf8, so one strict rule decides which text is
// accepted. Composing stands apart and works on the caller's 4-bit atlas. Failures return false
// with a reason in `error`. Loading, encoding and composing build their result in a local first,
// so a failed load or encode leaves its output empty and a failed compose leaves the atlas as it
// was.
constexpr size_t kCatalogLimit = 8u * 1024u * 1024u;
constexpr size_t kCodeLimit = 32768;
constexpr size_t kIdLimit = 160;

// A string member, or empty when it is missing or of another type.
std::string member_string(const nlohmann::json& o, const char* key) {
    const auto it = o.find(key);
    return it != o.end() && it->is_string() ? it->get<std::string>() : std::string();
}

bool is_sha256_text(const std::string& s) {
    if (s.size() != 64) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool NativeTextCatalog::load(std::string_view json, std::string_view language, std::string& error) {
    // Cleared before the first check, so a failed load leaves the catalog empty and not with the
    // entries of an earlier load.
    entries_.clear();
    error.clear();
    if (json.size() > kCatalogLimit) {
        error = "Translation catalog exceeds 8 MiB";
        return false;
    }
    nlohmann::json doc;
    try {
        doc = nlohmann::json::parse(json.begin(), json.end());
    } catch (const nlohmann::json::exception& e) {
        error = e.what();
        return false;
    }
    // The order of the tests matters: this part is outside the try, operator[] with a key throws
    // on a number, string or array, and on this non-const document it would add a key that is
    // absent.
    const bool schema_ok = doc.is_object() && doc.contains("schema") && doc["schema"].is_number() &&
                           doc["schema"] == 1;
    const std::string lang = doc.is_object() ? member_string(doc, "language") : std::string();
    if (!schema_ok || lang.empty() || (!language.empty() && lang != language) || !doc.contains("entries") ||
        !doc["entries"].is_array()) {
        error = "Expected native-text schema 1 and the selected language";
        return false;
    }
    std::map<std::string, NativeTextEntry> built;
    for (const nlohmann::json& e : doc["entries"]) {
        NativeTextEntry entry;
        const bool object = e.is_object();
        if (object) {
            entry.id = member_string(e, "id");
            entry.original = member_string(e, "original");
            entry.translation = member_string(e, "translation");
            entry.source_sha256 = member_string(e, "source_sha256");
        }
        // Tested apart from the text itself, because member_string gives an empty string both for
        // an absent member and for an empty translation, and only the empty translation is
        // accepted.
        const bool translation_is_text = object && e.contains("translation") && e["translation"].is_string();
        if (!object || entry.id.empty() || entry.id.size() > kIdLimit || entry.original.empty() ||
            !translation_is_text || built.count(entry.id)) {
            error = "Invalid or duplicate translation ID: " + entry.id;
            return false;
        }
        if (!is_sha256_text(entry.source_sha256)) {
            error = "Missing source SHA-256: " + entry.id;
            return false;
        }
        // The code points are not kept. Decoding both texts here makes bad UTF-8 fail the load,
        // with the entry's ID in the message.
        std::vector<uint32_t> cps;
        std::string why;
        if (!native_text_utf8(entry.original, cps, why) || !native_text_utf8(entry.translation, cps, why)) {
            error = entry.id + ": " + why;
            return false;
        }
        std::string id = entry.id;
        built.emplace(std::move(id), std::move(entry));
    }
    entries_ = std::move(built);
    return true;
}

const NativeTextEntry* NativeTextCatalog::find(const std::string& id) const {
    const auto it = entries_.find(id);
    return it == entries_.end() ? nullptr : &it->second;
}

// On failure `out` keeps the code points decoded before the bad sequence. A zero byte is refused,
// and so are the lead bytes C0, C1 and F5 to FF, which no valid sequence begins with.
bool native_text_utf8(std::string_view text, std::vector<uint32_t>& out, std::string& error) {
    out.clear();
    error.clear();
    const auto* s = reinterpret_cast<const uint8_t*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const uint8_t c = s[i];
        size_t len = 0;
        uint32_t cp = 0, least = 0;
        if (c >= 0x01 && c <= 0x7F) {
            out.push_back(c);
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            len = 2, cp = c & 0x1F, least = 0x80;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3, cp = c & 0x0F, least = 0x800;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4, cp = c & 0x07, least = 0x10000;
        } else {
            error = "Invalid UTF-8 text";
            return false;
        }
        if (n - i < len) {
            error = "Truncated UTF-8 text";
            return false;
        }
        for (size_t k = 1; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) {
                error = "Invalid UTF-8 continuation";
                return false;
            }
            // Each continuation byte adds six bits: E2 82 AC goes from 0x2 to 0x82 to 0x20AC.
            cp = cp << 6 | (s[i + k] & 0x3F);
        }
        // `least` refuses forms longer than needed: E0 80 80 decodes to 0, below 0x800. Surrogates
        // are refused too, such as ED A0 80, which gives 0xD800.
        if (cp < least || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
            error = "Invalid Unicode scalar";
            return false;
        }
        out.push_back(cp);
        i += len;
    }
    return true;
}

// Writes one code per glyph or written space. Line, page and message ends take no code of their
// own but are bits set on the last code before them. With two lines per page, A, B and C on three
// lines give A line_end_bits, B page_end_bits, and C message_end_bits with page_end_bits.
bool native_text_encode(std::string_view text, const NativeGlyphMap& glyphs, const NativeTextLayout& layout,
                        std::vector<uint16_t>& out, std::string& error) {
    out.clear();
    error.clear();
    if (layout.max_line_chars < 1 || layout.max_line_chars > 1024 || layout.lines_per_page < 1 ||
        layout.lines_per_page > 128) {
        error = "Invalid native text layout";
        return false;
    }
    std::vector<uint32_t> cps;
    if (!native_text_utf8(text, cps, error)) return false;
    if (cps.empty()) {
        error = "Empty translated message";
        return false;
    }
    auto fail = [&](std::string why) {
        error = std::move(why);
        return false;
    };
    std::vector<uint16_t> codes;
    uint32_t line_len = 0, lines = 0;
    const uint16_t bits = uint16_t(layout.code_bits | layout.code_bits2);
    // Needs a code already written, as it marks codes.back(). Both callers see to this by not
    // reaching it while line_len is 0.
    auto end_line = [&] {
        ++lines;
        if (lines < layout.lines_per_page) {
            codes.back() |= layout.line_end_bits;
        } else {
            codes.back() |= layout.page_end_bits;
            lines = 0;
        }
        line_len = 0;
    };
    auto write = [&](uint16_t code) {
        codes.push_back(uint16_t(code | bits));
        ++line_len;
        return codes.size() <= kCodeLimit;
    };
    const size_t n = cps.size();
    for (size_t i = 0; i < n; ++i) {
        const uint32_t cp = cps[i];
        if (cp == 0x0A || cp == 0x0C) {
            if (codes.empty() || line_len == 0) return fail("Empty translated line/page");
            if (cp == 0x0C) {
                codes.back() |= layout.page_end_bits;
                lines = 0;
                line_len = 0;
            } else {
                end_line();
            }
        } else if (cp == 0x20) {
            // Measures the next word to decide on wrapping. With 8 characters per line, "HELLO
            // WORLD" reaches the space at line_len 5; 5 + 1 + 5 is over 8, so the line ends and
            // the space is dropped. With 11 per line it fits and space_code is written.
            size_t word = 0;
            for (size_t j = i + 1; j < n && cps[j] != 0x20 && cps[j] != 0x0A && cps[j] != 0x0C; ++j) ++word;
            if (word > layout.max_line_chars) return fail("A translated word exceeds the native line width");
            if (line_len == 0) continue;
            if (line_len + 1 + word > layout.max_line_chars) {
                end_line();
            } else if (!write(layout.space_code)) {
                return fail("Translated message exceeds native buffer limit");
            }
        } else {
            // Catches an overlong word at the start of the text or after a line or page break,
            // where no space came first to measure it.
            if (line_len >= layout.max_line_chars) return fail("A translated word exceeds the native line width");
            const auto g = glyphs.find(cp);
            if (g == glyphs.end()) {
                char u[16];
                std::snprintf(u, sizeof u, "U+%04X", unsigned(cp));
                return fail(std::string("Unsupported native glyph ") + u);
            }
            if (!write(g->second)) return fail("Translated message exceeds native buffer limit");
        }
    }
    if (codes.empty() || line_len == 0) return fail("Translation ends with an empty line/page");
    codes.back() |= uint16_t(layout.message_end_bits | layout.page_end_bits);
    out = std::move(codes);
    return true;
}

namespace {

// Two pixels share a byte, the even one in the low half. In an atlas 16 pixels wide, x 3 and y 1
// is pixel 19, the high half of byte 9.
uint8_t nibble(const NativeFontAtlas& a, uint32_t x, uint32_t y) {
    const size_t k = size_t(y) * a.width + x;
    const uint8_t b = a.pixels[k / 2];
    return (k & 1) ? uint8_t(b >> 4) : uint8_t(b & 0x0F);
}

void set_nibble(NativeFontAtlas& a, uint32_t x, uint32_t y, uint8_t v) {
    const size_t k = size_t(y) * a.width + x;
    uint8_t& b = a.pixels[k / 2];
    b = (k & 1) ? uint8_t((b & 0x0F) | (v << 4)) : uint8_t((b & 0xF0) | (v & 0x0F));
}

}  // namespace

// Cells are numbered left to right, then down: with 8 cells per row, cell 10 is column 2 of row 1.
// The source cell is copied to `buf` and changed there, and the target is written only after the
// last check.
bool native_font_compose(NativeFontAtlas& atlas, uint16_t source, uint16_t target, NativeGlyphMark mark,
                         std::string& error, uint32_t clear_top_rows) {
    error.clear();
    const uint32_t cw = atlas.cell_width, ch = atlas.cell_height;
    if (!atlas.width || !atlas.height || !cw || !ch || atlas.width % cw || (atlas.width & 1) || atlas.height % ch ||
        cw > 64 || ch > 64 || uint64_t(atlas.pixels.size()) != uint64_t(atlas.width) * atlas.height / 2) {
        error = "Invalid native font atlas";
        return false;
    }
    const uint32_t per_row = atlas.width / cw;
    const uint64_t cells = uint64_t(per_row) * (atlas.height / ch);
    if (clear_top_rows >= ch || source == target || source >= cells || target >= cells) {
        error = "Glyph cell outside native atlas";
        return false;
    }
    const uint32_t sx = (source % per_row) * cw, sy = (source / per_row) * ch;
    const uint32_t tx = (target % per_row) * cw, ty = (target / per_row) * ch;
    std::vector<uint8_t> buf(size_t(cw) * ch, 0);
    std::array<uint32_t, 16> counts{};
    int top = -1, bottom = -1;
    for (uint32_t r = 0; r < ch; ++r)
        for (uint32_t c = 0; c < cw; ++c) {
            // Only a blank target is accepted, so no existing glyph is overwritten, and composing
            // into the same cell a second time fails.
            if (nibble(atlas, tx + c, ty + r) != 0) {
                error = "Destination glyph cell is occupied";
                return false;
            }
            const uint8_t v = nibble(atlas, sx + c, sy + r);
            buf[size_t(r) * cw + c] = v;
            if (v) {
                ++counts[v];
                if (top < 0) top = int(r);
                bottom = int(r);
            }
        }
    // `top` and `bottom` are measured again because marks are placed relative to the rows that
    // remain. `counts` still covers the whole source glyph.
    if (clear_top_rows > 0) {
        std::fill(buf.begin(), buf.begin() + size_t(clear_top_rows) * cw, uint8_t(0));
        top = bottom = -1;
        for (uint32_t r = clear_top_rows; r < ch; ++r)
            for (uint32_t c = 0; c < cw; ++c)
                if (buf[size_t(r) * cw + c]) {
                    if (top < 0) top = int(r);
                    bottom = int(r);
                }
    }
    if (top < 0) {
        error = "Source font glyph is blank";
        return false;
    }
    // Draws the mark in the glyph's most frequent non-zero value, the lower one on a tie: with 10
    // pixels of 1, 24 of 2 and 24 of 3 it is 2.
    uint8_t colour = 1;
    for (uint8_t v = 2; v < 16; ++v)
        if (counts[v] > counts[colour]) colour = v;
    const int m = int(cw / 2);
    auto put = [&](int r, int c) { buf[size_t(r) * cw + size_t(c)] = colour; };
    if (mark == NativeGlyphMark::Inverted) {
        // Reversing the whole buffer turns the cell by 180 degrees: in a cell 8 wide and 12 high,
        // row 0, column 0 moves to row 11, column 7.
        std::reverse(buf.begin(), buf.end());
    } else if (mark == NativeGlyphMark::Cedilla) {
        // The cedilla takes the three rows under the glyph, so in a cell 16 high the lowest used
        // row may be 12 but not 13.
        if (ch < 12 || cw < 8 || uint32_t(bottom) + 3 >= ch) {
            error = "No native-font room for cedilla";
            return false;
        }
        put(bottom + 1, m), put(bottom + 2, m + 1), put(bottom + 3, m - 1), put(bottom + 3, m);
    } else {
        if (ch < 12 || cw < 8) {
            error = "Native cell too small for an accent";
            return false;
        }
        // An accent needs three rows above the glyph: two to draw in and one left blank. With
        // `top` 1 and `bottom` 13 in a cell 16 high, the glyph moves down 2 rows and ends on row
        // 15; with `bottom` 14 it would not fit.
        if (top < 3) {
            const int shift = 3 - top;
            if (uint32_t(bottom + shift) >= ch) {
                error = "No native-font headroom for accent";
                return false;
            }
            // The ranges overlap and the data moves toward the end, so the copy must run backward.
            // The rows pushed out are blank, as the check above has shown.
            std::copy_backward(buf.begin(), buf.end() - size_t(shift) * cw, buf.end());
            std::fill(buf.begin(), buf.begin() + size_t(shift) * cw, uint8_t(0));
            top = 3;
        }
        // The marks reach from column m - 2 to m + 3, which the minimum width of 8 allows: there m
        // is 4 and the columns are 2 to 7.
        const int R = top - 3;
        switch (mark) {
        case NativeGlyphMark::Acute: put(R, m), put(R, m + 1), put(R + 1, m - 1), put(R + 1, m); break;
        case NativeGlyphMark::Grave: put(R, m - 2), put(R, m - 1), put(R + 1, m - 1), put(R + 1, m); break;
        case NativeGlyphMark::Circumflex: put(R, m), put(R, m + 1), put(R + 1, m - 1), put(R + 1, m + 2); break;
        case NativeGlyphMark::Tilde:
            put(R + 1, m - 2), put(R, m - 1), put(R, m), put(R + 1, m + 1), put(R + 1, m + 2), put(R, m + 3);
            break;
        case NativeGlyphMark::Diaeresis: put(R, m - 2), put(R, m - 1), put(R, m + 2), put(R, m + 3); break;
        default:
            error = "Unknown native glyph mark";
            return false;
        }
    }
    for (uint32_t r = 0; r < ch; ++r)
        for (uint32_t c = 0; c < cw; ++c) set_nibble(atlas, tx + c, ty + r, buf[size_t(r) * cw + c]);
    return true;
}

}  // namespace VessikV4
