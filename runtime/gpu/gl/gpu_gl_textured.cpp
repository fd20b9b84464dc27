// gpu_gl_textured.cpp — the OpenGL backend's textured primitives: textured and shaded textured
// triangles, sprites and scaled rectangles.
//
// After the software-copy decision every primitive becomes textured triangles with sampling limits
// (u min, v min, u max, v max, inclusive), a filter code and the texture page, CLUT and window in
// every vertex, appended to the textured batch. The textured program samples the console's pages
// straight from the 16-bit image of VRAM, so a change of page, CLUT or depth never breaks a batch;
// only GPU-drawn pixels about to be sampled are packed into that image first.
//
// The limits keep the GL sampler inside the texels the console's rasteriser reaches. Both sample a
// texel per pixel, but GL samples at pixel centres a fraction past the console's integer positions,
// so along an axis whose coordinate falls across the primitive every texel coordinate is raised by
// one and the limits move with it; the texel reached only at an exclusive edge is left out.
#include <algorithm>

#include "runtime/gpu/gl/gl_batch_policy.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/mod_slots.h"
#include "runtime/mods/mod_texture.h"

namespace gpu_gl {
namespace {

int s_prim_rect = 0;  // 1 while a rectangle is converted

// One axis of the limits: a span inside one 256-texel block keeps its bounds, one crossing a block
// boundary opens to the whole page.
void page_rule(int lo, int hi, int* out_lo, int* out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 255;
        *out_hi = hi & 255;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

// Limits of a triangle from its own coordinates; an axis mapped in reverse has its coordinates
// raised by one (t[] is adjusted in place).
void triangle_limits(const int* x, const int* y, int* u, int* v, int limits[4]) {
    int* axis[2] = {u, v};
    const int64_t area = (int64_t{x[1]} - x[0]) * (int64_t{y[2]} - y[0]) - (int64_t{x[2]} - x[0]) * (int64_t{y[1]} - y[0]);
    for (int k = 0; k < 2; ++k) {
        int* t = axis[k];
        int lo = std::min({t[0], t[1], t[2]}), hi = std::max({t[0], t[1], t[2]});
        if (!g_gl.pq_valid && area != 0) {
            const int64_t tx = int64_t{t[0]} * (y[1] - y[2]) + int64_t{t[1]} * (y[2] - y[0]) + int64_t{t[2]} * (y[0] - y[1]);
            const int64_t ty = int64_t{t[0]} * (x[2] - x[1]) + int64_t{t[1]} * (x[0] - x[2]) + int64_t{t[2]} * (x[1] - x[0]);
            if ((tx != 0) != (ty != 0)) {
                const int64_t g = (tx != 0 ? tx : ty) * (area < 0 ? -1 : 1);
                if (g > 0 && lo < hi) {
                    --hi;
                } else if (g < 0) {
                    if (lo < hi) ++lo;
                    for (int i = 0; i < 3; ++i) ++t[i];
                }
            }
        }
        page_rule(lo, hi, &limits[k], &limits[k + 2]);
    }
}

// The filter code of the primitive: the chosen filter only with PGXP data (the stable filter needs
// it), nearest otherwise.
int filter_code(bool pgxp_info) {
    if (pgxp_info) return g_gl.tex_filter | (s_tex_lod ? 16 : 0);
    return g_gl.tex_filter == 2 ? 0 : g_gl.tex_filter;
}

// The depth code a textured vertex carries in its fourth colour float.
float tex_depth_code(bool pgxp, float sz) {
    if (!pgxp || !(sz > 0.0f)) return 1.0f;
    const int cp = s_pgxp_cpersp ? 1 : 0;
    if (sz <= 65535.0f) return -(sz + 65536.0f * float(cp));
    return float_of_bits(depth_far_bits(sz) | uint32_t(cp) << 1);
}

struct TexturedTri {
    int x[3], y[3], u[3], v[3];
    float colour[9];  // r, g, b per vertex, 0..1 (128/255 neutral)
    uint16_t tpage, clut_x, clut_y;
    int raw, semi;
    const int* limits;  // given by rectangles; triangles compute their own
    const int* rgb = nullptr;  // the 24-bit vertex colours of a shaded triangle
};

// Whether a triangle takes rows (see gpu_gl_raster_setup.cpp), so that its texel coordinates, and
// its vertex colours when shaded and modulated, step as the software copy steps them: one on the
// console's grid sampled nearest from its own page coordinates. Rectangles (whose mapping GL
// already meets), precise positions, perspective or projected coordinates, filters and the
// native-wide surface are left to GL's interpolation.
bool takes_rows(bool precise, bool projected, int filter) {
    return !s_prim_rect && !precise && !projected && !g_gl.pq_valid && filter == 0 && !g_wide_cur;
}

// The rasteriser's view of the triangle's attributes, before the limits raise a reversed axis.
struct RowAttrs {
    float a[5][3];
    int attrs;
    explicit RowAttrs(const TexturedTri& t) {
        for (int i = 0; i < 3; ++i) {
            // Held where the rasteriser's float arithmetic stays exact, as it holds them.
            a[0][i] = float(std::clamp(t.u[i], -(1 << 20), 1 << 20));
            a[1][i] = float(std::clamp(t.v[i], -(1 << 20), 1 << 20));
            for (int k = 0; k < 3; ++k) a[2 + k][i] = t.rgb ? float((t.rgb[i] >> (8 * k + 3)) & 31) : 0.0f;
        }
        attrs = t.rgb && !t.raw ? 5 : 2;
    }
};

void textured_triangle(TexturedTri t) {
    const bool dither = s_dither_mode && g_gl.dither_bit && !t.raw && !s_prim_rect;
    const bool pgxp_info = s_prim_rect ? (g_gl.projected_uv_valid && (g_gl.pc_valid || g_gl.pq_valid)) : (g_gl.pc_valid || g_gl.pq_valid);
    // A mod's texture bank is sampled nearest; it stands in for the page, so no replacement applies.
    const GLuint bank = s_selected_bank_tex;
    const int bank_live_clut = bank ? s_selected_bank_live_clut : 0;
    const int filter = bank ? 0 : filter_code(pgxp_info);
    const bool precise = !s_prim_rect && g_gl.pc_valid;
    const bool projected = !s_prim_rect ? g_gl.projected_uv_valid != 0 : false;
    const bool with_rows = takes_rows(precise, projected, filter);
    const RowAttrs row_attrs(t);
    int limits[4];
    if (t.limits) std::copy(t.limits, t.limits + 4, limits);
    else triangle_limits(t.x, t.y, t.u, t.v, limits);
    ++s_scene_prims_tex;
    const int page_x = (t.tpage & 0xF) * 64, page_y = ((t.tpage >> 4) & 1) * 256;
    const int depth = std::min((t.tpage >> 7) & 3, 2);
    if (s_raster_ok) flush_uploads_if_any();
    if (s_pack_dirty.valid && (!bank || bank_live_clut))
        flush_pack_if_sampling(bank ? -1 : page_x, page_y, depth, t.clut_x, t.clut_y);
    const HdDraw hd = s_hd_native_authority && !bank ? hd_draw_lookup(t.tpage, t.clut_x, t.clut_y, limits, t.semi)
                                                     : HdDraw{0, 0, {0, 0, 0, 0}};

    ++s_scene_prims;
    note_primitive_box(std::min({t.x[0], t.x[1], t.x[2]}), std::min({t.y[0], t.y[1], t.y[2]}),
                       std::max({t.x[0], t.x[1], t.x[2]}) + (precise ? 1 : 0),
                       std::max({t.y[0], t.y[1], t.y[2]}) + (precise ? 1 : 0));
    flush_flat_if_any(kSiteFlatBeforeTex);

    const int bank_batchable = g_psx_mod_gpu_hooks.texture_bank_batchable
                                   ? g_psx_mod_gpu_hooks.texture_bank_batchable(bank != 0, g_gl.mask_check, t.semi)
                                   : 0;
    const int64_t policy = gl_batch_classify(t.semi, g_gl.mask_check, bank_batchable);
    const bool pgxp = precise && g_gl.pz_valid;
    const int depth_mode = precise ? pgxp_tri_depth_mode(t.semi) : 0;
    if (depth_mode) depth_before_tri();
    const TexKey key{batch_class_of(policy), {g_gl.tw_mask_x, g_gl.tw_mask_y, g_gl.tw_off_x, g_gl.tw_off_y}, g_gl.mask_set,
                     s_bcls_on && pgxp ? 1 : 0, int(bank), int(hd.tex), bank_live_clut, filter, depth_mode,
                     g_wide_cur ? bd_prim_gate(t.x, 1) : 0};
    const float twin = float(g_gl.tw_mask_x | g_gl.tw_mask_y << 5 | g_gl.tw_off_x << 10 | g_gl.tw_off_y << 15);
    const float semi_code = float((t.semi < 0 ? 0 : t.semi + 1) + (dither ? 8 : 0));
    TexVertex vert[3];
    for (int i = 0; i < 3; ++i) {
        TexVertex& o = vert[i];
        o = TexVertex{};
        o.x = precise ? g_gl.pc_x[i] : float(t.x[i]);
        o.y = precise ? g_gl.pc_y[i] : float(t.y[i]);
        o.u = projected ? g_gl.projected_u[i] : float(t.u[i]);
        o.v = projected ? g_gl.projected_v[i] : float(t.v[i]);
        o.r = t.colour[3 * i];
        o.g = t.colour[3 * i + 1];
        o.b = t.colour[3 * i + 2];
        o.a = tex_depth_code(pgxp, g_gl.pz[i]);
        o.tpage_x = float(page_x);
        o.tpage_y = float(page_y);
        o.clut_x = float(t.clut_x);
        o.clut_y = float(t.clut_y);
        o.depth = float(depth);
        o.raw = float(t.raw ? 1 : 0);
        for (int k = 0; k < 4; ++k) o.limits[k] = float(limits[k]);
        o.semi = semi_code;
        o.q = !s_prim_rect && g_gl.pq_valid ? g_gl.pq[i] : 0.0f;
        o.twin = twin;
        for (int k = 0; k < 4; ++k) o.hd_source[k] = hd.source[k];
        o.hd_mode = float(hd.tex ? hd.kind : 0);
        o.filter = float(filter);
    }
    float px[3], py[3], sz[3];
    for (int i = 0; i < 3; ++i) {
        px[i] = vert[i].x;
        py[i] = vert[i].y;
        sz[i] = g_gl.pz[i];
    }
    // Depth-tested triangles are widened over the cracks between neighbours when seams are on; the
    // texel coordinates follow perspective through (u q, v q, q), which is affine on screen.
    if (depth_mode) {
        float uvq[9];
        for (int i = 0; i < 3; ++i) {
            const float q = vert[i].q > 0.0f ? vert[i].q : 1.0f;
            uvq[3 * i] = vert[i].u * q;
            uvq[3 * i + 1] = vert[i].v * q;
            uvq[3 * i + 2] = q;
        }
        if (seam_apply(px, py, &vert[0].r, int(sizeof(TexVertex) / sizeof(float)), uvq, sz)) {
            for (int i = 0; i < 3; ++i) {
                TexVertex& o = vert[i];
                o.x = px[i];
                o.y = py[i];
                const float q = uvq[3 * i + 2];
                o.u = q != 0.0f ? uvq[3 * i] / q : o.u;
                o.v = q != 0.0f ? uvq[3 * i + 1] / q : o.v;
                if (o.q > 0.0f) o.q = q;
                o.a = tex_depth_code(pgxp, sz[i]);
            }
        }
    }
    const TexRowsSource rows{t.x, t.y, {row_attrs.a[0], row_attrs.a[1], row_attrs.a[2], row_attrs.a[3], row_attrs.a[4]},
                             row_attrs.attrs, std::max(g_gl.area_y1, 0), std::min(g_gl.area_y2 + 1, kVramH)};
    tex_batch_add(key, batch_flush_after(policy), vert, with_rows ? &rows : nullptr);
    pgxp_tri_log_write('T', depth_mode, t.semi, px, py, sz);
}

void modulation_colour(float* colour) {
    for (int i = 0; i < 3; ++i) {
        colour[3 * i] = float(g_gl.mod_r) / 255.0f;
        colour[3 * i + 1] = float(g_gl.mod_g) / 255.0f;
        colour[3 * i + 2] = float(g_gl.mod_b) / 255.0f;
    }
}

// One axis of a rectangle's limits from its two texel coordinates; a mirrored axis has both raised
// by one.
void rect_axis(int* t0, int* t1, int* lo_out, int* hi_out) {
    int lo = std::min(*t0, *t1), hi = std::max(*t0, *t1);
    const int d = *t1 - *t0;
    if (d > 0 && lo < hi) --hi;
    else if (d < 0 && lo < hi) ++lo;
    page_rule(lo, hi, lo_out, hi_out);
    if (*t0 > *t1) {
        ++*t0;
        ++*t1;
    }
}

void textured_rect(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x, uint16_t clut_y,
                   uint16_t tpage) {
    if (w <= 0 || h <= 0) return;
    int limits[4];
    rect_axis(&u0, &u1, &limits[0], &limits[2]);
    rect_axis(&v0, &v1, &limits[1], &limits[3]);
    s_prim_rect = 1;
    TexturedTri t{{x, x + w, x}, {y, y, y + h}, {u0, u1, u0}, {v0, v0, v1}, {}, tpage, clut_x, clut_y, g_gl.mod_raw,
                  current_semi(), limits};
    modulation_colour(t.colour);
    textured_triangle(t);
    TexturedTri b = t;
    const int bx[3] = {x + w, x, x + w}, by[3] = {y, y + h, y + h}, bu[3] = {u1, u0, u1}, bv[3] = {v0, v1, v1};
    std::copy(bx, bx + 3, b.x);
    std::copy(by, by + 3, b.y);
    std::copy(bu, bu + 3, b.u);
    std::copy(bv, bv + 3, b.v);
    textured_triangle(b);
    s_prim_rect = 0;
}

// The software-first rule of textured primitives: in HD texture mode the GPU draws first and the
// software copy after it, otherwise the software copy first.
template <class Software, class Gpu>
void route_textured(Software&& software, Gpu&& gpu) {
    if (s_raster_ok) depth24_upload_policy();
    const bool sw = software_half_wanted();
    if (sw && !s_hd_native_authority) run_software_half(software);
    if (s_raster_ok) gpu();
    if (sw && s_hd_native_authority) run_software_half(software);
}

}  // namespace

void gpu_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], const float colour[9],
                           uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int limits[4]) {
    TexturedTri t{{x[0], x[1], x[2]}, {y[0], y[1], y[2]}, {u[0], u[1], u[2]}, {v[0], v[1], v[2]}, {}, tpage, clut_x,
                  clut_y, raw, semi, limits};
    std::copy(colour, colour + 9, t.colour);
    textured_triangle(t);
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void glb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2,
                                int u2, int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    route_textured([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage); },
                   [&] {
                       TexturedTri t{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {}, tpage, clut_x,
                                     clut_y, g_gl.mod_raw, current_semi(), nullptr};
                       modulation_colour(t.colour);
                       textured_triangle(t);
                   });
    clear_triangle_attachments();
}

void glb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int c0, int x1, int y1, int u1, int v1,
                                       int c1, int x2, int y2, int u2, int v2, int c2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw) {
    route_textured(
        [&] {
            sw_draw_shaded_textured_triangle(x0, y0, u0, v0, c0, x1, y1, u1, v1, c1, x2, y2, u2, v2, c2, clut_x,
                                             clut_y, tpage, raw);
        },
        [&] {
            TexturedTri t{{x0, x1, x2}, {y0, y1, y2}, {u0, u1, u2}, {v0, v1, v2}, {}, tpage, clut_x, clut_y, raw,
                          current_semi(), nullptr};
            const int c[3] = {c0, c1, c2};
            t.rgb = c;
            for (int i = 0; i < 3; ++i)
                for (int k = 0; k < 3; ++k) t.colour[3 * i + k] = float((c[i] >> (8 * k)) & 0xFF) / 255.0f;
            textured_triangle(t);
        });
    clear_triangle_attachments();
}

void glb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t tpage) {
    route_textured([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage); },
                   [&] { textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage); });
}

void glb_draw_textured_rect_scaled(int x, int y, int w, int h, int u0, int v0, int u1, int v1, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage) {
    route_textured([&] { sw_draw_textured_rect_scaled(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage); },
                   [&] { textured_rect(x, y, w, h, u0, v0, u1, v1, clut_x, clut_y, tpage); });
}

}  // extern "C"
