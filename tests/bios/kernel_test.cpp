// The BIOS kernel generated against interpreted (bios_test::expect_same): events, the hardware
// interrupt events, the root counter routines and services, the exception path with its handler
// chains, the system calls and the chain services. Every case runs natively and in the
// interpreter from one state; registers and RAM must agree, and the native run's end state is
// checked against what the kernel promises.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/devices/memcard.h"
#include "runtime/devices/sio.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"

namespace {

using bios_test::Case;
using bios_test::expect_same;
using bios_test::kReturn;
using bios_test::Machine;

// Load address of the chain helper program; it has to agree with the address its ELF was linked
// for, since the routines are called at their symbol values.
constexpr uint32_t kHelpers = 0x80010000;
constexpr uint32_t kLog = 0x180000;  // the helpers' call log: count, then (a0, a1) pairs
// Tables the tests lay out themselves in low RAM. kChains has 8 bytes per priority, the first word
// being the chain's head. kCell holds the address of the current thread's control block, kTcb or
// kTcb2. kEvents has 0x200 bytes up to kRecords, room for 18 blocks of 28 bytes; more events would
// run into the handler records.
constexpr uint32_t kChains = 0x7000, kCell = 0x7100, kTcb = 0x7200, kTcb2 = 0x7300, kEvents = 0x7400;
constexpr uint32_t kRecords = 0x7600;  // the test's handler records, 16 bytes each
// Addresses at which an interrupted thread goes on. No program is needed there: the cases use them
// as stop addresses, so reaching one proves that the exception returned to the right place.
constexpr uint32_t kResume = 0x80008000, kResume2 = 0x80008100;

// Addresses of the test's own routines in RAM; k() below does the same for the symbols of the BIOS
// kernel, so the two names tell which program an address belongs to.
uint32_t helper(const char* name) { return bios_test::elf_symbol(BIOS_KERNEL_CHAIN_HELPERS_ELF, name); }
uint32_t k(const char* name) { return bios_test::symbol(name); }

// The helpers keep a count in the first word of the log and 8 bytes per call after it: call 0 at
// +4 and +8, call 1 at +12 and +16. The words are read as they stand, so a test that logs during
// its set-up has to reset the count to 0 first.
std::vector<std::pair<uint32_t, uint32_t>> log_of(const Machine& m) {
    std::vector<std::pair<uint32_t, uint32_t>> out;
    for (uint32_t i = 0; i < m.ram_word(kLog); ++i)
        out.emplace_back(m.ram_word(kLog + 4 + 8 * i), m.ram_word(kLog + 8 + 8 * i));
    return out;
}
using Log = std::vector<std::pair<uint32_t, uint32_t>>;

// The fields stand in the order of the words in RAM, from +0 to +16. A block is 28 bytes long, and
// the last 8 are not written by kernel_state.
struct Event {
    uint32_t cls, status, spec, mode, handler;
};

// The system tables the kernel reads, the test's helpers, no interrupt pending or enabled.
void kernel_state(Machine& m, const std::vector<Event>& events = {}) {
    // i_stat and i_mask are globals and not part of the Machine, so they are put back to 0 here;
    // otherwise one run would start with the interrupts of the one before. A set-up that wants
    // other values has to assign them after calling this function.
    m.load_ram_program(kHelpers, read_bytes(BIOS_KERNEL_CHAIN_HELPERS_BIN));
    m.set_ram_word(0x100, kChains);
    m.set_ram_word(0x108, kCell);
    m.set_ram_word(kCell, kTcb);
    m.set_ram_word(0x4BF8, 0x4B4C);
    m.set_ram_word(0x120, kEvents);
    // The kernel takes the size of the event array in bytes: 8 events give 224. Without events the
    // size is 0, which is how the empty-array case is made.
    m.set_ram_word(0x124, uint32_t(28 * events.size()));
    for (size_t i = 0; i < events.size(); ++i) {
        const Event& e = events[i];
        const uint32_t a = kEvents + uint32_t(28 * i);
        m.set_ram_word(a + 0, e.cls);
        m.set_ram_word(a + 4, e.status);
        m.set_ram_word(a + 8, e.spec);
        m.set_ram_word(a + 12, e.mode);
        m.set_ram_word(a + 16, e.handler);
    }
    i_stat = 0;
    i_mask = 0;
}

// Status word of one event block, at +4 of its 28 bytes.
uint32_t status(const Machine& m, int block) { return m.ram_word(kEvents + 28 * uint32_t(block) + 4); }

// A handler record of the test in chain `prio`, pushed at the head.
void record(Machine& m, int index, int prio, uint32_t handler, uint32_t verifier) {
    // The old head is copied into the record's first word before the head is replaced; the other
    // way round, the rest of the chain would be lost and the record would point at itself. A
    // consequence for the tests is that records pushed later come earlier in the chain.
    const uint32_t r = kRecords + 16 * uint32_t(index);
    m.set_ram_word(r + 4, handler);
    m.set_ram_word(r + 8, verifier);
    m.set_ram_word(r, m.ram_word(kChains + 8 * uint32_t(prio)));
    m.set_ram_word(kChains + 8 * uint32_t(prio), r);
}

// The interrupted thread: every register a pattern, SR as the exception left it.
constexpr uint32_t reg_value(int r) { return 0x10000000u + 0x01010101u * uint32_t(r); }
// Register 26 (k0) is left out because the return path uses it for the resume address, so no
// pattern could survive in it. The default SR has just bit 2 set, the previous interrupt enable.
// Cause 0x400 is a pending interrupt with exception code 0, while 0x24 is code 9 shifted left by
// 2, a breakpoint.
void interrupted(Machine& m, uint32_t cause, uint32_t epc, uint32_t sr = 0x4) {
    for (int r = 1; r < 32; ++r)
        if (r != 26) m.cpu.gpr[r] = reg_value(r);
    m.cpu.hi = 0x4849;
    m.cpu.lo = 0x4C4F;
    m.cpu.cop0[12] = sr;
    m.cpu.cop0[13] = cause;
    m.cpu.cop0[14] = epc;
}

// Registers as the interrupted thread left them, after the return (k0 = the resume address).
void expect_resumed(const Machine& m, uint32_t resume, uint32_t sr_after = 0x1) {
    // The return from an exception shifts the enable bits of SR down by two, so an interrupted SR
    // of 0x4 comes back as 0x1. Registers 1 to 31 except k0 have to match their patterns, which
    // covers the scratch registers that an ordinary call could change.
    for (int r = 1; r < 32; ++r) {
        if (r == 26) continue;
        EXPECT_EQ(m.cpu.gpr[r], reg_value(r)) << "r" << r;
    }
    EXPECT_EQ(m.cpu.gpr[26], resume);
    EXPECT_EQ(m.cpu.hi, 0x4849u);
    EXPECT_EQ(m.cpu.lo, 0x4C4Fu);
    EXPECT_EQ(m.cpu.cop0[12], sr_after);
}

// Start of the kernel's exception entry in RAM. Cases that begin here run the save, the walk
// through the chains and the return in one go.
constexpr uint32_t kEntry = 0x27AC;

// Delivery acts on a block when class and spec match and the status is 0x2000. Mode 0x1000 calls
// the handler with (class, spec) and leaves the status; mode 0x2000 sets 0x4000 and calls nothing.
// The routine at 0x26E4 is the reverse: it turns 0x4000 back into 0x2000 for matching blocks of
// mode 0x2000.
TEST(BiosKernelEvents, DeliveryAndTakeBack) {
    const uint32_t log = helper("kh_log");
    // Apart from the first three, a block differs from a deliverable one in a single respect, so a
    // wrong condition in the scan shows at exactly one index.
    const std::vector<Event> blocks = {
        {0xF0000003, 0x2000, 0x20, 0x1000, log},     // handler called
        {0xF0000003, 0x2000, 0x20, 0x2000, 0},       // marked delivered
        {0xF0000003, 0x4000, 0x20, 0x2000, 0},       // already delivered: left
        {0xF0000003, 0x2000, 0x40, 0x2000, 0},       // other spec
        {0xF0000004, 0x2000, 0x20, 0x2000, 0},       // other class
        {0xF0000003, 0x2000, 0x20, 0x1000, 0},       // no handler
        {0xF0000003, 0x1000, 0x20, 0x2000, 0},       // not enabled
        {0xF0000003, 0x2000, 0x20, 0x3000, log},     // unknown mode
    };
    const Case cases[] = {
        {"deliver", 0x2610, {{4, 0xF0000003}, {5, 0x20}}, [&](Machine& m) { kernel_state(m, blocks); },
         [](const Machine& m) {
             // One log entry, from block 0. Block 7 has the same handler but mode 0x3000, and the
             // missing second entry shows that an unknown mode calls nothing.
             EXPECT_EQ(log_of(m), (Log{{0xF0000003, 0x20}}));
             // Compared with the starting values, block 1 alone has changed, from 0x2000 to
             // 0x4000. Block 2 was at 0x4000 before and stays there.
             const uint32_t want[] = {0x2000, 0x4000, 0x4000, 0x2000, 0x2000, 0x2000, 0x1000, 0x2000};
             for (int b = 0; b < 8; ++b) EXPECT_EQ(status(m, b), want[b]) << "block " << b;
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.cpu.gpr[4], 0xF0000003u);  // a0, a1, s0-s2 and sp kept
             EXPECT_EQ(m.cpu.gpr[5], 0x20u);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
         }},
        {"deliver twice before the test", 0x2610, {{4, 0xF0000003}, {5, 0x20}},
         [&](Machine& m) {
             kernel_state(m, blocks);
             // With status 0x4000, even a block with a handler is passed over: the status is
             // checked before the mode, so the log stays empty.
             m.set_ram_word(kEvents + 4, 0x4000);
         },
         [](const Machine& m) {
             EXPECT_TRUE(log_of(m).empty());
             EXPECT_EQ(status(m, 0), 0x4000u);
         }},
        {"an empty array", 0x2610, {{4, 0xF0000003}, {5, 0x20}, {2, 77}}, [](Machine& m) { kernel_state(m); },
         [](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0u); }},
        {"take back", 0x26E4, {{4, 0xF0000003}, {5, 0x20}},
         [&](Machine& m) {
             // Blocks 0 and 3 are made ready on purpose, since without that an untouched 0x2000
             // could not be told from one that was wrongly taken back. Block 2 is ready in the
             // shared list already and is the one that changes.
             std::vector<Event> b = blocks;
             b[0].status = 0x4000;  // mode 0x1000: untouched
             b[3].status = 0x4000;  // other spec: untouched
             kernel_state(m, b);
         },
         [](const Machine& m) {
             // Block 2 went from 0x4000 to 0x2000. Blocks 0 and 3 keep 0x4000, the first because
             // of its mode, the other because of its spec.
             const uint32_t want[] = {0x4000, 0x2000, 0x2000, 0x4000, 0x2000, 0x2000, 0x1000, 0x2000};
             for (int b = 0; b < 8; ++b) EXPECT_EQ(status(m, b), want[b]) << "block " << b;
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

// The eleven sources in their fixed order, each with a handler block of its class.
TEST(BiosKernelIrqEvents, ElevenSourcesInOrderWithAutoAcknowledge) {
    // An interrupt line is a bit number in I_STAT and I_MASK, and cls is the event class delivered
    // for it.
    struct Source {
        uint32_t line, cls;
    };
    const Source order[] = {{2, 0xF0000003}, {9, 0xF0000009}, {1, 0xF0000002}, {10, 0xF000000A},
                            {8, 0xF000000B}, {0, 0xF0000001}, {4, 0xF0000005}, {5, 0xF0000006},
                            {6, 0xF0000006}, {7, 0xF0000008}, {3, 0xF0000004}};
    auto blocks = [] {
        // One handler block per class, with the spec 0x1000 the kernel delivers. Mode 0x1000
        // leaves the status at 0x2000, so one block can be called several times in a single run,
        // as the shared timer class needs.
        std::vector<Event> b;
        for (uint32_t c : {0xF0000001u, 0xF0000002u, 0xF0000003u, 0xF0000004u, 0xF0000005u, 0xF0000006u,
                           0xF0000008u, 0xF0000009u, 0xF000000Au, 0xF000000Bu})
            b.push_back({c, 0x2000, 0x1000, 0x1000, helper("kh_log")});
        return b;
    };
    struct Row {
        const char* name;
        uint32_t stat, mask, ack;  // ack: bit n = auto-acknowledge word n set
        uint32_t stat_after;
    };
    const Row rows[] = {
        {"all pending, all acknowledged", 0x7FF, 0x7FF, 0x7FF, 0},
        {"all pending, none acknowledged", 0x7FF, 0x7FF, 0, 0x7FF},
        {"masked sources stay and give nothing", 0x7FF, 0x061, 0x7FF, 0x79E},
        {"timers 1 and 2 share a class", 0x060, 0x7FF, 0x020, 0x040},
        {"nothing pending", 0, 0x7FF, 0x7FF, 0},
    };
    for (const Row& r : rows) {
        // The expected log is worked out from the fixed order and the bits of the row, so an entry
        // in the wrong place fails even when the set of classes is right.
        Log want;
        for (const Source& s : order)
            if (r.stat & r.mask & (1u << s.line)) want.push_back({s.cls, 0x1000});
        expect_same({r.name, 0x16E4, {{16, 0x5151}},
                     [&](Machine& m) {
                         kernel_state(m, blocks());
                         // Spreads the bits of ack over eleven words from 0x6510 on, one per line:
                         // bit 5 becomes the word at 0x6524.
                         for (uint32_t n = 0; n < 11; ++n) m.set_ram_word(0x6510 + 4 * n, (r.ack >> n) & 1);
                         i_stat = r.stat;
                         i_mask = r.mask;
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(log_of(m), want);
                         EXPECT_EQ(i_stat, r.stat_after);
                         EXPECT_EQ(m.cpu.gpr[2], 0u);
                         EXPECT_EQ(m.cpu.gpr[16], 0x5151u);
                         EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
                     }});
    }
}

// The four counter pairs: the verifier delivers (0xF2000000 + n, 2) when enabled and pending;
// the handler acknowledges and ends the exception when the counter's word is set.
TEST(BiosKernelRootCounters, VerifierAndHandlerPairs) {
    // bit is the counter's interrupt line: 0x10, 0x20 and 0x40 for counters 0 to 2 and 0x01, the
    // VBlank line, for counter 3.
    struct Counter {
        uint32_t n, bit;
        const char *verifier, *handler;
    };
    const Counter counters[] = {{0, 0x10, "k_rcnt0_verifier", "k_rcnt0_handler"},
                                {1, 0x20, "k_rcnt1_verifier", "k_rcnt1_handler"},
                                {2, 0x40, "k_rcnt2_verifier", "k_rcnt2_handler"},
                                {3, 0x01, "k_rcnt3_verifier", "k_rcnt3_handler"}};
    for (const Counter& c : counters) {
        const uint32_t cls = 0xF2000000 + c.n;
        auto state = [=](uint32_t stat, uint32_t mask) {
            return [=](Machine& m) {
                // Two events of the counter's class, one with spec 2 and one with spec 1. The
                // verifier delivers spec 2, so the second block must stay at 0x2000; it would
                // change if the spec were ignored.
                kernel_state(m, {{cls, 0x2000, 2, 0x2000, 0}, {cls, 0x2000, 1, 0x2000, 0}});
                i_stat = stat;
                i_mask = mask;
            };
        };
        // A verifier's 1 asks the chain walk to run the handler. The event is delivered by the
        // verifier already, but I_STAT keeps its value: acknowledging is left to the handler.
        expect_same({"pending and enabled", k(c.verifier), {}, state(0x7FF, 0x7FF), [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], 1u) << c.n;
                         EXPECT_EQ(status(m, 0), 0x4000u) << c.n;
                         EXPECT_EQ(status(m, 1), 0x2000u) << c.n;
                         EXPECT_EQ(i_stat, 0x7FFu) << c.n;
                     }});
        // One bit is taken out of the mask while the other ten stay enabled, so a verifier that
        // looked at the wrong line would answer 1.
        expect_same({"pending but masked", k(c.verifier), {}, state(0x7FF, 0x7FF & ~c.bit), [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], 0u) << c.n;
                         EXPECT_EQ(status(m, 0), 0x2000u) << c.n;
                     }});
        expect_same({"enabled, not pending", k(c.verifier), {}, state(0x7FF & ~c.bit, 0x7FF),
                     [=](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0u) << c.n; }});
        // Word clear: it returns with v0 = 0xBF800000, whatever word its return's delay slot is.
        expect_same({"handler, word clear", k(c.handler), {}, state(0x7FF, 0x7FF), [=](const Machine& m) {
                         EXPECT_EQ(i_stat, 0x7FFu) << c.n;
                         EXPECT_EQ(m.cpu.gpr[2], 0xBF800000u) << c.n;
                         EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u) << c.n;
                     }});
        // With the word set the handler acknowledges and resumes the current thread.
        expect_same({"handler, word set", k(c.handler), {},
                     [=](Machine& m) {
                         // The shared set-up is run first, because it calls kernel_state; the
                         // words written after it are the ones this case adds.
                         state(0x7FF, 0x7FF)(m);
                         m.set_ram_word(0x6500 + 4 * c.n, 1);
                         // The handler does not return to its caller here. It goes back to the
                         // thread in the control block, so the resume address at +0x88 and the
                         // saved sp, at 8 + 4 * 29 = 0x7C, have to be filled in. The sp differs
                         // from the caller's 0x801FFF00, which tells the two ways out apart, and
                         // the run stops at kResume.
                         m.set_ram_word(kTcb + 0x88, kResume);
                         m.set_ram_word(kTcb + 8 + 4 * 29, 0x801FFE00);
                         m.cpu.cop0[13] = 0x400;  // inside the exception the handler serves
                         m.cpu.cop0[14] = kResume;
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(i_stat, 0x7FFu & ~c.bit) << c.n;
                         EXPECT_EQ(m.cpu.gpr[29], 0x801FFE00u);
                     },
                     kResume});
    }
}

// The second stages of timers 0-2 are cut at fixed entries; each is a routine of its own (a
// function symbol with its dispatch row), and one entered alone does what its piece does and runs on from there.
TEST(BiosKernelRootCounters, SecondStageEntries) {
    struct Entry {
        uint32_t at;
        const char* sym;
    };
    const Entry entries[] = {{0x1C04, "k_rcnt2_handler_1C04"}, {0x1C14, "k_rcnt2_handler_1C14"},
                             {0x1C18, "k_rcnt2_handler_1C18"}, {0x1C1C, "k_rcnt2_handler_1C1C"},
                             {0x1C38, "k_rcnt1_handler_1C38"}, {0x1C44, "k_rcnt1_handler_1C44"},
                             {0x1C48, "k_rcnt1_handler_1C48"}, {0x1C4C, "k_rcnt1_handler_1C4C"},
                             {0x1C58, "k_rcnt1_handler_1C58"}, {0x1C70, "k_rcnt0_handler_1C70"},
                             {0x1C78, "k_rcnt0_handler_1C78"}};
    // The symbol must sit at the exact address and the dispatch table must have a row for it; with
    // both, a jump into the middle of a handler finds a generated routine of its own.
    Machine probe;  // the generated backend active
    for (const Entry& e : entries) {
        EXPECT_EQ(k(e.sym), e.at) << e.sym;
        EXPECT_NE(psx_dispatch_table_find(e.at), nullptr) << e.sym;
    }
    // Entered at a branch's delay slot alone (v0 = 0xBF800000, then the acknowledgement), or at
    // the word load with the word clear (return, v0 = 0xBF800000).
    struct Run {
        // word is the counter's auto-acknowledge word and bit its interrupt line. ends_exception
        // tells which way the entry leaves: back to the interrupted thread with the line
        // acknowledged, or by a plain return to the caller.
        const char* name;
        uint32_t entry, word, bit;
        bool ends_exception;
    };
    const Run runs[] = {{"timer 2 at its delay slot", 0x1C14, 0x6508, 0x40, true},
                        {"timer 1 at its delay slot", 0x1C48, 0x6504, 0x20, true},
                        {"timer 1 at the acknowledgement", 0x1C4C, 0x6504, 0x20, true},
                        {"timer 0 at the word load, word clear", 0x1C70, 0x6500, 0x10, false},
                        {"timer 2 at the word load, word clear", 0x1C04, 0x6508, 0x40, false}};
    for (const Run& r : runs) {
        expect_same({r.name, r.entry, {{2, 0xBF800000}},
                     [=](Machine& m) {
                         kernel_state(m);
                         i_stat = 0x7FF;
                         i_mask = 0x7FF;
                         // The word follows from the expected way out: 1 makes the piece
                         // acknowledge and end the exception, 0 makes the word load lead to the
                         // return.
                         m.set_ram_word(r.word, r.ends_exception ? 1 : 0);
                         m.set_ram_word(kTcb + 0x88, kResume);
                         m.set_ram_word(kTcb + 8 + 4 * 29, 0x801FFE00);
                         m.cpu.cop0[13] = 0x400;
                         m.cpu.cop0[14] = kResume;
                     },
                     [=](const Machine& m) {
                         // When the exception ends, exactly one line is cleared, for example 0x7FF
                         // & ~0x40 = 0x7BF for timer 2. On the plain return I_STAT stays as it
                         // was.
                         EXPECT_EQ(i_stat, r.ends_exception ? 0x7FFu & ~r.bit : 0x7FFu) << r.name;
                         if (!r.ends_exception) {
                             EXPECT_EQ(m.cpu.gpr[2], 0xBF800000u) << r.name;
                         }
                         // The value of sp shows the route taken: 0x801FFE00 comes from the
                         // control block through the exception return, 0x801FFF00 is the caller's
                         // stack after a plain return.
                         EXPECT_EQ(m.cpu.gpr[29], r.ends_exception ? 0x801FFE00u : 0x801FFF00u) << r.name;
                     },
                     r.ends_exception ? kResume : kReturn});
    }
}

// The entry saves the interrupted context in the current control block, walks the chains by
// priority and returns through whichever block kCell names at the end. The cases change one thing
// at a time: the instruction at the resume address, the cause, the records, and the current
// thread.
TEST(BiosKernelException, EntryChainsAndReturn) {
    const uint32_t log = helper("kh_log");
    const Case cases[] = {
        {"empty chains round trip", kEntry, {},
         [](Machine& m) {
             kernel_state(m);
             interrupted(m, 0x400, kResume);
         },
         [](const Machine& m) {
             expect_resumed(m, kResume);
             // Layout of the control block as the other tests rely on it: register n at +8 + 4 *
             // n, the resume address at +0x88, hi and lo at +0x8C and +0x90, SR at +0x94 and the
             // cause at +0x98.
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume);
             EXPECT_EQ(m.ram_word(kTcb + 0x94), 0x4u);
             EXPECT_EQ(m.ram_word(kTcb + 0x98), 0x400u);
             EXPECT_EQ(m.ram_word(kTcb + 8 + 4 * 16), reg_value(16));
         },
         kResume},
        {"a coprocessor-2 command is skipped", kEntry, {},
         [](Machine& m) {
             kernel_state(m);
             interrupted(m, 0x400, kResume);
             // A coprocessor-2 command at the interrupted address has been executed by the time
             // the interrupt is taken, so going back to it would run it twice. The entry
             // recognises the command by its upper bits and resumes one word further on.
             m.set_ram_word(kResume, 0x4B280006);
         },
         [](const Machine& m) { expect_resumed(m, kResume + 4); }, kResume + 4},
        {"not skipped outside an interrupt", kEntry, {},
         [](Machine& m) {
             kernel_state(m);
             // Cause 0x24 carries exception code 9 and not 0, an interrupt. The instruction at the
             // resume address is again a coprocessor-2 command, but the resume address has to stay
             // where it is.
             interrupted(m, 0x24, kResume);  // a breakpoint exception
             m.set_ram_word(kResume, 0x4A180001);
         },
         [](const Machine& m) { expect_resumed(m, kResume); }, kResume},
        {"priority order, last pushed first, verifier results", kEntry, {},
         [&](Machine& m) {
             kernel_state(m);
             interrupted(m, 0x400, kResume);
             // Pushing puts a record at the head, so chain 0 reads 5, 4; chain 1 reads 3, 2; and
             // chain 3 reads 1, 0. Chain 2 is left empty in between, and the walk has to pass over
             // it.
             record(m, 0, 3, log, helper("kh_verifier_0"));  // verifier says no: no handler
             record(m, 1, 3, log, 0);                         // no verifier: skipped
             record(m, 2, 1, log, helper("kh_verifier_2"));
             record(m, 3, 1, log, helper("kh_verifier_3"));
             record(m, 4, 0, 0, helper("kh_verifier_1"));     // no handler
             record(m, 5, 0, log, helper("kh_verifier_1"));
         },
         [](const Machine& m) {
             // Record 5 logs its verifier (0x5601), then its handler with the verifier's result 1.
             // Record 4 logs its verifier but has no handler. Records 3 and 2 follow with their
             // results 3 and 2. Record 1 has no verifier and leaves no entry; record 0's verifier
             // answers 0, so its handler is not called.
             EXPECT_EQ(log_of(m), (Log{{0x5601, 0}, {1, 0}, {0x5601, 0}, {0x5603, 0}, {3, 0}, {0x5602, 0},
                                      {2, 0}, {0x5600, 0}}));
             expect_resumed(m, kResume);
         },
         kResume},
        {"a verifier that switches threads", kEntry, {},
         [](Machine& m) {
             kernel_state(m);
             interrupted(m, 0x400, kResume);
             // The helper makes kTcb2 the current block while the chains are being walked. The
             // return has to read kCell again at that point; with the block's address kept from
             // the entry, it would resume the first thread.
             record(m, 0, 0, 0, helper("kh_switch"));
             for (int r = 1; r < 32; ++r) m.set_ram_word(kTcb2 + 8 + 4 * uint32_t(r), 0x20000000u + uint32_t(r));
             m.set_ram_word(kTcb2 + 0x88, kResume2);
             m.set_ram_word(kTcb2 + 0x8C, 0x1111);
             m.set_ram_word(kTcb2 + 0x90, 0x2222);
             // This thread's saved SR is 0, so it resumes with interrupts off.
             m.set_ram_word(kTcb2 + 0x94, 0x0);
         },
         [](const Machine& m) {
             for (int r = 1; r < 32; ++r) {
                 if (r != 26) {
                     EXPECT_EQ(m.cpu.gpr[r], 0x20000000u + uint32_t(r)) << "r" << r;
                 }
             }
             EXPECT_EQ(m.cpu.gpr[26], kResume2);
             EXPECT_EQ(m.cpu.hi, 0x1111u);
             EXPECT_EQ(m.cpu.lo, 0x2222u);
             // The cell keeps naming the second block after the return, and the first thread's
             // resume address is in its own block, from which it could be resumed later.
             EXPECT_EQ(m.ram_word(kCell), kTcb2);
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume);  // the first thread's context is saved
         },
         kResume2},
    };
    for (const Case& c : cases) expect_same(c);
}

// The system-call handler as the chain walk calls it: the caller's context saved in its control
// block (a0 = service, a1 = the other thread), the exception ended through the return routine.
TEST(BiosKernelException, SystemCalls) {
    // Builds the state the exception entry would leave behind. The service number and the other
    // thread's block go into the saved a0 and a1, at +8 + 4 * 4 and +8 + 4 * 5, since the handler
    // takes its arguments from the control block and not from the live registers.
    auto syscall = [](uint32_t service, uint32_t sr, std::vector<Event> events = {}, uint32_t cause = 0x20) {
        return [=](Machine& m) {
            kernel_state(m, events);
            for (int r = 1; r < 32; ++r) m.set_ram_word(kTcb + 8 + 4 * uint32_t(r), reg_value(r));
            // These two writes have to come after the loop above, which fills the same slots with
            // patterns.
            m.set_ram_word(kTcb + 8 + 4 * 4, service);
            m.set_ram_word(kTcb + 8 + 4 * 5, kTcb2);
            m.set_ram_word(kTcb + 0x88, kResume);
            m.set_ram_word(kTcb + 0x8C, 0x4849);
            m.set_ram_word(kTcb + 0x90, 0x4C4F);
            m.set_ram_word(kTcb + 0x94, sr);
            m.set_ram_word(kTcb + 0x98, cause);
            m.set_ram_word(kTcb2 + 0x88, kResume2);
            m.cpu.cop0[13] = cause;
            m.cpu.cop0[14] = kResume;
        };
    };
    // The resume address moves on by 4, past the system call instruction, and the new value is
    // stored in the control block as well; without it, the thread would make the same call again.
    auto resumed = [](const Machine& m, uint32_t v0, uint32_t sr) {
        EXPECT_EQ(m.cpu.gpr[2], v0);
        EXPECT_EQ(m.cpu.cop0[12], sr);
        EXPECT_EQ(m.cpu.gpr[16], reg_value(16));
        EXPECT_EQ(m.cpu.gpr[26], kResume + 4);
        EXPECT_EQ(m.cpu.hi, 0x4849u);
        EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume + 4);
    };
    const uint32_t entry = k("k_syscall");
    // Services 1 and 2 work on bits 0x404 of the saved SR, and the return then shifts bit 2 down
    // to bit 0. Service 2 turns 0 into 0x404, seen as 0x401 afterwards. Service 1 clears both bits
    // and answers 1 only when both had been set, so a saved 0x400 gives 0.
    const Case cases[] = {
        {"0 does nothing", entry, {}, syscall(0, 0x4), [&](const Machine& m) { resumed(m, reg_value(2), 0x1); },
         kResume + 4},
        {"1 with both bits set", entry, {}, syscall(1, 0x404), [&](const Machine& m) { resumed(m, 1, 0); },
         kResume + 4},
        {"1 with one bit set", entry, {}, syscall(1, 0x400), [&](const Machine& m) { resumed(m, 0, 0); },
         kResume + 4},
        {"2 sets both bits, v0 unchanged", entry, {}, syscall(2, 0x0),
         [&](const Machine& m) { resumed(m, reg_value(2), 0x401); }, kResume + 4},
        {"3 switches threads", entry, {}, syscall(3, 0x4),
         [](const Machine& m) {
             EXPECT_EQ(m.ram_word(kCell), kTcb2);
             // +0x10 is the saved v0 of the thread that gave up the processor, 8 + 4 * 2. It reads
             // the 1 as the result of its call when it is resumed.
             EXPECT_EQ(m.ram_word(kTcb + 0x10), 1u);           // the caller sees 1 later
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume + 4);  // past its system call
         },
         kResume2},
        {"7 delivers the system-call event", entry, {},
         syscall(7, 0x4, {{0xF0000010, 0x2000, 0x4000, 0x2000, 0}, {0xF0000010, 0x2000, 0x1000, 0x2000, 0}}),
         [&](const Machine& m) {
             // Service 7 delivers class 0xF0000010 with spec 0x4000. The second event has spec
             // 0x1000, which the same class uses for other exceptions, and stays as it was.
             EXPECT_EQ(status(m, 0), 0x4000u);
             EXPECT_EQ(status(m, 1), 0x2000u);
             resumed(m, reg_value(2), 0x1);
         },
         kResume + 4},
        {"another exception goes on to A0 service 0x40", entry, {},
         syscall(0, 0x4, {{0xF0000010, 0x2000, 0x1000, 0x2000, 0}}, 0x10),
         [](const Machine& m) {
             // Cause 0x10 is exception code 4, not a system call. The handler delivers spec 0x1000
             // and jumps to the A0 vector with service 0x40 in t1. The caller's ra and sp are
             // intact, so the service would return straight to the chain walk, and the resume
             // address has not been moved.
             EXPECT_EQ(status(m, 0), 0x4000u);
             EXPECT_EQ(m.cpu.gpr[9], 0x40u);
             EXPECT_EQ(m.cpu.gpr[31], kReturn);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume);
         },
         0xA0},
        // Entered in the middle (v0 = the control block, a0 = the cell): the service's own words.
        {"entered at 0x2024 serves 2", 0x2024, {{2, kTcb}}, syscall(0, 0x0),
         [](const Machine& m) {
             // The saved a0 asks for service 0, yet service 2 is carried out, since this entry
             // lies past the selection.
             EXPECT_EQ(m.cpu.cop0[12], 0x401u);
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume);  // the resume step is before the entry
         },
         kResume},
        {"entered at 0x2038 serves 3", 0x2038, {{2, kTcb}, {4, kCell}}, syscall(0, 0x4),
         [](const Machine& m) {
             // Entering here needs the cell's address in a0 as well as the control block in v0,
             // because the switch stores the new block's address through a0.
             EXPECT_EQ(m.ram_word(kCell), kTcb2);
             EXPECT_EQ(m.ram_word(kTcb + 0x10), 1u);
         },
         kResume2},
        {"an interrupt passes the walk on", entry, {{29, 0x801FFF00}}, syscall(1, 0x404, {}, 0x400),
         [](const Machine& m) {
             // An answer of 0 sends the chain walk on to the next record. A saved a0 of 1 has no
             // effect here, as the cause is looked at before the service number.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
             EXPECT_EQ(m.ram_word(kTcb + 0x88), kResume);
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

// The chain services and the set-up services, called directly.
TEST(BiosKernelServices, ChainsCountersAndInterrupts) {
    // Follows the next words from a chain's head into a list. The limit of 10 keeps a chain linked
    // to itself from hanging the test; such a chain shows up as a list that is too long.
    auto chain = [](const Machine& m, int prio) {
        std::vector<uint32_t> out;
        for (uint32_t r = m.ram_word(kChains + 8 * uint32_t(prio)); r != 0 && out.size() < 10; r = m.ram_word(r))
            out.push_back(r);
        return out;
    };
    auto three = [](Machine& m) {
        kernel_state(m);
        for (int i = 0; i < 3; ++i) record(m, i, 2, 0, 0);  // chain 2: 0x7620, 0x7610, 0x7600
    };
    // Record addresses 0x7600, 0x7610 and 0x7620, 16 bytes apart.
    const uint32_t r0 = kRecords, r1 = kRecords + 16, r2 = kRecords + 32;
    // Pushing a record that is in the chain already must not link it a second time: its next word
    // would then point back into the chain and the walk would go round. Removing answers the
    // record's address on success and 0 when it was not found.
    const Case cases[] = {
        {"push", 0x1EB8, {{4, 2}, {5, 0x7700}}, three, [&](const Machine& m) {
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{0x7700, r2, r1, r0}));
             EXPECT_EQ(m.cpu.gpr[2], 0u);
         }},
        {"push of a record already in the chain", 0x1EB8, {{4, 2}, {5, r1}}, three,
         [&](const Machine& m) { EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r2, r1, r0})); }},
        {"push of a null record", 0x1EB8, {{4, 2}, {5, 0}}, three,
         [&](const Machine& m) { EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r2, r1, r0})); }},
        {"remove the head", 0x1EDC, {{4, 2}, {5, r2}}, three, [&](const Machine& m) {
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r1, r0}));
             EXPECT_EQ(m.cpu.gpr[2], r2);
             // Removing changes the pointer in front of the record and not the record itself, so
             // its next word still names r1.
             EXPECT_EQ(m.ram_word(r2), r1);  // its own next word is left
         }},
        {"remove the last", 0x1EDC, {{4, 2}, {5, r0}}, three, [&](const Machine& m) {
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r2, r1}));
             EXPECT_EQ(m.cpu.gpr[2], r0);
         }},
        {"remove a record not in the chain", 0x1EDC, {{4, 1}, {5, r1}}, three, [&](const Machine& m) {
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r2, r1, r0}));
             EXPECT_EQ(m.cpu.gpr[2], 0u);
         }},
        {"remove a null record", 0x1EDC, {{4, 2}, {5, 0}}, three, [&](const Machine& m) {
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{r2, r1, r0}));
             EXPECT_EQ(m.cpu.gpr[2], 0u);
         }},
        {"system call record install", 0x207C, {{4, 0}}, three,
         [&](const Machine& m) { EXPECT_EQ(chain(m, 0), (std::vector<uint32_t>{0x463C})); }},
        {"root counter install", 0x1CE0, {{4, 2}},
         [&](Machine& m) {
             three(m);
             i_mask = 0x7FF;
         },
         [&](const Machine& m) {
             // The install pushes counter 0's record (0x45EC) first and counter 3's (0x461C) last,
             // all in front of the three that were there, so the chain reads in reverse.
             EXPECT_EQ(chain(m, 2), (std::vector<uint32_t>{0x461C, 0x460C, 0x45FC, 0x45EC, r2, r1, r0}));
             for (uint32_t n = 0; n < 4; ++n) EXPECT_EQ(m.ram_word(0x6500 + 4 * n), 1u);
             // The install switches off the four counter lines, 0x01 + 0x10 + 0x20 + 0x40 = 0x71,
             // and 0x7FF - 0x71 = 0x78E. Other lines stay enabled.
             EXPECT_EQ(i_mask, 0x78Eu);
             std::vector<uint32_t> writes;
             for (const auto& a : m.accesses('w', 0x1F801100, 0x1F801130)) writes.push_back(a.phys & 0xFF);
             // Offsets within the counter block: for counters 0 to 2 in turn, the mode register
             // (+4), the target (+8) and the count (+0). Counter 3 has no registers here, being
             // the VBlank.
             EXPECT_EQ(writes, (std::vector<uint32_t>{0x04, 0x08, 0x00, 0x14, 0x18, 0x10, 0x24, 0x28, 0x20}));
             EXPECT_EQ(m.cpu.gpr[2], 0u);
         }},
        {"interrupt event install", 0x1CA0, {{4, 1}},
         [&](Machine& m) {
             three(m);
             // The eleven acknowledge words end at 0x6538. 0x653C is the next word, which the heap
             // tests use as the end of a free list, so the clear has to stop short of it.
             for (uint32_t a = 0x6510; a < 0x653C; a += 4) m.set_ram_word(a, 0xFFFFFFFF);
             m.set_ram_word(0x653C, 0x12345678);
         },
         [&](const Machine& m) {
             EXPECT_EQ(chain(m, 1), (std::vector<uint32_t>{0x462C}));
             for (uint32_t a = 0x6510; a < 0x653C; a += 4) EXPECT_EQ(m.ram_word(a), 0u);
             EXPECT_EQ(m.ram_word(0x653C), 0x12345678u);
         }},
        {"interrupt auto-acknowledge 10", 0x1CC8, {{4, 10}, {5, 7}}, three,
         [](const Machine& m) { EXPECT_EQ(m.ram_word(0x6538), 7u); }},
        {"interrupt auto-acknowledge 11 refused", 0x1CC8, {{4, 11}, {5, 7}}, three,
         [](const Machine& m) { EXPECT_EQ(m.ram_word(0x653C), 0u); }},
        {"counter auto-acknowledge returns the old word", 0x1D84, {{4, 3}, {5, 7}},
         [&](Machine& m) {
             three(m);
             m.set_ram_word(0x650C, 5);
         },
         [](const Machine& m) {
             // The previous value is returned, so a caller can put it back later. The words run
             // from 0x6500 to 0x650C; index 4 would be 0x6510, the first interrupt acknowledge
             // word, which is why the next case expects a refusal.
             EXPECT_EQ(m.cpu.gpr[2], 5u);
             EXPECT_EQ(m.ram_word(0x650C), 7u);
         }},
        {"counter auto-acknowledge 4 refused", 0x1D84, {{4, 4}, {5, 7}}, three, [](const Machine& m) {
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.ram_word(0x6510), 0u);
         }},
    };
    for (const Case& c : cases) expect_same(c);
}

// Counter programming and the I_MASK switches; I/O writes checked on the native run.
TEST(BiosKernelServices, CounterProgramming) {
    // Reads the native run's log for writes to the three counters' registers, in order; the order
    // matters, since the mode register is written twice around the target.
    auto writes = [](const Machine& m) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (const auto& a : m.accesses('w', 0x1F801100, 0x1F801130)) out.push_back({a.phys, a.value});
        return out;
    };
    using W = std::vector<std::pair<uint32_t, uint32_t>>;
    // kernel_state sets the mask to 0, so the value wanted is assigned after it.
    auto masked = [](uint32_t mask) {
        return [mask](Machine& m) {
            kernel_state(m);
            i_mask = mask;
        };
    };
    struct Row {
        // a0 to a2 are the call's arguments, v0 the expected answer, and io the expected register
        // writes, empty when a request is refused.
        const char* name;
        uint32_t entry, a0, a1, a2, mask_before, v0, mask_after;
        W io;
    };
    // Programming stops the counter with mode 0, sets the target and then writes the final mode.
    // The program and interrupt calls take the counter from the low half of a0, so 0x10001 means
    // counter 1 there, while reading looks at the full value and refuses it. Enabling counter 0
    // gives 0x100 + 0x10 = 0x110; disabling counter 2 gives 0x7FF - 0x40 = 0x7BF.
    const Row rows[] = {
        {"program counter 1, flags 0x1010", 0x1DC4, 1, 0x1234, 0x1010, 0, 1, 0,
         {{0x1F801114, 0}, {0x1F801118, 0x1234}, {0x1F801114, 0x59}}},
        {"program counter 0x10001, flags 1", 0x1DC4, 0x10001, 0x10, 0x0001, 0, 1, 0,
         {{0x1F801114, 0}, {0x1F801118, 0x10}, {0x1F801114, 0x148}}},
        {"program counter 3 refused", 0x1DC4, 3, 0x10, 0x1010, 0, 0, 0, {}},
        {"read counter 0x10001 refused", 0x1DA0, 0x10001, 0, 0, 0, 0, 0, {}},
        {"reset counter 2", 0x1E8C, 2, 0, 0, 0, 1, 0, {{0x1F801120, 0}}},
        {"reset counter 3 refused", 0x1E8C, 3, 0, 0, 0, 0, 0, {}},
        {"interrupt on, counter 0", 0x1E24, 0, 0, 0, 0x100, 1, 0x110, {}},
        {"interrupt on, counter 3 (VBlank)", 0x1E24, 3, 0, 0, 0x100, 0, 0x101, {}},
        {"interrupt on, counter 4 refused", 0x1E24, 4, 0, 0, 0x100, 0, 0x100, {}},
        {"interrupt off, counter 0x10002", 0x1E58, 0x10002, 0, 0, 0x7FF, 1, 0x7BF, {}},
        {"interrupt off, counter 3 (VBlank)", 0x1E58, 3, 0, 0, 0x7FF, 1, 0x7FE, {}},
        {"interrupt off, counter 9 refused", 0x1E58, 9, 0, 0, 0x7FF, 0, 0x7FF, {}},
    };
    for (const Row& r : rows)
        expect_same({r.name, r.entry, {{4, r.a0}, {5, r.a1}, {6, r.a2}}, masked(r.mask_before),
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], r.v0);
                         EXPECT_EQ(i_mask, r.mask_after);
                         EXPECT_EQ(writes(m), r.io);
                     }});
}

// The heaps: a free list is {next, size} headers from the head word on, ended by 0x653C.
TEST(BiosKernelHeaps, AllocateReleaseInitialise) {
    // S is the address of the first block's header, so the caller's address is S + 8. The two
    // heaps share the code but have a head word of their own, and the cases on one heap check that
    // the other is not touched. A request is the byte count plus 8 for the header, rounded up to a
    // multiple of 8.
    constexpr uint32_t S = 0x100000, kEnd = 0x653C, kHead0 = 0x6548, kHead1 = 0x6544;
    // Reads a free list as (address, size) pairs. It stops at the end marker, at 0 for a heap that
    // was not set up, or after 10 blocks in case the list runs in a circle.
    auto list = [](const Machine& m, uint32_t head) {
        std::vector<std::pair<uint32_t, uint32_t>> out;
        for (uint32_t b = m.ram_word(head); b != kEnd && b != 0 && out.size() < 10; b = m.ram_word(b))
            out.push_back({b, m.ram_word(b + 4)});
        return out;
    };
    using L = std::vector<std::pair<uint32_t, uint32_t>>;
    // Blocks in address order: {address, size, free}.
    auto heap = [](uint32_t head, std::vector<std::tuple<uint32_t, uint32_t, bool>> blocks) {
        // Writes the headers of a heap directly. Free blocks are linked in the order given, so the
        // blocks have to be listed by rising address. A used block keeps 0xDEAD0000 as its next
        // word, which would show up in list() if the kernel ever followed it.
        return [=](Machine& m) {
            kernel_state(m);
            m.set_ram_word(kHead0, kEnd);
            m.set_ram_word(kHead1, kEnd);
            uint32_t link = head;
            for (auto [a, size, free] : blocks) {
                m.set_ram_word(a + 4, size);
                m.set_ram_word(a, 0xDEAD0000);
                if (!free) continue;
                // link is the word that has to point at the next free block: first the head, then
                // the next word of the last free block found. After the loop it receives the end
                // marker, so a heap without free blocks has the marker in its head.
                m.set_ram_word(link, a);
                link = a;
            }
            m.set_ram_word(link, kEnd);
        };
    };
    // At the A0 vector with the fill's arguments, the caller's return address and stack.
    auto calloc_call = [&](const Machine& m, uint32_t block, uint32_t total, const L& free) {
        // The run stops at the A0 vector, before any filling. For 4 * 25 the arguments are the
        // block, 0 and 100. When the allocation fails or the product wraps, as 0x10000 * 0x10000
        // does to 0, both block and total are 0, so the fill has nothing to write.
        EXPECT_EQ(m.cpu.gpr[4], block);
        EXPECT_EQ(m.cpu.gpr[5], 0u);
        EXPECT_EQ(m.cpu.gpr[6], total);
        EXPECT_EQ(m.cpu.gpr[9], 0x2Bu);
        EXPECT_EQ(m.cpu.gpr[31], kReturn);
        EXPECT_EQ(m.cpu.gpr[29], 0x801FFF00u);
        EXPECT_EQ(list(m, kHead0), free);
    };
    // Six words of data from `at` on, to follow through a move.
    auto with_data = [](std::function<void(Machine&)> setup, uint32_t at) {
        // The data goes in after the heap's headers and starts at the caller's address of the
        // block. Six words are 24 bytes, exactly the payload of a 0x20-byte block.
        return [=](Machine& m) {
            setup(m);
            for (uint32_t i = 0; i < 6; ++i) m.set_ram_word(at + 4 * i, 0xC0DE0000 + i);
        };
    };
    // Three used blocks of 0x20 bytes followed by one free block. Releasing the middle one finds
    // no free neighbour on either side, so it becomes a separate list entry ahead of S + 0x60.
    const auto three_used = heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x20, false}, {S + 0x40, 0x20, false},
                                          {S + 0x60, 0x100, true}});
    // Release keeps the list in address order and joins neighbours that touch. Following the three
    // release cases: the middle block becomes {S + 0x20, 0x20}; the first then joins it as {S,
    // 0x40}; the last closes the gap to the block behind it, 0x40 + 0x20 + 0x100 = 0x160, and one
    // block is left.
    const Case cases[] = {
        {"initialise heap 0", 0x2598, {{4, S}, {5, 0x10000}}, [](Machine& m) { kernel_state(m); },
         [&](const Machine& m) {
             // The single free block spans the whole area less 8 bytes: 0x10000 - 8 = 0xFFF8. Its
             // next word is the end marker.
             EXPECT_EQ(list(m, kHead0), (L{{S, 0xFFF8}}));
             EXPECT_EQ(m.ram_word(S), kEnd);
         }},
        {"initialise heap 1 at an odd start", 0x25E0, {{4, S + 3}, {5, 0x100}}, [](Machine& m) { kernel_state(m); },
         [&](const Machine& m) {
             // The start S + 3 is rounded up to S + 8, and the size becomes 0x100 - 8 = 0xF8, so
             // the block ends at S + 0x100, inside the area given.
             EXPECT_EQ(list(m, kHead1), (L{{S + 8, 0xF8}}));
             EXPECT_EQ(m.ram_word(kHead0), 0u);
         }},
        {"allocate 100 bytes: split", 0x2580, {{4, 100}}, heap(kHead0, {{S, 0xFFF8, true}}),
         [&](const Machine& m) {
             // 100 + 8 = 108 bytes round up to 0x70. The front of the free block is handed out and
             // the remainder, 0xFFF8 - 0x70 = 0xFF88, starts at S + 0x70.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(m.ram_word(S + 4), 0x70u);
             EXPECT_EQ(m.ram_word(S), kEnd);  // the handed-out block keeps its next word
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x70, 0xFF88}}));
         }},
        {"allocate 0 bytes", 0x2580, {{4, 0}}, heap(kHead0, {{S, 0x100, true}}), [&](const Machine& m) {
             // A request for 0 bytes still takes one header of 8 bytes from the front, so the free
             // block moves to S + 8 and shrinks from 0x100 to 0xF8.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(list(m, kHead0), (L{{S + 8, 0xF8}}));
         }},
        {"best fit: the first exact block", 0x2580, {{4, 20}},
         heap(kHead0, {{S, 0x40, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x20, true}, {S + 0x80, 0x20, false},
                       {S + 0xA0, 0x20, true}}),
         [&](const Machine& m) {
             // 20 + 8 rounds up to 0x20. The larger block at S is passed over, and of the two
             // blocks of exactly 0x20 bytes the one at the lower address is taken whole.
             EXPECT_EQ(m.cpu.gpr[2], S + 0x68);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x40}, {S + 0xA0, 0x20}}));
         }},
        {"best fit: the smallest block split", 0x2580, {{4, 16}},
         heap(kHead0, {{S, 0x40, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x20, true}, {S + 0x80, 0x20, false},
                       {S + 0xA0, 0x20, true}}),
         [&](const Machine& m) {
             // 16 + 8 = 0x18 has no exact fit. The smallest block that is large enough has 0x20
             // bytes, and the first of the two is split. The 8 bytes left at S + 0x78 stay in the
             // list as a block that is a header and nothing more.
             EXPECT_EQ(m.cpu.gpr[2], S + 0x68);
             EXPECT_EQ(m.ram_word(S + 0x64), 0x18u);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x40}, {S + 0x78, 8}, {S + 0xA0, 0x20}}));
         }},
        {"the head taken exactly", 0x25C8, {{4, 0x18}}, heap(kHead1, {{S, 0x20, true}, {S + 0x20, 0x40, true}}),
         [&](const Machine& m) {
             // 0x18 + 8 = 0x20 matches the first block exactly, so the head word itself has to be
             // moved on to the next one.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(list(m, kHead1), (L{{S + 0x20, 0x40}}));
             EXPECT_EQ(m.ram_word(kHead0), kEnd);
         }},
        {"no fit", 0x2580, {{4, 0x100}}, heap(kHead0, {{S, 0x40, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x80, true}}),
         [&](const Machine& m) {
             // 0x100 + 8 is more than the largest free block, 0x80. The answer is 0 and the list
             // stays complete.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x40}, {S + 0x60, 0x80}}));
         }},
        {"release the middle block", 0x2588, {{4, S + 0x28}}, three_used,
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead0), (L{{S + 0x20, 0x20}, {S + 0x60, 0x100}})); }},
        {"then the first: merged with the head", 0x2588, {{4, S + 8}},
         heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x20, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x100, true}}),
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead0), (L{{S, 0x40}, {S + 0x60, 0x100}})); }},
        {"then the last: one block", 0x2588, {{4, S + 0x48}},
         heap(kHead0, {{S, 0x40, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x100, true}}),
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead0), (L{{S, 0x160}})); }},
        {"release behind the last free block", 0x25D0, {{4, S + 0x48}},
         heap(kHead1, {{S, 0x40, true}, {S + 0x40, 0x20, false}}),
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead1), (L{{S, 0x60}})); }},
        {"release into an empty heap", 0x2588, {{4, S + 8}}, heap(kHead0, {{S, 0x20, false}}),
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead0), (L{{S, 0x20}})); }},
        {"release of 0", 0x2588, {{4, 0}}, three_used,
         [&](const Machine& m) { EXPECT_EQ(list(m, kHead0), (L{{S + 0x60, 0x100}})); }},
        // Resize: in place when shrinking or when the free block right behind can supply the growth.
        {"resize to the same block size", 0x2590, {{4, S + 8}, {5, 20}},
         heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x100, true}}), [&](const Machine& m) {
             // 20 bytes still need a 0x20-byte block, so address, size and free list stay as they
             // were.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(m.ram_word(S + 4), 0x20u);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x20, 0x100}}));
         }},
        {"resize of address 0 allocates", 0x2590, {{4, 0}, {5, 100}}, heap(kHead0, {{S, 0xFFF8, true}}),
         [&](const Machine& m) {
             // The same numbers as in the plain allocation of 100 bytes: resizing address 0 takes
             // the allocation's path.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x70, 0xFF88}}));
         }},
        {"resize to 0 bytes releases", 0x2590, {{4, S + 8}, {5, 0}, {2, 0x1234}},
         heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x100, true}}), [&](const Machine& m) {
             // v0 is given a value beforehand, so the 0 is known to be an answer. The released
             // 0x20 bytes join the free block behind them: 0x20 + 0x100 = 0x120.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x120}}));
         }},
        {"shrink in an empty heap", 0x2590, {{4, S + 8}, {5, 16}}, heap(kHead0, {{S, 0x100, false}}),
         [&](const Machine& m) {
             // The block shrinks to 16 + 8 = 0x18 in place and the tail, 0x100 - 0x18 = 0xE8,
             // becomes the first free block. The head held the end marker before, so this covers
             // putting a block into an empty list.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(m.ram_word(S + 4), 0x18u);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x18, 0xE8}}));
         }},
        {"grow in an empty heap fails", 0x2590, {{4, S + 8}, {5, 0x200}}, heap(kHead0, {{S, 0x100, false}}),
         [&](const Machine& m) {
             // With nothing free, a larger block cannot be found. The answer is 0 while the old
             // block keeps its size, so the caller still owns its data.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.ram_word(S + 4), 0x100u);
             EXPECT_EQ(m.ram_word(kHead0), kEnd);
         }},
        {"shrink below the head absorbs it", 0x2590, {{4, S + 8}, {5, 16}},
         heap(kHead0, {{S, 0x100, false}, {S + 0x100, 0x40, true}}), [&](const Machine& m) {
             // The tail of 0xE8 bytes touches the free block at S + 0x100 and is joined with it:
             // 0xE8 + 0x40 = 0x128. The head has to move down from S + 0x100 to S + 0x18.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(m.ram_word(S + 4), 0x18u);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x18, 0x128}}));
         }},
        {"grow below the head takes it whole", 0x2590, {{4, S + 8}, {5, 56}},
         heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x20, true}, {S + 0x40, 0x20, false}, {S + 0x60, 0x100, true}}),
         [&](const Machine& m) {
             // 56 + 8 = 0x40 is exactly the block's own 0x20 plus the 0x20 behind it. The free
             // block disappears from the list, and the head goes on to S + 0x60.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             EXPECT_EQ(m.ram_word(S + 4), 0x40u);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x60, 0x100}}));
         }},
        {"grow in heap 1 behind a free block: the remainder stays", 0x25D8, {{4, S + 0x28}, {5, 40}},
         heap(kHead1, {{S, 0x20, true}, {S + 0x20, 0x20, false}, {S + 0x40, 0x40, true}, {S + 0x80, 0x20, false}}),
         [&](const Machine& m) {
             // 40 + 8 = 0x30, so 0x10 bytes are missing and come from the front of the free block
             // behind. That block now starts at S + 0x50 with 0x30 bytes, and the free block in
             // front has to be linked to the new address.
             EXPECT_EQ(m.cpu.gpr[2], S + 0x28);
             EXPECT_EQ(m.ram_word(S + 0x24), 0x30u);
             EXPECT_EQ(list(m, kHead1), (L{{S, 0x20}, {S + 0x50, 0x30}}));
             EXPECT_EQ(m.ram_word(kHead0), kEnd);
         }},
        {"shrink between free blocks: the tail is not merged with prev", 0x2590, {{4, S + 0x28}, {5, 8}},
         heap(kHead0, {{S, 0x20, true}, {S + 0x20, 0x40, false}, {S + 0x60, 0x20, false}, {S + 0x80, 0x100, true}}),
         [&](const Machine& m) {
             // The block keeps 0x10 bytes and its tail is {S + 0x30, 0x30}. The kept part lies
             // between the free block at S and the tail, so those two do not touch. A used block
             // follows the tail, so it stays an entry of its own.
             EXPECT_EQ(m.cpu.gpr[2], S + 0x28);
             EXPECT_EQ(m.ram_word(S + 0x24), 0x10u);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x20}, {S + 0x30, 0x30}, {S + 0x80, 0x100}}));
         }},
        {"grow by copy: the block behind is too small", 0x2590, {{4, S + 8}, {5, 0x30}},
         with_data(heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x10, true}, {S + 0x30, 0x10, false},
                                 {S + 0x40, 0x100, true}}),
                   S + 8),
         [&](const Machine& m) {
             // 0x30 + 8 = 0x38 is needed, but the block and its free neighbour offer 0x20 + 0x10 =
             // 0x30. The data moves to a block cut from S + 0x40, leaving 0x100 - 0x38 = 0xC8 at S
             // + 0x78. The old block is then released and joins its neighbour as {S, 0x30}.
             EXPECT_EQ(m.cpu.gpr[2], S + 0x48);
             EXPECT_EQ(m.ram_word(S + 0x44), 0x38u);
             for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.ram_word(S + 0x48 + 4 * i), 0xC0DE0000 + i);
             EXPECT_EQ(list(m, kHead0), (L{{S, 0x30}, {S + 0x78, 0xC8}}));
         }},
        {"grow by copy of the last block", 0x2590, {{4, S + 0x108}, {5, 0x20}},
         with_data(heap(kHead0, {{S, 0x100, true}, {S + 0x100, 0x20, false}}), S + 0x108),
         [&](const Machine& m) {
             // The new block of 0x28 bytes is cut from the front of the free one, leaving 0xD8.
             // The old block right behind is released afterwards and joins it: 0xD8 + 0x20 = 0xF8.
             // The copy has to come before the release, as a release writes a header into the
             // block.
             EXPECT_EQ(m.cpu.gpr[2], S + 8);
             for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(m.ram_word(S + 8 + 4 * i), 0xC0DE0000 + i);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x28, 0xF8}}));
         }},
        {"grow by copy without a fit keeps the old block", 0x2590, {{4, S + 8}, {5, 0x100}},
         heap(kHead0, {{S, 0x20, false}, {S + 0x20, 0x10, true}, {S + 0x30, 0x10, false}}),
         [&](const Machine& m) {
             // The copy path allocates first and releases after that, so when nothing fits the old
             // block is still whole and the answer is 0.
             EXPECT_EQ(m.cpu.gpr[2], 0u);
             EXPECT_EQ(m.ram_word(S + 4), 0x20u);
             EXPECT_EQ(list(m, kHead0), (L{{S + 0x20, 0x10}}));
         }},
        // The zero-filled allocation ends in the tail call of A0 service 0x2B (block, 0, total).
        {"calloc 4 x 25 from heap 0", 0x275C, {{4, 4}, {5, 25}}, heap(kHead0, {{S, 0xFFF8, true}}),
         [&](const Machine& m) { calloc_call(m, S + 8, 100, L{{S + 0x70, 0xFF88}}); }, 0xA0},
        {"calloc without a fit fills nothing", 0x275C, {{4, 0x10}, {5, 0x10}}, heap(kHead0, {{S, 0x40, true}}),
         [&](const Machine& m) { calloc_call(m, 0, 0, L{{S, 0x40}}); }, 0xA0},
        {"calloc of a product that wraps is refused", 0x275C, {{4, 0x10000}, {5, 0x10000}},
         heap(kHead0, {{S, 0xFFF8, true}}), [&](const Machine& m) { calloc_call(m, 0, 0, L{{S, 0xFFF8}}); }, 0xA0},
    };
    for (const Case& c : cases) expect_same(c);
}

// The byte fill: exactly the range written at every alignment, through the byte loop below 32
// bytes and through head, blocks and tail from 32 on.
TEST(BiosKernelFill, HeadBodyAndTailAtEveryAlignment) {
    // byte is the value expected in memory, the low 8 bits of value: 0x1FF fills with 0xFF. It
    // plays no part in the row with count 0.
    struct Row {
        uint32_t start, count, value;
        uint8_t byte;
    };
    // The counts 31 and 32 lie on either side of the switch from the byte loop to the block path.
    // The starts 0x100000 to 0x100003 cover the four positions within a word, and the last row
    // uses the cached address of the same RAM.
    const Row rows[] = {
        {0x100000, 0, 0xAB, 0},      {0x100000, 31, 0xAB, 0xAB}, {0x100001, 31, 0xAB, 0xAB},
        {0x100002, 31, 0xAB, 0xAB},  {0x100003, 31, 0xAB, 0xAB}, {0x100000, 32, 0x5A, 0x5A},
        {0x100000, 0x300, 0x5A, 0x5A}, {0x100001, 0x123, 0x77, 0x77}, {0x100002, 0x123, 0x77, 0x77},
        {0x100003, 0x123, 0x77, 0x77}, {0x100000, 0x140, 0x1FF, 0xFF}, {0x80100003, 0x2FF, 0x01, 0x01},
    };
    for (const Row& r : rows) {
        char name[64];
        std::snprintf(name, sizeof name, "fill 0x%X bytes at 0x%X", r.count, r.start);
        expect_same({name, 0x540, {{4, r.start}, {5, r.value}, {6, r.count}},
                     [](Machine& m) { std::memset(m.ram() + 0xFF000, 0xEE, 0x3000); },
                     [&](const Machine& m) {
                         const uint32_t lo = r.start & 0x1FFFFF;
                         for (uint32_t a = 0xFF000; a < 0x102000; ++a) {
                             const bool inside = a >= lo && a < lo + r.count;
                             ASSERT_EQ(m.ram()[a], inside ? r.byte : 0xEE) << std::hex << a;
                         }
                         // The routine returns the start address as it was given, upper bits
                         // included, even though the comparison above works on the offset in RAM.
                         EXPECT_EQ(m.cpu.gpr[2], r.start);
                     }});
    }
}

// The SIO0 control words a run wrote, in order.
std::vector<uint32_t> sio_control_writes(const Machine& m) {
    // Selecting a port, acknowledging a byte and releasing the line all go through this register,
    // so the sequence describes what a routine did on the port.
    std::vector<uint32_t> out;
    for (const auto& a : m.log)
        if (a.kind == 'w' && a.phys == 0x1F80104A) out.push_back(a.value);
    return out;
}
// The stack of the SIO, pad and card cases, lower than the 0x801FFF00 that other cases use; a
// frame restored from the wrong place gives a visibly different sp.
constexpr uint32_t kStack = 0x801FF000;

TEST(BiosKernelSio, DelaySetUpReleaseAndVerifier) {
    for (uint32_t count : {0u, 10u, 40u}) {
        // The delay keeps its counter in the caller's stack word at sp and counts down until it
        // passes 0, so counter and v1 end as -1 for every count, 0 included. The caller has to
        // leave that word free.
        expect_same({"delay", k("k_sio_delay"), {{4, count}, {29, kStack}}, [](Machine& m) { kernel_state(m); },
                     [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], 0u) << count;
                         EXPECT_EQ(m.cpu.gpr[3], 0xFFFFFFFFu) << count;
                         EXPECT_EQ(m.ram_word(kStack & 0x1FFFFF), 0xFFFFFFFFu) << count;
                     }});
    }
    expect_same({"set-up", k("k_sio_setup"), {{29, kStack}, {16, 0x5050}},
                 [](Machine& m) {
                     kernel_state(m);
                     m.set_ram_word(0x4C44, 1);
                 },
                 [](const Machine& m) {
                     // The reset 0x40 and a 0 come first, then the two ports are selected in turn,
                     // bit 13 naming port 1 (0x2002), and the last 0 releases the line.
                     EXPECT_EQ(sio_control_writes(m), (std::vector<uint32_t>{0x40, 0, 0x0002, 0x2002, 0}));
                     EXPECT_EQ(m.ram_word(0x4C44), 0u);
                     EXPECT_EQ(m.cpu.gpr[2], 0u);
                     EXPECT_EQ(m.cpu.gpr[16], 0x5050u);
                     EXPECT_EQ(m.cpu.gpr[29], kStack);
                     bool mode = false, reload = false;
                     for (const auto& a : m.log) {
                         // Both flags follow the last write to their register, so a later write of
                         // another value would turn them false again.
                         if (a.kind == 'w' && a.phys == 0x1F801048) mode = a.value == 0x0D;
                         if (a.kind == 'w' && a.phys == 0x1F80104E) reload = a.value == 0x88;
                     }
                     EXPECT_TRUE(mode);
                     EXPECT_TRUE(reload);
                 }});
    struct Release {
        uint32_t port, pulse;
        std::vector<uint32_t> control;
    };
    // With word 0xAEF4 set, the release first selects the port once more and then lets go, 0x0002
    // or 0x2002 followed by 0. Without it, the single 0 is enough.
    const Release releases[] = {{0, 0, {0}}, {1, 0, {0}}, {0, 1, {0x0002, 0}}, {1, 1, {0x2002, 0}}};
    for (const Release& r : releases) {
        expect_same({"release", k("k_pad_release"), {{4, r.port}, {29, kStack}},
                     [&](Machine& m) {
                         kernel_state(m);
                         m.set_ram_word(0xAEE0, 0x9000);
                         m.set_ram_word(0xAEE4, 0x9100);
                         m.set_ram_word(0x9000, 0x11223300);
                         m.set_ram_word(0x9100, 0x11223300);
                         m.set_ram_word(0xAEF4, r.pulse);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(sio_control_writes(m), r.control) << r.port << r.pulse;
                         // Just the status byte at the start of the port's buffer becomes 0xFF:
                         // 0x11223300 turns into 0x112233FF, while the other three bytes and the
                         // other port's buffer keep their values.
                         EXPECT_EQ(m.ram_word(r.port ? 0x9100 : 0x9000), 0x112233FFu);
                         EXPECT_EQ(m.ram_word(r.port ? 0x9000 : 0x9100), 0x11223300u);
                         EXPECT_EQ(m.cpu.gpr[29], kStack);
                     }});
    }
    struct Verify {
        uint32_t stat, mask, result;
    };
    // The answer is 1 only when bit 0 is set in both registers. The second and third sets have the
    // other ten lines pending and enabled, so testing a wrong bit would give 1.
    for (const Verify& v : {Verify{1, 1, 1}, Verify{0x7FF, 0x7FE, 0}, Verify{0x7FE, 0x7FF, 0}, Verify{0, 0, 0}}) {
        expect_same({"VBlank verifier", k("k_vblank_verifier"), {},
                     [=](Machine& m) {
                         kernel_state(m);
                         i_stat = v.stat;
                         i_mask = v.mask;
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], v.result) << v.stat << " " << v.mask;
                         EXPECT_EQ(i_stat, v.stat);
                     }});
    }
}

// One pad port read through the real controller port: a digital pad on port 0 gives its
// identification and buttons; an empty port fails after the acknowledge polls.
TEST(BiosKernelPad, PortExchange) {
    // connected says whether a digital pad is attached, and buttons is the 16-bit state given to
    // the controller model.
    struct Row {
        const char* name;
        int port;
        bool connected;
        uint16_t buttons;
        std::vector<uint8_t> expect;  // receive buffer bytes 0..3
    };
    // The reply lands in the buffer as status, identification, then the buttons with the low byte
    // first: 0xFEFF is stored as 0xFF, 0xFE. On an empty port the status becomes 0xFF, and the
    // other bytes still hold the 0xEE filled in before, so nothing else was stored.
    const Row rows[] = {
        {"digital pad, port 0", 0, true, 0xFEFF, {0x00, 0x41, 0xFF, 0xFE}},
        {"digital pad, port 1", 1, true, 0x7FBF, {0x00, 0x41, 0xBF, 0x7F}},
        {"nothing connected", 0, false, 0xFFFF, {0xFF, 0xEE, 0xEE, 0xEE}},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_pad_exchange"), {{4, uint32_t(r.port)}, {29, kStack}, {30, 0x3030}, {23, 0x2323}},
                     [&](Machine& m) {
                         kernel_state(m);
                         sio_init();
                         if (r.connected) {
                             sio_connect_pad(r.port);
                             sio_set_pad_state_slot(r.port, r.buttons);
                         } else {
                             sio_set_pad_connected(0, 0);
                             sio_set_pad_connected(1, 0);
                         }
                         m.set_ram_word(0xAEE0, 0x9000);
                         m.set_ram_word(0xAEE4, 0x9100);
                         std::memset(m.ram() + 0x9000, 0xEE, 0x200);
                     },
                     [&](const Machine& m) {
                         const uint32_t buf = r.port ? 0x9100 : 0x9000;
                         for (size_t i = 0; i < r.expect.size(); ++i)
                             EXPECT_EQ(m.ram()[buf + i], r.expect[i]) << r.name << " byte " << i;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << r.name;
                         EXPECT_EQ(m.cpu.gpr[30], 0x3030u) << r.name;
                         EXPECT_EQ(m.cpu.gpr[23], 0x2323u) << r.name;
                         // The control register reads 0 at the end of a good and of a failed
                         // exchange alike; a port left selected would disturb the next one.
                         EXPECT_EQ(sio_peek_ctrl(), 0u) << r.name;
                         if (r.connected) {
                             // 0x4C60 holds the port's select bit for the control register: 0 for
                             // port 0 and 1 << 13 = 0x2000 for port 1.
                             EXPECT_EQ(m.ram_word(0x4C60), uint32_t(r.port) << 13) << r.name;
                         }
                     }});
    }
}

// The exchange is cut at fixed entries from 0x3C00 on. Each is entered alone: on a live exchange
// that the set-up ran natively up to that entry (a digital pad on the port), or, for the time-out
// tests and the failure exit, inside a crafted frame (s0-s7, fp saved, ra at +60).
TEST(BiosKernelPad, PortExchangePiecesEnteredAlone) {
    // The exchange's frame is 64 bytes: s0 to s7 from +24, fp at +56 and ra at +60. With sp at
    // kStack - 64 on entry, a correct exit leaves sp at kStack.
    constexpr uint32_t kFrame = kStack - 64;
    const uint32_t pieces[] = {0x3C00, 0x3C08, 0x3C10, 0x3C18, 0x3C28, 0x3C30, 0x3C38, 0x3C40,
                               0x3C48, 0x3C4C, 0x3C60, 0x3C70, 0x3D9C, 0x3DD8, 0x3DE8, 0x3E4C};
    {
        Machine probe;  // the generated backend active
        for (uint32_t at : pieces) {
            char sym[32];
            std::snprintf(sym, sizeof sym, "k_pad_exchange_%04X", at);
            EXPECT_EQ(k(sym), at) << sym;
            EXPECT_NE(psx_dispatch_table_find(at), nullptr) << sym;
        }
    }
    // raw goes to the send flag at 0xAEF0. Both buffers are filled with 0xEE, so bytes the
    // exchange does not store can be told from received zeros.
    auto port_state = [](Machine& m, int port, uint32_t raw) {
        kernel_state(m);
        sio_init();
        sio_connect_pad(port);
        sio_set_pad_state_slot(port, 0xFEFF);
        m.set_ram_word(0xAEE0, 0x9000);
        m.set_ram_word(0xAEE4, 0x9100);
        m.set_ram_word(0xAEF0, raw);
        std::memset(m.ram() + 0x9000, 0xEE, 0x200);
    };
    // On a live exchange: the reply arrives whole and the routine returns as from its start.
    struct Live {
        uint32_t entry;
        int port;
        uint32_t raw;
    };
    const Live live[] = {{0x3C00, 0, 0}, {0x3C08, 0, 0}, {0x3C10, 0, 0}, {0x3C18, 0, 0}, {0x3C40, 1, 0},
                         {0x3C48, 0, 0}, {0x3C4C, 0, 0}, {0x3C60, 0, 1}, {0x3C70, 1, 0}, {0x3DE8, 0, 0}};
    for (const Live& l : live) {
        char name[48];
        std::snprintf(name, sizeof name, "live exchange from 0x%04X, port %d", l.entry, l.port);
        expect_same({name, l.entry, {{4, uint32_t(l.port)}, {29, kStack}, {30, 0x3030}, {23, 0x2323}},
                     [&](Machine& m) {
                         port_state(m, l.port, l.raw);
                         // The exchange runs natively from its start and stops exactly at the
                         // entry, so the piece finds the registers, the frame and the controller
                         // port in the middle of a transfer. If the exchange did not pass through
                         // the entry with this port and flag, the assertion would fail.
                         ASSERT_TRUE(m.run(k("k_pad_exchange"), l.entry)) << name << ": the exchange up to the piece";
                     },
                     [&](const Machine& m) {
                         const uint32_t buf = l.port ? 0x9100 : 0x9000;
                         const uint8_t want[] = {0x00, 0x41, 0xFF, 0xFE};
                         for (size_t i = 0; i < 4; ++i) EXPECT_EQ(m.ram()[buf + i], want[i]) << name << " byte " << i;
                         // The registers the exchange saved at its start are back, though the run
                         // began in the middle: the piece carries on to the normal exit and uses
                         // the frame the first part opened.
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << name;
                         EXPECT_EQ(m.cpu.gpr[30], 0x3030u) << name;
                         EXPECT_EQ(m.cpu.gpr[23], 0x2323u) << name;
                         EXPECT_EQ(sio_peek_ctrl(), 0u) << name;
                     }});
    }
    // Inside a crafted frame: each ends in the failure exit, which restores the registers and
    // releases the port; a poll count left in v0 is used up first.
    struct Fail {
        // regs are added to the common ones below, and istat_reads is the number of I_STAT reads
        // before the piece gives up, which shows how long it polled for an acknowledge.
        const char* name;
        uint32_t entry;
        std::vector<std::pair<int, uint32_t>> regs;
        size_t istat_reads;
    };
    // An entry given v0 = 0 has no polls left and fails without reading I_STAT. At 0x3C4C, a v0 of
    // 3 allows two more reads. At 0x3C38 the full wait runs, and 82 reads pass before the failure.
    const Fail fails[] = {
        {"0x3C30: a third byte other than 0x5A", 0x3C30, {{3, 0x41}}, 0},
        {"0x3C38: no acknowledge before the first pair", 0x3C38, {{16, 1}, {18, 0x9100}}, 82},
        {"0x3C4C: the last two polls of a pair's wait", 0x3C4C, {{2, 3}, {3, 0}, {23, 0xBF800000}}, 2},
        {"0x3D9C: the first wait's polls used up", 0x3D9C, {{2, 0}}, 0},
        {"0x3DD8: the second wait's polls used up", 0x3DD8, {{2, 0}}, 0},
        {"0x3DE8: a pair's polls used up", 0x3DE8, {{2, 0}}, 0},
        {"0x3E4C: the mid-pair failure", 0x3E4C, {}, 0},
    };
    for (const Fail& f : fails) {
        // s6 holds the port (1) and fp the upper half of the I/O addresses, as the exchange has
        // them at these points. The row's own registers are appended after the common ones.
        std::vector<std::pair<int, uint32_t>> regs = {{29, kFrame}, {22, 1}, {30, 0x1F800000}};
        regs.insert(regs.end(), f.regs.begin(), f.regs.end());
        expect_same({f.name, f.entry, regs,
                     [&](Machine& m) {
                         port_state(m, 1, 0);
                         // The frame is made up by hand with recognisable values. The failure exit
                         // has to load them back into s0 to s7 and fp and return through the ra
                         // placed at +60.
                         for (int i = 0; i < 8; ++i) m.set_ram_word(kFrame + 24 + 4 * uint32_t(i), 0x5000 + uint32_t(i));
                         m.set_ram_word(kFrame + 56, 0x3030);
                         m.set_ram_word(kFrame + 60, kReturn);
                         m.set_ram_word(0x9100, 0x11223300);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << f.name;
                         for (int i = 0; i < 8; ++i) EXPECT_EQ(m.cpu.gpr[16 + i], 0x5000u + uint32_t(i)) << f.name << " s" << i;
                         EXPECT_EQ(m.cpu.gpr[30], 0x3030u) << f.name;
                         // The failure exit sets the status byte of port 1's buffer to 0xFF and
                         // writes a single 0 to the control register, the short form of the
                         // release, since word 0xAEF4 is not set.
                         EXPECT_EQ(m.ram_word(0x9100), 0x112233FFu) << f.name << ": port 1 marked failed";
                         EXPECT_EQ(m.accesses('r', 0x1F801070, 0x1F801074).size(), f.istat_reads) << f.name;
                         EXPECT_EQ(sio_control_writes(m), std::vector<uint32_t>{0}) << f.name << ": deselected";
                     }});
    }
}

// The bytes sent in the data phase come from the port's send buffer: as they are with the raw
// send flag, else 1 for a nonzero byte; nothing but zeros when the buffer's byte 0 is 0.
TEST(BiosKernelPad, SendModes) {
    struct Row {
        const char* name;
        uint32_t raw;
        uint8_t enable;
        std::vector<uint32_t> wire;  // every byte written to the data register
    };
    // The first three bytes sent are the same in the three rows. The next two come from the send
    // buffer: 0x00 stays 0 in any mode, and 0x7F goes out as 1, as 0x7F, or as 0 when sending is
    // off.
    const Row rows[] = {
        {"mode 0: nonzero bytes as 1", 0, 1, {0x01, 0x42, 0x00, 0x00, 0x01}},
        {"raw: the bytes as they are", 1, 1, {0x01, 0x42, 0x00, 0x00, 0x7F}},
        {"sending off", 1, 0, {0x01, 0x42, 0x00, 0x00, 0x00}},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_pad_exchange"), {{4, 0}, {29, kStack}},
                     [&](Machine& m) {
                         kernel_state(m);
                         sio_init();
                         sio_connect_pad(0);
                         sio_set_pad_state_slot(0, 0xFFFF);
                         m.set_ram_word(0xAEE0, 0x9000);
                         m.set_ram_word(0xAEC4, 0x9100);  // send buffer: enable, then 0x00, 0x7F
                         // Little-endian, the word gives the bytes enable, 0x00, 0x7F, 0x00. Byte
                         // 0 switches sending on or off, and the data starts at byte 1.
                         m.set_ram_word(0x9100, uint32_t(r.enable) | 0x7F0000u);
                         m.set_ram_word(0xAEF0, r.raw);
                     },
                     [&](const Machine& m) {
                         std::vector<uint32_t> wire;
                         for (const auto& a : m.accesses('w', 0x1F801040, 0x1F801041)) wire.push_back(a.value);
                         EXPECT_EQ(wire, r.wire) << r.name;
                         EXPECT_EQ(m.ram()[0x9000], 0x00) << r.name << ": the exchange completed";
                     }});
    }
}

// The button bytes are swapped on the way: 0xFF, 0xFE in the buffer become 0xFFFE, the first byte
// on top. For identification 0x23, bytes 5 and 6 change some button bits as well: 0x10 and 0x11
// turn 0xFFFF into 0xFF7F.
TEST(BiosKernelPad, ReplyConversion) {
    struct Row {
        const char* name;
        std::vector<uint8_t> buffer;
        uint16_t out;
    };
    const Row rows[] = {
        {"digital", {0x00, 0x41, 0xFF, 0xFE}, 0xFFFE},
        {"stick kind, analog bytes 16 and 17", {0x00, 0x23, 0xFF, 0xFF, 0, 0x10, 0x11}, 0xFF7F},
        {"stick kind, both analog bytes high", {0x00, 0x23, 0x12, 0x34, 0, 0x80, 0x80}, 0x1737},
        {"failed exchange", {0xFF, 0x41, 0x00, 0x00}, 0xABCD},
        {"other identification", {0x00, 0x73, 0x00, 0x00}, 0xABCD},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_pad_convert"), {{4, 0x9200}, {5, 0x9000}},
                     [&](Machine& m) {
                         kernel_state(m);
                         std::memset(m.ram() + 0x9000, 0, 34);
                         std::memcpy(m.ram() + 0x9000, r.buffer.data(), r.buffer.size());
                         // The target's starting value. After a failed exchange or with an
                         // identification that is not handled, it has to be left as it is, so
                         // 0xABCD is the expected result there.
                         m.set_ram_word(0x9200, 0xABCD);
                     },
                     [&](const Machine& m) { EXPECT_EQ(m.ram_word(0x9200) & 0xFFFF, r.out) << r.name; }});
    }
}

// The VBlank service with the test's A0 vector at 0xA0: it logs the service number and a0.
constexpr uint32_t kA0Log = 0x7F00;
// Both words are overwritten by a further call, so a test sees the last one made. A service number
// of 0 in the log means that no call happened, as RAM there starts out clear.
void a0_logger(Machine& m) {
    // sw t1, 0x7F00(zero); jr ra; sw a0, 0x7F04(zero)
    m.load_ram_program(0xA0, {0x00, 0x7F, 0x09, 0xAC, 0x08, 0x00, 0xE0, 0x03, 0x04, 0x7F, 0x04, 0xAC});
}

TEST(BiosKernelPad, VblankService) {
    constexpr uint32_t kResult = 0x9300, kCard = 0xF0000011;
    auto pads = [=](Machine& m) {
        // The first card event is ready and the second merely enabled, so one set-up can show both
        // effects of the card side: taking back spec 0x0004 and delivering spec 0x0100.
        kernel_state(m, {{kCard, 0x4000, 0x0004, 0x2000, 0}, {kCard, 0x2000, 0x0100, 0x2000, 0}});
        a0_logger(m);
        sio_init();
        sio_connect_pad(0);
        sio_set_pad_state_slot(0, 0xFEFF);
        sio_set_pad_connected(1, 0);
        m.set_ram_word(0xAEE0, 0xAF20);
        m.set_ram_word(0xAEE4, 0xAEFC);
        m.set_ram_word(0x4C64, kResult);
        m.set_ram_word(0x4C4C, 0x0101);  // both card ports idle
        i_stat = 0x1;
        i_mask = 0x81;
    };
    struct Row {
        const char* name;
        uint32_t pad_polling, ack, no_ack, card_polling, busy;
        uint32_t result, i_stat_after, card_port_after, event0_status, event1_status;
    };
    // Port 0's converted buttons form the low half of the result: 0xFEFF becomes 0xFFFE, and the
    // empty port 1 fills the upper half with 0xFFFF. The no-acknowledge word overrides the
    // acknowledge word, leaving bit 0 of I_STAT set. With the card side on, the port flips from 0
    // to 1 when idle but stays when the operation has timed out.
    const Row rows[] = {
        {"pads read, VBlank acknowledged", 1, 1, 0, 0, 0, 0xFFFFFFFE, 0, 0, 0x4000, 0x2000},
        {"no acknowledge wins", 1, 1, 1, 0, 0, 0xFFFFFFFE, 1, 0, 0x4000, 0x2000},
        {"pads off: result untouched", 0, 0, 0, 0, 0, 0x12345678, 1, 0, 0x4000, 0x2000},
        {"card side, both idle: the port flips", 0, 0, 0, 1, 0, 0x12345678, 1, 1, 0x2000, 0x2000},
        {"card side, still busy: time-out", 0, 0, 0, 1, 1, 0x12345678, 1, 0, 0x2000, 0x4000},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_vblank_service"), {{29, kStack}},
                     [&](Machine& m) {
                         pads(m);
                         m.set_ram_word(kResult, 0x12345678);
                         m.set_ram_word(0xAEEC, r.pad_polling);
                         m.set_ram_word(0xAECC, r.ack);
                         m.set_ram_word(0xAEF8, r.no_ack);
                         m.set_ram_word(0xAEE8, r.card_polling);
                         m.set_ram_word(0x4C5C, r.busy);
                         m.set_ram_word(0x4C48, 5);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.ram_word(kResult), r.result) << r.name;
                         EXPECT_EQ(i_stat & 1, r.i_stat_after) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C58), r.card_port_after) << r.name;
                         EXPECT_EQ(status(m, 0), r.event0_status) << r.name;
                         EXPECT_EQ(status(m, 1), r.event1_status) << r.name;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << r.name;
                         if (r.busy) {
                             // A port that is still busy at the next VBlank has timed out: its
                             // status becomes 0x11, the busy and step words are cleared, and A0
                             // service 0xA9 is told the status.
                             EXPECT_EQ(m.ram()[0x4C4C], 0x11) << r.name;
                             EXPECT_EQ(m.ram_word(0x4C5C), 0u);
                             EXPECT_EQ(m.ram_word(0x4C48), 0u);
                             EXPECT_EQ(m.ram_word(kA0Log), 0xA9u);
                             EXPECT_EQ(m.ram_word(kA0Log + 4), 0x11u);
                             // Bit 7 is taken out of the mask, 0x81 becoming 0x01, so the
                             // operation that was given up cannot go on with a late acknowledge.
                             EXPECT_EQ(i_mask, 0x01u);
                             const auto control = sio_control_writes(m);
                             ASSERT_GE(control.size(), 2u);
                             // The port is reset with 0x40 and then released, which ends the
                             // transfer on the controller port as well.
                             EXPECT_EQ(control[control.size() - 2], 0x40u);
                             EXPECT_EQ(control.back(), 0u);
                         } else {
                             EXPECT_EQ(m.ram_word(kA0Log), 0u) << r.name;
                             EXPECT_EQ(i_mask, 0x81u) << r.name;
                         }
                         if (r.pad_polling) {
                             EXPECT_EQ(m.ram()[0xAF20], 0x00) << r.name;
                             EXPECT_EQ(m.ram()[0xAEFC], 0xFF) << r.name;
                         }
                     }});
    }
}

// The start of the next card port's operation is cut into pieces from 0x4000; each entered alone
// (inside the service's frame: s0 and s1 saved at +20 and +24, ra at +28) runs on to the card
// interrupt action 0x3834 with the record in chain 1 once, or returns when nothing is pending.
TEST(BiosKernelPad, VblankServicePiecesEnteredAlone) {
    // The service's frame is 32 bytes. A piece starts inside it, with sp at kStack - 32, and pops
    // it on the way to the action at 0x3834, to which it jumps with the caller's ra in place.
    constexpr uint32_t kUnset = 0xEEEEEEEE, kAction = 0x3834, kFrame = kStack - 32;
    const std::pair<uint32_t, const char*> pieces[] = {
        {0x4000, "k_vblank_service_4000"}, {0x4014, "k_vblank_service_4014"}, {0x4028, "k_vblank_service_4028"},
        {0x4038, "k_vblank_service_4038"}, {0x4044, "k_vblank_service_4044"}, {0x4050, "k_vblank_service_4050"},
        {0x4060, "k_vblank_service_4060"}};
    {
        Machine probe;  // the generated backend active
        for (const auto& [at, sym] : pieces) {
            EXPECT_EQ(k(sym), at) << sym;
            EXPECT_NE(psx_dispatch_table_find(at), nullptr) << sym;
        }
    }
    struct Row {
        const char* name;
        uint32_t entry;
        std::vector<std::pair<int, uint32_t>> regs;
        uint8_t status1;        // port 1's status byte (bit 0 set: nothing pending)
        bool record_in_chain;   // the card record already heads chain 1
        int port;               // the port whose pointers are set, -1 for none
        bool starts;            // reaches the action (else returns to the service's caller)
    };
    // The rows follow the service downwards, and the later an entry lies, the fewer words it sets.
    // Port -2 marks the entry at 0x4028, past the first pointers: it sets the status and checksum
    // pointers of port 1 and nothing else.
    const Row rows[] = {
        {"the whole service turns to port 1, pending", 0x3E6C, {{29, kStack}}, 0x02, false, 1, true},
        {"the whole service, port 1 idle", 0x3E6C, {{29, kStack}}, 0x01, false, -1, false},
        {"0x4000: nothing pending", 0x4000, {{2, 1}}, 0x01, false, -1, false},
        {"0x4000: a pending read on port 1", 0x4000, {{2, 1}}, 0x02, false, 1, true},
        {"0x4014: port 0's pointers", 0x4014, {{2, 0}, {8, 0}}, 0x01, false, 0, true},
        {"0x4028: the status and checksum pointers", 0x4028, {{2, 1}, {8, 4}}, 0x01, false, -2, true},
        {"0x4038: a record already in the chain stays once", 0x4038, {}, 0x01, true, -1, true},
        {"0x4044: pushed", 0x4044, {}, 0x01, false, -1, true},
        {"0x4050: the frame popped", 0x4050, {}, 0x01, false, -1, true},
        {"0x4060: the step and the event-sent word cleared", 0x4060, {{29, kStack}}, 0x01, false, -1, true},
    };
    for (const Row& r : rows) {
        // The whole service saves s0 and s1 itself; a piece finds them in the frame.
        const bool whole = r.entry == 0x3E6C;
        std::vector<std::pair<int, uint32_t>> regs = {
            {29, kFrame}, {16, whole ? 0x5050u : 0xAEE0u}, {17, whole ? 0x5151u : 0x1717u}};
        regs.insert(regs.end(), r.regs.begin(), r.regs.end());
        // The record is pushed by the code at 0x4044, so an entry further down leaves the chain as
        // it was.
        const bool pushed = r.starts && r.entry <= 0x4044;
        expect_same({r.name, r.entry, regs,
                     [&](Machine& m) {
                         kernel_state(m);
                         m.set_ram_word(kFrame + 20, 0x5050);
                         m.set_ram_word(kFrame + 24, 0x5151);
                         m.set_ram_word(kFrame + 28, kReturn);
                         m.set_ram_word(0xAEE8, 1);  // card polling, for the whole service
                         m.set_ram_word(0x4C58, 0);
                         // Byte 0 is port 0's status, idle; byte 1 is the row's value for port 1.
                         // A status of 2 is a read waiting to be started, and 1 has bit 0 set,
                         // meaning nothing to do.
                         m.set_ram_word(0x4C4C, 0x0001u | uint32_t(r.status1) << 8);
                         m.set_ram_word(0x4C28, 0x9000);
                         m.set_ram_word(0x4C2C, 0x9400);
                         // The unset pattern in the words the pieces write makes a skipped word
                         // readable as such, which is how the checks tell one entry from the next.
                         for (uint32_t a : {0x4C30u, 0x4C34u, 0x4C38u, 0x4C3Cu, 0x4C40u, 0x4C48u, 0x4C50u})
                             m.set_ram_word(a, kUnset);
                         m.set_ram_word(0xAEB4, 0);
                         if (r.record_in_chain) m.set_ram_word(kChains + 8, 0xAEB4);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << r.name;
                         // The entry at 0x4060 lies behind the loads from the frame, so s0, s1 and
                         // ra are not restored in that case and are left out of the check.
                         if (r.entry != 0x4060) {
                             EXPECT_EQ(m.cpu.gpr[16], 0x5050u) << r.name;
                             EXPECT_EQ(m.cpu.gpr[17], 0x5151u) << r.name;
                             EXPECT_EQ(m.cpu.gpr[31], kReturn) << r.name;
                         }
                         if (whole) {
                             EXPECT_EQ(m.ram_word(0x4C58), 1u) << r.name << ": the other port";
                         }
                         const uint32_t p = r.port < 0 ? 0 : uint32_t(r.port);
                         // The buffer pointer is copied from the port's slot: 0x9000 for port 0
                         // and 0x9000 + 0x400 for port 1. The data count and the fast-path word
                         // next to it are set to 0 in the same stretch.
                         EXPECT_EQ(m.ram_word(0x4C38), r.port >= 0 ? 0x9000 + 0x400 * p : kUnset) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C30), r.port >= 0 ? 0u : kUnset) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C40), r.port >= 0 ? 0u : kUnset) << r.name;
                         const bool pointers = r.port != -1;
                         // The status pointer names a byte, 0x4C4C + port, but the checksum
                         // pointer names a word, 0x4C20 + 4 * port. For port 1 they are 0x4C4D and
                         // 0x4C24.
                         const uint32_t q = r.port == -2 ? 1 : p;
                         EXPECT_EQ(m.ram_word(0x4C3C), pointers ? 0x4C4C + q : kUnset) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C34), pointers ? 0x4C20 + 4 * q : kUnset) << r.name;
                         EXPECT_EQ(m.ram_word(kChains + 8), pushed || r.record_in_chain ? 0xAEB4u : 0u) << r.name;
                         // The record's next word stays 0. If it had been pushed while at the head
                         // already, it would point at itself and the chain would have no end.
                         EXPECT_EQ(m.ram_word(0xAEB4), 0u) << r.name << ": the record once";
                         EXPECT_EQ(m.ram_word(0x4C48), r.starts ? 0u : kUnset) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C50), r.starts ? 0u : kUnset) << r.name;
                         if (r.starts) {
                             // The action is entered with the port number 1 in a0 and v0 = 0.
                             EXPECT_EQ(m.cpu.gpr[4], 1u) << r.name;
                             EXPECT_EQ(m.cpu.gpr[2], 0u) << r.name;
                         }
                     },
                     r.starts ? kAction : kReturn});
    }
}

// Sizes are taken as signed: 0 and 0xFFFFFFFF, which is -1, clear nothing. A null buffer address
// is stored as it is, and nothing is cleared through it.
TEST(BiosKernelPad, BufferAndFlagEntries) {
    struct Row {
        const char* name;
        uint32_t buf0, size0, buf1, size1, cleared0, cleared1;
    };
    const Row rows[] = {
        {"both buffers", 0x9000, 34, 0x9100, 8, 34, 8},
        {"null port 0 buffer", 0, 34, 0x9100, 34, 0, 34},
        {"size 0 and a negative size", 0x9000, 0, 0x9100, 0xFFFFFFFF, 0, 0},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_pad_buffers"), {{4, r.buf0}, {5, r.size0}, {6, r.buf1}, {7, r.size1}, {29, kStack}},
                     [&](Machine& m) {
                         kernel_state(m);
                         a0_logger(m);
                         std::memset(m.ram() + 0x9000, 0xEE, 0x200);
                         // Three old addresses are left in the result and send-buffer words,
                         // because the entry has to clear them; otherwise the VBlank service would
                         // go on using buffers of an earlier set-up.
                         m.set_ram_word(0x4C64, 0x9300);
                         m.set_ram_word(0xAEC4, 0x9400);
                         m.set_ram_word(0xAEC8, 0x9500);
                         m.set_ram_word(0xAED0, 0x1234);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], 1u);
                         EXPECT_EQ(m.ram_word(kA0Log), 0x3Fu);
                         EXPECT_EQ(m.ram_word(kA0Log + 4), 0xBFC09B80u);
                         EXPECT_EQ(m.ram_word(0x4C64), 0u);
                         EXPECT_EQ(m.ram_word(0xAEC4), 0u);
                         EXPECT_EQ(m.ram_word(0xAEC8), 0u);
                         EXPECT_EQ(m.ram_word(0xAEE0), r.buf0);
                         EXPECT_EQ(m.ram_word(0xAEE4), r.buf1);
                         EXPECT_EQ(m.ram_word(0xAEEC), 1u);
                         // The VBlank record at 0xAED0 is set up in the same call: its next word
                         // is 0, then come the handler 0x3E6C and the verifier 0x371C.
                         EXPECT_EQ(m.ram_word(0xAED0), 0u);
                         EXPECT_EQ(m.ram_word(0xAED4), 0x3E6Cu);
                         EXPECT_EQ(m.ram_word(0xAED8), 0x371Cu);
                         // 40 bytes are compared although the largest size is 34, so a clear that
                         // runs too far is caught.
                         for (uint32_t i = 0; i < 40; ++i) {
                             EXPECT_EQ(m.ram()[0x9000 + i], i < r.cleared0 ? 0 : 0xEE) << r.name << " " << i;
                             EXPECT_EQ(m.ram()[0x9100 + i], i < r.cleared1 ? 0 : 0xEE) << r.name << " " << i;
                         }
                     }});
    }
    expect_same({"acknowledge flag", k("k_pad_ack_vblank_set"), {{4, 7}}, [](Machine& m) {
                     kernel_state(m);
                     m.set_ram_word(0xAECC, 3);
                 },
                 [](const Machine& m) {
                     // The setter returns the old value, 3, and stores the new one, so a caller
                     // can restore it.
                     EXPECT_EQ(m.cpu.gpr[2], 3u);
                     EXPECT_EQ(m.ram_word(0xAECC), 7u);
                 }});
    expect_same({"send buffers", k("k_pad_send_buffers"), {{4, 0x9000}, {5, 0x1111}, {6, 0x9100}},
                 [](Machine& m) { kernel_state(m); },
                 [](const Machine& m) {
                     // The buffers come in a0 and a2. The value in a1 sits between them and does
                     // not reach either word.
                     EXPECT_EQ(m.ram_word(0xAEC4), 0x9000u);
                     EXPECT_EQ(m.ram_word(0xAEC8), 0x9100u);
                 }});
}

// Start and stop: the VBlank service record in chain priority 2 exactly once, or out of it;
// the VBlank counter's auto-acknowledge off while the service runs; interrupts on afterwards.
TEST(BiosKernelPad, StartAndStop) {
    constexpr uint32_t kRecord = 0xAED0;
    // in_chain builds the state of a service that is already running: the record heads chain 2,
    // counter 3's acknowledge word at 0x650C is 0, and card polling is on. Otherwise the chain is
    // empty and the acknowledge word is 1.
    auto state = [](bool in_chain) {
        return [=](Machine& m) {
            kernel_state(m);
            sio_init();
            m.set_ram_word(kRecord + 4, 0x3E6C);
            m.set_ram_word(kRecord + 8, 0x371C);
            if (in_chain) m.set_ram_word(kChains + 16, kRecord);
            m.set_ram_word(0x650C, in_chain ? 0 : 1);
            m.set_ram_word(0xAECC, 0);
            m.set_ram_word(0xAEE8, in_chain ? 1 : 0);
            m.cpu.cop0[12] = 0;
            // The VBlank is pending but masked at first, and the card line is both pending and
            // enabled, so a change to either line shows in the values afterwards.
            i_stat = 0x81;
            i_mask = 0x80;
        };
    };
    struct Row {
        const char* name;
        bool started;  // the record was in the chain before
        uint32_t result;  // v0, for the entries that return 1
        bool in_chain, card;
        uint32_t i_stat_after, i_mask_after;
    };
    // Pad start acknowledges the pending VBlank, so I_STAT goes from 0x81 to 0x80; the combined
    // start leaves it. Starting adds bit 0 to the mask and stopping removes it. Pad stop leaves
    // card polling as it was, while the combined stop clears it.
    const std::tuple<const char*, Row> rows[] = {
        {"k_pad_start", {"pad start", false, 0, true, false, 0x80, 0x81}},
        {"k_pad_start", {"pad start, already in the chain", true, 0, true, true, 0x80, 0x81}},
        {"k_pad_card_start", {"pad and card start", false, 1, true, true, 0x81, 0x81}},
        {"k_pad_stop", {"pad stop", true, 0, false, true, 0x81, 0x80}},
        {"k_pad_card_stop", {"pad and card stop", true, 1, false, false, 0x81, 0x80}},
    };
    for (const auto& [entry, r] : rows) {
        expect_same({r.name, k(entry), {{29, kStack}}, state(r.started), [&](const Machine& m) {
                         // For the entries that promise no result the row holds 0, and v0 is not
                         // checked.
                         if (r.result) {
                             EXPECT_EQ(m.cpu.gpr[2], r.result) << r.name;
                         }
                         EXPECT_EQ(m.ram_word(kChains + 16), r.in_chain ? kRecord : 0u) << r.name;
                         if (r.in_chain) {
                             // A next word of 0 in the record at the head means it is the chain's
                             // single member. After a start with the record present, a second push
                             // would have broken this.
                             EXPECT_EQ(m.ram_word(kRecord), 0u) << r.name;  // once
                         }
                         EXPECT_EQ(m.ram_word(0x650C), r.in_chain ? 0u : 1u) << r.name;
                         EXPECT_EQ(m.ram_word(0xAECC), r.in_chain ? 1u : 0u) << r.name;
                         EXPECT_EQ(m.ram_word(0xAEE8), r.card ? 1u : 0u) << r.name;
                         EXPECT_EQ(i_stat, r.i_stat_after) << r.name;
                         EXPECT_EQ(i_mask, r.i_mask_after) << r.name;
                         EXPECT_EQ(m.cpu.cop0[12] & 0x401, 0x401u) << r.name;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << r.name;
                     }});
    }
}

// The typed start, then VBlanks through the service: a digital pad on port 0 shows in the
// result word; an unknown type starts nothing.
TEST(BiosKernelPad, TypedStart) {
    constexpr uint32_t kResult = 0x9300;
    struct Row {
        uint32_t type, result;
        bool started;
    };
    // The two types with 0x2 in the top digit are accepted and answered with 2. The other two
    // answer 0, and the checks below show that the chain, the buffer addresses and the acknowledge
    // word stay untouched.
    for (const Row& r : {Row{0x20000001, 2, true}, Row{0x20000000, 2, true}, Row{0x10000001, 0, false},
                         Row{0x30000000, 0, false}}) {
        expect_same({"typed start", k("k_pad_typed_start"), {{4, r.type}, {5, kResult}, {29, kStack}},
                     [](Machine& m) {
                         kernel_state(m);
                         a0_logger(m);
                         sio_init();
                         m.set_ram_word(0x650C, 1);
                         m.set_ram_word(kResult, 0x12345678);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], r.result) << std::hex << r.type;
                         EXPECT_EQ(m.ram_word(kA0Log), 0x3Fu);
                         EXPECT_EQ(m.ram_word(0x4C64), r.started ? kResult : 0u) << std::hex << r.type;
                         EXPECT_EQ(m.ram_word(kChains + 16), r.started ? 0xAED0u : 0u) << std::hex << r.type;
                         EXPECT_EQ(m.ram_word(0xAEE0), r.started ? 0xAF20u : 0u);
                         EXPECT_EQ(m.ram_word(0xAEE4), r.started ? 0xAEFCu : 0u);
                         EXPECT_EQ(m.ram_word(0x650C), r.started ? 0u : 1u);
                         EXPECT_EQ(m.ram()[0xAF20], 0);
                     }});
    }
    // After the start, one VBlank service run fills the result word from the pad.
    expect_same({"first VBlank", k("k_vblank_service"), {{29, kStack}},
                 [=](Machine& m) {
                     kernel_state(m);
                     sio_init();
                     sio_connect_pad(0);
                     a0_logger(m);
                     // The pad's state is set before the start, but the result word is filled by
                     // the service run that follows. Buttons 0xEFFF are received as 0xFF, 0xEF and
                     // converted to 0xFFEF; the empty port 1 gives the upper half 0xFFFF.
                     sio_set_pad_state_slot(0, 0xEFFF);
                     sio_set_pad_connected(1, 0);
                     ASSERT_TRUE(m.call(k("k_pad_typed_start"), {{4, 0x20000001}, {5, kResult}, {29, kStack}}));
                 },
                 [=](const Machine& m) { EXPECT_EQ(m.ram_word(kResult), 0xFFFFFFEFu); }});
}

// ---- The memory-card engine ------------------------------------------------------------------

constexpr uint32_t kCardClass = 0xF0000011;
// 36 bytes are nine words: five for the request and four for what kh_card_session writes back.
constexpr uint32_t kSession = 0x9800;  // the request table of kh_card_session, 36 bytes a request
// ROM addresses of the three card requests. As ROM code, they do not depend on the kernel image
// copied to RAM, but they work on its tables.
constexpr uint32_t kRead = 0xBFC07760, kWrite = 0xBFC07808, kProbe = 0xBFC078B0;

// The first five words of a table entry, in this order. skip_flag_checks asks for the card's flag
// byte to be ignored for this request.
struct CardRequest {
    uint32_t routine, device, sector, buffer, skip_flag_checks;
};
// The last four words of an entry: the request's own answer, the failure code of the wait after it
// (0 for success), the number of card interrupts served, and the data count at the end.
struct CardResult {
    uint32_t result, code, interrupts, data_count;
};

// A vector stub at `at` that jumps to a helper routine.
void vector_to(Machine& m, uint32_t at, const char* routine) {
    // Four instructions: load the upper half of the address into t0, or in the lower half, jump
    // through t0, and an empty delay slot. Since the lower half is or-ed in, it is not
    // sign-extended and the upper half needs no correction. t0 is lost, while t1 with the service
    // number passes through.
    const uint32_t a = helper(routine);
    const uint32_t words[4] = {0x3C080000u | (a >> 16), 0x35080000u | (a & 0xFFFF), 0x01000008u, 0};
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), words, 16);
    m.load_ram_program(at, bytes);
}

// The kernel after the pad and card service set-up (0x4278) with card polling on: the test's A0 and
// B0 targets log every call, a handler event per card spec logs its delivery, the card file of
// port 0 (when `card`) is a fresh one in a folder of its own, and port 1 has no card.
void card_state(Machine& m, bool card) {
    // One event for each spec the card engine reports: done, failure, time-out, new card and the
    // write error. Mode 0x1000 calls the logger and keeps the status, so a spec can be logged more
    // than once in a run.
    std::vector<Event> events;
    for (uint32_t spec : {0x0004u, 0x8000u, 0x0100u, 0x2000u, 0x8001u})
        events.push_back({kCardClass, 0x2000, spec, 0x1000, helper("kh_log")});
    kernel_state(m, events);
    vector_to(m, 0xA0, "kh_a0");
    vector_to(m, 0xB0, "kh_b0");
    sio_init();
    // Pads are switched off on both ports, so whatever answers on the controller port in these
    // tests is the card.
    sio_set_pad_connected(0, 0);
    sio_set_pad_connected(1, 0);
    // The folders are kept in a static list because a temporary directory goes away with its
    // object, while the card file in it has to last for the whole run.
    static std::vector<std::unique_ptr<TempDir>> folders;  // each run gets a fresh card file
    folders.push_back(std::make_unique<TempDir>());
    const PsxMemcardSlots slots{nullptr, card ? 1 : 0, nullptr, 0};
    ASSERT_EQ(memcard_init_slots(folders.back()->path().c_str(), &slots), 0);
    // The set-up call below changes registers, among them a0 and sp. They are saved and put back
    // so that the case starts with the values it asked for.
    uint32_t regs[32];
    std::memcpy(regs, m.cpu.gpr, sizeof regs);  // the case's own registers stay
    ASSERT_TRUE(m.call(k("k_pad_card_setup"), {{4, 0}, {29, kStack}}));
    std::memcpy(m.cpu.gpr, regs, sizeof regs);
    // The set-up itself calls an A0 service, which the vector has logged by now. Resetting the
    // count lets the expected logs begin with the request.
    m.set_ram_word(kLog, 0);
    m.set_ram_word(0xAEE8, 1);  // card polling
    m.cpu.cop0[12] = 0;
}

// Writes the request table and ends it with a routine address of 0. The entries are first filled
// with 0xEEEEEEEE, so a result word that was not written cannot pass for a 0.
void session(Machine& m, const std::vector<CardRequest>& requests) {
    for (size_t i = 0; i < requests.size(); ++i) {
        const CardRequest& r = requests[i];
        const uint32_t a = kSession + 36 * uint32_t(i);
        for (uint32_t w = 0; w < 9; ++w) m.set_ram_word(a + 4 * w, 0xEEEEEEEE);
        m.set_ram_word(a, r.routine);
        m.set_ram_word(a + 4, r.device);
        m.set_ram_word(a + 8, r.sector);
        m.set_ram_word(a + 12, r.buffer);
        m.set_ram_word(a + 16, r.skip_flag_checks);
    }
    m.set_ram_word(kSession + 36 * uint32_t(requests.size()), 0);
}

CardResult card_result(const Machine& m, int i) {
    // The results follow the five request words: 5 * 4 = 20.
    const uint32_t a = kSession + 36 * uint32_t(i) + 20;
    return {m.ram_word(a), m.ram_word(a + 4), m.ram_word(a + 8), m.ram_word(a + 12)};
}

std::vector<uint8_t> pattern_sector(uint8_t seed) {
    std::vector<uint8_t> d(128);
    // 13 is odd, so 128 consecutive steps give 128 different bytes modulo 256. A sector that
    // arrives shifted by a byte, or with one byte doubled, cannot compare equal.
    for (int i = 0; i < 128; ++i) d[size_t(i)] = uint8_t(seed + 13 * i);
    return d;
}

// The call log with the a0 of the A0 reports 0xA7, 0xA8 and 0xAA dropped (no argument is
// prepared for them).
Log reports_of(const Machine& m) {
    // Works on a copy of the log and sets the second value of these three reports to 0; the
    // time-out report 0xA9 keeps its argument, which the tests compare.
    Log log = log_of(m);
    for (auto& [a, b] : log)
        if (a == 0xA00000A7 || a == 0xA00000A8 || a == 0xA00000AA) b = 0;
    return log;
}

// The log entries the card requests leave: A0 reports (0xA0000000 + service, a0) and card events
// (class, spec); the wait's flag reset adds its four take-backs of the ROM card events.
constexpr std::pair<uint32_t, uint32_t> kResetCalls[] = {
    {0xF4000001, 0x0004}, {0xF4000001, 0x8000}, {0xF4000001, 0x2000}, {0xF4000001, 0x0100}};
// A finished wait clears the card's report words and takes back four events, which appear in the
// log as B0 calls. They come after the request's own reports, so they are appended at the end.
Log with_reset(Log log) {
    log.insert(log.end(), std::begin(kResetCalls), std::end(kResetCalls));
    return log;
}

// Whole requests through the card requests (B0 0x4D-0x4F), the VBlank service and interrupt 7 on
// the real controller port with a card file: one step per acknowledge, the data bytes in the fast
// path, then the failure-code wait.
TEST(BiosCardEngine, RequestsOnTheControllerPort) {
    const std::vector<uint8_t> data = pattern_sector(0x31);
    constexpr uint32_t kOut = 0x9000, kIn = 0x9400;
    struct Row {
        const char* name;
        bool card;
        uint32_t byte_delay;
        std::vector<CardRequest> requests;
        std::vector<CardResult> results;
        std::vector<uint8_t> status;  // the two status bytes afterwards
        Log log;
    };
    const uint32_t a7 = 0xA00000A7, a9 = 0xA00000A9, aa = 0xA00000AA;
    // A successful request leaves two entries, the A0 report 0xA7 and the event with spec 0x0004,
    // followed by the four of the reset. The two-request rows expect that sequence twice.
    const Log done = with_reset({{a7, 0}, {kCardClass, 0x0004}});
    Log write_read = done;
    write_read.insert(write_read.end(), done.begin(), done.end());
    // A write serves 9 steps and 128 data interrupts, a read 12 and 127, because the read's last
    // byte is handled by an ordinary step. A new card is noticed at the second interrupt and gives
    // code 3, unless the flag checks are skipped. Without a card no interrupt comes, and the next
    // VBlank ends the request with code 2.
    const Row rows[] = {
        {"write then read frame 0x123",
         true,
         0,
         {{kWrite, 0x00, 0x123, kOut, 1}, {kRead, 0x00, 0x123, kIn, 0}},
         {{1, 0, 9 + 128, 128}, {1, 0, 12 + 127, 127}},
         {1, 1},
         write_read},
        {"byte delay 200",
         true,
         200,
         {{kWrite, 0x00, 0x123, kOut, 1}, {kRead, 0x00, 0x123, kIn, 0}},
         {{1, 0, 9 + 128, 128}, {1, 0, 12 + 127, 127}},
         {1, 1},
         write_read},
        {"a read of a new card reports it", true, 0, {{kRead, 0x00, 7, kIn, 0}}, {{1, 3, 2, 0}}, {1, 1},
         with_reset({{aa, 0}, {kCardClass, 0x2000}})},
        {"probe of a new card", true, 0, {{kProbe, 0x00, 0, 0, 0}}, {{1, 3, 2, 0}}, {1, 1},
         with_reset({{aa, 0}, {kCardClass, 0x2000}})},
        {"probe with the flag checks skipped", true, 0, {{kProbe, 0x00, 0, 0, 1}}, {{1, 0, 3, 0}}, {1, 1}, done},
        {"no card: time-out at the next VBlank", false, 0, {{kRead, 0x00, 7, kIn, 1}}, {{1, 2, 0, 0}},
         {0x11, 1}, with_reset({{a9, 0x11}, {kCardClass, 0x0100}})},
        {"no card on port 1", false, 0, {{kWrite, 0x10, 7, kOut, 1}}, {{1, 2, 0, 0}}, {1, 0x11},
         with_reset({{a9, 0x11}, {kCardClass, 0x0100}})},
    };
    for (const Row& r : rows) {
        expect_same({r.name, helper("kh_card_session"), {{4, kSession}, {29, kStack}},
                     [&](Machine& m) {
                         // card_state goes first, since it loads the helpers and sets up the
                         // kernel tables; the request table and the byte delay are written over
                         // that state.
                         card_state(m, r.card);
                         session(m, r.requests);
                         m.set_ram_word(0x4C04, r.byte_delay);
                         std::memcpy(m.ram() + kOut, data.data(), 128);
                         // 132 bytes are filled, four more than a sector, so the check on the byte
                         // at +128 can tell whether the read wrote past its end.
                         std::memset(m.ram() + kIn, 0xEE, 132);
                     },
                     [&](const Machine& m) {
                         for (size_t i = 0; i < r.results.size(); ++i) {
                             const CardResult got = card_result(m, int(i)), want = r.results[i];
                             // The four results are compared one by one, so a failure names the
                             // value that is wrong and the request it belongs to.
                             EXPECT_EQ(got.result, want.result) << r.name << " request " << i;
                             EXPECT_EQ(got.code, want.code) << r.name << " request " << i;
                             EXPECT_EQ(got.interrupts, want.interrupts) << r.name << " request " << i;
                             EXPECT_EQ(got.data_count, want.data_count) << r.name << " request " << i;
                         }
                         EXPECT_EQ(m.ram()[0x4C4C], r.status[0]) << r.name;
                         EXPECT_EQ(m.ram()[0x4C4D], r.status[1]) << r.name;
                         EXPECT_EQ(reports_of(m), r.log) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C5C), 0u) << r.name << ": not busy";
                         EXPECT_EQ(m.ram_word(0x4C48), 0u) << r.name << ": step";
                         EXPECT_EQ(i_mask & 0x80, 0u) << r.name << ": interrupt 7 masked between requests";
                         // The card record is in chain 1 while an operation runs. If it stayed
                         // there, the next request would push it again.
                         EXPECT_EQ(m.ram_word(kChains + 8), 0u) << r.name << ": the card record left chain 1";
                         if (r.requests.back().routine == kRead && r.results.back().code == 0) {
                             EXPECT_EQ(std::memcmp(m.ram() + kIn, data.data(), 128), 0) << r.name;
                             EXPECT_EQ(m.ram()[kIn + 128], 0xEE) << r.name << ": nothing past the sector";
                             std::vector<uint8_t> sector(128);
                             // The card file is read as well, since a write and a read with the
                             // same mistake would still agree with each other in RAM.
                             EXPECT_EQ(memcard_read_sector(0, 0x123, sector.data()), 0);
                             EXPECT_EQ(sector, data) << r.name;
                         }
                     }});
    }
    memcard_init_slots(nullptr, nullptr);
}

// One case run natively only: the scripted bus answers below reach the generated code's bus
// accesses, not the interpreter's.
void expect_native(const Case& c) {
    SCOPED_TRACE(c.name);
    Machine m;
    // Puts the kernel image where it runs, 0x46A0 bytes from ROM offset 0x1E4D4 to RAM 0x500,
    // without going through the boot.
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    m.cpu.gpr[29] = 0x801FFF00;
    // The registers are loaded before the set-up, so a set-up may change them. ra is written after
    // it, because a set-up that calls kernel routines leaves its own return address there.
    for (auto [r, v] : c.regs) m.cpu.gpr[r] = v;
    if (c.setup) c.setup(m);
    m.cpu.gpr[31] = kReturn;
    ASSERT_TRUE(m.run(c.entry, c.stop)) << "stopped at 0x" << std::hex << m.cpu.next_pc;
    if (c.check) c.check(m);
}

// Answers the card never gives, scripted over the real card's bytes: the n-th byte read from the
// SIO data register is replaced. A wrong fixed answer, a confirmed sector that differs, a bad
// checksum or end byte fail the request (status 0x21, A0 0xA8, spec 0x8000); a write error flag
// is reported at the end (spec 0x8001) and the write still ends as done; a probe's error flag is
// reported by the probe itself.
TEST(BiosCardEngine, BadAnswers) {
    // The checks rest on the number of interrupts served before the failure: a request has to stop
    // at the step that sees the bad byte, not at the end of the sequence.
    const std::vector<uint8_t> data = pattern_sector(0x5E);
    constexpr uint32_t kOut = 0x9000, kIn = 0x9400;
    const uint32_t a8 = 0xA00000A8, aa = 0xA00000AA;
    const Log failed = with_reset({{a8, 0}, {kCardClass, 0x8000}});
    struct Row {
        const char* name;
        CardRequest request;
        // nth counts the reads of the data register from 1, and value is what the engine sees in
        // place of that byte.
        int nth;
        uint8_t value;
        CardResult result;
        uint8_t status;
        Log log;
    };
    // In a read, the 128 data bytes are reads 12 to 139, so the checksum is read 140 and the end
    // byte 141. In the write, 128 sector bytes lie in front of the replaced answer, read 6 + 128 +
    // 4 = 138. The write whose flag byte reports an error runs to its end: code 3, but status 1
    // like a finished request.
    const Row rows[] = {
        {"read: no 0x5A", {kRead, 0, 0x123, kIn, 1}, 4, 0x00, {1, 1, 3, 0}, 0x21, failed},
        {"read: another sector confirmed", {kRead, 0, 0x123, kIn, 1}, 10, 0x07, {1, 1, 9, 0}, 0x21, failed},
        {"read: a bad checksum", {kRead, 0, 0x123, kIn, 1}, 140, 0x00, {1, 1, 12 + 127, 127}, 0x21, failed},
        {"read: a bad end byte", {kRead, 0, 0x123, kIn, 1}, 141, 0x4E, {1, 1, 12 + 127, 127}, 0x21, failed},
        {"write: no 0x5C", {kWrite, 0, 0x40, kOut, 1}, 6 + 128 + 4, 0x00, {1, 1, 8 + 128, 128}, 0x21, failed},
        {"write: the card flags an error", {kWrite, 0, 0x40, kOut, 0}, 3, 0x04, {1, 3, 9 + 128, 128}, 0x01,
         with_reset({{aa, 0}, {kCardClass, 0x8001}})},
        {"probe: the card flags an error", {kProbe, 0, 0, 0, 0}, 3, 0x04, {1, 1, 2, 0}, 0x01, failed},
    };
    for (const Row& r : rows) {
        expect_native({r.name, helper("kh_card_session"), {{4, kSession}, {29, kStack}},
                     [&](Machine& m) {
                         card_state(m, true);
                         session(m, {r.request});
                         std::memcpy(m.ram() + kOut, data.data(), 128);
                         auto reads = std::make_shared<int>(0);
                         m.answer = [=](uint32_t phys, int width, uint32_t& v) {
                             if (phys != 0x1F801040 || width != 1) return false;
                             // The real byte is read first even when it is replaced, so the card
                             // and the controller port move on exactly as in a normal exchange.
                             v = psx_read_byte(phys);
                             if (++*reads == r.nth) v = r.value;
                             return true;
                         };
                     },
                     [&](const Machine& m) {
                         const CardResult got = card_result(m, 0);
                         EXPECT_EQ(got.result, r.result.result) << r.name;
                         EXPECT_EQ(got.code, r.result.code) << r.name;
                         EXPECT_EQ(got.interrupts, r.result.interrupts) << r.name;
                         EXPECT_EQ(got.data_count, r.result.data_count) << r.name;
                         EXPECT_EQ(m.ram()[0x4C4C], r.status) << r.name;
                         EXPECT_EQ(reports_of(m), r.log) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C5C), 0u) << r.name;
                         // every failure end clears the event-sent word; the successful end keeps it
                         const bool done_after_report = r.request.routine == kWrite && r.status == 1;
                         // 0x4C50 tells that an event was sent for the operation. A write that
                         // reported the card's error flag and went on to the end keeps it at 1.
                         EXPECT_EQ(m.ram_word(0x4C50), done_after_report ? 1u : 0u) << r.name;
                         EXPECT_EQ(i_mask & 0x80, 0u) << r.name;
                         EXPECT_EQ(m.ram_word(kChains + 8), 0u) << r.name;
                     }});
    }
    memcard_init_slots(nullptr, nullptr);
}

// The write sequence's cut pieces, each entered alone with the registers its step leaves (a0 =
// port 1, a1 = its word offset or the flag byte, v1 = 0x1F800000, the dispatcher's frame open):
// each runs its share and on through the shared tails to the frame's return.
TEST(BiosCardEngine, WritePiecesEnteredAlone) {
    // The pieces share tails: one ends the step with v0 = 0 and pops the frame, another answers -1
    // for a failed step. Entering each alone shows that it needs nothing but the registers and
    // words set up here.
    const uint32_t aa = 0xA00000AA;
    constexpr uint32_t kUnset = 0xEEEEEEEE;
    const std::pair<uint32_t, const char*> pieces[] = {
        {0x3018, "k_card_write_3018"}, {0x3030, "k_card_write_3030"}, {0x3040, "k_card_write_3040"},
        {0x304C, "k_card_write_304C"}, {0x3058, "k_card_write_3058"}, {0x3060, "k_card_write_3060"},
        {0x3070, "k_card_write_3070"}, {0x3078, "k_card_write_3078"}, {0x3130, "k_card_write_3130"}};
    {
        Machine probe;  // the generated backend active
        for (const auto& [at, sym] : pieces) {
            EXPECT_EQ(k(sym), at) << sym;
            EXPECT_NE(psx_dispatch_table_find(at), nullptr) << sym;
        }
    }
    struct Row {
        const char* name;
        uint32_t entry;
        // The row's registers are appended to the common ones, so a row can give a1 another
        // meaning, such as the card's flag byte.
        std::vector<std::pair<int, uint32_t>> regs;  // over a0 = 1, a1 = 4, v1 = 0x1F800000
        uint32_t skip_flag_checks;
        int32_t v0;
        std::vector<uint32_t> sent;  // bytes written to the SIO data register
        uint32_t control;            // the last SIO control write, 0 for none
        Log log;
        uint32_t flags, checksum1;  // the write flag bytes' word and checksum[1] afterwards
    };
    // The flag byte of port 1 is at 0xAE99, bits 8 to 15 of the word at 0xAE98, hence 0xEEEE08EE
    // for a stored 0x08. Flag 0x08 with the checks on reports a new card and answers -1; flag 0x04
    // is kept and the step goes on. An acknowledge adds 0x10 to the control value: 0x1003 becomes
    // 0x1013.
    const Row rows[] = {
        {"step 2 from its first word", 0x3014, {{2, 0x123}}, 0, 0, {0x57}, 0x10, {}, kUnset, kUnset},
        {"step 2's acknowledge", 0x3030, {{2, 0x1013}}, 0, 0, {}, 0x1013, {}, kUnset, kUnset},
        {"v0 = 0 and the return", 0x3040, {{2, 0x77}}, 0, 0, {}, 0, {}, kUnset, kUnset},
        {"step 3 from the flag read (an empty port answers 0xFF), checks skipped", 0x304C, {{2, 0x1F800000}}, 1,
         0, {0x00}, 0x10, {}, 0xEEEEFFEE, kUnset},
        {"step 3 after the control read: a new card", 0x3058, {{2, 0x1003}, {5, 0x08}}, 0, -1, {}, 0x1013,
         {{aa, 0}, {kCardClass, 0x2000}}, 0xEEEE08EE, kUnset},
        {"step 3's flag address: an error flag kept", 0x3070, {{5, 0x04}}, 0, 0, {}, 0, {}, 0xEEEE04EE, kUnset},
        {"step 3's store, checks skipped", 0x3078, {{2, 0xAE98}, {5, 0x08}}, 1, 0, {}, 0, {}, 0xEEEE08EE, kUnset},
        {"step 5 after its send: 0x5D", 0x3130, {{8, 0x5D}, {11, 0x01}}, 0, 0, {}, 0x10, {}, kUnset, 0x01},
        {"step 5 after its send: another answer", 0x3130, {{8, 0x5C}, {11, 0x01}}, 0, -1, {}, 0x10, {}, kUnset,
         kUnset},
    };
    for (const Row& r : rows) {
        // The dispatcher's frame is 24 bytes with ra at +20, which is kStack - 24 + 20 = kStack -
        // 4, the word written below. A piece that pops the frame leaves sp at kStack.
        std::vector<std::pair<int, uint32_t>> regs = {{4, 1}, {5, 4}, {3, 0x1F800000}, {29, kStack - 24}};
        regs.insert(regs.end(), r.regs.begin(), r.regs.end());
        expect_same({r.name, r.entry, regs,
                     [&](Machine& m) {
                         card_state(m, false);
                         m.set_ram_word(kStack - 4, kReturn);  // the dispatcher's frame: ra at +20
                         m.set_ram_word(0x4C58, 1);
                         m.set_ram_word(0x4C44, r.skip_flag_checks);
                         // The checksum word and the flag bytes start with a pattern, so the rows
                         // that expect kUnset prove that the piece did not reach those stores.
                         m.set_ram_word(0x4C24, kUnset);
                         m.set_ram_word(0xAE98, kUnset);
                         m.set_ram_word(0x4C50, 0);
                         // Interrupt 7 is pending together with the VBlank, so the check on bit 7
                         // can tell an acknowledge from a line that was never up.
                         i_stat = 0x81;
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(int32_t(m.cpu.gpr[2]), r.v0) << r.name;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << r.name << ": the frame popped";
                         std::vector<uint32_t> sent;
                         for (const auto& a : m.accesses('w', 0x1F801040, 0x1F801041)) sent.push_back(a.value);
                         EXPECT_EQ(sent, r.sent) << r.name;
                         const auto control = sio_control_writes(m);
                         EXPECT_EQ(control.empty() ? 0u : control.back(), r.control) << r.name;
                         // The acknowledge in I_STAT goes with the write to the control register:
                         // rows without a control write leave bit 7 pending.
                         EXPECT_EQ(i_stat & 0x80, r.control ? 0u : 0x80u) << r.name << ": interrupt 7 acknowledged";
                         EXPECT_EQ(reports_of(m), r.log) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C50), r.log.empty() ? 0u : 1u) << r.name << ": event sent";
                         EXPECT_EQ(m.ram_word(0xAE98), r.flags) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C24), r.checksum1) << r.name;
                     }});
    }
    memcard_init_slots(nullptr, nullptr);
}

// The fast data path as the hook calls it (ra = the entry's return point), from a crafted running
// request: one byte moves and the exception returns through the control block, or it returns to
// the entry with nothing acknowledged. A changed word of its guarded block hands it to the
// interpreter from there, which then runs the changed test.
TEST(BiosCardEngine, FastPathVerifierAndStatus) {
    // The fast path moves one byte when its word at 0x4C40 is set, interrupt 7 is pending and
    // enabled, and the status byte is 2 (read) or 4 (write). Otherwise it returns to the exception
    // entry with I_STAT, count and pointer unchanged, and the entry goes on as for another
    // interrupt.
    constexpr uint32_t kBuf = 0x9000;
    struct Row {
        const char* name;
        uint32_t fast, stat, mask, kind, count;
        bool moved;
        uint32_t fast_after;
        uint32_t patch = 0;  // a word for 0x357C
    };
    // The path switches itself off when the count reaches the end of the phase: byte 126 for a
    // read and byte 127 for a write. That gives the 127 and 128 data interrupts seen in the whole
    // requests; the read's last byte is left to the ordinary steps.
    const Row rows[] = {
        {"off", 0, 0x81, 0x80, 2, 5, false, 0},
        {"not pending", 1, 0x01, 0x80, 2, 5, false, 1},
        {"pending but masked", 1, 0x81, 0x00, 2, 5, false, 1},
        {"read, byte 5", 1, 0x81, 0x80, 2, 5, true, 1},
        {"read, byte 126 ends the path", 1, 0x81, 0x80, 2, 126, true, 0},
        {"write, byte 0", 1, 0x81, 0x80, 4, 0, true, 1},
        {"write, byte 127 ends the path", 1, 0x81, 0x80, 4, 127, true, 0},
        {"not a data phase: back to the entry", 1, 0x81, 0x80, 1, 5, false, 1},
        {"changed guard word: I_STAT in place of I_MASK", 1, 0x81, 0x00, 2, 5, true, 1, 0x8C621070},
    };
    for (const Row& r : rows) {
        expect_same({r.name, k("k_card_fast_path"), {{2, 0x2222}, {3, 0x3333}, {1, 0x1111}},
                     [&](Machine& m) {
                         kernel_state(m);
                         sio_init();
                         // Slots of the registers the entry has saved by the time it calls the
                         // hook: at, v0 and v1 at +8 + 4 * n, and ra at 8 + 4 * 31 = 0x84. The
                         // resume address is kReturn too, so a run stops at one address whichever
                         // way the path leaves.
                         m.set_ram_word(kTcb + 0x0C, 0xA1A1);  // at, v0, v1, ra, resume as the entry saved them
                         m.set_ram_word(kTcb + 0x10, 0xB2B2);
                         m.set_ram_word(kTcb + 0x14, 0xC3C3);
                         m.set_ram_word(kTcb + 0x84, 0xD4D4);
                         m.set_ram_word(kTcb + 0x88, kReturn);
                         for (uint32_t i = 0; i < 128; ++i) m.ram()[kBuf + i] = uint8_t(0x40 + i);
                         m.set_ram_word(0x4C40, r.fast);
                         m.set_ram_word(0x4C30, r.count);
                         m.set_ram_word(0x4C38, kBuf + r.count);
                         // The path works through pointers: 0x4C3C to the status byte, 0x4C34 to
                         // the checksum and 0x4C38 to the next data byte, which has to agree with
                         // the count at 0x4C30.
                         m.set_ram_word(0x4C3C, 0x4C4D);  // port 1's status byte
                         m.ram()[0x4C4D] = uint8_t(r.kind);
                         m.set_ram_word(0x4C34, 0x4C24);
                         m.set_ram_word(0x4C24, 0x5A);
                         // The patch is written through psx_write_word, a store as the guest makes
                         // it, and not straight into the RAM array, so that the runtime can notice
                         // the change to code it has a generated version of.
                         if (r.patch) psx_write_word(0x80000000 | 0x357C, r.patch);  // a guest store
                         i_stat = r.stat;
                         i_mask = r.mask;
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.ram_word(0x4C40), r.fast_after) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C30), r.count + (r.moved ? 1 : 0)) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C38), kBuf + r.count + (r.moved ? 1 : 0)) << r.name;
                         EXPECT_EQ(i_stat, r.moved ? r.stat & ~0x80u : r.stat) << r.name;
                         // When nothing is moved, the checksum is unchanged and at still holds its
                         // value, which the exception entry has yet to use.
                         if (!r.moved) {
                             EXPECT_EQ(m.ram_word(0x4C24), 0x5Au) << r.name;
                             EXPECT_EQ(m.cpu.gpr[1], 0x1111u) << r.name << ": at kept for the entry";
                             return;
                         }
                         // returned from the exception: the saved registers are back
                         EXPECT_EQ(m.cpu.gpr[1], 0xA1A1u) << r.name;
                         EXPECT_EQ(m.cpu.gpr[2], 0xB2B2u) << r.name;
                         EXPECT_EQ(m.cpu.gpr[3], 0xC3C3u) << r.name;
                         EXPECT_EQ(m.cpu.gpr[31], 0xD4D4u) << r.name;
                         // On a write, byte and checksum come from the buffer: for byte 0 it is
                         // 0x40, and 0x5A ^ 0x40 = 0x1A. On a read, the byte is whatever the port
                         // answered and the path stored, so it is taken from RAM.
                         const uint8_t byte = r.kind == 4 ? uint8_t(0x40 + r.count) : m.ram()[kBuf + r.count];
                         EXPECT_EQ(m.ram_word(0x4C24), 0x5Au ^ byte) << r.name;
                         const auto sent = m.accesses('w', 0x1F801040, 0x1F801041);
                         ASSERT_EQ(sent.size(), 1u) << r.name;
                         // The port exchanges a byte both ways at once. A read has nothing to send
                         // and puts out 0; a write sends its data byte and discards the answer.
                         EXPECT_EQ(sent[0].value, r.kind == 4 ? byte : 0u) << r.name;
                         EXPECT_EQ(m.accesses('r', 0x1F801040, 0x1F801041).size(), 1u) << r.name;
                     }});
    }
    // A step a sequence does not have fails at once and leaves the port alone.
    const std::pair<const char*, uint32_t> steps[] = {{"k_card_read", 0},   {"k_card_read", 14},
                                                      {"k_card_write", 0},  {"k_card_write", 11},
                                                      {"k_card_probe", 0},  {"k_card_probe", 5}};
    for (const auto& [entry, step] : steps) {
        expect_same({entry, k(entry), {{29, kStack}},
                     [=](Machine& m) {
                         kernel_state(m);
                         m.set_ram_word(0x4C48, step);
                         m.set_ram_word(0x4C58, 1);
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], 0xFFFFFFFFu) << entry << " step " << step;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << entry << " step " << step;
                         EXPECT_TRUE(m.accesses('w', 0x1F801040, 0x1F801080).empty()) << entry << " step " << step;
                         EXPECT_TRUE(m.accesses('r', 0x1F801040, 0x1F801080).empty()) << entry << " step " << step;
                     }});
    }
    struct Verify {
        uint32_t stat, mask, fast, result;
    };
    // The verifier needs bit 7 in both registers and the fast path off. With the fast path on it
    // answers 0, even though the interrupt is pending and enabled, because the data bytes belong
    // to that path.
    for (const Verify& v : {Verify{0x80, 0x80, 0, 1}, Verify{0x81, 0xFF, 1, 0}, Verify{0x80, 0x7F, 0, 0},
                            Verify{0x7F, 0x80, 0, 0}}) {
        expect_same({"card verifier", k("k_card_verifier"), {},
                     [=](Machine& m) {
                         kernel_state(m);
                         m.set_ram_word(0x4C40, v.fast);
                         i_stat = v.stat;
                         i_mask = v.mask;
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], v.result) << v.stat << " " << v.mask << " " << v.fast;
                         EXPECT_EQ(i_stat, v.stat);
                     }});
    }
    for (uint32_t port : {0u, 1u}) {
        // Both entries answer the status byte at 0x4C4C + port. The wait comes back at once here,
        // as 0x11 and 0x21 both have bit 0 set and so count as finished.
        for (const char* entry : {"k_card_status", "k_card_wait"}) {
            expect_same({entry, k(entry), {{4, port}},
                         [](Machine& m) {
                             kernel_state(m);
                             m.ram()[0x4C4C] = 0x11;
                             m.ram()[0x4C4D] = 0x21;
                         },
                         [=](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], port ? 0x21u : 0x11u) << entry; }});
        }
    }
}

// The card requests fill one port's slots and mark it busy, or refuse and change nothing (ROM
// code: run natively; the whole requests above run it interpreted too).
TEST(BiosCardEngine, RequestsWaitsAndSetUp) {
    // result 1 means accepted. port, sequence and kind are looked at for accepted requests alone,
    // so the refused rows carry zeros there.
    struct Row {
        const char* name;
        uint32_t routine, device, sector, buffer;
        uint8_t status_before;
        uint32_t result;
        int port;
        uint32_t sequence;
        uint8_t kind;
    };
    // Bits of the device code choose the port: 0x00 is port 0 and 0x10 port 1, while 0x20 is
    // refused. The highest sector accepted is 0x400. A port counts as free when its status has bit
    // 0 set, as 1 and 0x21 do; with 2, an operation in progress, the request is turned away.
    const Row rows[] = {
        {"read, port 0", kRead, 0x00, 0x123, 0x9000, 1, 1, 0, 0x2B5C, 2},
        {"write, port code 0x10 is port 1, sector 0x400", kWrite, 0x10, 0x400, 0x9100, 1, 1, 1, 0x2F44, 4},
        {"probe, port code -1 is port 0", kProbe, 0xFFFFFFFF, 0x55, 0x9200, 0x21, 1, 0, 0x330C, 0},
        {"read, sector 0x401", kRead, 0x00, 0x401, 0x9000, 1, 0, 0, 0, 0},
        {"write, port busy", kWrite, 0x00, 3, 0x9000, 2, 0, 0, 0, 0},
        {"read, port code 0x20 names no port", kRead, 0x20, 3, 0x9000, 1, 0, 0, 0, 0},
    };
    for (const Row& r : rows) {
        expect_native({r.name, r.routine, {{4, r.device}, {5, r.sector}, {6, r.buffer}},
                     [&](Machine& m) {
                         kernel_state(m);
                         for (uint32_t a = 0x4C08; a < 0x4C30; a += 4) m.set_ram_word(a, 0xEEEEEEEE);
                         m.set_ram_word(0x4C48, 5);
                         // Multiplying by 0x101 puts the same status into both port bytes: 0x21
                         // gives 0x2121. The upper half keeps a pattern that the routines must
                         // leave alone.
                         m.set_ram_word(0x4C4C, 0xEEEE0000u | uint32_t(r.status_before) * 0x101u);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], r.result) << r.name;
                         const uint32_t p = 4 * uint32_t(r.port);
                         if (!r.result) {
                             // A refused request leaves the slots of both ports, the step and the
                             // status bytes as they were, so it cannot disturb an operation that
                             // is running.
                             for (uint32_t a = 0x4C08; a < 0x4C30; a += 4) EXPECT_EQ(m.ram_word(a), 0xEEEEEEEEu) << r.name;
                             EXPECT_EQ(m.ram_word(0x4C48), 5u) << r.name;
                             EXPECT_EQ(m.ram_word(0x4C4C), 0xEEEE0000u | uint32_t(r.status_before) * 0x101u);
                             return;
                         }
                         const bool probe = r.routine == kProbe;
                         // The slots come in pairs of words from 0x4C08 on: sector, device,
                         // sequence, and the buffer at 0x4C28, with port 1's word 4 bytes after
                         // port 0's. A probe stores 0 for sector and buffer whatever was passed.
                         EXPECT_EQ(m.ram_word(0x4C08 + p), probe ? 0u : r.sector) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C10 + p), r.device) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C18 + p), r.sequence) << r.name;
                         EXPECT_EQ(m.ram_word(0x4C28 + p), probe ? 0u : r.buffer) << r.name;
                         // 4 - p is the offset of the other port's word, 4 for port 0 and 0 for
                         // port 1. It still has the pattern, so one request fills one port's
                         // slots.
                         EXPECT_EQ(m.ram_word(0x4C08 + (4 - p)), 0xEEEEEEEEu) << r.name << ": the other port";
                         EXPECT_EQ(m.ram_word(0x4C48), 0u) << r.name;
                         EXPECT_EQ(m.ram()[0x4C4C + r.port], r.kind) << r.name;
                         EXPECT_EQ(m.ram()[0x4C4C + (1 - r.port)], r.status_before) << r.name;
                     }});
    }
    expect_native({"skip the flag checks", 0xBFC07750, {}, [](Machine& m) { kernel_state(m); },
                 [](const Machine& m) {
                     EXPECT_EQ(m.cpu.gpr[2], 0u);
                     EXPECT_EQ(m.cpu.gpr[3], 1u);
                     EXPECT_EQ(m.ram_word(0x4C44), 1u);
                 }});
    expect_native({"the device code of the event port", 0xBFC07944, {},
                 [](Machine& m) {
                     kernel_state(m);
                     // With the event port set to 1, the code comes from the second word of the
                     // device pair, 0x4C14, and not from port 0's 0x4C10.
                     m.set_ram_word(0x4C54, 1);
                     m.set_ram_word(0x4C10, 0x00);
                     m.set_ram_word(0x4C14, 0x12);
                 },
                 [](const Machine& m) { EXPECT_EQ(m.cpu.gpr[2], 0x12u); }});

    // The waits consume the first report set, in the order done, error, time-out, new card, other,
    // and reset all five words and the four card events.
    struct Wait {
        const char* name;
        uint32_t routine;
        std::vector<uint32_t> set;
        uint32_t result;
    };
    // The failure code numbers the words in their order: done 0, error 1, time-out 2, new card 3,
    // the last word 4. When two are set the earlier one wins, so time-out with new card gives 2.
    // The success test answers 1 for done and 0 for any other report.
    const Wait waits[] = {
        {"success test: done and error set", 0xBFC07604, {0x4C00, 0xAEA0}, 1},
        {"failure code: done and error set", 0xBFC0767C, {0x4C00, 0xAEA0}, 0},
        {"failure code: time-out and new card set", 0xBFC0767C, {0xAEA4, 0xAEA8}, 2},
        {"success test: the fourth word", 0xBFC07604, {0xAEAC}, 0},
        {"failure code: the fourth word", 0xBFC0767C, {0xAEAC}, 4},
        {"the flag reset", 0xBFC07578, {0x4C00, 0xAEA0, 0xAEA4, 0xAEA8, 0xAEAC}, 0},
    };
    for (const Wait& w : waits) {
        expect_native({w.name, w.routine, {{29, kStack}},
                     [&](Machine& m) {
                         kernel_state(m);
                         vector_to(m, 0xB0, "kh_b0");
                         for (uint32_t a : w.set) m.set_ram_word(a, 1);
                     },
                     [&](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], w.result) << w.name;
                         // The five words are all 0 afterwards, even when two were set: a wait
                         // uses up the later report along with the one it returned.
                         for (uint32_t a : {0x4C00u, 0xAEA0u, 0xAEA4u, 0xAEA8u, 0xAEACu}) EXPECT_EQ(m.ram_word(a), 0u) << w.name;
                         EXPECT_EQ(log_of(m), with_reset({})) << w.name;
                         EXPECT_EQ(m.cpu.gpr[29], kStack) << w.name;
                     }});
    }

    // The service set-up builds both records, leaves both ports idle, copies the fast path's hook
    // into the exception entry and reports whether it ran before.
    for (bool again : {false, true}) {
        expect_same({again ? "set-up, again" : "set-up", k("k_pad_card_setup"), {{4, 7}, {29, kStack}},
                     [=](Machine& m) {
                         kernel_state(m);
                         vector_to(m, 0xA0, "kh_a0");
                         if (again) {
                             // The first set-up runs before the values below are written, and the
                             // registers are put back after it, so that the second run gets its
                             // own a0 of 7.
                             uint32_t regs[32];
                             std::memcpy(regs, m.cpu.gpr, sizeof regs);
                             ASSERT_TRUE(m.call(k("k_pad_card_setup"), {{4, 0}, {29, kStack}}));
                             std::memcpy(m.cpu.gpr, regs, sizeof regs);
                             m.set_ram_word(kLog, 0);
                         }
                         // Busy word, port and status bytes are given values a finished set-up
                         // does not leave, so the checks show that they are initialised and not
                         // just found clear.
                         m.set_ram_word(0x4C5C, 1);
                         m.set_ram_word(0x4C58, 1);
                         m.set_ram_word(0x4C4C, 0x0402);
                     },
                     [=](const Machine& m) {
                         EXPECT_EQ(m.cpu.gpr[2], again ? 1u : 0u);
                         EXPECT_EQ(m.ram_word(0xAEB0), 1u);
                         // The argument in a0 is stored as the pad polling word, here 7.
                         EXPECT_EQ(m.ram_word(0xAEEC), 7u);
                         EXPECT_EQ(m.ram_word(0x4C5C), 0u);
                         EXPECT_EQ(m.ram_word(0x4C58), 0u);
                         EXPECT_EQ(m.ram_word(0x4C4C) & 0xFFFF, 0x0101u);
                         // Address, handler, verifier and last word of the card record and the
                         // VBlank record. The next word is 0 in both, so neither is linked into a
                         // chain by the set-up itself.
                         const uint32_t records[][4] = {{0xAEB4, 0x3834, 0x36D8, 0}, {0xAED0, 0x3E6C, 0x371C, 0}};
                         for (const auto& rec : records) {
                             EXPECT_EQ(m.ram_word(rec[0]), 0u);
                             EXPECT_EQ(m.ram_word(rec[0] + 4), rec[1]);
                             EXPECT_EQ(m.ram_word(rec[0] + 8), rec[2]);
                             EXPECT_EQ(m.ram_word(rec[0] + 12), 0u);
                         }
                         // Four instructions are copied from ROM offset 0x76F4 over the exception
                         // entry at 0x281C. They load the fast path's address and call it, so the
                         // fast path sees a card interrupt before the chains are walked.
                         for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(m.ram_word(0x281C + 4 * i), m.rom_word(0x76F4 + 4 * i)) << i;
                         EXPECT_EQ(m.rom_word(0x76F8), 0x34423554u) << "v0 = 0x3554";
                         EXPECT_EQ(m.rom_word(0x76FC), 0x0040F809u) << "jalr v0: the return address follows the hook";
                         // One A0 call follows the copy, service 0x44, which flushes the
                         // instruction cache; without it, the processor could still run the old
                         // words at 0x281C.
                         EXPECT_EQ(log_of(m), (Log{{0xA0000044, 0x281C}}));
                     }});
    }
}

// A scripted port over the real one (natively): every data read answers the next scripted byte,
// the status register always shows a received byte and I_STAT an acknowledge. An identification
// with low nibble 0 reads 16 halfwords; a third byte other than 0x5A fails with the
// identification already stored.
TEST(BiosKernelPad, ScriptedPort) {
    // third is the byte after the identification, which has to be 0x5A for the exchange to go on.
    struct Row {
        const char* name;
        uint8_t id, third;
        uint8_t status;     // buffer byte 0 afterwards
        uint32_t data;      // data bytes stored
    };
    // The low digit of the identification gives the number of halfwords, with 0 standing for 16:
    // 0x80 reads 32 bytes and 0x41 reads 2. With 0x5B as the third byte no data is stored and the
    // status byte becomes 0xFF.
    const Row rows[] = {
        {"identification 0x80: 32 data bytes", 0x80, 0x5A, 0x00, 32},
        {"identification 0x41: 2 data bytes", 0x41, 0x5A, 0x00, 2},
        {"no 0x5A", 0x41, 0x5B, 0xFF, 0},
    };
    for (const Row& r : rows) {
        expect_native({r.name, k("k_pad_exchange"), {{4, 0}, {29, kStack}},
                       [&](Machine& m) {
                           kernel_state(m);
                           sio_init();
                           m.set_ram_word(0xAEE0, 0x9000);
                           std::memset(m.ram() + 0x9000, 0xEE, 40);
                           // The script holds four leading bytes and 32 data bytes from 0xC0 on.
                           // It is shared through a pointer, as the lambda captures by value. An
                           // exchange that reads further than the script gets 0xFF, which the data
                           // check would find.
                           auto script = std::make_shared<std::vector<uint8_t>>(
                               std::vector<uint8_t>{0x00, 0xFF, r.id, r.third});
                           for (uint8_t i = 0; i < 32; ++i) script->push_back(uint8_t(0xC0 + i));
                           auto next = std::make_shared<size_t>(0);
                           m.answer = [=](uint32_t phys, int width, uint32_t& v) {
                               if (phys == 0x1F801040 && width == 1) {
                                   v = *next < script->size() ? (*script)[(*next)++] : 0xFF;
                                   return true;
                               }
                               if (phys == 0x1F801044 && width == 2) {
                                   v = 0x0003;
                                   return true;
                               }
                               if (phys == 0x1F801070 && width == 4) {
                                   // Bit 7 is set on every read, so no wait runs out of polls,
                                   // whatever the exchange acknowledged before; the cases depend
                                   // on the scripted bytes alone.
                                   v = i_stat | 0x80;
                                   return true;
                               }
                               return false;
                           };
                       },
                       [&](const Machine& m) {
                           EXPECT_EQ(m.ram()[0x9000], r.status) << r.name;
                           // The identification is in the buffer in the failed case too: it is
                           // stored before the third byte is checked, so a caller has to look at
                           // the status in byte 0 first.
                           EXPECT_EQ(m.ram()[0x9001], r.id) << r.name;
                           // 34 bytes are checked, two more than the longest reply, and bytes past
                           // the expected count must still hold 0xEE.
                           for (uint32_t i = 0; i < 34; ++i) {
                               const uint8_t want = i < r.data ? uint8_t(0xC0 + i) : 0xEE;
                               EXPECT_EQ(m.ram()[0x9002 + i], want) << r.name << " data byte " << i;
                           }
                       }});
    }
}

}  // namespace
