// The register file: read-back rules of the data and control registers, the writes with side
// effects (SXYP, IRGB, LZCS, FLAG), out-of-range indices, the same transfers on the unpacked
// GTEState, and the unassigned opcodes, which change nothing.
#include <cstring>

#include <gtest/gtest.h>

#include "runtime/devices/gte.h"
#include "tests/gte/gte_fixture.h"

using namespace gte_test;
using Vessik::GTE::GTEState;

namespace {

class GteRegisters : public GteTest {};

struct ReadBack {
    const char* name;
    bool control;
    unsigned reg;
    uint32_t written;
    uint32_t read;
};

// Each row is written to a fresh context and read back from the same register.
const ReadBack kReadBack[] = {
    {"VZ0 keeps 16 bits", false, kVz0, 0x12345, 0x2345},
    {"VZ0 sign-extends", false, kVz0, 0x8000, 0xFFFF8000},
    {"VZ2 sign-extends", false, kVz2, 0xABCDFFFE, 0xFFFFFFFE},
    {"VXY1 as written", false, kVxy1, 0x8001FFFF, 0x8001FFFF},
    {"RGBC as written", false, kRgbc, 0xDEADBEEF, 0xDEADBEEF},
    {"OTZ zero-extends", false, kOtz, 0xFFFF8001, 0x8001},
    {"IR0 sign-extends", false, kIr0, 0x0001F000, 0xFFFFF000},
    {"IR3 sign-extends", false, kIr3, 0x7FFF, 0x7FFF},
    {"SZ0 zero-extends", false, kSz0, 0xFFFFFFFF, 0xFFFF},
    {"SZ3 zero-extends", false, kSz3, 0x00018000, 0x8000},
    {"MAC0 whole word", false, kMac0, 0x80000001, 0x80000001},
    {"RES1 plain word", false, 23, 0x12345678, 0x12345678},
    {"IRGB keeps 15 bits", false, kIrgb, 0xFFFF, 0x7FFF},
    {"ORGB is read-only", false, kOrgb, 0x7FFF, 0},
    {"LZCS whole word", false, kLzcs, 0xF0000000, 0xF0000000},
    {"LZCR is read-only", false, kLzcr, 5, 32},
    {"index 32 reads 0", false, 32, 1, 0},
    {"RT11R12 as written", true, 0, 0x80017FFF, 0x80017FFF},
    {"L13L21 as written", true, 9, 0xFFFF0001, 0xFFFF0001},
    {"RT33 sign-extends", true, 4, 0x12348000, 0xFFFF8000},
    {"L33 sign-extends", true, 12, 0x0000FFFF, 0xFFFFFFFF},
    {"LB3 sign-extends", true, 20, 0x00017FFF, 0x7FFF},
    {"TRX whole word", true, kTrx, 0x80000000, 0x80000000},
    {"H reads back sign-extended", true, kH, 0x8000, 0xFFFF8000},
    {"DQA sign-extends", true, kDqa, 0x0000C000, 0xFFFFC000},
    {"DQB whole word", true, kDqb, 0x01400000, 0x01400000},
    {"ZSF4 sign-extends", true, kZsf4, 0xFFFF8000, 0xFFFF8000},
    {"FLAG bit 13 raises the summary", true, kFlag, 0x00002000, 0x80002000},
    {"FLAG bit 22 does not", true, kFlag, 0x00400000, 0x00400000},
    {"FLAG bits 0-11 read 0", true, kFlag, 0x00000FFF, 0},
    {"FLAG summary alone is dropped", true, kFlag, 0x80000000, 0},
    {"index 33 reads 0", true, 33, 1, 0},
};

TEST_F(GteRegisters, ReadBackRulesThroughTheEntryPoints) {
    for (const ReadBack& r : kReadBack) {
        Gte fresh;
        if (r.control) {
            fresh.ctrl(r.reg, r.written);
            EXPECT_EQ(fresh.c(r.reg), r.read) << r.name;
        } else {
            fresh.data(r.reg, r.written);
            EXPECT_EQ(fresh.d(r.reg), r.read) << r.name;
        }
    }
}

TEST_F(GteRegisters, ReadBackRulesOnTheWorkingRecord) {
    const CPUState zero{};
    for (const ReadBack& r : kReadBack) {
        GTEState s;
        psx_hle_gte_packet_load(s, zero);  // the record of a context at reset
        if (r.control) {
            Vessik::GTE::gte_ctc2(&s, static_cast<unsigned char>(r.reg), r.written);
            EXPECT_EQ(Vessik::GTE::gte_cfc2(&s, static_cast<unsigned char>(r.reg)), r.read) << r.name;
        } else {
            Vessik::GTE::gte_mtc2(&s, static_cast<unsigned char>(r.reg), r.written);
            EXPECT_EQ(Vessik::GTE::gte_mfc2(&s, static_cast<unsigned char>(r.reg)), r.read) << r.name;
        }
    }
}

TEST_F(GteRegisters, IrgbExpandsIntoIrAndIsMadeFromIt) {
    g.data(kIrgb, 0x7FFF);
    EXPECT_EQ(g.d(kIr1), 0xF80u);
    EXPECT_EQ(g.d(kIr2), 0xF80u);
    EXPECT_EQ(g.d(kIr3), 0xF80u);
    EXPECT_EQ(g.d(kIrgb), 0x7FFFu);
    EXPECT_EQ(g.d(kOrgb), 0x7FFFu);

    // Components: 0 for zero or negative IR, IR >> 7 capped at 31; R low, B high.
    g.ir(-1, 0x180, 0x7FFF);
    EXPECT_EQ(g.d(kIrgb), (31u << 10) | (3u << 5) | 0u);
    EXPECT_EQ(g.d(kOrgb), g.d(kIrgb));
    // The backing word itself is kept canonical, so a plain copy of the context reads the same.
    EXPECT_EQ(g.cpu.gte_data[kIrgb], g.d(kIrgb));
}

TEST_F(GteRegisters, LeadingBitCount) {
    const struct {
        uint32_t value, count;
    } cases[] = {{0, 32}, {0xFFFFFFFF, 32}, {1, 31}, {0xFFFFFFFE, 31}, {0x80000000, 1}, {0x40000000, 1},
                 {0x00010000, 15}, {0xFFFF0000, 16}};
    for (const auto& c : cases) {
        g.data(kLzcs, c.value);
        EXPECT_EQ(g.d(kLzcr), c.count) << std::hex << c.value;
        EXPECT_EQ(Vessik::GTE::gte_lzcr(c.value), c.count) << std::hex << c.value;
    }
}

TEST_F(GteRegisters, ScreenFifoPushAndMirror) {
    g.data(kSxyp, 0x00010001);
    g.data(kSxyp, 0x00020002);
    g.data(kSxyp, 0x00030003);
    EXPECT_EQ(g.d(kSxy0), 0x00010001u);
    EXPECT_EQ(g.d(kSxy1), 0x00020002u);
    EXPECT_EQ(g.d(kSxy2), 0x00030003u);
    EXPECT_EQ(g.d(kSxyp), 0x00030003u);

    g.data(kSxy2, 0x00040004);  // changes the mirror, shifts nothing
    EXPECT_EQ(g.d(kSxy0), 0x00010001u);
    EXPECT_EQ(g.d(kSxy1), 0x00020002u);
    EXPECT_EQ(g.d(kSxyp), 0x00040004u);

    GTEState s{};
    for (uint32_t v : {1u, 2u, 3u}) Vessik::GTE::gte_mtc2(&s, kSxyp, v);
    EXPECT_EQ(s.SXY0, 1u);
    EXPECT_EQ(s.SXY1, 2u);
    EXPECT_EQ(s.SXY2, 3u);
    Vessik::GTE::gte_mtc2(&s, kSxy2, 9);
    EXPECT_EQ(s.SXYP, 9u);
    EXPECT_EQ(s.SXY1, 2u);
}

TEST_F(GteRegisters, OutOfRangeIndicesTouchNothing) {
    for (unsigned r = 0; r < 32; ++r) g.data(r, 0x11110000 + r);
    const CPUState before = g.cpu;
    g.data(32, 0xFFFFFFFF);
    g.data(255, 0xFFFFFFFF);
    g.ctrl(32, 0xFFFFFFFF);
    EXPECT_EQ(0, std::memcmp(before.gte_data, g.cpu.gte_data, sizeof before.gte_data));
    EXPECT_EQ(0, std::memcmp(before.gte_ctrl, g.cpu.gte_ctrl, sizeof before.gte_ctrl));
    EXPECT_EQ(g.d(0xFF), 0u);
    // Only the low 8 bits of the index count: 0x106 is RGBC.
    EXPECT_EQ(g.d(0x106), g.d(kRgbc));
}

TEST_F(GteRegisters, CommandsPackTheRecordBackCanonically) {
    // H = 0x8000 reads back sign-extended but divides as 32768: over SZ3 = 0x8000 the quotient is
    // 0x10000 (a sign-extended H would overflow the division instead).
    g.identity(0);
    g.translation(0, 0, 0x8000);
    g.ctrl(kH, 0x8000);
    g.ctrl(kDqa, 1);
    g.run(kRtps | kSf);
    EXPECT_EQ(g.c(kH), 0xFFFF8000u);
    EXPECT_EQ(g.d(kMac0), 0x10000u);  // DQA * quotient
    EXPECT_EQ(g.d(kSz3), 0x8000u);
    EXPECT_EQ(g.flag(), 0x00400000u);  // IR3 only (depth 0x8000 > 0x7FFF): no summary bit
    EXPECT_EQ(g.cpu.gte_ctrl[kH], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.gte_data[kSxyp], g.cpu.gte_data[kSxy2]);
}

TEST_F(GteRegisters, CanonicalizeAfterAStateLoad) {
    // A loaded state may hold any words; the loader makes them canonical.
    g.cpu.gte_data[kVz0] = 0x00018000;
    g.cpu.gte_data[kOtz] = 0xFFFF1234;
    g.cpu.gte_data[kSxy2] = 0x00050006;
    g.cpu.gte_data[kSxyp] = 0;
    g.cpu.gte_data[kIr1] = 0x00000F80;
    g.cpu.gte_data[kLzcs] = 1;
    g.cpu.gte_ctrl[kH] = 0x00008000;
    gte_canonicalize_cpu_state(&g.cpu);
    EXPECT_EQ(g.cpu.gte_data[kVz0], 0xFFFF8000u);
    EXPECT_EQ(g.cpu.gte_data[kOtz], 0x1234u);
    EXPECT_EQ(g.cpu.gte_data[kSxyp], 0x00050006u);
    EXPECT_EQ(g.cpu.gte_data[kIrgb], 31u);
    EXPECT_EQ(g.cpu.gte_data[kOrgb], 31u);
    EXPECT_EQ(g.cpu.gte_data[kLzcr], 31u);
    EXPECT_EQ(g.cpu.gte_ctrl[kH], 0xFFFF8000u);
}

TEST_F(GteRegisters, PacketPathRunsOnlyItsCommands) {
    g.data(kSxy0, xy(0, 0));
    g.data(kSxy1, xy(10, 0));
    g.data(kSxy2, xy(0, 10));
    GTEState s{};
    psx_hle_gte_packet_load(s, g.cpu);
    EXPECT_TRUE(psx_hle_gte_packet_command(s, kNclip));
    EXPECT_EQ(s.MAC0, 100);
    EXPECT_FALSE(psx_hle_gte_packet_command(s, kRtps | kSf));  // not a packet command: untouched
    EXPECT_EQ(s.SXY2, xy(0, 10));
    EXPECT_EQ(s.SZ3, 0u);
    EXPECT_EQ(s.MAC0, 100);
    EXPECT_FALSE(psx_hle_gte_packet_command(s, 0x00));  // unassigned: refused, not fatal
    psx_hle_gte_packet_store(g.cpu, s);
    EXPECT_EQ(g.d(kMac0), 100u);
    EXPECT_EQ(gte_get_exec_count(), 0u);
}

// An unassigned opcode, whatever the other bits of the command word, leaves every register as it
// was, FLAG included (its error bits and summary bit as the last command left them).
TEST_F(GteRegisters, UnassignedOpcodesChangeNothing) {
    Gte g;
    for (unsigned r = 0; r < 32; ++r) {
        g.data(r, 0x01010101u * (r + 1));
        if (r != kFlag) g.ctrl(r, 0x10203040u + r);
    }
    g.camera(0x7FFFFFFF, 1000);
    g.vector(0, 1, 1, 1);
    g.run(kRtpt | kSf);  // leaves error bits and the summary bit in FLAG
    ASSERT_NE(g.flag() & 0x80000000u, 0u);
    CPUState before = g.cpu;
    for (uint32_t command : {0x00u, 0x1E00000u, 0x0180000u | 0x02, 0x17u, 0x1A | kSf | kLm, 0x2Fu, 0x31u, 0x3Cu}) {
        SCOPED_TRACE(command);
        g.run(command);
        EXPECT_EQ(std::memcmp(g.cpu.gte_data, before.gte_data, sizeof before.gte_data), 0);
        EXPECT_EQ(std::memcmp(g.cpu.gte_ctrl, before.gte_ctrl, sizeof before.gte_ctrl), 0);
    }
}

}  // namespace
