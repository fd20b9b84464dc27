// gpu_sw_pixel.cpp — the out-of-line parts of the software pixel pipeline: row fills,
// texture-page setup, bilinear filtering and its clamp windows. The per-pixel store sequence itself
// is inline in gpu_sw_internal.h.
#include <cmath>
#include <cstring>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

namespace gpu_sw {

namespace {

SW_WIDE_LANES void fill_row_wide(uint16_t* p, int64_t n, uint16_t colour) {
    for (int64_t i = 0; i < n; ++i) p[i] = colour;
}

}  // namespace

SW_WIDE_LANES void store_kept(uint16_t* out, const uint16_t* in, const uint16_t* keep, int count, uint16_t set) {
    for (int j = 0; j < count; ++j)
        out[j] = static_cast<uint16_t>((out[j] & keep[j]) | ((in[j] | set) & ~keep[j]));
}

void fill_row_long(uint16_t* p, int64_t n, uint16_t colour) {
    if ((colour >> 8) == (colour & 0xFF)) {
        std::memset(p, colour & 0xFF, static_cast<size_t>(n) * sizeof(uint16_t));
        return;
    }
#if defined(__x86_64__) && defined(__GNUC__)
    // Long rows (a high-resolution row, a whole VRAM row): the processor's string store writes
    // whole cache lines without reading them first, as memset does for its long runs; vector
    // stores would read each line in before writing it.
    if (n >= 1024) {
        __asm__ volatile("rep stosw" : "+D"(p), "+c"(n) : "a"(colour) : "memory");
        return;
    }
#endif
    fill_row_wide(p, n, colour);
}

Texture make_texture(uint16_t tpage, int clut_x, int clut_y) {
    Texture t{};
    t.vram = g_sw.vram;
    t.clut = g_sw.vram + ((clut_y & 0x1FF) << 10);
    t.clut_x = clut_x;
    t.page_x = (tpage & 0xF) * 64;
    t.page_y = ((tpage >> 4) & 1) * 256;
    const int depth = (tpage >> 7) & 3;
    t.depth = depth < 2 ? depth : 2;
    t.u_and = ~(g_sw.tw_mask_x * 8);
    t.u_or = (g_sw.tw_off_x & g_sw.tw_mask_x) * 8;
    t.v_and = ~(g_sw.tw_mask_y * 8);
    t.v_or = (g_sw.tw_off_y & g_sw.tw_mask_y) * 8;
    t.window = g_sw.tw_mask_x != 0 || g_sw.tw_mask_y != 0;
    return t;
}

namespace {

// Neighbour direction and weight (0..128) of one axis from the 8-bit fraction.
struct Axis {
    int step;
    int weight;
};

Axis axis_of(int fraction) {
    return fraction >= 128 ? Axis{+1, fraction - 128} : Axis{-1, 128 - fraction};
}

// A texel coordinate clamped into the clamp window of the primary texel's 256-texel block.
int clamp_coord(int c, int base, int lo, int hi) {
    const int v = c < base + lo ? base + lo : std::min(c, base + hi);
    return v & 0xFF;
}

// Stores one axis of the clamp window from the lowest and highest texel sampled: a span inside one
// 256-texel block keeps its bounds, one crossing a block boundary opens to the whole page.
void store_uv_axis(int64_t lo, int64_t hi, int axis) {
    if ((lo >> 8) == (hi >> 8)) {
        g_sw.uv_lim[axis] = static_cast<int>(lo & 0xFF);
        g_sw.uv_lim[axis + 2] = static_cast<int>(hi & 0xFF);
    } else {
        g_sw.uv_lim[axis] = 0;
        g_sw.uv_lim[axis + 2] = 255;
    }
}

}  // namespace

uint16_t fetch_bilinear(const Texture& t, float u, float v) {
    // 1. Integer texel and 8-bit fraction of each axis.
    const float fu = std::floor(u), fv = std::floor(v);
    const int iu = trunc_int(fu), iv = trunc_int(fv);
    const int fx = std::clamp(trunc_int((u - fu) * 256.0f), 0, 255);
    const int fy = std::clamp(trunc_int((v - fv) * 256.0f), 0, 255);
    // 2. Neighbour directions and weights.
    const Axis ax = axis_of(fx), ay = axis_of(fy);
    // 3. The four texel coordinates.
    int u0, u1, v0, v1;
    if (t.window) {
        u0 = iu & 0xFF;
        u1 = (iu + ax.step) & 0xFF;
        v0 = iv & 0xFF;
        v1 = (iv + ay.step) & 0xFF;
    } else {
        const int bu = iu & ~0xFF, bv = iv & ~0xFF;
        u0 = clamp_coord(iu, bu, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        u1 = clamp_coord(iu + ax.step, bu, g_sw.uv_lim[0], g_sw.uv_lim[2]);
        v0 = clamp_coord(iv, bv, g_sw.uv_lim[1], g_sw.uv_lim[3]);
        v1 = clamp_coord(iv + ay.step, bv, g_sw.uv_lim[1], g_sw.uv_lim[3]);
    }
    // 4. A transparent texel under the sample point makes the sample transparent.
    const uint16_t t00 = fetch_any(t, u0, v0);
    if (t00 == 0) return 0;
    // 5. Weights, transparent neighbours left out.
    const uint16_t t10 = fetch_any(t, u1, v0), t01 = fetch_any(t, u0, v1), t11 = fetch_any(t, u1, v1);
    const int wx = ax.weight, wy = ay.weight;
    const int w00 = (256 - wx) * (256 - wy);
    const int w10 = t10 ? wx * (256 - wy) : 0;
    const int w01 = t01 ? (256 - wx) * wy : 0;
    const int w11 = t11 ? wx * wy : 0;
    const int total = w00 + w10 + w01 + w11;
    // 6. Weighted channels (truncating) and the mask bit by weighted majority.
    auto channel = [&](int shift) {
        const int sum = w00 * ((t00 >> shift) & 31) + w10 * ((t10 >> shift) & 31) + w01 * ((t01 >> shift) & 31) +
                        w11 * ((t11 >> shift) & 31);
        return sum / total;
    };
    const int stp_weight = (t00 & 0x8000 ? w00 : 0) + (t10 & 0x8000 ? w10 : 0) + (t01 & 0x8000 ? w01 : 0) +
                           (t11 & 0x8000 ? w11 : 0);
    const int stp = 2 * stp_weight >= total ? 0x8000 : 0;
    return static_cast<uint16_t>(channel(0) | (channel(5) << 5) | (channel(10) << 10) | stp);
}

void rect_axis_limits(int start, int64_t extent, int axis) {
    const int64_t end = start + extent;
    int64_t lo = std::min<int64_t>(start, end), hi = std::max<int64_t>(start, end);
    if (extent > 0 && lo < hi) hi -= 1;
    else if (extent < 0 && lo < hi) lo += 1;
    store_uv_axis(lo, hi, axis);
}

}  // namespace gpu_sw

using namespace gpu_sw;

namespace {

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// Narrows one axis of the triangle clamp window: with exactly one of the two screen-space gradients
// non-zero, the texel reached only at the exclusive right or bottom edge is left out.
void narrow_axis(int64_t gx, int64_t gy, int64_t area, int& lo, int& hi) {
    if ((gx != 0) == (gy != 0)) return;
    const int k = sign_of(gx != 0 ? gx : gy) * (area > 0 ? 1 : -1);
    if (lo < hi) {
        if (k > 0) hi -= 1;
        else if (k < 0) lo += 1;
    }
}

}  // namespace

extern "C" void sw_tri_uv_limits(int x0, int x1, int x2, int y0, int y1, int y2, int u0, int u1, int u2, int v0,
                                 int v1, int v2) {
    // Callers pass 11-bit vertices and 8-bit texel coordinates; wilder values are held where the
    // gradient products below cannot overflow.
    constexpr int kXY = 1 << 24, kUV = 1 << 20;
    for (int* c : {&x0, &x1, &x2, &y0, &y1, &y2}) *c = std::clamp(*c, -kXY, kXY);
    for (int* c : {&u0, &u1, &u2, &v0, &v1, &v2}) *c = std::clamp(*c, -kUV, kUV);
    // 1. Bounds of the texel coordinates.
    int umin = std::min({u0, u1, u2}), umax = std::max({u0, u1, u2});
    int vmin = std::min({v0, v1, v2}), vmax = std::max({v0, v1, v2});
    // 2. Leave out the exclusive edge texel of an axis-aligned mapping (never for perspective).
    const int64_t area = (int64_t{y2} - y0) * (int64_t{x1} - x0) - (int64_t{x2} - x0) * (int64_t{y1} - y0);
    if (!g_sw.perspective_valid && area != 0) {
        auto gx = [&](int64_t a0, int64_t a1, int64_t a2) {
            return a1 * (int64_t{y2} - y0) + a0 * (int64_t{y1} - y2) + a2 * (int64_t{y0} - y1);
        };
        auto gy = [&](int64_t a0, int64_t a1, int64_t a2) {
            return a2 * (int64_t{x1} - x0) + a0 * (int64_t{x2} - x1) + a1 * (int64_t{x0} - x2);
        };
        narrow_axis(gx(u0, u1, u2), gy(u0, u1, u2), area, umin, umax);
        narrow_axis(gx(v0, v1, v2), gy(v0, v1, v2), area, vmin, vmax);
    }
    // 3. Store the window.
    store_uv_axis(umin, umax, 0);
    store_uv_axis(vmin, vmax, 1);
}
