// Differential tests: each guest routine runs once through the dispatcher into the code that
// vessik-bios generated, and once in the interpreter, from the same state; registers, memory and
// next_pc must agree. Cycle counts differ by design (block charges against the interpreter's
// timing model) and are not compared; the charges of generated code have tests of their own.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "VesBIOS_generated.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/memory.h"
#include "runtime/core/traps.h"
#include "tests/guest/console_lines.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/host_results.h"
#include "tests/support/switches.h"
#include "tools/recompiler/program.h"
#include "tests/support/test_files.h"

namespace {

// The generated table stands in for the built-in BIOS's: the dispatcher searches it.
[[maybe_unused]] const bool s_table_registered = (psx_dispatch_table_register(dispatch_table, dispatch_table_rows), true);

constexpr uint32_t kRamBytes = 0x200000;

uint32_t sym(const std::string& name) {
    static std::map<std::string, uint32_t> table = [] {
        std::vector<RcFunctionEntry> fns;
        std::string err;
        EXPECT_TRUE(rc_read_elf_functions(DIFF_ELF, fns, err)) << err;
        std::map<std::string, uint32_t> m;
        for (const auto& f : fns) m[f.name] = f.pc;
        return m;
    }();
    EXPECT_TRUE(table.count(name)) << name;
    return table[name];
}

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    uint32_t last_store_pc;  // the PC of the last guest store, which the bus's observers read
};

struct Start {
    uint32_t entry;
    std::vector<std::pair<int, uint32_t>> regs;  // register, value
    std::vector<uint8_t> buffer;                 // copied to RAM 0x80100000
};

// Runs from entry to the return through ra = 0 in the interpreter alone: the test's dispatcher
// would find the generated code, so the interpreter is entered directly for every PC it hands back.
// The code is written code (its pages marked executable, as a code loader does), so the
// interpreter keeps its calls instead of asking the dispatcher.
void interpret(CPUState& cpu, uint32_t entry) {
    dirty_ram_mark_executable_range(0x30000, 0x13D44);
    cpu.gpr[31] = 0;
    cpu.next_pc = entry;
    for (int n = 0; cpu.next_pc != 0; ++n) {
        const uint32_t pc = cpu.next_pc;
        cpu.next_pc = 0;
        if (n > 10000000 || !dirty_ram_dispatch(&cpu, pc, 0)) {
            ADD_FAILURE() << "the interpreter stopped at 0x" << std::hex << pc;
            return;
        }
    }
}

// Copies the image's RAM part to RAM 0x30000, where it runs.
void load_program() {
    static const std::vector<uint8_t> image = read_bytes(DIFF_IMAGE);
    ASSERT_EQ(image.size(), 0x80000u);
    std::memcpy(g_psx_ram + 0x30000, image.data() + 0xA500, 0x13D44);
}

// Loads the program, sets the registers and runs `start` one way.
Outcome run(const Start& s, bool generated) {
    guest_test::GuestMachine m;
    load_program();
    if (!s.buffer.empty()) std::memcpy(g_psx_ram + 0x100000, s.buffer.data(), s.buffer.size());
    m.cpu.gpr[29] = 0x801FFF00;
    for (auto [r, v] : s.regs) m.cpu.gpr[r] = v;
    g_debug_last_store_pc = 0;
    if (generated) {
        m.cpu.gpr[31] = 0;
        psx_dispatch_impl(&m.cpu, s.entry, 0);
    } else {
        interpret(m.cpu, s.entry);
    }
    Outcome o;
    o.cpu = m.cpu;
    o.ram.assign(g_psx_ram, g_psx_ram + kRamBytes);
    o.last_store_pc = g_debug_last_store_pc;
    return o;
}

// What a case must end with: registers by number, and kHi, kLo, kSr for those.
constexpr int kHi = 32, kLo = 33, kSr = 34;
using Expected = std::vector<std::pair<int, uint32_t>>;

uint32_t value_of(const CPUState& cpu, int key) {
    if (key == kHi) return cpu.hi;
    if (key == kLo) return cpu.lo;
    if (key == kSr) return cpu.cop0[PSX_COP0_SR];
    return cpu.gpr[key];
}

// Runs `s` both ways: the two sides end in the same state (registers, hi/lo, next PC, all of RAM),
// and that state holds the expected values (and, when given, the expected buffer at 0x80100000).
void expect_same(const Start& s, const std::string& what, const Expected& expected,
                 const std::vector<uint8_t>& expected_buffer = {}) {
    const Outcome gen = run(s, true);
    const Outcome interp = run(s, false);
    for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << what << ": r" << r;
    EXPECT_EQ(gen.cpu.hi, interp.cpu.hi) << what;
    EXPECT_EQ(gen.cpu.lo, interp.cpu.lo) << what;
    EXPECT_EQ(gen.cpu.next_pc, interp.cpu.next_pc) << what;
    EXPECT_EQ(gen.last_store_pc, interp.last_store_pc) << what;
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < kRamBytes; ++i)
        if (gen.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << what << ": first differing RAM byte at 0x" << std::hex << first;
    for (auto [key, v] : expected)
        EXPECT_EQ(value_of(interp.cpu, key), v) << what << ": register " << key << std::hex << " 0x" << v;
    for (size_t i = 0; i < expected_buffer.size(); ++i)
        EXPECT_EQ(interp.ram[0x100000 + i], expected_buffer[i]) << what << ": buffer byte " << i;
}

std::string pair_text(const char* name, uint32_t a0, uint32_t a1) {
    char text[64];
    std::snprintf(text, sizeof text, "%s(0x%X, 0x%X)", name, a0, a1);
    return text;
}

int32_t s32(uint32_t v) { return static_cast<int32_t>(v); }

// d_alu's registers, worked out with host arithmetic.
Expected alu_expected(uint32_t a, uint32_t b) {
    const uint32_t sh = b & 31;
    return {{2, a + b},  {3, a - b},  {8, a & b},  {9, a | b},  {10, a ^ b}, {11, ~(a | b)},
            {12, s32(a) < s32(b)},    {13, a < b}, {14, a << 4}, {15, a >> 31}, {16, uint32_t(s32(a) >> 9)},
            {17, sh},    {18, a << sh}, {19, a >> sh}, {20, uint32_t(s32(a) >> sh)}, {21, a - 1},
            {22, s32(a) < -5},        {23, a < 0xFFFFFFFBu}, {24, a & 0xF0F0}, {25, a | 0xF0F0},
            {26, a ^ 0xF0F0}, {27, 0x12340000}, {28, b + 100}, {1, 0}, {30, b + b}};
}

TEST(Differential, AluInstructions) {
    struct Case { uint32_t a0, a1; };
    // add and addi stay inside the signed range here, on purpose: on overflow the generated code
    // stops through the overflow trap (a fatal halt) while the interpreter writes the wrapped sum
    // and goes on. The generated side of that case has its own test (recompiler_generated).
    for (const Case c : {Case{5, 7}, Case{0x80000000u, 0x1234u}, Case{0xFFFFFFF0u, 0x12345678u}, Case{0, 33}})
        expect_same({sym("d_alu"), {{4, c.a0}, {5, c.a1}}, {}}, pair_text("d_alu", c.a0, c.a1),
                    alu_expected(c.a0, c.a1));
}

// d_muldiv's registers: mult and multu into s0..s3, div and divu into s4..s7 (a divide by zero
// gives the R3000's quotient and leaves the dividend as remainder), then hi = a0 and lo = a1.
Expected muldiv_expected(uint32_t a, uint32_t b) {
    const uint64_t sp = uint64_t(int64_t(s32(a)) * int64_t(s32(b))), up = uint64_t(a) * b;
    uint32_t q, r, uq, ur;
    if (b == 0) {
        q = s32(a) < 0 ? 1 : 0xFFFFFFFFu, r = a;
        uq = 0xFFFFFFFFu, ur = a;
    } else {
        if (a == 0x80000000u && b == 0xFFFFFFFFu) q = a, r = 0;
        else q = uint32_t(s32(a) / s32(b)), r = uint32_t(s32(a) % s32(b));
        uq = a / b, ur = a % b;
    }
    return {{16, uint32_t(sp)}, {17, uint32_t(sp >> 32)}, {18, uint32_t(up)}, {19, uint32_t(up >> 32)},
            {20, q}, {21, r}, {22, uq}, {23, ur}, {kHi, a}, {kLo, b}};
}

TEST(Differential, MultiplyDivideAndDivideByZero) {
    struct Case { uint32_t a0, a1; };
    for (const Case c : {Case{100, 7}, Case{0xFFFFFF9Cu, 7}, Case{5, 0}, Case{0xFFFFFFFBu, 0},
                         Case{0x80000000u, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}})
        expect_same({sym("d_muldiv"), {{4, c.a0}, {5, c.a1}}, {}}, pair_text("d_muldiv", c.a0, c.a1),
                    muldiv_expected(c.a0, c.a1));
}

TEST(Differential, LwlLwrAtEveryAlignmentAndNarrowAccesses) {
    std::vector<uint8_t> buf(32);
    for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint8_t>(0x11 * (i + 1) + (i & 1 ? 0x80 : 0));
    auto word = [&](int at) {
        return uint32_t(buf[at]) | buf[at + 1] << 8 | buf[at + 2] << 16 | uint32_t(buf[at + 3]) << 24;
    };
    // Loads: the pairs read the unaligned words at 0..3; a lone lwl at 0 brings byte 0 into the top
    // byte, a lone lwr at 3 brings byte 3 into the bottom byte, each over -1.
    const Expected loads = {{2, word(0)}, {3, word(1)}, {8, word(2)}, {9, word(3)},
                            {10, 0x00FFFFFFu | uint32_t(buf[0]) << 24}, {11, 0xFFFFFF00u | buf[3]},
                            {12, uint32_t(int32_t(int8_t(buf[3])))}, {13, buf[3]},
                            {14, uint32_t(int32_t(int16_t(buf[2] | buf[3] << 8)))},
                            {15, uint32_t(buf[6] | buf[7] << 8)}, {16, word(8)}};
    // Stores of 0x1234ABCD: sb at 8, sh at 10, swl at 13 (its top two bytes end at 13), swr at 17
    // (its low three bytes start at 17), swl at 20 (the top byte), swr at 27 (the low byte), sw at 28.
    std::vector<uint8_t> after = buf;
    after[8] = 0xCD;
    after[10] = 0xCD, after[11] = 0xAB;
    after[12] = 0x34, after[13] = 0x12;
    after[17] = 0xCD, after[18] = 0xAB, after[19] = 0x34;
    after[20] = 0x12;
    after[27] = 0xCD;
    after[28] = 0xCD, after[29] = 0xAB, after[30] = 0x34, after[31] = 0x12;
    expect_same({sym("d_memory"), {{4, 0x80100000}}, buf}, "d_memory", loads, after);
}

// Back-to-back word stores and loads off one base, which generated code makes as one run each when
// all of them take the plain RAM path: the stack saves and restores, a buffer written out of order
// with one word twice, then read back by a run whose last load replaces its base.
TEST(Differential, WordStoreAndLoadRunsOffOneBase) {
    std::vector<uint8_t> buf(16);
    for (int i = 0; i < 16; ++i) buf[i] = static_cast<uint8_t>(0x30 + 7 * i);
    auto word = [](const std::vector<uint8_t>& b, int at) {
        return uint32_t(b[at]) | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
    };
    std::vector<uint8_t> after = buf;
    for (int at : {0, 8}) after[at] = 0x22, after[at + 1] = 0x22, after[at + 2] = 0, after[at + 3] = 0;
    const uint32_t f = sym("d_runs");
    const Start s{f, {{4, 0x80100000}, {16, 0xAAAA0001}, {17, 0xBBBB0002}}, buf};
    expect_same(s, "d_runs",
                {{8, 0x2222}, {9, 0x2222}, {10, word(buf, 4)}, {4, word(buf, 12)}, {11, 0},
                 {16, 0xAAAA0001}, {17, 0xBBBB0002}, {29, 0x801FFF00}, {31, 0}},
                after);
    EXPECT_EQ(run(s, true).last_store_pc, f + 0x24) << "the buffer run's last store";
}

// d_branches's v0: one bit per branch that falls through, plus 0x100 from bltz's delay slot; bne's
// delay slot copies a0 to a1; exactly one of bgezal and bltzal calls d_leaf, which counts in v1.
uint32_t branches_v0(uint32_t a, uint32_t b) {
    uint32_t v = 0x100;
    if (!(s32(a) < 0)) v |= 1;
    if (!(s32(a) >= 0)) v |= 2;
    if (!(s32(a) <= 0)) v |= 4;
    if (!(s32(a) > 0)) v |= 8;
    if (a != b) v |= 16;
    if (a == b) v |= 32;
    return v;
}

TEST(Differential, BranchesLinksAndDelaySlots) {
    struct Case { uint32_t a0, a1; };
    for (const Case c : {Case{0xFFFFFFFFu, 5}, Case{0, 0}, Case{1, 1}, Case{7, 0xFFFFFFF9u}})
        expect_same({sym("d_branches"), {{4, c.a0}, {5, c.a1}}, {}}, pair_text("d_branches", c.a0, c.a1),
                    {{2, branches_v0(c.a0, c.a1)}, {3, 1}, {5, c.a0}});
}

TEST(Differential, CallsReturnThroughStubsAndACallInTheLastDelaySlot) {
    // d_branches(9, 4) leaves v0 = 0x115 (kept in a3) and counts one call, d_leaf a second; d_alu(9, 3)
    // then gives v0 = 12 and v1 = 6, and d_after adds a3: 0x121.
    expect_same({sym("d_calls"), {{4, 9}, {5, 4}}, {}}, "d_calls", {{2, 0x121}, {3, 6}, {7, 0x115}, {5, 3}});
}

TEST(Differential, SyscallServedInline) {
    // Entering the critical section returns the old interrupt enable (0 here) and clears it;
    // leaving it sets the enable and its mask bit.
    expect_same({sym("d_syscall"), {}, {}}, "d_syscall", {{2, 0}, {3, 0x70}, {kSr, 0x401}});
}

TEST(Differential, DelaySlotsSeeTheLinkOfTheirCall) {
    const uint32_t f = sym("d_links");
    // jal's, jalr's and bgezal's return addresses, read in their delay slots.
    expect_same({f, {}, {}}, "d_links", {{8, f + 0x0C}, {9, f + 0x1C}, {10, f + 0x24}});
}

TEST(Differential, CompiledCPrograms) {
    expect_same({sym("sort_checksum_main"), {}, {}}, "sort_checksum", {{2, guest_test::host_sort_checksum()}});
    expect_same({sym("busy_loop_main"), {{4, 20}}, {}}, "busy_loop", {{2, guest_test::host_busy_loop(20)}});
}

// The programs that print what the console does on the debug port (tests/guest/console_lines.h),
// built without their GTE cases: generated BIOS code prints the console's lines. Only the jump that
// each program writes at the RAM exception vector (four instructions per exception) is
// interpreted on the way; where the interpreter can run the program too, both end alike.
struct Printed {
    guest_test::ConsoleLines lines;
    uint64_t interpreted;
    Outcome outcome;
};

Printed run_printing(const std::string& program, const guest_test::ConsoleLines& expected, bool generated) {
    psx_guest_tty_reset();
    const uint64_t before = g_dirty_ram_insns_run;
    Printed p;
    p.outcome = run({sym(program + "_main"), {{4, guest_test::kProgramReturns}}, {}}, generated);
    p.interpreted = g_dirty_ram_insns_run - before;
    std::string text(65536, '\0');
    text.resize(psx_guest_tty_snapshot(text.data(), text.size(), nullptr));
    p.lines = guest_test::program_lines(text, expected, "");
    return p;
}

void expect_alike(const Outcome& gen, const Outcome& interp) {
    for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
    for (int r : {PSX_COP0_SR, PSX_COP0_CAUSE, PSX_COP0_EPC}) EXPECT_EQ(gen.cpu.cop0[r], interp.cpu.cop0[r]) << "cop0r" << r;
    EXPECT_TRUE(gen.ram == interp.ram) << "RAM";
}

TEST(CopUnusable, GeneratedBiosCodePrintsTheConsolesLines) {
    const Printed gen = run_printing("cop_unusable", guest_test::kCopUnusableLines, true);
    EXPECT_EQ(gen.lines, guest_test::kCopUnusableLines);
    EXPECT_EQ(gen.interpreted, 9u * 4) << "nine exceptions";
    const Printed interp = run_printing("cop_unusable", guest_test::kCopUnusableLines, false);
    EXPECT_EQ(interp.lines, guest_test::kCopUnusableLines);
    expect_alike(gen.outcome, interp.outcome);
}

TEST(CopUndefined, GeneratedBiosCodePrintsTheConsolesLines) {
    const guest_test::ConsoleLines cop0 = guest_test::without_gte(guest_test::kCopUndefinedLines);
    ASSERT_EQ(cop0.size(), 8u);
    const Printed gen = run_printing("cop_undefined", cop0, true);
    EXPECT_EQ(gen.lines, cop0);
    EXPECT_EQ(gen.interpreted, 0u) << "no exception";
    const Printed interp = run_printing("cop_undefined", cop0, false);
    EXPECT_EQ(interp.lines, cop0);
    expect_alike(gen.outcome, interp.outcome);
}

TEST(FetchBusError, GeneratedBiosCodePrintsTheConsolesLines) {
    const Printed gen = run_printing("fetch_bus_error", guest_test::kFetchBusErrorLines, true);
    EXPECT_EQ(gen.lines, guest_test::kFetchBusErrorLines);
    EXPECT_EQ(gen.interpreted, 6u * 4) << "six exceptions";
}

// Only the vector's jump (four words) and the handler's return in the kernel's RAM (two) are
// interpreted for each exception: the word in the delay slot is a resume point of the generated code.
TEST(ResumeOnCopWord, GeneratedBiosCodePrintsTheConsolesLines) {
    const Printed gen = run_printing("resume_cop_word", guest_test::kResumeOnCopWordLines, true);
    EXPECT_EQ(gen.lines, guest_test::kResumeOnCopWordLines);
    EXPECT_EQ(gen.interpreted, 8u * 2 * (4 + 2)) << "eight words, each raising twice";
    const Printed interp = run_printing("resume_cop_word", guest_test::kResumeOnCopWordLines, false);
    EXPECT_EQ(interp.lines, guest_test::kResumeOnCopWordLines);
    expect_alike(gen.outcome, interp.outcome);
}

TEST(CopUnusableSwc0, GeneratedBiosCodePrintsTheConsolesLines) {
    const Printed gen = run_printing("cop_unusable_swc0", guest_test::kCopUnusableSwc0Lines, true);
    EXPECT_EQ(gen.lines, guest_test::kCopUnusableSwc0Lines);
    EXPECT_EQ(gen.interpreted, 2u * 4) << "two exceptions";
    const Printed interp = run_printing("cop_unusable_swc0", guest_test::kCopUnusableSwc0Lines, false);
    EXPECT_EQ(interp.lines, guest_test::kCopUnusableSwc0Lines);
    expect_alike(gen.outcome, interp.outcome);
}

// The words in the I/O registers are interpreted (three twice, two twice), and the vector's jump for
// each of the four bus errors.
TEST(CodeInIoRegisters, GeneratedBiosCodePrintsTheConsolesLines) {
    const Printed gen = run_printing("code_in_io", guest_test::kCodeInIoRegistersLines, true);
    EXPECT_EQ(gen.lines, guest_test::kCodeInIoRegistersLines);
    EXPECT_EQ(gen.interpreted, 2u * 3 + 2u * 2 + 4u * 4);
}

// d_zero_operands: r0 read in every operand place is the zero it holds. Its values, worked out with
// host arithmetic; v0 has one bit per branch that falls through, s5 the link of the bltzal.
TEST(Differential, ZeroRegisterInEveryOperandPlace) {
    struct Case { uint32_t a0, a1; };
    for (const Case c : {Case{0, 0}, Case{5, 0xFFFFFF9Cu}, Case{0x80000000u, 7}}) {
        const uint32_t a = c.a0, b = c.a1;
        const std::vector<uint8_t> buf(8, 0x5A), after(8, 0);
        const uint32_t v0 = (a == 0 ? 0 : 1) | (b != 0 ? 0 : 2) | (s32(b) <= 0 ? 0 : 8);
        expect_same({sym("d_zero_operands"), {{4, a}, {5, b}, {6, 0x80100000}, {3, 0x77}}, buf},
                    pair_text("d_zero_operands", a, b),
                    {{8, a}, {9, b}, {10, 0u - a}, {11, 0}, {12, a != 0}, {13, s32(a) < 0}, {14, a}, {15, 0},
                     {24, 0xFFFFFFFFu}, {16, 0xFFFFFFFFu}, {17, a}, {18, s32(b) < 0 ? 1u : 0xFFFFFFFFu}, {19, b},
                     {25, b}, {2, v0}, {3, 0}, {21, sym("d_zero_operands") + 0x94}, {22, 0}, {23, 0}},
                    after);
    }
}

// Generated code tests the runtime's modes once per stretch of code that calls nothing (its
// PsxGenView). With bus callbacks that forward to the default ones, every load and store goes
// through the callback path instead: both runs must end with the same registers, RAM, write
// tracking, guest clock, store count and interrupt checks (count, quiet outcomes, the last check's
// PC and cycle).
TEST(Differential, GeneratedCodeActsAlikeThroughTheViewAndThroughTheCallbacks) {
    struct Seen {
        CPUState cpu{};
        std::vector<uint8_t> ram;
        std::vector<uint32_t> dirty;
        uint64_t clock, stores, checks, quick_at, quick_nothing, last_cycle;
        uint32_t last_pc, maintenance, last_store_pc;
    };
    auto run_once = [](uint32_t entry, uint32_t a0, bool callbacks) {
        guest_test::GuestMachine m;
        load_program();
        dirty_ram_mark_executable_range(0x30000, 0x13D44);
        const std::vector<uint32_t> clean(dirty_ram_get_bitmap_word_count(), 0);
        dirty_ram_set_bitmap_words(clean.data(), uint32_t(clean.size()));
        if (callbacks) {
            m.cpu.read_word = [](uint32_t a) { return psx_read_word(a); };
            m.cpu.read_half = [](uint32_t a) { return psx_read_half(a); };
            m.cpu.read_byte = [](uint32_t a) { return psx_read_byte(a); };
            m.cpu.write_word = [](uint32_t a, uint32_t v) { psx_write_word(a, v); };
            m.cpu.write_half = [](uint32_t a, uint16_t v) { psx_write_half(a, v); };
            m.cpu.write_byte = [](uint32_t a, uint8_t v) { psx_write_byte(a, v); };
        }
        m.cpu.gpr[29] = 0x801FFF00;
        m.cpu.gpr[4] = a0;
        m.cpu.gpr[31] = 0;
        const uint64_t clock0 = psx_get_cycle_count(), stores0 = g_guest_store_count;
        // The check's figures as their readers give them: a quiet check counted in place is in them.
        const auto nothing = [] {
            uint64_t n = 0;
            psx_interrupt_check_path_diag(nullptr, nullptr, &n, nullptr, nullptr, nullptr);
            return n;
        };
        const uint64_t checks0 = psx_interrupt_check_at_calls(), nothing0 = nothing();
        psx_dispatch_impl(&m.cpu, entry, 0);
        Seen s;
        s.cpu = m.cpu;
        s.ram.assign(g_psx_ram, g_psx_ram + kRamBytes);
        for (uint32_t i = 0; i < dirty_ram_get_bitmap_word_count(); ++i) s.dirty.push_back(dirty_ram_get_bitmap_word(i));
        s.clock = psx_get_cycle_count() - clock0;
        s.stores = g_guest_store_count - stores0;
        s.checks = psx_interrupt_check_at_calls() - checks0;
        s.quick_at = psx_interrupt_total_checks();
        s.quick_nothing = nothing() - nothing0;
        const uint64_t last = psx_last_irq_check_cycle();
        s.last_cycle = last == ~uint64_t(0) ? last : last - clock0;
        s.last_pc = psx_last_irq_check_pc();
        s.maintenance = psx_interrupt_fast_maintenance();
        s.last_store_pc = g_debug_last_store_pc;
        return s;
    };
    // d_runs: its word runs take the in-place path through the view and go one by one through the
    // callbacks; it checks for interrupts only at its few block ends.
    struct Program { const char* name; uint32_t a0; uint64_t checks_over; };
    const Program programs[] = {{"busy_loop_main", 300, 100}, {"sort_checksum_main", 0, 100}, {"d_runs", 0x80100000, 0}};
    for (auto [name, a0, checks_over] : programs) {
        SCOPED_TRACE(name);
        psx_interrupt_check_reset();
        const Seen view = run_once(sym(name), a0, false);
        psx_interrupt_check_reset();
        const Seen bus = run_once(sym(name), a0, true);
        for (int r = 1; r < 32; ++r) EXPECT_EQ(view.cpu.gpr[r], bus.cpu.gpr[r]) << "r" << r;
        EXPECT_EQ(view.cpu.next_pc, bus.cpu.next_pc);
        EXPECT_TRUE(view.ram == bus.ram) << "RAM differs";
        EXPECT_EQ(view.dirty, bus.dirty) << "write tracking";
        EXPECT_EQ(view.clock, bus.clock);
        EXPECT_GT(view.stores, 0u);
        EXPECT_EQ(view.stores, bus.stores);
        EXPECT_GT(view.checks, checks_over);
        EXPECT_EQ(view.checks, bus.checks);
        EXPECT_EQ(view.quick_at, bus.quick_at) << "full-path checks";
        EXPECT_EQ(view.quick_nothing, bus.quick_nothing);
        EXPECT_EQ(view.last_cycle, bus.last_cycle);
        EXPECT_EQ(view.last_pc, bus.last_pc);
        EXPECT_EQ(view.maintenance, bus.maintenance);
        EXPECT_EQ(view.last_store_pc, bus.last_store_pc);
    }
}

// Calls whose destinations are no symbol's start reach generated code through resume points: the
// generated run never hands a PC to the interpreter or to the unmapped-PC trap, and ends where the
// interpreted run ends.
TEST(CallTargets, CallsIntoTheMiddleOfAFunctionAndBalRunAsGeneratedCode) {
    const Start s{sym("d_call_targets"), {}, {}};
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");  // a miss is survived, and shows below
    psx_traps_env_reset();
    g_pc0_reason = 0;
    const uint64_t interpreted = g_dirty_ram_insns_run;
    run(s, true);
    EXPECT_EQ(g_dirty_ram_insns_run, interpreted) << "the interpreter ran part of the generated run";
    EXPECT_NE(g_pc0_reason, 4u) << "the unmapped-PC trap dropped a PC";
    // v0: 0x1000 + (3 << 4) from the jal, + (5 << 4) from the bltzal, + that first sum, + the word
    // that bal's ra pointed at (t0); the bgezal that is not taken calls nothing but links.
    expect_same(s, "d_call_targets",
                {{2, 0x1000u + 0x30 + 0x50 + 0x1030 + 0x24001234}, {8, 0x24001234}, {3, 0x50}, {16, 0x1030},
                 {31, s.entry + 0x3C}});
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    psx_traps_env_reset();
}

}  // namespace

namespace {

// The two sides differ in the cases below by design, and each test pins down how.
TEST(Differential, LoadDelaySlotIsModelledOnlyByTheInterpreter) {
    const std::vector<uint8_t> buf = {0x78, 0x56, 0x34, 0x12};
    const Start s{sym("d_load_use"), {{4, 0x80100000}}, buf};
    EXPECT_EQ(run(s, true).cpu.gpr[2], 0x12345678u);  // generated: the load lands at once
    EXPECT_EQ(run(s, false).cpu.gpr[2], 0x55u);       // interpreted: the delay slot sees the old value
}

// The traps of generated code are fatal stops that write their report into the working folder.
class DifferentialTrap : public ::testing::Test {
protected:
    std::string report() const { return read_file(dir_ / "psx_crash.txt"); }
    TempDir dir_{"vessik-diff"};
    WorkingFolder cwd_{dir_.path()};
};

TEST_F(DifferentialTrap, AddOverflowStopsGeneratedCodeWhileTheInterpreterWraps) {
    const Start s{sym("d_overflow"), {}, {}};
    EXPECT_EXIT(run(s, true), ::testing::ExitedWithCode(1), "");
    char want[64];
    std::snprintf(want, sizeof want, "OVERFLOW @ PC=0x%08X", s.entry + 8);
    EXPECT_EQ(report().rfind(want, 0), 0u) << report();
    const Outcome interp = run(s, false);
    EXPECT_EQ(interp.cpu.gpr[2], 0xFFFFFFFEu);  // the wrapped sum, no exception
    EXPECT_EQ(interp.cpu.next_pc, 0u);
}

TEST_F(DifferentialTrap, MisalignedLoadStopsGeneratedCodeWhileTheInterpreterRaisesAnAddressError) {
    const Start s{sym("d_misaligned"), {{4, 0x80100000}}, {}};
    EXPECT_EXIT(run(s, true), ::testing::ExitedWithCode(1), "");
    char want[64];
    std::snprintf(want, sizeof want, "ADEL: addr=0x80100002 PC=0x%08X", s.entry);
    EXPECT_EQ(report().rfind(want, 0), 0u) << report();
    // The interpreter delivers the address error to the guest: one step, then the vector.
    guest_test::GuestMachine m;
    load_program();
    dirty_ram_mark_executable_range(0x30000, 0x13D44);
    m.cpu.gpr[4] = 0x80100000;
    m.cpu.gpr[2] = 0xDEAD;
    ASSERT_TRUE(dirty_ram_dispatch(&m.cpu, s.entry, 0));
    EXPECT_EQ((m.cpu.cop0[13] >> 2) & 31, 4u);  // AdEL
    EXPECT_EQ(m.cpu.cop0[14], s.entry);
    EXPECT_EQ(m.cpu.cop0[8], 0x80100002u);
    EXPECT_EQ(m.cpu.gpr[2], 0xDEADu);
    EXPECT_EQ(m.cpu.next_pc, (m.cpu.cop0[12] & (1u << 22)) ? 0xBFC00180u : 0x80000080u);
}

}  // namespace
