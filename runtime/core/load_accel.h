// load_accel.h — the batched cycle charge, the per-instruction cycle step, and the replacement of the
// game's vertical-sync query routine.
//
// `psx_cyc_charge` and `psx_cyc_step` are how every instruction run outside generated blocks pays for
// itself (the interpreter, the dispatcher's vector stubs, load timing, the replay below). The vsync
// query replacement runs the routine's VBlank-counter path natively with the exact cycles the guest
// code would cost, and during CD-ROM loads may first jump the clock to the next device event. Generated
// game code calls the entry functions; `main` configures the routine and adds the caller sites; the
// debug server flips the switches and reads the statistics. Main thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

void psx_cyc_charge(uint32_t n);
// One instruction's cycle and load-latency step; bit r of the mask is set for every register the
// instruction names (sources and destination).
void psx_cyc_step(CPUState* ctx, uint32_t operand_mask);

void psx_vsync_query_hle_configure(uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                                   uint32_t timer1_ptr, uint32_t timer1_cache);
int psx_vsync_query_hle_try(CPUState* ctx, uint32_t pc);
int psx_vsync_query_hle_enter(CPUState* ctx, uint32_t func, uint32_t counter, uint32_t gpustat_ptr,
                              uint32_t timer1_ptr, uint32_t timer1_cache);
void psx_vsync_query_hle_set_enabled(int on);
void psx_vsync_query_hle_set_horizon_enabled(int on);
void psx_vsync_query_hle_set_extra_horizon_enabled(int on);
void psx_vsync_query_hle_set_horizon_any(int on);
void psx_vsync_query_hle_add_event_horizon_site(uint32_t ra);
void psx_vsync_query_hle_add_extra_event_horizon_site(uint32_t ra);
int psx_vsync_query_hle_stats_json(char* buf, int size);
void psx_vsync_query_hle_horizon_totals(uint64_t* hits, uint64_t* cycles);

}  // extern "C"
