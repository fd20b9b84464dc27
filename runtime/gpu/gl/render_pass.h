// render_pass.h — render passes: a span of guest code run again, as a transaction, so that the
// guest's own drawing code draws an extra view (a stereo eye, a view of a local pair, the local
// player's half of a netplay split screen) while the machine afterwards continues exactly as if the
// span had never run.
//
// The transaction (render_pass.cpp) checkpoints the machine, freezes guest time, runs the span under
// a guest-cycle watchdog with the access policy of runtime/gpu/render_pass.h, ends the OpenGL side
// and restores everything. The OpenGL side (gpu_gl_pass.cpp) backs up the pass rectangle, journals
// VRAM writes outside it and captures stereo eyes. The mod entry points (psx_mod_render_*) build
// the requests. Emulation thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/devices/gte.h"
#include "runtime/gpu/gl/gpu_gl_renderer.h"
#include "runtime/include/psx_cpu.h"

extern "C" {

// A pass request from a mod. For pairs alpha_q16 carries the pair period in frames (1..8).
struct RenderPassRequest {
    uint32_t struct_size;  // at least 16
    uint32_t alpha_q16;
    uint16_t x, y, w, h;  // VRAM rectangle of the pass
};
static_assert(sizeof(RenderPassRequest) == 16);

// The span function: draws what the pass is for; non-zero when it did.
typedef int (*RenderPassSpanFn)(CPUState* ctx, void* user, uint32_t alpha_q16);
// The draw callback of a pair eye (eye 0 left or first view, 1 right or second view).
typedef int (*RenderPairDrawFn)(CPUState* ctx, void* user, uint32_t eye);

// --- Transaction -----------------------------------------------------------------------------------
// Modes: 0/1 stereo eyes, 2/3 local-pair views, -2 a local view. 1 when the pass succeeded.
int render_transaction(CPUState* ctx, const RenderPassRequest* request, RenderPassSpanFn span, void* user,
                       int mode);
// 0 when a pass of the kind (0 generic, 1 stereo, 2 local view, 3 local pair) may run now; else the
// refusal code (1/2 the OpenGL side, 3 disabled, 4 netplay/resimulation/rewind/lockstep, 5
// fast-forward, 6 busy).
int transaction_status(int kind);
uint64_t state_hash(const CPUState* ctx);
// The allocator of the buffers the state hash snapshots devices into (std::realloc by default);
// replaceable so that a device that cannot be hashed can be shown to fail every verification.
extern void* (*g_render_pass_hash_realloc)(void* block, size_t bytes);
int render_pass_verification_enabled(void);
// Whether presentation runs in fast-forward (no passes then); the host installs it through
// render_pass_set_fast_forward_query.
extern int (*g_render_pass_fast_forward)(void);
int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop);
// The checkpoint of a pass, taken and put back: 0 and the failing resource's name in *resource when
// a buffer cannot be had. The machine's part (the CPU context, RAM, scratchpad, the DMA controller,
// root counters, interrupt controller and instruction cache, and the GTE precision checkpoint) is a
// pass save of the one memory-to-memory save (runtime/state/machine_save.h), each device's part
// written and read back by its own section routines; the GPU keeps its own pass checkpoint. The
// restore leaves the machine as it was when the checkpoint was taken and keeps the checkpoint for
// another restore, all but the GPU's part and the precision checkpoint, which it uses up.
int render_pass_checkpoint_save(const CPUState* ctx, const char** resource);
void render_pass_checkpoint_restore(CPUState* ctx);
// A pair's second eye on the checkpoint of the first, which the first eye's restore left the machine
// equal to: 1 when that checkpoint is whole and still fits this machine's RAM and device sections.
int render_pass_checkpoint_reusable(void);
// Takes again what every restore uses up (the GPU's pass checkpoint and the PGXP precision journal)
// over a reusable checkpoint; 0 and the failing resource as render_pass_checkpoint_save gives it.
int render_pass_checkpoint_renew(const char** resource);

// --- Mod render interface --------------------------------------------------------------------------
int psx_mod_render_stereo(CPUState* ctx, const RenderPassRequest* request, RenderPairDrawFn draw, void* user);
int psx_mod_render_local_pair(CPUState* ctx, const RenderPassRequest* request, RenderPairDrawFn draw, void* user);
// A local pair rendered now and parked: its handle (never 0), or 0. While a pair is parked no other
// pair runs. The commit publishes it when it is at most four frames old (else drops it); 1 published.
uint64_t psx_mod_prepare_local_pair(CPUState* ctx, const RenderPassRequest* request, RenderPairDrawFn draw,
                                    void* user);
int psx_mod_commit_prepared_local_pair(uint64_t handle);
void psx_mod_cancel_prepared_local_pair(uint64_t handle);
int psx_mod_render_local_view(CPUState* ctx, const RenderPassRequest* request, RenderPassSpanFn span, void* user);
// 1 when a pass is active and the pose is within its bounds (it is then applied for the pass).
int psx_mod_render_view(const GteRenderPose* pose);
// Both eyes of the span, read back into out as two RGBA images of w x h (left rows first); out_size
// must hold w x h x 8 bytes. 1 when both were rendered and read.
int psx_mod_render_capture_rgba_pair(CPUState* ctx, const RenderPassRequest* request, RenderPassSpanFn span,
                                     void* left_user, void* right_user, void* out, uint32_t out_size);
// A value in (0, 1000) becomes the XR budget, anything else 0; returns the stored value.
double psx_mod_stereo_set_budget_ms(double ms);
// Forgets the measured pair cost, the pair geometry and the XR budget; returns 1.
int psx_mod_stereo_reset_budget(void);
int psx_mod_set_render_pass_netplay(int on);
int render_pass_netplay_enabled(void);
int psx_mod_render_view_offset(int32_t x, int32_t y, int32_t z);
int psx_mod_local_view_scope(void);
int psx_mod_set_stereo_presentation(uint32_t mode);
// Local-pair presentation: the two views side by side (flag non-zero), or off.
int psx_mod_set_local_pair_presentation(int on);
// Local-pair presentation with halves as wide as the display aspect.
int psx_mod_set_local_pair_wide_presentation(void);
// Sub-stage timers of the traced eye's span (stage 0..32 of the frame trace): nothing outside a
// traced eye, and an end without its begin records nothing. 1 when the call took effect.
int psx_mod_frame_trace_stage_begin(uint32_t stage);
int psx_mod_frame_trace_stage_end(uint32_t stage);
// The text as the open frame-trace record's note, marked "scene"; returns 1.
int psx_mod_frame_trace_note(const char* text);
// Values 0 and 1 are accepted (1) and change nothing: passes are never shown flipped; others 0.
int psx_mod_set_render_pass_flip(uint32_t value);
// Planned generic passes are not offered: these return 0.
int psx_mod_render_pass_plan(void);
int psx_mod_render_pass(void);
int psx_mod_activate_render_pass_rate(void);
int psx_mod_render_pass_frame(void);

// --- OpenGL side (gpu_gl_pass.cpp) -----------------------------------------------------------------
int gl_renderer_pass_unavailable(void);  // always 1: generic passes are not offered
int gl_renderer_stereo_unavailable(void);
int gl_renderer_local_pair_unavailable(void);
int gl_renderer_local_view_unavailable(void);
int gl_renderer_stereo_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_pair_begin(int x, int y, int w, int h, int reuse);
int gl_renderer_local_view_begin(int x, int y, int w, int h);
// Captures the eye (when ok) and rolls the pass back: 1 captured or nothing asked, 0 failed.
int gl_renderer_stereo_end(uint32_t eye, int ok);
// Rolls the pass back, keeping the rendered colour in the high-resolution VRAM when keep is set.
int gl_renderer_local_view_end(int keep);
void gl_renderer_pass_begin_diag(RenderPassGlDiag* out);
// Whether a pass picture would be shown flipped: this renderer has no such choice (does nothing).
void gl_renderer_pass_set_flip_shown(int on);
int gl_renderer_pass_verify_vram(void);
void gl_renderer_stereo_stage_reset(void);
int gl_renderer_stereo_publish(uint64_t pair_id, uint64_t guest_cycle, const int32_t view_offsets[2][3]);
// Parks the complete staging pair: its lease (never 0), or 0 when nothing could be parked.
uint64_t gl_renderer_stereo_stage_park(void);
void gl_renderer_stereo_parked_cancel(uint64_t lease);
// Publishes the parked pair of the lease when it still fits the picture's scale: 1 published.
int gl_renderer_stereo_parked_publish(uint64_t lease, uint64_t pair_id, uint64_t guest_cycle,
                                      const int32_t view_offsets[2][3]);
// Modes 0 off, 1 stereo; anything else refused (0).
int gl_renderer_stereo_set_presentation(uint32_t mode);
// Modes 0 off, 1 local pair, 2 local pair with wide halves; anything else refused (0).
int gl_renderer_local_pair_set_presentation(uint32_t mode);
// Whether local-pair presentation is on (no context needed).
int gl_renderer_local_pair_presentation_active(void);
// The staging pair read back: width x (2 x height) RGBA pixels, left eye in the first rows.
int gl_renderer_stereo_stage_readback_pair(uint32_t width, uint32_t height, void* rgba);
void gl_renderer_stereo_reset(void);

}  // extern "C"
