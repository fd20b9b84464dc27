// gpu_gl_depth.cpp — PGXP depth and seams of the OpenGL renderer.
//
// The console has no depth buffer; with PGXP the front hands over the sub-pixel positions and the
// GTE depths of each 3D triangle. Opaque 3D triangles far enough from the eye are drawn depth-tested
// against the depth part of the VRAM target's depth-stencil attachment, with a small bias toward
// the viewer so that coplanar and touching geometry keeps the game's order. The game's order still
// decides between layers: whoever starts a new layer (a new drawing area, a fill, a presented frame,
// a jump to much farther geometry) only asks for a clear, which is made as one scissored clear right
// before the next depth-tested triangle.
//
// Above scale 1 the edges that adjacent triangles share can show hairline cracks; seam expansion
// moves a 3D triangle's edges outward by a fraction of a pixel and re-derives its attributes, so
// that the wider triangle still interpolates the plane of the one the game drew.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

float s_pgxp_depth_near = -1.0f, s_pgxp_depth_tol = -1.0f, s_pgxp_seam_px = -1.0f;
float s_depth_last_avg = 0.0f;

namespace {

char s_tri_log_path[400];
int s_tri_log_read = 0;  // PSX_PGXP_TRI_LOG has been read
FILE* s_tri_log = nullptr;

// Unset or empty gives the default, anything else is read as atof reads it.
float depth_near() {
    if (s_pgxp_depth_near < 0.0f) s_pgxp_depth_near = float(vessik_env_record().gpu.pgxp_depth_near.value_or(1024.0f));
    return s_pgxp_depth_near;
}

}  // namespace

float pgxp_depth_tol() {
    if (s_pgxp_depth_tol < 0.0f)
        s_pgxp_depth_tol = std::clamp(float(vessik_env_record().gpu.pgxp_depth_tol.value_or(0.02f)), 0.0f, 0.5f);
    return s_pgxp_depth_tol;
}

int pgxp_tri_depth_mode(int semi) {
    if (!s_pgxp_depth || semi >= 0 || !g_gl.pc_valid || !g_gl.pz_valid) return 0;
    return std::min({g_gl.pz[0], g_gl.pz[1], g_gl.pz[2]}) >= depth_near() ? 1 : 0;
}

void depth_request_clear(int reason) {
    s_depth_need_clear = 1;
    s_depth_need_reason = reason;
}

void depth_note_present() {
    if (s_depth_used) depth_request_clear(4);
}

void depth_before_tri() {
    const float avg = (g_gl.pz[0] + g_gl.pz[1] + g_gl.pz[2]) * 0.33333334f;
    const bool jump = s_depth_used && s_pgxp_depth_threshold > 0.0f && avg - s_depth_last_avg >= s_pgxp_depth_threshold;
    s_depth_last_avg = avg;
    if (jump || s_depth_need_clear) {
        const int reason = s_depth_need_clear ? s_depth_need_reason : 3;
        s_depth_need_clear = 0;
        flush_flat_if_any(4574);
        flush_tex_if_any(4575);
        // The draw area widened by 1024 pixels on either side also covers the native-wide margins;
        // the flush of a depth-clear batch clears inside its scissor instead of drawing.
        const float x0 = float(g_gl.area_x1 - 1024), x1 = float(g_gl.area_x2 + 1 + 1024);
        const float y0 = float(g_gl.area_y1), y1 = float(g_gl.area_y2 + 1);
        const GeoVertex v[6] = {{x0, y0, 0, 0, 0, -1}, {x1, y0, 0, 0, 0, -1}, {x0, y1, 0, 0, 0, -1},
                                {x1, y0, 0, 0, 0, -1}, {x1, y1, 0, 0, 0, -1}, {x0, y1, 0, 0, 0, -1}};
        flat_batch_add(FlatKey{GL_TRIANGLES, -1, g_gl.mask_set, 0, 2, 0}, true, v, 6, 4586, 4586);
        flush_flat_if_any(4586);
        ++s_depth_clears;
        ++s_depth_clear_reason[std::clamp(reason, 0, 4)];
        if (FILE* log = pgxp_tri_log()) std::fputs("C\n", log);
    }
    ++s_depth_tris;
    s_depth_used = 1;
}

void depth_apply_ex(int mode, GLint zbias) {
    if (mode == 1) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDepthFunc(GL_LEQUAL);
        p_glUniform1f(zbias, pgxp_depth_tol());
    } else if (mode == 2) {
        glEnable(GL_DEPTH_TEST);
        glDepthMask(GL_TRUE);
        glDepthFunc(GL_ALWAYS);
        glcap_disable(GL_STENCIL_TEST);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    }
}

void depth_clear_scissored() {
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT);
}

void depth_restore_ex(int mode, int textured, int count, GLint zbias, GLint semipass) {
    if (mode == 1) {
        p_glUniform1f(zbias, 0.0f);
        if (textured) p_glUniform1i(semipass, 0);
        const int stencil = glcap_is_enabled(GL_STENCIL_TEST), blend = glcap_is_enabled(GL_BLEND);
        glcap_disable(GL_STENCIL_TEST);
        glcap_disable(GL_BLEND);
        // The depth pass: the same vertices again, writing their unbiased depth only.
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        glDepthMask(GL_TRUE);
        glDrawArrays(GL_TRIANGLES, 0, count);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (stencil) glcap_enable(GL_STENCIL_TEST);
        if (blend) glcap_enable(GL_BLEND);
    } else if (mode == 2) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    }
    glDepthMask(GL_TRUE);
    glDisable(GL_DEPTH_TEST);
}

float pgxp_seam_width() {
    if (s_pgxp_seam == 0 || s_out_scale <= 1) return 0.0f;
    if (s_pgxp_seam == 1) {
        if (s_pgxp_seam_px < 0.0f)
            s_pgxp_seam_px = std::max(float(vessik_env_record().gpu.pgxp_seam_px.value_or(1.0f)), 0.0f);
        return s_pgxp_seam_px / float(s_out_scale);
    }
    return 0.5f;
}

int seam_expand(float x[3], float y[3], float w, float m[9]) {
    if (!(w > 0.0f)) return 0;
    const float area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    if (std::fabs(area) < 0.0001f) return 0;
    const float sigma = area > 0.0f ? -1.0f : 1.0f;
    float nx[3], ny[3];  // outward unit normal of edge i (P0->P1, P1->P2, P2->P0)
    for (int i = 0; i < 3; ++i) {
        const int b = (i + 1) % 3;
        const float dx = x[b] - x[i], dy = y[b] - y[i];
        const float len = std::sqrt(dx * dx + dy * dy);
        if (len < 0.00001f) return 0;
        nx[i] = -sigma * dy / len;
        ny[i] = sigma * dx / len;
    }
    float px[3], py[3];
    for (int i = 0; i < 3; ++i) {
        const int e0 = (i + 2) % 3, e1 = i;  // the edge into the vertex and the edge out of it
        float sx = nx[e0] + nx[e1], sy = ny[e0] + ny[e1];
        const float d = 1.0f + nx[e0] * nx[e1] + ny[e0] * ny[e1];
        if (d < 0.25f) {
            // A sharp corner: its miter would reach far beyond the edges, so it is held at 2 w.
            const float len = std::sqrt(sx * sx + sy * sy);
            if (len > 0.000001f) {
                sx *= 2.0f / len;
                sy *= 2.0f / len;
            }
        } else {
            sx /= d;
            sy /= d;
        }
        px[i] = x[i] + w * sx;
        py[i] = y[i] + w * sy;
    }
    const float a = 1.0f / area;
    for (int i = 0; i < 3; ++i) {
        m[3 * i + 0] = ((py[i] - y[1]) * (x[2] - x[1]) - (px[i] - x[1]) * (y[2] - y[1])) * a;
        m[3 * i + 1] = ((x[0] - x[2]) * (py[i] - y[2]) - (y[0] - y[2]) * (px[i] - x[2])) * a;
        m[3 * i + 2] = ((x[1] - x[0]) * (py[i] - y[0]) - (y[1] - y[0]) * (px[i] - x[0])) * a;
    }
    for (int i = 0; i < 3; ++i) {
        x[i] = px[i];
        y[i] = py[i];
    }
    ++s_seam_tris;
    return 1;
}

void seam_attr(const float m[9], float* attr, int stride, const float* weights) {
    float in[3][3];
    for (int j = 0; j < 3; ++j)
        for (int k = 0; k < 3; ++k) in[j][k] = attr[j * stride + k];
    for (int i = 0; i < 3; ++i) {
        const float* row = m + 3 * i;
        float den = 0.0f;
        if (weights) den = row[0] * weights[0] + row[1] * weights[1] + row[2] * weights[2];
        const bool persp = weights && den > 1e-12f;
        for (int k = 0; k < 3; ++k) {
            float sum = 0.0f;
            for (int j = 0; j < 3; ++j) sum += row[j] * (persp ? weights[j] : 1.0f) * in[j][k];
            attr[i * stride + k] = persp ? sum / den : sum;
        }
    }
}

void seam_sz(const float m[9], float sz[3]) {
    const float in[3] = {sz[0], sz[1], sz[2]};
    const float cap = std::max({in[0], in[1], in[2]}) > 65535.0f ? 2147483648.0f : 65535.0f;
    for (int i = 0; i < 3; ++i) {
        const float t = m[3 * i] / in[0] + m[3 * i + 1] / in[1] + m[3 * i + 2] / in[2];
        sz[i] = std::clamp(t > 1e-9f ? 1.0f / t : in[i], 1.0f, cap);
    }
}

bool seam_apply(float x[3], float y[3], float* col, int col_stride, float* extra, float sz[3]) {
    if (s_pgxp_seam == 0) return false;
    float m[9];
    if (!seam_expand(x, y, pgxp_seam_width(), m)) return false;
    const float inv_sz[3] = {1.0f / sz[0], 1.0f / sz[1], 1.0f / sz[2]};
    seam_attr(m, col, col_stride, s_pgxp_cpersp ? inv_sz : nullptr);
    if (extra) seam_attr(m, extra, 3, nullptr);
    seam_sz(m, sz);
    return true;
}

FILE* pgxp_tri_log() {
    if (!s_tri_log_read) {
        s_tri_log_read = 1;
        if (const char* v = vessik_env_record().gpu.pgxp_tri_log.text)
            std::snprintf(s_tri_log_path, sizeof s_tri_log_path, "%s", v);
    }
    if (!s_tri_log_path[0]) return nullptr;
    char marker[sizeof s_tri_log_path + 3];
    std::snprintf(marker, sizeof marker, "%s.on", s_tri_log_path);
    FILE* probe = std::fopen(marker, "r");
    if (!probe) {
        if (s_tri_log) std::fclose(s_tri_log);
        s_tri_log = nullptr;
        return nullptr;
    }
    std::fclose(probe);
    if (!s_tri_log) s_tri_log = std::fopen(s_tri_log_path, "a");
    return s_tri_log;
}

void pgxp_tri_log_reset() {
    if (s_tri_log) std::fclose(s_tri_log);
    s_tri_log = nullptr;
    s_tri_log_read = 0;
    s_tri_log_path[0] = 0;
}

void pgxp_tri_log_write(char letter, int depth_mode, int semi, const float x[3], const float y[3], const float sz[3]) {
    FILE* log = pgxp_tri_log();
    if (!log) return;
    std::fprintf(log, "%c %d %d %d", letter, depth_mode, semi, g_gl.pz_valid);
    for (int i = 0; i < 3; ++i) std::fprintf(log, " %.3f %.3f %.1f", x[i], y[i], g_gl.pz_valid ? sz[i] : 0.0f);
    std::fprintf(log, " area %d %d %d %d\n", g_gl.area_x1, g_gl.area_y1, g_gl.area_x2, g_gl.area_y2);
}

}  // namespace gpu_gl
