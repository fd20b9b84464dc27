// psx_cycles.h — the guest cycle clock and the device service.
//
// One 64-bit count of guest CPU cycles since boot; the devices (SIO, CD-ROM, DMA, root counters,
// the interrupt controller with its scheduled events, SPU sample events) are caught up to it in one
// pass when the clock passes the service deadline, and before every memory-mapped access.
#pragma once

#include <cstdint>

extern "C" {

extern uint64_t psx_cycle_count;
extern uint32_t psx_hr_gpu_hold_depth;

// The clock everyone reads (includes cycles charged but not yet added).
uint64_t psx_get_cycle_count(void);
// Unscaled charge.
void psx_advance_cycles(uint32_t n);
// Device catch-up to the current clock (cause 0 general, 1 GPU DMA job, 2 memory-mapped access).
void psx_devices_service_to_now(void);
void psx_devices_service_to_now_cause(uint32_t cause);
// Called by the I/O dispatch before every memory-mapped access.
void psx_devices_mmio_sync(void);
// The guest cycle scale's per-VBlank RAM-gate evaluation.
void psx_guest_cycle_scale_vblank(void);

}  // extern "C"
