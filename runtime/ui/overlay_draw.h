// overlay_draw.h — painting into the ARGB8888 overlay images (the on-screen display, the save-state
// menu, the rewind strip): rectangles, outlines, discs, a nearest-neighbour scaled copy and text in
// the 8 x 8 font. Every operation is clipped to the image, so callers place shapes freely.
#pragma once

#include <cstdint>

struct OverlayCanvas {
    uint32_t* pixels;
    int w, h;  // the stride is w
};

// Fills the w x h rectangle at (x, y).
void overlay_fill(const OverlayCanvas& c, int x, int y, int w, int h, uint32_t colour);
// A frame `thickness` pixels wide along the inside of the w x h rectangle at (x, y).
void overlay_frame(const OverlayCanvas& c, int x, int y, int w, int h, int thickness, uint32_t colour);
// The pixels with dx * dx + dy * dy <= r2 around (cx, cy).
void overlay_disc(const OverlayCanvas& c, int cx, int cy, int r2, uint32_t colour);
// A plus sign filling the size x size square at (x, y) with arms `arm` pixels thick.
void overlay_plus(const OverlayCanvas& c, int x, int y, int size, int arm, uint32_t colour);
// Copies the sw x sh source scaled to dw x dh at (x, y) by nearest sampling (source column =
// column x sw / dw); `alpha_or` is ORed into every pixel (0xFF000000 makes it opaque).
void overlay_blit_scaled(const OverlayCanvas& c, const uint32_t* src, int sw, int sh, int x, int y, int dw, int dh,
                         uint32_t alpha_or);
// Paints up to `n` bytes of `text` (stopping at a NUL; n < 0: the whole text) with the top-left
// corner at (x, y), each font pixel a scale x scale block, 8 x scale pixels per character.
// `capitals` draws a-z as A-Z and everything outside space..Z as "?"; otherwise every byte
// outside 0x20..0x7E is "?".
void overlay_text(const OverlayCanvas& c, const char* text, int n, int x, int y, int scale, uint32_t colour,
                  bool capitals);

// The overlay image contract's two answers: nothing to show (0, a null pointer and zero sizes), or
// the image (1). Any output may be null.
int overlay_image_none(const uint32_t** pixels, int* w, int* h);
int overlay_image_give(const uint32_t* image, int iw, int ih, const uint32_t** pixels, int* w, int* h);
