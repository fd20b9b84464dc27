// load_timing.h — timed guest loads: the access-cost table and the R3000 load-slot model.
//
// Code that runs with instruction-level timing (the interpreter, the vsync query replacement of
// load_accel) loads through these routines: each charges the load's instruction step and its access
// cost by region on the guest clock, and records the load as in flight so that following
// instructions that do not use the loaded register overlap its latency (the step routine
// `psx_cyc_step` of load_accel.h consumes that overlap). Main thread only.
//
// Environment switches, read once: PSX_LOAD_DELAY ("0" = untimed loads), PSX_MMIO_WAIT ("0" = flat
// I/O cost), PSX_POLL_PROOF (extra cycles on every timed RAM load).
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// `target` is the instruction's rt (0 to 31); bit r of `reg_mask` is set for every register the
// instruction uses (the interpreter passes its base register).
uint32_t psx_cyc_load_word_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint16_t psx_cyc_load_half_slow(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
uint8_t psx_cyc_load_byte(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
// The timing and bookkeeping of a word load; the caller reads the value on its own path.
void psx_cyc_load_word_timing_only(CPUState* ctx, uint32_t address, uint32_t target, uint32_t reg_mask);
// Timed word load for LWC2 (targets a GTE register, not a general one).
uint32_t psx_cyc_lwc2_read(CPUState* ctx, uint32_t address);
int psx_load_delay_enabled(void);
// The access cost a timed load of `width` bytes (4, 2 or 1) at `address` charges, for any address
// but the scratchpad's (whose loads charge none): what compiled code times a device read with.
uint32_t psx_load_access_cost(uint32_t address, uint32_t width);

// Loads served without the bus: [0] bytes, [1] halfwords, [2] words directly from RAM; [3..5] spare.
extern uint64_t psx_hr_runtime_fast_loads[6];

}  // extern "C"
