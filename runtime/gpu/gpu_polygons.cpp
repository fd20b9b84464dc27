// gpu_polygons.cpp — GP0 polygons (0x20-0x3F): triangles and quadrilaterals, monochrome, shaded,
// textured. Each executor runs the same order: size test on the raw vertices, widescreen transforms,
// drawing offset, drawing-area test, blending and modulation, precise and perspective preparation,
// then the drawing call. Quadrilaterals are two triangles (P0, P1, P2) and (P2, P1, P3), each dropped
// on its own when too large, except where one rectangle draws the same pixels.
#include <algorithm>

#include "runtime/core/mod_arenas.h"
#include "runtime/devices/gte_precision.h"
#include "runtime/devices/pgxp_gpu.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/gpu_internal.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/mods/mod_texture.h"

// Turns the polygon packet held in g_gpu.gp0_cmd_buf into gr_ drawing calls. gp0_exec_polygon
// picks an executor from the command byte; the executor decodes the vertices into local arrays
// that the later steps rewrite in place. Colours and texture coordinates are not copied up front
// but read from the packet by word index, some as late as the drawing call, so the packet must
// stay unchanged until the executor returns. Display-relative tests come before the drawing offset
// is added, and rectangles drawn earlier than that add the offset themselves. The texture page
// written to g_gpu outlives the polygon that brought it.
int32_t sq_cap_armed = 0, sq_cap_count = 0;
// Filled by shaded_quad while sq_cap_armed is set. The 32 here must match the limit tested there,
// which is what keeps sq_cap_count inside the array.
GpuShadedQuadRecord sq_cap_buf[32];

namespace {

const uint32_t* cmd() { return g_gpu.gp0_cmd_buf; }
// Tests a bit of command word 0, whose top byte is the command: bits 24 and 25 of the word are
// bits 0 and 1 of that byte, so 0x26 sets semi-transparency and leaves raw texture off.
int bit(int n) { return int((cmd()[0] >> n) & 1); }
int semi_bit() { return bit(25); }
int raw_bit() { return bit(24); }

// N comes from the word table, so the output arrays need at least that many entries. The table
// gives the packet word of each vertex, and its spacing follows the layout: 1 word per vertex when
// plain, 2 with a colour or texture word, 3 with both.
template <int N>
void decode(const int (&words)[N], int32_t* xs, int32_t* ys) {
    for (int i = 0; i < N; ++i) parse_vertex(cmd()[words[i]], &xs[i], &ys[i]);
}

// Moves vertices from display-relative to VRAM coordinates. It must run once per vertex, after the
// widescreen transforms and before the drawing-area test, which compares against VRAM bounds.
template <int N>
void add_offset(int32_t* xs, int32_t* ys) {
    for (int i = 0; i < N; ++i) {
        xs[i] += g_gpu.draw_offset_x;
        ys[i] += g_gpu.draw_offset_y;
    }
}

// Wholly outside the drawing area (x bounds widened as the widescreen engine presents it).
template <int N>
bool outside_area(const int32_t* xs, const int32_t* ys) {
    int32_t left, right;
    draw_area_host_x_bounds(&left, &right);
    const int32_t lx = *std::min_element(xs, xs + N), hx = *std::max_element(xs, xs + N);
    const int32_t ly = *std::min_element(ys, ys + N), hy = *std::max_element(ys, ys + N);
    // The comparisons are strict because the bounds are inclusive: with a bottom of 239, a polygon
    // whose top vertex is at 239 is kept and one at 240 is dropped.
    return hx < left || lx > right || hy < g_gpu.draw_area_top || ly > g_gpu.draw_area_bottom;
}

// Textured polygons set the environment's texture page as E1h would, before any test: its texture
// fields and, where GP1 09h allows it, the texture-disable bit (dither and drawing to the display
// area are E1h's alone).
void take_texture_page(uint32_t uv_word) {
    // The page sits in the upper half of the second vertex's texture word. For 0xB5 the fields
    // come out as texpage_x 5, texpage_y 1, semi_transparency 1 and texpage_colors 1.
    const uint32_t tp = uv_word >> 16;
    GpuState& g = g_gpu;
    g.texpage_x = int32_t(tp & 0xF);
    g.texpage_y = int32_t((tp >> 4) & 1);
    g.semi_transparency = int32_t((tp >> 5) & 3);
    g.texpage_colors = int32_t((tp >> 7) & 3);
    gpu_take_texture_disable(tp);
}

// Texture location in the form the gr_ calls take: clut_x is in VRAM pixels, a multiple of 16,
// clut_y is a line from 0 to 511, and page keeps the low 9 page bits, without the texture-disable
// bit.
struct Texture {
    uint16_t clut_x, clut_y, page;
};
// The CLUT comes from the first vertex's texture word and the page from the second's. A CLUT half
// of 0x7C10 gives x = 0x10 * 16 = 256 and y = 0x7C10 >> 6 = 496.
Texture texture_of(uint32_t clut_word, uint32_t page_word) {
    return {uint16_t(((clut_word >> 16) & 0x3F) * 16), uint16_t((clut_word >> 22) & 0x1FF),
            uint16_t((page_word >> 16) & 0x1FF)};
}
int uv_u(uint32_t w) { return int(w & 0xFF); }
int uv_v(uint32_t w) { return int((w >> 8) & 0xFF); }

// Combines the command's own enable bit with the blend mode in g_gpu, so for textured polygons it
// has to follow take_texture_page, which may have just changed that mode.
void semi() { gr_set_semi_transparency(semi_bit(), g_gpu.semi_transparency); }

// One triangle of vertices (a, b, c) of the arrays, prepared from the command words wa, wb, wc.
void flat_triangle(const int32_t* xs, const int32_t* ys, int a, int b, int c, int wa, int wb, int wc,
                   uint16_t colour) {
    // The vertices are copied into drawing order so that preparation and drawing see the same
    // sequence. The second half of a quadrilateral passes 2, 1, 3, and its word indices must be
    // permuted in the same way.
    const int32_t tx[3] = {xs[a], xs[b], xs[c]}, ty[3] = {ys[a], ys[b], ys[c]};
    prepare_precise_triangle(wa, wb, wc, tx, ty);
    gr_draw_flat_triangle(tx[0], ty[0], tx[1], ty[1], tx[2], ty[2], colour);
}

// Colours are picked with the same a, b, c as the positions, so cs is indexed by vertex number and
// not by packet word.
void gouraud_triangle(const int32_t* xs, const int32_t* ys, const uint16_t* cs, int a, int b, int c, int wa, int wb,
                      int wc) {
    const int32_t tx[3] = {xs[a], xs[b], xs[c]}, ty[3] = {ys[a], ys[b], ys[c]};
    prepare_precise_triangle(wa, wb, wc, tx, ty);
    gr_draw_gouraud_triangle(tx[0], ty[0], cs[a], tx[1], ty[1], cs[b], tx[2], ty[2], cs[c]);
}

// uvw maps a vertex number to the packet word with its texture coordinates, while wa, wb and wc
// are the words with the positions. Blending and modulation must already be set by
// setup_textured_draw.
void textured_triangle(const int32_t* xs, const int32_t* ys, const int* uvw, const Texture& t, int a, int b, int c,
                       int wa, int wb, int wc) {
    const int32_t tx[3] = {xs[a], xs[b], xs[c]}, ty[3] = {ys[a], ys[b], ys[c]};
    prepare_precise_triangle(wa, wb, wc, tx, ty);
    prepare_texture_triangle(wa, wb, wc);
    const uint32_t* w = cmd();
    gr_draw_textured_triangle(tx[0], ty[0], uv_u(w[uvw[a]]), uv_v(w[uvw[a]]), tx[1], ty[1], uv_u(w[uvw[b]]),
                              uv_v(w[uvw[b]]), tx[2], ty[2], uv_u(w[uvw[c]]), uv_v(w[uvw[c]]), t.clut_x, t.clut_y,
                              t.page);
}

// Does no precise or perspective preparation, unlike the other triangle helpers: the caller does
// it first, which lets the triangle command put a mod's values in place between preparation and
// drawing. Colours go through as 24 bits, masked to strip the command byte from word 0.
void shaded_textured_triangle(const int32_t* xs, const int32_t* ys, const int* uvw, const int* cw, const Texture& t,
                              int a, int b, int c) {
    const int32_t tx[3] = {xs[a], xs[b], xs[c]}, ty[3] = {ys[a], ys[b], ys[c]};
    const uint32_t* w = cmd();
    gr_draw_shaded_textured_triangle(tx[0], ty[0], uv_u(w[uvw[a]]), uv_v(w[uvw[a]]), int(w[cw[a]] & 0xFFFFFF), tx[1],
                                     ty[1], uv_u(w[uvw[b]]), uv_v(w[uvw[b]]), int(w[cw[b]] & 0xFFFFFF), tx[2], ty[2],
                                     uv_u(w[uvw[c]]), uv_v(w[uvw[c]]), int(w[cw[c]] & 0xFFFFFF), t.clut_x, t.clut_y,
                                     t.page, raw_bit());
}

// Size test on the raw vertices, the widescreen transforms, the drawing offset and the
// drawing-area test of one triangle; false when the triangle is dropped. The shaded textured
// triangle tests the area inline over the same widened bounds.
bool place_triangle(int32_t* xs, int32_t* ys, bool inline_area = false) {
    if (gpu_triangle_rejected(xs, ys, 0, 2)) return false;
    ws_auto_ui_transform_part(xs, ys);
    ws_nw_hud_shift_vertices(xs, 3);
    add_offset<3>(xs, ys);
    return !(inline_area ? outside_area<3>(xs, ys) : draw_area_out_bbox(xs, ys));
}

void mono_triangle() {
    static constexpr int kWords[3] = {1, 2, 3};
    int32_t xs[3], ys[3];
    decode(kWords, xs, ys);
    if (!place_triangle(xs, ys)) return;
    semi();
    flat_triangle(xs, ys, 0, 1, 2, 1, 2, 3, gpu_color15(cmd()[0]));
}

void textured_triangle_cmd() {
    if (native_wide_projective_draw()) return;
    static constexpr int kWords[3] = {1, 3, 5}, kUv[3] = {2, 4, 6};
    // Runs before the triangle can be dropped, so even a triangle that draws nothing leaves its
    // page behind for later primitives.
    take_texture_page(cmd()[4]);
    int32_t xs[3], ys[3];
    decode(kWords, xs, ys);
    if (!place_triangle(xs, ys)) return;
    setup_textured_draw(cmd()[0] & 0xFFFFFF, semi_bit(), raw_bit());
    textured_triangle(xs, ys, kUv, texture_of(cmd()[2], cmd()[4]), 0, 1, 2, 1, 3, 5);
}

void shaded_triangle() {
    static constexpr int kWords[3] = {1, 3, 5};
    int32_t xs[3], ys[3];
    decode(kWords, xs, ys);
    // Each colour word precedes its vertex word, hence words 0, 2 and 4 beside vertices in 1, 3
    // and 5.
    const uint16_t cs[3] = {gpu_color15(cmd()[0]), gpu_color15(cmd()[2]), gpu_color15(cmd()[4])};
    if (!place_triangle(xs, ys)) return;
    semi();
    gouraud_triangle(xs, ys, cs, 0, 1, 2, 1, 3, 5);
}

void shaded_textured_triangle_cmd() {
    if (native_wide_projective_draw()) return;
    static constexpr int kWords[3] = {1, 4, 7}, kUv[3] = {2, 5, 8}, kColours[3] = {0, 3, 6};
    take_texture_page(cmd()[5]);
    int32_t xs[3], ys[3];
    decode(kWords, xs, ys);
    if (!place_triangle(xs, ys, true)) return;
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    const PsxModGpuHooks& mods = g_psx_mod_gpu_hooks;
    // The mod is offered the packet's address and its 9 words, three per vertex. Bank 0 means no
    // replacement, and a bank that cannot be selected drops the triangle.
    const uint16_t bank = mods.texture_packet_bank ? mods.texture_packet_bank(source, cmd(), 9) : 0;
    if (bank && !gr_select_texture_bank(bank, 0)) return;
    semi();
    prepare_precise_triangle(1, 4, 7, xs, ys);
    prepare_texture_triangle(1, 4, 7);
    float weights[3], pos[6];
    // Must follow the ordinary preparation, because these calls replace the precise positions and
    // perspective weights it has just set.
    if (bank && mods.texture_packet_precision(source, weights, pos)) {
        int32_t fixed[6];
        // pos holds x, y pairs that never passed through add_offset, so the offset is added here,
        // x at even indices and y at odd. The result is 16.16 fixed point: 10.5 with an offset of
        // 160 becomes 170.5 * 65536 = 11173888.
        for (int i = 0; i < 6; ++i)
            fixed[i] = int32_t((pos[i] + float(i % 2 ? g_gpu.draw_offset_y : g_gpu.draw_offset_x)) * 65536.0f);
        gr_set_precise_triangle(1, fixed[0], fixed[1], fixed[2], fixed[3], fixed[4], fixed[5]);
        gr_set_perspective_triangle(1, weights[0], weights[1], weights[2]);
    }
    shaded_textured_triangle(xs, ys, kUv, kColours, texture_of(cmd()[2], cmd()[5]), 0, 1, 2);
    // Returns to bank 0 so that the primitives that follow do not sample the mod's texture.
    if (bank) gr_select_texture_bank(0, 0);
}

void shaded_quad() {
    static constexpr int kWords[4] = {1, 3, 5, 7};
    int32_t xs[4], ys[4];
    decode(kWords, xs, ys);
    const uint32_t* w = cmd();
    const uint16_t cs[4] = {gpu_color15(w[0]), gpu_color15(w[2]), gpu_color15(w[4]), gpu_color15(w[6])};
    // Indices 0, 2 give the verdict for triangle 0-1-2 and 2, 3 the one for 2-1-3. Both are taken
    // now, on raw positions, and kept until the drawing calls, since the transforms below
    // overwrite the arrays.
    const bool drop_a = gpu_triangle_rejected(xs, ys, 0, 2), drop_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (drop_a && drop_b) return;
    // A quadrilateral handled as a radial mask skips the other four transforms, which would
    // otherwise move it a second time.
    if (!ws_nw_radial_mask_transform(xs, ys)) {
        ws_screen_transform_quad(xs);
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    add_offset<4>(xs, ys);
    if (outside_area<4>(xs, ys)) return;
    // Records what is about to be drawn: transformed positions with the offset included, and
    // untouched 24-bit colours. Once 32 records are held, further quadrilaterals still draw but
    // are not recorded.
    if (sq_cap_armed && sq_cap_count < 32) {
        GpuShadedQuadRecord& r = sq_cap_buf[sq_cap_count++];
        for (int i = 0; i < 4; ++i) {
            r.x[i] = xs[i];
            r.y[i] = ys[i];
            r.colour[i] = w[2 * i] & 0xFFFFFF;
        }
    }
    semi();
    if (!drop_a) gouraud_triangle(xs, ys, cs, 0, 1, 2, 1, 3, 5);
    // Words 5, 3, 7 are the positions of vertices 2, 1, 3, in the same order as the vertex
    // numbers.
    if (!drop_b) gouraud_triangle(xs, ys, cs, 2, 1, 3, 5, 3, 7);
}

void shaded_textured_quad() {
    if (native_wide_projective_draw()) return;
    static constexpr int kWords[4] = {1, 4, 7, 10}, kUv[4] = {2, 5, 8, 11}, kColours[4] = {0, 3, 6, 9};
    take_texture_page(cmd()[5]);
    int32_t xs[4], ys[4];
    decode(kWords, xs, ys);
    const bool drop_a = gpu_triangle_rejected(xs, ys, 0, 2), drop_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (drop_a && drop_b) return;
    ws_screen_transform_quad(xs);
    ws_auto_ui_transform_quad(xs, ys);
    ws_nw_hud_shift_vertices(xs, 4);
    add_offset<4>(xs, ys);
    if (outside_area<4>(xs, ys)) return;
    semi();
    const Texture t = texture_of(cmd()[2], cmd()[5]);
    if (!drop_a) {
        // Preparation is done separately for each half, right before its draw, because the helper
        // below leaves it to the caller and the two halves have different vertices.
        const int32_t tx[3] = {xs[0], xs[1], xs[2]}, ty[3] = {ys[0], ys[1], ys[2]};
        prepare_precise_triangle(1, 4, 7, tx, ty);
        prepare_texture_triangle(1, 4, 7);
        shaded_textured_triangle(xs, ys, kUv, kColours, t, 0, 1, 2);
    }
    if (!drop_b) {
        const int32_t tx[3] = {xs[2], xs[1], xs[3]}, ty[3] = {ys[2], ys[1], ys[3]};
        prepare_precise_triangle(7, 4, 10, tx, ty);
        prepare_texture_triangle(7, 4, 10);
        shaded_textured_triangle(xs, ys, kUv, kColours, t, 2, 1, 3);
    }
}

// x0 = x2, x1 = x3, y0 = y1, y2 = y3: the rectangle as the guest lays out a sprite quadrilateral.
bool z_rectangle(const int32_t* xs, const int32_t* ys) {
    return xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3];
}

// The width comes from the widescreen engine and the height from the display state, with 240
// standing in when that height is 0.
void display_size(int32_t* w, int32_t* h) {
    GpuDisplayInfo info;
    gpu_get_display_info(&info);
    *w = ws_disp_w();
    *h = info.height ? info.height : 240;
}

// The native-wide margin of a drawing area drawn wide, 0 when no margin applies. The margin pieces
// land in VRAM too where the drawing area reaches past the laid-out width.
int32_t wide_margin() {
    if (!gpu_native_wide_presented() || !gpu_area_drawn_wide()) return 0;
    const int32_t m = ws_nw_configured_offset();
    return m > 0 ? m : 0;
}

// Display-relative, before the drawing offset; whoever draws a piece adds the offset.
struct Piece {
    int32_t x, y, w, h;
};

// Revealed-margin pieces of an axis-aligned rectangle that touches a display edge (bit 0 of `edges`
// the left, bit 1 the right) but does not cover the whole display; pieces reach the margin's end.
int reveal_pieces(const int32_t* xs, const int32_t* ys, int edges, int32_t m, int32_t dw, int32_t dh, Piece out[2]) {
    if (!edges || !z_rectangle(xs, ys)) return 0;
    const int32_t lx = std::min(xs[0], xs[1]), hx = std::max(xs[0], xs[1]);
    const int32_t ly = std::min(ys[0], ys[2]), hy = std::max(ys[0], ys[2]);
    // Empty or mirrored-to-nothing extents yield no piece, and neither does a rectangle that
    // covers the whole display.
    if (lx >= hx || ly >= hy || (lx <= 0 && hx >= dw && ly <= 0 && hy >= dh)) return 0;
    int n = 0;
    // With m = 40, a rectangle at x 0 to 100, y 20 to 60 gives the left piece x -40, width 40,
    // height 40, which ends where the rectangle starts. The test against -m keeps the width
    // positive when the rectangle already reaches into the margin.
    if ((edges & 1) && lx <= 0 && lx > -m) out[n++] = {-m, ly, lx + m, hy - ly};
    if ((edges & 2) && hx >= dw && hx < dw + m) out[n++] = {hx, ly, dw + m - hx, hy - ly};
    return n;
}

// Margin pieces of a screen-mask band: a full-width band touching the top or the bottom edge is
// extended on both sides, a full-height band on the side whose edge it touches.
int mask_pieces(const int32_t* xs, const int32_t* ys, int32_t m, int32_t dw, int32_t dh, Piece out[2]) {
    int n = 0;
    const int32_t x0 = xs[0], x1 = xs[1], y0 = ys[0], y2 = ys[2];
    const bool band = xs[0] == xs[2] && xs[1] == xs[3] && ys[0] == ys[1] && ys[2] == ys[3] && y0 < y2;
    // The inequality demands exactly one of the top and bottom edges. A band that touches both is
    // full height and goes on to the side tests below.
    if (band && x0 <= 0 && x1 >= dw && ((y0 <= 0) != (y2 >= dh))) {
        if (x0 > -m) out[n++] = {-m, y0, x0 + m, y2 - y0};
        if (x1 < dw + m) out[n++] = {x1, y0, dw + m - x1, y2 - y0};
        return n;
    }
    if (ys[0] != 0 || ys[1] != 0 || ys[2] != dh || ys[3] != dh) return 0;
    // Only the outer edge has to be vertical; the inner one may slant. On a 320 by 240 display
    // with m = 40, x values 0, 80, 0, 60 give the piece x -40, width 40 over all 240 lines.
    if (xs[0] == xs[2] && xs[0] <= 0 && xs[0] < xs[1] && xs[0] < xs[3]) {
        if (xs[0] > -m) out[n++] = {-m, 0, xs[0] + m, dh};
    } else if (xs[1] == xs[3] && xs[1] >= dw && xs[0] < xs[1] && xs[2] < xs[1]) {
        if (xs[1] < dw + m) out[n++] = {xs[1], 0, dw + m - xs[1], dh};
    }
    return n;
}

}  // namespace

extern "C" {

void gp0_exec_polygon(uint32_t byte) {
    // The three bits are shaded, quadrilateral and textured, from high to low. For example 0x2C
    // gives 3, a flat textured quadrilateral, and 0x3E gives 7, a shaded textured one.
    switch ((byte >> 2) & 7) {
    case 0: mono_triangle(); break;
    case 1: textured_triangle_cmd(); break;
    case 2: gp0_exec_mono_quad(); break;
    case 3: gp0_exec_textured_quad(); break;
    case 4: shaded_triangle(); break;
    case 5: shaded_textured_triangle_cmd(); break;
    case 6: shaded_quad(); break;
    default: shaded_textured_quad(); break;
    }
}

void gp0_exec_mono_quad(void) {
    static constexpr int kWords[4] = {1, 2, 3, 4};
    const uint16_t colour = gpu_color15(cmd()[0]);
    const int semi_on = semi_bit();
    int32_t xs[4], ys[4];
    decode(kWords, xs, ys);
    const GpuState& g = g_gpu;
    // A divider is settled on raw coordinates before the size test and drawn opaque even if the
    // command asks for blending. The wide target is off only for this one rectangle, and
    // ws_nw_sync_target must follow before returning.
    if (z_rectangle(xs, ys) && ws_local_viewport_divider(xs[0], ys[0], xs[1], ys[2], colour, semi_on)) {
        gr_wide_disable_target();
        gr_set_semi_transparency(0, g.semi_transparency);
        gr_draw_flat_rect(xs[0] + g.draw_offset_x, ys[0] + g.draw_offset_y, xs[1] - xs[0], ys[2] - ys[0], colour);
        ws_nw_sync_target();
        return;
    }
    const bool drop_a = gpu_triangle_rejected(xs, ys, 0, 2), drop_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (drop_a && drop_b) return;
    const int radial = ws_nw_radial_mask_transform(xs, ys);
    int32_t dw, dh;
    display_size(&dw, &dh);
    // Native-wide edge fills: screen masks and revealed margins reach into the wide margins.
    bool mask = false;
    int edges = 0;
    if (const int32_t m = wide_margin()) {
        Piece pieces[2];
        int n = 0;
        // The 5 is the packet's length in words, the command and four vertices. A tag as screen
        // mask takes precedence over the revealed-edge check, so only one kind of piece is drawn.
        mask = ws_screen_mask_tagged(psx_gpu_packet_key(g.gp0_cmd_source_addr), 5, gpu_packet_hash(cmd(), 5)) != 0;
        if (mask) {
            n = mask_pieces(xs, ys, m, dw, dh, pieces);
        } else if (!radial) {
            edges = ws_nw_reveal_edges(5);
            n = reveal_pieces(xs, ys, edges, m, dw, dh, pieces);
        }
        // Pieces are drawn ahead of the quadrilateral itself, while xs and ys are still
        // display-relative, so the offset is added by hand.
        for (int i = 0; i < n; ++i) {
            gr_set_semi_transparency(semi_on, g.semi_transparency);
            gr_draw_flat_rect(pieces[i].x + g.draw_offset_x, pieces[i].y + g.draw_offset_y, pieces[i].w, pieces[i].h,
                              colour);
        }
    }
    // Masks, radial masks and revealed edges take only the screen transform.
    const bool plain = !(mask || radial || edges);
    // The interface transform has to precede the screen transform, and both precede the
    // whole-display test, which therefore judges the positions as they will appear.
    if (plain) ws_auto_ui_transform_quad(xs, ys);
    ws_screen_transform_quad(xs);
    // A quadrilateral covering the whole display is one rectangle, widened over the margins in
    // native-wide mode.
    if (z_rectangle(xs, ys) && xs[0] <= 0 && ys[0] <= 0 && xs[1] >= dw && ys[2] >= dh && xs[0] < xs[1] &&
        ys[0] < ys[2]) {
        int32_t x0 = xs[0], x1 = xs[1];
        // Widens only a rectangle that spans the presented width: x 0 to 320 with an offset of 40
        // becomes -40 to 360, 400 pixels wide. This path returns before add_offset, so the drawing
        // call adds the offset.
        if (x0 <= ws_disp_x() && x1 >= ws_disp_x() + dw && gpu_native_wide_presented()) {
            const int32_t o = ws_nw_configured_offset();
            x0 -= o;
            x1 += o;
        }
        semi();
        gr_draw_flat_rect(x0 + g.draw_offset_x, ys[0] + g.draw_offset_y, x1 - x0, ys[2] - ys[0], colour);
        return;
    }
    if (plain) {
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    }
    add_offset<4>(xs, ys);
    if (outside_area<4>(xs, ys)) return;
    semi();
    // One rectangle has no inner diagonal where two blended triangles could meet. Minimum and
    // maximum make mirrored corners come out with positive size, and a zero-sized result falls
    // through to the triangles.
    if (semi_on && ws_axis_aligned_quad(xs, ys)) {
        const int32_t lx = *std::min_element(xs, xs + 4), hx = *std::max_element(xs, xs + 4);
        const int32_t ly = *std::min_element(ys, ys + 4), hy = *std::max_element(ys, ys + 4);
        if (hx > lx && hy > ly) {
            gr_draw_flat_rect(lx, ly, hx - lx, hy - ly, colour);
            return;
        }
    }
    if (!drop_a) flat_triangle(xs, ys, 0, 1, 2, 1, 2, 3, colour);
    if (!drop_b) flat_triangle(xs, ys, 2, 1, 3, 3, 2, 4, colour);
}

void gp0_exec_textured_quad(void) {
    if (native_wide_projective_draw()) return;
    static constexpr int kWords[4] = {1, 3, 5, 7}, kUv[4] = {2, 4, 6, 8};
    const uint32_t* w = cmd();
    take_texture_page(w[4]);
    int32_t xs[4], ys[4];
    decode(kWords, xs, ys);
    const bool drop_a = gpu_triangle_rejected(xs, ys, 0, 2), drop_b = gpu_triangle_rejected(xs, ys, 2, 3);
    if (drop_a && drop_b) return;
    int32_t anchor = 0;
    // Rescales x about the anchor before any other transform, and after the size verdicts, which
    // stay based on the raw positions.
    if (ws_tagged_anchor(&anchor)) {
        for (int32_t& x : xs) {
            // Rounds to nearest, halves away from zero, by adding half the divisor with the sign
            // of d before a truncating division. With 3/4 and anchor 100, x = 110 gives (30 + 2) /
            // 4 = 8, so 108, and x = 90 gives 92. The product is 64-bit so that it cannot
            // overflow.
            const int64_t d = int64_t(ws_xnum) * (x - anchor);
            const int64_t half = d < 0 ? -(ws_xden / 2) : ws_xden / 2;
            x = anchor + int32_t((d + half) / ws_xden);
        }
    }
    // Nine words make up this packet. Any revealed edge skips the three transforms below, so the
    // quadrilateral stays in place and the pieces fill the margin beside it.
    const int edges = ws_nw_reveal_edges(9);
    if (edges == 0) {
        ws_auto_ui_transform_quad(xs, ys);
        ws_nw_backdrop_stretch_quad(xs, ys);
        ws_nw_hud_shift_vertices(xs, 4);
    } else if (const int32_t m = wide_margin()) {
        // Revealed margins repeat the quadrilateral's first texel.
        int32_t dw, dh;
        display_size(&dw, &dh);
        Piece pieces[2];
        const int n = reveal_pieces(xs, ys, edges, m, dw, dh, pieces);
        const Texture t = texture_of(w[2], w[4]);
        const int u0 = uv_u(w[2]), v0 = uv_v(w[2]);
        for (int i = 0; i < n; ++i) {
            setup_textured_draw(w[0] & 0xFFFFFF, semi_bit(), raw_bit());
            gr_draw_textured_rect_scaled(pieces[i].x + g_gpu.draw_offset_x, pieces[i].y + g_gpu.draw_offset_y,
                                         pieces[i].w, pieces[i].h, u0, v0, u0, v0, t.clut_x, t.clut_y, t.page);
        }
    }
    add_offset<4>(xs, ys);
    if (outside_area<4>(xs, ys)) return;
    setup_textured_draw(w[0] & 0xFFFFFF, semi_bit(), raw_bit());
    const Texture t = texture_of(w[2], w[4]);
    const int u[4] = {uv_u(w[2]), uv_u(w[4]), uv_u(w[6]), uv_u(w[8])};
    const int v[4] = {uv_v(w[2]), uv_v(w[4]), uv_v(w[6]), uv_v(w[8])};
    // A rectangle also needs texture coordinates laid out along the same axes; a rotated or skewed
    // mapping has to go through the triangles.
    bool as_rect = z_rectangle(xs, ys) && u[0] == u[2] && u[1] == u[3] && v[0] == v[1] && v[2] == v[3];
    const uint32_t source = g_gpu.gp0_cmd_source_addr;
    // The rectangle calls take whole-pixel corners only, so precision data would be lost on them.
    // Looking it up needs the packet's address, hence the test for a known source.
    if (as_rect && (gte_geometry_correction_enabled() || s_texture_correction_enabled) && source != kNoSourceAddress) {
        int precise = 0;
        for (int i = 0; i < 4; ++i) {
            int32_t x, y;
            // Decodes the vertex again because xs and ys have been transformed by now, while the
            // probe is given the raw position. Vertex 2 is in word 5, so its address is source +
            // 20.
            parse_vertex(w[kWords[i]], &x, &y);
            precise += pgxp_probe_precise_vertex(source + 4 * uint32_t(kWords[i]), w[kWords[i]], x, y) == 2;
        }
        // Only four precise vertices switch to triangles; with one to three the rectangle is kept
        // and the case is merely noted.
        if (precise == 4) {
            pgxp_note_rect_bypass(1);
            as_rect = false;
        } else if (precise > 0) {
            pgxp_note_rect_bypass(0);
        }
    }
    const int32_t rw = std::abs(xs[1] - xs[0]), rh = std::abs(ys[2] - ys[0]);
    if (as_rect && rw > 0 && rh > 0) {
        // Mirrored sprites have their texture ends swapped to match the sorted position. With x
        // from 100 to 60 and u from 0 to 40, the left edge at 60 gets u 40 and the right edge gets
        // 0.
        const bool right = xs[1] > xs[0], down = ys[2] > ys[0];
        const int ul = right ? u[0] : u[1], ur = right ? u[1] : u[0];
        const int vt = down ? v[0] : v[2], vb = down ? v[2] : v[0];
        const int32_t x = std::min(xs[0], xs[1]), y = std::min(ys[0], ys[2]);
        // The unscaled call needs exactly one texel per pixel in increasing order: 16 pixels over
        // u 0 to 16 qualify, while u 0 to 15 or a mirrored range goes to the scaled call.
        if (ur - ul == rw && vb - vt == rh) gr_draw_textured_rect(x, y, rw, rh, ul, vt, t.clut_x, t.clut_y, t.page);
        else gr_draw_textured_rect_scaled(x, y, rw, rh, ul, vt, ur, vb, t.clut_x, t.clut_y, t.page);
        return;
    }
    // Reached by shapes that are not rectangles, by fully precise ones and by those of zero width
    // or height; the size verdicts from the raw vertices apply here.
    if (!drop_a) textured_triangle(xs, ys, kUv, t, 0, 1, 2, 1, 3, 5);
    if (!drop_b) textured_triangle(xs, ys, kUv, t, 2, 1, 3, 5, 3, 7);
}

}  // extern "C"
