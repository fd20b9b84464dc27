// crt_color_lut.cpp — the CRT colour table (see crt_color_lut.h).
#include "runtime/gpu/crt_color_lut.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Byte members only, so the compiler adds no padding and the size is exactly 3 × 32768 + 1. Red
// sits in the low five bits of the index, blue in the top five.
struct ColorLut {
    uint8_t rgb[32768 * 3];
    uint8_t passthrough;
};
static_assert(sizeof(ColorLut) == kColorLutBytes, "the table is 98305 bytes");

namespace {

constexpr double kSrgb[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.329};
constexpr double kDisplayP3[8] = {0.68, 0.32, 0.265, 0.69, 0.15, 0.06, 0.3127, 0.329};

// The gain scales linear light before it is clipped at 1; black is the light left at zero input.
// All the sets here share one white point, so equal red, green and blue stay neutral through the
// matrices.
struct ScreenModel {
    double primaries[8];
    double gain, black;
};
constexpr ScreenModel kCrt = {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 0.92, 0.004};
constexpr ScreenModel kComposite = {{0.63, 0.34, 0.31, 0.595, 0.155, 0.07, 0.3127, 0.329}, 0.9, 0.012};
constexpr ScreenModel kTrinitron = {{0.625, 0.34, 0.28, 0.595, 0.155, 0.07, 0.3127, 0.329}, 0.95, 0.002};

// The output is written while the inputs are still being read, so it must not be the same array as
// either of them.
void mat_mul(double out[9], const double a[9], const double b[9]) {
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out[r * 3 + c] = a[r * 3] * b[c] + a[r * 3 + 1] * b[3 + c] + a[r * 3 + 2] * b[6 + c];
}

double srgb_encode(double o) { return o <= 0.0031308 ? 12.92 * o : 1.055 * std::pow(o, 1.0 / 2.4) - 0.055; }

uint8_t to_byte(double o) {
    if (o < 0) return 0;
    return uint8_t(int((o < 1 ? o : 1) * 255 + 0.5));
}

// Repeating the top bits in the low ones makes the range reach both ends: 31 gives 248 + 7 = 255,
// and 16 gives 128 + 4 = 132.
uint8_t expand5(uint32_t v) { return uint8_t((v << 3) | (v >> 2)); }

}  // namespace

extern "C" {

bool screen_kind_from_name(const char* name, int32_t* kind) {
    static const char* const kNames[] = {"raw", "crt", "composite", "trinitron"};
    if (!name || !kind) return false;
    for (int32_t i = 0; i < 4; ++i)
        if (std::strcmp(name, kNames[i]) == 0) {
            *kind = i;
            return true;
        }
    return false;
}

// Each column starts as one primary's XYZ at luminance 1. Solving for the three scales that add up
// to the white point then makes RGB (1, 1, 1) land exactly on white. Every y must be non-zero,
// since it divides.
void rgb_to_xyz(double out[9], const double c[8]) {
    double cols[9];
    for (int i = 0; i < 3; ++i) {
        const double x = c[2 * i], y = c[2 * i + 1];
        cols[0 * 3 + i] = x / y;
        cols[1 * 3 + i] = 1.0;
        cols[2 * 3 + i] = (1 - x - y) / y;
    }
    const double white[3] = {c[6] / c[7], 1.0, (1 - c[6] - c[7]) / c[7]};
    double inv[9];
    mat_inverse(inv, cols);
    double s[3];
    for (int r = 0; r < 3; ++r) s[r] = inv[r * 3] * white[0] + inv[r * 3 + 1] * white[1] + inv[r * 3 + 2] * white[2];
    for (int r = 0; r < 3; ++r)
        for (int i = 0; i < 3; ++i) out[r * 3 + i] = cols[r * 3 + i] * s[i];
}

// Adjugate over determinant, so the matrix must be invertible. The input is copied to locals
// first, which lets the output be the same array.
void mat_inverse(double out[9], const double m[9]) {
    const double a = m[0], b = m[1], c = m[2], d = m[3], e = m[4], f = m[5], g = m[6], h = m[7], i = m[8];
    const double det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    out[0] = (e * i - f * h) / det;
    out[1] = (c * h - b * i) / det;
    out[2] = (b * f - c * e) / det;
    out[3] = (f * g - d * i) / det;
    out[4] = (a * i - c * g) / det;
    out[5] = (c * d - a * f) / det;
    out[6] = (d * h - e * g) / det;
    out[7] = (b * g - a * h) / det;
    out[8] = (a * e - b * d) / det;
}

ColorLut* color_lut_create(const ColorLutSettings* settings) {
    // The zeroed allocation also leaves the pass-through flag at 0, which the modelled path below
    // relies on, as it does not set it.
    auto* lut = static_cast<ColorLut*>(std::calloc(1, sizeof(ColorLut)));
    if (!lut) return nullptr;
    if (!settings || settings->kind == 0 || settings->kind < 0 || settings->kind > 3) {
        // Kinds outside 0..3 are treated as raw.
        for (uint32_t i = 0; i < 32768; ++i) {
            lut->rgb[i * 3] = expand5(i & 31);
            lut->rgb[i * 3 + 1] = expand5((i >> 5) & 31);
            lut->rgb[i * 3 + 2] = expand5(i >> 10);
        }
        lut->passthrough = 1;
        return lut;
    }
    const ScreenModel& model = settings->kind == 1 ? kCrt : settings->kind == 2 ? kComposite : kTrinitron;
    const double s = settings->strength;
    double gamma = 2.35;
    // Kind 3 keeps 2.35 whatever the strength. For the others strength 0 to 1 spans 2.4 to 2.8: a
    // negative one gives 2.4 for kind 1 and 2.5 for kind 2.
    if (settings->kind != 3) {
        const double strength = s < 0 ? (settings->kind == 1 ? 0.0 : 0.25) : (s < 1 ? s : 1.0);
        gamma = 2.4 + 0.4 * strength;
    }
    double to_xyz[9], target_xyz[9], from_xyz[9], m[9];
    rgb_to_xyz(to_xyz, model.primaries);
    rgb_to_xyz(target_xyz, settings->target == 1 ? kDisplayP3 : kSrgb);
    mat_inverse(from_xyz, target_xyz);
    // Read right to left: screen RGB to XYZ, then XYZ to monitor RGB, both in linear light.
    mat_mul(m, from_xyz, to_xyz);
    for (uint32_t i = 0; i < 32768; ++i) {
        const uint32_t ch[3] = {i & 31, (i >> 5) & 31, i >> 10};
        double lin[3];
        for (int k = 0; k < 3; ++k) {
            const double v = model.gain * std::pow(double(ch[k]) / 31.0, gamma);
            lin[k] = v < 1 ? v : 1;
        }
        for (int k = 0; k < 3; ++k) {
            double o = m[k * 3] * lin[0] + m[k * 3 + 1] * lin[1] + m[k * 3 + 2] * lin[2];
            // Colours outside the monitor's gamut are clipped first, then squeezed into black..1
            // so that white stays at 1. For kind 1, zero input becomes 0.004, which encodes to
            // byte 13 and not 0.
            o = (o < 0 ? 0 : o > 1 ? 1 : o) * (1 - model.black) + model.black;
            lut->rgb[i * 3 + uint32_t(k)] = to_byte(srgb_encode(o));
        }
    }
    return lut;
}

void color_lut_destroy(ColorLut* lut) { std::free(lut); }

bool color_lut_is_passthrough(const ColorLut* lut) { return lut && lut->passthrough == 1; }

void color_lut_map555(const ColorLut* lut, uint32_t colour, uint8_t* r, uint8_t* g, uint8_t* b) {
    // The mask drops bit 15, which would otherwise index past the table. Unlike the pass-through
    // query, this needs a table that is not null.
    const uint8_t* e = lut->rgb + (colour & 0x7FFF) * 3;
    *r = e[0];
    *g = e[1];
    *b = e[2];
}

}  // extern "C"
