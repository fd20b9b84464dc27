// The debug server's block observer in the interpreter: a cycle watch armed on the busy-loop
// program records a hit for every pass of its inner loop, and the written-RAM break range catches
// the first block inside it; with nothing armed the observer is not entered.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/debug/debug_block_observer.h"
#include "tests/guest/guest_machine.h"

TEST(ProbeCmds, CycleWatchOnTheGuestLoopReportsEveryPass) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_BUSY_LOOP_BIN));
    // The inner loop runs 64 times for one round: find a PC of the program seen that often.
    uint32_t loop_pc = 0, loop_hits = 0;
    for (uint32_t pc = guest_test::kGuestLoadAddress; pc < guest_test::kGuestLoadAddress + 0x200 && !loop_pc; pc += 4) {
        cyc_watch_arm(pc, 0, 1024);
        m.run(guest_test::kGuestLoadAddress, 1);
        if (cyc_watch_state()->hits >= 64) {
            loop_pc = pc;
            loop_hits = cyc_watch_state()->hits;
        }
    }
    ASSERT_NE(loop_pc, 0u) << "no block of the program ran once per pass of its loop";
    EXPECT_LT(loop_hits, 70u);
    const CycWatchState& w = *cyc_watch_state();
    for (uint32_t i = 1; i < w.hits; ++i) EXPECT_GT(w.ring[i].cycles, w.ring[i - 1].cycles) << i;
    EXPECT_EQ(w.ring[0].pc, loop_pc & 0x1FFFFFFF);

    // The watch disarms at its maximum and the block interest falls back to one test per block.
    cyc_watch_arm(loop_pc, 0, 5);
    m.run(guest_test::kGuestLoadAddress, 1);
    EXPECT_EQ(cyc_watch_state()->hits, 5u);
    EXPECT_EQ(cyc_watch_state()->armed, 0);
    EXPECT_EQ(g_psx_debug_block_interest & kDebugBlockInterestObserve, 0u);
    cyc_watch_clear();

    // The break range fires once, at the loop's block, and does not hold the guest.
    const uint64_t hits = dirty_break_state()->hits;
    dirty_break_arm(loop_pc, loop_pc + 4);
    EXPECT_NE(g_psx_debug_block_interest & kDebugBlockInterestObserve, 0u);
    const uint32_t result = m.run(guest_test::kGuestLoadAddress, 2);
    EXPECT_EQ(dirty_break_state()->hits, hits + 1);
    EXPECT_EQ(dirty_break_state()->target, loop_pc);
    EXPECT_EQ(g_psx_debug_block_interest & kDebugBlockInterestObserve, 0u) << "one-shot";
    EXPECT_EQ(result, m.run(guest_test::kGuestLoadAddress, 2)) << "the observed run computed the same";
}
