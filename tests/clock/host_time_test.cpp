// Host sleep budgets, the deadline wait's early returns and the frame pacer's cadence.
#include <gtest/gtest.h>

#include "runtime/core/frame_pacing.h"
#include "runtime/core/host_deadline.h"
#include "runtime/core/host_time.h"
#include "runtime/platform/clock.h"

namespace {
// Checks the host-side timing helpers with tick arithmetic worked out in advance. The two
// sleep-budget functions and the frame pacer receive the current time as an argument, so their
// tables need no real clock; the deadline wait and the plain sleeps run against the platform
// clock. Sleeps are budgeted to end short of the deadline, and the pacer moves its deadline by
// whole periods unless a frame comes far too late.
constexpr uint64_t kFreq = 1000000;  // 1 tick = 1 µs
}

TEST(HostTime, DeadlineSleepBudget) {
    struct Case {
        uint64_t now, deadline, freq, max_ticks;
        uint32_t us;
    };
    // A budget holds back 200 µs: 1000 µs left gives 800, and the one-second cap gives 1000000 -
    // 200 = 999800.
    const Case cases[] = {
        {0, 250, kFreq, kFreq, 0},          // 250 µs left: spin
        {0, 300, kFreq, kFreq, 0},          // not above 300
        {0, 1000, kFreq, kFreq, 800},       // 1 ms left
        {0, 5000000, kFreq, kFreq, 999800},  // capped at one second
        {0, 5000, kFreq, 1000, 800},        // capped at max_ticks
        {10, 5, kFreq, kFreq, 0},           // already past
        {0, 1000, 0, kFreq, 0},
        {0, 1000, kFreq, 0, 0},
        {0, 1000000, 1000000000, 1000000000, 800},  // ns ticks
    };
    for (const Case& c : cases)
        EXPECT_EQ(psx_host_deadline_sleep_us(c.now, c.deadline, c.freq, c.max_ticks), c.us) << c.deadline;
}

TEST(HostTime, FramePacingSleepBudget) {
    struct Case {
        uint64_t now, deadline, max_ticks;
        uint32_t ms;
    };
    // One millisecond is held back here: 10000 µs is 10 ms, so 9 are slept, and a cap of 2000
    // ticks leaves 2 - 1 = 1.
    const Case cases[] = {
        {0, 1500, kFreq, 0},    // 1500 us left: 1 ms, not above 1
        {0, 10000, kFreq, 9},   // 10 ms left
        {0, 10000, 2000, 1},    // capped at max_ticks
        {100, 100, kFreq, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(frame_pacing_sleep_ms(c.now, c.deadline, kFreq, c.max_ticks), c.ms);
    EXPECT_EQ(frame_pacing_sleep_ms(0, 10000, 0, kFreq), 0u);
}

TEST(HostTime, WaitUntilReturnsAtOnceWhenNothingToWait) {
    const uint64_t f = platform_clock_frequency();
    EXPECT_EQ(psx_host_wait_until(0, f, f), 0u);
    EXPECT_EQ(psx_host_wait_until(platform_clock_ticks() + f, 0, f), 0u);
    EXPECT_EQ(psx_host_wait_until(platform_clock_ticks() + f, f, 0), 0u);
    EXPECT_EQ(psx_host_wait_until(1, f, f), 0u) << "a deadline already reached";
    // The deadline lies 100 seconds ahead but max_ticks allows a millisecond, so the loose
    // 50-second bound still tells a capped wait from a full one on a busy host.
    const uint64_t waited = psx_host_wait_until(platform_clock_ticks() + f * 100, f, f / 1000);
    EXPECT_GE(waited, f / 1000) << "a far deadline is pulled in to max_ticks";
    EXPECT_LT(waited, f * 50);
}

TEST(HostTime, FramePacerCadence) {
    constexpr uint64_t P = 16667;
    FramePacer pacer;
    EXPECT_EQ(frame_pacer_advance(&pacer, 1000, P), 0u) << "first frame starts the cadence";
    EXPECT_EQ(pacer.deadline, 1000 + P);

    EXPECT_EQ(frame_pacer_advance(&pacer, 1000 + P / 2, P), 1000 + P) << "early: wait for the deadline";
    EXPECT_EQ(pacer.deadline, 1000 + 2 * P);

    // The new deadline, 51001, is still before this frame's time of 67668, so lateness is caught
    // up over later frames.
    const uint64_t two_late = pacer.deadline + 2 * P;  // late but within twelve periods
    EXPECT_EQ(frame_pacer_advance(&pacer, two_late, P), 0u);
    EXPECT_EQ(pacer.deadline, 1000 + 3 * P) << "the cadence continues";

    const uint64_t thirteen_late = pacer.deadline + 13 * P;
    EXPECT_EQ(frame_pacer_advance(&pacer, thirteen_late, P), 0u);
    EXPECT_EQ(pacer.deadline, thirteen_late + P) << "the cadence restarts";
}

TEST(HostTime, ZeroSleepsReturnAndIdleWaitIsNone) {
    psx_host_sleep_micros(0);
    psx_host_sleep_ms(0);
    EXPECT_EQ(psx_build_idle_wait_configure(), -1);
    const uint64_t a = psx_host_mono_ms();
    psx_host_sleep_ms(2);
    EXPECT_GE(psx_host_mono_ms(), a + 2);
}
