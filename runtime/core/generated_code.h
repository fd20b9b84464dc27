// generated_code.h — the runtime services that generated guest code calls.
//
// Native guest functions (the generated BIOS and compiled modules) keep the guest registers in
// CPUState and call only these routines for time and memory:
//   - on entry: ++g_psx_cyc_bb_defer; g_psx_last_fn_entry = entry; a nonzero next_pc selects the
//     resume block (then cleared);
//   - every block: psx_cpu_charge(block cycles) first; stores write g_debug_last_store_pc, then call
//     psx_native_store_*; loads go through psx_native_span_*;
//   - every block end: psx_cyc_batch_flush(), then psx_check_interrupts_at(ctx, next guest PC);
//   - every exit: next_pc = target, then psx_cyc_bb_defer_end(), return to the dispatcher.
// RFE calls psx_rfe_mark_escape(); the context-restore routine calls psx_restore_state_escape();
// SYSCALL/BREAK/overflow/misaligned accesses call the traps of runtime/core/traps.h.
// The clock itself, psx_advance_cycles and multiply/divide timing (psx_mult_latency_s, psx_muldiv_set,
// psx_muldiv_stall) belong to the guest clock (runtime/core/psx_cycles.h, included here).
//
// Main (emulation) thread only.
#pragma once

#include <cstdint>

#include "psx_bios_backend.h"
#include "psx_cpu.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/traps.h"

extern "C" {

// ---- Owned here ----
extern int g_psx_cyc_bb_defer;          // generated functions entered and not yet left
extern uint32_t g_psx_last_fn_entry;    // entry address of the generated function entered last
extern uint32_t g_debug_last_store_pc;  // guest PC of the store about to be made

// Memory statistics, only counted; both arrays belong to the memory bus (its direct memory view
// hands them to compiled overlays). g_psx_direct_memory_stats holds six pairs of u64: here [0] the
// loads served directly from RAM, [1..4] loads through the bus and [5..8] stores, by region
// RAM, scratchpad, I/O, other. g_psx_memory_width_stats is [operation][address class][width] with
// operation 1 = loads; the direct path counts [1][0][width].
extern uint64_t g_psx_direct_memory_stats[12];
extern uint64_t g_psx_memory_width_stats[3][4][3];
enum : unsigned {
    PSX_DMS_DIRECT_LOADS = 0,
    PSX_DMS_BUS_LOADS = 1,  // + region
    PSX_DMS_STORES = 5,     // + region
};
// Accesses through a replaced bus callback: read byte, read half, read word, write byte, half, word.
extern uint64_t psx_hr_bus_callbacks[6];

// Charges the fixed cycle count of one block (inline below; also an exported symbol).
void psx_cpu_charge(uint32_t n);
// Folds the registered local accumulator, then the pending batch, into the clock.
void psx_cyc_batch_flush(void);
// Ends one deferral level; the last one flushes. Returns the remaining level.
int psx_cyc_bb_defer_end(void);

uint32_t psx_native_span_word(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_half(CPUState* ctx, uint32_t address);
uint32_t psx_native_span_byte(CPUState* ctx, uint32_t address);
void psx_native_store_word(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_half(CPUState* ctx, uint32_t address, uint32_t value);
void psx_native_store_byte(CPUState* ctx, uint32_t address, uint32_t value);

// Slow half of psx_cpu_charge: scaling, a pending batch, or the slow-path flags.
void psx_cpu_charge_slow(uint32_t n);

}  // extern "C"

// Common case (scale 1, nothing pending, no slow-path flag): an add and a compare.
inline void psx_cpu_charge_inline(uint32_t n) {
    if (g_psx_gcs_recip_q16 != kPsxCycleScaleOne || g_psx_cyc_batch != 0 || g_ls_replay_active ||
        g_event_step_conservative) {
        psx_cpu_charge_slow(n);
        return;
    }
    psx_cycle_count += n;
    if (psx_cycle_count >= psx_next_service_cycle && !psx_in_device_service) psx_devices_service_to_now();
}
