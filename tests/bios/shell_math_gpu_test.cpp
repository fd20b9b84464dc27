// The shell's fixed-point library, GPU display routines, scene changes, convex hull, SPU access and
// text stub, each case run generated and interpreted alike (bios_test::expect_same) and checked
// against the values the intro relies on.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include <unistd.h>

#include "runtime/core/interrupts.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::Machine;
using bios_test::symbol;

constexpr uint32_t kCosTable = 0x80044598, kWork = 0x80100000;
constexpr int32_t kOne = 0x01000000;

uint32_t phys(uint32_t a) { return a & 0x1FFFFFFF; }

int32_t word(const Machine& m, uint32_t a) { return int32_t(m.ram_word(phys(a))); }
void put(Machine& m, uint32_t a, const std::vector<int32_t>& words) {
    for (size_t i = 0; i < words.size(); ++i) m.set_ram_word(phys(a) + 4 * uint32_t(i), uint32_t(words[i]));
}
std::vector<int32_t> words(const Machine& m, uint32_t a, int n) {
    std::vector<int32_t> v;
    for (int i = 0; i < n; ++i) v.push_back(word(m, a + 4 * uint32_t(i)));
    return v;
}

// The table as the shell builds it, taken once from a generated run.
const std::vector<int32_t>& built_table() {
    static const std::vector<int32_t> table = [] {
        Machine m;
        std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
        EXPECT_TRUE(m.call(symbol("sh_cos_table")));
        return words(m, kCosTable, 512);
    }();
    return table;
}
void with_table(Machine& m) { put(m, kCosTable, built_table()); }

TEST(BiosShellMath, CosineTable) {
    expect_same({"cosine table", symbol("sh_cos_table"), {}, nullptr, [](const Machine& m) {
        const auto t = words(m, kCosTable, 512);
        EXPECT_EQ(t[0], kOne);
        EXPECT_EQ(t[1], 0x00FFFFB1);
        EXPECT_EQ(t[511], 0);
        EXPECT_GT(t[510], 0);
        EXPECT_LT(t[510], 0x40000);
        // Each entry is the Q23 recurrence of the two before it, and so stays near the cosine.
        for (int n = 2; n < 511; ++n) {
            const int64_t p = int64_t(t[n - 1]) * 0x00FFFFB1;
            ASSERT_EQ(t[n], int32_t(uint32_t(uint64_t(p) >> 23) - uint32_t(t[n - 2]))) << n;
            ASSERT_NEAR(t[n], std::cos(n * M_PI / 1024.0) * kOne, kOne / 100.0) << n;
        }
    }});
}

TEST(BiosShellMath, CosineLookup) {
    const auto& t = built_table();
    const struct {
        uint32_t angle;
        int32_t want;
    } cases[] = {
        {0, kOne},       {2047, kOne},        {512, 0},         {511, 0},           {1535, 0},
        {1536, 0},       {1023, -kOne},       {1024, -kOne},    {2048 + 100, t[100]}, {100, t[100]},
        {700, -t[323]},  {1100, -t[76]},      {1800, t[247]},   {uint32_t(-1), kOne},
    };
    for (const auto& c : cases) {
        const int32_t want = c.want;
        expect_same({"cos", symbol("sh_cos"), {{4, c.angle}}, with_table,
                     [want, c](const Machine& m) { EXPECT_EQ(int32_t(m.cpu.gpr[2]), want) << c.angle; }});
    }
}

TEST(BiosShellMath, RotationMatrices) {
    const int32_t s300 = built_table()[211], c300 = built_table()[300];  // cos(300 + 1536) = T[2047 - 1836]
    const struct {
        const char* name;
        uint32_t angle, axis;
        std::vector<int32_t> want;
    } cases[] = {
        {"angle 0 about z is the identity", 0, 2, {kOne, 0, 0, 0, kOne, 0, 0, 0, kOne}},
        {"quarter turn about x", 512, 0, {kOne, 0, 0, 0, 0, kOne, 0, -kOne, 0}},
        {"about x", 300, 0, {kOne, 0, 0, 0, c300, s300, 0, -s300, c300}},
        {"about y", 300, 1, {c300, 0, -s300, 0, kOne, 0, s300, 0, c300}},
        {"about z", 300, 2, {c300, s300, 0, -s300, c300, 0, 0, 0, kOne}},
        {"axis 3 writes nothing", 300, 3, std::vector<int32_t>(9, 0x5A5A5A5A)},
    };
    for (const auto& c : cases) {
        const auto want = c.want;
        expect_same({c.name, symbol("sh_rotation"), {{4, kWork}, {5, c.angle}, {6, c.axis}},
                     [](Machine& m) {
                         with_table(m);
                         put(m, kWork, std::vector<int32_t>(9, 0x5A5A5A5A));
                     },
                     [want](const Machine& m) { EXPECT_EQ(words(m, kWork, 9), want); }});
    }
}

int32_t q24(int32_t a, int32_t b) { return int32_t(uint64_t(int64_t(a) * b) >> 24); }

TEST(BiosShellMath, MatrixProductScaleAndVector) {
    const std::vector<int32_t> a = {kOne, 2 * kOne, 0, -kOne / 2, kOne, kOne / 4, 3 * kOne, 0, -kOne};
    const std::vector<int32_t> b = {0, kOne, kOne / 2, kOne, 0, 0, -2 * kOne, kOne / 8, kOne};
    std::vector<int32_t> ba(9);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            for (int k = 0; k < 3; ++k) ba[3 * r + c] += q24(b[3 * r + k], a[3 * k + c]);
    const uint32_t A = kWork, B = kWork + 0x40, R = kWork + 0x80;
    auto inputs = [a, b](Machine& m) {
        put(m, A, a);
        put(m, B, b);
    };
    const struct {
        const char* name;
        uint32_t result;
    } products[] = {{"separate result", R}, {"result over A", A}, {"result over B", B}};
    for (const auto& p : products)
        expect_same({p.name, symbol("sh_mat_mul"), {{4, A}, {5, B}, {6, p.result}}, inputs,
                     [ba, p](const Machine& m) { EXPECT_EQ(words(m, p.result, 9), ba); }});

    std::vector<int32_t> scaled;
    for (int32_t w : a) scaled.push_back(q24(w, -3 * kOne / 2));
    expect_same({"scale by -1.5", symbol("sh_mat_scale"), {{4, A}, {5, uint32_t(-3 * kOne / 2)}}, inputs,
                 [scaled](const Machine& m) { EXPECT_EQ(words(m, A, 9), scaled); }});

    const std::vector<int32_t> v = {kOne, -2 * kOne, kOne / 2};
    std::vector<int32_t> av(3);
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k) av[r] += q24(a[3 * r + k], v[k]);
    auto with_vector = [inputs, v](Machine& m) {
        inputs(m);
        put(m, R, v);
    };
    expect_same({"matrix times vector in place", symbol("sh_mat_vec"), {{4, A}, {5, R}, {6, R}}, with_vector,
                 [av](const Machine& m) { EXPECT_EQ(words(m, R, 3), av); }});
    expect_same({"depth", symbol("sh_depth"), {{4, A}, {5, R}}, with_vector, [av](const Machine& m) {
        EXPECT_EQ(int32_t(m.cpu.gpr[2]), av[2]);
        EXPECT_EQ(words(m, R, 3), (std::vector<int32_t>{kOne, -2 * kOne, kOne / 2}));
    }});
}

TEST(BiosShellMath, Division) {
    const struct {
        int32_t a, b, want;
    } cases[] = {
        {kOne, kOne, kOne},
        {-2 * kOne, kOne, -2 * kOne},
        {0, 12345, 0},
        {kOne, 3 * kOne, 0x00555555},
        {-kOne, -3 * kOne, 0x00555555},
        {kOne, -7, int32_t(0xB6DB6DB7)},   // -(2^48 / 7) keeps its low 32 bits
        {100 * kOne, 3, int32_t(uint32_t((100LL << 48) / 3))},
        {5, 0x7FFFFFFF, 0},
        {0x7FFFFFFF, 1, int32_t(0xFF000000)},
        {123456789, 987654, int32_t(uint32_t((int64_t(123456789) << 24) / 987654))},
    };
    for (const auto& c : cases)
        expect_same({"division", symbol("sh_div"), {{4, uint32_t(c.a)}, {5, uint32_t(c.b)}}, nullptr,
                     [c](const Machine& m) { EXPECT_EQ(int32_t(m.cpu.gpr[2]), c.want) << c.a << " / " << c.b; }});
}

// A zero divisor, with a dividend whose high word is below it or not, reaches the compiler's
// division check after the hardware divide: break 7 at its fixed place (0x1C00 in the 20-bit code
// field the stop reports), a fatal stop.
TEST(BiosShellMath, DivisionByZeroStopsAtTheBreak) {
    EXPECT_EQ(symbol("sh_div") + 0x3C, 0x8003265Cu);
    TempDir dir{"vessik-shell-div"};
    for (const int32_t a : {0, kOne, -5 * kOne}) {
        EXPECT_EXIT(
            {
                if (chdir(dir.path().c_str()) != 0) std::abort();  // the crash report lands there
                Machine m;
                std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
                m.call(symbol("sh_div"), {{4, uint32_t(a)}, {5, 0}});
                std::exit(0);
            },
            ::testing::ExitedWithCode(1), "BREAK @ PC=0x8003265C, code=0x01C00")
            << a;
    }
}

TEST(BiosShellMath, ColourBlend) {
    const struct {
        uint32_t r0, g0, b0, r1, g1, b1, t;
        uint8_t want[3];
    } cases[] = {
        {0x1120, 0x2240, 0x3360, 0x180, 0x2A0, 0x3C0, 0, {0x20, 0x40, 0x60}},    // start's low bytes
        {0x20, 0x40, 0x60, 0x180, 0x2A0, 0x3C0, 256, {0x80, 0xA0, 0xC0}},        // end's low bytes
        {0, 100, 255, 255, 200, 0, 128, {127, 150, 127}},
        {0x100, 0, 0, 0, 0, 0, 64, {0xC0, 0, 0}},                                 // whole start word counts
    };
    for (const auto& c : cases)
        expect_same({"blend", symbol("sh_blend"), {{4, kWork}, {5, c.r0}, {6, c.g0}, {7, c.b0}},
                     [c](Machine& m) {
                         put(m, 0x801FFF10, {int32_t(c.r1), int32_t(c.g1), int32_t(c.b1), int32_t(c.t)});
                         m.set_ram_word(phys(kWork), 0xEEEEEEEE);
                     },
                     [c](const Machine& m) {
                         for (int i = 0; i < 3; ++i) EXPECT_EQ(m.ram()[phys(kWork) + i], c.want[i]) << i;
                         EXPECT_EQ(m.ram()[phys(kWork) + 3], 0xEE);
                     }});
}

constexpr uint32_t kTracks = 0x80043C74, kStepWord = 0x80044DD4;
constexpr int32_t kStep = 0x40000;

// Seven tracks mid-way, each aimed at a word of its own that holds 0x3300 + k.
void tracks_mid_way(Machine& m) {
    m.set_ram_word(phys(kStepWord), uint32_t(kStep));
    for (uint32_t k = 0; k < 7; ++k) {
        put(m, kTracks + 24 * k,
            {int32_t(0x11110000 + k), int32_t(0x22220000 + k), int32_t(kWork + 4 * k), 0x00800000, int32_t(0x100 + k), 0});
        m.set_ram_word(phys(kWork) + 4 * k, 0x3300 + k);
    }
}

TEST(BiosShellScene, ScenesRestartTracksFromTheirTargets) {
    const int32_t q = kStep >> 2;
    auto colour = [](uint32_t rgb) { return int32_t(0x22000000 | rgb); };
    const struct {
        const char* name;
        uint32_t scene;
        std::vector<int32_t> ends, steps;  // tracks 0..6
    } cases[] = {
        {"scene 0", 0, {colour(0x5B4000), colour(0xDADC9C), 0x22220002, 0x3000, 0x2AAA, 0x2000, 0x22220006},
         {kStep, kStep, 0x102, kStep, kStep, kStep, 0x106}},
        {"scene 7 is scene 0", 7, {colour(0x5B4000), colour(0xDADC9C), 0x22220002, 0x3000, 0x2AAA, 0x2000, 0x22220006},
         {kStep, kStep, 0x102, kStep, kStep, kStep, 0x106}},
        {"scene 1", 1, {colour(0x005B24), colour(0x9BE098), 0x22220002, 0x3000, 0x2AAA, 0x2000, 0x22220006},
         {kStep, kStep, 0x102, kStep, kStep, kStep, 0x106}},
        {"scene 2", 2, {colour(0x00123C), colour(0x9C9CDC), 0x22220002, 0, 0x0AAA, 0, 0x22220006},
         {kStep, kStep, 0x102, kStep, kStep, kStep, 0x106}},
        {"scene 3 fades to white and stops the motion", 3,
         {colour(0xFFFFFF), colour(0xFFFFFF), colour(0xFFFFFF), 0x22220003, 0x22220004, 0x22220005, 0x22220006},
         {q, q, q, 0, 0, 0, q}},
        {"scene 4 fades to black", 4,
         {colour(0), colour(0), colour(0), 0x22220003, 0x22220004, 0x22220005, 0x22220006},
         {q, q, q, kStep, kStep, kStep, 0x106}},
    };
    for (const auto& c : cases) {
        const auto ends = c.ends, steps = c.steps;
        expect_same({c.name, symbol("sh_scene"), {{4, c.scene}}, tracks_mid_way, [ends, steps](const Machine& m) {
            for (uint32_t k = 0; k < 7; ++k) {
                const auto t = words(m, kTracks + 24 * k, 6);
                SCOPED_TRACE(k);
                EXPECT_EQ(t[1], ends[k]);
                EXPECT_EQ(t[4], steps[k]);
                EXPECT_EQ(t[0], k < 6 ? int32_t(0x3300 + k) : 0x11110006);  // track 6 is not restarted
                EXPECT_EQ(t[3], k < 6 ? 0 : 0x00800000);
                EXPECT_EQ(uint32_t(t[2]), kWork + 4 * k);
            }
        }});
    }
    // Scene 2 and then scene 0: the second restart starts from what the first had reached.
    expect_same({"scene 2 then 0", symbol("sh_scene"), {{4, 0}},
                 [](Machine& m) {
                     tracks_mid_way(m);
                     ASSERT_TRUE(m.call(symbol("sh_scene"), {{4, 2}}));
                     m.set_ram_word(phys(kWork), 0x00201E);  // track 0's colour half-way to scene 2's
                     m.cpu.gpr[4] = 0;
                 },
                 [](const Machine& m) {
                     EXPECT_EQ(word(m, kTracks), 0x00201E);
                     EXPECT_EQ(word(m, kTracks + 4), 0x225B4000);
                 }});
}

constexpr uint32_t kHullSet = 0x80044E04;
constexpr int32_t kPx = 0x20000;  // one pixel

TEST(BiosShellHull, Orientation) {
    const struct {
        std::vector<int32_t> p;  // x1 y1 x2 y2 x3 y3
        int32_t want;
    } cases[] = {
        {{0, 0, kPx, 0, kPx, kPx}, -1},
        {{0, 0, kPx, kPx, kPx, 0}, 1},
        {{0, 0, 2 * kPx, 2 * kPx, 5 * kPx, 5 * kPx}, 0},
        {{0, 0, kPx - 1, 0, 0, kPx - 1}, 0},  // below a pixel all three are one point
        {{-3 * kPx, 7 * kPx, 4 * kPx, -kPx, 9 * kPx, 2 * kPx}, -1},
    };
    for (const auto& c : cases) {
        const int32_t want = c.want;
        const auto p = c.p;
        expect_same({"orientation", symbol("sh_orient"),
                     {{4, uint32_t(p[0])}, {5, uint32_t(p[1])}, {6, uint32_t(p[2])}, {7, uint32_t(p[3])}},
                     [p](Machine& m) { put(m, 0x801FFF10, {p[4], p[5]}); },
                     [want](const Machine& m) { EXPECT_EQ(int32_t(m.cpu.gpr[2]), want); }});
    }
}

TEST(BiosShellHull, Comparator) {
    const uint32_t P = kWork, A = kWork + 8, B = kWork + 16;
    const struct {
        const char* name;
        std::vector<int32_t> pab;
        uint32_t b;
        int32_t want;
    } cases[] = {
        {"same address, pivot unread", {0, 0, 5 * kPx, 0, 0, 0}, A, 0},
        {"A before B by angle", {0, 0, kPx, 0, kPx, kPx}, B, -1},
        {"B before A by angle", {0, 0, kPx, kPx, kPx, 0}, B, 1},
        {"on a line, nearer first", {0, 0, 4 * kPx, 4 * kPx, 2 * kPx, 2 * kPx}, B, 1},
        {"on a line, A nearer", {0, 0, kPx, kPx, 3 * kPx, 3 * kPx}, B, -1},
        {"same pixel", {0, 0, kPx + 5, kPx, kPx, kPx + 9}, B, -1},
    };
    for (const auto& c : cases) {
        const auto pab = c.pab;
        const int32_t want = c.want;
        expect_same({c.name, symbol("sh_hull_cmp"), {{4, A}, {5, c.b}},
                     [pab](Machine& m) {
                         put(m, P, pab);
                         // The same-address case must not depend on the pivot word.
                         m.set_ram_word(0x44DA0, pab[2] == 5 * kPx ? 0xDEAD0000 : P);
                     },
                     [want](const Machine& m) { EXPECT_EQ(int32_t(m.cpu.gpr[2]), want); }});
    }
}

TEST(BiosShellHull, Sort) {
    // Points around a pivot at the origin sort by angle; equal points terminate.
    const struct {
        const char* name;
        std::vector<int32_t> points;
        std::vector<int32_t> want;
    } cases[] = {
        {"none", {}, {}},
        {"one", {3 * kPx, kPx}, {3 * kPx, kPx}},
        {"by angle",
         {0, 5 * kPx, 5 * kPx, kPx, 2 * kPx, 2 * kPx, 4 * kPx, 0, kPx, 4 * kPx},
         {4 * kPx, 0, 5 * kPx, kPx, 2 * kPx, 2 * kPx, kPx, 4 * kPx, 0, 5 * kPx}},
        {"equal points", std::vector<int32_t>(12, kPx), std::vector<int32_t>(12, kPx)},
    };
    for (const auto& c : cases) {
        const auto points = c.points, want = c.want;
        const uint32_t n = uint32_t(points.size() / 2);
        expect_same({c.name, symbol("sh_hull_sort"), {{4, kWork + 8}, {5, n}},
                     [points](Machine& m) {
                         put(m, kWork, {0, 0});
                         put(m, kWork + 8, points);
                         put(m, kWork + 8 + 4 * uint32_t(points.size()), {0x77777777});
                         m.set_ram_word(0x44DA0, kWork);
                     },
                     [want, n](const Machine& m) {
                         EXPECT_EQ(words(m, kWork + 8, int(2 * n)), want);
                         EXPECT_EQ(word(m, kWork + 8 + 8 * n), 0x77777777);
                     }});
    }
}

TEST(BiosShellHull, Scan) {
    auto px = [](std::vector<int32_t> v) {
        for (int32_t& x : v) x *= kPx;
        return v;
    };
    const struct {
        const char* name;
        std::vector<int32_t> points;  // eight
        int32_t size;
        std::vector<int32_t> hull;    // empty: output half untouched
    } cases[] = {
        {"square with four inner points", px({5, 5, 10, 10, 3, 7, 0, 10, 10, 0, 8, 2, 0, 0, 6, 4}), 4,
         px({0, 0, 10, 0, 10, 10, 0, 10})},
        {"square, other order", px({0, 10, 2, 2, 10, 10, 8, 8, 0, 0, 2, 8, 10, 0, 8, 2}), 4,
         px({0, 0, 10, 0, 10, 10, 0, 10})},
        {"eight points on a line", px({0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7}), 2, {}},
        {"a pentagon with a point on an edge", px({4, 0, 8, 3, 6, 8, 2, 8, 0, 3, 5, 5, 4, 8, 4, 4}), 5,
         px({4, 0, 8, 3, 6, 8, 2, 8, 0, 3})},
    };
    for (const auto& c : cases) {
        const auto points = c.points, hull = c.hull;
        const int32_t size = c.size;
        expect_same({c.name, symbol("sh_hull"), {{4, kHullSet}, {5, 8}},
                     [points](Machine& m) {
                         put(m, kHullSet, points);
                         put(m, kHullSet + 64, std::vector<int32_t>(16, 0x55555555));
                     },
                     [size, hull](const Machine& m) {
                         EXPECT_EQ(int32_t(m.cpu.gpr[2]), size);
                         if (hull.empty()) {
                             EXPECT_EQ(words(m, kHullSet + 64, 16), std::vector<int32_t>(16, 0x55555555));
                         } else {
                             EXPECT_EQ(words(m, kHullSet + 64, int(hull.size())), hull);
                         }
                     }});
    }
}

std::vector<uint32_t> port_words(const Machine& m, uint32_t port) {
    std::vector<uint32_t> v;
    for (const auto& a : m.accesses('w', port, port + 4)) v.push_back(a.value);
    return v;
}
constexpr uint32_t kGp0 = 0x1F801810, kGp1 = 0x1F801814, kDrawIndex = 0x80044D9C;

TEST(BiosShellGpu, DisplaySetUp) {
    const struct {
        uint32_t pal, mode;
    } cases[] = {{0, 0x08000027}, {1, 0x0800002F}, {0x80000000, 0x0800002F}};
    for (const auto& c : cases)
        expect_same({"display set-up", symbol("sh_gpu_setup"), {{4, c.pal}}, nullptr, [c](const Machine& m) {
            EXPECT_EQ(port_words(m, kGp1),
                      (std::vector<uint32_t>{0, c.mode, 0x06C60260, 0x0703FC10, 0x05000800}));
            EXPECT_EQ(port_words(m, kGp0), (std::vector<uint32_t>{0xE3000000, 0xE4077E7F, 0xE5000000}));
        }});
}

TEST(BiosShellGpu, BufferClearAndFlips) {
    expect_same({"clear without flip", symbol("sh_gpu_clear"), {{4, 0}, {5, 0x00123456}}, nullptr,
                 [](const Machine& m) {
                     EXPECT_EQ(port_words(m, kGp0), (std::vector<uint32_t>{0x02123456, 0, 0x01E00280}));
                     EXPECT_TRUE(port_words(m, kGp1).empty());
                     EXPECT_EQ(word(m, kDrawIndex), 0);
                 }});
    const struct {
        uint32_t index_before;
        uint32_t shown;
        std::vector<uint32_t> gp0;
    } flips[] = {
        {0, 0x05000280, {0xE3000000, 0xE4077E7F, 0xE5000000, 0x02ABCDEF, 0, 0x01E00280}},
        {1, 0x05000000, {0xE3000280, 0xE4077CFF, 0xE5000280, 0x02ABCDEF, 0x280, 0x01E00280}},
    };
    for (const auto& f : flips)
        expect_same({"flip", symbol("sh_gpu_clear"), {{4, 1}, {5, 0xFFABCDEF}},
                     [f](Machine& m) { m.set_ram_word(phys(kDrawIndex), f.index_before); },
                     [f](const Machine& m) {
                         EXPECT_EQ(port_words(m, kGp1), std::vector<uint32_t>{f.shown});
                         EXPECT_EQ(port_words(m, kGp0), f.gp0);
                         EXPECT_EQ(word(m, kDrawIndex), int32_t(f.index_before ^ 1));
                     }});
    // Two flips in a row come back to the first buffer.
    Machine m;
    std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
    m.cpu.gpr[29] = 0x801FFF00;
    for (int i = 0; i < 2; ++i) ASSERT_TRUE(m.call(symbol("sh_gpu_clear"), {{4, 1}, {5, 0}}));
    EXPECT_EQ(port_words(m, kGp1), (std::vector<uint32_t>{0x05000280, 0x05000000}));
    EXPECT_EQ(word(m, kDrawIndex), 0);
}

// With a vertical blank already pending, the interrupt-status wait acknowledges only that bit,
// leaves I_MASK as found and never calls the idle routine (its address here has no code).
TEST(BiosShellGpu, FrameWaitOnAPendingVerticalBlank) {
    const struct {
        uint32_t stat, mask, stat_after;
    } cases[] = {{0x1, 0x0, 0x0}, {0x405, 0x8, 0x404}};
    for (const auto& c : cases)
        expect_same({"frame wait by interrupt status", symbol("sh_frame_wait"), {{4, 0}, {5, 0x80007000}},
                     [c](Machine&) {
                         i_stat = c.stat;
                         i_mask = c.mask;
                     },
                     [c](const Machine& m) {
                         EXPECT_EQ(i_stat, c.stat_after);
                         EXPECT_EQ(i_mask, c.mask);
                         EXPECT_EQ(port_words(m, 0x1F801074), (std::vector<uint32_t>{c.mask | 1, c.mask}));
                         EXPECT_EQ(word(m, 0x80044D98), 0);  // the status method's parity is untouched
                     }});
}

TEST(BiosShellGpu, VertexWords) {
    const struct {
        int32_t x, y;
        uint32_t want;
    } cases[] = {
        {0, 0, 0x00F00140},
        {-0x20000, 0x20000, 0x00F1013F},
        {-320 << 17, -240 << 17, 0},
        {319 << 17, 239 << 17, 0x01DF027F},
    };
    for (const auto& c : cases)
        expect_same({"vertex", symbol("sh_vertex"), {{4, kWork}}, [c](Machine& m) { put(m, kWork, {c.x, c.y}); },
                     [c](const Machine& m) { EXPECT_EQ(port_words(m, kGp0), std::vector<uint32_t>{c.want}); }});
}

std::vector<std::pair<uint32_t, uint32_t>> spu_stores(const Machine& m) {
    std::vector<std::pair<uint32_t, uint32_t>> v;
    for (const auto& a : m.accesses('w', 0x1F801C00, 0x1F801E00)) v.push_back({a.phys, a.value & 0xFFFF});
    return v;
}

TEST(BiosShellSpu, InitResetVolumeAndIdleWait) {
    expect_same({"SPU start-up", symbol("sh_spu_init"), {}, nullptr, [](const Machine& m) {
        const std::vector<std::pair<uint32_t, uint32_t>> want = {
            {0x1F801D80, 0x3800}, {0x1F801D82, 0x3800}, {0x1F801DAA, 0},      {0x1F801D88, 0},
            {0x1F801D8A, 0},      {0x1F801D8C, 0xFFFF}, {0x1F801D8E, 0xFFFF}, {0x1F801DAC, 4},
            {0x1F801DB0, 0},      {0x1F801DB2, 0},      {0x1F801D90, 0},      {0x1F801D92, 0},
            {0x1F801D94, 0},      {0x1F801D96, 0},      {0x1F801D98, 0},      {0x1F801D9A, 0},
            {0x1F801DB4, 0},      {0x1F801DB6, 0},      {0x1F801DAA, 0x8000}};
        EXPECT_EQ(spu_stores(m), want);
        EXPECT_EQ(const_cast<Machine&>(m).cpu.read_word(0x1F8010F0) & 0x000F0000, 0x000B0000u);
    }});
    expect_same({"voice 23 reset", symbol("sh_spu_voice_reset"), {{4, 23}}, nullptr, [](const Machine& m) {
        const std::vector<std::pair<uint32_t, uint32_t>> want = {
            {0x1F801D70, 0}, {0x1F801D72, 0}, {0x1F801D74, 0}, {0x1F801D76, 0},
            {0x1F801D78, 15}, {0x1F801D7C, 0}, {0x1F801D7E, 0}, {0x1F801D7A, 0}};
        EXPECT_EQ(spu_stores(m), want);
        EXPECT_EQ(m.cpu.gpr[2], 15u);
    }});
    const struct {
        uint32_t master, left, right, want_left, want_right;
    } volumes[] = {
        {0x00010000, 0x3FFF, 0x1000, 0x3FFF, 0x1000},
        {0x00008000, 0x3FFF, 0x2000, 0x1FFF, 0x1000},
        {0x00010000, uint32_t(-0x100), 0, 0xFF00, 0},  // a negative product keeps its bits
    };
    for (const auto& v : volumes)
        expect_same({"voice volume", symbol("sh_spu_voice_volume"), {{4, 5}, {5, v.left}, {6, v.right}},
                     [v](Machine& m) { m.set_ram_word(0x43D40, v.master); },
                     [v](const Machine& m) {
                         EXPECT_EQ(spu_stores(m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                                      {0x1F801C50, v.want_left}, {0x1F801C52, v.want_right}}));
                     }});
    expect_same({"idle wait on an idle SPU", symbol("sh_spu_wait_idle"), {}, nullptr, [](const Machine& m) {
        EXPECT_EQ(m.accesses('r', 0x1F801DAE, 0x1F801DB0).size(), 1u);
    }});
}

TEST(BiosShell, TextServiceStubEntersTheA0Vector) {
    expect_same({"text stub", symbol("sh_puts"), {{4, 0x80043504}, {5, 0x1234}}, nullptr,
                 [](const Machine& m) {
                     EXPECT_EQ(m.cpu.gpr[9], 0x3Fu);
                     EXPECT_EQ(m.cpu.gpr[10], 0xA0u);
                     EXPECT_EQ(m.cpu.gpr[31], bios_test::kReturn);
                     EXPECT_EQ(m.cpu.gpr[4], 0x80043504u);
                     EXPECT_EQ(m.cpu.gpr[5], 0x1234u);
                     EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
                 },
                 0xA0});
}

}  // namespace
