// The built kernel on the runtime's own dispatcher, kernel bless and interpreter.
// - A guest program after the boot's own set-up: the kernel installed with its A0 table and vectors
//   and the kernel's services set up as the boot flow does it, then a program of ours
//   (tests/guest/programs/bios_counter_events.c) that waits for a root counter's event and takes
//   it through a handler, with the real interrupt delivery and root counters of the runtime. The
//   same result word with the kernel native and interpreted (PSX_KERNEL_BLESS=0).
// - A game's stores into the kernel: a word in a patch range stops the native entry at the range
//   and the interpreter runs the changed code; a word elsewhere sends only the rows of the function
//   it lies in to the interpreter; every word of each guarded range is compared, whether the
//   context reads through the plain bus (one comparison) or through a recording reader.
// - A data word dispatched as code reaches the unknown-target handler with its ROM copy's address.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <string>

#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/kernel_bless.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "runtime/devices/timers.h"
#include "runtime/native/bios_registry.h"
#include "tests/bios/bios_fixture.h"
#include "tests/guest/horizon_cache.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/mips_decode.h"
#include "vesbios_layout.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

enum { A0 = 4, A1 = 5, T1 = 9, SP = 29, RA = 31 };
using Regs = std::vector<std::pair<int, uint32_t>>;
constexpr uint32_t kStack = 0x801FFF00, kProgram = 0x80010000;

// PSX_KERNEL_BLESS set for its lifetime (0: every kernel row is interpreted).
struct KernelBless {
    explicit KernelBless(bool native) {
        set_switch("PSX_KERNEL_BLESS", native ? "1" : "0");
        psx_kernel_bless_reset_for_boot();
    }
    ~KernelBless() {
        set_switch("PSX_KERNEL_BLESS", nullptr);
        psx_kernel_bless_reset_for_boot();
    }
};

struct Booted {
    Machine m;
    Booted() { bios_test::boot_set_up(m); }
    uint32_t call(uint32_t entry, const Regs& regs = {}) { return bios_test::dispatch_call(m, entry, regs); }
};

TEST(BiosKernelProgram, CounterEventsAfterTheBootSetUp) {
    const std::vector<uint8_t> program = read_bytes(BIOS_COUNTER_EVENTS_BIN);
    ASSERT_FALSE(program.empty());
    struct Row {
        const char* name;
        uint32_t counter, irq_bit;
    };
    const Row rows[] = {{"VBlank counter", 3, 0x01}, {"timer 2", 2, 0x40}};
    for (const Row& r : rows) {
        uint32_t results[2] = {};
        std::vector<uint8_t> tables[2];  // the event blocks, the auto-acknowledge words, the heap heads
        for (bool native : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (native ? ", kernel native" : ", kernel interpreted"));
            KernelBless bless(native);
            Booted b;
            // The set-up left the chains as the boot does: the system call first, the counters'
            // records (the VBlank counter's first) at priority 1, the interrupt events at 3.
            const uint32_t chains = b.m.ram_word(0x100);
            EXPECT_EQ(b.m.ram_word(chains + 0), 0x463Cu);
            EXPECT_EQ(b.m.ram_word(chains + 8), 0x461Cu);
            EXPECT_EQ(b.m.ram_word(chains + 24), 0x462Cu);
            b.m.load_ram_program(kProgram, program);
            uint64_t before[8];
            psx_kernel_bless_stats(before);
            results[native] = b.call(kProgram, {{A0, r.counter}});
            uint64_t after[8];
            psx_kernel_bless_stats(after);
            EXPECT_EQ(results[native], 0x10305u) << std::hex << results[native];
            // The kernel did the work natively only when it was allowed to.
            if (native) {
                EXPECT_GT(after[3], before[3]);
            } else {
                EXPECT_EQ(after[3], before[3]);
            }
            // The counter's interrupt was switched off at the end.
            EXPECT_EQ(i_mask & r.irq_bit, 0u);
            const uint8_t* ram = b.m.ram();
            const uint32_t events = b.m.ram_word(0x120) & 0x1FFFFF, size = b.m.ram_word(0x124);
            tables[native].assign(ram + events, ram + events + size);
            tables[native].insert(tables[native].end(), ram + 0x6500, ram + 0x654C);
        }
        EXPECT_EQ(results[0], results[1]) << r.name;
        EXPECT_EQ(tables[0], tables[1]) << r.name;
    }
}

// The kernel copied to RAM as the boot does, its code pages known to the interpreter.
void kernel_in_ram(Machine& m) {
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    dirty_ram_mark_executable_range(0x500, 0x46A0);
}

uint64_t bless_stat(int n) {
    uint64_t s[8];
    psx_kernel_bless_stats(s);
    return s[n];
}
constexpr int kNativeHits = 3, kVerifications = 4;

TEST(BiosKernelPatches, StoreInThePatchRangeStopsTheNativeEntryThere) {
    constexpr uint32_t kChains = 0x7000, kCell = 0x7100, kTcb = 0x7200, kTcb2 = 0x7300, kCell2 = 0x7400;
    constexpr uint32_t kResume = 0x80008000;
    KernelBless bless(true);
    Machine m;
    psx_cpu_attach_bus(&m.cpu);
    kernel_in_ram(m);
    m.set_ram_word(0x100, kChains);  // every chain empty
    m.set_ram_word(0x108, kCell);
    m.set_ram_word(kCell, kTcb);
    m.set_ram_word(kCell2, kTcb2);
    m.set_ram_word(0x4BF8, 0x4B4C);
    m.set_ram_word(kTcb + 0x88, kResume);
    m.set_ram_word(kTcb + 8 + 4 * SP, kStack);
    i_stat = i_mask = 0;
    // The game's store: the current thread's cell is taken from 0x7400 instead of word 0x108.
    m.cpu.write_word(0x27C0, 0x241A0000 | kCell2);  // addiu k0, zero, 0x7400
    // The rows of the entry compare clean: the comparison skips the patch range.
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x27AC), 1u);

    auto interrupted = [&] {
        for (int r = 1; r < 32; ++r) m.cpu.gpr[r] = 0x10000000u + 0x01010101u * uint32_t(r);
        m.cpu.gpr[SP] = kStack;
        m.cpu.cop0[12] = 0x4;
        m.cpu.cop0[13] = 0x400;
        m.cpu.cop0[14] = kResume;
    };
    // Natively the entry runs its two words and stops before the changed range, touching nothing.
    interrupted();
    const CPUState before = m.cpu;
    m.cpu.next_pc = 0;
    psx_dispatch_table_find(0x27AC)(&m.cpu);
    EXPECT_EQ(m.cpu.next_pc, 0x27B4u);
    for (int r = 1; r < 32; ++r) EXPECT_EQ(m.cpu.gpr[r], before.gpr[r]) << "r" << r;
    EXPECT_EQ(m.ram_word(kTcb2 + 8 + 4), 0u);

    // Through the dispatcher the interpreter goes on at 0x27B4 with the changed word: the
    // registers land in the other control block, and the clean rest runs natively.
    interrupted();
    const uint64_t hits = bless_stat(kNativeHits);
    VesBIOS_psx_dispatch_call(&m.cpu, 0x27AC, kResume);
    EXPECT_EQ(m.cpu.gpr[SP], kStack);
    EXPECT_GT(bless_stat(kNativeHits), hits);
    for (int r : {1, 2, 3, 4, 16, 31}) EXPECT_EQ(m.ram_word(kTcb2 + 8 + 4 * uint32_t(r)), before.gpr[r]) << "r" << r;
    EXPECT_EQ(m.ram_word(kTcb2 + 0x88), kResume);
    EXPECT_EQ(m.ram_word(kTcb + 8 + 4), 0u);  // the current thread's block is not written
}

TEST(BiosKernelPatches, StoreInAFunctionSendsOnlyItsRowsToTheInterpreter) {
    KernelBless bless(true);
    Machine m;
    psx_cpu_attach_bus(&m.cpu);
    kernel_in_ram(m);
    const uint32_t others[] = {0x16E4, 0x1CE0, 0x27AC, 0x45A4};
    for (uint32_t key : {0x540u, 0x54Cu})  // the fill's entry and one of its resume points
        EXPECT_EQ(psx_kernel_bless_dispatchable(key), 1u) << std::hex << key;
    for (uint32_t key : others) EXPECT_EQ(psx_kernel_bless_dispatchable(key), 1u) << std::hex << key;
    m.cpu.write_word(0x600, 0);  // one store of the fill's body becomes a no-op
    const uint64_t verified = bless_stat(kVerifications);
    for (uint32_t key : others) EXPECT_EQ(psx_kernel_bless_dispatchable(key), 1u) << std::hex << key;
    EXPECT_EQ(bless_stat(kVerifications), verified) << "the other rows kept their cached state";
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x540), 0u);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x54C), 0u);
    EXPECT_EQ(bless_stat(kVerifications), verified + 2);

    // The fill now runs interpreted from RAM: the changed word leaves 4 bytes of each 256.
    constexpr uint32_t kDest = 0x80100000;
    m.cpu.gpr[A0] = kDest;
    m.cpu.gpr[A1] = 0x5A;
    m.cpu.gpr[6] = 512;
    m.cpu.gpr[RA] = kReturn;
    m.cpu.gpr[SP] = kStack;
    const uint64_t hits = bless_stat(kNativeHits);
    VesBIOS_psx_dispatch_call(&m.cpu, 0x540, kReturn);
    EXPECT_EQ(bless_stat(kNativeHits), hits);
    for (uint32_t off = 0; off < 512; off += 4) {
        const bool skipped = off % 256 == 40;
        EXPECT_EQ(m.ram_word(kDest + off), skipped ? 0u : 0x5A5A5A5Au) << "offset " << off;
    }
}

// A kernel function that ends on a transfer runs the next function's first word as its delay slot
// (the counter handlers' returns, the card write's shared return, ...). A game's store to such a
// borrowed word sends both functions to the interpreter, exactly as a store to a function's own
// word does, while the others keep their cached verdict; the original word put back makes both
// native again. The borrowed words are found in the image itself (a transfer just before a
// function's entry), not in the body table under test.
TEST(BorrowedSlotPatch, BothFunctionsGoToTheInterpreter) {
    KernelBless bless(true);
    Machine m;
    psx_cpu_attach_bus(&m.cpu);
    kernel_in_ram(m);
    std::vector<uint32_t> entries;
    for (uint32_t i = 0; i < psx_bios_kernel_body_count; ++i)
        if (psx_bios_kernel_bodies[i].entry == psx_bios_kernel_bodies[i].body_start)
            entries.push_back(psx_bios_kernel_bodies[i].entry);
    std::vector<std::pair<uint32_t, uint32_t>> borrowed;  // (the function, the entry it borrows)
    for (size_t i = 1; i < entries.size(); ++i)
        if (rc_is_transfer(rc_decode(m.ram_word(entries[i] - 4)).op)) borrowed.push_back({entries[i - 1], entries[i]});
    for (uint32_t at : {0x1C00u, 0x1C14u, 0x1C34u, 0x1C48u})
        EXPECT_TRUE(std::any_of(borrowed.begin(), borrowed.end(), [&](auto b) { return b.second == at; }))
            << "a counter return borrows 0x" << std::hex << at;
    const uint32_t other = 0x540;  // the fill, far from all of them
    for (auto [fn, slot] : borrowed) {
        SCOPED_TRACE(::testing::Message() << "0x" << std::hex << fn << " borrows 0x" << slot);
        ASSERT_EQ(psx_kernel_bless_dispatchable(fn), 1u);
        ASSERT_EQ(psx_kernel_bless_dispatchable(slot), 1u);
        ASSERT_EQ(psx_kernel_bless_dispatchable(other), 1u);
        const uint32_t word = m.ram_word(slot);
        m.cpu.write_word(slot, 0x24041234);  // addiu a0, zero, 0x1234
        const uint64_t verified = bless_stat(kVerifications);
        EXPECT_EQ(psx_kernel_bless_dispatchable(other), 1u);
        EXPECT_EQ(bless_stat(kVerifications), verified) << "the other rows kept their cached state";
        EXPECT_EQ(psx_kernel_bless_dispatchable(fn), 0u) << "the borrowing function";
        EXPECT_EQ(psx_kernel_bless_dispatchable(slot), 0u) << "the owner of the word";
        m.cpu.write_word(slot, word);
        EXPECT_EQ(psx_kernel_bless_dispatchable(fn), 1u);
        EXPECT_EQ(psx_kernel_bless_dispatchable(slot), 1u);
    }

    // End to end: the VBlank counter's second stage with its word clear returns at once, its
    // return's delay slot the next handler's first word. Patched, that word runs on the return
    // whether the kernel may run natively or not.
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "kernel native" : "kernel interpreted");
        KernelBless mode(native);
        Machine k;
        psx_cpu_attach_bus(&k.cpu);
        kernel_in_ram(k);
        k.set_ram_word(0x650C, 0);
        k.cpu.write_word(0x1C00, 0x24040123);  // addiu a0, zero, 0x123
        k.cpu.gpr[A0] = 0;
        k.cpu.gpr[SP] = kStack;
        k.cpu.gpr[RA] = kReturn;
        VesBIOS_psx_dispatch_call(&k.cpu, 0x1BD0, kReturn);
        EXPECT_EQ(k.cpu.gpr[A0], 0x123u) << "the patched delay slot ran";
        EXPECT_EQ(k.cpu.gpr[2], 0xBF800000u);
    }
}

// Every guarded range of the kernel is compared word for word before each of its instructions:
// any one word changed stops the native code before the range's first instruction (the earlier
// instructions of its block keep their effect), under the plain reader, which compares the RAM
// bytes at once, and under a recording reader, which sees the range read word by word in address
// order up to the changed word. Unchanged, the recorder sees the whole range read before each of
// its instructions and the code runs on past it.
TEST(BiosKernelPatches, GuardedRangesCompareEveryWord) {
    constexpr uint32_t kChains = 0x7000, kCell = 0x7100, kTcb = 0x7200, kResume = 0x80008000;
    struct Range {
        const char* name;
        uint32_t key;  // the function or resume point run
        uint32_t start, words;
    };
    const Range ranges[] = {
        {"exception entry", 0x27AC, 0x27B4, 12},
        {"exception walk, the card hook", 0x2818, 0x281C, 4},
        {"card fast path", 0x3554, 0x357C, 4},
    };
    for (const Range& g : ranges) {
        for (bool recorded : {false, true}) {
            for (uint32_t changed = 0; changed <= g.words; ++changed) {  // g.words: none changed
                const bool clean = changed == g.words;
                SCOPED_TRACE(std::string(g.name) + (recorded ? ", recorded" : ", plain reader") +
                             (clean ? ", unchanged" : ", word " + std::to_string(changed) + " changed"));
                KernelBless bless(true);
                Machine m;
                if (!recorded) psx_cpu_attach_bus(&m.cpu);
                kernel_in_ram(m);
                m.set_ram_word(0x100, kChains);  // every chain empty
                m.set_ram_word(0x108, kCell);
                m.set_ram_word(kCell, kTcb);
                m.set_ram_word(0x4BF8, 0x4B4C);
                m.set_ram_word(0x4C40, 1);  // the card fast path on, its interrupt pending
                i_stat = 0x80;
                i_mask = 0;
                m.cpu.gpr[26] = kTcb + 8;  // the walk's k0 and v1, as the entry leaves them
                m.cpu.gpr[3] = kResume;
                m.cpu.gpr[SP] = kStack;
                m.cpu.cop0[13] = 0x400;
                m.cpu.cop0[14] = kResume;
                const uint32_t at = g.start + 4 * changed;
                if (!clean) m.set_ram_word(at, ~m.ram_word(at));
                m.log.clear();
                m.cpu.next_pc = 0;
                psx_dispatch_table_find(g.key)(&m.cpu);
                if (clean) {
                    EXPECT_NE(m.cpu.next_pc, g.start);
                } else {
                    EXPECT_EQ(m.cpu.next_pc, g.start);
                }
                if (g.key == 0x2818) {
                    EXPECT_EQ(m.ram_word(kTcb + 8 + 0x80), kResume) << "the store before the range";
                }
                if (!recorded) continue;
                std::vector<uint32_t> expected;
                for (uint32_t insn = 0; insn < (clean ? g.words : 1); ++insn)
                    for (uint32_t w = 0; w < (clean ? g.words : changed + 1); ++w) expected.push_back(g.start + 4 * w);
                std::vector<uint32_t> read;
                for (const auto& a : m.accesses('r', g.start, g.start + 4 * g.words)) read.push_back(a.phys);
                EXPECT_EQ(read, expected);
            }
        }
    }
}

// 0x46A0 is a word of the A0 table image, dispatched as code: its row hands the handler the ROM
// copy's address 0xBFC22674, whose words it follows when they form a jump. The ROM copy holds a jump
// here; RAM, changed behind the bless check's back after it found the row clean, another one, so the
// target shows which address the handler read.
TEST(BiosKernelPatches, DataWordDispatchedAsCodeReachesTheUnknownTargetHandler) {
    KernelBless bless(true);
    Machine m;
    auto put = [](uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); };
    uint8_t* rom = const_cast<uint8_t*>(m.rom());
    put(rom + 0x22674, 0x08000000 | (0x80008000 >> 2 & 0x3FFFFFF));  // j 0x80008000
    put(rom + 0x22678, 0);
    kernel_in_ram(m);
    ASSERT_NE(psx_dispatch_table_find(0x46A0), nullptr);
    EXPECT_EQ(psx_kernel_bless_dispatchable(0x46A0), 1u);
    m.set_ram_word(0x46A0, 0x08000000 | (0x80009000 >> 2 & 0x3FFFFFF));  // j 0x80009000
    // A jump in the ROM copy keeps the ROM's segment bits; from RAM it would lead to 0x00009000.
    EXPECT_TRUE(m.run(0x46A0, 0xB0008000)) << std::hex << m.cpu.next_pc;
}

// The pad service on the booted kernel through the real controller port: a digital pad on port 0
// (nothing on port 1) shows in the program's result word at the first VBlank after the typed
// start, a change of its buttons within two VBlanks; port 1 keeps 0xFFFF. The stop puts the VBlank
// counter's auto-acknowledge back. The same words with the kernel native and interpreted.
TEST(BiosPads, TypedStartOnTheBootedKernel) {
    const std::vector<uint8_t> program = read_bytes(BIOS_PADS_BIN);
    ASSERT_FALSE(program.empty());
    constexpr uint32_t kOut = 0x7E00;
    // The result word holds a port's two button bytes swapped: the second in the low byte.
    auto word = [](uint16_t buttons) { return 0xFFFF0000u | uint32_t(buttons >> 8) | uint32_t(buttons & 0xFF) << 8; };
    std::vector<uint32_t> seen[2];
    for (bool native : {true, false}) {
        SCOPED_TRACE(native ? "kernel native" : "kernel interpreted");
        KernelBless bless(native);
        Booted b;
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_state_slot(0, 0xFFBF);
        sio_set_pad_connected(1, 0);
        b.m.load_ram_program(kProgram, program);
        EXPECT_EQ(b.call(kProgram, {{A0, 0}}), word(0xFFBF));
        EXPECT_EQ(b.m.ram_word(kOut), 2u) << "typed start";
        EXPECT_EQ(b.m.ram_word(kOut + 8), 1u) << "VBlanks until the first result";
        EXPECT_EQ(b.m.ram_word(0x650C), 0u) << "the service acknowledges VBlank";
        sio_set_pad_state_slot(0, 0x7FFF);
        EXPECT_EQ(b.call(kProgram, {{A0, 1}}), word(0x7FFF));
        EXPECT_GE(b.m.ram_word(kOut + 16), 1u);
        EXPECT_LE(b.m.ram_word(kOut + 16), 2u) << "VBlanks until the change";
        b.call(kProgram, {{A0, 2}});
        EXPECT_EQ(b.m.ram_word(0x650C), 1u) << "the counter acknowledges VBlank again";
        for (uint32_t i = 0; i < 5; ++i) seen[native].push_back(b.m.ram_word(kOut + 4 * i));
    }
    EXPECT_EQ(seen[0], seen[1]);
}

// The card engine on the booted kernel with the ROM's own card callbacks, through the real
// controller port and a temporary card file: a write then a read of frame 0x123 give the same 128
// bytes (and the card file holds them); without a card the read times out at a VBlank (status
// 0x11, failure word 2). The same results with the kernel native and interpreted.
TEST(BiosCardEngine, RequestsOnTheBootedKernel) {
    const std::vector<uint8_t> program = read_bytes(BIOS_CARD_REQUESTS_BIN);
    ASSERT_FALSE(program.empty());
    constexpr uint32_t kOut = 0x7E00, kSectorOut = 0x7C00, kSectorIn = 0x7D00;
    struct Row {
        const char* name;
        bool card;
        uint32_t phase;
        std::vector<uint32_t> out;  // the program's five result words
    };
    const Row rows[] = {
        {"write then read frame 0x123", true, 1, {1, 0, 1, 0, 1}},
        {"no card: a read times out", false, 2, {0, 0, 1, 2, 0x11}},
    };
    for (const Row& r : rows) {
        std::vector<uint32_t> seen[2];
        for (bool native : {true, false}) {
            SCOPED_TRACE(std::string(r.name) + (native ? ", kernel native" : ", kernel interpreted"));
            TempDir folder;
            const PsxMemcardSlots slots{nullptr, r.card ? 1 : 0, nullptr, 0};
            ASSERT_EQ(memcard_init_slots(folder.path().c_str(), &slots), 0);
            KernelBless bless(native);
            Booted b;
            sio_init();
            sio_set_pad_connected(0, 0);
            sio_set_pad_connected(1, 0);
            b.m.load_ram_program(kProgram, program);
            for (uint32_t i = 0; i < 128; ++i) b.m.ram()[kSectorOut + i] = uint8_t(0x11 * i + 3);
            std::memset(b.m.ram() + kSectorIn, 0xEE, 128);
            EXPECT_EQ(b.call(kProgram, {{A0, 0}}), 1u) << "the pad and card start";
            b.call(kProgram, {{A0, r.phase}});
            for (uint32_t i = 0; i < 5; ++i) seen[native].push_back(b.m.ram_word(kOut + 4 * i));
            EXPECT_EQ(seen[native], r.out);
            if (r.card) {
                EXPECT_EQ(std::memcmp(b.m.ram() + kSectorIn, b.m.ram() + kSectorOut, 128), 0);
                std::vector<uint8_t> sector(128);
                ASSERT_EQ(memcard_read_sector(0, 0x123, sector.data()), 0);
                EXPECT_EQ(std::memcmp(sector.data(), b.m.ram() + kSectorOut, 128), 0);
            }
            memcard_init_slots(nullptr, nullptr);
        }
        EXPECT_EQ(seen[0], seen[1]) << r.name;
    }
}


// The device service's horizon cache, and the status polls that leave the catch-up to the next full
// sync while it holds, change no guest-visible result: the pad service and the card engine on the
// booted kernel (VBlanks, root counters, the controller port, a card file) give the same RAM, result
// words and cycle count with the cache on (in check mode, every cached horizon compared with a
// fresh one) and off.
TEST(DeviceHorizonCache, PadAndCardRunsMatchWithTheCacheOnAndOff) {
    struct Run {
        std::vector<uint8_t> ram;
        uint64_t cycles = 0;
        uint32_t i_stat = 0;
        std::vector<uint32_t> results;
    };
    struct Row {
        const char* name;
        const char* program;
        bool card;
        std::vector<uint32_t> phases;
    };
    const Row rows[] = {
        {"pad service", BIOS_PADS_BIN, false, {0, 1, 2}},
        {"card write then read", BIOS_CARD_REQUESTS_BIN, true, {0, 1}},
        {"card read time-out", BIOS_CARD_REQUESTS_BIN, false, {0, 2}},
    };
    for (const Row& r : rows) {
        const std::vector<uint8_t> program = read_bytes(r.program);
        ASSERT_FALSE(program.empty());
        Run runs[2];
        SCOPED_TRACE(r.name);
        guest_test::run_with_horizon_cache_on_and_off(
            [&](int cached) {
                TempDir folder;
                const PsxMemcardSlots slots{nullptr, r.card ? 1 : 0, nullptr, 0};
                ASSERT_EQ(memcard_init_slots(folder.path().c_str(), &slots), 0);
                KernelBless bless(true);
                Booted b;
                sio_init();
                sio_connect_pad(0);
                sio_set_pad_state_slot(0, 0xFFBF);
                sio_set_pad_connected(1, 0);
                b.m.load_ram_program(kProgram, program);
                Run& run = runs[cached];
                for (uint32_t phase : r.phases) run.results.push_back(b.call(kProgram, {{A0, phase}}));
                run.cycles = psx_get_cycle_count();
                run.i_stat = i_stat;
                run.ram.assign(b.m.ram(), b.m.ram() + 0x200000);
                memcard_init_slots(nullptr, nullptr);
            },
            true, true);
        EXPECT_EQ(runs[1].results, runs[0].results) << r.name;
        EXPECT_EQ(runs[1].cycles, runs[0].cycles) << r.name;
        EXPECT_EQ(runs[1].i_stat, runs[0].i_stat) << r.name;
        EXPECT_TRUE(runs[1].ram == runs[0].ram) << r.name;
    }
}

}  // namespace
