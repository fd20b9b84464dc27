// Checkpoints of the tracker (a render pass runs guest code again and rolls back) and snapshots of
// single word shadows: what a rollback gives back, when it drops everything instead, and which
// snapshots the restores refuse.
#include <cstdlib>
#include <cstring>
#include <functional>

#include "runtime/devices/pgxp_native.h"
#include "runtime/devices/pgxp_session.h"
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

// Two separate words of main RAM, seen through the cached segment, and one word of the scratchpad,
// which has an address range of its own.
constexpr uint32_t kWord = 0x80100040, kOther = 0x80100080, kScratch = 0x1F800010;
// Both 32-bit halves differ and are nonzero, so a tag that came back cut or cleared would not
// compare equal.
constexpr uint64_t kTag = 0x1234567890ABCDEFull;

// Compares all bytes, which takes in the generation stamp and the projection as well as the
// coordinates. A shadow that is restored with the right position but another stamp counts as
// different.
bool same(const PGXPValue& a, const PGXPValue& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Turns source tracking on for each test so that tags can be checked along with shadows, and puts
// the tracker's global state back afterwards.
class PgxpCheckpoint : public Pgxp {
protected:
    void SetUp() override {
        Pgxp::SetUp();
        ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    }
    // A failed ASSERT leaves a test early, possibly with checkpoints open or the log-full switch
    // set. Each rollback closes one level, hence the loop; what stayed open would carry over into
    // the next test.
    void TearDown() override {
        while (s_ck_depth) pgxp_checkpoint_rollback();
        s_ck_test_log_full = 0;
        pgxp_set_source_tracking(0);
        Pgxp::TearDown();
    }
    static uint64_t& tag(uint32_t address) { return s_sources[word_slot(address).tag]; }
};

// Each way a word shadow can change while a checkpoint is open; the rollback gives it back exactly,
// with its source tag.
TEST_F(PgxpCheckpoint, RollbackGivesEveryChangedWordShadowBackWithItsTag) {
    CPUState ctx{};
    const struct Case {
        const char* name;
        uint32_t address;
        // Runs after the registers are seeded. The lambdas read s_gpr[8] and s_gte[14] when
        // called, not when the table is built, so they see the values set in the loop.
        std::function<void(uint32_t)> change;
    } cases[] = {
        {"SW of a precise register", kWord,
         [&](uint32_t a) { psx_pgxp_store(&ctx, itype(kSw, 0, 8, 0), a, s_gpr[8].value); }},
        {"SH", kWord, [&](uint32_t a) { psx_pgxp_store(&ctx, itype(kSh, 0, 8, 0), a + 2, 0x0123); }},
        {"SB", kWord, [&](uint32_t a) { psx_pgxp_store(&ctx, itype(kSb, 0, 8, 0), a, 0x55); }},
        {"SWC2", kWord,
         [&](uint32_t a) { psx_pgxp_cop2(&ctx, itype(kSwc2, 0, 14, 0), s_gte[14].value, a); }},
        {"LW re-binding the word", kWord,
         [&](uint32_t a) { psx_pgxp_load(&ctx, itype(kLw, 0, 9, 0), a, 0x00AA0011); }},
        {"a DMA write", kWord, [&](uint32_t a) { pgxp_invalidate_word(a); }},
        {"a scratchpad store", kScratch,
         [&](uint32_t a) { psx_pgxp_store(&ctx, itype(kSw, 0, 8, 0), a, s_gpr[8].value); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The seeded word, register 8 and GTE register 14 all hold different coordinates and
        // depths, so a shadow taken from the wrong place is noticed. The LW row loads 0x00AA0011
        // where the shadow describes 0x00090011, so the old shadow cannot be kept.
        seed(c.address, vertex(17.25, 9.5, 300));
        tag(c.address) = kTag;
        s_gpr[8] = vertex(-4.75, 60.5, 12);
        s_gte[14] = vertex(100.5, 50.25, 77);
        const PGXPValue before = word(c.address);

        pgxp_checkpoint_begin();
        c.change(c.address);
        // Guards the test itself: if neither the shadow nor the tag changed, the comparisons after
        // the rollback would pass without anything having been restored.
        ASSERT_FALSE(same(word(c.address), before) && tag(c.address) == kTag) << "the change did nothing";
        pgxp_checkpoint_rollback();

        EXPECT_TRUE(same(word(c.address), before));
        EXPECT_EQ(tag(c.address), kTag);
        EXPECT_TRUE(current(word(c.address)));
        EXPECT_TRUE(pgxp_active());
    }
}

// Register state is compared as whole tables, so a rollback that missed an entry, or disturbed one
// that had not changed, fails as well.
TEST_F(PgxpCheckpoint, RegistersScalarsAndTheLoadDelayComeBack) {
    CPUState ctx{};
    pgxp_set_cpu_mode(1);
    s_gpr[8] = vertex(3.5, 4.5);
    s_gpr_s[8] = {3.5, s_gpr[8].value, s_gen};
    s_gte[9] = vertex(1.25, 0);
    s_gtc[5] = vertex(2.0, 2.0);
    s_sources[kGprTag + 8] = kTag;
    // The delay is armed before the checkpoint opens. The discard inside then changes saved state,
    // and the rollback has to bring the armed window back.
    ASSERT_EQ(psx_pgxp_load_delay_prepare(8), 1);
    ASSERT_NE(psx_pgxp_load_delay_arm(8), 0u);
    // 34 entries: the 32 general registers plus HI and LO, which share the table.
    PGXPValue gpr[34], gte[32], gtc[32];
    PGXPScalar gpr_s[34];
    std::memcpy(gpr, s_gpr, sizeof gpr);
    std::memcpy(gte, s_gte, sizeof gte);
    std::memcpy(gtc, s_gtc, sizeof gtc);
    std::memcpy(gpr_s, s_gpr_s, sizeof gpr_s);
    const LoadWindow window = s_load_window;

    pgxp_checkpoint_begin();
    // One change for each kind of state: ADDIU in place for a register shadow and its scalar, MTC2
    // and CTC2 for the GTE data and control registers, and the discard for the load delay.
    psx_pgxp_alu(&ctx, itype(0x09, 8, 8, 1), s_gpr[8].value + 1, s_gpr[8].value, 1);  // ADDIU
    psx_pgxp_cop2(&ctx, cop2(kMtc2, 8, 9), s_gpr[8].value, 0);
    psx_pgxp_cop2(&ctx, cop2(kCtc2, 8, 5), s_gpr[8].value, 0);
    psx_pgxp_load_delay_discard();
    pgxp_checkpoint_rollback();

    EXPECT_EQ(std::memcmp(s_gpr, gpr, sizeof gpr), 0);
    EXPECT_EQ(std::memcmp(s_gte, gte, sizeof gte), 0);
    EXPECT_EQ(std::memcmp(s_gtc, gtc, sizeof gtc), 0);
    EXPECT_EQ(std::memcmp(s_gpr_s, gpr_s, sizeof gpr_s), 0);
    EXPECT_EQ(std::memcmp(&s_load_window, &window, sizeof window), 0) << "the armed delay is back";
    EXPECT_EQ(s_sources[kGprTag + 8], kTag);
}

// Nested begins are counted. The inner rollback just lowers the count and leaves the stored 7 in
// place; the one that brings the count to zero restores the word.
TEST_F(PgxpCheckpoint, OnlyTheOutermostRollbackRestores) {
    CPUState ctx{};
    seed(kWord, vertex(1.5, 2.5));
    const PGXPValue before = word(kWord);
    pgxp_checkpoint_begin();
    pgxp_checkpoint_begin();
    psx_pgxp_store(&ctx, itype(kSw, 0, 0, 0), kWord, 7);
    pgxp_checkpoint_rollback();
    EXPECT_EQ(word(kWord).value, 7u) << "an inner rollback restores nothing";
    pgxp_checkpoint_rollback();
    EXPECT_TRUE(same(word(kWord), before));
    pgxp_checkpoint_rollback();  // not open: nothing
    EXPECT_TRUE(same(word(kWord), before));
}

TEST_F(PgxpCheckpoint, TheLogGrowsBeyondItsFirstCapacity) {
    CPUState ctx{};
    constexpr uint32_t kWords = 70000;  // the first capacity is 65,536 entries
    // Every word gets its own index as value, so an entry written back to the wrong address shows
    // up as a wrong number.
    for (uint32_t i = 0; i < kWords; ++i) seed(0x80000000 + 4 * i, shadow(i, int32_t(i) << 16, 0, kPgxpX));
    pgxp_checkpoint_begin();
    // One logged change per word, 70,000 in all, so the log has to grow in the middle of the pass
    // and keep the entries it already holds.
    for (uint32_t i = 0; i < kWords; ++i) psx_pgxp_store(&ctx, itype(kSw, 0, 0, 0), 0x80000000 + 4 * i, 0);
    pgxp_checkpoint_rollback();
    // Checks a sample of the words to save time. The step of 997 reaches index 69,790, so words
    // logged after the first 65,536 are covered too.
    for (uint32_t i = 0; i < kWords; i += 997) {
        ASSERT_TRUE(current(word(0x80000000 + 4 * i))) << i;
        ASSERT_EQ(word(0x80000000 + 4 * i).value, i);
    }
}

// A rollback that cannot trust what it restored drops every shadow, deferred while suppressed.
TEST_F(PgxpCheckpoint, AnUntrustedRollbackDropsEveryShadow) {
    CPUState ctx{};
    const struct Case {
        const char* name;
        bool suppressed;
        std::function<void()> during;
    } cases[] = {
        {"source tracking switched off", false, [] { pgxp_set_source_tracking(0); }},
        {"the log could not grow", false, [] { s_ck_test_log_full = 1; }},
        // The deferred invalidation of the switch itself is undone by the rollback, so the rollback
        // must ask for it again.
        {"source tracking switched off, suppressed", true, [] { pgxp_set_source_tracking(0); }},
        {"a generation wrap", false, [] {
             pgxp_test_set_generation(0xFFFFFFFFu);
             pgxp_invalidate_all();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Needed in each round, because some rows switch tracking off.
        ASSERT_EQ(pgxp_set_source_tracking(1), 1);
        seed(kWord, vertex(5.5, 6.5));
        // kOther starts without a shadow. Its only one comes from the store inside the pass, and
        // that must not outlive the rollback either.
        word(kOther).gen = 0;
        s_gpr[8] = vertex(1.5, 1.5);
        // The suppression opens before the checkpoint and closes after the rollback, so it spans
        // the whole pass and the drop is still pending when the rollback returns.
        if (c.suppressed) pgxp_suppress_begin();
        pgxp_checkpoint_begin();
        c.during();
        psx_pgxp_store(&ctx, itype(kSw, 0, 8, 0), kOther, s_gpr[8].value);
        pgxp_checkpoint_rollback();
        s_ck_test_log_full = 0;
        if (c.suppressed) {
            EXPECT_FALSE(pgxp_active());
            EXPECT_TRUE(current(word(kWord))) << "not before the suppression ends";
            pgxp_suppress_end();
        }
        EXPECT_FALSE(current(word(kWord)));
        EXPECT_FALSE(current(s_gpr[8]));
        EXPECT_FALSE(current(word(kOther)));
        EXPECT_EQ(s_ck_lossy, 0) << "the next checkpoint starts complete";
        EXPECT_TRUE(pgxp_active());
    }
}

// A shadow written during a pass that the log missed carries a stamp above the begin's; after a
// dropping rollback it must not come back as current.
TEST_F(PgxpCheckpoint, AShadowTheLogMissedStaysDroppedAfterTheRollback) {
    CPUState ctx{};
    s_gpr[8] = vertex(1.5, 1.5);
    pgxp_checkpoint_begin();
    // Say the checkpoint began at generation 5 and this makes it 6. A rollback that returned to 5
    // and then dropped everything by stepping once would arrive at 6 again, and the unlogged store
    // to kOther would count as current.
    pgxp_invalidate_all();  // the pass's stamps are now above the begin's
    // The shadow set before the invalidation is stale by now, so register 8 needs a new one for
    // the store to have something current to write.
    s_gpr[8] = vertex(2.5, 2.5);
    s_ck_test_log_full = 1;
    psx_pgxp_store(&ctx, itype(kSw, 0, 8, 0), kOther, s_gpr[8].value);
    // Confirms that the store did leave a current shadow even though the log refused the entry;
    // otherwise the last check would prove nothing.
    ASSERT_TRUE(current(word(kOther)));
    pgxp_checkpoint_rollback();
    s_ck_test_log_full = 0;
    EXPECT_FALSE(current(word(kOther)));
}

// A projective draw turns PGXP and its CPU mode on for its length and puts both back.
TEST_F(PgxpCheckpoint, TheProjectiveScopeRestoresWhatItSwitched) {
    pgxp_set_source_tracking(0);
    // Tried from both starting states, since the end has to return to the earlier setting and not
    // simply switch PGXP off.
    for (const int was_on : {0, 1}) {
        SCOPED_TRACE(was_on);
        pgxp_set_enabled(was_on);
        pgxp_set_cpu_mode(0);
        PgxpProjectiveScope scope{};
        ASSERT_EQ(pgxp_projective_scope_begin(&scope), 1);
        // A second begin on an active scope is refused. Were it accepted, it would save the
        // switched-on state as the one to return to.
        EXPECT_EQ(pgxp_projective_scope_begin(&scope), 0) << "already active";
        EXPECT_TRUE(pgxp_enabled());
        EXPECT_TRUE(pgxp_cpu_mode());
        seed(kWord, vertex(1.5, 1.5));
        pgxp_projective_scope_end(&scope);
        EXPECT_EQ(pgxp_enabled(), was_on);
        EXPECT_EQ(pgxp_active(), was_on);
        EXPECT_FALSE(pgxp_cpu_mode());
        EXPECT_EQ(current(word(kWord)), was_on != 0) << "switching off drops the draw's shadows";
        EXPECT_EQ(scope.active, 0);
        pgxp_projective_scope_end(&scope);  // inactive: nothing
        EXPECT_EQ(pgxp_enabled(), was_on);
    }
    EXPECT_EQ(pgxp_projective_scope_begin(nullptr), 0);
    pgxp_set_enabled(1);
}

// ---- Word snapshots --------------------------------------------------------------------------------

class PgxpSnapshot : public Pgxp {
protected:
    void TearDown() override {
        while (s_ck_depth) pgxp_checkpoint_rollback();
        Pgxp::TearDown();
    }
};

TEST_F(PgxpSnapshot, CaptureDescribesTheShadowAtTheCanonicalAddress) {
    PGXPValue v = vertex(10.5, 20.25, 99);
    v.flags |= kPgxpProjection;
    v.projection[1] = 2.5f;
    seed(0x00000100, v);
    PGXPNativeWord w{};
    // 0xA0200100 is the uncached view of RAM, one 2 MB mirror up: without the segment bits and the
    // mirror offset 0x200000 it is 0x100, the word seeded above.
    ASSERT_EQ(pgxp_capture_word_shadow(0xA0200100, v.value, &w), 1) << "a mirror of RAM";
    EXPECT_EQ(w.address, 0x00000100u);
    EXPECT_EQ(w.value, v.value);
    EXPECT_EQ(w.gen, s_gen);
    EXPECT_EQ(w.valid, 1u);
    EXPECT_EQ(w.x, v.x);
    EXPECT_EQ(w.y, v.y);
    EXPECT_EQ(w.z, 99);
    EXPECT_EQ(w.flags, v.flags);
    EXPECT_EQ(w.projection[1], 2.5f);
    EXPECT_EQ(w.source, 0u);

    // The return value and `valid` answer different questions: 1 says the address is tracked,
    // `valid` says whether a current shadow describes the given word. On a mismatch the
    // coordinates and flags come out as 0, not as leftovers of the capture above.
    ASSERT_EQ(pgxp_capture_word_shadow(0x80000100, v.value + 1, &w), 1);
    EXPECT_EQ(w.valid, 0u) << "the shadow describes another word";
    EXPECT_EQ(w.x, 0);
    EXPECT_EQ(w.flags, 0);
    ASSERT_EQ(pgxp_capture_word_shadow(0x1F800010, 5, &w), 1);
    EXPECT_EQ(w.address, 0x1F800010u);
}

TEST_F(PgxpSnapshot, AddressesOutsideTrackedMemoryAreRefused) {
    const uint32_t refused[] = {
        0x80000102,  // not word-aligned
        0xC0000100,  // above 0xBFFFFFFF
        0x1F801070,  // I/O
        0xBFC00000,  // BIOS ROM
        0x1F000000,  // mod memory
        0x80800000,  // mod GPU-DMA memory not in use
    };
    for (uint32_t a : refused) {
        SCOPED_TRACE(testing::Message() << std::hex << a);
        PGXPNativeWord w{};
        // A marker that must survive, showing that a refused capture leaves the caller's struct as
        // it was.
        w.value = 0xDEAD;
        EXPECT_EQ(pgxp_capture_word_shadow(a, 1, &w), 0);
        EXPECT_EQ(w.value, 0xDEADu) << "nothing written";
    }
    EXPECT_EQ(pgxp_capture_word_shadow(0x80000100, 1, nullptr), 0);
}

TEST_F(PgxpSnapshot, RestoreInsideTheCheckpointThenRollback) {
    CPUState ctx{};
    const PGXPValue original = vertex(30.5, 40.5, 5);
    seed(kWord, original);
    pgxp_checkpoint_begin();
    PGXPNativeWord snap{};
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, original.value, &snap), 1);
    // Stores the same integer from register 0, which has no precision. The word still matches the
    // snapshot's value but its shadow is now plain, which is the loss the restore repairs.
    psx_pgxp_store(&ctx, itype(kSw, 0, 0, 0), kWord, original.value);  // the pass rewrites the word
    ASSERT_EQ(word(kWord).flags, 0);
    ASSERT_EQ(pgxp_restore_word_shadow(kWord, original.value, &snap), 1);
    EXPECT_EQ(word(kWord).x, original.x);
    EXPECT_EQ(word(kWord).flags, original.flags);
    EXPECT_TRUE(current(word(kWord)));

    // Relocated: the same snapshot to another word (the plain restore refuses that).
    EXPECT_EQ(pgxp_restore_word_shadow(kOther, original.value, &snap), 0);
    // Skips the comparison with the snapshot's own address but still needs the same word value and
    // an open checkpoint.
    ASSERT_EQ(pgxp_restore_relocated_word_shadow(kOther, original.value, &snap), 1);
    EXPECT_EQ(word(kOther).y, original.y);

    // An invalid snapshot makes the shadow absent.
    PGXPNativeWord plain = snap;
    plain.valid = 0;
    ASSERT_EQ(pgxp_restore_word_shadow(kWord, original.value, &plain), 1);
    EXPECT_FALSE(current(word(kWord)));

    // kWord was changed three times in this pass, by the store and two restores. The rollback must
    // end at the state before the first of them, not at one in between.
    pgxp_checkpoint_rollback();
    EXPECT_TRUE(same(word(kWord), original)) << "the restores were logged too";
}

// Refusals are tried one at a time, against a snapshot first shown to be good. A refused restore
// must also leave the word's shadow untouched.
TEST_F(PgxpSnapshot, RestoresRefuseWhatDoesNotBelongToThisCheckpoint) {
    PGXPValue original = vertex(30.5, 40.5, 5);
    seed(kWord, original);
    PGXPNativeWord older{};
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, original.value, &older), 1);
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, original.value, &older), 0) << "no checkpoint open";
    // Moves to a new generation before the checkpoint opens. `older` then has the right address
    // and value, and its earlier stamp is what makes it unfit.
    pgxp_invalidate_all();
    // The copy still carries the previous stamp; seeded unchanged it would be stale, and the
    // capture below would not be valid.
    original.gen = s_gen;
    seed(kWord, original);
    pgxp_checkpoint_begin();
    PGXPNativeWord good{};
    ASSERT_EQ(pgxp_capture_word_shadow(kWord, original.value, &good), 1);
    ASSERT_EQ(good.valid, 1u);
    PGXPNativeWord probe = good;
    // Control case: without it, the refusals below could all stem from some other fault in the
    // snapshot.
    ASSERT_EQ(pgxp_restore_word_shadow(kWord, original.value, &probe), 1) << "the snapshot itself is fine";
    const struct Case {
        const char* name;
        // Gets the snapshot, the address and the value by reference and spoils one of them, so
        // each refusal has a single cause.
        std::function<void(PGXPNativeWord&, uint32_t&, uint32_t&)> spoil;
    } cases[] = {
        {"taken before the checkpoint", [&](PGXPNativeWord& w, uint32_t&, uint32_t&) { w = older; }},
        {"valid flag 2", [](PGXPNativeWord& w, uint32_t&, uint32_t&) { w.valid = 2; }},
        {"a non-canonical address", [](PGXPNativeWord& w, uint32_t&, uint32_t&) { w.address |= 0x80000000u; }},
        {"another word", [](PGXPNativeWord&, uint32_t&, uint32_t& v) { v ^= 1; }},
        {"an I/O address", [](PGXPNativeWord&, uint32_t& a, uint32_t&) { a = 0x1F801070; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PGXPNativeWord w = good;
        uint32_t address = kWord, value = original.value;
        c.spoil(w, address, value);
        seed(kWord, original);
        EXPECT_EQ(pgxp_restore_word_shadow(address, value, &w), 0);
        EXPECT_EQ(pgxp_restore_relocated_word_shadow(address, value, &w), 0);
        EXPECT_TRUE(same(word(kWord), original));
    }
    pgxp_set_enabled(0);
    EXPECT_EQ(pgxp_restore_word_shadow(kWord, original.value, &good), 0) << "a valid snapshot with PGXP off";
}

// Before the tracker was ever switched on no address has a shadow: an invalid snapshot restores to
// nothing and succeeds, a valid one cannot be restored. Run in a fresh process, since the memory
// bank is never freed once allocated.
TEST(PgxpSnapshotFresh, AnInvalidSnapshotToAnAddressWithoutAShadowChangesNothing) {
    // In this style the child process runs the test binary from the start instead of continuing
    // from a fork, so memory allocated by earlier tests is not there.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            int code = s_ram == nullptr ? 0 : 10;
            pgxp_checkpoint_begin();
            PGXPNativeWord w{};
            if (pgxp_capture_word_shadow(kWord, 5, &w) != 1 || w.valid != 0) code |= 1;
            if (pgxp_restore_word_shadow(kWord, 5, &w) != 1) code |= 2;
            if (s_ram != nullptr) code |= 4;
            w.valid = 1;
            if (pgxp_restore_word_shadow(kWord, 5, &w) != 0) code |= 8;
            pgxp_checkpoint_rollback();
            std::exit(code);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace pgxp_test
