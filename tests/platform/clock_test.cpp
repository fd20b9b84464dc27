#include "runtime/platform/clock.h"
#include "runtime/platform/sleep.h"

#include <gtest/gtest.h>

TEST(PlatformClock, UnitsAgreeAndTimeAdvances) {
    EXPECT_EQ(platform_clock_frequency(), 1000000000u);
    const uint64_t t0 = platform_clock_ns();
    const uint64_t ticks = platform_clock_ticks();
    const uint64_t ms = platform_clock_ms();
    EXPECT_GE(ticks, t0);
    EXPECT_LE(ms, platform_clock_ns() / 1000000u);
    EXPECT_GE(ms, t0 / 1000000u);
}

TEST(PlatformSleep, NeverEndsEarly) {
    struct Case {
        uint64_t ns;
    } cases[] = {{1}, {50000}, {2000000}};
    for (const Case& c : cases) {
        const uint64_t start = platform_clock_ns();
        platform_sleep_ns(c.ns);
        EXPECT_GE(platform_clock_ns() - start, c.ns);
    }
    const uint64_t deadline = platform_clock_ns() + 3000000;
    platform_sleep_until_ns(deadline);
    EXPECT_GE(platform_clock_ns(), deadline);
    platform_sleep_until_ns(0);  // long past: returns
    platform_sleep_ns(0);
}
