// gpu_gl_prims.cpp — the OpenGL backend's untextured primitives: flat and Gouraud triangles, flat
// rectangles, lines and shaded lines.
//
// Each first lets the software rasteriser draw the primitive into the CPU copy when that copy must
// stay exact (dual raster, HD texture mode, 24-bit display, or no GPU pipeline), then turns it into
// GeoVertex records for the flat batch. Triangles and rectangles are always batched; lines are
// batched as GL lines while a native-wide surface is bound, as quads above scale 1, and
// otherwise drawn at once as their quad; a quad keeps only the pixels the console's line stepping
// visits. GL rasterisation of triangle edges (pixel centres against vertices shifted by 0.484375)
// need not match the software rasteriser pixel for pixel; axis-aligned edges do.
#include <algorithm>
#include <cmath>

#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

void note_primitive_box(int x0, int y0, int x1, int y1) {
    x0 = std::max(x0, g_gl.area_x1);
    y0 = std::max(y0, g_gl.area_y1);
    x1 = std::min(x1, g_gl.area_x2);
    y1 = std::min(y1, g_gl.area_y2);
    const int cx0 = std::max(x0, 0), cy0 = std::max(y0, 0);
    const int cx1 = std::min(x1, kVramW - 1), cy1 = std::min(y1, kVramH - 1);
    if (cx0 <= cx1 && cy0 <= cy1) {
        rect_add(&s_pack_dirty, cx0, cy0, cx1, cy1);
        stencil_stale_add(cx0, cy0, cx1, cy1);
        // Nothing outside the box was drawn: an empty box leaves the CPU copy clean.
        if (!cpu_authoritative()) {
            rect_add(&s_cpu_dirty, cx0, cy0, cx1, cy1);
            s_gpu_dirty = 1;
        }
    }
    coh_record(kCohDraw, x0, y0, x1, y1);
}

namespace {

int s_prim_shaded = 0;  // 1 while a Gouraud triangle or shaded line is converted

constexpr float kDitherCode = 262144.0f;  // 2 x 131072: the geometry program's dither flag

float channel8(int c5) { return float(c5 << 3) / 255.0f; }

// The alpha code word of a GeoVertex: mask bit, dither flag, and the vertex's PGXP depth when the
// triangle carries precise positions and depths.
float geo_alpha(int mask, bool dither, bool pgxp, float sz) {
    const float base = (dither ? kDitherCode : 0.0f) + float(mask);
    if (!pgxp || !(sz > 0.0f)) return base;
    const int cp = s_pgxp_cpersp ? 1 : 0;
    if (sz <= 65535.0f) return base + 2.0f * (std::floor(sz) + 65536.0f * float(cp));
    const uint32_t bits = depth_far_bits(sz) | uint32_t(mask) | uint32_t(cp) << 1 | (dither ? 4u : 0u);
    return -float_of_bits(bits);
}

GeoVertex geo_vertex(float x, float y, uint16_t c, float a) {
    return GeoVertex{x, y, channel8(c & 0x1F), channel8((c >> 5) & 0x1F), channel8((c >> 10) & 0x1F), a};
}

bool dither_shaded() { return s_dither_mode && g_gl.dither_bit && s_prim_shaded; }

// The part of every primitive before its vertices: the textured batch drawn, CPU writes uploaded,
// the primitive counted and its box noted.
void begin_primitive(int x0, int y0, int x1, int y1) {
    flush_tex_if_any(kSiteTexBeforeFlat);
    if (s_raster_ok) flush_uploads_if_any();
    ++s_scene_prims;
    ++s_bdg_prims;
    note_primitive_box(x0, y0, x1, y1);
}

void geometry_triangle(const int* x, const int* y, const uint16_t* c, int semi, bool pgxp_positions) {
    int x1 = std::max({x[0], x[1], x[2]}), y1 = std::max({y[0], y[1], y[2]});
    if (pgxp_positions) {
        ++x1;
        ++y1;
    }
    begin_primitive(std::min({x[0], x[1], x[2]}), std::min({y[0], y[1], y[2]}), x1, y1);
    const bool pgxp = pgxp_positions && g_gl.pz_valid;
    const int depth = pgxp_positions ? pgxp_tri_depth_mode(semi) : 0;
    if (depth) depth_before_tri();
    const FlatKey key{GL_TRIANGLES, semi, g_gl.mask_set, g_wide_cur ? bd_prim_gate(x, 0) : 0, depth,
                      s_bcls_on && pgxp ? 1 : 0};
    GeoVertex v[3];
    float px[3], py[3], sz[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = pgxp_positions ? g_gl.pc_x[i] : float(x[i]);
        py[i] = pgxp_positions ? g_gl.pc_y[i] : float(y[i]);
        sz[i] = g_gl.pz[i];
        v[i] = geo_vertex(px[i], py[i], c[i], geo_alpha(g_gl.mask_set, dither_shaded(), pgxp, sz[i]));
    }
    // Depth-tested triangles are widened over the cracks between neighbours when seams are on.
    if (depth && seam_apply(px, py, &v[0].r, 6, nullptr, sz)) {
        for (int i = 0; i < 3; ++i) {
            v[i].x = px[i];
            v[i].y = py[i];
            v[i].a = geo_alpha(g_gl.mask_set, dither_shaded(), pgxp, sz[i]);
        }
    }
    // A Gouraud triangle on the console's grid takes the software rasteriser's colours (a flat one
    // has nothing to step; precise positions and the wide surface map vertices the record does not).
    TriRecord rec;
    const bool with_record = s_prim_shaded && !pgxp_positions && !g_wide_cur;
    if (with_record) {
        const int attr[3] = {c[0] & 0x7FFF, c[1] & 0x7FFF, c[2] & 0x7FFF};
        tri_record_make(x, y, attr, &rec);
    }
    flat_batch_add(key, true, v, 3, kSiteTriKey, kSiteTriFull, with_record ? &rec : nullptr);
    pgxp_tri_log_write('G', depth, semi, px, py, sz);
}

// A line of two GeoVertex as the quad that covers what the console's line stepping reaches, the
// fragment stage keeping only those pixels (see line_record).
void line_to_quad(const GeoVertex* line, GeoVertex* out) {
    float xy[6][2];
    int end[6];
    gpu_sw::line_cover_quad(line[0].x, line[0].y, line[1].x, line[1].y, xy, end);
    for (int i = 0; i < 6; ++i) {
        out[i] = line[end[i]];
        out[i].x = xy[i][0];
        out[i].y = xy[i][1];
    }
}

// The record of a line for the geometry program, the same for both triangles of its quad; the
// fragment stage keeps the pixels the console's line stepping visits and gives them its colours.
void line_record(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, TriRecord* rec) {
    gpu_sw::line_record_make(x0, y0, c0, x1, y1, c1, rec);
    rec[1] = rec[0];
}

// A line at scale 1 without a native-wide surface, drawn at once as its quad.
void draw_line_now(const GeoVertex* quad, const TriRecord* rec, int semi) {
    flush_flat_if_any(kSiteLineNow);
    hr_begin(1);
    if (semi < 0) glcap_disable(GL_BLEND);
    else apply_psx_blend(semi);
    mask_stencil_ex(g_gl.mask_set, g_gl.mask_check);
    p_glUseProgram(s_geo_rec_prog);
    tri_records_bind(rec, 2);
    p_glUniform1i(s_geo_rec_uExact, 1);
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(6 * sizeof(GeoVertex)), quad, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    glow_mark_pass(0, semi, g_gl.mask_set, g_gl.mask_check, [] { glDrawArrays(GL_TRIANGLES, 0, 6); });
    // The native-wide replay of the line follows here once it exists.
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    hr_end();
}

void geometry_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int semi) {
    begin_primitive(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
    const float a = geo_alpha(g_gl.mask_set, dither_shaded(), false, 0.0f);
    const GeoVertex line[2] = {geo_vertex(float(x0), float(y0), c0, a), geo_vertex(float(x1), float(y1), c1, a)};
    // With a native-wide surface selected at scale 1 lines are GL lines (there the VRAM target's
    // lines are GL's too); above it VRAM keeps the stepped quads and only the surface's replay draws
    // GL lines: the quads' records name VRAM pixels, which the surface's shifted columns are not.
    if (g_wide_cur && s_out_scale <= 1) {
        flat_batch_add(FlatKey{GL_LINES, semi, g_gl.mask_set, 0, 0, 0}, false, line, 2, kSiteLinesKey, kSiteLinesFull);
        return;
    }
    GeoVertex quad[6];
    line_to_quad(line, quad);
    TriRecord rec[2];
    line_record(x0, y0, c0, x1, y1, c1, rec);
    if (s_out_scale > 1) {
        flat_batch_add(FlatKey{GL_TRIANGLES, semi, g_gl.mask_set, 0, 0, 0}, false, quad, 6, kSiteLineQuadKey,
                       kSiteLineQuadFull, rec);
        if (g_wide_cur) flat_batch_note_line(line);
    } else
        draw_line_now(quad, rec, semi);
}

}  // namespace

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void glb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    if (route_vram_write([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); }).gpu) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        const uint16_t c[3] = {colour, colour, colour};
        geometry_triangle(x, y, c, current_semi(), g_gl.pc_valid != 0);
    }
    clear_triangle_attachments();
}

void glb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    if (route_vram_write([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); }).gpu) {
        const int x[3] = {x0, x1, x2}, y[3] = {y0, y1, y2};
        const uint16_t c[3] = {c0, c1, c2};
        s_prim_shaded = 1;
        geometry_triangle(x, y, c, current_semi(), g_gl.pc_valid != 0);
        s_prim_shaded = 0;
    }
    clear_triangle_attachments();
}

void glb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    if (!route_vram_write([&] { sw_draw_flat_rect(x, y, w, h, colour); }).gpu) return;
    if (w <= 0 || h <= 0) return;
    // A rectangle across the whole 4:3 view of a bound native-wide surface (a full-screen clear, as
    // games draw them) fills the whole wide surface rows, margins included: it is drawn into VRAM
    // alone, then across the surface.
    const int inner = g_wide_w - 2 * g_wide_off;
    const bool full_width = g_wide_cur && x <= g_wide_cur_base && inner > 0 && x + w - g_wide_cur_base >= inner;
    if (full_width) {
        if (flat_batch_holds_lines()) flush_flat_if_any(4924);
        flush_flat_if_any(5168);
        flush_tex_if_any(5169);
        s_wide_suppress = 1;
    }
    const int semi = current_semi();
    const uint16_t c[3] = {colour, colour, colour};
    const int xa[3] = {x, x + w, x}, ya[3] = {y, y, y + h};
    const int xb[3] = {x + w, x, x + w}, yb[3] = {y, y + h, y + h};
    geometry_triangle(xa, ya, c, semi, false);
    geometry_triangle(xb, yb, c, semi, false);
    if (!full_width) return;
    flush_flat_if_any(5177);
    hiw_flush_if_any();  // the replays queued for the surface go first
    s_wide_suppress = 0;
    if (s_ws_ablate == 1) return;
    wide_stencil_ready();
    if (!g_gl.mask_check) wst_add(wide_slot_of(g_wide_cur), 0, y, g_wide_w, y + h);
    hr_begin(0);
    gl_perf_mirror_begin();
    const int s = s_out_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, s * g_wide_w, s * kVramH);
    wide_band_scissor_x(0, g_wide_w);
    if (semi < 0) glcap_disable(GL_BLEND);
    else apply_psx_blend(semi);
    mask_stencil_ex(g_gl.mask_set, g_gl.mask_check);
    p_glUseProgram(s_geo_prog);
    if (s_hiw) p_glUniform1f(s_geo_uShift, s_shift_hi);  // the surface's scale, not VRAM's 1x
    p_glUniform1f(s_geo_uXoff, 0.0f);
    p_glUniform1f(s_geo_uXhalf, float(g_wide_w) * 0.5f);
    p_glUniform1i(s_geo_uExact, 0);
    const float a = geo_alpha(g_gl.mask_set, false, false, 0.0f), fw = float(g_wide_w), y0 = float(y), y1 = float(y + h);
    const GeoVertex quad[6] = {geo_vertex(0, y0, colour, a),  geo_vertex(fw, y0, colour, a), geo_vertex(0, y1, colour, a),
                               geo_vertex(fw, y0, colour, a), geo_vertex(0, y1, colour, a),  geo_vertex(fw, y1, colour, a)};
    p_glBindVertexArray(s_geo_vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(sizeof quad), quad, GL_STREAM_DRAW);
    glDrawArrays(GL_TRIANGLES, 0, 6);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
    p_glUniform1f(s_geo_uXoff, 0.0f);
    p_glUniform1f(s_geo_uXhalf, 512.0f);
    if (s_hiw) p_glUniform1f(s_geo_uShift, s_shift_hr);
    gl_perf_mirror_end();
    hr_end();
}

void glb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    if (route_vram_write([&] { sw_draw_line(x0, y0, x1, y1, colour); }).gpu)
        geometry_line(x0, y0, colour, x1, y1, colour, current_semi());
}

void glb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    if (route_vram_write([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); }).gpu) {
        s_prim_shaded = 1;
        geometry_line(x0, y0, c0, x1, y1, c1, current_semi());
        s_prim_shaded = 0;
    }
}

}  // extern "C"
