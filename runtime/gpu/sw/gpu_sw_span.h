// gpu_sw_span.h — the software rasteriser's scan conversion (edges, the row walk, the attributes at
// each end of a span) and its triangle kernels in 512-bit vector lanes, for the triangle file
// (gpu_sw_triangle.cpp) and the kernels' own file (gpu_sw_span.cpp).
//
// Scan conversion follows the console: vertices sorted by y, a long edge from top to bottom and two
// short edges, edge x in 32.32 fixed point rounded so that the left edge and the top row are
// inclusive and the right edge and bottom row exclusive; attributes interpolated in single precision
// along the edges, per row.
//
// A vector kernel draws a whole triangle into one target exactly as the portable span loops of the
// triangle file do: the same single-precision operations on the same values, lane for lane, with
// the pixels past a span's end masked off rather than computed in a scalar tail. The kernels cover
// the common stores (no blending, no mask check) of affine, point-sampled textured triangles and of
// Gouraud triangles; for anything else, on processors without AVX-512 (F, BW, VL, DQ) and while
// g_fast_paths is off, the pick functions give null and the portable loops draw.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>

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

// --- Edges and the row walk -----------------------------------------------------------------------
constexpr int64_t kOne32 = int64_t{1} << 32;
// 2^32 - 2048: an edge crossing a row exactly at an integer x yields that integer, any other
// crossing the next integer above.
constexpr int64_t kEdgeBias = 0xFFFFF800LL;

struct Edge {
    int a, b;  // start and end vertex
    int xs, ys;
    int64_t step;  // dx / dy in 32.32, rounded away from zero
    float dy;
};

inline Edge make_edge(const int* vx, const int* vy, int a, int b) {
    Edge e{a, b, vx[a], vy[a], 0, static_cast<float>(vy[b] - vy[a])};
    const int64_t dx = int64_t{vx[b]} - vx[a], dy = int64_t{vy[b]} - vy[a];
    if (dy > 0) {
        const int64_t num = dx * kOne32;
        e.step = num / dy;
        if (num % dy != 0) e.step += dx >= 0 ? 1 : -1;
    }
    return e;
}

inline int edge_x(const Edge& e, int y) {
    return static_cast<int>((int64_t{e.xs} * kOne32 + kEdgeBias + e.step * (y - e.ys)) >> 32);
}

inline float edge_t(const Edge& e, int y) { return static_cast<float>(y - e.ys) / e.dy; }

// Walks the spans of a triangle inside the target: span(y, left edge, right edge, left, right, x0,
// x1) with the unclipped ends (left inclusive, right exclusive) and the clipped columns [x0, x1).
// Rows run from the top vertex to the row above the bottom vertex; empty spans are skipped.
// `whole`: each span overwrites every pixel it covers. Inlined always, so that a vector kernel's
// span code runs inside the kernel's own function.
template <class Span>
[[gnu::always_inline]] inline void walk_spans(const SwTarget& t, const int* vx, const int* vy, bool whole, Span&& span) {
    int top = 0, mid = 1, bot = 2;
    if (vy[mid] < vy[top]) std::swap(mid, top);
    if (vy[bot] < vy[mid]) std::swap(bot, mid);
    if (vy[mid] < vy[top]) std::swap(mid, top);
    if (vy[top] == vy[bot]) return;
    const Edge lng = make_edge(vx, vy, top, bot);
    const Edge upper = make_edge(vx, vy, top, mid);
    const Edge lower = make_edge(vx, vy, mid, bot);
    const int y0 = std::max(vy[top], t.y_begin), y1 = std::min(vy[bot], t.y_end);
    for (int y = y0; y < y1; ++y) {
        const Edge& s = y < vy[mid] ? upper : lower;
        const int xl = edge_x(lng, y), xs = edge_x(s, y);
        if (xl == xs) continue;
        const bool long_left = xl < xs;
        const int left = long_left ? xl : xs, right = long_left ? xs : xl;
        const int x0 = std::max(left, t.x_begin), x1 = std::min(right, t.x_end);
        if (x0 >= x1) continue;
        settle_row(t, y, x0, x1, whole);
        span(y, long_left ? lng : s, long_left ? s : lng, left, right, x0, x1);
    }
}

// --- Span ends ------------------------------------------------------------------------------------
// Per-vertex attributes of a textured triangle.
struct TexVerts {
    float u[3], v[3];
    float q[3], uq[3], vq[3];
    float r[3], g[3], b[3];
};

inline float edge_lerp(const float* p, const Edge& e, float te) { return p[e.a] + (p[e.b] - p[e.a]) * te; }

// The attributes of a textured span's end on edge e at row y.
template <bool kShaded>
inline TexEnd tex_end(const TexVerts& a, const Edge& e, int y, bool persp) {
    const float te = edge_t(e, y);
    TexEnd r{};
    r.u = edge_lerp(a.u, e, te);
    r.v = edge_lerp(a.v, e, te);
    if (persp) {
        r.q = edge_lerp(a.q, e, te);
        r.uq = edge_lerp(a.uq, e, te);
        r.vq = edge_lerp(a.vq, e, te);
    }
    if constexpr (kShaded) {
        r.r = edge_lerp(a.r, e, te);
        r.g = edge_lerp(a.g, e, te);
        r.b = edge_lerp(a.b, e, te);
    }
    return r;
}

// The colour of a Gouraud span's end on edge e at row y (vertex colours c).
inline Rgb gouraud_end(const Rgb* c, const Edge& e, int y) {
    const float te = edge_t(e, y);
    const Rgb& s = c[e.a];
    const Rgb& f = c[e.b];
    return Rgb{s.r + static_cast<int>(static_cast<float>(f.r - s.r) * te),
               s.g + static_cast<int>(static_cast<float>(f.g - s.g) * te),
               s.b + static_cast<int>(static_cast<float>(f.b - s.b) * te)};
}

// --- Kernels ---------------------------------------------------------------------------------------
// A whole triangle with vertices (vx, vy) in target pixels.
using TexTriangleFn = void (*)(const SwTarget& t, const int* vx, const int* vy, const TexVerts& a, const TexDraw& d);
using GouraudTriangleFn = void (*)(const SwTarget& t, const int* vx, const int* vy, const Rgb* c, const PixelMode& m);

// The vector kernel for an affine, point-sampled triangle of `d` (shaded: by vertex colours), or
// null.
TexTriangleFn vector_textured_triangle(const TexDraw& d, bool shaded);
// The vector kernel for Gouraud triangles stored with mode `m`, or null.
GouraudTriangleFn vector_gouraud_triangle(const PixelMode& m);

}  // namespace gpu_sw
