// bios_registry.h — the BIOS backend registry: up to 8 backends (the built-in ones first, then
// those of loaded BIOS modules). The active one, its copied image description and kernel tables,
// and the two guest dispatch entry points forwarded to it are the execution core's
// (runtime/core/bios_active.h).
//
// The backends built into the program register themselves before main (the built-in BIOS's
// vesbios_builtin.cpp), so they come first; the registry's storage is zero-initialised data, so
// the order of static initialisation does not matter. Written at start-up, by BIOS module loading
// and by activation; readers skip empty slots and take no lock.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "runtime/core/bios_active.h"  // the active backend and the dispatch entry points

extern "C" {

extern const PsxBiosBackend* psx_bios_registry[8];
extern uint32_t psx_bios_registry_count;

// 1 registered (or already present), 0 refused (no backend, no image, registry full).
int psx_bios_register(const PsxBiosBackend* backend);
// The number of registered backends (the built-in ones from before main on).
uint32_t psx_bios_registry_seeded_count(void);
// The backend at a slot, or null outside 0..count-1.
const PsxBiosBackend* psx_bios_registry_at(uint32_t index);
// The first backend whose image label equals `label` exactly, or null.
const PsxBiosBackend* psx_bios_find(const char* label);
// The first backend whose image is compiled into the program, or null.
const PsxBiosBackend* psx_bios_bundled(void);
// 1 when some registered backend's image is one the player selects (not built in).
int psx_bios_has_selectable(void);

}  // extern "C"
