// gte_precision.h — the GTE's precision timeline: the generation number that makes every
// remembered precise evaluation stale at once, the geometry-correction switch, speculative
// sections, and the SWC2 hook into PGXP.
#pragma once

#include <cstdint>

extern "C" {

// Makes all precision memory stale (a loaded state, a rollback, a change of settings).
void gte_precision_timeline_invalidate(void);
// The current generation; never 0.
uint32_t gte_precision_generation(void);
// Nonzero while a speculative section is open.
int gte_precision_speculating(void);
// Ends a speculative section (an escape left one open) and lets PGXP record again.
void gte_precision_speculative_end(void);
int gte_geometry_correction_enabled(void);

}  // extern "C"
