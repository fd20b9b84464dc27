// gte_precision_least.cpp — least form of the GTE's precision timeline until the geometry-correction
// cache and checkpoints are written: the generation starts at 1 and each invalidation advances it
// (clearing the exact-NCLIP memory's validity); no speculative section is ever open (so ending one
// does nothing); geometry correction stays off; SWC2 of SXY0-SXYP is passed to PGXP.
#include "runtime/devices/gte_precision.h"

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_internal.h"
#include "runtime/devices/pgxp.h"

namespace {
uint32_t s_geom_generation = 1;
}  // namespace

extern "C" {

void gte_precision_timeline_invalidate(void) {
    pgxp_invalidate_all();
    if (++s_geom_generation == 0) s_geom_generation = 1;
    Vessik::GTE::detail::nclip_memory_invalidate();
}

uint32_t gte_precision_generation(void) { return s_geom_generation; }
int gte_precision_speculating(void) { return 0; }
void gte_precision_speculative_end(void) {}
int gte_geometry_correction_enabled(void) { return 0; }

void gte_precision_store_word(uint32_t address, uint32_t reg) {
    if (Vessik::GTE::detail::s_gte_replay_sandbox == 0 && reg >= 12 && reg <= 15) pgxp_store_gte_reg(address, reg);
}

}  // extern "C"
