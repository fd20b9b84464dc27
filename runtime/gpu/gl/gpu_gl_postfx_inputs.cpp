// gpu_gl_postfx_inputs.cpp — the glow mask and depth inputs of the post effects (see gl_postfx.h).
// The renderer marks glow-eligible primitives in stencil bit 1 of its surface while a mask is
// wanted; the presenter names the displayed surface right after drawing; a present that runs a stage
// reading `mask` or `depth` turns that surface's stencil or depth into a window-size texture, at most
// once per present. A present without a named surface keeps the previous mask and depth.
#include <cmath>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

int s_bcls_on = 0;
int s_pfx_depth_on = 0;

namespace {

// The noted displayed surface: rectangle in texels of its colour texture, its size, its
// depth-stencil (a texture on the internal-resolution surface, a renderbuffer on the window tiles
// and the native-wide surfaces) and framebuffer. The centre source is the VRAM surface under the
// 4:3 centre of a native-wide picture, which occupies columns [cx0, cx1) (fractions) of it.
struct NotedSource {
    int x0, y0, x1, y1, tw, th;
    GLuint ds, fbo;
    int ds_is_rb, valid;
    float cx0, cx1;
};
NotedSource s_mask_src, s_mask_ctr;

// One copy of a render surface's stencil (as R8) or depth, at the surface's size. The source is
// named by its depth-stencil and whether that is a renderbuffer: texture and renderbuffer names are
// separate, so one number can name two different surfaces.
struct PfxSurfaceCopy {
    GLuint source, tex, fbo;
    int w, h, source_rb;
};
PfxSurfaceCopy s_mask_copy[2], s_depth_copy[2];  // 0 the main surface, 1 the centre surface

GLuint s_mask_tex = 0, s_mask_fbo = 0, s_depth_tex = 0, s_depth_fbo = 0;
int s_mask_w = 0, s_mask_h = 0, s_depth_w = 0, s_depth_h = 0;
int s_mask_ok = 0, s_depth_ok = 0;

struct AuxProgram {
    GLuint prog;
    GLint u_v, u_s, u_src, u_dst, u_uv_rect;
};
AuxProgram s_fill, s_mask_map, s_depth_map;

const char* const kFillFs = R"(#version 330
uniform float u_v;
out vec4 o;
void main() { o = vec4(u_v); }
)";

// The source rectangle stretched over the columns of the viewport and flipped vertically.
#define PFX_MAP_FETCH                                                                                  \
    "#version 330\n"                                                                                   \
    "uniform sampler2D u_s; uniform ivec4 u_src; uniform vec4 u_dst; out vec4 o;\n"                    \
    "vec4 fetch_src() {\n"                                                                             \
    "    vec2 f = gl_FragCoord.xy;\n"                                                                  \
    "    int tx = u_src.x + int(floor((f.x - u_dst.x) * float(u_src.z - u_src.x) / u_dst.y));\n"      \
    "    int ty = u_src.y + int(floor((u_dst.z - f.y) * float(u_src.w - u_src.y) / u_dst.z));\n"      \
    "    return texelFetch(u_s, ivec2(tx, ty), 0);\n"                                                  \
    "}\n"
const char* const kMaskMapFs = PFX_MAP_FETCH "void main() { o = vec4(fetch_src().r); }\n";
const char* const kDepthMapFs = PFX_MAP_FETCH
    "void main() {\n"
    "    // zn = 2d - 1 = 1 - 512/(sz + 256); d = 0.5 is the zn = 0 of 2D draws\n"
    "    float d = fetch_src().r;\n"
    "    float sz = (d >= 0.999999 || abs(d - 0.5) < 0.000001) ? 0.0 : 256.0 / max(1.0 - d, 0.000001) - 256.0;\n"
    "    o = vec4(sz, 0.0, 0.0, 1.0);\n"
    "}\n";
#undef PFX_MAP_FETCH

bool aux_build(AuxProgram& a, const char* fs) {
    if (a.prog) return true;
    a.prog = build_program_ex(kPresentVs, fs, 0);
    if (!a.prog) return false;
    a.u_v = p_glGetUniformLocation(a.prog, "u_v");
    a.u_s = p_glGetUniformLocation(a.prog, "u_s");
    a.u_src = p_glGetUniformLocation(a.prog, "u_src");
    a.u_dst = p_glGetUniformLocation(a.prog, "u_dst");
    a.u_uv_rect = p_glGetUniformLocation(a.prog, "u_uv_rect");
    return true;
}

void draw_triangle() {
    p_glBindVertexArray(s_empty_vao);
    glDrawArrays(GL_TRIANGLES, 0, 3);
}

// The window-size target (R8 mask or R32F depth); redefinition clears its readiness.
void window_target(GLuint* tex, GLuint* fbo, int* tw, int* th, int w, int h, int format, int* ok) {
    if (*tex && *fbo && *tw == w && *th == h) return;
    pfx_tex_alloc(tex, w, h, format, 1);
    if (!*fbo) p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, *tex, 0);
    *tw = w;
    *th = h;
    *ok = 0;
}

// The copy holds 1 where the surface's stencil has bit 1 set, 0 elsewhere inside the rectangle.
void pfx_surf_mask(int copy, GLuint ds, int w, int h, const NotedSource& r) {
    PfxSurfaceCopy& c = s_mask_copy[copy];
    if (c.source != ds || c.source_rb != r.ds_is_rb || c.w != w || c.h != h || !c.tex) {
        pfx_tex_alloc(&c.tex, w, h, -1, 1);
        if (!c.fbo) p_glGenFramebuffers(1, &c.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, c.tex, 0);
        if (r.ds_is_rb)
            p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, ds);
        else
            p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, ds, 0);
        c.source = ds;
        c.source_rb = r.ds_is_rb;
        c.w = w;
        c.h = h;
    }
    p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
    glViewport(r.x0, r.y0, r.x1 - r.x0, r.y1 - r.y0);
    p_glUseProgram(s_fill.prog);
    if (s_fill.u_uv_rect >= 0) p_glUniform4f(s_fill.u_uv_rect, 0, 1, 1, 0);
    p_glUniform1f(s_fill.u_v, 0.0f);
    glcap_disable(GL_STENCIL_TEST);
    draw_triangle();
    p_glUniform1f(s_fill.u_v, 1.0f);
    glcap_enable(GL_STENCIL_TEST);
    glStencilFunc(GL_EQUAL, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    draw_triangle();
    glcap_disable(GL_STENCIL_TEST);
}

void pfx_surf_depth(int copy, GLuint fbo, GLuint ds, int w, int h) {
    PfxSurfaceCopy& c = s_depth_copy[copy];
    if (c.source != ds || c.w != w || c.h != h || !c.tex) {
        if (!c.tex) glGenTextures(1, &c.tex);
        glBindTexture(GL_TEXTURE_2D, c.tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, w, h, 0, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8, nullptr);
        nearest_clamp_params();
        if (!c.fbo) p_glGenFramebuffers(1, &c.fbo);
        p_glBindFramebuffer(GL_FRAMEBUFFER, c.fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, c.tex, 0);
        c.source = ds;
        c.w = w;
        c.h = h;
    }
    p_glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    p_glBindFramebuffer(GL_DRAW_FRAMEBUFFER, c.fbo);
    p_glBlitFramebuffer(0, 0, w, h, 0, 0, w, h, GL_DEPTH_BUFFER_BIT, GL_NEAREST);
}

// Maps a copy into columns [x0, x1) of a window-size target.
void pfx_map(const AuxProgram& a, GLuint target_fbo, GLuint copy_tex, const NotedSource& r, int x0, int x1, int h) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, target_fbo);
    glViewport(x0, 0, x1 - x0, h);
    p_glUseProgram(a.prog);
    p_glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, copy_tex);
    p_glUniform1i(a.u_s, 0);
    p_glUniform4i(a.u_src, r.x0, r.y0, r.x1, r.y1);
    p_glUniform4f(a.u_dst, float(x0), float(x1 - x0), float(h), 0.0f);
    if (a.u_uv_rect >= 0) p_glUniform4f(a.u_uv_rect, 0, 1, 1, 0);
    draw_triangle();
    glBindTexture(GL_TEXTURE_2D, 0);
}

// The rectangle (x, y, w, h in a logical size sw x sh) in texels of tex, with tex's size.
void pfx_rect_px(GLuint tex, float sw, float sh, int x, int y, int w, int h, NotedSource& r) {
    GLint W = 0, H = 0;
    glBindTexture(GL_TEXTURE_2D, tex);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &W);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &H);
    glBindTexture(GL_TEXTURE_2D, 0);
    r.x0 = int(std::lround(double(x) * W / sw));
    r.y0 = int(std::lround(double(y) * H / sh));
    r.x1 = int(std::lround(double(x + w) * W / sw));
    r.y1 = int(std::lround(double(y + h) * H / sh));
    r.tw = W;
    r.th = H;
}

// The depth-stencil of one of the renderer's surfaces that carry the glow marks, 0 for any other.
GLuint surface_depth_stencil(GLuint fbo, int* is_rb) {
    *is_rb = 0;
    if (fbo == s_hr_fbo) return s_hr_ds;
    *is_rb = 1;
    for (int i = 0; i < s_hiw_n && i < kHiwTiles; ++i)
        if (s_hiw_t[i].framebuffer == fbo) return s_hiw_t[i].renderbuffer;
    for (int i = 0; i < kWideSlots; ++i)
        if (s_wide_fbo[i] == fbo) return s_wide_rb[i];
    return 0;
}

bool inputs_wanted() { return s_bcls_on || s_pfx_depth_on; }

}  // namespace

GLuint postfx_note_source(GLuint fbo, GLuint tex, float sw, float sh, int x, int y, int w, int h) {
    s_mask_src.valid = 0;
    s_mask_ctr.valid = 0;
    if (!inputs_wanted() || !fbo || !tex || !(sw > 0) || !(sh > 0)) return fbo;
    s_mask_src.ds = surface_depth_stencil(fbo, &s_mask_src.ds_is_rb);
    if (!s_mask_src.ds) return fbo;
    pfx_rect_px(tex, sw, sh, x, y, w, h, s_mask_src);
    s_mask_src.fbo = fbo;
    s_mask_src.valid = 1;
    return fbo;
}

void postfx_note_centre(int base_x, int y, int h) {
    s_mask_ctr.valid = 0;
    const int cw = g_wide_w - 2 * g_wide_off;
    // Only where the fast composite copied the 4:3 centre from the VRAM surface untouched.
    if (s_hiw || !wide_fast_center_valid() || view_enabled || cw <= 0) return;
    if (!inputs_wanted() || !s_hr_fbo || !s_hr_tex || !s_hr_ds) return;
    float sw = float(kVramW), sh = float(kVramH);
    if (s_hr_scale > 0 && s_hr_scale < s_hr_alloc) {
        sw = sw * float(s_hr_alloc) / float(s_hr_scale);
        sh = sh * float(s_hr_alloc) / float(s_hr_scale);
    }
    pfx_rect_px(s_hr_tex, sw, sh, base_x, y, cw, h, s_mask_ctr);
    s_mask_ctr.ds = s_hr_ds;
    s_mask_ctr.ds_is_rb = 0;
    s_mask_ctr.fbo = s_hr_fbo;
    s_mask_ctr.cx0 = float(g_wide_off) / float(g_wide_w);
    s_mask_ctr.cx1 = float(g_wide_off + cw) / float(g_wide_w);
    s_mask_ctr.valid = 1;
}

void pfx_mask_wanted_update() {
    const bool any = s_bloom > 0 || s_pfx_user_path[0] || s_post_aa == 1 || s_post_aa == 2;
    gte_postfx_projection_enable(any ? 1 : 0);
    auto reads = [](int stage, int32_t PfxChain::*field) {
        return s_pfx[stage].loaded && s_pfx[stage].chain.*field;
    };
    const bool user = s_pfx_user_path[0] != 0;
    const int mask = (s_bloom > 0 || (user && reads(1, &PfxChain::reads_mask)) ||
                      (s_post_aa == 1 && reads(2, &PfxChain::reads_mask)) ||
                      (s_post_aa == 2 && reads(3, &PfxChain::reads_mask)))
                         ? 1
                         : 0;
    s_pfx_depth_on = ((s_bloom > 0 && reads(0, &PfxChain::reads_depth)) || (user && reads(1, &PfxChain::reads_depth)) ||
                      (s_post_aa == 1 && reads(2, &PfxChain::reads_depth)) ||
                      (s_post_aa == 2 && reads(3, &PfxChain::reads_depth)))
                         ? 1
                         : 0;
    if (mask != s_bcls_on) {
        s_bcls_on = mask;
        update_pgxp_render_wanted();
    }
}

namespace {
// Copy 0 over the whole window rectangle, then the centre's copy 1 over its columns.
void map_sources(const AuxProgram& a, GLuint target_fbo, const PfxSurfaceCopy (&copies)[2], int w, int h) {
    pfx_map(a, target_fbo, copies[0].tex, s_mask_src, 0, w, h);
    if (!s_mask_ctr.valid) return;
    const int x0 = pfx_centre_column(w, s_mask_ctr.cx0), x1 = pfx_centre_column(w, s_mask_ctr.cx1);
    if (x1 > x0) pfx_map(a, target_fbo, copies[1].tex, s_mask_ctr, x0, x1, h);
}
}  // namespace

int pfx_centre_column(int w, float fraction) { return int(std::lround(double(w) * fraction)); }

int pfx_prepare_mask(int w, int h) {
    if (!aux_build(s_fill, kFillFs) || !aux_build(s_mask_map, kMaskMapFs)) {
        s_fill.prog = 0;  // tried again at the next present that needs it
        return 0;
    }
    window_target(&s_mask_tex, &s_mask_fbo, &s_mask_w, &s_mask_h, w, h, -1, &s_mask_ok);
    if (s_mask_src.valid) {
        pfx_surf_mask(0, s_mask_src.ds, s_mask_src.tw, s_mask_src.th, s_mask_src);
        if (s_mask_ctr.valid) pfx_surf_mask(1, s_mask_ctr.ds, s_mask_ctr.tw, s_mask_ctr.th, s_mask_ctr);
        map_sources(s_mask_map, s_mask_fbo, s_mask_copy, w, h);
        s_mask_ok = 1;
    }
    return s_mask_ok;
}

int pfx_prepare_depth(int w, int h) {
    if (!aux_build(s_depth_map, kDepthMapFs)) return 0;
    window_target(&s_depth_tex, &s_depth_fbo, &s_depth_w, &s_depth_h, w, h, -2, &s_depth_ok);
    if (s_mask_src.valid) {
        pfx_surf_depth(0, s_mask_src.fbo, s_mask_src.ds, s_mask_src.tw, s_mask_src.th);
        if (s_mask_ctr.valid) pfx_surf_depth(1, s_mask_ctr.fbo, s_mask_ctr.ds, s_mask_ctr.tw, s_mask_ctr.th);
        map_sources(s_depth_map, s_depth_fbo, s_depth_copy, w, h);
        s_depth_ok = 1;
    }
    return s_depth_ok;
}

void glow_mark_begin() {
    glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
    glcap_enable(GL_STENCIL_TEST);
    glStencilMask(2);
    glStencilFunc(GL_ALWAYS, 2, 2);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

void glow_mark_end(int set, int check) {
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    mask_stencil_ex(set, check);
}

GLuint pfx_mask_texture() { return s_mask_tex; }
GLuint pfx_depth_texture() { return s_depth_tex; }

void pfx_sources_clear() { s_mask_src.valid = s_mask_ctr.valid = 0; }

void pfx_inputs_forget_gl() {
    s_mask_src = s_mask_ctr = NotedSource{};
    for (int i = 0; i < 2; ++i) s_mask_copy[i] = s_depth_copy[i] = PfxSurfaceCopy{};
    s_mask_tex = s_mask_fbo = s_depth_tex = s_depth_fbo = 0;
    s_mask_w = s_mask_h = s_depth_w = s_depth_h = 0;
    s_mask_ok = s_depth_ok = 0;
    s_fill = s_mask_map = s_depth_map = AuxProgram{};
}

}  // namespace gpu_gl
