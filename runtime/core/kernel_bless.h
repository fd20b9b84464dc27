// kernel_bless.h — verification of the BIOS kernel's RAM copy against the ROM, per kernel body.
#pragma once

#include <cstdint>

extern "C" {

// 1 when the native kernel function at this physical entry may run.
uint32_t psx_kernel_bless_dispatchable(uint32_t key);
void psx_kernel_bless_reset_for_boot(void);
void psx_kernel_bless_note_range(uint32_t address, uint32_t length);

}  // extern "C"
