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
#include "runtime/include/psx_cpu.h"

extern "C" {

// A pass request from a mod. For pairs alpha_q16 carries the pair period in frames (1..8).
struct RenderPassRequest {
    uint32_t struct_size;  // at least 16
    uint32_t alpha_q16;
    uint16_t x, y, w, h;  // VRAM rectangle of the pass
};
static_assert(sizeof(RenderPassRequest) == 16);

// What the OpenGL side said about the last pass begin.
struct RenderPassGlDiag {
    const char* reason;
    const char* resource;
    int32_t status, fbo_status, gl_error_before, gl_error, active, open_gen, generation, valid, promoted;
    int32_t hr_scale, out_scale, source_path, wide, requested_w, requested_h, capture_w, capture_h;
    int32_t generation_rect_x, generation_rect_y, generation_rect_w, generation_rect_h;
};

struct RenderPassAttempt {
    const char* reason;
    uint64_t attempt, plan, guest_cycle;
    uint32_t status, alpha_q16, struct_size;
    uint16_t x, y, w, h;
    RenderPassGlDiag gl;
};

struct RenderPassStats {
    uint64_t plans, planned, wanted, refused;
    uint64_t pass_attempts;
    uint64_t argument_refused, status_refused, begin_refused, checkpoint_refused;
    RenderPassAttempt last_failure;
    uint64_t passes, local_views, local_attempts, aborted, discarded, watchdog, vram_leaks, device_reads;
    uint32_t last_device_read, last_device_read_width;
    uint64_t nesting_repairs;
    char last_abort_detail[192];
    uint64_t verify_checks, verify_mismatch, spans, span_failures;
    uint64_t dropped_spu, dropped_cd, dropped_timer, dropped_dma, dropped_gpu, dropped_other;
    double last_pass_ms, avg_pass_ms, avg_begin_ms, avg_guest_ms, avg_end_ms, avg_restore_ms;
    uint64_t guest_cycles_last;
    int32_t disabled;
    int32_t watchdog_fired;
};

struct StereoStats {
    uint64_t attempts, pairs, refused, failed, shed, last_pair_id, last_guest_cycle;
    uint64_t eye_cycles[2], eye_hashes[2];
    int32_t eye_view[2][3];
    double last_pair_ms, avg_pair_ms;
    int32_t last_eye;
    const char* last_failure;
    uint64_t last_failed_attempt, retained_pair_id;
    int32_t last_failed_eye;
    const char* last_failed_reason;
    uint64_t shed_streak, shed_streak_max;
    uint32_t shed_streak_ms;
    uint64_t stale_frames, budget_resets;
    double budget_ms;
    uint32_t budget_source;  // 0 from the period, 1 the XR budget, 2 the environment
    uint64_t last_pair_age_ms;
    int32_t shedding;
    uint64_t checkpoint_saves, checkpoint_reuses, checkpoint_ram_bytes;
};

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
void render_pass_get_stats(RenderPassStats* out);
void render_stereo_get_stats(StereoStats* out);
int render_pass_verification_enabled(void);
// Called at every session start: statistics, faults and the pair state start over.
void render_pass_reset_session(void);
// Whether presentation runs in fast-forward (no passes then); installed by the host.
extern int (*g_render_pass_fast_forward)(void);
int psx_mod_run_guest_span(CPUState* ctx, uint32_t start, uint32_t stop);
// The checkpoint of a pass, taken and put back: 0 and the failing resource's name in *resource when
// a buffer cannot be had. The CPU, RAM and scratchpad are copied whole; every device's part is the
// section its own snapshot routine writes (DMA, root counters, interrupt controller, instruction
// cache), read back by its own reader; the GPU keeps its own pass checkpoint. The restore leaves the
// machine as it was when the checkpoint was taken and keeps the checkpoint for another restore, all
// but the GPU's part and the precision journal, which it uses up.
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
int psx_mod_render_stereo_status(void);
int psx_mod_render_local_view_status(void);
int psx_mod_render_pass_status(void);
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
int gl_renderer_pass_force_refuse(int on);
uint64_t gl_renderer_pass_leaks(void);
// Whether a pass picture would be shown flipped: this renderer has no such choice (does nothing).
void gl_renderer_pass_set_flip_shown(int on);
int gl_renderer_pass_verify_vram(void);
uint64_t gl_renderer_pass_journaled(void);
uint64_t gl_renderer_pass_backups_reused(void);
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

// One dumped pair: its id, guest cycle, the left eye's texture size and the eyes' view offsets.
struct StereoCaptureRecord {
    uint64_t pair_id, guest_cycle;
    uint32_t width, height;
    int32_t view_offset[2][3];
};
// The published pair in brief: its id and cycle, pairs presented since the reset, whether one is
// published, the staging slot's captured eyes (bit 0 left, 1 right), the presentation mode and the
// published eye texture's size.
struct StereoDiag {
    uint64_t pair_id, guest_cycle, presents;
    int32_t valid, staged_mask, mode, width, height;
};
void gl_renderer_stereo_diag(StereoDiag* out);
// Writes each of the next `count` published pairs (at most 100) as PNG files into `dir`:
// pNNNNNN_left.png, pNNNNNN_right.png and pNNNNNN_sbs.png (both side by side), and keeps a record
// of each; an empty folder, a count of 0 or a folder name of 400 characters or more disarms.
// Arming again forgets the records.
void gl_renderer_stereo_dump_arm(const char* dir, int count);
// Copies up to `capacity` records of dumped pairs, oldest first; returns how many.
int gl_renderer_stereo_capture_records(StereoCaptureRecord* dst, uint32_t capacity);

}  // extern "C"
