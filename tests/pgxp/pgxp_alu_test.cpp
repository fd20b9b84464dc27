// What shadow and scalar the destination of an ALU, multiply or divide instruction gets.
#include "tests/pgxp/pgxp_fixture.h"

namespace pgxp_test {
namespace {

// Clears the scalar table before each test. An empty entry has no current generation, so a later
// check of `gen == s_gen` reports what the test or the instruction under test wrote.
class PgxpAlu : public Pgxp {
protected:
    void SetUp() override {
        Pgxp::SetUp();
        for (PGXPScalar& s : s_gpr_s) s = {};
    }
};

// Three different registers, so the destination does not alias a source here; rows that need an
// in-place destination pass kRs as rd or rt themselves.
enum : uint32_t { kRs = 5, kRt = 6, kRd = 7 };
// Function codes of the register-form instructions, passed to rtype(). The primary opcodes for
// itype() are in the enum below; the two sets are separate fields, so a code from one means
// something else in the other.
enum : uint32_t {
    kSll = 0x00, kSrl = 0x02, kSra = 0x03, kMfhi = 0x10, kMthi = 0x11, kMflo = 0x12, kMtlo = 0x13, kMult = 0x18,
    kMultu = 0x19, kDiv = 0x1A, kAddu = 0x21, kSubu = 0x23, kAnd = 0x24, kOr = 0x25, kSlt = 0x2A,
};
enum : uint32_t { kAddiu = 0x09, kAndi = 0x0C, kOri = 0x0D, kLui = 0x0F };

// One instruction per row: load rs and rt with the given shadows, run it, then compare the
// destination. X is the low half of the word and Y the high half, and x and y are 16.16 fixed
// point, so LUI 0x1234 has y = 0x12340000.
TEST_F(PgxpAlu, DestinationShadows) {
    struct Case {
        const char* name;
        uint32_t instruction, result, op1, op2;
        bool cpu;
        PGXPValue rs, rt;
        // Bits as the rows use them: 0x01 X, 0x02 Y, 0x04 depth, 0x10 X is rounded, 0x20 Y is
        // rounded. 0x13 is therefore a precise X and Y with X rounded and no depth.
        uint16_t flags;  // of the destination; 0 = plain
        int32_t x, y;
        uint16_t z;
    };
    const PGXPValue v = vertex(100.25, 50.5, 300);  // 0x00320064
    // Has fractions in both halves but no depth, so a depth in a result must come from v. Added to
    // v it gives 110.75 and 70.75, subtracted from v 89.75 and 30.25.
    const PGXPValue offset = shadow(xy(10, 20), fx(10.5), fx(20.25), 0x03);
    const PGXPValue none = {};
    // Some rows traced. ORI 0x1000 turns the low half 0x0064 into 0x1064, a change of 4096, so X
    // goes from 100.25 to 4196.25. ADDIU of 0xFF9B adds -101 to a low half of 100, which borrows
    // and gives 0x0031FFFF, so nothing precise survives. In "SUBU keeps no depth of rt" the
    // integer Y is 50 but the precise one is 100.25 - 50.5 = 49.75: the two may differ by a
    // fraction.
    const Case cases[] = {
        {"ORI 0x1000 moves X by exactly the integer change", itype(kOri, kRs, kRd, 0x1000), 0x00321064, v.value,
         0x1000, false, v, none, 0x07, fx(4196.25), fx(50.5), 300},
        {"ANDI 0x07FF keeps X below 0x800 and makes the high half an exact 0", itype(kAndi, kRs, kRd, 0x07FF),
         0x00000064, 0x12340064, 0x07FF, false, shadow(0x12340064, fx(100.25), fx(4660.5), 0x03), none, 0x03,
         fx(100.25), 0, 0},
        {"ORI into a low half of 0 gives the immediate exactly", itype(kOri, kRs, kRd, 0x0064), 0x00320064, 0x00320000,
         0x64, false, shadow(0x00320000, 0, 0, 0), none, 0x01, fx(100), 0, 0},
        {"ADDU with a carry out of the low half is plain", rtype(kAddu, kRs, kRt, kRd), 0x00110000, 0x0010FFFF, 1,
         true, shadow(0x0010FFFF, fx(-0.75), fx(16.5), 0x03), shadow(1, fx(1), 0, 0x03), 0, 0, 0, 0},
        {"ADDU of packed halves in CPU mode keeps the depth of rs", rtype(kAddu, kRs, kRt, kRd), xy(110, 70), v.value,
         offset.value, true, v, offset, 0x07, fx(110.75), fx(70.75), 300},
        {"SUBU of packed halves in CPU mode", rtype(kSubu, kRs, kRt, kRd), xy(90, 30), v.value, offset.value, true, v,
         offset, 0x07, fx(89.75), fx(30.25), 300},
        {"ADDU of packed halves outside CPU mode is plain", rtype(kAddu, kRs, kRt, kRd), xy(110, 70), v.value,
         offset.value, false, v, offset, 0, 0, 0, 0},
        {"ADDU from register 0 copies rt", rtype(kAddu, 0, kRt, kRd), v.value, 0, v.value, false, none, v, 0x07,
         fx(100.25), fx(50.5), 300},
        {"OR with register 0 copies rs", rtype(kOr, kRs, 0, kRd), v.value, v.value, 0, false, v, none, 0x07,
         fx(100.25), fx(50.5), 300},
        {"AND of two registers takes each half where it only loses bits above 10", rtype(kAnd, kRs, kRt, kRd),
         0x00320064, v.value, 0xF8FFFFFF, false, v, shadow(0xF8FFFFFF, 0, 0, 0), 0x07, fx(100.25), fx(50.5), 300},
        {"SRL by 16 in CPU mode: X is the precise Y", rtype(kSrl, 0, kRt, kRd, 16), 0x32, v.value, 16, true, none, v,
         0x03, fx(50.5), 0, 0},
        {"SLL by 16 in CPU mode: Y is the precise X", rtype(kSll, 0, kRt, kRd, 16), 0x00640000, v.value, 16, true, none,
         v, 0x03, 0, fx(100.25), 0},
        {"SRL by 16 outside CPU mode is plain", rtype(kSrl, 0, kRt, kRd, 16), 0x32, v.value, 16, false, none, v, 0, 0, 0,
         0},
        {"LUI is exact", itype(kLui, 0, kRd, 0x1234), 0x12340000, 0, 0, false, none, none, 0x03, 0, 0x12340000, 0},
        {"ADDIU of 0 copies rs", itype(kAddiu, kRs, kRd, 0), v.value, v.value, 0, false, v, none, 0x07, fx(100.25),
         fx(50.5), 300},
        {"ADDIU outside CPU mode is plain", itype(kAddiu, kRs, kRd, 4), v.value + 4, v.value, 4, false, v, none, 0, 0,
         0, 0},
        {"ADDIU in CPU mode moves X", itype(kAddiu, kRs, kRd, 4), v.value + 4, v.value, 4, true, v, none, 0x07,
         fx(104.25), fx(50.5), 300},
        {"ADDIU in CPU mode that borrows from the high half is plain", itype(kAddiu, kRs, kRd, 0xFF9B),
         v.value - 0x65, v.value, 0xFFFFFF9B, true, v, none, 0, 0, 0, 0},
        {"SLT is plain", rtype(kSlt, kRs, kRt, kRd), 1, v.value, offset.value, true, v, offset, 0, 0, 0, 0},
        {"AND keeps no depth when both operands carry one", rtype(kAnd, kRs, kRt, kRd), 0x00320064, v.value,
         0xF8FFFFFF, false, v, shadow(0xF8FFFFFF, fx(-1), fx(-1793), 0x07, 400), 0x03, fx(100.25), fx(50.5), 0},
        {"AND takes its halves from the operand with a depth first", rtype(kAnd, kRs, kRt, kRd), v.value, v.value,
         v.value, false, shadow(v.value, fx(100.75), fx(50.25), 0x03), v, 0x07, fx(100.25), fx(50.5), 300},
        {"ADDU keeps the depth of rt when rs has none", rtype(kAddu, kRs, kRt, kRd), xy(110, 70), offset.value,
         v.value, true, offset, v, 0x07, fx(110.75), fx(70.75), 300},
        {"SUBU keeps no depth of rt", rtype(kSubu, kRs, kRt, kRd), xy(100, 50), xy(200, 100), v.value, true,
         shadow(xy(200, 100), fx(200.5), fx(100.25), 0x03), v, 0x03, fx(100.25), fx(49.75), 0},
        {"SLL by 16 of a rounded X gives a rounded Y", rtype(kSll, 0, kRt, kRd, 16), 0x00640000, v.value, 16, true,
         none, shadow(v.value, fx(100.25), fx(50.5), 0x13), 0x23, 0, fx(100.25), 0},
        {"SRA by 16 of a rounded Y gives a rounded X", rtype(kSra, 0, kRt, kRd, 16), 0x32, v.value, 16, true, none,
         shadow(v.value, fx(100.25), fx(50.5), 0x23), 0x13, fx(50.5), 0, 0},
        {"ADDIU in CPU mode keeps a rounded X rounded", itype(kAddiu, kRs, kRd, 4), v.value + 4, v.value, 4, true,
         shadow(v.value, fx(100.25), fx(50.5), 0x13), none, 0x13, fx(104.25), fx(50.5), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_set_cpu_mode(c.cpu);
        s_gpr[kRs] = c.rs;
        s_gpr[kRt] = c.rt;
        // A precise shadow is left in the destination first, so a row that expects a plain result
        // fails if the old flags survive the instruction.
        s_gpr[kRd] = vertex(1.5, 1.5);
        psx_pgxp_alu(nullptr, c.instruction, c.result, c.op1, c.op2);
        const PGXPValue& d = s_gpr[kRd];
        // A plain destination is still tracked: its shadow is current and holds the new integer
        // result, just with no flags set.
        EXPECT_TRUE(current(d));
        EXPECT_EQ(d.value, c.result);
        EXPECT_EQ(d.flags, c.flags);
        // Coordinates count only when their flag is set. The zeros in plain rows are fillers and
        // are not compared.
        if (c.flags & kPgxpX) {
            EXPECT_EQ(d.x, c.x);
        }
        if (c.flags & kPgxpY) {
            EXPECT_EQ(d.y, c.y);
        }
        if (c.flags & kPgxpZ) {
            EXPECT_EQ(d.z, c.z);
        }
    }
}

// The two forms name their destination in different fields, rt for ORI and rd for ADDU, so both
// are tried. Register 0 is hardwired to zero and must not pick up a shadow of the result 1.
TEST_F(PgxpAlu, ADestinationOfZeroChangesNothing) {
    s_gpr[0] = {};
    psx_pgxp_alu(nullptr, itype(kOri, kRs, 0, 1), 1, 0, 1);
    psx_pgxp_alu(nullptr, rtype(kAddu, kRs, kRt, 0), 1, 0, 1);
    EXPECT_FALSE(current(s_gpr[0]));
}

// A scalar is a double for the whole 32-bit register, kept beside the packed halves. It counts
// only while its generation is current and its value equals the operand; an operand without one
// joins in as its integer, so 10.25 + 3 gives 13.25. At least one operand must have a scalar.
TEST_F(PgxpAlu, CpuModeScalars) {
    struct Case {
        const char* name;
        uint32_t instruction, result, op1, op2;
        double rs_scalar;    // of rs (register 5); NaN: none
        uint32_t rs_value;   // the value that scalar belongs to
        bool has;            // the destination gets a scalar
        double want;
    };
    const double kNone = std::nan("");
    // In the overflow row 2147483647.5 + 3 is beyond the signed 32-bit range, so the wrapped
    // register can no longer be described by the sum. In the last row the scalar was made for 10
    // but the operand is 11, so it is ignored.
    const Case cases[] = {
        {"ADDU", rtype(kAddu, kRs, kRt, kRd), 13, 10, 3, 10.25, 10, true, 13.25},
        {"ADDU that overflows 32 bits", rtype(kAddu, kRs, kRt, kRd), 0x80000002u, 0x7FFFFFFF, 3, 2147483647.5,
         0x7FFFFFFF, false, 0},
        {"SUBU", rtype(kSubu, kRs, kRt, kRd), 7, 10, 3, 10.25, 10, true, 7.25},
        {"ADDIU", itype(kAddiu, kRs, kRd, 4), 14, 10, 4, 10.25, 10, true, 14.25},
        {"OR with register 0", rtype(kOr, kRs, 0, kRd), 10, 10, 0, 10.25, 10, true, 10.25},
        {"neither operand a scalar", rtype(kAddu, kRs, kRt, kRd), 13, 10, 3, kNone, 10, false, 0},
        {"a scalar for another value", rtype(kAddu, kRs, kRt, kRd), 14, 11, 3, 10.25, 10, false, 0},
    };
    pgxp_set_cpu_mode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both shadows are plain, so a precise 16-bit half cannot stand in for the missing scalar
        // and the outcome depends on s_gpr_s alone.
        s_gpr[kRs] = shadow(c.op1, 0, 0, 0);
        s_gpr[kRt] = shadow(c.op2, 0, 0, 0);
        // NaN marks "no scalar" in the table and has to be tested with isnan, since NaN compares
        // unequal even to itself.
        s_gpr_s[kRs] = std::isnan(c.rs_scalar) ? PGXPScalar{} : PGXPScalar{c.rs_scalar, c.rs_value, s_gen};
        psx_pgxp_alu(nullptr, c.instruction, c.result, c.op1, c.op2);
        const PGXPScalar& d = s_gpr_s[kRd];
        // The destination is not cleared between rows. The overflow row runs right after ADDU left
        // a current scalar there, so it also shows that an instruction without a scalar result
        // removes the old one.
        EXPECT_EQ(d.gen == s_gen, c.has);
        if (c.has) {
            EXPECT_EQ(d.x, c.want);
            EXPECT_EQ(d.value, c.result);
        }
    }
    // Shifts scale the scalar; a logical right shift of a negative number gives none.
    struct Shift {
        uint32_t fn, amount, value, result;
        double scalar;
        bool has;
        double want;
    };
    // The scalar is scaled by the power of two and not cut to an integer: 10.25 shifted left by 2
    // is 41.0 although the register holds 40, and -10.5 shifted right by 1 is -5.25 although the
    // register holds -6.
    const Shift shifts[] = {
        {kSll, 2, 10, 40, 10.25, true, 41.0},
        {kSll, 2, 0x40000000, 0, 0.0, false, 0},  // bits shifted out
        {kSra, 1, uint32_t(-11), uint32_t(-6), -10.5, true, -5.25},
        {kSrl, 1, uint32_t(-11), 0x7FFFFFFA, -10.5, false, 0},
        {kSrl, 1, 11, 5, 10.5, true, 5.25},
    };
    for (const Shift& s : shifts) {
        // Labels a failure with function code and amount in one number: SRA by 1 shows as 301.
        SCOPED_TRACE(s.fn * 100 + s.amount);
        s_gpr[kRt] = shadow(s.value, 0, 0, 0);
        s_gpr_s[kRt] = {s.scalar, s.value, s_gen};
        psx_pgxp_alu(nullptr, rtype(s.fn, 0, kRt, kRd, s.amount), s.result, s.value, s.amount);
        EXPECT_EQ(s_gpr_s[kRd].gen == s_gen, s.has);
        if (s.has) {
            EXPECT_EQ(s_gpr_s[kRd].x, s.want);
        }
    }
    // A precise 16-bit register serves as a scalar without one of its own (0x8000..0xFFFF as unsigned).
    s_gpr[kRs] = shadow(0xFFF0, fx(-16) + 0x4000, 0, 0x03);
    s_gpr_s[kRs] = {};
    s_gpr[kRt] = shadow(1, 0, 0, 0);
    psx_pgxp_alu(nullptr, rtype(kAddu, kRs, kRt, kRd), 0xFFF1, 0xFFF0, 1);
    EXPECT_EQ(s_gpr_s[kRd].x, 65521.25);
    // Outside CPU mode nothing gets a scalar.
    pgxp_set_cpu_mode(0);
    // rs gets a scalar that matches its operand, and rd still has 65521.25 from the step above.
    // With CPU mode off the first must not be used and the second must be dropped.
    s_gpr_s[kRs] = {10.25, 10, s_gen};
    psx_pgxp_alu(nullptr, rtype(kAddu, kRs, kRt, kRd), 11, 10, 1);
    EXPECT_NE(s_gpr_s[kRd].gen, s_gen);
}

// Games scale and offset a coordinate in place (`sll t0, t0, 2`, `addiu t0, t0, 8`): the scalar
// comes from the operand as it was, not from the destination the instruction just overwrote.
TEST_F(PgxpAlu, ScalarsOfAnInPlaceDestination) {
    struct Case {
        const char* name;
        uint32_t instruction, result, op1, op2;
        bool own_scalar;  // the register has a scalar of its own, else only a precise 16-bit shadow
        double want;
    };
    const Case cases[] = {
        {"SLL by 2", rtype(kSll, 0, kRs, kRs, 2), 40, 10, 2, true, 41.0},
        {"SRA by 1", rtype(kSra, 0, kRs, kRs, 1), 5, 10, 1, true, 5.125},
        {"ADDU of rs and rt", rtype(kAddu, kRs, kRt, kRs), 13, 10, 3, true, 13.25},
        {"SUBU of rs and rt", rtype(kSubu, kRs, kRt, kRs), 7, 10, 3, true, 7.25},
        {"ADDIU", itype(kAddiu, kRs, kRs, 8), 18, 10, 8, true, 18.25},
        {"OR with register 0", rtype(kOr, kRs, 0, kRs), 10, 10, 0, true, 10.25},
        {"SLL by 2 of a precise 16-bit shadow", rtype(kSll, 0, kRs, kRs, 2), 40, 10, 2, false, 41.0},
        {"ADDIU of a precise 16-bit shadow", itype(kAddiu, kRs, kRs, 8), 18, 10, 8, false, 18.25},
    };
    pgxp_set_cpu_mode(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The same 10.25 is given either as a scalar beside a plain shadow or as a precise X
        // without a scalar, so both sources of a scalar are tried in place.
        s_gpr[kRs] = c.own_scalar ? shadow(10, 0, 0, 0) : shadow(10, fx(10.25), 0, 0x03);
        s_gpr_s[kRs] = c.own_scalar ? PGXPScalar{10.25, 10, s_gen} : PGXPScalar{};
        s_gpr[kRt] = shadow(3, 0, 0, 0);
        // rt has no scalar, so it counts as exactly 3 in the ADDU and SUBU rows.
        s_gpr_s[kRt] = {};
        psx_pgxp_alu(nullptr, c.instruction, c.result, c.op1, c.op2);
        ASSERT_EQ(s_gpr_s[kRs].gen, s_gen);
        EXPECT_EQ(s_gpr_s[kRs].value, c.result);
        EXPECT_EQ(s_gpr_s[kRs].x, c.want);
    }
    // An instruction without a scalar result still drops the destination's old one.
    s_gpr_s[kRs] = {10.25, 10, s_gen};
    psx_pgxp_alu(nullptr, rtype(kSlt, kRs, kRt, kRs), 0, 10, 3);
    EXPECT_NE(s_gpr_s[kRs].gen, s_gen);
}

// Multiply and divide write HI and LO, not a general register. LO may get a scalar, the product or
// the unrounded quotient; HI gets none.
TEST_F(PgxpAlu, HiAndLoMovesAndMultiplyDivide) {
    struct Case {
        const char* name;
        uint32_t fn, rs, rt;
        uint32_t a, b, hi, lo;
        double a_scalar;  // of register rs; NaN: none
        bool cpu, has;
        double want;
    };
    const double kNone = std::nan("");
    // 10.25 x 3 gives 30.75 beside the integer 30, and 10.5 / 2 gives 5.25 beside 5. No scalar
    // results when LO cannot hold the outcome: 0x10000 squared is 2^32, and 0x80000000 / -1 would
    // be +2^31. Two plain integers give none either, as the quotient in LO is truncated.
    const Case cases[] = {
        {"MULT 10.25 x 3 in CPU mode", kMult, kRs, kRt, 10, 3, 0, 30, 10.25, true, true, 30.75},
        {"MULT outside CPU mode", kMult, kRs, kRt, 10, 3, 0, 30, 10.25, false, false, 0},
        {"MULT whose product leaves LO", kMult, kRs, kRt, 0x10000, 0x10000, 1, 0, 65536.5, true, false, 0},
        {"MULT by register 0", kMult, kRs, 0, 10, 0, 0, 0, 10.25, true, true, 0.0},
        {"MULTU with bit 31", kMultu, kRs, kRt, 0x80000000u, 1, 0, 0x80000000u, 10.25, true, false, 0},
        {"DIV 10.5 / 2", kDiv, kRs, kRt, 10, 2, 0, 5, 10.5, true, true, 5.25},
        {"DIV by 0", kDiv, kRs, kRt, 10, 0, 10, 0xFFFFFFFF, 10.25, true, false, 0},
        {"DIV by register 0", kDiv, kRs, 0, 10, 0, 10, 0xFFFFFFFF, 10.25, true, false, 0},
        {"DIV 0x80000000 / -1", kDiv, kRs, kRt, 0x80000000u, 0xFFFFFFFFu, 0, 0x80000000u, -2147483648.0, true, false, 0},
        {"DIV of two integers", kDiv, kRs, kRt, 10, 2, 0, 5, kNone, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pgxp_set_cpu_mode(c.cpu);
        s_gpr[kRs] = shadow(c.a, 0, 0, 0);
        s_gpr[kRt] = shadow(c.b, 0, 0, 0);
        s_gpr_s[kRs] = std::isnan(c.a_scalar) ? PGXPScalar{} : PGXPScalar{c.a_scalar, c.a, s_gen};
        // LO starts with a current scalar for the very value the instruction will write. Where no
        // scalar is expected it must be removed, since its value alone would still match.
        s_gpr_s[kLo] = {1.0, c.lo, s_gen};
        psx_pgxp_muldiv(nullptr, rtype(c.fn, c.rs, c.rt, 0), c.hi, c.lo, c.a, c.b);
        EXPECT_TRUE(current(s_gpr[kHi]));
        EXPECT_EQ(s_gpr[kLo].value, c.lo);
        EXPECT_NE(s_gpr_s[kHi].gen, s_gen) << "HI gets no scalar";
        EXPECT_EQ(s_gpr_s[kLo].gen == s_gen, c.has);
        if (c.has) {
            EXPECT_EQ(s_gpr_s[kLo].x, c.want);
        }
    }
    // In CPU mode MFLO and MTHI carry the shadow and the scalar; outside it they give plain values.
    pgxp_set_cpu_mode(1);
    s_gpr[kLo] = vertex(30.75, 0);
    // Takes the value from the shadow just set, because a scalar is used only for the exact word
    // it was made for.
    s_gpr_s[kLo] = {30.75, s_gpr[kLo].value, s_gen};
    psx_pgxp_alu(nullptr, rtype(kMflo, 0, 0, kRd), s_gpr[kLo].value, s_gpr[kLo].value, 0);
    EXPECT_EQ(s_gpr[kRd].x, fx(30.75));
    EXPECT_EQ(s_gpr_s[kRd].x, 30.75);
    s_gpr[kRs] = vertex(12.5, 3.5);
    // The rd field is 0 here, yet the instruction has a destination: MTHI writes HI, so the rule
    // that drops writes to register 0 must not catch it.
    psx_pgxp_alu(nullptr, rtype(kMthi, kRs, 0, 0), s_gpr[kRs].value, s_gpr[kRs].value, 0);
    EXPECT_EQ(s_gpr[kHi].x, fx(12.5));
    pgxp_set_cpu_mode(0);
    // HI still has the precise 12.5 from the MTHI above, so flags of 0 in rd come from CPU mode
    // being off. The MTLO below likewise has a precise source and overwrites a precise LO.
    psx_pgxp_alu(nullptr, rtype(kMfhi, 0, 0, kRd), s_gpr[kHi].value, s_gpr[kHi].value, 0);
    EXPECT_EQ(s_gpr[kRd].flags, 0);
    psx_pgxp_alu(nullptr, rtype(kMtlo, kRs, 0, 0), s_gpr[kRs].value, s_gpr[kRs].value, 0);
    EXPECT_EQ(s_gpr[kLo].flags, 0);
}

}  // namespace
}  // namespace pgxp_test
