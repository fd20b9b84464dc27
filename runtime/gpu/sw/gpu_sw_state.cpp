// gpu_sw_state.cpp — the software rasteriser's state: its one record, the setters, the scale and its
// high-resolution surface with the surface's pending fills, and the raster targets every primitive
// is drawn into.
//
// Index:
//   1. state
//   2. pending fills of the high-resolution surface
//   3. raster targets and coordinate mapping
//   4. binding, scale, faithful authority
//   5. drawing-state setters (on a record: the backend table's entries and the direct calls)
//   6. the direct calls, on the one record
#include <cmath>
#include <cstdlib>
#include <iterator>

#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gpu_wide_rules.h"
#include "runtime/gpu/sw/gpu_sw_internal.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/widescreen/widescreen_render.h"

namespace gpu_sw {

// ---------------------------------------------------------------------------------------------
// 1. State

SwRenderer g_sw;
// While this is off, fill_hr_row writes its pixels at once and records nothing new; tiles already
// pending stay so until they are settled.
bool g_fast_paths = true;
// Bit k of entry y means that tile k of row y is stale in memory and its real content is the
// recorded colour. The four-fold height covers the largest scale that sw_renderer_set_scale
// accepts.
uint64_t g_hr_pending[kVramHeight * 4] = {};
// An entry has meaning only while its bit in g_hr_pending is set; settling clears the bit and
// leaves the old colour behind.
uint16_t g_hr_pending_colour[kVramHeight * 4][kMaxTiles] = {};

void wide_free_all() {
    for (int i = 0; i < kWideSlots; ++i) {
        std::free(g_sw.wide_surf[i]);
        g_sw.wide_surf[i] = nullptr;
        g_sw.wide_base[i] = -1;
    }
    g_sw.wide_cur = nullptr;
}

// ---------------------------------------------------------------------------------------------
// 2. Pending fills of the high-resolution surface

void settle_tiles(int y, uint64_t tiles) {
    uint16_t* row = g_sw.hr + static_cast<ptrdiff_t>(y) * g_sw.hr_w;
    // The loop consumes its own copy of the mask, so the bits can go first. Each tile passed in is
    // painted with its recorded colour, pending or not, so callers must pass pending tiles only.
    g_hr_pending[y] &= ~tiles;
    while (tiles) {
        // A run of tiles of one colour is one fill.
        const int k = __builtin_ctzll(tiles);
        const uint16_t colour = g_hr_pending_colour[y][k];
        int end = k + 1;
        while (end < kMaxTiles && (tiles >> end & 1) && g_hr_pending_colour[y][end] == colour) ++end;
        fill_row(row + (k << kTileShift), (end - k) << kTileShift, colour);
        // Drops the tiles just filled. A shift by 64 is undefined, hence the separate case for a
        // run that reaches the last bit.
        tiles &= end < 64 ? ~uint64_t{0} << end : 0;
    }
}

// Prepares [x0, x1) of a row for drawing. Without `whole` the old pixels may show through, so each
// pending tile touched is filled first. With it, tiles lying entirely inside the span just lose
// their bit, since their fill would be overwritten anyway.
void settle_span(int y, int x0, int x1, bool whole) {
    const uint64_t pending = g_hr_pending[y] & tiles_of(x0, x1);
    // Start rounds up and end rounds down, leaving the tiles fully inside. If a tile were 64
    // pixels, the span 10 to 200 would cover tiles 1 and 2 fully, while 0 and 3 would still need
    // their fill.
    const int first = (x0 + kTile - 1) >> kTileShift, end = x1 >> kTileShift;
    const uint64_t covered = whole && first < end ? tiles_of(first << kTileShift, end << kTileShift) : 0;
    g_hr_pending[y] &= ~(pending & covered);
    if (pending & ~covered) settle_tiles(y, pending & ~covered);
}

// Settles a rectangle in surface pixels that may start anywhere and wraps at both edges. Sizes are
// capped to the surface, so an oversized rectangle visits each row and column once.
void settle_wrapped(int64_t x, int64_t y, int64_t w, int64_t h) {
    if (!g_sw.hr || w <= 0 || h <= 0) return;
    const int64_t cols = std::min<int64_t>(w, g_sw.hr_w), rows = std::min<int64_t>(h, g_sw.hr_h);
    // The remainder of a negative number is negative in C++, so the size is added before the
    // second remainder. With hr_w 2048, x = -10 gives 2038; a width of 30 then splits into 2038 to
    // 2048 and 0 to 20.
    const int x0 = static_cast<int>((x % g_sw.hr_w + g_sw.hr_w) % g_sw.hr_w);
    const int first = static_cast<int>(std::min<int64_t>(cols, g_sw.hr_w - x0)), rest = static_cast<int>(cols - first);
    for (int64_t i = 0; i < rows; ++i) {
        const int r = static_cast<int>(((y + i) % g_sw.hr_h + g_sw.hr_h) % g_sw.hr_h);
        settle(r, x0, x0 + first);
        settle(r, 0, rest);
    }
}

void settle_all() {
    if (!g_sw.hr) return;
    for (int y = 0; y < g_sw.hr_h; ++y)
        if (g_hr_pending[y]) settle_tiles(y, g_hr_pending[y]);
}

// Discards the fills without painting them, so it is right only when the surface's pixels no
// longer matter, as when sw_renderer_set_scale has just freed them.
void forget_pending() { std::fill(std::begin(g_hr_pending), std::end(g_hr_pending), 0); }

// Paints the partial tiles at both ends now and only records the whole tiles between them. A later
// fill of the same tiles merely replaces the colour, without touching pixels.
void fill_hr_row(int y, int x0, int x1, uint16_t colour) {
    uint16_t* row = g_sw.hr + static_cast<ptrdiff_t>(y) * g_sw.hr_w;
    const int first = (x0 + kTile - 1) >> kTileShift, end = x1 >> kTileShift;  // the whole tiles
    if (!g_fast_paths || first >= end) {
        // Older fills must land first: a bit left set on a partly covered tile would later paint
        // its old colour over these pixels.
        settle(y, x0, x1);
        fill_row(row + x0, x1 - x0, colour);
        return;
    }
    const int head = first << kTileShift, tail = end << kTileShift;
    settle(y, x0, head);
    fill_row(row + x0, head - x0, colour);
    settle(y, tail, x1);
    fill_row(row + tail, x1 - tail, colour);
    // No settling is needed here, because an older pending colour of a whole tile is simply
    // superseded.
    g_hr_pending[y] |= tiles_of(head, tail);
    fill_row(&g_hr_pending_colour[y][first], end - first, colour);
}

// ---------------------------------------------------------------------------------------------
// 3. Raster targets and coordinate mapping

SwTarget make_target(uint16_t* pixels, int width, int height, int scale, int64_t cx1, int64_t cy1, int64_t cx2,
                     int64_t cy2) {
    // Keeps a bound at most one step outside the surface, so it fits an int and still counts as
    // outside.
    auto near = [](int64_t v, int size) { return static_cast<int>(std::clamp<int64_t>(v, -1, size)); };
    SwTarget t{};
    t.pixels = pixels;
    t.width = width;
    t.height = height;
    t.scale = scale;
    t.clip_x1 = near(cx1, width);
    t.clip_y1 = near(cy1, height);
    t.clip_x2 = near(cx2, width);
    t.clip_y2 = near(cy2, height);
    t.x_begin = std::max(t.clip_x1, 0);
    // The clip is inclusive and the range half-open, hence the + 1. The outer max turns a reversed
    // or outside clip into an empty range: clip_x1 = 50 with clip_x2 = 20 gives 50 to 50.
    t.x_end = std::max(t.x_begin, std::min(t.clip_x2 + 1, width));
    t.y_begin = std::max(t.clip_y1, 0);
    t.y_end = std::max(t.y_begin, std::min(t.clip_y2 + 1, height));
    t.mark_dirty = pixels == g_sw.vram && g_psx_vram_dirty_tracking;
    // Pending fills exist for the high-resolution surface alone, so other targets skip settling.
    t.settle = pixels == g_sw.hr;
    return t;
}

SwTarget vram_target() {
    return make_target(g_sw.vram, kVramWidth, kVramHeight, 1, g_sw.clip_x1, g_sw.clip_y1, g_sw.clip_x2, g_sw.clip_y2);
}

SwTarget hr_target() {
    const int s = g_sw.scale;
    // The inclusive far edge scales through its exclusive neighbour: at scale 4, column 319
    // becomes 320 * 4 - 1 = 1279, where 319 * 4 = 1276 would lose three columns.
    return make_target(g_sw.hr, g_sw.hr_w, g_sw.hr_h, s, s * g_sw.clip_x1, s * g_sw.clip_y1, s * (g_sw.clip_x2 + 1) - 1,
                       s * (g_sw.clip_y2 + 1) - 1);
}

SwTarget wide_target() {
    const int64_t s = g_sw.scale;
    // Columns are limited by the view padding instead of the drawing area's x range; rows still
    // follow the drawing area.
    return make_target(g_sw.wide_cur, g_sw.scale * g_sw.wide_w, kVramHeight * g_sw.scale, g_sw.scale, s * g_sw.view_pad_left,
                       s * g_sw.clip_y1, s * (int64_t{g_sw.wide_w} - g_sw.view_pad_right) - 1, s * (g_sw.clip_y2 + 1) - 1);
}

// 4:3 width of the framebuffer inside the wide surface.
static int64_t backdrop_width() { return g_sw.wide_w - 2 * int64_t{g_sw.wide_off}; }

bool stretch_active() {
    return g_ws_bd_stretch_on && g_sw.wide_w > 0 && backdrop_width() > 0 && psx_ws_prim_in_backdrop() != 0;
}

// Scales x about the stretch centre. With centre 200 and factor 1.5, x = 101 gives 51.5, which
// rounds to 52.
int64_t stretch_x(int64_t x) {
    gpu_wide::Stretch st{};
    gpu_wide::backdrop_stretch(g_sw.wide_w, g_sw.wide_off, g_sw.wide_cur_base, g_ws_bd_stretch_pct, &st);
    const float v = (static_cast<float>(x) - st.centre) * st.factor + st.centre;
    // Round half away from zero; a result far outside every surface is held there, where the
    // coordinate guard drops the primitive.
    const float r = v >= 0.0f ? v + 0.5f : v - 0.5f;
    // Converting a float outside the integer's range is undefined, so the clamp has to come before
    // the cast.
    return static_cast<int64_t>(std::clamp(r, -4.0e9f, 4.0e9f));
}

}  // namespace gpu_sw

using namespace gpu_sw;

// ---------------------------------------------------------------------------------------------
// 4. Binding, scale, faithful authority

namespace gpu_sw {

// Resets the drawing state only; scale, surfaces, faithful authority and the triangle counter keep
// their values. The result is 0 for a null vram, though the state is still set.
int init(SwRenderer& s, uint16_t* vram) {
    s.vram = vram;
    s.clip_x1 = 0;
    s.clip_y1 = 0;
    s.clip_x2 = kVramWidth - 1;
    s.clip_y2 = kVramHeight - 1;
    s.offset_x = s.offset_y = 0;
    s.semi_trans_enabled = s.semi_trans_mode = 0;
    s.mask_set_bit = s.mask_check_bit = 0;
    s.tw_mask_x = s.tw_mask_y = s.tw_off_x = s.tw_off_y = 0;
    s.mod_r = s.mod_g = s.mod_b = 16;
    s.raw_texture = 0;
    s.texture_filter_req = s.texture_filter = 0;
    return vram != nullptr;
}

// ---------------------------------------------------------------------------------------------
// 5. Drawing-state setters

void set_texture_filter(SwRenderer& s, int on) {
    // The request is stored apart from the effective setting, so that sw_set_faithful_authority
    // can restore it later.
    s.texture_filter_req = on != 0;
    s.texture_filter = s.texture_filter_req && !s.faithful_authority;
}

void set_precise_triangle(SwRenderer& s, int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    s.precise_x16[0] = x0;
    s.precise_x16[1] = x1;
    s.precise_x16[2] = x2;
    s.precise_y16[0] = y0;
    s.precise_y16[1] = y1;
    s.precise_y16[2] = y2;
    // The coordinates are stored even when disabled; this flag alone tells whether they count.
    s.precise_valid = enable && !s.faithful_authority;
}

void set_perspective_triangle(SwRenderer& s, int enable, float q0, float q1, float q2) {
    s.perspective_q[0] = q0;
    s.perspective_q[1] = q1;
    s.perspective_q[2] = q2;
    // One zero, negative or NaN q rejects the whole triangle. The counter also rises under
    // faithful authority, where the triangle is counted but not made valid.
    if (enable && q0 > 0.0f && q1 > 0.0f && q2 > 0.0f) {
        s.perspective_triangles += 1;
        s.perspective_valid = !s.faithful_authority;
    } else {
        s.perspective_valid = 0;
    }
}

void set_semi_transparency(SwRenderer& s, int enabled, int mode) {
    s.semi_trans_enabled = enabled;
    s.semi_trans_mode = mode & 3;
}

void set_mask_bits(SwRenderer& s, int set, int check) {
    s.mask_set_bit = set;
    s.mask_check_bit = check;
}

void set_texture_window(SwRenderer& s, uint32_t word) {
    // Four 5-bit fields from the lowest bit up; higher bits are ignored. The word 0x10C41 gives
    // masks 1 and 2 and offsets 3 and 2.
    s.tw_mask_x = word & 0x1F;
    s.tw_mask_y = (word >> 5) & 0x1F;
    s.tw_off_x = (word >> 10) & 0x1F;
    s.tw_off_y = (word >> 15) & 0x1F;
}

void set_color_modulation(SwRenderer& s, int r, int g, int b, int raw) {
    // Reduces 8-bit components to 5 bits: 128 becomes the neutral 16 and 255 becomes 31.
    s.mod_r = static_cast<uint8_t>(r >> 3);
    s.mod_g = static_cast<uint8_t>(g >> 3);
    s.mod_b = static_cast<uint8_t>(b >> 3);
    s.raw_texture = raw;
}

void set_draw_area(SwRenderer& s, int x1, int y1, int x2, int y2) {
    // Corners are inclusive and each is clamped on its own. They are not swapped when reversed;
    // make_target then yields an empty range.
    s.clip_x1 = std::clamp(x1, 0, kVramWidth - 1);
    s.clip_y1 = std::clamp(y1, 0, kVramHeight - 1);
    s.clip_x2 = std::clamp(x2, 0, kVramWidth - 1);
    s.clip_y2 = std::clamp(y2, 0, kVramHeight - 1);
}

void get_draw_area(const SwRenderer& s, uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) {
    if (x1) *x1 = static_cast<uint32_t>(s.clip_x1);
    if (y1) *y1 = static_cast<uint32_t>(s.clip_y1);
    if (x2) *x2 = static_cast<uint32_t>(s.clip_x2);
    if (y2) *y2 = static_cast<uint32_t>(s.clip_y2);
}

void set_draw_offset(SwRenderer& s, int x, int y) {
    s.offset_x = x;
    s.offset_y = y;
}

}  // namespace gpu_sw

// ---------------------------------------------------------------------------------------------
// 6. The direct calls, on the one record

extern "C" {

int sw_renderer_init(uint16_t* vram) { return init(g_sw, vram); }

void sw_renderer_rebind_vram(uint16_t* vram) { g_sw.vram = vram; }

void sw_renderer_set_scale(int scale) {
    std::free(g_sw.hr);
    g_sw.hr = nullptr;
    // The bits describe the surface just freed; left set, they would paint old colours into the
    // new one.
    forget_pending();
    wide_free_all();
    const int s = std::clamp(scale, 1, 4);
    g_sw.scale = s;
    if (scale > 1) {
        g_sw.hr_w = kVramWidth * s;
        g_sw.hr_h = kVramHeight * s;
        // The new surface starts zeroed; nothing is carried over from the old one.
        g_sw.hr = static_cast<uint16_t*>(std::calloc(static_cast<size_t>(g_sw.hr_w) * g_sw.hr_h, sizeof(uint16_t)));
        if (g_sw.hr) return;
        // Without memory the renderer falls back to native scale, with a null hr and the native
        // dimensions set below.
        g_sw.scale = 1;
    }
    g_sw.hr_w = kVramWidth;
    g_sw.hr_h = kVramHeight;
}

int sw_renderer_scale(void) { return g_sw.scale; }

void sw_set_faithful_authority(int on) {
    g_sw.faithful_authority = on != 0;
    if (g_sw.faithful_authority) {
        g_sw.precise_valid = 0;
        g_sw.perspective_valid = 0;
        g_sw.texture_filter = 0;
    } else {
        // Only the filter comes back by itself. The precise and perspective flags stay clear until
        // their setters are called again.
        g_sw.texture_filter = g_sw.texture_filter_req;
    }
}

int sw_faithful_authority(void) { return g_sw.faithful_authority; }

void sw_set_texture_filter(int on) { set_texture_filter(g_sw, on); }

int sw_texture_filter(void) { return g_sw.texture_filter; }

void sw_set_precise_triangle(int enable, int x0, int y0, int x1, int y1, int x2, int y2) {
    set_precise_triangle(g_sw, enable, x0, y0, x1, y1, x2, y2);
}

void sw_set_perspective_triangle(int enable, float q0, float q1, float q2) {
    set_perspective_triangle(g_sw, enable, q0, q1, q2);
}

uint32_t sw_perspective_triangle_count(void) { return g_sw.perspective_triangles; }

void sw_set_semi_transparency(int enabled, int mode) { set_semi_transparency(g_sw, enabled, mode); }
void sw_set_mask_bits(int set, int check) { set_mask_bits(g_sw, set, check); }
void sw_set_texture_window(uint32_t word) { set_texture_window(g_sw, word); }
void sw_set_color_modulation(int r, int g, int b, int raw) { set_color_modulation(g_sw, r, g, b, raw); }
void sw_set_draw_area(int x1, int y1, int x2, int y2) { set_draw_area(g_sw, x1, y1, x2, y2); }
void sw_get_draw_area(uint32_t* x1, uint32_t* y1, uint32_t* x2, uint32_t* y2) { get_draw_area(g_sw, x1, y1, x2, y2); }
void sw_set_draw_offset(int x, int y) { set_draw_offset(g_sw, x, y); }

}  // extern "C"
