// interrupt_check.cpp — the safe point: cycle fold, maintenance polls, interrupt evaluation, exception
// entry in a nested dispatch, the return by long jump, the same-thread restore decision, deferred
// thread switches and the RFE escape check.
//
// Sections: 1 state, 2 helpers, 3 the check, 4 delivery, 5 escapes, 6 accessors.
//
// The exception frame is a jmp_buf in deliver()'s frame. Every frame between it and a longjmp
// (dispatcher, generated code, traps, the interpreter) holds only trivially destructible objects.
#include "runtime/core/interrupt_check.h"

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/config/env/env_record.h"
#include "runtime/core/bios_active.h"
#include "runtime/core/debug_services.h"
#include "runtime/core/device_slots.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/idle_skip.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_fiber.h"
#include "runtime/core/psx_selfcheck_phase.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/sr_mode_stack.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/state/rewind.h"
#include "runtime/state/savestate_requests.h"
#include "vessik_assert.h"

// ================================================================================================
// 1. State
// ================================================================================================

extern "C" {
PsxIrqQuickState g_psx_irq_quick = {0, 0, 0, 0, 0, ~0ull, 0, 0, 0, 0, 0};
bool g_psx_irq_netplay_short_path = true;
int32_t g_psx_deferred_presents = 0;
uint32_t g_psx_frame_dispatch_count;
PsxIrqCtxEntry g_irqctx_ring[4096];
uint64_t g_irqctx_seq;
}

namespace {

constexpr uint32_t kSr = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEpc = PSX_COP0_EPC;
constexpr uint32_t kSentinel = kPsxExceptionSentinel;
constexpr uint32_t kMaintenanceCadence = kPsxIrqMaintenanceCadence;
constexpr uint16_t kGateDelivered = 0x100, kGateReentry = 0x201, kGateCooldown = 0x202,
                   kGateDisabled = 0x203, kGateNoSource = 0x204, kGateNothing = 0;

struct CheckState {
    int nest_depth;
    uint64_t cooldown_until;
    uint32_t compiled_resume_pc;
    uint64_t total_checks;
    std::jmp_buf* exc_jmpbuf;
    uint64_t longjmp_epoch;
    void* owner_fiber;
    int pending_longjmp;
    uint32_t escape_reason;
    uint32_t exception_epc;
    int changethread_in_handler;
    uint32_t deferred_source, deferred_target;
    int host_call_depth;
    uint16_t gate = 0xFFFF;
    uint32_t prev_eval_istat;
    CPUState* frame_ctx;
    uint64_t entries_total;
};
CheckState s;

struct Stats : PsxInterruptDeliveryDiag {
    uint64_t fast_disabled, evaluations;
};
Stats st;
// The exception and deferred-switch flags, the fast maintenance counter and the path counters that
// the inline fast path shares.
PsxIrqQuickState& q = g_psx_irq_quick;

int s_defer_switch = -1;
int s_clear_resume_latch = -1;
int s_same_thread_mode = -2;

bool defer_switch_on() {
    if (s_defer_switch < 0) s_defer_switch = vessik_env_record().core.defer_switch.value_or(true);
    return s_defer_switch;
}
bool clear_resume_latch_on() {
    if (s_clear_resume_latch < 0) {
        const EnvInt& v = vessik_env_record().core.exc_clear_resume_latch;
        s_clear_resume_latch = v.set() ? static_cast<int>(v.value) != 0 : 1;  // atoi's reading
    }
    return s_clear_resume_latch;
}
int same_thread_mode() {
    if (s_same_thread_mode == -2) {
        const EnvInt& v = vessik_env_record().core.same_thread_restore;
        const int m = v.ok ? static_cast<int>(v.value) : -1;
        s_same_thread_mode = (m >= -1 && m <= 3) ? m : -1;
    }
    if (s_same_thread_mode >= 0) return s_same_thread_mode;
    return (psx_netplay_active() || psx_selfcheck_enabled()) ? 3 : 1;
}

// ================================================================================================
// 2. Helpers
// ================================================================================================

// The native code's shadow comparison (runtime/core/native_slots.h): whether it makes this step
// bail, and its fix-up before a long jump; nothing without the native library.
inline bool shadow_bail_fires() {
    return g_psx_native_hooks.loader_shadow_bail_fires && g_psx_native_hooks.loader_shadow_bail_fires();
}
inline void shadow_escape_fixup(uint64_t epoch, uint32_t pc) {
    if (g_psx_native_hooks.loader_shadow_escape_fixup) g_psx_native_hooks.loader_shadow_escape_fixup(epoch, pc);
}

inline uint32_t pending_lines() { return i_stat & i_mask; }
inline uint32_t sw_lines(const CPUState* ctx) { return ctx->cop0[kSr] & ctx->cop0[kCause] & 0x300; }
inline bool iec(const CPUState* ctx) { return ctx->cop0[kSr] & 1; }
inline uint32_t resume_pc() { return dirty_ram_safe_resume_pc() ? dirty_ram_safe_resume_pc() : s.compiled_resume_pc; }
inline bool eq29(uint32_t a, uint32_t b) { return ((a ^ b) & 0x1FFFFFFF) == 0; }
inline bool in_rom(uint32_t pc) {
    const uint32_t phys = pc & 0x1FFFFFFF;
    return phys >= 0x1FC00000 && phys <= 0x1FC7FFFF;
}
inline uint32_t sext16(uint32_t w) { return uint32_t(int32_t(int16_t(w & 0xFFFF))); }

uint32_t peek(uint32_t address) {
    uint32_t v = 0;
    return psx_peek_word(address, &v) ? v : 0;
}
uint32_t peek_current_tcb() {
    const uint32_t proc = peek(0x108);
    return proc ? peek(proc & 0x1FFFFFFF) : 0;
}

void set_gate(uint16_t code) {
    if (code != s.gate) event_ring_record(2, code & 0xFF);
    s.gate = code;
}

void maintenance_polls(CPUState* ctx, uint32_t pc, bool with_debug_server) {
    savestate_poll(ctx, pc);
    if (g_psx_netplay_hooks.poll_snap) g_psx_netplay_hooks.poll_snap(ctx, pc);
    psx_selfcheck_poll(ctx, pc);
    psx_rewind_poll(ctx, pc);
    if (with_debug_server) g_debug_services.poll();
}

// A usable EPC for a resume PC: dispatchable aligned ROM code, or aligned RAM.
bool usable_epc(uint32_t pc) {
    if (pc & 3) return false;
    if (in_rom(pc)) return psx_is_dispatchable(pc);
    return (pc & 0x1FFFFFFF) < g_psx_ram_size;
}

void deliver(CPUState* ctx, uint32_t resume);

// ================================================================================================
// 3. The check
// ================================================================================================

// Evaluates the pending sources and the gates and, when an interrupt is taken, delivers it.
void evaluate(CPUState* ctx) {
    if (i_stat != s.prev_eval_istat) {
        event_ring_record(4, 0);
        s.prev_eval_istat = i_stat;
    }
    ++st.evaluations;
    const uint32_t p = pending_lines(), sw = sw_lines(ctx);
    if (p == 0 && sw == 0) return set_gate(kGateNothing);
    if (q.in_exception) {
        const bool refuse = s.nest_depth > 1 || q.rfe_pending || s.escape_reason || !iec(ctx);
        if (refuse) {
            if (s.nest_depth > 1) ++st.reentry_depth;
            else if (q.rfe_pending) ++st.reentry_rfe;
            else if (s.escape_reason) ++st.reentry_reason;
            else ++st.reentry_iec;
            return set_gate(kGateReentry);
        }
    }
    const uint64_t now = psx_get_cycle_count();
    if (s.cooldown_until && now < s.cooldown_until) return set_gate(kGateCooldown);
    s.cooldown_until = 0;
    if (!iec(ctx)) return set_gate(kGateDisabled);
    if (!((p && (ctx->cop0[kSr] & 0x400)) || sw)) return set_gate(kGateNoSource);
    set_gate(kGateDelivered);
    deliver(ctx, resume_pc());
}

// Carries out a deferred thread switch at a safe point (HLE scheduler only).
void try_deferred_switch(CPUState* ctx) {
    if (!q.deferred_pending || !psx_hle_scheduler_enabled()) return;
    const uint32_t src = s.deferred_source, tgt = s.deferred_target;
    if (!src || !tgt || psx_sched_current_tcb(ctx) != src) {
        q.deferred_pending = 0;  // stale
        return;
    }
    const uint32_t pc = q.last_check_pc;
    if ((pc & 3) || dirty_ram_pump_site() || !psx_is_dispatchable(pc) || shadow_bail_fires()) return;
    q.deferred_pending = 0;
    dirty_ram_ld_delay_flush(ctx);
    psx_save_context_to_tcb(ctx, src, pc);
    psx_sched_set_current_tcb(ctx, tgt);
    s.compiled_resume_pc = 0;
    g_dirty_interp_active = 0;
    psx_scheduler_escape(PSX_SCHED_ESC_SWITCH, tgt, 0);
}

// The full and maintenance paths of the check both end in the evaluation.
void maintenance_path(CPUState* ctx, bool* suppressed) {
    q.last_check_pc = resume_pc();
    q.last_check_cycle = psx_get_cycle_count();
    ls_suppress_begin();
    *suppressed = true;
    if (++s.total_checks % kMaintenanceCadence == 0) g_debug_services.poll();
    interrupts_service_scheduled_events();
    if (pending_lines() == 0) psx_idle_note_check(ctx, q.last_check_pc);
    if (!q.in_exception) {
        maintenance_polls(ctx, q.last_check_pc, false);
        try_deferred_switch(ctx);
        ++g_psx_frame_dispatch_count;
    }
    evaluate(ctx);
}

// The check's most common outcome, decided before the batch is folded (the inline form's, with the
// idle-skip switch resolved here). The batch then stays open, so the next charge does not have to
// reopen it.
inline bool nothing_to_do(const CPUState* ctx) {
    return psx_check_interrupts_quiet_but_idle_skip(ctx) && !psx_idle_skip_is_enabled();
}

// The shared flags, the fast maintenance counter and the last check back to their start (the path
// statistics are never reset).
void clear_quick_state() {
    q.in_exception = 0;
    q.deferred_pending = 0;
    q.rfe_pending = 0;
    q.fast_maintenance = 0;
    q.last_check_pc = 0;
    q.last_check_cycle = ~0ull;
}

void run_check(CPUState* ctx) {
    if (g_psx_guest_time_frozen) return;
    if (nothing_to_do(ctx)) {
        psx_check_interrupts_note_quiet();
        return;
    }
    if (psx_check_interrupts_netplay_quiet(ctx)) return psx_check_interrupts_netplay_note_quiet(s.compiled_resume_pc);
    psx_cyc_batch_flush();
    bool present_again = false, suppressed = false;
    if (psx_netplay_active()) {
        if (resume_pc()) q.last_check_pc = resume_pc();
        if (!q.in_exception && !q.deferred_pending) {
            g_psx_gpu_hooks.gpu_vblank_flush_present();
            present_again = psx_interrupt_delivery_needed(ctx);
        }
        // Two polling loops of the hosted game wait for VBlank alone: leave them be.
        if (pending_lines() == 1 && (q.last_check_pc == 0x8006CD54 || q.last_check_pc == 0x800768C8)) goto exit;
    }
    if (!q.in_exception && g_psx_savestate_pending) savestate_poll(ctx, resume_pc());
    if (q.in_exception) {
        ++q.path_entries;
        psx_idle_skip_is_enabled();
        if (!iec(ctx)) goto exit;
        maintenance_path(ctx, &suppressed);
        goto exit;
    }
    ++q.path_entries;
    if (!q.deferred_pending && pending_lines() != 0 && (ctx->cop0[kSr] & 0x401) != 0x401) {
        ++st.fast_disabled;
        if (++q.fast_maintenance % kMaintenanceCadence == 0 || g_psx_savestate_pending)
            maintenance_polls(ctx, s.compiled_resume_pc, true);
        goto exit;
    }
    if (pending_lines() == 0 && sw_lines(ctx) == 0 && !q.deferred_pending) {
        bool became_pending = false;
        if (psx_idle_skip_is_enabled()) {
            q.last_check_pc = resume_pc();
            q.last_check_cycle = psx_get_cycle_count();
            psx_idle_note_check(ctx, resume_pc());
            became_pending = pending_lines() != 0;
        }
        if (!became_pending) {
            ++q.fast_nothing;
            if (++q.fast_maintenance % kMaintenanceCadence == 0 || g_psx_savestate_pending)
                maintenance_polls(ctx, s.compiled_resume_pc, true);
            goto exit;
        }
    }
    if (q.deferred_pending || (pending_lines() == 0 && sw_lines(ctx) != 0)) {
        maintenance_path(ctx, &suppressed);
        goto exit;
    }
    // Full path.
    q.last_check_pc = resume_pc();
    q.last_check_cycle = psx_get_cycle_count();
    ls_suppress_begin();
    suppressed = true;
    if (++s.total_checks % kMaintenanceCadence == 0 || g_psx_savestate_pending)
        maintenance_polls(ctx, resume_pc(), true);
    evaluate(ctx);
exit:
    if (present_again && !q.deferred_pending) g_psx_gpu_hooks.gpu_vblank_flush_present();
    if (suppressed) ls_suppress_end();
}

// ================================================================================================
// 4. Delivery
// ================================================================================================

struct Decision {
    bool restore = false;
    bool k0 = true;
    bool same = false;
    bool restored = false;
    bool top_level = false;
};

struct DecisionInput {
    uint32_t t0, t1, reason, epc, x, interp_resume;
    bool outer, sentinel;
};

// The same-thread restore decision after a handler returned. May replace the next PC (when the
// resume PC is taken from the compiled code or the last check).
Decision decide_restore(CPUState* ctx, const DecisionInput& in) {
    Decision d;
    const int mode = same_thread_mode();
    const bool same_t = in.t0 != 0 && in.t0 == in.t1;
    const bool reason12 = in.reason == 1 || in.reason == 2;
    uint32_t x = in.x;
    const uint32_t e = in.epc;

    // Settles the decision on condition c (a sentinel escape always restores, k0 included).
    auto settle = [&](bool c) {
        if (in.reason == 3) {
            d.restore = d.k0 = d.restored = true;
            d.same = c;
        } else {
            d.restore = d.same = d.restored = c;
        }
        if (d.restore && in.sentinel) d.top_level = true;
    };
    // Takes the resume PC from the compiled code or the last check while a top-level resume is on.
    auto take_resume_pc = [&]() {
        if (psx_scheduler_top_level_resume_active()) {
            if (s.compiled_resume_pc) x = s.compiled_resume_pc;
            else if (q.last_check_pc) x = q.last_check_pc;
        } else {
            x = 0;
        }
        ctx->next_pc = x;
    };
    auto thread_resume_test = [&](bool c) {
        if (e == 0 || e == kSentinel || !same_t || x == 0 || eq29(x, e)) return settle(c);
        const bool gte_skip = x == e + 4 && (peek(e) & 0xFE000000) == 0x4A000000;
        if (psx_scheduler_can_resume_at(x) && peek(in.t1 + PSX_TCB_RESUME_PC) == x && !gte_skip) {
            d.restore = false;
            d.restored = in.reason == 3;
            d.top_level = true;
            return;
        }
        settle(c);
    };
    // An outer handler with no interpreter resume may go on in its thread; otherwise settle on c.
    auto test_thread_or_settle = [&](bool c) {
        if (in.outer && in.interp_resume == 0 && reason12) thread_resume_test(c);
        else settle(c);
    };

    if (mode == 3 && reason12) {  // mode 3 decides a handler that escaped apart
        if (same_t && e != kSentinel) {
            if (in.outer && in.interp_resume == 0) {
                if (e == 0) {
                    d.restore = d.k0 = d.same = d.restored = true;
                    if (in.sentinel) d.top_level = true;
                } else {
                    thread_resume_test(true);
                }
            } else {
                d.restore = d.k0 = d.same = d.restored = true;
                if (in.sentinel) d.top_level = true;
            }
        } else if (same_t) {
            take_resume_pc();
            test_thread_or_settle(true);
        } else {
            settle(in.sentinel);
        }
        return d;
    }
    bool c;
    switch (mode) {
    case 0: c = in.sentinel; break;
    case 1: c = in.reason == 3 ? in.sentinel : eq29(x, e); break;
    case 2: c = (in.reason == 3 || !eq29(x, e)) ? in.sentinel : same_t; break;
    default: c = in.sentinel; break;
    }
    if (e == kSentinel && same_t && reason12) {
        take_resume_pc();
        c = true;
    }
    test_thread_or_settle(c);
    if (mode == 1 && d.restore && c && in.reason == 1)
        // an outer handler of the same thread that resumes at its EPC keeps the k0 it left
        d.k0 = !(in.outer && same_t && e != 0 && e != kSentinel && eq29(x, e));
    return d;
}

// Runs the handler in a nested dispatch; RFE and state restores come back here by long jump.
// Kept apart from deliver() so that no local of deliver() lives across the setjmp.
void run_handler(CPUState* const ctx, const uint32_t vector, const ModFunctionEntryContext& mod_ctx,
                 const int saved_host_calls, const uint64_t ring_seq) {
    std::jmp_buf frame;
    volatile uint32_t target = vector;
    OverlayDispatchNesting overlay_nesting{};
    if (g_psx_native_hooks.dispatch_nesting_save) g_psx_native_hooks.dispatch_nesting_save(&overlay_nesting);
    for (;;) {
        s.exc_jmpbuf = &frame;
        int code;
        switch (setjmp(frame)) {  // setjmp only in a context the language allows
        case 0:
            psx_dispatch(ctx, target);
            // Every dispatch activation the handler opened and left by returning put its depth back.
            VESSIK_ASSERT(g_psx_dispatch_depth == 0, "the handler's dispatch returned at the depth its frame set");
            return;
        case 2: code = 2; break;
        default: code = 1; break;
        }
        if (g_psx_mod_machine_hooks.function_entry_context_restore)
            g_psx_mod_machine_hooks.function_entry_context_restore(&mod_ctx);
        s.host_call_depth = saved_host_calls;
        // The long jump left the dispatch activations between here and the jump without their
        // decrements: the depth is put back here, where the frame had set it.
        VESSIK_ASSERT(g_psx_dispatch_depth >= 0, "a long jump never leaves more activations closed than opened");
        g_psx_dispatch_depth = 0;
        // So did the compiled-code runs and dispatches the handler opened: their books go back to
        // where they stood when the handler began.
        if (g_psx_native_hooks.dispatch_nesting_restore) g_psx_native_hooks.dispatch_nesting_restore(&overlay_nesting);
        if (code != 2) {
            debug_server_log_restore_event(4, ctx->next_pc, 1);
            return;
        }
        // The machine state was replaced inside the handler: go on from its next PC in this frame.
        ++g_irqctx_ring[ring_seq & 4095].restore_escapes;
        debug_server_log_restore_event(3, ctx->next_pc, 2);
        target = ctx->next_pc;
    }
}

void deliver(CPUState* ctx, uint32_t resume) {
    // 1. Settle the pending load and record the entry.
    dirty_ram_ld_delay_flush(ctx);
    event_ring_record_aux(1, 0, resume);
    const uint32_t p_entry = pending_lines(), istat_entry = i_stat;
    ++st.deliveries;
    if (p_entry & 1) ++st.vblank_deliveries;
    if (p_entry & 4) ++st.cdrom_deliveries;
    PsxIrqCtxEntry& ring = g_irqctx_ring[g_irqctx_seq & 4095];
    ring = PsxIrqCtxEntry{};
    ring.seq = g_irqctx_seq++;
    ring.cycle_entry = psx_get_cycle_count();
    ring.frame = uint32_t(s_frame_count);
    ring.i_stat = i_stat;
    ring.i_mask = i_mask;
    ring.sr = ctx->cop0[kSr];
    ring.guest_79d44 = ctx->read_word(0x80079D44);
    ring.cd_dma_active = g_psx_gpu_hooks.dma_cdrom_transfer_active() ? 1 : 0;
    ring.vblank_pending = p_entry & 1;
    ring.dma_exec_depth = uint32_t(g_dma_exec_depth);
    ring.interrupted_pc = resume;
    ring.v0_entry = ctx->gpr[2];
    ring.v1_entry = ctx->gpr[3];
    ring.ra_entry = ctx->gpr[31];
    ring.sp_entry = ctx->gpr[29];
    ring.pump_site = uint32_t(dirty_ram_pump_site());
    ls_note_exception_entry(ctx, resume);

    // 2. Enter exception mode: nest, clear the cause's code, push the interrupt-enable stack.
    const int prev_in_exception = q.in_exception;
    const uint32_t interp_resume_at_entry = dirty_ram_safe_resume_pc();
    const uint32_t sr_entry = ctx->cop0[kSr];
    // evaluate() refuses a third level: a handler is entered at most inside one other.
    VESSIK_ASSERT(s.nest_depth >= 0 && (!prev_in_exception || s.nest_depth <= 1),
                  "an interrupt enters at most one handler deep inside another");
    q.in_exception = 1;
    ++s.nest_depth;
    ++s.entries_total;
    ctx->cop0[kCause] &= 0xFFFFFF83;
    psx_irq_refresh_cause_ip2();
    q.rfe_pending = 0;
    ctx->cop0[kSr] = psx_sr_push_mode(ctx->cop0[kSr]);

    // 3. Choose the EPC (the resume PC, or the sentinel when none is usable) and snapshot registers.
    uint32_t epc;
    if (resume) {
        epc = usable_epc(resume) ? resume : kSentinel;
    } else {
        const uint32_t np = ctx->next_pc;
        epc = (psx_scheduler_top_level_resume_active() && np && usable_epc(np)) ? np : kSentinel;
    }
    const bool sentinel = epc == kSentinel;
    if (sentinel) psx_host_write_word(kSentinel, 0);
    ctx->cop0[kEpc] = epc;
    s.exception_epc = epc;
    s.escape_reason = sentinel ? 3 : 0;
    uint32_t snap_gpr[32];
    std::memcpy(snap_gpr, ctx->gpr, sizeof snap_gpr);
    const uint32_t snap_hi = ctx->hi, snap_lo = ctx->lo;
    const uint32_t t0 = psx_sched_current_tcb(ctx);
    ring.epc = epc;

    // 4. Find the vector: the kernel's RAM vector stub (LUI/ADDIU and a jump) is short-cut.
    uint32_t vector = 0xBFC00180;
    if (!(ctx->cop0[kSr] & (1u << 22))) {
        const uint32_t w0 = ctx->read_word(0x80000080), w1 = ctx->read_word(0x80000084);
        vector = (w0 << 16) + sext16(w1);
        if (const uint32_t reg = (w1 >> 16) & 31) ctx->gpr[reg] = vector;
    }

    // 5. Open the frame.
    void* const saved_owner = s.owner_fiber;
    const int saved_pending_longjmp = s.pending_longjmp;
    s.owner_fiber = psx_fiber_current();
    s.pending_longjmp = 0;
    if (g_psx_call_bail && !g_psx_span_abort) {
        g_psx_call_bail = 0;
        ++st.bail_anomalies;
    }
    const int saved_interp_active = g_dirty_interp_active;
    g_dirty_interp_active = 0;
    const bool cleared_latch = clear_resume_latch_on();
    const uint32_t saved_safe_resume = dirty_ram_safe_resume_pc();
    const int saved_pump_site = dirty_ram_pump_site();
    if (cleared_latch) dirty_ram_safe_resume_set(0, saved_pump_site);
    const int saved_phase = g_exec_phase;
    g_exec_phase = 3;
    const int saved_depth = g_psx_dispatch_depth;
    g_psx_dispatch_depth = 0;
    std::jmp_buf* const saved_jmpbuf = s.exc_jmpbuf;
    CPUState* const saved_ctx = s.frame_ctx;
    ModFunctionEntryContext mod_ctx{};
    if (g_psx_mod_machine_hooks.function_entry_context_save)
        g_psx_mod_machine_hooks.function_entry_context_save(&mod_ctx);
    const int saved_host_calls = s.host_call_depth;
    ++s.longjmp_epoch;
    s.frame_ctx = ctx;

    // 6. Run the handler.
    run_handler(ctx, vector, mod_ctx, saved_host_calls, ring.seq);

    // 7. Close the frame.
    s.exc_jmpbuf = saved_jmpbuf;
    s.frame_ctx = saved_ctx;
    s.owner_fiber = saved_owner;
    s.pending_longjmp = saved_pending_longjmp;
    g_dirty_interp_active = saved_interp_active;
    if (cleared_latch) dirty_ram_safe_resume_set(saved_safe_resume, saved_pump_site);
    g_exec_phase = saved_phase;
    g_psx_dispatch_depth = saved_depth;

    // 8. Decide the same-thread restore, record the exit and restore the registers when asked.
    const uint32_t t1 = psx_sched_current_tcb(ctx);
    const DecisionInput in{t0, t1, s.escape_reason, epc, ctx->next_pc, interp_resume_at_entry, prev_in_exception == 0,
                           sentinel};
    const Decision d = decide_restore(ctx, in);
    PsxIrqCtxEntry& done = g_irqctx_ring[ring.seq & 4095];
    done.exit_pc = ctx->next_pc;
    done.escape_reason = s.escape_reason;
    done.same_thread = d.same;
    done.restored = d.restored;
    done.v0_exit = ctx->gpr[2];
    done.v1_exit = ctx->gpr[3];
    done.ra_exit = ctx->gpr[31];
    done.cycle_exit = psx_get_cycle_count();
    ++st.exits;
    const uint64_t spent = done.cycle_exit - done.cycle_entry;
    st.handler_cycles += spent;
    bool any_source = false;
    for (int bit = 0; bit <= 10; ++bit)
        if (p_entry & (1u << bit)) {
            ++st.per_source[bit];
            st.per_source_cycles[bit] += spent;
            any_source = true;
        }
    if (!any_source) {
        ++st.per_source[11];
        st.per_source_cycles[11] += spent;
    }
    if (d.restore) {
        const uint32_t k0 = ctx->gpr[26];
        std::memcpy(ctx->gpr, snap_gpr, sizeof snap_gpr);
        if (!d.k0) ctx->gpr[26] = k0;
        ctx->hi = snap_hi;
        ctx->lo = snap_lo;
    }

    // 9. Leave exception mode.
    q.rfe_pending = 0;
    const bool cth_in_handler = s.changethread_in_handler;
    s.changethread_in_handler = 0;
    s.escape_reason = 0;
    if (!iec(ctx)) ctx->cop0[kSr] = psx_sr_pop_mode(ctx->cop0[kSr]);
    q.in_exception = prev_in_exception;
    if (s.nest_depth > 0) --s.nest_depth;

    // 10. Cool-down.
    const uint64_t now = psx_get_cycle_count();
    if (p_entry && i_stat == istat_entry)
        s.cooldown_until = now + 0x2000;  // the handler acknowledged nothing
    else if (((~i_stat & istat_entry) | p_entry) & 0x80)
        s.cooldown_until = 0;  // controller / memory-card exchange: no cool-down
    else
        s.cooldown_until = now + 0x80;
    ls_suppress_end();

    // 11. A handler entered from the top level resumes there.
    if (d.top_level) {
        if (shadow_bail_fires()) return;
        psx_cyc_batch_flush();
        s.compiled_resume_pc = 0;
        g_dirty_interp_active = 0;
        psx_scheduler_rfe_resume(ctx, ctx->next_pc, psx_sched_current_tcb(ctx));
    }

    // 12. A thread switch made in the handler: defer it or make it now.
    if (prev_in_exception == 0 && psx_hle_scheduler_enabled() && t0 && t1 && t0 != t1 &&
        (ctx->read_word(t1 + PSX_TCB_STATUS) == PSX_TCB_STATUS_RUNNABLE || cth_in_handler)) {
        if (shadow_bail_fires()) return;
        const bool nested = g_call_unit_depth || g_psx_dispatch_depth;
        if (defer_switch_on() && nested && !cth_in_handler && psx_is_dispatchable(epc) && !(epc & 3) &&
            (epc & 0x1FFF0000) && epc != kSentinel) {
            std::memcpy(ctx->gpr, snap_gpr, sizeof snap_gpr);
            ctx->hi = snap_hi;
            ctx->lo = snap_lo;
            ctx->cop0[kSr] = sr_entry;
            ctx->next_pc = epc;
            psx_sched_set_current_tcb(ctx, t0);
            q.deferred_pending = 1;
            s.deferred_source = t0;
            s.deferred_target = t1;
            s.compiled_resume_pc = 0;
            return;
        }
        s.compiled_resume_pc = 0;
        g_dirty_interp_active = 0;
        psx_scheduler_escape(PSX_SCHED_ESC_SWITCH, t1, 0);
    }
}

}  // namespace

// ================================================================================================
// 5. Escapes
// ================================================================================================

extern "C" {

void psx_check_interrupts(CPUState* ctx) {
    if (!g_psx_guest_time_frozen && nothing_to_do(ctx)) {
        psx_check_interrupts_note_quiet(); // the common case, without the full check's setup
        return;
    }
    run_check(ctx);
}

void psx_check_interrupts_at(CPUState* ctx, uint32_t resume) {
    ++q.at_calls;
    const uint32_t saved = s.compiled_resume_pc;
    s.compiled_resume_pc = resume;
    run_check(ctx);
    s.compiled_resume_pc = saved;
}

void psx_check_interrupts_dispatch_entry(CPUState* ctx, uint32_t pc) {
    if (psx_interrupts_checked_at_current_cycle(pc)) {
        ++q.at_calls;  // a timed check all the same, answered by the one just made
        return;
    }
    psx_check_interrupts_at(ctx, pc);
}

int psx_interrupts_checked_at_current_cycle(uint32_t pc) { return psx_interrupts_checked_at_current_cycle_inline(pc); }

int psx_rfe_mark_escape(void) {
    q.rfe_pending = 1;
    if (q.in_exception && s.escape_reason != 3) s.escape_reason = 1;
    return q.in_exception;
}

void psx_rfe_escape_check(CPUState* ctx) {
    if (!q.rfe_pending) return;
    if (q.in_exception) {
        if (ctx->next_pc == kSentinel || psx_fiber_current() != s.owner_fiber) return;
        q.rfe_pending = 0;
        if (s.escape_reason == 3) s.escape_reason = 1;
        shadow_escape_fixup(s.longjmp_epoch, ctx->next_pc);
        std::longjmp(*s.exc_jmpbuf, 1);
    }
    q.rfe_pending = 0;
    if (g_psx_dispatch_depth <= 1 && g_call_unit_depth == 0) return;
    const uint32_t tcb = peek_current_tcb();
    if (psx_scheduler_can_resume_at(ctx->next_pc) && tcb && eq29(peek(tcb + PSX_TCB_RESUME_PC), ctx->next_pc) &&
        !shadow_bail_fires()) {
        // The RFE returned to the thread's own resume point: abandon the nested host frames.
        psx_cyc_batch_flush();
        s.compiled_resume_pc = 0;
        g_dirty_interp_active = 0;
        psx_scheduler_rfe_resume(ctx, ctx->next_pc, tcb);
    }
}

void deferred_exception_longjmp(int code, uint32_t pc) {
    shadow_escape_fixup(s.longjmp_epoch, pc);
    if (!s.exc_jmpbuf) trap_crash("exception long jump with no exception frame open");
    if (s.owner_fiber && s.owner_fiber != psx_fiber_current()) {
        // Never jump across fiber stacks: the owner performs the jump when it runs again.
        s.pending_longjmp = code;
        psx_fiber_switch(s.owner_fiber);
        trap_crash("exception long jump: a fiber resumed after its frame was left on its owner fiber");
    }
    std::longjmp(*s.exc_jmpbuf, code);
}

void psx_exception_longjmp(void) {
    const uint32_t pc = s.frame_ctx ? s.frame_ctx->next_pc : 0;
    debug_server_log_restore_event(2, pc, 1);
    deferred_exception_longjmp(1, pc);
}

int psx_restore_state_escape(void) {
    if (!q.in_exception) return 0;
    const uint32_t pc = s.frame_ctx ? s.frame_ctx->next_pc : 0;
    debug_server_log_restore_event(1, pc, 2);
    deferred_exception_longjmp(2, pc);
}

int psx_interrupt_delivery_needed(CPUState* ctx) {
    if (g_psx_guest_time_frozen) return 0;
    if (q.deferred_pending) return ++st.need_deferred, 1;
    if (pending_lines() == 0) return ++st.skip_nothing, 0;
    if ((ctx->cop0[kSr] & 0x401) != 0x401) return ++st.skip_disabled, 0;
    if (s.cooldown_until && psx_get_cycle_count() < s.cooldown_until) return ++st.skip_cooldown, 0;
    if (q.in_exception && (s.nest_depth > 1 || q.rfe_pending || s.escape_reason)) return ++st.skip_nested, 0;
    return ++st.need_irq, 1;
}

// Parked long jumps: the fiber scheduler performs them on the owner fiber.
int psx_exception_take_pending_longjmp(void) {
    if (!s.pending_longjmp || psx_fiber_current() != s.owner_fiber) return 0;
    const int code = s.pending_longjmp;
    s.pending_longjmp = 0;
    return code;
}

void psx_exception_perform_longjmp(int code) {
    shadow_escape_fixup(s.longjmp_epoch, s.frame_ctx ? s.frame_ctx->next_pc : 0);
    std::longjmp(*s.exc_jmpbuf, code);
}

// ================================================================================================
// 6. Accessors
// ================================================================================================

int psx_get_in_exception(void) { return q.in_exception; }
int psx_exception_nest_depth(void) { return s.nest_depth; }
int psx_deferred_switch_is_pending(void) { return q.deferred_pending; }
uint64_t psx_exception_setjmp_epoch(void) { return s.longjmp_epoch; }
uint32_t psx_last_irq_check_pc(void) { return q.last_check_pc; }
uint32_t psx_compiled_irq_resume_pc(void) { return s.compiled_resume_pc; }
uint64_t psx_last_irq_check_cycle(void) { return q.last_check_cycle; }
uint64_t psx_interrupt_total_checks(void) { return s.total_checks; }
uint32_t psx_interrupt_fast_maintenance(void) { return q.fast_maintenance; }
void psx_note_changethread_in_handler_switch(void) { s.changethread_in_handler = 1; }
uint16_t psx_interrupt_gate_code(void) { return s.gate; }
uint32_t psx_exception_escape_reason(void) { return s.escape_reason; }
void psx_exception_set_escape_reason(uint32_t reason) { s.escape_reason = reason; }
void psx_rfe_escape_clear(void) { q.rfe_pending = 0; }

void psx_irq_clear_resume_latches(void) {
    s.compiled_resume_pc = 0;
    q.last_check_pc = 0;
    q.last_check_cycle = ~0ull;
}

void psx_irq_arm_compiled_resume_pc(uint32_t pc) {
    if (!pc || (pc & 3)) return;
    s.compiled_resume_pc = pc;
    q.last_check_pc = pc;
}

uint32_t psx_irq_resume_context_snapshot_site(void) { return uint32_t(dirty_ram_pump_site()); }
uint32_t psx_irq_resume_context_snapshot_pc(void) { return dirty_ram_safe_resume_pc(); }

int psx_irq_resume_context_snapshot_safe_at(uint32_t pc) {
    const PsxModMachineHooks& mods = g_psx_mod_machine_hooks;
    if ((mods.function_entry_hook_running && mods.function_entry_hook_running()) || s.host_call_depth) return 0;
    const int site = dirty_ram_pump_site();
    if (site == 0) return 1;
    if (g_psx_dispatch_depth > 1 || pc == 0 || q.in_exception || g_call_unit_depth || (pc & 3)) return 0;
    if (dirty_ram_safe_resume_pc() == 0 || !eq29(dirty_ram_safe_resume_pc(), pc)) return 0;
    return (site >= 1 && site <= 4) || site == 6;
}

int psx_irq_resume_context_snapshot_safe(void) {
    return psx_irq_resume_context_snapshot_safe_at(dirty_ram_safe_resume_pc());
}

void psx_snapshot_host_call_begin(void) { ++s.host_call_depth; }
void psx_snapshot_host_call_end(void) {
    if (s.host_call_depth > 0) --s.host_call_depth;
}
void psx_snapshot_host_call_reset(void) { s.host_call_depth = 0; }
int psx_snapshot_host_call_depth(void) { return s.host_call_depth; }
void psx_snapshot_host_call_restore(int depth) { s.host_call_depth = depth; }

void psx_get_freeze_diag(uint64_t* total_checks, uint32_t* dispatch_count, int* in_exception,
                         uint64_t* cooldown_remaining, uint64_t* entries_total, uint64_t* reentry_blocks) {
    const uint64_t now = psx_get_cycle_count();
    if (total_checks) *total_checks = s.total_checks;
    if (dispatch_count) *dispatch_count = g_psx_frame_dispatch_count;
    if (in_exception) *in_exception = q.in_exception;
    if (cooldown_remaining) *cooldown_remaining = now < s.cooldown_until ? s.cooldown_until - now : 0;
    if (entries_total) *entries_total = s.entries_total;
    if (reentry_blocks) *reentry_blocks = st.reentry_depth + st.reentry_rfe + st.reentry_reason + st.reentry_iec;
}

void interrupts_log_last_vblank_irqctx(const char* label) {
    for (uint64_t back = 0; back < 4096 && back < g_irqctx_seq; ++back) {
        const PsxIrqCtxEntry& e = g_irqctx_ring[(g_irqctx_seq - 1 - back) & 4095];
        if (!e.vblank_pending) continue;
        std::fprintf(stderr,
                     "vessik: rb irqctx %s vb seq=%llu cyc=%llu restored=%u same_thr=%u reason=%u exit_pc=%08x "
                     "epc=%08x v0_exit=%08x v0_saved=%08x v1_exit=%08x v1_saved=%08x\n",
                     label ? label : "?", (unsigned long long)e.seq, (unsigned long long)e.cycle_entry, e.restored,
                     e.same_thread, e.escape_reason, e.exit_pc, e.epc, e.v0_exit, e.v0_entry, e.v1_exit, e.v1_entry);
        break;
    }
    std::fflush(stderr);
}

void psx_interrupt_delivery_diag(PsxInterruptDeliveryDiag* out) {
    if (!out) return;
    *out = st;
    out->skip_nothing += q.netplay_quiet;  // the netplay short path's delivery test found nothing
}

void psx_interrupt_check_path_diag(uint64_t* entries, uint64_t* fast_disabled, uint64_t* fast_nothing,
                                   uint64_t* checks, uint64_t* evaluations, uint64_t* deliveries) {
    if (entries) *entries = q.path_entries + q.in_place_quiet;
    if (fast_disabled) *fast_disabled = st.fast_disabled;
    if (fast_nothing) *fast_nothing = q.fast_nothing + q.in_place_quiet;
    if (checks) *checks = s.total_checks;
    if (evaluations) *evaluations = st.evaluations;
    if (deliveries) *deliveries = st.deliveries;
}

uint64_t psx_interrupt_check_at_calls(void) { return q.at_calls + q.in_place_quiet; }

void psx_interrupt_check_reset(void) {
    s = CheckState{};
    clear_quick_state();
    g_psx_frame_dispatch_count = 0;
    dirty_ram_safe_resume_set(0, 0);
}

void psx_interrupt_check_resync_after_restore(void) {
    g_psx_frame_dispatch_count = 0;
    clear_quick_state();
    s.nest_depth = 0;
    s.changethread_in_handler = 0;
    s.cooldown_until = 0;
    s.deferred_source = s.deferred_target = 0;
    dirty_ram_safe_resume_set(0, 0);
    s.exception_epc = 0;
    s.escape_reason = 0;
    s.pending_longjmp = 0;
    s.compiled_resume_pc = 0;
    s.total_checks = 0;
    ls_suppress_reset();
}

void psx_interrupt_check_netplay_short_path_set(int on) { g_psx_irq_netplay_short_path = on != 0; }
uint64_t psx_interrupt_check_netplay_short_path_taken(void) { return q.netplay_quiet; }

void psx_interrupt_check_env_reset(void) {
    s_defer_switch = -1;
    s_clear_resume_latch = -1;
    s_same_thread_mode = -2;
}

uint64_t psx_interrupt_cooldown_until(void) { return s.cooldown_until; }
void psx_interrupt_set_cooldown_until(uint64_t cycle) { s.cooldown_until = cycle; }
void psx_deferred_switch_get(int* pending, uint32_t* source, uint32_t* target) {
    if (pending) *pending = q.deferred_pending;
    if (source) *source = s.deferred_source;
    if (target) *target = s.deferred_target;
}
void psx_deferred_switch_set(int pending, uint32_t source, uint32_t target) {
    q.deferred_pending = pending;
    s.deferred_source = source;
    s.deferred_target = target;
}

}  // extern "C"
