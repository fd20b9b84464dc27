// bios_registry.h — the BIOS backend registry: up to 8 backends (the built-in ones first, then
// those of loaded BIOS modules), the active one, its copied image description and kernel tables,
// and the two guest dispatch entry points forwarded to it.
//
// The registry seeds itself once from the built-in table `psx_bios_builtin_registry` (a static
// constructor does it before main; every query does it too, so order of static initialisation does
// not matter). Written at start-up, by BIOS module loading and by activation; readers skip empty
// slots and take no lock.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"

extern "C" {

extern const PsxBiosBackend* psx_bios_registry[8];
extern uint32_t psx_bios_registry_count;
extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// 1 registered (or already present), 0 refused (no backend, no image, registry full).
int psx_bios_register(const PsxBiosBackend* backend);
uint32_t psx_bios_registry_seeded_count(void);
// The backend at a slot, or null outside 0..count-1.
const PsxBiosBackend* psx_bios_registry_at(uint32_t index);
// The first backend whose image label equals `label` exactly, or null.
const PsxBiosBackend* psx_bios_find(const char* label);
// The first backend whose image is compiled into the program, or null.
const PsxBiosBackend* psx_bios_bundled(void);
// 1 when some registered backend's image is one the player selects (not built in).
int psx_bios_has_selectable(void);
// Makes the backend active and copies its image record and kernel tables; BIOS-call emulation and
// the boot skip go off until start-up sets them again. 0 (nothing changes) without backend or image.
int psx_bios_activate(const PsxBiosBackend* backend);
void psx_dispatch(CPUState* ctx, uint32_t pc);
// The active backend's result, or 0 when none is active.
uintptr_t psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);
// The seeding, run as a static constructor; returns the number of registered backends.
uint32_t psx_bios_registry_ctor(void);

}  // extern "C"
