// Guest thread switching (ChangeThread) over a thread table in guest RAM, in both scheduler modes.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/host/session.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

constexpr uint32_t kProc = 0x200;
constexpr uint32_t kTcbBase = 0x1000;
constexpr uint32_t kTcbCount = 40;
constexpr uint32_t tcb(uint32_t i) { return kTcbBase + PSX_TCB_SIZE * i; }

constexpr uint32_t kA1 = 0xA1, kA2 = 0xA2, kB1 = 0xB1, kB2 = 0xB2;

// ChangeThread to `target` from a guest function: the SYSCALL at `syscall_pc`, returning to `ra`.
int change_thread(CPUState* ctx, uint32_t target, uint32_t syscall_pc, uint32_t ra) {
    ctx->gpr[4] = 3;
    ctx->gpr[5] = target;
    ctx->gpr[31] = ra;
    ctx->next_pc = syscall_pc;
    return psx_syscall(ctx);
}

void thread_a(CPUState* ctx) {
    g_trace.push_back(kA1);
    ctx->gpr[16] = 0xAAAA;
    if (change_thread(ctx, tcb(1), 0x80010210, 0x80010300)) return;
    g_trace.push_back(kA2);  // fiber scheduler: the SYSCALL returned here
    g_trace.push_back(ctx->gpr[16]);
    ctx->next_pc = 0;
}
void thread_a_resumed(CPUState* ctx) {  // HLE scheduler: resumed at the return address
    g_trace.push_back(kA2);
    g_trace.push_back(ctx->gpr[16]);
    ctx->next_pc = 0;
}
void thread_b(CPUState* ctx) {
    g_trace.push_back(kB1);
    ctx->gpr[16] = 0xBBBB;
    if (change_thread(ctx, tcb(0), 0x80010410, 0x80010500)) return;
    g_trace.push_back(kB2);
    ctx->next_pc = 0;
}
void thread_b_resumed(CPUState* ctx) {
    g_trace.push_back(kB2);
    g_trace.push_back(ctx->gpr[16]);
    ctx->next_pc = 0;
}

class SchedulerTest : public ExecCoreTest {
protected:
    void SetUp() override {
        ExecCoreTest::SetUp();
        set_switch("PSX_HLE_SCHEDULER", nullptr);
        boot_threads();
        set_handler(kKeyRam10200, thread_a);
        set_handler(kKeyRam10300, thread_a_resumed);
        set_handler(kKeyRam10400, thread_b);
        set_handler(kKeyRam10500, thread_b_resumed);
    }
    // The thread table as the BIOS lays it out at boot: A current, B runnable, a third not.
    void boot_threads() {
        poke(0x108, kProc);
        poke(kProc, tcb(0));
        poke(0x110, kTcbBase);
        poke(0x114, PSX_TCB_SIZE * kTcbCount);
        for (uint32_t i = 0; i < kTcbCount; ++i) {
            poke(tcb(i) + PSX_TCB_STATUS, PSX_TCB_STATUS_RUNNABLE);
            poke(tcb(i) + PSX_TCB_RESUME_PC, 0x80010600);
            poke(tcb(i) + PSX_TCB_SR, 0x404);  // interrupts on, as the handler sees them
        }
        poke(tcb(0) + PSX_TCB_RESUME_PC, 0x80010200);
        poke(tcb(1) + PSX_TCB_RESUME_PC, 0x80010400);
        poke(tcb(2) + PSX_TCB_STATUS, 0x2000);  // valid, not runnable
    }
    static void use_hle(bool on) {
        psx_scheduler_reset_for_boot();
        psx_hle_scheduler_set_default(on);
    }
};

TEST_F(SchedulerTest, HleSchedulerSwitchesThroughTheRunLoopAndResumesTheSwitcherWhenTheTargetEnds) {
    use_hle(true);
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kA1, kB1, kA2, 0xAAAA, kB2, 0xBBBB}));
    EXPECT_EQ(peek_word(tcb(0) + PSX_TCB_RESUME_PC), 0x80010300u) << "A saved with its return address";
    EXPECT_EQ(peek_word(tcb(0) + PSX_TCB_GPR_BASE + 4 * 16), 0xAAAAu);
}

TEST_F(SchedulerTest, FiberSchedulerRunsEachThreadOnItsOwnFiber) {
    use_hle(false);
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{kA1, kB1, kA2, 0xAAAA}))
        << "A's SYSCALL returns in place when B switches back; B stays parked on its fiber";
    EXPECT_EQ(g_pc0_reason, 2u);
    EXPECT_EQ(peek_word(kProc), tcb(0));
}

// A rematch boots the guest again in the same process: the session's boot reset drops the fibers
// the last session left parked, so the second run switches to B's start, not into its old stack.
TEST_F(SchedulerTest, ASecondSessionInFiberModeStartsWithFreshSlots) {
    use_hle(false);
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 0);
    const std::vector<uint32_t> first = g_trace;
    ASSERT_EQ(first, (std::vector<uint32_t>{kA1, kB1, kA2, 0xAAAA}));

    reset_machine_for_boot();
    psx_hle_scheduler_set_default(0);
    boot_threads();
    g_trace.clear();
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 0);
    EXPECT_EQ(g_trace, first) << "the second session runs B from its start";
}

// Both modes leave the same machine for the calls that switch nothing.
TEST_F(SchedulerTest, CallsThatSwitchNothingBehaveAlikeInBothModes) {
    struct Case {
        const char* name;
        uint32_t target;
        int result;
        bool returns_to_ra;
    };
    const Case cases[] = {
        {"to itself", tcb(0), 0, false},
        {"to a thread that is not runnable", tcb(2), 1, true},
    };
    for (const Case& c : cases) {
        CPUState after[2];
        for (int hle = 0; hle < 2; ++hle) {
            SCOPED_TRACE(std::string(c.name) + (hle ? " (HLE)" : " (fibers)"));
            use_hle(hle);
            for (uint32_t n = 1; n < 32; ++n) g_cpu.gpr[n] = 0x1000 * n + 7;
            g_cpu.hi = 0x4811;
            g_cpu.lo = 0x1010;
            g_cpu.cop0[PSX_COP0_SR] = 0x401;
            CPUState before = g_cpu;
            EXPECT_EQ(change_thread(&g_cpu, c.target, 0x80010210, 0x80010300), c.result);
            EXPECT_EQ(g_cpu.next_pc, c.returns_to_ra ? 0x80010300u : 0u);
            before.gpr[4] = 3, before.gpr[5] = c.target, before.gpr[31] = 0x80010300;
            for (uint32_t n = 1; n < 32; ++n)
                if (n != 26) { EXPECT_EQ(g_cpu.gpr[n], before.gpr[n]) << "r" << n; }
            EXPECT_EQ(g_cpu.hi, before.hi);
            EXPECT_EQ(g_cpu.lo, before.lo);
            EXPECT_EQ(g_cpu.cop0[PSX_COP0_SR] & 0xF, 0x1u);
            EXPECT_EQ(peek_word(kProc), tcb(0)) << "the current thread stays";
            after[hle] = g_cpu;
        }
        EXPECT_EQ(std::memcmp(after[0].gpr, after[1].gpr, sizeof after[0].gpr), 0) << c.name;
    }
}

TEST_F(SchedulerTest, InvalidTargetsSwitchNothing) {
    use_hle(true);
    for (uint32_t target : {tcb(0) + 100, kTcbBase - PSX_TCB_SIZE, tcb(kTcbCount), 0u}) {
        EXPECT_EQ(change_thread(&g_cpu, target, 0x80010210, 0x80010300), 1) << std::hex << target;
        EXPECT_EQ(peek_word(kProc), tcb(0));
        EXPECT_EQ(g_cpu.next_pc, 0x80010200u) << "returns through the current TCB";
    }
}

TEST_F(SchedulerTest, TheThirtyThirdFiberThreadHaltsTheRun) {
    use_hle(false);
    set_switch("PSX_FIBER_STACK_KB", "256");
    set_handler(kKeyRam10600, [](CPUState* ctx) {  // every thread hands over to the next one
        const uint32_t cur = peek_word(kProc);
        change_thread(ctx, cur + PSX_TCB_SIZE, 0x80010610, 0x80010620);
    });
    poke(tcb(0) + PSX_TCB_RESUME_PC, 0x80010600);
    poke(tcb(1) + PSX_TCB_RESUME_PC, 0x80010600);
    poke(tcb(2) + PSX_TCB_STATUS, PSX_TCB_STATUS_RUNNABLE);
    const std::string dir = temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EXIT(psx_scheduler_run(&g_cpu), ::testing::ExitedWithCode(1), "");
    std::ifstream crash(dir + "/psx_crash.txt");
    std::stringstream text;
    text << crash.rdbuf();
    EXPECT_EQ(text.str(), "BIOS thread fiber table full\n");
    set_switch("PSX_FIBER_STACK_KB", nullptr);
}

// An escape is a long jump into the run loop's frame, which lives on the main stack only.
TEST_F(SchedulerTest, AnEscapeFromAGuestThreadFiberHaltsInsteadOfJumpingAcrossStacks) {
    use_hle(false);
    set_handler(kKeyRam10400, [](CPUState*) { psx_request_return_to_lobby(); });  // thread B, on its fiber
    const std::string dir = temp_dir();
    ASSERT_EQ(chdir(dir.c_str()), 0);
    EXPECT_EXIT(psx_scheduler_run(&g_cpu), ::testing::ExitedWithCode(1), "");
    std::ifstream crash(dir + "/psx_crash.txt");
    std::stringstream text;
    text << crash.rdbuf();
    EXPECT_EQ(text.str(), "scheduler: escape from a guest-thread fiber cannot reach the run loop\n");
}

// A handler interrupting a nested dispatch makes another thread current: the interrupted code runs
// on first, and the switch happens at its next maintenance-path check.
TEST_F(SchedulerTest, ASwitchMadeInAHandlerIsDeferredToTheNextSafePoint) {
    use_hle(true);
    poke(0x80, 0x3C1A8001);  // lui k0, 0x8001 ; addiu k0, k0, 0x0100
    poke(0x84, 0x275A0100);
    g_cpu.write_word(0x1F801074, 1);
    poke(tcb(0) + PSX_TCB_RESUME_PC, 0x80010000);
    set_handler(kKeyRam10100, [](CPUState* ctx) {  // the kernel handler: wake thread 1, return by RFE
        g_trace.push_back(ctx->cop0[PSX_COP0_EPC]);
        psx_sched_set_current_tcb(ctx, tcb(1));
        ctx->write_word(0x1F801070, ~1u);
        const uint32_t sr = ctx->cop0[PSX_COP0_SR];
        ctx->cop0[PSX_COP0_SR] = (sr & ~0xFu) | ((sr >> 2) & 0xF);
        psx_rfe_mark_escape();
        ctx->next_pc = ctx->cop0[PSX_COP0_EPC];
    });
    set_handler(kKeyRam10000, [](CPUState* ctx) {  // thread 0: two blocks
        ctx->cop0[PSX_COP0_SR] = 0x401;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(ctx, 0x80010008);
        g_trace.push_back(peek_word(kProc) == tcb(0) ? 0x0 : 0xBAD);  // still thread 0
        psx_check_interrupts_at(ctx, 0x80010010);
        g_trace.push_back(0xBAD);  // not reached: the switch leaves this block
    });
    set_handler(kKeyRam10400, [](CPUState*) {
        g_trace.push_back(kB1);
        psx_request_return_to_lobby();
    });
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 4);
    psx_clear_return_to_lobby();
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{0x80010008, 0x0, kB1}));
    EXPECT_EQ(peek_word(tcb(0) + PSX_TCB_RESUME_PC), 0x80010010u) << "saved at the safe point";
    EXPECT_EQ(psx_deferred_switch_is_pending(), 0);
}

// ChangeThread made by an interrupt handler: the caller's context goes to its TCB as if the kernel
// had taken the SYSCALL, the handler's frame is left through the new thread's TCB, and the check
// switches to it at once; the interrupted thread later resumes after its SYSCALL.
TEST_F(SchedulerTest, AChangeThreadInAHandlerSwitchesWhenTheHandlerIsLeft) {
    use_hle(true);
    poke(0x80, 0x3C1A8001);  // lui k0, 0x8001 ; addiu k0, k0, 0x0100
    poke(0x84, 0x275A0100);
    g_cpu.write_word(0x1F801074, 1);
    poke(tcb(0) + PSX_TCB_RESUME_PC, 0x80010000);
    set_handler(kKeyRam10000, [](CPUState* ctx) {  // thread 0, interrupted at its block end
        ctx->cop0[PSX_COP0_SR] = 0x401;
        ctx->gpr[16] = 0xAAAA;
        psx_irq_raise(0, 0);
        psx_check_interrupts_at(ctx, 0x80010008);
        g_trace.push_back(0xBAD);  // not reached: the switch leaves this block
    });
    set_handler(kKeyRam10100, [](CPUState* ctx) {  // the handler: acknowledge, then switch to thread 1
        g_trace.push_back(ctx->cop0[PSX_COP0_EPC]);
        ctx->write_word(0x1F801070, ~1u);
        change_thread(ctx, tcb(1), 0x800102FC, 0x80012000);
        g_trace.push_back(0xBAD);  // not reached: the return through the TCB leaves the frame
    });
    set_handler(kKeyRam10300, [](CPUState* ctx) {  // thread 0 again, after its SYSCALL
        g_trace.push_back(kA2);
        g_trace.push_back(ctx->gpr[16]);
        g_trace.push_back(ctx->gpr[2]);
        ctx->next_pc = 0;
    });
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 0);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{0x80010008, kB1, kA2, 0xAAAA, 1, kB2, 0xBBBB}))
        << "handler, thread 1 until it switches back, thread 0 with v0 = 1, thread 1 to its end";
    uint32_t stats[6];
    psx_changethread_in_handler_stats(stats);
    EXPECT_EQ(stats[0], 1u) << "one switch";
    EXPECT_EQ(stats[4], tcb(1)) << "its target";
    EXPECT_EQ(psx_get_in_exception(), 0);
}

TEST_F(SchedulerTest, ArmedResumeAndLobbyEscapes) {
    use_hle(true);
    EXPECT_EQ(psx_scheduler_arm_resume(0), 0);
    EXPECT_EQ(psx_scheduler_arm_resume(0x80000048), 0);
    set_handler(kKeyRam10300, [](CPUState*) {
        g_trace.push_back(1);
        psx_request_return_to_lobby();
    });
    ASSERT_EQ(psx_scheduler_arm_resume(0x80010300), 1);
    EXPECT_EQ(psx_scheduler_run(&g_cpu), 4);
    EXPECT_EQ(g_trace, std::vector<uint32_t>{1});
    EXPECT_EQ(psx_return_to_lobby_requested(), 1);
    psx_clear_return_to_lobby();
}

TEST(SchedulerSwitch, OnlyTheFirstCharacterOfTheEnvironmentCounts) {
    struct Case {
        const char* value;
        int default_mode;
        int expect;
    };
    const Case cases[] = {{"0", 1, 0}, {"00", 1, 0}, {"1", 0, 1}, {"false", 0, 1}, {"no", 0, 1}, {"", 0, 0}, {"", 1, 1}};
    for (const Case& c : cases) {
        psx_scheduler_reset_for_boot();
        psx_hle_scheduler_set_default(c.default_mode);
        set_switch("PSX_HLE_SCHEDULER", c.value);
        EXPECT_EQ(psx_hle_scheduler_enabled(), c.expect) << '"' << c.value << '"';
    }
    set_switch("PSX_HLE_SCHEDULER", nullptr);
    psx_scheduler_reset_for_boot();
}

}  // namespace
