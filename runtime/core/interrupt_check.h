// interrupt_check.h — the safe point: interrupt check, exception entry and return.
//
// Generated code, the interpreter and the overlay wrappers call psx_check_interrupts_at at every
// block end. The check folds pending cycles, runs the periodic host work at its cadence (save-state,
// netplay snapshot, rollback self-check and rewind polls, the debug server), decides whether a pending
// interrupt is taken and, when it is, enters the guest's exception vector in a nested dispatch as the
// R3000 would (EPC, Cause, the SR mode stack). The handler's RFE leaves that nested dispatch by a long
// jump back into the check, which repairs the interrupted register view and returns to the block, or
// carries out a thread switch made in the handler through the scheduler (runtime/core/scheduler.h).
//
// Long jumps: the frames between an exception frame's setjmp and its longjmp (dispatcher, generated
// code, traps) hold no objects with non-trivial destructors, and a jump meant for a frame opened on
// another fiber is parked and performed by that fiber when it runs again.
// Main (emulation) thread only.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/state/savestate_requests.h"

extern "C" {

// The part of the check's state that its most common outcome and the interpreter's block ends read
// and count, kept where inline code can reach it: the exception, deferred-switch and RFE-escape
// flags, the fast-path maintenance counter, the last check, and three path statistics (never reset).
struct PsxIrqQuickState {
    int in_exception;
    int deferred_pending;
    int rfe_pending;            // an RFE escape waits for psx_rfe_escape_check
    uint32_t fast_maintenance;
    uint32_t last_check_pc;     // resume PC of the last check that reached the full path
    uint64_t last_check_cycle;  // its guest cycle; all ones = none
    uint64_t at_calls, path_entries, fast_nothing;
    uint64_t netplay_quiet;     // checks that took a netplay session's short path (below)
    // Quiet checks at a PC that the compiled game code counts here alone, at every block end: each
    // is also one of at_calls, path_entries and fast_nothing, and their readers add it in
    // (psx_interrupt_check_at_calls, psx_interrupt_check_path_diag).
    uint64_t in_place_quiet;
};
extern PsxIrqQuickState g_psx_irq_quick;
// The short path of a netplay session's quiet checks (psx_interrupt_check_netplay_short_path_set).
extern bool g_psx_irq_netplay_short_path;
// The VBlank presents a netplay session defers to the next safe point: the GPU's VBlank module
// keeps their count here, where the quiet test below reads it in place.
extern int32_t g_psx_deferred_presents;

void psx_check_interrupts(CPUState* ctx);
void psx_check_interrupts_at(CPUState* ctx, uint32_t resume_pc);
void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc);
int psx_interrupts_checked_at_current_cycle(uint32_t pc);

int psx_rfe_mark_escape(void);
void psx_rfe_escape_check(CPUState* ctx);
[[noreturn]] void psx_exception_longjmp(void);
int psx_restore_state_escape(void);
[[noreturn]] void deferred_exception_longjmp(int code, uint32_t pc);
int psx_interrupt_delivery_needed(CPUState* ctx);

int psx_get_in_exception(void);
int psx_exception_nest_depth(void);
int psx_deferred_switch_is_pending(void);
uint64_t psx_exception_setjmp_epoch(void);
uint32_t psx_last_irq_check_pc(void);
uint32_t psx_compiled_irq_resume_pc(void);
uint64_t psx_last_irq_check_cycle(void);
uint64_t psx_interrupt_total_checks(void);
uint32_t psx_interrupt_fast_maintenance(void);
void psx_note_changethread_in_handler_switch(void);
uint16_t psx_interrupt_gate_code(void);  // for tests

// Escape-reason access for the system-call return path.
uint32_t psx_exception_escape_reason(void);
void psx_exception_set_escape_reason(uint32_t reason);
void psx_rfe_escape_clear(void);

void psx_irq_clear_resume_latches(void);
void psx_irq_arm_compiled_resume_pc(uint32_t pc);

uint32_t psx_irq_resume_context_snapshot_site(void);
uint32_t psx_irq_resume_context_snapshot_pc(void);
int psx_irq_resume_context_snapshot_safe_at(uint32_t pc);
int psx_irq_resume_context_snapshot_safe(void);
void psx_snapshot_host_call_begin(void);
void psx_snapshot_host_call_end(void);
void psx_snapshot_host_call_reset(void);
int psx_snapshot_host_call_depth(void);
void psx_snapshot_host_call_restore(int depth);

void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count, int* in_exception,
                         uint64_t* cooldown_remaining, uint64_t* entries_total, uint64_t* reentry_blocks);
void interrupts_log_last_vblank_irqctx(const char* label);

// Delivery statistics (diagnostics only). Per source: I_STAT & I_MASK bits 0 to 10, and slot 11 for
// deliveries with no hardware source.
struct PsxInterruptDeliveryDiag {
    uint64_t deliveries, vblank_deliveries, cdrom_deliveries, exits, handler_cycles;
    uint64_t per_source[12], per_source_cycles[12];
    uint64_t need_deferred, need_irq, skip_nothing, skip_disabled, skip_cooldown, skip_nested;
    uint64_t reentry_depth, reentry_rfe, reentry_reason, reentry_iec;
    uint64_t bail_anomalies;
};
void psx_interrupt_delivery_diag(PsxInterruptDeliveryDiag* out);
// The interrupt check's paths (each pointer may be null): entries, checks that ended at the fast
// status-register test, at the fast nothing-pending test, all checks, full evaluations, deliveries.
void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_disabled, uint64_t* fast_nothing,
                                   uint64_t* checks, uint64_t* evaluations, uint64_t* deliveries);
// Checks at a PC (psx_check_interrupts_at and its in-place forms) since the process started.
uint64_t psx_interrupt_check_at_calls(void);

// Fiber mode: a long jump parked for the owner fiber of the innermost exception frame. The take
// returns its code (0 none) when the calling fiber is that owner; perform then jumps.
int psx_exception_take_pending_longjmp(void);
[[noreturn]] void psx_exception_perform_longjmp(int code);

// Start-up: zeroes every exception and check state (from interrupts_init).
void psx_interrupt_check_reset(void);
// After a state load, rewind step, rollback or self-check load (from interrupts_resync_after_restore).
void psx_interrupt_check_resync_after_restore(void);
// The cool-down deadline and the deferred switch travel in machine-state images.
uint64_t psx_interrupt_cooldown_until(void);
void psx_interrupt_set_cooldown_until(uint64_t cycle);
void psx_deferred_switch_get(int* pending, uint32_t* source, uint32_t* target);
void psx_deferred_switch_set(int pending, uint32_t source, uint32_t target);
// The short path of a netplay session's quiet checks, on by default; tests turn it off to compare
// a run with the full path's.
void psx_interrupt_check_netplay_short_path_set(int on);
// How many checks of this process took that short path (for tests).
uint64_t psx_interrupt_check_netplay_short_path_taken(void);
// Forgets the cached PSX_DEFER_SWITCH / PSX_EXC_CLEAR_RESUME_LATCH / PSX_SAME_THREAD_RESTORE (tests).
void psx_interrupt_check_env_reset(void);

// The per-frame dispatch count; the interrupt controller resets it at each VBlank.
extern uint32_t g_psx_frame_dispatch_count;

// One delivery-context ring entry (120 bytes).
struct PsxIrqCtxEntry {
    uint64_t seq;
    uint64_t cycle_entry;
    uint32_t frame;
    uint32_t i_stat;
    uint32_t i_mask;
    uint32_t sr;
    uint32_t guest_79d44;
    uint32_t cd_dma_active;
    uint32_t vblank_pending;
    uint32_t dma_exec_depth;
    uint32_t interrupted_pc;
    uint32_t epc;
    uint32_t exit_pc;
    uint32_t escape_reason;
    uint32_t same_thread;
    uint32_t restored;
    uint32_t v0_exit, v0_entry;
    uint32_t v1_exit, v1_entry;
    uint32_t ra_exit, ra_entry;
    uint32_t restore_escapes;
    uint32_t sp_entry;
    uint32_t pump_site;
    uint64_t cycle_exit;
};
extern PsxIrqCtxEntry g_irqctx_ring[4096];
extern uint64_t g_irqctx_seq;

}  // extern "C"

static_assert(sizeof(PsxIrqCtxEntry) == 120);

// The fast paths of the check run the maintenance polls on every 16384th check.
inline constexpr uint32_t kPsxIrqMaintenanceCadence = 0x4000;

// The machine quiet whatever netplay does: time runs, no exception frame is open, nothing is
// deferred or pending (hardware lines or the two software bits), no save-state request.
[[gnu::always_inline]] inline bool psx_check_interrupts_state_quiet_but_netplay(const CPUState* ctx) {
    const PsxIrqQuickState& q = g_psx_irq_quick;
    return !g_psx_guest_time_frozen && !q.in_exception && !q.deferred_pending && !g_psx_savestate_pending &&
           (i_stat & i_mask) == 0 && (ctx->cop0[PSX_COP0_SR] & ctx->cop0[PSX_COP0_CAUSE] & 0x300) == 0;
}

// The machine's part of the check's quiet outcome: the machine quiet and netplay off. Generated
// code keeps this across a stretch that calls nothing (PsxGenView).
[[gnu::always_inline]] inline bool psx_check_interrupts_state_quiet(const CPUState* ctx) {
    return psx_check_interrupts_state_quiet_but_netplay(ctx) && !g_psx_netplay_session_active;
}

// The check's most common outcome, apart from the idle-skip switch: the machine quiet, no
// maintenance due on this check, and a batch fold that would only move cycles into the clock.
// Then the check only counts itself and leaves the batch open.
[[gnu::always_inline]] inline bool psx_check_interrupts_quiet_but_idle_skip(const CPUState* ctx) {
    return psx_check_interrupts_state_quiet(ctx) &&
           (g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence != 0 &&
           psx_cycles_batch_fold_is_idle();
}

// The quiet outcome as inline code sees it: idle skip off by its plain switch word (a switch not
// yet resolved counts as on, so the check resolves it).
[[gnu::always_inline]] inline bool psx_check_interrupts_quiet(const CPUState* ctx) {
    return psx_check_interrupts_quiet_but_idle_skip(ctx) && g_idle_skip_enabled == 0;
}

[[gnu::always_inline]] inline void psx_check_interrupts_note_quiet() {
    PsxIrqQuickState& q = g_psx_irq_quick;
    ++q.path_entries;
    ++q.fast_nothing;
    ++q.fast_maintenance;
}

[[gnu::always_inline]] inline int psx_interrupts_checked_at_current_cycle_inline(uint32_t pc) {
    return g_psx_irq_quick.last_check_cycle == psx_cycles_now() &&
           ((g_psx_irq_quick.last_check_pc ^ pc) & 0x1FFFFFFF) == 0;
}

// The most common outcome while a netplay session runs, which the quiet test above never takes:
// the machine quiet but for the session, no present deferred to this safe point, no maintenance
// due on this check and a batch fold that would only move cycles into the clock.
[[gnu::always_inline]] inline bool psx_check_interrupts_netplay_quiet(const CPUState* ctx) {
    return g_psx_netplay_session_active && g_psx_irq_netplay_short_path &&
           psx_check_interrupts_state_quiet_but_netplay(ctx) &&
           (g_psx_irq_quick.fast_maintenance + 1) % kPsxIrqMaintenanceCadence != 0 &&
           psx_cycles_batch_fold_is_idle() && g_psx_deferred_presents <= 0;
}

// What the full check does for that outcome, in its order: the fold (cycles into the clock, the
// batch closed; nothing on the clock can run), the resume PC (the interpreter's safe resume PC,
// else `compiled_resume`) noted as the last check's, then the count of a check that found nothing.
// The delivery test's count of nothing pending takes in `netplay_quiet` when it is read.
[[gnu::always_inline]] inline void psx_check_interrupts_netplay_note_quiet(uint32_t compiled_resume) {
    PsxIrqQuickState& q = g_psx_irq_quick;
    ++q.netplay_quiet;
    if (const uint32_t batch = g_psx_cyc_batch) {
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        psx_cycle_count += batch;
    }
    const uint32_t safe = dirty_ram_safe_resume_pc();
    if (const uint32_t pc = safe ? safe : compiled_resume) q.last_check_pc = pc;
    psx_check_interrupts_note_quiet();
}

// psx_check_interrupts_at's netplay short path: true when it took the check.
[[gnu::always_inline]] inline bool psx_check_interrupts_at_netplay_quiet(CPUState* ctx, uint32_t resume_pc) {
    if (!psx_check_interrupts_netplay_quiet(ctx)) return false;
    ++g_psx_irq_quick.at_calls;
    psx_check_interrupts_netplay_note_quiet(resume_pc);
    return true;
}

// psx_check_interrupts_at with its quiet outcomes done in place (generated code calls this form).
[[gnu::always_inline]] inline void psx_check_interrupts_at_inline(CPUState* ctx, uint32_t resume_pc) {
    if (psx_check_interrupts_quiet(ctx)) [[likely]] {
        ++g_psx_irq_quick.at_calls;
        psx_check_interrupts_note_quiet();
        return;
    }
    if (psx_check_interrupts_at_netplay_quiet(ctx, resume_pc)) return;
    psx_check_interrupts_at(ctx, resume_pc);
}

// The RFE escape check as the dispatcher runs it after every dispatched PC: the call only when an
// escape waits, as nearly none does.
[[gnu::always_inline]] inline void psx_rfe_escape_check_inline(CPUState* ctx) {
    if (g_psx_irq_quick.rfe_pending) [[unlikely]] psx_rfe_escape_check(ctx);
}

// psx_check_interrupts with its quiet outcomes done in place.
[[gnu::always_inline]] inline void psx_check_interrupts_inline(CPUState* ctx) {
    if (psx_check_interrupts_quiet(ctx)) [[likely]] {
        psx_check_interrupts_note_quiet();
        return;
    }
    if (psx_check_interrupts_netplay_quiet(ctx)) {
        psx_check_interrupts_netplay_note_quiet(psx_compiled_irq_resume_pc());
        return;
    }
    psx_check_interrupts(ctx);
}
