// bios_registry.cpp — LEAST FORM of the BIOS backend registry (see bios_registry.h): up to 8
// backends registered in order, one active, its image and kernel tables copied into the globals the
// kernel bless and the dispatcher read, and the dispatch entries forwarded to it.
#include "runtime/native/bios_registry.h"

namespace {
constexpr uint32_t kMaxBackends = 8;
const PsxBiosBackend* s_registry[kMaxBackends];
uint32_t s_registry_count;
}  // namespace

extern "C" {
const PsxBiosBackend* psx_bios_active;
PsxBiosImage psx_bios_image;
const PsxBiosKernelBody* psx_bios_kernel_bodies;
uint32_t psx_bios_kernel_body_count;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges;
uint32_t psx_bios_kernel_patch_range_count;

int psx_bios_register(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    for (uint32_t i = 0; i < s_registry_count; ++i)
        if (s_registry[i] == backend) return 1;
    if (s_registry_count == kMaxBackends) return 0;
    s_registry[s_registry_count++] = backend;
    return 1;
}

int psx_bios_activate(const PsxBiosBackend* backend) {
    if (!backend || !backend->image) return 0;
    psx_bios_active = backend;
    psx_bios_image = *backend->image;
    psx_bios_kernel_bodies = backend->kernel_bodies;
    psx_bios_kernel_body_count = backend->kernel_body_count;
    psx_bios_kernel_patch_ranges = backend->kernel_patch_ranges;
    psx_bios_kernel_patch_range_count = backend->kernel_patch_range_count;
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
