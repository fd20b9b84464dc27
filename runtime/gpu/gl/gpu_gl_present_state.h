// gpu_gl_present_state.h — the presentation's state that the OpenGL renderer core resets, reads or
// calls: present bookkeeping, dynamic resolution, render passes, the present thread's target and
// the frame-timing queries. The presentation shares the renderer's context and objects, so its
// state is part of the same module (namespace gpu_gl); the renderer's own files include this header
// through gpu_gl_internal.h.
//
// LEAST FORM (gpu_gl_present_state_least.cpp): the presentation itself is not written yet. The
// statics exist with their start values, no render pass is ever open (pass_refuse_write lets every
// write through), the present thread never runs (pt_target_fbo has no slot), the dynamic-resolution
// step has no resources, and invalidating the presentation only marks every block dirty and forces
// the next presents. The presentation replaces this file and fills this header.
#pragma once

#include <SDL_opengl.h>

#include <cstdint>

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
// Every presentation block dirty, the next 8 presents forced (the context is held).
void present_invalidate();

// --- Dynamic resolution --------------------------------------------------------------------------
extern int s_dyn_on, s_dyn_pending, s_alloc_scale;
extern GLuint s_dyn_tl_fbo, s_dyn_tl_tex, s_dyn_rs_prog, s_dyn_seed_prog, s_dyn_tl_prog;
extern int s_dyn_wide_y0, s_dyn_wide_y1;
// Makes the step programs and surfaces; 1 on success.
int dyn_resources();

// --- Render passes -------------------------------------------------------------------------------
extern int s_pass_active;
extern int s_pass_x, s_pass_y, s_pass_w, s_pass_h;
// 1 when the write of the rectangle is refused by the open render pass (0 lets it through).
int pass_refuse_write(const char* name, int x, int y, int w, int h);

// --- Post effects --------------------------------------------------------------------------------
// The post effects want the bloom-source stencil marks (part of the PGXP render request). The
// marking passes of the batches come with the post effects that read them.
extern int s_bcls_on;

// --- Present thread ------------------------------------------------------------------------------
extern int s_pt_on;
// The framebuffer of the present thread's current slot; 0 when none.
GLuint pt_target_fbo();

// --- Frame-timing queries (made by init when frame tracing asks for them) -------------------------
inline constexpr int kPfSlots = 4;
inline constexpr int kMirrorQueries = 2048;
extern int s_pf_on, s_mq_ok, s_mq_open, s_pf_b, s_pf_scene_active;
extern GLuint s_pf_scene_q[kPfSlots], s_pf_present_q[kPfSlots];
extern GLuint s_mq_q[kPfSlots][kMirrorQueries];
extern int s_mq_n[kPfSlots], s_mq_over[kPfSlots];
extern uint64_t s_pf_count, s_pf_ring_seq, s_pf_last_enter, s_pf_freq;

}  // namespace gpu_gl
