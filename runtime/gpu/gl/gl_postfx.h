// gl_postfx.h — the OpenGL presentation's post effects inside the renderer: the state behind the
// controls (FXAA mode, bloom strength and threshold, the user ".pfx" chain, live uniform overrides,
// the presentation gamma), whose setters and diagnostics the public gpu_gl_renderer.h declares, and,
// for the presenters, the effect stages that run inside every picture present (bloom, then the user
// chain, then FXAA) with the glow mask and depth inputs they read.
//
// The setters take the GL context first when the render thread owns it. The effect stages, the
// inputs and the live-uniform reads run on the thread that holds the context during a present
// (gpu_gl_postfx.cpp, gpu_gl_postfx_inputs.cpp; the controls are in gpu_gl_postfx_controls.cpp).
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cstdint>

#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/gl/pfx_chain.h"

namespace gpu_gl {

// One live uniform override.
struct PfxLiveUniform {
    char name[32];
    float values[4];
};

// The GL objects of one pass.
struct PfxPassGl {
    GLuint program;
    GLint loc[18];  // u_rcp, u_size, u_org, u_uv_rect, 4 samplers, 8 uniforms, u_time, u_proj
    GLuint out_tex, out_fbo;
    int out_w, out_h;
    GLuint down_tex, down_fbo;
    int down_w, down_h;
    GLuint hist_tex, hist_fbo;
    int hist_w, hist_h;
    int reads_history;
};

// The four effect stages, in running order: 0 bloom, 1 the user chain, 2 fxaa, 3 fxaa_hq.
struct PfxStage {
    PfxChain chain;
    int loaded, failed;
    uint64_t time_base;
    PfxPassGl pass[kPfxMaxPasses];
};
extern PfxStage s_pfx[4];
extern GLuint s_post_copy_tex;
extern int s_post_copy_w, s_post_copy_h;
extern PfxLiveUniform s_pfx_live[16];
extern int s_pfx_nlive;
extern std::atomic<uint8_t> s_pfx_live_lock;
extern uint64_t s_pfx_builds, s_bloom_passes, s_paa_passes;

// Controls.
extern int s_post_aa;
extern float s_bloom, s_bloom_thr;
extern char s_pfx_user_path[1024];
extern int s_pfx_user_env;
extern char s_pfx_user_status[192];

// Loads a stage's chain (printing why when it cannot); 1 on success.
int pfx_stage_load(int stage);
// Creates the texture when 0 and defines level 0: format 1 RGBA16F, -2 R32F, -1 R8, else RGBA8.
void pfx_tex_alloc(GLuint* tex, int w, int h, int format, int nearest);
// Runs the active stages over the presented window rectangle (kinds 0, 1 and 6 only).
void pfx_run(int kind, int x, int y, int w, int h, int W, int H);
// Deletes (with a context) and forgets the GL objects of one stage.
void pfx_stage_release(int stage, bool delete_objects);
// The renderer's context went: every name is forgotten, failed stages may retry.
void pfx_forget_gl();

// --- Glow mask and depth inputs (gpu_gl_postfx_inputs.cpp) --------------------------------------
// The renderer marks glow-eligible primitives in stencil bit 1, and a depth input will be read.
extern int s_bcls_on, s_pfx_depth_on;
// Names the displayed render surface right after the picture was drawn: its framebuffer and
// colour texture, and the displayed rectangle in a logical size sw x sh. Returns fbo.
GLuint postfx_note_source(GLuint fbo, GLuint tex, float sw, float sh, int x, int y, int w, int h);
// After a native-wide present noted its surface: names the internal-resolution surface under the
// picture's 4:3 centre (base_x, y, the centre's width, h) as the centre source, when the fast
// composite copied that centre from it.
void postfx_note_centre(int base_x, int y, int h);
// The first window column of a centre fraction on a w-pixel rectangle (rounded to nearest).
int pfx_centre_column(int w, float fraction);
// Works out whether a mask and a depth are wanted, and tells the renderer and the GTE.
void pfx_mask_wanted_update();
// Prepare the window-size (w x h) mask or depth for this present; 1 when it is ready.
int pfx_prepare_mask(int w, int h);
int pfx_prepare_depth(int w, int h);
GLuint pfx_mask_texture();
GLuint pfx_depth_texture();
// The renderer's glow marks: a batch of 3D primitives (b3d) or of additive ones (semi-transparency
// mode 1) is drawn once more between begin and end, writing only stencil bit 1, while a mask is
// wanted.
inline bool glow_mark_wanted(int b3d, int semi) { return s_bcls_on && (b3d || semi == 1); }
void glow_mark_begin();
// Ends the marking pass and puts back the mask-bit stencil state (set, check) of the draws, which a
// replay of the same batch into another surface draws with next.
void glow_mark_end(int set, int check);
// Draws `body` once more as the marking pass when the primitives are glow-eligible.
template <class Body>
void glow_mark_pass(int b3d, int semi, int set, int check, Body&& body) {
    if (!glow_mark_wanted(b3d, semi)) return;
    glow_mark_begin();
    body();
    glow_mark_end(set, check);
}
// Ends one present: the noted sources are used up.
void pfx_sources_clear();
void pfx_inputs_forget_gl();

}  // namespace gpu_gl
