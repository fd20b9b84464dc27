// pgxp_gpu_least.cpp — LEAST FORM of the GPU's side of GTE precision and PGXP (see pgxp_gpu.h), until
// the precision tracker is written: no precise vertex, no precision record, switches and notes
// without effect.
#include "runtime/devices/pgxp_gpu.h"

extern "C" {

int gte_precision_load_word(uint32_t, uint32_t, int32_t*, uint32_t*, uint16_t*) { return 0; }
int pgxp_get_precise_vertex(uint32_t, uint32_t, int32_t, int32_t, int32_t*, int32_t*, uint16_t*) { return 0; }
float pgxp_get_unclamped_depth(uint32_t, uint32_t) { return 0.0f; }
int pgxp_probe_precise_vertex(uint32_t, uint32_t, int32_t, int32_t) { return 0; }
void pgxp_note_triangle(int) {}
void pgxp_note_triangle_detail(const PgxpTriangleDetail*) {}
void pgxp_note_rect_bypass(int) {}
void pgxp_set_enabled(int) {}
void pgxp_set_projection_tracking(int) {}
int pgxp_projective_scope_begin(PgxpProjectiveScope*) { return 0; }
void pgxp_projective_scope_end(PgxpProjectiveScope*) {}

}  // extern "C"
