// exec_core_pending.cpp — TEMPORARY weak fallback for the lockstep checker's exception note (see
// exec_core_pending.h): no note. The real definition takes precedence at link time; this file goes
// when it is written.
#include "runtime/core/exec_core_pending.h"

#define PENDING_WEAK __attribute__((weak))

extern "C" {
PENDING_WEAK void ls_note_exception_entry(CPUState*, uint32_t) {}
}
