// mod_snapshot.h — the mod runtime's part of a machine-state image: whether the active mod packages
// allow a snapshot now, their "MSNP" snapshot blob, its layout cookie, and the notice after a load.
// Called by the machine-state image's host wiring (runtime/host/machine_image_host.cpp) before every
// capture and load. Emulation thread.
//
// LEAST FORM (mod_snapshot_least.cpp) until the mod runtime is written: no package is active, so a
// snapshot is always allowed, the blob is empty, the layout cookie is 0 and a stored cookie matches
// only 0; a blob from a run with mods is refused.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// 0 while an active package vetoes snapshots.
int psx_mod_snapshot_ready(void);
// The blob of the active packages (a malloc-family buffer the caller frees; null and 0 when there
// is nothing); 0 on failure.
int psx_mod_snapshot_capture(uint8_t** blob, uint32_t* length);
uint32_t psx_mod_snapshot_layout_cookie(void);
// Whether a stored mod-snapshot layout cookie is one of this runtime's variants.
int psx_mod_snapshot_layout_cookie_matches(uint32_t cookie);
int psx_mod_snapshot_validate(const uint8_t* data, uint32_t size);
// Applies the blob; 0 when refused.
int psx_mod_snapshot_read(const uint8_t* data, uint32_t size);
// Tells each active package with a load hook that this image was loaded.
void psx_mod_snapshot_notify_loaded(const uint8_t* image, size_t length);

}  // extern "C"
