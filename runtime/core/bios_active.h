// bios_active.h — the active BIOS backend: its copied image description and kernel tables, and the
// two guest dispatch entry points forwarded to it. The execution core runs through it; the BIOS
// backend registry (runtime/native/bios_registry.h) chooses what becomes active. Written at
// start-up and by activation; readers take no lock.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"

extern "C" {

extern const PsxBiosBackend* psx_bios_active;
extern PsxBiosImage psx_bios_image;
extern const PsxBiosKernelBody* psx_bios_kernel_bodies;
extern uint32_t psx_bios_kernel_body_count;
extern const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
extern uint32_t psx_bios_kernel_patch_range_count;

// Makes the backend active and copies its image record and kernel tables; BIOS-call emulation and
// the boot skip go off until start-up sets them again. 0 (nothing changes) without backend or image.
int psx_bios_activate(const PsxBiosBackend* backend);
void psx_dispatch(CPUState* ctx, uint32_t pc);
// The active backend's result, or 0 when none is active.
uintptr_t psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);

}  // extern "C"
