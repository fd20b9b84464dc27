// overlay_loader_least.cpp — least form of the overlay loader's bus hooks until the loader is
// written: no overlay is ever loaded, so there is no flush hook, nothing to note or re-validate,
// no shadow-diff replay and no registered candidate.
#include "runtime/native/overlay_loader.h"

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
int psx_overlay_shadow_diff_active(void) { return 0; }
void overlay_loader_check_cache(uint32_t, uint32_t, const void*) {}
uint32_t overlay_loader_registered_count(void) { return 0; }

}  // extern "C"
