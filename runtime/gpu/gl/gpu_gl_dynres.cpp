// gpu_gl_dynres.cpp — live change of the internal scale, the presentation's half of dynamic
// resolution: the rescale programs and the 1x copy (dyn_resources), the change itself (dyn_apply),
// the switch, the live change of the user's scale, the requests through the render thread, and the
// statistics and host ledger the frame loop's controllers read.
//
// A change keeps every native pixel: the surface is reduced to a 1x copy (the top-left sub-pixel of
// each block, as the pack reads it) and the new surface is seeded from it. The displayed area and
// the drawing area are copied out at the old scale first and resampled into the new surface with
// native pixel boundaries kept exactly; the shown rows of each wide surface are carried the same way.
// Runs on the thread that holds the GL context.
//
// Index: resources and passes; the change; entry points.
#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_display.h"
#include "runtime/gpu/render_thread.h"

namespace gpu_gl {

int s_dyn_on = 0, s_dyn_pending = 0, s_alloc_scale = 0;
GLuint s_dyn_tl_fbo = 0, s_dyn_tl_tex = 0, s_dyn_rs_prog = 0, s_dyn_seed_prog = 0, s_dyn_tl_prog = 0;
int s_dyn_wide_y0[kWideSlots] = {}, s_dyn_wide_y1[kWideSlots] = {};
int s_dyn_timing = -1;
DynDisplay s_dyn_rth_disp = {};
int s_dyn_rth_disp_valid = 0;
DynresStats s_dyn_stats = {};
std::atomic<uint8_t> s_dyn_stats_lock{0};
HostLedger s_dyn_ledger = {};

namespace {

GLint s_tl_uHr = -1, s_tl_uS = -1, s_seed_uSrc = -1, s_seed_uS = -1;
GLint s_rs_uSrc = -1, s_rs_uOld = -1, s_rs_uNew = -1, s_rs_uOff = -1, s_rs_uSrcOff = -1;

// One full-screen triangle from the vertex index, for all three programs.
const char* const kDynVs = R"(#version 330
void main() {
    vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
    gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
})";
// The top-left sub-pixel of each s x s block.
const char* const kDynTlFs = R"(#version 330
uniform sampler2D u_hr;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_hr, ivec2(gl_FragCoord.xy) * u_s, 0); })";
// Pixel replication of the 1x copy.
const char* const kDynSeedFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_s;
out vec4 frag;
void main() { frag = texelFetch(u_src, ivec2(gl_FragCoord.xy) / u_s, 0); })";
// Each native pixel b maps onto its own block in the source; inside it the sub-pixel nearest in
// position is taken, so native pixel boundaries never move.
const char* const kDynRsFs = R"(#version 330
uniform sampler2D u_src;
uniform int u_old;
uniform int u_new;
uniform ivec2 u_off;
uniform ivec2 u_src_off;
out vec4 frag;
void main() {
    ivec2 d = ivec2(gl_FragCoord.xy) - u_off;
    ivec2 b = d / u_new;
    ivec2 r = d - b * u_new;
    frag = texelFetch(u_src, u_src_off + b * u_old + (r * u_old) / u_new, 0);
})";

void stats_lock() {
    while (s_dyn_stats_lock.exchange(1, std::memory_order_acquire)) {
    }
}
void stats_unlock() { s_dyn_stats_lock.store(0, std::memory_order_release); }

template <class F>
void stats_update(F f) {
    stats_lock();
    f(s_dyn_stats);
    stats_unlock();
}

bool timing_on() {
    if (s_dyn_timing < 0) s_dyn_timing = vessik_env_record().gpu.dynres_timing.on ? 1 : 0;
    return s_dyn_timing == 1;
}

double ms_between(uint64_t a, uint64_t b) {
    const uint64_t f = SDL_GetPerformanceFrequency();
    return f && b >= a ? double(b - a) * 1000.0 / double(f) : 0.0;
}

// A phase timestamp; with timing on, after the GPU has finished the phase.
uint64_t phase_mark() {
    if (timing_on()) glFinish();
    return SDL_GetPerformanceCounter();
}

GLuint build(GLuint* prog, const char* fs) {
    if (!*prog) *prog = build_program_ex(kDynVs, fs, 0);
    return *prog;
}

void del_fbo(GLuint* fbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}
void del_tex(GLuint* tex) {
    if (*tex) glDeleteTextures(1, tex);
    *tex = 0;
}
void del_rb(GLuint* rb) {
    if (*rb) p_glDeleteRenderbuffers(1, rb);
    *rb = 0;
}

void unbind_pass() {
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A VRAM rectangle in pixels.
struct DynRect {
    int x, y, w, h;
};

// Clipped to VRAM; false when nothing is left or it exceeds the texture limit at `scale`.
bool clip_rect(DynRect* r, int scale) {
    if (r->x < 0) {
        r->w += r->x;
        r->x = 0;
    }
    if (r->y < 0) {
        r->h += r->y;
        r->y = 0;
    }
    r->w = std::min(r->w, kVramW - r->x);
    r->h = std::min(r->h, kVramH - r->y);
    if (r->w <= 0 || r->h <= 0) return false;
    if (s_gl_max_dim > 0 && (int64_t(r->w) * scale > s_gl_max_dim || int64_t(r->h) * scale > s_gl_max_dim))
        return false;
    return true;
}

// The rectangles worth carrying at high resolution: the display first, then the drawing area when
// it is not inside the display. Returns how many (0..2).
int choose_rects(int old, DynRect out[2]) {
    DynDisplay d{};
    if (on_render_thread()) {
        d = s_dyn_rth_disp;
        if (!s_dyn_rth_disp_valid) d.disabled = 1;
    } else {
        GpuDisplayInfo info{};
        gpu_get_display_info(&info);
        d = DynDisplay{info.disabled ? 1 : 0, info.display_x, info.display_y, info.width, info.height};
    }
    const DynRect area{g_gl.area_x1, g_gl.area_y1, g_gl.area_x2 - g_gl.area_x1 + 1, g_gl.area_y2 - g_gl.area_y1 + 1};
    const bool area_ok = area.w > 0 && area.h > 0;
    DynRect cand[2];
    int n = 0;
    if (!d.disabled && d.w > 0 && d.h > 0) {
        cand[n++] = DynRect{d.x, d.y, d.w, d.h};
        const bool inside =
            area.x >= d.x && area.y >= d.y && area.x + area.w <= d.x + d.w && area.y + area.h <= d.y + d.h;
        if (area_ok && !inside) cand[n++] = area;
    } else if (area_ok) {
        cand[n++] = area;
    }
    int k = 0;
    for (int i = 0; i < n; ++i) {
        DynRect r = cand[i];
        if (!clip_rect(&r, old)) continue;
        if (k == 1 && s_gl_max_dim > 0) {
            const int64_t sum_w = int64_t(out[0].w + r.w) * old, max_h = int64_t(std::max(out[0].h, r.h)) * old;
            if (sum_w > s_gl_max_dim || max_h > s_gl_max_dim) continue;
        }
        out[k++] = r;
    }
    return k;
}

// Depth 1 and stencil 0 over the whole of a VRAM target, as a new one starts.
void clear_depth_stencil(GLuint fbo) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glcap_disable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(0);
    glClearDepth(1.0);
    glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// A new VRAM target at `scale`: colour, depth-stencil (a texture, as the fills clear it), cleared to
// depth 1 and stencil 0. False leaves nothing behind.
bool alloc_target(int scale, GLuint* tex, GLuint* ds, GLuint* fbo) {
    drain_gl_errors();
    const int W = kVramW * scale, H = kVramH * scale;
    *tex = *ds = *fbo = 0;
    bool ok = scale != g_gl_device_seam.fail_alloc_scale;
    if (ok) {
        *tex = make_tex(W, H);
        glGenTextures(1, ds);
        glBindTexture(GL_TEXTURE_2D, *ds);
        nearest_clamp_params();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, W, H, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        ok = glGetError() == GL_NO_ERROR && make_fbo(fbo, *tex, 0, *ds);
    }
    if (ok) {
        clear_depth_stencil(*fbo);
        ok = glGetError() == GL_NO_ERROR;
    }
    if (ok) return true;
    del_fbo(fbo);
    del_tex(ds);
    del_tex(tex);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return false;
}

// The column spans of a wide surface worth carrying: the whole width, or on the fast path (where
// the 4:3 centre is copied from VRAM before every present) only the two side margins.
int wide_spans(int spans[2][2]) {
    const bool rt = on_render_thread();
    const GlWideQueries& q = g_gl_ws_queries;
    const int vp_w = rt ? s_rths_vp_w : q.local_viewport_width ? q.local_viewport_width() : 0;
    const int bg_full = rt ? s_rths_bg_full : q.bg_full_composite ? q.bg_full_composite() : 0;
    const bool whole = !s_wide_fast || vp_w > 0 || bg_full || view_enabled || g_wide_w - 2 * g_wide_off <= 0 ||
                       g_wide_off <= 0;
    if (whole) {
        spans[0][0] = 0;
        spans[0][1] = g_wide_w;
        return 1;
    }
    spans[0][0] = 0;
    spans[0][1] = g_wide_off;
    spans[1][0] = g_wide_w - g_wide_off;
    spans[1][1] = g_wide_w;
    return 2;
}

// Carries one wide surface to the new scale: a new surface when one can be made, else in place
// (when the old one is big enough) or dropped.
void rescale_wide(int i, int old, int nw) {
    int spans[2][2];
    const int ns = wide_spans(spans);
    int y0 = s_dyn_wide_y0[i], y1 = s_dyn_wide_y1[i];
    if (y0 >= y1) {
        y0 = 0;
        y1 = kVramH;
    }
    y0 = std::clamp(y0, 0, kVramH);
    y1 = std::clamp(y1, y0, kVramH);
    GLuint tex = 0, rb = 0, fbo = 0;
    if (wide_alloc_surface(nw, &tex, &rb, &fbo)) {
        for (int k = 0; k < ns; ++k)
            dyn_rescale_rect(s_wide_tex[i], spans[k][0] * old, y0 * old, old, fbo, spans[k][0], y0,
                             spans[k][1] - spans[k][0], y1 - y0, nw);
        if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = fbo;
        del_fbo(&s_wide_fbo[i]);
        del_tex(&s_wide_tex[i]);
        del_rb(&s_wide_rb[i]);
        s_wide_fbo[i] = fbo;
        s_wide_tex[i] = tex;
        s_wide_rb[i] = rb;
        s_wide_as[i] = nw;
        stats_update([](DynresStats& s) { ++s.wide_reallocs; });
    } else if (nw > s_wide_as[i]) {
        // The game redraws it; the wide-surface code makes one again when it next needs it.
        if (g_wide_cur == s_wide_fbo[i]) g_wide_cur = 0;
        del_fbo(&s_wide_fbo[i]);
        del_tex(&s_wide_tex[i]);
        del_rb(&s_wide_rb[i]);
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
        return;
    } else if (stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, g_wide_w * old, 64 * old,
                              "copy/stencil scratch", &s_scratch_refused_logged)) {
        // In place through the scratch, 64 rows a band, ordered so that no band overwrites rows
        // not read yet: top down when shrinking, bottom up when growing.
        const int n = (y1 - y0 + 63) / 64;
        for (int b = 0; b < n; ++b) {
            const int band = nw < old ? b : n - 1 - b;
            const int by = y0 + band * 64, bh = std::min(64, y1 - by);
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[i]);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            glcap_disable(GL_SCISSOR_TEST);
            p_glBlitFramebuffer(0, by * old, g_wide_w * old, (by + bh) * old, 0, 0, g_wide_w * old, bh * old,
                                GL_COLOR_BUFFER_BIT, GL_NEAREST);
            for (int k = 0; k < ns; ++k)
                dyn_rescale_rect(s_scratch_tex, spans[k][0] * old, 0, old, s_wide_fbo[i], spans[k][0], by,
                                 spans[k][1] - spans[k][0], bh, nw);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        // Its depth is laid out at the old scale; it starts at the far plane, as a new surface's.
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_wide_fbo[i]);
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        glClear(GL_DEPTH_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    wst_add(i, 0, 0, g_wide_w, kVramH);
}

// The scratch returned to what the new scale needs.
void trim_scratch(int nw) {
    const int tw = nw < 3 ? kVramW * nw : 2048, th = nw < 3 ? kVramH * nw : std::min(kVramH * nw, 2048);
    if (s_scratch_w <= tw && s_scratch_h <= th) return;
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_scratch_tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, tw, th, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glBindTexture(GL_TEXTURE_2D, 0);
    s_scratch_w = tw;
    s_scratch_h = th;
}

// The sub-pixel shift and scale uniforms of every drawing program follow the scale.
void reload_scale_uniforms() {
    s_shift_hr = 0.5f / float(s_hr_scale) - 0.015625f;
    s_shift_hi = s_shift_hr;
    const GLuint progs[] = {s_geo_prog,          s_tex_prog,          s_blit_prog,         s_tex_nearest_prog,
                            s_tex_rows_prog[0],  s_tex_rows_prog[1],  s_tex_plain_prog[0], s_tex_plain_prog[1],
                            s_geo_rec_prog};
    for (GLuint prog : progs) {
        if (!prog) continue;
        p_glUseProgram(prog);
        p_glUniform1f(p_glGetUniformLocation(prog, "u_shift"), s_shift_hr);
    }
    for (GLuint prog : {s_geo_prog, s_geo_rec_prog}) {
        if (!prog) continue;
        p_glUseProgram(prog);
        p_glUniform1i(p_glGetUniformLocation(prog, "u_scale"), s_hr_scale);
    }
    p_glUseProgram(0);
}

}  // namespace

int dyn_resources() {
    if (!build(&s_dyn_tl_prog, kDynTlFs)) return 0;
    s_tl_uHr = p_glGetUniformLocation(s_dyn_tl_prog, "u_hr");
    s_tl_uS = p_glGetUniformLocation(s_dyn_tl_prog, "u_s");
    if (!build(&s_dyn_seed_prog, kDynSeedFs)) return 0;
    s_seed_uSrc = p_glGetUniformLocation(s_dyn_seed_prog, "u_src");
    s_seed_uS = p_glGetUniformLocation(s_dyn_seed_prog, "u_s");
    if (!build(&s_dyn_rs_prog, kDynRsFs)) return 0;
    s_rs_uSrc = p_glGetUniformLocation(s_dyn_rs_prog, "u_src");
    s_rs_uOld = p_glGetUniformLocation(s_dyn_rs_prog, "u_old");
    s_rs_uNew = p_glGetUniformLocation(s_dyn_rs_prog, "u_new");
    s_rs_uOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_off");
    s_rs_uSrcOff = p_glGetUniformLocation(s_dyn_rs_prog, "u_src_off");
    if (!s_dyn_tl_fbo) {
        s_dyn_tl_tex = make_tex(kVramW, kVramH);
        if (!make_fbo(&s_dyn_tl_fbo, s_dyn_tl_tex, 0)) {
            del_fbo(&s_dyn_tl_fbo);
            del_tex(&s_dyn_tl_tex);
            p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
            return 0;
        }
        p_glBindFramebuffer(GL_FRAMEBUFFER, s_dyn_tl_fbo);
        glcap_disable(GL_SCISSOR_TEST);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    return 1;
}

void dyn_pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint tex) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(x, y, w, h);
    glcap_disable(GL_SCISSOR_TEST);
    glcap_disable(GL_BLEND);
    glcap_disable(GL_STENCIL_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    p_glUseProgram(prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, tex);
    p_glBindVertexArray(s_empty_vao);
}

void dyn_rescale_rect(GLuint src, int src_x, int src_y, int old, GLuint dst_fbo, int x, int y, int w, int h, int nw) {
    dyn_pass_begin(s_dyn_rs_prog, dst_fbo, x * nw, y * nw, w * nw, h * nw, src);
    p_glUniform1i(s_rs_uSrc, 0);
    p_glUniform1i(s_rs_uOld, old);
    p_glUniform1i(s_rs_uNew, nw);
    p_glUniform2i(s_rs_uOff, x * nw, y * nw);
    p_glUniform2i(s_rs_uSrcOff, src_x, src_y);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unbind_pass();
}

int dyn_apply(int scale) {
    const int old = s_hr_scale;
    if (!s_alloc_scale || !s_raster_ok || !s_ctx || s_hiw) {
        stats_update([](DynresStats& s) { ++s.refused; });
        return 0;
    }
    const int nw = std::clamp(scale, 1, s_alloc_scale);
    if (nw == old) return 1;
    if (s_pass_active) {
        stats_update([](DynresStats& s) { ++s.deferred; });
        s_dyn_pending = nw;
        return 0;
    }
    // Drain: everything queued is drawn at the old scale first.
    const uint64_t t_start = SDL_GetPerformanceCounter();
    flush_batches(kSitePresent);
    flush_uploads_if_any();
    hiw_flush_if_any();
    pack_flush();
    const uint64_t t_drained = phase_mark();

    // The whole of VRAM at native resolution.
    dyn_pass_begin(s_dyn_tl_prog, s_dyn_tl_fbo, 0, 0, kVramW, kVramH, s_hr_tex);
    p_glUniform1i(s_tl_uHr, 0);
    p_glUniform1i(s_tl_uS, old);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unbind_pass();

    // The displayed and drawing areas at the old scale, side by side in the scratch.
    DynRect rects[2];
    int nrects = choose_rects(old, rects);
    int offs[2] = {0, 0};
    if (nrects) {
        int sum_w = 0, max_h = 0;
        for (int i = 0; i < nrects; ++i) {
            offs[i] = sum_w * old;
            sum_w += rects[i].w;
            max_h = std::max(max_h, rects[i].h);
        }
        if (!stage_tex_grow(s_scratch_tex, &s_scratch_w, &s_scratch_h, sum_w * old, max_h * old,
                            "copy/stencil scratch", &s_scratch_refused_logged))
            nrects = 0;
        glcap_disable(GL_SCISSOR_TEST);
        for (int i = 0; i < nrects; ++i) {
            const DynRect& r = rects[i];
            p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_hr_fbo);
            p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, s_scratch_fbo);
            p_glBlitFramebuffer(r.x * old, r.y * old, (r.x + r.w) * old, (r.y + r.h) * old, offs[i], 0,
                                offs[i] + r.w * old, r.h * old, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        }
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    }
    const uint64_t t_copied = phase_mark();

    // The new target; a larger one that exists already serves a smaller scale when no new one can
    // be made.
    GLuint tex = 0, ds = 0, fbo = 0;
    if (alloc_target(nw, &tex, &ds, &fbo)) {
        del_fbo(&s_hr_fbo);
        del_tex(&s_hr_tex);
        del_tex(&s_hr_ds);
        s_hr_fbo = fbo;
        s_hr_tex = tex;
        s_hr_ds = ds;
        s_hr_alloc = nw;
        stats_update([](DynresStats& s) { ++s.hr_reallocs; });
    } else if (nw > s_hr_alloc) {
        stats_update([](DynresStats& s) { ++s.refused; });
        std::printf("vessik: dynamic resolution %dx -> %dx refused (the surface could not be allocated)\n", old, nw);
        std::fflush(stdout);
        return 0;
    } else {
        // Reused: its depth and stencil start afresh as a new target's would.
        clear_depth_stencil(s_hr_fbo);
    }
    const int W = kVramW * nw, H = kVramH * nw;

    // Reseed: every pixel of the new target holds its native pixel's colour.
    dyn_pass_begin(s_dyn_seed_prog, s_hr_fbo, 0, 0, W, H, s_dyn_tl_tex);
    p_glUniform1i(s_seed_uSrc, 0);
    p_glUniform1i(s_seed_uS, nw);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    unbind_pass();
    const uint64_t t_seeded = phase_mark();

    for (int i = 0; i < nrects; ++i)
        dyn_rescale_rect(s_scratch_tex, offs[i], 0, old, s_hr_fbo, rects[i].x, rects[i].y, rects[i].w, rects[i].h,
                         nw);
    const uint64_t t_rects = phase_mark();

    if (g_wide_w > 0)
        for (int i = 0; i < kWideSlots; ++i)
            if (s_wide_fbo[i]) rescale_wide(i, old, nw);
    trim_scratch(nw);
    const uint64_t t_wide = phase_mark();

    // Switch.
    s_out_scale = s_hr_scale = nw;
    reload_scale_uniforms();
    s_stencil_valid = 0;
    s_stencil_stale = DirtyRect{0, 0, kVramW - 1, kVramH - 1, 1};
    if (g_gl.mask_check) rebuild_mask_stencils();
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    const uint64_t t_end = SDL_GetPerformanceCounter();

    const double total = ms_between(t_start, t_end), drain = ms_between(t_start, t_drained),
                 copy = ms_between(t_drained, t_copied), seed = ms_between(t_copied, t_seeded),
                 back = ms_between(t_seeded, t_rects), wide = ms_between(t_rects, t_wide);
    stats_update([&](DynresStats& s) {
        ++s.steps;
        s.last_from = old;
        s.last_to = nw;
        s.last_ms = total;
        s.last_prep_ms = drain;
        s.last_seed_ms = copy + seed;
        s.last_rects_ms = back;
        s.last_wide_ms = wide;
        s.rects = uint32_t(nrects);
    });
    if (timing_on()) {
        std::printf("vessik: dynamic resolution %dx -> %dx in %.2f ms (drain %.2f, 1x+rects %.2f, reseed %.2f, rects "
                    "back %.2f, wide %.2f)\n",
                    old, nw, total, drain, copy, seed, back, wide);
        std::fflush(stdout);
    }
    return 1;
}

void dyn_ledger_note_swap(uint64_t ticks) {
    if (!s_dyn_on) return;
    // The swap may run on the render thread while the frame loop copies the ledger.
    stats_lock();
    s_dyn_ledger.words[3] += ticks;
    ++s_dyn_ledger.words[5];
    stats_unlock();
}

}  // namespace gpu_gl

using namespace gpu_gl;

namespace {

// The request and the step share their path through the render thread: 1 handed over (or already
// the scale sent), 0 when it must be handled on this thread.
int post_to_render_thread(int scale, bool* handled_here) {
    *handled_here = true;
    if (!s_rth_on || on_render_thread() || rt_held()) return 0;
    if (gpu_display_is_depth24()) {
        gl_rth_acquire("depth24");
        return 0;
    }
    if (scale == s_rthm_scale) {
        *handled_here = false;
        return 1;
    }
    GpuDisplayInfo info{};
    gpu_get_display_info(&info);
    const uint32_t words[6] = {uint32_t(scale),           info.disabled ? 1u : 0u,     uint32_t(info.display_x),
                               uint32_t(info.display_y), uint32_t(info.width), uint32_t(info.height)};
    if (void* p = rt_cmd_begin(kRthScale, 0, sizeof words)) {
        std::memcpy(p, words, sizeof words);
        rt_cmd_commit();
        s_rthm_scale = scale;
        *handled_here = false;
        return 1;
    }
    gl_rth_acquire("dyn_step");
    return 0;
}

}  // namespace

extern "C" {

void gl_renderer_set_dynamic_resolution(int on) {
    gl_rth_acquire("set_dynamic_resolution");
    s_dyn_on = on != 0;
    if (!s_ctx || !s_raster_ok) return;
    if (s_dyn_on) {
        if (!s_alloc_scale && !s_hiw && !s_cpu_auth_dual && s_hr_scale > 1 && dyn_resources())
            s_alloc_scale = s_hr_scale;
    } else if (s_alloc_scale) {
        s_dyn_pending = s_alloc_scale;
    }
}

int gl_renderer_dynamic_resolution_ceiling(void) { return s_dyn_on && s_raster_ok ? s_alloc_scale : 0; }

int gl_renderer_internal_scale_live_capable(void) {
    return s_ctx && s_raster_ok && !s_hiw && !s_cpu_auth_dual ? 1 : 0;
}

int gl_renderer_set_internal_scale_live(int scale) {
    gl_rth_acquire("set_internal_scale_live");
    if (!s_ctx || !s_raster_ok || s_hiw || s_cpu_auth_dual || s_pass_active) return 0;
    // The full-VRAM surface's fit alone: a live change never falls back to the high-resolution
    // window, which keeps VRAM at 1x.
    const int c = gl_plan_scale(scale, s_gl_max_dim, s_vram_budget, kHiresWindowOff).scale;
    int previous = s_alloc_scale;
    if (!previous) {
        if (!dyn_resources()) return 0;
        previous = s_hr_scale;
    }
    s_alloc_scale = c;
    if (!dyn_apply(c) || s_hr_scale != c) {
        s_alloc_scale = previous;
        return 0;
    }
    s_dyn_pending = 0;
    s_rthm_scale = s_req_scale = c;
    return c;
}

int gl_renderer_request_internal_scale(int scale) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    scale = std::clamp(scale, 1, s_alloc_scale);
    bool here = true;
    if (post_to_render_thread(scale, &here) || !here) return 1;
    s_dyn_pending = scale == s_hr_scale ? 0 : scale;
    return 1;
}

int gl_renderer_step_internal_scale_now(int scale) {
    if (!s_alloc_scale || !s_raster_ok) return 0;
    scale = std::clamp(scale, 1, s_alloc_scale);
    bool here = true;
    if (post_to_render_thread(scale, &here) || !here) return 1;
    s_dyn_pending = 0;
    return dyn_apply(scale) && s_hr_scale == scale ? 1 : 0;
}

void gl_renderer_dynres_stats(DynresStats* out) {
    if (!out) return;
    stats_lock();
    *out = s_dyn_stats;
    stats_unlock();
    const int ceiling = s_dyn_on ? s_alloc_scale : 0;
    out->reserved = 0;
    if (s_rth_on && !on_render_thread() && !rt_held()) {
        out->level = s_raster_ok ? s_rthm_scale : 0;
        out->ceiling = s_raster_ok ? ceiling : 0;
        out->pending = 0;
    } else {
        out->level = s_raster_ok ? s_hr_scale : 0;
        out->ceiling = s_raster_ok ? ceiling : 0;
        out->pending = s_dyn_pending;
    }
}

void gl_renderer_host_ledger(HostLedger* out) {
    if (!out) return;
    stats_lock();
    *out = s_dyn_ledger;
    stats_unlock();
}

}  // extern "C"
