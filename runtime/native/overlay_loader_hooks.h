// overlay_loader_hooks.h — the compiled-overlay loader's entry points that the execution core calls.
//
// LEAST FORM: no overlay loader exists yet, so no overlay is ever loaded, no shadow execution runs and
// every hook answers as a loader with nothing loaded would. Replaced by the overlay loader.
#pragma once

#include <cstdint>

extern "C" {

extern int g_call_unit_depth;
void overlay_loader_note_code_write(void);
void overlay_loader_active_write_check(uint32_t offset, uint32_t width);
void overlay_loader_resync_validation_after_restore(void);
void overlay_loader_shadow_escape_fixup(uint64_t epoch, uint32_t pc);
int overlay_loader_shadow_native_thread_switch_bail(void);
void overlay_loader_shadow_scheduler_escape_fixup(void);
int overlay_loader_shadow_bail_fires(void);
uint32_t overlay_loader_native_inprogress(void);

}  // extern "C"
