// ws_native_wide.cpp — native-wide drawing (see ws_native_wide.h): the drawing switches, the wide
// target's synchronisation, and the per-primitive adjustments of the GP0 path.
//
// Index:
//   1. switches
//   2. wide target
//   3. HUD shifts and backdrop stretch
//   4. tagged reveal edges, radial masks and repeated rectangles
//   5. oversized triangles and projected polygons
//   6. widened drawing-area tests
#include "runtime/gpu/widescreen/ws_native_wide.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/core/mod_arenas.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_backend.h"
#include "runtime/gpu/gpu_diag.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/widescreen/widescreen.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"

// ---------------------------------------------------------------------------------------------
// 1. Switches

extern "C" {

int32_t ws_nw_backdrop = 0, ws_nw_flat_backdrop = 0, ws_nw_phase_backdrop = 0, ws_nw_textured_edges = 0;
int32_t ws_nw_hud_corners = 0, ws_nw_hud_tag_rects = 0, ws_clear_reveal = 0;
int g_ws_tex_edge_pct = 0;
// Physical addresses, low end included and high end excluded; while both are 0 no packet falls in
// the range.
uint32_t ws_nw_left_hud_packet_lo = 0;
uint32_t ws_nw_left_hud_packet_hi = 0;
// Recorded by the GPU's display-area command; a drawing area starting at one of them is a wide target.
int32_t ws_fb_base[4] = {};
int32_t ws_fb_n = 0;
// Kept by the drawing path's margin clears, one pair per drawing-area top row.
uint32_t clear_frame[512] = {};
uint32_t clear_generation[512] = {};

void gpu_ws_set_nw_hud_corners(int on) { ws_nw_hud_corners = on != 0; }
void gpu_ws_set_nw_hud_tag_rects(int on) { ws_nw_hud_tag_rects = on != 0; }
void gpu_ws_set_nw_backdrop(int on) { ws_nw_backdrop = on != 0; }
void gpu_ws_set_nw_flat_backdrop(int on) { ws_nw_flat_backdrop = on != 0; }
void gpu_ws_set_nw_phase_backdrop(int on) { ws_nw_phase_backdrop = on != 0; }
void gpu_ws_set_clear_reveal(int on) { ws_clear_reveal = on != 0; }
int ws_clear_reveal_enabled(void) { return ws_clear_reveal; }
int gpu_ws_nw_flat_backdrop_enabled(void) { return ws_nw_flat_backdrop; }

// The scale is a percentage the configuration has validated: 0 (the renderer's own) or 100..400.
void gpu_ws_set_nw_textured_edges(int on, uint32_t scale) {
    ws_nw_textured_edges = on != 0;
    g_ws_tex_edge_pct = scale >= 100 && scale <= 400 ? int(scale) : 0;
}

// Segment bits are stripped here because hud_shift_native_wide compares against a source address
// masked the same way.
void gpu_ws_set_nw_left_hud_packet_range(uint32_t lo, uint32_t hi) {
    ws_nw_left_hud_packet_lo = lo & 0x1FFFFFFFu;
    ws_nw_left_hud_packet_hi = hi & 0x1FFFFFFFu;
}

void psx_mod_set_native_wide_near_clip(int, int32_t) {}

}  // extern "C"

namespace {

// The tag, role and precision lookups are keyed by the command's address in memory, so a command
// without one has to skip them.
bool source_known() { return g_gpu.gp0_cmd_source_addr != kNoSourceAddress; }

// Hashes the first `words` words of the command buffer, so the count must not exceed what the
// current command has filled in.
uint64_t current_hash(int words) { return ws_packet_hash(g_gpu.gp0_cmd_buf, uint32_t(words)); }

// Smallest and largest of N values, N at least 1; the callers use it for Y as well as X.
template <int N>
void x_range(const int32_t* xs, int32_t* lo, int32_t* hi) {
    *lo = *hi = xs[0];
    for (int i = 1; i < N; ++i) {
        *lo = std::min(*lo, xs[i]);
        *hi = std::max(*hi, xs[i]);
    }
}

}  // namespace

extern "C" {

// ---------------------------------------------------------------------------------------------
// 2. Wide target

void ws_nw_sync_target(void) {
    // Leaving native-wide drawing clears the view as well as the target, so nothing of the wide
    // setup outlives the switch.
    if (!ws_native_wide_active()) {
        gr_wide_set_view(0, 0, 0, 0);
        gr_wide_disable_target();
        return;
    }
    const int32_t offset = ws_nw_configured_offset();
    int32_t wide = 0, x = 0;
    // A local viewport brings its own wide width; otherwise the display gets one margin on each
    // side, for example 320 + 2 * 53 = 426.
    const int32_t width = ws_local_viewport_layout(nullptr, nullptr, &wide, nullptr) ? wide : ws_disp_w() + 2 * offset;
    gr_wide_configure(width, offset);
    // The candidates are tried in order of precedence, and the first that applies decides.
    if (ws_local_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
    } else if (ws_local_viewport_cfg) {
        // With local viewports configured, an area that belongs to none of them gets no wide
        // target, even if it would pass the display tests below.
        gr_wide_disable_target();
    } else if (ws_display_viewport_draw_target(&x)) {
        gr_wide_set_target(x);
    } else if (gpu_framebuffer_origin(g_gpu.draw_area_left)) {
        // An area that starts at a framebuffer's origin is treated as the picture itself; other
        // areas, such as off-screen ones, fall through and are drawn without a wide target.
        gr_wide_set_target(g_gpu.draw_area_left);
    } else {
        gr_wide_disable_target();
    }
}

}  // extern "C"

// ---------------------------------------------------------------------------------------------
// 3. HUD shifts and backdrop stretch

namespace {

// The HUD shift of a frame already known to be drawn native-wide: the callers ask that question
// once, since it may call into the game.
int hud_shift_native_wide(int32_t x, int32_t w) {
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const bool known = source_known();
    // Roles are filed under the word before the command, whereas the reveal-edge and radial-mask
    // tags below use the command's own address.
    const WsPrimitiveRole* role = known ? ws_role_find(psx_gpu_packet_key(source - 4)) : nullptr;
    if (g_bg2d_host_size != 0 && role != nullptr && role->world) return 0;
    const int32_t offset = ws_nw_configured_offset();
    if (offset <= 0) return 0;
    if (role != nullptr && role->hud_side != 0) {
        WsView view;
        ws_view_current(&view);
        // The view's shift is taken off again, so the element's place does not follow it: offset
        // 53, side +1 and a view shift of 10 give 43.
        return offset * role->hud_side - view.shift;
    }
    int32_t side = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) {
        // A tag with side 0 is an answer in itself: the element stays centred and the position
        // test below is not consulted.
        if (side == 0) return 0;
        return side < 0 ? -offset : offset;
    }
    const uint32_t phys = source & 0x1FFFFFFFu;
    const bool in_range = known && phys >= ws_nw_left_hud_packet_lo && phys < ws_nw_left_hud_packet_hi;
    // A packet in the left-HUD range is judged by position even while the corner rule is off;
    // others need the corner switch.
    if (!in_range && !ws_nw_hud_corners) return 0;
    // With an anchor address configured, a command that carries a screen tag is left alone unless
    // tagged rectangles were switched on too.
    if (ws_anchor_addr != 0 && !ws_nw_hud_tag_rects && known && psx_ws_prim_is_tagged()) return 0;
    const int32_t dx = ws_disp_x(), width = ws_disp_w();
    // t is six times the distance from the display's left edge to the rectangle's centre, so the
    // thirds lie at 2 and 4 widths. At width 320, x = 90 and w = 32 give 636, below 640, and shift
    // left; x = 91 gives 642 and stays.
    const int64_t t = 6 * int64_t(x - dx) + 3 * int64_t(w);
    if (t < 2 * int64_t(width)) return -offset;
    if (t > 4 * int64_t(width)) return offset;
    return 0;
}

}  // namespace

extern "C" {

int ws_nw_hud_shift(int32_t x, int32_t w) { return ws_native_wide_active() ? hud_shift_native_wide(x, w) : 0; }

// Outside native-wide drawing no rule below moves anything.
void ws_nw_hud_shift_vertices(int32_t* xs, int n) {
    if (ws_mode != 2 || !ws_native_wide_active()) return;
    int32_t side = 0, s = 0;
    if (ws_explicit_hud_anchor_ex(&side, nullptr)) {
        const int32_t o = ws_nw_configured_offset();
        if (o <= 0 || side == 0) return;
        s = side < 0 ? -o : o;
    } else if (ws_anchor_addr != 0) {
        // Where an anchor address is configured, only explicitly tagged polygons move; position is
        // no guide here.
        return;
    } else {
        int32_t lo = xs[0], hi = xs[0];
        for (int i = 1; i < n; ++i) {
            lo = std::min(lo, xs[i]);
            hi = std::max(hi, xs[i]);
        }
        // The polygon is judged by its bounding box and all its vertices get one common shift, so
        // its shape is kept.
        s = hud_shift_native_wide(lo, hi - lo);
    }
    if (s == 0) return;
    for (int i = 0; i < n; ++i) xs[i] += s;
}

// A quad covering the 4:3 display (both edges within 24 pixels, at least 64 tall, every vertex in
// a corner of its box) is stretched about the display centre to the wide width.
void ws_nw_backdrop_stretch_quad(int32_t xs[4], int32_t ys[4]) {
    // A quad with an explicit HUD anchor is never taken for a backdrop, however large it is.
    if (!ws_nw_backdrop || !ws_native_wide_active() || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return;
    const int32_t extra = 2 * ws_nw_configured_offset();
    if (extra <= 0) return;
    const int32_t dx = ws_disp_x(), width = ws_disp_w();
    int32_t lx, hx, ly, hy;
    x_range<4>(xs, &lx, &hx);
    x_range<4>(ys, &ly, &hy);
    if (lx > dx + 24 || hx < dx + width - 24 || hy - ly < 64) return;
    for (int i = 0; i < 4; ++i) {
        // Each vertex must lie near a vertical and a horizontal side of the box, which rules out
        // diamonds and strongly slanted quads that merely span the display.
        const bool corner_x = xs[i] - lx <= 24 || hx - xs[i] <= 24, corner_y = ys[i] - ly <= 24 || hy - ys[i] <= 24;
        if (!corner_x || !corner_y) return;
    }
    const int32_t h = width / 2, c = dx + h;
    for (int i = 0; i < 4; ++i) {
        // Uses the same rounding away from zero as the HUD scaling. With width 320 and extra 106,
        // x = 0 gives 160 - 213 = -53 and x = 320 gives 160 + 213 = 373, exactly the two outer
        // edges.
        const int64_t d = xs[i] - c;
        xs[i] = c + int32_t(((width + extra) * d + (d >= 0 ? h : -h)) / width);
    }
}

// ---------------------------------------------------------------------------------------------
// 4. Tagged reveal edges, radial masks and repeated rectangles

int ws_nw_reveal_edges(int word_count) {
    // The plain flag comes first, so programs that never tag an edge do not pay for a hash on each
    // primitive.
    if (!ws_reveal_edge_tags_used || !ws_native_wide_active() || !source_known()) return 0;
    const WsPacketTag* t =
        ws_reveal_edge_tag(psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr), word_count, current_hash(word_count));
    if (t == nullptr || ws_explicit_hud_anchor_ex(nullptr, nullptr)) return 0;
    // A bit mask: 1 reveals the left edge, 2 the right, and a tag with side 0 both.
    return t->side < 0 ? 1 : t->side > 0 ? 2 : 3;
}

int ws_nw_radial_mask_transform(int32_t xs[4], int32_t ys[4]) {
    if (ws_mode != 2 || !source_known() || !ws_native_wide_active() || psx_ws_x_margin() <= 0) return 0;
    const int words = g_gpu.gp0_words_needed;
    const WsRadialMaskTag* t =
        ws_radial_mask_tag(psx_gpu_packet_key(g_gpu.gp0_cmd_source_addr), words, current_hash(words));
    // From here on the answer is 1 even if the scale is unusable and the vertices stay as they
    // were: it reports the tag, not a change.
    if (t == nullptr) return 0;
    const double s = t->scale;
    GpuDisplayInfo info;
    ws_display_info(&info);
    // The centre is half the display's size measured from 0, without the display's start position;
    // a height of 0 counts as 240.
    const double hh = (info.height == 0 ? 240 : info.height) * 0.5, hw = ws_disp_w() * 0.5;
    // Written so that NaN and infinity fail too. With width 320 and scale 1.5, x = 0 moves to -160
    // * 1.5 + 160 = -80.
    if (hw > 0 && std::isfinite(s) && s >= 1.0 && s <= 64.0) {
        for (int i = 0; i < 4; ++i) {
            xs[i] = int32_t(std::llround((xs[i] - hw) * s + hw));
            ys[i] = int32_t(std::llround((ys[i] - hh) * s + hh));
        }
    }
    return 1;
}

namespace {
// C++ division truncates toward zero, so one is subtracted when the signs differ and a remainder
// is left: -7 / 4 gives -2. Copies to the left of the original depend on this.
int64_t floor_div64(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// Cuts copies of a rectangle, `period` pixels apart, to the two margins beside the display and
// returns how many pieces it wrote. The period must be positive. A result of 0 also covers too
// many copies or pieces, so the caller draws all of the row or none.
int ws_repeat_rect_pieces(int32_t x, int32_t w, int32_t u, int32_t period, int32_t left, int32_t width, int32_t offset,
                          WsRectPiece out[kWsRectPieceCap]) {
    const int64_t p = period, o = offset;
    // The first copy whose last pixel reaches the left margin. With x = 0, w = 16, period 16, left
    // 0 and offset 53 this is -floor(68 / 16) = -4.
    const int64_t kmin = -floor_div64(int64_t(x) - (left - o) + w - 1, p);
    // The last copy that starts inside the right margin; in the same example, at width 320, it is
    // floor(372 / 16) = 23.
    const int64_t kmax = floor_div64(int64_t(left) + width + o - 1 - x, p);
    if (kmin > kmax || kmax - kmin > 127) return 0;
    int n = 0;
    for (int64_t k = kmin; k <= kmax; ++k) {
        const int64_t xk = x + k * p;
        const int64_t spans[2][2] = {{std::max<int64_t>(left - o, xk), std::min<int64_t>(xk + w, left)},
                                     {std::max<int64_t>(left + width, xk), std::min<int64_t>(xk + w, left + width + o)}};
        for (const auto& s : spans) {
            if (s[1] <= s[0]) continue;
            if (n == int(kWsRectPieceCap)) return 0;
            // U advances by the pixels cut off on the left: copy -4 starts at -64, is clipped to
            // -53, and so draws 5 pixels from u + 11.
            out[n++] = {int32_t(s[0]), int32_t(s[1] - s[0]), int32_t(u + (s[0] - xk))};
        }
    }
    return n;
}

// A tagged tile row continues into both margins: copies every P pixels, clipped to the margins.
void ws_repeat_textured_rect_reveal(int32_t x, int32_t y, int32_t w, int32_t h, int32_t u, int32_t v, int32_t clut_x,
                                    int32_t clut_y) {
    if (ws_mode != 2 || !source_known() || !ws_native_wide_active() || !gpu_area_presented_wide()) return;
    const GpuState& g = g_gpu;
    const int32_t o = ws_nw_configured_offset(), width = ws_disp_w(), left = g.draw_area_left;
    // The margins continue a full-width picture only, so the drawing area must be exactly as wide
    // as the display.
    if (o <= 0 || g.draw_area_right < left || g.draw_area_right - left + 1 != width) return;
    const uint32_t source = g.gp0_cmd_source_addr;
    if ((source & 0x1FFFFFFFu) >= g_psx_ram_size || (source & 3) != 0) return;
    const WsRectTag* t = ws_repeat_rect_tag(source, g.gp0_words_needed, current_hash(g.gp0_words_needed));
    if (t == nullptr) return;
    const int64_t p = t->value;
    // These bounds keep the narrowing of the period lossless and the source texels within one
    // 256-wide page row.
    if (p < 1 || p > 4096 || x < -8192 || x > 8192 || w < 1 || w > 256 || u + w > 256 || width < 1 || width > 1024 ||
        left > 1023 || o > 2048)
        return;
    WsRectPiece pieces[kWsRectPieceCap];
    const int n = ws_repeat_rect_pieces(x, w, u, int32_t(p), left, width, o, pieces);
    if (h == 0) return;
    WsView view;
    ws_view_packet(&view);
    // The visible span grows by the view's shift on the side it uncovers: left 0, offset 53 and
    // shift 10 give -63. The right bound does the same for a negative shift.
    const int32_t lo = std::min(left, left - o - std::max(view.shift, 0));
    const int32_t hi = std::max(g.draw_area_right, left + width + o - 1 - std::min(view.shift, 0));
    // Rebuilds the texture page word from its decoded fields: page X in bits 0-3, page Y in bit 4,
    // blend mode in 5-6, colour depth in 7-8.
    const uint16_t state =
        uint16_t(g.texpage_x | g.texpage_y << 4 | g.semi_transparency << 5 | g.texpage_colors << 7);
    for (int i = 0; i < n; ++i) {
        const WsRectPiece& pc = pieces[i];
        if (pc.x + pc.w > lo && pc.x <= hi && y + h > g.draw_area_top && y <= g.draw_area_bottom)
            gr_draw_textured_rect(pc.x, y, pc.w, h, pc.u, v, uint16_t(clut_x), uint16_t(clut_y), state);
    }
}

// ---------------------------------------------------------------------------------------------
// 5. Oversized triangles and projected polygons

// The console does not draw a triangle wider than 1023 or taller than 511; in native-wide OpenGL
// drawing with projection correction, one whose precise vertices show that only the 11-bit range
// clamped its coordinates is drawn after all.
int gpu_triangle_rejected(const int32_t xs[], const int32_t ys[], int a, int b) {
    // Vertex 1 belongs to both halves of a quad, so callers pass only the other two indices.
    const int idx[3] = {a, 1, b};
    int32_t lx = xs[a], hx = xs[a], ly = ys[a], hy = ys[a];
    for (int i : idx) {
        lx = std::min(lx, xs[i]);
        hx = std::max(hx, xs[i]);
        ly = std::min(ly, ys[i]);
        hy = std::max(hy, ys[i]);
    }
    if (hx - lx <= 1023 && hy - ly <= 511) return 0;
    const GpuState& g = g_gpu;
    // Any condition that fails keeps the console's rejection, so plain 4:3 output is unaffected by
    // the exception.
    if (!s_native_wide_projection_correction || ws_mode != 2 || gpu_ws_present_native_43() ||
        ws_nw_configured_offset() <= 0 || !(gr_caps() & GPU_CAP_PROJECTED_TRIANGLES) || !source_known())
        return 1;
    const uint32_t cmd = g.gp0_cmd_buf[0];
    // Words per vertex: the position, plus one if textured (bit 26) and one if shaded (bit 28). A
    // shaded, textured polygon has its positions at words 1, 4 and 7.
    const int stride = ((cmd >> 26) & 1 ? 2 : 1) + ((cmd >> 28) & 1 ? 1 : 0);
    for (int i : idx) {
        const int index = i * stride + 1;
        const uint32_t word = g.gp0_cmd_buf[index];
        int32_t px, py, sx = 0, sy = 0;
        parse_vertex(word, &px, &py);
        // The packet word is passed along with its address, and a vertex without a precise value
        // leaves the triangle rejected.
        if (!gte_precision_load_word(g.gp0_cmd_source_addr + 4u * uint32_t(index), word, &sx, &sy, nullptr)) return 1;
        const int32_t precise_y = sy >> 16;  // 16.16 like x
        // Y must agree exactly and stay off both limits, since only a clamped X is accepted as an
        // explanation.
        if (precise_y != py || precise_y == -1024 || precise_y == 1023) return 1;
        if (sx < -0x0FFFFFFF || sx > 0x0FFFFFFE) return 1;
        const int32_t whole = sx >> 16;
        // At a limit the precise X must lie at or beyond it, elsewhere it must agree: 1023 accepts
        // 1500, while 500 does not accept 501.
        if (px == -1024 ? whole > -1024 : px == 1023 ? whole < 1023 : whole != px) return 1;
    }
    return 0;
}

// Draws the current textured polygon from its undivided projected vertices and returns 1, or
// returns 0 to leave it to the ordinary path. Every refusal comes before the first change to the
// GPU state, so the ordinary path starts from the state it expects.
int native_wide_projective_draw(void) {
    const GpuState& g = g_gpu;
    bool forced = false;
    if (gpu_render_projective_enabled() && gr_projective_ready()) {
        if (!source_known()) return 0;
        psx_mod_hooked_counter_add("vr.projective.packet", 1);
        forced = true;
    } else if (!(ws_mode == 2 && s_native_wide_projection_correction && pgxp_projection_tracking() &&
                 !gpu_ws_present_native_43() && ws_nw_configured_offset() >= 1 && gr_projective_ready() &&
                 source_known())) {
        return 0;
    }
    const uint32_t cmd = g.gp0_cmd_buf[0], byte = cmd >> 24;
    const int n = (byte & 0x08) ? 4 : 3;
    const bool shaded = (byte & 0x10) != 0;
    GpuProjVertex out[4];
    uint32_t tex[4];
    bool needed = false;
    for (int i = 0; i < n; ++i) {
        // Shaded vertices are colour, position, texture (positions at 1, 4, 7, 10); flat ones
        // share the command's colour (positions at 1, 3, 5, 7).
        const int pos = shaded ? 3 * i + 1 : 2 * i + 1;
        const uint32_t colour = shaded ? g.gp0_cmd_buf[3 * i] : cmd, word = g.gp0_cmd_buf[pos];
        tex[i] = g.gp0_cmd_buf[pos + 1];
        float p[4];
        // One vertex without projection data gives up the whole polygon, as mixing precise and
        // rounded corners would distort it.
        if (!pgxp_load_projection(g.gp0_cmd_source_addr + 4u * uint32_t(pos), word, p)) {
            if (forced)
                psx_mod_hooked_counter_add(
                    i == 0 ? "vr.projective.miss0" : i == 1 ? "vr.projective.miss1" : "vr.projective.miss2", 1);
            return 0;
        }
        int32_t px, py;
        parse_vertex(word, &px, &py);
        // Outside the forced mode the precise path is taken only if a vertex has p[3] above p[2]
        // or sits at an 11-bit coordinate limit.
        needed = needed || p[3] > p[2] || px == -1024 || px == 1023 || py == -1024 || py == 1023;
        // Positions are still multiplied by p[2], so the drawing offset is too: 200 with p[2] = 2
        // and offset 10 becomes 220, which divides to 110, the same as 100 + 10.
        out[i] = {p[0] + double(g.draw_offset_x) * p[2], p[1] + double(g.draw_offset_y) * p[2], p[2],
                  double(tex[i] & 0xFF), double((tex[i] >> 8) & 0xFF), (colour & 0xFF) / 255.0,
                  ((colour >> 8) & 0xFF) / 255.0, ((colour >> 16) & 0xFF) / 255.0};
    }
    if (!forced && !needed) return 0;
    if (forced) psx_mod_hooked_counter_add("vr.projective.draw", 1);
    // The texture page travels in the upper half of the second vertex's texture word, the palette
    // position in that of the first.
    const uint32_t tp = tex[1] >> 16, clut = tex[0] >> 16;
    GpuState& gs = g_gpu;
    // A textured polygon also sets the current texture page for later commands, so the fields are
    // stored just as the ordinary path would leave them.
    gs.texpage_x = int32_t(tp & 0xF);
    gs.texpage_y = int32_t((tp >> 4) & 1);
    gs.semi_transparency = int32_t((tp >> 5) & 3);
    gs.texpage_colors = int32_t((tp >> 7) & 3);
    gpu_take_texture_disable(tp);
    // -1 means opaque; the blend mode is read after the page word above has updated it.
    const int blend = (byte & 0x02) ? gs.semi_transparency : -1, raw = byte & 1;
    const int correct = forced ? 1 : s_texture_correction_enabled != 0;
    // Palette X counts in steps of 16 pixels and Y in rows: 0x0042 means x = 32, y = 1.
    const uint16_t cx = uint16_t((clut & 0x3F) * 16), cy = uint16_t((clut >> 6) & 0x1FF);
    gr_draw_projected_triangle(out, uint16_t(tp & 0x1FF), cx, cy, raw, blend, correct);
    if (n == 4) {
        // The second half reuses the edge between vertices 1 and 2, so the quad has no seam.
        const GpuProjVertex second[3] = {out[2], out[1], out[3]};
        gr_draw_projected_triangle(second, uint16_t(tp & 0x1FF), cx, cy, raw, blend, correct);
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// 6. Widened drawing-area tests

int draw_area_out_bbox(const int32_t xs[3], const int32_t ys[3]) {
    int32_t left, right, lx, hx, ly, hy;
    // The X bounds come from the host side and may reach past the console's drawing area; Y keeps
    // the console's own limits.
    draw_area_host_x_bounds(&left, &right);
    x_range<3>(xs, &lx, &hx);
    x_range<3>(ys, &ly, &hy);
    // All four limits are inclusive, so a triangle that touches the area by a single pixel is
    // kept.
    return lx > right || hx < left || hy < g_gpu.draw_area_top || ly > g_gpu.draw_area_bottom;
}

int draw_area_out_rect(int32_t x, int32_t y, int32_t w, int32_t h) {
    // An empty or negative size counts as outside, which spares the caller a separate test.
    if (w <= 0 || h <= 0) return 1;
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    // x + w is one past the last pixel while the area's limits are inclusive, hence the mix of
    // strict and non-strict tests: x = -20 with w = 20 is outside when left is 0, but inside when
    // left is -53.
    return !(left < x + w && right >= x && g_gpu.draw_area_top < y + h && g_gpu.draw_area_bottom >= y);
}

}  // extern "C"
