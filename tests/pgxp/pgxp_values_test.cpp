// The tracker's validity by generations, its switches, suppression, the generation wrap and the
// hook counters.
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

class PgxpValues : public Pgxp {};

constexpr uint32_t kA = 0x80001000;

// One call of each hook the interpreter makes.
void call_every_hook() {
    // The calls are made once each, so while tracking is active a hook's own counter rises by
    // exactly 1. The tests rely on that.
    psx_pgxp_load(nullptr, itype(kLw, 0, 5, 0), kA, 1);
    psx_pgxp_store(nullptr, itype(kSw, 0, 5, 0), kA, 1);
    psx_pgxp_alu(nullptr, itype(0x0D, 5, 6, 1), 1, 0, 1);
    psx_pgxp_muldiv(nullptr, rtype(0x18, 5, 6, 0), 0, 0, 1, 1);
    psx_pgxp_cop2(nullptr, cop2(kMtc2, 5, 0), 1, 0);
}

// A shadow counts as current only while its stored generation equals s_gen. Raising s_gen by one
// therefore drops memory, general register and GTE shadows together, with no walk over the banks
// and their contents left in place.
TEST_F(PgxpValues, InvalidationDropsEveryShadowWithoutClearingIt) {
    seed(kA, vertex(10.25, 20.5, 300));
    s_gpr[5] = vertex(1.5, 2.5);
    s_gte[14] = vertex(3.25, 4.25, 7);
    psx_pgxp_plain_mask = 0xF0;
    const uint32_t before = s_gen;
    pgxp_invalidate_all();
    EXPECT_EQ(s_gen, before + 1);
    EXPECT_EQ(psx_pgxp_plain_mask, 0u) << "compiled code's untracked marks go too";
    EXPECT_FALSE(current(word(kA)));
    EXPECT_FALSE(current(s_gpr[5]));
    EXPECT_FALSE(current(s_gte[14]));
    EXPECT_EQ(word(kA).x, fx(10.25)) << "only the generation moved";
    // A vertex lookup sees it as absent.
    EXPECT_EQ(pgxp_probe_precise_vertex(kA, xy(10, 20), 10, 20), 0);
}

// Suppression nests. Two begins need two ends, and the work put off in between is done once, at
// the outermost end. The two matched ends answer 1, an end with nothing open answers 0.
TEST_F(PgxpValues, SuppressionDefersInvalidationToTheLastEnd) {
    seed(kA, vertex(10.25, 20.5));
    EXPECT_EQ(pgxp_suppress_begin(), 0) << "hooks stop";
    EXPECT_EQ(pgxp_suppress_begin(), 0);
    EXPECT_FALSE(g_pgxp_active);
    EXPECT_FALSE(psx_pgxp_plain_enabled);
    const uint32_t gen = s_gen;
    pgxp_invalidate_all();
    pgxp_set_enabled(0);  // switching while suppressed is deferred too
    pgxp_set_enabled(1);
    EXPECT_EQ(s_gen, gen);
    EXPECT_TRUE(current(word(kA)));
    // Nothing a hook sees while suppressed leaves a trace.
    s_gpr[4] = shadow(0x12345678, 0, 0, 0);
    // The hook is handed a different value for the seeded address, so the old value surviving
    // shows that it wrote nothing.
    psx_pgxp_store(nullptr, itype(kSw, 0, 4, 0), kA, 0x12345678);
    EXPECT_EQ(word(kA).value, xy(10, 20));
    EXPECT_EQ(pgxp_suppress_end(), 1) << "one level still open";
    EXPECT_TRUE(current(word(kA)));
    EXPECT_EQ(pgxp_suppress_end(), 1) << "active again";
    EXPECT_TRUE(g_pgxp_active);
    EXPECT_FALSE(current(word(kA)));
    // One invalidation and two switches were put off, yet the generation moves by 1, not 3.
    EXPECT_EQ(s_gen, gen + 1);
    EXPECT_EQ(pgxp_suppress_end(), 0) << "nothing open";
}

// After 0xFFFFFFFF the counter has no larger value to move to. Starting over without clearing
// would let a record stamped 1 long ago become current again, so the wrap is the one invalidation
// that has to wipe the banks.
TEST_F(PgxpValues, GenerationWrapClearsEveryBankAndRestartsAtOne) {
    s_gen = 0xFFFFFFFEu;
    pgxp_invalidate_all();
    ASSERT_EQ(s_gen, 0xFFFFFFFFu);
    seed(kA, vertex(10.25, 20.5));
    seed(0x1F800010, vertex(1.25, 2.25));
    s_gpr[5] = vertex(1.5, 2.5);
    s_gtc[3] = vertex(1.5, 2.5);
    // This bank has a record type of its own with a separate generation, so it needs clearing as
    // well.
    s_gpr_s[5] = {1.5, 1, s_gen};
    pgxp_invalidate_all();
    EXPECT_EQ(s_gen, 1u);
    for (const PGXPValue* v : {&word(kA), &word(0x1F800010), &s_gpr[5], &s_gtc[3]}) {
        EXPECT_EQ(v->gen, 0u);
        EXPECT_EQ(v->x, 0);
        EXPECT_EQ(v->value, 0u);
    }
    EXPECT_EQ(s_gpr_s[5].gen, 0u);
    // Generation 0 is never current, so the zeroed records stay absent.
    pgxp_invalidate_all();
    EXPECT_EQ(s_gen, 2u);
    EXPECT_FALSE(current(word(kA)));
}

TEST_F(PgxpValues, SwitchingInvalidatesEachTimeAndOnlyOnAChange) {
    seed(kA, vertex(10.25, 20.5));
    const uint32_t gen = s_gen;
    EXPECT_EQ(pgxp_set_enabled(5), 1) << "already on: nothing happens";
    EXPECT_EQ(s_gen, gen);
    // From here the generation counts real changes: off gives +1, off again stays at +1, and on
    // gives +2. The earlier 5 counts as on, so it changes nothing.
    EXPECT_EQ(pgxp_set_enabled(0), 0);
    EXPECT_FALSE(pgxp_active());
    EXPECT_EQ(s_gen, gen + 1);
    EXPECT_EQ(pgxp_set_enabled(0), 0);
    EXPECT_EQ(s_gen, gen + 1);
    // Off, every hook does nothing.
    const PgxpHookStats h0 = hook_stats();
    call_every_hook();
    const PgxpHookStats h1 = hook_stats();
    EXPECT_EQ(h1.load + h1.store + h1.alu + h1.muldiv + h1.cop2, h0.load + h0.store + h0.alu + h0.muldiv + h0.cop2);
    EXPECT_FALSE(current(s_gpr[5]));
    EXPECT_EQ(pgxp_set_enabled(1), 1);
    EXPECT_EQ(s_gen, gen + 2);
}

TEST_F(PgxpValues, EveryHookCountsWhileActiveAndTheRetiredCountersStayZero) {
    const PgxpHookStats h0 = hook_stats();
    call_every_hook();
    const PgxpHookStats h1 = hook_stats();
    EXPECT_EQ(h1.load, h0.load + 1);
    EXPECT_EQ(h1.store, h0.store + 1);
    EXPECT_EQ(h1.alu, h0.alu + 1);
    EXPECT_EQ(h1.muldiv, h0.muldiv + 1);
    EXPECT_EQ(h1.cop2, h0.cop2 + 1);
    // These are compared with 0 and not with the first reading: nothing run earlier may have
    // raised them either.
    EXPECT_EQ(h1.plain_batches + h1.plain_registers + h1.operations + h1.operation_refusals + h1.operation_alu +
                  h1.operation_loads + h1.operation_stores,
              0u);
}

TEST_F(PgxpValues, SettersNormaliseAndProjectionTrackingInvalidatesOnAChange) {
    EXPECT_EQ(pgxp_set_cpu_mode(7), 1);
    EXPECT_EQ(pgxp_cpu_mode(), 1);
    EXPECT_EQ(pgxp_set_culling(-3), 1);
    EXPECT_EQ(pgxp_set_preserve_projection(0), 0);
    // The sign has to survive, because a negative tolerance turns the distance test off in vertex
    // lookups.
    EXPECT_EQ(pgxp_set_tolerance(-2.5f), -2.5f) << "stored as given";
    // Read after the other setters, so the differences below belong to projection tracking alone.
    const uint32_t gen = s_gen;
    pgxp_set_projection_tracking(1);
    EXPECT_EQ(s_gen, gen + 1);
    pgxp_set_projection_tracking(1);
    EXPECT_EQ(s_gen, gen + 1);
    EXPECT_EQ(pgxp_position_fallback(), 1) << "on from the start";
}

// Asking about a request leaves it in place, so it can be read repeatedly; taking it clears it,
// and a second take answers 0.
TEST_F(PgxpValues, ModRequestIsReportedThenTaken) {
    EXPECT_EQ(pgxp_mod_request(1, 1, 0), 0);
    int cpu = -1, cull = -1;
    EXPECT_EQ(pgxp_mod_requested(&cpu, &cull), 1);
    EXPECT_EQ(cpu, 1);
    EXPECT_EQ(cull, 0);
    uint32_t tc = 9, tl = 9;
    EXPECT_EQ(pgxp_mod_request_take(&tc, &tl), 1);
    EXPECT_EQ(tc, 1u);
    EXPECT_EQ(pgxp_mod_request_take(nullptr, nullptr), 0) << "taking clears it";
    EXPECT_EQ(pgxp_mod_request(0, 1, 1), 0) << "no request asks for nothing";
}

// The tag store exists only while tracking is on: the pointer is set by switching on and null
// again after switching off.
TEST_F(PgxpValues, SourceTrackingKeepsTagsOnlyWhileOn) {
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    ASSERT_NE(s_sources, nullptr);
    // A tag follows a copied shadow and goes with a plain one.
    seed(kA, vertex(10.25, 20.5));
    tag_put(word_slot(kA).tag, 0xABCDu);
    psx_pgxp_load(nullptr, itype(kLw, 0, 5, 0), kA, xy(10, 20));
    EXPECT_EQ(tag_of(kGprTag + 5), 0xABCDu);
    // A byte load brings only part of the word (10 is the low byte of X), so register 5 no longer
    // holds the vertex and its tag is cleared.
    psx_pgxp_load(nullptr, itype(kLbu, 0, 5, 0), kA, 10);
    EXPECT_EQ(tag_of(kGprTag + 5), 0u);
    // The answer is 1 for switching off too, so it does not report the new state.
    ASSERT_EQ(pgxp_set_source_tracking(0), 1);
    EXPECT_EQ(s_sources, nullptr);
    EXPECT_TRUE(pgxp_active()) << "still on through the enable";
}

}  // namespace
}  // namespace pgxp_test
