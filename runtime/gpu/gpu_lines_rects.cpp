// gpu_lines_rects.cpp — GP0 single lines (0x40-0x47, 0x50-0x57) and rectangles (0x60-0x7F): the
// size limits of each command, the widescreen placement of sprites, the drawing offset and area,
// then the drawing call. Rectangles draw with the environment's texture page.
#include <algorithm>
#include <cstdlib>

#include "runtime/core/memory.h"
#include "runtime/gpu/gl/gl_renderer.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"

namespace {

constexpr uint32_t kBg2dTagBanked = 0x58364248;

const uint32_t* cmd() { return g_gpu.gp0_cmd_buf; }
int semi_bit() { return int((cmd()[0] >> 25) & 1); }
int raw_bit() { return int((cmd()[0] >> 24) & 1); }

uint16_t env_texpage() {
    const GpuState& g = g_gpu;
    return uint16_t(g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7);
}

void semi(int on) { gr_set_semi_transparency(on, g_gpu.semi_transparency); }

void modulate() {
    const uint32_t c = cmd()[0];
    gr_set_color_modulation(int(c & 0xFF), int((c >> 8) & 0xFF), int((c >> 16) & 0xFF), raw_bit());
}

struct Uv {
    int u, v;
    uint16_t clut_x, clut_y;
};
Uv uv_of(uint32_t w) {
    return {int(w & 0xFF), int((w >> 8) & 0xFF), uint16_t(((w >> 16) & 0x3F) * 16), uint16_t((w >> 22) & 0x1FF)};
}

bool scaled_widescreen() { return ws_xnum != ws_xden && !gpu_ws_present_native_43(); }

// Scaled toward an anchor, rounding half away from zero.
int32_t scale_about(int32_t x, int32_t anchor) {
    const int64_t d = int64_t(x - anchor) * ws_xnum;
    const int64_t half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
    return anchor + int32_t((d + half) / ws_xden);
}
int32_t scale_width(int32_t w) { return std::max<int32_t>(1, int32_t((int64_t(w) * ws_xnum + ws_xden / 2) / ws_xden)); }

// A split-screen divider is drawn plainly on the normal target.
bool divider_rect(int32_t x, int32_t y, int32_t w, int32_t h, uint16_t colour) {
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
    parse_vertex(w[shaded ? 3 : 2], &xs[1], &ys[1]);
    if (std::abs(xs[1] - xs[0]) > 1023 || std::abs(ys[1] - ys[0]) > 511) return;
    const uint16_t c0 = gpu_color15(w[0]), c1 = shaded ? gpu_color15(w[2]) : c0;
    const GpuState& g = g_gpu;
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
    int32_t width = int32_t(std::min<uint32_t>(w[2] & 0xFFFF, 1023)), height = int32_t(std::min<uint32_t>(w[2] >> 16, 511));
    if (divider_rect(x, y, width, height, colour)) return;
    if (ws_mode == 2 && !gpu_ws_present_native_43() && x <= ws_disp_x() && x + width >= ws_disp_x() + ws_disp_w() &&
        y <= 0 && y + height >= display_height()) {
        x -= ws_nw_offset();
        width += 2 * ws_nw_offset();
    }
    if (scaled_widescreen() && width > 0) {
        if (const WsScreenTag* tag = ws_screen_tag()) {
            x = scale_about(x, tag->anchor_x);
            width = scale_width(width);
        } else {
            ws_auto_ui_transform_rect(&x, &y, &width, &height);
        }
    }
    x += ws_nw_hud_shift(x, width) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (draw_area_out_rect(x, y, width, height)) return;
    semi(semi_bit());
    gr_draw_flat_rect(x, y, width, height, colour);
}

// 1 x 1, 8 x 8 and 16 x 16 sprites, monochrome and textured.
void fixed_rect(uint32_t byte) {
    static constexpr int kSizes[4] = {0, 1, 8, 16};
    const int n = kSizes[(byte >> 3) & 3];
    const bool textured = byte & 0x04;
    const uint32_t* w = cmd();
    int32_t x, y;
    parse_vertex(w[1], &x, &y);
    const GpuState& g = g_gpu;
    const uint32_t host = textured && n == 16 ? ws_bg2d_host_packet() : 0;
    int32_t width = n, height = n;
    if (!host) {
        int32_t h = n;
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
        const uint32_t tag = psx_read_word(host + 0x1C);
        if ((tag & 0x7FFFFFFF) == kBg2dTagBanked) bank = uint16_t(psx_read_word(host + 0x10) >> 16);
        if (bank && (gr_backend() != GR_BACKEND_OPENGL || !gl_renderer_select_texture_bank_live_clut(bank))) return;
        mirrored = tag & 0x80000000u;
    }
    setup_textured_draw(w[0] & 0xFFFFFF, semi_bit(), raw_bit());
    if (mirrored)
        gr_draw_textured_rect_scaled(x, y, 16, 16, t.u + 15, t.v, t.u - 1, t.v + 16, t.clut_x, t.clut_y, page);
    else if (width == n && height == n)
        gr_draw_textured_rect(x, y, n, n, t.u, t.v, t.clut_x, t.clut_y, page);
    else
        gr_draw_textured_rect_scaled(x, y, width, height, t.u, t.v, t.u + n, t.v + n, t.clut_x, t.clut_y, page);
    if (bank) gl_renderer_select_texture_bank(0);
}

}  // namespace

extern "C" {

void gp0_exec_line(uint32_t byte) {
    gp0_count_primitive(1);
    line(byte);
}

void gp0_exec_rect(uint32_t byte) {
    gp0_count_primitive(2);
    if (byte <= 0x63) mono_rect();
    else if (byte <= 0x67) gp0_exec_textured_rect();
    else fixed_rect(byte);
}

void gp0_exec_textured_rect(void) {
    const uint32_t* w = cmd();
    int32_t x, y;
    parse_vertex(w[1], &x, &y);
    const Uv t = uv_of(w[2]);
    const int32_t width = int32_t(w[3] & 0x3FF), height = int32_t((w[3] >> 16) & 0x1FF);
    // Margin clears, tiled backgrounds and framebuffer feedback follow the widescreen engine's packet
    // tags (reveal-clear, screen and feedback tags); without tags none applies.
    int32_t dw = width, dh = height;
    if (scaled_widescreen() && width > 0) {
        int32_t anchor = 0;
        if (ws_tagged_anchor(&anchor)) {
            x = scale_about(x, anchor);
            dw = scale_width(width);
        } else {
            int32_t ax = x, ay = y, aw = width, ah = height;
            if (ws_auto_ui_transform_rect(&ax, &ay, &aw, &ah)) {
                x = ax;
                y = ay;
                if (aw) dw = aw;
                dh = ah;
            }
        }
    }
    x += ws_nw_hud_shift(x, width) + g_gpu.draw_offset_x;
    y += g_gpu.draw_offset_y;
    if (dw <= 0 || dh <= 0 || draw_area_out_rect(x, y, dw, dh)) return;
    modulate();
    semi(semi_bit());
    const uint16_t page = env_texpage();
    if (dw == width && dh == height) gr_draw_textured_rect(x, y, width, height, t.u, t.v, t.clut_x, t.clut_y, page);
    else gr_draw_textured_rect_scaled(x, y, dw, dh, t.u, t.v, t.u + width, t.v + height, t.clut_x, t.clut_y, page);
    ws_repeat_textured_rect_reveal(x, y, width, height, t.u, t.v, t.clut_x, t.clut_y);
}

}  // extern "C"
