// overlay_loader_hooks.cpp — LEAST FORM of the overlay loader's hooks (see overlay_loader_hooks.h):
// no compiled overlay code runs, no shadow execution, so every query answers "no" and every note
// does nothing.
#include "runtime/native/overlay_loader_hooks.h"

extern "C" {
int g_call_unit_depth;
void overlay_loader_shadow_escape_fixup(uint64_t, uint32_t) {}
int overlay_loader_shadow_native_thread_switch_bail(void) { return 0; }
void overlay_loader_shadow_scheduler_escape_fixup(void) {}
int overlay_loader_shadow_bail_fires(void) { return 0; }
uint32_t overlay_loader_native_inprogress(void) { return 0; }
}
