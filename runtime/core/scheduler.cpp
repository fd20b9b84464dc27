// scheduler.cpp — the run loop, its escapes, TCB context save/restore and ChangeThread in both modes.
//
// Sections: 1 state, 2 TCB access, 3 run loop and escapes, 4 ChangeThread (HLE, fiber, in handler),
// 5 fibers.
//
// Long jumps to s_sched_jmpbuf come only from the fiber that runs the loop (the HLE scheduler's
// switches and every escape); the fiber scheduler switches fibers instead and never jumps here.
#include "runtime/core/scheduler.h"
#include "runtime/config/env/env_record.h"
#include "runtime/core/sr_mode_stack.h"

#include <csetjmp>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/bios_active.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/native_slots.h"
#include "runtime/core/netplay_slots.h"
#include "runtime/core/psx_fiber.h"
#include "runtime/core/traps.h"
#include "runtime/debug/debug_hooks.h"
#include "runtime/mods/mod_runtime_hooks.h"

// ================================================================================================
// 1. State
// ================================================================================================

extern "C" {
// Runs guest code from one outer loop and turns a thread switch into either a long jump back to
// that loop or a switch of host fibers. An escape is first written to g_sched_escape; the jump
// then drops the host frames, and the loop reads the record to choose the next PC. In both modes
// the registers travel through the TCBs in guest RAM, so a switch saves the caller before it
// changes the current TCB pointer. psx_scheduler_run must have set s_run_ctx and the running flag
// before anything may escape.
PsxSchedEscape g_sched_escape;
PsxSchedEscapeRingEntry g_sched_escape_ring[256];
uint64_t g_sched_escape_seq;
PsxThreadCtxRingEntry g_thread_ctx_ring[256];
uint64_t g_thread_ctx_ring_seq;
}

namespace {

constexpr uint32_t kSr = PSX_COP0_SR, kCause = PSX_COP0_CAUSE, kEpc = PSX_COP0_EPC;
constexpr uint32_t kSentinel = kPsxExceptionSentinel;
constexpr int kFiberSlots = 32;

// Valid only while run_loop's frame is alive, which g_in_scheduler_run tracks: the flag is cleared
// on the loop's exits, and jump_to_loop checks it first.
std::jmp_buf s_sched_jmpbuf;
int g_in_scheduler_run;
int g_sched_resume_armed;
int g_sched_top_level_resume;
// One-shot request set by the two state-restore entries, not by an RFE resume. The loop clears it
// when it takes the next resume and then checks for interrupts before the first dispatch.
int g_sched_restore_edge_check;
// The thread that last switched away in HLE mode. If the target's code returns to the loop, that
// thread becomes current again, once.
uint32_t g_sched_return_tcb;
int g_return_to_lobby_req;
CPUState* s_run_ctx;

// The host side of one guest thread in fiber mode. return_fiber and return_tcb name whoever last
// switched to it, so its entry function has somewhere to go when the guest code returns.
// owns_fiber is 0 for the main fiber, which keeps it from being destroyed. finished marks a stack
// that must not be entered again, so the next switch to that TCB builds a new fiber.
struct FiberSlot {
    uint32_t tcb;
    void* fiber;
    void* return_fiber;
    uint32_t return_tcb;
    CPUState* ctx;
    uint32_t in_use;
    uint32_t owns_fiber;
    uint32_t finished;
};
FiberSlot s_host_threads[kFiberSlots];
void* s_main_fiber;

// -1 means not yet decided. The first query fixes the mode until the next boot reset, so a switch
// of default after that query has no effect before then.
int s_mode = -1;
int s_hle_sched_default = 1;
int s_fiber_kb = -1;

struct ChangeThreadInHandlerStats {
    uint32_t switches, same_thread, not_taken, first_target, first_epc, first_frame;
};
ChangeThreadInHandlerStats s_cth;

inline void saturating_inc(uint32_t& v) {
    if (v != 0xFFFFFFFFu) ++v;
}

// The sentinel marks an exception return and is no guest address. Both callers in the save and
// restore paths test for it before they touch a register or a TCB word.
[[noreturn]] void sentinel_halt(uint32_t tcb, const char* where) {
    trap_crash_fmt(160, "fatal: exception sentinel 0x%08X persisted in TCB 0x%08X resume PC (%s)", kSentinel, tcb, where);
}

void record_escape(uint32_t kind, uint32_t a, uint32_t b, uint32_t pc) {
    const CPUState* ctx = s_run_ctx;
    // The low eight bits of the count pick the slot, so the record with count 256 overwrites slot
    // 0. The full count stays in g_sched_escape_seq, while the entry keeps its low 32 bits.
    PsxSchedEscapeRingEntry& e = g_sched_escape_ring[g_sched_escape_seq & 0xFF];
    e = PsxSchedEscapeRingEntry{uint32_t(g_sched_escape_seq), uint32_t(s_frame_count), kind, a, b, pc,
                                ctx ? ctx->next_pc : 0, ctx ? ctx->gpr[31] : 0, ctx ? ctx->gpr[29] : 0};
    ++g_sched_escape_seq;
}

void record_thread_ctx(const CPUState* ctx, uint8_t kind, uint32_t tcb, uint32_t resume) {
    PsxThreadCtxRingEntry& e = g_thread_ctx_ring[g_thread_ctx_ring_seq & 0xFF];
    e = PsxThreadCtxRingEntry{uint32_t(g_thread_ctx_ring_seq), uint32_t(s_frame_count), kind, tcb, resume,
                              ctx->gpr[29], ctx->gpr[31], ctx->cop0[kSr], ctx->cop0[kEpc]};
    ++g_thread_ctx_ring_seq;
}

[[noreturn]] void jump_to_loop() {
    // A long jump to a setjmp whose function has already returned is undefined, so this stops
    // instead.
    if (!g_in_scheduler_run) trap_crash("scheduler: escape outside the run loop");
    // The loop runs on the main thread's own stack (its fiber once the fiber scheduler converted it);
    // a long jump from a guest-thread fiber would land on another stack.
    if (s_main_fiber && psx_fiber_current() != s_main_fiber)
        trap_crash("scheduler: escape from a guest-thread fiber cannot reach the run loop");
    std::longjmp(s_sched_jmpbuf, 1);
}

uint32_t fiber_stack_kb() {
    if (s_fiber_kb < 0) {
        const EnvInt& v = vessik_env_record().core.fiber_stack_kb;
        const int kb = v.ok ? static_cast<int>(v.value) : 1024;  // atoi's reading
        // Small values are raised to a floor: a setting of 64 gives 256, which create_thread_fiber
        // turns into 262144 bytes.
        s_fiber_kb = kb < 256 ? 256 : kb;
    }
    return uint32_t(s_fiber_kb);
}

}  // namespace

// ================================================================================================
// 2. TCB access
// ================================================================================================

extern "C" {

uint32_t psx_sched_current_tcb(CPUState* ctx) {
    // Two steps: the word at 0x108 points to a word that holds the TCB address. While the kernel
    // has not set the pointer up, the result is 0 and the setter below writes nothing.
    const uint32_t proc = ctx->read_word(0x108);
    return proc ? ctx->read_word(proc) : 0;
}

void psx_sched_set_current_tcb(CPUState* ctx, uint32_t tcb) {
    if (const uint32_t proc = ctx->read_word(0x108)) ctx->write_word(proc, tcb);
}

int psx_sched_tcb_valid(CPUState* ctx, uint32_t tcb) {
    const uint32_t base = ctx->read_word(0x110), size = ctx->read_word(0x114);
    // The subtraction is unsigned, so an address below the array wraps to a huge offset and fails
    // the range test. With four TCBs (size 0x300), base + 0xC0 passes, base + 0xC4 fails the
    // remainder test and base + 0x300 fails the range test.
    const uint32_t off = tcb - base;
    return base && size && off < size && off % PSX_TCB_SIZE == 0;
}

int psx_is_dispatchable(uint32_t pc) { return pc != 0 && pc != kSentinel; }

void psx_save_context_to_tcb(CPUState* ctx, uint32_t t, uint32_t resume_pc) {
    if (resume_pc == kSentinel) sentinel_halt(t, "save_context_to_tcb");
    // r0 is constant zero. r26 (k0) is skipped here and in the restore, which loads it with the
    // resume PC instead.
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->write_word(t + PSX_TCB_GPR_BASE + 4 * n, ctx->gpr[n]);
    ctx->write_word(t + PSX_TCB_RESUME_PC, resume_pc);
    ctx->write_word(t + PSX_TCB_HI, ctx->hi);
    ctx->write_word(t + PSX_TCB_LO, ctx->lo);
    // Stored as exception entry would leave it, so that the pop in the restore gives the original
    // back: 0x401 is stored as 0x404 and comes back as 0x401.
    ctx->write_word(t + PSX_TCB_SR, psx_sr_push_mode(ctx->cop0[kSr]));
    ctx->write_word(t + PSX_TCB_CAUSE, ctx->cop0[kCause]);
    record_thread_ctx(ctx, 0, t, resume_pc);
    debug_server_log_thread_event(0, ctx, t, 0, resume_pc);
}

// Loads the registers of t into ctx and returns its resume PC. It changes neither next_pc nor the
// current TCB pointer; both are the caller's work.
uint32_t psx_restore_context_from_tcb(CPUState* ctx, uint32_t t) {
    const uint32_t resume = ctx->read_word(t + PSX_TCB_RESUME_PC);
    if (resume == kSentinel) sentinel_halt(t, "restore_context_from_tcb");
    for (uint32_t n = 1; n < 32; ++n)
        if (n != 26) ctx->gpr[n] = ctx->read_word(t + PSX_TCB_GPR_BASE + 4 * n);
    ctx->hi = ctx->read_word(t + PSX_TCB_HI);
    ctx->lo = ctx->read_word(t + PSX_TCB_LO);
    ctx->cop0[kSr] = psx_sr_pop_mode(ctx->read_word(t + PSX_TCB_SR));
    ctx->cop0[kCause] = ctx->read_word(t + PSX_TCB_CAUSE);
    // Must follow the load of Cause, because the stored value carries the interrupt state of the
    // time of the save.
    psx_irq_refresh_cause_ip2();
    ctx->gpr[26] = resume;  // the BIOS returns from an exception through k0
    record_thread_ctx(ctx, 1, t, resume);
    debug_server_log_thread_event(1, ctx, t, 0, resume);
    return resume;
}

void psx_sched_save_context(CPUState* ctx, uint32_t tcb, uint32_t pc) { psx_save_context_to_tcb(ctx, tcb, pc); }

// Saves the current thread as if a critical-section call had gone through the kernel, then edits
// the stored copy; the live registers stay as they are. Without bus callbacks or a valid current
// TCB it does nothing.
void psx_save_critical_context(CPUState* ctx, uint32_t resume_pc, int mode) {
    if (!ctx->read_word || !ctx->write_word) return;
    const uint32_t t = psx_sched_current_tcb(ctx);
    if (!psx_sched_tcb_valid(ctx, t)) return;
    psx_save_context_to_tcb(ctx, t, resume_pc);
    uint32_t sr = ctx->read_word(t + PSX_TCB_SR);
    if (mode == 1) {
        // The stored SR is already pushed, so bit 2 is what becomes the current interrupt enable
        // after the pop, and bit 10 is the mask for the hardware interrupt line. A live 0x401 is
        // stored as 0x404, becomes 0 here and is restored with interrupts off; the other mode sets
        // both bits.
        sr &= ~0x404u;
        // Overwrites the v0 just saved, so it must come after the save. The thread reads 1 only if
        // both the enable and the mask bit were set before the call.
        ctx->write_word(t + PSX_TCB_GPR_BASE + 4 * 2, (ctx->cop0[kSr] & 0x401) == 0x401 ? 1 : 0);
    } else {
        sr |= 0x404;
    }
    ctx->write_word(t + PSX_TCB_SR, sr);
    // As if the BIOS's own exception handler had processed the call.
    ctx->write_word(t + PSX_TCB_CAUSE, (ctx->cop0[kCause] & 0x7FFFFF83) | 0x20);
}

// ================================================================================================
// 3. Run loop and escapes
// ================================================================================================

void psx_hle_scheduler_set_default(int flag) { s_hle_sched_default = flag != 0; }

int psx_hle_scheduler_enabled(void) {
    if (s_mode < 0) {
        s_mode = vessik_env_record().core.hle_scheduler.value_or(s_hle_sched_default != 0);
    }
    return s_mode;
}

}  // extern "C"

namespace {

// Whatever the abandoned host frames left behind; deferred cycles are dropped, not charged.
void clean_up_after_escape() {
    psx_snapshot_host_call_reset();
    const ModFunctionEntryContext zero{};
    if (g_psx_mod_machine_hooks.function_entry_context_restore)
        g_psx_mod_machine_hooks.function_entry_context_restore(&zero);
    if (g_psx_native_hooks.loader_shadow_scheduler_escape_fixup)
        g_psx_native_hooks.loader_shadow_scheduler_escape_fixup();
    g_psx_call_bail = 0;
    // The frames dropped by the long jump never run their own decrements, so the nesting counters
    // have to be zeroed here or they would stay raised.
    g_psx_dispatch_depth = 0;
    psx_in_device_service = 0;
    g_call_unit_depth = 0;
    if (g_psx_cyc_local_acc) {
        *g_psx_cyc_local_acc = 0;
        g_psx_cyc_local_acc = nullptr;
    }
    g_psx_cyc_bb_defer = 0;
    g_psx_cyc_batch = 0;
    g_psx_cyc_batch_limit = 0;
}

// The run loop: takes each escape, picks the next PC and dispatches it until the session ends.
// Only module state lives across the setjmp.
int run_loop() {
    for (;;) {
        // Armed again on each pass. The code after it reads s_run_ctx and g_sched_escape afresh,
        // because a local changed after setjmp has no defined value once the jump arrives.
        if (setjmp(s_sched_jmpbuf) != 0) clean_up_after_escape();
        CPUState* const ctx = s_run_ctx;
        const PsxSchedEscape esc = g_sched_escape;
        uint32_t pc;
        // Handled before any guest state is read. The kind itself is the return value, 3 or 4; the
        // bottom of the loop returns 0 when guest code simply runs out.
        if (esc.kind == PSX_SCHED_ESC_ENDED || esc.kind == PSX_SCHED_ESC_LOBBY) {
            g_in_scheduler_run = 0;
            return int(esc.kind);
        }
        if (esc.kind == PSX_SCHED_ESC_FATAL) {
            g_in_scheduler_run = 0;
            trap_crash("scheduler: structured FATAL escape");
        }
        // The registers in ctx are already the right ones here, so no TCB is read; a restore would
        // overwrite them. A resume with PC 0 falls through to the TCB path below.
        if (esc.kind == PSX_SCHED_ESC_RESUME && esc.pc) {
            g_sched_escape.kind = 0;
            pc = esc.pc;
            ctx->next_pc = pc;
            psx_irq_arm_compiled_resume_pc(pc);
            if (g_sched_restore_edge_check) {
                // Cleared before the call, so an escape out of the check would not repeat it on
                // the next pass.
                g_sched_restore_edge_check = 0;
                psx_check_interrupts_dispatch_entry(ctx, pc);
            }
        } else if (const uint32_t cur = psx_sched_current_tcb(ctx); psx_sched_tcb_valid(ctx, cur)) {
            // A switch lands here, and so does a plain start with a valid current TCB. The loop
            // does not look at the escape's own tcb field, so whoever requests a switch must have
            // changed the current TCB pointer first.
            pc = psx_restore_context_from_tcb(ctx, cur);
            if (!psx_is_dispatchable(pc))
                trap_crash_fmt(112, "scheduler: TCB 0x%08X has non-dispatchable resume PC 0x%08X", cur, pc);
            g_sched_escape.kind = 0;
            ctx->next_pc = pc;
        } else {
            g_sched_escape.kind = 0;
            // With no usable TCB, for example while the kernel's table words still read 0,
            // execution starts at next_pc with the registers as they are.
            pc = ctx->next_pc;
        }
        psx_dispatch(ctx, pc);

        // The guest's top-level code returned.
        const uint32_t ret = g_sched_return_tcb;
        // Example: A switches to B, so the return TCB is A and B is current. When B's code
        // returns, A becomes current and the next pass restores it from its TCB. Zeroing the
        // return TCB first keeps this from happening twice.
        if (psx_sched_tcb_valid(ctx, ret) && ret != psx_sched_current_tcb(ctx)) {
            g_sched_return_tcb = 0;
            psx_sched_set_current_tcb(ctx, ret);
            g_sched_escape.kind = PSX_SCHED_ESC_SWITCH;
            record_escape(1, ret, ret, 0);
            continue;  // the thread that switched away resumes
        }
        uint32_t recovered = 0;
        // A netplay hook may supply a PC to go on from; this is tried only when no thread is left
        // to return to, and a recovered PC of 0 counts as none.
        if (g_psx_netplay_hooks.rb_recover_null_pc && g_psx_netplay_hooks.rb_recover_null_pc(ctx, &recovered) &&
            recovered) {
            g_sched_escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME, 0, recovered};
            continue;
        }
        g_sched_escape.kind = PSX_SCHED_ESC_ENDED;
        g_in_scheduler_run = 0;
        return 0;
    }
}

}  // namespace

extern "C" {

int psx_scheduler_run(CPUState* ctx) {
    g_in_scheduler_run = 1;
    s_run_ctx = ctx;
    // An escape prepared by psx_scheduler_arm_resume has to survive until the loop reads it.
    // Otherwise a kind left over from the last session would steer the first pass.
    if (g_sched_resume_armed)
        g_sched_resume_armed = 0;  // keep the armed escape
    else
        g_sched_escape.kind = 0;
    return run_loop();
}

// For use inside the loop: it abandons the host frames and does not return. ctx must already hold
// the restored registers, since a resume takes them as they are.
void psx_scheduler_resume_at(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) trap_crash_fmt(96, "savestate restore: non-dispatchable resume PC 0x%08X", pc);
    g_sched_escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME, 0, pc};
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    jump_to_loop();
}

// The same preparation for use before psx_scheduler_run, which picks it up on entry. A PC that
// cannot be dispatched gives 0 and changes nothing.
int psx_scheduler_arm_resume(uint32_t pc) {
    if (!psx_is_dispatchable(pc)) return 0;
    g_sched_escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME, 0, pc};
    g_sched_top_level_resume = 1;
    g_sched_restore_edge_check = 1;
    psx_irq_arm_compiled_resume_pc(pc);
    g_sched_resume_armed = 1;
    return 1;
}

int psx_scheduler_can_resume_at(uint32_t pc) {
    // Limited to the HLE scheduler, where guest threads share the main stack; in fiber mode the
    // caller could be on a fiber that cannot reach the loop.
    return g_in_scheduler_run && psx_is_dispatchable(pc) && psx_hle_scheduler_enabled();
}

void psx_scheduler_rfe_resume(CPUState*, uint32_t pc, uint32_t tcb) {
    record_escape(2, tcb, 0, pc);
    g_sched_escape = PsxSchedEscape{PSX_SCHED_ESC_RESUME, 0, pc};
    jump_to_loop();
}

void psx_scheduler_escape(uint32_t kind, uint32_t tcb, uint32_t pc) {
    g_sched_escape = PsxSchedEscape{kind, tcb, pc};
    jump_to_loop();
}

int psx_scheduler_top_level_resume_active(void) { return g_sched_top_level_resume; }
void psx_scheduler_top_level_resume_clear(void) { g_sched_top_level_resume = 0; }
uint32_t psx_scheduler_return_tcb(void) { return g_sched_return_tcb; }
void psx_scheduler_set_return_tcb(uint32_t tcb) { g_sched_return_tcb = tcb; }
int psx_scheduler_in_run(void) { return g_in_scheduler_run; }

void psx_request_return_to_lobby(void) {
    // Set before the escape, which does not return. Outside the loop the flag is the whole
    // request, and the caller has to poll it.
    g_return_to_lobby_req = 1;
    if (g_in_scheduler_run) psx_scheduler_escape(PSX_SCHED_ESC_LOBBY, 0, 0);
}
int psx_return_to_lobby_requested(void) { return g_return_to_lobby_req; }
void psx_clear_return_to_lobby(void) { g_return_to_lobby_req = 0; }

}  // extern "C"

// ================================================================================================
// 4. ChangeThread
// ================================================================================================

namespace {

// Where a guest thread switch would happen: 1 (and the switch bails) while the native code's
// shadow comparison replays a candidate; never without the native library.
bool shadow_thread_switch_bail() {
    return g_psx_native_hooks.loader_shadow_native_thread_switch_bail &&
           g_psx_native_hooks.loader_shadow_native_thread_switch_bail();
}

FiberSlot* find_slot(uint32_t tcb) {
    for (FiberSlot& slot : s_host_threads)
        if (slot.in_use && slot.tcb == tcb) return &slot;
    return nullptr;
}

FiberSlot* take_free_slot() {
    for (FiberSlot& slot : s_host_threads)
        if (!slot.in_use) {
            // Cleared but not yet marked in use, so the caller must fill the slot before another
            // one is taken.
            slot = FiberSlot{};
            return &slot;
        }
    trap_crash("BIOS thread fiber table full");
}

int change_thread_hle(CPUState* ctx, uint32_t u, uint32_t target) {
    if (target == u) {
        ctx->next_pc = 0;
        return 0;
    }
    const uint32_t u_status = ctx->read_word(u + PSX_TCB_STATUS);
    // A thread whose TCB has been freed is still saved; in any other state its TCB is left alone.
    const bool u_saveable = u_status == PSX_TCB_STATUS_RUNNABLE || u_status == PSX_TCB_STATUS_FREE;
    if (ctx->read_word(target + PSX_TCB_STATUS) != PSX_TCB_STATUS_RUNNABLE) {
        // As the fiber scheduler does: keep the caller's live context in its TCB first, so that the
        // return through the current TCB goes back to the caller with its registers intact.
        if (u_saveable) psx_save_context_to_tcb(ctx, u, ctx->gpr[31]);
        return -1;
    }
    // Comes before the save and the pointer change, so a bailed switch leaves both TCBs untouched.
    if (shadow_thread_switch_bail()) return 1;
    // The resume PC is ra, so the thread later continues as if its call had just returned.
    if (u_saveable) psx_save_context_to_tcb(ctx, u, ctx->gpr[31]);
    psx_sched_set_current_tcb(ctx, target);
    g_sched_return_tcb = u;
    g_sched_escape = PsxSchedEscape{PSX_SCHED_ESC_SWITCH, target, 0};
    record_escape(1, u, target, 0);
    if (parity_trace_is_armed())
        parity_trace_record(3, ctx->next_pc, ctx->gpr[31], ctx->gpr[29], target, traps_parity_rw, ctx);
    debug_server_log_thread_event(2, ctx, u, target, 0);
    jump_to_loop();
}

void* create_thread_fiber(FiberSlot* slot) {
    void* fiber = psx_fiber_create(size_t(fiber_stack_kb()) * 1024, psx_thread_fiber_entry, slot);
    if (!fiber) trap_crash("psx_fiber_create failed for BIOS thread");
    return fiber;
}

// Switches host stacks instead of jumping to the loop. The caller stops inside psx_fiber_switch
// and goes on after it once some fiber switches back, so one call can span the run of other
// threads.
int change_thread_fiber(CPUState* ctx, uint32_t u, uint32_t target) {
    ds_note_thread_switch(u, target);
    if (target == u) {
        g_pc0_reason = 1;
        ctx->next_pc = 0;
        return 0;
    }
    if (shadow_thread_switch_bail()) return 1;
    if (!s_main_fiber && !(s_main_fiber = psx_fiber_convert_thread())) trap_crash("psx_fiber_convert_thread failed");
    void* const current = psx_fiber_current();

    FiberSlot* us = find_slot(u);
    // A known slot keeps its return fields when it is rewritten below, so the thread still knows
    // where to go when its code ends; a fresh slot starts with none.
    if (!us) us = take_free_slot();
    *us = FiberSlot{u, current, us->return_fiber, us->return_tcb, ctx, 1, current != s_main_fiber, 0};

    const uint32_t u_status = ctx->read_word(u + PSX_TCB_STATUS);
    bool u_runnable = false;
    if (u_status == PSX_TCB_STATUS_RUNNABLE || u_status == PSX_TCB_STATUS_FREE) {
        psx_save_context_to_tcb(ctx, u, ctx->gpr[31]);
        u_runnable = u_status == PSX_TCB_STATUS_RUNNABLE;
        // The TCB may be reused for a new thread. The mark makes a later switch to it start on a
        // new fiber rather than continue this old stack.
        if (u_status == PSX_TCB_STATUS_FREE) us->finished = 1;
    }
    if (ctx->read_word(target + PSX_TCB_STATUS) != PSX_TCB_STATUS_RUNNABLE) return -1;

    FiberSlot* ts = find_slot(target);
    if (!ts) {
        ts = take_free_slot();
        *ts = FiberSlot{target, nullptr, nullptr, 0, ctx, 1, 1, 0};
        ts->fiber = create_thread_fiber(ts);
    } else if (!ts->fiber || ts->finished) {
        // The running fiber is spared, since destroying it would remove the stack this code stands
        // on.
        if (ts->fiber && ts->owns_fiber && ts->fiber != current) psx_fiber_destroy(ts->fiber);
        *ts = FiberSlot{target, nullptr, nullptr, 0, ctx, 1, 1, 0};
        ts->fiber = create_thread_fiber(ts);
    }
    ts->return_tcb = u;
    ts->return_fiber = current;
    psx_sched_set_current_tcb(ctx, target);
    // All fibers share ctx, so the target's registers must be in place before its stack runs. A
    // new fiber loads them once more in psx_thread_fiber_entry.
    psx_restore_context_from_tcb(ctx, target);
    debug_server_log_thread_event(3, ctx, u, target, 0);
    psx_fiber_switch(ts->fiber);

    // Switched back to this thread.
    if (u_runnable && psx_sched_tcb_valid(ctx, u)) {
        psx_sched_set_current_tcb(ctx, u);
        psx_restore_context_from_tcb(ctx, u);
    }
    // Done after the restore and on this thread's own stack, because a long jump cannot cross from
    // one fiber's stack to another.
    if (const int code = psx_exception_take_pending_longjmp()) psx_exception_perform_longjmp(code);
    g_pc0_reason = 2;
    ctx->next_pc = 0;
    return 0;
}

// Switches without a jump: it rewrites the caller's TCB and the current TCB pointer, and the
// exception's own exit then restores the new thread. Only an HLE switch to another thread at
// nesting depth 1 qualifies; the rest is counted and returns -1 with no TCB changed.
int change_thread_in_handler(CPUState* ctx, uint32_t u, uint32_t target) {
    if (u == target || !psx_hle_scheduler_enabled() || psx_exception_nest_depth() != 1) {
        saturating_inc(u == target ? s_cth.same_thread : s_cth.not_taken);
        return -1;
    }
    if (shadow_thread_switch_bail()) return 1;
    if (s_cth.switches == 0) {
        s_cth.first_target = target;
        s_cth.first_epc = ctx->cop0[kEpc];
        s_cth.first_frame = uint32_t(s_frame_count);
    }
    saturating_inc(s_cth.switches);
    // Resumes one instruction past next_pc, not at ra as outside a handler: 0x80010000 gives
    // 0x80010004.
    psx_save_context_to_tcb(ctx, u, ctx->next_pc + 4);
    ctx->write_word(u + PSX_TCB_CAUSE, (ctx->cop0[kCause] & 0x7FFFFF83) | 0x20);
    // Gives the caller 1 in v0 when it resumes. It has to follow the save, which writes the live
    // v0 to the same word.
    ctx->write_word(u + PSX_TCB_GPR_BASE + 4 * 2, 1);
    psx_sched_set_current_tcb(ctx, target);
    psx_note_changethread_in_handler_switch();
    return -1;  // the return through the new current TCB leaves the exception frame
}

}  // namespace

extern "C" {

int psx_sched_change_thread(CPUState* ctx, uint32_t target) {
    const uint32_t u = psx_sched_current_tcb(ctx);
    // Checked once here, so the three variants can use both addresses without testing them again.
    if (!psx_sched_tcb_valid(ctx, u) || !psx_sched_tcb_valid(ctx, target)) {
        if (psx_get_in_exception()) saturating_inc(s_cth.not_taken);
        return -1;
    }
    if (psx_get_in_exception()) return change_thread_in_handler(ctx, u, target);
    return psx_hle_scheduler_enabled() ? change_thread_hle(ctx, u, target) : change_thread_fiber(ctx, u, target);
}

void psx_changethread_in_handler_stats(uint32_t out[6]) {
    out[0] = s_cth.switches;
    out[1] = s_cth.same_thread;
    // The order differs from the struct: the EPC comes before the target.
    out[2] = s_cth.not_taken;
    out[3] = s_cth.first_epc;
    out[4] = s_cth.first_target;
    out[5] = s_cth.first_frame;
}

// ================================================================================================
// 5. Fibers
// ================================================================================================

void psx_thread_fiber_entry(void* param) {
    FiberSlot* const slot = static_cast<FiberSlot*>(param);
    CPUState* const ctx = slot->ctx;
    psx_sched_set_current_tcb(ctx, slot->tcb);
    if (ctx->read_word(slot->tcb + PSX_TCB_RESUME_PC) == kSentinel) sentinel_halt(slot->tcb, "thread_fiber_entry dispatch");
    const uint32_t pc = psx_restore_context_from_tcb(ctx, slot->tcb);
    g_pc0_reason = 0;
    // A resume PC of 0 skips the dispatch, and the thread counts as finished at once.
    if (pc) psx_dispatch(ctx, pc);  // the thread's whole life runs inside this call
    // Set before the switch away, after which this stack is not meant to run again. The next
    // ChangeThread to this TCB destroys the fiber and creates another.
    slot->finished = 1;
    if (slot->return_fiber) {
        if (psx_sched_tcb_valid(ctx, slot->return_tcb)) {
            psx_sched_set_current_tcb(ctx, slot->return_tcb);
            psx_restore_context_from_tcb(ctx, slot->return_tcb);
        }
        // Happens even if the return TCB is no longer valid; ctx then keeps the registers the
        // ended thread left.
        psx_fiber_switch(slot->return_fiber);
    }
    trap_crash("BIOS thread fiber returned with no scheduler target");
}

void psx_scheduler_reset_for_boot(void) {
    for (FiberSlot& slot : s_host_threads) {
        // The running fiber is skipped because its stack is in use. s_main_fiber is kept, so the
        // host thread is not converted a second time.
        if (slot.in_use && slot.owns_fiber && slot.fiber && slot.fiber != psx_fiber_current()) psx_fiber_destroy(slot.fiber);
        slot = FiberSlot{};
    }
    g_sched_escape = PsxSchedEscape{};
    g_sched_resume_armed = 0;
    g_sched_top_level_resume = 0;
    g_sched_restore_edge_check = 0;
    g_sched_return_tcb = 0;
    g_return_to_lobby_req = 0;
    // Makes the next query read the environment record again; the default set by
    // psx_hle_scheduler_set_default stays.
    s_mode = -1;
    s_fiber_kb = -1;
    s_cth = ChangeThreadInHandlerStats{};
}

}  // extern "C"
