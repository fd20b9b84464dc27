/*
 * Checks the platform's clock, sleeps and calendar conversions against the real clock and the C
 * library. The clock's readings are compared with one another, then serve to time the sleeps,
 * where only a lower bound is tested because a busy machine may wake a thread late. The calendar
 * tests change the process's TZ to separate local time from UTC, then compare the arithmetic UTC
 * conversion with the library-style one.
 */
#include "runtime/platform/clock.h"
#include "runtime/platform/local_time.h"
#include "runtime/platform/sleep.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

TEST(PlatformClock, UnitsAgreeAndTimeAdvances) {
    EXPECT_EQ(platform_clock_frequency(), 1000000000u);
    const uint64_t t0 = platform_clock_ns();
    // The order of the readings carries the checks: ticks can be compared with t0 directly because
    // both count nanoseconds from the same origin, and the milliseconds must fall between the
    // readings taken around them.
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

// Dates come out in the zone the player's environment names, stamps in UTC whatever the zone
// (the zone is put back afterwards).
TEST(PlatformLocalTime, BreaksDownInTheLocalZoneAndInUtc) {
    const char* was = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid once setenv has changed the
    // variable.
    const std::string saved = was ? was : "";
    struct Case {
        const char* zone;
        int hour, minute;
    };
    // The sign in a TZ string runs against common use: JST-9 is nine hours ahead of UTC, giving
    // 12:04, and EST5 is five behind, giving 22:04 on the day before.
    for (const Case c : {Case{"UTC", 3, 4}, Case{"JST-9", 12, 4}, Case{"EST5", 22, 4}}) {
        setenv("TZ", c.zone, 1);
        // Makes the library read the changed TZ again.
        tzset();
        std::tm t{};
        ASSERT_TRUE(platform_local_time(1767323040, &t)) << c.zone;  // 2026-01-02 03:04 UTC
        EXPECT_EQ(t.tm_year + 1900, 2026) << c.zone;
        EXPECT_EQ(t.tm_mday, c.hour == 22 ? 1 : 2) << c.zone;
        EXPECT_EQ(t.tm_hour, c.hour) << c.zone;
        EXPECT_EQ(t.tm_min, c.minute) << c.zone;
        std::tm utc{};
        ASSERT_TRUE(platform_utc_time(1767323040, &utc)) << c.zone;
        EXPECT_EQ(utc.tm_mday, 2) << c.zone;
        EXPECT_EQ(utc.tm_hour, 3) << c.zone;
        EXPECT_EQ(utc.tm_min, 4) << c.zone;
    }
    EXPECT_FALSE(platform_local_time(0, nullptr));
    EXPECT_FALSE(platform_utc_time(0, nullptr));
    if (was) setenv("TZ", saved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
}

// The arithmetic UTC calendar agrees with the C library's across leap days, century years and
// times before 1970.
TEST(PlatformLocalTime, UtcFieldsByArithmeticMatchTheLibrary) {
    // The second after a day's start or end is where such arithmetic slips: -1 must be 23:59:59 on
    // the last day of 1969, which needs rounding down, not toward zero. 2000 has a leap day and
    // 2100 does not.
    for (const int64_t t : {int64_t(0), int64_t(-1), int64_t(951782400) /* 2000-02-29 */, int64_t(951868799),
                            int64_t(4107542400) /* 2100-03-01 */, int64_t(1767323040), int64_t(-2208988801) /* 1899 */,
                            int64_t(253402300799) /* 9999-12-31 23:59:59 */}) {
        SCOPED_TRACE(t);
        std::tm want{};
        ASSERT_TRUE(platform_utc_time(t, &want));
        const PlatformUtcFields got = platform_utc_fields(t);
        EXPECT_EQ(got.year, want.tm_year + 1900);
        EXPECT_EQ(got.month, want.tm_mon + 1);
        EXPECT_EQ(got.day, want.tm_mday);
        EXPECT_EQ(got.hour, want.tm_hour);
        EXPECT_EQ(got.minute, want.tm_min);
        EXPECT_EQ(got.second, want.tm_sec);
    }
}
