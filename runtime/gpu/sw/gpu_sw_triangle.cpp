// gpu_sw_triangle.cpp — the software rasteriser's triangles: flat, Gouraud, textured and shaded
// textured, each drawn into the 1x VRAM and then into the high-resolution and wide surfaces.
//
// Scan conversion follows the console: vertices sorted by y, a long edge from top to bottom and two
// short edges, edge x in 32.32 fixed point rounded so that the left edge and the top row are
// inclusive and the right edge and bottom row exclusive. Attributes are interpolated in single
// precision along the edges (per row) and across the span (per pixel), in the exact order of
// operations the results depend on; this file is compiled without floating-point contraction so
// every build gives the same pixels.
//
// Index:
//   1. edges and the span walk
//   2. span loops
//   3. the four scan converters
//   4. targets and vertex mapping
//   5. the four operations
#include <cstring>
#include <utility>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/sw/gpu_sw_span.h"

using namespace gpu_sw;

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Edges and the span walk: gpu_sw_span.h

// ---------------------------------------------------------------------------------------------
// 2. Span loops (x0..x1 is the clipped span, left the unclipped left end)
//
// Interpolated spans run in chunks, phase by phase: first each pixel's attributes from its own
// t = (x - left) / w into small arrays (plain float arithmetic the compiler turns into vector
// instructions, lane for lane the same operations), then the fetches, colours and stores. Values
// interpolated between the vertices stay between them (t is in [0, 1)), so the conversions to int
// need no range guard there.
//
// The computing phases run over whole groups of kLanes lanes (the widest vector of 16-bit lanes),
// so that no pixel falls to a one-lane remainder loop. The lanes past the span (t at most 32) keep
// every value in range, read inside VRAM and are never stored.

constexpr int kChunk = 64;
constexpr int kLanes = 32;
inline int whole_lanes(int n) { return (n + kLanes - 1) & ~(kLanes - 1); }

// A flat span with blending or the mask check on: store_untextured() of every pixel, the blend mode
// fixed so that the loop runs in vector lanes.
template <int kSemi>
SW_WIDE_LANES bool span_stores_in(uint16_t* row, int x0, int x1, uint16_t colour, uint16_t check, uint16_t set) {
    uint16_t kept = 0xFFFF;
    for (int x = x0; x < x1; ++x) {
        const uint16_t dst = row[x];
        const uint16_t keep = (dst & check) ? 0xFFFF : 0;
        const uint16_t c = static_cast<uint16_t>((kSemi >= 0 ? blend(dst, colour, kSemi) : colour) | set);
        row[x] = static_cast<uint16_t>((dst & keep) | (c & ~keep));
        kept &= keep;
    }
    return kept == 0;
}

bool span_stores(uint16_t* row, int x0, int x1, uint16_t colour, const PixelMode& m) {
    switch (m.semi) {
    case 0: return span_stores_in<0>(row, x0, x1, colour, m.check, m.set);
    case 1: return span_stores_in<1>(row, x0, x1, colour, m.check, m.set);
    case 2: return span_stores_in<2>(row, x0, x1, colour, m.check, m.set);
    case 3: return span_stores_in<3>(row, x0, x1, colour, m.check, m.set);
    default: return span_stores_in<-1>(row, x0, x1, colour, m.check, m.set);
    }
}

SW_WIDE_LANES bool span_gouraud(uint16_t* row, int x0, int x1, int left, int width, Rgb l, Rgb r, const PixelMode& m) {
    const float w = static_cast<float>(width);
    const float dr = static_cast<float>(r.r - l.r), dg = static_cast<float>(r.g - l.g),
                db = static_cast<float>(r.b - l.b);
    const bool plain = m.semi < 0 && !m.check;
    const int16_t k0 = 0, k31 = 31;
    bool stored = false;
    uint16_t colour[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        const int n = std::min(kChunk, x1 - x), lanes = whole_lanes(n);
        for (int i = 0; i < lanes; ++i) {
            const float t = static_cast<float>(x + i - left) / w;
            // 16-bit lanes: the edge colours are 0..31, so every sum fits.
            const int16_t cr = std::clamp(static_cast<int16_t>(l.r + static_cast<int16_t>(dr * t)), k0, k31);
            const int16_t cg = std::clamp(static_cast<int16_t>(l.g + static_cast<int16_t>(dg * t)), k0, k31);
            const int16_t cb = std::clamp(static_cast<int16_t>(l.b + static_cast<int16_t>(db * t)), k0, k31);
            colour[i] = static_cast<uint16_t>(cr | (cg << 5) | (cb << 10));
        }
        if (plain) {
            for (int i = 0; i < n; ++i) row[x + i] = colour[i] | m.set;
            stored = true;
        } else {
            for (int i = 0; i < n; ++i) stored |= store_untextured(row + x + i, colour[i], m);
        }
    }
    return stored;
}

// modulate() in 16-bit arithmetic, for multipliers of at most 255 (vertex colours 0..31, the global
// modulation a byte): every product fits, so the span loops run in 16-bit vector lanes.
inline uint16_t modulate16(uint16_t t, int16_t mr, int16_t mg, int16_t mb) {
    const int16_t r = static_cast<int16_t>(static_cast<int16_t>(mr * static_cast<int16_t>(t & 31)) >> 4);
    const int16_t g = static_cast<int16_t>(static_cast<int16_t>(mg * static_cast<int16_t>((t >> 5) & 31)) >> 4);
    const int16_t b = static_cast<int16_t>(static_cast<int16_t>(mb * static_cast<int16_t>((t >> 10) & 31)) >> 4);
    const int16_t k31 = 31;
    return static_cast<uint16_t>(std::min(r, k31) | (std::min(g, k31) << 5) | (std::min(b, k31) << 10));
}

// Colour of a fetched non-transparent texel: raw, by the pixel's vertex colour, or global.
template <bool kShaded>
inline uint16_t texel_colour(uint16_t texel, const TexDraw& d, int cr, int cg, int cb) {
    if (d.raw) return texel & 0x7FFF;
    if constexpr (kShaded) return modulate(texel, cr, cg, cb);
    else return modulate(texel, d.mr, d.mg, d.mb);
}

// texel[i] = texel_at<kDepth>(t, word[i], shift[i]); a CLUT that cannot wrap at the VRAM row's end
// (nearly all of them) is indexed from its first entry directly.
template <int kDepth>
inline void fetch_texels(const Texture& t, const int* word, const int* shift, uint16_t* texel, int lanes) {
    if constexpr (kDepth < 2) {
        constexpr int kLast = kDepth == 0 ? 0xF : 0xFF;
        if (t.clut_x + kLast <= 0x3FF) {
            const uint16_t* clut = t.clut + t.clut_x;
            for (int i = 0; i < lanes; ++i) texel[i] = clut[(t.vram[word[i]] >> shift[i]) & kLast];
            return;
        }
    }
    for (int i = 0; i < lanes; ++i) texel[i] = texel_at<kDepth>(t, word[i], shift[i]);
}

// The common case: affine, point-sampled, in four phases per chunk: coordinates (and vertex
// colours), texel fetches, colours, stores. Only the fetch is a gather; the other phases are plain
// loops over small arrays, computed over whole groups of 16 lanes. The fetch and the stores cover
// the span's own pixels only.
template <int kDepth, bool kShaded>
SW_WIDE_LANES bool span_affine(uint16_t* row, int x0, int x1, int left, int width, const TexEnd& l, const TexEnd& r,
                               const TexDraw& d) {
    const float w = static_cast<float>(width);
    const float lu = l.u, lv = l.v, du = r.u - l.u, dv = r.v - l.v;
    const float lr = l.r, lg = l.g, lb = l.b, dr = r.r - l.r, dg = r.g - l.g, db = r.b - l.b;
    const Texture tex = d.tex;
    const bool plain = d.mode.semi < 0 && !d.mode.check;
    const uint16_t set = d.mode.set;
    const int16_t mr = static_cast<int16_t>(d.mr), mg = static_cast<int16_t>(d.mg), mb = static_cast<int16_t>(d.mb);
    uint16_t any = 0;
    bool stored = false;
    alignas(64) int word[kChunk], shift[kChunk];
    alignas(64) int16_t cr[kChunk], cg[kChunk], cb[kChunk];
    alignas(64) uint16_t texel[kChunk] = {}, colour[kChunk];
    for (int x = x0; x < x1; x += kChunk) {
        const int n = std::min(kChunk, x1 - x);
        const int lanes = (n + 15) & ~15;
        const int base = x - left;
        uint16_t* out = row + x;
        for (int i = 0; i < lanes; ++i) {
            const float t = static_cast<float>(base + i) / w;
            const int u = static_cast<int>(t * du + lu) & 0xFF, v = static_cast<int>(t * dv + lv) & 0xFF;
            word[i] = texel_word<kDepth>(tex, u, v);
            shift[i] = texel_shift<kDepth>(tex, u);
            if constexpr (kShaded) {
                const int16_t k0 = 0, k31 = 31;
                cr[i] = std::clamp(static_cast<int16_t>(lr + dr * t), k0, k31);
                cg[i] = std::clamp(static_cast<int16_t>(lg + dg * t), k0, k31);
                cb[i] = std::clamp(static_cast<int16_t>(lb + db * t), k0, k31);
            }
        }
        fetch_texels<kDepth>(tex, word, shift, texel, n);
        if (d.raw) {
            for (int i = 0; i < lanes; ++i) colour[i] = texel[i] & 0x7FFF;
        } else if constexpr (kShaded) {
            for (int i = 0; i < lanes; ++i) colour[i] = modulate16(texel[i], cr[i], cg[i], cb[i]);
        } else {
            for (int i = 0; i < lanes; ++i) colour[i] = modulate16(texel[i], mr, mg, mb);
        }
        if (plain) {
            // Transparent texels keep the destination.
            for (int i = 0; i < n; ++i) {
                const uint16_t dst = out[i];
                out[i] = texel[i] ? static_cast<uint16_t>(colour[i] | (texel[i] & 0x8000) | set) : dst;
                any |= texel[i];
            }
        } else {
            for (int i = 0; i < n; ++i)
                if (texel[i]) stored |= store_textured(out + i, texel[i], colour[i], d.mode);
        }
    }
    return stored || any != 0;
}

// Bilinear filtering and perspective weights: one pixel at a time.
template <int kDepth, bool kShaded, bool kFilter, bool kPersp>
bool span_general(uint16_t* row, int x0, int x1, int left, int width, const TexEnd& l, const TexEnd& r,
                  const TexDraw& d) {
    const float w = static_cast<float>(width);
    const float du = r.u - l.u, dv = r.v - l.v;
    bool stored = false;
    for (int x = x0; x < x1; ++x) {
        const float t = static_cast<float>(x - left) / w;
        float u = t * du + l.u, v = t * dv + l.v;
        if constexpr (kPersp) {
            const float q = l.q + (r.q - l.q) * t;
            if (q > 1e-12f) {
                u = (l.uq + (r.uq - l.uq) * t) / q;
                v = (l.vq + (r.vq - l.vq) * t) / q;
            }
        }
        uint16_t texel;
        if constexpr (kFilter) texel = fetch_bilinear(d.tex, u + d.bias, v + d.bias);
        else texel = fetch<kDepth>(d.tex, trunc_int(u) & 0xFF, trunc_int(v) & 0xFF);
        if (texel == 0) continue;
        int cr = 0, cg = 0, cb = 0;
        if constexpr (kShaded) {
            cr = std::clamp(trunc_int(l.r + (r.r - l.r) * t), 0, 31);
            cg = std::clamp(trunc_int(l.g + (r.g - l.g) * t), 0, 31);
            cb = std::clamp(trunc_int(l.b + (r.b - l.b) * t), 0, 31);
        }
        stored |= store_textured(row + x, texel, texel_colour<kShaded>(texel, d, cr, cg, cb), d.mode);
    }
    return stored;
}

// A span between the clipped columns [x0, x1) of `row`; `left` is the unclipped left end and
// `width` (>= 1) the unclipped length that the attributes are interpolated over. True when a pixel
// was stored.
using TexSpanFn = bool (*)(uint16_t* row, int x0, int x1, int left, int width, const TexEnd& l, const TexEnd& r,
                           const TexDraw& d);

template <int kDepth, bool kShaded>
TexSpanFn pick_for_depth(bool filter, bool persp) {
    if (filter) return persp ? span_general<kDepth, kShaded, true, true> : span_general<kDepth, kShaded, true, false>;
    return persp ? span_general<kDepth, kShaded, false, true> : span_affine<kDepth, kShaded>;
}

template <bool kShaded>
TexSpanFn pick_span(const TexDraw& d, bool filter, bool persp) {
    switch (d.tex.depth) {
    case 0: return pick_for_depth<0, kShaded>(filter, persp);
    case 1: return pick_for_depth<1, kShaded>(filter, persp);
    default: return pick_for_depth<2, kShaded>(filter, persp);
    }
}

// ---------------------------------------------------------------------------------------------
// 3. The four scan converters

void raster_flat_triangle(const SwTarget& t, const int* vx, const int* vy, uint16_t colour, const PixelMode& m) {
    const bool plain = m.semi < 0 && !m.check;
    // Held in a full register: a 16-bit copy spilt around the row loop would be read back wider.
    const uint32_t fill = colour | m.set;
    walk_spans(t, vx, vy, plain, [&](int y, const Edge&, const Edge&, int, int, int x0, int x1) {
        uint16_t* row = t.pixels + static_cast<ptrdiff_t>(y) * t.width;
        if (plain) {
            fill_row(row + x0, x1 - x0, static_cast<uint16_t>(fill));
            note_row(t, y);
        } else if (span_stores(row, x0, x1, colour, m)) {
            note_row(t, y);
        }
    });
}

void raster_gouraud_triangle(const SwTarget& t, const int* vx, const int* vy, const Rgb* c, const PixelMode& m) {
    if (const GouraudTriangleFn vector = vector_gouraud_triangle(m)) return vector(t, vx, vy, c, m);
    walk_spans(t, vx, vy, m.semi < 0 && !m.check,
               [&](int y, const Edge& el, const Edge& er, int left, int right, int x0, int x1) {
                   if (span_gouraud(t.pixels + static_cast<ptrdiff_t>(y) * t.width, x0, x1, left, right - left,
                                    gouraud_end(c, el, y), gouraud_end(c, er, y), m))
                       note_row(t, y);
               });
}

template <bool kShaded>
void raster_textured(const SwTarget& t, const int* vx, const int* vy, const TexVerts& a, bool persp,
                     const TexDraw& d) {
    const bool filter = g_sw.texture_filter != 0;
    if (!filter && !persp)
        if (const TexTriangleFn vector = vector_textured_triangle(d, kShaded)) return vector(t, vx, vy, a, d);
    const TexSpanFn span = pick_span<kShaded>(d, filter, persp);
    TexDraw draw = d;
    draw.bias = bilinear_bias(t.scale);
    walk_spans(t, vx, vy, false, [&](int y, const Edge& el, const Edge& er, int left, int right, int x0, int x1) {
        if (span(t.pixels + static_cast<ptrdiff_t>(y) * t.width, x0, x1, left, std::max(right - left, 1),
                 tex_end<kShaded>(a, el, y, persp), tex_end<kShaded>(a, er, y, persp), draw))
            note_row(t, y);
    });
}

// ---------------------------------------------------------------------------------------------
// 4. Targets and vertex mapping

// Vertices beyond the coordinate guard are never drawn.
bool vertices_ok(const int* vx, const int* vy) {
    for (int i = 0; i < 3; ++i)
        if (!coord_ok(vx[i]) || !coord_ok(vy[i])) return false;
    return true;
}

// Draws a triangle into every target: the VRAM with the vertices as given, then the
// high-resolution and wide surfaces with their mapped vertices (precise positions when set, the
// backdrop stretch on the wide surface when it applies). A target whose mapped vertices leave the
// coordinate guard is skipped.
template <class Raster>
void draw_all_targets(const int* vx, const int* vy, Raster&& raster) {
    const int s = g_sw.scale;
    int mx[3], my[3];
    auto map_and_draw = [&](const SwTarget& t, auto&& map_x, auto&& map_y) {
        for (int i = 0; i < 3; ++i) {
            const int64_t x = map_x(i), y = map_y(i);
            if (!coord_ok(x) || !coord_ok(y)) return;
            mx[i] = static_cast<int>(x);
            my[i] = static_cast<int>(y);
        }
        raster(t, mx, my);
    };
    raster(vram_target(), vx, vy);
    if (g_sw.hr) {
        if (g_sw.precise_valid)
            map_and_draw(
                hr_target(), [&](int i) { return precise_round(s, g_sw.precise_x16[i]); },
                [&](int i) { return precise_round(s, g_sw.precise_y16[i]); });
        else
            map_and_draw(
                hr_target(), [&](int i) { return int64_t{s} * vx[i]; }, [&](int i) { return int64_t{s} * vy[i]; });
    }
    if (g_sw.wide_cur) {
        const int64_t shift = wide_shift();
        auto wy = [&](int i) { return int64_t{s} * vy[i]; };
        if (g_sw.precise_valid)
            map_and_draw(
                wide_target(), [&](int i) { return precise_round(s, g_sw.precise_x16[i]) + s * shift; },
                [&](int i) { return precise_round(s, g_sw.precise_y16[i]); });
        else if (stretch_active())
            map_and_draw(
                wide_target(), [&](int i) { return s * (shift + stretch_x(vx[i])); }, wy);
        else
            map_and_draw(
                wide_target(), [&](int i) { return s * (int64_t{vx[i]} + shift); }, wy);
    }
}

void end_triangle() {
    g_sw.precise_valid = 0;
    g_sw.perspective_valid = 0;
}

bool collinear(const int* vx, const int* vy) {
    return (int64_t{vx[2]} - vx[0]) * (int64_t{vy[1]} - vy[0]) == (int64_t{vy[2]} - vy[0]) * (int64_t{vx[1]} - vx[0]);
}

Rgb rgb15(uint16_t c) { return Rgb{c & 31, (c >> 5) & 31, (c >> 10) & 31}; }

// u and v arrive as texel coordinates 0..255; wilder values are held to a range where the float
// interpolation stays exact and defined.
float tex_coord(int c) { return static_cast<float>(std::clamp(c, -(1 << 20), 1 << 20)); }

void draw_textured(const int* vx, const int* vy, const int* u, const int* v, const int* rgb, uint16_t clut_x,
                   uint16_t clut_y, uint16_t tpage, bool shaded, bool raw) {
    if (!g_sw.vram || !vertices_ok(vx, vy) || collinear(vx, vy)) return end_triangle();
    if (g_sw.texture_filter)
        sw_tri_uv_limits(vx[0], vx[1], vx[2], vy[0], vy[1], vy[2], u[0], u[1], u[2], v[0], v[1], v[2]);
    const bool persp = g_sw.perspective_valid != 0;
    TexVerts a{};
    for (int i = 0; i < 3; ++i) {
        a.u[i] = tex_coord(u[i]);
        a.v[i] = tex_coord(v[i]);
        a.q[i] = g_sw.perspective_q[i];
        a.uq[i] = a.u[i] * a.q[i];
        a.vq[i] = a.v[i] * a.q[i];
        if (shaded) {
            a.r[i] = static_cast<float>((rgb[i] >> 3) & 0x1F);
            a.g[i] = static_cast<float>((rgb[i] >> 11) & 0x1F);
            a.b[i] = static_cast<float>((rgb[i] >> 19) & 0x1F);
        }
    }
    TexDraw d{};
    d.tex = make_texture(tpage, clut_x, clut_y);
    d.mode = current_pixel_mode();
    d.raw = raw || (!shaded && g_sw.mod_r == 16 && g_sw.mod_g == 16 && g_sw.mod_b == 16);
    d.mr = g_sw.mod_r;
    d.mg = g_sw.mod_g;
    d.mb = g_sw.mod_b;
    draw_all_targets(vx, vy, [&](const SwTarget& t, const int* x, const int* y) {
        if (shaded) raster_textured<true>(t, x, y, a, persp, d);
        else raster_textured<false>(t, x, y, a, persp, d);
    });
    end_triangle();
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 5. The four operations

extern "C" {

void sw_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    const int vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2};
    if (g_sw.vram && vertices_ok(vx, vy)) {
        const PixelMode m = current_pixel_mode();
        draw_all_targets(vx, vy,
                         [&](const SwTarget& t, const int* x, const int* y) { raster_flat_triangle(t, x, y, colour, m); });
    }
    end_triangle();
}

void sw_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                              uint16_t c2) {
    const int vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2};
    if (g_sw.vram && vertices_ok(vx, vy)) {
        const Rgb c[3] = {rgb15(c0), rgb15(c1), rgb15(c2)};
        const PixelMode m = current_pixel_mode();
        draw_all_targets(vx, vy,
                         [&](const SwTarget& t, const int* x, const int* y) { raster_gouraud_triangle(t, x, y, c, m); });
    }
    end_triangle();
}

void sw_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                               int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    const int vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    draw_textured(vx, vy, u, v, nullptr, clut_x, clut_y, tpage, false, g_sw.raw_texture != 0);
}

void sw_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1, int c1,
                                      int x2, int y2, int u2, int v2, int c2, uint16_t clut_x, uint16_t clut_y,
                                      uint16_t tpage, int raw) {
    const int vx[3] = {x0, x1, x2}, vy[3] = {y0, y1, y2}, u[3] = {u0, u1, u2}, v[3] = {v0, v1, v2};
    const int rgb[3] = {c0, c1, c2};
    draw_textured(vx, vy, u, v, rgb, clut_x, clut_y, tpage, true, raw != 0);
}

}  // extern "C"
