// gpu_sw_span.h — the software rasteriser's span kernels in 512-bit vector lanes, for the triangle
// file (gpu_sw_triangle.cpp), which walks the rows and hands each span to a kernel.
//
// A kernel draws the span exactly as the portable span loops of the triangle file do: the same
// single-precision operations on the same values, lane for lane, with the pixels past the span's end
// masked off rather than computed in a scalar tail. They cover the common stores (no blending, no
// mask check) of affine, point-sampled textured spans and of Gouraud spans; for anything else, on
// processors without AVX-512 (F, BW, VL, DQ) and while g_fast_paths is off, the pick functions give
// null and the portable loops draw.
#pragma once

#include <cstdint>

#include "runtime/gpu/sw/gpu_sw_internal.h"

namespace gpu_sw {

// Attributes of one end of a textured span.
struct TexEnd {
    float u, v;
    float q, uq, vq;  // perspective
    float r, g, b;    // shaded
};

struct TexDraw {
    Texture tex;
    PixelMode mode;
    bool raw;        // unmodulated, or modulated by the neutral 16, 16, 16 (the same result)
    int mr, mg, mb;  // global modulation (unshaded)
    float bias;      // bilinear sample bias of the target
};

// Edge colours of a Gouraud span, 0..31 each.
struct Rgb {
    int r, g, b;
};

// A span between the clipped columns [x0, x1) of `row`; `left` is the unclipped left end and
// `width` (>= 1) the unclipped length that the attributes are interpolated over. True when a pixel
// was stored.
using TexSpanFn = bool (*)(uint16_t* row, int x0, int x1, int left, int width, const TexEnd& l, const TexEnd& r,
                           const TexDraw& d);
using GouraudSpanFn = bool (*)(uint16_t* row, int x0, int x1, int left, int width, Rgb l, Rgb r, const PixelMode& m);

// The vector kernel for an affine, point-sampled span of `d` (shaded: by vertex colours), or null.
TexSpanFn vector_textured_span(const TexDraw& d, bool shaded);
// True when this processor runs the vector kernels.
bool vector_spans_available();
// The vector kernel for Gouraud spans stored with mode `m`, or null.
GouraudSpanFn vector_gouraud_span(const PixelMode& m);

}  // namespace gpu_sw
