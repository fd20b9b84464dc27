// Interrupt gating of compiled overlay code's checks, and its cycle charge.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/native/bios_registry.h"
#include "runtime/native/overlay_irq_gate.h"
#include "runtime/native/overlay_shadow.h"
#include "tests/overlay/overlay_dispatch_tree.h"
#include "tests/support/switches.h"

namespace {

// The tests push interrupt checks through the check wrappers, through dispatched fixture functions
// and through a real delivery into a small guest handler, then read the counters in
// g_overlay_irq_gate to see which gate stopped a check. The gate state, the interrupt registers
// and the guest clock are globals, so the fixture zeroes or saves them in SetUp and puts the saved
// ones back in TearDown. Table tests call fresh() before a case, which runs that pair again and
// starts the case from clean counters. The last test measures the cycle charge as the advance of
// the same clock.
class OverlayIrqGate : public OverlayDispatchTree {
protected:
    // The base class comes first because it resets the dispatcher and zeroes the guest context.
    // fresh() reaches this override through the virtual call right after TearDown, so what is
    // saved here is again the state from before the test.
    void SetUp() override {
        OverlayDispatchTree::SetUp();
        saved_stat_ = i_stat;
        saved_mask_ = i_mask;
        i_stat = 0;
        i_mask = 0;
        // The clock is saved but not reset: tests add to it or compare differences, so its
        // starting value does not matter.
        saved_clock_ = psx_cycle_count;
        saved_deadline_ = psx_next_service_cycle;
        psx_next_service_cycle = ~0ull;  // no device service in these checks
        // No delivery cooling down: one an earlier test made a few cycles ago would hold these
        // tests' deliveries back.
        psx_interrupt_set_cooldown_until(0);
    }
    // Undoes SetUp in reverse: this class's globals first, then the base class with its dispatcher
    // reset and cache tree.
    void TearDown() override {
        i_stat = saved_stat_;
        i_mask = saved_mask_;
        psx_cycle_count = saved_clock_;
        psx_next_service_cycle = saved_deadline_;
        OverlayDispatchTree::TearDown();
    }
    // Checks that passed every gate so far (nothing was pending, so nothing was delivered).
    static uint64_t made() { return g_overlay_irq_gate.skip_nothing + g_overlay_irq_gate.skip_sr; }
    // Counts checks stopped by a gate. Checks skipped by unit deferral have their own counter,
    // skip_unit, and are in neither this sum nor made().
    static uint64_t gated() { return g_overlay_irq_gate.skip_gated; }

    uint32_t saved_stat_ = 0, saved_mask_ = 0;
    uint64_t saved_clock_ = 0, saved_deadline_ = 0;
};

// Same fixture under another name, so that the cycle charge tests form their own group in the test
// report.
class OverlayCycleCharge : public OverlayIrqGate {};

}  // namespace

// For each case, made plus gated equals the number of checks it runs, so a check that vanished
// without being counted would show up as well.
TEST_F(OverlayIrqGate, GatesInOrder) {
    struct Case {
        const char* what;
        std::function<void(CPUState&)> run;  // makes the checks
        uint64_t made, gated;
    } cases[] = {
        {"no gate: every check is made",
         [](CPUState& c) {
             // Both interrupt registers are zero after fresh(), so a check that gets past the
             // gates finds nothing to deliver and counts in made().
             for (int i = 0; i < 3; ++i) overlay_ci_wrapper(&c);
         },
         3, 0},
        {"suppressed with rate limit 0: none",
         [](CPUState& c) {
             overlay_loader_set_irq_suppress(1, 0);
             for (int i = 0; i < 3; ++i) overlay_ci_at_wrapper(&c, 0x80100000);
         },
         0, 3},
        {"rate limit 3: every third",
         [](CPUState& c) {
             // Nine checks at a limit of 3 let the third, sixth and ninth through: 3 made and 6
             // gated.
             overlay_loader_set_irq_suppress(1, 3);
             for (int i = 0; i < 9; ++i) overlay_ci_wrapper(&c);
         },
         3, 6},
        {"budget 1000: 500 cycles after an allowed check is too soon, 1000 is not",
         [](CPUState& c) {
             // The first check passes because none has been allowed since the reset. The one 500
             // cycles later is gated and must not restart the interval: the third is 1000 cycles
             // after the first but 500 after the second, and it passes.
             g_overlay_irq_gate.budget = 1000;
             overlay_ci_wrapper(&c);
             psx_cycle_count += 500;
             overlay_ci_wrapper(&c);
             psx_cycle_count += 500;
             overlay_ci_wrapper(&c);
         },
         2, 1},
        {"CD-ROM only: the CD-ROM line alone is not delivered, with VBlank it is",
         [](CPUState& c) {
             g_overlay_irq_gate.cdrom_only = 1;
             // The mask enables VBlank (bit 0) and CD-ROM (bit 2). With i_stat 0x4 the CD-ROM line
             // is pending alone and the check is gated; with 0x5 VBlank is pending too and the
             // check goes on to the SR test.
             i_mask = 0x5;
             i_stat = 0x4;
             overlay_ci_wrapper(&c);
             i_stat = 0x5;
             overlay_ci_wrapper(&c);  // passes the gates; SR has interrupts off, so nothing is taken
         },
         1, 1},
    };
    // fresh() also zeroes ctx_, so SR has interrupts off in each case. This is why made() adds
    // skip_sr, and why entered stays 0 even in the CD-ROM case, which has lines pending.
    for (const Case& c : cases) {
        fresh();
        c.run(ctx_);
        EXPECT_EQ(made(), c.made) << c.what;
        EXPECT_EQ(gated(), c.gated) << c.what;
        EXPECT_EQ(g_overlay_irq_gate.suppressed, c.gated) << c.what;
        EXPECT_EQ(g_overlay_irq_gate.entered, 0u) << c.what;
    }
}

// The same native function is entered in two ways, since the deferral depends on how it was
// entered: overlay_loader_call_native forms a call unit, overlay_loader_dispatch does not.
TEST_F(OverlayIrqGate, UnitDeferralSkipsChecksInsideACallFromInterpretedCode) {
    setup(fixture_fns());
    overlay_irq_gate_test_set_unit_defer(1);
    ctx_.gpr[4] = 0;
    ASSERT_EQ(overlay_loader_call_native(&ctx_, kIrqFn), 1) << "a call from interpreted code";
    EXPECT_EQ(g_overlay_irq_gate.skip_unit, 1u);
    EXPECT_EQ(made(), 0u);
    EXPECT_EQ(g_call_unit_depth, 0) << "restored after the call";
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kIrqFn), 1) << "a dispatch is no call";
    EXPECT_EQ(g_overlay_irq_gate.skip_unit, 1u);
    EXPECT_EQ(made(), 1u);

    // With deferral off the same call has its check made: made() goes from 1 to 2 while skip_unit
    // stays at 1.
    overlay_irq_gate_test_set_unit_defer(0);
    ASSERT_EQ(overlay_loader_call_native(&ctx_, kIrqFn), 1);
    EXPECT_EQ(g_overlay_irq_gate.skip_unit, 1u) << "deferral off";
    EXPECT_EQ(made(), 2u);
}

TEST_F(OverlayIrqGate, ThePumpChecksOnceMoreAfterANativeRunWithinTheBudget) {
    setup(fixture_fns());
    // Compared as a difference, so the test does not depend on the counter starting at zero.
    const uint64_t before = g_psx_irq_quick.at_calls;
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(g_psx_irq_quick.at_calls, before) << "the pump is off by default";
    g_overlay_irq_gate.post_pump = 1;
    ctx_.next_pc = kProbeFn + 0x40;
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(g_psx_irq_quick.at_calls, before + 1) << "at the next PC";
    // Of the next two dispatches the first still pumps, taking the counter from before + 1 to
    // before + 2. The second falls inside the 1000 cycles and is counted in suppressed instead.
    g_overlay_irq_gate.budget = 1000;
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kProbeFn), 1);
    EXPECT_EQ(g_psx_irq_quick.at_calls, before + 2) << "the second within the budget is suppressed";
    EXPECT_EQ(g_overlay_irq_gate.suppressed, 1u);
}

TEST_F(OverlayIrqGate, AShadowComparisonSuppressesChecksAndKeepsTheCounts) {
    setup(fixture_fns());
    // With a limit of 2, the check made next is the first of a pair and is suppressed. That leaves
    // calls at 1, a value a comparison could disturb.
    overlay_loader_set_irq_suppress(1, 2);
    overlay_ci_wrapper(&ctx_);  // counted by the rate limit, suppressed
    ASSERT_EQ(g_overlay_irq_gate.calls, 1u);
    ASSERT_EQ(g_overlay_irq_gate.suppressed, 1u);
    overlay_loader_set_diff_mode(1);
    ctx_.gpr[31] = 0x80200000;
    ASSERT_EQ(overlay_loader_dispatch(&ctx_, kIrqFn), 1);
    EXPECT_EQ(g_overlay_shadow_stats.comparisons, 1u);
    // skip_gated moves from 1 to 2, proof that the replay did reach a check. calls and suppressed
    // must stay at 1: if the comparison advanced calls, it would shift which later check the rate
    // limit lets through.
    EXPECT_EQ(g_overlay_irq_gate.skip_gated, 2u) << "the replay's check was suppressed";
    EXPECT_EQ(g_overlay_irq_gate.calls, 1u) << "the rate limit's count is as before the comparison";
    EXPECT_EQ(g_overlay_irq_gate.suppressed, 1u);
    EXPECT_EQ(g_overlay_irq_gate.suppress, 1) << "suppression as before";
}

namespace {
// Globals, because the override hook is a plain function pointer and cannot capture the test's
// state.
uint32_t g_stat_in_handler, g_stat_after_escape;
int g_handler_calls;
// A call in the interrupt handler, where a delivery that ends in a thread switch would leave: the
// scheduler abandons every host frame and cleans up after them.
int escape_from_the_handler(CPUState*, uint32_t phys) {
    // 0x180 is the physical target of the handler's jal. Returning 0 leaves other addresses to the
    // normal dispatch; returning 1 reports the call as handled.
    if (phys != 0x180) return 0;
    g_stat_in_handler = i_stat;
    overlay_loader_shadow_scheduler_escape_fixup();
    g_stat_after_escape = i_stat;
    ++g_handler_calls;
    return 1;
}
}  // namespace

TEST_F(OverlayIrqGate, ADeferredCdromLineIsPendingAgainAfterTheDeliveryEscapes) {
    // The kernel's vector stub (lui k0, 0x8000 ; addiu k0, k0, 0x100 ; jr k0 ; nop) and a handler that
    // makes a call, acknowledges every line and returns: jal 0x80000180 ; nop ; lui k1, 0x1F80 ;
    // sw zero, 0x1070(k1) ; mfc0 k0, EPC ; nop ; jr k0 ; rfe.
    const uint32_t vector[] = {0x3C1A8000, 0x275A0100, 0x03400008, 0};
    // The first word encodes the hooked call: the low 26 bits of 0x0C000060 are 0x60, and 0x60
    // times 4 is 0x180. The call comes before the store that clears the interrupt status, so the
    // hook sees the lines before they are acknowledged.
    const uint32_t handler[] = {0x0C000060, 0, 0x3C1B1F80, 0xAF601070, 0x401A7000, 0, 0x03400008, 0x42000010};
    for (uint32_t i = 0; i < 4; ++i) ovl_put_word(0x80 + 4 * i, vector[i]);
    for (uint32_t i = 0; i < 8; ++i) ovl_put_word(0x100 + 4 * i, handler[i]);
    // Covers the stub at 0x80, the handler at 0x100 and the call target at 0x180.
    dirty_ram_mark_executable_range(0, 0x200);
    g_overlay_irq_gate.cdrom_defer = 1;
    i_mask = 0x5;
    i_stat = 0x5;  // VBlank and the CD-ROM line
    // Bit 0 enables interrupts and bit 10 unmasks the hardware interrupt line; both are needed for
    // a delivery to be taken.
    ctx_.cop0[PSX_COP0_SR] = 0x401;
    g_stat_after_escape = 0;
    g_handler_calls = 0;
    // The backend and the hook are restored by hand, not by TearDown. Keep fatal assertions out of
    // the lines up to the restore, as an early return would leave both changed for later tests.
    const PsxBiosBackend* const saved_backend = psx_bios_active;
    psx_bios_active = psx_bios_bundled();  // the handler runs through the built-in dispatcher
    const PsxDispatchHookFn saved_hook = g_psx_func_override_hook;
    g_psx_func_override_hook = escape_from_the_handler;
    overlay_ci_at_wrapper(&ctx_, kChargeFn);  // resumes in guest code
    g_psx_func_override_hook = saved_hook;
    psx_bios_active = saved_backend;
    EXPECT_EQ(g_overlay_irq_gate.entered, 1u);
    ASSERT_EQ(g_handler_calls, 1) << "the handler ran";
    // From 0x5 the handler sees 0x1: VBlank is delivered and the CD-ROM bit is hidden. The
    // recorded values are tested because the handler's own acknowledgement clears i_stat before
    // the wrapper returns.
    EXPECT_EQ(g_stat_in_handler & 0x5, 0x1u) << "the CD-ROM line is deferred during the delivery";
    EXPECT_EQ(g_stat_after_escape & 0x4, 0x4u) << "the CD-ROM line hidden for the delivery is not lost";
}

TEST_F(OverlayIrqGate, SwitchesAndTheirReports) {
    struct Case {
        const char* what;
        const char* name;
        const char* value;
        const char* message;
        std::function<bool()> holds;
    } cases[] = {
        {"suppression", "PSX_OVERLAY_IRQ_SUPPRESS", "1",
         "PSX_OVERLAY_IRQ_SUPPRESS set: native overlay IRQ checks suppressed from boot",
         [] { return g_overlay_irq_gate.suppress == 1 && g_overlay_irq_gate.rate_limit == 0; }},
        {"suppression off", "PSX_OVERLAY_IRQ_SUPPRESS", "0", "", [] { return g_overlay_irq_gate.suppress == 0; }},
        {"rate limit in hex", "PSX_OVERLAY_IRQ_RATELIMIT", "0x10",
         "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 16 call(s)",
         [] { return g_overlay_irq_gate.suppress == 1 && g_overlay_irq_gate.rate_limit == 16; }},
        {"a rate limit that is no number reads 0, taken as 1", "PSX_OVERLAY_IRQ_RATELIMIT", "often",
         "PSX_OVERLAY_IRQ_RATELIMIT set: native overlay IRQ checks every 1 call(s)",
         [] { return g_overlay_irq_gate.rate_limit == 1; }},
        {"budget", "PSX_OVERLAY_IRQ_BUDGET", "1000",
         "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 1000 guest cycle(s)",
         [] { return g_overlay_irq_gate.budget == 1000 && g_overlay_irq_gate.last_allowed == -1; }},
        {"a budget that is no number is off", "PSX_OVERLAY_IRQ_BUDGET", "soon",
         "PSX_OVERLAY_IRQ_BUDGET set: native overlay IRQ checks every 0 guest cycle(s)",
         [] { return g_overlay_irq_gate.budget == 0; }},
        {"CD-ROM only", "PSX_OVERLAY_IRQ_NO_CDROM", "yes",
         "PSX_OVERLAY_IRQ_NO_CDROM set: native overlay CDROM-only IRQ checks suppressed",
         [] { return g_overlay_irq_gate.cdrom_only == 1; }},
        {"CD-ROM deferral", "PSX_OVERLAY_IRQ_DEFER_CDROM", "1",
         "PSX_OVERLAY_IRQ_DEFER_CDROM set: native overlay CDROM IRQ delivery deferred",
         [] { return g_overlay_irq_gate.cdrom_defer == 1; }},
        {"the pump", "PSX_OVERLAY_IRQ_POST_PUMP", "1",
         "PSX_OVERLAY_IRQ_POST_PUMP set: native overlay dispatch-return IRQ pump enabled",
         [] { return g_overlay_irq_gate.post_pump == 1; }},
    };
    for (const Case& c : cases) {
        fresh();
        // Empties the last message, so the case that expects no report cannot pass or fail on text
        // left by an earlier one.
        overlay_loader_report("%s", "");
        set_switch(c.name, c.value);
        overlay_irq_gate_configure_from_env();
        // Cleared before the assertions, so the next case reads its own switch alone.
        set_switch(c.name, nullptr);
        EXPECT_EQ(std::string(overlay_loader_last_msg()), c.message) << c.what;
        EXPECT_TRUE(c.holds()) << c.what;
    }
}

TEST_F(OverlayCycleCharge, TheRuntimesOwnBlockCharge) {
    struct Case {
        const char* what;
        std::function<void()> prepare;
        uint32_t first, second;  // two charges
        // Both expected values count from the start of the case. At scale 0.5 a charge of 7 is
        // worth 3.5: the first adds 3 and carries a half, the second adds 4, giving 3 and then 7.
        uint64_t after_first, after_second;  // the clock's advance
    } cases[] = {
        {"scale 1.0 charges the count", nullptr, 7, 0, 7, 7},
        {"scale 0.5 carries the fraction", [] { g_psx_gcs_recip_q16 = 0x8000; }, 7, 7, 3, 7},
        {"a pending batch is taken into the charge",
         [] {
             g_psx_cyc_batch = 5;
             g_psx_cyc_batch_limit = 64;
         },
         10, 0, 15, 15},
        {"under load/store replay the slow path charges nothing outside a cycle replay",
         [] { g_ls_replay_active = 1; }, 10, 10, 0, 0},
    };
    for (const Case& c : cases) {
        fresh();
        const uint32_t scale = g_psx_gcs_recip_q16;
        g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
        // A leftover fraction would change the rounding: with a half carried in, the first charge
        // of 7 at scale 0.5 would add 4 instead of 3.
        g_psx_gcs_frac = 0;
        g_psx_cyc_batch = 0;
        g_psx_cyc_batch_limit = 0;
        if (c.prepare) c.prepare();
        const uint64_t start = psx_cycle_count;
        overlay_cpu_charge(c.first);
        EXPECT_EQ(psx_cycle_count - start, c.after_first) << c.what;
        // In the batch case this charge is 0 and the clock stays at 15, which shows that the 5
        // batched cycles were taken once and not again.
        overlay_cpu_charge(c.second);
        EXPECT_EQ(psx_cycle_count - start, c.after_second) << c.what;
        EXPECT_EQ(g_psx_cyc_batch, 0u) << c.what;
        EXPECT_EQ(g_psx_cyc_batch_limit, 0u) << c.what;
        // The fixture does not save the scale, the fraction or the replay flag, so the loop puts
        // them back itself.
        g_psx_gcs_recip_q16 = scale;
        g_psx_gcs_frac = 0;
        g_ls_replay_active = 0;
    }
}
