// bios_registry.h — the BIOS backend registry: the active backend, its copied image description and
// kernel tables, and the two guest dispatch entry points forwarded to it.
//
// LEAST FORM: registration and activation of backends handed in directly; the seeding from the
// built-in backend table, the lookups by label and the BIOS-call-emulation switch-off on activation
// come with the registry itself.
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

int psx_bios_register(const PsxBiosBackend* backend);
int psx_bios_activate(const PsxBiosBackend* backend);
void psx_dispatch(CPUState* ctx, uint32_t pc);
uintptr_t psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc);

}  // extern "C"
