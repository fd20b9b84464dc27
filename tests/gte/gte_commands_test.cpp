// Known answers of every command with every enhancement off, each worked out by hand in its
// comment: the projection and its division, normal clipping and average Z, the lighting, colour and
// matrix commands, with the saturation edges and FLAG bits that go with them.
#include <gtest/gtest.h>

#include "runtime/devices/gte.h"
#include "tests/gte/gte_fixture.h"

using namespace gte_test;

namespace {

class GteProjection : public GteTest {
protected:
    void camera(int32_t trz, uint32_t h) { g.camera(trz, h); }
};

TEST_F(GteProjection, DivisionTableAndQuotients) {
    // entry i = max(0, (0x40000 / (i + 0x100) + 1) / 2 - 0x101): 0x400 -> 0x200 - 0x101 = 0xFF;
    // 262144 / 257 = 1020 -> 510 - 257 = 0xFD; 513 -> 257 - 257 = 0; 512 -> 256 - 257 < 0 -> 0.
    EXPECT_EQ(Vessik::GTE::gte_div_table(0), 0xFF);
    EXPECT_EQ(Vessik::GTE::gte_div_table(1), 0xFD);
    EXPECT_EQ(Vessik::GTE::gte_div_table(255), 0);
    EXPECT_EQ(Vessik::GTE::gte_div_table(256), 0);

    const struct {
        uint32_t h;
        uint16_t sz3;
        uint32_t q, flag;
    } cases[] = {
        // 2000 << 5 = 0xFA00, table[244] = 5, u = 262, D1 = 65572, D2 = 67109,
        // (32000 * 67109 + 0x8000) >> 16 = 32768.
        {1000, 2000, 0x8000, 0},
        // the same D2 with N = 64000: 65536.49 -> 0x10000
        {1000, 1000, 0x10000, 0},
        {0, 1, 0, 0},            // 0 < 2: divides, to 0
        {2, 1, 0x1FFFF, 1u << 17},  // 2 is not below 2 * 1
        {1000, 500, 0x1FFFF, 1u << 17},
        {0, 0, 0x1FFFF, 1u << 17},
        // D = 0xFFFF: table[256] = 0, u = 0x101, D1 = 0xFF01, D2 = 0x10000, (0x10000 + 0x8000) >> 16
        {1, 0xFFFF, 1, 0},
    };
    for (const auto& c : cases) {
        uint32_t flag = 0;
        EXPECT_EQ(Vessik::GTE::gte_divide(c.h, c.sz3, &flag), c.q) << c.h << "/" << c.sz3;
        EXPECT_EQ(flag, c.flag) << c.h << "/" << c.sz3;
    }
}

TEST_F(GteProjection, RtpsKnownAnswer) {
    // x = 0x1000 * 100 = 409600, y = 204800, z = 1000 * 4096; sf: MAC = (100, 50, 1000), SZ3 1000;
    // quotient 0x10000, so SX = 100, SY = 50.
    camera(1000, 1000);
    g.vector(0, 100, 50, 0);
    g.run(kRtps | kSf);
    EXPECT_EQ(g.d(kSxy2), 0x00320064u);
    EXPECT_EQ(g.d(kSz3), 1000u);
    EXPECT_EQ(g.d(kMac1), 100u);
    EXPECT_EQ(g.d(kMac2), 50u);
    EXPECT_EQ(g.d(kMac3), 1000u);
    EXPECT_EQ(g.d(kIr3), 1000u);
    EXPECT_EQ(g.flag(), 0u);
}

struct RtpsEdge {
    const char* name;
    int32_t trz;
    uint32_t h, command;
    uint32_t sz3, ir3, mac3, flag;
};

TEST_F(GteProjection, DepthAndDivisionEdges) {
    const RtpsEdge cases[] = {
        // z12 = 1: 0 < 2 divides (q = 0), no flag
        {"H 0 over SZ3 1", 1, 0, kRtps | kSf, 1, 1, 1, 0},
        // 2 is not below 2: quotient 0x1FFFF, bit 17
        {"H 2 over SZ3 1", 1, 2, kRtps | kSf, 1, 1, 1, 0x80020000},
        // z12 = 0x12345: SZ3 0xFFFF with bit 18, IR3 0x7FFF with bit 22
        {"depth beyond 16 bits", 0x12345, 0, kRtps | kSf, 0xFFFF, 0x7FFF, 0x12345, 0x80440000},
        // sf clear, z' = 0x7FFF000: MAC3 = z', IR3 clamped but no bit 22 (z12 = 0x7FFF fits)
        {"IR3 clamp without its flag", 0x7FFF, 0, kRtps, 0x7FFF, 0x7FFF, 0x7FFF000, 0},
        // lm, z12 = -0x9000: IR3 0 with bit 22, SZ3 0 with bit 18, and 0 is not below 0: bit 17
        {"negative depth under lm", -0x9000, 0, kRtps | kSf | kLm, 0, 0, 0xFFFF7000, 0x80460000},
    };
    for (const RtpsEdge& c : cases) {
        Gte fresh;
        g = fresh;
        camera(c.trz, c.h);
        g.run(c.command);
        EXPECT_EQ(g.d(kSz3), c.sz3) << c.name;
        EXPECT_EQ(g.d(kIr3), c.ir3) << c.name;
        EXPECT_EQ(g.d(kMac3), c.mac3) << c.name;
        EXPECT_EQ(g.flag(), c.flag) << c.name;
    }
}

TEST_F(GteProjection, ScreenSaturation) {
    camera(1000, 1000);  // quotient 0x10000
    const struct {
        int32_t ofx, ofy;
        uint32_t sxy, flag;
    } cases[] = {
        {0x4000000, 0, xy(0x3FF, 0), 0x80004000},   // X >> 16 = 0x400: SX2 0x3FF, bit 14
        {-0x4010000, 0, xy(-0x400, 0), 0x80004000},  // -0x401 clamps to -0x400
        {0, 0x3FF0000, xy(0, 0x3FF), 0},            // at the limit: no flag
        {0, -0x4010000, xy(0, -0x400), 0x80002000},  // SY2, bit 13
    };
    for (const auto& c : cases) {
        g.ctrl(kOfx, uint32_t(c.ofx));
        g.ctrl(kOfy, uint32_t(c.ofy));
        g.run(kRtps | kSf);
        EXPECT_EQ(g.d(kSxy2), c.sxy) << std::hex << c.ofx << " " << c.ofy;
        EXPECT_EQ(g.flag(), c.flag) << std::hex << c.ofx << " " << c.ofy;
    }
}

TEST_F(GteProjection, DepthCueOfTheLastVertex) {
    camera(1000, 1000);  // quotient 0x10000
    const struct {
        uint32_t dqa, dqb, mac0, ir0, flag;
    } cases[] = {
        // MAC0 = DQB + DQA * q; IR0 = MAC0 >> 12 clamped to 0..0x1000, bit 12 (no summary bit)
        {0x100, 0, 0x1000000, 0x1000, 0},                  // exactly 0x1000: not clamped
        {0, 0x2000000, 0x2000000, 0x1000, 0x00001000},     // 0x2000
        {0xFFFF, 0, 0xFFFF0000, 0, 0x00001000},            // DQA -1: -16
        {0x7FFF, 0x7FFFFFFF, 0xFFFEFFFF, 0x1000, 0x80011000},  // beyond 2^31 - 1: bits 16 and 12
    };
    for (const auto& c : cases) {
        g.ctrl(kDqa, c.dqa);
        g.ctrl(kDqb, c.dqb);
        g.run(kRtps | kSf);
        EXPECT_EQ(g.d(kMac0), c.mac0) << std::hex << c.dqa << " " << c.dqb;
        EXPECT_EQ(g.d(kIr0), c.ir0) << std::hex << c.dqa << " " << c.dqb;
        EXPECT_EQ(g.flag(), c.flag) << std::hex << c.dqa << " " << c.dqb;
    }
}

TEST_F(GteProjection, RtptProjectsThreeAndCuesTheLast) {
    // Depths 1000, 1000, 2000 (quotients 0x10000, 0x10000, 0x8000); DQA 1 makes MAC0 the last
    // quotient: 0x8000, IR0 8 (V0's quotient would give 16).
    camera(1000, 1000);
    g.ctrl(kDqa, 1);
    g.vector(0, 100, 50, 0);
    g.vector(1, -20, 30, 0);
    g.vector(2, 40, -60, 1000);  // 40 * 0x8000 >> 16 = 20, -60 * 0x8000 >> 16 = -30
    g.run(kRtpt | kSf);
    EXPECT_EQ(g.d(kSxy0), xy(100, 50));
    EXPECT_EQ(g.d(kSxy1), xy(-20, 30));
    EXPECT_EQ(g.d(kSxy2), xy(20, -30));
    EXPECT_EQ(g.d(kSz1), 1000u);
    EXPECT_EQ(g.d(kSz2), 1000u);
    EXPECT_EQ(g.d(kSz3), 2000u);
    EXPECT_EQ(g.d(kMac0), 0x8000u);
    EXPECT_EQ(g.d(kIr0), 8u);
    EXPECT_EQ(g.flag(), 0u);
}

// The depth row's running sum passes 2^43 (MAC3's overflow bit): TRZ * 4096 = 0x7FFFFFFF000 plus
// three products of 0x1000 is 2^43 + 0x2000 exactly, but the depth comes from the 44-bit sum, each
// partial sum wrapped, -2^43 + 0x2000: negative, so each SZ is 0 (bit 18) and each division
// overflows (bit 17). MAC3 reads 0x80000002 either way (IR3 -0x8000, bit 22).
TEST_F(GteProjection, DepthPastTwoToThe43ReadsNegative) {
    g.matrix(0, {0x1000, 0, 0, 0, 0x1000, 0, 0x1000, 0x1000, 0x1000});
    g.translation(0, 0, 0x7FFFFFFF);
    g.ctrl(kH, 1000);
    for (unsigned n = 0; n < 3; ++n) g.vector(n, 1, 1, 1);
    g.run(kRtpt | kSf);
    EXPECT_EQ(g.d(kSz1), 0u);
    EXPECT_EQ(g.d(kSz2), 0u);
    EXPECT_EQ(g.d(kSz3), 0u);
    EXPECT_EQ(g.d(kMac3), 0x80000002u);
    EXPECT_EQ(g.d(kIr3), 0xFFFF8000u);
    EXPECT_EQ(g.flag(), 0x90460000u);
}

TEST_F(GteProjection, MacOverflowOfTheTransform) {
    // TRX * 4096 = 0x7FFFFFFF000, + 0x7FFF * 0x7FFF passes 2^43 - 1 (bit 30), wraps to
    // -0x7FFC0010FFF; sf: MAC1 = -0x7FFC0011, IR1 -0x8000 (bit 24).
    g.matrix(0, {0x7FFF, 0, 0, 0, 0x1000, 0, 0, 0, 0x1000});
    g.translation(0x7FFFFFFF, 0, 1000);
    g.ctrl(kH, 1000);
    g.vector(0, 0x7FFF, 0, 0);
    g.run(kRtps | kSf);
    EXPECT_EQ(g.d(kMac1), 0x8003FFEFu);
    EXPECT_EQ(g.d(kIr1), 0xFFFF8000u);
    EXPECT_EQ(g.flag() & 0xFF000000u, 0xC1000000u);
}

class GteNclipAvsz : public GteTest {};

TEST_F(GteNclipAvsz, NclipSignedArea) {
    const struct {
        uint32_t s0, s1, s2, mac0, flag;
    } cases[] = {
        {xy(0, 0), xy(10, 0), xy(0, 10), 100, 0},
        {xy(0, 0), xy(0, 10), xy(10, 0), uint32_t(-100), 0},
        // the screen's corners: 1024 * 2047 + 1023 * 2047 = 2047 * 2047, well inside 32 bits
        {xy(-0x400, -0x400), xy(0x3FF, -0x400), xy(-0x400, 0x3FF), 0x3FF001, 0},
        // the extreme 16-bit halves overflow: 0x7FFF * 0xFFFF * 2 > 2^31 - 1 (bit 16 and summary)
        {xy(-0x8000, -0x8000), xy(0x7FFF, -0x8000), xy(-0x8000, 0x7FFF), 0xFFFE0001, 0x80010000},
    };
    for (const auto& c : cases) {
        g.data(kSxy0, c.s0);
        g.data(kSxy1, c.s1);
        g.data(kSxy2, c.s2);
        g.run(kNclip);
        EXPECT_EQ(g.d(kMac0), c.mac0) << std::hex << c.s1;
        EXPECT_EQ(g.flag(), c.flag) << std::hex << c.s1;
    }
}

TEST_F(GteNclipAvsz, AverageZ) {
    const struct {
        const char* name;
        uint32_t op;
        uint16_t sz[4];
        int16_t zsf;
        uint32_t mac0, otz, flag;
    } cases[] = {
        // (3 * 1000) * 0x555 = 4095000, >> 12 = 999
        {"AVSZ3", kAvsz3, {7, 1000, 1000, 1000}, 0x555, 4095000, 999, 0},
        // (7 + 3000) * 0x400 = 3079168, >> 12 = 751
        {"AVSZ4", kAvsz4, {7, 1000, 1000, 1000}, 0x400, 3079168, 751, 0},
        // 0x2FFFD * 0x7FFF = 0x17FFB8003 > 2^31 - 1
        {"AVSZ3 overflow", kAvsz3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x7FFF, 0x7FFB8003, 0xFFFF, 0x80050000},
        // negative scale: -0x4000 >> 12 clamps to 0 with bit 18
        {"AVSZ4 negative", kAvsz4, {1, 1, 1, 1}, -0x1000, uint32_t(-0x4000), 0, 0x80040000},
        // m >> 12 = 0x2FFFD * 0x1000 >> 12 = 0x2FFFD: clamps to 0xFFFF with bit 18
        {"AVSZ3 beyond 16 bits", kAvsz3, {0, 0xFFFF, 0xFFFF, 0xFFFF}, 0x1000, 0x2FFFD000, 0xFFFF, 0x80040000},
    };
    for (const auto& c : cases) {
        for (unsigned i = 0; i < 4; ++i) g.data(kSz0 + i, c.sz[i]);
        g.ctrl(kZsf3, uint32_t(int32_t(c.zsf)));
        g.ctrl(kZsf4, uint32_t(int32_t(c.zsf)));
        g.run(c.op);
        EXPECT_EQ(g.d(kMac0), c.mac0) << c.name;
        EXPECT_EQ(g.d(kOtz), c.otz) << c.name;
        EXPECT_EQ(g.flag(), c.flag) << c.name;
    }
    // The stand-alone forms answer OTZ when nothing saturated, else FLAG.
    Vessik::GTE::GTEState s{};
    s.SZ1 = s.SZ2 = s.SZ3 = 1000;
    s.ZSF3 = 0x555;
    EXPECT_EQ(Vessik::GTE::gte_avsz3(&s, kAvsz3), 999u);
    s.SZ0 = 1;
    s.ZSF4 = -0x1000;
    EXPECT_EQ(Vessik::GTE::gte_avsz4(&s, kAvsz4), 0x80040000u);
}

struct ColourCase {
    const char* name;
    uint32_t command;
    uint32_t rgb2, flag;
};

class GteLighting : public GteTest {
protected:
    void SetUp() override {
        GteTest::SetUp();
        g.identity(8);   // light matrix
        g.identity(16);  // light colour matrix
        g.data(kRgbc, 0x33808080);
    }
    // Each case from V0 = v0, IR = ir and IR0 = 0 (depth cues give their input back).
    template <size_t N>
    void run_colour_cases(const ColourCase (&cases)[N], const int16_t (&v0)[3], const int16_t (&ir)[3]) {
        for (const ColourCase& c : cases) {
            g.vector(0, v0[0], v0[1], v0[2]);
            g.ir(ir[0], ir[1], ir[2]);
            g.data(kIr0, 0);
            g.run(c.command);
            EXPECT_EQ(g.d(kRgb2), c.rgb2) << c.name;
            EXPECT_EQ(g.flag(), c.flag) << c.name;
        }
    }
};

TEST_F(GteLighting, NormalColourAndColourCommands) {
    // V0 = (0x800, 0x400, -0x100) through identities: MAC = IR = (0x800, 0x400, -0x100).
    //   NCS: colour MAC >> 4 = (0x80, 0x40, -0x10): B clamps to 0 with bit 19 (no summary).
    //   colour multiply by RGBC 0x80: (0x80 * IR << 4) >> 12 = (0x400, 0x200, -0x80) -> (0x40, 0x20, 0).
    //   The depth cues with IR0 = 0 give their input back, so NCDS, CDP and DPCL equal NCCS.
    //   lm: IR3 of the light transform clamps to 0 (bit 22); the colour then has B = 0, no bit 19.
    const ColourCase cases[] = {
        {"NCS", kNcs | kSf, 0x33004080, 0x00080000},
        {"NCS lm", kNcs | kSf | kLm, 0x33004080, 0x00400000},
        {"NCCS", kNccs | kSf, 0x33002040, 0x00080000},
        {"NCDS", kNcds | kSf, 0x33002040, 0x00080000},
        {"CC", kCc | kSf, 0x33002040, 0x00080000},
        {"CDP", kCdp | kSf, 0x33002040, 0x00080000},
        {"DPCL", kDpcl | kSf, 0x33002040, 0x00080000},
        {"INTPL", kIntpl | kSf, 0x33004080, 0x00080000},
    };
    // IR is the input of the commands without a light transform.
    run_colour_cases(cases, {0x800, 0x400, -0x100}, {0x800, 0x400, -0x100});
}

TEST_F(GteLighting, MatricesAndBackgroundColourTakePart) {
    // Matrices that are neither identities nor symmetric, so a swapped row and column shows, and a
    // background colour. V0 = (0x100, 0x200, 0x400), sf:
    //   light transform, L rows (0x1000, 0x800, 0), (0, 0x1000, 0x800), (0x800, 0, 0x1000):
    //     IR = (0x100 + 0x100, 0x200 + 0x200, 0x80 + 0x400) = (0x200, 0x400, 0x480)
    //   light colour, BK (0x100, -0x80, 0x10), LR rows (0x1000, 0, 0), (0x800, 0x800, 0),
    //   (0, 0, 0x2000): MAC = (0x100 + 0x200, -0x80 + 0x100 + 0x200, 0x10 + 0x900)
    //     = (0x300, 0x280, 0x910) -> colour (0x30, 0x28, 0x91)
    //   colour multiply by 0x80: half of that: (0x180, 0x140, 0x488) -> (0x18, 0x14, 0x48)
    // CC and CDP start from IR itself, preset to the light transform's result; CDP and NCDS cue
    // with IR0 = 0, which gives their input back.
    g.matrix(8, {0x1000, 0x800, 0, 0, 0x1000, 0x800, 0x800, 0, 0x1000});
    g.matrix(16, {0x1000, 0, 0, 0x800, 0x800, 0, 0, 0, 0x2000});
    g.ctrl(kRbk, 0x100);
    g.ctrl(kGbk, uint32_t(-0x80));
    g.ctrl(kBbk, 0x10);
    const ColourCase cases[] = {
        {"NCS", kNcs | kSf, 0x33912830, 0},
        {"NCCS", kNccs | kSf, 0x33481418, 0},
        {"NCDS", kNcds | kSf, 0x33481418, 0},
        {"CC", kCc | kSf, 0x33481418, 0},
        {"CDP", kCdp | kSf, 0x33481418, 0},
    };
    run_colour_cases(cases, {0x100, 0x200, 0x400}, {0x200, 0x400, 0x480});
}

TEST_F(GteLighting, ThreeVectorFormsFillTheFifoInOrder) {
    // V1 = (0x100, 0x200, 0x300) -> (0x10, 0x20, 0x30); V2 = (0xFF0, 0, 0) -> (0xFF, 0, 0).
    // Colour multiplied: (0x80 * 0x100 << 4) >> 12 = 0x80 -> 8, 0x100 -> 0x10, 0x180 -> 0x18;
    // 0x80 * 0xFF0 << 4 >> 12 = 0x7F8 -> 0x7F.
    const struct {
        uint32_t command;
        uint32_t rgb[3];
    } cases[] = {
        {kNct | kSf, {0x33004080, 0x33302010, 0x330000FF}},
        {kNcct | kSf, {0x33002040, 0x33181008, 0x3300007F}},
        {kNcdt | kSf, {0x33002040, 0x33181008, 0x3300007F}},
    };
    for (const auto& c : cases) {
        g.vector(0, 0x800, 0x400, -0x100);
        g.vector(1, 0x100, 0x200, 0x300);
        g.vector(2, 0xFF0, 0, 0);
        g.data(kIr0, 0);
        g.run(c.command);
        EXPECT_EQ(g.d(kRgb0), c.rgb[0]) << std::hex << c.command;
        EXPECT_EQ(g.d(kRgb1), c.rgb[1]) << std::hex << c.command;
        EXPECT_EQ(g.d(kRgb2), c.rgb[2]) << std::hex << c.command;
        EXPECT_EQ(g.flag(), 0x00080000u) << std::hex << c.command;  // V0's blue
    }
}

TEST_F(GteLighting, DepthCueReachesTheFarColour) {
    // DPCS of RGBC (0x40, 0x80, 0xC0) toward FC (0x100, 0x200, 0x300): R: t = 0x100000 - 0x400000,
    // IR1 = -0x300; u = 0x400000 - 0x300 * 0x1000 = 0x100000 -> 0x100 -> 0x10 = FC >> 4.
    g.data(kRgbc, 0x5AC08040);
    g.ctrl(kRfc, 0x100);
    g.ctrl(kGfc, 0x200);
    g.ctrl(kBfc, 0x300);
    const struct {
        uint32_t ir0, rgb2;
    } cases[] = {{0x1000, 0x5A302010}, {0, 0x5AC08040}, {0x800, 0x5A785028}};
    for (const auto& c : cases) {
        g.data(kIr0, c.ir0);
        g.run(kDpcs | kSf);
        EXPECT_EQ(g.d(kRgb2), c.rgb2) << c.ir0;
        EXPECT_EQ(g.flag(), 0u) << c.ir0;
    }
    // lm with a negative far red: u = 0x400000 - 0x500 * 0x1000 = -0x100000: IR1 0 (bit 24), the
    // colour byte 0 (bit 21).
    g.ctrl(kRfc, uint32_t(-0x100));
    g.data(kIr0, 0x1000);
    g.run(kDpcs | kSf | kLm);
    EXPECT_EQ(g.d(kIr1), 0u);
    EXPECT_EQ(g.d(kRgb2) & 0xFF, 0u);
    EXPECT_EQ(g.flag(), 0x81200000u);
}

TEST_F(GteLighting, DpctProcessesTheWholeFifo) {
    // IR0 = 0 gives each input back: the three colours stay in order, with RGBC's code byte.
    g.data(kRgbc, 0x11000000);
    g.data(kRgb0, 0x00102030);
    g.data(kRgb1, 0x00405060);
    g.data(kRgb2, 0x00708090);
    g.data(kIr0, 0);
    g.run(kDpct | kSf);
    EXPECT_EQ(g.d(kRgb0), 0x11102030u);
    EXPECT_EQ(g.d(kRgb1), 0x11405060u);
    EXPECT_EQ(g.d(kRgb2), 0x11708090u);
}

struct MacCase {
    const char* name;
    uint32_t command;
    uint32_t mac[3], ir[3], flag;
};

void expect_mac_ir(Gte& g, const MacCase& c) {
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(g.d(kMac1 + i), c.mac[i]) << c.name << " MAC" << i + 1;
        EXPECT_EQ(g.d(kIr1 + i), c.ir[i]) << c.name << " IR" << i + 1;
    }
    EXPECT_EQ(g.flag(), c.flag) << c.name;
}

constexpr uint32_t mvmva(unsigned mx, unsigned v, unsigned cv) { return kMvmva | (mx << 17) | (v << 15) | (cv << 13); }

TEST_F(GteLighting, Mvmva) {
    g.translation(1, 2, 3);
    g.ctrl(kRfc, 0x10000);  // FC * 4096 >> 12 = 0x10000: beyond IR1's range
    g.vector(0, 1, 2, 3);
    g.vector(1, 0x1000, 0x2000, -0x1000);
    g.data(kRgbc, 0x10);
    const MacCase cases[] = {
        // L . V1 + TR: (1 + 0x1000, 2 + 0x2000, 3 - 0x1000)
        {"L V1 TR", mvmva(1, 1, 0) | kSf, {0x1001, 0x2002, uint32_t(-0xFFD)}, {0x1001, 0x2002, uint32_t(-0xFFD)}, 0},
        {"L V1 TR lm", mvmva(1, 1, 0) | kSf | kLm, {0x1001, 0x2002, uint32_t(-0xFFD)}, {0x1001, 0x2002, 0},
         0x00400000},
        // cv = 2 with RT row 1 = (0x1000, 0x1000, 0x1000): the MACs are the last two columns alone
        // (2 + 3 = 5, 2, 3) while FLAG reports FC + the first column (0x10001, saturated, bit 24).
        {"RT V0 FC", mvmva(0, 0, 2) | kSf, {5, 2, 3}, {5, 2, 3}, 0x81000000},
        // mx = 3 with R = 0x10, IR0 = 0x1000 and IR = (1, 2, 3), no shift: row 1 (-0x100, 0x100,
        // 0x1000) gives -0x100 + 0x200 + 0x3000; rows 2 and 3 repeat RT13 = 7 and RT22 = 5.
        {"mixture IR none", mvmva(3, 3, 3), {0x3100, 42, 30}, {0x3100, 42, 30}, 0},
    };
    for (const MacCase& c : cases) {
        g.matrix(0, {0x1000, 0x1000, 0x1000, 0, 0x1000, 0, 0, 0, 0x1000});
        if (c.command == mvmva(3, 3, 3)) {
            g.matrix(0, {0, 0, 7, 0, 5, 0, 0, 0, 0});
            g.data(kIr0, 0x1000);
            g.ir(1, 2, 3);
        }
        g.run(c.command);
        expect_mac_ir(g, c);
    }
}

TEST_F(GteLighting, MvmvaSumIsWrappedBetweenTerms) {
    // RT . V0 + BK with BK1 = 0x7FFFFFFF, RT11 = VX = 0x7FFF: 0x7FFFFFFF000 + 0x3FFF0001 passes
    // 2^43 - 1 (bit 30) and wraps to -0x7FFC0010FFF; sf: MAC1 = -0x7FFC0011, IR1 -0x8000 (bit 24).
    // Left unwrapped, MAC1 would be 0x80003FEF and IR1 0x7FFF.
    g.matrix(0, {0x7FFF, 0, 0, 0, 0, 0, 0, 0, 0});
    g.ctrl(kRbk, 0x7FFFFFFF);
    g.vector(0, 0x7FFF, 0, 0);
    g.run(mvmva(0, 0, 1) | kSf);
    expect_mac_ir(g, {"RT V0 BK", 0, {0x8003FFEF, 0, 0}, {0xFFFF8000, 0, 0}, 0xC1000000});
}

// IR1-3 saturate exactly past 0x7FFF and below -0x8000 (below 0 with lm), with their FLAG bits 24,
// 23 and 22, and keep the edge values themselves unflagged. GPF without sf gives MACi = IR0 * IRi.
TEST_F(GteLighting, IrSaturationEdges) {
    constexpr uint32_t kIrFlags = 0x01C00000;
    const struct {
        const char* name;
        bool lm;
        int16_t ir0, ir[3];
        int32_t mac[3];
        int16_t out[3];
        uint32_t flags;
    } cases[] = {
        {"the edges themselves", false, 1, {0x7FFF, -0x8000, 0}, {0x7FFF, -0x8000, 0}, {0x7FFF, -0x8000, 0}, 0},
        {"0x8000 and 0x7FFE", false, 2, {0x4000, -0x4000, 0x3FFF}, {0x8000, -0x8000, 0x7FFE},
         {0x7FFF, -0x8000, 0x7FFE}, 0x01000000},
        {"-0x8001", false, 3, {0x2AAA, -0x2AAB, 0}, {0x7FFE, -0x8001, 0}, {0x7FFE, -0x8000, 0}, 0x00800000},
        {"lm: 0 and -1", true, 1, {0, -1, 0x7FFF}, {0, -1, 0x7FFF}, {0, 0, 0x7FFF}, 0x00800000},
        {"lm: 0x8000", true, 2, {0x4000, 0, 0x4000}, {0x8000, 0, 0x8000}, {0x7FFF, 0, 0x7FFF}, 0x01400000},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        g.data(kIr0, uint32_t(int32_t(k.ir0)));
        g.ir(k.ir[0], k.ir[1], k.ir[2]);
        g.run(kGpf | (k.lm ? kLm : 0));
        for (unsigned i = 0; i < 3; ++i) {
            EXPECT_EQ(int32_t(g.d(kMac1 + i)), k.mac[i]) << "MAC" << i + 1;
            EXPECT_EQ(int16_t(g.d(kIr1 + i)), k.out[i]) << "IR" << i + 1;
        }
        EXPECT_EQ(g.flag() & kIrFlags, k.flags);
    }
}

TEST_F(GteLighting, SmallVectorProducts) {
    g.matrix(0, {2, 0, 0, 0, 3, 0, 0, 0, 4});
    g.data(kRgbc, 0x33000000);
    const struct {
        MacCase c;
        int16_t ir0, ir[3];
        int32_t mac1;
        uint32_t rgb2;
    } cases[] = {
        // OP: (3 * 7 - 4 * 6, 4 * 5 - 2 * 7, 2 * 6 - 3 * 5)
        {{"OP", kOp, {uint32_t(-3), 6, uint32_t(-3)}, {uint32_t(-3), 6, uint32_t(-3)}, 0}, 0, {5, 6, 7}, 0, 0},
        {{"OP lm", kOp | kLm, {uint32_t(-3), 6, uint32_t(-3)}, {0, 6, 0}, 0x81400000}, 0, {5, 6, 7}, 0, 0},
        // SQR: 0x200 squared = 0x40000 clamps to 0x7FFF (bit 22)
        {{"SQR", kSqr, {9, 16, 0x40000}, {9, 16, 0x7FFF}, 0x00400000}, 0, {3, -4, 0x200}, 0, 0},
        {{"SQR sf", kSqr | kSf, {0, 0, 0x40}, {0, 0, 0x40}, 0}, 0, {3, -4, 0x200}, 0, 0},
        // GPF: IR0 0x800 times (0x1000, 0x2000, -0x1000) >> 12; colour 0x80, 0x100 -> 0xFF (bit 20),
        // negative -> 0 (bit 19)
        {{"GPF", kGpf | kSf, {0x800, 0x1000, uint32_t(-0x800)}, {0x800, 0x1000, uint32_t(-0x800)}, 0x00180000},
         0x800, {0x1000, 0x2000, -0x1000}, 0, 0x3300FF80},
        // GPL without sf: 100 + 2 * 3 = 106
        {{"GPL", kGpl, {106, 0, 0}, {106, 0, 0}, 0}, 2, {3, 0, 0}, 100, 0x33000006},
        // GPL wraps in 32 bits without a MAC flag: 0x7FFFFFFF + 1; IR1 -0x8000 (bit 24), red 0 (bit 21)
        {{"GPL wrap", kGpl, {0x80000000, 0, 0}, {0xFFFF8000, 0, 0}, 0x81200000}, 1, {1, 0, 0}, 0x7FFFFFFF,
         0x33000000},
        // GPL with sf adds (0x1000 * 0x100) >> 12 = 0x100
        {{"GPL sf", kGpl | kSf, {356, 0, 0}, {356, 0, 0}, 0}, 0x1000, {0x100, 0, 0}, 100, 0x33000016},
    };
    for (const auto& k : cases) {
        g.data(kIr0, uint32_t(int32_t(k.ir0)));
        g.ir(k.ir[0], k.ir[1], k.ir[2]);
        g.data(kMac1, uint32_t(k.mac1));
        g.data(kMac2, 0);
        g.data(kMac3, 0);
        g.data(kRgb2, 0);
        g.run(k.c.command);
        expect_mac_ir(g, k.c);
        EXPECT_EQ(g.d(kRgb2), k.rgb2) << k.c.name;
    }
}

}  // namespace
