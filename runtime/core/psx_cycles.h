// psx_cycles.h — the guest cycle clock, the device service and the unit timing models.
//
// Offers:
//   - the guest cycle clock (`psx_cycle_count` and its shared words) and `psx_get_cycle_count`, the
//     value every other subsystem reads;
//   - charges: `psx_advance_cycles` (unscaled), `psx_advance_cycles_slow` (slow path), the batch fold
//     `psx_cycles_flush_batch` and the guest cycle scale step `psx_cycles_scale`;
//   - the device service: the deadline, the catch-up of SIO, CD-ROM, DMA, root counters, interrupt
//     controller and SPU sample events, and the sync made before every memory-mapped access;
//   - the guest cycle scale with its mod gate and RAM gates;
//   - multiply/divide and GTE stall timing;
//   - frozen time (render passes) and uncharged spans (mod calls into guest code).
// Callers: generated code and the generated-code contract (charges, flush), the memory bus (mmio sync),
// the interpreter and load timing (charges, slow path), the interrupt controller (scale VBlank hook),
// `main` (reset, scale configuration), machine-state loads (resync, scale snapshot), render passes and
// the mod runtime (freeze, uncharged spans). Main thread only.
#pragma once

#include <bit>
#include <cstdint>

#include "psx_cpu.h"

// The reciprocal of a guest cycle scale of 1.0 in 16.16 fixed point: charges pass unchanged.
inline constexpr uint32_t kPsxCycleScaleOne = 0x10000u;

extern "C" {

// ---- The clock ----------------------------------------------------------------------------------
extern uint64_t psx_cycle_count;         // guest CPU cycles since boot
extern uint64_t psx_next_service_cycle;  // service deadline; 0 = service at the next charge
extern int psx_in_device_service;        // 1 while a service runs
extern uint32_t g_psx_cyc_batch;         // charged, not yet added to the clock
extern uint32_t g_psx_cyc_batch_limit;   // size at which an open batch is flushed; 0 = none open
// A local accumulator that compiled modules may register; nothing in this runtime registers one, so
// it stays null. The clock read and freezes still honour it.
extern uint32_t* g_psx_cyc_local_acc;
extern int g_psx_cyc_bb_defer;           // generated-function nesting (generated-code contract)
extern uint64_t g_psx_cycle_fast_limit;  // bound kept by load timing and the interpreter
extern int g_event_step_conservative;    // step every device cycle by cycle
extern int g_ls_replay_active;           // lockstep replay runs: slow path only (lockstep.h)
extern uint32_t g_psx_gcs_recip_q16;     // reciprocal of the live guest cycle scale, 16.16 fixed point
extern uint32_t g_psx_gcs_frac;          // fraction carried between scaled charges (low 16 bits)
extern int g_psx_gcs_batch;              // scaled charges are batched like unscaled ones

// Service statistics (read by the debug server).
extern uint32_t s_hr_deadline_source;  // 0 VBlank .. 5 SPU, 6 cap, 7 sample hook, 8 none yet
extern uint64_t psx_device_service_calls;
extern uint64_t psx_hr_service_requests[4];   // by cause: 0 general, 1 GPU DMA job, 2 mmio
extern uint64_t psx_hr_service_deadlines[10]; // by deadline source; 9 = serviced before its deadline
extern uint32_t psx_hr_gpu_hold_depth;
extern uint64_t psx_hr_gpu_hold_implicit_services;
extern uint64_t g_plp_svc_calls;

// Periodic sample hook.
typedef void (*PsxCycleSampleHook)(uint64_t now, uint32_t periods);
extern uint32_t psx_cycle_sample_period;  // 0 = off
extern PsxCycleSampleHook psx_cycle_sample_hook;
extern uint64_t psx_next_cycle_sample;

uint64_t psx_get_cycle_count(void);
// The clock as `psx_get_cycle_count` reads it, for callers in the runtime's own hot paths.
inline uint64_t psx_cycles_now(void) {
    return psx_cycle_count + g_psx_cyc_batch + (g_psx_cyc_local_acc ? *g_psx_cyc_local_acc : 0);
}
// True when cycles wait outside the clock, in the batch or a local accumulator.
inline bool psx_cycles_pending(void) {
    return g_psx_cyc_batch != 0 || (g_psx_cyc_local_acc != nullptr && *g_psx_cyc_local_acc != 0);
}
void psx_advance_cycles(uint32_t n);
void psx_advance_cycles_slow(uint32_t n);
// Folds the pending batch into the clock (slow path under its flags, device service when due). The
// generated-code flush `psx_cyc_batch_flush` is this fold.
void psx_cycles_flush_batch(void);
// True when folding the batch now would only move cycles into the clock: no local accumulator
// holds cycles, the slow path is not forced and the batch ends before the service deadline. A
// caller with nothing else to do may then leave the batch open.
[[gnu::always_inline]] inline int psx_cycles_batch_fold_is_idle(void) {
    if (g_psx_cyc_local_acc && *g_psx_cyc_local_acc) return 0;
    if (!g_psx_cyc_batch) return 1;
    return !g_ls_replay_active && !g_event_step_conservative &&
           (psx_in_device_service || psx_cycle_count + g_psx_cyc_batch < psx_next_service_cycle);
}

// The device horizon cache: the service keeps the last next-event distance of the devices while
// `g_psx_horizon_cached` is set. Whatever changes a device outside an advance or a service (the bus
// after each access that is not a plain status read, host hooks) clears it with
// `psx_devices_horizon_touch`. Check mode recomputes every cached answer and counts differences in
// `psx_horizon_cache_mismatches`; turning the cache off gives the uncached service for comparison.
extern int g_psx_horizon_cached;
extern uint64_t psx_horizon_cache_hits;
extern uint64_t psx_horizon_cache_mismatches;
inline void psx_devices_horizon_touch(void) { g_psx_horizon_cached = 0; }
// For tests and benchmarks: the horizon cache on or off; each cached horizon checked against a fresh one.
void psx_devices_horizon_cache_set(int on);
void psx_devices_horizon_check_set(int on);

void psx_devices_service_to_now(void);
void psx_devices_service_to_now_cause(uint32_t cause);
void psx_devices_mmio_sync(void);
// The sync before a status read that changes no device (the polls of the controller port, the
// interrupt controller, GPU status, the root counters and the DMA channels): while the horizon
// cache holds and the clock is still before every device's next event and the deadline, no device
// event can have run since the last catch-up, so the catch-up waits for the next full sync, which
// covers the whole span in one pass. Returns the cycles the devices then stand behind the clock
// (0 after a catch-up): a register whose value moves with time alone (a count, the GPU's line
// bit) is read that far ahead of the device's state.
uint32_t psx_devices_mmio_sync_status_read(void);
extern uint64_t psx_status_reads_deferred;
uint64_t psx_devices_recompute_deadline(void);
uint32_t psx_idle_cycles_to_next_observable_event(void);
// The same with every interrupt line counted, masked or not: the next cycle at which I_STAT may
// change (at least 1).
uint32_t psx_idle_cycles_to_next_irq_line_event(void);
void psx_event_step_conservative_env_init(void);

int psx_cycle_replay_begin(uint64_t replay_clock);
uint64_t psx_cycle_replay_end(void);

void psx_cycles_watchdog_fire(void);
void psx_cycles_pc_sample_fire(void);

void psx_cycles_reset_for_boot(void);
void psx_cycles_resync_after_restore(CPUState* ctx);
// Set by the machine-state loader when the image carried the CPU timing fields.
extern int g_boot_state_cpu_timing_restored;

// ---- Guest cycle scale --------------------------------------------------------------------------
struct PsxGuestCycleScaleSnapshot {
    uint32_t frac;      // carried fraction
    uint32_t mod_gate;  // the mod gate
    uint32_t ram_gate;  // the RAM gate result
};
typedef uint32_t (*PsxGuestRamReader)(uint32_t address, uint32_t width);

void psx_guest_cycle_scale_set(uint32_t n);
void psx_guest_cycle_scale_set_gated(int gated);
void psx_guest_cycle_scale_gate_open(int open);
void psx_mod_set_guest_cycle_scale_gate(int open);
void psx_guest_cycle_scale_set_ram_reader(PsxGuestRamReader reader);
int psx_guest_cycle_scale_ram_gate_add(uint32_t addr, uint32_t width, uint32_t mask, uint32_t value);
void psx_guest_cycle_scale_ram_gate_clear(void);
void psx_guest_cycle_scale_vblank(void);
void psx_guest_cycle_scale_snapshot(PsxGuestCycleScaleSnapshot* out);
void psx_guest_cycle_scale_restore(const PsxGuestCycleScaleSnapshot* in);
uint32_t psx_guest_cycle_scale(void);
uint32_t psx_mod_guest_cycle_scale(void);
uint32_t psx_guest_cycle_scale_config(void);

// ---- Multiply/divide and GTE stall timing -------------------------------------------------------
uint8_t psx_mult_latency_s(int32_t x);
uint8_t psx_mult_latency_u(uint32_t x);
void psx_muldiv_set(CPUState* ctx, uint32_t latency);
void psx_muldiv_stall(CPUState* ctx);
uint8_t psx_gte_cmd_latency(uint32_t command);
void psx_gte_set(CPUState* ctx, uint32_t latency);
void psx_gte_stall(CPUState* ctx);
void psx_gte_read(CPUState* ctx, uint32_t reg);

// ---- Frozen and uncharged time ------------------------------------------------------------------
extern int g_psx_guest_time_frozen;
extern int g_psx_render_pass_active;  // raised during a freeze (render_pass.h)
// 1 while the post-load probe runs: the device service then counts its calls.
extern int g_plp_cycle_diag;

typedef void (*PsxFreezeOverrunFn)(void);
// Caller-owned record of the clock state a freeze or uncharged span puts back.
struct PsxCycleFreezeState {
    uint64_t clock;
    uint64_t deadline;
    uint64_t next_sample;
    uint64_t fast_limit;
    uint32_t batch;
    uint32_t batch_limit;
    uint32_t* local_acc;
    uint32_t local_acc_count;
    uint32_t in_service;
    int32_t bb_defer;
    uint32_t gcs_frac;
    uint32_t gcs_mod_gate;
    uint32_t gcs_ram_gate;
};

int psx_cycle_freeze_begin(PsxCycleFreezeState* save, uint64_t limit, PsxFreezeOverrunFn overrun);
void psx_cycle_freeze_end(const PsxCycleFreezeState* save);
int psx_cycle_uncharged_begin(PsxCycleFreezeState* save, uint64_t limit);
uint64_t psx_cycle_uncharged_counted(void);
bool psx_cycle_uncharged_end(const PsxCycleFreezeState* save);

}  // extern "C"

// Multiply latency by leading zero bits of the operand; the operand is ORed with 0x400 first, so
// only entries 0 to 21 are reached. psx_mult_latency_u and _s are these, out of line.
inline constexpr uint8_t kPsxMultLatencyByZeros[24] = {
    14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14, 14,  // magnitude >= 0x100000
    10, 10, 10, 10, 10, 10, 10, 10, 10,              // 0x800 .. 0xFFFFF
    7,                                               // below 0x800
    0,  0,
};
[[gnu::always_inline]] inline uint8_t psx_mult_latency_u_inline(uint32_t x) {
    return kPsxMultLatencyByZeros[std::countl_zero(x | 0x400u)];
}
[[gnu::always_inline]] inline uint8_t psx_mult_latency_s_inline(int32_t x) {
    return psx_mult_latency_u_inline(uint32_t(x ^ (x >> 31)));  // ones' complement of a negative operand
}

// The cycles a read of HI or LO at `now` waits for the multiply/divide unit, with the unit's ready
// cycle and the load in flight brought up to date: 0 when the result is ready, or lands while the
// reading instruction issues. The wait also covers the load in flight, whose overlap it uses up.
// The caller charges what it answers.
[[gnu::always_inline]] inline uint32_t psx_muldiv_wait(CPUState* ctx, uint64_t now) {
    if (now >= ctx->muldiv_ready_cycle) return 0;
    if (ctx->muldiv_ready_cycle == now + 1) {
        ctx->muldiv_ready_cycle = now;
        return 0;
    }
    const uint64_t d = ctx->muldiv_ready_cycle - now;
    const uint32_t stall = d > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(d);
    uint8_t& slot = ctx->load_latency_left[ctx->latency_reg <= 32 ? ctx->latency_reg : 32];
    slot = slot > stall ? uint8_t(slot - stall) : 0;
    return stall;
}

// Applies the guest cycle scale to a charge of n cycles: n × reciprocal + carried fraction, keeping
// the new fraction. With a scale of 1 the count is returned unchanged and the fraction is untouched.
inline uint32_t psx_cycles_scale(uint32_t n) {
    if (g_psx_gcs_recip_q16 == kPsxCycleScaleOne) return n;
    const uint64_t v = uint64_t(n) * g_psx_gcs_recip_q16 + g_psx_gcs_frac;
    g_psx_gcs_frac = uint32_t(v & 0xFFFFu);
    return uint32_t(v >> 16);
}

// ---- Device seam --------------------------------------------------------------------------------
// The device entries the service calls. The standard table holds the devices' own functions, which
// the device libraries register at start-up; a test installs its own to observe the catch-up.
// Only the service, the deadline and the event queries go through it; the charge path never does.
struct PsxCycleDevices {
    uint32_t (*cycles_to_vblank)() = nullptr;
    uint32_t (*timers_cycles_to_irq)(uint32_t mask) = nullptr;
    uint32_t (*cdrom_cycles_to_irq)(uint32_t mask) = nullptr;
    uint32_t (*cdrom_cycles_to_internal_event)() = nullptr;
    uint32_t (*dma_cycles_to_internal_event)() = nullptr;
    uint32_t (*dma_cycles_to_deliverable_irq)(uint32_t mask) = nullptr;
    uint32_t (*sio_cycles_to_irq)(uint32_t mask) = nullptr;
    uint32_t (*spu_sample_cycles_to_next)() = nullptr;
    void (*sio_advance)(uint32_t cycles) = nullptr;
    void (*cdrom_advance)(uint32_t cycles) = nullptr;
    void (*dma_advance)(uint32_t cycles) = nullptr;
    void (*timers_advance)(uint32_t cycles) = nullptr;
    void (*interrupts_advance_cycles)(uint32_t cycles) = nullptr;
    void (*spu_sample_event_service)() = nullptr;
    void (*service_scheduled_events)() = nullptr;
    uint32_t (*irq_mask)() = nullptr;               // I_MASK
    uint32_t (*cycles_to_next_event)() = nullptr;   // nearest interrupt-producing event (interrupt controller)
    int (*cdrom_load_in_progress)() = nullptr;
    int (*netplay_active)() = nullptr;
    void (*netplay_pump)() = nullptr;
};

// The table in force; `psx_cycles_set_devices(nullptr)` puts the standard one back (setting one is
// for tests).
const PsxCycleDevices& psx_cycles_devices();
void psx_cycles_set_devices(const PsxCycleDevices* devices);
const PsxCycleDevices& psx_cycles_standard_devices();
// Puts the non-null entries given into the standard table (a device library's own entries).
void psx_cycles_register_standard_devices(const PsxCycleDevices& entries);
