// launcher_flag_sheet — builds the launcher's flag sheet from a colour emoji font: every
// regional-indicator pair the font draws as one flag goes into its cell of a 26 × 26 grid
// (row = first letter, column = second); pairs the font has no flag for stay transparent. The
// font draws an unknown pair as a question-mark flag; that picture is taken from "AA", a code
// ISO 3166 leaves to private use, and cells showing it are left empty.
//
// Usage: launcher_flag_sheet FONT OUT.png
#include <cstdio>
#include <cstring>
#include <vector>

#include "launcher/shell/launcher_emoji.h"

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: launcher_flag_sheet FONT OUT.png\n");
        return 2;
    }
    constexpr int kCellH = 64, kCellW = 68;  // the font's flags are 17:16
    constexpr int kW = kCellW * 26, kH = kCellH * 26;
    holvan_emoji_set_font(argv[1]);
    auto render = [](int r, int c, HolvanEmojiBitmap* bm) {
        // Two regional indicators, U+1F1E6 + letter: F0 9F 87 A6+letter.
        const char seq[8] = {'\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + r),
                             '\xF0', '\x9F', '\x87', static_cast<char>(0xA6 + c)};
        return holvan_emoji_render_freetype(seq, 8, kCellH, bm);
    };
    HolvanEmojiBitmap unknown{};
    render(0, 0, &unknown);
    auto is_unknown = [&](const HolvanEmojiBitmap& bm) {
        return unknown.rgba && bm.width == unknown.width && bm.height == unknown.height &&
               std::memcmp(bm.rgba, unknown.rgba, static_cast<size_t>(bm.width) * bm.height * 4) == 0;
    };
    std::vector<unsigned char> sheet(static_cast<size_t>(kW) * kH * 4, 0);
    int flags = 0;
    for (int r = 0; r < 26; ++r)
        for (int c = 0; c < 26; ++c) {
            HolvanEmojiBitmap bm{};
            if (!render(r, c, &bm)) continue;
            // A pair the font cannot join comes out as two letter glyphs: too wide for a cell.
            if (bm.width <= kCellW && bm.height == kCellH && !is_unknown(bm)) {
                const int x0 = c * kCellW + (kCellW - bm.width) / 2, y0 = r * kCellH;
                for (int y = 0; y < bm.height; ++y)
                    std::memcpy(&sheet[(static_cast<size_t>(y0 + y) * kW + x0) * 4],
                                bm.rgba + static_cast<size_t>(y) * bm.width * 4, static_cast<size_t>(bm.width) * 4);
                ++flags;
            }
            holvan_emoji_free(&bm);
        }
    holvan_emoji_free(&unknown);
    if (flags == 0) {
        std::fprintf(stderr, "launcher_flag_sheet: %s draws no flags\n", argv[1]);
        return 1;
    }
    if (!stbi_write_png(argv[2], kW, kH, 4, sheet.data(), kW * 4)) {
        std::fprintf(stderr, "launcher_flag_sheet: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
