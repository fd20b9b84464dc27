// gpu_gl_wide.cpp — the OpenGL renderer's native-wide surfaces: up to four colour surfaces with depth
// and stencil, g_wide_w native pixels by 512 at the output scale, one per display base, made when a
// base is first targeted or cleared; the native-wide slots of GL_BACKEND (configure, view, target,
// clears, readouts, the feedback rectangle); and what the batch flushes use to draw each batch a
// second time into the selected surface (target switch and x mapping, band scissor, backdrop
// stretch, the fast centre path and the stale-stencil boxes).
//
// A VRAM x of X drawn while the surface of base B is selected lands at surface x X - B + g_wide_off +
// view_shift; rows map one to one. Surfaces hold the VRAM target's encoding (5-bit channels in the
// colour basis, alpha the mask bit, stencil bit 0 the mask bit where rebuilt). Batches that lie
// wholly inside the 4:3 centre need not be replayed while the fast path holds: the centre is copied
// from the VRAM target before a surface is read or presented.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gpu_gl_backdrop_stretch.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gpu_wide_rules.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/gpu/widescreen/widescreen_gpu.h"
#include "runtime/gpu/widescreen/ws_present.h"

namespace gpu_gl {

GLuint g_wide_cur = 0;
int g_wide_cur_base = 0, g_wide_w = 0, g_wide_off = 0;
int view_enabled = 0, view_shift = 0, view_pad_left = 0, view_pad_right = 0;
int s_bd_gate = 0;
int s_wide_suppress = 0;
GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots], s_wide_rb[kWideSlots];
int s_wide_base[kWideSlots] = {-1, -1, -1, -1}, s_wide_as[kWideSlots];
WideBox s_wst[kWideSlots];
uint64_t s_cw_fbo_creates = 0, s_cw_wide_cfgs = 0, s_cw_wide_sets = 0, s_cw_wide_clears = 0, s_bdg_applied = 0;
double s_cw_wide_ms = 0.0;
GlWideQueries g_gl_ws_queries{psx_ws_prim_in_backdrop, psx_ws_prim_is_tagged,
                              gpu_ws_background_requires_full_composite, gpu_ws_netplay_local_viewport_width,
                              gpu_ws_nw_flat_backdrop_enabled};

namespace {

int s_limit_logged = 0;      // the size-limit line was printed for the current width
int s_full_stencil = -1;     // PSX_GL_WIDE_STENCIL_FULL, read on first need
GLuint s_feedback_prog = 0;  // the feedback rectangle's program, made on first use
GLint s_fbu_rect = -1, s_fbu_size = -1, s_fbu_src = -1, s_fbu_dst_scale = -1, s_fbu_src_delta = -1, s_fbu_mod = -1,
      s_fbu_raw = -1, s_fbu_accurate = -1;

// The x-mapping uniforms of one drawing program, looked up once per program.
struct XmapLocs {
    GLuint prog;
    GLint xoff, xhalf, xscale, xcenter, shift;
};
XmapLocs s_xmap[8];
int s_xmap_n = 0;

const XmapLocs& xmap_of(GLuint prog) {
    for (int i = 0; i < s_xmap_n; ++i)
        if (s_xmap[i].prog == prog) return s_xmap[i];
    XmapLocs l{prog, p_glGetUniformLocation(prog, "u_xoff"), p_glGetUniformLocation(prog, "u_xhalf"),
               p_glGetUniformLocation(prog, "u_xscale"), p_glGetUniformLocation(prog, "u_xcenter"),
               p_glGetUniformLocation(prog, "u_shift")};
    if (s_xmap_n == 8) s_xmap_n = 0;  // programs are few; a context re-made starts the table again
    s_xmap[s_xmap_n] = l;
    return s_xmap[s_xmap_n++];
}

double ms_since(uint64_t t0) {
    return double(SDL_GetPerformanceCounter() - t0) * 1000.0 / double(std::max<uint64_t>(SDL_GetPerformanceFrequency(), 1));
}

// The scale a slot's picture is drawn at. It is the output scale: an in-place rescale down keeps
// the larger surface and redraws the picture in its corner, so the allocation scale (`s_wide_as`)
// only bounds it.
int drawn_scale(int slot) {
    const int a = s_wide_as[slot];
    return a > 0 && a < s_out_scale ? a : s_out_scale;
}

int slot_of_fbo(GLuint fbo) {
    for (int i = 0; fbo && i < kWideSlots; ++i)
        if (s_wide_fbo[i] == fbo) return i;
    return -1;
}

int slot_of_base(int base) {
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] && s_wide_base[i] == base) return i;
    return -1;
}

int inner_width() { return g_wide_w - 2 * g_wide_off; }

bool full_stencil() {
    if (s_full_stencil < 0) s_full_stencil = vessik_env_record().gpu.gl_wide_stencil_full.on;
    return s_full_stencil != 0;
}

// Clears rows [r0, r1) and columns [c0, c1) (surface pixels) of a surface to a VRAM colour.
void clear_surface_rect(GLuint fbo, int c0, int c1, int r0, int r1, uint16_t colour) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glEnable(GL_SCISSOR_TEST);
    glScissor(c0, r0, c1 - c0, r1 - r0);
    glClearColor(channel_basis(colour & 31), channel_basis((colour >> 5) & 31), channel_basis((colour >> 10) & 31),
                 (colour & 0x8000) ? 1.0f : 0.0f);
    glStencilMask(0xFF);
    glClearStencil((colour & 0x8000) ? 1 : 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

const char* const kFeedbackVs = R"(#version 330 core
uniform vec4 u_rect;
uniform vec2 u_size;
void main() {
    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));
    vec2 p = mix(u_rect.xy, u_rect.zw, corner);
    gl_Position = vec4(p / u_size * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The source texel at the fragment's own native position; transparent black is skipped, each
// channel is cut to 5 bits as packing into VRAM cuts it (so feedback repeated every frame does not
// drift brighter), and every written pixel carries the mask bit.
const char* const kFeedbackFs = R"(#version 330 core
uniform sampler2D u_src;
uniform int u_dst_scale;
uniform vec2 u_src_delta;
uniform vec3 u_mod;
uniform int u_raw;
uniform int u_accurate;
out vec4 frag;
void main() {
    vec2 n = gl_FragCoord.xy / float(u_dst_scale) + u_src_delta;
    float src_scale = float(textureSize(u_src, 0).y) / 512.0;
    vec4 t = texelFetch(u_src, ivec2(floor(n * src_scale)), 0);
    vec3 b = floor(t.rgb * 255.0 + 0.5);
    if (t.a < 0.5 && b == vec3(0.0)) discard;
    vec3 k = floor(b / 8.0);
    vec3 c = u_accurate != 0 ? k * 8.0 / 255.0 : k / 31.0;
    if (u_raw == 0) c = clamp(c * u_mod / 255.0 * 2.0, 0.0, 1.0);
    frag = vec4(c, 1.0);
}
)";

bool feedback_program() {
    if (s_feedback_prog) return true;
    s_feedback_prog = build_program_ex(kFeedbackVs, kFeedbackFs, 0);
    if (!s_feedback_prog) return false;
    const auto loc = [](const char* name) { return p_glGetUniformLocation(s_feedback_prog, name); };
    s_fbu_rect = loc("u_rect");
    s_fbu_size = loc("u_size");
    s_fbu_src = loc("u_src");
    s_fbu_dst_scale = loc("u_dst_scale");
    s_fbu_src_delta = loc("u_src_delta");
    s_fbu_mod = loc("u_mod");
    s_fbu_raw = loc("u_raw");
    s_fbu_accurate = loc("u_accurate");
    return true;
}

// Flushes, uploads and the centre: what both readouts do before reading the surface of base. Both
// batches are drawn first: a pending flat batch belongs to the picture as much as a textured one.
int readout_slot(int base, FlushSite site) {
    if (!s_raster_ok || !s_ctx || g_wide_w <= 0) return -1;
    const int slot = slot_of_base(base);
    if (slot < 0) return -1;
    flush_batches(site);
    flush_uploads_if_any();
    wide_blit_center(s_wide_fbo[slot], base);
    glFinish();
    return slot;
}

}  // namespace

void wide_reset_state() {
    g_wide_cur = 0;
    g_wide_cur_base = g_wide_w = g_wide_off = 0;
    view_enabled = view_shift = view_pad_left = view_pad_right = 0;
    s_bd_gate = 0;
    for (int i = 0; i < kWideSlots; ++i) {
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
        s_wst[i] = WideBox{};
    }
    s_limit_logged = 0;
    s_feedback_prog = 0;
    s_xmap_n = 0;
}

int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo) {
    if (scale == g_gl_device_seam.fail_wide_scale) return 0;
    ++s_cw_fbo_creates;
    const int w = g_wide_w * scale, h = kVramH * scale;
    glGenTextures(1, tex);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, *tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    nearest_clamp_params();
    glBindTexture(GL_TEXTURE_2D, 0);
    p_glGenRenderbuffers(1, rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, *rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, w, h);
    p_glBindRenderbuffer(GL_RENDERBUFFER, 0);
    if (!make_fbo(fbo, *tex, *rb)) {
        if (*fbo) p_glDeleteFramebuffers(1, fbo);
        glDeleteTextures(1, tex);
        p_glDeleteRenderbuffers(1, rb);
        *tex = *rb = *fbo = 0;
        p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        return 0;
    }
    // A fresh surface is transparent black with every mask bit clear, and its depth at the far
    // plane: depth-tested batches may reach it before the next depth clear, which only covers the
    // surface selected when it is made. Depth writes are on outside the depth passes.
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    glDisable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glStencilMask(0xFF);
    glClearStencil(0);
    glDepthMask(GL_TRUE);
    glClearDepth(1.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return 1;
}

GLuint wide_fbo_for(int base) {
    if (g_wide_w <= 0) return 0;
    if (const int found = slot_of_base(base); found >= 0) return s_wide_fbo[found];
    if (s_gl_max_dim > 0) {
        const int sc = std::max(s_out_scale, s_alloc_scale);
        if (g_wide_w * sc > s_gl_max_dim || kVramH * sc > s_gl_max_dim) {
            if (!s_limit_logged) {
                std::printf("vessik: GL native-wide surface %dx%d at %dx exceeds the GPU limit %d; presenting 4:3\n",
                            g_wide_w * sc, kVramH * sc, sc, s_gl_max_dim);
                std::fflush(stdout);
                s_limit_logged = 1;
            }
            return 0;
        }
    }
    int slot = -1;
    for (int i = 0; i < kWideSlots && slot < 0; ++i)
        if (!s_wide_fbo[i]) slot = i;
    if (slot < 0) return 0;
    if (!wide_alloc_surface(s_out_scale, &s_wide_tex[slot], &s_wide_rb[slot], &s_wide_fbo[slot])) return 0;
    s_wide_base[slot] = base;
    s_wide_as[slot] = s_out_scale;
    s_dyn_wide_y0[slot] = s_dyn_wide_y1[slot] = 0;
    s_wst[slot] = WideBox{};
    return s_wide_fbo[slot];
}

void wide_free_all() {
    if (s_ctx) hiw_flush_if_any();  // queued replays name these surfaces
    for (int i = 0; i < kWideSlots; ++i) {
        if (s_ctx) {
            if (s_wide_fbo[i]) p_glDeleteFramebuffers(1, &s_wide_fbo[i]);
            if (s_wide_tex[i]) glDeleteTextures(1, &s_wide_tex[i]);
            if (s_wide_rb[i]) p_glDeleteRenderbuffers(1, &s_wide_rb[i]);
        }
        s_wide_fbo[i] = s_wide_tex[i] = s_wide_rb[i] = 0;
        s_wide_base[i] = -1;
        s_wide_as[i] = 0;
        s_wst[i] = WideBox{};
    }
    g_wide_cur = 0;
}

// --- The wide pass ----------------------------------------------------------------------------------

void wide_band_scissor_x(int x, int w) {
    const int s = s_out_scale;
    int y1 = g_gl.area_y1, y2 = g_gl.area_y2;
    if (s_pass_active) {
        y1 = std::max(y1, s_pass_y);
        y2 = std::min(y2, s_pass_y + s_pass_h - 1);
    }
    y1 = std::max(y1, 0);
    y2 = std::min(y2, kVramH - 1);
    glEnable(GL_SCISSOR_TEST);
    glScissor(x * s, y1 * s, std::max(w, 0) * s, std::max(y2 - y1 + 1, 0) * s);
}

void wide_target_begin(GLuint prog, int x_offset) {
    const XmapLocs& l = xmap_of(prog);
    const int s = s_out_scale;
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * s, kVramH * s);
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    // In window mode VRAM is drawn at 1x while the surface is at the output scale.
    if (s_hiw) p_glUniform1f(l.shift, s_shift_hi);
    p_glUniform1f(l.xoff, float(x_offset));
    p_glUniform1f(l.xhalf, float(g_wide_w) * 0.5f);
}

void wide_target_end(GLuint prog) {
    const XmapLocs& l = xmap_of(prog);
    p_glUniform1f(l.xscale, 1.0f);
    p_glUniform1f(l.xcenter, 0.0f);
    p_glUniform1f(l.xoff, 0.0f);
    p_glUniform1f(l.xhalf, 512.0f);
    if (s_hiw) p_glUniform1f(l.shift, s_shift_hr);
    if (s_ws_ablate != 3) p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
}

void wide_bd_scale(int gate, float* scale, float* centre) {
    *scale = 1.0f;
    *centre = 0.0f;
    gpu_wide::Stretch st{};
    if (!gate || !g_ws_bd_stretch_on ||
        !gpu_wide::backdrop_stretch(g_wide_w, g_wide_off, g_wide_cur_base, g_ws_bd_stretch_pct, &st))
        return;
    *scale = st.factor;
    *centre = st.centre;
    // The textured edge keeps the 4:3 band and pulls only what lies beyond it outward.
    if (gate == 2) *scale = -(g_ws_tex_edge_pct > 0 ? float(g_ws_tex_edge_pct) / 100.0f : st.factor);
    if (gate == 2 || *scale != 1.0f) ++s_bdg_applied;
}

void wide_set_bd_scale(GLuint prog, float* scale, float* centre) {
    const XmapLocs& l = xmap_of(prog);
    wide_bd_scale(s_bd_gate, scale, centre);
    p_glUniform1f(l.xscale, *scale);
    p_glUniform1f(l.xcenter, *centre);
}

int bd_prim_gate(const int xs[3], int textured) {
    if (g_wide_w <= 0 || !g_ws_bd_stretch_on) return 0;
    const bool rt = on_render_thread();
    if (!textured && (rt ? s_rths_flat_bd : g_gl_ws_queries.flat_backdrop())) return 1;
    if (g_ws_bd_phase_mode) return rt ? (s_rthx_prim ? s_rthx_backdrop : 0) : (g_gl_ws_queries.in_backdrop() & 3);
    const int inner = inner_width();
    const int tagged = rt ? (s_rthx_prim ? s_rthx_tagged : 0) : g_gl_ws_queries.is_tagged();
    if (inner <= 0 || tagged) return 0;
    const int lo = std::min({xs[0], xs[1], xs[2]}), hi = std::max({xs[0], xs[1], xs[2]});
    return lo >= g_wide_cur_base - g_ws_bd_phase_thresh && hi <= g_wide_cur_base + inner + g_ws_bd_phase_thresh;
}

bool wide_replay_wanted() { return g_wide_cur && s_ws_ablate != 1 && !s_wide_suppress; }

int wide_slot_of(GLuint fbo) { return slot_of_fbo(fbo); }

// --- Fast centre path -------------------------------------------------------------------------------

int wide_fast_center_valid() {
    if (!s_wide_fast) return 0;
    const bool rt = on_render_thread();
    const int vp_w = rt ? s_rths_vp_w : g_gl_ws_queries.local_viewport_width();
    const int bg_full = rt ? s_rths_bg_full : g_gl_ws_queries.bg_full_composite();
    return vp_w <= 0 && !bg_full;
}

int mirror_x_center_only(int x0, int x1) {
    const int inner = inner_width();
    return wide_fast_center_valid() && !view_enabled && inner > 0 && g_wide_cur_base <= x0 &&
           x1 < g_wide_cur_base + inner;
}

void wide_blit_center(GLuint fbo, int base) {
    const int inner = inner_width();
    if (!fbo || !wide_fast_center_valid() || view_enabled || g_wide_w < 1 || inner <= 0) return;
    const int slot = slot_of_fbo(fbo);
    if (slot < 0) return;
    wst_add(slot, g_wide_off, 0, g_wide_w - g_wide_off, kVramH);
    const int h = s_hr_scale, a = drawn_scale(slot);
    // Copies VRAM columns [c0, c1) from a source whose column c0 is at source column sc0.
    const auto copy = [&](GLuint src, int scale, int sc0, int c0, int c1) {
        p_glBindFramebuffer(GL_READ_FRAMEBUFFER, src);
        p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, fbo);
        p_glBlitFramebuffer(sc0 * scale, 0, (sc0 + c1 - c0) * scale, kVramH * scale, (g_wide_off + c0 - base) * a, 0,
                            (g_wide_off + c1 - base) * a, kVramH * a, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    };
    // The part of every window tile over the centre, after what lies under it.
    const auto copy_tiles = [&] {
        for (int i = 0; i < s_hiw_n; ++i) {
            const HiwTile& t = s_hiw_t[i];
            const int c0 = std::max(base, t.x0), c1 = std::min(base + inner, t.x1);
            if (c0 < c1) copy(t.framebuffer, s_out_scale, c0 - t.x0, c0, c1);
        }
    };
    glDisable(GL_SCISSOR_TEST);
    if (!s_hiw) {
        copy(s_hr_fbo, h, base, base, base + inner);
    } else if (const HiwTile* t = s_raster_ok ? hiw_ensure(base, base + inner) : nullptr) {
        const int c0 = std::max(base, t->x0), c1 = std::min(base + inner, t->x1);
        if (c0 < c1) copy(t->framebuffer, s_out_scale, c0 - t->x0, c0, c1);
    } else {
        copy(s_hr_fbo, h, base, base, base + inner);
        copy_tiles();
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
}

// --- Stale-stencil boxes ------------------------------------------------------------------------------

void wst_add(int slot, int x0, int y0, int x1, int y1) {
    if (slot < 0 || slot >= kWideSlots) return;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, g_wide_w);
    y1 = std::min(y1, kVramH);
    if (x1 <= x0 || y1 <= y0) return;
    WideBox& b = s_wst[slot];
    if (b.x1 <= b.x0 || b.y1 <= b.y0) {
        b = WideBox{x0, y0, x1, y1};
        return;
    }
    b.x0 = std::min(b.x0, x0);
    b.y0 = std::min(b.y0, y0);
    b.x1 = std::max(b.x1, x1);
    b.y1 = std::max(b.y1, y1);
}

void wst_note_box(GLuint fbo, float min_x, float min_y, float max_x, float max_y, int x_offset, float scale,
                  float centre) {
    const int slot = slot_of_fbo(fbo);
    if (slot < 0) return;
    if (scale != 1.0f) {
        const auto stretch = [&](float x) {
            if (scale >= 0.0f) return (x - centre) * scale + centre;
            const float k = -scale, half = float(g_wide_w) * 0.5f / k;
            if (x < centre - half) return centre - half - (centre - half - x) * k;
            if (x > centre + half) return centre + half + (x - centre - half) * k;
            return x;
        };
        const float a = stretch(min_x), b = stretch(max_x);
        min_x = std::min(a, b);
        max_x = std::max(a, b);
    }
    wst_add(slot, x_offset + int(std::floor(min_x)) - 2, int(std::floor(min_y)) - 2, x_offset + int(std::ceil(max_x)) + 3,
            int(std::ceil(max_y)) + 3);
}

void wst_rebuild(int slot, int margins_only) {
    WideBox& b = s_wst[slot];
    if (b.x1 <= b.x0 || b.y1 <= b.y0 || !s_wide_fbo[slot]) return;
    const int s = drawn_scale(slot);
    const int tw = g_wide_w * s, th = kVramH * s;
    const auto rebuild = [&](int x0, int x1) {
        if (x1 > x0) rebuild_target_stencil_tiled(s_wide_fbo[slot], tw, th, x0 * s, b.y0 * s, (x1 - x0) * s, (b.y1 - b.y0) * s);
    };
    const int lo = g_wide_off, hi = g_wide_w - g_wide_off;
    if (margins_only && 0 < lo && lo < hi) {
        rebuild(b.x0, std::min(lo, b.x1));
        rebuild(std::max(b.x0, hi), b.x1);
        if (b.x0 < hi && b.x1 > lo) {
            b.x0 = std::max(b.x0, lo);
            b.x1 = std::min(b.x1, hi);
        } else {
            b = WideBox{};
        }
        return;
    }
    rebuild(b.x0, b.x1);
    b = WideBox{};
}

void wide_stencil_ready() {
    if (!g_wide_cur || !g_gl.mask_check || s_out_scale <= 1 || full_stencil()) return;
    const int slot = slot_of_fbo(g_wide_cur);
    if (slot < 0) return;
    const WideBox& b = s_wst[slot];
    if (b.x1 <= b.x0 || b.y1 <= b.y0) return;
    // The stencil is rebuilt from the colour the queued replays are still to draw.
    hiw_flush_if_any();
    // In fast mode the centre is copied from VRAM before it is read, so only the margins need their
    // stencil now: a mask-checked draw there must see the mask bits drawn there before.
    wst_rebuild(slot, wide_fast_center_valid() && !view_enabled);
}

void wide_rebuild_all_stencils(bool whole) {
    // As before a batch: in fast mode the centre waits for the copy from VRAM that precedes a read.
    const int margins_only = !whole && wide_fast_center_valid() && !view_enabled;
    for (int i = 0; i < kWideSlots; ++i) {
        if (!s_wide_fbo[i]) continue;
        if (whole || full_stencil()) {
            const int s = drawn_scale(i);
            rebuild_target_stencil(s_wide_fbo[i], g_wide_w * s, kVramH * s);
            s_wst[i] = WideBox{};
        } else {
            wst_rebuild(i, margins_only);
        }
    }
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

void glb_wide_configure(int width, int offset) {
    if (!s_raster_ok) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    ++s_cw_wide_cfgs;
    if (flat_batch_holds_lines()) flush_flat_if_any(4924);
    flush_tex_if_any(7391);
    if (width <= 0) {
        wide_free_all();
        width = offset = 0;
    } else if (width != g_wide_w) {
        wide_free_all();
        s_limit_logged = 0;
    }
    g_wide_w = width;
    g_wide_off = offset;
    s_cw_wide_ms += ms_since(t0);
}

void glb_wide_set_view(int enabled, int shift, int pad_left, int pad_right) {
    gpu_wide::update_view(enabled, shift, pad_left, pad_right, &view_enabled, &view_shift, &view_pad_left,
                          &view_pad_right, [] { flush_batches(FlushSite{7380, 7380}); });
}

uintptr_t glb_wide_set_target(int base) {
    if (!s_raster_ok) {
        g_wide_cur = 0;
        return 0;
    }
    const uint64_t t0 = SDL_GetPerformanceCounter();
    ++s_cw_wide_sets;
    flush_batches(FlushSite{7404, 7405});
    g_wide_cur = wide_fbo_for(base);
    g_wide_cur_base = base;
    s_cw_wide_ms += ms_since(t0);
    return g_wide_cur;
}

void glb_wide_disable_target(void) {
    flush_batches(FlushSite{7412, 7412});
    g_wide_cur = 0;
}

void glb_wide_clear(int base, int y, int h, uint16_t colour) {
    if (!s_raster_ok || s_ws_ablate == 1) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    ++s_cw_wide_clears;
    // Both batches: a flat batch drawn after the clear would paint over it out of order.
    flush_batches(FlushSite{7420, 7420});
    const GLuint fbo = wide_fbo_for(base);
    if (fbo) {
        const int s = s_out_scale;
        const gpu_wide::Rows rows = gpu_wide::clear_rows(y, h, s);
        if (rows.r0 < rows.r1) {
            gl_perf_mirror_begin();
            clear_surface_rect(fbo, 0, g_wide_w * s, rows.r0, rows.r1, colour);
            gl_perf_mirror_end();
        }
    }
    s_cw_wide_ms += ms_since(t0);
}

void glb_wide_clear_margins(int base, int y, int h, uint16_t colour, int sides) {
    if (!s_raster_ok || s_ws_ablate == 1 || g_wide_off < 1) return;
    const uint64_t t0 = SDL_GetPerformanceCounter();
    ++s_cw_wide_clears;
    flush_batches(FlushSite{7452, 7453});
    const GLuint fbo = wide_fbo_for(base);
    const int s = s_out_scale;
    const gpu_wide::Rows rows = gpu_wide::clear_rows(y, h, s);
    if (fbo && rows.r0 < rows.r1 && gpu_wide::margins_fit(g_wide_off, g_wide_w, s)) {
        gl_perf_mirror_begin();
        const int m = g_wide_off * s, w = g_wide_w * s;
        if (sides & 1) clear_surface_rect(fbo, 0, m, rows.r0, rows.r1, colour);
        if (sides & 2) clear_surface_rect(fbo, w - m, w, rows.r0, rows.r1, colour);
        gl_perf_mirror_end();
    }
    s_cw_wide_ms += ms_since(t0);
}

int glb_render_wide_display(uint32_t* out, int stride, int base, int y, int h) {
    if (!out) return 0;
    const int slot = readout_slot(base, FlushSite{7621, 7622});
    if (slot < 0) return 0;
    const int s = drawn_scale(slot), width = g_wide_w * s;
    const gpu_wide::Rows rows = gpu_wide::read_rows(y, h, s);
    const int n = rows.r1 - rows.r0;
    if (n <= 0) return 0;
    std::vector<uint32_t> buf;
    try {
        buf.resize(size_t(width) * size_t(n));
    } catch (...) {
        return 0;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, rows.r0, width, n, GL_BGRA, GL_UNSIGNED_BYTE, buf.data());
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    // The stored 8-bit channels as they are; the mask bit is not part of the picture.
    for (int r = 0; r < n; ++r) {
        uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uint8_t*>(out) + size_t(r) * size_t(stride));
        const uint32_t* src = buf.data() + size_t(r) * size_t(width);
        for (int x = 0; x < width; ++x) row[x] = src[x] | 0xFF000000u;
    }
    return width * n;
}

int glb_wide_dump_full(uint32_t* out, int capacity, int* width_out, int* height_out, int base) {
    // A capacity below one row (0 or negative included) holds nothing: never read past it.
    if (!out || capacity <= 0) return 0;
    const int slot = readout_slot(base, FlushSite{7673, 7673});
    if (slot < 0) return 0;
    const int s = drawn_scale(slot), width = g_wide_w * s;
    int rows = kVramH * s;
    if (int64_t{capacity} < int64_t{width} * rows) rows = capacity / width;
    if (rows <= 0) return 0;
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, s_wide_fbo[slot]);
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, rows, GL_BGRA, GL_UNSIGNED_BYTE, out);
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    if (width_out) *width_out = width;
    if (height_out) *height_out = rows;
    return width * rows;
}

void glb_wide_feedback_rect(int src_base, int src_x, int src_y, int dst_x, int dst_y, int w, int h, int r, int g,
                            int b, int raw, int semi) {
    if (!s_raster_ok || !g_wide_cur || w <= 0 || h <= 0 || g_wide_w <= 0) return;
    flush_batches(FlushSite{7572, 7573});
    const int src = slot_of_base(src_base);
    if (src < 0 || s_wide_fbo[src] == g_wide_cur || !feedback_program()) return;
    const int s = s_out_scale;
    const int dx = dst_x + g_wide_off + view_shift - g_wide_cur_base;
    const int sx = src_x - src_base + g_wide_off + view_shift;
    p_glBindFramebuffer(GL_FRAMEBUFFER, g_wide_cur);
    glViewport(0, 0, g_wide_w * s, kVramH * s);
    wide_band_scissor_x(view_pad_left, g_wide_w - view_pad_left - view_pad_right);
    glcap_disable(GL_STENCIL_TEST);
    p_glUseProgram(s_feedback_prog);
    p_glBindVertexArray(s_empty_vao);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, s_wide_tex[src]);
    p_glUniform1i(s_fbu_src, 0);
    p_glUniform4f(s_fbu_rect, float(dx), float(dst_y), float(dx + w), float(dst_y + h));
    p_glUniform2f(s_fbu_size, float(g_wide_w), float(kVramH));
    p_glUniform1i(s_fbu_dst_scale, s);
    p_glUniform2f(s_fbu_src_delta, float(sx - dx), float(src_y - dst_y));
    p_glUniform3f(s_fbu_mod, float(r), float(g), float(b));
    p_glUniform1i(s_fbu_raw, raw);
    p_glUniform1i(s_fbu_accurate, s_accurate_blend);
    if (semi >= 0) apply_psx_blend(semi);
    else glcap_disable(GL_BLEND);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    glBindTexture(GL_TEXTURE_2D, 0);
    glcap_disable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    wst_add(slot_of_fbo(g_wide_cur), dx, dst_y, dx + w, dst_y + h);
}

}  // extern "C"
