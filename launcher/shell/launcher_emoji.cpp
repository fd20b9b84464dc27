// launcher_emoji.cpp — emoji sequence scanning and rendering.
//
// The renderer shapes the sequence with HarfBuzz (flags, keycaps, skin tones and ZWJ families are
// ligatures of the colour font), draws each resulting glyph from the font's largest colour bitmap
// strike with FreeType, lays them side by side at their advances and scales the strip down to the
// asked height.
#include "launcher/shell/launcher_emoji.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include <hb-ft.h>
#include <hb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/shell/launcher_emoji_flags.h"

namespace {

// Finds emoji sequences in UTF-8 text and turns one sequence into a bitmap. Scanning decodes code
// points, measures one element against the two range tables, then chains further elements over
// joiners. Rendering tries the flag sheet first and then the font, which is opened on first use
// and checked once with a trial drawing. Both results are cached, failures included, so the font
// path must be set before the first font render or renderer query. A returned bitmap belongs to
// the caller and goes back through holvan_emoji_free.
struct Decoded {
    uint32_t cp;
    size_t len;
};

// Needs n of at least 1. A bad lead byte, a bad continuation byte or a cut-off sequence gives
// U+FFFD with length 1, so a scanner moves on by one byte and can pick up the next good start.
Decoded decode(const uint8_t* s, size_t n) {
    const uint8_t b = s[0];
    if (b < 0x80) return {b, 1};
    size_t len;
    uint32_t cp;
    // The lead byte gives the length and the top bits; each continuation byte adds six more. E2 9D
    // A4 starts as 2, becomes 0x9D, then 0x2764.
    if ((b & 0xE0) == 0xC0) len = 2, cp = b & 0x1Fu;
    else if ((b & 0xF0) == 0xE0) len = 3, cp = b & 0x0Fu;
    else if ((b & 0xF8) == 0xF0) len = 4, cp = b & 0x07u;
    else return {0xFFFD, 1};
    if (len > n) return {0xFFFD, 1};
    for (size_t i = 1; i < len; ++i) {
        if ((s[i] & 0xC0) != 0x80) return {0xFFFD, 1};
        cp = (cp << 6) | (s[i] & 0x3Fu);
    }
    return {cp, len};
}

struct Range {
    uint32_t lo, hi;
};

// Bases that count as emoji on their own, without U+FE0F. The bounds are inclusive: U+1F600 falls
// in 1F300..1F64F, and so do the skin tones 1F3FB..1F3FF.
constexpr Range kPresentation[] = {
    {0x231A, 0x231B}, {0x23E9, 0x23EC}, {0x23F0, 0x23F0}, {0x23F3, 0x23F3}, {0x25FD, 0x25FE},
    {0x2614, 0x2615}, {0x2648, 0x2653}, {0x267F, 0x267F}, {0x2693, 0x2693}, {0x26A1, 0x26A1},
    {0x26AA, 0x26AB}, {0x26BD, 0x26BE}, {0x26C4, 0x26C5}, {0x26CE, 0x26CE}, {0x26D4, 0x26D4},
    {0x26EA, 0x26EA}, {0x26F2, 0x26F3}, {0x26F5, 0x26F5}, {0x26FA, 0x26FA}, {0x26FD, 0x26FD},
    {0x2705, 0x2705}, {0x270A, 0x270B}, {0x2728, 0x2728}, {0x274C, 0x274C}, {0x274E, 0x274E},
    {0x2753, 0x2755}, {0x2757, 0x2757}, {0x2795, 0x2797}, {0x27B0, 0x27B0}, {0x27BF, 0x27BF},
    {0x2B1B, 0x2B1C}, {0x2B50, 0x2B50}, {0x2B55, 0x2B55}, {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF},
    {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F201, 0x1F201}, {0x1F21A, 0x1F21A}, {0x1F22F, 0x1F22F},
    {0x1F232, 0x1F236}, {0x1F238, 0x1F23A}, {0x1F250, 0x1F251}, {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF},
    {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
};

// Bases that are plain text unless U+FE0F follows, so a bare U+2764 is left to the text font.
constexpr Range kText[] = {
    {0x00A9, 0x00A9}, {0x00AE, 0x00AE}, {0x203C, 0x203C}, {0x2049, 0x2049}, {0x2122, 0x2122},
    {0x2139, 0x2139}, {0x2194, 0x2199}, {0x21A9, 0x21AA}, {0x2328, 0x2328}, {0x23CF, 0x23CF},
    {0x23ED, 0x23EF}, {0x23F1, 0x23F2}, {0x23F8, 0x23FA}, {0x24C2, 0x24C2}, {0x25AA, 0x25AB},
    {0x25B6, 0x25B6}, {0x25C0, 0x25C0}, {0x25FB, 0x25FC}, {0x2600, 0x2604}, {0x260E, 0x260E},
    {0x2611, 0x2611}, {0x2618, 0x2618}, {0x261D, 0x261D}, {0x2620, 0x2620}, {0x2622, 0x2623},
    {0x2626, 0x2626}, {0x262A, 0x262A}, {0x262E, 0x262F}, {0x2638, 0x263A}, {0x2640, 0x2640},
    {0x2642, 0x2642}, {0x265F, 0x2660}, {0x2663, 0x2663}, {0x2665, 0x2666}, {0x2668, 0x2668},
    {0x267B, 0x267B}, {0x267E, 0x267E}, {0x2692, 0x2692}, {0x2694, 0x2697}, {0x2699, 0x2699},
    {0x269B, 0x269C}, {0x26A0, 0x26A0}, {0x26A2, 0x26A7}, {0x26B0, 0x26B1}, {0x26C8, 0x26CD},
    {0x26CF, 0x26CF}, {0x26D1, 0x26D1}, {0x26D3, 0x26D3}, {0x26E9, 0x26E9}, {0x26EB, 0x26F1},
    {0x26F4, 0x26F4}, {0x26F7, 0x26F9}, {0x2702, 0x2704}, {0x2708, 0x2709}, {0x270C, 0x270D},
    {0x270F, 0x270F}, {0x2712, 0x2712}, {0x2714, 0x2714}, {0x2716, 0x2716}, {0x271D, 0x271D},
    {0x2721, 0x2721}, {0x2733, 0x2734}, {0x2744, 0x2744}, {0x2747, 0x2747}, {0x2763, 0x2764},
    {0x27A1, 0x27A1}, {0x2934, 0x2935}, {0x2B05, 0x2B07}, {0x3030, 0x3030}, {0x303D, 0x303D},
    {0x3297, 0x3297}, {0x3299, 0x3299}, {0x1F170, 0x1F171}, {0x1F17E, 0x1F17F}, {0x1F202, 0x1F202},
    {0x1F237, 0x1F237},
};

template <size_t N>
bool in(const Range (&set)[N], uint32_t cp) {
    for (const Range& r : set)
        if (cp >= r.lo && cp <= r.hi) return true;
    return false;
}

bool regional(uint32_t cp) { return cp >= 0x1F1E6 && cp <= 0x1F1FF; }
bool skin_tone(uint32_t cp) { return cp >= 0x1F3FB && cp <= 0x1F3FF; }

// Length in bytes of the one emoji element at `s`, 0 when there is none.
size_t element_at(const uint8_t* s, size_t n) {
    // Reads s[0] at once, so n must be at least 1; both calls in the scan check that bytes remain.
    const Decoded first = decode(s, n);
    size_t pos = first.len;
    // Looks at the code point at pos without consuming it; the caller adds d.len when it accepts
    // it.
    auto peek = [&](Decoded& d) {
        if (pos >= n) return false;
        d = decode(s + pos, n - pos);
        return true;
    };
    Decoded d{};
    const uint32_t cp = first.cp;
    if (regional(cp)) {
        // Indicators pair from the left, so four in a row scan as two flags of 8 bytes. A lone one
        // still counts as an element of 4 bytes.
        if (peek(d) && regional(d.cp)) pos += d.len;
        return pos;
    }
    if (cp == '#' || cp == '*' || (cp >= '0' && cp <= '9')) {
        if (peek(d) && d.cp == 0xFE0F) pos += d.len;
        // Digits, # and * count only when U+20E3 closes the keycap: "1" + FE0F + 20E3 is 1 + 3 + 3
        // = 7 bytes, while a plain "1" gives 0 and stays text.
        if (peek(d) && d.cp == 0x20E3) return pos + d.len;
        return 0;
    }
    if (in(kPresentation, cp)) {
        if (peek(d) && d.cp == 0xFE0F) pos += d.len;
        // A skin tone is itself in the table; this test keeps two tones in a row as two elements
        // instead of one modifying the other.
        if (!skin_tone(cp) && peek(d) && skin_tone(d.cp)) pos += d.len;
        size_t tag = pos;
        bool tags = false;
        // Tag characters spell a subdivision flag after its base. The run is taken only when it
        // has at least one tag and the closing U+E007F; otherwise pos stays before it. A black
        // flag, five tags and the terminator make 7 × 4 = 28 bytes.
        while (tag < n) {
            const Decoded t = decode(s + tag, n - tag);
            if (t.cp >= 0xE0020 && t.cp <= 0xE007E) {
                tags = true;
                tag += t.len;
                continue;
            }
            if (tags && t.cp == 0xE007F) pos = tag + t.len;
            break;
        }
        return pos;
    }
    if (in(kText, cp)) {
        if (!(peek(d) && d.cp == 0xFE0F)) return 0;
        pos += d.len;
        if (peek(d) && skin_tone(d.cp)) pos += d.len;
        return pos;
    }
    return 0;
}

// The font renderer's state, set up once.
struct FontRenderer {
    std::string path;
    // Set before the first attempt, so a failure is not retried and the path is frozen from then
    // on.
    bool tried = false;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    // Non-null only after the whole set-up succeeded; this is what marks the renderer as ready.
    hb_font_t* hb = nullptr;
};
FontRenderer g_font;

struct Probe {
    bool probed = false;
    bool available = false;
};
Probe g_probe;

bool font_ready() {
    if (g_font.tried) return g_font.hb != nullptr;
    g_font.tried = true;
    if (g_font.path.empty() || FT_Init_FreeType(&g_font.lib) != 0) return false;
    // A font without colour glyphs is refused here, because rendering accepts BGRA bitmaps only.
    if (FT_New_Face(g_font.lib, g_font.path.c_str(), 0, &g_font.face) != 0 || !FT_HAS_COLOR(g_font.face)) {
        if (g_font.face) FT_Done_Face(g_font.face);
        g_font.face = nullptr;
        return false;
    }
    // The largest strike: the picture is scaled down from it.
    if (g_font.face->num_fixed_sizes > 0) {
        int best = 0;
        for (int i = 1; i < g_font.face->num_fixed_sizes; ++i)
            if (g_font.face->available_sizes[i].height > g_font.face->available_sizes[best].height) best = i;
        if (FT_Select_Size(g_font.face, best) != 0) return false;
    } else if (FT_Set_Pixel_Sizes(g_font.face, 0, 128) != 0) {
        return false;
    }
    // HarfBuzz takes its scale from the face's current size, so the size must be chosen before
    // this call. The font holds its own reference to the face.
    g_font.hb = hb_ft_font_create_referenced(g_font.face);
    return g_font.hb != nullptr;
}

}  // namespace

int holvan_emoji_scan(const char* text, size_t length, size_t from, size_t* start_out, size_t* length_out) {
    if (!text || !start_out || !length_out) return 0;
    const auto* s = reinterpret_cast<const uint8_t*>(text);
    for (size_t pos = from; pos < length;) {
        size_t len = element_at(s + pos, length - pos);
        if (len == 0) {
            // Steps over a whole character, or one byte when malformed, so the loop always
            // advances.
            pos += decode(s + pos, length - pos).len;
            continue;
        }
        for (;;) {
            const size_t at = pos + len;
            if (at >= length) break;
            const Decoded j = decode(s + at, length - at);
            // A joiner is taken only when a full element follows it. Two 4-byte people with a
            // 3-byte joiner give 11 bytes; a trailing joiner is left outside the sequence.
            if (j.cp != 0x200D || at + j.len >= length) break;
            const size_t next = element_at(s + at + j.len, length - at - j.len);
            if (next == 0) break;
            len += j.len + next;
        }
        *start_out = pos;
        *length_out = len;
        return 1;
    }
    return 0;
}

void holvan_emoji_free(HolvanEmojiBitmap* bitmap) {
    if (!bitmap) return;
    // Pairs with the malloc in holvan_emoji_scale_rgba. The struct is zeroed afterwards, so
    // freeing it twice does nothing more.
    std::free(bitmap->rgba);
    *bitmap = HolvanEmojiBitmap{0, 0, nullptr};
}

void holvan_emoji_set_font(const char* path) {
    if (g_font.tried) return;
    g_font.path = path ? path : "";
}

int holvan_emoji_render_freetype(const char* seq, size_t length, int pixel_size, HolvanEmojiBitmap* out) {
    if (!out) return 0;
    *out = HolvanEmojiBitmap{0, 0, nullptr};
    if (!seq || length == 0 || pixel_size <= 0 || !font_ready()) return 0;
    hb_buffer_t* buf = hb_buffer_create();
    hb_buffer_add_utf8(buf, seq, static_cast<int>(length), 0, static_cast<int>(length));
    // Fills in direction, script and language from the text, which shaping needs.
    hb_buffer_guess_segment_properties(buf);
    hb_shape(g_font.hb, buf, nullptr, 0);
    unsigned count = 0;
    const hb_glyph_info_t* info = hb_buffer_get_glyph_infos(buf, &count);
    const hb_glyph_position_t* adv = hb_buffer_get_glyph_positions(buf, &count);

    // Each glyph's straight-RGBA picture and its pen position; the strip is as tall as the
    // strike's line (ascender to descender), the glyphs placed on its baseline.
    FT_Face face = g_font.face;
    // FreeType metrics are in 1/64 pixel: 6080 >> 6 is 95 pixels.
    const int ascender = static_cast<int>(face->size->metrics.ascender >> 6);
    const int line_h = static_cast<int>((face->size->metrics.ascender - face->size->metrics.descender) >> 6);
    // Holds a copy of the pixels, because the next FT_Load_Glyph reuses the face's glyph slot.
    struct Piece {
        std::vector<uint8_t> rgba;
        int w, h, left, top, pen;
    };
    std::vector<Piece> pieces;
    int pen = 0;
    bool ok = count > 0 && line_h > 0;
    for (unsigned i = 0; ok && i < count; ++i) {
        // After shaping, codepoint holds a glyph index, and 0 means the font lacks the glyph. One
        // such glyph fails the whole sequence, so no partial picture comes out.
        if (info[i].codepoint == 0 || FT_Load_Glyph(face, info[i].codepoint, FT_LOAD_COLOR) != 0 ||
            face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA) {
            ok = false;
            break;
        }
        const FT_Bitmap& bm = face->glyph->bitmap;
        Piece p{std::vector<uint8_t>(static_cast<size_t>(bm.width) * bm.rows * 4), static_cast<int>(bm.width),
                static_cast<int>(bm.rows), face->glyph->bitmap_left, face->glyph->bitmap_top, pen};
        for (unsigned y = 0; y < bm.rows; ++y)
            for (unsigned x = 0; x < bm.width; ++x) {
                // Source rows are stepped by the bitmap's pitch, which may differ from width × 4;
                // the copy is packed tight.
                const uint8_t* s = bm.buffer + static_cast<ptrdiff_t>(y) * bm.pitch + x * 4;
                uint8_t* d = p.rgba.data() + (static_cast<size_t>(y) * bm.width + x) * 4;
                const unsigned a = s[3];
                // Premultiplied BGRA to straight RGBA.
                if (a == 0 || a == 255) {
                    d[0] = s[2], d[1] = s[1], d[2] = s[0];
                } else {
                    // Colour 64 at alpha 128 becomes 64 × 255 / 128 = 127. The clamp covers a
                    // colour larger than its alpha, which would not fit a byte.
                    d[0] = static_cast<uint8_t>(std::min(255u, s[2] * 255u / a));
                    d[1] = static_cast<uint8_t>(std::min(255u, s[1] * 255u / a));
                    d[2] = static_cast<uint8_t>(std::min(255u, s[0] * 255u / a));
                }
                d[3] = static_cast<uint8_t>(a);
            }
        // Advances are in 1/64 pixel too; the final pen is the width of the strip.
        pen += adv[i].x_advance / 64;
        pieces.push_back(std::move(p));
    }
    // The info and position arrays belong to the buffer, so it is released only after the loop,
    // which failures also leave by this way.
    hb_buffer_destroy(buf);
    if (!ok || pen <= 0) return 0;

    std::vector<uint8_t> strip(static_cast<size_t>(pen) * line_h * 4, 0);
    for (const Piece& p : pieces)
        for (int y = 0; y < p.h; ++y) {
            // The baseline lies ascender rows down. With ascender 95 and a glyph top of 90, the
            // glyph starts at row 5; rows and columns outside the strip are clipped.
            const int dy = ascender - p.top + y;
            if (dy < 0 || dy >= line_h) continue;
            for (int x = 0; x < p.w; ++x) {
                const int dx = p.pen + p.left + x;
                if (dx < 0 || dx >= pen) continue;
                std::memcpy(&strip[(static_cast<size_t>(dy) * pen + dx) * 4], &p.rgba[(static_cast<size_t>(y) * p.w + x) * 4], 4);
            }
        }
    if (!holvan_emoji_scale_rgba(strip.data(), pen, line_h, static_cast<size_t>(pen) * 4, pixel_size, out)) return 0;
    // The width follows the strip's proportions, so a strip four times as wide as tall is refused
    // at 300 pixels, being 1200 wide.
    if (out->width > 1024 || out->height > 1024) {
        holvan_emoji_free(out);
        return 0;
    }
    return 1;
}

// Opens the font if needed but draws nothing, so it can say "freetype" where the probe in
// holvan_emoji_backend_available fails.
const char* holvan_emoji_freetype_name() { return font_ready() ? "freetype" : "none"; }

int holvan_emoji_backend_available() {
    if (!g_probe.probed) {
        // Marked first so that the trial drawing happens once, whatever its result.
        g_probe.probed = true;
        HolvanEmojiBitmap probe{};
        g_probe.available = holvan_emoji_render_freetype("\xF0\x9F\x98\x80", 4, 16, &probe) == 1;
        holvan_emoji_free(&probe);
    }
    return g_probe.available ? 1 : 0;
}

const char* holvan_emoji_backend_name() { return holvan_emoji_backend_available() ? "freetype" : "none"; }

int holvan_emoji_render(const char* seq, size_t length, int pixel_size, HolvanEmojiBitmap* out) {
    if (!out) return 0;
    *out = HolvanEmojiBitmap{0, 0, nullptr};
    if (!seq || length == 0 || pixel_size <= 0) return 0;
    char a = 0, b = 0;
    // The sheet comes before the probe, so its flags work without any font; a pair the sheet lacks
    // falls through to the font.
    if (holvan_emoji_flags_code(seq, length, &a, &b) && holvan_emoji_flags_has(a, b))
        return holvan_emoji_flags_render(a, b, pixel_size, out);
    if (!holvan_emoji_backend_available()) return 0;
    return holvan_emoji_render_freetype(seq, length, pixel_size, out);
}
