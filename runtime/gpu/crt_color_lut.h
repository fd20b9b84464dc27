// crt_color_lut.h — the CRT colour table: 15-bit console colours as a chosen television screen would
// show them, re-encoded for an sRGB (or Display P3) monitor.
//
// A pure computation with no state: one table per screen model, built once and then read by lookup.
// Kind 0 ("raw") is the plain 5-to-8-bit expansion and reports itself as a pass-through.
#pragma once

#include <cstdint>

extern "C" {

struct ColorLutSettings {
    int32_t kind;     // 0 raw, 1 crt, 2 composite, 3 trinitron
    double strength;  // negative: the model's default
    int32_t target;   // 1 Display P3, anything else sRGB
};

// 32768 entries of (r, g, b) by 15-bit colour, then the pass-through flag: 98305 bytes.
struct ColorLut;
inline constexpr uint32_t kColorLutBytes = 98305;

// "raw", "crt", "composite", "trinitron" (exact); false for anything else, with *kind untouched.
bool screen_kind_from_name(const char* name, int32_t* kind);
// Null settings mean raw; null when the allocation fails.
ColorLut* color_lut_create(const ColorLutSettings* settings);
void color_lut_destroy(ColorLut* lut);
bool color_lut_is_passthrough(const ColorLut* lut);
void color_lut_map555(const ColorLut* lut, uint32_t colour, uint8_t* r, uint8_t* g, uint8_t* b);

// 3 x 3 row-major: RGB-to-XYZ of a chromaticity set {rx, ry, gx, gy, bx, by, wx, wy}, and the inverse.
void rgb_to_xyz(double out[9], const double chromaticity[8]);
void mat_inverse(double out[9], const double in[9]);

}  // extern "C"
