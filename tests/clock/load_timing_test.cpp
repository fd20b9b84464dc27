// Timed loads with the default switches: costs by region and width, the load slot, direct RAM paths.
#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/psx_cycles.h"

using namespace clock_test;

namespace {

// Measures timed loads by the cycles they add to the clock and by the load bookkeeping they leave
// in the CPU state. The cost of a load is one instruction step, the region's access time, and 2
// more cycles when no load was pending, which the scratchpad is spared. The step is free while an
// earlier load's latency still overlaps it. A new load retires the pending one, so the order of
// calls within a test decides the results.
class LoadTiming : public ClockFixture {
protected:
    uint64_t word(uint32_t address, uint32_t target, uint32_t mask = 0) {
        return charged([&] { psx_cyc_load_word_slow(&ctx, address, target, mask); });
    }
};

}  // namespace

TEST_F(LoadTiming, ConsecutiveRamLoads) {
    ASSERT_EQ(psx_load_delay_enabled(), 1);
    EXPECT_EQ(word(0x80001000, 4), 1u + 5u + 2u) << "no load was pending";
    EXPECT_EQ(ctx.pending_load_reg, 4);
    EXPECT_EQ(word(0x80001004, 5), 1u + 5u) << "retires the first";
    EXPECT_EQ(ctx.last_load_reg, 4);
    EXPECT_EQ(ctx.load_latency_left[4], 0) << "the first load's latency is no longer overlap";
    EXPECT_EQ(ctx.latency_reg, 0);
}

TEST_F(LoadTiming, SameTargetDropsThePendingLoad) {
    word(0x80001000, 7);
    EXPECT_EQ(word(0x80001004, 7), 1u + 5u);
    // The pending load is dropped rather than retired, so register 7 is not recorded as the last
    // one loaded.
    EXPECT_EQ(ctx.last_load_reg, 0);
}

TEST_F(LoadTiming, CostsByRegionAndWidth) {
    struct Case {
        uint32_t address;
        int width;  // 4 word, 2 half, 1 byte
        uint32_t cost;
    };
    // Width matters only on some devices: an SPU word costs 38 against 18 for a half or a byte, so
    // with the step and the extra 2 the word load is measured at 41.
    const Case cases[] = {
        {0x1F800010, 4, 0},  {0x9F8003FC, 4, 0},                       // scratchpad
        {0x00000100, 4, 5},  {0xA0000100, 2, 5}, {0x801FFFFF, 1, 5},   // RAM, any segment
        {0xBFC00000, 4, 2},  {0x1F000000, 4, 2},                       // BIOS ROM, mod memory window
        {0x1F801C00, 4, 38}, {0x1F801DA6, 2, 18}, {0x1F801FFF, 1, 18}, // SPU
        {0x1F801800, 4, 26}, {0x1F801801, 2, 14}, {0x1F801803, 1, 8},  // CD-ROM
        {0x1F801814, 4, 3},  {0x1F801824, 4, 3},  {0x1F801020, 4, 3},  // GPU, MDEC, memory control
        {0x1F801044, 2, 3},  {0x1F801070, 4, 3},  {0x1F801110, 4, 3},  // SIO, interrupts, timers
        {0x1F801140, 4, 2},  {0x1F802000, 1, 2},                       // other I/O
        {0x00800000, 4, 2},  {0x1F803000, 4, 2},  {0xFFFE0130, 4, 2},  // GPU-DMA window, above I/O, KSEG2
    };
    for (const Case& c : cases) {
        // A row must not see the load left pending by the one before. Clearing the state also
        // clears its RAM setup, hence the use_test_ram call.
        ctx = CPUState{};
        ctx.pending_load_reg = 32;
        ctx.last_load_reg = 32;
        use_test_ram(ctx);
        const uint64_t got = charged([&] {
            if (c.width == 4) psx_cyc_load_word_slow(&ctx, c.address, 3, 0);
            if (c.width == 2) psx_cyc_load_half_slow(&ctx, c.address, 3, 0);
            if (c.width == 1) psx_cyc_load_byte(&ctx, c.address, 3, 0);
        });
        const uint64_t extra = c.cost ? 2 : 0;  // no load was pending (scratchpad: none charged)
        EXPECT_EQ(got, 1 + c.cost + extra) << std::hex << c.address << " width " << c.width;
        // The recorded latency is the region's cost alone, without the step or the 2 extra cycles.
        EXPECT_EQ(ctx.pending_load_latency, c.cost) << std::hex << c.address;
    }
}

TEST_F(LoadTiming, OverlapIsConsumedByIndependentSteps) {
    word(0x80001000, 9);
    word(0x1F800000, 10);  // retires the first load: its 5 cycles could overlap, but the new load ends it
    ASSERT_EQ(ctx.pending_load_reg, 10);
    ctx.pending_load_latency = 5;
    ctx.pending_load_reg = 11;  // pretend a 5-cycle load into r11 is in flight
    EXPECT_EQ(word(0x1F800004, 12), 1u) << "scratchpad: instruction step only";
    EXPECT_EQ(ctx.last_load_reg, 11);
}

// The step takes one of the 4 overlap cycles and charges nothing; the mask then names register 6
// as used, which discards the other 3.
TEST_F(LoadTiming, UseOfTheRegisterEndsTheOverlap) {
    ctx.latency_reg = 6;
    ctx.load_latency_left[6] = 4;
    EXPECT_EQ(word(0x1F800000, 2, 1u << 6), 0u) << "the load's own step overlaps";
    EXPECT_EQ(ctx.load_latency_left[6], 0) << "then the base register use ends it";
}

// A coprocessor load costs one cycle less than the region's time, 5 - 1 = 4 for RAM and 38 - 1 =
// 37 for the SPU, and does not go below 0 in the scratchpad. It fills no general register, so the
// pending slot stays at 32.
TEST_F(LoadTiming, Lwc2) {
    EXPECT_EQ(charged([&] { psx_cyc_lwc2_read(&ctx, 0x80001000); }), 4u + 2u) << "last load none (32)";
    EXPECT_EQ(ctx.pending_load_reg, 32);
    ctx.last_load_reg = 3;
    EXPECT_EQ(charged([&] { psx_cyc_lwc2_read(&ctx, 0x1F801C00); }), 37u);
    EXPECT_EQ(charged([&] { psx_cyc_lwc2_read(&ctx, 0x1F800000); }), 0u);
}

TEST_F(LoadTiming, DirectRamPathsReadTheImage) {
    test_write_word(0x1000, 0xA1B2C3D4);
    // Entry 0 counts direct byte loads and entry 2 direct word loads.
    const uint64_t bytes = psx_hr_runtime_fast_loads[0], words = psx_hr_runtime_fast_loads[2];
    // Physical address 0x201001 folds to 0x1001, the second byte of the little-endian word, which
    // is 0xC3.
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80201001, 2, 0), 0xC3) << "mirror folded by the RAM mask";
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x00001000), 0xA1B2C3D4u);
    EXPECT_EQ(psx_hr_runtime_fast_loads[0], bytes + 1);
    EXPECT_EQ(psx_hr_runtime_fast_loads[2], words + 1);

    g_ds_recording = 1;  // recording: through the bus
    psx_cyc_load_byte(&ctx, 0x80001001, 2, 0);
    EXPECT_EQ(psx_hr_runtime_fast_loads[0], bytes + 1);
    g_ds_recording = 0;
}
