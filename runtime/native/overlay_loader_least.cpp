// overlay_loader_least.cpp — least form of the overlay dispatcher's bus hooks until dispatch is
// written: no compiled overlay code ever runs, so there is no flush hook, no running function whose
// code a store could change, and no shadow-diff replay. After a state restore every watched page's
// generation has moved, so each candidate's next validation reads its bytes again without help.
#include "runtime/native/overlay_loader.h"

extern "C" {

void (*g_overlay_flush_pending_cycles)(void) = nullptr;
void overlay_loader_note_code_write(void) {}
void overlay_loader_active_write_check(uint32_t, uint32_t) {}
void overlay_loader_resync_validation_after_restore(void) {}
int psx_overlay_shadow_diff_active(void) { return 0; }

}  // extern "C"
