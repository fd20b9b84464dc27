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
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "tests/guest/guest_machine.h"
#include "tools/recompiler/program.h"
#include "tests/support/test_files.h"

namespace {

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
    if (generated) {
        m.cpu.gpr[31] = 0;
        psx_dispatch_impl(&m.cpu, s.entry, 0);
    } else {
        interpret(m.cpu, s.entry);
    }
    Outcome o;
    o.cpu = m.cpu;
    o.ram.assign(g_psx_ram, g_psx_ram + kRamBytes);
    return o;
}

void expect_same(const Start& s, const char* what) {
    const Outcome gen = run(s, true);
    const Outcome interp = run(s, false);
    for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << what << ": r" << r;
    EXPECT_EQ(gen.cpu.hi, interp.cpu.hi) << what;
    EXPECT_EQ(gen.cpu.lo, interp.cpu.lo) << what;
    EXPECT_EQ(gen.cpu.next_pc, interp.cpu.next_pc) << what;
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < kRamBytes; ++i)
        if (gen.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << what << ": first differing RAM byte at 0x" << std::hex << first;
}

TEST(Differential, AluInstructions) {
    struct Case { uint32_t a0, a1; };
    // add and addi stay inside the signed range here, on purpose: on overflow the generated code
    // stops through the overflow trap (a fatal halt) while the interpreter writes the wrapped sum
    // and goes on. The generated side of that case has its own test (recompiler_generated).
    for (const Case c : {Case{5, 7}, Case{0x80000000u, 0x1234u}, Case{0xFFFFFFF0u, 0x12345678u}, Case{0, 33}})
        expect_same({sym("d_alu"), {{4, c.a0}, {5, c.a1}}, {}}, "d_alu");
}

TEST(Differential, MultiplyDivideAndDivideByZero) {
    struct Case { uint32_t a0, a1; };
    for (const Case c : {Case{100, 7}, Case{0xFFFFFF9Cu, 7}, Case{5, 0}, Case{0xFFFFFFFBu, 0},
                         Case{0x80000000u, 0xFFFFFFFFu}, Case{0xFFFFFFFFu, 0xFFFFFFFFu}})
        expect_same({sym("d_muldiv"), {{4, c.a0}, {5, c.a1}}, {}}, "d_muldiv");
}

TEST(Differential, LwlLwrAtEveryAlignmentAndNarrowAccesses) {
    std::vector<uint8_t> buf(32);
    for (int i = 0; i < 32; ++i) buf[i] = static_cast<uint8_t>(0x11 * (i + 1) + (i & 1 ? 0x80 : 0));
    expect_same({sym("d_memory"), {{4, 0x80100000}}, buf}, "d_memory");
}

TEST(Differential, BranchesLinksAndDelaySlots) {
    struct Case { uint32_t a0, a1; };
    for (const Case c : {Case{0xFFFFFFFFu, 5}, Case{0, 0}, Case{1, 1}, Case{7, 0xFFFFFFF9u}})
        expect_same({sym("d_branches"), {{4, c.a0}, {5, c.a1}}, {}}, "d_branches");
}

TEST(Differential, CallsReturnThroughStubsAndACallInTheLastDelaySlot) {
    expect_same({sym("d_calls"), {{4, 9}, {5, 4}}, {}}, "d_calls");
}

TEST(Differential, SyscallServedInline) {
    expect_same({sym("d_syscall"), {}, {}}, "d_syscall");
}

TEST(Differential, DelaySlotsSeeTheLinkOfTheirCall) {
    expect_same({sym("d_links"), {}, {}}, "d_links");
    const uint32_t f = sym("d_links");
    const Outcome gen = run({f, {}, {}}, true);
    EXPECT_EQ(gen.cpu.gpr[8], f + 0x0C);   // jal's return address
    EXPECT_EQ(gen.cpu.gpr[9], f + 0x1C);   // jalr's
    EXPECT_EQ(gen.cpu.gpr[10], f + 0x24);  // bgezal's
}

TEST(Differential, CompiledCPrograms) {
    expect_same({sym("sort_checksum_main"), {}, {}}, "sort_checksum");
    expect_same({sym("busy_loop_main"), {{4, 20}}, {}}, "busy_loop");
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
