// diff_pending_runtime.cpp — weak stand-ins, for the differential test only, of the scheduler,
// fiber and crash-trace entry points that the execution core references but that are not in the
// tree yet. None of them is reached by the guest routines of the test (no thread switch, no
// exception, no fatal stop); each aborts if it ever is. A real definition in the runtime's
// libraries replaces the weak one as soon as it exists.
#include <cstdio>
#include <cstdlib>

#include "runtime/core/psx_fiber.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/crash_trace.h"

#define DIFF_WEAK extern "C" __attribute__((weak))

namespace {
[[noreturn]] void unexpected(const char* what) {
    std::fprintf(stderr, "recompiler_diff: %s reached; the test guest never needs it\n", what);
    std::abort();
}
}  // namespace

DIFF_WEAK int psx_crash_trace_dump(const char*, void*) { unexpected("psx_crash_trace_dump"); }
DIFF_WEAK void psx_fatal_halt(const char* message) { unexpected(message); }
DIFF_WEAK void* psx_fiber_current(void) { return nullptr; }
DIFF_WEAK void psx_fiber_switch(void*) { unexpected("psx_fiber_switch"); }
DIFF_WEAK int psx_hle_scheduler_enabled(void) { return 1; }
DIFF_WEAK int psx_is_dispatchable(uint32_t) { return 1; }
DIFF_WEAK void psx_save_context_to_tcb(CPUState*, uint32_t, uint32_t) { unexpected("psx_save_context_to_tcb"); }
DIFF_WEAK void psx_save_critical_context(CPUState*, uint32_t, int) { unexpected("psx_save_critical_context"); }
DIFF_WEAK int psx_sched_change_thread(CPUState*, uint32_t) { unexpected("psx_sched_change_thread"); }
DIFF_WEAK uint32_t psx_sched_current_tcb(CPUState*) { return 0; }
DIFF_WEAK void psx_sched_set_current_tcb(CPUState*, uint32_t) {}
DIFF_WEAK int psx_scheduler_can_resume_at(uint32_t) { return 0; }
DIFF_WEAK void psx_scheduler_escape(uint32_t, uint32_t, uint32_t) { unexpected("psx_scheduler_escape"); }
DIFF_WEAK void psx_scheduler_rfe_resume(CPUState*, uint32_t, uint32_t) { unexpected("psx_scheduler_rfe_resume"); }
DIFF_WEAK int psx_scheduler_top_level_resume_active(void) { return 0; }
