// gpu_sw_rect_line.cpp — the software rasteriser's rectangles (flat, textured, textured with a
// stretched texture span) and lines (flat and Gouraud-shaded), each drawn into the 1x VRAM and then
// into the high-resolution and wide surfaces. Rectangles and lines neither use nor clear the
// per-triangle precise and perspective state.
//
// Index:
//   1. target-level rectangle rasterisers
//   2. rectangle operations
//   3. lines
#include <cstdlib>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

namespace {

// ---------------------------------------------------------------------------------------------
// 1. Target-level rectangle rasterisers (coordinates in target pixels)

// Rows and columns of a rectangle inside a target, half-open; empty when w or h <= 0.
struct Span2 {
    int x0, x1, y0, y1;
    bool empty() const { return x0 >= x1 || y0 >= y1; }
};

Span2 clip_rect(const SwTarget& t, int64_t x, int64_t y, int64_t w, int64_t h) {
    if (w <= 0 || h <= 0) return Span2{0, 0, 0, 0};
    return Span2{static_cast<int>(std::clamp<int64_t>(x, t.x_begin, t.x_end)),
                 static_cast<int>(std::clamp<int64_t>(x + w, t.x_begin, t.x_end)),
                 static_cast<int>(std::clamp<int64_t>(y, t.y_begin, t.y_end)),
                 static_cast<int>(std::clamp<int64_t>(y + h, t.y_begin, t.y_end))};
}

void raster_flat_rect(const SwTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, uint16_t colour,
                      const PixelMode& m) {
    const Span2 r = clip_rect(t, x, y, w, h);
    if (r.empty()) return;
    const bool plain = m.semi < 0 && !m.check;
    const uint16_t fill = static_cast<uint16_t>(colour | m.set);
    for (int row = r.y0; row < r.y1; ++row) {
        uint16_t* p = t.pixels + static_cast<ptrdiff_t>(row) * t.width;
        settle_row(t, row, r.x0, r.x1, plain);
        bool stored = plain;
        if (plain) fill_row(p + r.x0, r.x1 - r.x0, fill);
        else
            for (int col = r.x0; col < r.x1; ++col) stored |= store_untextured(p + col, colour, m);
        if (stored) note_row(t, row);
    }
}

inline bool store_texel(uint16_t* p, uint16_t texel, const RectDraw& d) {
    if (texel == 0) return false;
    const uint16_t colour = d.raw ? static_cast<uint16_t>(texel & 0x7FFF) : modulate(texel, d.mr, d.mg, d.mb);
    return store_textured(p, texel, colour, d.mode);
}

// One row of a point-sampled rectangle: the texel column advances one texel every `scale` pixels,
// starting at texel u0 with `phase` pixels of it already drawn. Each texel is fetched and coloured
// once for its run of pixels.
template <int kDepth>
bool rect_row(uint16_t* p, int x0, int x1, int u0, int phase, int scale, int v, const RectDraw& d) {
    bool stored = false;
    int u = u0;
    if (scale == 1) {
        for (int x = x0; x < x1; ++x, ++u) stored |= store_texel(p + x, fetch<kDepth>(d.tex, u & 0xFF, v), d);
        return stored;
    }
    const bool plain = d.mode.semi < 0 && !d.mode.check;
    for (int x = x0; x < x1; phase = 0, ++u) {
        const int run = std::min(scale - phase, x1 - x);
        const uint16_t texel = fetch<kDepth>(d.tex, u & 0xFF, v);
        if (texel != 0) {
            const uint16_t colour = d.raw ? static_cast<uint16_t>(texel & 0x7FFF) : modulate(texel, d.mr, d.mg, d.mb);
            if (plain) {
                const uint16_t out = static_cast<uint16_t>(colour | (texel & 0x8000) | d.mode.set);
                for (int k = 0; k < run; ++k) p[x + k] = out;
                stored = true;
            } else {
                for (int k = 0; k < run; ++k) stored |= store_textured(p + x + k, texel, colour, d.mode);
            }
        }
        x += run;
    }
    return stored;
}

// The pixels of one row of a point-sampled rectangle at scale s > 1 drawn with plain stores: each
// texel's colour for its run of s pixels, and which pixels keep the destination (0xFFFF, a
// transparent texel). Rows of the same texel row all look alike (the texture is read from VRAM,
// the target is another surface), so they are worked out once for all of them.
uint16_t g_rect_colour[kVramWidth * 4];
uint16_t g_rect_keep[kVramWidth * 4];

template <int kDepth>
bool rect_pixels(int n, int u0, int phase, int scale, int v, const RectDraw& d) {
    bool any = false;
    int u = u0;
    for (int x = 0; x < n; phase = 0, ++u) {
        const int run = std::min(scale - phase, n - x);
        const uint16_t texel = fetch<kDepth>(d.tex, u & 0xFF, v);
        const uint16_t colour = d.raw ? static_cast<uint16_t>(texel & 0x7FFF) : modulate(texel, d.mr, d.mg, d.mb);
        const uint16_t out = static_cast<uint16_t>(colour | (texel & 0x8000));
        const uint16_t keep = texel ? 0 : 0xFFFF;
        for (int k = 0; k < run; ++k) {
            g_rect_colour[x + k] = out;
            g_rect_keep[x + k] = keep;
        }
        any |= texel != 0;
        x += run;
    }
    return any;
}

// Rows [r.y0, r.y1) of a point-sampled rectangle at (x, y) with texture origin (u, v), scale > 1,
// plain stores: one pass over the texels per texel row.
void rect_rows_plain(const SwTarget& t, const Span2& r, int64_t x, int64_t y, int u, int v, const RectDraw& d) {
    const int s = t.scale, n = r.x1 - r.x0;
    const int64_t k0 = r.x0 - x;
    const int tu = static_cast<int>((u + k0 / s) & 0xFF), phase = static_cast<int>(k0 % s);
    for (int row = r.y0; row < r.y1;) {
        const int64_t i = row - y;
        const int end = static_cast<int>(std::min<int64_t>(r.y1, y + (i / s + 1) * s));
        const int tv = static_cast<int>((v + i / s) & 0xFF);
        bool any;
        switch (d.tex.depth) {
        case 0: any = rect_pixels<0>(n, tu, phase, s, tv, d); break;
        case 1: any = rect_pixels<1>(n, tu, phase, s, tv, d); break;
        default: any = rect_pixels<2>(n, tu, phase, s, tv, d); break;
        }
        for (; row < end; ++row) {
            settle_row(t, row, r.x0, r.x1);
            store_kept(t.pixels + static_cast<ptrdiff_t>(row) * t.width + r.x0, g_rect_colour, g_rect_keep, n,
                       d.mode.set);
            if (any) note_row(t, row);
        }
    }
}

}  // namespace

namespace gpu_sw {

RectDraw current_rect_draw(uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    // Modulation by the neutral 16 leaves texels as they are: the raw path gives the same colours.
    const bool neutral = g_sw.mod_r == 16 && g_sw.mod_g == 16 && g_sw.mod_b == 16;
    return RectDraw{make_texture(tpage, clut_x, clut_y), current_pixel_mode(), g_sw.raw_texture != 0 || neutral, g_sw.mod_r,
                    g_sw.mod_g, g_sw.mod_b};
}

void raster_textured_rect(const SwTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int u, int v,
                          const RectDraw& d) {
    const Span2 r = clip_rect(t, x, y, w, h);
    if (r.empty()) return;
    const int s = t.scale;
    if (s > 1 && !g_sw.texture_filter && d.mode.semi < 0 && !d.mode.check && g_fast_paths)
        return rect_rows_plain(t, r, x, y, u, v, d);
    const int64_t k0 = r.x0 - x;  // texel columns left of the clip
    for (int row = r.y0; row < r.y1; ++row) {
        const int64_t i = row - y;
        uint16_t* p = t.pixels + static_cast<ptrdiff_t>(row) * t.width;
        settle_row(t, row, r.x0, r.x1);
        bool stored = false;
        if (g_sw.texture_filter) {
            const float bias = bilinear_bias(s), sf = static_cast<float>(s);
            const float tv = static_cast<float>(i) / sf + static_cast<float>(v) + bias;
            for (int col = r.x0; col < r.x1; ++col) {
                const float tu = static_cast<float>(col - r.x0 + k0) / sf + static_cast<float>(u) + bias;
                stored |= store_texel(p + col, fetch_bilinear(d.tex, tu, tv), d);
            }
        } else {
            const int tv = static_cast<int>((v + i / s) & 0xFF), tu = static_cast<int>((u + k0 / s) & 0xFF);
            const int phase = static_cast<int>(k0 % s);
            switch (d.tex.depth) {
            case 0: stored = rect_row<0>(p, r.x0, r.x1, tu, phase, s, tv, d); break;
            case 1: stored = rect_row<1>(p, r.x0, r.x1, tu, phase, s, tv, d); break;
            default: stored = rect_row<2>(p, r.x0, r.x1, tu, phase, s, tv, d); break;
            }
        }
        if (stored) note_row(t, row);
    }
}

}  // namespace gpu_sw

namespace {

// (span * j) / size, truncating toward zero, stepped over j = j0, j0 + 1, ... without a division
// per pixel.
class SpanStepper {
public:
    SpanStepper(int64_t span, int64_t size, int64_t j0)
        : neg_(span < 0), step_q_((neg_ ? -span : span) / size), step_r_((neg_ ? -span : span) % size), size_(size) {
        const int64_t a = (neg_ ? -span : span) * j0;
        q_ = a / size;
        r_ = a % size;
    }
    int64_t value() const { return neg_ ? -q_ : q_; }
    void next() {
        q_ += step_q_;
        r_ += step_r_;
        if (r_ >= size_) {
            r_ -= size_;
            ++q_;
        }
    }

private:
    bool neg_;
    int64_t step_q_, step_r_, size_, q_ = 0, r_ = 0;
};

// Texture coordinates arrive as 0..255 (an end one beyond); wilder values are held where the span
// arithmetic stays exact.
int tex_coord(int64_t c) { return static_cast<int>(std::clamp<int64_t>(c, -(1 << 20), 1 << 20)); }

void raster_textured_rect_scaled(const SwTarget& t, int64_t x, int64_t y, int64_t w, int64_t h, int64_t u_s,
                                 int64_t v_s, int64_t u_e, int64_t v_e, const RectDraw& d) {
    const Span2 r = clip_rect(t, x, y, w, h);
    if (r.empty()) return;
    const int us = tex_coord(u_s), vs = tex_coord(v_s);
    const int64_t du = tex_coord(u_e) - us, dv = tex_coord(v_e) - vs;
    const int64_t j0 = r.x0 - x;
    const float bias = bilinear_bias(t.scale);
    for (int row = r.y0; row < r.y1; ++row) {
        const int64_t i = row - y;
        uint16_t* p = t.pixels + static_cast<ptrdiff_t>(row) * t.width;
        settle_row(t, row, r.x0, r.x1);
        bool stored = false;
        if (g_sw.texture_filter) {
            const float tv = static_cast<float>(dv) * static_cast<float>(i) / static_cast<float>(h) +
                             static_cast<float>(vs) + bias;
            for (int col = r.x0; col < r.x1; ++col) {
                const float j = static_cast<float>(col - x);
                const float tu = static_cast<float>(du) * j / static_cast<float>(w) + static_cast<float>(us) + bias;
                stored |= store_texel(p + col, fetch_bilinear(d.tex, tu, tv), d);
            }
        } else {
            const int tv = static_cast<int>((vs + dv * i / h) & 0xFF);
            SpanStepper su(du, w, j0);
            for (int col = r.x0; col < r.x1; ++col, su.next())
                stored |= store_texel(p + col, fetch_any(d.tex, static_cast<int>((us + su.value()) & 0xFF), tv), d);
        }
        if (stored) note_row(t, row);
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// 2. Rectangle operations

extern "C" {

void sw_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!g_sw.vram) return;
    const PixelMode m = current_pixel_mode();
    const int64_t s = g_sw.scale;
    raster_flat_rect(vram_target(), x, y, w, h, colour, m);
    if (g_sw.hr) raster_flat_rect(hr_target(), x * s, y * s, w * s, h * s, colour, m);
    if (!g_sw.wide_cur) return;
    const SwTarget t = wide_target();
    const int64_t e = g_sw.wide_w - 2 * int64_t{g_sw.wide_off}, base = g_sw.wide_cur_base, shift = wide_shift();
    if (x <= base && e > 0 && int64_t{x} + w - base >= e) {
        // The rectangle covers its framebuffer's whole 4:3 width: it fills the wide row, margins too.
        raster_flat_rect(t, 0, y * s, s * g_sw.wide_w, h * s, colour, m);
    } else if (stretch_active()) {
        const int64_t sx = stretch_x(x), sr = stretch_x(int64_t{x} + w);
        raster_flat_rect(t, s * (shift + sx), y * s, (sr - sx) * s, h * s, colour, m);
    } else {
        raster_flat_rect(t, s * (x + shift), y * s, w * s, h * s, colour, m);
    }
}

void sw_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                           uint16_t tpage) {
    if (!g_sw.vram) return;
    if (g_sw.texture_filter) {
        rect_axis_limits(u, w, 0);
        rect_axis_limits(v, h, 1);
    }
    const RectDraw d = current_rect_draw(clut_x, clut_y, tpage);
    const int64_t s = g_sw.scale;
    raster_textured_rect(vram_target(), x, y, w, h, u, v, d);
    if (g_sw.hr) raster_textured_rect(hr_target(), x * s, y * s, w * s, h * s, u, v, d);
    if (!g_sw.wide_cur) return;
    const SwTarget t = wide_target();
    const int64_t shift = wide_shift();
    if (stretch_active()) {
        const int64_t x0 = stretch_x(x), x1 = stretch_x(int64_t{x} + w);
        const int64_t pw = (x1 - x0) * s, ph = int64_t{h} * s;
        if (pw > 0 && ph > 0)
            raster_textured_rect_scaled(t, s * (x0 + shift), y * s, pw, ph, u, v, int64_t{u} + w, int64_t{v} + h, d);
    } else {
        raster_textured_rect(t, s * (x + shift), y * s, w * s, h * s, u, v, d);
    }
}

void sw_draw_textured_rect_scaled(int x, int y, int w, int h, int u_s, int v_s, int u_e, int v_e,
                                  uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    if (!g_sw.vram || w < 1 || h < 1) return;
    if (g_sw.texture_filter) {
        rect_axis_limits(u_s, int64_t{u_e} - u_s, 0);
        rect_axis_limits(v_s, int64_t{v_e} - v_s, 1);
    }
    const RectDraw d = current_rect_draw(clut_x, clut_y, tpage);
    const int64_t s = g_sw.scale;
    raster_textured_rect_scaled(vram_target(), x, y, w, h, u_s, v_s, u_e, v_e, d);
    if (g_sw.hr) raster_textured_rect_scaled(hr_target(), x * s, y * s, w * s, h * s, u_s, v_s, u_e, v_e, d);
    if (!g_sw.wide_cur) return;
    int64_t wx = x, ww = w;
    if (stretch_active()) {
        wx = stretch_x(x);
        ww = stretch_x(int64_t{x} + w) - wx;
    }
    if (s * ww >= 1)
        raster_textured_rect_scaled(wide_target(), s * (wx + wide_shift()), s * y, s * ww, s * h, u_s, v_s, u_e, v_e,
                                    d);
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// 3. Lines

namespace {

// The targets of a line and the store of one point into each: the VRAM pixel, and s x s blocks in
// the high-resolution and wide surfaces (lines are never stretched).
struct LineTargets {
    SwTarget vram, hr, wide;
    bool has_hr, has_wide;
    int64_t shift;
    PixelMode mode;
};

void plot_block(const SwTarget& t, int64_t bx, int64_t by, uint16_t colour, const PixelMode& m) {
    const int s = t.scale;
    const Span2 r = clip_rect(t, bx, by, s, s);
    for (int row = r.y0; row < r.y1; ++row) {
        uint16_t* p = t.pixels + static_cast<ptrdiff_t>(row) * t.width;
        settle_row(t, row, r.x0, r.x1);
        bool stored = false;
        for (int col = r.x0; col < r.x1; ++col) stored |= store_untextured(p + col, colour, m);
        if (stored) note_row(t, row);
    }
}

void plot(const LineTargets& lt, int x, int y, uint16_t colour) {
    const SwTarget& v = lt.vram;
    if (x >= v.x_begin && x < v.x_end && y >= v.y_begin && y < v.y_end) {
        if (store_untextured(v.pixels + static_cast<ptrdiff_t>(y) * v.width + x, colour, lt.mode)) note_row(v, y);
    }
    if (lt.has_hr) plot_block(lt.hr, int64_t{x} * lt.hr.scale, int64_t{y} * lt.hr.scale, colour, lt.mode);
    if (lt.has_wide)
        plot_block(lt.wide, (x + lt.shift) * lt.wide.scale, int64_t{y} * lt.wide.scale, colour, lt.mode);
}

// Integer Bresenham from (x0, y0) to (x1, y1), both end points included; point(k, x, y) for the
// k-th point. Lines with an end point beyond the coordinate guard are not drawn.
template <class Point>
void walk_line(int x0, int y0, int x1, int y1, Point&& point) {
    if (!coord_ok(x0) || !coord_ok(y0) || !coord_ok(x1) || !coord_ok(y1)) return;
    const int dx = std::abs(x1 - x0), dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1, sy = y0 < y1 ? 1 : -1;
    int err = dx + dy, x = x0, y = y0;
    for (int k = 0;; ++k) {
        point(k, x, y);
        if (x == x1 && y == y1) return;
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

LineTargets line_targets() {
    LineTargets lt{};
    lt.vram = vram_target();
    lt.has_hr = g_sw.hr != nullptr;
    if (lt.has_hr) lt.hr = hr_target();
    lt.has_wide = g_sw.wide_cur != nullptr;
    if (lt.has_wide) {
        lt.wide = wide_target();
        lt.shift = wide_shift();
    }
    lt.mode = current_pixel_mode();
    return lt;
}

}  // namespace

extern "C" {

void sw_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    if (!g_sw.vram) return;
    const LineTargets lt = line_targets();
    walk_line(x0, y0, x1, y1, [&](int, int x, int y) { plot(lt, x, y, colour); });
}

void sw_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (!g_sw.vram) return;
    const LineTargets lt = line_targets();
    const int64_t n = std::max({std::abs(int64_t{x0} - x1), std::abs(int64_t{y0} - y1), int64_t{1}});
    const int r0 = c0 & 31, g0 = (c0 >> 5) & 31, b0 = (c0 >> 10) & 31;
    const int dr = (c1 & 31) - r0, dg = ((c1 >> 5) & 31) - g0, db = ((c1 >> 10) & 31) - b0;
    walk_line(x0, y0, x1, y1, [&](int64_t k, int x, int y) {
        const int r = static_cast<int>(r0 + k * dr / n), g = static_cast<int>(g0 + k * dg / n),
                  b = static_cast<int>(b0 + k * db / n);
        plot(lt, x, y, static_cast<uint16_t>(r | (g << 5) | (b << 10)));
    });
}

}  // extern "C"
