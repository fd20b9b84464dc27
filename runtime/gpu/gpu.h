// gpu.h — the GPU command processor as the rest of the runtime reaches it.
//
// GP0/GP1 intake, GPUREAD and GPUSTAT for the I/O dispatch; the per-VBlank tick and the deferred
// present for the interrupt controller and the interrupt check.
#pragma once

#include <cstdint>

extern "C" {

uint32_t gpu_read_gpuread(void);
uint32_t gpu_read_gpustat(void);
// Guest address the next GP0 word came from (0x1F801810 for a CPU store, else RAM or mod GPU-DMA).
void gpu_set_gp0_source(uint32_t address);
void gpu_write_gp0(uint32_t word);
void gpu_write_gp1(uint32_t word);

// Per-VBlank work: field toggle, line 0, host frame callback (or a deferred present under netplay).
void gpu_vblank_tick(void);
void gpu_vblank_clear_deferred_present(void);
void gpu_vblank_flush_present(void);

}  // extern "C"
