// The ROM kernel services, called through the runtime's dispatcher (VesBIOS_psx_dispatch_call) on a
// machine with the kernel, its vectors and the A0 table in RAM, the console started, and the test's
// bump allocator in the B0 0x00 slot: the event table, the process and thread tables with a switch
// the runtime accepts, system information and the RAM size setting, the library fingerprint and
// patch engine, and the GPU routines' port writes (the GPU status answered by the test).
#include <gtest/gtest.h>

#include <cstring>

#include "runtime/core/dispatcher.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::BusAccess;
using bios_test::kReturn;
using bios_test::Machine;

// General register numbers, used as indices into cpu.gpr and as the keys of Regs. Arguments travel
// in a0 to a3; a fifth one, such as the data pointer of the GPU uploads, goes on the stack at sp +
// 16, so a test writes it to kStack + 16 before the call.
enum { V0 = 2, V1 = 3, A0 = 4, A1 = 5, A2 = 6, A3 = 7, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;

// The two words at kHeap are the bump allocator's state: the next address to hand out, then the
// end of the arena. It starts at kArena, so the first table a service allocates lies exactly
// there, and the event tests compute record addresses from kArena on that assumption.
constexpr uint32_t kHeap = 0x80180000, kArena = 0x80140000, kStack = 0x801FFF00;
// RAM address of the allocator's slot. The services reach the allocator through this word, so
// overwriting it is enough to give them the test's own.
constexpr uint32_t kB0 = 0x49CC;

// Address of a routine in the helper program, looked up in its ELF. The binary loaded by Kernel
// has to be the same build as that ELF, because the address is used as it stands.
uint32_t helper(const std::string& name) { return bios_test::elf_symbol(BIOS_KERNEL_HELPERS_ELF, name); }

// The kernel installed as the boot leaves it for these services.
struct Kernel {
    Machine m;
    // heap_bytes bounds the arena, so a small value forces an allocation failure: with 16 bytes, a
    // request for three 28-byte event records (84 bytes) no longer fits. The helper program has to
    // be in RAM before a service allocates, since the slot holds nothing but its address.
    explicit Kernel(uint32_t heap_bytes = 0x10000) {
        bios_test::install_kernel(m);
        m.load_ram_program(0x80010000, read_bytes(BIOS_KERNEL_HELPERS_BIN));
        bios_test::start_files(m);  // the services print on the console
        m.set_ram_word(kB0, helper("kh_alloc"));
        m.set_ram_word(kHeap, kArena);
        m.set_ram_word(kHeap + 4, kArena + heap_bytes);
        m.cpu.gpr[SP] = kStack;
    }
    // Calls a routine through the dispatcher; returns v0.
    uint32_t call(uint32_t entry, const Regs& regs = {}) {
        // Registers not named in regs keep what the previous call left in them; ra and sp are set
        // afresh. Tests that read v1, lo, hi or a0 after a call therefore have to do so before the
        // next one.
        for (auto [r, v] : regs) m.cpu.gpr[r] = v;
        m.cpu.gpr[RA] = kReturn;
        m.cpu.gpr[SP] = kStack;
        VesBIOS_psx_dispatch_call(&m.cpu, entry, kReturn);
        // kReturn serves both as the value in ra and as the address at which the dispatcher stops.
        // An sp that differs here means the routine left its stack frame open or control did not
        // come back through its normal return.
        EXPECT_EQ(m.cpu.gpr[SP], kStack) << "the call came back";
        return m.cpu.gpr[V0];
    }
    // The tests pass low addresses such as 0x120 as well as cached ones such as 0x80140000 to
    // these two accessors.
    uint32_t word(uint32_t a) const { return m.ram_word(a); }
    void set(uint32_t a, uint32_t v) { m.set_ram_word(a, v); }
};

// ---- Events ------------------------------------------------------------------------------------

constexpr uint32_t kEvCreate = VB_F_1FC05578, kEvOpen = VB_F_1FC05648, kEvEnable = VB_F_1FC056B4,
                   kEvDisable = VB_F_1FC056EC, kEvClose = VB_F_1FC05724, kEvTest = VB_F_1FC0574C,
                   kEvWait = VB_F_1FC0578C;

// A record takes 28 bytes, so three give 84, which is both the return value and the size word at
// 0x124; the table's address goes to 0x120. The second half checks that a failed allocation leaves
// these two words alone.
TEST(BiosKernelServices, EventTableCreation) {
    Kernel k;
    // The pattern makes words the routine does not touch visible: after the call the status word
    // at +4 of a record is 0, while its first word still reads 0xEEEEEEEE.
    for (uint32_t a = kArena; a < kArena + 84; a += 4) k.set(a, 0xEEEEEEEE);
    EXPECT_EQ(k.call(kEvCreate, {{A0, 3}}), 84u);
    EXPECT_EQ(k.word(0x120), kArena);
    EXPECT_EQ(k.word(0x124), 84u);
    for (uint32_t r = 0; r < 3; ++r) {
        EXPECT_EQ(k.word(kArena + 28 * r + 4), 0u) << "record " << r << " free";
        EXPECT_EQ(k.word(kArena + 28 * r), 0xEEEEEEEEu) << "only the status words are written";
    }
    EXPECT_EQ(k.m.debug_port_text(), "event table: 3 records\n");

    Kernel full(16);  // the allocation fails: nothing installed
    // Two recognisable values in the table's address and size words, so that even a write of 0 on
    // the failure path would be noticed.
    full.set(0x120, 0x1234);
    full.set(0x124, 0x5678);
    EXPECT_EQ(full.call(kEvCreate, {{A0, 3}}), 0u);
    EXPECT_EQ(full.word(0x120), 0x1234u);
    EXPECT_EQ(full.word(0x124), 0x5678u);
}

// Opening takes the first record whose status is 0. With records 0 and 1 marked in use, the scan
// reaches index 2 and the handle is 0xF1000000 + 2. The new event starts with status 0x1000,
// disabled, so it has to be enabled before a delivery can mark it.
TEST(BiosKernelServices, EventOpenFillsTheFirstFreeRecord) {
    Kernel k;
    ASSERT_EQ(k.call(kEvCreate, {{A0, 3}}), 84u);
    k.set(kArena + 4, 0x2000);
    k.set(kArena + 28 + 4, 0x1000);
    EXPECT_EQ(k.call(kEvOpen, {{A0, 0xF0000003}, {A1, 0x20}, {A2, 0x2000}, {A3, 0x80012345}}), 0xF1000002u);
    const uint32_t r = kArena + 56;
    EXPECT_EQ(k.word(r + 0), 0xF0000003u);
    EXPECT_EQ(k.word(r + 4), 0x1000u);
    EXPECT_EQ(k.word(r + 8), 0x20u);
    EXPECT_EQ(k.word(r + 12), 0x2000u);
    EXPECT_EQ(k.word(r + 16), 0x80012345u);
    // Full: -1 and nothing written.
    const std::vector<uint8_t> before(k.m.ram() + kArena - 0x80000000, k.m.ram() + kArena - 0x80000000 + 84);
    // With no free record left, both v0 and v1 read -1, and the comparison of the 84 table bytes
    // shows that the four arguments were not stored anywhere in it.
    EXPECT_EQ(k.call(kEvOpen, {{A0, 1}, {A1, 2}, {A2, 3}, {A3, 4}}), 0xFFFFFFFFu);
    EXPECT_EQ(k.m.cpu.gpr[V1], 0xFFFFFFFFu);
    EXPECT_EQ(std::memcmp(before.data(), k.m.ram() + kArena - 0x80000000, 84), 0);
    // Closed, the lowest index is found again.
    EXPECT_EQ(k.call(kEvClose, {{A0, 0xF1000001}}), 1u);
    // Closing index 1 set its status to 0 while records 0 and 2 stay in use, so the scan stops
    // there and gives the same handle number again. A handle therefore names a slot and not one
    // particular opening of it.
    EXPECT_EQ(k.call(kEvOpen, {{A0, 1}, {A1, 2}, {A2, 3}, {A3, 4}}), 0xF1000001u);
}

// The status word at +4 carries the whole state: 0 free, 0x1000 disabled, 0x2000 enabled, 0x4000
// ready. Testing or waiting on a ready event consumes the delivery by turning 0x4000 back into
// 0x2000, so a second test without a new delivery would answer 0.
TEST(BiosKernelServices, EventStatusTransitions) {
    struct Case {
        const char* what;
        uint32_t routine, handle, status_before, result, status_after;
    };
    // Enable and disable answer 1 for a free record too, but leave its status 0, so they cannot
    // bring an unopened record to life. The case with the bare index 1 shows that the upper part
    // of the handle is not needed to find the record.
    const Case cases[] = {
        {"enable a disabled event", kEvEnable, 0xF1000001, 0x1000, 1, 0x2000},
        {"enable a ready event", kEvEnable, 0xF1000001, 0x4000, 1, 0x2000},
        {"enable a free record", kEvEnable, 0xF1000001, 0, 1, 0},
        {"disable a ready event", kEvDisable, 0xF1000001, 0x4000, 1, 0x1000},
        {"disable a free record", kEvDisable, 0xF1000001, 0, 1, 0},
        {"close an enabled event", kEvClose, 0xF1000001, 0x2000, 1, 0},
        {"test without a delivery", kEvTest, 0xF1000001, 0x2000, 0, 0x2000},
        {"test a delivered event", kEvTest, 0xF1000001, 0x4000, 1, 0x2000},
        {"test by the bare index", kEvTest, 1, 0x4000, 1, 0x2000},
        {"test a disabled event", kEvTest, 0xF1000001, 0x1000, 0, 0x1000},
        {"wait on a disabled event", kEvWait, 0xF1000001, 0x1000, 0, 0x1000},
        {"wait on a free record", kEvWait, 0xF1000001, 0, 0, 0},
        {"wait on a ready event", kEvWait, 0xF1000001, 0x4000, 1, 0x2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Kernel k;
        ASSERT_EQ(k.call(kEvCreate, {{A0, 3}}), 84u);
        // Record 1 is the one under test: its status word is at 28 * 1 + 4 from the table,
        // matching index 1 in the handles above. The state is written directly, so a case does not
        // depend on open or enable working.
        k.set(kArena + 28 + 4, c.status_before);
        EXPECT_EQ(k.call(c.routine, {{A0, c.handle}}), c.result);
        EXPECT_EQ(k.word(kArena + 28 + 4), c.status_after);
    }
}

// Index 3 is the first one past a table of three. Enable, disable and close still answer 1 for it,
// as they do for a valid handle, so a caller cannot tell a refusal from the result; test and wait
// answer 0.
TEST(BiosKernelServices, EventHandlePastTheTableTouchesNothing) {
    struct Case {
        uint32_t routine, result;
    };
    const Case cases[] = {{kEvTest, 0}, {kEvWait, 0}, {kEvEnable, 1}, {kEvDisable, 1}, {kEvClose, 1}};
    for (const Case& c : cases) {
        for (uint32_t handle : {0xF1000003u, 0xF100FFFFu}) {
            SCOPED_TRACE(::testing::Message() << std::hex << c.routine << " handle " << handle);
            Kernel k;
            ASSERT_EQ(k.call(kEvCreate, {{A0, 3}}), 84u);
            // Past the table: a record-shaped block that reads as ready.
            for (uint32_t a = kArena + 84; a < kArena + 84 + 28; a += 4) k.set(a, 0x4000);
            // The log's writes are counted before and after the call. The range covers the whole 2
            // MB of RAM, kStack included, so even a register saved on the stack would change the
            // count.
            const size_t writes = k.m.accesses('w', 0, 0x200000).size();
            EXPECT_EQ(k.call(c.routine, {{A0, handle}}), c.result);
            EXPECT_EQ(k.word(kArena + 84 + 4), 0x4000u);
            EXPECT_EQ(k.m.accesses('w', 0, 0x200000).size(), writes) << "no RAM write";
        }
    }
}

// ---- Threads -----------------------------------------------------------------------------------

constexpr uint32_t kThBuild = VB_F_1FC06728, kThFree = VB_F_1FC06834, kThOpen = VB_F_1FC0688C,
                   kThClose = VB_F_1FC068F8, kThSwitch = VB_F_1FC06924;

// The size returned is 4 bytes per process entry plus 192 per thread record: 1 * 4 + 4 * 192 =
// 772. Word 0x108 points at the process entries and 0x110 at the records; 0x10C and 0x114 hold
// their sizes, 4 and 768. Record 0 starts in use as the running thread, the others free with
// status 0x1000.
TEST(BiosKernelServices, ThreadTablesBuildOpenAndClose) {
    Kernel k;
    EXPECT_EQ(k.call(kThBuild, {{A0, 1}, {A1, 4}}), 772u);
    EXPECT_EQ(k.m.debug_port_text(), "threads 4\n");
    const uint32_t proc = k.word(0x108), threads = k.word(0x110);
    EXPECT_EQ(k.word(0x10C), 4u);
    EXPECT_EQ(k.word(0x114), 768u);
    EXPECT_EQ(k.word(proc), threads) << "process entry 0 names record 0";
    EXPECT_EQ(k.word(threads), 0x4000u);
    for (uint32_t r = 1; r < 4; ++r) EXPECT_EQ(k.word(threads + 192 * r), 0x1000u) << r;

    EXPECT_EQ(k.call(kThFree), 1u);
    // The search for a free record divides the size word by 192 to get the number of records, 768
    // / 192 = 4, and the quotient is still in lo when it returns.
    EXPECT_EQ(k.m.cpu.lo, 4u);
    EXPECT_EQ(k.call(kThOpen, {{A0, 0x80010000}, {A1, 0x801FFF00}, {A2, 0x8001A000}}), 0xFF000001u);
    EXPECT_EQ(k.m.cpu.gpr[V1], 0xFF000000u);
    // A saved register n sits at +8 + 4 * n of its record: sp (29) at 124, fp (30) at 128 and gp
    // (28) at 120. The resume address follows at 136. Opening puts the stack argument in both sp
    // and fp.
    const uint32_t r1 = threads + 192;
    EXPECT_EQ(k.word(r1 + 0), 0x4000u);
    EXPECT_EQ(k.word(r1 + 4), 0x1000u);
    EXPECT_EQ(k.word(r1 + 124), 0x801FFF00u);
    EXPECT_EQ(k.word(r1 + 128), 0x801FFF00u);
    EXPECT_EQ(k.word(r1 + 136), 0x80010000u);
    EXPECT_EQ(k.word(r1 + 120), 0x8001A000u);
    EXPECT_EQ(k.call(kThOpen, {{A0, 1}, {A1, 2}, {A2, 3}}), 0xFF000002u);
    EXPECT_EQ(k.call(kThOpen, {{A0, 1}, {A1, 2}, {A2, 3}}), 0xFF000003u);
    // Records 1 to 3 have been handed out and record 0 is the running thread, so nothing is free:
    // the search and the open both answer -1.
    EXPECT_EQ(k.call(kThFree), 0xFFFFFFFFu);
    EXPECT_EQ(k.call(kThOpen, {{A0, 1}, {A1, 2}, {A2, 3}}), 0xFFFFFFFFu);
    EXPECT_EQ(k.m.cpu.gpr[V1], 0xFFFFFFFFu);

    // Closing accepts the full handle or the bare index. The record is put back in use before
    // either round, otherwise the second one would find it free already.
    for (uint32_t handle : {0xFF000001u, 0x00000001u}) {
        k.set(r1, 0x4000);
        EXPECT_EQ(k.call(kThClose, {{A0, handle}}), 1u);
        EXPECT_EQ(k.word(r1), 0x1000u) << std::hex << handle;
    }
    // Past the table: nothing written.
    k.set(threads + 768, 0x4000);
    // Index 4 would be the record at threads + 4 * 192 = threads + 768, just past the table. The
    // call answers 1 as for a valid handle, yet the word placed there stays.
    EXPECT_EQ(k.call(kThClose, {{A0, 0xFF000004}}), 1u);
    EXPECT_EQ(k.word(threads + 768), 0x4000u);
    // A size word that is not a multiple of 192 counts whole records only.
    for (uint32_t r = 0; r < 4; ++r) k.set(threads + 192 * r, 0x4000);
    // 484 bytes divide into 2 whole records with 100 left over. Records 0 and 1 are in use and the
    // free one at index 2 lies past that count, so the search answers -1; lo and hi still hold
    // quotient and remainder.
    k.set(0x114, 192 * 2 + 100);
    k.set(threads + 384, 0x1000);  // beyond the two whole records
    EXPECT_EQ(k.call(kThFree), 0xFFFFFFFFu);
    EXPECT_EQ(k.m.cpu.lo, 2u);
    EXPECT_EQ(k.m.cpu.hi, 100u);
}

// The switch turns the handle into a record address, here record 0, loads it into a1 with 3 in a0
// and makes the system call. Choosing the thread that is running already lets the call come back
// to the test.
TEST(BiosKernelServices, ThreadSwitchGoesThroughSystemCallThree) {
    Kernel k;
    ASSERT_EQ(k.call(kThBuild, {{A0, 1}, {A1, 4}}), 772u);
    const uint32_t threads = k.word(0x110);
    // To the running thread: the runtime accepts the record and the call comes back.
    k.call(kThSwitch, {{A0, 0xFF000000}});
    EXPECT_EQ(k.m.cpu.gpr[A1], threads) << "the record address for the runtime";
    EXPECT_EQ(k.m.cpu.gpr[A0], 3u);
    EXPECT_EQ(k.word(k.word(0x108)), threads);
    // A handle past the table is refused before the system call.
    EXPECT_EQ(k.call(kThSwitch, {{A0, 0xFF000009}, {A1, 0x5555}}), 0xFFFFFFFFu);
    // a1 still holds the test's own value, which shows that index 9 of a four-record table was
    // turned away before the record address was worked out.
    EXPECT_EQ(k.m.cpu.gpr[A1], 0x5555u);
}

// ---- System information and RAM size ------------------------------------------------------------

TEST(BiosKernelServices, SystemInformationAnswers) {
    struct Case {
        uint32_t question, answer;
    };
    // Question 5 is answered from word 0x60, the RAM size in MB, times 1024: 2 gives 2048.
    // Question 2 gives the address of the version text, whose ROM offset 0xA318 is read back at
    // the end of this test. The listed numbers past 9, and 0xFFFFFFFF, answer 0.
    const Case cases[] = {{0, 0x20260101}, {1, 0},       {2, 0xBFC0A318}, {3, 0x00000002}, {4, 0},
                          {5, 2048},       {6, 1024},    {7, 512},        {8, 1},          {9, 3},
                          {10, 0},         {14, 0},      {15, 0},         {0xFFFFFFFF, 0}};
    for (const Case& c : cases) {
        Kernel k;
        k.set(0x60, 2);
        k.m.cpu.cop0[15] = 2;
        EXPECT_EQ(k.call(VB_F_1FC06220, {{A0, c.question}}), c.answer) << c.question;
        // a0 comes back scaled by 4 even for a question with no answer: 0xFFFFFFFF becomes
        // 0xFFFFFFFC.
        EXPECT_EQ(k.m.cpu.gpr[A0], c.question << 2);
    }
    Kernel k;
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(k.m.rom() + 0xA318)), "VesBIOS 1.0");
}

TEST(BiosKernelServices, RamSizeSetting) {
    struct Case {
        uint32_t before, size, after, word60;
        const char* text;
    };
    // Bits 8 to 10 of the register choose the size while the other bits keep their value: 0 for 2
    // MB, 4 for 4 MB, 3 for 8 MB, 7 for 16 MB. So 8 MB turns 0x888 into 0xB88. A refused size
    // changes neither the register nor word 0x60, which keeps the 7 put there below.
    const Case cases[] = {
        {0x00000888, 8, 0x00000B88, 8, "RAM size 8 MB\n"},
        {0x00000B88, 2, 0x00000888, 2, "RAM size 2 MB\n"},
        {0x00000888, 4, 0x00000C88, 4, "RAM size 4 MB\n"},
        {0x00000888, 16, 0x00000F88, 16, "RAM size 16 MB\n"},
        {0x00000888, 3, 0x00000888, 7, "RAM size: 2, 4, 8 or 16 MB only\n"},
        {0x00000888, 0, 0x00000888, 7, "RAM size: 2, 4, 8 or 16 MB only\n"},
        {0x00000888, 32, 0x00000888, 7, "RAM size: 2, 4, 8 or 16 MB only\n"},
        {0x00000888, 0xFFFFFFFF, 0x00000888, 7, "RAM size: 2, 4, 8 or 16 MB only\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.size << " MB");
        Kernel k;
        k.m.cpu.write_word(0x1F801060, c.before);
        k.set(0x60, 7);
        // The log is emptied after the register has been given its starting value; otherwise that
        // write would be counted as one made by the routine.
        k.m.log.clear();
        k.call(VB_F_1FC062A8, {{A0, c.size}});
        const auto writes = k.m.accesses('w', 0x1F801060, 0x1F801064);
        if (c.after != c.before) {
            ASSERT_EQ(writes.size(), 1u);
            EXPECT_EQ(writes[0].value, c.after);
        } else {
            EXPECT_EQ(writes.size(), 0u);
        }
        EXPECT_EQ(k.word(0x60), c.word60);
        EXPECT_EQ(k.m.debug_port_text(), c.text);
    }
    Kernel k;
    k.call(VB_F_1FC062A8, {{A0, 8}});
    EXPECT_EQ(k.call(VB_F_1FC06220, {{A0, 5}}), 8192u) << "the RAM size answer reads the new size";
}

// ---- Library fingerprints and patches -----------------------------------------------------------

constexpr uint32_t kCode = 0x80100000, kMask = 0x80101000;
constexpr uint32_t kListB0 = 0xA480, kListC0 = 0xA420;  // ROM offsets of the patch lists

// A mask byte holds four 2-bit selectors, the lowest bits for the first word, so 16 words need 4
// bytes. Selector 0 takes the whole word and 1 the upper half: 0x12345678 and 0x1234FFFF give one
// fingerprint under 1, but 0x12345678 gives another under 0. With a count of 0 the result does not
// depend on the words.
TEST(BiosKernelServices, FingerprintVectors) {
    struct Case {
        std::vector<uint32_t> words;
        std::vector<uint8_t> masks;
        uint32_t count, fingerprint;
    };
    const Case cases[] = {
        {{0}, {0}, 1, 0x4CC2D51F},
        {std::vector<uint32_t>(16, 0), {0x12, 0x34, 0x56, 0x78}, 16, 0x516A3159},
        {std::vector<uint32_t>(16, 0), {0xFF, 0x00, 0xAA, 0x55}, 16, 0x516A3159},
        {{0x11111111}, {0}, 0, 0x5810D659},
        {{0x12345678}, {1}, 1, 0xF1566573},
        {{0x1234FFFF}, {1}, 1, 0xF1566573},
        {{0x12345678}, {0}, 1, 0x801125DB},
    };
    for (const Case& c : cases) {
        Kernel k;
        for (size_t i = 0; i < c.words.size(); ++i) k.set(kCode + 4 * uint32_t(i), c.words[i]);
        std::memcpy(k.m.ram() + (kMask & 0x1FFFFF), c.masks.data(), c.masks.size());
        EXPECT_EQ(k.call(VB_F_1FC07DBC, {{A0, kCode}, {A1, kMask}, {A2, c.count}}), c.fingerprint)
            << std::hex << c.fingerprint;
    }
    // Selector 2 keeps the upper 6 bits only.
    uint32_t seen[2];
    for (int i = 0; i < 2; ++i) {
        Kernel k;
        // These two words share their upper 6 bits and differ in the 26 below, so equal results
        // show that the lower part, a call's target, was dropped before the words were mixed in.
        k.set(kCode, i ? 0x0FFFFFFF : 0x0C000000);
        k.m.ram()[kMask & 0x1FFFFF] = 2;
        seen[i] = k.call(VB_F_1FC07DBC, {{A0, kCode}, {A1, kMask}, {A2, 1}});
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// A machine with synthetic library code at kCode: 16 words, the variables of the polling patch
// at 0x8000FFF0 and 0x8000FFF4.
struct Library : Kernel {
    // Words 3 and 4 build an address from two halves: 0x8001 as the upper half, then the signed
    // 0xFFF0 added, giving 0x80010000 - 16 = 0x8000FFF0; words 6 and 7 give 0x8000FFF4 in the same
    // way. Word 0x4C70 is set to 1 last, so that code found in no list returns to the caller
    // rather than halting.
    Library() {
        const uint32_t words[16] = {0x0C001234, 0x00000000, 0x24040001, 0x3C028001, 0x2442FFF0, 0x8C430000,
                                    0x3C058001, 0x24A5FFF4, 0x03E00008, 0x00000000, 0x11, 0x12,
                                    0x13, 0x14, 0x15, 0x16};
        for (uint32_t i = 0; i < 16; ++i) set(kCode + 4 * i, words[i]);
        set(0x4C70, 1);
    }
    // Runs the ROM's own fingerprint routine over the 16 words with the mask at the given ROM
    // offset, 0xA4FC for the B list and 0xA4F8 for the C list. Clearing the log keeps this run out
    // of the later checks on bus accesses.
    uint32_t fingerprint(uint32_t mask_offset) {
        const uint32_t f = call(VB_F_1FC07DBC, {{A0, kCode}, {A1, 0xBFC00000 + mask_offset}, {A2, 16}});
        m.log.clear();
        return f;
    }
    // Test-only: makes list entry `i` (ROM offset `list`) match the synthetic code.
    void list_entry(uint32_t list, uint32_t i, uint32_t fingerprint, uint32_t routine = 0) {
        uint8_t* rom = const_cast<uint8_t*>(m.rom());
        // A list entry is 12 bytes, with the fingerprint at +0 and the patch routine at +4. When
        // no routine is given, the one the ROM lists at that position stays, so a test can pick a
        // real patch by its index.
        std::memcpy(rom + list + 12 * i, &fingerprint, 4);
        if (routine) std::memcpy(rom + list + 12 * i + 4, &routine, 4);
    }
};

// In a1 the engine gets 0 for the B list or 1 for the C list. It returns 0 when it does not look
// further at the code, and 2 when the listed routine leaves it as it is. Entry 0 is printed as (1)
// in its message.
TEST(BiosKernelServices, PatchEngineOnSyntheticCode) {
    {
        Library l;  // words 0, 1 and 3 zero: left alone at once
        l.set(kCode, 0);
        l.set(kCode + 12, 0);
        EXPECT_EQ(l.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 0}}), 0u);
        EXPECT_EQ(l.m.debug_port_text(), "");
    }
    {
        Library l;  // a listed routine answering 2: the code stays as it is
        const uint32_t f = l.fingerprint(0xA4FC);
        l.list_entry(kListB0, 0, f);
        EXPECT_EQ(l.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 0}}), 2u);
        EXPECT_EQ(l.word(kCode), 0x0C001234u);
        EXPECT_EQ(l.word(kCode + 4), 0u);
        char want[96];
        std::snprintf(want, sizeof want, "patch B %x (1) for the code at 80100000\n", f);
        EXPECT_EQ(l.m.debug_port_text(), want);
    }
    {
        Library l;  // a routine answering 0 counts as "left as it is"
        l.list_entry(kListC0, 2, l.fingerprint(0xA4F8), VB_F_1FC06270);
        EXPECT_EQ(l.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 1}}), 2u);
        EXPECT_EQ(l.word(kCode), 0x0C001234u);
    }
    {
        Library l;  // the polling patch: variables, branch, flag, then the two words after the call
        // List entry 3 stores the routines 0xBFC07734 and 0xBFC07744, which set and clear word
        // 0xAEEC, in the two variables the code names. The branch 0x1000000B at +8 skips 11 words
        // counted from +12 and so lands at +56; the word at +12 becomes 0 because it runs in the
        // branch's delay slot.
        l.list_entry(kListB0, 3, l.fingerprint(0xA4FC));
        l.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 0}});
        EXPECT_EQ(l.m.ram_word(0x8000FFF0), 0xBFC07734u);
        EXPECT_EQ(l.m.ram_word(0x8000FFF4), 0xBFC07744u);
        EXPECT_EQ(l.word(kCode + 8), 0x1000000Bu);
        EXPECT_EQ(l.word(kCode + 12), 0u);
        EXPECT_EQ(l.word(kCode), 0u);
        EXPECT_EQ(l.word(kCode + 4), 0u);
        EXPECT_EQ(l.word(0xAEF4), 1u);
        EXPECT_EQ(l.m.accesses('w', 0x1FFE0130, 0x1FFE0134).size(), 2u) << "ends in the cache flush";
    }
    {
        Library l;  // unlisted code allowed to go on: two messages, back to the caller
        l.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 1}});
        const std::string text = l.m.debug_port_text();
        EXPECT_NE(text.find("no patch for C "), std::string::npos) << text;
        EXPECT_NE(text.find(": going on\n"), std::string::npos) << text;
        Library x;  // a selector with no list
        x.call(VB_F_1FC07E84, {{A0, kCode}, {A1, 7}});
        EXPECT_EQ(x.m.debug_port_text().rfind("no patch for x ", 0), 0u) << x.m.debug_port_text();
    }
    {
        Library l;  // unlisted code without permission: message, interrupts off, stop marker, halt
        l.set(0x4C70, 0);
        l.m.cpu.cop0[12] = 0x401;
        l.m.cpu.gpr[RA] = kReturn;
        l.m.cpu.gpr[A0] = kCode;
        l.m.cpu.gpr[A1] = 0;
        // This path ends in the halt at 0xBFC05E08 and does not return, so the registers are
        // loaded by hand and the machine runs up to that address; Kernel::call would wait for
        // kReturn.
        ASSERT_TRUE(l.m.run(VB_F_1FC07E84, 0xBFC05E08)) << std::hex << l.m.cpu.next_pc;
        EXPECT_NE(l.m.debug_port_text().find(": stopped\n"), std::string::npos);
        EXPECT_EQ(l.m.cpu.cop0[12] & 1, 0u);
        const auto stop = l.m.accesses('w', 0x1F802081, 0x1F802082);
        ASSERT_EQ(stop.size(), 1u);
        EXPECT_EQ(stop[0].value, 0u);
    }
}

// Patch routines write a branch at p + 8 and, in most cases here, clear its delay slot at p + 12.
// For instance 0x10000009 goes 9 words on from p + 12, to p + 48. The flag routines just set or
// clear one kernel word and leave 0x10000 in v0.
TEST(BiosKernelServices, PatchAndFlagRoutines) {
    struct Case {
        uint32_t routine, result;
        std::vector<std::pair<uint32_t, uint32_t>> words;  // address -> value after
    };
    const uint32_t p = kCode;
    const Case cases[] = {
        {VB_F_1FC07704, 0x10000, {{0xAEF8, 1}}},
        {VB_F_1FC07714, 0x10000, {{0xAEF4, 1}}},
        {VB_F_1FC07724, 0x10000, {{0xAEF0, 1}}},
        {VB_F_1FC07734, 0x10000, {{0xAEEC, 1}}},
        {VB_F_1FC07744, 0x10000, {{0xAEEC, 0}}},
        {VB_F_1FC08060, 2, {{p + 8, 0x24040001}}},
        {VB_F_1FC08078, 1, {{p + 8, 0x10000000}, {0x4BFC, 1}, {p + 12, 0}, {p + 20, 0}}},
        {VB_F_1FC080AC, 1, {{p + 8, 0x10000009}, {0x4C04, 200}, {p + 12, 0}, {p + 16, 0x2442FFF0}}},
        {VB_F_1FC080D0, 1, {{p + 8, 0x10000009}, {0x4C04, 40}, {p + 12, 0}}},
        {VB_F_1FC0817C, 1,
         {{0xAEF4, 1}, {0x8000FFF4, 0xBFC07734}, {0x8000FFF0, 0xBFC07744}, {p + 8, 0x1000000A}, {p + 12, 0}}},
        {VB_F_1FC081EC, 1, {{0xAEF4, 1}, {p + 8, 0x10000002}, {p + 12, 0}}},
        {VB_F_1FC08220, 1, {{0xAEF8, 1}, {p + 8, 0x10000007}, {p + 12, 0}}},
        {VB_F_1FC08254, 1, {{0xAEF8, 1}, {p + 8, 0x10000005}, {p + 12, 0}}},
        {VB_F_1FC08288, 1, {{0xAEF0, 1}, {0x8000FFF0, 0x40B0}, {p + 8, 0x1000000F}, {p + 12, 0}}},
        {VB_F_1FC082DC, 1, {{0xAEF0, 1}, {0x8000FFF4, 0x40B0}, {p + 8, 0x1000000C}, {p + 12, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.routine);
        Library l;
        // A starting value of 7 lets both the routine that stores 1 in this word and the one that
        // stores 0 be told from doing nothing.
        l.set(0xAEEC, 7);
        // The variables these routines name: (4, 12) and (16, 28) for 0x817C, (12, 28) for 0x82DC
        // and (28, 32) for 0x8288.
        if (c.routine == VB_F_1FC08288) {
            // The address is put together from the upper half in one word and the signed lower
            // half in another, here 0x8001 and 0xFFF0 for 0x8000FFF0. The two instructions name
            // different registers, which makes no difference to the result.
            l.set(p + 28, 0x3C058001);
            l.set(p + 32, 0x2442FFF0);
        }
        if (c.routine == VB_F_1FC0817C) {
            // Words 4 and 12 give 0x8000FFF4, words 16 and 28 give 0x8000FFF0. The word at p + 12
            // is also one the patch clears, so the routine has to read the addresses before it
            // writes the code.
            l.set(p + 4, 0x3C068001);
            l.set(p + 12, 0x2442FFF4);
            l.set(p + 16, 0x3C078001);
            l.set(p + 28, 0x24E7FFF0);
        }
        if (c.routine == VB_F_1FC082DC) {
            l.set(p + 12, 0x3C028001);
            l.set(p + 28, 0x2442FFF4);
        }
        EXPECT_EQ(l.call(c.routine, {{A0, p}}), c.result);
        for (auto [a, v] : c.words) EXPECT_EQ(l.m.ram_word(a), v) << std::hex << a;
    }
}

// ---- GPU access routines -------------------------------------------------------------------------

constexpr uint32_t kGp0 = 0x1F801810, kGp1 = 0x1F801814, kMadr = 0x1F8010A0, kBcr = 0x1F8010A4,
                   kChcr = 0x1F8010A8, kDpcr = 0x1F8010F0, kDicr = 0x1F8010F4;

// Keeps the order of the writes, which the GPU tests compare as a whole. The range ends below
// 0x1F802000, so the stop marker at 0x1F802081 is not part of the result.
std::vector<std::pair<uint32_t, uint32_t>> io_writes(const Machine& m) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const BusAccess& a : m.log)
        if (a.kind == 'w' && a.phys >= 0x1F801000 && a.phys < 0x1F802000) out.emplace_back(a.phys, a.value);
    return out;
}

// A GPU whose status reads `status` after `stalls` reads of `busy`; channel 2 idle.
void gpu_answers(Machine& m, uint32_t status, uint64_t stalls = 0, uint32_t busy = 0) {
    // The read counter is shared because the lambda stored in m.answer captures by value; the
    // shared pointer lets the count carry over from one status read to the next.
    auto reads = std::make_shared<uint64_t>(0);
    m.answer = [=](uint32_t phys, int, uint32_t& v) {
        if (phys == kGp1) {
            v = (*reads)++ < stalls ? busy : status;
            return true;
        }
        if (phys == kChcr) {
            v = 0;
            return true;
        }
        if (phys == kDpcr) {
            // With this starting value, enabling channel 2 shows as one changed bit: 0x07654321
            // with bit 11 set is 0x07654B21, the value the DMA cases expect.
            v = 0x07654321;
            return true;
        }
        return false;
    };
}

TEST(BiosKernelServices, GpuPortWrites) {
    constexpr uint32_t kData = 0x80120000;
    constexpr uint32_t kReady = 0x14000000;  // bits 26 and 28, DMA direction off
    {
        Kernel k;  // CPU upload of w = 3, h = 1: three command words and one data word
        gpu_answers(k.m, kReady);
        k.set(kData, 0xAAAA5555);
        k.set(kStack + 16, kData);
        // The position word joins the low halves of y and x: 0x0010 and 0x2345 give 0x00102345.
        // Two pixels make one data word, and 3 * 1 / 2 rounds down to 1, so one word follows the
        // three command words.
        EXPECT_EQ(k.call(VB_F_1FC051F8, {{A0, 0x12345}, {A1, 0x10010}, {A2, 3}, {A3, 1}}), 0u);
        EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {kGp0, 0xA0000000}, {kGp0, 0x00102345}, {kGp0, 0x00010003}, {kGp0, 0xAAAA5555}}));
    }
    {
        Kernel k;  // DMA upload of w x h = 100: three whole blocks of 16 words
        gpu_answers(k.m, kReady);
        k.set(kStack + 16, kData);
        // 10 * 10 pixels are 50 words, which hold three whole blocks of 16; the block register
        // gets 0x0003 in its upper half and 0x0010 in its lower half.
        EXPECT_EQ(k.call(VB_F_1FC053C4, {{A0, 0}, {A1, 0}, {A2, 10}, {A3, 10}}), 0x1F800000u);
        EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {kGp0, 0xA0000000}, {kGp0, 0}, {kGp0, 0x000A000A}, {kGp1, 0x04000002},
                                      {kDpcr, 0x07654B21}, {kMadr, kData}, {kBcr, 0x00030010}, {kChcr, 0x01000201}}));
    }
    {
        Kernel k;  // words to GP0 after the wait; a count of 0 sends nothing
        gpu_answers(k.m, kReady);
        k.set(kData, 1);
        k.set(kData + 4, 2);
        k.call(VB_F_1FC054A0, {{A0, kData}, {A1, 2}});
        k.call(VB_F_1FC054A0, {{A0, kData}, {A1, 0}});
        k.call(VB_F_1FC05190, {{A0, 0x03000000}});
        EXPECT_EQ(k.call(VB_F_1FC05474, {{A0, 0xE3000000}}), 0u);
        EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {kGp0, 1}, {kGp0, 2}, {kGp1, 0x03000000}, {kGp0, 0xE3000000}}));
    }
    {
        Kernel k;  // the wait with a DMA direction set: channel 2 idle, command port ready, direction off
        // Bits 26 and 29 are set here: the command port is ready and the DMA direction is not 0.
        // That direction makes the wait look at channel 2 and then write 0x04000000 to switch it
        // off.
        gpu_answers(k.m, 0x24000000);
        EXPECT_EQ(k.call(VB_F_1FC052F4), 0u);
        EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{{kGp1, 0x04000000}}));
    }
    {
        Kernel k;  // the linked list: traces, direction, interrupts off, channel 2 in list mode
        gpu_answers(k.m, kReady);
        k.call(VB_F_1FC054F4, {{A0, 0x80123450}});
        EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                      {kGp1, 0x04000002}, {kDicr, 0}, {kDpcr, 0x07654B21}, {kMadr, 0x80123450},
                                      {kBcr, 0}, {kChcr, 0x01000401}}));
        EXPECT_EQ(k.m.debug_port_text(), "list 80123450\ndma 80123450\nsent\n");
    }
}

TEST(BiosKernelServices, GpuStallIsReportedAndTheGpuAborted) {
    Kernel k;
    // Not ready for 0x100001 status reads: one report and the abort, then the upload goes on.
    gpu_answers(k.m, 0x14000000, 0x100002, 0x00001234);  // the report reads one more
    k.set(kStack + 16, 0x80120000);
    // The status value read for the report, 0x1234, appears in the message. The abort stops
    // channel 2 before it writes to the GPU, and the upload's command words come after it
    // unchanged.
    EXPECT_EQ(k.call(VB_F_1FC051F8, {{A0, 1}, {A1, 2}, {A2, 2}, {A3, 1}}), 0u);
    EXPECT_EQ(k.m.debug_port_text(), "GPU stall: upload 1234\n");
    EXPECT_EQ(io_writes(k.m), (std::vector<std::pair<uint32_t, uint32_t>>{
                                  {kChcr, 0x401}, {kGp1, 0x04000000}, {kGp1, 0x02000000}, {kGp1, 0x01000000},
                                  {kGp0, 0xA0000000}, {kGp0, 0x00020001}, {kGp0, 0x00010002}, {kGp0, 0}}));
}

// ---- Fatal stops of our own services -------------------------------------------------------------

TEST(BiosKernelServices, SystemErrorReportsAndHaltsOnlyForABootFailure) {
    {
        Kernel k;  // a disc error: reported, then back to the driver
        k.call(bios_test::symbol("rom_system_error"), {{A0, 0x44}, {A1, 0x0B}});
        EXPECT_EQ(k.m.debug_port_text(), "SystemError D b\n");
        EXPECT_TRUE(k.m.accesses('w', 0x1F802081, 0x1F802082).empty());
    }
    Kernel k;  // the boot failure stops
    // The code in a0 is printed as a character: 0x42 is B, which halts, and 0x44 above is D, which
    // returns. That is why the earlier case can use Kernel::call while this one runs up to the
    // halt address.
    k.m.cpu.gpr[A0] = 0x42;
    k.m.cpu.gpr[A1] = 0x386;
    k.m.cpu.gpr[RA] = kReturn;
    ASSERT_TRUE(k.m.run(bios_test::symbol("rom_system_error"), 0xBFC05E08)) << std::hex << k.m.cpu.next_pc;
    EXPECT_EQ(k.m.debug_port_text(), "SystemError B 386\n");
    EXPECT_EQ(k.m.accesses('w', 0x1F802081, 0x1F802082).size(), 1u);
}

TEST(BiosKernelServices, UnexpectedExceptionReportsTheCurrentThread) {
    Kernel k;
    ASSERT_EQ(k.call(kThBuild, {{A0, 1}, {A1, 2}}), 388u);
    // With two threads the tables take 4 + 2 * 192 = 388 bytes. Making record 1 the current one
    // shows that the report follows the process entry and does not simply take record 0.
    const uint32_t current = k.word(0x110) + 192;  // the process table names record 1 as running
    k.set(k.word(0x108), current);
    // Register n of the record gets 0x200 + n, so the report's a0 to a3, registers 4 to 7, must
    // read 204 to 207.
    for (uint32_t n = 0; n < 32; ++n) k.set(current + 8 + 4 * n, 0x200 + n);
    k.m.log.clear();
    k.m.cpu.gpr[RA] = kReturn;
    ASSERT_TRUE(k.m.run(bios_test::symbol("rom_unexpected_exception"), 0xBFC05E08)) << std::hex << k.m.cpu.next_pc;
    const std::string text = k.m.debug_port_text();
    EXPECT_EQ(text.rfind("Unexpected exception\n", 0), 0u) << text;
    EXPECT_NE(text.find("a0=204 a1=205 a2=206 a3=207\n"), std::string::npos) << text;
    EXPECT_EQ(k.m.accesses('w', 0x1F802081, 0x1F802082).size(), 1u);
}

}  // namespace
