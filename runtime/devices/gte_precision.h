// gte_precision.h — the GTE's precision timeline: the generation number that makes every remembered
// precise evaluation stale at once, speculative sections, the checkpoints of render passes, the
// geometry-correction cache, and the thin entry points through which the interpreter, compiled code
// and the GPU reach PGXP's GTE-word tracking.
//
// The geometry-correction cache remembers, for each integer screen position, the sub-pixel position
// that the last perspective projection produced there; PGXP answers a vertex without a shadow from
// it (unless two different positions rounded to the same pixel). It is 2048 x 2048 entries (64 MiB),
// allocated on the first enable and kept for the process.
//
// Callers: gte_canonicalize_cpu_state (invalidation), the overlay shadow replay (end of a
// speculative section), render passes (checkpoints), the PGXP session arming and the debug server
// (the switch), the GPU and the widescreen engine (the switch's state), PGXP's vertex lookups (the
// cache), SWC2 in the interpreter and compiled code (the store hook), the GPU's primitive setup
// (the word loader). Emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// Makes all precision memory stale (a loaded state, a rollback, a change of settings); deferred to
// the end of an open speculative section.
void gte_precision_timeline_invalidate(void);
// The current generation; never 0.
uint32_t gte_precision_generation(void);

// Speculative sections: while one is open PGXP is suppressed, projections record nothing in the
// cache and lookups answer false.
void gte_precision_speculative_begin(void);
void gte_precision_speculative_end(void);
// Nonzero while a speculative section is open.
int gte_precision_speculating(void);

// A render pass that draws a frame again: every cache entry it overwrites is journalled and the
// outermost rollback restores them (and PGXP's checkpoint) as they were.
void gte_precision_checkpoint_begin(void);
void gte_precision_checkpoint_rollback(void);

// Geometry correction: on allocates the cache (a failure leaves it off); both ways the timeline
// advances and the GPU re-derives whether PGXP is on.
void gte_geometry_correction_set(int on);
int gte_geometry_correction_enabled(void);
uint32_t gte_geometry_correction_hits(void);
// Null outputs are skipped.
void gte_geometry_correction_stats(uint32_t* lookups, uint32_t* hits, uint32_t* misses_unrecorded,
                                   uint32_t* misses_ambiguous);
// The sub-pixel position (16.16) last projected at the screen position of an SXY word.
bool gte_geometry_correction_lookup(int32_t sxy, int32_t* x, int32_t* y);
// The same without the statistics.
bool gte_geometry_correction_lookup_probe(int32_t sxy, int32_t* x, int32_t* y);

// Forwards to pgxp_set_enabled.
void gte_precision_tracking_set(int on);
// SWC2 stored data register `reg` at `address`.
void gte_precision_store_word(uint32_t address, uint32_t reg);
// Does nothing (PGXP's own invalidation covers a rewritten word).
void gte_precision_invalidate_word(uint32_t address);
// The precise position with depth PGXP keeps for the SXY word stored at `address` (only when the
// stored word equals `word`); null outputs are skipped.
bool gte_precision_load_word(uint32_t address, uint32_t word, int32_t* x, int32_t* y, uint16_t* z);

}  // extern "C"
