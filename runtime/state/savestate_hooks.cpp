// savestate_hooks.cpp — LEAST FORM (see savestate_hooks.h): no save-state request, no rewind.
#include "runtime/state/savestate_hooks.h"

extern "C" {
int g_psx_savestate_pending;
void savestate_poll(CPUState*, uint32_t) {}
void psx_rewind_poll(CPUState*, uint32_t) {}
}
