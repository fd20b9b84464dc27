// gpu_gl_present_state_least.cpp — LEAST FORM of the presentation's state that is not written yet
// (see gpu_gl_present_state.h): no frame-timing queries. Each part is replaced when it is written.
#include "runtime/gpu/gl/gpu_gl_internal.h"

namespace gpu_gl {

int s_pf_on = 0, s_mq_ok = 0, s_mq_open = 0, s_pf_b = 0, s_pf_scene_active = 0;
GLuint s_pf_scene_q[kPfSlots], s_pf_present_q[kPfSlots];
GLuint s_mq_q[kPfSlots][kMirrorQueries];
int s_mq_n[kPfSlots], s_mq_over[kPfSlots];
GlFrameRecord s_pf_ring[kPfRing];
uint64_t s_pf_count = 0, s_pf_ring_seq = 0, s_pf_last_enter = 0, s_pf_freq = 0;

}  // namespace gpu_gl
