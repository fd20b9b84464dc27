// The batch interface of compiled code: what each call writes, that a refused call changes nothing,
// and that calls which only write shadows succeed without effect while the tracker is inactive.
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>

#include "runtime/devices/pgxp_native.h"
#include "runtime/devices/pgxp_session.h"
#include "tests/pgxp/pgxp_fixture.h"

// tests/pgxp/pgxp_native_layout.c
extern "C" size_t pgxp_test_c_native_word_layout(size_t* source_offset, size_t* projection_offset);

namespace pgxp_test {
namespace {

// Word-aligned KSEG0 address in main RAM, leaving room for the tests to use the words that follow
// it.
constexpr uint32_t kWord = 0x80100040;

// The tracker's whole small state and the words around kWord, to show that nothing changed.
struct Banks {
    // 34 general-purpose slots rather than 32: the tracker also keeps HI here, as number 32. The
    // four words run from kWord to kWord + 12, which covers the kWord + 4 and kWord + 8 targets of
    // the publication tests.
    PGXPValue gpr[34], gte[32], gtc[32], words[4];
    PGXPScalar gpr_s[34], gte_s[32];
    uint32_t plain_mask;

    // Reads the banks directly instead of through the batch interface, so it works while the
    // tracker is suppressed and does not itself re-bind a shadow. The word slots are dereferenced
    // unchecked, so kWord must stay at an address that has shadows.
    static Banks take() {
        Banks b;
        std::memcpy(b.gpr, s_gpr, sizeof b.gpr);
        std::memcpy(b.gte, s_gte, sizeof b.gte);
        std::memcpy(b.gtc, s_gtc, sizeof b.gtc);
        std::memcpy(b.gpr_s, s_gpr_s, sizeof b.gpr_s);
        std::memcpy(b.gte_s, s_gte_s, sizeof b.gte_s);
        for (uint32_t i = 0; i < 4; ++i) b.words[i] = *word_slot(kWord + 4 * i).v;
        b.plain_mask = psx_pgxp_plain_mask;
        return b;
    }
    // Compares bytes, not numbers, so a scalar that changed only in its bit pattern counts as a
    // change too.
    bool operator==(const Banks& o) const {
        return std::memcmp(gpr, o.gpr, sizeof gpr) == 0 && std::memcmp(gte, o.gte, sizeof gte) == 0 &&
               std::memcmp(gtc, o.gtc, sizeof gtc) == 0 && std::memcmp(gpr_s, o.gpr_s, sizeof gpr_s) == 0 &&
               std::memcmp(gte_s, o.gte_s, sizeof gte_s) == 0 && std::memcmp(words, o.words, sizeof words) == 0 &&
               plain_mask == o.plain_mask;
    }
};

class PgxpNative : public Pgxp {
protected:
    // The override hides the fixture's own SetUp, so that has to be called by name. Zeroing the
    // register words gives each test known values for the registers it does not set.
    void SetUp() override {
        Pgxp::SetUp();
        std::memset(words, 0, sizeof words);
    }
    // A valid snapshot of a precise vertex word at kWord.
    PGXPNativeWord snapshot() {
        // The capture is given the very value the shadow was made for, so both halves match and
        // nothing is dropped. The checks are EXPECT because ASSERT cannot be used in a function
        // that returns a value. The vertex stays seeded at kWord afterwards, and several tests
        // rely on that.
        seed(kWord, vertex(12.5, 34.25, 8));
        PGXPNativeWord w{};
        EXPECT_EQ(pgxp_capture_word_shadow(kWord, word(kWord).value, &w), 1);
        EXPECT_EQ(w.valid, 1u);
        return w;
    }
    // The register file as the batch calls receive it. General registers sit at their own number,
    // HI (register 32 for the calls) at index 33, and GTE data registers start at 67, so 67 + 32 =
    // 99 entries reach the end of the data bank.
    uint32_t words[99];
};

TEST_F(PgxpNative, TheRecordIsLaidOutAlikeInC) {
    size_t source = 0, projection = 0;
    // The offsets come back through the pointers, so this call has to precede the checks on them.
    // A difference would mean that generated C and the C++ runtime read different fields from the
    // same record.
    EXPECT_EQ(pgxp_test_c_native_word_layout(&source, &projection), sizeof(PGXPNativeWord));
    EXPECT_EQ(source, offsetof(PGXPNativeWord, source));
    EXPECT_EQ(source % 8, 0u) << "the last field on an 8-byte boundary";
    EXPECT_EQ(projection, offsetof(PGXPNativeWord, projection));
}

// Runs each import and publication against each way of spoiling a snapshot. A call must return 0
// and leave all the banks as they were.
TEST_F(PgxpNative, ImportsAndPublicationsRefuseBadSnapshots) {
    const PGXPNativeWord good = snapshot();
    const uint32_t address = kWord + 4;
    using Call = std::function<int(const PGXPNativeWord&)>;
    const struct {
        const char* name;
        Call call;
    } calls[] = {
        {"import_gpr", [](const PGXPNativeWord& w) { return pgxp_native_import_gpr(5, &w); }},
        {"import_sxy", [](const PGXPNativeWord& w) { return pgxp_native_import_sxy(14, &w); }},
        {"import_data", [](const PGXPNativeWord& w) { return pgxp_native_import_data(0, &w); }},
        {"import_control", [](const PGXPNativeWord& w) { return pgxp_native_import_control(3, &w); }},
        {"publish_words", [&](const PGXPNativeWord& w) {
             // The first snapshot is fine: nothing of it may land either.
             const uint32_t addresses[2] = {address, address + 4};
             // The spoiled snapshot is second on purpose: a call that checked and wrote one word
             // at a time would already have changed address before it reached the bad one.
             PGXPNativeWord pair[2] = {{}, w};
             // Passing the word's own value keeps this capture from altering the shadow at kWord,
             // which the comparison of the banks would report.
             pgxp_capture_word_shadow(kWord, word(kWord).value, &pair[0]);
             return pgxp_native_publish_words(addresses, pair, 2);
         }},
        {"publish_half", [&](const PGXPNativeWord& w) { return pgxp_native_publish_half(address, &w, 1.0, 0); }},
    };
    const struct {
        const char* name;
        // Works on a copy of the snapshot or, for the generation case, on the tracker itself,
        // which is why that lambda ignores its argument.
        std::function<void(PGXPNativeWord&)> spoil;
    } spoils[] = {
        {"an older generation", [](PGXPNativeWord&) { pgxp_invalidate_all(); }},
        {"valid flag 2", [](PGXPNativeWord& w) { w.valid = 2; }},
        {"a non-canonical address", [](PGXPNativeWord& w) { w.address = 0x80000000u | w.address; }},
        {"an address outside RAM", [](PGXPNativeWord& w) { w.address = 0x1F801070; }},
    };
    for (const auto& s : spoils) {
        for (const auto& c : calls) {
            SCOPED_TRACE(testing::Message() << c.name << " with " << s.name);
            PGXPNativeWord w = good;
            const uint32_t gen = s_gen;
            s.spoil(w);
            // Taken after the spoil, so that whatever pgxp_invalidate_all() changes is not blamed
            // on the call.
            const Banks before = Banks::take();
            EXPECT_EQ(c.call(w), 0);
            EXPECT_TRUE(Banks::take() == before);
            if (s_gen != gen) {
                // The spoil moved the generation on: a fresh snapshot is accepted again.
                PGXPNativeWord fresh{};
                // The vertex must be built again here: a shadow carries the generation in which it
                // was made, and the one at kWord is out of date since the spoil.
                seed(kWord, vertex(12.5, 34.25, 8));
                ASSERT_EQ(pgxp_capture_word_shadow(kWord, word(kWord).value, &fresh), 1);
                // Shows that the generation caused the refusal, since the same call with the same
                // target now succeeds.
                EXPECT_EQ(c.call(fresh), 1);
            }
        }
    }
}

TEST_F(PgxpNative, BatchesAndRegistersOutOfRangeAreRefused) {
    const PGXPNativeWord good = snapshot();
    const uint32_t five[5] = {kWord, kWord + 4, kWord + 8, kWord + 12, kWord + 16};
    // All zero, while kWord holds a vertex with nonzero halves. If a refused capture re-bound the
    // first word before giving up, the shadow would lose its halves and the banks would differ.
    const uint32_t values[5] = {};
    PGXPNativeWord out[5];
    // A recognizable fill, so that a write to the output of a refused call shows up in the final
    // check.
    std::memset(out, 0xAB, sizeof out);
    const PGXPNativeWord pub[5] = {good, good, good, good, good};
    PgxpAddImmediate imm[32] = {};
    // Each entry is destination, source, immediate: register 5 gets register 6 plus 4. Every one
    // is acceptable by itself, which leaves the count of 32 as the reason for the refusal.
    for (auto& e : imm) e = {5, 6, 4};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        const char* name;
        std::function<int()> call;
    } cases[] = {
        {"capture of five words", [&] { return pgxp_native_capture_words(five, values, out, 5); }},
        {"capture of none", [&] { return pgxp_native_capture_words(five, values, out, 0); }},
        {"capture with one I/O address",
         [&] {
             // The valid address comes first, so the call must check the whole batch before it
             // captures anything.
             const uint32_t a[2] = {kWord, 0x1F801070};
             return pgxp_native_capture_words(a, values, out, 2);
         }},
        {"publication of five words", [&] { return pgxp_native_publish_words(five, pub, 5); }},
        {"capture of an odd halfword", [&] { return pgxp_native_capture_half(kWord + 1, 0, 0, out); }},
        {"publication to mod memory", [&] { return pgxp_native_publish_half(0x1F000000, &good, 0, 0); }},
        {"publication with a NaN scalar", [&] { return pgxp_native_publish_half(kWord, &good, nan, 1); }},
        {"import into register 0", [&] { return pgxp_native_import_gpr(0, &good); }},
        {"import into SXYP", [&] { return pgxp_native_import_sxy(15, &good); }},
        {"import into GTE data 13", [&] { return pgxp_native_import_data(13, &good); }},
        {"import into control 32", [&] { return pgxp_native_import_control(32, &good); }},
        {"scalar of register 34", [&] { return pgxp_native_scalar_gpr(words, 34, 1.0, 1); }},
        {"an infinite scalar", [&] { return pgxp_native_scalar_gpr(words, 4, HUGE_VAL, 1); }},
        {"a scalar into SXY1", [&] { return pgxp_native_scalar_data(13, 0, 1.0, 1); }},
        {"32 immediates", [&] { return psx_pgxp_region_add_immediates(words, imm, 32); }},
        {"an immediate of 0",
         [&] {
             // Again a good entry ahead of the bad one: register 5's shadow must not change just
             // because its entry was read first.
             const PgxpAddImmediate e[2] = {{5, 6, 4}, {7, 7, 0}};
             return psx_pgxp_region_add_immediates(words, e, 2);
         }},
        {"an immediate into register 0",
         [&] {
             const PgxpAddImmediate e[1] = {{0, 6, 4}};
             return psx_pgxp_region_add_immediates(words, e, 1);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Banks before = Banks::take();
        // The statistics are compared as well, because a refused capture must not count the words
        // it was asked for.
        const PgxpHookStats hooks = hook_stats();
        EXPECT_EQ(c.call(), 0);
        EXPECT_TRUE(Banks::take() == before);
        EXPECT_EQ(hook_stats().native_words_captured, hooks.native_words_captured);
        EXPECT_EQ(out[0].value, 0xABABABABu) << "no output written";
    }
}

// vertex(12.5, 34.25) packs X = 12 into the low half and Y = 34 into the high half. Adding 1 makes
// the low half 13, which no longer fits the precise 12.5, while 34 still fits 34.25.
TEST_F(PgxpNative, CaptureRebindsThenDescribesEachWord) {
    seed(kWord, vertex(12.5, 34.25, 8));
    const uint32_t addresses[2] = {kWord, kWord + 4};
    // The first word's low half changed behind the tracker's back: only Y survives.
    const uint32_t values[2] = {word(kWord).value + 1, 77};
    PGXPNativeWord out[2];
    const uint64_t captured = hook_stats().native_words_captured;
    ASSERT_EQ(pgxp_native_capture_words(addresses, values, out, 2), 1);
    EXPECT_EQ(out[0].valid, 1u);
    EXPECT_EQ(out[0].value, values[0]);
    EXPECT_EQ(out[0].flags, kPgxpY);
    EXPECT_EQ(word(kWord).value, values[0]) << "the shadow itself was re-bound";
    EXPECT_EQ(out[1].valid, 0u);
    // Both words count, including the second, which had no shadow to describe.
    EXPECT_EQ(hook_stats().native_words_captured, captured + 2);
}

// The addressed half always arrives in X, and Y describes the upper half that the extension
// produces. Here -3.25 packs as its floor, -4 or 0xFFFC. Sign extension fills the upper half with
// 0xFFFF, that is -1, or -65536 in 16.16 fixed point; zero extension gives 0.
TEST_F(PgxpNative, CaptureOfAHalfword) {
    PGXPValue v = vertex(-3.25, 9.5);
    seed(kWord, v);
    PGXPNativeWord w{};
    ASSERT_EQ(pgxp_native_capture_half(kWord, v.value & 0xFFFF, 1, &w), 1);
    EXPECT_EQ(w.value, 0xFFFFFFFCu) << "-4, sign-extended";
    EXPECT_EQ(w.x, fx(-3.25));
    EXPECT_EQ(w.y, -65536);
    EXPECT_EQ(w.flags, kPgxpX | kPgxpY);
    ASSERT_EQ(pgxp_native_capture_half(kWord, v.value & 0xFFFF, 0, &w), 1);
    EXPECT_EQ(w.value, 0xFFFCu);
    EXPECT_EQ(w.y, 0);
    // The half at kWord + 2 is the vertex's Y, 9.5 packed as 9. The value 3 does not match it, so
    // X is dropped, but Y stays exact because zero extension alone determines it.
    ASSERT_EQ(pgxp_native_capture_half(kWord + 2, 3, 0, &w), 1);
    EXPECT_EQ(w.x, 0) << "the high half holds 9, not 3";
    EXPECT_EQ(w.flags, kPgxpY);
}

TEST_F(PgxpNative, PublishedWordsLandWithTheirTagAndAreRecorded) {
    // Tags are kept only while source tracking is on, so it must be enabled before the publication
    // and turned off again at the end.
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    PGXPNativeWord w = snapshot();
    w.source = 0xFEED;
    PGXPNativeWord plain = w;
    // An invalid snapshot is still publishable: its word gets a current shadow with the bare value
    // and no flags, instead of being left without one.
    plain.valid = 0;
    plain.value = 0x1234;
    const uint32_t addresses[2] = {kWord + 4, kWord + 8};
    const PGXPNativeWord pair[2] = {w, plain};
    // The sequence number before the call is also the position of the first record the call will
    // add.
    const uint64_t seq = pgxp_store_ring(nullptr, nullptr);
    ASSERT_EQ(pgxp_native_publish_words(addresses, pair, 2), 1);
    EXPECT_EQ(word(kWord + 4).x, w.x);
    EXPECT_EQ(word(kWord + 4).flags, w.flags);
    EXPECT_EQ(pgxp_load_source(kWord + 4, w.value), 0xFEEDu);
    EXPECT_TRUE(current(word(kWord + 8)));
    EXPECT_EQ(word(kWord + 8).value, 0x1234u);
    EXPECT_EQ(word(kWord + 8).flags, 0);
    const PgxpStoreRecord* ring = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(pgxp_store_ring(&ring, &count), seq + 2);
    // Masking with count - 1 wraps the running sequence number into the ring, which works only for
    // a power-of-two count.
    const PgxpStoreRecord& r = ring[seq & (count - 1)];
    // 255 cannot be a MIPS opcode, which has six bits, nor a register number, so these records can
    // be told apart from those of store instructions.
    EXPECT_EQ(r.opcode, 255);
    EXPECT_EQ(r.reg, 255);
    EXPECT_EQ(r.address, kWord + 4);
    EXPECT_EQ(r.word_flags, w.flags);
    pgxp_set_source_tracking(0);
}

// A register compiled code knows to be exact, stored with SW: the word gets exact halves.
TEST_F(PgxpNative, AnExactRegisterStoredGivesAnExactWord) {
    CPUState ctx{};
    words[9] = 0x00640032;  // (50, 100)
    // Marks register 9 as holding only its plain value. The call must clear the bit, as the
    // register now has a shadow with exact halves for the store to pick up.
    psx_pgxp_plain_mask = 1u << 9;
    ASSERT_EQ(pgxp_native_exact_gpr(words, 1u << 9), 1);
    EXPECT_EQ(psx_pgxp_plain_mask, 0u);
    psx_pgxp_store(&ctx, itype(kSw, 0, 9, 0), kWord, words[9]);
    EXPECT_EQ(word(kWord).flags, kPgxpX | kPgxpY);
    EXPECT_EQ(word(kWord).x, 50 << 16);
    EXPECT_EQ(word(kWord).y, 100 << 16);
    EXPECT_EQ(pgxp_native_word_exact(kWord, words[9]), 1);
}

TEST_F(PgxpNative, WordExactness) {
    const uint32_t v = xy(10, 20);
    PGXPValue projected = vertex(10.5, 20.5);
    projected.flags |= kPgxpProjection;
    const struct {
        const char* name;
        PGXPValue shadow;
        int want;
    } cases[] = {
        {"absent", PGXPValue{}, 1},
        {"plain", shadow(v, 0, 0, 0), 1},
        {"exact halves", shadow(v, 10 << 16, 20 << 16, kPgxpX | kPgxpY), 1},
        {"another word", shadow(v + 1, fx(11.5), 0, kPgxpX), 1},
        {"a precise X", shadow(v, fx(10.5), 20 << 16, kPgxpX | kPgxpY), 0},
        {"a projection record", projected, 0},
        {"unclamped", shadow(v, 10 << 16, 20 << 16, kPgxpX | kPgxpY | kPgxpUnclamped), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        seed(kWord, c.shadow);
        EXPECT_EQ(pgxp_native_word_exact(kWord, v), c.want);
    }
    // Zero therefore does not prove that a precise shadow exists, only that the word may not be
    // treated as exact.
    EXPECT_EQ(pgxp_native_word_exact(0x1F801070, v), 0) << "a refused address";
}

TEST_F(PgxpNative, ImportsAndScalars) {
    const PGXPNativeWord w = snapshot();
    // Set beforehand to show that the import clears it; a register left marked plain would
    // contradict the shadow it has just received.
    psx_pgxp_plain_mask = 1u << 5;
    ASSERT_EQ(pgxp_native_import_gpr(5, &w), 1);
    EXPECT_EQ(s_gpr[5].x, w.x);
    EXPECT_EQ(s_gpr[5].z, 8);
    EXPECT_EQ(psx_pgxp_plain_mask, 0u);
    ASSERT_EQ(pgxp_native_import_sxy(14, &w), 1);
    EXPECT_EQ(s_gte[15].y, w.y) << "SXYP reads as SXY2";

    pgxp_set_cpu_mode(1);
    // The value is taken from the register file, so it must be in place before the scalar is
    // attached. The scalar is then found only by asking with this same 7.
    words[33] = 7;  // HI
    ASSERT_EQ(pgxp_native_scalar_gpr(words, 32, 7.25, 1), 1);
    double x = 0;
    ASSERT_EQ(pgxp_native_gpr_scalar(32, 7, &x), 1);
    EXPECT_EQ(x, 7.25);
    EXPECT_EQ(pgxp_native_gpr_scalar(32, 8, &x), 0) << "another value";
    ASSERT_EQ(pgxp_native_scalar_data(9, 3, 2.75, 1), 1);
    ASSERT_EQ(pgxp_native_gte_scalar(9, 3, &x), 1);
    EXPECT_EQ(x, 2.75);
    pgxp_set_cpu_mode(0);
    EXPECT_EQ(pgxp_native_gte_scalar(9, 3, &x), 0) << "only in CPU mode";

    words[6] = 11;
    // Index 67 is GTE data register 0, so this is data register 9. The clobber reads the new
    // values from the file and gives those registers plain shadows.
    words[67 + 9] = 12;
    s_gte[14] = vertex(1.5, 1.5);
    ASSERT_EQ(pgxp_native_clobber(words, 1u << 6, (1u << 9) | (1u << 14)), 1);
    EXPECT_EQ(s_gpr[6].value, 11u);
    EXPECT_EQ(s_gpr[6].flags, 0);
    EXPECT_EQ(s_gte[9].value, 12u);
    EXPECT_EQ(s_gte[14].flags, kPgxpX | kPgxpY) << "SXY registers are never clobbered";
}

// Entries {5 <- 5 + 4} and {6 <- 5 + 8}: the second reads register 5 as it was before the first.
TEST_F(PgxpNative, AdditionsOfImmediatesActInParallel) {
    pgxp_set_cpu_mode(1);
    const uint32_t old5 = xy(100, 7);
    s_gpr[5] = shadow(old5, fx(100.5), 7 << 16, kPgxpX | kPgxpY);
    s_gpr_s[5] = {100.5, old5, s_gen};
    // The file already holds the results of the additions, while the shadows still describe
    // register 5 before them.
    words[5] = old5 + 4;
    words[6] = old5 + 8;
    const PgxpAddImmediate entries[2] = {{5, 5, 4}, {6, 5, 8}};
    ASSERT_EQ(psx_pgxp_region_add_immediates(words, entries, 2), 1);
    EXPECT_EQ(s_gpr[5].value, old5 + 4);
    EXPECT_EQ(s_gpr[5].x, fx(104.5));
    EXPECT_EQ(s_gpr[6].value, old5 + 8);
    // 100.5 + 8 = 108.5. Had the second entry read register 5 after the first one, it would have
    // seen 104.5 and given 112.5.
    EXPECT_EQ(s_gpr[6].x, fx(108.5)) << "from register 5's old shadow";
    EXPECT_EQ(s_gpr[6].flags & (kPgxpX | kPgxpY), kPgxpX | kPgxpY);
    double x = 0;
    ASSERT_EQ(pgxp_native_gpr_scalar(6, old5 + 8, &x), 1);
    EXPECT_EQ(x, 108.5);

    // Register 7 is selected by the first mask and again by one of the last two, which apply in
    // CPU mode. The zero masks between them would have left it without X.
    psx_pgxp_region_materialize(words, 1u << 7, 0, 0, 1u << 7, 0);
    EXPECT_EQ(s_gpr[7].flags, kPgxpX) << "CPU mode takes the _cpu masks";
}

// Compiled code reads 0 as a refusal, so an inactive tracker must answer 1 even though it does
// nothing. The masks of all ones would touch every register if a call went ahead after all.
TEST_F(PgxpNative, CallsThatOnlyWriteShadowsSucceedWithoutEffectWhileInactive) {
    // Taken before the suppression, because snapshot() itself expects a working capture.
    const PGXPNativeWord w = snapshot();
    pgxp_suppress_begin();
    ASSERT_FALSE(pgxp_active());
    const Banks before = Banks::take();
    const uint32_t a[1] = {kWord + 4};
    const PgxpAddImmediate e[1] = {{5, 6, 4}};
    EXPECT_EQ(pgxp_native_import_gpr(5, &w), 1);
    EXPECT_EQ(pgxp_native_import_control(2, &w), 1);
    EXPECT_EQ(pgxp_native_publish_words(a, &w, 1), 1);
    EXPECT_EQ(pgxp_native_publish_half(kWord + 4, &w, 0, 0), 1);
    EXPECT_EQ(pgxp_native_clobber(words, ~0u, ~0u), 1);
    EXPECT_EQ(pgxp_native_exact_gpr(words, ~0u), 1);
    EXPECT_EQ(pgxp_native_scalar_gpr(words, 3, 1.0, 1), 1);
    EXPECT_EQ(psx_pgxp_region_materialize(words, ~0u, ~0u, ~0u, ~0u, ~0u), 1);
    EXPECT_EQ(psx_pgxp_region_add_immediates(words, e, 1), 1);
    // The word still holds the precise 12.5, yet it counts as exact while the tracker is inactive.
    EXPECT_EQ(pgxp_native_word_exact(kWord, w.value), 1);
    EXPECT_TRUE(Banks::take() == before);
    pgxp_suppress_end();
}

// A tag belongs to an address or register together with a value: asking for the tag of 5 when the
// word now reads 6 gives 0, not an outdated source.
TEST_F(PgxpNative, SourceTagsFollowTheirValues) {
    EXPECT_EQ(pgxp_tag_word_source(kWord, 5, 9), 0) << "source tracking off";
    ASSERT_EQ(pgxp_set_source_tracking(1), 1);
    EXPECT_EQ(pgxp_tag_word_source(kWord + 2, 5, 9), 0) << "not word-aligned";
    ASSERT_EQ(pgxp_tag_word_source(kWord, 5, 9), 1);
    EXPECT_EQ(pgxp_load_source(kWord, 5), 9u);
    EXPECT_EQ(pgxp_load_source(kWord, 6), 0u) << "another value";
    pgxp_test_seed_gte_sxy(2, xy(3, 4), 3 << 16, 4 << 16, 0, 1);
    ASSERT_EQ(pgxp_tag_gte_source(2, xy(3, 4), 21), 1);
    EXPECT_EQ(s_sources[kGteTag + 15], 21u) << "SXYP follows SXY2";
    // The index selects one of the three SXY entries, 0 to 2, so 3 is refused.
    EXPECT_EQ(pgxp_tag_gte_source(3, xy(3, 4), 21), 0);
    pgxp_set_source_tracking(0);
}

}  // namespace
}  // namespace pgxp_test
