// gpu_primitives_least.cpp — LEAST FORM of the primitive executors (polygons, lines, rectangles),
// until they are written: each command that reaches them is counted by its class and not drawn.
#include "runtime/gpu/gpu_internal.h"

namespace {
uint64_t s_counts[3];
}

extern "C" {

void gp0_exec_polygon(uint32_t) { ++s_counts[0]; }
void gp0_exec_line(uint32_t) { ++s_counts[1]; }
void gp0_exec_rect(uint32_t) { ++s_counts[2]; }
uint64_t gp0_primitive_count(int klass) { return klass >= 0 && klass < 3 ? s_counts[klass] : 0; }

}  // extern "C"
