// Multiply/divide and GTE stall timing.
#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "runtime/core/psx_cycles.h"

using namespace clock_test;

namespace {

// Checks that reading a multiply, divide or GTE result moves the clock forward to the cycle at
// which the result is ready. The set calls store that cycle in the CPU state, and the later stall
// or read charges what is left of the wait. Expected clock values are absolute, counted from the
// 1000 that SetUp arranges.
class Stall : public ClockFixture {
protected:
    void SetUp() override {
        ClockFixture::SetUp();
        psx_advance_cycles(999);  // the clock at 1000
    }
};

}  // namespace

TEST_F(Stall, MultiplyLatencyByOperandMagnitude) {
    struct Case {
        int64_t operand;
        uint8_t latency;
    };
    const Case cases[] = {
        {0, 7}, {0x7FF, 7}, {0x800, 10}, {0xFFFFF, 10}, {0x100000, 14}, {-1, 7}, {-0x800, 7},
        {-0x801, 10}, {INT32_MIN, 14}, {INT32_MAX, 14},
    };
    // Signed operands count by magnitude, with a negative one reaching one value further: -0x800
    // is still in the shortest group. The same bits as -1 taken as unsigned need the longest time.
    for (const Case& c : cases) EXPECT_EQ(psx_mult_latency_s(int32_t(c.operand)), c.latency) << c.operand;
    EXPECT_EQ(psx_mult_latency_u(0xFFFFFFFFu), 14);
    EXPECT_EQ(psx_mult_latency_u(0x7FF), 7);
}

TEST_F(Stall, MfloWaitsForTheResult) {
    psx_muldiv_set(&ctx, 14);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 1014u);

    psx_advance_cycles(13);  // one cycle early: the result lands while MFLO issues
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, 1013u);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 1013u);

    psx_muldiv_set(&ctx, 37);  // ten cycles early with a load overlap of 3 in the current slot
    psx_advance_cycles(27);
    ctx.latency_reg = 8;
    ctx.load_latency_left[8] = 3;
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, 1013u + 37u);
    EXPECT_EQ(ctx.load_latency_left[8], 0);

    psx_muldiv_stall(&ctx);  // ready: no charge
    EXPECT_EQ(psx_cycle_count, 1013u + 37u);
}

// Folding brings the clock to 1004, leaving 6 cycles to wait. Stalling for 10 first and adding the
// batch afterwards would end at 1014.
TEST_F(Stall, PendingBatchIsFoldedBeforeTiming) {
    psx_muldiv_set(&ctx, 10);
    g_psx_cyc_batch = 4;
    psx_muldiv_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, 1010u) << "4 batched cycles count against the 10-cycle wait";
    EXPECT_EQ(g_psx_cyc_batch, 0u);
}

TEST_F(Stall, GteCommandWaitsForThePreviousOne) {
    EXPECT_EQ(psx_gte_cmd_latency(0x01), 14);          // RTPS
    EXPECT_EQ(psx_gte_cmd_latency(0x4A0180 | 0x3F), 38);  // only the low 6 bits count
    EXPECT_EQ(psx_gte_cmd_latency(0x02), 0);

    psx_gte_set(&ctx, psx_gte_cmd_latency(0x01));
    psx_advance_cycles(4);
    psx_gte_set(&ctx, psx_gte_cmd_latency(0x06));
    EXPECT_EQ(psx_cycle_count, 1014u) << "waited 10 cycles";
    EXPECT_EQ(ctx.gte_ready_cycle, 1014u + 7u);

    psx_gte_stall(&ctx);
    EXPECT_EQ(psx_cycle_count, 1021u);
}

TEST_F(Stall, GteReadBehavesAsALoadInFlight) {
    psx_gte_set(&ctx, 5);
    psx_advance_cycles(2);
    // The result is due at 1005 and the clock stands at 1002, so the 3 cycles waited are also
    // recorded as the load's latency.
    psx_gte_read(&ctx, 9);
    EXPECT_EQ(ctx.pending_load_latency, 3u);
    EXPECT_EQ(ctx.pending_load_reg, 9);
    EXPECT_EQ(psx_cycle_count, 1005u);
    psx_gte_read(&ctx, 10);
    EXPECT_EQ(ctx.pending_load_latency, 0u);
    EXPECT_EQ(ctx.pending_load_reg, 10);
}

TEST_F(Stall, ScaledLatency) {
    psx_guest_cycle_scale_set(2);
    psx_muldiv_set(&ctx, 14);
    // The latency is scaled before it is added: 14 / 2 = 7 cycles after 1000.
    EXPECT_EQ(ctx.muldiv_ready_cycle, 1007u);
    psx_guest_cycle_scale_set(1);
}
