// bios_active.cpp — the active BIOS backend (see bios_active.h).
#include "runtime/core/bios_active.h"

#include "runtime/core/bios_hle.h"

extern "C" {
// Activation copies the image record by value but keeps the backend's own table pointers, so those
// tables must outlive the activation, while both dispatchers forward through the backend pointer
// and do nothing until one is set.
const PsxBiosBackend* psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
    // Takes the HLE hook out and forgets a skipped shell, because both were set up for the
    // previous image's trampoline and shell entry.
    psx_bios_hle_configure(0, 0);
    return 1;
}

void psx_dispatch(CPUState* ctx, uint32_t pc) {
    if (psx_bios_active && psx_bios_active->dispatch) psx_bios_active->dispatch(ctx, pc);
}

uintptr_t psx_dispatch_call(CPUState* ctx, uint32_t pc, uint32_t return_pc) {
    if (psx_bios_active && psx_bios_active->dispatch_call)
        return psx_bios_active->dispatch_call(ctx, pc, return_pc);
    return 0;
}
}
