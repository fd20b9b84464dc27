// Timed loads and fetches under the environment switches, one configuration per executable (the
// switches are read once per process): LOAD_ENV_FLAT sets PSX_MMIO_WAIT=0 and PSX_POLL_PROOF=12;
// LOAD_ENV_OFF sets PSX_LOAD_DELAY=0 and PSX_ICACHE=0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "clock_fixture.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"
#include "tests/support/switches.h"

using namespace clock_test;

namespace {

// Sets the environment switches while the program's static objects are initialised, before a test
// can make the runtime read and keep them. The macro chosen at build time selects both the
// switches and the tests compiled with them. One configuration makes I/O loads flat and RAM loads
// dearer; the other takes away the cost of loads and fetches.
const bool kEnvSet = [] {
#if defined(LOAD_ENV_FLAT)
    set_switch("PSX_MMIO_WAIT", "0");
    // The trailing letter checks the parsing: the number in front still counts, as the 12 cycles
    // expected below show.
    set_switch("PSX_POLL_PROOF", "12x");
#elif defined(LOAD_ENV_OFF)
    set_switch("PSX_LOAD_DELAY", "0");
    set_switch("PSX_ICACHE", "0");
#endif
    return true;
}();

class LoadEnv : public ClockFixture {
protected:
    void SetUp() override {
        ASSERT_TRUE(kEnvSet);
        ClockFixture::SetUp();
    }
    uint64_t word(uint32_t address) {
        // No load is pending before each measurement, so timed loads outside the scratchpad
        // include the same 2 extra cycles.
        ctx.pending_load_reg = 32;
        return charged([&] { psx_cyc_load_word_slow(&ctx, address, 3, 0); });
    }
};

}  // namespace

#if defined(LOAD_ENV_FLAT)
TEST_F(LoadEnv, FlatIoCostAndPollProof) {
    EXPECT_EQ(word(0x1F801C00), 2u + 1u + 2u) << "SPU at the flat I/O cost";
    EXPECT_EQ(word(0x1F801800), 2u + 1u + 2u);
    EXPECT_EQ(word(0x80001000), 5u + 1u + 2u + 12u) << "RAM loads pay the poll-proof cycles";
    EXPECT_EQ(word(0x1F800000), 1u) << "scratchpad does not";
    g_ls_replay_active = 1;
    // Replayed charges need a replayed clock to show up in the measured cost, and it is ended
    // before the replay flag is cleared.
    ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1);
    EXPECT_EQ(word(0x80001000), 5u + 1u + 2u) << "not while the lockstep shadow replays";
    psx_cycle_replay_end();
    g_ls_replay_active = 0;
}
#elif defined(LOAD_ENV_OFF)
TEST_F(LoadEnv, UntimedLoadsAndFreeFetches) {
    EXPECT_EQ(psx_load_delay_enabled(), 0);
    test_write_word(0x2000, 0x12345678);
    const uint64_t before = psx_get_cycle_count();
    EXPECT_EQ(psx_cyc_load_word_slow(&ctx, 0x80002000, 3, 0), psx_read_word(0x80002000));
    psx_cyc_load_word_timing_only(&ctx, 0x80002000, 3, 0);
    // The image is little-endian, so the lowest address holds the low byte, 0x78.
    EXPECT_EQ(psx_cyc_load_byte(&ctx, 0x80002000, 3, 0), 0x78);
    EXPECT_EQ(psx_get_cycle_count(), before);
    EXPECT_EQ(ctx.pending_load_reg, 32) << "no bookkeeping";
    EXPECT_EQ(psx_cyc_lwc2_read(&ctx, 0x80002000), 0x12345678u);
    EXPECT_EQ(psx_get_cycle_count(), before + 4 + 2) << "LWC2 ignores PSX_LOAD_DELAY";

    psx_icache_reset();
    EXPECT_EQ(g_psx_icache_active, 0);
    const uint64_t fetch_before = psx_get_cycle_count();
    // With the cache model on, the uncached address would cost 4 cycles for each fetch; here both
    // fetches are free.
    for (uint32_t pc : {0x80010000u, 0xBFC00000u}) psx_icache_fetch(&ctx, pc);
    EXPECT_EQ(psx_get_cycle_count(), fetch_before);
}
#endif
