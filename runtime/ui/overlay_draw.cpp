// overlay_draw.cpp — clipped painting into overlay images (see overlay_draw.h).
#include "runtime/ui/overlay_draw.h"

#include <algorithm>
#include <cstddef>

#include "runtime/ui/font8x8.h"

namespace {
// Checks the bounds but not the pixel pointer, so callers must have tested that first.
inline void put(const OverlayCanvas& c, int x, int y, uint32_t colour) {
    if (x >= 0 && y >= 0 && x < c.w && y < c.h) c.pixels[size_t(y) * size_t(c.w) + size_t(x)] = colour;
}
}  // namespace

void overlay_fill(const OverlayCanvas& c, int x, int y, int w, int h, uint32_t colour) {
    if (!c.pixels) return;
    // Clips to the canvas before writing: x = -4 with w = 10 paints columns 0 to 5. A zero or
    // negative size leaves an empty range and paints nothing.
    const int x0 = std::max(x, 0), x1 = std::min(x + w, c.w);
    const int y0 = std::max(y, 0), y1 = std::min(y + h, c.h);
    if (x0 >= x1 || y0 >= y1) return;
    for (int row = y0; row < y1; ++row)
        std::fill(c.pixels + size_t(row) * size_t(c.w) + size_t(x0), c.pixels + size_t(row) * size_t(c.w) + size_t(x1),
                  colour);
}

void overlay_frame(const OverlayCanvas& c, int x, int y, int w, int h, int t, uint32_t colour) {
    overlay_fill(c, x, y, w, t, colour);
    overlay_fill(c, x, y + h - t, w, t, colour);
    // The sides run only between the top and bottom bars, so no corner is painted twice.
    overlay_fill(c, x, y + t, t, h - 2 * t, colour);
    overlay_fill(c, x + w - t, y + t, t, h - 2 * t, colour);
}

// Takes the squared radius, which allows sizes between whole radii. An r2 of 10 gives a search box
// of 3 pixels each way, and the pixel at (3, 1) is included because 9 + 1 is 10.
void overlay_disc(const OverlayCanvas& c, int cx, int cy, int r2, uint32_t colour) {
    if (!c.pixels) return;
    int r = 0;
    while ((r + 1) * (r + 1) <= r2) ++r;
    for (int dy = -r; dy <= r; ++dy)
        for (int dx = -r; dx <= r; ++dx)
            if (dx * dx + dy * dy <= r2) put(c, cx + dx, cy + dy, colour);
}

void overlay_plus(const OverlayCanvas& c, int x, int y, int size, int arm, uint32_t colour) {
    // An odd difference rounds down: size 11 with arm 4 leaves 3 pixels before the arm and 4 after
    // it.
    const int inset = (size - arm) / 2;
    overlay_fill(c, x + inset, y, arm, size, colour);
    overlay_fill(c, x, y + inset, size, arm, colour);
}

void overlay_blit_scaled(const OverlayCanvas& c, const uint32_t* src, int sw, int sh, int x, int y, int dw, int dh,
                         uint32_t alpha_or) {
    if (!c.pixels || !src || sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
    // Starting at -y skips the rows above the canvas while the sampling stays in step with the
    // full picture.
    for (int row = std::max(0, -y); row < dh && y + row < c.h; ++row) {
        const uint32_t* line = src + size_t(row * sh / dh) * size_t(sw);
        uint32_t* out = c.pixels + size_t(y + row) * size_t(c.w);
        // Takes the nearest source pixel by integer division, so a width of 4 drawn at 8 reads
        // columns 0, 0, 1, 1, 2, 2, 3, 3. Pixels are replaced, not blended; alpha_or can force
        // them opaque.
        for (int col = std::max(0, -x); col < dw && x + col < c.w; ++col) out[x + col] = line[col * sw / dw] | alpha_or;
    }
}

void overlay_text(const OverlayCanvas& c, const char* text, int n, int x, int y, int scale, uint32_t colour,
                  bool capitals) {
    if (!c.pixels || !text || scale < 1) return;
    // A negative n means up to the terminator, which also ends the text early when n is larger.
    for (int i = 0; (n < 0 || i < n) && text[i]; ++i) {
        const unsigned char ch = static_cast<unsigned char>(text[i]);
        const uint8_t* glyph = capitals ? font8x8_capital_glyph(ch) : font8x8_glyph(ch);
        const int gx = x + i * 8 * scale;
        for (int row = 0; row < 8; ++row)
            for (int col = 0; col < 8; ++col)
                if (glyph[row] & (1u << col)) overlay_fill(c, gx + col * scale, y + row * scale, scale, scale, colour);
    }
}

int overlay_image_none(const uint32_t** pixels, int* w, int* h) {
    if (pixels) *pixels = nullptr;
    if (w) *w = 0;
    if (h) *h = 0;
    return 0;
}

// Hands out the image pointer itself without copying, so the caller sees later repaints of the
// same buffer.
int overlay_image_give(const uint32_t* image, int iw, int ih, const uint32_t** pixels, int* w, int* h) {
    if (pixels) *pixels = image;
    if (w) *w = iw;
    if (h) *h = ih;
    return 1;
}
