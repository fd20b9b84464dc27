// The console on the built image: the character writer, reader, line input, getc and putc over a
// test console device in guest RAM (its write handler collects the bytes, its read handler serves
// the test's keys), and the console set-up and file-system start-up with the kernel's device
// installers answered by a stub.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/guest_tty.h"
#include "runtime/core/kernel_bless.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;

constexpr uint32_t kStack = 0x801FFF00, kColumn = 0x64FC, kFds = 0x623C;
constexpr uint32_t kPutchar = VB_F_1FC04D1C, kGetchar = VB_F_1FC04DA0, kGets = VB_F_1FC04DCC,
                   kGetc = VB_F_1FC04CBC, kPutc = VB_F_1FC04CF0, kSetup = VB_F_1FC04B84,
                   kStart = VB_F_1FC04080, kPuts = VB_F_1FC04F1C, kInstall = VB_F_1FC045E0, kOpen = VB_F_1FC046C0,
                   kWrite = VB_F_1FC04974, kRead = VB_F_1FC04840;
// Guest RAM of the test device: output count and bytes, input count and bytes, code, record.
constexpr uint32_t kOutCount = 0x7000, kOut = 0x7010, kInCount = 0x7400, kIn = 0x7410,
                   kCode = 0x80010000, kRecord = 0x7800, kName = 0x7860, kBuffer = 0x7A00;

std::vector<uint8_t> bytes_of(std::initializer_list<uint32_t> words) {
    std::vector<uint8_t> out;
    for (uint32_t w : words)
        for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    return out;
}

struct Console {
    Machine m;
    Console() {
        bios_test::install_kernel(m);
        // +0 write: appends *a1 to the output; +0x20 read: the next input byte into *a1;
        // +0x40 any other handler: v0 = 0.
        m.load_ram_program(kCode, bytes_of({
            0x90A90000, 0x8C080000 | kOutCount, 0, 0xA1090000 | kOut, 0x25080001,
            0xAC080000 | kOutCount, 0x03E00008, 0x24020001,
            0x8C080000 | kInCount, 0, 0x91090000 | kIn, 0x25080001, 0xAC080000 | kInCount,
            0xA0A90000, 0x03E00008, 0x24020001,
            0x03E00008, 0x00001025}));
        m.set_ram_bytes(kName, "con");
        m.set_ram_word(kRecord, kName);
        m.set_ram_word(kRecord + 4, 0x10);
        for (uint32_t s = 16; s < 80; s += 4) m.set_ram_word(kRecord + s, kCode + 0x40);
        m.set_ram_word(kRecord + 36, kCode + 0x20);
        m.set_ram_word(kRecord + 40, kCode);
        for (int n = 0; n < 16; ++n) m.set_ram_word(kFds + 44 * n + 40, n);
        m.set_ram_bytes(kName + 8, "con:");
        EXPECT_EQ(call(kInstall, {{A0, kRecord}}), 1u);
        EXPECT_EQ(call(kOpen, {{A0, kName + 8}, {A1, 1}}), 0u);
        EXPECT_EQ(call(kOpen, {{A0, kName + 8}, {A1, 2}}), 1u);
    }
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << "the call came back";
        return m.cpu.gpr[V0];
    }
    std::string out() const { return std::string(reinterpret_cast<const char*>(m.ram()) + kOut, m.ram_word(kOutCount)); }
    void clear_out() { m.set_ram_word(kOutCount, 0); }
    void keys(const std::string& k) {
        std::memcpy(m.ram() + kIn, k.data(), k.size());
        m.set_ram_word(kInCount, 0);
    }
};

TEST(BiosConsole, CharacterWriterTabsAndLineFeeds) {
    Console c;
    struct Case { uint32_t column; uint32_t ch; std::string out; uint32_t column_after; };
    const Case cases[] = {{0, 9, std::string(8, ' '), 8}, {5, 9, "   ", 8}, {8, 9, std::string(8, ' '), 16},
                          {13, 10, "\r", 0}, {3, 'A', "A", 4}, {3, 0x141, "A", 4}};
    for (const Case& k : cases) {
        c.clear_out();
        c.m.set_ram_word(kColumn, k.column);
        c.call(kPutchar, {{A0, k.ch}});
        EXPECT_EQ(c.out(), k.out) << k.column << " " << k.ch;
        EXPECT_EQ(c.m.ram_word(kColumn), k.column_after) << k.column << " " << k.ch;
    }
}

TEST(BiosConsole, ReadersAndPutc) {
    Console c;
    c.keys("\xE9\xE9");
    EXPECT_EQ(c.call(kGetchar), 0x69u) << "7 bits";
    EXPECT_EQ(c.call(kGetc, {{A0, 0}}), 0xFFFFFFE9u) << "sign-extended";
    EXPECT_EQ(c.call(kGetc, {{A0, 7}}), 0xFFFFFFFFu) << "a closed descriptor";
    c.m.set_ram_word(kColumn, 3);
    c.call(kPutc, {{A0, 0x41}, {A1, 1}});
    EXPECT_EQ(c.out(), "A");
    EXPECT_EQ(c.m.ram_word(kColumn), 3u) << "putc leaves the column";
    // A failed read leaves the reader's stack byte as it was: the reader answers that stale byte.
    c.m.set_ram_word(kFds, 0);
    c.m.ram()[(kStack - 32 + 16) & 0x1FFFFF] = 0xC1;
    EXPECT_EQ(c.call(kGetchar), 0x41u) << "descriptor 0 closed";
}

TEST(BiosConsole, LineInput) {
    struct Case { std::string keys, stored, echo; };
    const Case cases[] = {
        {"ab\bc\r", "ac", "ab\b \bc\r"},
        {"\bx\n", "x", "\ax\r"},
        {"\x7f\r", "\x7f", "\x7f\r"},
        {"a\tb\r", "a b", "a b\r"},
        {"\x16\x01\r", "\x01", "\x01\r"},
        {std::string(126, 'k') + "\r", std::string(125, 'k'), std::string(125, 'k') + "\a\r"},
    };
    for (const Case& k : cases) {
        Console c;
        c.keys(k.keys);
        c.m.set_ram_word(kColumn, 9);
        EXPECT_EQ(c.call(kGets, {{A0, kBuffer}}), kBuffer);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(c.m.ram()) + kBuffer), k.stored) << k.keys;
        EXPECT_EQ(c.out(), k.echo) << k.keys;
        EXPECT_EQ(c.m.ram_word(kColumn), 0u);
    }
}

TEST(BiosConsole, WriteString) {
    Console c;
    const std::pair<std::string, std::string> cases[] = {{"a\tb\n", "a       b\r"}, {"", ""}, {"\xE9", "\xE9"}};
    for (const auto& [text, out] : cases) {
        c.clear_out();
        c.m.set_ram_word(kColumn, 0);
        c.m.set_ram_bytes(kBuffer, text);
        c.call(kPuts, {{A0, kBuffer}});
        EXPECT_EQ(c.out(), out) << text;
    }
    c.clear_out();
    c.call(kPuts, {{A0, 0}});
    EXPECT_EQ(c.out(), "<NULL>");
}

// The kernel's device installers answered by a routine that returns at once.
void stub_installers(Console& c) {
    constexpr uint32_t kStub = 0x80012000;
    c.m.load_ram_program(kStub, bytes_of({0x03E00008, 0x00001025}));
    for (uint32_t n : {0x96u, 0x97u, 0x98u, 0x99u}) c.m.set_ram_word(0x200 + 4 * n, kStub);
}

std::vector<uint32_t> post_codes(const Machine& m) {
    std::vector<uint32_t> v;
    for (const auto& a : m.accesses('w', 0x1F802041, 0x1F802042)) v.push_back(a.value);
    return v;
}

TEST(BiosConsole, SetUpAndStartUp) {
    {
        Console c;
        stub_installers(c);
        c.m.set_ram_word(kColumn, 5);
        EXPECT_EQ(c.call(kSetup, {{A0, 2}}), 1u) << "no console for mode 2";
        EXPECT_EQ(post_codes(c.m), (std::vector<uint32_t>{3, 4}));
        EXPECT_EQ(c.m.ram_word(kColumn), 0u);
    }
    {
        Console c;
        stub_installers(c);
        EXPECT_EQ(c.call(kStart, {{A0, 0}}), 0u);
        EXPECT_EQ(post_codes(c.m), (std::vector<uint32_t>{1, 3, 4, 5, 6, 2}));
        const std::pair<uint32_t, uint32_t> words[] = {{0x140, 0x623C}, {0x144, 0x2C0}, {0x150, 0x5F1C},
                                                       {0x154, 0x623C}, {0x4C6C, 0}, {0x4BF4, 0}};
        for (auto [a, v] : words) EXPECT_EQ(c.m.ram_word(a), v) << std::hex << a;
        for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(c.m.ram_word(kFds + 44 * n + 40), n);
        EXPECT_EQ(c.m.ram_word(kFds), 0u) << "no console device: descriptor 0 stays closed";
        EXPECT_EQ(c.m.ram_word(0x4BF0), 19u) << "no such device";
    }
}

std::string device_name(const Machine& m, uint32_t record) {
    const uint32_t name = m.ram_word(record);
    return (name >> 20) == 0xBFC ? std::string(reinterpret_cast<const char*>(m.rom()) + (name & 0xFFFFF)) : "?";
}

// The start-up with the kernel's own installers: the console of the mode on descriptors 0 and 1,
// then the CD-ROM and the memory-card devices, each record copied from ROM and its init run.
TEST(BiosConsole, StartUpInstallsTheDevices) {
    struct Case {
        uint32_t mode, record, fd_flag;
        std::vector<uint32_t> post;
    };
    const Case cases[] = {{0, 0xBFC0A380, 0, {1, 3, 4, 5, 6, 2}},
                          {1, 0xBFC0A3D0, 0x1000, {1, 3, 4, 5, 0x0C, 0x0C, 6, 2}}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.mode);
        Machine m;
        bios_test::install_kernel(m);
        ASSERT_TRUE(m.call(kStart, {{A0, k.mode}}));
        EXPECT_EQ(post_codes(m), k.post);
        const char* names[] = {"tty", "cdrom", "bu"};
        const uint32_t records[] = {k.record, 0xBFC0A020, 0xBFC09FD0};
        for (int i = 0; i < 3; ++i) {
            const uint32_t slot = 0x5F1C + 80 * i;
            EXPECT_EQ(device_name(m, slot), names[i]) << i;
            EXPECT_EQ(std::memcmp(m.ram() + slot, m.rom() + (records[i] & 0xFFFFF), 80), 0) << i;
        }
        EXPECT_EQ(m.ram_word(0x5F1C + 80 * 3), 0u) << "nothing more";
        EXPECT_EQ(m.ram_word(kFds), 1 | k.fd_flag);
        EXPECT_EQ(m.ram_word(kFds + 44), 2 | k.fd_flag);
        EXPECT_EQ(m.ram_word(kFds + 28), 0x5F1Cu);
        EXPECT_EQ(m.ram_word(kFds + 44 + 28), 0x5F1Cu);
        EXPECT_EQ(m.ram_word(0xB054), k.mode == 1 ? 0x1F802000u : 0u) << "the serial device's init ran";
    }
    EXPECT_EQ(bios_test::symbol("rom_add_console_tty"), VB_F_1FC07DA8) << "A0 0x99, mode 0";
}

// The console of mode 0 prints on the debug port: the console print through the A0 vector, its
// characters through the character writer (tabs expanded, a line feed ended as a carriage
// return), and raw writes to descriptor 1.
TEST(BiosConsole, ConsoleDevicePrintsOnTheDebugPort) {
    Machine m;
    bios_test::install_kernel(m);
    bios_test::start_files(m);
    m.set_ram_bytes(kBuffer, "n=%d\t%s\n");
    m.set_ram_bytes(kBuffer + 0x40, "x");
    m.cpu.gpr[9] = 0x3F;
    ASSERT_TRUE(m.call(0xA0, {{A0, kBuffer}, {A1, 42}, {6, kBuffer + 0x40}}));
    EXPECT_EQ(m.debug_port_text(), "n=42    x\n");
    m.log.clear();
    m.set_ram_bytes(kBuffer, "a\rb\n");
    ASSERT_TRUE(m.call(kWrite, {{A0, 1}, {A1, kBuffer}, {6, 4}}));
    EXPECT_EQ(m.cpu.gpr[V0], 4u);
    EXPECT_EQ(m.debug_port_text(), "a\nb\n") << "a carriage return ends a line";
    m.log.clear();
    ASSERT_TRUE(m.call(kRead, {{A0, 0}, {A1, kBuffer}, {6, 4}}));
    EXPECT_EQ(m.cpu.gpr[V0], 0u) << "no input";
}

// A guest program's printf through the real vectors, after the kernel set-up and the file-system
// start-up: its line reaches the host's "tty: " lines, with the compiled kernel and with the
// kernel interpreted from RAM.
TEST(BiosConsole, GuestPrintfReachesTheTtyLines) {
    for (const char* bless : {"1", "0"}) {
        SCOPED_TRACE(bless);
        set_switch("PSX_KERNEL_BLESS", bless);
        psx_kernel_bless_reset_for_boot();
        Machine m;
        bios_test::install_kernel(m);
        dirty_ram_mark_executable_range(0x500, 0x46A0);
        bios_test::start_files(m);
        m.load_ram_program(0x80010000, read_bytes(BIOS_PRINTF_BIN));
        psx_guest_tty_reset();
        testing::internal::CaptureStderr();
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, 0x80010000, kReturn);
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err, "tty: guest printf: 42 word 1f        -7\n") << "the tab at column 24 pads 8";
        EXPECT_EQ(m.cpu.gpr[V0], 28u) << "printf answers the characters it formatted";
    }
    set_switch("PSX_KERNEL_BLESS", nullptr);
    psx_kernel_bless_reset_for_boot();
}

}  // namespace
