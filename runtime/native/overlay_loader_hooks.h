// overlay_loader_hooks.h — the compiled-overlay loader's entry points that the execution core calls.
//
// LEAST FORM: overlay dispatch is not written yet, so no compiled overlay code ever runs, no shadow
// execution runs and every hook answers as a dispatcher that never ran anything would. Replaced by
// the overlay dispatcher.
#pragma once

#include <cstdint>

#include "runtime/native/overlay_loader.h"

extern "C" {

extern int g_call_unit_depth;
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t pc);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_bail_fires(void);
uint32_t overlay_loader_native_inprogress(void);

}  // extern "C"
