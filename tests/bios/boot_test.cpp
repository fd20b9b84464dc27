// The boot on the built image: the executable loader and starter, and the boot flow with its
// configuration file, from the boot entry to the program's first instruction or the boot failure
// stop. The B0 services open, read and close are the test's own guest routines over named byte
// runs in guest RAM (tests/guest/programs/bios_boot_helpers.S); the drive's set-up, the CD-ROM
// device install and the shell are answered by a plain return, as a fast boot skips the shell.
// Each boot runs with the kernel native and interpreted (PSX_KERNEL_BLESS=0).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel_bless.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"
#include "vesbios_layout_rows.h"

namespace {

using bios_test::BusAccess;
using bios_test::kReturn;
using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, S0 = 16, GP = 28, SP = 29, FP = 30, RA = 31 };

constexpr uint32_t kHelpers = 0x801C0000, kFiles = 0x801E0000, kFds = 0x801E0400, kCounts = 0x801E0500, kData = 0x80180000;
constexpr uint32_t kBootStack = 0x80100000, kProgram = 0x80020000, kMarks = 0x7F00;
constexpr uint32_t kArgs = 0x180, kHeader = 0x8D9C, kPath = 0xADDC, kRecovery = 0xAE5C, kConfig = 0xAE8C;

uint32_t helper(const std::string& name) {
    return kHelpers + bios_test::elf_symbol(BIOS_BOOT_HELPERS_ELF, name) - 0x80010000;
}
uint32_t rom_symbol(const char* name) { return bios_test::symbol(name); }
bool has_code(uint32_t at) {
    for (const VbLayoutRow& r : kVbLayoutRows)
        if (r.kind == 'f' && r.at == at) return r.sym[0] != '\0';
    return false;
}

uint32_t i_type(uint32_t op, int rs, int rt, uint32_t imm) {
    return op << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (imm & 0xFFFF);
}
void put_word(std::string& s, size_t at, uint32_t v) {
    if (s.size() < at + 4) s.resize(at + 4);
    for (int b = 0; b < 4; ++b) s[at + size_t(b)] = char(v >> (8 * b));
}

// A program that leaves its arguments and the registers it was started with at kMarks, wrecks
// sp, fp and gp (s0 it keeps, as the calling convention asks) and returns 0x77.
std::string returning_program() {
    const uint32_t words[] = {
        i_type(0x2B, 0, A0, kMarks),     i_type(0x2B, 0, A1, kMarks + 4), i_type(0x2B, 0, SP, kMarks + 8),
        i_type(0x2B, 0, FP, kMarks + 12), i_type(0x2B, 0, GP, kMarks + 16), i_type(0x09, 0, SP, 0x1234),
        i_type(0x09, 0, FP, 0x1234),     i_type(0x09, 0, GP, 0x1234),     0x03E00008,
        i_type(0x09, 0, V0, 0x77)};
    std::string s;
    for (uint32_t w : words) put_word(s, s.size(), w);
    return s;
}
std::vector<uint8_t> program_bytes() {
    const std::string s = returning_program();
    return {s.begin(), s.end()};
}

struct Exe {
    uint32_t pc = kProgram, gp = 0x8001F000, text = kProgram;
    uint32_t zero = 0, zero_size = 0, stack = 0x12345670, stack_size = 0x100;
    std::string code = returning_program();
    int cut = 0;  // bytes left off the end of the file
    std::string file() const {
        std::string s(2048, '\0');
        std::memcpy(s.data(), "PS-X EXE", 8);
        const uint32_t words[] = {pc, gp, text, uint32_t(code.size()), 0, 0, zero, zero_size, stack, stack_size};
        for (size_t i = 0; i < 10; ++i) put_word(s, 0x10 + 4 * i, words[i]);
        s += code;
        return s.substr(0, s.size() - size_t(cut));
    }
};

// PSX_KERNEL_BLESS=0 while it lives: the kernel's rows run in the interpreter.
struct KernelInterpreted {
    bool on;
    explicit KernelInterpreted(bool interpreted) : on(interpreted) {
        if (on) set_switch("PSX_KERNEL_BLESS", "0");
        psx_kernel_bless_reset_for_boot();
    }
    ~KernelInterpreted() {
        if (on) set_switch("PSX_KERNEL_BLESS", nullptr);
        psx_kernel_bless_reset_for_boot();
    }
};

struct Boot {
    Machine m;
    Boot() {
        m.max_hops = 200000;  // a boot takes some thousands; a run that misses its stop ends soon
        m.load_ram_program(kHelpers, read_bytes(BIOS_BOOT_HELPERS_BIN));
        m.redirect[0x2AA0] = helper("bb_b0");  // the B0 dispatcher
        // The drive and its device, and the shell (skipped as a fast boot skips it).
        for (uint32_t a : {0x1FC02FB8u, 0x1FC02E70u, 0x1FC030BCu, 0x00030000u}) m.redirect[a] = 0;
        // Serial console and card device installers, while they have no code.
        for (uint32_t a : {0x1FC02DD8u, 0x1FC07D94u, 0x1FC07DA8u})
            if (!has_code(a)) m.redirect[a] = 0;
    }
    void file(const std::string& name, const std::string& bytes, bool fails = false) {
        const uint32_t rows = m.ram_word(kFiles), row = kFiles + 4 + 12 * rows;
        m.set_ram_bytes(next_, name);
        m.set_ram_word(row, next_);
        next_ += (uint32_t(name.size()) + 4) & ~3u;
        std::memcpy(m.ram() + (next_ & 0x1FFFFF), bytes.data(), bytes.size());
        m.set_ram_word(row + 4, next_);
        m.set_ram_word(row + 8, fails ? 0xFFFFFFFF : uint32_t(bytes.size()));
        next_ += (uint32_t(bytes.size()) + 4) & ~3u;
        m.set_ram_word(kFiles, rows + 1);
    }
    // Runs the boot from its entry to `stop`.
    bool boot(uint32_t stop) {
        m.cpu.gpr[SP] = kBootStack;
        m.cpu.gpr[RA] = kReturn;
        return m.run(VB_F_1FC07390, stop);
    }
    uint32_t opens() const { return m.ram_word(kCounts); }  // calls, failed ones included
    uint32_t closes() const { return m.ram_word(kCounts + 8); }
    bool all_closed() const {
        for (uint32_t fd = 0; fd < 4; ++fd)
            if (m.ram_word(kFds + 8 * fd) != 0) return false;
        return true;
    }
    std::string text(uint32_t a) const { return reinterpret_cast<const char*>(m.ram()) + (a & 0x1FFFFF); }
    std::vector<uint32_t> posts() const {
        std::vector<uint32_t> v;
        for (const BusAccess& a : m.accesses('w', 0x1F802041, 0x1F802042)) v.push_back(a.value);
        return v;
    }

private:
    uint32_t next_ = kData;
};

// ---- Boot configuration record ---------------------------------------------------------------

TEST(BiosBootConfig, SetAndGetTheRecord) {
    Machine m;
    ASSERT_TRUE(m.call(VB_F_1FC073E0, {{A0, 4}, {A1, 16}, {A2, 0x801FFF00}}));
    EXPECT_EQ(m.cpu.gpr[V0], kConfig);
    EXPECT_EQ(m.ram_word(kConfig), 16u);
    EXPECT_EQ(m.ram_word(kConfig + 4), 4u);
    EXPECT_EQ(m.ram_word(kConfig + 8), 0x801FFF00u);
    ASSERT_TRUE(m.call(VB_F_1FC073F8, {{A0, 0x7000}, {A1, 0x7004}, {A2, 0x7008}}));
    EXPECT_EQ(m.cpu.gpr[V0], 16u);
    EXPECT_EQ(m.cpu.gpr[3], 4u);
    EXPECT_EQ(m.cpu.gpr[A3], 0x801FFF00u);
    EXPECT_EQ(m.ram_word(0x7000), 4u) << "events through a0";
    EXPECT_EQ(m.ram_word(0x7004), 16u) << "threads through a1";
    EXPECT_EQ(m.ram_word(0x7008), 0x801FFF00u) << "stack top through a2";
    std::vector<uint32_t> order;
    for (const BusAccess& a : m.accesses('w', 0x7000, 0x700C)) order.push_back(a.phys);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x7008, 0x7000, 0x7004}));
}

// ---- Boot flow ------------------------------------------------------------------------------

constexpr const char* kConfigName = "cdrom:\\SYSTEM.CNF;1";
const std::string kCounts3 = "TCB = 4\nEVENT = 10\nSTACK = 801FF800\n";

TEST(BiosBootConfig, ConfigurationTexts) {
    struct Case {
        const char* what;
        std::string text;
        std::string path, args;
        uint32_t failure;  // 0: the program starts
        uint32_t threads = 4, events = 0x10, stack = 0x801FF800;
    };
    const std::string long_args(200, 'a'), long_path(193, 'x');
    const Case cases[] = {
        {"boot line first", "BOOT = cdrom:\\A.EXE\n" + kCounts3, "cdrom:\\A.EXE", "", 0},
        {"arguments", "BOOT = cdrom:\\A.EXE two words\r\n" + kCounts3, "cdrom:\\A.EXE", "two words", 0},
        {"tab before the arguments", kCounts3 + "BOOT=cdrom:\\A.EXE\targ\n", "cdrom:\\A.EXE", "arg", 0},
        {"long arguments", "BOOT = cdrom:\\A.EXE " + long_args + "\n" + kCounts3, "cdrom:\\A.EXE",
         std::string(127, 'a'), 0},
        {"key in lower case", "boot = cdrom:\\A.EXE\n" + kCounts3, "", "", 906},
        {"key inside a line", kCounts3 + "XBOOT = cdrom:\\B.EXE\nBOOT = cdrom:\\A.EXE\n", "cdrom:\\A.EXE", "", 0},
        {"path on the next line", "BOOT =\n  cdrom:\\A.EXE\n" + kCounts3, "cdrom:\\A.EXE", "", 0},
        {"malformed separator", "BOOT x= cdrom:\\A.EXE\n" + kCounts3, "", "", 906},
        {"no stack key", "TCB = 4\nEVENT = 10\nBOOT = cdrom:\\A.EXE\n", "cdrom:\\A.EXE", "", 0, 4, 0x10, 0},
        {"path of 200 characters", kCounts3 + "BOOT = cdrom:\\" + long_path + "\n",
         ("cdrom:\\" + long_path).substr(0, 127), "", 906},
        {"text of 2048 bytes", kCounts3 + std::string(2048 - kCounts3.size() - 20, ' ') + "\nBOOT = cdrom:\\A.EXE",
         "cdrom:\\A.EXE", "", 0},
    };
    for (bool interpreted : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (interpreted ? ", kernel interpreted" : ""));
            KernelInterpreted k(interpreted);
            Boot b;
            b.file(kConfigName, c.text);
            b.file("cdrom:\\A.EXE", Exe{}.file());
            b.file("cdrom:\\B.EXE", Exe{.pc = kProgram + 4}.file());
            const uint32_t stop = c.failure ? rom_symbol("rom_system_error") : kProgram;
            ASSERT_TRUE(b.boot(stop)) << std::hex << b.m.cpu.next_pc;
            EXPECT_EQ(b.text(kPath), c.path);
            EXPECT_EQ(b.text(kArgs), c.args);
            EXPECT_EQ(b.m.ram_word(kConfig), c.threads);
            EXPECT_EQ(b.m.ram_word(kConfig + 4), c.events);
            EXPECT_EQ(b.m.ram_word(kConfig + 8), c.stack);
            for (uint32_t a = kConfig + 12; a < kConfig + 24; ++a) EXPECT_EQ(b.m.ram()[a], 0) << std::hex << a;
            EXPECT_TRUE(b.all_closed());
            // The recovery buffer holds a checkpoint of the boot flow, not path bytes.
            const uint32_t flow = rom_symbol("rom_boot_flow");
            EXPECT_GE(b.m.ram_word(kRecovery), flow);
            EXPECT_LT(b.m.ram_word(kRecovery), flow + bios_test::symbol_size("rom_boot_flow"));
            EXPECT_EQ(b.m.ram_word(kRecovery + 4), kBootStack - 184 - 112) << "the boot flow's sp";
            if (c.failure) {
                EXPECT_EQ(b.m.cpu.gpr[A0], 0x42u);
                EXPECT_EQ(b.m.cpu.gpr[A1], c.failure);
                EXPECT_EQ(b.posts().back(), 0x0Fu);
            } else {
                EXPECT_EQ(b.m.ram_word(kHeader + 32), c.stack) << "the configured stack top";
                EXPECT_EQ(b.m.ram_word(kHeader + 36), 0u);
            }
        }
    }
}

// Any bytes as the configuration text end the boot in the program or in the boot failure stop,
// with the recovery buffer and the configuration record where they belong.
TEST(BiosBootConfig, ArbitraryTextsEndInTheProgramOrTheFailureStop) {
    uint32_t seed = 0x32;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u; };
    for (int n = 0; n < 12; ++n) {
        std::string text(1 + next() % 2048, '\0');
        for (char& ch : text) {
            const uint32_t r = next() >> 16;
            // Mostly the bytes a configuration holds, with their keys, some of every value.
            static const char pieces[] = "BOOT=TCBEVENTSTACK \t\r\n:\\cdrom;1";
            ch = r % 4 == 0 ? char(r >> 8) : pieces[(r >> 4) % (sizeof pieces - 1)];
        }
        SCOPED_TRACE(n);
        Boot b;
        b.file(kConfigName, text);
        b.file("cdrom:\\A.EXE", Exe{}.file());
        b.m.load_ram_program(kProgram, program_bytes());
        ASSERT_TRUE(b.boot(rom_symbol("rom_system_error"))) << std::hex << b.m.cpu.next_pc;
        EXPECT_EQ(b.m.cpu.gpr[A0], 0x42u);
        EXPECT_TRUE(b.m.cpu.gpr[A1] == 906 || b.m.cpu.gpr[A1] == 908) << b.m.cpu.gpr[A1];
        EXPECT_LE(b.text(kPath).size(), 127u);
        EXPECT_LE(b.text(kArgs).size(), 127u);
        const uint32_t flow = rom_symbol("rom_boot_flow");
        EXPECT_GE(b.m.ram_word(kRecovery), flow);
        EXPECT_LT(b.m.ram_word(kRecovery), flow + bios_test::symbol_size("rom_boot_flow"));
    }
}

TEST(BiosBootConfig, TextOfASectorEndsAtTheBuffersEnd) {
    Boot b;
    b.file(kConfigName, std::string(2040, ' ') + "\nBOOT=x" + std::string(10, 'y'));
    ASSERT_TRUE(b.boot(rom_symbol("rom_config_value")));
    EXPECT_EQ(b.m.ram()[0x8D9B], 'y');
    EXPECT_EQ(b.m.ram()[0x8D9C], 0);
}

TEST(BiosBoot, WithoutAConfigurationFileTheDefaultsHold) {
    struct Case {
        const char* what;
        bool has_file, fails;
        std::string text;
    };
    const Case cases[] = {{"no file", false, false, ""}, {"empty file", true, false, ""}, {"read error", true, true, "x"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot b;
        if (c.has_file) b.file(kConfigName, c.text, c.fails);
        b.file("cdrom:\\PSX.EXE;1", Exe{}.file());
        b.m.set_ram_word(kArgs, 0xFFFFFFFF);
        ASSERT_TRUE(b.boot(kProgram)) << std::hex << b.m.cpu.next_pc;
        EXPECT_EQ(b.text(kPath), "cdrom:\\PSX.EXE;1");
        EXPECT_EQ(b.m.ram_word(kConfig), 4u);
        EXPECT_EQ(b.m.ram_word(kConfig + 4), 16u);
        EXPECT_EQ(b.m.ram_word(kConfig + 8), 0x801FFF00u);
        EXPECT_EQ(b.m.ram_word(kHeader + 32), 0x801FFF00u);
        EXPECT_EQ(b.m.ram_word(kHeader + 36), 0u);
        EXPECT_EQ(b.m.ram()[kArgs], 0) << "no arguments";
        EXPECT_TRUE(b.all_closed());
        EXPECT_EQ(b.m.ram()[0x859B], 0) << "nothing stored before the buffer";
        // The kernel's install clears that byte too: after POST 9 nothing may write it.
        bool after_post9 = false;
        for (const BusAccess& a : b.m.log) {
            if (a.kind != 'w') continue;
            if (a.phys == 0x1F802041 && a.value == 9) after_post9 = true;
            if (after_post9) {
                EXPECT_FALSE(a.phys <= 0x859B && 0x859B < a.phys + uint32_t(a.width)) << "a store before the buffer";
            }
        }
        EXPECT_TRUE(after_post9);
    }
}

TEST(BiosBoot, ProgressCodesMessagesAndTheProgramStart) {
    for (bool interpreted : {false, true}) {
        SCOPED_TRACE(interpreted ? "kernel interpreted" : "kernel native");
        KernelInterpreted k(interpreted);
        Boot b;
        b.file(kConfigName, "BOOT = cdrom:\\HELLO.EXE;1 go\n" + kCounts3);
        b.file("cdrom:\\HELLO.EXE;1", Exe{}.file());
        for (uint32_t a : {0xF000u, 0x30000u, 0x80080000u, kBootStack - 184 - 112})
            b.m.set_ram_word(a, 0xA5A5A5A5);
        ASSERT_TRUE(b.boot(kProgram)) << std::hex << b.m.cpu.next_pc;
        // The boot flow's own 1..9, with the file-system start-up's 1, 3, 4, 5, 6, 2 inside.
        EXPECT_EQ(b.posts(), (std::vector<uint32_t>{1, 2, 3, 4, 1, 3, 4, 5, 6, 2, 5, 6, 7, 8, 9}));
        const std::string tty = b.m.debug_port_text();
        for (const char* line : {"boot: VesBIOS\n", "config cdrom:\\SYSTEM.CNF;1\n", "BOOT cdrom:\\HELLO.EXE;1\n",
                                 "ARGS go\n", "boot cdrom:\\HELLO.EXE;1\n", "exe pc 80020000 text 80020000 size 28\n",
                                 "start pc 80020000 stack 801ff800\n", "stack base 801ff800 size 0\n"})
            EXPECT_NE(tty.find(line), std::string::npos) << line << "\n" << tty;
        EXPECT_EQ(std::memcmp(b.m.ram() + (kProgram & 0x1FFFFF), returning_program().data(), 40), 0);
        EXPECT_EQ(b.m.cpu.gpr[A0], 1u);
        EXPECT_EQ(b.m.cpu.gpr[A1], 0u);
        EXPECT_EQ(b.m.cpu.gpr[GP], 0x8001F000u);
        EXPECT_EQ(b.m.cpu.gpr[SP], 0x801FF800u);
        EXPECT_EQ(b.m.cpu.cop0[12] & 1, 0u) << "interrupts off at the start";
        EXPECT_EQ(b.m.accesses('w', 0x1F801814, 0x1F801818).size(), 1u);
        // User RAM from 0x10000 up to the boot flow's stack pointer was cleared before the load.
        EXPECT_EQ(b.m.ram_word(0xF000), 0xA5A5A5A5u);
        EXPECT_EQ(b.m.ram_word(0x30000), 0u);
        EXPECT_EQ(b.m.ram_word(0x80080000), 0u);
        EXPECT_NE(b.m.ram_word(kBootStack - 184 - 112), 0u) << "the frame itself is kept";
    }
}

TEST(BiosBoot, FailuresEndInTheBootFailureStop) {
    struct Case {
        const char* what;
        bool has_program;
        uint32_t code;
        const char* message;
    };
    const Case cases[] = {{"no program", false, 906, nullptr}, {"the program returns", true, 908, "program ended\n"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boot b;
        if (c.has_program) {
            b.file("cdrom:\\PSX.EXE;1", Exe{}.file());
            b.m.load_ram_program(kProgram, program_bytes());  // RAM the run may interpret
        }
        ASSERT_TRUE(b.boot(rom_symbol("rom_system_error"))) << std::hex << b.m.cpu.next_pc;
        EXPECT_EQ(b.m.cpu.gpr[A0], 0x42u);
        EXPECT_EQ(b.m.cpu.gpr[A1], c.code);
        EXPECT_EQ(b.posts().back(), 0x0Fu);
        if (c.message) {
            EXPECT_NE(b.m.debug_port_text().find(c.message), std::string::npos);
        }
    }
}

// A long jump into the recovery buffer reports the last checkpoint passed: here the payload's entry
// jumps back with 5, after the first service set-up's checkpoint.
TEST(BiosBoot, LongJumpBackReportsTheLastCheckpoint) {
    Boot b;
    b.file("cdrom:\\PSX.EXE;1", Exe{}.file());
    b.m.redirect[0x00030000] = helper("bb_jump_back");
    ASSERT_TRUE(b.boot(rom_symbol("rom_system_error"))) << std::hex << b.m.cpu.next_pc;
    EXPECT_EQ(b.m.cpu.gpr[A0], 0x42u);
    EXPECT_EQ(b.m.cpu.gpr[A1], 901u);
}

// ---- Loader --------------------------------------------------------------------------------

// The kernel, its vectors and tables in RAM as the boot leaves them, with the test's file routines
// in the B0 table.
struct Loader : Boot {
    Loader() {
        std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
        std::memcpy(m.ram() + 0x200, m.ram() + 0x464C, 0x300);
        m.load_ram_program(0x800000A0, std::vector<uint8_t>(m.rom() + 0x6960, m.rom() + 0x6990));
        m.cpu.gpr[SP] = 0x801FFF00;
    }
    bool call(uint32_t entry, std::vector<std::pair<int, uint32_t>> regs, uint32_t stop = kReturn) {
        return m.call(entry, std::move(regs), stop);
    }
};

TEST(BiosExec, HeaderReads) {
    struct Case {
        const char* what;
        int cut;
        bool exists;
        uint32_t result;
        size_t text_bytes;  // of the 40, when the load reads the text
    };
    // A short text still loads: a header may round its size up past the file's end.
    const Case cases[] = {{"whole sector", 0, true, 1, 40},
                          {"short sector", 45, true, 0, 0},
                          {"missing", 0, false, 0, 0},
                          {"short text", 20, true, 1, 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        for (uint32_t routine : {VB_F_1FC0637C, VB_F_1FC063E4}) {
            Loader l;
            Exe e;
            e.cut = c.cut;
            if (c.exists) l.file("dev:\\A", e.file());
            for (uint32_t a = 0x7000; a < 0x703C; a += 4) l.m.set_ram_word(a, 0xEEEEEEEE);
            l.m.set_ram_bytes(0x7100, "dev:\\A");
            ASSERT_TRUE(l.call(routine, {{A0, 0x7100}, {A1, 0x7000}, {S0, 0x5A5A}}));
            EXPECT_EQ(l.m.cpu.gpr[V0], c.result);
            EXPECT_EQ(l.m.cpu.gpr[S0], 0x5A5Au);
            EXPECT_EQ(l.m.ram_word(0x7000), c.result ? kProgram : 0xEEEEEEEEu) << "record +0";
            EXPECT_EQ(l.m.ram_word(0x7000 + 12), c.result ? 40u : 0xEEEEEEEEu) << "record +12";
            EXPECT_EQ(l.opens(), 1u);
            EXPECT_EQ(l.closes(), c.exists ? 1u : 0u) << "closed when it was opened";
            const bool text_loaded = routine == VB_F_1FC063E4 && c.result;
            const uint8_t* text = l.m.ram() + (kProgram & 0x1FFFFF);
            if (text_loaded) {
                EXPECT_EQ(std::memcmp(text, returning_program().data(), c.text_bytes), 0);
            } else {
                EXPECT_NE(std::memcmp(text, returning_program().data(), 40), 0);
            }
        }
    }
}

TEST(BiosExec, ZeroAreaAndStack) {
    struct Case {
        uint32_t zero_size;
        int words_cleared;
        uint32_t stack, stack_size;
    };
    const Case cases[] = {{5, 2, 0, 0}, {0, 0, 0x801F0000, 0x800}, {4, 1, 0x801F0000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.zero_size);
        Loader l;
        for (uint32_t a = 0x7800; a < 0x7810; a += 4) l.m.set_ram_word(a, 0xDDDDDDDD);
        l.m.load_ram_program(kProgram, program_bytes());
        const uint32_t rec = 0x7000;
        const uint32_t words[] = {kProgram, 0x8001F000, 0, 0, 0, 0, 0x7800, c.zero_size, c.stack, c.stack_size};
        for (uint32_t i = 0; i < 10; ++i) l.m.set_ram_word(rec + 4 * i, words[i]);
        l.m.cpu.gpr[FP] = 0x801FFE00;
        l.m.cpu.gpr[GP] = 0x11110000;
        ASSERT_TRUE(l.call(VB_F_1FC06634, {{A0, rec}, {A1, 0xA1}, {A2, 0xA2}, {S0, 0x5050}}));
        for (int w = 0; w < 4; ++w)
            EXPECT_EQ(l.m.ram_word(0x7800 + 4 * w), w < c.words_cleared ? 0u : 0xDDDDDDDDu) << w;
        EXPECT_EQ(l.m.ram_word(kMarks), 0xA1u) << "the program's a0 is the starter's a1";
        EXPECT_EQ(l.m.ram_word(kMarks + 4), 0xA2u) << "and its a1 the starter's a2";
        const uint32_t sp = c.stack ? c.stack + c.stack_size : 0x801FFF00;
        EXPECT_EQ(l.m.ram_word(kMarks + 8), sp);
        EXPECT_EQ(l.m.ram_word(kMarks + 12), c.stack ? sp : 0x801FFE00u);
        EXPECT_EQ(l.m.ram_word(kMarks + 16), 0x8001F000u);
        // Back from the program: the caller's registers and v0 = 1.
        EXPECT_EQ(l.m.cpu.gpr[V0], 1u);
        EXPECT_EQ(l.m.cpu.gpr[SP], 0x801FFF00u);
        EXPECT_EQ(l.m.cpu.gpr[FP], 0x801FFE00u);
        EXPECT_EQ(l.m.cpu.gpr[GP], 0x11110000u);
        EXPECT_EQ(l.m.cpu.gpr[S0], 0x5050u);
        EXPECT_EQ(l.m.cpu.gpr[RA], kReturn);
    }
}

// Starts a program record with the given zero area and stack, and ends the process with 0 if the
// start comes back.
void start_record(uint32_t zero, uint32_t zero_size, uint32_t stack, uint32_t stack_size) {
    Loader l;
    const uint32_t words[] = {kProgram, 0, 0, 0, 0, 0, zero, zero_size, stack, stack_size};
    for (uint32_t i = 0; i < 10; ++i) l.m.set_ram_word(0x7000 + 4 * i, words[i]);
    l.call(VB_F_1FC06634, {{A0, 0x7000}, {A1, 0}, {A2, 0}});
    std::exit(0);
}

// Record values that overflow the trapping adds stop the run with the overflow report, before the
// program runs.
TEST(BiosExec, OverflowingRecordStopsWithTheOverflowReport) {
    struct Case {
        const char* what;
        uint32_t zero, zero_size, stack, stack_size;
    };
    const Case cases[] = {{"zero area size", 0x7800, 0x80000000, 0, 0}, {"stack", 0, 0, 0x7FFFFFF0, 0x100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EXIT(start_record(c.zero, c.zero_size, c.stack, c.stack_size), testing::ExitedWithCode(1),
                    "OVERFLOW @ PC=0xBFC06[0-9A-F]+");
    }
}

TEST(BiosExec, PrepareAndStartSwitchesTheDisplayOnOnceFirst) {
    Loader l;
    l.m.load_ram_program(kProgram, program_bytes());
    l.m.set_ram_word(0x7000, kProgram);
    ASSERT_TRUE(l.call(VB_F_1FC06C54, {{A0, 0x7000}, {A1, 1}, {A2, 0}}));
    std::vector<std::pair<uint32_t, uint32_t>> seen;
    for (const BusAccess& a : l.m.log)
        if (a.kind == 'w' && (a.phys == 0x1F801814 || a.phys == kMarks)) seen.emplace_back(a.phys, a.value);
    EXPECT_EQ(seen, (std::vector<std::pair<uint32_t, uint32_t>>{{0x1F801814, 0x03000000}, {kMarks, 1}}));
    EXPECT_EQ(l.m.cpu.gpr[V0], 1u);
}

// A program loaded by path runs on the stack the call names; the record's own stack words are kept
// for the default program; after the program returns the default program's load is announced.
TEST(BiosExec, LoadAndStartRunsTheProgramOnTheCallersStack) {
    Loader l;
    l.file("dev:\\A.B;1", Exe{}.file());
    l.m.load_ram_program(kProgram, program_bytes());
    l.m.set_ram_word(0x857C, 0x11);
    l.m.set_ram_word(0x8580, 0x22);
    l.m.set_ram_bytes(0x7100, "dev:\\a.b");
    ASSERT_TRUE(l.call(VB_F_1FC0648C, {{A0, 0x7100}, {A1, 0x801F0000}, {A2, 0x100}}, VB_F_1FC04F64));
    EXPECT_EQ(l.m.cpu.gpr[A0], 0xBFC09A4Cu) << "the first print: the default program next";
    EXPECT_EQ(l.m.ram_word(kMarks), 1u) << "a0 = 1";
    EXPECT_EQ(l.m.ram_word(kMarks + 4), 0u) << "a1 = 0";
    EXPECT_EQ(l.m.ram_word(kMarks + 8), 0x801F0100u) << "sp = base + size";
    EXPECT_EQ(l.m.ram_word(0x8558), 0x11u);
    EXPECT_EQ(l.m.ram_word(0x8554), 0x22u);
    EXPECT_EQ(l.m.cpu.cop0[12] & 0x401, 0x401u) << "interrupts on for the loads";
}

TEST(BiosExec, LoadAndStartNormalisesThePath) {
    struct Case {
        std::string path, opened;  // opened empty: no open at all
    };
    const Case cases[] = {
        {"dev:\\dir\\a.b", "dev:\\DIR\\A.B;1"},
        {"dev:\\DIR\\A.B;1", "dev:\\DIR\\A.B;1"},
        {"Dev:x;2", "Dev:X;2"},
        {"abc", "abc;1"},
        {std::string(33, 'q'), std::string(33, 'q') + ";1"},
        {std::string(34, 'q'), ""},
        {std::string(34, 'q') + ";", std::string(34, 'q') + ";"},
        {std::string(35, 'q') + ";", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        Loader l;
        l.m.set_ram_bytes(0x7100, c.path);
        // The first load fails (no such file): its message is the first print.
        ASSERT_TRUE(l.call(VB_F_1FC0648C, {{A0, 0x7100}, {A1, 0}, {A2, 0}}, VB_F_1FC04F64));
        EXPECT_EQ(l.m.cpu.gpr[A0], 0xBFC09A3Cu);
        EXPECT_EQ(l.opens(), c.opened.empty() ? 0u : 1u);
        if (!c.opened.empty()) {
            EXPECT_EQ(l.text(l.m.ram_word(kCounts + 16)), c.opened);
        }
        EXPECT_EQ(l.m.ram_word(0x801FFF00 - 80 + 76), kReturn) << "the saved ra is intact";
    }
}

}  // namespace
