// savestate_hooks.h — the save-state and rewind polls that the interrupt check runs at safe points.
//
// LEAST FORM: save states and rewind are not written yet; no request is ever pending and the polls do
// nothing. Replaced by the save-state and rewind modules.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

extern int g_psx_savestate_pending;
void savestate_poll(CPUState* ctx, uint32_t pc);
void psx_rewind_poll(CPUState* ctx, uint32_t pc);

}  // extern "C"
