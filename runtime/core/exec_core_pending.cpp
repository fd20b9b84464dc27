// exec_core_pending.cpp — TEMPORARY weak fallbacks for the interpreter, the cycle stepping and the
// idle-skip detector (see exec_core_pending.h): no interpreter claims a PC, an instruction step
// charges one cycle, no idle skip. The real modules' definitions take precedence at link time; this
// file goes when they are merged.
#include "runtime/core/exec_core_pending.h"

#define PENDING_WEAK __attribute__((weak))

extern "C" {
PENDING_WEAK void psx_cyc_step(CPUState*, uint32_t) { psx_advance_cycles(1); }
PENDING_WEAK int dirty_ram_dispatch(CPUState*, uint32_t, uint32_t) { return 0; }
PENDING_WEAK void dirty_ram_ld_delay_flush(CPUState*) {}
PENDING_WEAK int g_dirty_interp_active;
PENDING_WEAK int g_exec_phase;
PENDING_WEAK uint32_t g_async_rfe_resume_pc;
PENDING_WEAK void ls_note_exception_entry(CPUState*, uint32_t) {}
PENDING_WEAK int psx_idle_skip_is_enabled(void) { return 0; }
PENDING_WEAK void psx_idle_note_check(CPUState*, uint32_t) {}
}
