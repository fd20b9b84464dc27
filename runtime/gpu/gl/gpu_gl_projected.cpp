// gpu_gl_projected.cpp — projected triangles: the widescreen engine hands the OpenGL renderer one
// textured triangle in homogeneous coordinates (X, Y, W, draw offset applied), which may reach over
// the whole native-wide surface and behind the eye. It is clipped against W >= 1 and a guard region
// one pixel round the wide surface and the drawing area, fanned into ordinary textured triangles
// with every PGXP attachment set (precise positions, perspective weights, unrounded texel
// coordinates) and texel limits taken from the unclipped triangle, and batched like any other.
//
// With the render thread on the call is recorded (record 28, the triangle as it came) and replayed
// there; a record the ring cannot take is drawn here after taking the context.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/render_thread.h"

namespace gpu_gl {

namespace {

constexpr int kMaxPoly = 8;  // a triangle clipped by five planes never has more vertices
constexpr uint32_t kRecordBytes = 216;

struct Poly {
    GlProjVertex v[kMaxPoly + 1];
    int n;
};

GlProjVertex lerp(const GlProjVertex& p, const GlProjVertex& c, double t) {
    const double* a = &p.X;
    const double* b = &c.X;
    GlProjVertex out;
    double* o = &out.X;
    for (int k = 0; k < 8; ++k) o[k] = a[k] + t * (b[k] - a[k]);
    return out;
}

// One Sutherland-Hodgman pass against the plane whose signed distance `dist` gives (inside >= 0).
template <class Dist>
void clip(Poly& poly, Dist&& dist) {
    Poly out{};
    for (int i = 0; i < poly.n; ++i) {
        const GlProjVertex& p = poly.v[(i + poly.n - 1) % poly.n];
        const GlProjVertex& c = poly.v[i];
        const double dp = dist(p), dc = dist(c);
        if ((dp >= 0.0) != (dc >= 0.0) && out.n < kMaxPoly) out.v[out.n++] = lerp(p, c, dp / (dp - dc));
        if (dc >= 0.0 && out.n < kMaxPoly) out.v[out.n++] = c;
    }
    poly = out;
}

void draw_direct(const GlProjVertex in[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi,
                 int persp) {
    // The triangle carries no depth of its own: whatever an earlier call left is not its.
    g_gl.pz_valid = 0;
    const double base = g_wide_cur_base, shift = double(view_shift + g_wide_off);
    const double xmin = std::min(base - shift, double(g_gl.area_x1)) - 1.0;
    const double xmax = std::max(double(g_wide_w) - (shift - base), double(g_gl.area_x2 + 1)) + 1.0;
    const double ymin = double(g_gl.area_y1) - 1.0, ymax = double(g_gl.area_y2) + 1.0;
    Poly poly{};
    for (int i = 0; i < 3; ++i) poly.v[i] = in[i];
    poly.n = 3;
    clip(poly, [](const GlProjVertex& p) { return p.W - 1.0; });
    if (poly.n) clip(poly, [&](const GlProjVertex& p) { return p.X - xmin * p.W; });
    if (poly.n) clip(poly, [&](const GlProjVertex& p) { return xmax * p.W - p.X; });
    if (poly.n) clip(poly, [&](const GlProjVertex& p) { return p.Y - ymin * p.W; });
    if (poly.n) clip(poly, [&](const GlProjVertex& p) { return ymax * p.W - p.Y; });
    // Limits from the triangle as it came, so every fan triangle samples the same texels.
    int limits[4] = {int(in[0].u), int(in[0].v), int(in[0].u), int(in[0].v)};
    for (int i = 1; i < 3; ++i) {
        limits[0] = std::min(limits[0], int(in[i].u));
        limits[1] = std::min(limits[1], int(in[i].v));
        limits[2] = std::max(limits[2], int(in[i].u));
        limits[3] = std::max(limits[3], int(in[i].v));
    }
    for (int k = 1; k + 1 < poly.n; ++k) {
        const GlProjVertex* tri[3] = {&poly.v[0], &poly.v[k], &poly.v[k + 1]};
        int x[3], y[3], u[3], v[3];
        float colour[9];
        for (int i = 0; i < 3; ++i) {
            const GlProjVertex& p = *tri[i];
            const double px = p.X / p.W, py = p.Y / p.W;
            g_gl.pc_x[i] = float(px);
            g_gl.pc_y[i] = float(py);
            x[i] = int(std::floor(g_gl.pc_x[i]));
            y[i] = int(std::floor(g_gl.pc_y[i]));
            g_gl.pq[i] = float(1.0 / p.W);
            g_gl.projected_u[i] = float(p.u);
            g_gl.projected_v[i] = float(p.v);
            u[i] = int(p.u);
            v[i] = int(p.v);
            colour[3 * i] = float(p.r);
            colour[3 * i + 1] = float(p.g);
            colour[3 * i + 2] = float(p.b);
        }
        g_gl.pc_valid = 1;
        g_gl.projected_uv_valid = 1;
        g_gl.pq_valid = persp;
        gpu_textured_triangle(x, y, u, v, colour, tpage, clut_x, clut_y, raw, semi, limits);
        g_gl.pz_valid = 0;
    }
    clear_triangle_attachments();
}

}  // namespace

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

int gl_renderer_projective_supported(void) {
    if (s_pass_active) return s_raster_ok;
    const bool predicted = s_rth_on && !rt_on_render_thread() && !rt_held();
    const uintptr_t target = predicted ? s_rthm_cur : uintptr_t(g_wide_cur);
    return s_raster_ok && target && !s_cpu_auth_dual && !s_hd_native_authority && !s_depth24_skip_up;
}

void gl_renderer_draw_projected_triangle(const GlProjVertex v[3], uint16_t tpage, uint16_t clut_x, uint16_t clut_y,
                                         int raw, int semi, int persp) {
    if (rth_recording()) {
        if (void* p = rt_cmd_begin(kRthProjected, int16_t(rth_prim_flags()), kRecordBytes)) {
            auto* b = static_cast<uint8_t*>(p);
            std::memcpy(b, v, 3 * sizeof(GlProjVertex));
            const uint32_t tail[6] = {tpage, clut_x, clut_y, uint32_t(raw), uint32_t(semi), uint32_t(persp)};
            std::memcpy(b + 3 * sizeof(GlProjVertex), tail, sizeof tail);
            rt_cmd_commit();
            return;
        }
        gl_rth_acquire("projected_oversize");
    }
    draw_direct(v, tpage, clut_x, clut_y, raw, semi, persp);
}

}  // extern "C"
