// NCLIP's memory and statistics without an exact evaluation (PGXP off): the memory shift, the sign
// answers that fall back to the native sign, the statistics tables' slot rule, drops and reset;
// and the replay sandbox, which gives the same registers and leaves no trace.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/devices/gte.h"
#include "runtime/devices/gte_precision.h"
#include "tests/gte/gte_fixture.h"

using namespace gte_test;

namespace {

class GteNclipMemory : public GteTest {
protected:
    void SetUp() override {
        GteTest::SetUp();
        gte_nclip_stats_reset();
        gte_nclip_exact_set_enabled(1);
    }
    void TearDown() override {
        gte_nclip_stats_reset();
        GteTest::TearDown();
    }
    void nclip(uint32_t s0, uint32_t s1, uint32_t s2) {
        g.data(kSxy0, s0);
        g.data(kSxy1, s1);
        g.data(kSxy2, s2);
        g.run(kNclip);
    }
    static std::vector<GteNclipStat> sites() {
        std::vector<GteNclipStat> out(300);
        out.resize(size_t(gte_nclip_site_stats(out.data(), int(out.size()))));
        return out;
    }
};

uint32_t slot_of(uint32_t key) { return (key * 0x9E3779B1u) >> 24; }

TEST_F(GteNclipMemory, TheLastTwoResultsAreRemembered) {
    nclip(xy(0, 0), xy(10, 0), xy(0, 10));
    nclip(xy(0, 0), xy(0, 10), xy(10, 0));
    int32_t last = 0, previous = 0;
    gte_nclip_remembered(&last, &previous);
    EXPECT_EQ(last, -100);
    EXPECT_EQ(previous, 100);

    // Without an exact evaluation nothing answers from the memory.
    int sign = 7;
    EXPECT_FALSE(gte_nclip_native_wide_sign(-100, &sign));
    EXPECT_FALSE(gte_nclip_native_wide_previous_sign(100, &sign));
    EXPECT_EQ(sign, 7);
    uint64_t hits = 1, fallbacks = 1, disagreements = 1;
    gte_nclip_precise_stats(&hits, &fallbacks, &disagreements);
    EXPECT_EQ(hits, 0u);
    EXPECT_EQ(fallbacks, 0u);  // the exact evaluation is not wanted at all
    EXPECT_EQ(disagreements, 0u);
    gte_nclip_precise_stats(nullptr, nullptr, nullptr);
}

TEST_F(GteNclipMemory, SignAnswersFallBackToTheNativeSign) {
    nclip(xy(0, 0), xy(10, 0), xy(0, 10));
    const struct {
        int value, sign;
    } cases[] = {{100, 1}, {5, 1}, {-3, -1}, {0, 0}, {INT32_MIN, -1}};
    for (const auto& c : cases) EXPECT_EQ(gte_nclip_exact_sign(c.value, 0x80041000), c.sign) << c.value;
    EXPECT_FALSE(gte_nclip_zero_positive(0, 0x80042000));
    gte_nclip_exact_set_enabled(0);
    EXPECT_EQ(gte_nclip_exact_enabled(), 0);
    EXPECT_EQ(gte_nclip_exact_sign(100, 0x80041000), 1);

    // Every answer was given without a usable exact evaluation: b counts them, a stays 0.
    const std::vector<GteNclipStat> s = sites();
    ASSERT_EQ(s.size(), 2u);
    for (const GteNclipStat& e : s) {
        if (e.key == 0x80041000) {
            EXPECT_EQ(e.count, 6u);
            EXPECT_EQ(e.b, 6u);
        } else {
            EXPECT_EQ(e.key, 0x80042000u);
            EXPECT_EQ(e.count, 1u);
            EXPECT_EQ(e.b, 1u);
        }
        EXPECT_EQ(e.a, 0u);
    }
    EXPECT_EQ(gte_nclip_func_stats(nullptr, 4), 0);
}

TEST_F(GteNclipMemory, StatisticsSlotRuleDropsAndReset) {
    // A key that lands in the last slot, a second one for the same slot (it wraps to slot 0), and
    // a key of slot 0 itself (pushed on to slot 1): the table lists them in slot order.
    uint32_t last = 1;
    while (slot_of(last) != 255) ++last;
    uint32_t same = last + 1;
    while (slot_of(same) != 255) ++same;
    uint32_t zero = 1;
    while (slot_of(zero) != 0) ++zero;
    for (uint32_t key : {last, same, zero}) gte_nclip_exact_sign(1, key);
    gte_nclip_exact_sign(1, same);
    std::vector<GteNclipStat> s = sites();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].key, same);
    EXPECT_EQ(s[0].count, 2u);
    EXPECT_EQ(s[1].key, zero);
    EXPECT_EQ(s[2].key, last);

    GteNclipStat two[2];
    EXPECT_EQ(gte_nclip_site_stats(two, 2), 2);  // up to the capacity
    EXPECT_EQ(gte_nclip_site_stats(two, 0), 0);

    // 256 keys fill the table; further new keys are dropped and counted, known ones still count.
    for (uint32_t k = 1; sites().size() < 256; ++k) gte_nclip_exact_sign(1, 0x80000000u + 4 * k);
    EXPECT_EQ(gte_nclip_site_dropped(), 0u);
    gte_nclip_exact_sign(1, 0x7FFFFFF0);
    gte_nclip_exact_sign(1, 0x7FFFFFF4);
    EXPECT_EQ(gte_nclip_site_dropped(), 2u);
    gte_nclip_exact_sign(1, same);
    for (const GteNclipStat& e : sites()) {
        if (e.key == same) {
            EXPECT_EQ(e.count, 3u);
        }
    }

    gte_nclip_stats_reset();
    EXPECT_TRUE(sites().empty());
    EXPECT_EQ(gte_nclip_site_dropped(), 0u);
    EXPECT_EQ(gte_nclip_func_dropped(), 0u);
}

TEST_F(GteNclipMemory, InvalidatingThePrecisionTimelineAdvancesTheGeneration) {
    const uint32_t before = gte_precision_generation();
    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(gte_precision_generation(), before + 1);
    EXPECT_NE(gte_precision_generation(), 0u);
}

class GteSandbox : public GteTest {};

TEST_F(GteSandbox, SameRegistersNoTrace) {
    gte_set_display_aspect(16, 9);
    gte_ws_set_suppress(1);  // every projection makes a far test
    gte_dome_probe(1, 1);
    gte_nclip_stats_reset();
    g.camera(1000, 1000);
    g.vector(0, 100, 50, 0);
    g.vector(1, 30, -20, 0);
    g.vector(2, -40, 10, 500);
    g.cpu.gpr[31] = 0x80011110;
    Gte outside = g, inside = g;

    outside.run(kRtpt | kSf);
    outside.run(kNclip);
    int count = 0;
    gte_ws_get_sz_stats(nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 3);
    int ra[2], hits[2], largest[2];
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 2), 1);
    gte_dome_probe(1, 1);

    EXPECT_EQ(gte_replay_side_effects_begin(), 1);
    EXPECT_EQ(gte_replay_side_effects_begin(), 0);  // already open
    inside.cpu.gpr[31] = 0x80022220;
    inside.run(kRtpt | kSf);
    inside.run(kNclip);
    EXPECT_EQ(gte_nclip_exact_sign(5, 0x80033330), 1);
    GteProjectionSettings s{};
    gte_projection_settings_get(&s);
    EXPECT_EQ(s.caller_ra, 0x80022220u);
    EXPECT_EQ(gte_replay_side_effects_end(), 1);
    EXPECT_EQ(gte_replay_side_effects_end(), 0);
    gte_projection_settings_get(&s);
    EXPECT_EQ(s.caller_ra, 0x80011110u);  // restored

    EXPECT_EQ(0, std::memcmp(outside.cpu.gte_data, inside.cpu.gte_data, sizeof inside.cpu.gte_data));
    EXPECT_EQ(0, std::memcmp(outside.cpu.gte_ctrl, inside.cpu.gte_ctrl, sizeof inside.cpu.gte_ctrl));
    gte_ws_get_sz_stats(nullptr, nullptr, &count, nullptr);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(gte_dome_probe_dump(ra, hits, largest, 2), 0);
    GteNclipStat e[1];
    EXPECT_EQ(gte_nclip_site_stats(e, 1), 0);
}

}  // namespace
