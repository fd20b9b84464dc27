// gpu_gl_context.cpp — the OpenGL renderer's context and renderer-wide objects: the context on the
// game window, the entry points fetched at run time with the framebuffer-bind redirect, the
// capability cache, the limits and the internal scale, the VRAM surfaces sized from it, the seven
// programs with their uniform locations, the vertex-array layouts, the three uniform appliers of the
// drawing settings, and the bind/unbind pair of the VRAM surface. Everything is made by
// gl_renderer_init_context; the other files read what it leaves behind.
//
// Index: statics; entry points; capability cache and the surface bind pair; shader, program and
// surface makers; scale decision; uniform appliers; init; the binding slots.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gl_batch_policy.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/platform/sdl_video.h"

namespace gpu_gl {

// ================================================================================================
// Statics
// ================================================================================================
GlDeviceSeam g_gl_device_seam{};

SDL_Window* s_win = nullptr;
SDL_GLContext s_ctx = nullptr;
// A negative value asks for adaptive sync; init replaces it with 1 if the driver refuses.
std::atomic<int> s_swap_interval{1};
int s_vendor_nvidia = 0;
// Set to 1 near the end of a successful init and to 0 when the pipeline fails. Entry points test
// it before touching the surfaces.
int s_raster_ok = 0;

// Expands the entry lists into one null function pointer for each name. The same lists drive the
// fetch below, so an entry added to a list is both declared and looked up.
#define GPU_GL_DEFINE_ENTRY(type, name) type p_##name = nullptr;
GPU_GL_REQUIRED_ENTRIES(GPU_GL_DEFINE_ENTRY)
GPU_GL_OPTIONAL_ENTRIES(GPU_GL_DEFINE_ENTRY)
#undef GPU_GL_DEFINE_ENTRY
PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw = nullptr;

// -1 until the setting has been read, then 0 or 1.
int s_glcap_on = -1;
// -1 means the state is unknown and has to be asked of GL.
signed char s_glcap_blend = -1, s_glcap_stencil = -1;

// The smallest of the driver's size limits and the configured one; 0 means no limit is known.
int s_gl_max_dim = 0;
uint64_t s_vram_budget = kDefaultBudget;
// The request, the scale of the full VRAM surface, the scale of the output, and the scale the
// surface was allocated at. The middle two agree in ordinary use and differ in window mode, where
// VRAM stays at 1 and the output takes the window scale.
int s_req_scale = 1, s_hr_scale = 1, s_out_scale = 1, s_hr_alloc = 0;
// The reason is a set of bits: 1 for the texture limit, 2 for the memory budget, 4 for the scale
// ceiling. The retries count failed surface allocations in the last init.
int s_scale_clamp_reason = 0, s_scale_alloc_retries = 0;
// Half a surface pixel less 1/64 of a native one, here for scale 1. setup_uniforms works them out
// again once the scales are final.
float s_shift_hr = 0.5f - 0.015625f, s_shift_hi = 0.5f - 0.015625f;
GLenum s_last_fbo_status = 0;

GLuint s_hr_tex = 0, s_hr_ds = 0, s_hr_fbo = 0;
GLuint s_scratch_tex = 0, s_scratch_fbo = 0;
int s_scratch_w = 0, s_scratch_h = 0, s_scratch_refused_logged = 0;
GLuint s_raw_tex = 0, s_raw_fbo = 0, s_up_tex = 0, s_up_fbo = 0, s_present_tex = 0, s_raw_pbo = 0;
// Allocated once and kept when a later init makes a new context, since it is plain memory and not
// a GL object.
uint8_t* s_conv = nullptr;

GLuint s_present_prog = 0, s_geo_prog = 0, s_tex_prog = 0, s_blit_prog = 0, s_blit_hi_prog = 0, s_pack_prog = 0,
       s_stencil_prog = 0;
// GL returns -1 for a uniform a program does not have, so -1 serves both as not looked up and as
// not present.
GLint s_present_uTex = -1, s_present_uUvRect = -1, s_present_uTexSize = -1, s_present_uSharpScale = -1,
      s_present_uSharp = -1, s_present_uGamma = -1, s_present_uChroma = -1, s_present_uScanline = -1,
      s_present_uScanStrength = -1, s_present_uScanLines = -1, s_present_uScanScale = -1;
GLint s_geo_uExact = -1;
GLint s_geo_uShift = -1, s_geo_uXoff = -1, s_geo_uXhalf = -1, s_geo_uXscale = -1, s_geo_uXcenter = -1,
      s_geo_uZbias = -1, s_geo_uBcls = -1, s_geo_uBadd = -1, s_geo_uDither = -1, s_geo_uAccurate = -1;
GLint s_uVram = -1, s_uPalette = -1, s_uHdTexture = -1, s_uSemipass = -1, s_uSemimode = -1, s_uMaskset = -1,
      s_uAniso = -1, s_uAccurate = -1, s_tex_uDither = -1, s_tex_uBcls = -1, s_tex_uShift = -1, s_tex_uXoff = -1,
      s_tex_uXhalf = -1, s_tex_uXscale = -1, s_tex_uXcenter = -1, s_tex_uZbias = -1;
GLint s_uBlitSrc = -1, s_uBlitPass = -1, s_uBlitMaskset = -1, s_uBlitSrcDiv = -1, s_uBlitSrcOff = -1;
GLint s_uBhSrc = -1, s_uBhPass = -1, s_uBhMaskset = -1, s_uBhSrcDiv = -1, s_uBhSrcOff = -1, s_uBhShift = -1,
      s_uBhXoff = -1, s_uBhXhalf = -1;
GLint s_uPackHr = -1, s_uPackScale = -1;
GLint s_uStencilSrc = -1, s_uStencilOff = -1;

// Further builds of the two drawing programs with fewer or other features compiled in. The array
// index is the rows variant less one for the rows builds, and the variant itself for the plain
// ones.
GLuint s_tex_nearest_prog = 0, s_geo_rec_prog = 0, s_tex_rows_prog[2] = {0, 0}, s_tex_plain_prog[2] = {0, 0};
bool s_tex_plain_builds = true;
bool s_tex_sampled_fetch = true;
bool s_clear_tex_ok = false, s_fill_tex_clear = true;
GLint s_geo_rec_uExact = -1;
TexDrawUniforms s_tex_full{}, s_tex_nearest{}, s_tex_rows[2]{}, s_tex_plain[2]{};
// Builds for the window tiles; these stay 0 unless window mode is on, and loops over the programs
// skip zeros.
GLuint s_tex_rows_hi_prog[2] = {0, 0}, s_tex_plain_rows_hi_prog = 0;
TexDrawUniforms s_tex_rows_hi[2]{}, s_tex_plain_rows_hi{};
GLint s_geo_rec_uRecX0 = -1, s_geo_rec_uScale = -1;
// Points at the uniform set of the textured build in use. It starts at the full build, and init
// puts it back there for a new context.
const TexDrawUniforms* s_tex_draw = &s_tex_full;

GLuint s_geo_vao = 0, s_geo_vbo = 0, s_tex_vao = 0, s_tex_vbo = 0, s_blit_vao = 0, s_blit_vbo = 0,
       s_present_vao = 0, s_empty_vao = 0;

namespace {

// Four bytes for each VRAM pixel, 2 MiB for 1024 by 512.
constexpr size_t kConvBytes = size_t{kVramW} * kVramH * 4;


// ================================================================================================
// Entry points
// ================================================================================================
void* lookup(const char* name) {
    // Lets a chosen entry be reported as missing, so that the failure path can be exercised on a
    // driver that has it.
    if (g_gl_device_seam.missing_entry && std::strcmp(g_gl_device_seam.missing_entry, name) == 0) return nullptr;
    return SDL_GL_GetProcAddress(name);
}

// Stands in for glBindFramebuffer throughout the renderer, so code that binds 0 for the window
// needs no knowledge of the present thread. Other framebuffer names pass through unchanged.
void APIENTRY gl_bind_fb_redirect(GLenum target, GLuint framebuffer) {
    // Framebuffer 0 is the window; while the present thread runs the picture goes to its slot.
    if (framebuffer == 0 && s_pt_on) framebuffer = pt_target_fbo();
    p_glBindFramebuffer_raw(target, framebuffer);
}

// Fills the table; false when a required entry point is missing.
bool fetch_entry_points() {
    // A missing entry does not stop the loop; the whole table is filled and the result tells
    // whether something required was absent.
    bool ok = true;
#define GPU_GL_FETCH_REQUIRED(type, name)                        \
    p_##name = reinterpret_cast<type>(lookup(#name));            \
    if (!p_##name) ok = false;
// Optional entries may stay null, and their users have to test them first.
#define GPU_GL_FETCH_OPTIONAL(type, name) p_##name = reinterpret_cast<type>(lookup(#name));
    GPU_GL_REQUIRED_ENTRIES(GPU_GL_FETCH_REQUIRED)
    GPU_GL_OPTIONAL_ENTRIES(GPU_GL_FETCH_OPTIONAL)
#undef GPU_GL_FETCH_REQUIRED
#undef GPU_GL_FETCH_OPTIONAL
    // Needed but never called through the table.
    if (!lookup("glUniform4fv")) ok = false;
    // Looked up as the driver expects of a full client; their answers are not used.
    for (const char* name : {"glDeleteQueries", "glGetQueryObjectiv", "glMapBuffer", "glUnmapBuffer"})
        (void)lookup(name);
    // The driver's pointer is kept aside and the table entry replaced. Wrapping the redirect
    // itself would make it call itself without end, which the second test prevents.
    if (p_glBindFramebuffer && p_glBindFramebuffer != gl_bind_fb_redirect) {
        p_glBindFramebuffer_raw = p_glBindFramebuffer;
        p_glBindFramebuffer = gl_bind_fb_redirect;
    }
    return ok;
}

// ================================================================================================
// Capability cache and the VRAM surface bind pair
// ================================================================================================
void glcap_read_switch() {
    // Read once, and on when the setting is absent. The value keeps its meaning across contexts.
    if (s_glcap_on < 0) s_glcap_on = vessik_env_record().gpu.gl_cap_cache.value_or(true) ? 1 : 0;
}

// Only blending and the stencil test are remembered; null sends other capabilities to GL directly.
signed char* glcap_record(GLenum cap) {
    if (cap == GL_BLEND) return &s_glcap_blend;
    if (cap == GL_STENCIL_TEST) return &s_glcap_stencil;
    return nullptr;
}

}  // namespace

// The GL call is made every time; the cache spares the state queries, not the changes. Changing
// blending or stencil with a bare glEnable would leave the record stale.
void glcap_enable(GLenum cap) {
    glcap_read_switch();
    glEnable(cap);
    if (signed char* r = glcap_record(cap); r && s_glcap_on) *r = 1;
}

void glcap_disable(GLenum cap) {
    glcap_read_switch();
    glDisable(cap);
    if (signed char* r = glcap_record(cap); r && s_glcap_on) *r = 0;
}

// Answers from the record when it can. An unknown state is asked of GL once and then remembered
// until a wrapper changes it or a new context resets it.
int glcap_is_enabled(GLenum cap) {
    glcap_read_switch();
    signed char* r = glcap_record(cap);
    if (!r || !s_glcap_on) return glIsEnabled(cap) ? 1 : 0;
    if (*r < 0) *r = glIsEnabled(cap) ? 1 : 0;
    return *r;
}

// Binds the scaled VRAM surface for drawing and turns the scissor test on. Without with_scissor
// the box is left as it was, so the caller has to set its own. Pair it with hr_end.
void hr_begin(int with_scissor) {
    const int s = s_hr_scale;
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    glViewport(0, 0, kVramW * s, kVramH * s);
    glEnable(GL_SCISSOR_TEST);
    if (!with_scissor) return;
    // The drawing area's last column and row are inclusive, hence the added 1. An area from 0 to
    // 319 at scale 4 gives a box 1280 pixels wide.
    int x1 = g_gl.area_x1, y1 = g_gl.area_y1, x2 = g_gl.area_x2 + 1, y2 = g_gl.area_y2 + 1;
    // During a pass the box is the overlap of the drawing area and the pass rectangle.
    if (s_pass_active) {
        x1 = std::max(x1, s_pass_x);
        y1 = std::max(y1, s_pass_y);
        x2 = std::min(x2, s_pass_x + s_pass_w);
        y2 = std::min(y2, s_pass_y + s_pass_h);
    }
    // An empty overlap becomes a zero size, which draws nothing; glScissor rejects negative sizes
    // and would keep the old box.
    glScissor(x1 * s, y1 * s, std::max(0, x2 - x1) * s, std::max(0, y2 - y1) * s);
}

// Returns the state that drawing to the surface may have changed to what later code starts from.
// Blending and stencil use the wrappers so that the cache follows.
void hr_end() {
    glcap_disable(GL_BLEND);
    p_glBlendEquationSeparate(GL_FUNC_ADD, GL_FUNC_ADD);
    glcap_disable(GL_STENCIL_TEST);
    glDisable(GL_SCISSOR_TEST);
    p_glBindVertexArray(0);
    p_glUseProgram(0);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

// ================================================================================================
// Shader, program and surface makers
// ================================================================================================
void drain_gl_errors() {
    // A lost context can report errors forever; a bounded drain keeps this from spinning.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
}

// Returns 0 on failure after printing the log and deleting the shader, so the caller has nothing
// to release.
GLuint compile_shader(GLenum type, const char* source) {
    const GLuint sh = p_glCreateShader(type);
    if (!sh) return 0;
    p_glShaderSource(sh, 1, &source, nullptr);
    p_glCompileShader(sh);
    GLint ok = 0;
    p_glGetShaderiv(sh, GL_COMPILE_STATUS, &ok);
    if (ok) return sh;
    char log[1024] = {};
    p_glGetShaderInfoLog(sh, sizeof log, nullptr, log);
    std::printf("vessik: GL shader compile failed: %s\n", log);
    p_glDeleteShader(sh);
    return 0;
}

// Compiles and links a pair of sources. The result is a program name or 0, and no shader object
// outlives the call on either path.
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source) {
    const GLuint vs = compile_shader(GL_VERTEX_SHADER, vertex);
    const GLuint fs = compile_shader(GL_FRAGMENT_SHADER, fragment);
    // One stage may have compiled while the other did not, so each is released on its own.
    if (!vs || !fs) {
        if (vs) p_glDeleteShader(vs);
        if (fs) p_glDeleteShader(fs);
        return 0;
    }
    const GLuint prog = p_glCreateProgram();
    p_glAttachShader(prog, vs);
    p_glAttachShader(prog, fs);
    if (dual_source) {
        // Both outputs go to colour 0, at index 0 and 1, which is how dual-source blending gets
        // its second factor. Bindings take effect at link time, so they must come before
        // glLinkProgram.
        p_glBindFragDataLocationIndexed(prog, 0, 0, "frag");
        p_glBindFragDataLocationIndexed(prog, 0, 1, "blend_factor");
    }
    p_glLinkProgram(prog);
    // A shader attached to a program is just marked for deletion and lives until the program goes,
    // so this can be done before the link result is known.
    p_glDeleteShader(vs);
    p_glDeleteShader(fs);
    GLint ok = 0;
    p_glGetProgramiv(prog, GL_LINK_STATUS, &ok);
    if (ok) return prog;
    char log[1024] = {};
    p_glGetProgramInfoLog(prog, sizeof log, nullptr, log);
    std::printf("vessik: GL program link failed: %s\n", log);
    if (p_glDeleteProgram) p_glDeleteProgram(prog);
    return 0;
}

// Attaches the colour texture and, if given, a renderbuffer or else a texture as depth-stencil. On
// failure the name stays in *fbo for the caller to delete, as alloc_surfaces does.
int make_fbo(GLuint* fbo, GLuint texture, GLuint renderbuffer, GLuint depth_stencil_tex) {
    p_glGenFramebuffers(1, fbo);
    p_glBindFramebuffer(GL_FRAMEBUFFER, *fbo);
    p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    if (renderbuffer)
        p_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, renderbuffer);
    else if (depth_stencil_tex)
        p_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, depth_stencil_tex, 0);
    // Kept in a global so that the reason for a failure can still be read after the framebuffer is
    // unbound.
    s_last_fbo_status = p_glCheckFramebufferStatus(GL_FRAMEBUFFER);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (s_last_fbo_status == GL_FRAMEBUFFER_COMPLETE) return 1;
    std::printf("vessik: GL FBO incomplete (0x%X)\n", static_cast<unsigned>(s_last_fbo_status));
    return 0;
}

// Acts on the bound texture. GL's default minifying filter expects mipmaps, and a texture with a
// single level would count as incomplete; integer textures also need nearest filtering.
void nearest_clamp_params() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

// The contents are undefined until something writes them, and the new texture is left bound.
GLuint make_tex(int width, int height) {
    GLuint tex = 0;
    glGenTextures(1, &tex);
    glBindTexture(GL_TEXTURE_2D, tex);
    nearest_clamp_params();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    return tex;
}

// ================================================================================================
// Scale decision
// ================================================================================================
uint64_t gl_parse_budget(const EnvInt& mib) {
    // Digits only: a unit suffix or other text gives the default, as does more than 16 TiB.
    const uint64_t v = uint64_t(mib.value);
    // A negative number turns into a huge unsigned one and falls back to the default too. An
    // accepted 512 becomes 536870912 bytes, and 0 stays 0, which the planner takes as no limit.
    return mib.ok && v <= 16777216 ? v << 20 : kDefaultBudget;
}

// With neither flag set the window is allowed, and the planner uses it when it gains something.
int gl_parse_hires_window(const EnvFlag& window) {
    return window.on ? kHiresWindowForced : window.off ? kHiresWindowOff : kHiresWindowAllowed;
}

// Picks the scale of the full surface and, beside it, the scale the display window could reach.
// With request 8, a 4096 limit, no budget and a ceiling of at least 8, the surface stops at 4
// because 1024 x 8 is too wide, while the window fits at 8 and is chosen.
GlScalePlan gl_plan_scale(int request, int max_dim, uint64_t budget, int window_mode) {
    GlScalePlan plan{1, 0, 0, 0};
    // The full-VRAM surface: colour plus depth-stencil, 4 MiB per S squared, within the texture limit.
    int s = request;
    // A request of 1 or less skips the limits entirely, so scale 1 is accepted whatever they say.
    if (s > 1) {
        int reasons = 0;
        if (s > kMaxScale) {
            s = kMaxScale;
            reasons = 4;
        }
        // Steps down until both limits hold. The reasons gather over the steps, so both bits can
        // be set even if a single limit decided the final scale.
        while (s > 1) {
            const bool tex = max_dim > 0 && int64_t{kVramW} * s > max_dim;
            // A 64 MiB budget accepts scale 4, which costs exactly 64 MiB, and refuses 5, which
            // costs 100.
            const bool mem = budget != 0 && uint64_t(s) * uint64_t(s) * 4194304ull > budget;
            if (!tex && !mem) break;
            reasons |= (tex ? 1 : 0) | (mem ? 2 : 0);
            --s;
        }
        plan.reasons = reasons;
    } else {
        s = 1;
    }
    plan.scale = s;
    // The high-resolution window: only the displayed area (up to 640 x 512 native) at scale n.
    if (request > 1 && window_mode != kHiresWindowOff) {
        int n = std::min(request, kMaxScale);
        const auto fits = [&](int k) {
            if (max_dim > 0 && (512 * k > max_dim || 320 * k > max_dim)) return false;
            // 1310720 bytes is 512 by 320 pixels at 8 bytes each, the charge for the window at
            // scale 1.
            return budget == 0 || uint64_t(k) * uint64_t(k) * 1310720ull <= budget;
        };
        while (n > 1 && !fits(n)) --n;
        // A window at scale 1 would add nothing over the surface, so the plan then keeps window
        // and window_scale at 0.
        if (n >= 2) {
            plan.window_scale = n;
            // Unless forced, the window has to beat the full surface's scale to be worth using.
            plan.window = window_mode == kHiresWindowForced || n > s;
        }
    }
    return plan;
}

// Prints the window plan or a clamp with its reasons, and stays silent when the request was met in
// full.
void gl_print_scale_plan(const GlScalePlan& plan, int request, int max_dim, uint64_t budget) {
    if (plan.window) {
        std::printf("vessik: GL internal scale %dx: the full-VRAM surface stops at %dx here (GPU max texture %d, "
                    "budget %llu MiB); keeping VRAM at 1x and the displayed area at %dx (high-resolution window)\n",
                    request, plan.scale, max_dim, static_cast<unsigned long long>(budget >> 20), plan.window_scale);
        return;
    }
    if (request == plan.scale) return;
    std::printf("vessik: GL internal scale %dx clamped to %dx (%s%s%s; GPU max texture %d, budget %llu MiB)\n",
                request, plan.scale, (plan.reasons & 1) ? "texture limit " : "",
                (plan.reasons & 2) ? "memory budget " : "", (plan.reasons & 4) ? "ceiling " : "", max_dim,
                static_cast<unsigned long long>(budget >> 20));
}

// ================================================================================================
// Uniform appliers (each leaves the program that was current)
// ================================================================================================
namespace {

GLint current_program() {
    GLint p = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &p);
    return p;
}

}  // namespace

// glUniform writes to the current program, so the textured program is made current and the
// caller's one is put back afterwards. The location is looked up while it is -1, which init
// restores for each new program.
void lod_apply_uniforms() {
    const GLint prev = current_program();
    if (s_uAniso < 0) s_uAniso = p_glGetUniformLocation(s_tex_prog, "u_aniso");
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_uAniso, s_tex_aniso);
    p_glUseProgram(GLuint(prev));
}

namespace {

// Sets an integer uniform of the further builds of the geometry and textured programs, by name
// (their locations are not kept).
void builds_uniform1i(const char* name, int value) {
    for (GLuint prog : {s_tex_nearest_prog, s_tex_rows_prog[0], s_tex_rows_prog[1], s_tex_plain_prog[0],
                        s_tex_plain_prog[1], s_geo_rec_prog, s_tex_rows_hi_prog[0], s_tex_rows_hi_prog[1],
                        s_tex_plain_rows_hi_prog}) {
        // Window-tile builds are 0 outside window mode.
        if (!prog) continue;
        p_glUseProgram(prog);
        // A build without the uniform gives -1, which GL ignores. The loop leaves the last program
        // current, so callers restore theirs.
        p_glUniform1i(p_glGetUniformLocation(prog, name), value);
    }
}

}  // namespace

// Sends the blending setting to the full builds and to every further build. A setting sent to just
// the first programs would make a primitive look different depending on the build that drew it.
void accurate_apply_uniforms() {
    const GLint prev = current_program();
    if (s_uAccurate < 0) s_uAccurate = p_glGetUniformLocation(s_tex_prog, "u_accurate");
    if (s_geo_uAccurate < 0 && s_geo_prog) s_geo_uAccurate = p_glGetUniformLocation(s_geo_prog, "u_accurate");
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_uAccurate, s_accurate_blend);
    builds_uniform1i("u_accurate", s_accurate_blend);
    if (s_geo_prog) {
        p_glUseProgram(s_geo_prog);
        p_glUniform1i(s_geo_uAccurate, s_accurate_blend);
    }
    p_glUseProgram(GLuint(prev));
}

// Sends the dithering setting to the same set of builds and restores the program that was current.
void dither_apply_uniforms() {
    const GLint prev = current_program();
    if (s_geo_uDither < 0) s_geo_uDither = p_glGetUniformLocation(s_geo_prog, "u_dither");
    if (s_tex_uDither < 0) s_tex_uDither = p_glGetUniformLocation(s_tex_prog, "u_dither");
    p_glUseProgram(s_geo_prog);
    p_glUniform1i(s_geo_uDither, s_dither_mode);
    p_glUseProgram(s_tex_prog);
    p_glUniform1i(s_tex_uDither, s_dither_mode);
    builds_uniform1i("u_dither", s_dither_mode);
    p_glUseProgram(GLuint(prev));
}

// The sources of the untextured (geometry) and textured programs, as the renderer builds them.
std::string geo_fs_source(bool records) {
    // Two variants share one body; RECORDS decides which is compiled.
    return std::string("#version 330 core\n#define RECORDS ") + (records ? "1" : "0") + "\n" + kGeoFsBody;
}

std::string tex_vs_source(int rows) {
    return "#version 330 core\n#define TEX_ROWS " + std::to_string(rows) + "\n" + kTexVsBody;
}

// tile: the window tiles' build, at the output scale with the tile's first column a uniform.
std::string tex_fs_source(int full, int rows, int plain, bool tile) {
    // The scale is a compile-time constant in the textured shader, the output scale for window
    // tiles and the surface scale otherwise. The programs therefore have to be built after the
    // scales are final and again if they change.
    return "#version 330 core\n#define TEX_FULL " + std::to_string(full) + "\n#define TEX_ROWS " +
           std::to_string(rows) + "\n#define TEX_PLAIN " + std::to_string(plain) + "\n#define TEX_SCALE " +
           std::to_string(tile ? s_out_scale : s_hr_scale) + "\n#define TEX_FETCH_SAMPLED " +
           (s_tex_sampled_fetch ? "1" : "0") + "\n" +
           (tile ? "uniform ivec2 u_frag_off;\n#define TEX_FRAG_OFF uvec2(u_frag_off)\n" : "") + kTexFsBody;
}

namespace {

// With a buffer bound, GL takes the pointer argument as a byte offset, hence the cast. Stride and
// offset are in bytes, and the array buffer and vertex array must already be bound.
void attrib(GLuint index, int components, int stride, int offset) {
    p_glVertexAttribPointer(index, components, GL_FLOAT, GL_FALSE, stride,
                            reinterpret_cast<const void*>(static_cast<uintptr_t>(offset)));
    p_glEnableVertexAttribArray(index);
}

}  // namespace

// A vertex is six floats: two at byte 0 and four at byte 8, 24 bytes in all.
void geo_vertex_layout() {
    attrib(0, 2, 24, 0);
    attrib(1, 4, 24, 8);
}

// Each pair is a component count and a byte offset, and the pair's position is the attribute
// index. The fields are packed without gaps and the last ends at byte 108, so a change here has to
// go with kTexVertexFloats and the code that writes the vertices.
void tex_vertex_layout() {
    static constexpr int kTexLayout[14][2] = {{2, 0},  {2, 8},  {4, 16}, {2, 32}, {2, 40}, {1, 48}, {1, 52},
                                              {4, 56}, {1, 72}, {1, 76}, {1, 80}, {4, 84}, {1, 100}, {1, 104}};
    for (GLuint i = 0; i < 14; ++i) attrib(i, kTexLayout[i][0], kTexVertexFloats * 4, kTexLayout[i][1]);
}

// ================================================================================================
// Init
// ================================================================================================
namespace {

// Destroying the context takes its GL objects with it, so the failing step need not release them.
// It returns 0 so that init can return its result directly.
int pipeline_failed() {
    std::printf("vessik: GL pipeline init failed \xE2\x80\x94 falling back to software renderer\n");
    psx_sdl_gl_destroy_context(s_ctx);
    s_ctx = nullptr;
    s_raster_ok = 0;
    return 0;
}

// The name is set to zero after deletion, so the cleanup can run on a partly made set and run
// again without harm.
void delete_fbo(GLuint* fbo) {
    if (*fbo) p_glDeleteFramebuffers(1, fbo);
    *fbo = 0;
}
void delete_tex(GLuint* tex) {
    if (*tex) glDeleteTextures(1, tex);
    *tex = 0;
}

void read_limits() {
    GLint tex = 0, rb = 0, vp[2] = {0, 0};
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &tex);
    glGetIntegerv(GL_MAX_RENDERBUFFER_SIZE, &rb);
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, vp);
    drain_gl_errors();
    // A size given by the seam replaces all four driver answers, so small limits can be tried on a
    // large GPU.
    if (g_gl_device_seam.max_dim > 0) tex = rb = vp[0] = vp[1] = g_gl_device_seam.max_dim;
    s_gl_max_dim = 0;
    // Takes the smallest positive value; a query that returned 0 is passed over instead of being
    // taken as a limit of nothing.
    for (GLint v : {tex, rb, vp[0], vp[1]})
        if (v > 0 && (s_gl_max_dim == 0 || v < s_gl_max_dim)) s_gl_max_dim = v;
    // Read as atoi reads it (0, no limit, when unset).
    const int v = static_cast<int>(vessik_env_record().gpu.gl_max_dim.value);
    // The configured limit can lower the result but not raise it above what the driver reported.
    if (v > 0 && (s_gl_max_dim == 0 || v < s_gl_max_dim)) s_gl_max_dim = v;
}

// The VRAM surface with depth-stencil and the copy scratch at scale s; false leaves none of them.
bool alloc_surfaces(int s) {
    // An error left over from earlier calls would otherwise be read as a failed allocation below.
    drain_gl_errors();
    // One scale can be made to fail on purpose, which exercises the retry loop in init.
    bool ok = s != g_gl_device_seam.fail_alloc_scale;
    if (ok) {
        s_hr_tex = make_tex(kVramW * s, kVramH * s);
        // Up to scale 2 the scratch is as large as the surface. Above that it is capped at 2048
        // each way: scale 3 gives 2048x1536 and scale 4 gives 2048x2048, so larger copies cannot
        // go through it in one piece.
        s_scratch_w = s <= 2 ? kVramW * s : 2048;
        s_scratch_h = s <= 2 ? kVramH * s : std::min(kVramH * s, 2048);
        s_scratch_tex = make_tex(s_scratch_w, s_scratch_h);
        // A texture rather than a renderbuffer, so that a large fill can clear its stencil with a
        // texture clear as it clears the colour.
        glGenTextures(1, &s_hr_ds);
        glBindTexture(GL_TEXTURE_2D, s_hr_ds);
        nearest_clamp_params();
        glTexImage2D(GL_TEXTURE_2D, 0, GL_DEPTH24_STENCIL8, kVramW * s, kVramH * s, 0, GL_DEPTH_STENCIL,
                     GL_UNSIGNED_INT_24_8, nullptr);
        glBindTexture(GL_TEXTURE_2D, 0);
        // The first error check catches a texture that ran out of memory before a framebuffer is
        // made from it; the last catches errors from the framebuffers themselves.
        ok = glGetError() == GL_NO_ERROR && make_fbo(&s_hr_fbo, s_hr_tex, 0, s_hr_ds) &&
             make_fbo(&s_scratch_fbo, s_scratch_tex, 0) && glGetError() == GL_NO_ERROR;
    }
    if (ok) return true;
    // Everything is released and set to zero, so the next attempt, one scale lower, starts from
    // nothing and does not compete with this one for memory.
    delete_fbo(&s_hr_fbo);
    delete_fbo(&s_scratch_fbo);
    delete_tex(&s_hr_ds);
    delete_tex(&s_hr_tex);
    delete_tex(&s_scratch_tex);
    s_scratch_w = s_scratch_h = 0;
    s_hr_alloc = 0;
    return false;
}

// Builds every program for the settled scale and reports false if one is missing. Window-tile
// builds are made and required only in window mode.
bool build_programs() {
    const std::string geo = geo_fs_source(false);
    const std::string geo_rec = geo_fs_source(true);
    const auto tex_vs = tex_vs_source;
    const auto tex_fs = [](int full, int rows, int plain = 0, bool tile = false) {
        return tex_fs_source(full, rows, plain, tile);
    };
    s_geo_prog = build_program_ex(kGeoVs, geo.c_str(), 0);
    s_geo_rec_prog = build_program_ex(kGeoVs, geo_rec.c_str(), 0);
    s_tex_prog = build_program_ex(tex_vs(0).c_str(), tex_fs(1, 0).c_str(), 1);
    s_tex_nearest_prog = build_program_ex(tex_vs(0).c_str(), tex_fs(0, 0).c_str(), 1);
    // The rows variants are numbered 1 and 2 in the shader and stored at 0 and 1. The plain builds
    // below use variants 0 and 1, so there the index and the number agree.
    for (int k = 0; k < 2; ++k)
        s_tex_rows_prog[k] = build_program_ex(tex_vs(k + 1).c_str(), tex_fs(0, k + 1).c_str(), 1);
    for (int k = 0; k < 2; ++k) s_tex_plain_prog[k] = build_program_ex(tex_vs(k).c_str(), tex_fs(0, k, 1).c_str(), 1);
    // Names from an earlier context must not survive here, since a nonzero one would pass the
    // checks that skip unused builds.
    s_tex_rows_hi_prog[0] = s_tex_rows_hi_prog[1] = s_tex_plain_rows_hi_prog = 0;
    if (s_hiw) {
        for (int k = 0; k < 2; ++k)
            s_tex_rows_hi_prog[k] = build_program_ex(tex_vs(k + 1).c_str(), tex_fs(0, k + 1, 0, true).c_str(), 1);
        s_tex_plain_rows_hi_prog = build_program_ex(tex_vs(1).c_str(), tex_fs(0, 1, 1, true).c_str(), 1);
        if (!s_tex_rows_hi_prog[0] || !s_tex_rows_hi_prog[1] || !s_tex_plain_rows_hi_prog) return false;
    }
    s_blit_prog = build_program_ex(kBlitVs, kBlitFs, 0);
    // Shares the fragment shader of the ordinary blit and differs in its vertex shader.
    s_blit_hi_prog = build_program_ex(kBlitHiVs, kBlitFs, 0);
    s_pack_prog = build_program_ex(kFullscreenVs, kPackFs, 0);
    s_stencil_prog = build_program_ex(kFullscreenVs, kStencilFs, 0);
    return s_geo_prog && s_geo_rec_prog && s_tex_prog && s_tex_nearest_prog && s_tex_rows_prog[0] &&
           s_tex_rows_prog[1] && s_tex_plain_prog[0] && s_tex_plain_prog[1] && s_blit_prog && s_blit_hi_prog && s_pack_prog && s_stencil_prog;
}

// Looks up the locations and gives each program its starting values. It needs the programs linked
// and the scales final, and it finishes with no program current.
void setup_uniforms() {
    const auto loc = [](GLuint prog, const char* name) { return p_glGetUniformLocation(prog, name); };
    // 1. Textured program: samplers and passes; the per-vertex names are looked up and not kept.
    s_uVram = loc(s_tex_prog, "u_vram");
    s_uPalette = loc(s_tex_prog, "u_palette");
    for (const char* name : {"u_tpage", "u_clut", "u_depth", "u_raw"}) (void)loc(s_tex_prog, name);
    s_uSemipass = loc(s_tex_prog, "u_semipass");
    s_uSemimode = loc(s_tex_prog, "u_semimode");
    s_uMaskset = loc(s_tex_prog, "u_maskset");
    // Set to -1 first because a location kept from the previous context would stop the applier
    // from looking it up in the new program.
    s_uAniso = -1;
    lod_apply_uniforms();
    s_geo_uAccurate = s_uAccurate = -1;
    accurate_apply_uniforms();
    (void)loc(s_tex_prog, "u_limits");
    s_uHdTexture = loc(s_tex_prog, "u_hd_texture");
    // 2. Sampler units once, unless the texture binder is asked to set them at every bind.
    if (!vessik_env_record().gpu.gl_sampler_units_once.off) {
        // VRAM is on unit 0, the palette on 1 and the HD texture on 2. Sampler values stay with
        // the program, so once is enough.
        p_glUseProgram(s_tex_prog);
        p_glUniform1i(s_uVram, 0);
        p_glUniform1i(s_uPalette, 1);
        p_glUniform1i(s_uHdTexture, 2);
    }
    // 3. Bloom, blit, pack, stencil and target-mapping locations.
    s_tex_uBcls = loc(s_tex_prog, "u_bcls");
    s_geo_uBcls = loc(s_geo_prog, "u_bcls");
    s_geo_uBadd = loc(s_geo_prog, "u_badd");
    s_uBlitSrc = loc(s_blit_prog, "u_src");
    s_uBlitPass = loc(s_blit_prog, "u_stp_pass");
    s_uBlitMaskset = loc(s_blit_prog, "u_maskset");
    s_uBlitSrcDiv = loc(s_blit_prog, "u_src_div");
    s_uBlitSrcOff = loc(s_blit_prog, "u_src_off");
    s_uPackHr = loc(s_pack_prog, "u_hr");
    s_uPackScale = loc(s_pack_prog, "u_scale");
    s_uStencilSrc = loc(s_stencil_prog, "u_src");
    s_uStencilOff = loc(s_stencil_prog, "u_off");
    s_uBhSrc = loc(s_blit_hi_prog, "u_src");
    s_uBhPass = loc(s_blit_hi_prog, "u_stp_pass");
    s_uBhMaskset = loc(s_blit_hi_prog, "u_maskset");
    s_uBhSrcDiv = loc(s_blit_hi_prog, "u_src_div");
    s_uBhSrcOff = loc(s_blit_hi_prog, "u_src_off");
    s_uBhShift = loc(s_blit_hi_prog, "u_shift");
    s_uBhXoff = loc(s_blit_hi_prog, "u_xoff");
    s_uBhXhalf = loc(s_blit_hi_prog, "u_xhalf");
    s_geo_uXoff = loc(s_geo_prog, "u_xoff");
    s_geo_uXhalf = loc(s_geo_prog, "u_xhalf");
    s_tex_uXoff = loc(s_tex_prog, "u_xoff");
    s_tex_uXhalf = loc(s_tex_prog, "u_xhalf");
    s_geo_uXscale = loc(s_geo_prog, "u_xscale");
    s_geo_uXcenter = loc(s_geo_prog, "u_xcenter");
    s_tex_uXscale = loc(s_tex_prog, "u_xscale");
    s_tex_uXcenter = loc(s_tex_prog, "u_xcenter");
    // 4. No backdrop stretch.
    for (auto [prog, xs, xc] : {std::tuple{s_geo_prog, s_geo_uXscale, s_geo_uXcenter},
                                std::tuple{s_tex_prog, s_tex_uXscale, s_tex_uXcenter}}) {
        // Scale 1 around centre 0 leaves x coordinates as they are.
        p_glUseProgram(prog);
        p_glUniform1f(xs, 1.0f);
        p_glUniform1f(xc, 0.0f);
    }
    // 5. Grid shifts: pixel centres of the scaled surface against the console's integer grid.
    s_shift_hr = 0.5f / float(s_hr_scale) - 0.015625f;
    // At output scale 1 this is 0.484375 and at 4 it is 0.109375.
    s_shift_hi = 0.5f / float(s_out_scale) - 0.015625f;
    s_geo_uShift = loc(s_geo_prog, "u_shift");
    s_tex_uDither = s_geo_uDither = -1;
    dither_apply_uniforms();
    s_tex_uShift = loc(s_tex_prog, "u_shift");
    s_geo_uZbias = loc(s_geo_prog, "u_zbias");
    s_tex_uZbias = loc(s_tex_prog, "u_zbias");
    // 6. The canonical target mapping: VRAM onto the whole surface.
    for (auto [prog, sh, xo, xh] : {std::tuple{s_geo_prog, s_geo_uShift, s_geo_uXoff, s_geo_uXhalf},
                                    std::tuple{s_tex_prog, s_tex_uShift, s_tex_uXoff, s_tex_uXhalf}}) {
        p_glUseProgram(prog);
        // An offset of 0 and a half width of 512 map VRAM's 1024 columns onto the full width of
        // the surface.
        p_glUniform1f(sh, s_shift_hr);
        p_glUniform1f(xo, 0.0f);
        p_glUniform1f(xh, 512.0f);
    }
    p_glUseProgram(s_blit_prog);
    p_glUniform1f(loc(s_blit_prog, "u_shift"), s_shift_hr);
    // 7. The further builds of the textured and geometry programs: the same samplers and mapping
    // (their accurate-blending and dithering uniforms were set with the first builds' above).
    s_tex_full = TexDrawUniforms{s_tex_prog, s_uVram,     s_uPalette,  s_uHdTexture,
                                 s_uSemipass, s_uSemimode, s_uMaskset, s_tex_uZbias};
    // The lookups fill the struct by position, so their order has to match the fields of
    // TexDrawUniforms.
    const auto build_uniforms = [&](GLuint n) {
        return TexDrawUniforms{n, loc(n, "u_vram"), loc(n, "u_palette"), loc(n, "u_hd_texture"),
                               loc(n, "u_semipass"), loc(n, "u_semimode"), loc(n, "u_maskset"), loc(n, "u_zbias")};
    };
    s_tex_nearest = build_uniforms(s_tex_nearest_prog);
    for (int k = 0; k < 2; ++k) s_tex_rows[k] = build_uniforms(s_tex_rows_prog[k]);
    for (int k = 0; k < 2; ++k) s_tex_plain[k] = build_uniforms(s_tex_plain_prog[k]);
    s_tex_draw = &s_tex_full;
    // Cleared even outside window mode, so that no program name or location from an earlier
    // context remains.
    s_tex_rows_hi[0] = s_tex_rows_hi[1] = s_tex_plain_rows_hi = TexDrawUniforms{};
    if (s_hiw) {
        for (int k = 0; k < 2; ++k) s_tex_rows_hi[k] = build_uniforms(s_tex_rows_hi_prog[k]);
        s_tex_plain_rows_hi = build_uniforms(s_tex_plain_rows_hi_prog);
    }
    for (const TexDrawUniforms* b : {&s_tex_nearest, &s_tex_rows[0], &s_tex_rows[1], &s_tex_plain[0], &s_tex_plain[1],
                                     &s_tex_rows_hi[0], &s_tex_rows_hi[1], &s_tex_plain_rows_hi}) {
        if (!b->prog) continue;
        p_glUseProgram(b->prog);
        if (!vessik_env_record().gpu.gl_sampler_units_once.off) {
            p_glUniform1i(b->vram, 0);
            p_glUniform1i(b->palette, 1);
        }
    }
    // The rows of textured triangles on units 4 (heads) and 5.
    for (GLuint n : {s_tex_rows_prog[0], s_tex_rows_prog[1], s_tex_plain_prog[1], s_tex_rows_hi_prog[0],
                     s_tex_rows_hi_prog[1], s_tex_plain_rows_hi_prog}) {
        // Builds that do not exist in this mode are skipped; setting uniforms needs a real
        // program.
        if (!n) continue;
        p_glUseProgram(n);
        p_glUniform1i(loc(n, "u_row_heads"), 4);
        p_glUniform1i(loc(n, "u_rows"), 5);
    }
    // Gives the further builds the same mapping as the first two, so a primitive lands on the same
    // pixels whichever build draws it.
    for (GLuint n : {s_tex_nearest_prog, s_tex_rows_prog[0], s_tex_rows_prog[1], s_tex_plain_prog[0],
                     s_tex_plain_prog[1], s_geo_rec_prog, s_tex_rows_hi_prog[0], s_tex_rows_hi_prog[1],
                     s_tex_plain_rows_hi_prog}) {
        if (!n) continue;
        p_glUseProgram(n);
        p_glUniform1f(loc(n, "u_xscale"), 1.0f);
        p_glUniform1f(loc(n, "u_xcenter"), 0.0f);
        p_glUniform1f(loc(n, "u_shift"), s_shift_hr);
        p_glUniform1f(loc(n, "u_xoff"), 0.0f);
        p_glUniform1f(loc(n, "u_xhalf"), 512.0f);
    }
    // 8. Primitive records on unit 3, at the context's fixed internal scale.
    s_geo_uExact = loc(s_geo_prog, "u_exact");
    s_geo_rec_uExact = loc(s_geo_rec_prog, "u_exact");
    s_geo_rec_uRecX0 = loc(s_geo_rec_prog, "u_rec_x0");
    s_geo_rec_uScale = loc(s_geo_rec_prog, "u_scale");
    // Both geometry builds start with exact mode off and the first record column at 0.
    for (GLuint prog : {s_geo_prog, s_geo_rec_prog}) {
        p_glUseProgram(prog);
        p_glUniform1i(loc(prog, "u_records"), 3);
        p_glUniform1i(loc(prog, "u_scale"), s_hr_scale);
        p_glUniform1i(loc(prog, "u_exact"), 0);
        p_glUniform1i(loc(prog, "u_rec_x0"), 0);
    }
    p_glUseProgram(0);
}

// A vertex array records the buffer bound at the moment each attribute is set, so every buffer is
// bound before its layout is described.
void setup_vertex_arrays() {
    p_glGenVertexArrays(1, &s_geo_vao);
    p_glBindVertexArray(s_geo_vao);
    p_glGenBuffers(1, &s_geo_vbo);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_geo_vbo);
    geo_vertex_layout();
    p_glGenVertexArrays(1, &s_tex_vao);
    p_glBindVertexArray(s_tex_vao);
    p_glGenBuffers(1, &s_tex_vbo);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_tex_vbo);
    tex_vertex_layout();
    p_glGenVertexArrays(1, &s_blit_vao);
    p_glBindVertexArray(s_blit_vao);
    p_glGenBuffers(1, &s_blit_vbo);
    p_glBindBuffer(GL_ARRAY_BUFFER, s_blit_vbo);
    // Blit vertices are just two floats, 8 bytes each.
    attrib(0, 2, 8, 0);
    // Has no buffer or attributes, for draws that need a vertex array bound but read no vertex
    // data.
    p_glGenVertexArrays(1, &s_empty_vao);
    p_glBindVertexArray(0);
    p_glBindBuffer(GL_ARRAY_BUFFER, 0);
}

// Timer queries are made only when the frame trace is on and GL timing is not turned off. They
// rest on optional entry points, so a missing one leaves timing off without failing init.
void setup_frame_queries() {
    if (vessik_env_record().gpu.gl_perf.off || !vessik_env_record().debug.frame_trace.on) return;
    if (!p_glGenQueries || !p_glBeginQuery || !p_glEndQuery || !p_glGetQueryObjectui64v) return;
    p_glGenQueries(kPfSlots, s_pf_scene_q);
    p_glGenQueries(kPfSlots, s_pf_present_q);
    // Timestamps need one entry point more than elapsed-time queries, so they have a flag of their
    // own.
    s_mq_ok = p_glQueryCounter != nullptr;
    if (s_mq_ok)
        for (int i = 0; i < kPfSlots; ++i) {
            p_glGenQueries(kMirrorQueries, s_mq_q[i]);
            s_mq_n[i] = s_mq_over[i] = 0;
        }
    s_mq_open = 0;
    s_pf_b = 0;
    s_pf_scene_active = 0;
    s_pf_count = s_pf_ring_seq = s_pf_last_enter = 0;
    s_pf_freq = SDL_GetPerformanceFrequency();
    // The frequency is a divisor when ticks are turned into time, so zero is replaced.
    if (!s_pf_freq) s_pf_freq = 1;
    // Set last, after the queries and counters are ready, so the early returns above leave it
    // untouched.
    s_pf_on = 1;
}

}  // namespace

// The renderer and the software rasteriser share the caller's VRAM array; it is not copied here.
// The result is that of the software renderer.
int init(GlRenderer& r, uint16_t* vram) {
    r.vram = vram;
    return sw_renderer_init(vram);
}

}  // namespace gpu_gl

using namespace gpu_gl;

extern "C" {

// Builds the whole GPU side in an order that matters: context, entry points, limits, scale,
// surfaces, programs, then uniforms. Each step uses what the one before left. It returns 1 when
// the pipeline is ready; on 0 the context is gone and the software renderer carries on.
int gl_renderer_init_context(SDL_Window* window) {
    // --- The context -----------------------------------------------------------------------------
    s_present_w = s_present_h = 0;
    s_win = window;
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 8);
    s_ctx = SDL_GL_CreateContext(window);
    // A new context starts with its own state, so what was remembered about the old one is
    // dropped.
    s_glcap_blend = s_glcap_stencil = -1;
    if (!s_ctx) {
        std::printf("vessik: GL context creation failed (%s)\n", SDL_GetError());
        return 0;
    }
    if (SDL_GL_MakeCurrent(window, s_ctx) != 0) {
        std::printf("vessik: MakeCurrent failed (%s)\n", SDL_GetError());
        psx_sdl_gl_destroy_context(s_ctx);
        s_ctx = nullptr;
        return 0;
    }
    // Drivers without adaptive sync refuse a negative interval; ordinary sync at 1 is then used
    // and recorded.
    if (SDL_GL_SetSwapInterval(s_swap_interval) != 0 && s_swap_interval < 0) {
        SDL_GL_SetSwapInterval(1);
        s_swap_interval = 1;
    }
    glcap_read_switch();
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::printf("vessik: OpenGL context created (%s; %s)\n", version ? version : "?", renderer ? renderer : "?");
    const auto* vendor = reinterpret_cast<const char*>(glGetString(GL_VENDOR));
    s_vendor_nvidia = vendor && std::strstr(vendor, "NVIDIA") ? 1 : 0;
    if (!fetch_entry_points()) return pipeline_failed();
    // The lookup answers for names the driver lacks too: the texture clear needs the version.
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // Kept as a flag so that fills can choose another way of clearing on older contexts.
    s_clear_tex_ok = p_glClearTexSubImage && (major > 4 || (major == 4 && minor >= 4));

    // --- The presentation's source texture and program -------------------------------------------
    glGenTextures(1, &s_present_tex);
    glBindTexture(GL_TEXTURE_2D, s_present_tex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Only the plain present build is made here; other sampling modes compile when first used.
    if (!present_programs_init()) return pipeline_failed();
    p_glGenVertexArrays(1, &s_present_vao);

    // --- Limits and the scale --------------------------------------------------------------------
    read_limits();
    const EnvGpuSwitches& env = vessik_env_record().gpu;
    s_vram_budget = gl_parse_budget(env.gl_vram_budget_mb);
    // The request comes from glb_set_scale, which has to be called before this for a new scale to
    // take effect.
    const GlScalePlan plan =
        gl_plan_scale(s_req_scale, s_gl_max_dim, s_vram_budget, gl_parse_hires_window(env.gl_hires_window));
    s_scale_clamp_reason = plan.reasons;
    s_out_scale = s_hr_scale = plan.scale;
    hiw_free_all(false);
    if (plan.window) {
        // Only the displayed columns are held at the window scale; VRAM stays at 1x.
        s_hiw = 1;
        s_out_scale = plan.window_scale;
        s_hr_scale = 1;
        // Replaces the plan's reasons, which described the full surface. In window mode the
        // request counts as clamped only if the window scale is below it.
        s_scale_clamp_reason = s_req_scale > plan.window_scale ? 1 : 0;
    }
    // A new context may refuse the scratch again; say so again.
    s_scratch_refused_logged = 0;
    gl_print_scale_plan(plan, s_req_scale, s_gl_max_dim, s_vram_budget);

    // --- The conversion buffer --------------------------------------------------------------------
    s_scale_alloc_retries = 0;
    // Still held from an earlier init in most cases of a renewed context, so it is allocated only
    // when absent.
    if (!s_conv) s_conv = static_cast<uint8_t*>(std::malloc(kConvBytes));
    if (!s_conv) return pipeline_failed();

    // --- Fixed 1x surfaces ---------------------------------------------------------------------------
    s_up_tex = make_tex(kVramW, kVramH);
    glGenTextures(1, &s_raw_tex);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    nearest_clamp_params();
    // Holds VRAM words as unsigned 16-bit integers, so shaders and the readback get the exact bits
    // without conversion to colour.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R16UI, kVramW, kVramH, 0, GL_RED_INTEGER, GL_UNSIGNED_SHORT, nullptr);
    ++s_pgpu_raw_epoch;
    const uint8_t zero_rgba[4] = {0, 0, 0, 0};
    const uint16_t zero_word = 0;
    glBindTexture(GL_TEXTURE_2D, s_up_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, zero_rgba);
    glBindTexture(GL_TEXTURE_2D, s_raw_tex);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 1, 1, GL_RED_INTEGER, GL_UNSIGNED_SHORT, &zero_word);
    glBindTexture(GL_TEXTURE_2D, 0);
    glFinish();

    // --- The internal-resolution surface, one scale lower after each failed allocation ----------
    for (;;) {
        // Each failure lowers the scale by one and tries again, so a start at 4 may end at 3, 2 or
        // 1. A failure at 1 ends init, as nothing smaller is possible.
        const int s = s_hr_scale;
        if (alloc_surfaces(s)) break;
        if (s <= 1) return pipeline_failed();
        std::printf("vessik: GL hr surface %dx%d (%dx) failed to allocate; retrying at %dx\n", kVramW * s,
                    kVramH * s, s, s - 1);
        ++s_scale_alloc_retries;
        // Both scales can be lowered together because window mode holds the surface at 1 and so
        // never reaches this line.
        s_hr_scale = s_out_scale = s - 1;
    }
    s_hr_alloc = s_hr_scale;
    if (s_hiw) {
        // The copy scratch of the tiles; without it tile copies take the 1x source.
        s_hiw_scratch_tex = make_tex(64, 64);
        // Failure here is not fatal: the names and sizes are set to zero, which marks the scratch
        // as absent.
        if (make_fbo(&s_hiw_scratch_fbo, s_hiw_scratch_tex, 0)) {
            s_hiw_scratch_w = s_hiw_scratch_h = 64;
        } else {
            if (s_hiw_scratch_fbo) p_glDeleteFramebuffers(1, &s_hiw_scratch_fbo);
            glDeleteTextures(1, &s_hiw_scratch_tex);
            s_hiw_scratch_fbo = s_hiw_scratch_tex = 0;
            s_hiw_scratch_w = s_hiw_scratch_h = 0;
        }
    }
    // The programs once the scale is settled: the textured rows builds have it built in.
    if (!build_programs()) return pipeline_failed();
    if (!make_fbo(&s_raw_fbo, s_raw_tex, 0)) return pipeline_failed();
    if (!make_fbo(&s_up_fbo, s_up_tex, 0)) return pipeline_failed();

    // Comes after the allocation loop because the shifts and the scale uniforms depend on the
    // scale that was finally allocated.
    setup_uniforms();
    setup_vertex_arrays();

    // --- Clear and the start-of-frame state --------------------------------------------------------
    p_glBindFramebuffer(GL_FRAMEBUFFER, s_hr_fbo);
    // The clear has to reach the whole surface, and glClear obeys the scissor box.
    glcap_disable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glClearStencil(0);
    // The stencil mask limits glClear as well, so every bit is opened before the stencil is
    // cleared.
    glStencilMask(0xFF);
    glClear(GL_COLOR_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
    p_glBindFramebuffer(GL_FRAMEBUFFER, 0);
    s_pack_dirty.valid = 0;
    s_stencil_stale.valid = 0;
    // Colour and stencil were both just cleared to zero, so the stencil agrees with the surface
    // and no area is stale.
    s_stencil_valid = 1;
    s_up_nrects = 0;
    // Queues the whole of VRAM for upload, so the empty GPU surfaces take the CPU copy's contents
    // at the next flush.
    up_add(0, 0, kVramW - 1, kVramH - 1);
    // The CPU copy is the one that holds data now; a readback before the upload would overwrite it
    // with the cleared surface.
    s_gpu_dirty = 0;
    s_cpu_dirty.valid = 0;
    // Marks every block as changed, so the first present cannot be skipped as identical to one
    // from before this context.
    std::memset(s_present_dirty, 0xFF, sizeof s_present_dirty);
    s_last_present_path = -1;
    // Forgets the names from an earlier context so that dyn_resources makes its objects anew.
    s_dyn_tl_fbo = s_dyn_tl_tex = s_dyn_rs_prog = s_dyn_seed_prog = s_dyn_tl_prog = 0;
    s_dyn_pending = s_alloc_scale = 0;
    std::memset(s_dyn_wide_y0, 0, sizeof s_dyn_wide_y0);
    std::memset(s_dyn_wide_y1, 0, sizeof s_dyn_wide_y1);
    // From here on the entry points that test this flag may use the surfaces, so it follows the
    // work that can fail.
    s_raster_ok = 1;

    // Dynamic resolution needs scales to step between, so a surface at 1, window mode included,
    // leaves it off. It is also left off in dual raster. Failure to get its resources is not fatal
    // and keeps the fixed scale.
    if (s_dyn_on && s_ctx && !s_cpu_auth_dual && s_hr_scale > 1) {
        if (dyn_resources()) {
            s_alloc_scale = s_hr_scale;
            std::printf("vessik: GL dynamic resolution: levels 1x..%dx (surfaces allocated at the level, ceiling "
                        "%dx)\n",
                        s_hr_scale, s_hr_scale);
        } else {
            std::printf("vessik: GL dynamic resolution unavailable (step resources failed); the scale stays %dx\n",
                        s_hr_scale);
        }
    }
    setup_frame_queries();

    if (s_cpu_auth_dual)
        std::printf("vessik: GL GPU pipeline ready (dual-raster, internal scale %dx%s, SW@1x authority, no FBO "
                    "readback)\n",
                    s_out_scale, s_hiw ? " windowed" : "");
    else
        std::printf("vessik: GL GPU pipeline ready (internal scale %dx%s, mask-bit stencil, texture window, GPU "
                    "copy/upload)\n",
                    s_out_scale, s_hiw ? " windowed" : "");
    std::printf("vessik: GL textured batching = %s\n", gl_batch_policy_name());
    return 1;
}

// Hands the machine's VRAM array to the renderer; the GL objects come later from
// gl_renderer_init_context.
int glb_init(uint16_t* vram) { return init(g_gl, vram); }

// Values below 1 become 1 and values above kMaxScale become kMaxScale. The scale in use may still
// end up lower once limits and allocation have been tried.
void glb_set_scale(int scale) {
    // The CPU copy stays at 1x; the GPU surfaces take the request at the next init.
    s_req_scale = scale < 1 ? 1 : scale > kMaxScale ? kMaxScale : scale;
    sw_renderer_set_scale(1);
}

// Reports the output scale, which in window mode is that of the displayed area and not of the VRAM
// surface.
int glb_scale(void) { return s_out_scale; }

}  // extern "C"
