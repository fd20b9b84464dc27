// image_check.cpp — hashing and review PNGs for the overlay-image tests (see image_check.h).
#include "tests/ui/image_check.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "runtime/ui/capture_internal.h"
#include "runtime/ui/font8x8.h"

// Checks ARGB buffers for the image tests and saves them for a person to look at. The hash takes
// each pixel's bytes by shifts, lowest first, so it does not depend on the machine's byte order.
// The text check holds font bits against the buffer; the provider helpers fetch an overlay's
// image, check its size and run that text check on it.
uint64_t image_hash(const uint32_t* pixels, int w, int h) {
    uint64_t x = 0xCBF29CE484222325ull;
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i)
        for (int b = 0; b < 4; ++b) {
            x ^= (pixels[i] >> (8 * b)) & 0xFF;
            x *= 0x100000001B3ull;
        }
    return x;
}

std::string image_write_png(const std::string& name, const uint32_t* pixels, int w, int h) {
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
        // Alpha is dropped: 0xFF10151C is written as 10 15 1C. The hash does include it, so two
        // images can look alike here and still hash differently.
        rgb[3 * i] = uint8_t(pixels[i] >> 16);
        rgb[3 * i + 1] = uint8_t(pixels[i] >> 8);
        rgb[3 * i + 2] = uint8_t(pixels[i]);
    }
    const std::vector<uint8_t> png = capture_encode_png(rgb.data(), w, h);
    const std::string path = name + ".png";
    if (FILE* f = std::fopen(path.c_str(), "wb")) {
        std::fwrite(png.data(), 1, png.size(), f);
        std::fclose(f);
    }
    // Returned even when the file could not be opened.
    return path;
}

bool image_has_text(const uint32_t* pixels, int w, int h, int x, int y, const char* text, uint32_t colour,
                    std::string* why) {
    for (int i = 0; text[i]; ++i) {
        const uint8_t* g = font8x8_capital_glyph(static_cast<unsigned char>(text[i]));
        for (int r = 0; r < 8; ++r)
            for (int c = 0; c < 8; ++c) {
                const int px = x + 8 * i + c, py = y + r;
                // Pixels outside the image are skipped, so text cut by an edge is judged on its
                // visible part.
                if (px < 0 || py < 0 || px >= w || py >= h) continue;
                // Bit 0 is the leftmost column of a glyph row.
                const bool set = (g[r] >> c) & 1;
                // Fails both ways: a set bit without the colour, and a clear bit that has it.
                if ((image_at(pixels, w, px, py) == colour) != set) {
                    if (why) *why = "'" + std::string(1, text[i]) + "' at " + std::to_string(px) + "," + std::to_string(py);
                    return false;
                }
            }
    }
    return true;
}

const uint32_t* provided_image(HostOverlayImage provider, int w, int h) {
    const uint32_t* px = nullptr;
    int iw = 0, ih = 0;
    EXPECT_EQ(provider(&px, &iw, &ih), 1);
    EXPECT_EQ(iw, w);
    EXPECT_EQ(ih, h);
    return px;
}

void expect_provided_text(HostOverlayImage provider, int w, int h, const std::string& name, int x, int y,
                          const char* text, uint32_t colour) {
    const uint32_t* px = provided_image(provider, w, h);
    // The failed expectation is already recorded; going on would read through null.
    if (!px) return;
    std::string why;
    // The streamed part runs only on failure, so a passing check writes no PNG.
    EXPECT_TRUE(image_has_text(px, w, h, x, y, text, colour, &why))
        << name << ": \"" << text << "\" " << why << ", see " << image_write_png(name, px, w, h);
}
