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

#include <bit>
#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/psx_cycles.h"

// The largest open batch: a batch is flushed into the clock at this size, or sooner when the
// service deadline is nearer.
inline constexpr uint32_t kPsxCycBatchMax = 64;

// The common case of psx_cyc_charge, for callers on hot paths, in two parts. The modes: an unscaled
// charge with no lockstep replay, conservative stepping, device service or local accumulator in force
// (only host code changes them, so a caller that calls nothing may test them once for a stretch of
// charges); in these a charge only moves the batch, into the clock unless generated code defers it.
[[gnu::always_inline]] inline bool psx_cyc_charge_modes_batched() {
    return g_psx_gcs_recip_q16 == kPsxCycleScaleOne && !g_ls_replay_active && !g_event_step_conservative &&
           !psx_in_device_service && !g_psx_cyc_local_acc;
}
// Those modes with no deferral by generated code.
[[gnu::always_inline]] inline bool psx_cyc_charge_modes_plain() {
    return psx_cyc_charge_modes_batched() && g_psx_cyc_bb_defer <= 0;
}
// In those modes, a charge of n > 0 cycles that only grows the open batch or flushes it into the
// clock short of the service deadline: it does exactly what psx_cyc_charge does and returns true;
// nothing on the clock runs. Otherwise (a flush that reaches the deadline runs the devices'
// service) it does nothing and returns false, and the charge is psx_cyc_charge's.
[[gnu::always_inline]] inline bool psx_cyc_batch_off_clock(uint32_t n) {
    const uint32_t sum = g_psx_cyc_batch + n;
    if (sum < n) return false;  // overflow: psx_cyc_charge flushes both at once
    uint32_t limit = g_psx_cyc_batch_limit;
    if (!limit) {  // no batch open: it opens with the room left to the deadline, at most the maximum
        if (psx_cycle_count >= psx_next_service_cycle) return false;
        const uint64_t room = psx_next_service_cycle - psx_cycle_count;
        limit = room < kPsxCycBatchMax ? uint32_t(room) : kPsxCycBatchMax;
    }
    if (sum < limit) {
        g_psx_cyc_batch = sum;
        g_psx_cyc_batch_limit = limit;
        return true;
    }
    if (psx_cycle_count + sum >= psx_next_service_cycle) return false;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
    psx_cycle_count += sum;
    return true;
}
// Both parts: a charge of n > 0 cycles done in place when psx_cyc_charge would run nothing on the
// clock for it (true), else nothing done (false).
[[gnu::always_inline]] inline bool psx_cyc_charge_off_clock(uint32_t n) {
    return psx_cyc_charge_modes_plain() && psx_cyc_batch_off_clock(n);
}

// psx_cyc_charge of n > 0 cycles where it runs nothing on the clock: the charges psx_cyc_charge_off_clock
// takes, and inside generated code's deferral (where the block-end flush moves the clock) the growth of
// the open batch. True when done; false when nothing was done and the charge is psx_cyc_charge's.
[[gnu::always_inline]] inline bool psx_cyc_charge_in_place(uint32_t n) {
    if (g_psx_cyc_bb_defer <= 0) return psx_cyc_charge_off_clock(n);
    if (!psx_cyc_charge_modes_batched()) return false;
    const uint32_t sum = g_psx_cyc_batch + n;
    if (sum < n) return false;  // overflow: psx_cyc_charge flushes both at once
    g_psx_cyc_batch = sum;
    return true;
}

extern "C" {

void psx_cyc_charge(uint32_t n);
// One instruction's cycle and load-latency step; bit r of the mask is set for every register the
// instruction names (sources and destination).
void psx_cyc_step(CPUState* ctx, uint32_t operand_mask);

}  // extern "C"

// CPUState's one-byte step fields, held in registers over a run of steps. Each step reads what the
// previous one wrote, and through memory every such read waits for the byte store before it; the
// copy skips those round trips. Whoever holds a copy stores it back before calling anything that
// may read or change the fields, and loads it again after.
struct PsxStepFields {
    uint32_t latency_reg, last_load_reg, pending_load_reg, pending_load_latency;
};
[[gnu::always_inline]] inline PsxStepFields psx_step_fields_load(const CPUState* ctx) {
    return {ctx->latency_reg, ctx->last_load_reg, ctx->pending_load_reg, ctx->pending_load_latency};
}
[[gnu::always_inline]] inline void psx_step_fields_store(CPUState* ctx, const PsxStepFields& f) {
    ctx->latency_reg = uint8_t(f.latency_reg);
    ctx->last_load_reg = uint8_t(f.last_load_reg);
    ctx->pending_load_reg = uint8_t(f.pending_load_reg);
    ctx->pending_load_latency = f.pending_load_latency;
}
// psx_cyc_step on a held copy of the fields (the per-register latencies stay in CPUState).
[[gnu::always_inline]] inline void psx_cyc_step_fields(CPUState* ctx, PsxStepFields& f, uint32_t operand_mask) {
    uint8_t& slot = ctx->load_latency_left[f.latency_reg <= 32 ? f.latency_reg : 32];
    if (slot) {
        --slot;  // the instruction overlaps a load in flight
    } else if (!psx_cyc_charge_in_place(1)) {
        psx_step_fields_store(ctx, f);
        psx_cyc_charge(1);
        f = psx_step_fields_load(ctx);
    }
    for (uint32_t m = operand_mask & ~1u; m; m &= m - 1) ctx->load_latency_left[std::countr_zero(m)] = 0;
    const uint32_t p = f.pending_load_reg;
    ctx->load_latency_left[p <= 32 ? p : 32] = uint8_t(f.pending_load_latency);
    f.latency_reg = uint8_t(f.latency_reg | (p & 31));
    f.last_load_reg = p;
    f.pending_load_reg = 32;
}

extern "C" {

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
