// native_slots.cpp — the overlay dispatcher's words and the native hooks of native_slots.h.
#include "runtime/core/native_slots.h"

extern "C" {
// Defines the shared dispatcher words and the hook table, which start zeroed and so empty, and
// saves and restores the native nesting as a set.
void (*g_overlay_flush_pending_cycles)(void);
int g_call_unit_depth;
PsxNativeHooks g_psx_native_hooks;

void native_nesting_save(NativeNesting* out) {
    *out = NativeNesting{g_call_unit_depth, 0, 0, g_overlay_flush_pending_cycles};
    // Without this hook, both loader fields keep the zeros set above.
    if (g_psx_native_hooks.loader_native_nesting)
        g_psx_native_hooks.loader_native_nesting(&out->native_depth, &out->native_inprogress);
}

void native_nesting_restore(const NativeNesting* in) {
    g_call_unit_depth = in->call_unit_depth;
    if (g_psx_native_hooks.loader_set_native_nesting)
        g_psx_native_hooks.loader_set_native_nesting(in->native_depth, in->native_inprogress);
    g_overlay_flush_pending_cycles = in->overlay_flush;
}
}
