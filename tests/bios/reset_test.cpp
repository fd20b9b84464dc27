// The reset path and the ROM routines it and the boot flow use, run natively on the real bus with
// every bus access recorded: the memory-control writes and their order, the kernel copy and its
// cleared data area, the instruction-cache flush, the POST codes, the banner on the debug port,
// and each routine's own contract (exit handlers, vector installers, A0 redirection, kernel
// install, the expansion hooks with an expansion ROM served by the test, the payload copy, the
// debug printf's conversions, the constructors).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "runtime/core/guest_tty.h"
#include "runtime/core/memory_io.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

using bios_test::BusAccess;
using bios_test::kReturn;
using bios_test::Machine;
using bios_test::symbol;

// The reset run stops here, inside main, so the checks after it see main's stack frame still in
// place and nothing of the boot flow behind this address.
constexpr uint32_t kBootEntry = 0xBFC07390;

// Reduces accesses to address and value pairs but keeps their order, so one vector comparison
// checks order, count and values together. Width and kind are dropped; the caller has already
// filtered by kind.
std::vector<std::pair<uint32_t, uint32_t>> words_of(const std::vector<BusAccess>& v) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (const BusAccess& a : v) out.emplace_back(a.phys, a.value);
    return out;
}

TEST(BiosReset, RunsFromTheResetVectorToTheBootEntry) {
    Machine m;
    // Marks: RAM below the kernel and the word after its cleared area must survive the reset.
    for (uint32_t a = 0; a < 0x500; a += 4) m.set_ram_word(a, 0xA5A50000 | a);
    // The last word filled is 0xB160, one past the area the reset clears (0x4BA0 to 0xB15F, 0x65C0
    // bytes). The non-zero fill makes the clearing visible, and the extra word shows where it
    // stops.
    for (uint32_t a = 0x4BA0; a < 0xB164; a += 4) m.set_ram_word(a, 0xCCCCCCCC);
    // The guest TTY is not part of the Machine, so text left by an earlier test would otherwise
    // turn up in the snapshot below.
    psx_guest_tty_reset();
    ASSERT_TRUE(m.run(0xBFC00000, kBootEntry)) << std::hex << m.cpu.next_pc;

    // The whole sequence is compared, so an extra, missing or reordered write in this range fails.
    // 0x1F801060 is expected twice, as the second write and again as the last.
    const std::vector<std::pair<uint32_t, uint32_t>> memctl = {
        {0x1F801010, 0x0013243F}, {0x1F801060, 0x00000B88}, {0x1F801020, 0x00031125}, {0x1F801000, 0x1F000000},
        {0x1F801004, 0x1F802000}, {0x1F801008, 0x0013243F}, {0x1F801014, 0x200931E1}, {0x1F801018, 0x00020843},
        {0x1F80100C, 0x00003022}, {0x1F80101C, 0x00080777}, {0x1F801060, 0x00000B88}};
    EXPECT_EQ(words_of(m.accesses('w', 0x1F801000, 0x1F801064)), memctl);
    // The copy fills 0x500 to 0x4B9F: 0x500 + 0x46A0 = 0x4BA0, exactly where the cleared area
    // begins.
    EXPECT_EQ(std::memcmp(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0), 0) << "the kernel copy";
    for (uint32_t a = 0x4BA0; a <= 0xB15C; a += 4) ASSERT_EQ(m.ram_word(a), 0u) << std::hex << a;
    EXPECT_EQ(m.ram_word(0xB160), 0xCCCCCCCCu);
    EXPECT_EQ(m.ram_word(0x60), 2u);
    // The words at 0x60, 0x64 and 0x68 are left out because the reset stores its own values there
    // (2, 0 and 0xFF); the rest of low RAM must still hold its mark.
    for (uint32_t a = 0; a < 0x500; a += 4)
        if (a < 0x60 || a > 0x68) {
            EXPECT_EQ(m.ram_word(a), 0xA5A50000 | a) << std::hex << a;
        }
    EXPECT_EQ(m.ram_word(0x64), 0u);
    EXPECT_EQ(m.ram_word(0x68), 0xFFu);
    EXPECT_EQ(m.ram_word(0x4C68), 0u);
    // The flush: its line stores stay out of RAM; the cache control ends in its normal mode.
    const auto cache = m.accesses('w', 0x1FFE0130, 0x1FFE0134);
    ASSERT_EQ(cache.size(), 2u);
    EXPECT_EQ(cache[0].value, 0x0001E90Cu);
    EXPECT_EQ(cache[1].value, 0x0001E988u);
    // Register 12 of coprocessor 0 is the status register. Only bit 30 (coprocessor 2 usable) may
    // be set, so bit 16, which isolates the cache during the flush, must be clear again; otherwise
    // later stores would not reach RAM.
    EXPECT_EQ(m.cpu.cop0[12], 0x40000000u);
    // POST 0x0F before the sound is muted, 0x0E after the expansion hook.
    const auto post = m.accesses('w', 0x1F802041, 0x1F802042);
    ASSERT_EQ(post.size(), 2u);
    EXPECT_EQ(post[0].value, 0x0Fu);
    EXPECT_EQ(post[1].value, 0x0Eu);
    EXPECT_EQ(m.accesses('w', 0x1F801D80, 0x1F801D88).size(), 4u);
    // In the order main makes them: POST 0x0F, the four volume writes, POST 0x0E.
    std::vector<uint32_t> order;
    // The filtered lists above each cover one address range and cannot show how the two
    // interleave, so this walks the full log. POST writes are recorded by value and volume writes
    // by address; the two kinds of number cannot be confused, as 0x0F and 0x0E are far below
    // 0x1F801D80.
    for (const BusAccess& a : m.log)
        if (a.kind == 'w' && (a.phys == 0x1F802041 || (a.phys >= 0x1F801D80 && a.phys < 0x1F801D88)))
            order.push_back(a.phys == 0x1F802041 ? a.value : a.phys);
    EXPECT_EQ(order, (std::vector<uint32_t>{0x0F, 0x1F801D86, 0x1F801D84, 0x1F801D82, 0x1F801D80, 0x0E}));
    // The banner, on the debug port and through the bus on to the guest TTY.
    EXPECT_EQ(m.debug_port_text(), "VesBIOS 1.0 for Vessik\n");
    // The string is built from the returned length, not from a terminator in the buffer.
    char tty[128] = {};
    const size_t n = psx_guest_tty_snapshot(tty, sizeof tty, nullptr);
    EXPECT_EQ(std::string(tty, n), "VesBIOS 1.0 for Vessik\n");
    // Neither routine has returned at the stop address, so both 24-byte frames are still
    // allocated: 0x801FFF00 - 48 = 0x801FFED0.
    EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u - 24 - 24);  // the start routine's and main's frames
}

TEST(BiosReset, InstructionCacheFlushKeepsRamAndStatus) {
    Machine m;
    // Each word gets a different, non-zero value, so a flush store that leaked through to RAM
    // would show up at its own address.
    for (uint32_t a = 0; a < 0x1000; a += 4) m.set_ram_word(a, ~a);
    // Bits 0 and 10 stand for a caller with interrupts enabled. The flush has to change the status
    // register to isolate the cache, and this value proves that it puts the caller's own status
    // back rather than a constant.
    m.cpu.cop0[12] = 0x00000401;
    ASSERT_TRUE(m.call(symbol("rom_icache_flush")));
    EXPECT_EQ(m.cpu.cop0[12], 0x00000401u);
    for (uint32_t a = 0; a < 0x1000; a += 4) ASSERT_EQ(m.ram_word(a), ~a) << std::hex << a;
    const auto cache = m.accesses('w', 0x1FFE0130, 0x1FFE0134);
    // Calling back() on an empty vector is undefined, so the test has to end here if the flush
    // never touched the cache control.
    ASSERT_FALSE(cache.empty());
    EXPECT_EQ(cache.back().value, 0x0001E988u);
    // The stores do appear in the bus log although they leave RAM alone: 0x1000 / 16 = 256 lines.
    EXPECT_EQ(m.accesses('w', 0, 0x1000).size(), 256u);  // one store per 16-byte line
}

// One routine called with ra = kReturn: its set-up, the stop it must reach, and what it must leave.
struct RoutineCase {
    const char* name;
    const char* routine;
    // May be null when the routine needs no preparation; run_cases tests for that before calling
    // it.
    std::function<void(Machine&)> setup;
    // Called without a null test, so each case must supply one. Where reaching the stop address is
    // the whole check, an empty lambda does.
    std::function<void(Machine&)> check;
    // Routines that jump onward instead of returning override this with the address they must
    // reach.
    uint32_t stop = kReturn;
};

// Each case gets a new Machine, so no RAM, register or log state carries over. A run that misses
// its stop address ends this function and skips the cases after it, while a failed assertion
// inside a check leaves only that lambda.
void run_cases(const std::vector<RoutineCase>& cases) {
    for (const RoutineCase& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.cpu.gpr[29] = 0x801FFF00;
        if (c.setup) c.setup(m);
        // Set after the setup, so a case cannot change the return address by accident; the stack
        // pointer is set before it and can be overridden.
        m.cpu.gpr[31] = kReturn;
        ASSERT_TRUE(m.run(symbol(c.routine), c.stop)) << "stopped at 0x" << std::hex << m.cpu.next_pc;
        c.check(m);
    }
}

TEST(BiosReset, MainExitAndLastError) {
    run_cases({
        {"last-error clear", "rom_last_error_clear",
         [](Machine& m) {
             // The routine finds the error word through the pointer at 0x4B88. That pointer lies
             // in the kernel copy's area, which this test does not install, so it is planted by
             // hand.
             m.set_ram_word(0x4B88, 0x4C74);
             m.set_ram_word(0x4C74, 22);
         },
         [](Machine& m) {
             EXPECT_EQ(m.cpu.gpr[2], 0x4C74u);
             EXPECT_EQ(m.ram_word(0x4C74), 0u);
         }},
        {"exit without handlers", "rom_exit", [](Machine& m) { m.cpu.gpr[4] = 3; },
         [](Machine& m) {
             EXPECT_EQ(m.cpu.gpr[4], 3u);  // handed to the termination
             EXPECT_TRUE(m.accesses('w', 0x1F802080, 0x1F802081).empty());
         },
         0xBFC09108},
        {"exit with two handlers", "rom_exit",
         [](Machine& m) {
             m.cpu.gpr[4] = 1;
             // The handler count is a byte at 0xB158. Functions sit in a word table at 0xB0D8 and
             // their arguments in a parallel one at 0xB058, so handler 1 uses 0xB0DC and 0xB05C.
             // All of this lies in the area the reset clears, which leaves no handlers registered
             // at start.
             m.ram()[0xB158] = 2;
             m.set_ram_word(0xB0D8, symbol("rom_exit_record_set"));  // handler 0: stores its argument
             m.set_ram_word(0xB058, 0x1234);
             m.set_ram_word(0xB0DC, symbol("rom_tty_putc"));  // handler 1: prints its argument
             m.set_ram_word(0xB05C, 'Q');
         },
         [](Machine& m) {
             EXPECT_EQ(m.ram_word(0x4BF8), 0x1234u);
             EXPECT_EQ(m.debug_port_text(), "Q");
             const auto w = m.log;
             // If the port write is missing, second stays 0 and the comparison fails. A missing
             // store by handler 0 would leave first at 0 and slip past the comparison, but the RAM
             // check above catches it.
             size_t first = 0, second = 0;
             for (size_t i = 0; i < w.size(); ++i) {
                 if (w[i].kind == 'w' && w[i].phys == 0x4BF8) first = i;
                 if (w[i].kind == 'w' && w[i].phys == 0x1F802080) second = i;
             }
             EXPECT_LT(first, second);  // registration order
             // The handlers received their own arguments in a0, so the exit status must have been
             // kept across the calls and put back.
             EXPECT_EQ(m.cpu.gpr[4], 1u);
         },
         0xBFC09108},
        {"terminate, status 0", "rom_terminate", [](Machine& m) { m.cpu.gpr[4] = 0; }, [](Machine&) {},
         0xBFC08388},
        {"terminate, status 1", "rom_terminate", [](Machine& m) { m.cpu.gpr[4] = 1; }, [](Machine&) {},
         0xBFC08390},
        {"constructors: an empty table", "rom_run_constructors",
         [](Machine& m) { m.set_ram_word(0x4B88, 0x4C74); },
         [](Machine& m) {
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.cpu.gpr[4], 0x4C74u);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
         }},
    });
}

TEST(BiosReset, VectorsAndCallTables) {
    run_cases({
        {"call vectors", "rom_install_call_vectors", nullptr,
         [](Machine& m) {
             // The 0x30 bytes are three 16-byte stubs, for the call vectors at 0xA0, 0xB0 and
             // 0xC0.
             EXPECT_EQ(std::memcmp(m.ram() + 0xA0, m.rom() + 0x6960, 0x30), 0);
             EXPECT_EQ(m.cpu.gpr[2], 16u);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
         }},
        {"exception vector", "rom_install_exception_vector", nullptr,
         [](Machine& m) {
             EXPECT_EQ(std::memcmp(m.ram() + 0x80, m.rom() + 0x6950, 0x10), 0);
             EXPECT_EQ(m.cpu.gpr[3], 16u);
         }},
        {"default exit record", "rom_exit_record_default", nullptr,
         [](Machine& m) {
             EXPECT_EQ(m.ram_word(0x4BF8), 0x4B4Cu);
             EXPECT_EQ(m.cpu.gpr[2], 0x4B4Cu);
         }},
        {"exit record 0", "rom_exit_record_set",
         [](Machine& m) {
             // Starts from the default record's address, so that storing 0 makes a visible
             // difference.
             m.set_ram_word(0x4BF8, 0x4B4C);
             m.cpu.gpr[4] = 0;
         },
         [](Machine& m) {
             EXPECT_EQ(m.ram_word(0x4BF8), 0u);
             EXPECT_EQ(m.cpu.gpr[2], 0u);
         }},
        {"constructor table address", "rom_ctor_table_address", nullptr,
         [](Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0xBFC00080u); }},
        {"A0 redirection, run twice", "rom_a0_redirect",
         [](Machine& m) {
             // Every entry carries its table in the top digit and its index in the low bits, so a
             // redirected entry shows which B0 slot it came from. The A0 table's 192 words fill
             // 0x200 to 0x4FF.
             for (uint32_t i = 0; i < 192; ++i) m.set_ram_word(0x200 + 4 * i, 0xA0000000 | i);
             for (uint32_t i = 0; i < 96; ++i) m.set_ram_word(0x49CC + 4 * i, 0xB0000000 | i);
             // This is A0 entry 0x0B (0x200 + 4 * 11 = 0x22C). The fill value 0xA000000B already
             // has bit 0 set, so the entry is made even here to let the routine's setting of that
             // bit be seen.
             m.set_ram_word(0x22C, 0xA000000A);
         },
         [](Machine& m) {
             auto expect_table = [&] {
                 for (uint32_t i = 0; i < 192; ++i) {
                     uint32_t want = 0xA0000000 | i;
                     // A0 entries 0 to 9 take B0 entries 0x32 to 0x3B, and 0x3B to 0x3E take 0x3C
                     // to 0x3F. Entry 3, for example, must become 0xB0000035.
                     if (i <= 9) want = 0xB0000000 | (0x32 + i);
                     if (i >= 0x3B && i <= 0x3E) want = 0xB0000000 | (i + 1);
                     if (i == 0x0B) want = 0xA000000B;  // bit 0 set
                     EXPECT_EQ(m.ram_word(0x200 + 4 * i), want) << "A0 entry " << i;
                 }
             };
             expect_table();
             EXPECT_EQ(m.cpu.gpr[2], 0x200u);
             // The second run starts with the table already redirected and only entry 0x0B made
             // even again; it must end with the same table.
             m.cpu.gpr[31] = kReturn;
             m.set_ram_word(0x22C, 0xA000000A);
             ASSERT_TRUE(m.run(symbol("rom_a0_redirect")));
             expect_table();
         }},
        {"A0 printf trampoline", "rom_printf_trampoline", nullptr,
         [](Machine& m) {
             // The trampoline loads the function number into t1 and jumps to the A0 vector with ra
             // untouched, so the service returns straight to the trampoline's caller.
             EXPECT_EQ(m.cpu.gpr[9], 0x3Fu);
             EXPECT_EQ(m.cpu.gpr[31], kReturn);
         },
         0xA0},
    });
}

TEST(BiosReset, KernelInstallAndBootSteps) {
    run_cases({
        {"install kernel", "rom_install_kernel",
         [](Machine& m) { std::memset(m.ram() + 0x4BA0, 0x77, 0x65C0); },
         [](Machine& m) {
             // Both lengths are read from the ROM's own words at 0x9604 and 0x9608, so this check
             // follows the image's sizes rather than fixed ones.
             EXPECT_EQ(std::memcmp(m.ram() + 0x500, m.rom() + 0x1E4D4, m.rom_word(0x9604)), 0);
             for (uint32_t a = 0x4BA0; a < 0x4BA0 + m.rom_word(0x9608); ++a) ASSERT_EQ(m.ram()[a], 0) << std::hex << a;
             EXPECT_EQ(m.cpu.gpr[2], 0x4BA0u);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
         }},
        {"install A0 table", "rom_install_a0_table",
         [](Machine& m) {
             // The routine copies the A0 table out of the installed kernel (0x464C to 0x494B), so
             // the kernel image must be in RAM first.
             std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
             m.cpu.gpr[8] = 0x5A5A5A5A;
         },
         [](Machine& m) {
             EXPECT_EQ(std::memcmp(m.ram() + 0x200, m.ram() + 0x464C, 0x300), 0);
             EXPECT_EQ(m.cpu.gpr[2], 0x200u);
             // Unlisted library code may go on; the flag costs no register beyond the copy's.
             EXPECT_EQ(m.ram_word(0x4C70), 1u);
             EXPECT_EQ(m.cpu.gpr[8], 0x5A5A5A5Au);
         }},
        {"mute sound", "rom_mute_spu", [](Machine& m) { m.cpu.gpr[4] = 0x1234; },
         [](Machine& m) {
             const auto w = m.accesses('w', 0x1F801D80, 0x1F801D88);
             ASSERT_EQ(w.size(), 4u);
             // The writes run from the highest register down: i = 0 expects 0x1F801D86 and i = 3
             // expects 0x1F801D80. Each must be a 16-bit store.
             for (int i = 0; i < 4; ++i) {
                 EXPECT_EQ(w[size_t(i)].phys, 0x1F801D86u - 2u * uint32_t(i));
                 EXPECT_EQ(w[size_t(i)].width, 2);
                 EXPECT_EQ(w[size_t(i)].value, 0u);
             }
             EXPECT_EQ(m.cpu.gpr[2], 0x1F800000u);
             EXPECT_EQ(m.cpu.gpr[4], 0x1234u);
         }},
        {"boot failure", "rom_boot_failure", [](Machine& m) { m.cpu.gpr[4] = 7; },
         [](Machine& m) {
             const auto post = m.accesses('w', 0x1F802041, 0x1F802042);
             ASSERT_EQ(post.size(), 1u);
             EXPECT_EQ(post[0].value, 0x0Fu);
             // The incoming a0 (7) moves to a1 to make room for 0x42, and t1 selects function 0xA1
             // at the A0 vector where the run stops.
             EXPECT_EQ(m.cpu.gpr[4], 0x42u);
             EXPECT_EQ(m.cpu.gpr[5], 7u);
             EXPECT_EQ(m.cpu.gpr[9], 0xA1u);
         },
         0xA0},
        {"payload start", "rom_payload_start", [](Machine& m) { m.cpu.gpr[4] = 7; },
         [](Machine& m) {
             EXPECT_EQ(std::memcmp(m.ram() + 0x30000, m.rom() + 0xA500, 0x13D44), 0);
             // The argument, return address and stack pointer must all survive the copy and the
             // flush, so that the payload starts as if the caller had called it directly.
             EXPECT_EQ(m.cpu.gpr[4], 7u);
             EXPECT_EQ(m.cpu.gpr[31], kReturn);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
             // Code has just been written to RAM, and without the flush stale cached instructions
             // could run in its place.
             EXPECT_EQ(m.accesses('w', 0x1FFE0130, 0x1FFE0134).size(), 2u);  // the flush ran
         },
         0x80030000},
    });
}

// Routines that call a kernel service or a routine not written yet: the run stops at the callee,
// the test answers in its place (v0) and the run goes on at the return address.
TEST(BiosReset, RoutinesAroundAnsweredCalls) {
    // Handed back as the allocated block. It is the cached view of physical 0x100000, which is why
    // the checks look at that offset in RAM.
    static constexpr uint32_t kBlock = 0x80100000;
    struct Case {
        const char* name;
        const char* routine;
        uint32_t callee;  // where the run stops
        std::vector<std::pair<int, uint32_t>> at_callee;  // registers expected there
        uint32_t answer;  // v0 handed back
        std::function<void(Machine&)> check;
    };
    // The table address cases answer 0xDEAD so that the callee's leftover v0 cannot pass for the
    // routine's own result. The two calls differ only in a1, 0 for B0 and 1 for C0.
    const Case cases[] = {
        {"B0 table address", "rom_b0_table_address", 0xBFC07E84, {{4, kReturn}, {5, 0}}, 0xDEAD,
         [](Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0x49CCu); }},
        {"C0 table address", "rom_c0_table_address", 0xBFC07E84, {{4, kReturn}, {5, 1}}, 0xDEAD,
         [](Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0x494Cu); }},
        {"first directory block, no memory", "rom_first_directory_block", 0xB0, {{4, 32}, {9, 0}}, 0,
         [](Machine& m) {
             // When the allocation answers 0 the routine returns 0 and must leave both words at
             // 0x100 and 0x104 with the marks set in the loop below.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.ram_word(0x100), 0x11111111u);
             EXPECT_EQ(m.ram_word(0x104), 0x22222222u);
         }},
        {"first directory block", "rom_first_directory_block", 0xB0, {{4, 32}, {9, 0}}, kBlock,
         [](Machine& m) {
             // On success the result is the address of the record at 0x100, not of the block; the
             // record holds the block's address and its size, 32.
             EXPECT_EQ(m.cpu.gpr[2], 0x100u);
             EXPECT_EQ(m.ram_word(0x100), kBlock);
             EXPECT_EQ(m.ram_word(0x104), 32u);
             for (uint32_t a = 0; a < 32; ++a) EXPECT_EQ(m.ram()[0x100000 + a], 0) << a;
             // The first byte past the block keeps its 0xFF, so the clearing stops at exactly 32
             // bytes.
             EXPECT_EQ(m.ram()[0x100020], 0xFF);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        m.set_ram_word(0x100, 0x11111111);
        m.set_ram_word(0x104, 0x22222222);
        std::memset(m.ram() + 0x100000, 0xFF, 64);
        ASSERT_TRUE(m.call(symbol(c.routine), {}, c.callee)) << std::hex << m.cpu.next_pc;
        for (auto [r, v] : c.at_callee) EXPECT_EQ(m.cpu.gpr[r], v) << "r" << r;
        m.cpu.gpr[2] = c.answer;
        // Resumes at the return address the callee was given, as if it had just returned the
        // answer, and runs until the routine itself returns.
        ASSERT_TRUE(m.run(m.cpu.gpr[31])) << std::hex << m.cpu.next_pc;
        EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
        c.check(m);
    }
}

TEST(BiosReset, ZeroFill) {
    struct Case {
        uint32_t address;
        int32_t count;
        uint32_t result;
        uint32_t zeroed;
    };
    // A null address, a zero count and a negative count each return 0 and write nothing. The last
    // case starts at an odd address and must clear bytes 1 to 5, returning the address it was
    // given.
    const Case cases[] = {{0, 8, 0, 0}, {0x80100000, 0, 0, 0}, {0x80100000, -1, 0, 0}, {0x80100001, 5, 0x80100001, 5}};
    for (const Case& c : cases) {
        Machine m;
        std::memset(m.ram() + 0x100000, 0xFF, 16);
        ASSERT_TRUE(m.call(symbol("rom_zero_fill"), {{4, c.address}, {5, uint32_t(c.count)}}));
        EXPECT_EQ(m.cpu.gpr[2], c.result) << c.count;
        for (uint32_t a = 0; a < 16; ++a) {
            // The offset of 1 is fixed because only the last case clears anything; in the others
            // all 16 bytes must stay 0xFF.
            const bool zero = c.zeroed && a >= 1 && a < 1 + c.zeroed;
            EXPECT_EQ(m.ram()[0x100000 + a], zero ? 0 : 0xFF) << c.count << " byte " << a;
        }
    }
}

// The expansion hooks: off with this image's first word; on in a copy whose first word is
// 0xBFC00000, where an expansion ROM served by the test gets control only when its text equals the
// image's identification text, NUL included.
TEST(BiosReset, ExpansionHooks) {
    // Held without its NUL; the cases append the 21st byte themselves. One case appends 'X'
    // instead, so it differs from a match in that byte alone.
    const std::string id = "VESSIK-EXPANSION-ROM";
    TempDir dir;
    std::string image = read_file(VESBIOS_IMAGE_FILE);
    const uint32_t on = 0xBFC00000;
    std::memcpy(image.data(), &on, 4);
    const std::string hooks_on = dir.write("hooks_on.bin", image).string();
    struct Case {
        const char* name;
        const char* hook;
        bool enabled;
        std::string text;  // at the hook's identification slot
        bool taken;
    };
    const Case cases[] = {
        {"early, hooks off", "rom_expansion_hook_early", false, id + '\0', false},
        {"early, matching text", "rom_expansion_hook_early", true, id + '\0', true},
        {"early, text without its NUL", "rom_expansion_hook_early", true, id + 'X', false},
        {"early, other text", "rom_expansion_hook_early", true, "SOMETHING ELSE", false},
        {"late, matching text", "rom_expansion_hook_late", true, id + '\0', true},
    };
    // Lies beyond the 0x100 bytes served below, so a taken hook has to be stopped on arrival,
    // before anything is fetched from there.
    constexpr uint32_t kExpansionEntry = 0x1F000200;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m(c.enabled ? hooks_on : "");
        const bool late = std::string(c.hook).find("late") != std::string::npos;
        m.expansion1.assign(0x100, 0);
        // The late hook's slot has its entry address at 0x00 and text at 0x04; the early hook's
        // has them at 0x80 and 0x84. The copy uses the string's size, so an embedded NUL is copied
        // too.
        std::memcpy(m.expansion1.data() + (late ? 0x04 : 0x84), c.text.data(), c.text.size());
        std::memcpy(m.expansion1.data() + (late ? 0x00 : 0x80), &kExpansionEntry, 4);
        m.cpu.gpr[31] = kReturn;
        m.run(symbol(c.hook), c.taken ? kExpansionEntry : kReturn);
        EXPECT_EQ(m.cpu.next_pc, c.taken ? kExpansionEntry : kReturn);
        // Holds whether or not the hook is taken: an expansion ROM that gets control can return
        // directly to the hook's caller.
        EXPECT_EQ(m.cpu.gpr[31], kReturn);
        if (!c.enabled) {
            // With the hooks off the region must not even be read, although a matching text is
            // waiting there.
            EXPECT_TRUE(m.accesses('r', 0x1F000000, 0x1F800000).empty());
        }
    }
}

// The debug printf and the writers under it: what reaches the debug port for each format.
TEST(BiosReset, DebugPrintf) {
    constexpr uint32_t kFormat = 0x80100000, kString = 0x80100100;
    struct Case {
        const char* format;
        // At most three, since they go to gpr 5 to 7; a fourth would land in gpr 8, which does not
        // carry an argument.
        std::vector<uint32_t> args;  // a1 to a3
        const char* text;            // argument string at kString, when used
        std::string out;
    };
    // The edge cases: 0x80000000 has no positive 32-bit counterpart, a width pads but never
    // truncates ("%2s" of "abcdef" prints in full), a null string prints as padding only, and a
    // lone final '%' prints itself. An unknown conversion consumes one letter, so "%ld" reports
    // 'l' and then prints 'd' as plain text.
    const Case cases[] = {
        {"%d", {0x80000000}, nullptr, "-2147483648"},
        {"%i|%u", {uint32_t(-5), 42}, nullptr, "-5|42"},
        {"%x", {0}, nullptr, "0"},
        {"%x", {0x00ABCDEF}, nullptr, "abcdef"},
        {"%p", {0}, nullptr, "0x00000000"},
        {"%p", {0xBFC00080}, nullptr, "0xbfc00080"},
        {"[%8s]", {kString}, "abc", "[     abc]"},
        {"[%2s]", {kString}, "abcdef", "[abcdef]"},
        {"[%3s]", {0}, nullptr, "[   ]"},
        {"%c%%", {'Z'}, nullptr, "Z%"},
        {"ab%", {}, nullptr, "ab%"},
        {"%q!", {}, nullptr, "(unknown conversion: %q)!"},
        {"%ld", {}, nullptr, "(unknown conversion: %l)d"},
        {"", {}, nullptr, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.format);
        Machine m;
        m.set_ram_bytes(kFormat, c.format);
        if (c.text) m.set_ram_bytes(kString, c.text);
        m.cpu.gpr[4] = kFormat;
        for (size_t i = 0; i < c.args.size(); ++i) m.cpu.gpr[5 + i] = c.args[i];
        m.cpu.gpr[29] = 0x801FFF00;
        m.cpu.gpr[31] = kReturn;
        ASSERT_TRUE(m.run(symbol("rom_debug_printf")));
        EXPECT_EQ(m.debug_port_text(), c.out);
        EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
    }
    // One machine serves all the calls below, and its debug text accumulates: the first check
    // covers the three calls that must print nothing, the last one the two that print.
    Machine m;
    m.cpu.gpr[4] = 0;  // a null format writes nothing
    ASSERT_TRUE(m.call(symbol("rom_debug_printf")));
    m.set_ram_bytes(kString, "xyz");
    ASSERT_TRUE(m.call(symbol("rom_tty_write"), {{4, kString}, {5, 0}}));  // a count of 0
    ASSERT_TRUE(m.call(symbol("rom_tty_puts"), {{4, kString + 3}}));     // an empty text
    EXPECT_EQ(m.debug_port_text(), "");
    ASSERT_TRUE(m.call(symbol("rom_tty_write"), {{4, kString}, {5, 2}}));
    // Takes the address of a character rather than the character, so it adds the 'z' after the two
    // bytes written by the line above.
    ASSERT_TRUE(m.call(symbol("rom_tty_putc_at"), {{4, kString + 2}}));
    EXPECT_EQ(m.debug_port_text(), "xyz");
}

}  // namespace
