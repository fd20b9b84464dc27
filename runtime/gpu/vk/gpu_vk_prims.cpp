// gpu_vk_prims.cpp — the nine drawing slots of the Vulkan backend: flat and Gouraud triangles, flat
// rectangles and lines into the geometry batch; textured and shaded textured triangles and both
// kinds of textured rectangle into the textured batch.
//
// Before a textured primitive is admitted, the raw image (which the fragment shader samples) must
// hold everything the primitive can read: when its texture page or CLUT row overlaps what the GPU
// drew since the last pack, the textured batch is flushed and the pack runs. Each textured
// triangle also gets a texel clamp window and, for mappings that run backwards along one screen
// axis, texture coordinates one higher, so that the GPU's interpolated sample of each pixel falls
// in the texel the console would fetch.
//
// Gouraud triangles, lines and textured triangles on the console's grid carry the software
// rasteriser's own set-up (gpu_sw_row_setup.h), from which the shaders take its colours, line pixels
// and texels.
//
// Under the 24-bit policy (the CPU VRAM authoritative) every primitive is drawn first into the CPU
// VRAM by the software rasteriser, point-sampled with integer vertices; otherwise the CPU VRAM gets
// the GPU's drawing through the next read-back.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/vk/gpu_vk_internal.h"
#include "runtime/gpu/vk/gpu_vk_mask_cells.h"

namespace gpu_vk {

namespace {

// --- Common start and colours --------------------------------------------------------------------

// The 24-bit policy step every drawing slot starts with, and under the policy the software
// rasteriser's drawing of the same primitive into the CPU VRAM.
template <class Draw>
void cpu_first(Draw&& draw) {
    if (s_ctx_ok) vkb_depth24_upload_policy();
    if (!s_depth24_skip_up) return;
    flush_cpu_upload();
    const int saved = sw_faithful_authority();
    sw_set_faithful_authority(1);
    draw();
    sw_set_faithful_authority(saved);
}

struct Rgb {
    float r, g, b;
};

// Bit 15 is ignored: the written mask bit comes from the batch. A 5-bit channel c is c * 8 / 255, the
// value an upload gives the same word (c << 3), so that blending a drawn colour with an uploaded one
// adds and halves multiples of 8 and packs back to the console's 5-bit result.
float unorm5(int c) { return float(c & 31) * 8.0f / 255.0f; }
Rgb rgb15(uint16_t c) { return {unorm5(c), unorm5(c >> 5), unorm5(c >> 10)}; }
Rgb rgb24(int c) { return {float(c & 255) / 255.0f, float((c >> 8) & 255) / 255.0f, float((c >> 16) & 255) / 255.0f}; }
Rgb modulation() { return {float(g_vk.mod_r) / 255.0f, float(g_vk.mod_g) / 255.0f, float(g_vk.mod_b) / 255.0f}; }

VkGeoVertex geo_vertex(float x, float y, Rgb c) { return {x, y, c.r, c.g, c.b, 0.0f}; }

void clear_per_triangle_state() { g_vk.pc_valid = g_vk.pq_valid = 0; }

// --- Untextured ----------------------------------------------------------------------------------

// shaded: the 15-bit vertex colours, for the rasteriser's colour steps (null: flat). Precise
// positions map vertices the record does not.
void untextured_triangle(const int xs[3], const int ys[3], const Rgb colours[3], const uint16_t* shaded) {
    geo_admit();
    if (s_ready) {
        VkGeoVertex v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = geo_vertex(g_vk.pc_valid ? g_vk.pc_x[i] : float(xs[i]), g_vk.pc_valid ? g_vk.pc_y[i] : float(ys[i]), colours[i]);
        gpu_sw::TriRecord rec;
        const bool with_record = shaded && !g_vk.pc_valid;
        if (with_record) {
            const int attr[3] = {shaded[0] & 0x7FFF, shaded[1] & 0x7FFF, shaded[2] & 0x7FFF};
            gpu_sw::tri_record_make(xs, ys, attr, &rec);
        }
        geo_triangle(v, with_record ? &rec : nullptr);
    }
    clear_per_triangle_state();
}

// A line as the quad that covers what the console's line stepping reaches, with the record that
// keeps only those pixels and gives them its colours (on a native-wide surface as well).
void line_quad(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    geo_room(6);
    if (!s_ready) return;
    float xy[6][2];
    int end[6];
    gpu_sw::line_cover_quad(float(x0), float(y0), float(x1), float(y1), xy, end);
    gpu_sw::TriRecord rec;
    gpu_sw::line_record_make(x0, y0, c0, x1, y1, c1, &rec);
    const Rgb ends[2] = {rgb15(c0), rgb15(c1)};
    for (int t = 0; t < 2; ++t) {
        VkGeoVertex v[3];
        for (int i = 0; i < 3; ++i)
            v[i] = geo_vertex(xy[3 * t + i][0], xy[3 * t + i][1], ends[end[3 * t + i]]);
        geo_triangle(v, &rec);
    }
}

void untextured_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    geo_admit();
    line_quad(x0, y0, c0, x1, y1, c1);
}

// --- Textured ------------------------------------------------------------------------------------

struct TexSource {
    int page_x, page_y, depth;  // depth 0 four-bit, 1 eight-bit, 2 fifteen-bit
    int clut_x, clut_y;
};

TexSource decode(uint16_t tpage, uint16_t clut_x, uint16_t clut_y) {
    const int d = (tpage >> 7) & 3;
    return {(tpage & 0xF) * 64, (tpage & 0x10) ? 256 : 0, d == 3 ? 2 : d, clut_x, clut_y};
}

// Columns a .. a + n - 1 (wrapping at the VRAM's right edge, as the shader's fetches do) against
// the inclusive columns x0 .. x1.
bool columns_meet(int a, int n, int x0, int x1) {
    a &= kVramW - 1;
    if (a + n > x0 && a <= x1) return true;
    return a + n > kVramW && a + n - kVramW > x0;
}

// Whether a primitive of this source can read a word of the rectangle: its page, and for indexed
// depths its CLUT row.
bool reads_from(const TexSource& t, const VkRect& r) {
    const int page_w = t.depth == 0 ? 64 : t.depth == 1 ? 128 : 256;
    if (columns_meet(t.page_x, page_w, r.x0, r.x1) && t.page_y + 255 >= r.y0 && t.page_y <= r.y1) return true;
    if (t.depth == 2) return false;
    const int clut_y = t.clut_y & (kVramH - 1);
    return columns_meet(t.clut_x, t.depth == 0 ? 16 : 256, r.x0, r.x1) && clut_y >= r.y0 && clut_y <= r.y1;
}

// Whether a texel of this source may have bit 15: for indexed depths the bit comes from the CLUT
// entries (16 or 256 words of the CLUT row), for 15-bit texels from the page.
bool texels_may_hold_mask(const TexSource& t) {
    if (t.depth == 2) return mask_cells_any(s_mask_cells, t.page_x, 256, t.page_y, t.page_y + 255);
    const int clut_y = t.clut_y & (kVramH - 1);
    return mask_cells_any(s_mask_cells, t.clut_x, t.depth == 0 ? 16 : 256, clut_y, clut_y);
}

// The clamp window of one axis from its inclusive texel limits: within one 256-texel span the
// limits themselves, otherwise the whole span.
void axis_window(int lo, int hi, int* out_lo, int* out_hi) {
    if ((lo >> 8) == (hi >> 8)) {
        *out_lo = lo & 0xFF;
        *out_hi = hi & 0xFF;
    } else {
        *out_lo = 0;
        *out_hi = 255;
    }
}

int sign_of(int64_t v) { return (v > 0) - (v < 0); }

// The sign of a texture axis's gradient along the one screen axis it follows (0 when it follows
// both or neither), and the limits narrowed by the texel the exclusive edge never reaches.
int narrow(int64_t gx, int64_t gy, int64_t area, int* lo, int* hi) {
    if ((gx != 0) == (gy != 0)) return 0;
    const int k = sign_of(gx != 0 ? gx : gy) * sign_of(area);
    if (*lo < *hi) {
        if (k > 0) --*hi;
        else if (k < 0) ++*lo;
    }
    return k;
}

// The clamp window {u min, v min, u max, v max} of a textured triangle, and the coordinate
// correction: a mapping that runs backwards along its screen axis gets every coordinate one higher.
// Perspective-corrected triangles keep the plain limits.
void triangle_window(const int xs[3], const int ys[3], int us[3], int vs[3], bool perspective, int window[4]) {
    int umin = std::min({us[0], us[1], us[2]}), umax = std::max({us[0], us[1], us[2]});
    int vmin = std::min({vs[0], vs[1], vs[2]}), vmax = std::max({vs[0], vs[1], vs[2]});
    const int64_t x0 = xs[0], x1 = xs[1], x2 = xs[2], y0 = ys[0], y1 = ys[1], y2 = ys[2];
    const int64_t area = (y2 - y0) * (x1 - x0) - (x2 - x0) * (y1 - y0);
    int ku = 0, kv = 0;
    if (!perspective && area != 0) {
        auto gx = [&](const int* a) { return a[0] * (y1 - y2) + a[1] * (y2 - y0) + a[2] * (y0 - y1); };
        auto gy = [&](const int* a) { return a[0] * (x2 - x1) + a[1] * (x0 - x2) + a[2] * (x1 - x0); };
        ku = narrow(gx(us), gy(us), area, &umin, &umax);
        kv = narrow(gx(vs), gy(vs), area, &vmin, &vmax);
    }
    axis_window(umin, umax, &window[0], &window[2]);
    axis_window(vmin, vmax, &window[1], &window[3]);
    if (ku < 0)
        for (int i = 0; i < 3; ++i) ++us[i];
    if (kv < 0)
        for (int i = 0; i < 3; ++i) ++vs[i];
}

// One axis of a textured rectangle's window (start s, end e exclusive), and its corrected ends:
// a mirrored span samples from e + 1 down to s + 1.
void rect_axis(int* s, int* e, int* lo_out, int* hi_out) {
    int lo = std::min(*s, *e), hi = std::max(*s, *e);
    const int d = *e - *s;
    if (d > 0 && lo < hi) --hi;
    else if (d < 0 && lo < hi) ++lo;
    axis_window(lo, hi, lo_out, hi_out);
    if (*s > *e) {
        ++*s;
        ++*e;
    }
}

// Positions, weights and colours of one textured triangle's vertices.
struct TexCorners {
    float x[3], y[3];
    float w[3];
    Rgb colour[3];
};

// What a textured triangle can draw, for the check-mask order test: its rows (drawing area, VRAM)
// and columns (not clipped: a wide surface draws beyond the area's columns), and its positions.
// Integer positions draw neither their last column nor their last row; precise ones may lie on
// either side of the integer ones, so their own box counts.
struct TriCover {
    int x0, x1, y0, y1;  // inclusive; empty when x0 > x1 or y0 > y1
    float x[3], y[3];
};

TriCover tri_cover(const TexCorners& c, bool precise) {
    const int end = precise ? 0 : 1;
    const int x0 = int(std::floor(std::min({c.x[0], c.x[1], c.x[2]})));
    const int y0 = int(std::floor(std::min({c.y[0], c.y[1], c.y[2]})));
    const int x1 = int(std::ceil(std::max({c.x[0], c.x[1], c.x[2]}))) - end;
    const int y1 = int(std::ceil(std::max({c.y[0], c.y[1], c.y[2]}))) - end;
    TriCover t{x0, x1, std::max({y0, g_vk.da_y1, 0}), std::min({y1, g_vk.da_y2, kVramH - 1}), {}, {}};
    std::copy(c.x, c.x + 3, t.x);
    std::copy(c.y, c.y + 3, t.y);
    return t;
}

// Two triangles with a common edge and their third corners on either side of it share no pixel
// (the rasteriser gives each edge pixel to one side): the two halves of a quad or rectangle.
bool apart_across_an_edge(const TriCover& a, const TriCover& b) {
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            const int i1 = (i + 1) % 3, i2 = (i + 2) % 3;
            if (a.x[i] != b.x[j] || a.y[i] != b.y[j]) continue;
            for (int k = 0; k < 3; ++k) {
                if (k == j || a.x[i1] != b.x[k] || a.y[i1] != b.y[k]) continue;
                const int k2 = 3 - j - k;
                const double ex = double(a.x[i1]) - a.x[i], ey = double(a.y[i1]) - a.y[i];
                const double sa = ex * (double(a.y[i2]) - a.y[i]) - ey * (double(a.x[i2]) - a.x[i]);
                const double sb = ex * (double(b.y[k2]) - a.y[i]) - ey * (double(b.x[k2]) - a.x[i]);
                return (sa > 0 && sb < 0) || (sa < 0 && sb > 0);
            }
        }
    return false;
}

// Where the open textured batch's triangles can have drawn: per row the columns of all but the
// last one's boxes, and the last one apart (its other half may follow).
struct BatchCover {
    int lo[kVramH], hi[kVramH];  // a row is empty when lo > hi
    int rows0 = kVramH, rows1 = -1;  // the rows that may be in use
    bool has_last = false;
    TriCover last{};

    BatchCover() { std::fill(lo, lo + kVramH, 1), std::fill(hi, hi + kVramH, 0); }
    void clear() {
        for (int y = rows0; y <= rows1; ++y) lo[y] = 1, hi[y] = 0;
        rows0 = kVramH;
        rows1 = -1;
        has_last = false;
    }
    static bool empty(const TriCover& t) { return t.x0 > t.x1 || t.y0 > t.y1; }
    bool meets(const TriCover& t) const {
        if (empty(t)) return false;
        if (has_last && !empty(last) && t.x0 <= last.x1 && last.x0 <= t.x1 && t.y0 <= last.y1 && last.y0 <= t.y1 &&
            !apart_across_an_edge(last, t))
            return true;
        for (int y = std::max(t.y0, rows0); y <= std::min(t.y1, rows1); ++y)
            if (lo[y] <= hi[y] && t.x0 <= hi[y] && lo[y] <= t.x1) return true;
        return false;
    }
    void add(const TriCover& t) {
        if (has_last && !empty(last)) {
            for (int y = last.y0; y <= last.y1; ++y) {
                const bool was_empty = lo[y] > hi[y];
                lo[y] = was_empty ? last.x0 : std::min(lo[y], last.x0);
                hi[y] = was_empty ? last.x1 : std::max(hi[y], last.x1);
            }
            rows0 = std::min(rows0, last.y0);
            rows1 = std::max(rows1, last.y1);
        }
        last = t;
        has_last = true;
    }
};
BatchCover s_cover;

// Admits one textured triangle: the texture source is made current in the raw image when pending
// drawing overlaps it, the batch key decides whether it joins the open batch, and what it will draw
// widens the pack rectangle at once, so that a later primitive reading it sees the hazard. `rows`:
// the triangle to set the rasteriser's rows up for, or null for one the GPU interpolates.
void textured_triangle(const TexCorners& c, const int xs[3], const int ys[3], const int us[3], const int vs[3],
                       const TexSource& src, int raw, int semi, const int window[4], bool precise,
                       const gpu_sw::TexRowsSource* rows) {
    // The box the triangle can draw, clipped to the drawing area; precise positions may reach one
    // pixel beyond the integer ones.
    const int extra = precise ? 1 : 0;
    const int bx0 = std::max(std::min({xs[0], xs[1], xs[2]}), g_vk.da_x1);
    const int by0 = std::max(std::min({ys[0], ys[1], ys[2]}), g_vk.da_y1);
    const int bx1 = std::min(std::max({xs[0], xs[1], xs[2]}) + extra, g_vk.da_x2);
    const int by1 = std::min(std::max({ys[0], ys[1], ys[2]}) + extra, g_vk.da_y2);
    // With check-mask on and set-mask off the colour draw tests the stencil as it was before the
    // batch, so a triangle that may cover a pixel an earlier one of the batch gave bit 15 would draw
    // over it: it opens a batch of its own, drawn after the stencil knows.
    const TriCover cover = tri_cover(c, precise);
    if (s_tcount > 0 && s_tb_check && !s_tb_mask && s_tb_bit15 && s_cover.meets(cover)) flush_tex_batch();
    // Drawing and CPU writes issued before can change what the pack rectangle holds.
    flush_geometry();
    flush_cpu_upload();
    if (s_pack_dirty.valid && reads_from(src, s_pack_dirty)) {
        flush_tex_batch();
        if (s_ready && s_pack_dirty.valid) pack_flush();
    }
    // Rows that would not fit wait for a synchronisation, which frees every recorded one.
    if (rows) {
        const int need = std::min(std::max({ys[0], ys[1], ys[2]}), rows->y_hi) -
                         std::max(std::min({ys[0], ys[1], ys[2]}), rows->y_lo);
        if (need > 0 && s_rows_n + uint32_t(need) > s_tex_rows_cap) {
            flush_tex_batch();
            vk_gpu_sync_internal();
        }
    }
    tex_admit(semi);
    if (!s_ready) return;
    // Only batches that test the mask without setting it keep where they drew.
    if (s_tcount == 0) s_cover.clear();
    if (s_tb_check && !s_tb_mask) s_cover.add(cover);
    int32_t* head = setup_heads()[(s_tbase + s_tcount) / 3];
    if (rows && gpu_sw::tex_rows_make(*rows, setup_rows() + size_t(s_rows_n) * gpu_sw::kTexRowWords,
                                      int(s_tex_rows_cap - s_rows_n), int(s_rows_n), head)) {
        s_rows_n += uint32_t(head[2]);
        s_tb_rows_kind = std::max(s_tb_rows_kind, int(head[3]));
    } else {
        std::fill(head, head + 4, 0);
    }
    const bool bit15 = texels_may_hold_mask(src);
    if (bit15) s_tb_bit15 = 1;
    VkTexVertex* dst = static_cast<VkTexVertex*>(s_tmap) + s_tbase + s_tcount;
    for (int i = 0; i < 3; ++i) {
        const VkTexVertex v{c.x[i],           c.y[i],           float(us[i]),      float(vs[i]),
                            c.colour[i].r,    c.colour[i].g,    c.colour[i].b,     1.0f,
                            float(src.page_x), float(src.page_y), float(src.clut_x), float(src.clut_y),
                            float(src.depth),  raw ? 1.0f : 0.0f, float(window[0]),  float(window[1]),
                            float(window[2]),  float(window[3]),  c.w[i]};
        std::memcpy(dst + i, &v, sizeof v);
    }
    s_tcount += 3;
    s_tb_depths |= 1 << src.depth;
    if (c.w[0] > 0.0f || c.w[1] > 0.0f || c.w[2] > 0.0f) s_tb_perspective = 1;
    if (bx0 <= bx1 && by0 <= by1) {
        pack_merge(bx0, by0, bx1, by1);
        merge_into(&s_tb_box, bx0, by0, bx1, by1);
        // Its pixels take the texels' bit 15 or the set-mask bit.
        if (bit15 || s_tb_mask) mask_cells_mark(&s_mask_cells, bx0, by0, bx1, by1);
        // Under the 24-bit policy a texture read from the withheld area is stale on the GPU, and so
        // is what it drew: that area goes up from the CPU VRAM with the withheld box.
        if (s_depth24_skip_up && s_depth24_withheld.valid && reads_from(src, s_depth24_withheld))
            withheld_merge(bx0, by0, bx1, by1);
    }
    s_gpu_dirty = 1;
}

// A textured triangle slot: integer or precise positions, the perspective weights, the window.
// rgb24: the shaded triangle's vertex colours (null: modulated by one colour). Triangles on the
// console's grid with nearest sampling take the rasteriser's rows.
void textured_triangle_slot(const int xs[3], const int ys[3], int us[3], int vs[3], const Rgb colours[3],
                            const int* rgb24, uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw) {
    if (s_ready) {
        // The rows' attributes: u and v before the coordinate correction (held where the rasteriser's
        // float arithmetic stays exact, as it holds them), and the 5-bit vertex colours.
        float a[5][3] = {};
        for (int i = 0; i < 3; ++i) {
            a[0][i] = float(std::clamp(us[i], -(1 << 20), 1 << 20));
            a[1][i] = float(std::clamp(vs[i], -(1 << 20), 1 << 20));
            for (int k = 0; k < 3 && rgb24; ++k) a[2 + k][i] = float((rgb24[i] >> (8 * k + 3)) & 31);
        }
        const gpu_sw::TexRowsSource rows{xs, ys, {a[0], a[1], a[2], a[3], a[4]}, rgb24 && !raw ? 5 : 2,
                                         std::max(g_vk.da_y1, 0), std::min(g_vk.da_y2 + 1, kVramH)};
        const bool with_rows = !g_vk.pc_valid && !g_vk.pq_valid && !g_vk.texfilter;
        int window[4];
        triangle_window(xs, ys, us, vs, g_vk.pq_valid != 0, window);
        TexCorners c{};
        for (int i = 0; i < 3; ++i) {
            c.x[i] = g_vk.pc_valid ? g_vk.pc_x[i] : float(xs[i]);
            c.y[i] = g_vk.pc_valid ? g_vk.pc_y[i] : float(ys[i]);
            c.w[i] = g_vk.pq_valid ? g_vk.pq[i] : 0.0f;
            c.colour[i] = colours[i];
        }
        textured_triangle(c, xs, ys, us, vs, decode(tpage, clut_x, clut_y), raw, g_vk.semi_en ? g_vk.semi_mode : -1,
                          window, g_vk.pc_valid != 0, with_rows ? &rows : nullptr);
    }
    clear_per_triangle_state();
}

// A textured rectangle as two triangles with its own window, unmodulated-colour and flat.
void textured_rect(int x, int y, int w, int h, int u_s, int v_s, int u_e, int v_e, uint16_t clut_x, uint16_t clut_y,
                   uint16_t tpage) {
    int lo[2], hi[2];
    rect_axis(&u_s, &u_e, &lo[0], &hi[0]);
    rect_axis(&v_s, &v_e, &lo[1], &hi[1]);
    const int window[4] = {lo[0], lo[1], hi[0], hi[1]};
    const int x1 = x + w, y1 = y + h;
    const TexSource src = decode(tpage, clut_x, clut_y);
    const int semi = g_vk.semi_en ? g_vk.semi_mode : -1;
    const Rgb m = modulation();
    struct Corner {
        int x, y, u, v;
    };
    const Corner tris[2][3] = {{{x, y, u_s, v_s}, {x1, y, u_e, v_s}, {x, y1, u_s, v_e}},
                               {{x1, y, u_e, v_s}, {x, y1, u_s, v_e}, {x1, y1, u_e, v_e}}};
    for (const auto& t : tris) {
        if (!s_ready) return;
        TexCorners c{};
        int xs[3], ys[3], us[3], vs[3];
        for (int i = 0; i < 3; ++i) {
            xs[i] = t[i].x;
            ys[i] = t[i].y;
            us[i] = t[i].u;
            vs[i] = t[i].v;
            c.x[i] = float(xs[i]);
            c.y[i] = float(ys[i]);
            c.colour[i] = m;
        }
        textured_triangle(c, xs, ys, us, vs, src, g_vk.mod_raw, semi, window, false, nullptr);
    }
}

}  // namespace

}  // namespace gpu_vk

using namespace gpu_vk;

extern "C" {

void vkb_draw_flat_triangle(int x0, int y0, int x1, int y1, int x2, int y2, uint16_t colour) {
    cpu_first([&] { sw_draw_flat_triangle(x0, y0, x1, y1, x2, y2, colour); });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Rgb c = rgb15(colour), cs[3] = {c, c, c};
    untextured_triangle(xs, ys, cs, nullptr);
}

void vkb_draw_gouraud_triangle(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1, int x2, int y2,
                               uint16_t c2) {
    cpu_first([&] { sw_draw_gouraud_triangle(x0, y0, c0, x1, y1, c1, x2, y2, c2); });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    const Rgb cs[3] = {rgb15(c0), rgb15(c1), rgb15(c2)};
    const uint16_t shaded[3] = {c0, c1, c2};
    untextured_triangle(xs, ys, cs, shaded);
}

void vkb_draw_textured_triangle(int x0, int y0, int u0, int v0, int x1, int y1, int u1, int v1, int x2, int y2, int u2,
                                int v2, uint16_t clut_x, uint16_t clut_y, uint16_t tpage) {
    cpu_first([&] { sw_draw_textured_triangle(x0, y0, u0, v0, x1, y1, u1, v1, x2, y2, u2, v2, clut_x, clut_y, tpage); });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const Rgb m = modulation(), cs[3] = {m, m, m};
    textured_triangle_slot(xs, ys, us, vs, cs, nullptr, tpage, clut_x, clut_y, g_vk.mod_raw);
}

void vkb_draw_shaded_textured_triangle(int x0, int y0, int u0, int v0, int rgb0, int x1, int y1, int u1, int v1,
                                       int rgb1, int x2, int y2, int u2, int v2, int rgb2, uint16_t clut_x,
                                       uint16_t clut_y, uint16_t tpage, int raw) {
    cpu_first([&] {
        sw_draw_shaded_textured_triangle(x0, y0, u0, v0, rgb0, x1, y1, u1, v1, rgb1, x2, y2, u2, v2, rgb2, clut_x,
                                         clut_y, tpage, raw);
    });
    const int xs[3] = {x0, x1, x2}, ys[3] = {y0, y1, y2};
    int us[3] = {u0, u1, u2}, vs[3] = {v0, v1, v2};
    const Rgb cs[3] = {rgb24(rgb0), rgb24(rgb1), rgb24(rgb2)};
    const int shaded[3] = {rgb0, rgb1, rgb2};
    textured_triangle_slot(xs, ys, us, vs, cs, shaded, tpage, clut_x, clut_y, raw != 0);
}

void vkb_draw_flat_rect(int x, int y, int w, int h, uint16_t colour) {
    cpu_first([&] { sw_draw_flat_rect(x, y, w, h, colour); });
    const int x1 = x + w, y1 = y + h;
    // A rectangle over the whole 4:3 width of the current wide surface's display fills the whole
    // width of that surface, margins included, and the VRAM image only as itself.
    const int inner = s_wide_w - 2 * s_wide_offset;
    const bool full_width = s_wide_cur >= 0 && inner > 0 && x <= s_wide_cur_base && x1 - s_wide_cur_base >= inner;
    if (full_width) {
        flush_tex_batch();
        flush_geometry();
    }
    geo_admit();
    if (full_width) s_geo_mirror_suppress = 1;
    const Rgb c = rgb15(colour);
    if (s_ready) {
        const float fx = float(x), fy = float(y), fx1 = float(x1), fy1 = float(y1);
        const VkGeoVertex t1[3] = {geo_vertex(fx, fy, c), geo_vertex(fx1, fy, c), geo_vertex(fx1, fy1, c)};
        const VkGeoVertex t2[3] = {geo_vertex(fx, fy, c), geo_vertex(fx1, fy1, c), geo_vertex(fx, fy1, c)};
        geo_triangle(t1);
        geo_triangle(t2);
    }
    if (!full_width) return;
    flush_geometry();
    wide_full_fill(float(y), float(y1), c.r, c.g, c.b);
}

void vkb_draw_textured_rect(int x, int y, int w, int h, int u, int v, uint16_t clut_x, uint16_t clut_y,
                            uint16_t tpage) {
    cpu_first([&] { sw_draw_textured_rect(x, y, w, h, u, v, clut_x, clut_y, tpage); });
    if (w > 0 && h > 0) textured_rect(x, y, w, h, u, v, u + w, v + h, clut_x, clut_y, tpage);
}

void vkb_draw_textured_rect_scaled(int x, int y, int w, int h, int u_s, int v_s, int u_e, int v_e, uint16_t clut_x,
                                   uint16_t clut_y, uint16_t tpage) {
    cpu_first([&] { sw_draw_textured_rect_scaled(x, y, w, h, u_s, v_s, u_e, v_e, clut_x, clut_y, tpage); });
    if (w > 0 && h > 0) textured_rect(x, y, w, h, u_s, v_s, u_e, v_e, clut_x, clut_y, tpage);
}

void vkb_draw_line(int x0, int y0, int x1, int y1, uint16_t colour) {
    cpu_first([&] { sw_draw_line(x0, y0, x1, y1, colour); });
    untextured_line(x0, y0, colour, x1, y1, colour);
}

void vkb_draw_shaded_line(int x0, int y0, uint16_t c0, int x1, int y1, uint16_t c1) {
    cpu_first([&] { sw_draw_shaded_line(x0, y0, c0, x1, y1, c1); });
    untextured_line(x0, y0, c0, x1, y1, c1);
}

}  // extern "C"
