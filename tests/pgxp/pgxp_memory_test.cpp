// Shadows through guest loads and stores, where addresses keep them, and the load-delay window.
#include <cstring>

#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

class PgxpMemory : public Pgxp {};
class PgxpLoadDelay : public Pgxp {};

constexpr uint32_t kA = 0x80002000;

TEST_F(PgxpMemory, AddressesAndTheirShadows) {
    struct Case {
        uint32_t address;
        bool has;
        uint32_t tag;  // the shadow's number when it has one
    };
    const Case cases[] = {
        {0x00000000, true, 0},
        {0x00200000, true, 0},           // 2 MiB mirror
        {0x80600004, true, 1},           // KSEG0, mirror
        {0xA0000008, true, 2},           // KSEG1
        {0x00800000, true, 0x200000},    // mod GPU-DMA memory
        {0x00FFFFFC, true, 0x3FFFFF},
        {0x1F000000, true, 0x400000},    // mod memory
        {0x1F0FFFFC, true, 0x43FFFF},
        {0x1F100000, false, 0},          // beyond the mod memory
        {0x1F800004, true, 0x440001},    // scratchpad
        {0x9F8003FC, true, 0x4400FF},
        {0x1F800400, false, 0},          // past the scratchpad
        {0x1F801810, false, 0},          // I/O
        {0xBFC00000, false, 0},          // ROM
        {0xFFFE0130, false, 0},          // cache control
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const Slot s = word_slot(c.address);
        EXPECT_EQ(s.v != nullptr, c.has);
        if (c.has) {
            EXPECT_EQ(s.tag, c.tag);
        }
    }
    EXPECT_EQ(word_slot(0x00000000).v, word_slot(0x00200000).v) << "RAM mirrors share one shadow";
    // A store to an address without a shadow changes nothing.
    s_gpr[4] = vertex(1.5, 2.5);
    const PGXPValue io = s_gpr[4];
    psx_pgxp_store(nullptr, itype(kSw, 0, 4, 0), 0x1F801810, s_gpr[4].value);
    EXPECT_EQ(std::memcmp(&io, &s_gpr[4], sizeof io), 0);
    psx_pgxp_load(nullptr, itype(kLw, 0, 6, 0), 0x1F801810, 77);
    EXPECT_TRUE(current(s_gpr[6]));
    EXPECT_EQ(s_gpr[6].flags, 0) << "a load from I/O gives a plain register";
}

TEST_F(PgxpMemory, LoadsCarryTheWordShadowIntoTheRegister) {
    struct Case {
        const char* name;
        uint32_t op, offset;
        uint32_t loaded;     // what the register holds after the load
        uint16_t flags;      // the register shadow's flags after it
        int32_t x, y;
    };
    // The word holds the precise vertex (100.25, -20.75) with depth 300.
    const PGXPValue v = vertex(100.25, -20.75, 300);
    const uint32_t w = v.value;
    const Case cases[] = {
        {"LW", kLw, 0, w, 0x07, fx(100.25), fx(-20.75)},
        {"LW of a word whose low half changed keeps only Y", kLw, 0, w + 1, 0x02, fx(100.25), fx(-20.75)},
        {"LW of a word whose high half changed keeps only X", kLw, 0, w + 0x10000, 0x01, fx(100.25), 0},
        {"LWL at offset 3 loads the whole word", kLwl, 3, w, 0x07, fx(100.25), fx(-20.75)},
        {"LWR at offset 0 too", kLwr, 0, w, 0x07, fx(100.25), fx(-20.75)},
        {"LWR at offset 1 makes the register plain", kLwr, 1, w >> 8, 0, 0, 0},
        {"LH of the low half: precise X, exact Y", kLh, 0, 100, 0x03, fx(100.25), 0},
        {"LH of the high half: precise Y as X, exact sign extension", kLh, 2, uint32_t(-21), 0x03, fx(-20.75), -65536},
        {"LHU of the high half", kLhu, 2, 0xFFEB, 0x03, fx(-20.75), 0},
        {"LH of a half that differs: exact only", kLh, 0, 101, 0x02, 0, 0},
        {"LB is plain", kLb, 0, 100, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(kA, v);
        psx_pgxp_load(nullptr, itype(c.op, 0, 7, 0), kA + c.offset, c.loaded);
        const PGXPValue& r = s_gpr[7];
        EXPECT_TRUE(current(r));
        EXPECT_EQ(r.value, c.loaded);
        EXPECT_EQ(r.flags, c.flags);
        if (c.flags & kPgxpX) {
            EXPECT_EQ(r.x, c.x);
        }
        if (c.flags & kPgxpY) {
            EXPECT_EQ(r.y, c.y);
        }
    }
    // The load re-binds the memory shadow itself to the word it read.
    seed(kA, v);
    psx_pgxp_load(nullptr, itype(kLw, 0, 7, 0), kA, w + 1);
    EXPECT_EQ(word(kA).value, w + 1);
    EXPECT_EQ(word(kA).flags, kPgxpY);
    // LH takes no precision from an unclamped word.
    PGXPValue unclamped = v;
    unclamped.flags |= kPgxpUnclamped;
    seed(kA, unclamped);
    psx_pgxp_load(nullptr, itype(kLh, 0, 7, 0), kA, 100);
    EXPECT_EQ(s_gpr[7].flags, kPgxpY);
    // Register 0 takes nothing.
    psx_pgxp_load(nullptr, itype(kLw, 0, 0, 0), kA, w);
    EXPECT_FALSE(current(s_gpr[0]));
}

TEST_F(PgxpMemory, StoresCarryTheRegisterShadowIntoTheWord) {
    const PGXPValue v = vertex(100.25, -20.75, 300);
    const uint32_t w = v.value;
    struct Case {
        const char* name;
        uint32_t op, offset, stored;
        uint32_t value;  // the word shadow's value after the store
        uint16_t flags;
        int32_t x, y;
    };
    const Case cases[] = {
        {"SW", kSw, 0, w, w, 0x07, fx(100.25), fx(-20.75)},
        {"SW of a low half the register no longer holds keeps a precise Y", kSw, 0, w ^ 0x10, w ^ 0x10, 0x02, 0,
         fx(-20.75)},
        {"SWL at offset 3", kSwl, 3, w, w, 0x07, fx(100.25), fx(-20.75)},
        {"SB into the low half clears X, Z and X rounded, keeps Y", kSb, 1, 0x7F, (w & 0xFFFF00FFu) | 0x7F00u, 0x22, 0,
         fx(-20.75)},
        {"SB into the high half keeps X", kSb, 3, 0x01, (w & 0x00FFFFFFu) | 0x01000000u, 0x11, fx(100.25), 0},
        {"SH of the register's X into the high half (the word's X stays)", kSh, 2, w, (w & 0xFFFF) | (w << 16), 0x13,
         fx(100.25), fx(100.25)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The word already holds a precise shadow with both halves rounded.
        PGXPValue before = vertex(100.25, -20.75, 300);
        before.flags |= kPgxpXRounded | kPgxpYRounded;
        seed(kA, before);
        s_gpr[4] = v;
        psx_pgxp_store(nullptr, itype(c.op, 0, 4, 0), kA + c.offset, c.stored);
        const PGXPValue& m = word(kA);
        EXPECT_TRUE(current(m));
        EXPECT_EQ(m.value, c.value);
        EXPECT_EQ(m.flags, c.flags);
        if (c.flags & kPgxpX) {
            EXPECT_EQ(m.x, c.x);
        }
        if (c.flags & kPgxpY) {
            EXPECT_EQ(m.y, c.y);
        }
    }
    // SH publishes no precision from an unclamped register.
    seed(kA, shadow(w, 0, 0, 0));
    s_gpr[4] = v;
    s_gpr[4].flags |= kPgxpUnclamped;
    psx_pgxp_store(nullptr, itype(kSh, 0, 4, 0), kA, w);
    EXPECT_EQ(word(kA).flags, 0);
    // Partial SWL/SWR drop the word's shadow; a store of register 0 gives the plain value.
    seed(kA, v);
    psx_pgxp_store(nullptr, itype(kSwr, 0, 4, 0), kA + 2, w);
    EXPECT_FALSE(current(word(kA)));
    seed(kA, v);
    psx_pgxp_store(nullptr, itype(kSw, 0, 0, 0), kA, 0);
    EXPECT_TRUE(current(word(kA)));
    EXPECT_EQ(word(kA).flags, 0);
}

TEST_F(PgxpMemory, CpuModeStoresAScalarAsAPreciseHalf) {
    pgxp_set_cpu_mode(1);
    struct Case {
        double scalar;
        uint32_t value;
        uint16_t flags;  // 0: the plain value
    };
    const Case cases[] = {
        {10.25, 10, 0x03},
        {11.5, 10, 0x13},             // rounded: within (v - 1, v + 2)
        {12.0, 10, 0x00},             // too far
        {-3.75, uint32_t(-4), 0x03},  // negative
        {70000.5, 70000, 0x00},       // not a 16-bit number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scalar);
        s_gpr[4] = shadow(c.value, 0, 0, 0);
        s_gpr_s[4] = {c.scalar, c.value, s_gen};
        psx_pgxp_store(nullptr, itype(kSw, 0, 4, 0), kA, c.value);
        EXPECT_EQ(word(kA).flags, c.flags);
        if (c.flags) {
            EXPECT_EQ(word(kA).x, int32_t(std::floor(c.scalar * 65536.0)));
            EXPECT_EQ(word(kA).y, int32_t(c.value & 0xFFFF0000u));
        }
        // A halfword store of the same register publishes the scalar into the addressed half.
        seed(kA, shadow(0, 0, 0, 0));
        psx_pgxp_store(nullptr, itype(kSh, 0, 4, 0), kA + 2, c.value & 0xFFFF);
        const uint16_t want = c.flags ? uint16_t((c.flags & 0x10 ? 0x20 : 0) | 0x02) : 0;
        EXPECT_EQ(word(kA).flags, want);
    }
}

TEST_F(PgxpMemory, WordsRewrittenByDmaOrTheHostLoseTheirShadow) {
    seed(kA, vertex(1.5, 2.5));
    pgxp_invalidate_word(kA + 0x200000);  // through a mirror
    EXPECT_FALSE(current(word(kA)));
    pgxp_invalidate_word(0x1F801810);    // no shadow: nothing
    seed(kA, vertex(1.5, 2.5));
    pgxp_suppress_begin();
    pgxp_invalidate_word(kA);
    pgxp_suppress_end();
    EXPECT_TRUE(current(word(kA))) << "inactive: nothing";
}

// ---- The load-delay window ---------------------------------------------------------------------------

TEST_F(PgxpLoadDelay, TheDelaySlotSeesTheOldShadowAndTheLoadedOneLands) {
    const PGXPValue old_shadow = vertex(5.25, 6.25);
    const PGXPValue loaded = vertex(100.5, 200.5, 9);
    s_gpr[8] = old_shadow;
    seed(kA, loaded);
    ASSERT_EQ(psx_pgxp_load_delay_prepare(8), 1);
    psx_pgxp_load(nullptr, itype(kLw, 0, 8, 0), kA, loaded.value);
    ASSERT_EQ(psx_pgxp_load_delay_arm(8), s_gen);
    psx_pgxp_plain_mask = 1u << 8;
    psx_pgxp_load_delay_begin(8);
    EXPECT_EQ(s_gpr[8].x, old_shadow.x) << "the slot instruction sees the old register";
    EXPECT_EQ(psx_pgxp_plain_mask, 0u);
    psx_pgxp_load_delay_end(8, 0);
    EXPECT_EQ(s_gpr[8].x, loaded.x);
    EXPECT_EQ(s_gpr[8].z, 9);

    // Cancelled (the slot wrote the register itself): the old shadow stays.
    psx_pgxp_load_delay_prepare(8);
    psx_pgxp_load(nullptr, itype(kLw, 0, 8, 0), kA, loaded.value);
    psx_pgxp_load_delay_arm(8);
    psx_pgxp_load_delay_begin(8);
    s_gpr[8] = old_shadow;
    psx_pgxp_load_delay_end(8, 1);
    EXPECT_EQ(s_gpr[8].x, old_shadow.x);
}

TEST_F(PgxpLoadDelay, ArmBeginAndEndRefuseWhatDoesNotMatch) {
    struct Case {
        const char* name;
        uint32_t prepared, armed;  // 0: not called
        bool generation_changes;   // between arm and begin
        bool swapped;              // whether begin put the old shadow back
    };
    const Case cases[] = {
        {"arm without prepare", 0, 8, false, false},
        {"arm of another register", 9, 8, false, false},
        {"register 0 is never staged", 0, 0, false, false},
        {"a generation change between arm and begin", 8, 8, true, false},
        {"matching", 8, 8, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const PGXPValue old_shadow = vertex(5.25, 6.25);  // stamped now: a case may move the generation
        const PGXPValue loaded = vertex(100.5, 200.5);
        psx_pgxp_load_delay_discard();
        s_gpr[8] = old_shadow;
        seed(kA, loaded);
        if (c.prepared) {
            EXPECT_EQ(psx_pgxp_load_delay_prepare(c.prepared), 1);
        }
        psx_pgxp_load(nullptr, itype(kLw, 0, 8, 0), kA, loaded.value);
        const uint32_t gen = psx_pgxp_load_delay_arm(c.armed);
        EXPECT_EQ(gen != 0, c.swapped || c.generation_changes);
        if (c.generation_changes) {
            pgxp_invalidate_all();
            s_gpr[8] = loaded;
            s_gpr[8].gen = s_gen;
        }
        psx_pgxp_load_delay_begin(8);
        EXPECT_EQ(s_gpr[8].x, c.swapped ? old_shadow.x : loaded.x);
        psx_pgxp_load_delay_end(8, 0);
        EXPECT_EQ(s_gpr[8].x, loaded.x) << "the loaded shadow is in place at the end";
    }
    // Inactive: prepare stages nothing.
    pgxp_suppress_begin();
    EXPECT_EQ(psx_pgxp_load_delay_prepare(8), 0);
    pgxp_suppress_end();
}

}  // namespace
}  // namespace pgxp_test
