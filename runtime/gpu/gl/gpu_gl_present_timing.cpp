// gpu_gl_present_timing.cpp — per-present timing with GL frame tracing on: each VRAM or wide present
// latches the frame's batch work and primitive count, times itself (wall clock and a GPU query) and
// starts the scene query that runs until the next present. GPU results are read three presents late
// from four rotating slots, so the CPU never waits for them; each present then appends the entry of
// the present three before it to the frame-performance ring (the first present has no scene query
// and no previous entry, so its values are never appended).
//
// Runs on the thread that holds the context; stands down while the render thread measures frames
// with its own queries.
#include "runtime/core/frame_count.h"
#include "runtime/gpu/gl/gpu_gl_internal.h"
#include "runtime/gpu/widescreen/ws_backdrop.h"

namespace gpu_gl {

// The frame-timing state the renderer core shares (gpu_gl_present_state.h): the switch and the
// query objects it creates with a context, the mirror-pass markers and the frame-performance ring.
int s_pf_on = 0, s_mq_ok = 0, s_mq_open = 0, s_pf_b = 0, s_pf_scene_active = 0;
GLuint s_pf_scene_q[kPfSlots], s_pf_present_q[kPfSlots];
GLuint s_mq_q[kPfSlots][kMirrorQueries];
int s_mq_n[kPfSlots], s_mq_over[kPfSlots];
GlFrameRecord s_pf_ring[kPfRing];
uint64_t s_pf_count = 0, s_pf_ring_seq = 0, s_pf_last_enter = 0, s_pf_freq = 0;

namespace {

struct PresentSlot {
    GlFrameRecord rec;  // the latched values, completed at exit
    uint64_t t_enter;
};
PresentSlot s_pf_slot[kPfSlots];
uint64_t s_pf_prims_last = 0;
bool s_pf_in_present = false;

bool timing_on() { return s_pf_on && !rth_frame_timing_active(); }

double query_ms(GLuint q) {
    GLuint64 ns = 0;
    p_glGetQueryObjectui64v(q, GL_QUERY_RESULT, &ns);
    return double(ns) / 1e6;
}

}  // namespace

void gl_perf_present_enter() {
    // One debug-gate count per presented frame: a recorded present took it when it was recorded.
    if (!on_render_thread()) psx_ws_dbg_gate_frame_snapshot();
    s_pf_in_present = false;
    if (!timing_on()) return;
    s_pf_in_present = true;
    PresentSlot& slot = s_pf_slot[s_pf_b];
    slot.rec = GlFrameRecord{};
    const uint64_t now = SDL_GetPerformanceCounter();
    slot.t_enter = now;
    slot.rec.total_ms = s_pf_last_enter ? double(now - s_pf_last_enter) * 1000.0 / double(s_pf_freq) : 0.0;
    s_pf_last_enter = now;
    slot.rec.cpu_flush_ms = s_cw_flush_ms;
    slot.rec.batches = s_cw_batches;
    s_cw_flush_ms = 0.0;
    s_cw_batches = 0;
    slot.rec.prims = double(s_scene_prims - s_pf_prims_last);
    s_pf_prims_last = s_scene_prims;
    if (s_pf_scene_active) {
        p_glEndQuery(GL_TIME_ELAPSED);
        s_pf_scene_active = 0;
    }
    p_glBeginQuery(GL_TIME_ELAPSED, s_pf_present_q[s_pf_b]);
}

void gl_perf_present_exit(int kind) {
    if (!s_pf_in_present) return;
    s_pf_in_present = false;
    p_glEndQuery(GL_TIME_ELAPSED);
    PresentSlot& slot = s_pf_slot[s_pf_b];
    slot.rec.present_wall_ms = double(SDL_GetPerformanceCounter() - slot.t_enter) * 1000.0 / double(s_pf_freq);
    slot.rec.native_wide = kind == 1 ? 1 : 0;
    slot.rec.frame = frame_count_now();
    s_pf_b = (s_pf_b + 1) % kPfSlots;
    const int b = s_pf_b;
    if (s_pf_count >= uint64_t(kPfSlots)) {
        GlFrameRecord entry = s_pf_slot[b].rec;
        entry.scene_gpu_ms = query_ms(s_pf_scene_q[b]);
        entry.present_gpu_ms = query_ms(s_pf_present_q[b]);
        double mirror = 0.0;
        if (s_mq_ok)
            for (int i = 0; i < s_mq_n[b]; ++i) {
                GLuint64 t0 = 0, t1 = 0;
                p_glGetQueryObjectui64v(s_mq_q[b][2 * i], GL_QUERY_RESULT, &t0);
                p_glGetQueryObjectui64v(s_mq_q[b][2 * i + 1], GL_QUERY_RESULT, &t1);
                if (t1 > t0) mirror += double(t1 - t0) / 1e6;
            }
        entry.mirror_gpu_ms = mirror;
        entry.mirror_passes = double(s_mq_n[b] + s_mq_over[b]);
        s_pf_ring[s_pf_ring_seq % kPfRing] = entry;
        ++s_pf_ring_seq;
    }
    ++s_pf_count;
    s_mq_n[b] = s_mq_over[b] = 0;
    p_glBeginQuery(GL_TIME_ELAPSED, s_pf_scene_q[b]);
    s_pf_scene_active = 1;
}

}  // namespace gpu_gl
