// gpu_lines_rects.cpp — GP0 single lines (0x40-0x47, 0x50-0x57) and rectangles (0x60-0x7F): the
// size limits of each command, the widescreen placement of sprites, the drawing offset and area,
// then the drawing call. Rectangles draw with the environment's texture page.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_bg2d.h"

namespace {

// Executes the single line or rectangle in g_gpu.gp0_cmd_buf. Each path decodes the vertex and
// size, lets the widescreen code move or scale the shape in guest coordinates, adds the drawing
// offset, drops what lies outside the drawing area, and then sets blending and colour just before
// the drawing call. That order matters, because the HUD, divider and anchor rules work on
// coordinates without the offset. Rectangles split into a plain variable size, a textured variable
// size with tiling and feedback, and the fixed sizes.
const uint32_t* cmd() { return g_gpu.gp0_cmd_buf; }
int semi_bit() { return int((cmd()[0] >> 25) & 1); }
int raw_bit() { return int((cmd()[0] >> 24) & 1); }

// Packs the stored fields back into the low nine bits of a texture-page word: x = 5, y = 1,
// blending 0 and colours 2 give 0x115.
uint16_t env_texpage() {
    const GpuState& g = g_gpu;
    return uint16_t(g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7);
}

void semi(int on) { gr_set_semi_transparency(on, g_gpu.semi_transparency); }

// The lowest byte of the command word is red, then green, then blue. The raw bit goes along so
// that the renderer can ignore the colour.
void modulate() {
    const uint32_t c = cmd()[0];
    gr_set_color_modulation(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), raw_bit());
}

struct Uv {
    int u, v;
    uint16_t clut_x, clut_y;
};
Uv uv_of(uint32_t w) {
    // The palette x is stored in steps of 16 pixels and the row in the nine bits above it: an
    // upper half of 0x7801 means x = 16, row 480.
    return {int(w & 0xFF), int((w >> 8) & 0xFF), uint16_t(((w >> 16) & 0x3F) * 16), uint16_t((w >> 22) & 0x1FF)};
}

bool scaled_widescreen() { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// Scaled toward an anchor, rounding half away from zero.
int32_t scale_about(int32_t x, int32_t anchor) {
    // Widened to 64 bits before multiplying. At 3/4 around 160, x = 162 gives 6, plus 2, over 4 =
    // 2, and x = 158 gives -2, so both sides of the anchor round alike.
    const int64_t d = int64_t(x - anchor) * ws_xnum;
    const int64_t half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
    return anchor + int32_t((d + half) / ws_xden);
}
// Never less than 1, so a thin shape does not vanish. It would also turn an empty width into 1,
// which is why callers test for a positive width first.
int32_t scale_width(int32_t w) { return std::max<int32_t>(1, int32_t((int64_t(w) * ws_xnum + ws_xden / 2) / ws_xden)); }

// A split-screen divider is drawn plainly on the normal target.
bool divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
    // True means the rectangle has been recognised and drawn, and the caller must stop. The wide
    // target is switched off just for this draw and ws_nw_sync_target sets it up again, so the two
    // calls belong together.
    if (!ws_local_viewport_divider(x, y, x + w, y + h, colour, semi_bit())) return false;
    gr_wide_disable_target();
    semi(0);
    gr_draw_flat_rect(x + g_gpu.draw_offset_x, y + g_gpu.draw_offset_y, w, h, colour);
    ws_nw_sync_target();
    return true;
}

int32_t display_height() {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    return info.height ? info.height : 240;
}

void line(uint32_t byte) {
    const bool shaded = byte >= 0x50;
    const uint32_t* w = cmd();
    int32_t xs[2], ys[2];
    parse_vertex(w[1], &xs[0], &ys[0]);
    // A shaded line has a second colour word before its second vertex, so that vertex is word 3
    // instead of word 2.
    parse_vertex(w[shaded ? 3 : 2], &xs[1], &ys[1]);
    // Lines spanning more than 1023 pixels across or 511 down are dropped whole, not clipped. The
    // test uses the vertices as sent, before any widescreen shift.
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    const uint16_t c0 = gpu_color15(w[0]), c1 = shaded ? gpu_color15(w[2]) : c0;
    const GpuState& g = g_gpu;
    // A flat vertical line can also be a split-screen divider. It is tested as a rectangle one
    // pixel wide, with the ends made exclusive by adding 1.
    if (!shaded && xs[0] == xs[1]) {
        const int32_t ly = std::min(ys[0], ys[1]), hy = std::max(ys[0], ys[1]);
        if (ws_local_viewport_divider(xs[0], ly, xs[0] + 1, hy + 1, c0, semi_bit())) {
            gr_wide_disable_target();
            semi(0);
            gr_draw_line(xs[0] + g.draw_offset_x, ys[0] + g.draw_offset_y, xs[1] + g.draw_offset_x,
                         ys[1] + g.draw_offset_y, c0);
            ws_nw_sync_target();
            return;
        }
    }
    ws_nw_hud_shift_vertices(xs, 2);
    for (int i = 0; i < 2; ++i) {
        xs[i] += g.draw_offset_x;
        ys[i] += g.draw_offset_y;
    }
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    // Dropped only when both ends lie beyond the same edge; a line passing diagonally outside a
    // corner still reaches the renderer. The side limits come from draw_area_host_x_bounds, the
    // top and bottom from the guest's area.
    if ((xs[0] < left && xs[1] < left) || (xs[0] > right && xs[1] > right) ||
        (ys[0] < g.draw_area_top && ys[1] < g.draw_area_top) || (ys[0] > g.draw_area_bottom && ys[1] > g.draw_area_bottom))
        return;
    semi(semi_bit());
    if (shaded) gr_draw_shaded_line(xs[0], ys[0], c0, xs[1], ys[1], c1);
    else gr_draw_line(xs[0], ys[0], xs[1], ys[1], c0);
}

void mono_rect() {
    const uint32_t* w = cmd();
    int32_t x, y;
    parse_vertex(w[1], &x, &y);
    const uint16_t colour = gpu_color15(w[0]);
    // Sizes are clamped here, while the textured variant masks them: a width of 1024 becomes 1023
    // here and 0 there.
    int32_t width = int32_t(std::min<uint32_t>(w[2] & 0xFFFF, 1023)), height = int32_t(std::min<uint32_t>(w[2] >> 16, 511));
    if (divider_rect(x, y, width, height, colour)) return;
    // A rectangle covering the whole display is extended over both margins. With an offset of 53,
    // x = 0 and width 320 become x = -53 and width 426.
    if (gpu_native_wide_presented() && x <= ws_disp_x() && x + width >= ws_disp_x() + ws_disp_w() &&
        y <= 0 && y + height >= display_height()) {
        const int32_t o = ws_nw_configured_offset();
        x -= o;
        width += 2 * o;
    }
    if (scaled_widescreen() && width > 0) {
        if (const WsScreenTag* tag = ws_screen_tag()) {
            x = scale_about(x, tag->anchor_x);
            width = scale_width(width);
        } else {
            ws_auto_ui_transform_rect(&x, &y, &width, &height);
        }
    }
    // The HUD shift is worked out from x before the drawing offset is added.
    x += ws_nw_hud_shift(x, width) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, width, height)) return;
    semi(semi_bit());
    gr_draw_flat_rect(x, y, width, height, colour);
}

// 1 x 1, 8 x 8 and 16 x 16 sprites, monochrome and textured.
void fixed_rect(uint32_t byte) {
    // The first entry is a placeholder: gp0_exec_rect sends variable sizes elsewhere, so the index
    // here is 1 to 3.
    static constexpr int kSizes[4] = {0, 1, 8, 16};
    const int n = kSizes[(byte >> 3) & 3];
    const bool textured = byte & 0x04;
    const uint32_t* w = cmd();
    int32_t x, y;
    parse_vertex(w[1], &x, &y);
    const GpuState& g = g_gpu;
    // Only textured 16 x 16 sprites can be host background packets. Those skip the sprite
    // transform and HUD shift below and keep their given position.
    const uint32_t host = textured && n == 16 ? ws_bg2d_host_packet() : 0;
    int32_t width = n, height = n;
    if (!host) {
        int32_t h = n;
        // The return value is used as the new width when it is neither 0 nor n, and h carries the
        // height. A 1 x 1 sprite may be moved but keeps its size.
        const int moved = ws_sprt_fixed_transform(&x, &y, n, &h);
        if (n != 1 && moved != 0 && moved != n) {
            width = moved;
            height = h;
        } else if (n != 1) {
            height = h;
        }
        x += ws_nw_hud_shift(x, n);
    }
    x += g.draw_offset_x;
    y += g.draw_offset_y;
    // A single pixel is tested as a point against inclusive edges. The larger tested sizes use the
    // rectangle test.
    if (!textured && n == 1) {
        int32_t left, right;
        draw_area_host_x_bounds(&left, &right);
        if (x < left || x > right || y < g.draw_area_top || y > g.draw_area_bottom) return;
    } else if (n == 8 || (textured && n == 16)) {
        if (draw_area_out_rect(x, y, width, height)) return;
    }
    if (!textured) {
        semi(semi_bit());
        gr_draw_flat_rect(x, y, width, height, gpu_color15(w[0]));
        return;
    }
    const Uv t = uv_of(w[2]);
    const uint16_t page = env_texpage();
    if (n == 1) {
        modulate();
        semi(semi_bit());
        gr_draw_textured_rect(x, y, 1, 1, t.u, t.v, t.clut_x, t.clut_y, page);
        return;
    }
    uint16_t bank = 0;
    bool mirrored = false;
    if (host) {
        // The top bit of this word is the mirror flag, so it is masked off before the marker
        // comparison. Without a match the bank stays 0 and the ordinary texture source is used.
        const uint32_t tag = psx_read_word(host + 0x1C);
        if ((tag & 0x7FFFFFFF) == kWsBg2dArenaMarker + 1) bank = uint16_t(psx_read_word(host + 0x10) >> 16);
        // If the bank cannot be selected the sprite is not drawn at all, rather than drawn from
        // the wrong texture.
        if (bank && !gr_select_texture_bank(bank, 1)) return;
        mirrored = tag & 0x80000000u;
    }
    setup_textured_draw(w[0] & 0xFFFFFF, semi_bit(), raw_bit());
    // Mirroring runs the texture backwards with an exclusive end: for u = 32 it starts at 47 and
    // ends before 31, which is again 16 texels.
    if (mirrored)
        gr_draw_textured_rect_scaled(x, y, 16, 16, t.u + 15, t.v, t.u - 1, t.v + 16, t.clut_x, t.clut_y, page);
    else if (width == n && height == n)
        gr_draw_textured_rect(x, y, n, n, t.u, t.v, t.clut_x, t.clut_y, page);
    else
        gr_draw_textured_rect_scaled(x, y, width, height, t.u, t.v, t.u + n, t.v + n, t.clut_x, t.clut_y, page);
    // The selection outlasts the draw call, so it is put back to 0 before another primitive can
    // sample from it.
    if (bank) gr_select_texture_bank(0, 0);
}

// A revealed-clear packet clears the wide margins beside the rows it covers, on its wide target.
void clear_revealed_margins(int32_t y, int32_t h) {
    const GpuState& g = g_gpu;
    int32_t target = 0;
    bool found = ws_local_viewport_draw_target(&target);
    // When a local viewport is configured but gives no target, nothing is cleared; the display
    // viewport and framebuffer origin are tried only without that configuration.
    if (!found && !ws_local_viewport_cfg) {
        found = gpu_native_wide_presented() && ws_display_viewport_draw_target(&target);
        if (!found && gpu_framebuffer_origin(g.draw_area_left)) {
            target = g.draw_area_left;
            found = true;
        }
    }
    if (!found) return;
    // The rows are cut to the drawing area, whose bottom is inclusive. With offset 240, y = 0, h =
    // 240 and an area of 240 to 479, this clears 240 rows from 240.
    const int32_t first = std::max(y + g.draw_offset_y, g.draw_area_top);
    const int32_t end = std::min(y + g.draw_offset_y + h, g.draw_area_bottom + 1);
    if (first < end) gr_wide_clear_margins(target, first, end - first, 0, 3);
}

// Rounded half away from zero.
int64_t div_round(int64_t num, int64_t den) { return (num < 0 ? num - den / 2 : num + den / 2) / den; }

// A tiled background repeated across the visible range of scaled widescreen; false (nothing drawn)
// when it would take more than 128 tiles.
bool draw_tiles(const WsScreenTag& tag, int32_t x, int32_t y, int32_t w, int32_t h, const Uv& t, uint16_t page) {
    const GpuState& g = g_gpu;
    const int64_t a = tag.anchor_x, p = tag.period;
    // Undoes the scaling to find which guest x values end up on the display. At 3/4 around 160, a
    // display of 0 to 320 shows -53 to 373. The caller has made sure that the period is positive.
    const int64_t left = a + (int64_t(ws_disp_x()) - a) * ws_xden / ws_xnum;
    const int64_t right = a + (int64_t(ws_disp_x()) + ws_disp_w() - a) * ws_xden / ws_xnum;
    // Division truncates toward zero, so one extra tile is taken on the left; the loop skips it if
    // it is not visible. With x = 0 and a period of 64, the range above gives tiles -1 to 5.
    const int64_t k0 = (left - x) / p - 1, k1 = (right - x) / p;
    // Decided before any drawing state is set, so the caller can still draw the rectangle the
    // normal way.
    if (k1 - k0 + 1 > 128) return false;
    modulate();
    semi(semi_bit());
    int32_t area_left, area_right;
    draw_area_host_x_bounds(&area_left, &area_right);
    for (int64_t k = k0; k <= k1; ++k) {
        const int64_t start = x + k * p;
        if (start + w <= left || start >= right) continue;
        const int64_t r = x - a + k * p;
        const int64_t sx = div_round(r * ws_xnum, ws_xden);
        // Both edges are rounded and the width is their difference, so tiles as wide as the period
        // meet without gaps. At 3/4, tiles 10 wide have edges 0, 8 and 15, hence widths 8 and 7.
        const int32_t sw = int32_t(div_round((r + w) * ws_xnum, ws_xden) - sx);
        if (sw <= 0) continue;
        const int32_t dx = int32_t(sx + a) + g.draw_offset_x, dy = y + g.draw_offset_y;
        if (dx + sw <= area_left || dx > area_right || dy + h <= g.draw_area_top || dy > g.draw_area_bottom) continue;
        gr_draw_textured_rect_scaled(dx, dy, sw, h, t.u, t.v, t.u + w, t.v + h, t.clut_x, t.clut_y, page);
    }
    return true;
}

// Scaled widescreen placement: around a tagged anchor, as the auto-UI moves it, or (HUD sprites)
// toward the nearest third of the display.
void place_scaled(int32_t* x, int32_t* y, int32_t w, int32_t h, int32_t* dw, int32_t* dh) {
    int32_t anchor = 0;
    if (ws_tagged_anchor(&anchor)) {
        *x = scale_about(*x, anchor);
        *dw = scale_width(w);
        return;
    }
    // Works on copies, so a refused transform leaves the caller's rectangle unchanged for the HUD
    // rule below.
    int32_t ax = *x, ay = *y, aw = w, ah = h;
    if (ws_auto_ui_transform_rect(&ax, &ay, &aw, &ah)) {
        *x = ax;
        *y = ay;
        if (aw) *dw = aw;
        *dh = ah;
        return;
    }
    if (!ws_hud_sprt) return;
    const int32_t base = ws_disp_x();
    // The value is six times the distance of the sprite's centre from the display's left edge,
    // which avoids fractions. With span 320 and w = 16, x = 98 gives 636, below 640, and anchors
    // left; x = 100 gives 648 and anchors in the middle.
    const int64_t span = ws_disp_w(), third = 3 * (int64_t(w) + 2 * (int64_t(*x) - base));
    anchor = third < 2 * span ? base : third <= 4 * span ? base + int32_t(span / 2) : base + int32_t(span);
    *x = scale_about(*x, anchor);
    *dw = scale_width(w);
}

// A feedback rectangle sampling a displayed framebuffer also covers the wide margins it reaches.
void feed_back_margins(int32_t x, int32_t y, int32_t w, int32_t h, const Uv& t) {
    const GpuState& g = g_gpu;
    if (!gpu_native_wide_presented() || !gpu_area_presented_wide()) return;
    const int32_t m = ws_nw_configured_offset(), dw = ws_disp_w(), left = g.draw_area_left;
    // Needs an area exactly as wide as the display and 15-bit direct colour, the format of a
    // framebuffer read as a texture without a palette.
    if (m <= 0 || g.draw_area_right + 1 - left != dw || g.texpage_colors != 2) return;
    if (!ws_feedback_rect_tagged(g.gp0_cmd_source_addr & 0x1FFFFFFF, 4, gpu_packet_hash(cmd(), 4))) return;
    // Page units become VRAM pixels: page x 5 with u = 10 is column 330.
    const int32_t tex_x = g.texpage_x * 64 + t.u, tex_y = g.texpage_y * 256 + t.v;
    int32_t origin = -1;
    for (int i = 0; i < ws_fb_n && i < 4; ++i)
        if (tex_x >= ws_fb_base[i] && tex_x < ws_fb_base[i] + dw) origin = ws_fb_base[i];
    if (origin < 0) return;
    const uint32_t c = cmd()[0];
    // -1 stands for an opaque draw; otherwise the blending mode comes from the environment.
    const int mode = semi_bit() ? g.semi_transparency : -1;
    // The source moves by the same distance as the destination, so each margin continues the
    // picture the rectangle was copying.
    auto piece = [&](int32_t dst_x) {
        gr_wide_feedback_rect(origin, tex_x + (dst_x - x), tex_y, dst_x, y, m, h, int(c & 0xFF), int((c >> 8) & 0xFF),
                              int((c >> 16) & 0xFF), raw_bit(), mode);
    };
    // Each margin is covered only if the rectangle reaches that edge of the drawing area. With
    // left = 0, a width of 320 and a margin of 53, the pieces start at -53 and 320.
    if (x <= left && left < x + w) piece(left - m);
    if (x < left + dw && left + dw <= x + w) piece(left + dw);
}

}  // namespace

extern "C" {

void gp0_exec_line(uint32_t byte) {
    line(byte);
}

void gp0_exec_rect(uint32_t byte) {
    if (byte <= 0x63) mono_rect();
    else if (byte <= 0x67) gp0_exec_textured_rect();
    else fixed_rect(byte);
}

void gp0_exec_textured_rect(void) {
    const uint32_t* w = cmd();
    const GpuState& g = g_gpu;
    int32_t x, y;
    parse_vertex(w[1], &x, &y);
    Uv t = uv_of(w[2]);
    int32_t width = int32_t(w[3] & 0x3FF);
    const int32_t height = int32_t((w[3] >> 16) & 0x1FF);
    const uint16_t page = env_texpage();
    const uint32_t source = g.gp0_cmd_source_addr;
    // The tag checks need a real packet address: known, word-aligned and, without its segment
    // bits, inside RAM.
    const bool in_ram = source != kNoSourceAddress && (source & 3) == 0 && (source & 0x1FFFFFFF) < g_psx_ram_size;
    if (gpu_native_wide_presented() && height > 0 && in_ram &&
        ws_reveal_clear_tagged(source & 0x1FFFFFFF, 4, gpu_packet_hash(w, 4)))
        clear_revealed_margins(y, height);
    if (const WsScreenTag* tag = ws_screen_tag(); tag && tag->period > 0 && width && height) {
        // Widens a partial tile to the whole one and moves x back to match: u = 32 at x = 100
        // becomes u = 0 at x = 68, so the repeated pattern stays in place.
        if (tag->tile_w > 0) {
            width = tag->tile_w;
            x -= t.u;
            t.u = 0;
        }
        if (draw_tiles(*tag, x, y, width, height, t, page)) return;
    }
    int32_t dw = width, dh = height;
    if (scaled_widescreen() && width > 0) place_scaled(&x, &y, width, height, &dw, &dh);
    x += ws_nw_hud_shift(x, width) + g.draw_offset_x;
    y += g.draw_offset_y;
    // An empty width or height ends here, before any drawing state is changed.
    if (dw <= 0 || dh <= 0 || draw_area_out_rect(x, y, dw, dh)) return;
    modulate();
    semi(semi_bit());
    if (dw == width && dh == height) gr_draw_textured_rect(x, y, width, height, t.u, t.v, t.clut_x, t.clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, dw, dh, t.u, t.v, t.u + width, t.v + height, t.clut_x, t.clut_y, page);
    ws_repeat_textured_rect_reveal(x, y, width, height, t.u, t.v, t.clut_x, t.clut_y);
    if (in_ram) feed_back_margins(x, y, dw, dh, t);
}

}  // extern "C"
