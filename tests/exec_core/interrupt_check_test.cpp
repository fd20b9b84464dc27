// Interrupt delivery into a guest handler, its return by RFE, cool-downs, BEV and the sentinel.
#include <gtest/gtest.h>

#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "tests/exec_core/exec_fixture.h"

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

TEST_F(InterruptTest, DeliveryPredictionFollowsTheGate) {
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 0);
    psx_irq_raise(0, 0);
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 1);
    g_cpu.cop0[PSX_COP0_SR] = 0x400;
    EXPECT_EQ(psx_interrupt_delivery_needed(&g_cpu), 0);
}

}  // namespace
