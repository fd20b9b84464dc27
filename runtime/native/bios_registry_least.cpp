// bios_registry_least.cpp — least form of the BIOS backend registry until the registry is written:
// the active-image records exist and stay empty (no backend is ever activated), so nothing counts
// as a known BIOS image and no kernel body is blessed.
#include "runtime/native/bios_registry.h"

extern "C" {

PsxBiosImage psx_bios_image = {};
const PsxBiosKernelBody* psx_bios_kernel_bodies = nullptr;
uint32_t psx_bios_kernel_body_count = 0;
const PsxBiosPatchRange* psx_bios_kernel_patch_ranges = nullptr;
uint32_t psx_bios_kernel_patch_range_count = 0;

}  // extern "C"
