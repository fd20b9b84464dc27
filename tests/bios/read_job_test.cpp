// The ROM sector read 0x1FC03A78 and its hand-written wait: the resume points the recompiler
// found, each fast-path step against the generated body from the same state, and whole jobs
// through the dispatcher with the kernel's B0 path in RAM and a scripted driver answering A0 0x78,
// 0x7E and 0xA1 (accepting, refusing, events fired after a number of event tests).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/bios_fixture.h"
#include "tests/support/test_files.h"
#include "tools/recompiler/program.h"

namespace {

using bios_test::kReturn;
using bios_test::Machine;

enum { V0 = 2, A0 = 4, A1 = 5, A2 = 6, T0 = 8, T1 = 9, S0 = 16, S1, S2, S3, S4, S5, S6, S7, SP = 29, RA = 31 };

constexpr uint32_t kStack = 0x801FFF00;
constexpr uint32_t kEvents = 0x7400;  // the event blocks the ROM event test reads
constexpr uint32_t kCompletion = 0x4BE0, kError = 0x4BD4, kDataEnd = 0x4BD8;
constexpr uint32_t kDest = 0x80100000;
// Event block index per descriptor word, in the order the start-up opens them.
constexpr uint32_t kDescriptors[5] = {0x4BE4, 0x4BE0, 0x4BDC, 0x4BD8, 0x4BD4};

// The kernel in RAM with its B0 vector words and five enabled CD-ROM events.
void kernel_state(Machine& m) {
    std::memcpy(m.ram() + 0x500, m.rom() + 0x1E4D4, 0x46A0);
    const uint32_t b0[3] = {0x24082AA0, 0x01000008, 0};
    for (uint32_t i = 0; i < 3; ++i) m.set_ram_word(0xB0 + 4 * i, b0[i]);
    m.set_ram_word(0x120, kEvents);
    m.set_ram_word(0x124, 5 * 28);
    for (uint32_t i = 0; i < 5; ++i) {
        const uint32_t b = kEvents + 28 * i;
        m.set_ram_word(b + 0, 0xF0000003);
        m.set_ram_word(b + 4, 0x2000);
        m.set_ram_word(b + 12, 0x2000);
        m.set_ram_word(kDescriptors[i], 0xF1000000 | i);
    }
    i_stat = 0;
    i_mask = 0;
    m.cpu.cop0[12] = 0;
}

void fire(Machine& m, uint32_t descriptor) {
    m.set_ram_word(kEvents + 28 * (m.ram_word(descriptor) & 0xFFFF) + 4, 0x4000);
}

constexpr uint32_t reg_value(int r) { return 0x10000000u + 0x01010101u * uint32_t(r); }

// ---- Resume points ---------------------------------------------------------------------------

TEST(BiosCdromReadJob, ResumePointsAreTheOnesTheWaitNames) {
    RcInput in;
    std::string err;
    ASSERT_TRUE(rc_read_image(VESBIOS_IMAGE_FILE, in.image, err)) << err;
    ASSERT_TRUE(rc_read_layout(VESBIOS_LAYOUT_DIR "/vesbios.layout", in.layout, err)) << err;
    ASSERT_TRUE(rc_read_elf_functions(VESBIOS_ELF_FILE, in.functions, err)) << err;
    RcProgram p;
    ASSERT_TRUE(rc_analyse(in, "VesBIOS", p, err)) << err;
    const RcFunction* f = nullptr;
    for (const RcFunction& g : p.functions)
        if (g.name() == 0x1FC03A78) f = &g;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(f->hand_written);
    EXPECT_EQ(p.body_symbol(*f), "psx_lle_VesBIOS_func_1FC03A78");
    const std::set<uint32_t> expected = {
        0xBFC03A88, 0xBFC03A8C, 0xBFC03AE4, 0xBFC03AE8, 0xBFC03B00, 0xBFC03B04, 0xBFC03B20, 0xBFC03B24,
        0xBFC03B34, 0xBFC03B38, 0xBFC03B4C, 0xBFC03B50, 0xBFC03B68, 0xBFC03B70, 0xBFC03B78, 0xBFC03B80,
        0xBFC03B90, 0xBFC03B9C, 0xBFC03BA4, 0xBFC03BB4, 0xBFC03BC4, 0xBFC03BCC, 0xBFC03BDC, 0xBFC03BE8,
        0xBFC03BF0, 0xBFC03BFC, 0xBFC03C04, 0xBFC03C10, 0xBFC03C18, 0xBFC03C20, 0xBFC03C28, 0xBFC03C38,
        0xBFC03C3C, 0xBFC03C6C, 0xBFC03C78, 0xBFC03C80, 0xBFC03C84, 0xBFC03C90, 0xBFC03C98, 0xBFC03CA0,
        0xBFC03CB0, 0xBFC03CB8, 0xBFC03CD0, 0xBFC03CD8, 0xBFC03CE4};
    ASSERT_EQ(expected.size(), 45u);
    EXPECT_EQ(f->stubs, expected);
    // The routine's own row leads to the hand-written form.
    EXPECT_EQ(psx_dispatch_table_find(psx_dispatch_table_key(0xBFC03A78)), &VesBIOS_func_1FC03A78);
}

// ---- Each fast-path step against the generated body --------------------------------------------

struct Step {
    const char* name;
    uint32_t resume;  // next PC on entry (0 = a call)
    std::vector<std::pair<int, uint32_t>> regs;  // the routine's state there (a retry's branch sets t1)
    uint32_t next, ra;   // where both leave to, with which return address
    std::vector<int> args;  // argument registers the callee reads
};

// The state a job leaves on its frame: registers as patterns, the destination in the caller's slot.
void frame_state(Machine& m, const Step& s) {
    kernel_state(m);
    for (int r = 1; r < 32; ++r) m.cpu.gpr[r] = reg_value(r);
    m.cpu.gpr[SP] = kStack - 64;
    m.cpu.gpr[S3] = 0xA0;
    m.cpu.gpr[S4] = 0x10000;
    m.set_ram_word(kStack + 8, kDest);
    for (auto [r, v] : s.regs) m.cpu.gpr[r] = v;
    m.cpu.next_pc = s.resume;
}

TEST(BiosCdromReadJob, EveryFastStepMatchesTheGeneratedBody) {
    const uint32_t sp = kStack - 64;
    const std::vector<int> none, seek = {A0}, read = {A0, A1, A2}, report = {A0, A1}, test = {A0};
    const Step steps[] = {
        {"entry, sector 0", 0, {{A0, 3}, {A1, 0}, {A2, kDest}, {SP, kStack}}, 0xA0, 0xBFC03B78, seek},
        {"entry, sector 16", 0, {{A0, 1}, {A1, 16}, {SP, kStack}}, 0xA0, 0xBFC03B78, seek},
        {"entry, minutes", 0, {{A0, 1}, {A1, 4500 * 59 + 75 * 41 + 73}, {SP, kStack}}, 0xA0, 0xBFC03B78, seek},
        {"entry, last fast sector", 0xBFC03A78, {{A1, 0x7FFFFF69}, {SP, kStack}}, 0xA0, 0xBFC03B78, seek},
        {"new attempt", 0xBFC03B68, {}, 0xA0, 0xBFC03B78, seek},
        {"seek retried", 0xBFC03B70, {{T1, 0x78}}, 0xA0, 0xBFC03B78, seek},
        {"seek taken", 0xBFC03B78, {{V0, 1}}, 0xB0, 0xBFC03B9C, test},
        {"seek refused", 0xBFC03B78, {{V0, 0}, {S1, 7}}, 0xA0, 0xBFC03B78, seek},
        {"seek refused for the last time", 0xBFC03B78, {{V0, 0}, {S1, 1}}, 0xA0, 0xBFC03C38, report},
        {"seek wait head", 0xBFC03B90, {{S1, 0xB0}, {S5, 0}}, 0xB0, 0xBFC03B9C, test},
        {"seek done", 0xBFC03B9C, {{V0, 1}, {S1, 0xB0}}, 0xA0, 0xBFC03BC4, read},
        {"seek not done", 0xBFC03B9C, {{V0, 0}, {S1, 0xB0}, {S5, 0}}, 0xB0, 0xBFC03C78, test},
        {"read retried", 0xBFC03BB4, {{S6, 0xA0}, {T1, 0x7E}}, 0xA0, 0xBFC03BC4, read},
        {"read taken", 0xBFC03BC4, {{V0, 1}}, 0xB0, 0xBFC03BE8, test},
        {"read refused", 0xBFC03BC4, {{V0, 0}, {S1, 9}, {S6, 0xA0}}, 0xA0, 0xBFC03BC4, read},
        {"read refused for the last time", 0xBFC03BC4, {{V0, 0}, {S1, 1}}, 0xA0, 0xBFC03CB0, report},
        {"read wait head", 0xBFC03BDC, {{S1, 0xB0}, {S7, 0}}, 0xB0, 0xBFC03BE8, test},
        {"read done", 0xBFC03BE8, {{V0, 1}, {S0, 5}}, 0x80007000, 0x80007000, none},
        {"read not done", 0xBFC03BE8, {{V0, 0}, {S1, 0xB0}, {S7, 0}}, 0xB0, 0xBFC03BFC, test},
        {"read error", 0xBFC03BFC, {{V0, 1}, {S2, 4}}, 0xA0, 0xBFC03CD0, report},
        {"no read error", 0xBFC03BFC, {{V0, 0}, {S1, 0xB0}, {S7, 0}}, 0xB0, 0xBFC03C10, test},
        {"data end", 0xBFC03C10, {{V0, 1}}, 0xA0, 0xBFC03C90, report},
        {"error while seeking", 0xBFC03C78, {{V0, 1}}, 0xA0, 0xBFC03C90, report},
        {"attempt left", 0xBFC03CD0, {{S2, 3}}, 0xA0, 0xBFC03B78, seek},
        {"no attempt left", 0xBFC03CD0, {{S2, 0}}, 0xA0, 0xBFC03CE4, report},
        {"failure reported", 0xBFC03C90, {}, 0x80007000, 0x80007000, none},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Machine fast;
        frame_state(fast, s);
        fast.set_ram_word(sp + 60, 0x80007000);  // the caller's ra on the frame
        std::vector<uint8_t> fast_ram;
        const uint64_t returns = g_psx_vesbios_read_jobs.returns;
        VesBIOS_func_1FC03A78(&fast.cpu);
        const CPUState a = fast.cpu;
        fast_ram.assign(fast.ram(), fast.ram() + 0x200000);
        EXPECT_EQ(a.next_pc, s.next);
        EXPECT_EQ(a.gpr[RA], s.ra);
        EXPECT_EQ(g_psx_vesbios_read_jobs.returns, returns + (s.ra == 0x80007000 ? 1 : 0));
        Machine gen;
        frame_state(gen, s);
        gen.set_ram_word(sp + 60, 0x80007000);
        psx_lle_VesBIOS_func_1FC03A78(&gen.cpu);
        const CPUState& b = gen.cpu;
        EXPECT_EQ(a.next_pc, b.next_pc);
        for (int r : {S0, S1, S2, S3, S4, S5, S6, S7, SP, RA}) EXPECT_EQ(a.gpr[r], b.gpr[r]) << "r" << r;
        if (s.next == 0xA0 || s.next == 0xB0) EXPECT_EQ(a.gpr[T1], b.gpr[T1]);
        else EXPECT_EQ(a.gpr[V0], b.gpr[V0]);
        for (int r : s.args) EXPECT_EQ(a.gpr[r], b.gpr[r]) << "argument r" << r;
        EXPECT_EQ(std::memcmp(fast_ram.data(), gen.ram(), 0x200000), 0) << "RAM differs";
    }
}

TEST(BiosCdromReadJob, PositionIsTheSectorPlusTwoSecondsInBcd) {
    const struct {
        uint32_t sector;
        uint8_t bcd[3];
    } cases[] = {{0, {0x00, 0x02, 0x00}}, {16, {0x00, 0x02, 0x16}}, {4500 * 12 + 75 * 3 + 4, {0x12, 0x05, 0x04}},
                 {4500 * 73 - 151, {0x72, 0x59, 0x74}}};
    for (const auto& c : cases) {
        Machine m;
        kernel_state(m);
        m.cpu.gpr[SP] = kStack;
        m.cpu.gpr[A1] = c.sector;
        m.cpu.next_pc = 0;
        VesBIOS_func_1FC03A78(&m.cpu);
        for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(m.ram()[(kStack - 48 + i) & 0x1FFFFF], c.bcd[i]) << c.sector;
        EXPECT_EQ(m.cpu.gpr[A0], kStack - 48);
    }
}

// ---- Whole jobs with a scripted driver ---------------------------------------------------------

struct Script {
    int seek_refusals = 0;      // A0 0x78 answers 0 this often before it takes the request
    int read_errors = 0;        // the read's error event fires this often before completion
    int seek_tests = 0;         // the completion fires after this many event tests
    int read_tests = 0;
    // Results.
    int seek_calls = 0, read_calls = 0, b0_calls = 0;
    std::vector<std::pair<uint32_t, uint32_t>> reports;  // A0 0xA1 (a0, a1)
    std::vector<std::vector<uint8_t>> positions;
    int armed = -1;                 // event tests left before `pending` fires
    uint32_t pending = 0;
};

// Runs the job through the dispatcher; A0 is the script, B0 goes through the kernel's dispatcher.
bool run_job(Machine& m, Script& s, uint32_t count, uint32_t sector, int max_hops = 2000000) {
    m.cpu.gpr[SP] = kStack;
    m.cpu.gpr[RA] = kReturn;
    m.cpu.gpr[A0] = count;
    m.cpu.gpr[A1] = sector;
    m.cpu.gpr[A2] = kDest;
    for (int r = S0; r <= S7; ++r) m.cpu.gpr[r] = reg_value(r);
    uint32_t pc = 0xBFC03A78;
    for (int hop = 0; hop < max_hops; ++hop) {
        if (pc == kReturn) return true;
        uint32_t* r = m.cpu.gpr;
        if (pc == 0xA0) {
            r[V0] = 0;
            if (r[T1] == 0x78) {
                ++s.seek_calls;
                const uint8_t* p = m.ram() + (r[A0] & 0x1FFFFF);
                s.positions.emplace_back(p, p + 3);
                if (s.seek_refusals != 0) {
                    --s.seek_refusals;
                } else {
                    r[V0] = 1;
                    s.armed = s.seek_tests;
                    s.pending = kCompletion;
                }
            } else if (r[T1] == 0x7E) {
                ++s.read_calls;
                r[V0] = 1;
                s.armed = s.read_tests;
                s.pending = s.read_errors-- > 0 ? kError : kCompletion;
            } else if (r[T1] == 0xA1) {
                s.reports.emplace_back(r[A0], r[A1]);
            } else {
                ADD_FAILURE() << "A0 0x" << std::hex << r[T1];
                return false;
            }
            pc = r[RA];
            continue;
        }
        if (pc == 0xB0) {  // the vector's own effect; its words stay in RAM for the idle wait
            ++s.b0_calls;
            if (s.armed >= 0 && s.armed-- == 0) fire(m, s.pending);
            r[T0] = 0x2AA0;
            pc = 0x2AA0;
            continue;
        }
        const PsxGuestFn fn = psx_dispatch_table_find(psx_dispatch_table_key(pc));
        if (!fn) {
            ADD_FAILURE() << "no row for 0x" << std::hex << pc;
            return false;
        }
        m.cpu.next_pc = 0;
        fn(&m.cpu);
        pc = m.cpu.next_pc;
    }
    ADD_FAILURE() << "the job did not end";
    return false;
}

using Reports = std::vector<std::pair<uint32_t, uint32_t>>;

void expect_returned(const Machine& m) {
    EXPECT_EQ(m.cpu.gpr[SP], kStack);
    for (int r = S0; r <= S7; ++r) EXPECT_EQ(m.cpu.gpr[r], reg_value(r)) << "r" << r;
}

TEST(BiosCdromReadJob, CompletedJobReturnsTheCount) {
    for (const uint32_t sector : {0u, 16u}) {
        Machine m;
        kernel_state(m);
        Script s;
        s.seek_tests = 3;
        s.read_tests = 7;
        const auto before = g_psx_vesbios_read_jobs;
        ASSERT_TRUE(run_job(m, s, 4, sector));
        EXPECT_EQ(m.cpu.gpr[V0], 4u);
        expect_returned(m);
        EXPECT_TRUE(s.reports.empty());
        EXPECT_EQ(s.seek_calls, 1);
        EXPECT_EQ(s.read_calls, 1);
        const std::vector<uint8_t> pos = sector == 0 ? std::vector<uint8_t>{0, 2, 0} : std::vector<uint8_t>{0, 2, 0x16};
        EXPECT_EQ(s.positions.at(0), pos);
        EXPECT_EQ(g_psx_vesbios_read_jobs.jobs, before.jobs + 1);
        EXPECT_EQ(g_psx_vesbios_read_jobs.returns, before.returns + 1);
        EXPECT_EQ(g_psx_vesbios_read_jobs.failed, before.failed);
        // Nothing fired between tests: the waits skipped time, once per failed round of tests.
        EXPECT_GT(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits);
    }
}

TEST(BiosCdromReadJob, FailuresReportTheirCodes) {
    const struct {
        const char* name;
        int seek_refusals, read_errors;
        Reports reports;
        int seek_calls;
    } cases[] = {
        {"seek refused 99999 times", 99999, 0, {{0x44, 0x0B}}, 99999},
        {"ten read errors", 0, 10,
         {{0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16},
          {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x0C}},
         10},
        {"nine read errors, then done", 0, 9,
         {{0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16}, {0x44, 0x16},
          {0x44, 0x16}, {0x44, 0x16}},
         10},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        kernel_state(m);
        Script s;
        s.seek_refusals = c.seek_refusals;
        s.read_errors = c.read_errors;
        const auto before = g_psx_vesbios_read_jobs;
        ASSERT_TRUE(run_job(m, s, 2, 100));
        const bool failed = c.reports.back().second != 0x16;
        EXPECT_EQ(m.cpu.gpr[V0], failed ? 0xFFFFFFFFu : 2u);
        expect_returned(m);
        EXPECT_EQ(s.reports, c.reports);
        EXPECT_EQ(s.seek_calls, c.seek_calls);
        EXPECT_EQ(g_psx_vesbios_read_jobs.returns, before.returns + 1);
        EXPECT_EQ(g_psx_vesbios_read_jobs.failed, before.failed + (failed ? 1 : 0));
    }
}

TEST(BiosCdromReadJob, ErrorAndDataEndEventsFailTheJob) {
    // Events delivered before the job starts; the script itself never fires one.
    const struct {
        const char* name;
        std::vector<uint32_t> delivered;
        Reports reports;
    } cases[] = {
        {"error while seeking", {kError}, {{0x44, 0x0C}}},
        {"data end while reading", {kCompletion, kDataEnd}, {{0x44, 0x17}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        kernel_state(m);
        for (uint32_t d : c.delivered) fire(m, d);
        Script s;
        s.seek_tests = s.read_tests = 1 << 30;
        ASSERT_TRUE(run_job(m, s, 1, 0));
        EXPECT_EQ(m.cpu.gpr[V0], 0xFFFFFFFFu);
        EXPECT_EQ(s.reports, c.reports);
        expect_returned(m);
    }
}

TEST(BiosCdromReadJob, LargeSectorStartsInTheGeneratedBody) {
    Machine m;
    kernel_state(m);
    Script s;
    const auto before = g_psx_vesbios_read_jobs;
    ASSERT_TRUE(run_job(m, s, 1, 0x7FFFFF6A));
    EXPECT_EQ(m.cpu.gpr[V0], 1u);
    EXPECT_EQ(g_psx_vesbios_read_jobs.jobs, before.jobs) << "not the entry fast path";
    EXPECT_EQ(g_psx_vesbios_read_jobs.returns, before.returns + 1) << "continued on the fast paths";
    // The position from the negative frame count, as the ROM code divides (toward zero).
    const int32_t n = int32_t(0x7FFFFF6Au + 150);
    auto bcd = [](int32_t v) { return uint8_t((v / 10) * 16 + v % 10); };
    EXPECT_EQ(s.positions.at(0), (std::vector<uint8_t>{bcd(n / 4500), bcd(n % 4500 / 75), bcd(n % 75)}));
}

TEST(BiosCdromReadJob, IdleWaitSkipsOnlyOverTheStockEventTest) {
    const struct {
        const char* name;
        uint32_t address, value;  // a change to the event test's path (0 = none)
        bool skips;
        bool pending = false;     // VBlank pending and enabled in I_MASK, interrupts off in SR
    } cases[] = {
        {"stock", 0, 0, true},
        {"stock, an interrupt pending while SR has them off", 0, 0, true, true},
        {"B0 entry 0x0B elsewhere", 0x49F8, 0, false},
        {"B0 vector changed", 0xB8, 0x00000001, false},
        {"B0 dispatcher changed", 0x2AB4, 0x24080000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Machine m;
        kernel_state(m);
        if (c.address == 0x49F8) m.set_ram_word(0x49F8, bios_test::symbol("rom_event_test"));  // same test, other address
        else if (c.address) m.set_ram_word(c.address, c.value);
        if (c.pending) i_mask = i_stat = 1;
        m.cpu.gpr[SP] = kStack - 64;
        m.cpu.gpr[V0] = 0;
        m.cpu.next_pc = 0xBFC03C10;  // data-end test came back 0: the read wait found nothing
        const auto before = g_psx_vesbios_read_jobs;
        const uint64_t cycles = psx_get_cycle_count();
        VesBIOS_func_1FC03A78(&m.cpu);
        const uint64_t spent = psx_get_cycle_count() - cycles;
        EXPECT_EQ(m.cpu.next_pc, 0xBFC03BDCu) << "back to the loop head";
        if (c.skips) {
            EXPECT_EQ(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits + 1);
            const uint64_t skipped = g_psx_vesbios_read_jobs.idle_cycles - before.idle_cycles;
            EXPECT_GE(skipped, 1u);
            EXPECT_LE(skipped, 0x4000u);
            EXPECT_EQ(spent, 32 + skipped);
        } else {
            EXPECT_EQ(g_psx_vesbios_read_jobs.idle_waits, before.idle_waits);
            EXPECT_EQ(spent, 64u) << "the entry's 32 cycles and one plain 32-cycle step";
        }
    }
}

// Every entry charges 32 cycles the way a generated block does: scaled by the guest cycle scale,
// the fraction carried; the idle wait's own charge is not scaled.
TEST(BiosCdromReadJob, EntryChargeFollowsTheCycleScale) {
    const struct {
        uint32_t recip_q16;
        uint64_t cycles;  // charged by one entry from a carried fraction of 0
        uint32_t fraction;
    } cases[] = {{0x10000, 32, 0}, {0x8000, 16, 0}, {0x1800, 3, 0}, {0x100, 0, 0x2000}};
    const uint32_t saved = g_psx_gcs_recip_q16;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.recip_q16);
        Machine m;
        kernel_state(m);
        m.cpu.gpr[SP] = kStack - 64;
        m.cpu.gpr[T1] = 0x78;
        m.cpu.next_pc = 0xBFC03B70;  // a plain call step: nothing but the entry's charge
        g_psx_gcs_recip_q16 = c.recip_q16;
        g_psx_gcs_frac = 0;
        const uint64_t before = psx_get_cycle_count();
        VesBIOS_func_1FC03A78(&m.cpu);
        const uint64_t spent = psx_get_cycle_count() - before;
        const uint32_t fraction = g_psx_gcs_frac;
        g_psx_gcs_recip_q16 = saved;
        g_psx_gcs_frac = 0;
        EXPECT_EQ(spent, c.cycles);
        EXPECT_EQ(fraction, c.fraction);
        EXPECT_EQ(m.cpu.next_pc, 0xA0u);
    }
}

}  // namespace
