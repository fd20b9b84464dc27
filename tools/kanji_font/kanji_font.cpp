// kanji_font.cpp — see kanji_font.h.
#include "tools/kanji_font/kanji_font.h"

#include <algorithm>

#include "vb_kanji_ranges.h"
#include "vessik_byte_order.h"

namespace {

// PCF table types and format bits.
constexpr uint32_t kMetrics = 1u << 2, kBitmaps = 1u << 3, kEncodings = 1u << 5;
constexpr uint32_t kCompressedMetrics = 0x100, kByteMsb = 1u << 2, kBitMsb = 1u << 3;

// Cursor over the file's bytes. Once a read runs past the end, bad stays set and each later read
// returns 0, even after pos is moved, so callers can do a run of reads and test bad once. It holds
// a reference, so the vector must outlive it.
struct Reader {
    const std::vector<uint8_t>& b;
    size_t pos = 0;
    bool msb = false;
    bool bad = false;
    bool need(size_t n) {
        if (pos + n > b.size()) bad = true;
        return !bad;
    }
    uint32_t u32() {
        if (!need(4)) return 0;
        const uint8_t* p = b.data() + pos;
        pos += 4;
        return msb ? vessik_be32(p) : vessik_le32(p);
    }
    uint16_t u16() {
        if (!need(2)) return 0;
        const uint8_t* p = b.data() + pos;
        pos += 2;
        return msb ? vessik_be16(p) : vessik_le16(p);
    }
    uint8_t u8() { return need(1) ? b[pos++] : 0; }
};

struct Metric {
    int lsb, rsb, width, ascent, descent;
};

}  // namespace

// Works through the tables in a fixed order: metrics, then bitmaps, whose glyph count is checked
// against the metrics, then encodings, which need both to draw the cells. out is cleared first,
// but a false return can leave some glyphs in it.
bool kf_read_pcf(const std::vector<uint8_t>& pcf, KfFont& out, std::string& err) {
    out = KfFont{};
    Reader r{pcf};
    if (pcf.size() < 8 || pcf[0] != 1 || pcf[1] != 'f' || pcf[2] != 'c' || pcf[3] != 'p') {
        err = "kanji font: not a PCF font";
        return false;
    }
    r.pos = 4;
    const uint32_t count = r.u32();
    uint32_t where[3] = {}, found = 0;
    for (uint32_t i = 0; i < count && !r.bad; ++i) {
        const uint32_t type = r.u32();
        r.u32();  // format, repeated at the table itself
        r.u32();  // size
        const uint32_t offset = r.u32();
        const int k = type == kMetrics ? 0 : type == kBitmaps ? 1 : type == kEncodings ? 2 : -1;
        // Slots 0, 1 and 2 set bits 1, 2 and 4 of found, so 7 means that all three tables turned
        // up. If a type is listed twice, the later offset wins.
        if (k >= 0) where[k] = offset, found |= 1u << k;
    }
    if (r.bad || found != 7) {
        err = "kanji font: the PCF font lacks its metrics, bitmaps or encodings";
        return false;
    }
    // A table's format word is little-endian whatever the table uses, so msb is cleared before
    // reading it and then set from the word for the fields that follow. Skipping this would carry
    // the previous table's byte order over.
    auto table = [&](uint32_t offset) {
        r.pos = offset;
        r.msb = false;
        const uint32_t format = r.u32();
        r.msb = (format & kByteMsb) != 0;
        return format;
    };

    std::vector<Metric> metrics;
    const uint32_t mformat = table(where[0]);
    if (mformat & kCompressedMetrics) {
        const uint16_t n = r.u16();
        for (uint32_t i = 0; i < n && !r.bad; ++i) {
            Metric m;
            // Compressed metrics are bytes biased by 0x80: 0x8E is 14 and 0x7F is -1.
            m.lsb = r.u8() - 0x80, m.rsb = r.u8() - 0x80, m.width = r.u8() - 0x80;
            m.ascent = r.u8() - 0x80, m.descent = r.u8() - 0x80;
            metrics.push_back(m);
        }
    } else {
        const uint32_t n = r.u32();
        for (uint32_t i = 0; i < n && !r.bad; ++i) {
            Metric m;
            // The int16_t casts restore the sign, so 0xFFFF becomes -1 and not 65535.
            m.lsb = int16_t(r.u16()), m.rsb = int16_t(r.u16()), m.width = int16_t(r.u16());
            m.ascent = int16_t(r.u16()), m.descent = int16_t(r.u16());
            r.u16();  // attributes
            metrics.push_back(m);
        }
    }

    const uint32_t bformat = table(where[1]);
    const uint32_t glyphs = r.u32();
    if (r.bad || glyphs != metrics.size()) {
        err = "kanji font: metrics and bitmaps disagree";
        return false;
    }
    std::vector<uint32_t> offsets(glyphs);
    for (uint32_t& o : offsets) o = r.u32();
    // The table gives the bitmap data's size for each of four row paddings. The low two format
    // bits choose the one in use, and the same bits give the padding itself: 0 to 3 mean 1, 2, 4
    // or 8 bytes.
    uint32_t sizes[4];
    for (uint32_t& s : sizes) s = r.u32();
    const size_t data = r.pos;
    const uint32_t pad = 1u << (bformat & 3);
    const bool bit_msb = (bformat & kBitMsb) != 0;
    if (r.bad || data + sizes[bformat & 3] > pcf.size()) {
        err = "kanji font: bitmaps run past the end of the file";
        return false;
    }

    const uint32_t eformat = table(where[2]);
    (void)eformat;
    const uint16_t min2 = r.u16(), max2 = r.u16(), min1 = r.u16(), max1 = r.u16();
    r.u16();  // default character
    int top = 0;
    // The largest ascent is the common baseline for all cells, so it has to be known before the
    // first glyph is placed.
    for (const Metric& m : metrics) top = std::max(top, m.ascent);
    for (uint32_t b1 = min1; b1 <= max1 && !r.bad; ++b1) {
        for (uint32_t b2 = min2; b2 <= max2 && !r.bad; ++b2) {
            const uint16_t index = r.u16();
            // Index 0xFFFF marks a code without a glyph. Such a code gets no map entry, which lets
            // a caller tell it from a blank glyph.
            if (index == 0xFFFF || index >= glyphs) continue;
            const Metric& m = metrics[index];
            const int w = m.rsb - m.lsb, h = m.ascent + m.descent;
            // Bytes per bitmap row, rounded up to the padding: 16 pixels need 2 bytes, which
            // become 4 when pad is 4.
            const uint32_t stride = ((uint32_t(std::max(w, 0)) + 7) / 8 + pad - 1) / pad * pad;
            // Checks the whole bitmap at once, because the pixel loops below index pcf directly.
            if (data + offsets[index] + stride * uint32_t(std::max(h, 0)) > pcf.size()) {
                err = "kanji font: a glyph runs past the end of the file";
                return false;
            }
            KfGlyph g;
            for (int y = 0; y < h; ++y) {
                // With top 14 and an ascent of 12, the glyph's first row lands in cell row 2.
                // Pixels that fall outside the 16x16 cell are clipped, not treated as an error.
                const int cy = top - m.ascent + y;
                if (cy < 0 || cy >= 16) continue;
                for (int x = 0; x < w; ++x) {
                    const int cx = m.lsb + x;
                    if (cx < 0 || cx >= 16) continue;
                    const uint8_t byte = pcf[data + offsets[index] + stride * uint32_t(y) + uint32_t(x / 8)];
                    const bool on = bit_msb ? (byte >> (7 - x % 8)) & 1 : (byte >> (x % 8)) & 1;
                    if (on) g.rows[cy] |= uint16_t(0x8000u >> cx);
                }
            }
            out.glyphs[uint16_t(b1 << 8 | b2)] = g;
        }
    }
    if (r.bad) {
        err = "kanji font: the encoding table runs past the end of the file";
        return false;
    }
    return true;
}

// Two JIS rows of 94 cells share one lead byte, so the trail byte decides which row of the pair is
// meant. For example, 0x889F gives 0x2F from the lead byte, goes up to 0x30 because the trail is
// at least 0x9F, and ends as 0x3021.
uint16_t kf_sjis_to_jis(uint16_t sjis) {
    unsigned hi = sjis >> 8, lo = sjis & 0xFF;
    if (!((hi >= 0x81 && hi <= 0x9F) || (hi >= 0xE0 && hi <= 0xEF))) return 0;
    if (lo < 0x40 || lo == 0x7F || lo > 0xFC) return 0;
    hi = (hi >= 0xE0 ? hi - 0xC1 : hi - 0x81) * 2 + 0x21;  // the odd row of the pair
    if (lo >= 0x9F) {
        ++hi;
        lo -= 0x7E;
    } else {
        // Trail byte 0x7F is unused, so the codes above it shift by one more: 0x7E gives 0x5F and
        // 0x80 gives 0x60.
        lo -= lo > 0x7F ? 0x20 : 0x1F;
    }
    return uint16_t(hi << 8 | lo);
}

std::vector<uint16_t> kf_font_codes() {
    struct Range {
        unsigned code, glyph;
    };
#define KANJI_RANGE(code, glyph) {code, glyph},
    static const Range ranges[] = {KANJI_RANGE_TABLE};
#undef KANJI_RANGE
    std::vector<uint16_t> codes;
    const size_t n = sizeof ranges / sizeof ranges[0];
    // The table's last entry yields no codes; it serves just as the successor that ends the run
    // before it.
    for (size_t i = 0; i + 1 < n; ++i) {
        // A run ends where the next begins its numbers; the last of each block at its total.
        const bool block_end = ranges[i + 1].glyph <= ranges[i].glyph;
        const unsigned total = ranges[i].code < 0x889F ? KANJI_NON_KANJI_GLYPHS : KANJI_KANJI_GLYPHS;
        const unsigned end = block_end ? total : ranges[i + 1].glyph;
        // Codes within a run are consecutive: a run starting at glyph 10 whose successor starts at
        // 20 yields ten codes.
        for (unsigned g = ranges[i].glyph; g < end; ++g) codes.push_back(uint16_t(ranges[i].code + g - ranges[i].glyph));
    }
    return codes;
}

void kf_pack(const KfGlyph& g, uint8_t out[kKfGlyphBytes]) {
    // Sixteen rows into fifteen: drop a blank bottom or top row, else merge the two neighbouring
    // rows that differ least (the lowest such pair), which keeps every stroke.
    uint16_t rows[15];
    if (g.rows[15] == 0 || g.rows[0] == 0) {
        const int first = g.rows[15] == 0 ? 0 : 1;
        for (int y = 0; y < 15; ++y) rows[y] = g.rows[first + y];
    } else {
        // Two rows differ in at most 16 pixels, so 17 lets the first pair always be taken. The
        // scan goes upwards with a strict comparison, so a tie keeps the lower pair.
        int merge = 14, best = 17;
        for (int y = 14; y >= 0; --y) {
            const int d = __builtin_popcount(unsigned(g.rows[y] ^ g.rows[y + 1]));
            if (d < best) best = d, merge = y;
        }
        // The merged row takes the OR of both and the second is skipped. With merge 14, rows 0 to
        // 13 are copied and row 14 becomes rows 14 and 15 together.
        for (int y = 0, k = 0; y < 16; ++y) {
            if (y == merge + 1) continue;
            rows[k++] = y == merge ? uint16_t(g.rows[y] | g.rows[y + 1]) : g.rows[y];
        }
    }
    for (int y = 0; y < 15; ++y) {
        out[2 * y] = uint8_t(rows[y] >> 8);
        out[2 * y + 1] = uint8_t(rows[y]);
    }
}
