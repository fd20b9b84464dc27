// gpu_sw_readout.cpp — the software rasteriser's display readout: a rectangle of the 1x VRAM or of
// the high-resolution surface as 32-bit pixels for presentation and screenshots. VRAM is always read
// as 15-bit pixels (24-bit display modes are converted by the presentation from VRAM itself); the
// mask bit is ignored and alpha is always opaque.
#include <climits>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

namespace gpu_sw {

void convert_row(uint32_t* out, const uint16_t* in, int n) {
    for (int i = 0; i < n; ++i) out[i] = readout_pixel(in[i]);
}

}  // namespace gpu_sw

namespace {

int pixel_count(int64_t w, int64_t h) { return static_cast<int>(std::min<int64_t>(w * h, INT_MAX)); }

inline uint32_t* out_row(uint32_t* out, int pitch, int64_t k) {
    return reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + k * pitch);
}

}  // namespace

extern "C" {

int sw_render_display(uint32_t* out, int pitch, int x, int y, int w, int h) {
    if (!out || !g_sw.vram || w <= 0 || h <= 0) return 0;
    const int mx = x & 0x3FF, my = y & 0x1FF;
    for (int k = 0; k < h; ++k) {
        const uint16_t* row = g_sw.vram + (static_cast<ptrdiff_t>((my + k) & 0x1FF) << 10);
        uint32_t* dst = out_row(out, pitch, k);
        if (mx + int64_t{w} <= kVramWidth) {
            convert_row(dst, row + mx, w);
        } else {
            for (int j = 0; j < w; ++j) dst[j] = readout_pixel(row[(mx + j) & 0x3FF]);
        }
    }
    return pixel_count(w, h);
}

int sw_render_display_hires(uint32_t* out, int pitch, int x, int y, int w, int h) {
    const int s = g_sw.scale;
    if (!g_sw.hr || s <= 1) return sw_render_display(out, pitch, x, y, w, h);
    const int64_t ws = int64_t{w} * s, hs = int64_t{h} * s;
    if (!out || ws <= 0 || hs <= 0) return 0;
    const int64_t x0 = ((int64_t{x} * s) % g_sw.hr_w + g_sw.hr_w) % g_sw.hr_w;
    const int64_t y0 = ((int64_t{y} * s) % g_sw.hr_h + g_sw.hr_h) % g_sw.hr_h;
    settle_wrapped(x0, y0, ws, hs);
    for (int64_t k = 0; k < hs; ++k) {
        const uint16_t* row = g_sw.hr + ((y0 + k) % g_sw.hr_h) * g_sw.hr_w;
        uint32_t* dst = out_row(out, pitch, k);
        if (x0 + ws <= g_sw.hr_w) {
            convert_row(dst, row + x0, static_cast<int>(ws));
        } else {
            for (int64_t j = 0; j < ws; ++j) dst[j] = readout_pixel(row[(x0 + j) % g_sw.hr_w]);
        }
    }
    return pixel_count(ws, hs);
}

}  // extern "C"
