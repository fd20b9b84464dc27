// The GPU's questions: precise vertices from word shadows or the geometry-correction cache, each
// checked against the integer vertex drawn; unclamped depths, projection records, precise words
// with their miss ring, and the triangle counters.
#include <cmath>

#include "runtime/devices/gte_internal.h"
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

class PgxpVertex : public Pgxp {
protected:
    // The lookup table turns geometry correction on, which in turn switches PGXP on. It is
    // switched off before the shared teardown so that later tests don't start with it.
    void TearDown() override {
        gte_geometry_correction_set(0);
        Pgxp::TearDown();
    }
};

constexpr uint32_t kA = 0x80004000;
constexpr uint32_t kNoAddress = 0xFFFFFFFF;

TEST_F(PgxpVertex, LookupsTable) {
    using Counter = uint64_t PgxpStats::*;
    // kind tells where the position came from: 2 the word shadow, 1 the geometry-correction cache,
    // 0 neither, with the integers returned. The expected depth is separate from kind, because a
    // rejected position can still deliver its depth.
    struct Case {
        const char* name;
        PGXPValue shadow;  // seeded at kA (gen 0: none)
        uint32_t address, word;
        int32_t sx, sy;
        float tolerance;
        bool preserve;
        bool cached;  // the geometry-correction cache holds (cx, cy) for the word
        double cx, cy;
        int kind;
        double x, y;  // expected pixels (the integers when kind is 0)
        uint16_t z;
        Counter counter;  // raised by 1
    };
    const PGXPValue none{};
    // The word is put back to X 100 while the precise X stays at 101.4, a gap the rounded flag
    // allows: one pixel is taken off before the tolerance test. The 101.5 row has a similar gap
    // without the flag and is rejected.
    PGXPValue rounded = vertex(101.4, 50.5);
    rounded.value = xy(100, 50);
    rounded.flags |= kPgxpXRounded;
    // The integer X stands at 1023 while the precise X goes on to 1500.25, so the two differ by
    // far more than a pixel on purpose.
    PGXPValue unclamped = shadow(xy(1023, 50), fx(1500.25), fx(50.5), 0x47, 9);
    // The flags are replaced, not added to, which leaves Y invalid although its number is present.
    PGXPValue only_x = vertex(100.25, 50.5);
    only_x.flags = kPgxpX;
    // X is the low half of the word, so w + 1 below means X 101 with the same Y.
    const uint32_t w = xy(100, 50);
    // Two tests can reject a matching shadow. The cell test wants the precise value within the
    // integer's own pixel: 100.6 passes for 100, 101.5 does not. The tolerance then limits the
    // distance: 0.6 fails against 0.5. A tolerance failure keeps the depth (300 or 9), a cell
    // failure returns 0. Before either test, 3072.25 becomes 3072.25 - 4096 = -1023.75, a quarter
    // pixel from -1024; 1024.25 is not moved and ends far outside its cell.
    const Case cases[] = {
        {"from the word shadow", vertex(100.25, 50.5, 300), kA, w, 100, 50, 0.5f, false, false, 0, 0, 2, 100.25, 50.5,
         300, &PgxpStats::dataflow_hit},
        {"address 0xFFFFFFFF goes to the fallback", vertex(100.25, 50.5, 300), kNoAddress, w, 100, 50, 0.5f, false,
         true, 100.375, 50.125, 1, 100.375, 50.125, 0, &PgxpStats::fallback_hit},
        {"address 0xFFFFFFFF without a cached position", vertex(100.25, 50.5), kNoAddress, w, 100, 50, 0.5f, false,
         false, 0, 0, 0, 100, 50, 0, &PgxpStats::native},
        {"the 0x0C00 wrap: 3072.25 drawn at -1024 is -1023.75", vertex(3072.25, 5.5), kA, xy(0x0C00, 5), -1024, 5,
         0.5f, false, false, 0, 0, 2, -1023.75, 5.5, 0, &PgxpStats::dataflow_hit},
        {"a half of 0x0400 does not wrap: 1024.25 drawn at -1024 stays an integer", vertex(1024.25, 5.5), kA,
         xy(0x0400, 5), -1024, 5, 0.5f, false, false, 0, 0, 0, -1024, 5, 0, &PgxpStats::trunc_reject},
        {"a precise X 0.6 pixels from its integer", vertex(100.6, 50.25, 300), kA, w, 100, 50, 0.5f, false, false, 0,
         0, 0, 100, 50, 300, &PgxpStats::tolerance_reject},
        {"a rounded X 1.4 pixels above (measure 0.4)", rounded, kA, w, 100, 50, 0.5f, false, false, 0, 0, 2, 101.4,
         50.5, 0, &PgxpStats::dataflow_hit},
        {"a value mismatch falls back to the cache", vertex(100.25, 50.5), kA, w + 1, 101, 50, 0.5f, false, true,
         101.125, 50.25, 1, 101.125, 50.25, 0, &PgxpStats::value_mismatch},
        {"only one half valid is a mismatch", only_x, kA, w, 100, 50, 0.5f, false, false, 0, 0, 0, 100, 50, 0,
         &PgxpStats::value_mismatch},
        {"a precise X outside its cell", shadow(w, fx(101.5), fx(50.5), 0x03), kA, w, 100, 50, 0.5f, false, false, 0, 0, 0, 100, 50, 0,
         &PgxpStats::trunc_reject},
        {"the wide window of preserve projection", shadow(w, fx(103.5), fx(50.5), 0x03), kA, w, 100, 50, -1.0f, true, false, 0, 0, 2,
         103.5, 50.5, 0, &PgxpStats::dataflow_hit},
        {"an unclamped shadow with preserve projection", unclamped, kA, xy(1023, 50), 1023, 50, -1.0f, true, false, 0,
         0, 2, 1500.25, 50.5, 9, &PgxpStats::dataflow_hit},
        {"an unclamped shadow, then the tolerance", unclamped, kA, xy(1023, 50), 1023, 50, 0.5f, true, false, 0, 0, 0,
         1023, 50, 9, &PgxpStats::depth_only},
        {"an unclamped shadow without preserve projection", unclamped, kA, xy(1023, 50), 1023, 50, -1.0f, false, false,
         0, 0, 0, 1023, 50, 0, &PgxpStats::trunc_reject},
        {"no shadow and no cache", none, kA, w, 100, 50, 0.5f, false, false, 0, 0, 0, 100, 50, 0, &PgxpStats::native},
        {"a NaN tolerance disables the test", vertex(100.75, 50.75), kA, w, 100, 50, std::nanf(""), false, false, 0, 0,
         2, 100.75, 50.75, 0, &PgxpStats::dataflow_hit},
    };
    gte_geometry_correction_set(1);
    ASSERT_TRUE(pgxp_enabled()) << "geometry correction switches PGXP on";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        gte_precision_timeline_invalidate();  // a fresh generation for the cache and the shadows
        PGXPValue s = c.shadow;
        // The table's shadows were stamped before the invalidation above and would all be stale,
        // so they get the new generation here. A 0 is kept, since it marks the row without a
        // shadow.
        s.gen = c.shadow.gen ? s_gen : 0;
        seed(kA, s);
        if (c.cached) {
            // The cache is filled under the integer position in the word, and only after the
            // invalidation, which would have emptied it.
            Vessik::GTE::detail::geometry_correction_record(lo16s(c.word), hi16s(c.word), fx(c.cx), fx(c.cy));
        }
        pgxp_set_tolerance(c.tolerance);
        pgxp_set_preserve_projection(c.preserve);
        // Probed before the counters are read, so the differences below come from the full lookup
        // alone.
        const int probe = pgxp_probe_precise_vertex(c.address, c.word, c.sx, c.sy);
        const PgxpStats before = stats();
        // The outputs start at 1, which no row expects, so they must be written even when the
        // lookup finds nothing precise.
        int32_t x = 1, y = 1;
        uint16_t z = 1;
        EXPECT_EQ(pgxp_get_precise_vertex(c.address, c.word, c.sx, c.sy, &x, &y, &z), c.kind);
        EXPECT_EQ(probe, c.kind) << "the probe decides the same";
        EXPECT_EQ(x, fx(c.x));
        EXPECT_EQ(y, fx(c.y));
        EXPECT_EQ(z, c.z);
        const PgxpStats after = stats();
        EXPECT_EQ(after.lookups, before.lookups + 1);
        EXPECT_EQ(after.*c.counter, before.*c.counter + 1);
        // native rises for every lookup that ends in integers, on top of the counter naming the
        // reason: a tolerance reject raises both.
        EXPECT_EQ(after.native - before.native, uint64_t(c.kind == 0));
    }
}

TEST_F(PgxpVertex, TheProbeCountsNothing) {
    seed(kA, vertex(100.25, 50.5, 300));
    const PgxpStats before = stats();
    EXPECT_EQ(pgxp_probe_precise_vertex(kA, xy(100, 50), 100, 50), 2);
    // A mismatch with no cached position would raise two counters in a full lookup, which makes
    // this the stricter half of the test.
    EXPECT_EQ(pgxp_probe_precise_vertex(kA, xy(100, 51), 100, 51), 0);
    const PgxpStats after = stats();
    EXPECT_EQ(after.lookups, before.lookups);
    EXPECT_EQ(after.value_mismatch, before.value_mismatch);
    EXPECT_EQ(after.native, before.native);
}

TEST_F(PgxpVertex, DepthsProjectionsAndPreciseWords) {
    // The 16-bit depth can go no higher than 0xFFFF, while the projection record below holds
    // 70000. The unclamped depth has to come from that record.
    PGXPValue v = vertex(100.25, 50.5, 0xFFFF);
    v.flags |= kPgxpUnclamped | kPgxpProjection;
    v.projection[0] = 1.5f;
    v.projection[2] = 70000.0f;
    seed(kA, v);
    EXPECT_EQ(pgxp_get_unclamped_depth(kA, v.value), 0.0f) << "only with preserve projection";
    pgxp_set_preserve_projection(1);
    EXPECT_EQ(pgxp_get_unclamped_depth(kA, v.value), 70000.0f);
    EXPECT_EQ(pgxp_get_unclamped_depth(kA, v.value + 1), 0.0f);
    float record[4] = {};
    EXPECT_EQ(pgxp_load_projection(kA, v.value, record), 0) << "only with projection tracking";
    pgxp_set_projection_tracking(1);  // drops every shadow
    // Switching the tracking on raised the generation, so the copy needs a new stamp before it can
    // be found again.
    v.gen = s_gen;
    seed(kA, v);
    EXPECT_EQ(pgxp_load_projection(kA, v.value, record), 1);
    EXPECT_EQ(record[0], 1.5f);
    // A null destination is allowed and just asks whether a record exists.
    EXPECT_EQ(pgxp_load_projection(kA, v.value, nullptr), 1);

    struct Case {
        const char* name;
        uint32_t address, word;
        PGXPValue shadow;
        int result;
        uint8_t reason;  // of the miss-ring entry; 0: none
        uint64_t PgxpStats::*counter;
    };
    // X and depth are valid but Y is not: both halves are needed before a word counts as precise.
    PGXPValue partial = vertex(100.25, 50.5, 7);
    partial.flags = kPgxpX | kPgxpZ;
    PGXPValue stale = vertex(100.25, 50.5, 7);
    stale.gen = 0;
    // Reasons 1 to 4 pair with the four miss counters: untracked, mismatch, partial, no depth. A
    // stale shadow is reported like an absent one.
    const Case cases[] = {
        {"a precise word with depth", kA, xy(100, 50), vertex(100.25, 50.5, 7), 1, 0, &PgxpStats::word_hit},
        {"no shadow for the address", 0x1F801810, xy(100, 50), vertex(100.25, 50.5, 7), 0, 1, &PgxpStats::word_untracked},
        {"a stale shadow", kA, xy(100, 50), stale, 0, 1, &PgxpStats::word_untracked},
        {"another value", kA, xy(100, 51), vertex(100.25, 50.5, 7), 0, 2, &PgxpStats::word_mismatch},
        {"one half only", kA, xy(100, 50), partial, 0, 3, &PgxpStats::word_partial},
        {"no depth", kA, xy(100, 50), vertex(100.25, 50.5), 0, 4, &PgxpStats::word_no_z},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(kA, c.shadow);
        const PgxpStats before = stats();
        const PgxpWordMiss* ring = nullptr;
        uint32_t n = 0;
        // The returned sequence is the running count of misses, so the value read before the
        // lookups is also the place of the next entry.
        const uint64_t seq = pgxp_word_miss_ring(&ring, &n);
        int32_t x = 0, y = 0;
        uint16_t z = 0;
        EXPECT_EQ(pgxp_load_precise_word(c.address, c.word, &x, &y, &z), c.result);
        // The second entry point does the same lookup again, hence the steps of 2 in the counters
        // and in the ring. Null outputs are accepted.
        EXPECT_EQ(gte_precision_load_word(c.address, c.word, nullptr, nullptr, nullptr), c.result != 0);
        const PgxpStats after = stats();
        EXPECT_EQ(after.word_lookups, before.word_lookups + 2);
        EXPECT_EQ(after.*c.counter, before.*c.counter + 2);
        ASSERT_EQ(n, 8192u);
        EXPECT_EQ(pgxp_word_miss_ring(nullptr, nullptr), seq + (c.reason ? 2 : 0));
        if (c.result) {
            EXPECT_EQ(x, fx(100.25));
            EXPECT_EQ(z, 7);
        } else {
            // Masking replaces a modulo here and works because 8192 is a power of two. It picks
            // the first of the two entries just written.
            const PgxpWordMiss& e = ring[seq & (n - 1)];
            EXPECT_EQ(e.reason, c.reason);
            EXPECT_EQ(e.wanted, c.word);
            EXPECT_EQ(e.address, c.address);
        }
    }
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_load_precise_word(kA, xy(100, 50), nullptr, nullptr, nullptr), 0) << "PGXP off";
}

// The argument is the number of precise corners: 3 is precise, 2 and 1 are mixed, 0 and below are
// native. For rectangles, nonzero counts as a full bypass and 0 as a partial one.
TEST_F(PgxpVertex, TriangleAndRectangleCounters) {
    const PgxpStats before = stats();
    pgxp_note_triangle(3);
    pgxp_note_triangle(2);
    pgxp_note_triangle(1);
    pgxp_note_triangle(0);
    pgxp_note_triangle(-1);
    pgxp_note_rect_bypass(1);
    pgxp_note_rect_bypass(0);
    const PgxpStats after = stats();
    EXPECT_EQ(after.tri_precise - before.tri_precise, 1u);
    EXPECT_EQ(after.tri_mixed - before.tri_mixed, 2u);
    EXPECT_EQ(after.tri_native - before.tri_native, 2u);
    EXPECT_EQ(after.rect_bypass - before.rect_bypass, 1u);
    EXPECT_EQ(after.rect_partial - before.rect_partial, 1u);
}

}  // namespace
}  // namespace pgxp_test
