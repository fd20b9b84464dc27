// native_slots.cpp — the overlay dispatcher's words and the native hooks of native_slots.h.
#include "runtime/core/native_slots.h"

extern "C" {
void (*g_overlay_flush_pending_cycles)(void);
int g_call_unit_depth;
PsxNativeHooks g_psx_native_hooks;
}
