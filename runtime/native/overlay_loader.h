// overlay_loader.h — the compiled-overlay loader's hooks into the memory bus and write tracking.
#pragma once

#include <cstdint>

extern "C" {

// Installed by the loader; when set, every bus store entry point calls it first so cycles batched
// by compiled overlay code are charged before the store.
extern void (*g_overlay_flush_pending_cycles)(void);

// A store hit a page covered by a loaded overlay.
void overlay_loader_note_code_write(void);
// Checks a store into a watched page against the overlay currently executing.
void overlay_loader_active_write_check(uint32_t ram_offset, uint32_t width);
// Re-validates loaded overlays after guest RAM was replaced by a state restore.
void overlay_loader_resync_validation_after_restore(void);
// Nonzero while an overlay shadow-diff replay runs.
int psx_overlay_shadow_diff_active(void);
// The capture store calls this when DMA placed new or changed bytes at `address`; it does nothing.
void overlay_loader_check_cache(uint32_t address, uint32_t length, const void* bytes);
// Registered candidates that are valid (automatic capture compares it across compile requests).
uint32_t overlay_loader_registered_count(void);

}  // extern "C"
