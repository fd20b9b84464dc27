// Differential tests of the BIOS's RAM code: each case runs a kernel or shell routine from one
// state twice, once natively through the dispatcher into the generated code and once in the
// interpreter on the RAM copy, and both must end in the same registers, HI/LO, RAM and next PC
// (cycles differ by design). Later routines add their rows to the table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "tests/bios/bios_fixture.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

constexpr uint32_t kRamBytes = 0x200000;

struct Case {
    const char* name;
    uint32_t entry;  // run address
    std::vector<std::pair<int, uint32_t>> regs;
    std::function<void(Machine&)> setup;
    std::function<void(const Machine&)> check;  // on the native run
    uint32_t stop = kReturn;
};

struct Outcome {
    CPUState cpu{};
    std::vector<uint8_t> ram;
    bool reached = false;
};

// The BIOS's RAM code in place: the kernel at 0x500 and the shell at 0x80030000.
void load_ram_code(Machine& m) {
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    std::memcpy(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44);
}

Outcome run(const Case& c, bool native, const std::function<void(const Machine&)>& check) {
    Machine m;
    load_ram_code(m);
    m.cpu.gpr[29] = 0x801FFF00;
    m.cpu.gpr[31] = kReturn;
    for (auto [r, v] : c.regs) m.cpu.gpr[r] = v;
    if (c.setup) c.setup(m);
    Outcome o;
    if (native) {
        o.reached = m.run(c.entry, c.stop);
    } else {
        // The interpreter alone: every PC it hands back is interpreted again until the stop.
        dirty_ram_mark_executable_range(0x500, 0x46A0);
        dirty_ram_mark_executable_range(0x30000, 0x13D44);
        m.cpu.next_pc = c.entry;
        for (int n = 0; m.cpu.next_pc != c.stop && n < 1000000; ++n) {
            const uint32_t pc = m.cpu.next_pc;
            m.cpu.next_pc = 0;
            if (!dirty_ram_dispatch(&m.cpu, pc, c.stop)) break;
        }
        o.reached = m.cpu.next_pc == c.stop;
    }
    if (check) check(m);
    o.cpu = m.cpu;
    o.ram.assign(m.ram(), m.ram() + kRamBytes);
    return o;
}

void expect_same(const Case& c) {
    SCOPED_TRACE(c.name);
    const Outcome gen = run(c, true, c.check);
    const Outcome interp = run(c, false, nullptr);
    ASSERT_TRUE(gen.reached) << "native run stopped at 0x" << std::hex << gen.cpu.next_pc;
    ASSERT_TRUE(interp.reached) << "interpreted run stopped at 0x" << std::hex << interp.cpu.next_pc;
    for (int r = 1; r < 32; ++r) EXPECT_EQ(gen.cpu.gpr[r], interp.cpu.gpr[r]) << "r" << r;
    EXPECT_EQ(gen.cpu.hi, interp.cpu.hi);
    EXPECT_EQ(gen.cpu.lo, interp.cpu.lo);
    EXPECT_EQ(gen.cpu.next_pc, interp.cpu.next_pc);
    size_t diffs = 0, first = 0;
    for (size_t i = 0; i < kRamBytes; ++i)
        if (gen.ram[i] != interp.ram[i] && diffs++ == 0) first = i;
    EXPECT_EQ(diffs, 0u) << "first differing RAM byte at 0x" << std::hex << first;
}

constexpr uint32_t kShellEntry = 0x80030000, kIntro = 0x80030064;

TEST(BiosDifferential, ShellEntryAndByteFill) {
    const uint32_t fill = bios_test::symbol("sh_byte_fill");
    auto memctl = [](uint32_t v) {
        return [v](Machine& m) { m.cpu.write_word(0x1F80101C, v); };
    };
    auto reads_back = [](uint32_t v) {
        return [v](const Machine& m) {
            EXPECT_EQ(const_cast<Machine&>(m).cpu.read_word(0x1F80101C), v);
            for (uint32_t a = 0x43D44; a <= 0x45084; a += 4) ASSERT_EQ(m.ram_word(a), 0u) << std::hex << a;
            EXPECT_EQ(m.ram_word(0x45088), 0xEEEEEEEEu);
            EXPECT_EQ(m.cpu.gpr[4], 1u);
            EXPECT_EQ(m.cpu.gpr[5], 0x80033B5Cu);
            EXPECT_EQ(m.cpu.gpr[31], kReturn);
        };
    };
    auto dirty_area = [](std::function<void(Machine&)> then) {
        return [then](Machine& m) {
            std::memset(m.ram() + 0x43D44, 0xEE, 0x1348);
            then(m);
        };
    };
    const Case cases[] = {
        {"entry, delay below 0x80000", kShellEntry, {}, dirty_area(memctl(0x00013243)), reads_back(0x00083243), kIntro},
        {"entry, delay at 0x90000", kShellEntry, {}, dirty_area(memctl(0x00090000)), reads_back(0x00090000), kIntro},
        {"byte fill of the music channels", fill, {{4, 0x80044E88}, {5, 0x100}, {6, 384}},
         [](Machine& m) { std::memset(m.ram() + 0x44E80, 0x55, 0x200); },
         [](const Machine& m) {
             for (uint32_t a = 0x44E88; a < 0x45008; ++a) ASSERT_EQ(m.ram()[a], 0) << std::hex << a;
             EXPECT_EQ(m.ram()[0x44E87], 0x55);
             EXPECT_EQ(m.ram()[0x45008], 0x55);
             EXPECT_EQ(m.cpu.gpr[2], 0x80044E88u);
         }},
        {"byte fill of nothing", fill, {{4, 0x80100001}, {5, 0xAB}, {6, 0}}, nullptr,
         [](const Machine& m) {
             EXPECT_EQ(m.ram()[0x100001], 0);
             EXPECT_EQ(m.cpu.gpr[2], 0x80100001u);
         }},
        {"byte fill, odd start and count", fill, {{4, 0x80100003}, {5, 0x1C3}, {6, 5}}, nullptr,
         [](const Machine& m) {
             EXPECT_EQ(m.ram()[0x100002], 0);
             for (uint32_t a = 0x100003; a < 0x100008; ++a) EXPECT_EQ(m.ram()[a], 0xC3);
             EXPECT_EQ(m.ram()[0x100008], 0);
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

}  // namespace
