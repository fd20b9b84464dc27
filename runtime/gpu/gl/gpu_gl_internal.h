// gpu_gl_internal.h — the OpenGL renderer's shared state and helpers, for its own files only.
//
// Index:
//   1. Sizes, records and the test seam
//   2. Context, entry points and capability cache      (gpu_gl_context.cpp)
//   3. Limits, scale, surfaces, programs, vertex arrays (gpu_gl_context.cpp)
//   4. Drawing settings and renderer switches           (gpu_gl_settings.cpp)
//   5. Uploads, packing and scratch growth              (gpu_gl_upload.cpp)
//   6. Authority, dirty records and the journal         (gpu_gl_coherence.cpp)
//   7. Render-thread hand-over                          (gpu_gl_rth.cpp)
//   8. Draw batches and flush sites                     (gpu_gl_batch.cpp)
//   9. Blending, mask stencil and mask-stencil rebuild  (gpu_gl_blend.cpp, gpu_gl_stencil.cpp)
//  10. Diagnostic counters                              (gpu_gl_diag.cpp)
//  11. Native-wide surfaces                             (gpu_gl_wide.cpp)
//  12. High-resolution windows                         (gpu_gl_hires_window.cpp)
//  13. PGXP depth and seams                            (gpu_gl_depth.cpp)
//  14. Texture banks and the replacement-texture cache (gpu_gl_texbank.cpp)
//
// Every static lives in the file named with its section and is touched only by the thread that
// holds the GL context (the emulation thread, or the render thread while it replays). Names follow
// the renderer's conventions: s_ for module state, p_gl for fetched entry points.
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/gpu/gl/gl_backend.h"
#include "runtime/gpu/gl/gpu_gl_present_state.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/render_thread.h"
#include "runtime/gpu/sw/gpu_sw_renderer.h"
#include "runtime/gpu/sw/gpu_sw_row_setup.h"
#include "runtime/gpu/textures/hd_textures.h"

namespace gpu_gl {

// ================================================================================================
// 1. Sizes, records and the test seam
// ================================================================================================
inline constexpr int kVramW = 1024;
inline constexpr int kVramH = 512;
inline constexpr int kMaxScale = 32;
inline constexpr int kUploadRects = 16;
inline constexpr int kJournalSize = 65536;
inline constexpr uint64_t kDefaultBudget = 2147483648ull;  // 2048 MiB

// Inclusive VRAM rectangle; `valid` 0 means empty (the bounds are then left as they were).
struct DirtyRect {
    int32_t x0, y0, x1, y1;
    int32_t valid;
};

// What tests make the driver look like. Zero fields leave the driver's own answers.
struct GlDeviceSeam {
    int max_dim;                // > 0: the texture, renderbuffer and viewport limits all read this
    int fail_alloc_scale;       // > 0: allocating the VRAM surface at this scale reports an error
    int fail_wide_scale;        // > 0: a native-wide surface cannot be made at this scale
    const char* missing_entry;  // an entry point the lookup pretends not to find
};
extern GlDeviceSeam g_gl_device_seam;

// ================================================================================================
// 2. Context, entry points and capability cache
// ================================================================================================
extern SDL_Window* s_win;
extern SDL_GLContext s_ctx;  // null when no context exists; every release path tests it
// Set by the thread holding the context, read by the present thread's swaps.
extern std::atomic<int> s_swap_interval;
extern int s_vendor_nvidia;
extern int s_raster_ok;  // 1 once init succeeded; every GPU-side step tests it

// Required entry points: init fails when any is missing.
#define GPU_GL_REQUIRED_ENTRIES(X)                                                                   \
    X(PFNGLCREATESHADERPROC, glCreateShader)                                                         \
    X(PFNGLSHADERSOURCEPROC, glShaderSource)                                                         \
    X(PFNGLCOMPILESHADERPROC, glCompileShader)                                                       \
    X(PFNGLGETSHADERIVPROC, glGetShaderiv)                                                           \
    X(PFNGLGETSHADERINFOLOGPROC, glGetShaderInfoLog)                                                 \
    X(PFNGLDELETESHADERPROC, glDeleteShader)                                                         \
    X(PFNGLCREATEPROGRAMPROC, glCreateProgram)                                                       \
    X(PFNGLATTACHSHADERPROC, glAttachShader)                                                         \
    X(PFNGLLINKPROGRAMPROC, glLinkProgram)                                                           \
    X(PFNGLGETPROGRAMIVPROC, glGetProgramiv)                                                         \
    X(PFNGLGETPROGRAMINFOLOGPROC, glGetProgramInfoLog)                                               \
    X(PFNGLUSEPROGRAMPROC, glUseProgram)                                                             \
    X(PFNGLGETUNIFORMLOCATIONPROC, glGetUniformLocation)                                             \
    X(PFNGLUNIFORM1IPROC, glUniform1i)                                                               \
    X(PFNGLUNIFORM1FPROC, glUniform1f)                                                               \
    X(PFNGLUNIFORM2IPROC, glUniform2i)                                                               \
    X(PFNGLUNIFORM4IPROC, glUniform4i)                                                               \
    X(PFNGLUNIFORM2FPROC, glUniform2f)                                                               \
    X(PFNGLUNIFORM4FPROC, glUniform4f)                                                               \
    X(PFNGLUNIFORM3FPROC, glUniform3f)                                                               \
    X(PFNGLBLENDCOLORPROC, glBlendColor)                                                             \
    X(PFNGLBLENDFUNCSEPARATEPROC, glBlendFuncSeparate)                                               \
    X(PFNGLBLENDEQUATIONSEPARATEPROC, glBlendEquationSeparate)                                       \
    X(PFNGLGENVERTEXARRAYSPROC, glGenVertexArrays)                                                   \
    X(PFNGLBINDVERTEXARRAYPROC, glBindVertexArray)                                                   \
    X(PFNGLACTIVETEXTUREPROC, glActiveTexture)                                                       \
    X(PFNGLGENBUFFERSPROC, glGenBuffers)                                                             \
    X(PFNGLGENERATEMIPMAPPROC, glGenerateMipmap)                                                     \
    X(PFNGLDELETEBUFFERSPROC, glDeleteBuffers)                                                       \
    X(PFNGLDELETEVERTEXARRAYSPROC, glDeleteVertexArrays)                                             \
    X(PFNGLBINDBUFFERPROC, glBindBuffer)                                                             \
    X(PFNGLBUFFERDATAPROC, glBufferData)                                                             \
    X(PFNGLTEXBUFFERPROC, glTexBuffer)                                                               \
    X(PFNGLVERTEXATTRIBPOINTERPROC, glVertexAttribPointer)                                           \
    X(PFNGLENABLEVERTEXATTRIBARRAYPROC, glEnableVertexAttribArray)                                   \
    X(PFNGLBINDFRAGDATALOCATIONINDEXEDPROC, glBindFragDataLocationIndexed)                           \
    X(PFNGLGENFRAMEBUFFERSPROC, glGenFramebuffers)                                                   \
    X(PFNGLBINDFRAMEBUFFERPROC, glBindFramebuffer)                                                   \
    X(PFNGLDELETEFRAMEBUFFERSPROC, glDeleteFramebuffers)                                             \
    X(PFNGLFRAMEBUFFERTEXTURE2DPROC, glFramebufferTexture2D)                                         \
    X(PFNGLCHECKFRAMEBUFFERSTATUSPROC, glCheckFramebufferStatus)                                     \
    X(PFNGLBLITFRAMEBUFFERPROC, glBlitFramebuffer)                                                   \
    X(PFNGLGENRENDERBUFFERSPROC, glGenRenderbuffers)                                                 \
    X(PFNGLDELETERENDERBUFFERSPROC, glDeleteRenderbuffers)                                           \
    X(PFNGLBINDRENDERBUFFERPROC, glBindRenderbuffer)                                                 \
    X(PFNGLRENDERBUFFERSTORAGEPROC, glRenderbufferStorage)                                           \
    X(PFNGLFRAMEBUFFERRENDERBUFFERPROC, glFramebufferRenderbuffer)

// Optional entry points: may stay null; every user tests the pointer.
#define GPU_GL_OPTIONAL_ENTRIES(X)                                                                   \
    X(PFNGLGENQUERIESPROC, glGenQueries)                                                             \
    X(PFNGLBEGINQUERYPROC, glBeginQuery)                                                             \
    X(PFNGLENDQUERYPROC, glEndQuery)                                                                 \
    X(PFNGLGETQUERYOBJECTUI64VPROC, glGetQueryObjectui64v)                                           \
    X(PFNGLQUERYCOUNTERPROC, glQueryCounter)                                                         \
    X(PFNGLDELETEPROGRAMPROC, glDeleteProgram)                                                       \
    X(PFNGLFENCESYNCPROC, glFenceSync)                                                               \
    X(PFNGLWAITSYNCPROC, glWaitSync)                                                                 \
    X(PFNGLDELETESYNCPROC, glDeleteSync)                                                             \
    X(PFNGLGETFRAMEBUFFERATTACHMENTPARAMETERIVPROC, glGetFramebufferAttachmentParameteriv)         \
    X(PFNGLCLEARTEXSUBIMAGEPROC, glClearTexSubImage)

#define GPU_GL_DECLARE_ENTRY(type, name) extern type p_##name;
GPU_GL_REQUIRED_ENTRIES(GPU_GL_DECLARE_ENTRY)
GPU_GL_OPTIONAL_ENTRIES(GPU_GL_DECLARE_ENTRY)
#undef GPU_GL_DECLARE_ENTRY
// The driver's own framebuffer bind; p_glBindFramebuffer is the redirect in front of it, which
// sends a bind of framebuffer 0 to the present thread's target while that thread runs.
extern PFNGLBINDFRAMEBUFFERPROC p_glBindFramebuffer_raw;

// Capability cache over GL_BLEND and GL_STENCIL_TEST (-1 unknown, 0 off, 1 on); other capabilities
// are switched directly.
extern int s_glcap_on;  // -1 until PSX_GL_CAP_CACHE is read
extern signed char s_glcap_blend, s_glcap_stencil;
void glcap_enable(GLenum cap);
void glcap_disable(GLenum cap);
int glcap_is_enabled(GLenum cap);

// Binds the VRAM surface with its full viewport and the scissor test on; with_scissor also sets the
// scissor to the drawing area (inside the open render pass). hr_end puts the default state back:
// blending, stencil and scissor off, no vertex array, program or framebuffer.
void hr_begin(int with_scissor);
void hr_end();

// Shader and surface makers (shared with the presentation).
GLuint compile_shader(GLenum type, const char* source);
GLuint build_program_ex(const char* vertex, const char* fragment, int dual_source);
// The depth-stencil attachment is the renderbuffer, else the texture (both 0: none).
int make_fbo(GLuint* fbo, GLuint texture, GLuint renderbuffer, GLuint depth_stencil_tex = 0);
GLuint make_tex(int width, int height);
// Nearest sampling, clamped to the edge, for the bound 2D texture.
void nearest_clamp_params();
void drain_gl_errors();

// ================================================================================================
// 3. Limits, scale, surfaces, programs, vertex arrays
// ================================================================================================
extern int s_gl_max_dim;
extern uint64_t s_vram_budget;
extern int s_req_scale, s_hr_scale, s_out_scale, s_hr_alloc;
extern int s_scale_clamp_reason, s_scale_alloc_retries;
extern float s_shift_hr, s_shift_hi;
extern GLenum s_last_fbo_status;

// The scale decision, made before anything is allocated (pure, so the limits can be tabled).
struct GlScalePlan {
    int scale;         // the full-VRAM surface scale S
    int reasons;       // 1 texture limit, 2 memory budget, 4 ceiling
    int window_scale;  // the high-resolution window scale n (0: no window)
    int window;        // the window would replace the full-VRAM scale
};
enum : int { kHiresWindowAllowed = 0, kHiresWindowForced = 1, kHiresWindowOff = 2 };
GlScalePlan gl_plan_scale(int request, int max_dim, uint64_t budget, int window_mode);
// PSX_GL_VRAM_BUDGET_MB as bytes (the default when unset or not a count of MiB up to 16 TiB).
uint64_t gl_parse_budget(const EnvInt& mib);
// PSX_GL_HIRES_WINDOW as a window mode: forced when it starts with 1, off with 0, else allowed.
int gl_parse_hires_window(const EnvFlag& window);
// The line init prints for a plan (nothing when the request is kept).
void gl_print_scale_plan(const GlScalePlan& plan, int request, int max_dim, uint64_t budget);

extern GLuint s_hr_tex, s_hr_ds, s_hr_fbo;  // colour, depth-stencil (both textures), framebuffer
extern GLuint s_scratch_tex, s_scratch_fbo;
extern int s_scratch_w, s_scratch_h, s_scratch_refused_logged;
extern GLuint s_raw_tex, s_raw_fbo, s_present_tex, s_raw_pbo;
extern GLuint s_up_tex, s_up_fbo;  // the upload staging texture and the framebuffer it is copied from
extern uint8_t* s_conv;  // 2 MiB: the RGBA8 conversion of one upload rectangle

extern GLuint s_present_prog, s_geo_prog, s_tex_prog, s_blit_prog, s_blit_hi_prog, s_pack_prog, s_stencil_prog;
extern GLint s_present_uTex, s_present_uUvRect, s_present_uTexSize, s_present_uSharpScale, s_present_uSharp,
    s_present_uGamma, s_present_uChroma, s_present_uScanline, s_present_uScanStrength, s_present_uScanLines,
    s_present_uScanScale;
extern GLint s_geo_uExact;  // the geometry program's u_exact: the batch carries triangle records
extern GLint s_geo_uShift, s_geo_uXoff, s_geo_uXhalf, s_geo_uXscale, s_geo_uXcenter, s_geo_uZbias, s_geo_uBcls,
    s_geo_uBadd, s_geo_uDither, s_geo_uAccurate;
extern GLint s_uVram, s_uPalette, s_uHdTexture, s_uSemipass, s_uSemimode, s_uMaskset, s_uAniso, s_uAccurate,
    s_tex_uDither, s_tex_uBcls, s_tex_uShift, s_tex_uXoff, s_tex_uXhalf, s_tex_uXscale, s_tex_uXcenter, s_tex_uZbias;
extern GLint s_uBlitSrc, s_uBlitPass, s_uBlitMaskset, s_uBlitSrcDiv, s_uBlitSrcOff;
extern GLint s_uBhSrc, s_uBhPass, s_uBhMaskset, s_uBhSrcDiv, s_uBhSrcOff, s_uBhShift, s_uBhXoff, s_uBhXhalf;
extern GLint s_uPackHr, s_uPackScale;
extern GLint s_uStencilSrc, s_uStencilOff;

// The textured program is built a second time without its filters, level of detail and replacement
// textures, for batches that sample only the nearest texel of VRAM: where the fragment stage runs on
// the CPU (Mesa's llvmpipe) every branch is evaluated for every texel, so the full build is many
// times slower there. The locations a textured draw sets, per build:
struct TexDrawUniforms {
    GLuint prog;
    GLint vram, palette, hd, semipass, semimode, maskset, zbias;
};
extern GLuint s_tex_nearest_prog;
extern TexDrawUniforms s_tex_full, s_tex_nearest;
// The nearest-only builds that read the rows of textured triangles: texel coordinates only, and
// with vertex colours too.
extern GLuint s_tex_rows_prog[2];
extern TexDrawUniforms s_tex_rows[2];
// The nearest-only build (0) and the texel-coordinate rows build (1) that write the texel as it is,
// for batches whose primitives are all raw or neutrally modulated, undithered and unblended (the
// general path's modulation and 5-bit cut return the texel there). Tests turn them off to compare.
extern GLuint s_tex_plain_prog[2];
extern TexDrawUniforms s_tex_plain[2];
extern bool s_tex_plain_builds;
// The textured builds read VRAM words by nearest sampling at texel centres (cheaper on llvmpipe
// than texelFetch, the same words); read when the programs are built, tests turn it off to compare.
extern bool s_tex_sampled_fetch;
// Large fills clear the colour and the stencil as texture clears (OpenGL 4.4, s_clear_tex_ok)
// instead of a scissored clear, the same bytes; tests turn s_fill_tex_clear off to compare.
extern bool s_clear_tex_ok, s_fill_tex_clear;
// The geometry program's build that evaluates triangle and line records (s_geo_prog does not).
extern GLuint s_geo_rec_prog;
extern GLint s_geo_rec_uExact;
extern const TexDrawUniforms* s_tex_draw;  // the build of the textured batch being drawn

extern GLuint s_geo_vao, s_geo_vbo, s_tex_vao, s_tex_vbo, s_blit_vao, s_blit_vbo, s_present_vao, s_empty_vao;

// Stage texts of the seven programs (gpu_gl_shaders.cpp).
extern const char* const kFullscreenVs;
extern const char* const kPresentVs;
// The presentation's fragment stage, after first lines defining PRESENT_SAMPLE (0 plain, 1 sharp
// bilinear, 2 bicubic, 3 area resolve) and PRESENT_EXTRAS (chroma smoothing, scanlines, gamma).
extern const char* const kPresentFsBody;
extern const char* const kGeoVs;
extern const char* const kGeoFsBody;  // after first lines defining RECORDS 1 or 0
extern const char* const kTexVsBody;  // after a first line defining TEX_ROWS 0, 1 or 2
extern const char* const kTexFsBody;  // after lines defining TEX_FULL, TEX_ROWS, TEX_PLAIN, TEX_SCALE, TEX_FETCH_SAMPLED
// The renderer's program sources as it builds them (see build_programs), and the vertex layouts of
// its untextured (6 floats) and textured (kTexVertexFloats) vertices on the bound array buffer.
std::string geo_fs_source(bool records);
std::string tex_vs_source(int rows);
std::string tex_fs_source(int full, int rows, int plain, bool tile);
constexpr int kTexVertexFloats = 27;
void geo_vertex_layout();
void tex_vertex_layout();
extern const char* const kBlitVs;
extern const char* const kBlitHiVs;
extern const char* const kBlitFs;
extern const char* const kPackFs;
extern const char* const kStencilFs;

// ================================================================================================
// 4. Drawing settings and renderer switches
// ================================================================================================
// The renderer's record, which the backend table hands to its entries: the CPU copy it keeps beside
// its surface and the drawing state of the table's state slots (the front sets it before the
// primitives that use it). There is one (the console has one VRAM); the renderer's own files reach
// it as g_gl. Its context, surfaces, programs, batches and journal stay with the files the index
// names.
struct GlRenderer {
    uint16_t* vram = nullptr;  // the CPU copy (the software rasteriser's buffer)
    int tex_filter = 0;        // 0 nearest, 1 bilinear, 2 stable, 3 edge-directed
    int dither_bit = 0;        // the draw mode's dither bit
    int semi_en = 0, semi_mode = 0;
    int tw_mask_x = 0, tw_mask_y = 0, tw_off_x = 0, tw_off_y = 0;
    int mod_r = 128, mod_g = 128, mod_b = 128, mod_raw = 0;  // 8-bit modulation, 128 neutral
    int mask_set = 0, mask_check = 0;
    int area_x1 = 0, area_y1 = 0, area_x2 = kVramW - 1, area_y2 = kVramH - 1;  // drawing area, inclusive
    // The next triangle's precise positions (native pixels), perspective weights, depths and
    // projected texture coordinates; each describes one triangle and is cleared after it.
    int pc_valid = 0, pq_valid = 0, pz_valid = 0, projected_uv_valid = 0;
    float pc_x[3] = {}, pc_y[3] = {}, pq[3] = {}, pz[3] = {}, projected_u[3] = {}, projected_v[3] = {};
};
extern GlRenderer g_gl;
// The state slots on a record (gpu_gl_settings.cpp): the backend table's entries apply them to the
// record they are handed, the glb_* calls to g_gl. init binds the CPU copy and resets the software
// rasteriser with it (gpu_gl_context.cpp).
int init(GlRenderer& r, uint16_t* vram);
void set_texture_filter(GlRenderer& r, int mode);
void set_semi_transparency(GlRenderer& r, int enabled, int mode);
void set_texture_window(GlRenderer& r, uint32_t word);
void set_color_modulation(GlRenderer& r, int red, int green, int blue, int raw);
void set_precise_triangle(GlRenderer& r, int enable, int x0, int y0, int x1, int y1, int x2, int y2);
void set_perspective_triangle(GlRenderer& r, int enable, float q0, float q1, float q2);
void set_dither(GlRenderer& r, int bit);
void set_depth_triangle(GlRenderer& r, int enable, float z0, float z1, float z2);
void set_draw_area(GlRenderer& r, int x1, int y1, int x2, int y2);
void set_mask_bits(GlRenderer& r, int set_mask, int check_mask);

// The slots both OpenGL tables share after the drawing slots: the renderer's own entry points, which
// take the context from the render thread themselves when it runs (gpu_gl_backend.cpp).
int slot_select_texture_bank(void* self, uint32_t id, int live_clut);
int slot_set_option(void* self, int option, int value, int* result);
int slot_get_option(void* self, int option, int* value);
void slot_present_image(void* self, const GpuPresentImage* image);
void slot_backdrop_stretch(void* self, GlBackdropStretchSwitches* out);
void slot_backdrop_stretch_figures(void* self, GlBackdropStretchFigures* out);
int slot_counter(void* self, int which, uint64_t* value);
int slot_debug_json(void* self, int which, char* buf, int size, int arg, int* length);
constexpr GpuBackendOps with_renderer_slots(GpuBackendOps t) {
    t.state = &g_gl;
    t.caps = GPU_CAP_REPLACES_TEXTURES | GPU_CAP_PROJECTED_TRIANGLES | GPU_CAP_WINDOW_OPENGL | GPU_CAP_PRESENTS_VIEWS;
    t.select_texture_bank = slot_select_texture_bank;
    t.forget_texture_banks = gpu_entry<gl_renderer_forget_texture_bank_range>;
    t.texture_banks_supported = gpu_entry<gl_renderer_texture_banks_supported>;
    t.note_wide_triangle_recovery = gpu_entry<gl_renderer_note_wide_triangle_recovery>;
    t.projective_ready = gpu_entry<gl_renderer_projective_supported>;
    t.draw_projected_triangle = gpu_entry<gl_renderer_draw_projected_triangle>;
    t.set_option = slot_set_option;
    t.get_option = slot_get_option;
    t.sync_cpu_vram = gpu_entry<gl_renderer_sync_cpu>;
    t.restage_vram = gpu_entry<gl_renderer_restage_vram_after_savestate>;
    t.set_dual_raster = gpu_entry<gl_renderer_set_cpu_auth_dual>;
    t.dual_raster = gpu_entry<gl_renderer_cpu_auth_dual>;
    t.read_display_hires = gpu_entry<gl_renderer_read_display_hires>;
    t.vram_peek = gpu_entry<gl_renderer_fbo_peek>;
    t.vram_peek_deferred = gpu_entry<gl_renderer_fbo_peek_deferred>;
    t.vram_diff = gpu_entry<gl_renderer_vram_diff>;
    t.coherence_diag = gpu_entry<gl_renderer_diag>;
    t.coherence_event = gpu_entry<gl_renderer_coh_get>;
    t.open_context = gpu_entry<gl_renderer_init_context>;
    t.close_context = gpu_entry<gl_renderer_shutdown>;
    t.present_vram = gpu_entry<gl_renderer_present_vram>;
    t.present_wide = gpu_entry<gl_renderer_present_wide_fbo_shutter>;
    t.present_image = slot_present_image;
    t.present_blank = gpu_entry<gl_renderer_present_blank>;
    t.present_hold_last = gpu_entry<gl_renderer_present_hold_last>;
    t.present_invalidate = gpu_entry<gl_renderer_invalidate_present>;
    t.present_window_damaged = gpu_entry<gl_renderer_present_window_damaged>;
    t.set_display_aspect = gpu_entry<gl_renderer_set_display_aspect>;
    t.set_swap_interval = gpu_entry<gl_renderer_set_swap_interval>;
    t.set_fixed_frame = gpu_entry<gl_renderer_set_fixed_frame>;
    t.set_scanlines = gpu_entry<gl_renderer_set_scanlines>;
    t.set_bezel = gpu_entry<gl_renderer_set_bezel>;
    t.fit_wide_aspect = gpu_entry<gl_renderer_fit_wide_aspect>;
    t.set_vsync_cadence_query = gpu_entry<gl_renderer_set_vsync_cadence_query>;
    t.set_present_thread = gpu_entry<gl_renderer_set_present_thread>;
    t.present_probe_reset = gpu_entry<gl_renderer_present_probe_reset>;
    t.present_probe_take = gpu_entry<gl_renderer_present_probe_take>;
    t.present_rect_dirty = gpu_entry<gl_renderer_present_rect_dirty>;
    t.present_record = gpu_entry<gl_renderer_pres_get>;
    t.render_thread_start = gpu_entry<gl_renderer_render_thread_start>;
    t.render_thread_stop = gpu_entry<gl_renderer_render_thread_stop>;
    t.render_thread_frame_boundary = gpu_entry<gl_renderer_render_thread_frame_boundary>;
    t.render_thread_sync = gpu_entry<gl_renderer_render_thread_sync>;
    t.render_thread_costs = gpu_entry<gl_renderer_render_thread_costs>;
    t.set_internal_scale_live = gpu_entry<gl_renderer_set_internal_scale_live>;
    t.step_internal_scale_now = gpu_entry<gl_renderer_step_internal_scale_now>;
    t.dynres_stats = gpu_entry<gl_renderer_dynres_stats>;
    t.host_ledger = gpu_entry<gl_renderer_host_ledger>;
    t.scale_info = gpu_entry<gl_renderer_scale_info>;
    t.set_texture_lod = gpu_entry<gl_renderer_set_texture_lod>;
    t.set_bloom = gpu_entry<gl_renderer_set_bloom>;
    t.set_pgxp_depth_threshold = gpu_entry<gl_renderer_set_pgxp_depth_threshold>;
    t.set_post_shader = gpu_entry<gl_renderer_set_post_shader>;
    t.set_backdrop_stretch = gpu_entry<gl_renderer_set_backdrop_stretch_switches>;
    t.backdrop_stretch = slot_backdrop_stretch;
    t.backdrop_stretch_figures = slot_backdrop_stretch_figures;
    t.counter = slot_counter;
    t.debug_json = slot_debug_json;
    t.batch_diag = gpu_entry<gl_renderer_batch_diag>;
    t.batch_sites = gpu_entry<gl_renderer_batch_sites>;
    t.perf_aggregate = gpu_entry<gl_renderer_perf_aggregate>;
    t.perf_prim_split = gpu_entry<gl_renderer_perf_prim_split>;
    t.pgxp_render_stats = gpu_entry<gl_renderer_pgxp_render_stats>;
    t.pgxp_depth_clear_reasons = gpu_entry<gl_renderer_pgxp_depth_clear_reasons>;
    t.frame_gen_counts = gpu_entry<gl_renderer_frame_gen_counts>;
    t.interpolation_diag = gpu_entry<gl_renderer_interpolation_diag>;
    t.interpolation_source_diag = gpu_entry<gl_renderer_interpolation_source_diag>;
    t.pass_force_refuse = gpu_entry<gl_renderer_pass_force_refuse>;
    t.stereo_diag = gpu_entry<gl_renderer_stereo_diag>;
    t.stereo_records = gpu_entry<gl_renderer_stereo_capture_records>;
    t.stereo_dump_arm = gpu_entry<gl_renderer_stereo_dump_arm>;
    t.bloom_debug = gpu_entry<gl_renderer_bloom_debug>;
    t.post_aa_gpu_us = gpu_entry<gl_renderer_post_aa_gpu_us>;
    t.forget_replacement_textures = gpu_entry<gl_renderer_clear_hd_texture_cache>;
    t.replacement_texture_cached = gpu_entry<gl_renderer_hd_texture_cached>;
    t.max_scale = kMaxScale;
    return t;
}
// Renderer-wide switches.
extern int s_accurate_blend;  // surface basis: c*8/255 when set, else c/31
extern int s_dither_mode, s_tex_aniso, s_tex_lod;
extern int s_twin_batching;
extern int s_wide_fast, s_ws_ablate;
extern int s_pgxp_depth, s_pgxp_cpersp, s_pgxp_seam, s_pgxp_render_wanted;
// Works out s_pgxp_render_wanted again (after a PGXP switch or the glow-mask wish changed).
int update_pgxp_render_wanted();
extern float s_pgxp_depth_threshold;
extern int s_depth_used, s_depth_need_clear, s_depth_need_reason;
extern int s_stencil_valid;
extern DirtyRect s_stencil_stale;
// Frame start, display deadline, refresh period and the display-rate epoch they were taken in, for
// the next recorded present.
extern uint64_t s_geometry_record_timing[4];
// The same four words as recorded with the present the render thread is replaying; the display
// epoch counts invalidations of the timing (stale samples are recognised by it).
extern uint64_t s_geometry_replay_timing[4];
extern std::atomic<uint64_t> s_display_rate_epoch;

void lod_apply_uniforms();
void accurate_apply_uniforms();
void dither_apply_uniforms();
// One 5-bit channel in the surface basis.
inline float channel_basis(int c) { return s_accurate_blend ? float(c * 8) / 255.0f : float(c) / 31.0f; }
// The semi-transparency mode of the next primitive, -1 when opaque.
inline int current_semi() { return g_gl.semi_en ? g_gl.semi_mode : -1; }
// After a triangle: its PGXP attachments described that triangle only.
inline void clear_triangle_attachments() { g_gl.pc_valid = g_gl.pq_valid = g_gl.projected_uv_valid = g_gl.pz_valid = 0; }

// ================================================================================================
// 5. Uploads, packing and scratch growth
// ================================================================================================
extern DirtyRect s_up_rects[kUploadRects];
extern int s_up_nrects;
extern DirtyRect s_pack_dirty;
extern uint64_t s_rt_up_diag[6];  // flushes, rectangles, pixels, convert, texture, blit ticks
extern int s_perf_diag;   // PSX_RUNTIME_PERF_DIAG, read at the first flush (-1 until then)
extern int s_pbo_upload;  // PSX_GL_PBO_UPLOAD, read at the first pack in HD texture mode

void up_add(int x0, int y0, int x1, int y1);
void up_add_transfer(int x, int y, int w, int h);
void flush_cpu_upload();
void pack_flush();
void flush_pack_if_sampling(int tpage_x, int tpage_y, int depth, int clut_x, int clut_y);
int stage_tex_grow(GLuint tex, int* cur_w, int* cur_h, int need_w, int need_h, const char* label,
                   int* refused_logged);
// Queued uploads, when any (the callers' usual guard).
inline void flush_uploads_if_any() {
    if (s_up_nrects) flush_cpu_upload();
}
// Converts count CPU VRAM words to RGBA8 (alpha 0xFF for the mask bit); the result tells which
// mask-bit states the words hold.
enum : uint32_t { kRowHasMask = 1, kRowHasClear = 2 };
uint32_t convert_row_rgba8(const uint16_t* in, uint8_t* out, int count);

// ================================================================================================
// 6. Authority, dirty records and the journal
// ================================================================================================
extern int s_cpu_auth_dual, s_hd_native_authority, s_hd_authority_pending, s_depth24_skip_up;
extern DirtyRect s_d24_skip_fb;
extern int s_gpu_dirty;
extern DirtyRect s_cpu_dirty;
extern uint64_t s_present_dirty[32];  // bit c of word r: the 16 x 16 block at column 16c, row 16r
extern uint64_t s_probe_dirty_marks;
extern CohEvent s_coh_ring[kJournalSize];
extern uint64_t s_coh_seq;

enum CohKind : int {
    kCohFlush = 1,
    kCohFill = 2,
    kCohCopySrc = 3,
    kCohCopy = 4,
    kCohDraw = 5,
    kCohPack = 6,
    kCohEnsure = 7,
    kCohPresent = 8,
    kCohUpload = 9,
    kCohPeek = 10,
    kCohDiff = 11,
};

void rect_add(DirtyRect* r, int x0, int y0, int x1, int y1);
void coh_record(int kind, int x0, int y0, int x1, int y1);
void present_dirty_mark(int x0, int y0, int x1, int y1);  // already clamped to VRAM, not empty
// Any of the three flags that make the CPU copy authoritative.
inline bool cpu_authoritative() { return s_cpu_auth_dual || s_hd_native_authority || s_depth24_skip_up; }
// After a GPU-side write of the inclusive rectangle: pack-dirty always, CPU-dirty and the GPU-dirty
// flag only while the GPU copy is authoritative.
void note_gpu_write(int x0, int y0, int x1, int y1);
void ensure_cpu();
// The readback itself, without the render-thread test: for callers that must have every GPU word in
// the CPU copy on this thread before they write the CPU copy themselves.
void ensure_cpu_here();
void depth24_upload_policy();
void depth24_mark_scanout_band();
// The routing rule of VRAM-writing operations (fills, copies, primitives): the GPU half alone while
// the GPU copy is authoritative (or a render pass is open); otherwise the software half first, with
// faithful authority forced on in HD texture mode, then the GPU half when the pipeline is ready.
struct VramRoute {
    bool gpu;     // the GPU half follows
    bool sw_ran;  // the software half ran
};
// Whether the software half runs for a VRAM-writing operation (after the 24-bit policy ran).
inline bool software_half_wanted() {
    return !s_raster_ok || s_depth24_skip_up || ((s_cpu_auth_dual || s_hd_native_authority) && !s_pass_active);
}
// Runs the software half with faithful authority forced on in HD texture mode.
template <class Software>
void run_software_half(Software&& software) {
    const int faithful = sw_faithful_authority();
    if (s_hd_native_authority) sw_set_faithful_authority(1);
    software();
    sw_set_faithful_authority(faithful);
}
template <class Software>
VramRoute route_vram_write(Software&& software) {
    if (s_raster_ok) depth24_upload_policy();
    if (!software_half_wanted()) return {true, false};
    run_software_half(software);
    return {s_raster_ok != 0, true};
}
// The restage body: the GPU copy becomes the CPU copy (the context is held).
void restage_vram();

// Stencil state of one pass of a GPU copy (1: source texels without the mask bit, 2: with it).
void copy_pass_stencil(int pass);

// ================================================================================================
// 7. Render-thread hand-over
// ================================================================================================
extern int s_rth_on;  // the render thread runs for OpenGL
extern uint16_t* s_rth_vram_pub;
extern uint16_t* s_rth_vram_priv;
// Takes the GL context for the calling thread when the render thread owns it (named in the
// acquisition log); does nothing otherwise. Then asserts the caller holds the context.
void gl_rth_acquire(const char* name);
// The caller is the render thread while it runs (the readback and the 24-bit test then stand down).
bool on_render_thread();
// Whether rendering may move to the render thread now (context, authority, display, sessions).
int gl_rth_eligible();
// The ring's context call-back: 1 makes the main context current on the calling thread, 0 releases
// it (and marks an open frame measurement on the render thread tainted).
void gl_rth_ctx(void* user, int make_current);
// The ring's execute call-back: replays one record on the render thread.
void gl_rth_exec(void* user, const RenderRingRecordHeader* header, const void* payload);

// Ring operation codes of the recorder. 30, 35 and 38 are never written.
enum RthOp : int16_t {
    kRthSemi = 1, kRthMask = 2, kRthTexWindow = 3, kRthModulation = 4, kRthPrecise = 5, kRthPerspective = 6,
    kRthFill = 7, kRthCopy = 8, kRthFlatTri = 9, kRthGouraudTri = 10, kRthTexTri = 11, kRthShadedTexTri = 12,
    kRthFlatRect = 13, kRthTexRect = 14, kRthTexRectScaled = 15, kRthLine = 16, kRthShadedLine = 17,
    kRthVramWrite = 18, kRthUpload = 19, kRthDrawArea = 20, kRthDrawOffset = 21, kRthWideConfigure = 22,
    kRthWideView = 23, kRthWideTarget = 24, kRthWideDisable = 25, kRthWideClear = 26, kRthWideMargins = 27,
    kRthProjected = 28, kRthWideRecovery = 29, kRthPresentVram = 31, kRthPresentWide = 32, kRthDisplayParams = 33,
    kRthPeek = 34, kRthScale = 36, kRthFrameMark = 37, kRthDepth = 39, kRthHdNote = 40, kRthDither = 41,
    kRthFeedback = 42, kRthSnapshot = 43, kRthPublishVram = 44,
};
// The recording test of every recorder operation: the thread runs, the caller is neither the render
// thread nor the holder of the context, and the display may be recorded (a 24-bit display takes the
// context over as "depth24" and refuses).
bool rth_recording();
// Appends one record of n payload words (the caller has passed rth_recording); a record the ring
// refuses is dropped.
void rth_record_words(int16_t op, const uint32_t* words, int n, uint16_t sub = 0);
// The header flags of a recorded primitive: bit 0 the backdrop tests apply, bit 1 the widescreen
// engine tagged it, bits 2-3 its backdrop value (0 while no wide width is mirrored).
uint16_t rth_prim_flags();
// Emulator-side mirrors of the renderer state the recorder answers from; refreshed from the real
// state when the thread starts and when the context comes back at a frame boundary.
extern int s_rthm_scale, s_rthm_area[4];
// The wide width and margin last recorded, the bases predicted to have a surface (-1 for none) and
// whether a wide target is predicted to be selected.
extern int s_rthm_wide_w, s_rthm_wide_off, s_rthm_base[4];
extern uintptr_t s_rthm_cur;
void rth_mirrors_refresh();
// Forgets the display parameters last sent to the render thread, so that the next record sends
// them (the thread starts with none).
void rth_display_params_reset();
// The HD texture note of kind 0..4 (upload tracked, upload begins, copy begins, copy ends, else
// invalidate), on the direct path and in the executor alike.
void rth_hd_texture_note(int kind, int a1, int a2, int a3, int a4, int a5, int a6);
// Records a VRAM (31) or wide (32) present with the overlay images; 1 committed, 0 when the ring
// could not take it (the caller then presents directly).
int rth_record_present(int16_t op, int word_count, const uint32_t* words);
// Whether the render thread will have a native-wide surface for the base (from the wide mirrors).
bool rth_wide_surface_predicted(int base);
// Presents recorded (emulation thread) and skipped under a backlog (render thread; the statistics
// read it from the emulation thread while the render thread runs).
extern uint64_t s_rth_presents;
extern std::atomic<uint64_t> s_rth_presents_stale;
// An HD-mode upload between its open and its commit (the software rasteriser then must stay with
// the emulator thread).
extern int s_rth_a0_open;

// Overlay images a recorded present carries (0 OSD text, 1 volume, 2 rewind bar, 3 menu), asked of
// their providers on the emulator thread; a null provider has no image. Each returns non-zero with
// 32-bit pixels and their size when it has one.
struct GlOverlayImage {
    const uint32_t* pixels;
    int w, h;
};
struct GlOverlaySources {
    int (*image[4])(GlOverlayImage* out);
    int (*needs_present)();
};
extern GlOverlaySources g_gl_overlay_sources;
// The providers g_gl_overlay_sources starts with: the OSD's text and volume images, the rewind
// strip, the menu overlay, and whether the OSD needs presents (gpu_gl_osd.cpp).
int osd_source_text(GlOverlayImage* out);
int osd_source_volume(GlOverlayImage* out);
int osd_source_rewind(GlOverlayImage* out);
int osd_source_menu(GlOverlayImage* out);
int osd_source_needs_present();
// The overlay snapshot a replayed present reads on the render thread instead of the providers.
struct RthOverlay {
    int active, needs_present;
    const uint32_t* image[4];
    int w[4], h[4];
    float rewind_slide;
};
extern RthOverlay s_rth_ov;
// On the render thread during a replayed present, the recorded flag; otherwise the provider's.
int ov_needs_present();

// Render-thread copies of the primitive flags (sub bit 0 backdrop tests, bit 1 tagged, bits 2-3
// backdrop class; the first goes back to 0 after every record) and of the display parameters.
extern int s_rthx_prim, s_rthx_tagged, s_rthx_backdrop;
extern int s_rths_flat_bd, s_rths_vp_w, s_rths_bg_full;
// Frame time measurement on the render thread (record 37 closes a frame): the request, the open
// frame and its taint (the context changed hands), the time the render thread spent in swaps, and
// the totals the presentation reads from other threads. The request is set on the emulation thread
// and read by the render thread's executor.
extern std::atomic<int> s_rthf_want;
extern int s_rthf_open, s_rthf_taint;
extern std::atomic<uint64_t> s_rthf_swap_ns;
// The render thread measures its frames with its own timer queries (the per-present timing then
// stands down).
bool rth_frame_timing_active();
extern std::atomic<uint64_t> s_rthf_frames, s_rthf_cost_ns, s_rthf_cpu_ns, s_rthf_gpu_ns, s_rthf_gpu_frames,
    s_rthf_dropped;

// ================================================================================================
// 8. Draw batches and flush sites
// ================================================================================================
// One untextured vertex: position in native VRAM pixels, colour (5-bit channel << 3) / 255 and the
// alpha code word the geometry program decodes (mask bit, dither eligibility, depth).
struct GeoVertex {
    float x, y, r, g, b, a;
};
// One textured vertex, in the attribute order of the textured program; integers stored as floats.
struct TexVertex {
    float x, y;          // position
    float u, v;          // texel coordinates
    float r, g, b, a;    // modulation / 255; a = 1.0 or the depth code
    float tpage_x, tpage_y;
    float clut_x, clut_y;
    float depth;         // 0 4-bit, 1 8-bit, 2 15-bit
    float raw;
    float limits[4];     // u min, v min, u max, v max, inclusive
    float semi;          // 0 opaque, mode + 1; + 8 when dither-eligible
    float q;             // perspective weight, 0 affine
    float twin;          // texture window as the E2h word
    float hd_source[4];  // replacement texel rectangle
    float hd_mode;
    float filter;        // mode in bits 0..3, level of detail in bit 4
};
static_assert(sizeof(GeoVertex) == 24 && sizeof(TexVertex) == 108, "vertex layouts are fixed");

inline constexpr int kBatchVerts = 8190;  // 2,730 triangles per draw call
inline constexpr int kSiteSlots = 128;    // per half of the site table

// A flush site: the identifiers under which the flat and the textured batch count this flush.
struct FlushSite {
    int flat, tex;
};
inline constexpr FlushSite kSiteUpload{2528, 2529};
inline constexpr FlushSite kSiteReadback{3274, 3275};
inline constexpr FlushSite kSiteFill{5231, 5232};
inline constexpr FlushSite kSiteCopy{5268, 5269};
inline constexpr FlushSite kSiteDepth24{5767, 5768};
inline constexpr FlushSite kSiteHdMode{7110, 7110};
inline constexpr FlushSite kSiteExplicitUpload{7161, 7162};
inline constexpr FlushSite kSiteVramWrite{8297, 8298};
inline constexpr FlushSite kSiteSampling1{3236, 3237};
inline constexpr FlushSite kSiteSampling2{3243, 3244};
inline constexpr FlushSite kSiteShutdownFlush{3632, 3632};  // with the HD texture cache cleared
inline constexpr FlushSite kSiteLod{5361, 5361};
inline constexpr FlushSite kSiteAccurate{5381, 5381};
inline constexpr FlushSite kSiteDither{5404, 5404};
inline constexpr FlushSite kSiteMaskBits{5419, 5420};
inline constexpr FlushSite kSiteDrawArea{5467, 5467};
inline constexpr FlushSite kSiteDrawOffset{5469, 5469};
inline constexpr FlushSite kSitePresent{6120, 6121};
// Flush-site identifiers of the primitive paths (one half each).
enum : int {
    kSiteTexBeforeFlat = 4702,   // textured batch, an untextured primitive arrives
    kSiteLinesKey = 4726,        // line batch (GL lines): key change
    kSiteLinesFull = 4728,       //   full
    kSiteLineQuadKey = 4773,     // line as quad: key change
    kSiteLineQuadFull = 4775,    //   full
    kSiteLineNow = 4795,         // a line drawn at once
    kSiteTriKey = 4872,          // triangle: key change
    kSiteTriFull = 4874,         //   full
    kSiteFlatBeforeTex = 5006,   // flat batch, a textured primitive arrives
    kSiteTexKey = 5039,          // textured: key change
    kSiteTexFull = 5041,         //   full
    kSiteTexFlushAfter = 5101,   //   drawn alone
};

// Key of the flat batch.
struct FlatKey {
    int mode;   // GL_TRIANGLES or GL_LINES
    int semi;   // -1 opaque, 0..3
    int mask;   // mask-set bit
    int gate;   // backdrop gate
    int depth;  // PGXP depth mode
    int b3d;    // bloom 3D flag
};
// Key of the textured batch (the batch class comes from the policy).
struct TexKey {
    int cls;
    int twin[4];
    int mask, b3d, bank_tex, hd_tex, bank_live_clut, filter, depth, gate;
};

extern GeoVertex s_fb[kBatchVerts];
extern int s_fb_n;
extern TexVertex s_tb[kBatchVerts];
extern int s_tb_n;
// Site table: the first kSiteSlots entries count textured flushes, the rest flat ones.
struct BatchSiteEntry {
    int32_t site;
    uint64_t count;
};
extern BatchSiteEntry s_batch_sites[2 * kSiteSlots];
extern uint64_t s_batch_total, s_batch_reason[8];
extern int s_cw_batches, s_cw_flush_depth;
extern double s_cw_flush_ms;

enum BatchHalf : int { kHalfTex = 0, kHalfFlat = 1 };
void batch_site_note(int half, int site);
void flush_flat_batch_impl();
void flush_tex_batch_impl();
// Each non-empty batch, counted under its half of the site.
void flush_batches(FlushSite site);
inline void flush_flat_if_any(int site) {
    if (s_fb_n) {
        batch_site_note(kHalfFlat, site);
        flush_flat_batch_impl();
    }
}
inline void flush_tex_if_any(int site) {
    if (s_tb_n) {
        batch_site_note(kHalfTex, site);
        flush_tex_batch_impl();
    }
}
// One batched triangle as the software rasteriser sets it up (gpu_sw_row_setup.h), five integer
// texels. Kind 0: GL interpolates the primitive's attributes itself.
using gpu_sw::TriRecord;
inline constexpr int kRecordTexels = 5;
extern TriRecord s_fb_rec[kBatchVerts / 3];
extern GLuint s_rec_tex;  // the records of the batch being drawn, texture unit 3
using gpu_sw::tri_record_make;
// Uploads the first count records and binds them on unit 3 (unit 0 is left active).
void tri_records_bind(const TriRecord* rec, int count);
// Rows of the textured batch's triangles set up as the rasteriser sets them up: per triangle a head
// (first row, its y, row count, 1 texel coordinates or 2 with vertex colours; count 0: GL
// interpolates), per row kTexRowWords words (left end, width, then per attribute its value at the
// left end and its change across the span, as float bits). A batch holds at most kTexRowCap rows;
// a triangle that would overflow them is interpolated by GL.
using gpu_sw::kTexRowWords;
inline constexpr int kTexRowCap = 32768;
extern int32_t s_tb_head[kBatchVerts / 3][4];
extern int32_t s_tb_rows[kTexRowCap * kTexRowWords];
extern int s_tb_row_n;
extern GLuint s_row_buf[2], s_row_tex[2];  // heads on texture unit 4, rows on unit 5
using gpu_sw::TexRowsSource;
// Appends the rows of the triangle and fills its head; false (head zero) when it gets none.
bool tex_rows_make(const TexRowsSource& src, int32_t head[4]);
// Uploads the heads of the batch's first `triangles` triangles and its rows, bound on units 4 and 5
// (unit 0 is left active).
void tex_rows_bind(int triangles);
// The same for heads and rows kept elsewhere (the high-resolution windows' queue).
void tex_rows_put(const int32_t (*heads)[4], int triangles, const int32_t* rows, int row_n);
// Units 0 and 1 the VRAM words and the palette source, unit 2 the replacement texture (the upload
// texture when none), for the build s_tex_draw; unit 0 is left active.
void bind_textured_resources(GLuint vram, GLuint palette, GLuint hd);
// Appends n vertices to the flat batch under the key: a batch with another key is drawn first
// (key_site), as is one without room (full_site). compare_b3d: the bloom flag is part of the key.
// rec: one record per triangle of v, or null for triangles GL interpolates (and for lines).
void flat_batch_add(const FlatKey& key, bool compare_b3d, const GeoVertex* v, int n, int key_site, int full_site,
                    const TriRecord* rec = nullptr);
// The quad just appended to the flat batch is this line: a native-wide surface's replay draws it as
// a GL line in the quad's place.
void flat_batch_note_line(const GeoVertex line[2]);
// Appends one textured triangle; flush_after draws it alone at once.
// rows: the triangle to set rows up for once it has its place in the batch, or null for one GL
// interpolates.
void tex_batch_add(const TexKey& key, bool flush_after, const TexVertex v[3], const TexRowsSource* rows = nullptr);

// Bookkeeping of a primitive drawn on the GPU over the VRAM box (inclusive, unclipped): clipped to
// the drawing area it marks the pack, the stale stencil and, while the GPU copy is authoritative,
// the CPU copy dirty, and journals the draw.
void note_primitive_box(int x0, int y0, int x1, int y1);
// The far form of a PGXP depth: the bits of sz + 2 with the low three bits free for flags.
inline uint32_t depth_far_bits(float sz) {
    const float v = sz + 2.0f;
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    return bits & ~7u;
}
inline float float_of_bits(uint32_t bits) {
    float v;
    std::memcpy(&v, &bits, sizeof v);
    return v;
}

// ================================================================================================
// 9. Blending, mask stencil and mask-stencil rebuild
// ================================================================================================
// Blend state of the console's mode (mode & 3) for the fixed-function pass.
void apply_psx_blend(int mode);
// Stencil test and write of the mask bit (stencil bit 0) for a draw with these mask bits.
void mask_stencil_ex(int set, int check);
// Draws the bound textured batch in the passes of its class; may_invalidate lets it mark the
// stencil out of line with the mask bits.
void tex_draw_passes_ex(int count, int cls, int set, int check, int may_invalidate, int b3d);
// The textured batch being drawn holds opaque primitives only: its class 4 pass needs no blending
// (every destination factor is 0).
extern bool s_tb_opaque;
// Brings stencil bit 0 back in line with the alpha mask bits (whole at scale 1, the stale region
// above it).
void rebuild_mask_stencils();
void rebuild_target_stencil(GLuint fbo, int width, int height);
void rebuild_target_stencil_tiled(GLuint fbo, int target_w, int target_h, int x, int y, int w, int h);
// Grows the stale-stencil region by a VRAM box (inclusive, inside VRAM); only above scale 1.
void stencil_stale_add(int x0, int y0, int x1, int y1);

// ================================================================================================
// 10. Diagnostic counters
// ================================================================================================
extern uint64_t s_scene_prims, s_scene_prims_tex;  // primitives (and textured ones) batched
extern uint32_t s_bdg_prims;                        // primitives of the frame (read by the presentation)
extern uint64_t s_depth_tris, s_depth_clears, s_seam_tris, s_depth_clear_reason[5];
extern uint64_t s_wide_triangle_recovery_count;
// Timestamp pair around one native-wide mirror pass (frame tracing only).
void gl_perf_mirror_begin();
void gl_perf_mirror_end();

// ================================================================================================
// 11. Native-wide surfaces
// ================================================================================================
// The surface selected for drawing (0 for none) and the display base it belongs to.
extern GLuint g_wide_cur;
extern int g_wide_cur_base;
// The surfaces: g_wide_w native pixels wide (0: native-wide off) with the 4:3 centre at column
// g_wide_off; up to four, each serving the VRAM column s_wide_base[i] (-1 free) at allocation scale
// s_wide_as[i] (a slot without framebuffer is free).
inline constexpr int kWideSlots = 4;
extern int g_wide_w, g_wide_off;
extern GLuint s_wide_fbo[kWideSlots], s_wide_tex[kWideSlots], s_wide_rb[kWideSlots];
extern int s_wide_base[kWideSlots], s_wide_as[kWideSlots];
// The wide view: a shift added to every primitive drawn into a surface and the columns at either
// edge wide drawing leaves alone (all 0 while off).
extern int view_enabled, view_shift, view_pad_left, view_pad_right;
// The backdrop gate of the batch being replayed; set while a full-width fill's own triangles are
// flushed into VRAM alone.
extern int s_bd_gate, s_wide_suppress;
// The slot of a surface's framebuffer, -1 for none.
int wide_slot_of(GLuint fbo);
// Per slot, the native box (x1, y1 exclusive) whose stencil no longer mirrors the mask bits.
struct WideBox {
    int x0, y0, x1, y1;
};
extern WideBox s_wst[kWideSlots];
// Per-frame counters the presentation's frame statistics read.
extern uint64_t s_cw_fbo_creates, s_cw_wide_cfgs, s_cw_wide_sets, s_cw_wide_clears, s_bdg_applied;
extern double s_cw_wide_ms;
// What native-wide drawing asks the widescreen engine on the emulation thread (tests replace them).
struct GlWideQueries {
    int (*in_backdrop)();
    int (*is_tagged)();
    int (*bg_full_composite)();
    int (*local_viewport_width)();
    int (*flat_backdrop)();
};
extern GlWideQueries g_gl_ws_queries;

// Every slot free, nothing selected, the view off (context set-up and shutdown).
void wide_reset_state();
GLuint wide_fbo_for(int base);
int wide_alloc_surface(int scale, GLuint* tex, GLuint* rb, GLuint* fbo);
void wide_free_all();
// A batch flush replays its batch into the selected surface (not in ablation mode 1).
bool wide_replay_wanted();
// Around the replay with `prog` in use: binds the surface (not in ablation mode 3), its viewport and
// band scissor and maps VRAM x by x_offset; the end puts the VRAM target's mapping back and rebinds it.
void wide_target_begin(GLuint prog, int x_offset);
void wide_target_end(GLuint prog);
void wide_band_scissor_x(int x, int w);
// The backdrop stretch of a gate (scale 1, centre 0 for none; a negative scale keeps the 4:3 band).
void wide_bd_scale(int gate, float* scale, float* centre);
// Sets the stretch of s_bd_gate in `prog` and says what it set.
void wide_set_bd_scale(GLuint prog, float* scale, float* centre);
// The backdrop gate of a primitive from its three VRAM x coordinates.
int bd_prim_gate(const int xs[3], int textured);
// The fast centre path: valid now; a batch over VRAM columns x0..x1 needs no replay; the copy of the
// 4:3 area into a surface before it is read.
int wide_fast_center_valid();
int mirror_x_center_only(int x0, int x1);
void wide_blit_center(GLuint fbo, int base);
// Stale-stencil boxes: grow a slot's box; note a replay's vertex box (stretched as drawn); rebuild.
void wst_add(int slot, int x0, int y0, int x1, int y1);
void wst_note_box(GLuint fbo, float min_x, float min_y, float max_x, float max_y, int x_offset, float scale,
                  float centre);
void wst_rebuild(int slot, int margins_only);
// Before a batch flush and the untextured lines: the selected surface's stencil in line where a
// mask-checked draw reads it.
void wide_stencil_ready();
// The mask-stencil rebuild of every surface: whole at scale 1 or with the full-stencil switch, else
// its touched box, in fast mode only the box's margin parts (its centre part is kept for later).
void wide_rebuild_all_stencils(bool whole);
// The flat batch holds lines.
bool flat_batch_holds_lines();
// The GPU half of a textured triangle with its own texel limits (u min, v min, u max, v max) and the
// PGXP attachments as they are set (projected triangles, gpu_gl_projected.cpp).
void gpu_textured_triangle(const int x[3], const int y[3], const int u[3], const int v[3], const float colour[9],
                           uint16_t tpage, uint16_t clut_x, uint16_t clut_y, int raw, int semi, const int limits[4]);


// ================================================================================================
// 12. High-resolution windows
// ================================================================================================
// Window mode (s_hiw): the VRAM surface stays at 1x and only displayed columns are held at the
// output scale, in up to four tiles of whole 64-column groups covering all 512 rows. Everything is
// drawn into the 1x surface; what falls into a tile is queued and drawn a second time there.
inline constexpr int kHiwTiles = 4;
struct HiwTile {
    int x0, x1;  // VRAM columns [x0, x1), multiples of 64
    GLuint texture, framebuffer, renderbuffer;
};
extern int s_hiw, s_hiw_n, s_hiw_grows, s_hiw_refused_logged;
extern HiwTile s_hiw_t[kHiwTiles];
extern int s_hiw_last_x0, s_hiw_last_x1;  // the columns the last display read or present asked for
extern GLuint s_hiw_scratch_tex, s_hiw_scratch_fbo;
extern int s_hiw_scratch_w, s_hiw_scratch_h, s_hiw_scratch_refused_logged;
extern uint64_t s_hq_cmds, s_hq_flushes;
// The most words the replay queue holds (64 Mi, 256 MiB); a fuller queue is flushed first.
extern size_t s_hq_max_words;
extern int s_hq_n;
// The textured builds whose rows lookup has the output scale built in and reads the tile's first
// column from u_frag_off (window mode only; 0 otherwise): the rows builds and the plain rows build.
extern GLuint s_tex_rows_hi_prog[2], s_tex_plain_rows_hi_prog;
extern TexDrawUniforms s_tex_rows_hi[2], s_tex_plain_rows_hi;
// The geometry program's first record column (u_rec_x0) for records evaluated in a tile.
extern GLint s_geo_rec_uRecX0, s_geo_rec_uScale;

// Where a queued batch is replayed into a native-wide surface: the surface, the x translation, the
// backdrop stretch (scale 1, centre 0 for none; a negative scale the textured edge) and the band it
// may write (native pixels).
struct HiwWide {
    GLuint fbo;
    int x_offset;
    float x_scale, x_centre;
    int x, y, w, h;
};
// The replay of a batch into the selected native-wide surface under its backdrop gate.
HiwWide hiw_wide_set(int gate);
// The tile covering VRAM columns [x0, x1), made or grown when needed; null when none can be.
HiwTile* hiw_ensure(int x0, int x1);
HiwTile* hiw_alloc_tile(int x0, int x1, int replace_mask);
// Whether some tile meets the drawing area's columns (and the area is not empty).
bool hiw_area_meets_tiles();
// Queues the flat batch (GL_TRIANGLES or GL_LINES; rec: the triangles' records or null) and the
// textured batch (with its build, resources, rows and opaque flag) for the tiles, and with `wide`
// for that native-wide surface too. A queue that cannot grow flushes what it holds and drops the
// entry (false).
bool hiw_enqueue_geo(const GeoVertex* v, int n, int mode, int semi, int mask_set, int b3d, const TriRecord* rec,
                     const HiwWide* wide = nullptr);
bool hiw_enqueue_tex(const TexVertex* v, int n, int cls, int mask_set, int b3d, const TexDrawUniforms* build, GLuint vram,
                     GLuint palette, GLuint hd, const int32_t (*heads)[4], const int32_t* rows, int row_n,
                     bool opaque, const HiwWide* wide = nullptr);
// Whether batches bound for a native-wide surface are queued and replayed together, saving the
// switches between the VRAM and the wide framebuffer (PSX_GL_WIDE_QUEUE, on unless it starts with 0;
// read once into s_hq_wide_on, -1 until then).
bool hiw_wide_queue_on();
extern int s_hq_wide_on;
// The PGXP depth mode an entry queued now takes (published by the batch flushes around their
// queuing for the tiles, 0 otherwise).
extern int s_hq_depth_cur;
// Replays the queue into every tile, then its native-wide entries into their surfaces, and
// empties it.
void hiw_flush_queue();
inline void hiw_flush_if_any() {
    if (s_hq_n) hiw_flush_queue();
}
// A VRAM rectangle cleared to a colour (surface basis) in every tile, stencil 0.
void hiw_clear_rect(int x, int y, int w, int h, float r, float g, float b);
// Binds a tile for the blit program with the source texture (texel = fragment / div + (sx, sy)).
void hiw_blit_begin(const HiwTile& t, GLuint source, int div, int sx, int sy, int mask_set);
// The uploaded rectangles (already in the staging texture) mirrored into the tiles; kinds[i] says
// which mask states rectangle i holds (kRowHasMask, kRowHasClear).
void hiw_upload_rects(const DirtyRect* rects, const uint32_t* kinds, int n);
// A GPU copy mirrored into the tiles: the 1x source is in the copy scratch (w x h at 1x).
void hiw_copy_rect(int sx, int sy, int dx, int dy, int w, int h);
// The mask stencil of every tile over the inclusive VRAM rectangle, from its colour.
void hiw_rebuild_stencils(int x0, int y0, int x1, int y1);
// Frees the tiles, the scratch and the queue (context_alive: the context is current; else it is gone).
void hiw_free_all(bool context_alive);

// ================================================================================================
// 13. PGXP depth and seams
// ================================================================================================
// Environment values, read on first use (negative until then): the near limit below which a
// triangle keeps the painter's order, the relative depth bias of the colour pass, the seam width of
// seam mode 1 in output pixels.
extern float s_pgxp_depth_near, s_pgxp_depth_tol, s_pgxp_seam_px;
extern float s_depth_last_avg;  // average SZ of the previous depth-tested triangle
float pgxp_depth_tol();
// 1 when the next triangle (semi: its mode, -1 opaque) is drawn depth-tested: depth on, opaque,
// precise positions and depths valid, every SZ at least the near limit.
int pgxp_tri_depth_mode(int semi);
// For every depth-tested triangle before it is batched: performs a pending clear, or one for a jump
// to farther geometry by the threshold.
void depth_before_tri();
// Asks for a clear before the next depth-tested triangle (reasons 0 to 4); a presented frame asks
// once depth has been used.
void depth_request_clear(int reason);
void depth_note_present();
// The depth state around the draw of a batch of depth mode 1 (tested) or 2 (clear), with the
// program in use and its u_zbias location; the restore of mode 1 draws the count vertices again
// writing depth only (textured: u_semipass back to 0 first).
void depth_apply_ex(int mode, GLint zbias);
void depth_restore_ex(int mode, int textured, int count, GLint zbias, GLint semipass);
// The draw of a depth-clear batch: the depth buffer cleared to 1.0 inside the current scissor.
void depth_clear_scissored();
// Seam width in native pixels (0 when seams are off or at scale 1).
float pgxp_seam_width();
// Moves the vertices outward by w; m receives per moved vertex its barycentric row in the input
// triangle. 0 (nothing changed) for w <= 0, a degenerate triangle or a too short edge.
int seam_expand(float x[3], float y[3], float w, float m[9]);
// Re-derives a three-float attribute of the three vertices (stride floats apart) at the moved
// positions: affine without weights, perspective-correct with them.
void seam_attr(const float m[9], float* attr, int stride, const float* weights);
// Re-derives the three depths (1/SZ is linear on screen), held to 1 .. 65535 or 2^31.
void seam_sz(const float m[9], float sz[3]);
// The triangle log while "<PSX_PGXP_TRI_LOG>.on" exists, else null (closing an open log).
FILE* pgxp_tri_log();
// One batched triangle in the log (letter G untextured, T textured), when it is on.
void pgxp_tri_log_write(char letter, int depth_mode, int semi, const float x[3], const float y[3], const float sz[3]);
// Forgets the log's path and closes it, so that the next call reads the switch again (tests).
void pgxp_tri_log_reset();
// The seam expansion of a depth-tested triangle when seams are on: moves x, y and re-derives the
// colours (three floats, stride floats apart from col; perspective-correct with colour perspective
// on), the affine three-float attributes `extra` (stride 3, or null) and the depths sz; false when
// the triangle is left as it is.
bool seam_apply(float x[3], float y[3], float* col, int col_stride, float* extra, float sz[3]);

// ================================================================================================
// 14. Texture banks and the replacement-texture cache
// ================================================================================================
inline constexpr int kBankIds = 65536;
extern GLuint s_bank_tex[kBankIds];
// The selected bank's texture (0: draws sample VRAM) and whether it takes its palette from VRAM.
extern GLuint s_selected_bank_tex;
extern int s_selected_bank_live_clut;
// What the draw path asks of the texture-replacement front (tests replace it).
struct GlHdFront {
    int (*acquire)(unsigned tpage, unsigned clut_x, unsigned clut_y, const int limits[4], unsigned window, int semi,
                   GpuHdTextureImage* image);
    void (*release)(GpuHdTextureImage* image);
    void (*note_applied)();
    void (*note_gl_cache)(int evicted);
};
extern GlHdFront g_gl_hd_front;
inline constexpr int kHdCacheSlots = 4096;
struct HdGlCacheEntry {
    uint64_t key_hi, key_lo, last_use;
    GLuint tex;  // 0: free slot
    uint64_t bytes;
    int32_t width, height;
};
extern HdGlCacheEntry s_hd_gl_cache[kHdCacheSlots];
extern int16_t s_hd_gl_hint[8192];
extern uint64_t s_hd_gl_cache_clock, s_hd_gl_cache_bytes;
// The byte budget (PSX_HD_GL_CACHE_MIB, read on first use; 0 until then).
extern uint64_t s_hd_gl_budget;
uint64_t hd_gl_budget();
// The two hint indices of a key, both from one 64-bit hash: its top 13 bits and its low 13 bits.
struct HdGlHints {
    int first, second;
};
inline HdGlHints hd_gl_hints(uint64_t lo, uint64_t hi) {
    const uint64_t x = ((hi * 0x9E3779B97F4A7C15ull) ^ lo) * 0xD6E8FEB86659FD93ull;
    return HdGlHints{int(x >> 51), int(x & 8191)};
}
// Slot of the cached key (its hints first, then a scan in slot order), -1 when absent.
int hd_gl_find(uint64_t key_lo, uint64_t key_hi);
// Remembers the key's slot in its first hint, or in its second when another cached key holds the
// first as its own.
void hd_gl_hint_store(uint64_t key_lo, uint64_t key_hi, int slot);
// The GL texture of a replacement image: a hit refreshes its use, a miss uploads it under the
// budget, evicting the least recently used first; 0 when the image cannot be cached.
GLuint hd_gl_texture_for(const GpuHdTextureImage& image);
// The HD replacement of one textured draw: the texture (0 for none), its kind and covered rectangle.
struct HdDraw {
    GLuint tex;
    int kind;
    float source[4];
};
HdDraw hd_draw_lookup(uint16_t tpage, uint16_t clut_x, uint16_t clut_y, const int limits[4], int semi);
// Deletes every bank texture and cached replacement (context_alive: GL may be called).
void texbank_release_all(bool context_alive);

}  // namespace gpu_gl
