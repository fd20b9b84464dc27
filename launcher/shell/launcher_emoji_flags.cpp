// launcher_emoji_flags.cpp — the flag sheet and the box-filter scaler it shares with the emoji
// renderer.
#include "launcher/shell/launcher_emoji_flags.h"

#include <cstdlib>
#include <cstring>
#include <vector>

// The decoder stays private to this file, so other users of stb_image link beside it.
#define STBI_ONLY_PNG
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// Keeps one decoded flag sheet in memory, cuts flags out of it by letter pair, and supplies the
// scaler that both flags and font glyphs pass through. Loading checks the grid, notes which cells
// hold anything, and replaces the shared sheet only when that is done. Rendering looks a pair up
// in those notes and hands the scaler a pointer into the sheet, so nothing is copied before
// scaling. Until a load succeeds, lookups answer 0 and callers can turn to another source.
struct FlagSheet {
    std::vector<uint8_t> pixels;  // empty while no sheet is loaded
    // Width of the whole sheet in pixels, kept because the row stride of a single cell is that of
    // the sheet.
    int width = 0;
    int cell_w = 0;
    int cell_h = 0;
    // Indexed by first letter, then second; filled at load so lookups need not scan pixels.
    bool present[26][26] = {};
};

FlagSheet g_sheet;

// Gives 0 to 25 for either case and -1 for anything else, which callers must reject before
// indexing.
int letter_index(char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a';
    return -1;
}

}  // namespace

int holvan_emoji_scale_rgba(const uint8_t* src, int w, int h, size_t stride, int height, HolvanEmojiBitmap* out) {
    if (!out) return 0;
    *out = HolvanEmojiBitmap{0, 0, nullptr};
    if (!src || w <= 0 || h <= 0 || height <= 0) return 0;
    // Rounded to the nearest pixel: 136 × 128 scaled to height 20 gives 21.25, so 21. A very
    // narrow source can round to 0 and is refused.
    const int out_w = static_cast<int>(static_cast<double>(w) * height / h + 0.5);
    if (out_w <= 0) return 0;
    // Allocated with malloc because holvan_emoji_free releases it with free.
    auto* px = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(out_w) * height * 4));
    if (!px) return 0;
    for (int y = 0; y < height; ++y) {
        // Rows y0 up to but not including y1 feed this output row. From 128 rows to 20, row 0
        // takes 0..5 and row 1 takes 6..11.
        const int y0 = static_cast<int>(static_cast<double>(y) * h / height);
        int y1 = static_cast<int>(static_cast<double>(y + 1) * h / height);
        // When enlarging, the span can be empty: 4 rows to 8 gives 0 to 0 for the first, so at
        // least one source row is used.
        if (y1 <= y0) y1 = y0 + 1;
        if (y1 > h) y1 = h;
        for (int x = 0; x < out_w; ++x) {
            const int x0 = static_cast<int>(static_cast<double>(x) * w / out_w);
            int x1 = static_cast<int>(static_cast<double>(x + 1) * w / out_w);
            if (x1 <= x0) x1 = x0 + 1;
            if (x1 > w) x1 = w;
            double sa = 0, sr = 0, sg = 0, sb = 0;
            int count = 0;
            for (int sy = y0; sy < y1; ++sy) {
                const uint8_t* row = src + static_cast<size_t>(sy) * stride;
                for (int sx = x0; sx < x1; ++sx) {
                    const uint8_t* p = row + static_cast<size_t>(sx) * 4;
                    const double a = p[3] / 255.0;
                    sa += a;
                    sr += a * p[0];
                    sg += a * p[1];
                    sb += a * p[2];
                    ++count;
                }
            }
            uint8_t* o = px + (static_cast<size_t>(y) * out_w + x) * 4;
            // A fully transparent box has no colour to average, and dividing by sa would be a
            // division by zero.
            if (count == 0 || sa <= 0) {
                std::memset(o, 0, 4);
                continue;
            }
            // Colour is divided by the alpha sum, alpha by the pixel count. An opaque red of 200
            // beside a transparent pixel stays 200, with alpha 128.
            o[0] = static_cast<uint8_t>(sr / sa + 0.5);
            o[1] = static_cast<uint8_t>(sg / sa + 0.5);
            o[2] = static_cast<uint8_t>(sb / sa + 0.5);
            o[3] = static_cast<uint8_t>(sa / count * 255.0 + 0.5);
        }
    }
    *out = HolvanEmojiBitmap{out_w, height, px};
    return 1;
}

int holvan_emoji_flags_load(const char* path) {
    if (!path || !*path) return 0;
    int w = 0, h = 0, comp = 0;
    // Asks for four channels whatever the file holds, so the pixel arithmetic below can rely on
    // RGBA.
    stbi_uc* data = stbi_load(path, &w, &h, &comp, 4);
    if (!data) return 0;
    if (w < 26 || h < 26 || w % 26 != 0 || h % 26 != 0) {
        stbi_image_free(data);
        return 0;
    }
    // Built apart from g_sheet, so the early returns above leave the loaded sheet untouched.
    FlagSheet sheet;
    sheet.pixels.assign(data, data + static_cast<size_t>(w) * h * 4);
    stbi_image_free(data);
    sheet.width = w;
    sheet.cell_w = w / 26;
    sheet.cell_h = h / 26;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            bool any = false;
            // Stops at the first pixel with alpha above 0; a single faint pixel is enough to make
            // the cell present.
            for (int y = 0; y < sheet.cell_h && !any; ++y) {
                const uint8_t* row = sheet.pixels.data() +
                                     (static_cast<size_t>(r * sheet.cell_h + y) * w + c * sheet.cell_w) * 4;
                for (int x = 0; x < sheet.cell_w; ++x)
                    if (row[x * 4 + 3]) {
                        any = true;
                        break;
                    }
            }
            sheet.present[r][c] = any;
        }
    g_sheet = std::move(sheet);
    return 1;
}

int holvan_emoji_flags_available() { return g_sheet.pixels.empty() ? 0 : 1; }

int holvan_emoji_flags_has(char first, char second) {
    const int r = letter_index(first), c = letter_index(second);
    if (r < 0 || c < 0 || g_sheet.pixels.empty()) return 0;
    return g_sheet.present[r][c] ? 1 : 0;
}

int holvan_emoji_flags_code(const char* seq, size_t length, char* first_out, char* second_out) {
    if (!seq || length != 8) return 0;
    char letters[2];
    for (int i = 0; i < 2; ++i) {
        // U+1F1E6..U+1F1FF is F0 9F 87 A6..BF.
        const auto* p = reinterpret_cast<const uint8_t*>(seq) + i * 4;
        if (p[0] != 0xF0 || p[1] != 0x9F || p[2] != 0x87 || p[3] < 0xA6 || p[3] > 0xBF) return 0;
        // The last byte carries the letter: AF - A6 is 9, giving 'J', and B5 - A6 is 15, giving
        // 'P'.
        letters[i] = static_cast<char>('A' + (p[3] - 0xA6));
    }
    if (first_out) *first_out = letters[0];
    if (second_out) *second_out = letters[1];
    return 1;
}

int holvan_emoji_flags_render(char first, char second, int height, HolvanEmojiBitmap* out) {
    if (!out) return 0;
    *out = HolvanEmojiBitmap{0, 0, nullptr};
    // A present cell also proves that both letters are valid and a sheet is loaded, so the indices
    // below are in range.
    if (height <= 0 || !holvan_emoji_flags_has(first, second)) return 0;
    const int r = letter_index(first), c = letter_index(second);
    // The stride spans the full sheet, so the scaler steps from one row of the cell to the next,
    // past the neighbouring flags.
    const size_t stride = static_cast<size_t>(g_sheet.width) * 4;
    const uint8_t* cell = g_sheet.pixels.data() + static_cast<size_t>(r * g_sheet.cell_h) * stride +
                          static_cast<size_t>(c * g_sheet.cell_w) * 4;
    return holvan_emoji_scale_rgba(cell, g_sheet.cell_w, g_sheet.cell_h, stride, height, out);
}
