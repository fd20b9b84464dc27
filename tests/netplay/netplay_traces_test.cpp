// The developer traces' switches: "exactly 1", the CD bisect window, its arm span and arming.
#include <gtest/gtest.h>

#include "runtime/netplay/netplay_traces.h"

namespace {

TEST(NetplayTraces, SwitchIsExactlyOne) {
    const struct { const char* value; int on; } cases[] = {
        {nullptr, 0}, {"", 0}, {"1", 1}, {"1 ", 0}, {"yes", 0}, {"01", 0}, {"2", 0}, {"11", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(np_switch_exactly_1(c.value), c.on) << (c.value ? c.value : "(unset)");
}

TEST(NetplayTraces, CdBisectWindowAndArmSpan) {
    const struct { const char* value; const char* arm; int on; uint32_t lo, hi, span; } cases[] = {
        {nullptr, nullptr, 0, 150, 250, 48}, {"", nullptr, 0, 150, 250, 48},  {"0", nullptr, 0, 150, 250, 48},
        {"1", nullptr, 1, 150, 250, 48},     {"10-20", nullptr, 1, 10, 20, 48}, {"-10-20", nullptr, 1, 150, 250, 48},
        {"20-10", nullptr, 1, 150, 250, 48}, {"1", "5000", 1, 150, 250, 48},   {"1", "100", 1, 150, 250, 100},
        {"1", "0", 1, 150, 250, 48},         {"5-5", "4095", 1, 5, 5, 4095},
    };
    for (const auto& c : cases) {
        NpCdBisect b{};
        np_cd_bisect_parse(c.value, c.arm, &b);
        const char* label = c.value ? c.value : "(unset)";
        EXPECT_EQ(b.enabled, c.on) << label;
        EXPECT_EQ(b.lo, c.lo) << label;
        EXPECT_EQ(b.hi, c.hi) << label;
        EXPECT_EQ(b.arm_span, c.span) << label << " arm " << (c.arm ? c.arm : "(unset)");
    }
}

TEST(NetplayTraces, CdBisectCoversWindowAndArming) {
    NpCdBisect b{};
    np_cd_bisect_parse("1", nullptr, &b);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 149, 0), 0);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 150, 0), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 250, 0), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 251, 0), 0);
    // Armed at 300 with the configured span: ticks 300..347 outside the window.
    const uint32_t until = np_cd_bisect_arm_end(&b, 300, 0);
    EXPECT_EQ(until, 348u);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 347, until), 1);
    EXPECT_EQ(np_cd_bisect_covers(&b, 1, 348, until), 0);
    EXPECT_EQ(np_cd_bisect_arm_end(&b, 0xFFFFFFF0u, 100), 0xFFFFFFFFu);
    // Without a session only a window from 0 or an arming covers.
    EXPECT_EQ(np_cd_bisect_covers(&b, 0, 200, 0), 0);
    EXPECT_EQ(np_cd_bisect_covers(&b, 0, 0, until), 1);
    NpCdBisect from0{};
    np_cd_bisect_parse("0-9", nullptr, &from0);
    EXPECT_EQ(from0.enabled, 0);  // a value starting with the digit 0 is off
    NpCdBisect off{};
    np_cd_bisect_parse(nullptr, nullptr, &off);
    EXPECT_EQ(np_cd_bisect_covers(&off, 1, 200, 1000), 0);
}

}  // namespace

namespace {

TEST(NetplayTraces, StartPressVerdictByGapAfterRelease) {
    const struct { uint32_t gap; const char* verdict; } cases[] = {
        {0, "pulse"}, {2, "pulse"}, {3, "multipress"}, {40, "multipress"}, {60, "multipress"}, {61, nullptr},
    };
    for (const auto& c : cases) {
        const char* v = np_pad_gap_verdict(c.gap);
        if (c.verdict) EXPECT_STREQ(v, c.verdict) << c.gap;
        else EXPECT_EQ(v, nullptr) << c.gap;
    }
}

}  // namespace
