// The diagnostics the debug server reads: the store and triangle rings (slots, sequences, what a
// record holds), the shadow of one value, the test hooks and the retired method's refusal.
#include <stdexcept>
#include <string>

#include "runtime/devices/pgxp_session.h"
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

// A word-aligned main RAM address; the tests add small offsets to it or set the mirror bit, so its
// low bits must stay clear.
constexpr uint32_t kWord = 0x80100040;

// Adds cleanup for the two things these tests can leave behind after a failed ASSERT: installed
// trace sources and an open checkpoint.
class PgxpRings : public Pgxp {
protected:
    void TearDown() override {
        // The sources point at locals of the test body, which are gone by now, so they are removed
        // before anything else runs.
        pgxp_set_trace_sources(nullptr, nullptr);
        while (s_ck_depth) pgxp_checkpoint_rollback();
        Pgxp::TearDown();
    }
};

TEST_F(PgxpRings, EveryTrackedStoreIsRecordedInTheSlotOfItsSequence) {
    CPUState ctx{};
    uint32_t pc = 0x80012340;
    int32_t frame = 77;
    pgxp_set_trace_sources(&pc, &frame);
    const PgxpStoreRecord* ring = nullptr;
    uint32_t count = 0;
    // The rings outlive a single test, so each expected sequence is counted from this starting
    // value and not from zero.
    const uint64_t first = pgxp_store_ring(&ring, &count);
    ASSERT_NE(ring, nullptr) << "allocated at the first enable";
    ASSERT_EQ(count, 262144u);

    s_gpr[8] = vertex(5.5, 6.25, 40);
    // Opcodes 43, 41 and 58 are kSw, kSh and kSwc2 in decimal, the top six bits of the
    // instruction. The last row's opcode and reg are never compared.
    const struct {
        uint32_t instruction, address, value;
        uint8_t opcode, reg;
    } stores[] = {
        {itype(kSw, 0, 8, 0), kWord, s_gpr[8].value, 43, 8},
        {itype(kSh, 0, 8, 0), kWord + 6, s_gpr[8].value & 0xFFFF, 41, 8},
        {itype(kSwc2, 0, 14, 0), kWord + 8, 0x00020001, 58, 14},
        {itype(kSb, 0, 8, 0), kWord + 12, 1, 0, 0},  // bytes are not recorded
    };
    s_gte[14] = shadow(0x00020001, 1 << 16, 2 << 16, kPgxpX | kPgxpY);
    for (const auto& s : stores) {
        // Advancing the local before each hook shows that the PC is read through the pointer at
        // every store: record i must hold 0x80012341 + i.
        ++pc;
        // The two hooks take their last arguments in opposite order: value then address for COP2,
        // address then value for CPU stores.
        if ((s.instruction >> 26) == kSwc2) psx_pgxp_cop2(&ctx, s.instruction, s.value, s.address);
        else psx_pgxp_store(&ctx, s.instruction, s.address, s.value);
    }
    // Four stores ran but the sequence rose by three, since SB takes no number.
    ASSERT_EQ(pgxp_store_ring(nullptr, nullptr), first + 3);
    for (uint64_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        // The mask is the ring size less one, so the lookup survives a wrap: from sequence 0x3FFFF
        // the three records sit in slots 0x3FFFF, 0 and 1.
        const PgxpStoreRecord& r = ring[(first + i) & 0x3FFFF];
        EXPECT_EQ(r.sequence, first + i);
        EXPECT_EQ(r.opcode, stores[i].opcode);
        EXPECT_EQ(r.reg, stores[i].reg);
        EXPECT_EQ(r.address, stores[i].address);
        EXPECT_EQ(r.value, stores[i].value);
        EXPECT_EQ(r.pc, 0x80012341u + i);
        EXPECT_EQ(r.frame, 77u);
        EXPECT_EQ(r.reg_valid, 1);
        EXPECT_EQ(r.zero, 0);
    }
    const PgxpStoreRecord& sw = ring[first & 0x3FFFF];
    EXPECT_EQ(sw.reg_flags, kPgxpX | kPgxpY | kPgxpZ);
    EXPECT_EQ(sw.word_flags, kPgxpX | kPgxpY | kPgxpZ);
    // The record keeps 16.16 halves: 5.5 pixels is 360448, while the stored word holds only the
    // integer 5.
    EXPECT_EQ(sw.x, fx(5.5));
    EXPECT_EQ(sw.y, fx(6.25));

    // Switching the tracker off and on keeps the ring and its sequence.
    pgxp_set_enabled(0);
    pgxp_set_enabled(1);
    const PgxpStoreRecord* again = nullptr;
    EXPECT_EQ(pgxp_store_ring(&again, nullptr), first + 3);
    EXPECT_EQ(again, ring);
    pgxp_set_trace_sources(nullptr, nullptr);
    // This store takes sequence first + 3, which also shows that numbering continues after the
    // restart.
    psx_pgxp_store(&ctx, itype(kSw, 0, 0, 0), kWord, 0);
    EXPECT_EQ(ring[(first + 3) & 0x3FFFF].pc, 0u) << "no PC source";
    EXPECT_EQ(ring[(first + 3) & 0x3FFFF].frame, 0u) << "no frame source";
    EXPECT_EQ(ring[(first + 3) & 0x3FFFF].reg_valid, 0) << "register 0 has no shadow";
}

TEST_F(PgxpRings, TrianglesAreNumberedAndMarkedInsideACheckpoint) {
    PgxpTriangleDetail d{};
    // A decoy: the ring assigns its own sequence, so 999 must not appear in either record.
    d.sequence = 999;
    d.command = 0x20;
    d.x[1] = 17;
    const uint64_t first = pgxp_tri_ring(nullptr, nullptr);
    pgxp_note_triangle_detail(&d);
    pgxp_checkpoint_begin();
    pgxp_note_triangle_detail(&d);
    // The rollback does not withdraw the triangle noted inside the checkpoint: the count stays at
    // first + 2, and mark tells the two otherwise equal records apart.
    pgxp_checkpoint_rollback();
    const PgxpTriangleDetail* ring = nullptr;
    uint32_t count = 0;
    ASSERT_EQ(pgxp_tri_ring(&ring, &count), first + 2);
    ASSERT_EQ(count, 65536u);
    const PgxpTriangleDetail& a = ring[first & 0xFFFF];
    const PgxpTriangleDetail& b = ring[(first + 1) & 0xFFFF];
    EXPECT_EQ(a.sequence, first);
    EXPECT_EQ(a.mark, 0);
    EXPECT_EQ(a.command, 0x20);
    EXPECT_EQ(a.x[1], 17);
    EXPECT_EQ(b.sequence, first + 1);
    EXPECT_EQ(b.mark, 1);
}

TEST_F(PgxpRings, TheDebugShadowOfTheThreeKinds) {
    seed(kWord, vertex(1.5, 2.5, 3));
    s_gpr[33] = vertex(4.5, 5.5);
    s_gte[14] = shadow(0x00090008, 8 << 16, 9 << 16, kPgxpX | kPgxpY);
    s_gte[13].gen = 0;
    // Kind 0 takes an address, 1 a CPU register and 2 a GTE register. ok says that a slot exists,
    // valid that its shadow is current. Indices 34 and 32 are the first past each register bank,
    // and kind 3 does not exist.
    const struct {
        int kind;
        uint32_t index;
        int ok, valid;
        int32_t x;
    } cases[] = {
        {0, kWord, 1, 1, fx(1.5)},
        {0, kWord | 0x00200000, 1, 1, fx(1.5)},  // a mirror
        {1, 33, 1, 1, fx(4.5)},                  // LO
        {2, 14, 1, 1, 8 << 16},
        {2, 13, 1, 0, 0},  // there, but not current
        {0, 0x1F801070, 0, 0, 0},  // I/O: no shadow
        {1, 34, 0, 0, 0},
        {2, 32, 0, 0, 0},
        {3, 0, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.kind << " " << c.index);
        // Starting at -1, which no row expects, makes an output left unwritten fail the
        // comparison.
        int valid_out = -1;
        int32_t x = -1;
        ASSERT_EQ(pgxp_debug_shadow(c.kind, c.index, &valid_out, nullptr, nullptr, &x, nullptr, nullptr), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(valid_out, c.valid);
        if (c.valid) {
            EXPECT_EQ(x, c.x);
        }
    }
    uint16_t z = 0, flags = 0;
    uint32_t value = 0;
    // Each output pointer may be null; this call asks for just the ones the table loop skipped.
    ASSERT_EQ(pgxp_debug_shadow(0, kWord, nullptr, &value, &flags, nullptr, nullptr, &z), 1);
    EXPECT_EQ(value, word(kWord).value);
    EXPECT_EQ(flags, kPgxpX | kPgxpY | kPgxpZ);
    EXPECT_EQ(z, 3);
}

TEST_F(PgxpRings, TestHooks) {
    // Hook index n maps to GTE register 12 + n, so 1 lands in s_gte[13]. The arguments after the
    // value are x, y, z and valid.
    pgxp_test_seed_gte_sxy(1, 0x00050004, 4 << 16, 5 << 16, 9, 1);
    uint32_t value = 0;
    int32_t x = 0;
    uint16_t z = 0;
    int valid_out = 0;
    ASSERT_EQ(pgxp_test_get_gte_sxy(1, &value, &x, nullptr, &z, &valid_out), 1);
    EXPECT_EQ(value, 0x00050004u);
    EXPECT_EQ(x, 4 << 16);
    EXPECT_EQ(z, 9);
    EXPECT_EQ(s_gte[13].flags, kPgxpX | kPgxpY | kPgxpZ);
    pgxp_test_seed_gte_sxy(2, 1, 0, 0, 0, 0);
    // An entry seeded as not valid returns 0, yet its flags are still written; with z 0 they lack
    // kPgxpZ.
    EXPECT_EQ(pgxp_test_get_gte_sxy(2, nullptr, nullptr, nullptr, nullptr, &valid_out), 0);
    EXPECT_EQ(valid_out, 0);
    EXPECT_EQ(s_gte[14].flags, kPgxpX | kPgxpY);
    pgxp_test_seed_gte_sxy(4, 1, 0, 0, 0, 1);  // ignored
    EXPECT_EQ(pgxp_test_get_gte_sxy(4, &value, nullptr, nullptr, nullptr, nullptr), 0);

    // A shadow counts as current only while its gen equals s_gen, so raising the counter by one
    // makes all earlier shadows stale.
    const uint32_t gen = pgxp_test_generation();
    pgxp_invalidate_all();
    EXPECT_EQ(pgxp_test_generation(), gen + 1);
    pgxp_test_set_generation(gen + 10);
    EXPECT_EQ(s_gen, gen + 10);
    // Suppression is a depth, and the tracker is active again only once it returns to zero.
    pgxp_suppress_begin();
    EXPECT_EQ(pgxp_test_suppress_depth(), 1u);
    EXPECT_EQ(pgxp_test_active(), 0);
    pgxp_suppress_end();
    EXPECT_EQ(pgxp_test_active(), 1);
}

TEST_F(PgxpRings, TheRetiredMethodRefusesToRun) {
    // Compared character for character, so any rewording of the message has to be made here too.
    const std::string text =
        "PSX_PGXP_OPERATIONS is DEPRECATED and disabled. Use PSX_PGXP_DEMAND_REGIONS only with regenerated, "
        "qualified ENHANCED sources, or leave the deprecated options OFF for full precision tracking and REFERENCE "
        "builds.";
    for (void (*call)() : {psx_pgxp_operation_begin, psx_pgxp_operation_end}) {
        try {
            call();
            // Reached only if the call returns; the loop still goes on to test the other function.
            ADD_FAILURE() << "no refusal";
        } catch (const std::logic_error& e) {
            EXPECT_EQ(e.what(), text);
        }
    }
    // The refused calls must not be counted as operations.
    EXPECT_EQ(hook_stats().operations, 0u);
}

}  // namespace
}  // namespace pgxp_test
