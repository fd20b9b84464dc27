// runtime_perf.h — the debug server's runtime performance counters as frame diagnostics read them:
// a snapshot of the execution counters for the benchmark window, and the periodic diagnostics
// tick.
//
// LEAST FORM (runtime_perf_least.cpp): the execution counters are not kept yet; the snapshot reads
// them as 0 and the tick does nothing.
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
void runtime_perf_diag_tick(uint32_t interval_ms);

}  // extern "C"
