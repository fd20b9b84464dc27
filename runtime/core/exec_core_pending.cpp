// exec_core_pending.cpp — TEMPORARY weak fallbacks for the lockstep checker's exception note and the
// idle-skip detector (see exec_core_pending.h): no note, no idle skip. The real definitions take
// precedence at link time; this file goes when they are written.
#include "runtime/core/exec_core_pending.h"

#define PENDING_WEAK __attribute__((weak))

extern "C" {
PENDING_WEAK void ls_note_exception_entry(CPUState*, uint32_t) {}
PENDING_WEAK int psx_idle_skip_is_enabled(void) { return 0; }
PENDING_WEAK void psx_idle_note_check(CPUState*, uint32_t) {}
}
