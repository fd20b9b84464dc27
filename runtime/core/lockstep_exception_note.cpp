// lockstep_exception_note.cpp — the interrupt entry's note to the lockstep checks: a count of
// exception entries, which a check compares over its span (a function check that saw one cannot be
// compared, the shadow reports it). Kept apart from the checks so that the interrupt entry links
// without them.
#include "runtime/core/lockstep.h"

extern "C" {

uint64_t g_ls_exception_entries = 0;

void ls_note_exception_entry(CPUState*, uint32_t) { ++g_ls_exception_entries; }

}  // extern "C"
