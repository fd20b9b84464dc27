// exec_core_pending.cpp — TEMPORARY weak fallbacks for the interpreter's latch setter, the lockstep
// checker's exception note and the idle-skip detector (see exec_core_pending.h): the latch stays as
// the interpreter left it, no note, no idle skip. The real definitions take precedence at link time;
// this file goes when they are merged.
#include "runtime/core/exec_core_pending.h"

#define PENDING_WEAK __attribute__((weak))

extern "C" {
PENDING_WEAK void dirty_ram_safe_resume_set(uint32_t, int) {}
PENDING_WEAK void ls_note_exception_entry(CPUState*, uint32_t) {}
PENDING_WEAK int psx_idle_skip_is_enabled(void) { return 0; }
PENDING_WEAK void psx_idle_note_check(CPUState*, uint32_t) {}
}
