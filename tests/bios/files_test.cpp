// The file layer on the built image: the device and descriptor tables, the path parser and the
// file operations, driven through the runtime's dispatcher on a machine with the kernel, its
// vectors and the A0 table in RAM, and a test device in guest RAM whose handlers record their
// calls and answer what the test asks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "runtime/core/dispatcher.h"
#include "tests/bios/bios_fixture.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

// MIPS register numbers, used as indexes into cpu.gpr: v0 carries an answer and a0 to a3 the
// arguments.
enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, A3 = 7, S0 = 16, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;

// The stack pointer set before a call; call() expects the same value afterwards.
constexpr uint32_t kStack = 0x801FFF00;
// Guest addresses of the last error number, the pointer to the search record and the two tables. A
// device record takes 80 bytes and a descriptor 44, so the ten device records (0x5F1C + 10 * 80 =
// 0x623C) end exactly where the descriptors begin.
constexpr uint32_t kError = 0x4BF0, kSearch = 0x4BF4, kDevices = 0x5F1C, kFds = 0x623C;
constexpr uint32_t kFdAddress = VB_F_1FC04304, kAllocate = VB_F_1FC04374, kParse = VB_F_1FC043D0,
                   kFind = VB_F_1FC041D0, kInstall = VB_F_1FC045E0, kRemove = VB_F_1FC04270,
                   kOpen = VB_F_1FC046C0, kClose = VB_F_1FC04AA8, kRead = VB_F_1FC04840,
                   kWrite = VB_F_1FC04974, kSeek = VB_F_1FC04790, kControl = VB_F_1FC04C0C,
                   kFlag = VB_F_1FC0459C, kFirst = VB_F_1FC03F00, kNext = VB_F_1FC03FB0,
                   kCommand = VB_F_1FC03FD4, kRename = VB_F_1FC04FA4, kDelete = VB_F_1FC050DC,
                   kClearError = VB_F_1FC05B94, kLongJump = VB_F_1FC04330;

// Device record handler slots.
enum Slot { kInit = 16, kOpenH = 20, kBlock = 24, kCloseH = 28, kControlH = 32, kReadH = 36,
            kWriteH = 40, kDeleteH = 44, kFirstH = 52, kNextH = 56, kCommandH = 60, kRenameH = 68, kRemoveH = 72 };
// The log and the answers lie below 0x8000 because the handlers reach them from register zero with
// a sign-extended 16-bit offset. The log takes 16 bytes per slot and ends at 0x7140, short of the
// answers at 0x7400.
constexpr uint32_t kHandlers = 0x80010000, kLog = 0x7000, kAnswers = 0x7400, kTemplate = 0x7800,
                   kTexts = 0x7900, kHandlerError = 0x55;

// Encodes a MIPS immediate instruction. The mask keeps a negative or wide immediate out of the
// register fields. For example, op 0x09 (addiu) with rs 0, rt 9 and 0x55 gives 0x24090055.
uint32_t i_type(uint32_t op, int rs, int rt, uint32_t imm) {
    return op << 26 | uint32_t(rs) << 21 | uint32_t(rt) << 16 | (imm & 0xFFFF);
}

// Each handler slot s gets a routine (loads keep their delay slot) that counts its calls, logs a0..a2 at kLog + 4 * s, sets the
// descriptor's error number (a0 + 24) to kHandlerError (the init and removal handlers get no
// descriptor) and answers the word at kAnswers + s.
std::vector<uint8_t> handler_code() {
    std::vector<uint8_t> out;
    // Offsets 0 to 12 of a device record hold no handlers, but they get a routine too, so that the
    // one for slot s starts at 16 * s without a special case.
    for (uint32_t s = 0; s < 80; s += 4) {
        const uint32_t log = kLog + 4 * s, t0 = 8, t1 = 9;
        // The removal handler gets the device name's address in a0, so the error store at a0 + 24
        // would overwrite other guest memory. These two slots get a nop in its place.
        const bool descriptor = s != kInit && s != kRemoveH;
        // Sixteen words make each routine 64 bytes long, the stride install() relies on. The load
        // of v0 may stand right before the jump, since jr reads only ra and the nop after it fills
        // the branch delay slot.
        const uint32_t words[16] = {
            i_type(0x23, 0, t0, log + 12), 0, i_type(0x09, t0, t0, 1), i_type(0x2B, 0, t0, log + 12),
            i_type(0x2B, 0, A0, log),      i_type(0x2B, 0, A1, log + 4), i_type(0x2B, 0, A2, log + 8),
            i_type(0x09, 0, t1, kHandlerError), descriptor ? i_type(0x2B, A0, t1, 24) : 0,
            i_type(0x23, 0, V0, kAnswers + s), 0x03E00008, 0, 0, 0, 0, 0};
        // Guest memory is little-endian, so the low byte of each word goes first.
        for (uint32_t w : words)
            for (int b = 0; b < 4; ++b) out.push_back(uint8_t(w >> (8 * b)));
    }
    return out;
}

// One machine per object, with the test device's log, answers and texts in its RAM. Logs and the
// error word keep their values between calls, so a test compares counts with an earlier reading or
// clears the error word itself.
struct Files {
    Machine m;
    // The kernel goes in first, because the words set afterwards replace or complete what it put
    // in RAM.
    Files() {
        bios_test::install_kernel(m);
        // The file layer's reports print on the console; here its character output (B0 function
        // 0x3D) goes straight to the debug port, so that the tables stay the test's own.
        m.set_ram_word(0x49CC + 4 * 0x3D, VB_F_1FC08360);
        m.load_ram_program(kHandlers, handler_code());
        // Word 40 of a descriptor record is its own number, 0 to 15.
        for (int n = 0; n < 16; ++n) m.set_ram_word(kFds + 44 * n + 40, n);
    }
    // Runs one guest routine and answers v0. The ra and sp set here override any given in `regs`,
    // and registers not named keep what the previous call left in them.
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << "the call came back";
        return m.cpu.gpr[V0];
    }
    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void set(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
    // The fourth word of a slot's 16-byte log entry is its count of calls; s is a multiple of 4,
    // so 4 * s steps by 16.
    uint32_t calls(Slot s) const { return word(kLog + 4 * s + 12); }
    // Only the latest call's arguments are kept, and n goes from 0 to 2: a 3 would read the call
    // count.
    uint32_t arg(Slot s, int n) const { return word(kLog + 4 * s + 4 * n); }
    void answer(Slot s, uint32_t v) { set(kAnswers + s, v); }
    // Puts a text into guest RAM and answers its address. The size is rounded up so that at least
    // one byte remains for the ending NUL: 3 characters take 4 bytes, 4 characters take 8. Space
    // is not reused, so two equal texts get different addresses.
    uint32_t text(const std::string& t) {
        const uint32_t at = next_text_;
        m.set_ram_bytes(at, t);
        next_text_ += (uint32_t(t.size()) + 4) & ~3u;
        return at;
    }
    // Installs a test device; returns the install routine's answer.
    uint32_t install(const std::string& name, uint32_t flags = 0, uint32_t block = 0,
                     const std::string& description = "test device") {
        std::memset(m.ram() + kTemplate, 0, 80);
        set(kTemplate, text(name));
        set(kTemplate + 4, flags);
        set(kTemplate + 8, block);
        set(kTemplate + 12, text(description));
        // Points each handler slot at its own routine: slot 20 (open) gets 0x80010000 + 16 * 20 =
        // 0x80010140.
        for (uint32_t s = 16; s < 80; s += 4) set(kTemplate + s, kHandlers + 16 * s);
        return call(kInstall, {{A0, kTemplate}});
    }
    // Answers the descriptor number, or 0xFFFFFFFF when the open fails.
    uint32_t open(const std::string& path, uint32_t flags = 3) { return call(kOpen, {{A0, text(path)}, {A1, flags}}); }
    // Record address worked out by the test itself, without a range check, so that it does not
    // depend on the routine under test.
    uint32_t fd(uint32_t n) const { return kFds + 44 * n; }

private:
    uint32_t next_text_ = kTexts;
};

// Number 15 is the last record, at 0x623C + 15 * 44 = 0x64D0. Both 16 and -1 must give 0, so the
// range check has to hold for negative numbers too.
TEST(BiosFiles, DescriptorAddresses) {
    Files f;
    const std::pair<uint32_t, uint32_t> cases[] = {{0, 0x623C}, {1, 0x6268}, {15, 0x64D0}, {16, 0}, {0xFFFFFFFF, 0}};
    for (auto [n, want] : cases) EXPECT_EQ(f.call(kFdAddress, {{A0, n}}), want) << n;
}

// Two devices may share a name. Lookup takes the first record that matches, so removing that one
// uncovers the second.
TEST(BiosFiles, InstallLookupAndRemove) {
    Files f;
    EXPECT_EQ(f.install("dup", 0, 0, "first"), 1u);
    EXPECT_EQ(f.calls(kInit), 1u) << "install runs the init handler";
    EXPECT_EQ(f.install("dup", 0, 0, "second"), 1u);
    EXPECT_EQ(f.call(kFind, {{A0, f.text("dup")}}), kDevices) << "the first of two names wins";
    // Looks into the second record, 80 bytes on, at its init slot: it must hold the handler
    // address from the template.
    EXPECT_EQ(f.word(kDevices + 80 + 16), kHandlers + 16 * 16) << "the record was copied";

    EXPECT_EQ(f.call(kFind, {{A0, f.text("none")}}), 0u);
    EXPECT_NE(f.m.debug_port_text().find("none: no such device"), std::string::npos) << f.m.debug_port_text();
    EXPECT_NE(f.m.debug_port_text().find("dup\tsecond"), std::string::npos) << "the device list follows";

    const uint32_t name = f.text("dup");
    EXPECT_EQ(f.call(kRemove, {{A0, name}}), 1u);
    EXPECT_EQ(f.calls(kRemoveH), 1u);
    EXPECT_EQ(f.arg(kRemoveH, 0), name);
    // A zero name word marks a device record as free.
    EXPECT_EQ(f.word(kDevices), 0u) << "the first record is freed";
    EXPECT_EQ(f.call(kFind, {{A0, f.text("dup")}}), kDevices + 80);
    EXPECT_EQ(f.call(kRemove, {{A0, f.text("gone")}}), 0u);
    EXPECT_EQ(f.calls(kRemoveH), 1u) << "no handler for a name not installed";

    // One "dup" is left, so nine more devices fill the ten records, the freed first one included.
    for (int i = 0; i < 9; ++i) EXPECT_EQ(f.install("fill"), 1u) << i;
    EXPECT_EQ(f.install("over"), 0u) << "the table is full";
    // Two installs of "dup" and nine of "fill" make 11; the refused one must not run its init
    // handler.
    EXPECT_EQ(f.calls(kInit), 11u);
}

// The parser splits a path into device, unit and rest. It answers the address of the rest and
// stores the other two through a1 and a2.
TEST(BiosFiles, PathParser) {
    Files f;
    f.install("xx");
    f.install("xx1");
    const std::string longest(31, 'y');  // the longest name the 32-byte buffer holds
    f.install(longest);
    constexpr uint32_t kDev = 0x7E00, kUnit = 0x7E04;
    struct Case { std::string path; uint32_t device; uint32_t unit; int rest; };  // rest: offset, -1 = failure
    // With a colon, the name ends at its first digit and what follows is the unit in hexadecimal:
    // "xx1:" is device "xx", unit 1, although "xx1" is installed. Without a colon the whole text
    // is the name, so "xx1" finds the second device with unit 0. In "xx1a2:" the letter takes up a
    // digit's place but counts as 0, which gives 0x102. A name of 32 characters fails, and "yy:"
    // must not match the long name that merely begins with it.
    const Case cases[] = {
        {longest + ":r", kDevices + 160, 0, 32},
        {longest + "y:r", 0, 0, -1},
        {"  xx1:abc", kDevices, 1, 6},
        {"xx1", kDevices + 80, 0, 3},
        {"xx1a2:", kDevices, 0x102, 6},
        {"xx10:z", kDevices, 0x10, 5},
        {"yy:", 0, 0, -1},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx:", 0, 0, -1},
        {"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0, 0, -1},
    };
    for (const Case& c : cases) {
        // Marker values show that both results are written on failure as well: the failing cases
        // expect 0, not 0xDEAD.
        f.set(kDev, 0xDEAD);
        f.set(kUnit, 0xDEAD);
        const uint32_t path = f.text(c.path);
        // A too long name must not run over its buffer into the saved registers on the stack; the
        // marker in s0 would show it.
        f.m.cpu.gpr[S0] = 0x5A5A5A5A;
        const uint32_t v = f.call(kParse, {{A0, path}, {A1, kDev}, {A2, kUnit}});
        EXPECT_EQ(v, c.rest < 0 ? 0xFFFFFFFFu : path + c.rest) << c.path;
        EXPECT_EQ(f.word(kDev), c.device) << c.path;
        EXPECT_EQ(f.word(kUnit), c.unit) << c.path;
        // The calling convention lets a routine change a1 and a2, but this one keeps them.
        EXPECT_EQ(f.m.cpu.gpr[A1], kDev) << c.path;
        EXPECT_EQ(f.m.cpu.gpr[A2], kUnit) << c.path;
        EXPECT_EQ(f.m.cpu.gpr[S0], 0x5A5A5A5Au) << c.path << ": the saved registers survive";
    }
}

TEST(BiosFiles, OpenAndCloseErrors) {
    Files f;
    f.install("tst");
    EXPECT_EQ(f.open("nope:x"), 0xFFFFFFFFu);
    // 19 is the error for a device that is not installed; the descriptor must stay free.
    EXPECT_EQ(f.word(kError), 19u);
    EXPECT_EQ(f.word(f.fd(0)), 0u);

    const uint32_t rest = f.text("tst2:file");
    // The answer is the number of the first free descriptor, and the handler gets the descriptor,
    // the path after the colon (5 characters on) and the flags.
    EXPECT_EQ(f.call(kOpen, {{A0, rest}, {A1, 0x1003}}), 0u);
    EXPECT_EQ(f.arg(kOpenH, 0), f.fd(0));
    EXPECT_EQ(f.arg(kOpenH, 1), rest + 5);
    EXPECT_EQ(f.arg(kOpenH, 2), 0x1003u);
    // The record keeps the flags at +0, the unit at +4 and the device record's address at +28.
    EXPECT_EQ(f.word(f.fd(0)), 0x1003u);
    EXPECT_EQ(f.word(f.fd(0) + 4), 2u);
    EXPECT_EQ(f.word(f.fd(0) + 28), kDevices);

    // A nonzero answer from the open handler means failure; the error number the handler left in
    // the descriptor then becomes the last error.
    f.answer(kOpenH, 1);
    EXPECT_EQ(f.open("tst:a"), 0xFFFFFFFFu);
    EXPECT_EQ(f.word(kError), kHandlerError);
    EXPECT_EQ(f.word(f.fd(1)), 0u) << "a failed open leaves the record free";
    f.answer(kOpenH, 0);

    f.answer(kCloseH, 1);
    EXPECT_EQ(f.call(kClose, {{A0, 0}}), 0xFFFFFFFFu);
    EXPECT_EQ(f.word(kError), kHandlerError);
    EXPECT_EQ(f.word(f.fd(0)), 0u) << "close frees on a failed handler";
    EXPECT_EQ(f.open("tst:a"), 0u) << "and the number opens again";
    f.answer(kCloseH, 0);
    EXPECT_EQ(f.call(kClose, {{A0, 0}}), 0u);

    // The flags word doubles as the in-use mark, so a descriptor opened with flags 0 is refused as
    // bad (error 9) by the read.
    EXPECT_EQ(f.open("tst:a", 0), 0u) << "flags 0 open";
    EXPECT_EQ(f.call(kRead, {{A0, 0}, {A1, 0x7C00}, {A2, 4}}), 0xFFFFFFFFu) << "but the record looks free";
    EXPECT_EQ(f.word(kError), 9u);
}

TEST(BiosFiles, BadDescriptorsTouchNoHandler) {
    Files f;
    f.install("tst");
    f.open("tst:a");
    // Closed again, so that number 0 is in range but free, while 16 and -1 lie outside the table.
    f.call(kClose, {{A0, 0}});
    const uint32_t before = f.calls(kCloseH) + f.calls(kBlock) + f.calls(kControlH);
    struct Case { uint32_t entry; uint32_t want; const char* name; };
    const Case routines[] = {{kClose, 0xFFFFFFFF, "close"}, {kRead, 0xFFFFFFFF, "read"},
                             {kWrite, 0xFFFFFFFF, "write"}, {kSeek, 0xFFFFFFFF, "seek"},
                             {kControl, 0xFFFFFFFF, "control"}};
    for (const Case& c : routines)
        for (uint32_t n : {0u, 16u, 0xFFFFFFFFu}) {
            // Cleared each time, so that the 9 must come from this very call.
            f.set(kError, 0);
            EXPECT_EQ(f.call(c.entry, {{A0, n}, {A1, 0x7C00}, {A2, 1}}), c.want) << c.name << " " << n;
            EXPECT_EQ(f.word(kError), 9u) << c.name << " " << n;
        }
    EXPECT_EQ(f.calls(kCloseH) + f.calls(kBlock) + f.calls(kControlH), before);
}

// Flag 0x4 with a block size of 128 sends reads and writes through the one block handler, whose
// second argument is 1 for a read and 2 for a write. The descriptor holds the buffer at +8, the
// count in blocks at +12 and the position at +16.
TEST(BiosFiles, BlockTransfers) {
    Files f;
    f.install("blk", 0x4, 128);
    ASSERT_EQ(f.open("blk:a"), 0u);
    f.answer(kBlock, 7);
    EXPECT_EQ(f.call(kWrite, {{A0, 0}, {A1, 0x7C00}, {A2, 100}}), 7u);
    EXPECT_EQ(f.arg(kBlock, 1), 2u) << "write";
    EXPECT_EQ(f.word(f.fd(0) + 12), 0u) << "100 bytes are no whole block";
    EXPECT_EQ(f.word(f.fd(0) + 8), 0x7C00u);
    // The position moves by what the handler answers, 7 here, and not by the 100 bytes asked for.
    EXPECT_EQ(f.word(f.fd(0) + 16), 7u);

    // 64 is not a multiple of the 128-byte block. The read answers -1 and prints a report, but
    // leaves the last error as it was, which the marker 0x77 shows.
    f.set(f.fd(0) + 16, 64);
    f.set(kError, 0x77);
    const uint32_t calls = f.calls(kBlock);
    EXPECT_EQ(f.call(kRead, {{A0, 0}, {A1, 0x7C00}, {A2, 256}}), 0xFFFFFFFFu);
    EXPECT_EQ(f.calls(kBlock), calls) << "an unaligned position reaches no handler";
    EXPECT_EQ(f.word(kError), 0x77u);
    EXPECT_NE(f.m.debug_port_text().find("unaligned"), std::string::npos);

    f.set(f.fd(0) + 16, 128);
    // Each round goes on from the position the last one left: 128 + 0 stays 128, 128 + 256 gives
    // 384, and a failed read leaves 384 and takes over the handler's error.
    const std::pair<uint32_t, uint32_t> answers[] = {{0, 128}, {256, 384}, {0xFFFFFFFF, 384}};
    for (auto [a, position] : answers) {
        f.answer(kBlock, a);
        f.set(kError, 0);
        EXPECT_EQ(f.call(kRead, {{A0, 0}, {A1, 0x7C00}, {A2, 256}}), a);
        EXPECT_EQ(f.arg(kBlock, 1), 1u) << "read";
        // 256 bytes divided by 128 make 2 blocks.
        EXPECT_EQ(f.word(f.fd(0) + 12), 2u) << "whole blocks";
        EXPECT_EQ(f.word(f.fd(0) + 16), position) << a;
        EXPECT_EQ(f.word(kError), a == 0xFFFFFFFF ? kHandlerError : 0u) << a;
    }
}

// Flag 0x10 passes the descriptor, buffer and byte count straight to the device's own read and
// write handlers, and the position stays 0 even after 5 bytes are written.
TEST(BiosFiles, DirectTransfersKeepThePosition) {
    Files f;
    f.install("tty", 0x10 | 0x2);
    ASSERT_EQ(f.open("tty:"), 0u);
    f.answer(kWriteH, 5);
    EXPECT_EQ(f.call(kWrite, {{A0, 0}, {A1, 0x7C00}, {A2, 5}}), 5u);
    EXPECT_EQ(f.arg(kWriteH, 0), f.fd(0));
    EXPECT_EQ(f.arg(kWriteH, 1), 0x7C00u);
    EXPECT_EQ(f.arg(kWriteH, 2), 5u);
    // A negative answer other than -1 is handed on unchanged, and the handler's error is still
    // taken over.
    f.answer(kReadH, 0xFFFFFFFE);
    EXPECT_EQ(f.call(kRead, {{A0, 0}, {A1, 0x7C00}, {A2, 5}}), 0xFFFFFFFEu);
    EXPECT_EQ(f.word(kError), kHandlerError);
    EXPECT_EQ(f.word(f.fd(0) + 16), 0u);
    EXPECT_EQ(f.calls(kBlock), 0u);
    EXPECT_EQ(f.call(kFlag, {{A0, 0}}), 1u) << "device flag 0x2";
    EXPECT_EQ(f.call(kFlag, {{A0, 16}}), 0u);
    // Descriptor 5 has 0 as its device address, and a device's flags stand at +4 of its record, so
    // the test sets and clears bit 0x2 at guest address 4.
    f.set(4, 0x2);
    EXPECT_EQ(f.call(kFlag, {{A0, 5}}), 1u) << "a never-opened record asks the device at 0: guest word 4";
    f.set(4, 0);
    EXPECT_EQ(f.call(kFlag, {{A0, 5}}), 0u);
}

TEST(BiosFiles, SeekOrigins) {
    Files f;
    f.install("tst");
    ASSERT_EQ(f.open("tst:"), 0u);
    struct Case { uint32_t offset, origin, want, position; };
    // The cases share one descriptor, so their order matters. Origin 0 sets the position to 100,
    // origin 1 adds 5 and then -5 (0xFFFFFFFB), origin 2 changes nothing and answers the position,
    // and origin 3 fails with error 22.
    const Case cases[] = {{100, 0, 100, 100}, {5, 1, 105, 105}, {0xFFFFFFFB, 1, 100, 100},
                          {7, 2, 100, 100}, {7, 3, 0xFFFFFFFF, 100}};
    for (const Case& c : cases) {
        f.set(kError, 0);
        EXPECT_EQ(f.call(kSeek, {{A0, 0}, {A1, c.offset}, {A2, c.origin}}), c.want) << c.origin;
        EXPECT_EQ(f.word(f.fd(0) + 16), c.position) << c.origin;
        EXPECT_EQ(f.word(kError), c.origin == 3 ? 22u : 0u) << c.origin;
    }
    // The error number is kept in the descriptor as well as in the global word.
    EXPECT_EQ(f.word(f.fd(0) + 24), 22u);
}

TEST(BiosFiles, ControlAndTheFlushPass) {
    Files f;
    f.install("tst");
    ASSERT_EQ(f.open("tst:", 0x3), 0u);
    // Command 0x6601 sets flag 0x4 for a nonzero argument (3 becomes 7) and clears it for 0,
    // without asking the device.
    EXPECT_EQ(f.call(kControl, {{A0, 0}, {A1, 0x6601}, {A2, 5}}), 1u);
    EXPECT_EQ(f.word(f.fd(0)), 0x7u);
    EXPECT_EQ(f.call(kControl, {{A0, 0}, {A1, 0x6601}, {A2, 0}}), 1u);
    EXPECT_EQ(f.word(f.fd(0)), 0x3u);
    EXPECT_EQ(f.calls(kControlH), 0u) << "0x6601 is the layer's own";

    // The handler's answer is reduced to success or failure: 0 and 3 both give 1, and -1 gives 0
    // with the handler's error.
    const std::pair<uint32_t, uint32_t> answers[] = {{0, 1}, {3, 1}, {0xFFFFFFFF, 0}};
    for (auto [a, want] : answers) {
        f.answer(kControlH, a);
        f.set(kError, 0);
        EXPECT_EQ(f.call(kControl, {{A0, 0}, {A1, 0x1234}, {A2, 9}}), want) << a;
        EXPECT_EQ(f.arg(kControlH, 1), 0x1234u);
        EXPECT_EQ(f.arg(kControlH, 2), 9u);
        EXPECT_EQ(f.word(kError), want ? 0u : kHandlerError) << a;
    }

    ASSERT_EQ(f.open("tst:", 0x1003), 1u);
    f.answer(kControlH, 0);
    const uint32_t before = f.calls(kControlH);
    // A read on descriptor 0 sends command 0x6602 to descriptor 1, the one opened with 0x1000 in
    // its flags. The count rises by just one, so descriptor 0 itself is not asked.
    f.call(kRead, {{A0, 0}, {A1, 0x7C00}, {A2, 1}});
    EXPECT_EQ(f.calls(kControlH), before + 1) << "the flush pass asks descriptor 1";
    EXPECT_EQ(f.arg(kControlH, 0), f.fd(1));
    EXPECT_EQ(f.arg(kControlH, 1), 0x6602u);
}

TEST(BiosFiles, DirectorySearchAndDeviceCommand) {
    Files f;
    f.install("tst");
    // The next-entry routine depends on the record a first search leaves behind; without one it
    // fails with error 9 and runs no handler.
    EXPECT_EQ(f.call(kNext, {{A0, 0x7C00}}), 0u) << "no search begun";
    EXPECT_EQ(f.word(kError), 9u);
    EXPECT_EQ(f.calls(kNextH), 0u);

    f.set(kError, 0);
    EXPECT_EQ(f.call(kFirst, {{A0, f.text("nope:*")}, {A1, 0x7C00}}), 0u);
    EXPECT_EQ(f.word(kError), 19u);
    // The search record is taken before the device is looked up, so it stays set even when the
    // device is unknown.
    const uint32_t search = f.word(kSearch);
    EXPECT_EQ(search, f.fd(0));

    f.answer(kFirstH, 0x7C00);
    const uint32_t pattern = f.text("tst1:a*");
    EXPECT_EQ(f.call(kFirst, {{A0, pattern}, {A1, 0x7C00}}), 0x7C00u);
    EXPECT_EQ(f.arg(kFirstH, 0), search);
    EXPECT_EQ(f.arg(kFirstH, 1), pattern + 5);
    EXPECT_EQ(f.arg(kFirstH, 2), 0x7C00u);
    EXPECT_EQ(f.word(search + 4), 1u);
    f.answer(kNextH, 0x7C00);
    EXPECT_EQ(f.call(kNext, {{A0, 0x7C00}}), 0x7C00u);
    EXPECT_EQ(f.arg(kNextH, 0), search);
    EXPECT_EQ(f.arg(kNextH, 1), 0x7C00u);

    // The command handler answers 0 for success, and the caller gets the opposite, 1.
    const std::pair<uint32_t, uint32_t> answers[] = {{0, 1}, {1, 0}};
    for (auto [a, want] : answers) {
        f.answer(kCommandH, a);
        EXPECT_EQ(f.call(kCommand, {{A0, f.text("tst3:")}}), want) << a;
        // The descriptor's address comes from the handler's own log, since the routine picks a
        // free record itself. Its unit can still be read after the release, which clears the flags
        // word.
        EXPECT_EQ(f.word(f.arg(kCommandH, 0) + 4), 3u);
        EXPECT_EQ(f.word(f.arg(kCommandH, 0)), 0u) << "the record is left free";
    }
    EXPECT_EQ(f.word(kError), kHandlerError);
    EXPECT_EQ(f.call(kCommand, {{A0, f.text("nope:")}}), 0u);
    EXPECT_EQ(f.word(kError), 19u);
}

TEST(BiosFiles, NoFreeDescriptorIsFatal) {
    Files f;
    f.install("tst");
    for (uint32_t n = 0; n < 16; ++n) ASSERT_EQ(f.open("tst:"), n);
    // The stop's long jump resumes the boot recovery buffer: here, the test's return address.
    f.set(0xAE5C, kReturn);
    // The buffer's second word becomes sp; with any other value the stack check in call() would
    // fail.
    f.set(0xAE5C + 4, kStack);
    EXPECT_EQ(f.call(kAllocate), 1u) << "the long jump's value";
    EXPECT_NE(f.m.debug_port_text().find("out of descriptors."), std::string::npos)
        << f.m.debug_port_text();
}

// Should the allocator's fatal stop come back (here A0 function 0xB2 answered by a plain return),
// every routine that needs a free record fails with 24 and runs no handler; a rename that finds
// only one free record releases it again.
TEST(BiosFiles, NoFreeDescriptorGivesError24) {
    Files f;
    f.install("tst");
    constexpr uint32_t kStub = 0x80012000;
    f.m.load_ram_program(kStub, {0x08, 0x00, 0xE0, 0x03, 0, 0, 0, 0});  // jr ra; nop
    // The A0 table starts at 0x200 with 4 bytes per function, so the entry for 0xB2 is at 0x4C8.
    f.set(0x200 + 4 * 0xB2, kStub);
    const uint32_t path = f.text("tst1:a"), other = f.text("tst1:b");
    for (uint32_t n = 0; n < 16; ++n) ASSERT_EQ(f.call(kOpen, {{A0, path}, {A1, 3}}), n);
    // The sum over all five handlers shows with one comparison that none of the failing routines
    // reached the device.
    const auto handler_calls = [&] {
        return f.calls(kOpenH) + f.calls(kFirstH) + f.calls(kCommandH) + f.calls(kRenameH) + f.calls(kDeleteH);
    };
    const uint32_t before = handler_calls();
    struct Case { const char* name; uint32_t entry; Regs regs; uint32_t want; };
    const Case cases[] = {
        {"open", kOpen, {{A0, path}, {A1, 3}}, 0xFFFFFFFF},
        {"search first", kFirst, {{A0, path}, {A1, 0x7C00}}, 0},
        {"device command", kCommand, {{A0, path}}, 0},
        {"rename", kRename, {{A0, path}, {A1, other}}, 0},
        {"delete", kDelete, {{A0, path}}, 0},
    };
    for (const Case& c : cases) {
        f.set(kError, 0);
        EXPECT_EQ(f.call(c.entry, c.regs), c.want) << c.name;
        EXPECT_EQ(f.word(kError), 24u) << c.name;
    }
    EXPECT_EQ(handler_calls(), before);
    EXPECT_EQ(f.word(kSearch), 0u) << "no search record was taken";
    EXPECT_NE(f.m.debug_port_text().find("out of descriptors."), std::string::npos);

    // A close answers the number it closed. With only record 9 free, the rename gets its first
    // descriptor but not the second it needs.
    ASSERT_EQ(f.call(kClose, {{A0, 9}}), 9u);
    f.set(kError, 0);
    EXPECT_EQ(f.call(kRename, {{A0, path}, {A1, other}}), 0u);
    EXPECT_EQ(f.word(kError), 24u);
    EXPECT_EQ(f.word(f.fd(9)), 0u) << "the first record is released";
    EXPECT_EQ(f.calls(kRenameH), 0u);
}

// The long jump resumes the boot recovery buffer (ra, sp, fp, s0..s7, gp) with its value, 0 too.
TEST(BiosFiles, LongJumpPassesItsValue) {
    for (uint32_t value : {0u, 5u}) {
        Files f;
        // Every word gets its own value, so a register loaded from the wrong place shows: fp is
        // word 2, s0 to s7 are words 3 to 10, and gp is word 11. The first two words are then
        // replaced so that the jump lands back in the test.
        for (uint32_t i = 0; i < 12; ++i) f.set(0xAE5C + 4 * i, 0x100 + i);
        f.set(0xAE5C, kReturn);
        f.set(0xAE5C + 4, kStack);
        // Unlike the C library's longjmp, which turns 0 into 1, this one hands 0 on as it is.
        EXPECT_EQ(f.call(kLongJump, {{A0, value}}), value);
        EXPECT_EQ(f.m.cpu.gpr[30], 0x102u) << "fp";
        EXPECT_EQ(f.m.cpu.gpr[S0], 0x103u);
        EXPECT_EQ(f.m.cpu.gpr[23], 0x10Au) << "s7";
        EXPECT_EQ(f.m.cpu.gpr[28], 0x10Bu) << "gp";
    }
}

TEST(BiosFiles, RenameByName) {
    struct Case { const char* from; const char* to; uint32_t answer; uint32_t want, error; bool called; };
    // Error 18 means the two units differ, and that check comes before the second device is looked
    // up: "none1:b" gives 18 because unit 1 differs from 0, while "none:b" has the same unit and
    // gives 19.
    const Case cases[] = {
        {"tst1:a", "tst1:b", 0, 1, 0, true},
        {"tst1:a", "tst1:b", 2, 0, kHandlerError, true},
        {"tst0:a", "tst1:b", 0, 0, 18, false},
        {"tst0:a", "none1:b", 0, 0, 18, false},
        {"tst0:a", "none:b", 0, 0, 19, false},
        {"none:a", "tst:b", 0, 0, 19, false},
    };
    for (const Case& c : cases) {
        // A new machine for each case, so that the counts start at zero and the first two
        // descriptors are free.
        Files f;
        f.install("tst");
        f.answer(kRenameH, c.answer);
        const uint32_t from = f.text(c.from), to = f.text(c.to);
        EXPECT_EQ(f.call(kRename, {{A0, from}, {A1, to}}), c.want) << c.from << " " << c.to;
        EXPECT_EQ(f.word(kError), c.error) << c.from << " " << c.to;
        EXPECT_EQ(f.calls(kRenameH), c.called ? 1u : 0u) << c.from << " " << c.to;
        for (uint32_t n = 0; n < 16; ++n) EXPECT_EQ(f.word(f.fd(n)), 0u) << "no descriptor stays in use";
        // The log holds arguments only if the handler ran.
        if (!c.called) continue;
        EXPECT_EQ(f.arg(kRenameH, 0), f.fd(0));
        EXPECT_EQ(f.arg(kRenameH, 1), from + 5);
        EXPECT_EQ(f.arg(kRenameH, 2), f.fd(1)) << "two descriptors";
        EXPECT_EQ(f.word(f.fd(1) + 4), 1u);
        EXPECT_EQ(f.word(f.fd(1) + 28), kDevices);
    }
}

TEST(BiosFiles, DeleteByNameAndErrorReset) {
    Files f;
    f.install("tst");
    // As with rename, a handler answer of 0 becomes 1 for the caller, and any failure becomes 0
    // with the handler's error.
    const std::pair<uint32_t, uint32_t> answers[] = {{0, 1}, {4, 0}};
    for (auto [a, want] : answers) {
        f.set(kError, 0);
        f.answer(kDeleteH, a);
        const uint32_t path = f.text("tst2:gone");
        EXPECT_EQ(f.call(kDelete, {{A0, path}}), want) << a;
        EXPECT_EQ(f.arg(kDeleteH, 0), f.fd(0));
        EXPECT_EQ(f.arg(kDeleteH, 1), path + 5);
        EXPECT_EQ(f.word(f.fd(0) + 4), 2u);
        // The descriptor serves only for this one operation and is free again afterwards, whether
        // or not the handler succeeded.
        EXPECT_EQ(f.word(f.fd(0)), 0u);
        EXPECT_EQ(f.word(kError), want ? 0u : kHandlerError) << a;
    }
    EXPECT_EQ(f.call(kDelete, {{A0, f.text("none:x")}}), 0u);
    EXPECT_EQ(f.word(kError), 19u);

    f.set(f.fd(3) + 24, 7);
    // This routine takes the address of the descriptor record, not its number.
    f.call(kClearError, {{A0, f.fd(3)}});
    EXPECT_EQ(f.word(f.fd(3) + 24), 0u);
}

TEST(BiosFiles, UnsupportedOperationStops) {
    Files f;
    // The report prints the caller's address from ra, so a recognisable value goes in here.
    f.m.cpu.gpr[RA] = 0x80001238;
    f.m.cpu.gpr[SP] = kStack;
    // The routine ends in a halt instead of returning, so it is run up to that address and not
    // through call(), which needs a return to kReturn.
    ASSERT_TRUE(f.m.run(bios_test::symbol("rom_device_unsupported"), bios_test::symbol("rom_device_halt")))
        << std::hex << f.m.cpu.next_pc;
    EXPECT_EQ(f.m.debug_port_text(), "device driver: unsupported operation, called from 80001238\n*** halted ***\n");
    // The stop must also make exactly one write to this port range, with the value 0.
    const auto marks = f.m.accesses('w', 0x1F802081, 0x1F802082);
    ASSERT_EQ(marks.size(), 1u);
    EXPECT_EQ(marks[0].value, 0u);
}

}  // namespace
