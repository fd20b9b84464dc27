// The GTE's precision timeline: the geometry-correction cache that RTPS fills, its generations,
// checkpoints and speculative sections, and the SWC2 store hook.
#include "runtime/devices/gte_internal.h"
#include "tests/gte/gte_fixture.h"
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

using Vessik::GTE::detail::GeomEntry;
using Vessik::GTE::detail::s_geom_cache;
using Vessik::GTE::detail::s_geom_generation;

// Runs the projection command RTPS and checks the cache that leads from a screen pixel back to the
// sub-pixel position behind it. An entry is stamped with the generation it was written in and
// answers only while that generation is current, so raising the number makes the cache stale
// without touching the entries. Checkpoints undo what was written since they began; speculative
// sections record nothing and hold back invalidation until the outermost one ends. Cache,
// generation, counters and s_gte are global, so counters are mostly compared before and after a
// step.
constexpr uint32_t kRtps = 0x80001;

struct Counts {
    uint32_t lookups, hits, unrecorded, ambiguous;
};
Counts counts() {
    Counts c{};
    gte_geometry_correction_stats(&c.lookups, &c.hits, &c.unrecorded, &c.ambiguous);
    return c;
}

class GtePrecision : public Pgxp {
protected:
    void SetUp() override {
        Pgxp::SetUp();
        gte_test::reset_projection_settings();
        gte_geometry_correction_set(1);
        ASSERT_TRUE(gte_geometry_correction_enabled());
        // Identity rotation, no translation, H 100, the screen centre at (160, 120).
        g.camera(0, 100);
        g.ctrl(gte_test::kOfx, 160u << 16);
        g.ctrl(gte_test::kOfy, 120u << 16);
    }
    // A test that stops at a failed assertion can leave nested sections open. They are closed one
    // by one, or PGXP would stay suppressed for the tests that follow.
    void TearDown() override {
        while (gte_precision_speculating()) gte_precision_speculative_end();
        gte_geometry_correction_set(0);
        Pgxp::TearDown();
    }
    // Projects (x, y, z); answers SXY2 and leaves the pushed precise position in px, py.
    uint32_t project(int16_t x, int16_t y, int16_t z) {
        g.vector(0, x, y, z);
        g.run(kRtps);
        // Register 14 of s_gte is the precise twin of SXY2, in 16.16 fixed point. For (41, 202,
        // 400), x is about 160 + 41 * 100 / 400 = 170.25 and y about 120 + 50.5 = 170.5, so both
        // land on pixel 170.
        px = s_gte[14].x;
        py = s_gte[14].y;
        return g.d(gte_test::kSxy2);
    }
    gte_test::Gte g;
    int32_t px = 0, py = 0;
};

TEST_F(GtePrecision, RtpsRecordsTheSubPixelPositionOfItsPixel) {
    const uint32_t sxy = project(41, 202, 400);
    EXPECT_EQ(sxy, xy(170, 170));
    const Counts before = counts();
    int32_t x = 0, y = 0;
    ASSERT_TRUE(gte_geometry_correction_lookup(int32_t(sxy), &x, &y));
    EXPECT_EQ(x, px);
    EXPECT_EQ(y, py);
    EXPECT_EQ(x >> 16, 170);
    EXPECT_NE(x & 0xFFFF, 0) << "a sub-pixel position";
    EXPECT_EQ(counts().lookups, before.lookups + 1);
    EXPECT_EQ(counts().hits, before.hits + 1);
    EXPECT_EQ(gte_geometry_correction_hits(), counts().hits);
    EXPECT_TRUE(gte_geometry_correction_lookup_probe(int32_t(sxy), nullptr, nullptr));
    EXPECT_EQ(counts().lookups, before.lookups + 1) << "the probe counts nothing";
    // Without the position fallback nothing is recorded.
    pgxp_set_position_fallback(0);
    // The mirrored x gives about 149.75, pixel 149, for which this test has recorded nothing; the
    // first pixel would still hit its old entry.
    const uint32_t other = project(-41, 202, 400);
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(other), nullptr, nullptr));
}

TEST_F(GtePrecision, TwoPositionsRoundingToOnePixelAreAmbiguous) {
    const uint32_t a = project(41, 202, 400);
    const int32_t ax = px;
    // At depth 401 the position is about (170.22, 170.37): the same pixel as before but another
    // precise position, so the entry no longer has one answer to give.
    const uint32_t b = project(41, 202, 401);
    ASSERT_EQ(a, b);
    ASSERT_NE(px, ax);
    const Counts before = counts();
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
    EXPECT_EQ(counts().ambiguous, before.ambiguous + 1);
    // The same position again leaves an entry as it was.
    project(-41, 202, 400);
    const uint32_t c = project(-41, 202, 400);
    EXPECT_TRUE(gte_geometry_correction_lookup(int32_t(c), nullptr, nullptr));
}

TEST_F(GtePrecision, CanonicalisingTheCpuStateMakesEveryEntryStale) {
    const uint32_t sxy = project(41, 202, 400);
    const uint32_t gen = gte_precision_generation();
    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(gte_precision_generation(), gen + 1);
    const Counts before = counts();
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(sxy), nullptr, nullptr));
    // A stale entry counts as unrecorded, not as ambiguous.
    EXPECT_EQ(counts().unrecorded, before.unrecorded + 1);
}

TEST_F(GtePrecision, LookupsOutsideTheScreenRangeAnswerFalseUncounted) {
    const Counts before = counts();
    // Both axes run from -1024 to 1023; each value here is one step outside on one axis.
    for (uint32_t sxy : {xy(1024, 0), xy(0, -1025), xy(-1025, 5), xy(3, 1024)}) {
        SCOPED_TRACE(sxy);
        EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(sxy), nullptr, nullptr));
    }
    EXPECT_EQ(counts().lookups, before.lookups);
    // The edges of the range are counted.
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(xy(-1024, 1023)), nullptr, nullptr));
    EXPECT_EQ(counts().lookups, before.lookups + 1);
}

TEST_F(GtePrecision, AWrapOfTheGenerationZeroesTheCache) {
    const uint32_t sxy = project(41, 202, 400);
    // The cache is a grid of 2048 by 2048 with both coordinates shifted up by 1024, so -1024 has
    // index 0. As x and y are both 170, either order gives the same entry: 1194 * 2048 + 1194.
    const GeomEntry* e = &s_geom_cache[size_t(170 + 1024) * 2048 + size_t(170 + 1024)];
    ASSERT_NE(e->generation, 0u);
    // The next number would be 0, the stamp of a zeroed entry, so the count goes on at 1. The
    // entries are zeroed because old ones with small stamps would otherwise match again as the
    // count climbs.
    s_geom_generation = 0xFFFFFFFFu;
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_precision_generation(), 1u);
    EXPECT_EQ(e->generation, 0u);
    EXPECT_EQ(e->x, 0);
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(sxy), nullptr, nullptr));
}

// The journal brings back entries of the generation before the wrap; the generation after the
// rollback must stay past every stamp handed out, so they stay stale like the rest of the cache.
TEST_F(GtePrecision, AWrapInsideACheckpointMovesTheGenerationOnAfterTheRollback) {
    // Starts at the last generation so that the invalidation inside the checkpoint wraps. The
    // rollback brings back the entry of a with the stamp 0xFFFFFFFF; as 1 has been handed out by
    // then, the count moves on to 2 and does not return to its saved value, as it does without a
    // wrap.
    s_geom_generation = 0xFFFFFFFFu;
    const uint32_t a = project(41, 202, 400);
    ASSERT_TRUE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
    gte_precision_checkpoint_begin();
    project(41, 202, 401);  // journals the entry of a
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_precision_generation(), 1u);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_precision_generation(), 2u);
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
}

TEST_F(GtePrecision, ACheckpointRestoresEveryEntryAPassOverwrote) {
    const uint32_t a = project(41, 202, 400);
    const int32_t ax = px;
    const uint32_t gen = gte_precision_generation();
    gte_precision_checkpoint_begin();
    gte_precision_checkpoint_begin();  // nested: only the outermost journals and restores
    project(41, 202, 401);             // makes the entry of a ambiguous
    const uint32_t b = project(-80, 30, 400);
    EXPECT_TRUE(gte_geometry_correction_lookup(int32_t(b), nullptr, nullptr));
    gte_precision_checkpoint_rollback();
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr)) << "the inner rollback restores nothing";
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_precision_generation(), gen);
    int32_t x = 0;
    EXPECT_TRUE(gte_geometry_correction_lookup(int32_t(a), &x, nullptr));
    EXPECT_EQ(x, ax);
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(b), nullptr, nullptr)) << "written by the pass only";
    // A rollback without a checkpoint changes nothing.
    gte_precision_checkpoint_rollback();
    EXPECT_TRUE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
}

TEST_F(GtePrecision, ACheckpointAcrossAnInvalidationStillRestores) {
    const uint32_t a = project(41, 202, 400);
    const uint32_t gen = gte_precision_generation();
    gte_precision_checkpoint_begin();
    gte_precision_timeline_invalidate();
    // This entry belongs to gen + 1. The rollback returns to gen, so the entry has to be undone
    // too, or the next invalidation would reach gen + 1 and make it valid again.
    project(-80, 30, 400);
    gte_precision_checkpoint_rollback();
    EXPECT_EQ(gte_precision_generation(), gen);
    EXPECT_TRUE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
}

TEST_F(GtePrecision, SpeculativeSectionsRecordNothingAndDeferInvalidation) {
    const uint32_t a = project(41, 202, 400);
    const uint32_t gen = gte_precision_generation();
    gte_precision_speculative_begin();
    gte_precision_speculative_begin();
    EXPECT_TRUE(gte_precision_speculating());
    EXPECT_FALSE(pgxp_active()) << "PGXP is suppressed";
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
    EXPECT_FALSE(gte_precision_load_word(0x80000000, 0, nullptr, nullptr, nullptr));
    const uint32_t b = project(-80, 30, 400);
    // An invalidation inside a section is only remembered: the inner end leaves the generation
    // alone and the outer end raises it by one.
    gte_precision_timeline_invalidate();
    EXPECT_EQ(gte_precision_generation(), gen) << "deferred";
    gte_precision_speculative_end();
    EXPECT_EQ(gte_precision_generation(), gen);
    gte_precision_speculative_end();
    EXPECT_EQ(gte_precision_generation(), gen + 1);
    EXPECT_TRUE(pgxp_active());
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(b), nullptr, nullptr)) << "nothing was recorded";
    gte_precision_speculative_end();  // nothing open: nothing happens
    EXPECT_EQ(gte_precision_generation(), gen + 1);
}

TEST_F(GtePrecision, TheSwitchKeepsTheCacheButAdvancesTheGeneration) {
    const uint32_t a = project(41, 202, 400);
    const uint32_t gen = gte_precision_generation();
    GeomEntry* cache = s_geom_cache;
    gte_geometry_correction_set(0);
    EXPECT_FALSE(gte_geometry_correction_enabled());
    EXPECT_FALSE(pgxp_enabled()) << "the GPU re-derives PGXP from the switch";
    EXPECT_EQ(gte_precision_generation(), gen + 1);
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr));
    gte_geometry_correction_set(1);
    EXPECT_EQ(s_geom_cache, cache);
    // Read before the next lookup, which would itself be counted.
    EXPECT_EQ(counts().lookups, 0u) << "statistics start again";
    EXPECT_FALSE(gte_geometry_correction_lookup(int32_t(a), nullptr, nullptr)) << "stale";
    EXPECT_TRUE(pgxp_enabled());
}

TEST_F(GtePrecision, TheStoreHookPassesOnlyScreenCoordinates) {
    constexpr uint32_t kA = 0x80005000;
    // Both registers hold a precise vertex, so a store is refused for its register number or for
    // the sandbox, not for want of data. The refused stores come first, because one that goes
    // through sets the word's flags.
    s_gte[11] = vertex(1.5, 2.5, 3);
    s_gte[15] = vertex(10.25, 20.5, 3);
    seed(kA, shadow(0, 0, 0, 0));
    gte_precision_store_word(kA, 11);
    EXPECT_EQ(word(kA).flags, 0) << "register 11: nothing";
    ASSERT_EQ(gte_replay_side_effects_begin(), 1);
    gte_precision_store_word(kA, 15);
    EXPECT_EQ(word(kA).flags, 0) << "inside the replay sandbox: nothing";
    gte_replay_side_effects_end();
    gte_precision_store_word(kA, 15);
    EXPECT_EQ(word(kA).x, fx(10.25));
    EXPECT_EQ(word(kA).flags, 0x07);
    gte_precision_invalidate_word(kA);
    EXPECT_TRUE(current(word(kA))) << "does nothing";
}

}  // namespace
}  // namespace pgxp_test
