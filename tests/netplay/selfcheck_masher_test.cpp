// SelfCheck (Masher…): the determinism self-check's settings and its reproducible pad masher.
#include <gtest/gtest.h>

#include <vector>

#include "runtime/netplay/selfcheck_masher.h"
#include "tests/netplay/loopback.h"

using hvnt_test::ScopedEnv;

namespace {

// Only the named variable is under control here. The other fields still come from the caller's
// environment, so the default checks need it to set none of them.
PsxSelfcheckSettings settings_with(const char* name, const char* value) {
    ScopedEnv e(name, value);
    PsxSelfcheckSettings s;
    psx_selfcheck_read_settings(&s);
    return s;
}

// A new masher for each call, stepped through frames 0, 1, 2… in phase 1, so the list depends on
// the seed, the rate and the length alone.
std::vector<uint16_t> words(uint32_t seed, uint32_t rate, int frames) {
    PsxSelfcheckMasher m;
    psx_selfcheck_masher_init(&m, 1, rate, seed);
    std::vector<uint16_t> out;
    for (int f = 0; f < frames; ++f) {
        uint16_t w = 0;
        EXPECT_EQ(psx_selfcheck_masher_override(&m, 1, uint32_t(f), &w), 1);
        out.push_back(w);
    }
    return out;
}

}  // namespace

TEST(SelfCheck, MasherSettingsDefaultsAndClamps) {
    PsxSelfcheckSettings d = settings_with("PSX_RB_SELFCHECK", nullptr);
    EXPECT_EQ(d.on, 0);
    EXPECT_EQ(d.interval, 600u);
    EXPECT_EQ(d.span, 32u);
    EXPECT_EQ(d.prime, 1u);
    EXPECT_EQ(d.mash_rate, 75u);
    EXPECT_EQ(d.mash_seed, 12648430u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK", "0").on, 0);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK", "").on, 0);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK", "1").on, 1);
    // Out-of-range numbers move to the nearest limit: span stays in 4 to 120, so 200 gives 120 and
    // 1 gives 4.
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_SPAN", "200").span, 120u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_SPAN", "1").span, 4u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_INTERVAL", "10").interval, 120u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_INTERVAL", "9999999").interval, 1000000u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_PRIME", "9").prime, 4u);
    // Zero is a valid prime count, while a rate or seed of 0 is raised to 1.
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_PRIME", "0").prime, 0u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_MASH_RATE", "0").mash_rate, 1u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_MASH_RATE", "500").mash_rate, 100u);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_MASH_SEED", "0").mash_seed, 1u);
    // Fault is a flag: 3 reads as 1.
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_FAULT", "3").fault, 1);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_MASH", "0").mash, 0);
    EXPECT_EQ(settings_with("PSX_RB_SELFCHECK_SPAN", "abc").span, 32u) << "not a number: unset";
}

TEST(SelfCheck, MasherOneDecisionPerFrameAndSilentPhases) {
    PsxSelfcheckMasher m;
    psx_selfcheck_masher_init(&m, 1, 100, 7);
    uint16_t a = 0, b = 0;
    ASSERT_EQ(psx_selfcheck_masher_override(&m, 3, 10, &a), 1);
    // The generator state after the frame's first draw. Equal words alone could be two equal
    // draws; an unchanged state shows there was no second one.
    const uint32_t rng = m.rng;
    ASSERT_EQ(psx_selfcheck_masher_override(&m, 3, 10, &b), 1);
    EXPECT_EQ(a, b);
    EXPECT_EQ(m.rng, rng) << "a second call in the frame draws nothing";
    for (int phase : {0, 4, 5}) {
        // A marker value, so that a write in a phase that returns 0 would show.
        uint16_t w = 0x1234;
        EXPECT_EQ(psx_selfcheck_masher_override(&m, phase, 11, &w), 0);
        EXPECT_EQ(w, 0x1234) << "the caller keeps its input";
    }
    EXPECT_EQ(m.word, a) << "the held word waits for the next recording";
    EXPECT_EQ(psx_selfcheck_masher_override(&m, 1, 12, nullptr), 0);
    // Phase 1 with a valid pointer gives a word when the masher is on, so the 0 below comes from
    // the switch.
    PsxSelfcheckMasher off;
    psx_selfcheck_masher_init(&off, 0, 75, 1);
    uint16_t w = 0x1111;
    EXPECT_EQ(psx_selfcheck_masher_override(&off, 1, 0, &w), 0);
}

TEST(SelfCheck, MasherRatesAndReproducibleStreams) {
    const std::vector<uint16_t> all = words(12648430u, 100, 2000);
    int starts = 0, decisions = 0, run = 1;
    for (size_t i = 0; i < all.size(); ++i) {
        EXPECT_NE(all[i], 0xFFFF) << "rate 100 never releases";
        // A clear bit is a pressed button. For 0xFFF6 the complement is 0x0009; without Start
        // (0x0008) one button is left. The cast drops the upper bits that integer promotion sets.
        const int pressed = __builtin_popcount(uint16_t(~all[i]) & ~0x0008u);
        EXPECT_GE(pressed, 1);
        EXPECT_LE(pressed, 3);
        if (i && all[i] == all[i - 1]) {
            ++run;
        } else if (i) {
            // A decision is counted when its word ends, so Start is looked up in the previous word
            // and the last run is left out.
            ++decisions;
            if (!(all[i - 1] & 0x0008)) ++starts;
            run = 1;
        }
        // Three equal words of 4 frames in a row make 12.
        EXPECT_LE(run, 12) << "a word is held 2 to 4 frames (equal draws may join runs)";
    }
    // Holds of about 3 frames give some 667 decisions in 2000 frames, so the limits are 13 and
    // 106. Multiplying before the integer division keeps them from becoming 0.
    EXPECT_GT(starts, decisions * 2 / 100) << "Start in about 8 % of decisions";
    EXPECT_LT(starts, decisions * 16 / 100);

    const std::vector<uint16_t> low = words(99, 1, 1000);
    int released = 0;
    for (uint16_t w : low) released += w == 0xFFFF;
    EXPECT_GT(released, 950) << "rate 1 almost always releases";

    EXPECT_EQ(words(4242, 75, 500), words(4242, 75, 500)) << "the same seed, the same stream";
    EXPECT_NE(words(4242, 75, 500), words(4243, 75, 500));
}

TEST(SelfCheck, MasherZeroStateContinuesFromTheFixedValue) {
    PsxSelfcheckMasher m;
    // The rate equals the remainder that the fixed value leaves, which tests the exact edge: a
    // rate of 86 would press.
    psx_selfcheck_masher_init(&m, 1, 85, 1);
    m.rng = 0;  // xorshift of 0 is 0: the generator continues from 0xA5A5A5A5
    EXPECT_EQ(psx_selfcheck_masher_next(&m), 0xA5A5A5A5u);
    // The call above moved the state on, so it is cleared again for the override.
    m.rng = 0;
    uint16_t w = 0;
    ASSERT_EQ(psx_selfcheck_masher_override(&m, 1, 0, &w), 1);
    EXPECT_EQ(w, 0xFFFF) << "0xA5A5A5A5 mod 100 = 85, not below a rate of 85";
    EXPECT_EQ(m.edges, 0u) << "the word did not change";
}
