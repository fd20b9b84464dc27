// Shadows of the GTE's registers: the SXY FIFO, COP2 transfers, the precise projection and its
// acceptance window, MVMVA scalars and precise NCLIP.
#include <cmath>
#include <cstring>

#include "tests/gte/gte_fixture.h"
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

class PgxpGte : public Pgxp {};

enum : uint32_t { kSxy0 = 12, kSxy1 = 13, kSxy2 = 14, kSxyp = 15 };
constexpr uint32_t kA = 0x80003000;

TEST_F(PgxpGte, PushedVerticesFlagDepthAndMoveTheFifo) {
    pgxp_gte_push_sxy(fx(10.25), fx(20.5), 0, xy(10, 20));
    EXPECT_EQ(s_gte[kSxy2].flags, 0x03) << "no depth";
    pgxp_gte_push_sxy(fx(30.75), fx(40.25), 300, xy(30, 40));
    EXPECT_EQ(s_gte[kSxy2].flags, 0x07);
    EXPECT_EQ(s_gte[kSxy2].z, 300);
    EXPECT_EQ(s_gte[kSxy1].x, fx(10.25));
    EXPECT_EQ(s_gte[kSxyp].x, fx(30.75)) << "SXYP reads as SXY2";
    pgxp_gte_mark_unclamped(12345);
    EXPECT_EQ(s_gte[kSxyp].flags, 0x47);
    EXPECT_EQ(s_gte[kSxy2].projection[2], 12345.0f);
    const float record[4] = {1, 2, 3, 4};
    pgxp_gte_set_projection(record);
    EXPECT_FALSE(s_gte[kSxy2].flags & kPgxpProjection) << "projection tracking is off";
    pgxp_set_projection_tracking(1);
    pgxp_gte_push_sxy(fx(30.75), fx(40.25), 300, xy(30, 40));
    pgxp_gte_set_projection(record);
    float out[4] = {};
    EXPECT_EQ(pgxp_get_gte_projection(2, xy(30, 40), out), 1);
    EXPECT_EQ(out[3], 4.0f);
    EXPECT_EQ(pgxp_get_gte_projection(2, xy(31, 40), out), 0) << "another value";
    EXPECT_EQ(pgxp_get_gte_projection(4, xy(30, 40), out), 0);
}

TEST_F(PgxpGte, Mtc2ToSxypAfterTheGtesOwnWriteOfRegister15) {
    gte_test::Gte g;
    pgxp_gte_push_sxy(fx(10.25), fx(20.5), 5, xy(10, 20));  // the previous SXY2
    const PGXPValue b = vertex(50.75, 60.25);
    s_gpr[5] = b;
    g.data(kSxyp, b.value);  // the GTE pushes its FIFO and tells the tracker
    EXPECT_EQ(s_gte[kSxy2].flags, 0) << "a plain known value until the transfer";
    psx_pgxp_cop2(nullptr, cop2(kMtc2, 5, kSxyp), b.value, 0);
    EXPECT_EQ(s_gte[kSxy2].x, b.x);
    EXPECT_EQ(s_gte[kSxyp].x, b.x);
    EXPECT_EQ(s_gte[kSxy1].x, fx(10.25));
    EXPECT_EQ(g.d(kSxy2), b.value);
    // The GTE's own register writes run while the tracker is off too, but not while suppressed.
    pgxp_set_enabled(0);
    pgxp_gte_reg_written(kSxy1, 77);
    EXPECT_TRUE(current(s_gte[kSxy1]));
    pgxp_suppress_begin();
    pgxp_gte_reg_written(kSxy1, 78);
    EXPECT_EQ(s_gte[kSxy1].value, 77u);
    pgxp_gte_reg_written(40, 1);  // beyond the registers: ignored
    pgxp_suppress_end();
}

TEST_F(PgxpGte, TransfersCarryShadowsBetweenTheGteRegistersAndMemory) {
    // LWC2 of a word whose shadow's low half differs keeps only the precise Y (and SXYP follows).
    seed(kA, vertex(10.25, 20.5, 9));
    psx_pgxp_cop2(nullptr, itype(kLwc2, 0, kSxy2, 0), xy(11, 20), kA);
    EXPECT_EQ(s_gte[kSxy2].flags, kPgxpY);
    EXPECT_EQ(s_gte[kSxyp].y, fx(20.5));
    // SWC2: the GTE's precision store copies the register shadow, the COP2 hook re-binds it.
    const PGXPValue v = vertex(100.5, 50.25, 300);
    s_gte[kSxy1] = v;
    const uint64_t stores = stats().swc2_stores;
    gte_precision_store_word(kA, kSxy1);
    EXPECT_EQ(stats().swc2_stores, stores + 1);
    EXPECT_EQ(word(kA).x, v.x);
    psx_pgxp_cop2(nullptr, itype(kSwc2, 0, kSxy1, 0), v.value, kA);
    EXPECT_EQ(word(kA).flags, 0x07);
    // MFC2 copies into the GPR; register 0 takes nothing.
    psx_pgxp_cop2(nullptr, cop2(kMfc2, 8, kSxy1), v.value, 0);
    EXPECT_EQ(s_gpr[8].x, v.x);
    psx_pgxp_cop2(nullptr, cop2(kMfc2, 0, kSxy1), v.value, 0);
    EXPECT_FALSE(current(s_gpr[0]));
    // Control registers carry precision only in CPU mode.
    s_gpr[9] = vertex(3.5, 0.0);
    s_gpr_s[9] = {3.5, s_gpr[9].value, s_gen};
    psx_pgxp_cop2(nullptr, cop2(kCtc2, 9, 5), s_gpr[9].value, 0);
    EXPECT_EQ(s_gtc[5].flags, 0);
    psx_pgxp_cop2(nullptr, cop2(kCfc2, 10, 5), s_gpr[9].value, 0);
    EXPECT_EQ(s_gpr[10].flags, 0);
    pgxp_set_cpu_mode(1);
    psx_pgxp_cop2(nullptr, cop2(kCtc2, 9, 5), s_gpr[9].value, 0);
    EXPECT_EQ(s_gtc[5].x, fx(3.5));
    EXPECT_EQ(s_gtc_s[5].x, 3.5);
    psx_pgxp_cop2(nullptr, cop2(kCfc2, 10, 5), s_gpr[9].value, 0);
    EXPECT_EQ(s_gpr[10].x, fx(3.5));
    EXPECT_EQ(s_gpr_s[10].x, 3.5);
    // MTC2 to IR1 keeps a 16-bit scalar; to VXY0 it does not.
    psx_pgxp_cop2(nullptr, cop2(kMtc2, 9, 9), s_gpr[9].value, 0);
    EXPECT_EQ(s_gte_s[9].x, 3.5);
    psx_pgxp_cop2(nullptr, cop2(kMtc2, 9, 0), s_gpr[9].value, 0);
    EXPECT_NE(s_gte_s[0].gen, s_gen);
    // ... and a value beyond 16 bits keeps none even in IR1.
    s_gpr[11] = shadow(0x12345, 0, 0, 0);
    s_gpr_s[11] = {74565.5, 0x12345, s_gen};
    psx_pgxp_cop2(nullptr, cop2(kMtc2, 11, 9), 0x12345, 0);
    EXPECT_NE(s_gte_s[9].gen, s_gen);
}

TEST_F(PgxpGte, PreciseProjection) {
    pgxp_set_preserve_projection(1);
    // View-space position (a, b, c) before the shift; H 100, screen offset (160, 120).
    struct Case {
        const char* name;
        int64_t a, b, c;
        int shift;
        int16_t ir1, ir2;
        uint16_t sz3;
        uint32_t h;
        int num, den;
        int kind;
    };
    const Case cases[] = {
        {"ordinary", 41 * 4096, 202 * 4096, 400 * 4096, 12, 41, 202, 400, 100, 1, 1, 1},
        {"widened", 41 * 4096, 202 * 4096, 400 * 4096, 12, 41, 202, 400, 100, 3, 4, 1},
        {"shift 0", 41 * 4096, 202 * 4096, 400 * 4096, 0, 41, 202, 400, 100, 1, 1, 0},
        {"no ratio", 41 * 4096, 202 * 4096, 400 * 4096, 12, 41, 202, 400, 100, 1, 0, 0},
        {"c at 4095", 41, 202, 4095, 12, 0, 0, 0, 100, 1, 1, 0},
        {"H equal to 2 x SZ", 41 * 4096, 202 * 4096, 50 * 4096, 12, 41, 202, 50, 100, 1, 1, 0},
        {"SZ3 not the depth", 41 * 4096, 202 * 4096, 400 * 4096, 12, 41, 202, 401, 100, 1, 1, 0},
        {"saturated IR1", 0x9000LL * 4096, 202 * 4096, 400 * 4096, 12, 0x7FFF, 202, 400, 100, 1, 1, 2},
        {"saturated IR1 that is not the saturation of a", 0x9000LL * 4096, 202 * 4096, 400 * 4096, 12, 0x7FFE, 202, 400,
         100, 1, 1, 0},
        {"beyond 2^43", (int64_t(1) << 43) + 1, 202 * 4096, 400 * 4096, 12, 0x7FFF, 202, 400, 100, 1, 1, 0},
        {"deep: SZ3 saturates", 41 * 4096, 202 * 4096, 0x10000000, 12, 41, 202, 0xFFFF, 100, 1, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        int32_t x = 1, y = 1;
        EXPECT_EQ(pgxp_project_precise(c.a, c.b, c.c, c.shift, c.ir1, c.ir2, c.sz3, c.h, 160 << 16, 120 << 16, c.num,
                                       c.den, &x, &y),
                  c.kind);
        if (!c.kind) continue;
        const double q = double(c.h) * 65536.0 / double(c.c);
        auto fixed = [](double v) { return int32_t(std::floor(std::fmin(std::fmax(v, -268435456.0), 268435455.0))); };
        EXPECT_EQ(x, fixed(double(c.a) * q * c.num / c.den + 160 * 65536.0));
        EXPECT_EQ(y, fixed(double(c.b) * q + 120 * 65536.0));
    }
    EXPECT_EQ(pgxp_project_precise(41 * 4096, 202 * 4096, 400 * 4096, 12, 41, 202, 400, 100, 0, 0, 1, 1, nullptr, nullptr), 1);
    // Huge positions clamp to 2^28.
    int32_t x = 0, y = 0;
    ASSERT_EQ(pgxp_project_precise(int64_t(1) << 42, -(int64_t(1) << 42), 4096 * 8, 12, 0x7FFF, -0x8000, 8, 15, 0, 0, 1,
                                   1, &x, &y),
              2);
    EXPECT_EQ(x, 268435455);
    EXPECT_EQ(y, -268435456);
    // The saturated kind needs preserve projection.
    pgxp_set_preserve_projection(0);
    EXPECT_EQ(pgxp_project_precise(0x9000LL * 4096, 202 * 4096, 400 * 4096, 12, 0x7FFF, 202, 400, 100, 0, 0, 1, 1, &x, &y), 0);
}

TEST_F(PgxpGte, PreciseProjectionAcceptanceWindow) {
    struct Case {
        const char* name;
        bool preserve;
        int32_t x;
        int16_t sx;
        bool accepted;
    };
    const Case cases[] = {
        {"4.5 pixels above with preserve projection", true, 100 * 65536 + 0x48000, 100, true},
        {"5.5 pixels above with preserve projection", true, 100 * 65536 + 0x58000, 100, false},
        {"4.5 pixels above without", false, 100 * 65536 + 0x48000, 100, false},
        {"in the cell without", false, 100 * 65536 + 0x8000, 100, true},
        {"4.5 pixels above an integer at the screen edge", true, 1023 * 65536 + 0x48000, 1023, false},
        {"3.9 pixels below", true, 100 * 65536 - 0x3E666, 100, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_set_preserve_projection(c.preserve);
        const PgxpStats before = stats();
        EXPECT_EQ(pgxp_ppp_accept(c.x, 7 * 65536, xy(c.sx, 7)), int(c.accepted));
        const PgxpStats after = stats();
        EXPECT_EQ(after.ppp_produced - before.ppp_produced, uint64_t(c.accepted));
        EXPECT_EQ(after.ppp_window_fallback - before.ppp_window_fallback, uint64_t(!c.accepted));
    }
}

TEST_F(PgxpGte, PreciseNclip) {
    const uint32_t sxy[3] = {xy(0, 0), xy(10, 0), xy(0, 10)};
    auto seed_fifo = [&] {
        pgxp_gte_push_sxy(fx(0.25), fx(0.25), 1, sxy[0]);
        pgxp_gte_push_sxy(fx(10.25), fx(0.25), 1, sxy[1]);
        pgxp_gte_push_sxy(fx(0.25), fx(10.25), 1, sxy[2]);
    };
    seed_fifo();
    int64_t area = 0;
    const uint64_t precise = stats().nclip_precise;
    ASSERT_EQ(pgxp_gte_nclip_precise(sxy, &area), 1);
    EXPECT_EQ(area, int64_t(fx(10)) * fx(10));
    EXPECT_EQ(stats().nclip_precise, precise + 1);
    // One vertex lacking a shadow, holding another value or beyond the tolerance: the integer result.
    s_gte[kSxy1].gen = 0;
    EXPECT_EQ(pgxp_gte_nclip_precise(sxy, &area), 0);
    seed_fifo();
    const uint32_t other[3] = {sxy[0], xy(11, 0), sxy[2]};
    EXPECT_EQ(pgxp_gte_nclip_precise(other, &area), 0);
    pgxp_set_tolerance(0.1f);
    EXPECT_EQ(pgxp_gte_nclip_precise(sxy, &area), 0);
    pgxp_set_tolerance(0.5f);
    pgxp_note_nclip(1, 0);
    const PgxpStats s = stats();
    pgxp_note_nclip(1, 1);
    EXPECT_EQ(stats().nclip_disagree, s.nclip_disagree + 1);
    EXPECT_EQ(stats().nclip_corrected, s.nclip_corrected + 1);
}

TEST_F(PgxpGte, MvmvaGivesPreciseScalarsInCpuMode) {
    // V0 = (10.5, 20.25, 30.75) precisely, (10, 20, 30) as integers; identity rotation.
    s_gte[0] = shadow(xy(10, 20), fx(10.5), fx(20.25), 0x03);
    s_gte[1] = shadow(30, fx(30.75), 0, 0x01);
    PGXPMvmva r{};
    r.matrix = 0;
    r.vector = 0;
    r.translation = 0;
    r.shift = 12;
    r.m[0] = r.m[4] = r.m[8] = 0x1000;
    r.v[0] = 10, r.v[1] = 20, r.v[2] = 30;
    r.t[0] = int64_t(100) << 12;  // TR = (100, 0, 0), precise 100.5 through its scalar
    s_gtc_s[5] = {100.5, 100, s_gen};
    r.mac[0] = 110, r.mac[1] = 20, r.mac[2] = 30;
    r.ir[0] = 110, r.ir[1] = 20, r.ir[2] = 30;
    r.flags = 0x00800000;  // IR2 saturated
    pgxp_set_cpu_mode(1);
    pgxp_gte_mvmva(&r);
    EXPECT_EQ(s_gte_s[25].x, 111.0);
    EXPECT_EQ(s_gte_s[26].x, 20.25);
    EXPECT_EQ(s_gte_s[27].x, 30.75);
    EXPECT_EQ(s_gte_s[9].x, 111.0);
    EXPECT_NE(s_gte_s[10].gen, s_gen) << "IR2 saturated";
    EXPECT_EQ(s_gte[25].value, 110u);
    EXPECT_EQ(s_gte[25].flags, 0) << "MAC and IR registers hold plain values";
    // The end of NCLIP, MVMVA, AVSZ3 and AVSZ4 keeps them (MAC0 goes); the end of any other command
    // drops them.
    const PGXPScalar mac1 = s_gte_s[25], ir1 = s_gte_s[9];
    for (const uint32_t command : {0x06u, 0x12u, 0x2Du, 0x2Eu, 0x01u, 0x30u}) {
        SCOPED_TRACE(command);
        const bool keeps = command != 0x01 && command != 0x30;
        s_gte_s[25] = mac1;
        s_gte_s[9] = ir1;
        s_gte_s[24] = {1.5, 1, s_gen};
        pgxp_gte_op_end(command);
        EXPECT_EQ(s_gte_s[25].gen == s_gen, keeps);
        EXPECT_EQ(s_gte_s[9].gen == s_gen, keeps);
        EXPECT_NE(s_gte_s[24].gen, s_gen) << "MAC0";
    }
    // A row whose MAC overflowed, or whose integer result the operands do not give, gets none.
    r.flags = 0x40000000;
    r.mac[1] = 21;
    pgxp_gte_mvmva(&r);
    EXPECT_NE(s_gte_s[25].gen, s_gen);
    EXPECT_NE(s_gte_s[26].gen, s_gen);
    EXPECT_EQ(s_gte_s[27].gen, s_gen);
    // Outside CPU mode only the plain results.
    pgxp_set_cpu_mode(0);
    r.flags = 0;
    pgxp_gte_mvmva(&r);
    EXPECT_NE(s_gte_s[27].gen, s_gen);
    EXPECT_EQ(s_gte[27].value, 30u);
    // A translation read from its control register's shadow: 0xFFF0 there is the unsigned 65520.
    pgxp_set_cpu_mode(1);
    r = PGXPMvmva{};
    r.shift = 12;
    r.m[0] = r.m[4] = r.m[8] = 0x1000;
    r.v[0] = 10;
    r.t[0] = int64_t(0xFFF0) << 12;
    r.mac[0] = 65530;
    r.ir[0] = 0x7FFF;
    r.flags = 0x01000000;  // IR1 saturated
    s_gte[0] = shadow(10, 0, 0, 0);
    s_gte[1] = shadow(0, 0, 0, 0);
    s_gtc_s[5] = {};
    s_gtc[5] = shadow(0xFFF0, fx(-15.5), 0, 0x03);
    pgxp_gte_mvmva(&r);
    EXPECT_EQ(s_gte_s[25].x, 65530.5);
}

TEST_F(PgxpGte, FlaggedSxyStoreMovesThePreciseHalves) {
    struct Case {
        const char* name;
        uint32_t reg, address, stored;
        uint16_t z;
        int taken;
    };
    const uint32_t w = xy(100, 50);
    const Case cases[] = {
        {"a flag in bit 12 of X", kSxy2, kA, w | 0x1000, 7, 1},
        {"a change below bit 11", kSxy2, kA, w + 1, 7, 0},
        {"no depth", kSxy2, kA, w | 0x1000, 0, 0},
        {"not an SXY register", 11, kA, w | 0x1000, 7, 0},
        {"unaligned", kSxy2, kA + 2, w | 0x1000, 7, 0},
        {"no shadow at the address", kSxy2, 0x1F801810, w | 0x1000, 7, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        seed(kA, shadow(0, 0, 0, 0));
        s_gte[c.reg] = vertex(100.25, 50.75, c.z);
        EXPECT_EQ(pgxp_store_flagged_gte_sxy(c.address, c.reg, w, c.stored), c.taken);
        if (!c.taken) continue;
        EXPECT_EQ(word(kA).value, c.stored);
        EXPECT_EQ(word(kA).x, fx(4196.25));
        EXPECT_EQ(word(kA).y, fx(50.75));
    }
    // A precise half that the move would carry beyond 32 bits refuses the store.
    s_gte[kSxy2] = shadow(w, INT32_MIN + 5, fx(50.75), 0x07, 7);
    EXPECT_EQ(pgxp_store_flagged_gte_sxy(kA, kSxy2, w, w | 0x8000), 0);
}

}  // namespace
}  // namespace pgxp_test
