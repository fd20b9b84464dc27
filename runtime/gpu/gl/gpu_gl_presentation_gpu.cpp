// gpu_gl_presentation_gpu.cpp — the presentation GPU provider on the OpenGL renderer (see
// presentation_gpu.h): two snapshot pools (16 synchronous captures, 64 history captures) shared by
// raw-VRAM epoch, the output surface at the internal scale with its version and fence, the render
// of provider triangle lists, and the read-back of the output. While the selected renderer serves
// the interface itself (its geometry slots in the backend table: Vulkan), the calls it serves go to
// it through the drawing front.
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "runtime/core/host_overlay.h"
#include "runtime/gpu/png_writer.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/gl/gl_postfx.h"
#include "runtime/gpu/gl/presentation_gpu.h"
#include "runtime/gpu/gl/presentation_scene.h"
#include "runtime/gpu/gl/psx_openxr.h"
#include "runtime/gpu/gpu_front.h"
#include "runtime/gpu/present_thread.h"
#include "runtime/gpu/render_thread.h"

namespace gpu_gl {

// The output surface's colour texture and framebuffer and the scale they were made at. They have
// external linkage, unlike the rest of the state here. output_surface() replaces them together,
// and pgpu_forget_gl() zeroes them.
GLuint s_pgpu_color = 0, s_pgpu_fbo = 0;
int s_pgpu_scale = 0;

namespace {

// One pooled copy of raw VRAM. The count holds one reference per id handed out or retained. At
// zero the entry is free, but its texture and framebuffer stay so the next capture can reuse them.
// A reused entry gets a fresh id, so an id from its earlier use no longer matches.
struct SnapshotEntry {
    uint64_t id, epoch;
    GLuint tex, fbo;
    int32_t count;  // 0 free, -1 (all bits) saturated
};
SnapshotEntry s_pgpu_versions[16], s_pgpu_history[64];
// One counter numbers both pools, so an id names at most one entry across them and find_live() can
// search both. It starts at 1 because 0 means "no snapshot".
uint64_t s_pgpu_next_id = 1;

PresentationGpuProvider s_pgpu_provider = nullptr;
void* s_pgpu_provider_user = nullptr;
PresentationGpuPrepare s_display_prepare = nullptr;
// Running estimate, in nanoseconds, of what one prepare callback costs.
// presentation_display_tick() uses it to decide whether a slot is still far enough away to start
// preparing.
uint64_t s_display_prepare_ns = 0;
PresentationGpuShutdown s_pgpu_history_preserve = nullptr;

// Depth-stencil renderbuffer of the output surface. Depth testing is off during the render; the
// stencil carries the mask from one triangle of a list to the later ones that test it.
GLuint s_pgpu_stencil = 0;
// Non-zero once a list has been rendered into the current surface. It drops to 0 when the surface
// is remade at another scale, because the new texture has no picture yet.
int s_pgpu_output = 0;
// Goes up with each completed render and each new surface, so a version held by a caller stops
// matching once the picture it named is gone. It starts at 1, which leaves 0 free to mean "no
// output".
uint64_t s_pgpu_output_version = 1;
GLsync s_pgpu_output_fence = nullptr;
PFNGLCLIENTWAITSYNCPROC s_client_wait = nullptr;

// Remembers a failed program build so that it isn't tried again on each render; only
// pgpu_forget_gl() clears it.
int s_pgpu_init_failed = 0;

// The selected renderer serves the interface itself: the calls go to it.
bool served_elsewhere() { return gr_geometry_served() != 0; }

void borrow(const char* name) { gl_rth_acquire(name); }

// The separate stencil calls the saved state needs, looked up once.
PFNGLSTENCILFUNCSEPARATEPROC s_stencil_func_sep = nullptr;
// These three pointers are also what pgpu_state_restore() calls without a test, so a save and
// restore pair may only run once stencil_separate_found() has succeeded.
PFNGLSTENCILMASKSEPARATEPROC s_stencil_mask_sep = nullptr;
PFNGLSTENCILOPSEPARATEPROC s_stencil_op_sep = nullptr;
int s_stencil_sep_looked = 0;

// The looked-up flag is set before the lookups, so a missing function is remembered as missing and
// not searched for again.
bool stencil_separate_found() {
    if (!s_stencil_sep_looked) {
        s_stencil_sep_looked = 1;
        s_stencil_func_sep =
            reinterpret_cast<PFNGLSTENCILFUNCSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilFuncSeparate"));
        s_stencil_mask_sep =
            reinterpret_cast<PFNGLSTENCILMASKSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilMaskSeparate"));
        s_stencil_op_sep = reinterpret_cast<PFNGLSTENCILOPSEPARATEPROC>(SDL_GL_GetProcAddress("glStencilOpSeparate"));
    }
    return s_stencil_func_sep && s_stencil_mask_sep && s_stencil_op_sep;
}

// The context test comes first and the stencil lookup last: the short-circuit keeps
// SDL_GL_GetProcAddress from running without a context, where a failed lookup would be remembered
// for good.
bool pgpu_available() {
    return s_ctx && s_raster_ok && gr_backend() == GR_BACKEND_OPENGL && !s_depth24_skip_up && !s_pass_active &&
           stencil_separate_found();
}

// The GL state these calls touch, put back before they return so the renderer never sees a change.
struct StencilFace {
    GLint func, ref, value_mask, write_mask, fail, depth_fail, depth_pass;
};
struct SavedState {
    GLint draw_fbo, read_fbo, program, vao, array_buffer, active, tex[3], viewport[4], scissor_box[4];
    GLint blend_src_rgb, blend_dst_rgb, blend_src_alpha, blend_dst_alpha, blend_eq_rgb, blend_eq_alpha;
    GLfloat blend_colour[4], clear[4];
    GLint clear_stencil;
    GLboolean colour_mask[4], depth_mask;
    StencilFace face[2];  // front, back
    int blend, stencil, depth, scissor, cull, srgb, discard;
    GLint pack_buffer, unpack_buffer, renderbuffer, pack_row_length, pack_alignment;
};

// Front and back stencil state are queried separately because GL keeps them apart; saving just the
// front would lose any two-sided setup when the state is put back.
void read_face(StencilFace& f, bool back) {
    glGetIntegerv(back ? GL_STENCIL_BACK_FUNC : GL_STENCIL_FUNC, &f.func);
    glGetIntegerv(back ? GL_STENCIL_BACK_REF : GL_STENCIL_REF, &f.ref);
    glGetIntegerv(back ? GL_STENCIL_BACK_VALUE_MASK : GL_STENCIL_VALUE_MASK, &f.value_mask);
    glGetIntegerv(back ? GL_STENCIL_BACK_WRITEMASK : GL_STENCIL_WRITEMASK, &f.write_mask);
    glGetIntegerv(back ? GL_STENCIL_BACK_FAIL : GL_STENCIL_FAIL, &f.fail);
    glGetIntegerv(back ? GL_STENCIL_BACK_PASS_DEPTH_FAIL : GL_STENCIL_PASS_DEPTH_FAIL, &f.depth_fail);
    glGetIntegerv(back ? GL_STENCIL_BACK_PASS_DEPTH_PASS : GL_STENCIL_PASS_DEPTH_PASS, &f.depth_pass);
}

void set_enabled(GLenum cap, int on) {
    if (on) glEnable(cap); else glDisable(cap);
}

// Also leaves the pixel-unpack buffer unbound and texture unit 0 selected, as every user wants.
SavedState pgpu_state_save() {
    SavedState s{};
    // Most integer state is read through this one table. The viewport and scissor entries point at
    // four-element arrays, since glGetIntegerv writes four values for those two names.
    const std::pair<GLenum, GLint*> ints[] = {
        {GL_DRAW_FRAMEBUFFER_BINDING, &s.draw_fbo},  {GL_READ_FRAMEBUFFER_BINDING, &s.read_fbo},
        {GL_CURRENT_PROGRAM, &s.program},            {GL_VERTEX_ARRAY_BINDING, &s.vao},
        {GL_ARRAY_BUFFER_BINDING, &s.array_buffer},  {GL_ACTIVE_TEXTURE, &s.active},
        {GL_VIEWPORT, s.viewport},                   {GL_SCISSOR_BOX, s.scissor_box},
        {GL_BLEND_SRC_RGB, &s.blend_src_rgb},        {GL_BLEND_DST_RGB, &s.blend_dst_rgb},
        {GL_BLEND_SRC_ALPHA, &s.blend_src_alpha},    {GL_BLEND_DST_ALPHA, &s.blend_dst_alpha},
        {GL_BLEND_EQUATION_RGB, &s.blend_eq_rgb},    {GL_BLEND_EQUATION_ALPHA, &s.blend_eq_alpha},
        {GL_STENCIL_CLEAR_VALUE, &s.clear_stencil},  {GL_PIXEL_PACK_BUFFER_BINDING, &s.pack_buffer},
        {GL_PIXEL_UNPACK_BUFFER_BINDING, &s.unpack_buffer}, {GL_RENDERBUFFER_BINDING, &s.renderbuffer},
        {GL_PACK_ROW_LENGTH, &s.pack_row_length},    {GL_PACK_ALIGNMENT, &s.pack_alignment},
    };
    for (const auto& [name, out] : ints) glGetIntegerv(name, out);
    // Units 0 to 2 are the ones pgpu_render() binds. The binding query answers for the active unit
    // only, so each unit has to be selected before it is read; s.active was already read above,
    // before this loop changes it.
    for (int u = 0; u < 3; ++u) {
        p_glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &s.tex[u]);
    }
    p_glActiveTexture(GL_TEXTURE0);
    glGetFloatv(GL_BLEND_COLOR, s.blend_colour);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, s.clear);
    glGetBooleanv(GL_COLOR_WRITEMASK, s.colour_mask);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &s.depth_mask);
    read_face(s.face[0], false);
    read_face(s.face[1], true);
    s.blend = glcap_is_enabled(GL_BLEND);
    s.stencil = glcap_is_enabled(GL_STENCIL_TEST);
    s.depth = glIsEnabled(GL_DEPTH_TEST);
    s.scissor = glIsEnabled(GL_SCISSOR_TEST);
    s.cull = glIsEnabled(GL_CULL_FACE);
    s.srgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    s.discard = glIsEnabled(GL_RASTERIZER_DISCARD);
    // With a buffer bound here, the null pointer passed to glTexImage2D would mean offset 0 in
    // that buffer instead of "allocate without data". The old binding was saved above and returns
    // in pgpu_state_restore().
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, 0);
    return s;
}

void pgpu_state_restore(const SavedState& s) {
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, GLuint(s.draw_fbo));
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, GLuint(s.read_fbo));
    p_glUseProgram(GLuint(s.program));
    p_glBindVertexArray(GLuint(s.vao));
    p_glBindBuffer(GL_ARRAY_BUFFER, GLuint(s.array_buffer));
    for (int u = 0; u < 3; ++u) {
        p_glActiveTexture(GLenum(GL_TEXTURE0 + u));
        glBindTexture(GL_TEXTURE_2D, GLuint(s.tex[u]));
    }
    // Has to follow the loop, which leaves unit 2 selected.
    p_glActiveTexture(GLenum(s.active));
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
    glScissor(s.scissor_box[0], s.scissor_box[1], s.scissor_box[2], s.scissor_box[3]);
    p_glBlendFuncSeparate(GLenum(s.blend_src_rgb), GLenum(s.blend_dst_rgb), GLenum(s.blend_src_alpha),
                          GLenum(s.blend_dst_alpha));
    p_glBlendEquationSeparate(GLenum(s.blend_eq_rgb), GLenum(s.blend_eq_alpha));
    p_glBlendColor(s.blend_colour[0], s.blend_colour[1], s.blend_colour[2], s.blend_colour[3]);
    glClearColor(s.clear[0], s.clear[1], s.clear[2], s.clear[3]);
    glClearStencil(s.clear_stencil);
    glColorMask(s.colour_mask[0], s.colour_mask[1], s.colour_mask[2], s.colour_mask[3]);
    glDepthMask(s.depth_mask);
    for (int k = 0; k < 2; ++k) {
        const GLenum face = k ? GL_BACK : GL_FRONT;
        const StencilFace& f = s.face[k];
        s_stencil_func_sep(face, GLenum(f.func), f.ref, GLuint(f.value_mask));
        s_stencil_mask_sep(face, GLuint(f.write_mask));
        s_stencil_op_sep(face, GLenum(f.fail), GLenum(f.depth_fail), GLenum(f.depth_pass));
    }
    if (s.blend) glcap_enable(GL_BLEND); else glcap_disable(GL_BLEND);
    if (s.stencil) glcap_enable(GL_STENCIL_TEST); else glcap_disable(GL_STENCIL_TEST);
    set_enabled(GL_DEPTH_TEST, s.depth);
    set_enabled(GL_SCISSOR_TEST, s.scissor);
    set_enabled(GL_CULL_FACE, s.cull);
    set_enabled(GL_FRAMEBUFFER_SRGB, s.srgb);
    set_enabled(GL_RASTERIZER_DISCARD, s.discard);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, GLuint(s.pack_buffer));
    p_glBindBuffer(GL_PIXEL_UNPACK_BUFFER, GLuint(s.unpack_buffer));
    p_glBindRenderbuffer(GL_RENDERBUFFER, GLuint(s.renderbuffer));
    glPixelStorei(GL_PACK_ROW_LENGTH, s.pack_row_length);
    glPixelStorei(GL_PACK_ALIGNMENT, s.pack_alignment);
}

// Looks for an id among held entries in both pools. Id 0 and released ids give null. The count
// test is needed because a freed entry keeps its last id until the next capture overwrites it.
SnapshotEntry* find_live(uint64_t id) {
    if (!id) return nullptr;
    for (SnapshotEntry& e : s_pgpu_versions)
        if (e.count && e.id == id) return &e;
    for (SnapshotEntry& e : s_pgpu_history)
        if (e.count && e.id == id) return &e;
    return nullptr;
}

// A capture into one pool: the entry of the current raw-VRAM epoch again, or a blit into a free one.
uint64_t capture(SnapshotEntry* pool, int n) {
    if (!pgpu_available()) return 0;
    // Queued batches and uploads go out before the epoch is compared and before the blit, so the
    // snapshot includes the work issued ahead of it.
    flush_batches(kSitePresent);
    flush_uploads_if_any();
    for (int i = 0; i < n; ++i)
        if (pool[i].count && pool[i].epoch == s_pgpu_raw_epoch) {
            if (pool[i].count == -1) return 0;
            ++pool[i].count;
            return pool[i].id;
        }
    SnapshotEntry* e = nullptr;
    for (int i = 0; i < n && !e; ++i)
        if (!pool[i].count) e = &pool[i];
    if (!e) return 0;
    const SavedState saved = pgpu_state_save();
    // Textures and framebuffers are created on an entry's first use and then kept. If the
    // framebuffer check below fails, the texture remains and the count is still 0, so a later
    // capture can try the entry again.
    if (!e->tex) {
        glGenTextures(1, &e->tex);
        glBindTexture(GL_TEXTURE_2D, e->tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, kVramW, kVramH, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
        nearest_clamp_params();
    }
    if (!e->fbo) {
        p_glGenFramebuffers(1, &e->fbo);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, e->fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, e->tex, 0);
        if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            p_glDeleteFramebuffers(1, &e->fbo);
            e->fbo = 0;
            pgpu_state_restore(saved);
            return 0;
        }
    }
    // glBlitFramebuffer obeys the scissor test on the draw side; a scissor left over from the
    // renderer would copy just part of VRAM.
    glDisable(GL_SCISSOR_TEST);
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_raw_fbo);
    p_glBindFramebuffer_raw(GL_DRAW_FRAMEBUFFER, e->fbo);
    p_glBlitFramebuffer(0, 0, kVramW, kVramH, 0, 0, kVramW, kVramH, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    e->count = 1;
    e->epoch = s_pgpu_raw_epoch;
    e->id = s_pgpu_next_id++;
    pgpu_state_restore(saved);
    return e->id;
}

// The two programs are the renderer's own untextured and textured builds, with uniforms of their own.
struct PgpuProgram {
    GLuint prog = 0, vao = 0, vbo = 0;
    // Locations start at -1, which glUniform1i silently ignores, so a program without one of these
    // uniforms can still be driven by the same code.
    GLint maskset = -1, semimode = -1, semipass = -1;
};
PgpuProgram s_pgpu_geo, s_pgpu_tex;
int s_pgpu_ready = 0;

void uniform_f(GLuint prog, const char* name, float v) { p_glUniform1f(p_glGetUniformLocation(prog, name), v); }
void uniform_i(GLuint prog, const char* name, int v) { p_glUniform1i(p_glGetUniformLocation(prog, name), v); }

// Canonical 4:3 placement onto the output surface: no stretch, no depth, no bloom marking.
void pgpu_program_state(GLuint prog) {
    p_glUseProgram(prog);
    uniform_f(prog, "u_shift", 0.5f / float(s_pgpu_scale) - 0.015625f);
    uniform_f(prog, "u_xoff", 0.0f);
    uniform_f(prog, "u_xhalf", 512.0f);
    uniform_f(prog, "u_xscale", 1.0f);
    uniform_f(prog, "u_xcenter", 0.0f);
    uniform_f(prog, "u_zbias", 0.0f);
    uniform_i(prog, "u_bcls", 0);
    uniform_i(prog, "u_badd", 0);
    uniform_i(prog, "u_dither", s_dither_mode);
    uniform_i(prog, "u_accurate", s_accurate_blend);
}

bool pgpu_build(PgpuProgram& p, const char* vs, const char* fs, int dual, bool textured) {
    p.prog = build_program_ex(vs, fs, dual);
    if (!p.prog) return false;
    p_glGenVertexArrays(1, &p.vao);
    p_glGenBuffers(1, &p.vbo);
    // The vertex array and its buffer are bound before the layout call because attribute pointers
    // record the buffer bound at that moment. Later draws then need only the vertex array, plus
    // the buffer binding for uploading data.
    p_glBindVertexArray(p.vao);
    p_glBindBuffer(GL_ARRAY_BUFFER, p.vbo);
    if (textured) tex_vertex_layout(); else geo_vertex_layout();
    p.maskset = p_glGetUniformLocation(p.prog, "u_maskset");
    p.semimode = p_glGetUniformLocation(p.prog, "u_semimode");
    p.semipass = p_glGetUniformLocation(p.prog, "u_semipass");
    return true;
}

// Builds both programs on first use. It binds vertex arrays and buffers, so the caller must have
// saved the GL state first.
bool pgpu_init() {
    if (s_pgpu_ready) return true;
    if (s_pgpu_init_failed) return false;
    const std::string geo_fs = geo_fs_source(false), tex_vs = tex_vs_source(0), tex_fs = tex_fs_source(1, 0, 0, false);
    if (!pgpu_build(s_pgpu_geo, kGeoVs, geo_fs.c_str(), 0, false) ||
        !pgpu_build(s_pgpu_tex, tex_vs.c_str(), tex_fs.c_str(), 1, true)) {
        s_pgpu_init_failed = 1;
        return false;
    }
    s_pgpu_ready = 1;
    return true;
}

// The output surface at the renderer's output scale; false when it cannot be made.
bool output_surface() {
    // An existing surface at the right scale is kept along with its contents, version and fence;
    // pgpu_render() clears it before drawing.
    if (s_pgpu_fbo && s_pgpu_scale == s_out_scale) return true;
    const int sc = s_out_scale;
    // Refuses a scale below 1 and one whose width or height passes the driver's limit; a limit of
    // 0 or less counts as unknown and isn't applied.
    if (sc < 1 || (s_gl_max_dim > 0 && (kVramW * sc > s_gl_max_dim || kVramH * sc > s_gl_max_dim))) return false;
    GLuint tex = 0, rb = 0, fbo = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, kVramW * sc, kVramH * sc, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    nearest_clamp_params();
    p_glGenRenderbuffers(1, &rb);
    p_glBindRenderbuffer(GL_RENDERBUFFER, rb);
    p_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kVramW * sc, kVramH * sc);
    p_glGenFramebuffers(1, &fbo);
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
    p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, rb);
    if (p_glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        glDeleteTextures(1, &tex);
        p_glDeleteRenderbuffers(1, &rb);
        p_glDeleteFramebuffers(1, &fbo);
        return false;
    }
    // The old objects go only now that the new framebuffer is known to be complete, so a failure
    // above leaves the previous surface, its picture and its version usable. The old fence goes
    // too, since it belongs to a render into the deleted surface.
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    s_pgpu_output_fence = nullptr;
    if (s_pgpu_color) glDeleteTextures(1, &s_pgpu_color);
    if (s_pgpu_stencil) p_glDeleteRenderbuffers(1, &s_pgpu_stencil);
    if (s_pgpu_fbo) p_glDeleteFramebuffers(1, &s_pgpu_fbo);
    s_pgpu_color = tex;
    s_pgpu_stencil = rb;
    s_pgpu_fbo = fbo;
    s_pgpu_scale = sc;
    ++s_pgpu_output_version;
    s_pgpu_output = 0;
    return true;
}

bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// The list is refused as a whole on its first fault. own_snapshots: textured states name snapshots
// of these pools (the Vulkan renderer tests its own).
bool valid_list(const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st, uint32_t ns,
                bool own_snapshots = true) {
    // Limits are checked before anything is indexed. A count of 0 is valid even with null
    // pointers, and then pgpu_render() just clears the output and gives it a new version.
    if (ns > 0x10000) return false;
    if (!count) return true;
    if (!t || !st || count > 0x40000) return false;
    for (uint32_t i = 0; i < count; ++i) {
        if (t[i].state >= ns) return false;
        // A draw area whose end lies before its start passes here and is skipped during the
        // render, so an empty area doesn't refuse the whole list. Only the starts are checked
        // against 0 and only the ends against 1023 and 511: an end below 0 is then always before
        // its start.
        const PresentationDrawState& s = st[t[i].state];
        if (s.blend < -1 || s.blend > 3 || s.filter > 3 || s.flags > 31 || s.texture_window > 0xFFFFF ||
            s.area_x0 < 0 || s.area_y0 < 0 || s.area_x1 > 1023 || s.area_y1 > 511)
            return false;
        if ((s.flags & 1) && ((own_snapshots && !find_live(s.snapshot)) || !s.snapshot ||
                              ((s.texture_page >> 7) & 3) == 3 || s.clut_x > 1023 || s.clut_y > 511))
            return false;
        for (uint16_t l : s.tex_limits)
            if (l > 255) return false;
        for (const PresentationTriVertex& v : t[i].v) {
            // Checked in the vertices' own type before they are narrowed to float for the GPU. NaN
            // and infinities fail the isfinite test, which a plain range test written the other
            // way round could let through.
            if (!finite_in(v.x, -1e7, 1e7) || !finite_in(v.y, -1e7, 1e7) || !finite_in(v.q, 0, 1e7)) return false;
            for (float f : {v.u, v.v, v.r, v.g, v.b, v.a})
                if (!std::isfinite(f)) return false;
        }
    }
    return true;
}

// A textured triangle's three vertices in the textured program's attribute order.
void pgpu_texture_vertices(float* out, const PresentationTriangle& t, const PresentationDrawState& s) {
    const bool affine = (t.mode & 4) != 0;
    // The semi value is 0 for opaque and blend + 1 otherwise, with 8 added when flag 16 is set:
    // blend 2 with that flag gives 3 + 8 = 11. Blend stays at or below 3, so the sum before adding
    // 8 is at most 4 and the two parts never overlap.
    const float semi = float((s.blend < 0 ? 0 : s.blend + 1) + ((s.flags & 16) ? 8 : 0));
    for (int k = 0; k < 3; ++k) {
        const PresentationTriVertex& p = t.v[k];
        const float f[kTexVertexFloats] = {float(p.x),
                                           float(p.y),
                                           p.u,
                                           p.v,
                                           p.r,
                                           p.g,
                                           p.b,
                                           1.0f,
                                           float((s.texture_page & 15) * 64),
                                           float(((s.texture_page >> 4) & 1) * 256),
                                           float(s.clut_x),
                                           float(s.clut_y),
                                           float((s.texture_page >> 7) & 3),
                                           (s.flags & 2) ? 1.0f : 0.0f,
                                           float(s.tex_limits[0]),
                                           float(s.tex_limits[1]),
                                           float(s.tex_limits[2]),
                                           float(s.tex_limits[3]),
                                           semi,
                                           affine ? 0.0f : float(p.q),
                                           float(s.texture_window),
                                           0.0f,
                                           0.0f,
                                           0.0f,
                                           0.0f,
                                           0.0f,
                                           float(s.filter)};
        std::memcpy(out + kTexVertexFloats * k, f, sizeof f);
    }
}

// An untextured triangle: position and colour, the alpha slot carrying the mask bit and the dither
// eligibility in the untextured program's encoding.
void pgpu_flat_vertices(float* out, const PresentationTriangle& t, const PresentationDrawState& s) {
    // Both parts fit in one float exactly: 262144 is 2^18, and 262145, with both flags set, is
    // still far below the 2^24 limit for exact integers.
    const float code = ((s.flags & 4) ? 1.0f : 0.0f) + ((s.flags & 16) ? 262144.0f : 0.0f);
    for (int k = 0; k < 3; ++k) {
        const PresentationTriVertex& p = t.v[k];
        const float f[6] = {float(p.x), float(p.y), p.r, p.g, p.b, code};
        std::memcpy(out + 6 * k, f, sizeof f);
    }
}

void blend_of(int blend) {
    if (blend < 0) glcap_disable(GL_BLEND); else apply_psx_blend(blend);
}

// Textured triangles that may share one draw: opaque, the same snapshot, mask-set flag and area.
bool same_batch(const PresentationDrawState& a, const PresentationDrawState& b) {
    return (b.flags & 1) && b.blend < 0 && b.snapshot == a.snapshot && (b.flags & 4) == (a.flags & 4) &&
           b.area_x0 == a.area_x0 && b.area_y0 == a.area_y0 && b.area_x1 == a.area_x1 && b.area_y1 == a.area_y1;
}

// Most triangles in one textured draw. It also sizes the vertex array in pgpu_render(), 128 * 3 =
// 384 vertices, so the batching loop must not go past it.
constexpr uint32_t kPgpuBatch = 128;

// Replaces the whole output with the given list, drawn in list order because there is no depth
// test. Returns 1 with a new version and fence, or 0 with the previous version left in place when
// the list or setup is refused. Programs and surface are made after the state is saved, since
// making them changes bindings.
int pgpu_render(const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st, uint32_t ns) {
    // Taken before the list is validated, because that looks up snapshots in pools the render
    // thread changes when it runs queued captures.
    if (s_rth_on && !on_render_thread()) gl_rth_acquire("presentation_render");
    if (!pgpu_available() || s_pgpu_init_failed || !valid_list(t, count, st, ns)) return 0;
    const SavedState saved = pgpu_state_save();
    if (!pgpu_init() || !output_surface()) {
        pgpu_state_restore(saved);
        return 0;
    }
    const int sc = s_pgpu_scale;
    p_glBindFramebuffer_raw(GL_FRAMEBUFFER, s_pgpu_fbo);
    glViewport(0, 0, kVramW * sc, kVramH * sc);
    // These are turned off before the clear as well as for drawing: glClear is limited by the
    // scissor rectangle. The write masks below are opened for the same reason, as a closed colour
    // or stencil mask would leave old contents behind.
    for (GLenum cap : {GL_SCISSOR_TEST, GL_DEPTH_TEST, GL_CULL_FACE, GL_FRAMEBUFFER_SRGB, GL_RASTERIZER_DISCARD})
        glcap_disable(cap);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glStencilMask(0xFF);
    glClearColor(0, 0, 0, 0);
    glClearStencil(0);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    pgpu_program_state(s_pgpu_geo.prog);
    pgpu_program_state(s_pgpu_tex.prog);
    // Units 0 and 1 both receive the snapshot, for texels and for palette, and unit 2 is left with
    // no texture. These numbers must match the glActiveTexture calls in the loop.
    uniform_i(s_pgpu_tex.prog, "u_vram", 0);
    uniform_i(s_pgpu_tex.prog, "u_palette", 1);
    uniform_i(s_pgpu_tex.prog, "u_hd_texture", 2);
    uniform_i(s_pgpu_tex.prog, "u_aniso", 1);
    bool any_check = false;
    // If even one triangle tests the mask, earlier triangles have to leave their marks in the
    // stencil. Batches draw with the stencil off, so batching is then dropped for the whole list.
    for (uint32_t i = 0; i < count && !any_check; ++i) any_check = (st[t[i].state].flags & 8) != 0;
    std::vector<float> verts(size_t(kPgpuBatch) * 3 * kTexVertexFloats);
    glcap_enable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < count;) {
        const PresentationDrawState& s = st[t[i].state];
        if (s.area_x1 < s.area_x0 || s.area_y1 < s.area_y0) {
            ++i;
            continue;
        }
        // Area ends are inclusive, hence the + 1: x from 0 to 319 at scale 2 gives a scissor 640
        // pixels wide.
        glScissor(s.area_x0 * sc, s.area_y0 * sc, (s.area_x1 - s.area_x0 + 1) * sc, (s.area_y1 - s.area_y0 + 1) * sc);
        const int set = (s.flags & 4) ? 1 : 0, check = (s.flags & 8) ? 1 : 0;
        if (!(s.flags & 1)) {
            pgpu_flat_vertices(verts.data(), t[i], s);
            p_glUseProgram(s_pgpu_geo.prog);
            p_glBindVertexArray(s_pgpu_geo.vao);
            p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_geo.vbo);
            p_glBufferData(GL_ARRAY_BUFFER, 18 * sizeof(float), verts.data(), GL_STREAM_DRAW);
            blend_of(s.blend);
            mask_stencil_ex(set, check);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            ++i;
            continue;
        }
        uint32_t n = 1;
        const bool batch = !any_check && s.blend < 0;
        pgpu_texture_vertices(verts.data(), t[i], s);
        // Only neighbours in the list are gathered, so the drawing order is kept. The loop stops
        // at the first triangle that doesn't match, at 128 triangles or at the end of the list,
        // and i then moves on by n.
        if (batch)
            while (n < kPgpuBatch && i + n < count && same_batch(s, st[t[i + n].state])) {
                pgpu_texture_vertices(verts.data() + size_t(n) * 3 * kTexVertexFloats, t[i + n], st[t[i + n].state]);
                ++n;
            }
        // Not tested for null: valid_list() has already found each textured state's snapshot, and
        // nothing between that check and this line releases one.
        const SnapshotEntry* snap = find_live(s.snapshot);
        p_glUseProgram(s_pgpu_tex.prog);
        p_glUniform1i(s_pgpu_tex.maskset, set);
        p_glUniform1i(s_pgpu_tex.semimode, s.blend < 0 ? 0 : s.blend);
        p_glActiveTexture(GL_TEXTURE2);
        glBindTexture(GL_TEXTURE_2D, 0);
        p_glActiveTexture(GL_TEXTURE1);
        glBindTexture(GL_TEXTURE_2D, snap->tex);
        p_glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, snap->tex);
        p_glBindVertexArray(s_pgpu_tex.vao);
        p_glBindBuffer(GL_ARRAY_BUFFER, s_pgpu_tex.vbo);
        p_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(size_t(n) * 3 * kTexVertexFloats * sizeof(float)), verts.data(),
                       GL_STREAM_DRAW);
        if (batch) {
            glcap_disable(GL_BLEND);
            glcap_disable(GL_STENCIL_TEST);
            p_glUniform1i(s_pgpu_tex.semipass, 0);
            glDrawArrays(GL_TRIANGLES, 0, GLsizei(n * 3));
        } else {
            // Texels without the semi-transparency bit, unblended; then those with it, blended by the
            // state. Both passes test the mask as the state asks; the second marks what it draws
            // when the state sets the mask (texels with the bit carry the mask bit in any case).
            glcap_disable(GL_BLEND);
            mask_stencil_ex(set, check);
            p_glUniform1i(s_pgpu_tex.semipass, 1);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            blend_of(s.blend);
            mask_stencil_ex(1, check);
            p_glUniform1i(s_pgpu_tex.semipass, 2);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        i += n;
    }
    if (s_pgpu_output_fence && p_glDeleteSync) p_glDeleteSync(s_pgpu_output_fence);
    // Placed after the last draw, so its signal means the whole picture is done. Where glFenceSync
    // is missing the fence stays null, and output_ready() keeps answering 0 for that output.
    s_pgpu_output_fence = p_glFenceSync ? p_glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0) : nullptr;
    ++s_pgpu_output_version;
    s_pgpu_output = 1;
    pgpu_state_restore(saved);
    return 1;
}

bool rect_ok(int x, int y, int w, int h) { return x >= 0 && y >= 0 && w > 0 && h > 0 && x + w <= kVramW && y + h <= kVramH; }

// The output rectangle at full resolution, rows in VRAM order.
bool read_output(int x, int y, int w, int h, int sc, uint8_t* out) {
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_pgpu_fbo);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x * sc, y * sc, w * sc, h * sc, GL_RGBA, GL_UNSIGNED_BYTE, out);
    return true;
}

// A renderer that serves the interface itself (Vulkan) takes the list checked here as for this
// renderer (it tests its own snapshots).
int forward_render(const PresentationTriangle* t, uint32_t count, const PresentationDrawState* st, uint32_t ns) {
    if (!valid_list(t, count, st, ns, false)) return 0;
    return gr_geometry_render(t, count, st, ns);
}

// Captures queued on the render ring (operation kRthSnapshot), so that they see VRAM exactly as the
// records before them leave it. Payload: callback, user, old id, mode (0 capture, 1 history).
struct QueuedCapture {
    PresentationGpuSnapshotCallback callback;
    void* user;
    uint64_t old_id;
    uint32_t mode, pad;
};
static_assert(sizeof(QueuedCapture) == 32, "the queued capture's payload is 32 bytes");
std::atomic<int> s_pgpu_pending_captures{0}, s_pgpu_pending_history{0};
constexpr int kPgpuQueueLimit = 3;  // more than this many queued are refused

// Returns 1 when the capture is queued, in which case the callback comes later from
// pgpu_exec_capture(), and 0 when it is refused, in which case the callback isn't called and
// old_id isn't released.
int queue_capture(PresentationGpuSnapshotCallback callback, void* user, uint64_t old_id, uint32_t mode) {
    std::atomic<int>& pending = mode ? s_pgpu_pending_history : s_pgpu_pending_captures;
    // Captures and history captures are counted apart. A request is accepted with 0 to 3 already
    // waiting, so up to four of each kind can be queued by one thread.
    if (pending.load() > kPgpuQueueLimit) return 0;
    // A full ring refuses the capture rather than stalling the caller until the render thread catches up.
    void* p = rt_cmd_try_begin(kRthSnapshot, 0, sizeof(QueuedCapture));
    if (!p) return 0;
    const QueuedCapture q{callback, user, old_id, mode, 0};
    std::memcpy(p, &q, sizeof q);
    // Counted before the commit makes the record visible, so the render thread's matching
    // decrement can't come first.
    ++pending;
    rt_cmd_commit();
    rt_kick();
    return 1;
}

// The output of that version exists and the GPU has finished it; a zero-timeout wait, never blocks.
int output_ready(uint64_t version) {
    if (!s_pgpu_output || version != s_pgpu_output_version || !s_pgpu_output_fence) return 0;
    if (!s_client_wait)
        s_client_wait = reinterpret_cast<PFNGLCLIENTWAITSYNCPROC>(SDL_GL_GetProcAddress("glClientWaitSync"));
    if (!s_client_wait) return 0;
    // No flush flag is passed, so this just polls. The fence's commands must have been flushed
    // elsewhere for the answer ever to turn to 1; presentation_display_tick() does that after
    // preparing.
    const GLenum r = s_client_wait(s_pgpu_output_fence, 0, 0);
    return r == GL_ALREADY_SIGNALED || r == GL_CONDITION_SATISFIED ? 1 : 0;
}

// Extra pictures between two game frames at display-refresh slots: armed by a present that showed
// the provider's output, then driven by the render thread's tick. Armed while frame_end is non-zero.
struct DisplaySample {
    uint64_t frame_start, frame_end, period, epoch;
    PresentationSlot slot;
    uint64_t prepared;  // output version of the prepared picture, 0 none
    uint32_t count;     // the slot's index, from 1
    int x, y, w, h, linear, pin, drawable_w, drawable_h;
};
DisplaySample s_display_sample{};

// Zeroing the whole sample clears frame_end, which is what marks it as unarmed, and also drops any
// prepared version.
void display_disarm() { s_display_sample = DisplaySample{}; }

constexpr uint64_t kDisplayRetryNs = 250000;    // 0.25 ms
constexpr uint64_t kDisplayMinBudgetNs = 2000000;  // 2 ms

// The prepared picture, drawn as the present draws the provider's output, with the host hooks.
void display_draw(const DisplaySample& d, int W, int H) {
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    for (GLenum cap : {GL_BLEND, GL_STENCIL_TEST, GL_DEPTH_TEST, GL_CULL_FACE}) glcap_disable(cap);
    const GlRect r = present_window_rect(W, H, d.pin);
    present_prepare_window(W, H, &r);
    present_bezel(W, H, r.x, r.y, r.w, r.h);
    present_target_quad(s_pgpu_color, float(kVramW), float(kVramH), d.x, d.y, d.w, d.h, d.linear, r.x, r.y, r.w,
                        r.h, 1, 1, s_pgpu_scale);
    psx_host_hud_draw(W, H);
    psx_host_overlay_draw(W, H);
}

// Asked before work starts on a picture and again after it is drawn, since drawing itself may run
// past the deadline. A change of the rate epoch or the host UI taking input ends the sample too.
bool display_still_valid(const DisplaySample& d, uint64_t now) {
    return now < d.slot.deadline && !psx_host_ui_capture_active() && d.epoch == s_display_rate_epoch.load();
}

}  // namespace

// Returns 1 only when the provider accepted the rectangle and out names an area of the same size
// inside VRAM.
int pgpu_present_output(int x, int y, int w, int h, int same_rect, int32_t out[4]) {
    if (!s_pgpu_provider || !pgpu_available() || psx_openxr_session_active()) return 0;
    // Asked before its output is looked at: a provider may render this frame's output in the call.
    if (!s_pgpu_provider(s_pgpu_provider_user, x, y, w, h, same_rect, out)) return 0;
    // If the renderer's scale has changed since the last list, the old picture is not shown; a new
    // list remakes the surface at the new scale.
    if (!s_pgpu_output || s_pgpu_scale != s_out_scale) return 0;
    // The provider's rectangle is sampled from the output: one of another size or outside VRAM is
    // not shown.
    return out[0] >= 0 && out[1] >= 0 && out[2] == w && out[3] == h && out[0] <= kVramW - w && out[1] <= kVramH - h;
}

// Runs a record made by queue_capture(). The payload is copied out with memcpy, so it needs no
// particular alignment. The callback is told the result even on failure, as id 0.
void pgpu_exec_capture(const void* payload) {
    QueuedCapture q{};
    std::memcpy(&q, payload, sizeof q);
    uint64_t id = 0;
    if (q.mode) {
        --s_pgpu_pending_history;
        // The old entry is released before the new capture so that, with all 64 history entries in
        // use, the one being replaced can free the room it needs.
        psx_presentation_gpu_release(q.old_id);
        id = capture(s_pgpu_history, 64);
    } else {
        --s_pgpu_pending_captures;
        id = capture(s_pgpu_versions, 16);
    }
    if (q.callback) q.callback(q.user, id);
}

int pgpu_pending_captures() { return s_pgpu_pending_captures.load() + s_pgpu_pending_history.load(); }

void pgpu_history_shutdown() {
    display_disarm();  // the sample goes before the objects it would show
    if (s_pgpu_history_preserve) s_pgpu_history_preserve();
}

std::atomic<uint64_t> s_display_rate_armed{0}, s_display_rate_submitted{0};

// Starts a fresh sample at slot 1, replacing the one before it. It does nothing while bloom, a
// user post effect, post antialiasing, the host UI or an overlay is in use, without a prepare
// callback, or when no extra slot exists between the two frame times.
void pgpu_display_arm(const int32_t out[4], int linear, int pin) {
    if (s_bloom > 0 || s_pfx_user_path[0] || s_post_aa != 0 || psx_host_ui_capture_active() || ov_needs_present())
        return;
    if (s_rth_ov.active)
        for (const uint32_t* image : s_rth_ov.image)
            if (image) return;
    if (!s_display_prepare || !s_pt_on || !rt_on_render_thread()) return;
    const uint64_t* t = s_geometry_replay_timing;
    PresentationSlot slot{};
    if (!psx_presentation_extra_slot(t[0], t[1], t[2], 1, &slot)) return;
    DisplaySample d{};
    d.frame_start = t[0];
    d.frame_end = t[1];
    d.period = t[2];
    d.epoch = t[3];
    d.slot = slot;
    d.count = 1;
    d.x = out[0];
    d.y = out[1];
    d.w = out[2];
    d.h = out[3];
    d.linear = linear;
    d.pin = pin;
    present_drawable_size(&d.drawable_w, &d.drawable_h);
    s_display_sample = d;
    ++s_display_rate_armed;
    // Asks for a tick right away, so preparation gets as much of the time before the slot as
    // possible.
    rt_tick_at(rt_now_ns());
}

// One step of the extra-picture cycle: prepare, wait for the slot, draw, swap, move to the next
// slot. Returns the time at which it wants to run again, or 0 once the sample is disarmed.
uint64_t presentation_display_tick(uint64_t now) {
    DisplaySample& d = s_display_sample;
    if (!d.frame_end) return 0;
    if (!s_pt_on || !display_still_valid(d, now)) {
        display_disarm();
        return 0;
    }
    // Recorded work waiting on the ring goes first; the sample stays armed and looks again 0.25 ms
    // later.
    if (rt_has_pending_records()) return now + kDisplayRetryNs;
    if (!d.prepared) {
        // The time allowed is the running estimate, but at least 2 ms. With an estimate of 3 ms
        // and the slot 2.5 ms away, nothing is prepared and the sample ends.
        const uint64_t budget = s_display_prepare_ns > kDisplayMinBudgetNs ? s_display_prepare_ns : kDisplayMinBudgetNs;
        if (now >= d.slot.time || d.slot.time - now < budget || !s_display_prepare) {
            // Shrinks the estimate on each slot given up, 4 ms to 3.5 ms for example. Without
            // this, one very slow prepare could keep the estimate too high for any later slot, and
            // no new measurement would ever correct it.
            s_display_prepare_ns = s_display_prepare_ns * 7 / 8;
            display_disarm();
            return 0;
        }
        const uint64_t t0 = rt_now_ns();
        d.prepared = s_display_prepare(s_pgpu_provider_user, d.slot.phase, budget);
        const uint64_t elapsed = rt_now_ns() - t0;
        // Sends the render and its fence to the GPU now; the zero-timeout poll in output_ready()
        // doesn't flush by itself.
        if (d.prepared) glFlush();
        // Smoothed 7/8 old, 1/8 new, but never below the time just taken.
        const uint64_t smooth = (7 * budget + elapsed) / 8;
        s_display_prepare_ns = elapsed > smooth ? elapsed : smooth;
        if (!d.prepared) {
            display_disarm();
            return 0;
        }
        return d.slot.time;
    }
    if (now < d.slot.time) return d.slot.time;
    // The slot has come, but the present queue has no spare room or the GPU hasn't finished.
    // Polling repeats until display_still_valid() finds the deadline passed.
    if (!pt_optional_room() || !output_ready(d.prepared)) return now + kDisplayRetryNs;
    int W = 0, H = 0;
    present_drawable_size(&W, &H);
    // The sample was armed for one drawable size, and its picture made at one scale. After a
    // change of either it is dropped instead of being shown wrongly placed.
    if (W != d.drawable_w || H != d.drawable_h || s_pgpu_scale != s_out_scale) {
        display_disarm();
        return 0;
    }
    display_draw(d, W, H);
    // Drawing took time, so the deadline and the ring are checked once more. Leaving here means no
    // swap, so the picture just drawn is not shown by this tick.
    if (!display_still_valid(d, rt_now_ns()) || rt_has_pending_records()) {
        display_disarm();
        return 0;
    }
    if (s_pt_on)
        gl_present_swap();
    else
        gl_window_swap();
    ++s_display_rate_submitted;
    // Clearing the version sends the next tick back to the prepare step, now for the following
    // slot.
    d.prepared = 0;
    ++d.count;
    if (!psx_presentation_extra_slot(d.frame_start, d.frame_end, d.period, d.count, &d.slot)) {
        display_disarm();
        return 0;
    }
    // Returning the current time asks for another tick at once, to start preparing the next slot
    // early.
    return now;
}

// Drops the GL names without deleting them, for use when the context they belonged to is gone. The
// output version and the id counter are deliberately not in the list: they run on, so versions and
// ids from before can't match new ones.
void pgpu_forget_gl() {
    display_disarm();
    for (SnapshotEntry& e : s_pgpu_versions) e = SnapshotEntry{};
    for (SnapshotEntry& e : s_pgpu_history) e = SnapshotEntry{};
    s_pgpu_color = s_pgpu_stencil = s_pgpu_fbo = 0;
    s_pgpu_scale = 0;
    s_pgpu_output = 0;
    s_pgpu_output_fence = nullptr;
    s_pgpu_geo = s_pgpu_tex = PgpuProgram{};
    s_pgpu_ready = 0;
    s_pgpu_init_failed = 0;
    s_pgpu_pending_captures = 0;
    s_pgpu_pending_history = 0;
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// The provider is also passed to the drawing front, whichever renderer is selected. The user
// pointer is shared: the display-rate prepare callback receives the same one.
void psx_presentation_gpu_set_provider(PresentationGpuProvider provider, void* user) {
    borrow("presentation_provider");
    s_pgpu_provider = provider;
    s_pgpu_provider_user = user;
    gr_geometry_set_provider(provider, user);
}

void psx_presentation_gpu_set_display_rate(PresentationGpuPrepare prepare) {
    if (served_elsewhere()) {
        gr_geometry_invalidate();
        return;
    }
    borrow("presentation_display_rate");
    display_disarm();
    s_display_prepare = prepare;
    s_display_prepare_ns = 0;
}

// Returns 0 until a list has been rendered into the current surface, including just after a change
// of scale.
uint64_t psx_presentation_gpu_output_version(void) {
    if (served_elsewhere()) return gr_geometry_output_version();
    borrow("presentation_output_version");
    return s_pgpu_output ? s_pgpu_output_version : 0;
}

int psx_presentation_gpu_output_ready(uint64_t version) {
    if (served_elsewhere()) return gr_geometry_output_ready(version);
    borrow("presentation_output_ready");
    return output_ready(version);
}

PresentationGpuSnapshot psx_presentation_gpu_snapshot(void) {
    if (served_elsewhere()) return gr_geometry_snapshot();
    borrow("presentation_snapshot");
    return capture(s_pgpu_versions, 16);
}

// The callback may run before this returns or later on the render thread, depending on the route.
// A return of 0 means it was not and will not be called. On the direct and queued routes a return
// of 1 can still come with id 0, when the capture itself failed.
int psx_presentation_gpu_snapshot_async(PresentationGpuSnapshotCallback callback, void* user) {
    if (!callback) return 0;
    if (served_elsewhere()) {
        const uint64_t id = gr_geometry_snapshot();
        if (!id) return 0;
        callback(user, id);
        return 1;
    }
    if (rth_recording()) return queue_capture(callback, user, 0, 0);
    borrow("presentation_snapshot");
    if (!pgpu_available()) return 0;
    callback(user, psx_presentation_gpu_snapshot());
    return 1;
}

// Hands the caller's reference to old_id over on success: after a return of 1 the caller must not
// release it again, while after 0 it still holds it. An old_id of 0 is allowed and releases
// nothing, which suits the first capture.
int psx_presentation_gpu_history_replace_async(PresentationGpuSnapshot old_id, PresentationGpuSnapshotCallback callback,
                                               void* user) {
    if (!callback || served_elsewhere()) return 0;
    if (rth_recording()) return queue_capture(callback, user, old_id, 1);
    borrow("presentation_snapshot");
    if (!pgpu_available()) return 0;
    psx_presentation_gpu_release(old_id);
    callback(user, capture(s_pgpu_history, 64));
    return 1;
}

void psx_presentation_gpu_history_set_shutdown(PresentationGpuShutdown callback) { s_pgpu_history_preserve = callback; }

// Adds a reference that needs its own release. Returns 0 for an id that isn't held, and for a
// saturated entry, whose count no longer moves.
int psx_presentation_gpu_retain(PresentationGpuSnapshot id) {
    if (served_elsewhere()) return gr_geometry_retain(id);
    borrow("presentation_retain");
    SnapshotEntry* e = find_live(id);
    if (!e || e->count == -1) return 0;
    ++e->count;
    return 1;
}

// Unknown ids are ignored. When the count reaches 0 the entry becomes free for the next capture;
// no GL object is deleted.
void psx_presentation_gpu_release(PresentationGpuSnapshot id) {
    if (served_elsewhere()) {
        gr_geometry_release(id);
        return;
    }
    borrow("presentation_release");
    if (SnapshotEntry* e = find_live(id); e && e->count != -1) --e->count;
}

// Copies the snapshot's 16-bit words, so out must have room for kVramW * kVramH of them. Finding a
// live entry also proves that an earlier capture passed pgpu_available(), so the stencil calls
// needed by the restore below are loaded.
int psx_presentation_gpu_snapshot_read_vram(PresentationGpuSnapshot id, uint16_t* out) {
    borrow("history_export");
    SnapshotEntry* e = find_live(id);
    if (!e || !s_ctx || !out) return 0;
    const SavedState saved = pgpu_state_save();
    p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, e->fbo);
    p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    glReadPixels(0, 0, kVramW, kVramH, GL_RED_INTEGER, GL_UNSIGNED_SHORT, out);
    pgpu_state_restore(saved);
    return 1;
}

int psx_presentation_gpu_render(const PresentationTriangle* triangles, uint32_t count,
                                const PresentationDrawState* states, uint32_t state_count) {
    if (served_elsewhere()) return forward_render(triangles, count, states, state_count);
    return pgpu_render(triangles, count, states, state_count);
}

int psx_presentation_gpu_read_rgba(uint8_t* out, uint64_t out_bytes, int x, int y, int w, int h) {
    if (served_elsewhere()) return gr_geometry_read_rgba(out, out_bytes, x, y, w, h);
    borrow("presentation_read");
    // Dividing the buffer size keeps the comparison in whole pixels: 320 x 240 needs 307,200
    // bytes, and 307,199 / 4 = 76,799 falls one pixel short of 76,800.
    if (!pgpu_available() || !s_pgpu_output || !out || !rect_ok(x, y, w, h) || out_bytes / 4 < uint64_t(w) * h) return 0;
    const int sc = s_pgpu_scale;
    const SavedState saved = pgpu_state_save();
    int ok = 1;
    if (sc == 1) {
        read_output(x, y, w, h, 1, out);
    } else {
        // Reduced by nearest sampling: the scaled rectangle blitted into a w x h texture.
        GLuint tex = 0, fbo = 0;
        glGenTextures(1, &tex);
        glBindTexture(GL_TEXTURE_2D, tex);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        nearest_clamp_params();
        p_glGenFramebuffers(1, &fbo);
        p_glBindFramebuffer_raw(GL_FRAMEBUFFER, fbo);
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, tex, 0);
        ok = p_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (ok) {
            glcap_disable(GL_SCISSOR_TEST);
            // The new framebuffer was bound for both reading and drawing. Moving just the read
            // side to the output makes it the blit's source, and the read side moves back
            // afterwards so glReadPixels fetches the reduced copy.
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, s_pgpu_fbo);
            p_glBlitFramebuffer(x * sc, y * sc, (x + w) * sc, (y + h) * sc, 0, 0, w, h, GL_COLOR_BUFFER_BIT,
                                GL_NEAREST);
            p_glBindFramebuffer_raw(GL_READ_FRAMEBUFFER, fbo);
            p_glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, out);
        }
        p_glDeleteFramebuffers(1, &fbo);
        glDeleteTextures(1, &tex);
    }
    pgpu_state_restore(saved);
    return ok;
}

// Writes the rectangle at the output's full scale, unlike the RGBA read-back: 320 x 240 at scale 2
// gives a 640 x 480 image. Alpha is dropped by copying three of every four bytes.
int psx_presentation_gpu_write_png(const char* path, int x, int y, int w, int h) {
    borrow("presentation_write_png");
    if (!path || !pgpu_available() || !s_pgpu_output || !rect_ok(x, y, w, h)) return 0;
    const int sc = s_pgpu_scale, W = w * sc, H = h * sc;
    const SavedState saved = pgpu_state_save();
    std::vector<uint8_t> rgba(size_t(W) * H * 4), rgb(size_t(W) * H * 3);
    read_output(x, y, w, h, sc, rgba.data());
    pgpu_state_restore(saved);
    for (size_t i = 0; i < size_t(W) * H; ++i) std::memcpy(&rgb[i * 3], &rgba[i * 4], 3);
    std::FILE* f = std::fopen(path, "wb");
    if (!f) return 0;
    const int ok = png_write_channels(f, rgb.data(), unsigned(W), unsigned(H));
    // Buffered data may reach the disk only at the close, so a failed fclose turns a successful
    // encode into 0.
    return std::fclose(f) == 0 ? ok : 0;
}

void psx_presentation_gpu_acquire(void) { borrow("presentation_owner"); }

int psx_presentation_gpu_test_versions(void) { return 0; }

}  // extern "C"
