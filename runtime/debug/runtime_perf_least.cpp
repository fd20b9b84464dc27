// runtime_perf_least.cpp — LEAST FORM (see runtime_perf.h): no execution counters yet.
#include "runtime/debug/runtime_perf.h"

extern "C" {
void runtime_perf_counters_get(RuntimePerfCounters* out) {
    if (out) *out = RuntimePerfCounters{};
}
void runtime_perf_diag_tick(uint32_t) {}
}
