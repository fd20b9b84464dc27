// Interrupt delivery into a guest handler, its return by RFE, cool-downs, BEV and the sentinel.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t kResume = 0x80010008;
constexpr uint32_t kHandlerResumed = 0xB10C;

bool g_ack = true;

// The kernel's handler, reduced to what matters here: note EPC, clobber v0, acknowledge VBlank
// through I_STAT, return by RFE in the delay slot of jr k0.
void guest_handler(CPUState* ctx) {
    g_trace.push_back(ctx->cop0[PSX_COP0_EPC]);
    ctx->gpr[2] = 0xDEAD;
    if (g_ack) ctx->write_word(0x1F801070, ~1u);
    const uint32_t sr = ctx->cop0[PSX_COP0_SR];
    ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xF);
    psx_rfe_mark_escape();
    ctx->next_pc = ctx->cop0[PSX_COP0_EPC];
}

// An interrupted block: sets v0, reaches its end check, and notes that it resumed.
void interrupted_block(CPUState* ctx) {
    ctx->gpr[2] = 0x1234;
    psx_check_interrupts_at(ctx, kResume);
    g_trace.push_back(kHandlerResumed);
    g_trace.push_back(ctx->gpr[2]);
    ctx->next_pc = 0;
}

class InterruptTest : public ExecCoreTest {
protected:
    void SetUp() override {
        ExecCoreTest::SetUp();
        g_ack = true;
        // The kernel's RAM vector stub: lui k0, 0x8001 ; addiu k0, k0, 0x0100 ; jr k0 ; nop
        poke(0x80, 0x3C1A8001);
        poke(0x84, 0x275A0100);
        poke(0x88, 0x03400008);
        set_handler(kKeyRam10100, guest_handler);
        set_handler(kKeyRom00180, guest_handler);
        set_handler(kKeyRam10000, interrupted_block);
        g_cpu.write_word(0x1F801074, 1);  // I_MASK: VBlank
        g_cpu.cop0[PSX_COP0_SR] = 0x401;
    }
};

TEST_F(InterruptTest, VBlankIsDeliveredIntoTheHandlerAndRfeResumesTheInterruptedPc) {
    PsxInterruptDeliveryDiag before, after;
    psx_interrupt_delivery_diag(&before);
    psx_irq_raise(0, 0);
    psx_dispatch_impl(&g_cpu, 0x80010000, 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kResume, kHandlerResumed, 0x1234}))
        << "EPC is the resume PC, the block resumes with its registers";
    EXPECT_EQ(i_stat & 1, 0u);
    EXPECT_EQ(g_cpu.cop0[PSX_COP0_SR] & 0x3F, 0x01u) << "the SR mode stack is popped again";
    EXPECT_EQ(g_cpu.cop0[PSX_COP0_CAUSE] & 0x7C, 0u) << "exception code 0: interrupt";
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(psx_exception_nest_depth(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
    EXPECT_EQ(psx_interrupt_gate_code(), 0x100);
    psx_interrupt_delivery_diag(&after);
    EXPECT_EQ(after.vblank_deliveries - before.vblank_deliveries, 1u);
    EXPECT_EQ(after.exits - before.exits, 1u);
    EXPECT_EQ(g_irqctx_ring[(g_irqctx_seq - 1) & 4095].exit_pc, kResume);
}

// The handler's RFE escape is taken right after the dispatch that marked it: the handler's nested
// loop dispatches nothing more (not the resume PC it left as the next PC), and the armed trace sees
// exactly the interrupted block and the handler.
TEST_F(InterruptTest, TheRfeEscapeIsTakenRightAfterTheHandlersDispatch) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");  // a missed escape reaches the resume PC: shown, not halted
    psx_traps_env_reset();
    arm_trace_of_every_dispatch();
    psx_irq_raise(0, 0);
    psx_dispatch_impl(&g_cpu, 0x80010000, 0);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kResume, kHandlerResumed, 0x1234}));
    EXPECT_EQ(traced_dispatch_pcs(), (std::vector<uint32_t>{0x80010000, 0x80010100}));
    EXPECT_EQ(psx_get_in_exception(), 0);
    EXPECT_EQ(g_psx_dispatch_depth, 0);
}

// The handler clobbers v0; whether the interrupted block sees its own value again is the
// same-thread restore decision, by mode and by whether a current thread is known.
TEST_F(InterruptTest, TheRestoreModeDecidesWhetherTheInterruptedRegistersComeBack) {
    struct Case {
        const char* mode;
        bool with_thread;
        uint32_t v0_after;
    };
    const Case cases[] = {
        {"0", false, 0xDEAD}, {"1", false, 0x1234}, {"2", false, 0xDEAD}, {"3", false, 0xDEAD},
        {"", false, 0x1234},  {"7", false, 0x1234}, {"0", true, 0xDEAD},  {"2", true, 0x1234},
        {"3", true, 0x1234},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("mode \"") + c.mode + (c.with_thread ? "\" with a thread" : "\""));
        set_switch("PSX_SAME_THREAD_RESTORE", c.mode);
        psx_interrupt_check_env_reset();
        psx_interrupt_check_reset();
        poke(0x108, c.with_thread ? 0x200 : 0);
        poke(0x200, 0x1000);  // the current thread's TCB
        g_trace.clear();
        psx_irq_raise(0, 0);
        psx_dispatch_impl(&g_cpu, 0x80010000, 0);
        ASSERT_EQ(g_trace.size(), 3u);
        EXPECT_EQ(g_trace[2], c.v0_after);
    }
    set_switch("PSX_SAME_THREAD_RESTORE", nullptr);
    psx_interrupt_check_env_reset();
}

TEST_F(InterruptTest, CoolDownsFollowWhatTheHandlerAcknowledged) {
    struct Case {
        bool ack;
        uint64_t cooldown;
    };
    for (const Case c : {Case{false, 0x2000}, Case{true, 0x80}}) {
        SCOPED_TRACE(c.cooldown);
        g_trace.clear();
        g_ack = c.ack;
        psx_interrupt_check_reset();
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(&g_cpu, kResume);
        ASSERT_EQ(g_trace.size(), 1u);
        psx_irq_raise(0, 0);
        psx_advance_cycles(uint32_t(c.cooldown - 1));
        psx_check_interrupts_at(&g_cpu, kResume);
        EXPECT_EQ(g_trace.size(), 1u) << "not delivered again inside the cool-down";
        EXPECT_EQ(psx_interrupt_gate_code(), 0x202);
        psx_advance_cycles(1);
        psx_check_interrupts_at(&g_cpu, kResume);
        EXPECT_EQ(g_trace.size(), 2u);
        g_cpu.write_word(0x1F801070, 0);
    }
}

TEST_F(InterruptTest, DisabledInterruptsTakeTheFastPath) {
    for (uint32_t sr : {0x400u, 0x001u}) {
        g_cpu.cop0[PSX_COP0_SR] = sr;
        psx_irq_raise(0, 0);
        const uint32_t fast = psx_interrupt_fast_maintenance();
        const uint64_t checks = psx_interrupt_total_checks();
        for (int i = 0; i < 100; ++i) psx_check_interrupts_at(&g_cpu, kResume);
        EXPECT_TRUE(g_trace.empty()) << std::hex << sr;
        EXPECT_EQ(psx_interrupt_fast_maintenance() - fast, 100u);
        EXPECT_EQ(psx_interrupt_total_checks(), checks) << "no full-path check";
    }
}

// A resume at the PC just checked in the same cycle skips the check but still counts as a timed
// check call.
TEST_F(InterruptTest, ADispatchEntryCheckRepeatedInTheSameCycleIsSkippedButCounted) {
    const uint64_t at0 = g_psx_irq_quick.at_calls;
    psx_check_interrupts_dispatch_entry(&g_cpu, kResume);
    EXPECT_EQ(g_psx_irq_quick.at_calls - at0, 1u);
    g_psx_irq_quick.last_check_pc = kResume;  // as a full check at this PC leaves it
    g_psx_irq_quick.last_check_cycle = psx_get_cycle_count();
    const uint64_t checks = psx_interrupt_total_checks(), entries = g_psx_irq_quick.path_entries;
    psx_check_interrupts_dispatch_entry(&g_cpu, kResume);
    EXPECT_EQ(psx_interrupt_total_checks(), checks) << "skipped";
    EXPECT_EQ(g_psx_irq_quick.path_entries, entries) << "skipped";
    EXPECT_EQ(g_psx_irq_quick.at_calls - at0, 2u);
}

// With nothing pending the check leaves an open cycle batch alone, unless folding it would reach
// the service deadline: then it folds and the devices are serviced as before.
TEST_F(InterruptTest, NothingPendingKeepsTheBatchOpenUnlessItsFoldIsDue) {
    struct Case {
        uint64_t deadline_ahead;
        bool folds;
    };
    for (const Case k : {Case{1000, false}, Case{5, true}}) {
        psx_cycles_flush_batch();
        g_psx_cyc_batch_limit = 0;
        psx_next_service_cycle = psx_cycle_count + 1000;
        psx_cyc_charge(10);
        ASSERT_EQ(g_psx_cyc_batch, 10u);
        psx_next_service_cycle = psx_cycle_count + k.deadline_ahead;
        const uint64_t clock = psx_get_cycle_count();
        const uint64_t services = psx_hr_service_requests[0];
        uint64_t nothing_before = 0, nothing_after = 0;
        psx_interrupt_check_path_diag(nullptr, nullptr, &nothing_before, nullptr, nullptr, nullptr);
        psx_check_interrupts(&g_cpu);
        psx_interrupt_check_path_diag(nullptr, nullptr, &nothing_after, nullptr, nullptr, nullptr);
        EXPECT_EQ(nothing_after - nothing_before, 1u) << k.deadline_ahead;
        EXPECT_EQ(psx_get_cycle_count(), clock) << k.deadline_ahead;
        EXPECT_EQ(g_psx_cyc_batch, k.folds ? 0u : 10u) << k.deadline_ahead;
        EXPECT_EQ(psx_hr_service_requests[0] - services, k.folds ? 1u : 0u) << k.deadline_ahead;
        EXPECT_TRUE(g_trace.empty());
    }
}

TEST_F(InterruptTest, WithBevSetTheHandlerStartsAtTheRomVector) {
    g_cpu.cop0[PSX_COP0_SR] = 0x401 | (1u << 22);
    set_handler(kKeyRam10100, [](CPUState*) { FAIL() << "the RAM vector ran"; });
    psx_irq_raise(0, 0);
    psx_check_interrupts_at(&g_cpu, kResume);
    EXPECT_EQ(g_trace, std::vector<uint32_t>{kResume});
}

TEST_F(InterruptTest, WithoutAResumePcTheSentinelIsTheEpcAndTheRunResumesAtTheTopLevel) {
    poke(0x48, 0xFFFFFFFF);
    set_handler(kKeyRam10000, [](CPUState* ctx) {
        psx_check_interrupts(ctx);  // no resume PC known
        ctx->next_pc = 0;
    });
    // The top-level resume finds no PC and dispatches 0, where this RAM holds j 0x80010600.
    poke(0x0, 0x08004180);
    set_handler(kKeyRam10600, [](CPUState*) { psx_request_return_to_lobby(); });
    psx_irq_raise(0, 0);
    g_cpu.next_pc = 0x80010000;
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 4);
    psx_clear_return_to_lobby();
    EXPECT_EQ(g_trace, std::vector<uint32_t>{0x80000048});
    EXPECT_EQ(peek_word(0x48), 0u) << "a no-op is stored at the sentinel";
}

// Interpreted code publishes where it resumes; the handler runs without that latch, which comes back
// after the return.
TEST_F(InterruptTest, TheInterpretersResumeLatchIsTheEpcAndIsClearedForTheHandler) {
    set_handler(kKeyRam10100, [](CPUState* ctx) {
        g_trace.push_back(dirty_ram_safe_resume_pc());
        guest_handler(ctx);
    });
    dirty_ram_safe_resume_set(kResume, kPumpBlockBoundary);
    psx_irq_raise(0, 0);
    psx_check_interrupts(&g_cpu);
    dirty_ram_safe_resume_set(0, 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{0, kResume})) << "cleared in the handler; EPC = the latch";
    g_trace.clear();
    dirty_ram_safe_resume_set(kResume, kPumpBlockBoundary);
    psx_irq_raise(0, 0);
    psx_advance_cycles(0x80);
    psx_check_interrupts(&g_cpu);
    EXPECT_EQ(dirty_ram_safe_resume_pc(), kResume) << "put back after the return";
    EXPECT_EQ(dirty_ram_pump_site(), kPumpBlockBoundary);
    dirty_ram_safe_resume_set(0, 0);
}

TEST_F(InterruptTest, DeliveryPredictionFollowsTheGate) {
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 0);
    psx_irq_raise(0, 0);
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 1);
    g_cpu.cop0[PSX_COP0_SR] = 0x400;
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 0);
}

}  // namespace

// The inline form that generated code and the interpreter call must act exactly as the check: the
// same deliveries, gates and counters, whatever is pending, and including the maintenance tick.
// Every case starts with cycles in the batch: a check that is not quiet folds them into the clock
// (and serves the devices past the deadline), so an inline form that forgets any condition of the
// quiet outcome leaves the batch, the clock or the last check PC different after the first check.
TEST_F(InterruptTest, TheInlineCheckActsAsTheCheck) {
    struct Case {
        const char* what;
        uint32_t sr;
        bool vblank;
        uint32_t cause_sw;  // software interrupt bits in Cause
        bool frozen;
        bool quiet;  // the inline form does it all in place
        void (*setup)() = nullptr;
    };
    const Case cases[] = {
        {"nothing pending", 0x401, false, 0, false, true},
        {"VBlank pending and enabled", 0x401, true, 0, false, false},
        {"VBlank pending, interrupts disabled", 0x400, true, 0, false, false},
        {"software interrupt enabled", 0x701, false, 0x100, false, false},
        {"guest time frozen", 0x401, true, 0, true, false},
        {"batch past the service deadline", 0x401, false, 0, false, false,
         [] { psx_next_service_cycle = psx_cycle_count + 5; }},
        {"save-state request pending", 0x401, false, 0, false, false, [] { g_psx_savestate_pending = 1; }},
        {"netplay session", 0x401, false, 0, false, false, [] { g_psx_netplay_session_active = 1; }},
        {"idle skip switched on", 0x401, false, 0, false, false, [] { g_idle_skip_enabled = 1; }},
        {"deferred thread switch", 0x401, false, 0, false, false, [] { psx_deferred_switch_set(1, 0, 0); }},
    };
    ASSERT_EQ(psx_idle_skip_is_enabled(), 0);  // resolves the switch, which the inline form reads
    const int idle_skip = g_idle_skip_enabled;
    using Check = void (*)(CPUState*, uint32_t);
    // The third form is generated code's: one view kept over all the checks of a case, as a loop
    // of generated code that calls nothing else keeps it.
    static PsxGenView view;
    const Check forms[3] = {psx_check_interrupts_at,
                            [](CPUState* ctx, uint32_t pc) { psx_check_interrupts_at_inline(ctx, pc); },
                            [](CPUState* ctx, uint32_t pc) { psx_check_interrupts_at_gen(ctx, view, pc); }};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        struct Seen {
            std::vector<uint32_t> trace;
            uint64_t entries, fast_nothing, checks, quick_at_calls, clock;
            uint32_t fast, batch, last_pc;
            uint16_t gate;
        } seen[3];
        for (int form = 0; form < 3; ++form) {
            view = PsxGenView{};
            psx_interrupt_check_reset();
            g_cpu.write_word(0x1F801070, 0);
            g_trace.clear();
            g_cpu.cop0[PSX_COP0_SR] = c.sr;
            g_cpu.cop0[PSX_COP0_CAUSE] = c.cause_sw;
            if (c.vblank) psx_irq_raise(0, 0);
            psx_cycles_flush_batch();
            psx_next_service_cycle = psx_cycle_count + 100000;
            g_psx_cyc_batch = 10;
            if (c.setup) c.setup();
            g_psx_guest_time_frozen = c.frozen;
            EXPECT_EQ(psx_check_interrupts_quiet(&g_cpu), c.quiet);
            uint64_t entries0, nothing0, entries1, nothing1;
            psx_interrupt_check_path_diag(&entries0, nullptr, &nothing0, nullptr, nullptr, nullptr);
            const uint64_t checks0 = psx_interrupt_total_checks(), at0 = g_psx_irq_quick.at_calls;
            const uint64_t clock0 = psx_cycle_count;
            // The first check, seen on its own (the maintenance tick below folds the batch anyway).
            forms[form](&g_cpu, kResume);
            const uint64_t clock = psx_cycle_count - clock0;
            const uint32_t batch = g_psx_cyc_batch, last_pc = psx_last_irq_check_pc();
            // Enough checks to cross one maintenance tick of the fast paths.
            for (int i = 1; i < 0x4001; ++i) forms[form](&g_cpu, kResume);
            g_psx_guest_time_frozen = 0;
            psx_interrupt_check_path_diag(&entries1, nullptr, &nothing1, nullptr, nullptr, nullptr);
            seen[form] = {g_trace, entries1 - entries0, nothing1 - nothing0, psx_interrupt_total_checks() - checks0,
                          g_psx_irq_quick.at_calls - at0, clock, psx_interrupt_fast_maintenance(), batch, last_pc,
                          psx_interrupt_gate_code()};
            g_psx_savestate_pending = 0;
            g_psx_netplay_session_active = 0;
            g_idle_skip_enabled = idle_skip;
            g_psx_cyc_batch = 0;
        }
        for (int f = 1; f < 3; ++f) {
            SCOPED_TRACE(f);
            EXPECT_EQ(seen[0].trace, seen[f].trace);
            EXPECT_EQ(seen[0].entries, seen[f].entries);
            EXPECT_EQ(seen[0].fast_nothing, seen[f].fast_nothing);
            EXPECT_EQ(seen[0].checks, seen[f].checks);
            EXPECT_EQ(seen[0].quick_at_calls, 0x4001u);
            EXPECT_EQ(seen[f].quick_at_calls, 0x4001u);
            EXPECT_EQ(seen[0].fast, seen[f].fast);
            EXPECT_EQ(seen[0].gate, seen[f].gate);
            EXPECT_EQ(seen[0].batch, seen[f].batch) << "after the first check: the batch stays open only when quiet";
            EXPECT_EQ(seen[0].clock, seen[f].clock);
            EXPECT_EQ(seen[0].last_pc, seen[f].last_pc);
        }
    }
    psx_interrupt_check_reset();
    g_cpu.cop0[PSX_COP0_CAUSE] = 0;
}
