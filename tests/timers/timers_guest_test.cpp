// A guest program run by the interpreter programs counters 1 and 2, polls and acknowledges their
// interrupt lines in I_STAT, and counts counter 2's interrupts over counter 1's periods
// (tests/guest/programs/timer_irq_count.c).
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/psx_video_timing.h"
#include "runtime/devices/timers.h"
#include "tests/guest/guest_machine.h"
#include "tests/memory/bios_image.h"

namespace {

class TimersGuest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        const auto bios = std::filesystem::temp_directory_path() / ("vessik_timers_" + std::to_string(getpid()));
        write_test_bios(bios, PSX_BIOS_ROM_SIZE);
        memory_init(bios.c_str());
        std::filesystem::remove(bios);
    }
    void SetUp() override {
        psx_cycles_set_devices(nullptr);
        psx_video_timing_set_pal(0);
        psx_cycles_reset_for_boot();
        interrupts_init();
        timers_init();
    }
};

TEST_F(TimersGuest, PolledCounterInterruptsMatchTheirPeriods) {
    struct Case {
        uint32_t periods;
        uint32_t interrupts;
    };
    for (const Case c : {Case{1, 10}, Case{5, 50}, Case{12, 120}}) {
        SCOPED_TRACE(std::to_string(c.periods) + " periods");
        SetUp();
        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_TIMER_IRQ_COUNT_BIN));
        const uint64_t start = psx_get_cycle_count();
        EXPECT_EQ(m.run(guest_test::kGuestLoadAddress, c.periods), c.interrupts);
        // The program ended soon after counter 1's last interrupt.
        const uint64_t ran = psx_get_cycle_count() - start;
        EXPECT_GE(ran, 8000ull * c.periods);
        EXPECT_LT(ran, 8000ull * c.periods + 800);
    }
}

// The horizon cache and the I_STAT polls it lets skip their catch-up leave the counters' interrupts
// where they were: the same count, cycle count and counter state with the cache on (in check mode)
// and off, some polls skipped, and no cached horizon that differs from a fresh one.
TEST_F(TimersGuest, PolledInterruptsAreTheSameWithTheHorizonCacheOnAndOff) {
    struct Run {
        uint32_t interrupts = 0;
        uint64_t cycles = 0;
        uint16_t counts[3] = {}, targets[3] = {};
        uint32_t modes[3] = {}, toggles[3] = {}, remainders[3] = {};
    } runs[2];
    for (const int cached : {1, 0}) {
        SCOPED_TRACE(cached ? "cache on" : "cache off");
        psx_devices_horizon_cache_set(cached);
        psx_devices_horizon_check_set(1);
        const uint64_t mismatches = psx_horizon_cache_mismatches, deferred = psx_status_reads_deferred;
        SetUp();
        guest_test::GuestMachine m;
        ASSERT_TRUE(m.load_file(GUEST_TIMER_IRQ_COUNT_BIN));
        Run& r = runs[cached];
        r.interrupts = m.run(guest_test::kGuestLoadAddress, 5);
        r.cycles = psx_get_cycle_count();
        timers_get_snapshot(r.counts, r.modes, r.targets, r.toggles, r.remainders);
        EXPECT_EQ(psx_horizon_cache_mismatches, mismatches);
        if (cached) {
            EXPECT_GT(psx_status_reads_deferred, deferred);
        }
    }
    psx_devices_horizon_cache_set(1);
    psx_devices_horizon_check_set(0);
    EXPECT_EQ(runs[1].interrupts, runs[0].interrupts);
    EXPECT_EQ(runs[1].cycles, runs[0].cycles);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(runs[1].counts[i], runs[0].counts[i]) << i;
        EXPECT_EQ(runs[1].modes[i], runs[0].modes[i]) << i;
        EXPECT_EQ(runs[1].remainders[i], runs[0].remainders[i]) << i;
    }
}

}  // namespace
