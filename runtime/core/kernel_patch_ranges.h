// kernel_patch_ranges.h — kernel body comparison that skips the backend's patch ranges.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"

extern "C" {

// Compares RAM [start, end) (RAM byte x at ram[x]) with rom[rom_off + (x - lo)], skipping the
// patch ranges; 0 equal, 1 different. `skips` (may be null) counts the ranges skipped.
int psx_kernel_patch_cmp(const PsxBiosPatchRange* ranges, uint32_t count, const uint8_t* ram,
                         const uint8_t* rom, uint32_t lo, uint32_t rom_off, uint32_t start,
                         uint32_t end, uint64_t* skips);
int psx_kernel_patch_ends_at(const PsxBiosPatchRange* ranges, uint32_t count, uint32_t address);
// The same for the ranges in use by the kernel bless.
int psx_kernel_patch_range_ends_at(uint32_t address);

}  // extern "C"
