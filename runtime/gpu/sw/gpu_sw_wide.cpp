// gpu_sw_wide.cpp — native-wide surfaces of the software rasteriser: one surface per framebuffer
// (identified by its VRAM x, the base), wider than the 4:3 framebuffer by a margin on each side and
// as tall as VRAM, at the rasteriser's scale. While a target is selected every primitive is drawn
// into it as well (the primitive files map their coordinates with wide_target/wide_shift). Surfaces
// are made lazily, at most four, and freed on reconfiguration and every scale change.
#include <algorithm>
#include <climits>
#include <cstdlib>

#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"

using namespace gpu_sw;

namespace {

// A configured width beyond any display gets no surface: 2^28 pixels is some thirty times a scale-4
// surface of a picture 1024 pixels wide, and keeps every pixel count of a surface inside int.
constexpr uint64_t kMaxSurfacePixels = uint64_t{1} << 28;

inline int surface_width() { return g_sw.scale * g_sw.wide_w; }
inline int surface_height() { return kVramHeight * g_sw.scale; }

// The surface of a framebuffer base; with `allocate`, a free slot gets a new zero-filled one. Null
// when wide surfaces are off, all four slots hold other bases, or the allocation fails.
uint16_t* wide_surf_for(int base, bool allocate) {
    if (g_sw.wide_w <= 0) return nullptr;
    for (int i = 0; i < kWideSlots; ++i)
        if (g_sw.wide_surf[i] && g_sw.wide_base[i] == base) return g_sw.wide_surf[i];
    if (!allocate) return nullptr;
    for (int i = 0; i < kWideSlots; ++i) {
        if (g_sw.wide_surf[i]) continue;
        const uint64_t pixels = uint64_t{static_cast<unsigned>(g_sw.scale)} * static_cast<unsigned>(g_sw.wide_w) *
                                static_cast<unsigned>(surface_height());
        if (pixels > kMaxSurfacePixels) return nullptr;  // treated as an allocation failure
        auto* surf = static_cast<uint16_t*>(std::calloc(pixels, sizeof(uint16_t)));
        if (!surf) return nullptr;
        g_sw.wide_surf[i] = surf;
        g_sw.wide_base[i] = base;
        return surf;
    }
    return nullptr;
}

// Surface rows covered by VRAM rows y .. y + h - 1, clipped to the surface.
struct Rows {
    int64_t first, end;
};

Rows surface_rows(int y, int h) {
    const int64_t s = g_sw.scale;
    return Rows{std::max<int64_t>(y * s, 0), std::min<int64_t>((int64_t{y} + h) * s, surface_height())};
}

void fill_columns(uint16_t* surf, Rows rows, int x0, int x1, uint16_t colour) {
    const int w = surface_width();
    for (int64_t r = rows.first; r < rows.end; ++r) fill_row(surf + r * w + x0, x1 - x0, colour);
}

}  // namespace

extern "C" {

void sw_wide_configure(int width, int margin) {
    if (width <= 0) {
        wide_free_all();
        g_sw.wide_w = 0;
        g_sw.wide_off = 0;
        return;
    }
    if (width != g_sw.wide_w) wide_free_all();
    g_sw.wide_w = width;
    g_sw.wide_off = margin;
}

int sw_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    g_sw.view_enabled = enabled;
    g_sw.view_shift = enabled ? shift : 0;
    g_sw.view_pad_left = enabled ? pad_left : 0;
    g_sw.view_pad_right = enabled ? pad_right : 0;
    return g_sw.view_shift;
}

uint16_t* sw_wide_set_target(int base) {
    g_sw.wide_cur = wide_surf_for(base, true);
    g_sw.wide_cur_base = base;
    return g_sw.wide_cur;
}

void sw_wide_disable_target(void) { g_sw.wide_cur = nullptr; }

void sw_wide_clear(int base, int y, int h, uint16_t colour) {
    uint16_t* surf = wide_surf_for(base, true);
    if (surf) fill_columns(surf, surface_rows(y, h), 0, surface_width(), colour);
}

void sw_wide_clear_margins(int base, int y, int h, uint16_t colour, int flags) {
    uint16_t* surf = wide_surf_for(base, true);
    if (!surf) return;
    const int64_t m64 = int64_t{g_sw.scale} * g_sw.wide_off, w = surface_width();
    if (m64 <= 0 || 2 * m64 >= w) return;
    const int m = static_cast<int>(m64), wi = static_cast<int>(w);
    const Rows rows = surface_rows(y, h);
    if (flags & 1) fill_columns(surf, rows, 0, m, colour);
    if (flags & 2) fill_columns(surf, rows, wi - m, wi, colour);
}

int sw_render_wide_display(uint32_t* out, int pitch, int base, int y, int h) {
    const uint16_t* surf = wide_surf_for(base, false);
    const int64_t s = g_sw.scale, rows = int64_t{h} * s;
    if (!out || !surf || rows <= 0) return 0;
    const int w = surface_width(), last = surface_height() - 1;
    for (int64_t k = 0; k < rows; ++k) {
        const int64_t r = std::clamp<int64_t>(y * s + k, 0, last);
        convert_row(reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + k * pitch), surf + r * w, w);
    }
    return static_cast<int>(std::min<int64_t>(rows * w, INT_MAX));
}

int sw_wide_width(void) { return g_sw.wide_w; }

int sw_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int base) {
    const uint16_t* surf = wide_surf_for(base, false);
    if (!out || !surf) return 0;
    const int w = surface_width(), h = surface_height();
    if (int64_t{capacity} < int64_t{w} * h) return 0;
    convert_row(out, surf, w * h);
    if (width_out) *width_out = w;
    if (height_out) *height_out = h;
    return w * h;
}

void sw_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                           int b, int raw, int mode) {
    // 1. Source surface (never allocated here) and a distinct current target.
    const uint16_t* src = wide_surf_for(src_base, false);
    if (!src || g_sw.wide_w < 1 || !g_sw.wide_cur || src == g_sw.wide_cur || w <= 0 || h <= 0) return;
    // 2. Blending of this copy only: every pixel blends with `mode` when it is >= 0; the rasteriser's
    //    own semi-transparency settings are left as they were.
    const int semi = mode >= 0 ? mode : -1;
    const uint16_t check = g_sw.mask_check_bit ? 0x8000 : 0;
    // 3. Origins in surface pixels and the destination's clip.
    const int64_t s = g_sw.scale, e = surface_width(), sh = surface_height();
    const int64_t sx0 = s * (int64_t{src_x} + g_sw.wide_off + g_sw.view_shift - src_base);
    const int64_t dx0 = s * (int64_t{dst_x} + g_sw.wide_off + g_sw.view_shift - g_sw.wide_cur_base);
    const int64_t sy0 = s * src_y, dy0 = s * dst_y;
    const int64_t clip_top = s * g_sw.clip_y1, clip_bottom = s * (g_sw.clip_y2 + 1);
    const int64_t clip_left = s * g_sw.view_pad_left, clip_right = s * (int64_t{g_sw.wide_w} - g_sw.view_pad_right);
    // Channels arrive as 8-bit values; any multiplier from 512 up saturates every non-zero channel
    // just as 512 does, so holding it there keeps the products in range.
    auto multiplier = [](int c) { return std::clamp(c >> 3, 0, 512); };
    const int mr = multiplier(r), mg = multiplier(g), mb = multiplier(b);
    // Rows and columns whose source and destination both lie inside (the loops never visit others).
    const int64_t i0 = std::max({int64_t{0}, -sy0, -dy0, clip_top - dy0});
    const int64_t i1 = std::min({int64_t{h} * s, sh - sy0, sh - dy0, clip_bottom - dy0});
    const int64_t j0 = std::max({int64_t{0}, -sx0, -dx0, clip_left - dx0});
    const int64_t j1 = std::min({int64_t{w} * s, e - sx0, e - dx0, clip_right - dx0});
    for (int64_t i = i0; i < i1; ++i) {
        const uint16_t* srow = src + (sy0 + i) * e;
        uint16_t* drow = g_sw.wide_cur + (dy0 + i) * e;
        for (int64_t j = j0; j < j1; ++j) {
            const int64_t sx = sx0 + j, dx = dx0 + j;
            const uint16_t t = srow[sx];
            if (t == 0 || (drow[dx] & check)) continue;
            // 4. Colour, blend, and the destination's mask bit always set.
            uint16_t c = raw ? static_cast<uint16_t>(t & 0x7FFF) : modulate(t, mr, mg, mb);
            if (semi >= 0) c = blend(drow[dx], c, semi);
            drow[dx] = c | 0x8000;
        }
    }
}

void sw_wide_emit_tile(int clip_top, int x, int y, int u, int v, uint16_t clut_x, uint16_t clut_y, uint16_t tpage,
                       uint32_t colour, int semi, int mode, int raw) {
    if (!g_sw.wide_cur || !g_sw.vram) return;
    // The tile's settings stay in effect after the call.
    g_sw.mod_r = static_cast<uint8_t>((colour & 0xFF) >> 3);
    g_sw.mod_g = (colour >> 11) & 0x1F;
    g_sw.mod_b = (colour >> 19) & 0x1F;
    g_sw.raw_texture = raw != 0;
    g_sw.semi_trans_enabled = semi != 0;
    g_sw.semi_trans_mode = mode & 3;
    const int s = g_sw.scale;
    // A clip band entirely above or below the surface draws nothing either way.
    const int top = std::clamp(clip_top, -kVramHeight, kVramHeight);
    const SwTarget t = make_target(g_sw.wide_cur, surface_width(), surface_height(), s, 0, s * top,
                                   surface_width() - 1, s * (top + 240) - 1);
    const int64_t col = int64_t{s} * (int64_t{x} + g_sw.view_shift + g_sw.wide_off - g_sw.wide_cur_base);
    raster_textured_rect(t, col, int64_t{y} * s, 16 * s, 16 * s, u, v, current_rect_draw(clut_x, clut_y, tpage));
}

}  // extern "C"
