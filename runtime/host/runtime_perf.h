// runtime_perf.h — the runtime performance diagnostics (PSX_RUNTIME_PERF_DIAG): a snapshot of the
// execution counters that the frame callback's benchmark window compares, and the periodic
// "vessik: runtime cadence: ..." line on standard output, one per interval (PSX_RUNTIME_PERF_DIAG_MS,
// 250..600,000 ms, default 5,000), the first one interval after the first frame. The frame
// callback owns the switch, the interval and the section timers (frame_diag.h) and ticks this once
// per frame; off, the tick is one flag test. Main thread.
#pragma once

#include <cstdint>

struct RuntimePerfCounters {
    uint64_t canonical_ticks, sim_ticks;
    uint64_t dirty_insns, dirty_dispatches, overlay_native, overlay_interp;
    uint32_t overlay_loads, overlay_invalidations, overlay_unregistered;
    uint64_t overlay_stale;
    uint32_t overlay_revalidations, capture_triggers;
    int32_t capture_overlays;
    uint64_t last_dispatch_delta;
};

extern "C" {

void runtime_perf_counters_get(RuntimePerfCounters* out);
// Prints the cadence line when the interval has passed since the last one (the first call only
// records the baseline). Returns 1 when it printed.
int runtime_perf_diag_tick(uint32_t interval_ms);
// Forgets the baseline (tests).
void runtime_perf_diag_reset(void);

}  // extern "C"
