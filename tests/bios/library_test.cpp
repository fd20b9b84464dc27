// The BIOS's ROM library on the built image, routine by routine through the generated code:
// block routines, string to integer and the sort, the small C library, the string routines, the
// formatted output engine, the configuration value parser and the kanji font lookup. Routines
// that call back (output routine, compare functions) get the test's own guest routines from
// tests/guest/programs/bios_library_helpers.S, run by the interpreter.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;
using Regs = std::vector<std::pair<int, uint32_t>>;

enum { V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, S0 = 16, SP = 29, FP = 30, RA = 31 };

constexpr uint32_t kHelpers = 0x80010000;
constexpr uint32_t kText = 0x80100000, kText2 = 0x80101000, kData = 0x80102000;
constexpr uint32_t kLog = 0x80180000;  // the helpers' call log
constexpr uint32_t kStack = 0x801FFF00;

uint32_t helper(const std::string& name) { return bios_test::elf_symbol(BIOS_LIBRARY_HELPERS_ELF, name); }

// A machine with the test's helper routines in RAM.
struct Lib {
    Machine m;
    Lib() {
        m.load_ram_program(kHelpers, read_bytes(BIOS_LIBRARY_HELPERS_BIN));
        m.cpu.gpr[SP] = kStack;
    }
    // Calls a routine; the run must come back to kReturn (or `stop`). Returns v0.
    uint32_t call(uint32_t entry, const Regs& regs, uint32_t stop = kReturn) {
        EXPECT_TRUE(m.call(entry, regs, stop)) << "stopped at 0x" << std::hex << m.cpu.next_pc;
        return m.cpu.gpr[V0];
    }
    void text(uint32_t a, const std::string& s) { std::memcpy(m.ram() + (a & 0x1FFFFF), s.c_str(), s.size() + 1); }
    void bytes(uint32_t a, const std::string& s) { std::memcpy(m.ram() + (a & 0x1FFFFF), s.data(), s.size()); }
    std::string read(uint32_t a, size_t n) const { return std::string((const char*)m.ram() + (a & 0x1FFFFF), n); }
    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void set_word(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
    uint32_t calls() const { return m.ram_word(kLog); }
    std::pair<uint32_t, uint32_t> call_args(int i) const {
        return {m.ram_word(kLog + 4 + 8 * i), m.ram_word(kLog + 8 + 8 * i)};
    }
};

// --- The generated code against the interpreter ------------------------------------------------

// Leaf routines that use no absolute jumps run unchanged from a RAM copy: the interpreter runs the
// copy, the generated code the ROM routine, from the same state; registers, HI/LO and RAM must
// agree.
TEST(BiosDifferential, LibraryLeafRoutinesMatchTheInterpreter) {
    constexpr uint32_t kCopy = 0x80120000;
    struct Case {
        const char* sym;
        Regs regs;
    };
    const Regs texts = {{A0, kText}, {A1, kText2}, {A2, 5}};
    const Case cases[] = {
        {"rom_toupper", {{A0, 'q'}}}, {"rom_tolower", {{A0, 'Q'}}}, {"rom_memchr", {{A0, kText}, {A1, 'o'}, {A2, 9}}},
        {"rom_strcat", texts}, {"rom_strcpy", texts}, {"rom_strncpy", texts}, {"rom_strchr", {{A0, kText}, {A1, 'o'}}},
        {"rom_strrchr", {{A0, kText}, {A1, 'o'}}}, {"rom_strlen", texts}, {"rom_strncat", texts},
        {"rom_strcmp", texts}, {"rom_strncmp", texts}, {"rom_hex_digit_value", {{A0, 'c'}}},
        {"rom_abs", {{A0, uint32_t(-9)}}}, {"rom_strpbrk", texts}, {"rom_longest_run_inside", texts},
        {"rom_longest_run_outside", texts}, {"rom_rand", {}}, {"rom_srand", {{A0, 77}}},
        {"rom_setjmp", {{A0, kData}, {S0, 5}, {FP, 6}}}, {"rom_strcpy_zero", texts}, {"rom_strcat_zero", texts},
        {"rom_memcpy", {{A0, kData}, {A1, kText}, {A2, 7}}}, {"rom_memmove", {{A0, kText + 1}, {A1, kText}, {A2, 7}}},
        {"rom_memcmp", texts}, {"rom_memset", {{A0, kData}, {A1, 0x5A}, {A2, 9}}}, {"rom_is_space", {{A0, 11}}},
        {"rom_text_compare", texts}, {"rom_kanji_glyph_number", {{A0, 0x889F}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sym);
        const uint32_t rom = bios_test::symbol(c.sym), size = bios_test::symbol_size(c.sym);
        ASSERT_GT(size, 0u);
        struct Outcome {
            CPUState cpu;
            std::vector<uint8_t> ram;
        };
        auto run = [&](bool native) {
            Lib l;
            l.text(kText, "Hello, World \xE9");
            l.text(kText2, "lo, W");
            l.set_word(0x854C, 0x1234);
            std::vector<uint8_t> code(l.m.rom() + (rom - 0xBFC00000), l.m.rom() + (rom - 0xBFC00000) + size);
            l.m.load_ram_program(kCopy, code);
            EXPECT_TRUE(l.m.call(native ? rom : kCopy, c.regs)) << (native ? "native" : "interpreted");
            return Outcome{l.m.cpu, std::vector<uint8_t>(l.m.ram(), l.m.ram() + 0x200000)};
        };
        const Outcome gen = run(true), interp = run(false);
        for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
        EXPECT_EQ(gen.cpu.hi, interp.cpu.hi);
        EXPECT_EQ(gen.cpu.lo, interp.cpu.lo);
        EXPECT_TRUE(gen.ram == interp.ram);
    }
}

// --- Block routines -------------------------------------------------------------------------

TEST(BiosLibraryMemory, CopyMoveCompareFill) {
    struct Case {
        const char* name;
        uint32_t entry;
        uint32_t dst, src, n;
        std::string expect;  // the 12 bytes at kData afterwards ("" = not checked)
        uint32_t result;
    };
    // kData holds "0123456789AB" before each case.
    const Case cases[] = {
        {"copy", VB_F_1FC085D8, kData + 6, kData, 3, "0123450129AB", kData + 6},
        {"copy of nothing", VB_F_1FC085D8, kData, kData + 6, 0, "0123456789AB", kData},
        // Overlap is not handled: the copy upward repeats what it just wrote.
        {"copy onto its own tail", VB_F_1FC085D8, kData + 1, kData, 4, "0000056789AB", kData + 1},
        {"move upward overlap", VB_F_1FC08604, kData + 2, kData, 5, "0101234789AB", kData + 2},
        {"move downward overlap", VB_F_1FC08604, kData, kData + 2, 5, "23456567" "89AB", kData},
        {"move onto itself", VB_F_1FC08604, kData, kData, 5, "0123456789AB", kData},
        {"fill", VB_F_1FC086C4, kData + 1, 0x1C3, 3, "0\xC3\xC3\xC3" "456789AB", kData + 1},
        {"fill of nothing", VB_F_1FC086C4, kData + 1, 'x', 0, "0123456789AB", kData + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lib l;
        l.bytes(kData, "0123456789AB");
        EXPECT_EQ(l.call(c.entry, {{A0, c.dst}, {A1, c.src}, {A2, c.n}}), c.result);
        EXPECT_EQ(l.read(kData, 12), c.expect);
    }
    // The registers the routines leave behind: the copy keeps the source in a1 (the copy with the
    // source first relies on it), the downward move leaves a1 at the source's end, the fill keeps
    // a0 and leaves a2 at the end.
    struct After {
        const char* name;
        uint32_t entry, dst, src, n;
        Regs regs;
    };
    const After after[] = {
        {"copy", VB_F_1FC085D8, kText, kData, 4, {{A1, kData}, {A0, kData + 4}, {V1, 4}, {A3, '3'}}},
        {"move upward", VB_F_1FC08604, kData, kData + 2, 5, {{A1, kData + 2}, {V0, kData}}},
        {"move downward", VB_F_1FC08604, kData + 2, kData, 5, {{A1, kData + 5}, {A0, kData + 2}, {A3, '0'}}},
        {"fill", VB_F_1FC086C4, kData + 1, 'x', 3, {{A0, kData + 1}, {A2, kData + 4}}},
        {"fill of nothing", VB_F_1FC086C4, kData + 1, 'x', 0, {{A0, kData + 1}, {A2, kData + 1}}},
    };
    for (const After& c : after) {
        SCOPED_TRACE(c.name);
        Lib l;
        l.bytes(kData, "0123456789AB");
        l.call(c.entry, {{A0, c.dst}, {A1, c.src}, {A2, c.n}});
        for (auto [reg, value] : c.regs) EXPECT_EQ(l.m.cpu.gpr[reg], value) << "r" << reg;
    }
}

TEST(BiosLibraryMemory, CompareIsUnsignedByBytes) {
    struct Case {
        std::string p, q;
        uint32_t n, result;
    };
    const Case cases[] = {
        {"ab", "ac", 2, 0xFFFFFFFF}, {"ac", "ab", 2, 1}, {"ab", "ac", 1, 0},
        {"\x80", "\x7F", 1, 1},      {"\x7F", "\x80", 1, 0xFFFFFFFF}, {"x", "y", 0, 0},
    };
    for (const Case& c : cases) {
        Lib l;
        l.bytes(kText, c.p);
        l.bytes(kText2, c.q);
        EXPECT_EQ(l.call(VB_F_1FC08674, {{A0, kText}, {A1, kText2}, {A2, c.n}}), c.result) << c.p << " " << c.q;
    }
}

// --- String to integer -------------------------------------------------------------------------

TEST(BiosLibraryNumber, StringToIntegerKeepsTheConsoleRules) {
    struct Case {
        const char* text;
        int base;
        uint32_t value;
        uint32_t error;  // 0 = neither error word written
        int end;         // offset of the end pointer, -1 = not written
    };
    const Case cases[] = {
        {"  -42x", 10, uint32_t(-42), 0, 6},
        {"7", 10, 7, 0, 2},  // just after the NUL
        {"0x1F", 0, 11, 0, 5},       // the prefix switches to 16; 'F' is worth -5
        {"0x1F", 16, 3339, 0, 5},    // no prefix in base 16: 'x' is worth 13
        {"017", 0, 15, 0, 4},
        {"0", 0, 0, 0, 2},
        {"00x10", 0, 16, 0, 6},
        {"1a", 16, 6, 0, 3},          // letters count from -10
        {"5a", 10, 40, 0, 3},
        {"ff", 16, 0x7FFFFFFF, 34, 1},  // 0 * 16 - 5 wraps: overflow at the first letter
        {"z", 36, 15, 0, 2},
        {"2147483646", 10, 2147483646, 0, 11},
        {"2147483647", 10, 0x7FFFFFFF, 34, 10},  // 0x7FFFFFFF itself overflows
        {"-2147483647", 10, 0x80000000, 34, 11},
        {"99999999999", 10, 0x7FFFFFFF, 34, 11},
        {"- 5", 10, 0, 0, 2},          // white space after a sign ends the scan
        {"+-5", 10, 0, 0, 2},          // so does a second sign
        {"12", 1, 0, 22, -1},
        {"12", 37, 0, 22, -1},
        {"", 10, 0, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        Lib l;
        l.text(kText, c.text);
        l.set_word(0x4B88, kData + 0x100);
        l.set_word(kData + 0x100, 0xEEEE);
        l.set_word(0x4C74, 0xEEEE);
        l.set_word(kData, 0xCCCCCCCC);
        EXPECT_EQ(l.call(VB_F_1FC086E8, {{A0, kText}, {A1, kData}, {A2, uint32_t(c.base)}}), c.value);
        EXPECT_EQ(l.word(0x4C74), c.error ? c.error : 0xEEEEu);
        EXPECT_EQ(l.word(kData + 0x100), c.error ? c.error : 0xEEEEu);
        EXPECT_EQ(l.word(kData), c.end < 0 ? 0xCCCCCCCCu : kText + uint32_t(c.end));
    }
    // The decimal entries: no end pointer, base 10; and the number-and-end routine.
    Lib l;
    l.text(kText, "-12z");
    EXPECT_EQ(l.call(VB_F_1FC05C00, {{A0, kText}, {A1, 0x1234}, {A2, 3}}), uint32_t(-12));
    EXPECT_EQ(l.call(VB_F_1FC05C0C, {{A0, kText}}), uint32_t(-12));
    EXPECT_EQ(l.call(VB_F_1FC05ED4, {{A0, kText}, {A1, kData + 8}}), kText + 4);
    EXPECT_EQ(l.word(kData + 8), uint32_t(-12));
}

// --- Sort ----------------------------------------------------------------------------------------

TEST(BiosLibraryNumber, SortUsesItsGapSequence) {
    struct Case {
        const char* name;
        std::vector<int32_t> in, out;
        const char* compare;
        int calls;  // comparisons made, -1 = not checked
    };
    std::vector<int32_t> hundred(100), sorted(100);
    for (int i = 0; i < 100; ++i) hundred[i] = (i * 37) % 101 - 50, sorted[i] = hundred[i];
    std::sort(sorted.begin(), sorted.end());
    const Case cases[] = {
        {"two: no gap, unchanged", {5, 1}, {5, 1}, "lib_compare_words", 0},
        {"three: no gap, unchanged", {3, 2, 1}, {3, 2, 1}, "lib_compare_words", 0},
        {"four: gap 1", {4, 3, 2, 1}, {1, 2, 3, 4}, "lib_compare_words", 6},
        {"hundred", hundred, sorted, "lib_compare_words", -1},
        {"always equal", {4, 3, 2, 1}, {4, 3, 2, 1}, "lib_compare_equal", 3},
        {"one", {9}, {9}, "lib_compare_words", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lib l;
        for (size_t i = 0; i < c.in.size(); ++i) l.set_word(kData + 4 * i, uint32_t(c.in[i]));
        l.call(VB_F_1FC08478, {{A0, kData}, {A1, uint32_t(c.in.size())}, {A2, 4}, {A3, helper(c.compare)}});
        for (size_t i = 0; i < c.out.size(); ++i) EXPECT_EQ(int32_t(l.word(kData + 4 * i)), c.out[i]) << i;
        if (c.calls >= 0) {
            EXPECT_EQ(l.calls(), uint32_t(c.calls));
        }
        if (c.calls > 0) {
            EXPECT_EQ(l.call_args(0), std::make_pair(kData, kData + 4));  // nearer the base first
        }
        EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    }
    // The frame: 64 bytes, the element addresses at sp+16 and sp+20 across each comparison, s0 to
    // s7 given back.
    {
        Lib l;
        for (int i = 0; i < 6; ++i) l.set_word(kData + 4 * uint32_t(i), uint32_t(6 - i));
        Regs regs = {{A0, kData}, {A1, 6}, {A2, 4}, {A3, helper("lib_compare_frame")}};
        for (int r = S0; r <= 23; ++r) regs.push_back({r, 0x5000u + uint32_t(r)});
        l.call(VB_F_1FC08478, regs);
        EXPECT_GT(l.calls(), 0u);
        EXPECT_EQ(l.word(kLog + 0x400), kStack - 64);
        EXPECT_EQ(l.word(kLog + 0x404), 0u) << "comparisons without the element addresses in the frame";
        for (int r = S0; r <= 23; ++r) EXPECT_EQ(l.m.cpu.gpr[r], 0x5000u + uint32_t(r)) << "s" << r - S0;
        for (int i = 0; i < 6; ++i) EXPECT_EQ(l.word(kData + 4 * uint32_t(i)), uint32_t(i + 1));
    }
    // Two and three elements call nothing; size 0 returns at once too.
    Lib l;
    l.call(VB_F_1FC08478, {{A0, kData}, {A1, 3}, {A2, 4}, {A3, helper("lib_compare_words")}});
    l.call(VB_F_1FC08478, {{A0, kData}, {A1, 10}, {A2, 0}, {A3, helper("lib_compare_words")}});
    EXPECT_EQ(l.calls(), 0u);
}

// --- Halving search ----------------------------------------------------------------------------

TEST(BiosLibrarySearch, HalvingSearchFollowsItsIndexRule) {
    // {10, 20, 30, 40, 50}: the middle index is half the distance between the bounds.
    struct Case {
        int32_t key;
        int found;  // index, -1 = returns 0
        uint32_t calls;
    };
    const Case cases[] = {
        {30, 2, 1}, {10, 0, 2},
        {20, -1, 2},  // present, but the bounds pass it by
        {5, -1, 2},  {15, -1, 2}, {25, -1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        Lib l;
        for (int i = 0; i < 5; ++i) l.set_word(kData + 4 * i, uint32_t(10 * (i + 1)));
        l.set_word(kText, uint32_t(c.key));
        l.set_word(kStack + 16, helper("lib_compare_key_first"));
        const uint32_t r = l.call(VB_F_1FC06180, {{A0, kText}, {A1, kData}, {A2, 5}, {A3, 4}});
        EXPECT_EQ(r, c.found < 0 ? 0u : kData + 4 * uint32_t(c.found));
        EXPECT_EQ(l.calls(), c.calls);
        EXPECT_EQ(l.call_args(0), std::make_pair(kData + 8, kText));  // element first
        EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    }
    // One element equal to the key: one call.
    {
        Lib l;
        l.set_word(kData, 7);
        l.set_word(kText, 7);
        l.set_word(kStack + 16, helper("lib_compare_key_first"));
        EXPECT_EQ(l.call(VB_F_1FC06180, {{A0, kText}, {A1, kData}, {A2, 1}, {A3, 4}}), kData);
        EXPECT_EQ(l.calls(), 1u);
    }
    // 40 lies above the middle twice with the same middle index: the console's rule never ends.
    Lib l;
    for (int i = 0; i < 5; ++i) l.set_word(kData + 4 * i, uint32_t(10 * (i + 1)));
    l.set_word(kText, 40);
    l.set_word(kStack + 16, helper("lib_compare_key_first"));
    l.m.max_hops = 3000;
    EXPECT_FALSE(l.m.call(VB_F_1FC06180, {{A0, kText}, {A1, kData}, {A2, 5}, {A3, 4}}));
    EXPECT_GT(l.calls(), 100u);
}

// --- The small C library ----------------------------------------------------------------------

TEST(BiosLibraryClib, NumberAndCharacterHelpers) {
    struct Case {
        uint32_t entry, a0, result;
    };
    const Case cases[] = {
        {VB_F_1FC05E74, '7', 7},         {VB_F_1FC05E74, 'a', 10},        {VB_F_1FC05E74, 'F', 15},
        {VB_F_1FC05E74, 'g', 9999999},   {VB_F_1FC05E74, ' ', 9999999},   {VB_F_1FC05E74, 0x141, 9999999},
        {VB_F_1FC05EC4, uint32_t(-5), 5}, {VB_F_1FC05EC4, 0x80000000, 0x80000000},
        {VB_F_1FC05E6C, 123, 0},
        {VB_F_1FC0699C, 9, 1},  {VB_F_1FC0699C, 13, 1}, {VB_F_1FC0699C, 32, 1},
        {VB_F_1FC0699C, 8, 0},  {VB_F_1FC0699C, 14, 0}, {VB_F_1FC0699C, 0, 0},
    };
    for (const Case& c : cases) {
        Lib l;
        EXPECT_EQ(l.call(c.entry, {{A0, c.a0}}), c.result) << std::hex << c.entry << " " << c.a0;
        if (c.entry == VB_F_1FC0699C) {  // the white-space test leaves a0 - 9 (a0 for 32) and v1 = 32
            EXPECT_EQ(l.m.cpu.gpr[A0], c.a0 == 32 ? 32 : c.a0 - 9) << c.a0;
            EXPECT_EQ(l.m.cpu.gpr[V1], 32u);
        }
    }
}

TEST(BiosLibraryClib, RandomGeneratorAndSeed) {
    Lib l;
    EXPECT_EQ(l.call(VB_F_1FC06110, {{A0, 1}}), 0x10000u);
    EXPECT_EQ(l.word(0x854C), 1u);
    EXPECT_EQ(l.call(VB_F_1FC060E4, {}), 16838u);
    EXPECT_EQ(l.word(0x854C), 1103527590u);
    EXPECT_EQ(l.m.cpu.lo, 1103527590u - 12345u);  // LO keeps the product
}

TEST(BiosLibraryClib, TokenizerKeepsTheDelimiter) {
    Lib l;
    l.text(kText, "a,b");
    l.text(kText2, ",");
    EXPECT_EQ(l.call(VB_F_1FC06008, {{A0, kText}, {A1, kText2}}), kText);
    EXPECT_EQ(l.read(kText, 4), std::string("a\0b\0", 4));
    EXPECT_EQ(l.word(0x8550), kText + 1);
    // The next call starts at the delimiter itself: an empty token, and the position is cleared.
    EXPECT_EQ(l.call(VB_F_1FC06008, {{A0, 0}, {A1, kText2}}), kText + 1);
    EXPECT_EQ(l.word(0x8550), 0u);
    // Then it searches guest address 0 (here a ',' at byte 2) and answers 0.
    l.bytes(0, "xy,");
    EXPECT_EQ(l.call(VB_F_1FC06008, {{A0, 0}, {A1, kText2}}), 0u);
    EXPECT_EQ(l.word(0x8550), 2u);
    EXPECT_EQ(l.m.ram()[2], 0);
}

TEST(BiosLibraryClib, SetsRunsAndGuardedBlocks) {
    struct Case {
        const char* name;
        uint32_t entry;
        std::string text, set;
        uint32_t result;  // kText + n stands for an address in the text
    };
    const Case cases[] = {
        {"first from set", VB_F_1FC05F08, "hello", "xl", kText + 2},
        {"first from set, none", VB_F_1FC05F08, "hello", "xyz", 0},
        {"longest run inside", VB_F_1FC05F48, "aab-aaa", "a", 3},
        {"longest run inside, empty set", VB_F_1FC05F48, "abc", "", 0},
        {"longest run outside", VB_F_1FC05FA8, "ab,cdef,g", ",", 4},
        {"longest run outside, all inside", VB_F_1FC05FA8, ",,", ",", 0},
    };
    for (const Case& c : cases) {
        Lib l;
        l.text(kText, c.text);
        l.text(kText2, c.set);
        EXPECT_EQ(l.call(c.entry, {{A0, kText}, {A1, kText2}}), c.result) << c.name;
    }
    struct Guarded {
        const char* name;
        uint32_t entry;
        Regs regs;
        uint32_t result;
        std::string data;  // kData afterwards
    };
    const Guarded guarded[] = {
        {"zero fill", VB_F_1FC06084, {{A0, kData + 1}, {A1, 2}}, kData + 1, std::string("x\0\0xxx", 6)},
        {"zero fill, count 0", VB_F_1FC06084, {{A0, kData}, {A1, 0}}, 0, "xxxxxx"},
        {"zero fill, negative count", VB_F_1FC06084, {{A0, kData}, {A1, uint32_t(-1)}}, 0, "xxxxxx"},
        {"zero fill, address 0", VB_F_1FC06084, {{A0, 0}, {A1, 4}}, 0, "xxxxxx"},
        {"copy source first", VB_F_1FC0604C, {{A0, kText}, {A1, kData}, {A2, 3}}, kText, "abcxxx"},
        {"copy source first, count -1", VB_F_1FC0604C, {{A0, kText}, {A1, kData}, {A2, uint32_t(-1)}}, kText, "xxxxxx"},
        {"copy source first, source 0", VB_F_1FC0604C, {{A0, 0}, {A1, kData}, {A2, 3}}, 0, "xxxxxx"},
        {"guarded compare", VB_F_1FC060C4, {{A0, kText}, {A1, kData}, {A2, 2}}, uint32_t(-1), "xxxxxx"},
        {"guarded compare, null", VB_F_1FC060C4, {{A0, kText}, {A1, 0}, {A2, 2}}, 0, "xxxxxx"},
    };
    for (const Guarded& c : guarded) {
        Lib l;
        l.text(kText, "abcdef");
        l.bytes(kData, "xxxxxx");
        l.bytes(0, "zzzz");
        EXPECT_EQ(l.call(c.entry, c.regs), c.result) << c.name;
        EXPECT_EQ(l.read(kData, 6), c.data) << c.name;
        EXPECT_EQ(l.read(0, 4), "zzzz") << c.name;
    }
}

TEST(BiosLibraryClib, RepeatedCompareDoesNotAdvance) {
    struct Case {
        const char* compare;
        uint32_t count, result, calls;
    };
    const Case cases[] = {
        {"lib_compare_never", 3, 0, 3},
        {"lib_compare_equal", 3, kText2, 1},
        {"lib_compare_never", 0, 0, 0},
        {"lib_compare_never", uint32_t(-2), 0, 0},
    };
    for (const Case& c : cases) {
        Lib l;
        l.set_word(kStack + 16, helper(c.compare));
        EXPECT_EQ(l.call(VB_F_1FC0611C, {{A0, kText}, {A1, kText2}, {A2, c.count}}), c.result) << c.compare;
        ASSERT_EQ(l.calls(), c.calls);
        for (uint32_t i = 0; i < c.calls; ++i) EXPECT_EQ(l.call_args(int(i)), std::make_pair(kText, kText2));
        EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    }
}

TEST(BiosLibraryClib, SaveAndRestoreRegisters) {
    Lib l;
    const Regs saved = {{S0, 0x11}, {17, 0x22}, {23, 0x88}, {28, 0x1CC}, {FP, 0x3F0}};
    EXPECT_EQ(l.call(VB_F_1FC066B0, [&] {
        Regs r = saved;
        r.push_back({A0, kData});
        return r;
    }()), 0u);
    EXPECT_EQ(l.word(kData + 0), kReturn);
    EXPECT_EQ(l.word(kData + 4), kStack);
    EXPECT_EQ(l.word(kData + 8), 0x3F0u);
    EXPECT_EQ(l.word(kData + 12), 0x11u);
    EXPECT_EQ(l.word(kData + 40), 0x88u);
    EXPECT_EQ(l.word(kData + 44), 0x1CCu);
    // The restore, from elsewhere with other registers, delivers a1 (0 included) at the saved ra.
    const std::string record = l.read(kData, 48);
    for (uint32_t value : {0u, 5u}) {
        Lib r;  // (one guest memory: this clears the first machine's)
        r.bytes(kData, record);
        r.m.cpu.gpr[SP] = 0x80100800;
        EXPECT_EQ(r.call(VB_F_1FC066EC, {{A0, kData}, {A1, value}, {S0, 0}, {FP, 0}}), value);
        EXPECT_EQ(r.m.cpu.gpr[SP], kStack);
        for (auto [reg, v] : saved) EXPECT_EQ(r.m.cpu.gpr[reg], v) << reg;
    }
}

TEST(BiosLibraryClib, CopyAndAppendReturnZero) {
    Lib l;
    l.text(kText, "ab");
    l.text(kData, "xy");
    EXPECT_EQ(l.call(VB_F_1FC06AA8, {{A0, kData}, {A1, kText}}), 0u);
    EXPECT_EQ(l.read(kData, 5), std::string("xyab\0", 5));
    EXPECT_EQ(l.m.cpu.gpr[A0], kData + 5);
    EXPECT_EQ(l.call(VB_F_1FC06A8C, {{A0, kData + 1}, {A1, kText}}), 0u);
    EXPECT_EQ(l.read(kData, 4), std::string("xab\0", 4));
    EXPECT_EQ(l.m.cpu.gpr[A1], kText + 3);
}

// --- String and character routines ------------------------------------------------------------

TEST(BiosLibraryStrings, ConsoleVariantsOfTheCFunctions) {
    struct Case {
        const char* name;
        uint32_t entry;
        std::string a, b;  // texts at kText and kText2 (with a NUL after each)
        Regs regs;         // a0 = kText, a1 = kText2 unless given here
        uint32_t result;
        std::string after;  // the first bytes at kText afterwards ("" = unchecked)
    };
    const std::string e9 = "\xE9";
    const Case cases[] = {
        {"toupper", VB_F_1FC05858, "", "", {{A0, 'a'}}, 'A', ""},
        {"toupper of 0x161", VB_F_1FC05858, "", "", {{A0, 0x161}}, 0x161, ""},
        {"toupper of '{'", VB_F_1FC05858, "", "", {{A0, '{'}}, '{', ""},
        {"tolower", VB_F_1FC05878, "", "", {{A0, 'Z'}}, 'z', ""},
        {"tolower of '@'", VB_F_1FC05878, "", "", {{A0, '@'}}, '@', ""},
        {"byte search -1", VB_F_1FC05894, "\xFF\xFF", "", {{A1, uint32_t(-1)}, {A2, 2}}, 0, ""},
        {"byte search 0xFF", VB_F_1FC05894, "a\xFF\xFF", "", {{A1, 0xFF}, {A2, 3}}, kText + 1, ""},
        {"byte search, count 0", VB_F_1FC05894, "a", "", {{A1, 'a'}, {A2, 0}}, 0, ""},
        {"length", VB_F_1FC059CC, "abc\xE9", "", {}, 4, ""},
        {"copy", VB_F_1FC0590C, "zzzzzz", "ab", {}, kText, std::string("ab\0zzz", 6)},
        {"bounded copy, n 5", VB_F_1FC05930, "zzzzzz", "ab", {{A2, 5}}, kText, std::string("ab\0\0\0z", 6)},
        {"bounded copy, n 1", VB_F_1FC05930, "zzzzzz", "ab", {{A2, 1}}, kText, "azzzzz"},
        {"append", VB_F_1FC058C8, "ab", "cd", {}, kText, std::string("abcd\0", 5)},
        {"bounded append, n 0", VB_F_1FC059F4, std::string("ab\0zz", 5), "cd", {{A2, 0}}, kText, std::string("ab\0zz", 5)},
        {"bounded append, n 1", VB_F_1FC059F4, std::string("ab\0zz", 5), "cd", {{A2, 1}}, kText, std::string("abc\0z", 5)},
        {"bounded append, short source", VB_F_1FC059F4, std::string("a\0zzzz", 6), "cd", {{A2, 9}}, kText,
         std::string("acd\0zz", 6)},
        {"compare equal", VB_F_1FC05A44, "abc", "abc", {}, 0, ""},
        {"compare 'a' with 0xE9", VB_F_1FC05A44, "a", e9, {}, 120, ""},
        {"compare shorter", VB_F_1FC05A44, "ab", "abc", {}, uint32_t(-'c'), ""},
        {"bounded compare, n 0", VB_F_1FC05A68, "a", "b", {{A2, 0}}, 0, ""},
        {"bounded compare within n", VB_F_1FC05A68, "abX", "abY", {{A2, 2}}, 0, ""},
        {"bounded compare past n", VB_F_1FC05A68, "abX", "abY", {{A2, 3}}, uint32_t('X' - 'Y'), ""},
        {"bounded compare, negative n", VB_F_1FC05A68, "ab", "ab", {{A2, uint32_t(-1)}}, 0, ""},
        {"first occurrence of 0", VB_F_1FC0596C, "abc", "", {{A1, 0}}, 0, ""},
        {"first occurrence", VB_F_1FC0596C, "abcb", "", {{A1, 'b'}}, kText + 1, ""},
        {"first occurrence of 0xE9 as -23", VB_F_1FC0596C, "a" + e9, "", {{A1, uint32_t(-23)}}, kText + 1, ""},
        {"first occurrence of 0xE9 as 0xE9", VB_F_1FC0596C, "a" + e9, "", {{A1, 0xE9}}, 0, ""},
        {"last occurrence", VB_F_1FC0599C, "abcb", "", {{A1, 'b'}}, kText + 3, ""},
        {"last occurrence of 0", VB_F_1FC0599C, "abcb", "", {{A1, 0}}, 0, ""},
        {"substring", VB_F_1FC05AA4, "xxabcab", "ab", {}, kText + 2, ""},
        {"substring absent", VB_F_1FC05AA4, "xxabcab", "abd", {}, 0, ""},
        {"substring, empty pattern", VB_F_1FC05AA4, "xy", "", {}, kText, ""},
        {"substring, empty text", VB_F_1FC05AA4, "", "", {}, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lib l;
        l.bytes(kText, c.a + std::string(1, '\0'));
        l.bytes(kText2, c.b + std::string(1, '\0'));
        Regs regs = {{A0, kText}, {A1, kText2}};
        for (auto r : c.regs) regs.push_back(r);
        EXPECT_EQ(l.call(c.entry, regs), c.result);
        if (!c.after.empty()) {
            EXPECT_EQ(l.read(kText, c.after.size()), c.after);
        }
    }
}

TEST(BiosLibraryStrings, RegistersTheSubstringSearchReliesOn) {
    // Length changes only v0 and v1; the bounded compares only v0, v1 and a3.
    struct Case {
        uint32_t entry;
        std::vector<int> changed;
    };
    const Case cases[] = {{VB_F_1FC059CC, {V0, V1}}, {VB_F_1FC05A68, {V0, V1, A3}}, {VB_F_1FC069B8, {V0, V1, A3}}};
    for (const Case& c : cases) {
        Lib l;
        l.text(kText, "abc");
        l.text(kText2, "abd");
        for (int r = 1; r < 32; ++r)
            if (r != SP && r != RA) l.m.cpu.gpr[r] = 0x1000 + uint32_t(r);
        const CPUState before = l.m.cpu;
        l.call(c.entry, {{A0, kText}, {A1, kText2}, {A2, 3}});
        for (int r = 1; r < 32; ++r) {
            const bool may = std::find(c.changed.begin(), c.changed.end(), r) != c.changed.end();
            if (may || r == A0 || r == A1 || r == A2 || r == SP || r == RA) continue;
            EXPECT_EQ(l.m.cpu.gpr[r], before.gpr[r]) << std::hex << c.entry << " r" << std::dec << r;
        }
        EXPECT_EQ(l.m.cpu.gpr[A0], kText);
        EXPECT_EQ(l.m.cpu.gpr[A1], kText2);
        EXPECT_EQ(l.m.cpu.gpr[A2], 3u);
    }
}

// --- Formatted output ----------------------------------------------------------------------------

struct Printed {
    uint32_t result;
    std::string text;
    std::vector<uint32_t> lengths;
};

// Runs the engine with the collecting output routine; `args` are the argument words.
Printed print(Lib& l, const std::string& format, const std::vector<uint32_t>& args) {
    constexpr uint32_t kRecord = 0x80140000, kOut = 0x80141000, kLengths = 0x80150000, kArgs = 0x80160000;
    l.set_word(kRecord, kOut);
    l.set_word(kRecord + 4, kLengths);
    l.text(kText, format);
    for (size_t i = 0; i < args.size(); ++i) l.set_word(kArgs + 4 * uint32_t(i), args[i]);
    Printed p;
    p.result = l.call(VB_F_1FC088F0, {{A0, helper("lib_collect")}, {A1, kRecord}, {A2, kText}, {A3, kArgs}});
    p.text = l.read(kOut, l.word(kRecord) - kOut);
    for (uint32_t a = kLengths; a < l.word(kRecord + 4); a += 4) p.lengths.push_back(l.word(a));
    EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    return p;
}

TEST(BiosLibraryPrintf, ConversionsFlagsWidthsAndPrecisions) {
    struct Case {
        const char* format;
        std::vector<uint32_t> args;
        std::string out;
    };
    const uint32_t s = kText2;  // a string argument: "hello"
    const Case cases[] = {
        {"abc", {}, "abc"},
        {"%d|%i|%u", {42, uint32_t(-7), uint32_t(-1)}, "42|-7|4294967295"},
        {"%5d|%-5d|", {uint32_t(-42), uint32_t(-42)}, "  -42|-42  |"},
        {"%06d", {uint32_t(-42)}, "-00042"},  // '0' works through the precision
        {"%+d % d %+ d %+u", {5, 5, 5, 5}, "+5  5 +5 5"},
        {"%*d|", {uint32_t(-7), 3}, "3      |"},
        {"%.*d", {uint32_t(-3), 7}, "007"},
        {"%.0d", {0}, "0"},
        {"%200d", {1}, std::string(89, ' ') + "1"},
        {"%.100d", {1}, std::string(59, '0') + "1"},
        {"%x %X %#x %#X %#o %o", {255, 255, 255, 255, 8, 8}, "ff FF 0xff 0XFF 010 10"},
        {"%#x %#o", {0, 0}, "0 0"},  // no prefix for 0 unless octal, whose prefix is its first digit
        {"%p|%20p", {0x1234, 0xAB}, "  0x1234|    0xab"},
        {"%ld %D %U %O", {3, uint32_t(-3), 3, 9}, "3 -3 3 11"},
        {"%c%3c|%.5c|%.0c|%-3c|", {'A', 'B', 'C', 'D', 'E'}, "A  B|CCCCC||E  |"},
        {"%.3C-|%C+", {}, "---|+"},
        {"%s|%.3s|%7s|%-7s|%=7s|%-=7s|", {s, s, s, s, s, s}, "hello|hel|  hello|hello  | hello | hello |"},
        {"%=6s|%=7s|", {kText2 + 3, kText2 + 3}, "  lo  |  lo   |"},
        {"%s", {0}, "(null)"},
        {"%5%|%-5%|%%", {}, "    %|%    |%"},
        {"%N %N %N %N %N %N %N %N %N %N", {1, 2, 3, 4, 11, 12, 13, 21, 111, 112},
         "1st 2nd 3rd 4th 11th 12th 13th 21st 111th 112th"},
        {"%6N|", {22}, "  22nd|"},
        {"%d %f %d", {1, 0, 0xAAAA, 0xBBBB, 2}, "1  2"},  // the double is 8-aligned and skipped
        {"%k|", {}, "%?|"},
        {"%lld", {5}, "%?d"},       // one 'l' only
        {"%4k|", {}, "%?    |"},  // an empty field, padded as given
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Lib l;
        l.text(kText2, "hello");
        const Printed p = print(l, c.format, c.args);
        EXPECT_EQ(p.text, c.out);
        EXPECT_EQ(p.result, uint32_t(c.out.size()));
    }
}

// The engine's tables in the image: 22 conversion rows of 24 bytes, none with a base of 0 (the
// integer handler would stop at its divide-by-zero break), every handler kind below 13, and every
// word of the handler table one of the handler entries.
TEST(BiosLibraryPrintf, TablesHoldOnlyServedRows) {
    Lib l;
    const uint32_t handlers[] = {VB_F_1FC08C9C, VB_F_1FC08F38, VB_F_1FC08F4C, VB_F_1FC08F64,
                                 VB_F_1FC08F80, VB_F_1FC08FD4, VB_F_1FC09028};
    auto rom = [&](uint32_t address) { return l.m.rom_word(address - 0xBFC00000); };
    for (uint32_t k = 0; k < 13; ++k) {
        const uint32_t entry = rom(0xBFC1E244 + 4 * k);
        EXPECT_NE(std::find(std::begin(handlers), std::end(handlers), entry), std::end(handlers)) << "kind " << k;
    }
    std::string seen;
    for (uint32_t row = 0xBFC1E2B0; row < 0xBFC1E2B0 + 22 * 24; row += 24) {
        const uint32_t c = rom(row);
        SCOPED_TRACE(std::string(1, char(c)));
        EXPECT_EQ(seen.find(char(c)), std::string::npos) << "a second row";
        seen += char(c);
        EXPECT_NE(rom(row + 4), 0u);
        EXPECT_LT(rom(row + 20), 13u);
        EXPECT_EQ(rom(row + 8) >> 20, 0xBFCu);  // the digits lie in ROM
    }
    for (char c : std::string("diuoxXpscn%")) EXPECT_NE(seen.find(c), std::string::npos) << c;
}

TEST(BiosLibraryPrintf, CaretTextCountAndPieces) {
    {
        Lib l;
        l.bytes(kText2, "\x01\x1B\x7F\xC1" "a~ ");
        l.m.ram()[(kText2 & 0x1FFFFF) + 7] = 0;
        EXPECT_EQ(print(l, "%r|%.3r", {kText2, kText2}).text, "^A^[^_^Aa~ |^A^");
    }
    {
        Lib l;  // 200 printable bytes: cut at 99
        l.text(kText2, std::string(200, 'q'));
        EXPECT_EQ(print(l, "%r", {kText2}).text, std::string(99, 'q'));
    }
    {
        Lib l;  // a null caret text reads guest address 0
        l.text(0, "A\x02");
        EXPECT_EQ(print(l, "%r", {0}).text, "A^B");
    }
    {
        Lib l;  // %n stores the count so far; its field writes nothing
        const Printed p = print(l, "ab%5ncd", {kData});
        EXPECT_EQ(p.text, "abcd");
        EXPECT_EQ(l.word(kData), 2u);
    }
    {
        Lib l;  // padding goes out in pieces of 52
        EXPECT_EQ(print(l, "%90s", {kText2}).lengths, (std::vector<uint32_t>{52, 38}));
    }
    {
        Lib l;
        EXPECT_EQ(print(l, "%-90s|", {kText2}).lengths, (std::vector<uint32_t>{52, 38, 1}));
    }
}

TEST(BiosLibraryPrintf, FormatEnds) {
    struct Case {
        const char* format;
        uint32_t result;
        std::string out;
        std::vector<uint32_t> lengths;
    };
    const Case cases[] = {
        {"", 0, "", {}},
        {"abc", 3, "abc", {3}},
        {"%", uint32_t(-1), "%", {1}},
        {"ab%", uint32_t(-1), "ab%", {2, 1}},
        {"%-5", 6, "%     ", {1, 5}},  // the character 0 has no row: one character, then the field
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Lib l;
        const Printed p = print(l, c.format, {});
        EXPECT_EQ(p.result, c.result);
        EXPECT_EQ(p.text, c.out);
        EXPECT_EQ(p.lengths, c.lengths);
    }
}

// --- Configuration values ----------------------------------------------------------------------

TEST(BiosLibraryConfig, ValueParserLineRules) {
    constexpr uint32_t kPrint = VB_F_1FC04F64;  // the console print the parser tail-calls
    struct Case {
        const char* name;
        std::string text;  // at 0x859C, with a NUL after it
        const char* key;
        bool found;
        uint32_t value;
    };
    const Case cases[] = {
        {"second line", "XY = 7\nKEY=4\n", "KEY", true, 4},
        {"last line without a break", "A=1\rKEY = 801FFF00", "KEY", true, 0x801FFF00},
        {"both cases of letters", "KEY=1a2B\n", "KEY", true, 0x1A2B},
        {"nine digits", "KEY=123456789\n", "KEY", true, 0x23456789},
        {"blanks around '='", "KEY  =  10\n", "KEY", true, 0x10},
        {"a blank line before the value", "KEY =\n\n5\n", "KEY", true, 5},
        {"nothing but white space", "KEY = \n ", "KEY", true, 0},
        {"absent", "OTHER=1\n", "KEY", false, 0},
        {"longer key first", "ABC = 1\nAB = 2\n", "AB", false, 0},
        {"12G", "KEY=12G\n", "KEY", false, 0},
        {"no equals sign", "KEY 5\n", "KEY", false, 0},
        {"value after the terminating 0", std::string("KEY\0 9\n", 7), "KEY", true, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Lib l;
        l.bytes(0x859C, c.text + std::string(1, '\0'));
        l.text(kText2, c.key);
        l.set_word(kData, 0xDEADBEEF);
        const uint32_t stop = c.found ? kPrint : kReturn;
        const uint32_t r = l.call(VB_F_1FC06AE4, {{A0, kData}, {A1, kText2}}, stop);
        EXPECT_EQ(l.word(kData), c.found ? c.value : 0xDEADBEEF);
        if (c.found) {
            // The report: the format at 0xBFC09A84, the key and the value; ra still the caller's.
            EXPECT_EQ(l.m.cpu.gpr[A0], VB_CONFIG_REPORT);
            EXPECT_EQ(l.m.cpu.gpr[A1], kText2);
            EXPECT_EQ(l.m.cpu.gpr[A2], c.value);
            EXPECT_EQ(l.m.cpu.gpr[RA], kReturn);
        } else {
            EXPECT_EQ(r, 0u);
        }
        EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    }
}

TEST(BiosLibraryConfig, BoundedComparison) {
    struct Case {
        std::string a, b;
        uint32_t n, result;
    };
    const Case cases[] = {
        {"abc", "abd", 3, uint32_t(-1)}, {"abc", "abd", 2, 0}, {"a", "b", 0, 0},
        {"\x80", "\x7F", 1, uint32_t(-0x80 - 0x7F)}, {"ab", "ab", 9, 0},
    };
    for (const Case& c : cases) {
        Lib l;
        l.text(kText, c.a);
        l.text(kText2, c.b);
        EXPECT_EQ(l.call(VB_F_1FC069B8, {{A0, kText}, {A1, kText2}, {A2, c.n}}), c.result) << c.a;
    }
}

// --- Kanji font ----------------------------------------------------------------------------------

TEST(BiosLibraryKanji, GlyphAddresses) {
    constexpr uint32_t kNonKanji = 0xBFC66000, kKanji = 0xBFC69D68;
    struct Case {
        uint32_t code, address;
    };
    const Case cases[] = {
        {0x8140, kNonKanji},
        {0x8141, kNonKanji + 30},
        {0x8180, kNonKanji + 30 * 63},   // the first code of a run
        {0x824F, kNonKanji + 30 * 147},  // the full-width digit 0
        {0x8250, kNonKanji + 30 * 148},  // inside a run
        {0x84BE, kNonKanji + 30 * 523},  // the last non-kanji glyph
        {0x84BF, 0xFFFFFFFF},
        {0x889E, 0xFFFFFFFF},
        {0x889F, kKanji},
        {0x8940, kKanji + 30 * 94},
        {0x9872, kKanji + 30 * 2964},
        {0x9873, 0xFFFFFFFF},
        {0x00018140, kNonKanji},  // only the low 16 bits count
        {0x8000, 0xFFFFFFFF},
    };
    for (const Case& c : cases) {
        Lib l;
        EXPECT_EQ(l.call(VB_F_1FC03E70, {{A0, c.code}}), c.address) << std::hex << c.code;
        EXPECT_EQ(l.m.cpu.gpr[SP], kStack);
    }
    // The 524 non-kanji glyphs end where the kanji begin.
    EXPECT_EQ(kKanji - kNonKanji, 524u * 30);
}

TEST(BiosLibraryKanji, GlyphNumbers) {
    struct Case {
        uint32_t code, number;
        bool reads_table;
    };
    const Case cases[] = {
        {0x8000, 0, false}, {0x9873, 0, false}, {0x8140, 0, true}, {0x81B8, 108, true},
        {0x84C0, 492 + 0x84C0 - 0x849F, true},  // between the blocks: the last run's number goes on
        {0x9872, 2964, true},
    };
    for (const Case& c : cases) {
        Lib l;
        l.m.log.clear();
        EXPECT_EQ(l.call(VB_F_1FC03DE0, {{A0, c.code}}), c.number) << std::hex << c.code;
        EXPECT_EQ(!l.m.accesses('r', 0x1FC0A0E8, 0x1FC0A2CC).empty(), c.reads_table) << std::hex << c.code;
    }
}

}  // namespace
