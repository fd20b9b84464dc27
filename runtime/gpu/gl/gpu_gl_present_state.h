// gpu_gl_present_state.h — the presentation's state, shared with the OpenGL renderer core: present
// bookkeeping, composition settings and rules, the swap (gpu_gl_present.cpp, gpu_gl_compose.cpp,
// gpu_gl_swap.cpp); dynamic resolution, render passes, the present thread's target and the
// frame-timing queries. The presentation shares the renderer's context and objects, so its state is
// part of the same module (namespace gpu_gl); the renderer's own files include this header through
// gpu_gl_internal.h. The frame-timing state lives with the present timing (gpu_gl_present_timing.cpp).
#pragma once

#include <SDL.h>
#include <SDL_opengl.h>

#include <atomic>
#include <cstdint>
#include <cstdio>

#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/gpu/textures/fmv_hd.h"

// Clears the slow-present count and the vsync switch it throws, so that each present test starts
// from a fresh process state.
extern "C" void psx_present_reset_for_tests(void);

namespace gpu_gl {

// One frame of the frame-performance ring (120 bytes), written by the present-side timing.
struct GlFrameRecord {
    double total_ms, present_wall_ms, scene_gpu_ms, present_gpu_ms, mirror_gpu_ms, prims, mirror_passes,
        cpu_flush_ms, cpu_wide_ms, batches, wide_sets, fbo_creates;
    int32_t native_wide;  // 1: a 16:9 native-wide frame, 0: a 4:3 frame
    int32_t reserved[3];
    uint64_t frame;
};
static_assert(sizeof(GlFrameRecord) == 120, "frame records are 120 bytes");
inline constexpr int kPfRing = 256;
extern GlFrameRecord s_pf_ring[kPfRing];

// --- Present bookkeeping ------------------------------------------------------------------------
extern int s_present_w, s_present_h;  // last presented size; zeroed at init
extern int s_last_present_path;       // -1 after init: the next present chooses afresh
extern int s_force_present_remaining; // presents still forced after an invalidation
extern uint64_t s_pgpu_raw_epoch;     // advances whenever the raw 16-bit texture changes
// Every presentation block dirty, the next 8 presents forced, the held picture dropped (the context
// is held).
void present_invalidate();
// The last VRAM present's rectangle; the skip and probe counters; the hold copy of the last swapped
// picture (kind 0 none, 1 held; a texture of the drawable's size, rows bottom-up).
extern int s_last_dx, s_last_dy, s_last_dw, s_last_dh;
extern uint64_t s_probe_skip, s_probe_swap;
extern int s_hold_kind, s_hold_tw, s_hold_th;
extern GLuint s_hold_tex, s_hold_fbo;
// CPU-image settings: filter 0 nearest, 1 bilinear, 2 sharp bilinear, 3 bicubic; the next images
// are 24-bit frames; chroma smoothing of those; the one-shot shutter of the next CPU image.
extern int s_fmv_filter_cfg, s_present_d24, s_fmv_chroma;
extern uint64_t s_fmv_chroma_frames;
extern uint32_t s_cpu_wide_shutter;
extern int s_cpu_wide_shutter_reveal, s_cpu_wide_shutter_total;
// 1 when any 16 x 16 block the VRAM rectangle touches (clamped to VRAM) is dirty.
bool present_blocks_dirty(int x, int y, int w, int h);
void present_vram_impl(int x, int y, int w, int h, int linear, int pin);
// The native-wide surface present (see gl_renderer_present_wide_fbo_shutter); the shutter of the
// last one, part of what makes a wide frame unchanged.
int present_wide_fbo_impl(int base_x, int y, int h, int linear, uint32_t shutter);
extern uint32_t s_last_wide_shutter;
// Runs a deferred internal-scale change (after a present has shown the frame it was asked in).
void present_apply_pending_scale();
// The movie-frame lookup the CPU-image present asks for 24-bit frames; tests hand frames in here.
struct GlMovieSeam {
    int (*lookup)(const uint32_t* pixels, int w, int h, int valid_w, const GpuFmvHdKey* key, GpuFmvHdFrame* out);
};
extern GlMovieSeam g_gl_movie_seam;
// The replacement movie frame's texture, its size and serial, and how often it was uploaded.
extern GLuint s_fmvhd_tex;
extern int s_fmvhd_w, s_fmvhd_h;
extern uint64_t s_fmvhd_serial, s_fmvhd_uploads;
// The present record ring: the last 4,096 presents, written by pres_record.
inline constexpr int kPresRing = 4096;
extern PresRecord s_pres_ring[kPresRing];
extern uint64_t s_pres_seq;
extern int s_pres_probe;  // -1 until PSX_GL_PRESENT_PROBE is read, then 0 or 1
void pres_record(int kind, int vx, int vy, int vw, int vh, int x, int y, int w, int h);
// Copies the drawn window picture (before the OSD) into the hold texture.
void hold_capture_drawable();

// --- Composition (gpu_gl_compose.cpp) ------------------------------------------------------------
// A window rectangle in drawable pixels, origin at the bottom left.
struct GlRect {
    int x, y, w, h;
};
extern int s_aspect_num, s_aspect_den;  // display aspect, 4:3 by default
extern int s_fixed_frame_reveal, s_fixed_frame_total;
extern int s_scanline_on;
extern float s_scanline_strength, s_present_gamma;
extern GLuint s_bezel_tex;
// The rules, pure: the aspect fit, the 4:3 pin with the fixed-frame reveal, whether a draw resolves
// by area (more than 1.25 source texels per window pixel), the shutter bar width.
GlRect present_fit_aspect(int W, int H, int num, int den);
GlRect letterbox_pin_43_rect(int W, int H, int num, int den, int reveal, int total);
bool present_area_resolve(int scale, int sw, int sh, int w, int h);
int present_shutter_bar(uint32_t shutter, int w, int reveal, int total);
// The same rules over the presentation's settings.
void letterbox_pin_43(int W, int H, int* x, int* y, int* w, int* h);
GlRect present_window_rect(int W, int H, int pin);
void present_drawable_size(int* W, int* H);
// Scissor off, viewport = drawable, cleared to opaque black unless `covered` fills the drawable.
void present_prepare_window(int W, int H, const GlRect* covered);
void present_set_sharp(int mode, int tw, int th, int vw, int vh);
void present_set_scanline(float lines, int src_h, int vh);
// A source rectangle of a texture (sizes in source units, times `scale` texels) drawn into a window
// rectangle of the window framebuffer; top_down: rows run top-down (VRAM, images), scanlines apply.
void present_target_quad(GLuint tex, float tw, float th, int sx, int sy, int sw, int sh, int linear, int x, int y,
                         int w, int h, int top_down, int gamma, int scale);
// An image texture (tw x th texels, rows top-down) drawn with the texture rectangle given.
void present_image_quad(GLuint tex, int sharp, int tw, int th, float u0, float v0, float u1, float v1, const GlRect& r,
                        float lines, int src_h, float gamma, bool chroma);
void present_bezel(int W, int H, int x, int y, int w, int h);
// The end of every present: hold-last copy, latency marks, the swap with the OSD, the counters.
void present_finish_swap();
// The VRAM rectangle's 16 x 16 blocks are clean: the window shows them.
void present_blocks_clear(int x, int y, int w, int h);
// Presents the published stereo or local pair (both views side by side, fresh for 24 VBlank periods, of the
// display size w x h) and swaps; 0 when it does not apply and the ordinary picture is presented.
int stereo_present(int w, int h);
// In local-pair presentation without a pair to show: the window rectangle just drawn is shown in
// both halves of the two-view box, which replaces the rectangle (unchanged when it leaves the window).
void local_pair_present_shared(int* x, int* y, int* w, int* h);
// 1 when the picture drawn since the last call already shows two views side by side (a pair, or the
// fallback's two halves); clears the note. The hold copy keeps the answer so that showing the held
// picture again does not split it a second time.
int local_pair_split_take();
// The desktop mirror of a VR session (PSX_VR_DESKTOP_MIRROR): 0 none, 1 the left eye, 2 both eyes
// side by side, 3 the right eye. The text's choice; unset or empty gives 1.
int xr_mirror_parse(const char* value);
// The selection while a VR session runs and mirrors, else 0.
int xr_mirror_active();
extern int s_hold_split;
// Forgets the published, staged and parked pairs (their targets stay for reuse).
void stereo_invalidate();
extern uint64_t s_stereo_parked_next;  // the next parking lease
// The published pair's eye (0 or 1): 1 when a pair is published, with its eye target and numbers.
struct StereoEyeView {
    GLuint fbo, tex;
    int w, h;
    uint64_t pair_id, guest_cycle;
};
int stereo_published_eye(uint32_t eye, StereoEyeView* out);
// The side-by-side box of aspect a:b fitted into a W x H window (GL origin bottom left).
GlRect stereo_pair_box(int W, int H, int a, int b);
// The present program is built once per sampling mode (0 plain, 1 sharp bilinear, 2 bicubic, 3 area
// resolve), with and without the extras (chroma smoothing, scanlines, gamma): where the fragment
// stage runs on the CPU (Mesa's llvmpipe) every branch of one program is evaluated for every pixel,
// which made a plain present several times slower. The plain build is made with the context (0 when
// it fails), the others at their first use; s_present_prog and the s_present_u* locations are
// those of the build in use. Forgotten (not deleted) when the context goes.
int present_programs_init();
void present_programs_forget();
// Binds the build for the mode and extras (falling back to the plain build when one does not
// compile).
void present_use_program(int sample, bool extras);
// The highest scale the texture limit (0 unknown) and the VRAM budget (0 none) allow.
int gl_max_usable_scale(int max_dim, uint64_t budget);
void present_shutter_bars(uint32_t shutter, int x, int y, int w, int h, int reveal, int total);

// --- Swap (gpu_gl_swap.cpp) ----------------------------------------------------------------------
// The swap call and its clock; tests replace them to make swaps slow.
struct GlSwapSeam {
    void (*swap)(SDL_Window*);
    uint64_t (*ticks)();
    uint64_t (*freq)();
    int (*set_interval)(int);  // 0 on success, as SDL_GL_SetSwapInterval
};
extern GlSwapSeam g_gl_swap_seam;
// The OSD, the shots and the capture readback over the picture, then the swap.
void gl_swap_with_osd();
void gl_window_swap();

// --- On-screen display (gpu_gl_osd.cpp) ----------------------------------------------------------
// OSD scale and margin for a drawable height.
struct OsdLayout {
    int scale, margin;
};
OsdLayout osd_layout(int H);
// One image handed over for the OSD (32-bit, blue in the low byte, rows top-down); null: none.
struct OsdImage {
    const uint32_t* pixels;
    int w, h;
};
// What one swap draws over the picture: the text, the volume bar, the rewind strip (slid in by
// `slide`, 0 hidden to 1 shown) and the menu.
struct OsdFrame {
    OsdImage text, volume, rewind, menu;
    float slide;
};
// Their rectangles, positions counted from the drawable's top.
struct OsdPlacement {
    GlRect text, volume, rewind, menu;
};
OsdFrame osd_frame_gather();
OsdPlacement osd_place(const OsdFrame& f, int W, int H);
// The images of the frame, then the host's HUD and overlay hooks (the HUD hook alone during a
// capture run).
void osd_pass(const OsdFrame& f, int W, int H);
// One image scaled to dw x dh at (x, y from the top), clipped to the drawable W x H.
void gl_draw_osd_image(const uint32_t* pixels, int w, int h, int dw, int dh, int x, int y, int W, int H);
extern GLuint s_osd_tex;
extern int s_osd_tw, s_osd_th;

// --- Window shots (gpu_gl_shot.cpp) --------------------------------------------------------------
// Serves a pending window-shot request (or the next frame of a burst) from the drawable W x H.
void present_shots_at_swap(int W, int H);
// The burst length read from the environment (-1 before the first swap); for tests.
int present_shots_burst_length();
// Forgets the environment switches read and any burst in progress.
void present_shots_reset_for_tests();

// --- Dynamic resolution (gpu_gl_dynres.cpp) -------------------------------------------------------
// Switched on; a change deferred to after the next present (0 none); the ceiling no change goes
// above (0: changes not set up).
extern int s_dyn_on, s_dyn_pending, s_alloc_scale;
extern GLuint s_dyn_tl_fbo, s_dyn_tl_tex, s_dyn_rs_prog, s_dyn_seed_prog, s_dyn_tl_prog;
// Per wide surface, the VRAM rows presented from it (y0 >= y1: none recorded, all 512 count).
extern int s_dyn_wide_y0[4], s_dyn_wide_y1[4];
extern int s_dyn_timing;  // PSX_DYNRES_TIMING, -1 until read
// The display a render-thread change was asked with (record 36), valid while it runs.
struct DynDisplay {
    int disabled, x, y, w, h;
};
extern DynDisplay s_dyn_rth_disp;
extern int s_dyn_rth_disp_valid;
// The statistics from `steps` on and the host ledger, under the byte spin lock.
extern DynresStats s_dyn_stats;
extern std::atomic<uint8_t> s_dyn_stats_lock;
extern HostLedger s_dyn_ledger;
// Makes the step programs and the 1x copy; 1 on success.
int dyn_resources();
// Changes the internal scale, keeping what VRAM holds; 1 applied or nothing to do, 0 refused or
// deferred (a render pass is open).
int dyn_apply(int scale);
// A rescale pass: binds the framebuffer with the viewport, drawing state off, the program and the
// texture on unit 0.
void dyn_pass_begin(GLuint prog, GLuint fbo, int x, int y, int w, int h, GLuint tex);
// The VRAM rectangle (x, y, w, h) drawn into dst_fbo at scale nw from src, whose copy of it starts
// at (src_x, src_y) at scale old; native pixel boundaries are kept exactly.
void dyn_rescale_rect(GLuint src, int src_x, int src_y, int old, GLuint dst_fbo, int x, int y, int w, int h, int nw);
// A swap of a presented frame took `ticks` (counted while dynamic resolution is on).
void dyn_ledger_note_swap(uint64_t ticks);

// --- Render passes -------------------------------------------------------------------------------
extern int s_pass_active;
extern int s_pass_x, s_pass_y, s_pass_w, s_pass_h;
// 1 when the write of the rectangle is refused by the open render pass (0 lets it through, after
// saving what it overwrites outside the pass rectangle).
int pass_refuse_write(const char* name, int x, int y, int w, int h);
// The pass backup no longer describes VRAM (a scale change, shutdown); the journal's memory goes.
void pass_release();

// --- Post effects --------------------------------------------------------------------------------
// The post effects want the bloom-source stencil marks (part of the PGXP render request). The
// marking passes of the batches come with the post effects that read them.
extern int s_bcls_on;

// --- Present thread (gpu_gl_present_thread.cpp) ---------------------------------------------------
extern int s_pt_on;
extern int s_pt_want, s_pt_slots;     // asked for the next render-thread start; 2..4 slots
extern std::atomic<int> s_pt_interval_gen;  // advances with every swap-interval change
// The framebuffer of the present thread's current slot, made or remade at the drawable's size; 0
// when none.
GLuint pt_target_fbo();
// The swap with the present thread on: the current slot goes to the present thread behind a fence.
void gl_present_swap();
// Started with the render thread when wanted (messages say why it did not); stopped with it.
void pt_gl_start();
void pt_gl_stop();
// The slots' colour format: GL_RGB8 when the window's back buffer has no alpha, else GL_RGBA8.
GLenum pt_slot_format();

// --- Frame-timing queries (made by init when frame tracing asks for them) -------------------------
inline constexpr int kPfSlots = 4;
inline constexpr int kMirrorQueries = 2048;
extern int s_pf_on, s_mq_ok, s_mq_open, s_pf_b, s_pf_scene_active;
extern GLuint s_pf_scene_q[kPfSlots], s_pf_present_q[kPfSlots];
extern GLuint s_mq_q[kPfSlots][kMirrorQueries];
extern int s_mq_n[kPfSlots], s_mq_over[kPfSlots];
extern uint64_t s_pf_count, s_pf_ring_seq, s_pf_last_enter, s_pf_freq;
// Around every VRAM and wide present, a skipped one too (gpu_gl_present_timing.cpp): enter at its
// start, exit after the swap (kind 0 VRAM, 1 wide), or right after enter when it is skipped.
void gl_perf_present_enter();
void gl_perf_present_exit(int kind);

}  // namespace gpu_gl
