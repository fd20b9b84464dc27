// System calls, the diagnostic traps with their crash reports, the unmapped-PC trap's stub
// emulation and the bail ledger.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include "runtime/core/debug_services.h"
#include "runtime/core/scheduler.h"
#include "runtime/core/traps.h"
#include "runtime/debug/crash_trace.h"
#include "runtime/native/autocompile_report.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

// Drives the traps in runtime/core/traps.h and the crash report writer directly, by loading the
// global g_cpu and guest RAM, calling one entry point and checking registers, g_trace or the
// written files. Calls that return leave their answer in g_cpu.next_pc, where 0 means there is
// nothing to dispatch, and in g_pc0_reason. Fatal calls run inside EXPECT_EXIT, so they end a
// child process: it inherits the registers, RAM and working directory set up before it, and the
// parent sees its exit code, its standard error and the files it wrote. The last part tests the
// bail ledger, which needs a process of its own.
class TrapsTest : public ExecCoreTest {
protected:
    void SetUp() override {
        ExecCoreTest::SetUp();
        dir_ = temp_dir();
        // The reports are written under plain names in the working directory. A death test's child
        // inherits this directory, so the parent finds the child's files in dir_.
        ASSERT_EQ(chdir(dir_.c_str()), 0);
    }
    // The leading :: reaches the free helper. Inside the class the plain name would find this
    // member, which does not take a std::string.
    std::string read_file(const char* name) const { return ::read_file(dir_ + "/" + name); }
    std::string dir_;
};

// Calls 1 and 2, chosen by a0, are handled without entering a guest vector: the result is 0 and
// next_pc is cleared. Call 1 clears the interrupt enable, bit 0, and leaves the mask bit alone, so
// SR goes from 0x401 to 0x400.
TEST_F(TrapsTest, CriticalSectionCallsAreEmulated) {
    g_cpu.cop0[PSX_COP0_SR] = 0x401;
    g_cpu.gpr[4] = 1;
    g_cpu.next_pc = 0x80010010;
    EXPECT_EQ(psx_syscall(&g_cpu), 0);
    EXPECT_EQ(g_cpu.gpr[2], 1u) << "v0 = the old interrupt enable";
    EXPECT_EQ(g_cpu.cop0[PSX_COP0_SR], 0x400u);
    EXPECT_EQ(g_cpu.next_pc, 0u);
    g_cpu.gpr[4] = 2;
    // Starting from 0 shows that call 2 sets both bits of 0x401 itself, the enable (bit 0) and the
    // mask bit (bit 10).
    g_cpu.cop0[PSX_COP0_SR] = 0;
    EXPECT_EQ(psx_syscall(&g_cpu), 0);
    EXPECT_EQ(g_cpu.cop0[PSX_COP0_SR], 0x401u);
    EXPECT_EQ(g_pc0_reason, 3u);
}

// A call that is not emulated becomes a CPU exception: EPC, Cause and SR are set and the vector's
// handler is dispatched, with 1 as the result. SR bit 22 chooses between the RAM vector at 0x80
// and the ROM vector at 0x180.
TEST_F(TrapsTest, OtherSystemCallsEnterTheGuestVector) {
    set_handler(kKeyVector80, [](CPUState* ctx) {
        g_trace.push_back(ctx->cop0[PSX_COP0_EPC]);
        // The mask keeps the exception code field of Cause, bits 2 to 6. A system call is code 8,
        // and 8 << 2 = 0x20.
        g_trace.push_back(ctx->cop0[PSX_COP0_CAUSE] & 0x7C);
        ctx->next_pc = 0;
    });
    set_handler(kKeyRom00180, [](CPUState* ctx) {
        g_trace.push_back(0x180);
        ctx->next_pc = 0;
    });
    poke(0x80, 0x3C1A8001);  // an installed kernel
    g_cpu.cop0[PSX_COP0_SR] = 0x401;
    g_cpu.gpr[4] = 4;
    g_cpu.next_pc = 0x80010010;
    EXPECT_EQ(psx_syscall(&g_cpu), 1);
    EXPECT_EQ(g_trace, (std::vector<uint32_t>{0x80010010, 0x20}));
    // Exception entry shifts the low six bits of SR left by two: 0x01 becomes 0x04, so the old
    // enable is kept as the previous one and interrupts are off in the handler.
    EXPECT_EQ(g_cpu.cop0[PSX_COP0_SR] & 0x3F, 0x04u) << "mode bits pushed";
    g_trace.clear();
    // Bit 22 selects the boot ROM vectors, so the same kind of call must now land on the 0x180
    // row, although the RAM vector is still installed.
    g_cpu.cop0[PSX_COP0_SR] = 1u << 22;
    g_cpu.gpr[4] = 0;
    EXPECT_EQ(psx_syscall(&g_cpu), 1);
    EXPECT_EQ(g_trace, std::vector<uint32_t>{0x180});
}

TEST_F(TrapsTest, FatalTrapsWriteTheCrashReportAndExitWithOne) {
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and work on the global g_cpu.
        // Each runs in its own child, and the words one case pokes into RAM do not reach the next.
        void (*run)();
        // The exact text of psx_crash.txt; null skips that check and looks for the "(fatal)"
        // reason in the JSON report instead.
        const char* report;
    };
    const Case cases[] = {
        {"syscall without a handler",
         [] {
             g_cpu.gpr[4] = 0;
             g_cpu.next_pc = 0x80010010;
             psx_syscall(&g_cpu);
         },
         "SYSCALL 0 with no handler @ PC=0x80010010\n"},
        {"break", [] { psx_break(&g_cpu, 0x1C00, 0x80010020); }, "BREAK @ PC=0x80010020, code=0x01C00\n"},
        {"overflow",
         [] {
             g_cpu.next_pc = 0x80010030;
             psx_arith_overflow(&g_cpu);
         },
         "OVERFLOW @ PC=0x80010030\n"},
        {"resume at PC 0", [] { psx_scheduler_resume_at(0); },
         "savestate restore: non-dispatchable resume PC 0x00000000\n"},
        {"sentinel saved as a resume PC", [] { psx_save_context_to_tcb(&g_cpu, 0x1000, 0x80000048); },
         "fatal: exception sentinel 0x80000048 persisted in TCB 0x00001000 resume PC (save_context_to_tcb)\n"},
        {"sentinel restored as a resume PC",
         [] {
             poke(0x1000 + PSX_TCB_RESUME_PC, 0x80000048);
             psx_restore_context_from_tcb(&g_cpu, 0x1000);
         },
         "fatal: exception sentinel 0x80000048 persisted in TCB 0x00001000 resume PC (restore_context_from_tcb)\n"},
        {"the current thread resumes at 0",
         [] {
             poke(0x108, 0x200);  // the current thread: the one TCB at 0x6000, its resume PC 0
             poke(0x200, 0x6000);
             poke(0x110, 0x6000);
             poke(0x114, PSX_TCB_SIZE);
             psx_scheduler_run(&g_cpu);
         },
         "scheduler: TCB 0x00006000 has non-dispatchable resume PC 0x00000000\n"},
        {"structured fatal escape",
         [] {
             // The armed PC gives the run a place to start without a thread table, so what ends it
             // is the escape kind set on the next line.
             psx_scheduler_arm_resume(0x80010000);
             g_sched_escape.kind = PSX_SCHED_ESC_FATAL;
             psx_scheduler_run(&g_cpu);
         },
         "scheduler: structured FATAL escape\n"},
        {"fatal halt without a message", [] { psx_fatal_halt(nullptr); }, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Both files outlive a case because the directory is shared. Without the removal, a case
        // that wrote nothing could pass on the report of the one before it.
        std::remove((dir_ + "/psx_crash.txt").c_str());
        std::remove((dir_ + "/psx_last_run_report.json").c_str());
        EXPECT_EXIT(c.run(), ::testing::ExitedWithCode(1), "");
        if (c.report) { EXPECT_EQ(read_file("psx_crash.txt"), c.report); }
        const std::string report = read_file("psx_last_run_report.json");
        EXPECT_NE(report.find("\"dispatch_depth\""), std::string::npos);
        if (!c.report) { EXPECT_NE(report.find("\"reason\": \"(fatal)\""), std::string::npos); }
        EXPECT_NE(report.find("\"dirty_block_tail\""), std::string::npos) << "the second write completes it";
    }
}

// The layers under the debug library reach the halt through the core's services record: the run
// still ends with code 1 and says why on standard error, the player's line in place of the reason.
TEST_F(TrapsTest, TheFatalHaltThroughTheServicesRecordSaysWhy) {
    struct Case {
        const char* name;
        void (*halt)();
        // A regular expression searched for in the child's standard error. The final $ means
        // nothing may be printed after the line, and the parentheses of "(fatal)" are escaped to
        // be taken literally.
        const char* said;
    };
    const Case cases[] = {
        {"the reason", [] { psx_fatal_halt("the disc went away\n"); }, "vessik: halted: the disc went away\n$"},
        {"the player's line", [] { psx_fatal_halt_telling("GP0 0xE9", "The game stopped."); },
         "vessik: halted: The game stopped.\n$"},
        {"no reason", [] { g_debug_services.fatal_halt(nullptr, nullptr); }, "vessik: halted: \\(fatal\\)\n$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EXIT(c.halt(), ::testing::ExitedWithCode(1), c.said);
    }
}

// A registration takes the entries it gives and keeps the others.
TEST(DebugServices, ARegistrationTakesOnlyTheEntriesGiven) {
    // The services record is global to the process, so the test puts it back at the end; later
    // tests would otherwise run with the stub entry.
    const DebugServices saved = g_debug_services;
    // Value initialisation makes every entry null, and a null entry is what the registration must
    // skip.
    DebugServices s{};
    s.overlay_in_progress = [] { return 0x1234u; };
    debug_services_register(&s);
    EXPECT_EQ(g_debug_services.overlay_in_progress(), 0x1234u);
    EXPECT_EQ(g_debug_services.poll, saved.poll);
    EXPECT_EQ(g_debug_services.fatal_halt, saved.fatal_halt);
    g_debug_services = saved;
}

// Quotes and backslashes gain a backslash and control characters are dropped; a reason with
// nothing left becomes "(unknown)". The last two cases pin the cut: plain text stops at 382
// characters, while a quote met after 381 still gets both its characters, giving 383, and the b
// after it is lost. An escape pair is therefore not split, which would break the JSON string.
TEST_F(TrapsTest, TheReportEscapesItsReasonAndCutsItToTheField) {
    struct Case {
        const char* name;
        std::string reason;
        std::string written;
    };
    const Case cases[] = {
        {"control characters only", "\x01\x02\n", "(unknown)"},
        {"quotes and backslashes", "say \"hi\"\\\tnow", "say \\\"hi\\\"\\\\now"},
        {"long plain text", std::string(1000, 'a'), std::string(382, 'a')},
        {"an escape pair at the end", std::string(381, 'a') + "\"b", std::string(381, 'a') + "\\\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        psx_crash_trace_dump(c.reason.c_str(), nullptr);
        const std::string report = read_file("psx_last_run_report.json");
        // The end is found by the key that follows, since the reason may itself contain escaped
        // quotes.
        const std::string open = "\"reason\": \"", close = "\",\n  \"exit_origin\"";
        const size_t from = report.find(open), to = report.find(close);
        ASSERT_NE(from, std::string::npos);
        ASSERT_NE(to, std::string::npos);
        EXPECT_EQ(report.substr(from + open.size(), to - from - open.size()), c.written);
    }
}

TEST_F(TrapsTest, TheReportCarriesTheCompilersDegradedReasonOnOneLine) {
    struct Case {
        const char* name;
        std::string reason;  // empty: none recorded
        std::string written;
    };
    std::string quotes;
    // The cut comes after whole pairs: 319 pairs are 638 characters, where all 599 quotes would
    // need 1198.
    for (int i = 0; i < 319; ++i) quotes += "\\\"";
    const Case cases[] = {
        {"none", "", "0,\n  \"autocompile_degraded_reason\": \"\""},
        {"controls become spaces, other bytes stay", "at \"caf\xc3\xa9\"\tfailed\nhere",
         "1,\n  \"autocompile_degraded_reason\": \"at \\\"caf\xc3\xa9\\\" failed here\""},
        {"cut to the field", std::string(599, '"'), "1,\n  \"autocompile_degraded_reason\": \"" + quotes + "\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorded reason is process-wide state, so it is cleared before each case and once
        // more after the loop.
        autocompile_report_test_reset();
        // The text goes in as an argument of "%s", so a percent sign in a reason would not be read
        // as a format.
        if (!c.reason.empty()) autocompile_set_degraded("%s", c.reason.c_str());
        psx_crash_trace_dump("test", nullptr);
        const std::string report = read_file("psx_last_run_report.json");
        // Matching on to the "build" key pins where the reason ends as well as how it begins.
        EXPECT_NE(report.find("\"autocompile_degraded\": " + c.written + ",\n  \"build\""), std::string::npos) << report;
    }
    autocompile_report_test_reset();
}

TEST_F(TrapsTest, AddressErrorReportNamesTheAccessAndTheGameTables) {
    g_cpu.gpr[31] = 0x80012340;
    poke(0x800DFEE0, 0xCAFE0001);
    EXPECT_EXIT(psx_unaligned_access(&g_cpu, 0x80020002, 0x80010040), ::testing::ExitedWithCode(1), "");
    const std::string text = read_file("psx_crash.txt");
    // rfind with position 0 can match at the start alone, so this is a "starts with" test; the
    // rest of the file is left open.
    EXPECT_EQ(text.rfind("ADEL: addr=0x80020002 PC=0x80010040 ra=0x80012340 v0=0x00000000 a0=0x00000000 "
                         "t9=0x00000000 (hit #1)\n  Callback table at 0x800DFEE0: [0]=0xCAFE0001 [1]=0x00000000",
                         0),
              0u);
    EXPECT_NE(text.find("\n  Mask=0x00000000 s0="), std::string::npos);
}

TEST_F(TrapsTest, UnmappedPcsRunTheJumpStubsGamesPlaceInRam) {
    struct Case {
        const char* name;
        // Unused words are zero, which is a no-op, so a jump given as the last word has an empty
        // delay slot.
        uint32_t words[7];
        // ADDIU sign-extends its immediate and ORI does not: 0x80020000 with 0x8010 gives
        // 0x80018010 for the first and 0x80028010 for the second. For the table, index 3 is
        // shifted to 12 and the load adds 4, so the entry is read at 0x80050010.
        uint32_t expect_next;
    };
    // At 0x80040000; t2 = r10, t1 = r9, t0 = r8, v0 = r2 holds index 3.
    const Case cases[] = {
        {"j", {0x08004000}, 0x80010000},
        {"jr t2", {0x01400008}, 0x80011110},
        {"addiu t2, zero, 0xB0 ; jr t2 ; addiu t1, zero, 0x3D", {0x240A00B0, 0x01400008, 0x2409003D}, 0xB0},
        {"lui/addiu/jr", {0x3C0A8002, 0x254A8010, 0x01400008}, 0x80018010},
        {"lui/ori/jr", {0x3C0A8002, 0x354A8010, 0x01400008}, 0x80028010},
        {"jump table", {0x3C0A8005, 0x254A0000, 0x00025880, 0x014B5021, 0x8D4A0004, 0, 0x01400008}, 0x80077774},
    };
    poke(0x80050000 + 4 * 3 + 4, 0x80077774);  // table entry 3, plus the load offset 4
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 7; ++i) poke(0x80040000 + 4 * i, c.words[i]);
        // The stubs write their registers for real, so t2, t1 and the index are set again before
        // each case; "jr t2" depends on it.
        g_cpu.gpr[10] = 0x80011110;
        g_cpu.gpr[9] = 0;
        g_cpu.gpr[2] = 3;
        psx_unknown_dispatch(&g_cpu, 0x80040000, 0x40000);
        EXPECT_EQ(g_cpu.next_pc, c.expect_next);
    }
    EXPECT_EQ(g_cpu.gpr[9], 0u);
    // The third stub runs once more because the loop clears t1 before each later case, which wipes
    // the function number its delay slot loaded.
    for (int i = 0; i < 7; ++i) poke(0x80040000 + 4 * i, cases[2].words[i]);
    psx_unknown_dispatch(&g_cpu, 0x80040000, 0x40000);
    EXPECT_EQ(g_cpu.gpr[9], 0x3Du) << "the delay slot loads the BIOS function number";
}

TEST_F(TrapsTest, UnclaimedPcsEndQuietlyOrFailFast) {
    // A non-zero start value, so that the 0 checked below must come from the trap.
    g_cpu.next_pc = 1;
    psx_unknown_dispatch(&g_cpu, 0x80000E10, 0xE10);
    EXPECT_EQ(g_cpu.next_pc, 0u) << "0xE10 ends quietly";
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0");
    // Each change of the switch is followed by this reset, so that the trap takes up the new value
    // and not one read earlier.
    psx_traps_env_reset();
    psx_unknown_dispatch(&g_cpu, 0x80040000, 0x40000);  // zero words: nothing to emulate
    EXPECT_EQ(g_pc0_reason, 4u);
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    psx_traps_env_reset();
    EXPECT_EXIT(psx_unknown_dispatch(&g_cpu, 0x80040000, 0x40000), ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(read_file("psx_crash.txt").rfind("FAIL-FAST unknown dispatch: addr=0x80040000 phys=0x00040000", 0), 0u);
    EXPECT_NE(read_file("psx_last_run_report.json").find("\"reason\": \"FAIL-FAST unknown dispatch: addr=0x80040000"),
              std::string::npos);
    // 0x80040002 is not a multiple of 4. This ends the run with a message of its own on standard
    // error.
    EXPECT_EXIT(psx_unknown_dispatch(&g_cpu, 0x80040002, 0x40002), ::testing::ExitedWithCode(1),
                "DISPATCH FATAL: misaligned target 0x80040002");
}

// A halt at code the build does not have tells the player that the disc's program stopped and
// where, in one line; how to regenerate code stays in psx_crash.txt and the report.
using BootFailureLine = TrapsTest;

// The same halt is checked from both sides: standard error must hold the player's line with the
// target and return address and neither "seed" nor "regen", while psx_crash.txt must hold the
// "seed it" hint.
TEST_F(BootFailureLine, AHaltAtMissingCodeSaysWhereTheDiscsProgramStopped) {
    set_switch("PSX_FAIL_FAST_UNKNOWN_DISPATCH", nullptr);
    psx_traps_env_reset();
    g_cpu.gpr[31] = 0x80020010;
    EXPECT_EXIT(psx_unknown_dispatch(&g_cpu, 0x80040000, 0x40000), ::testing::ExitedWithCode(1),
                ::testing::AllOf(::testing::HasSubstr("vessik: halted: the disc's program stopped: it jumped to "
                                                      "0x80040000 (return address 0x80020010), where there is no code "
                                                      "to run; the details are in psx_crash.txt\n"),
                                 ::testing::Not(::testing::HasSubstr("seed")),
                                 ::testing::Not(::testing::HasSubstr("regen"))));
    const std::string crash = read_file("psx_crash.txt");
    EXPECT_NE(crash.find("seed it"), std::string::npos) << crash;
    EXPECT_NE(crash.find("ra=0x80020010"), std::string::npos) << crash;
}

// The ledger lives as long as the process, so the test runs in a fresh one (threadsafe style
// re-executes the binary) and reports its first failed check as the exit code.
int bail_ledger_check() {
    psx_bail_record(0x80010000, 0x801FFF00, 0x80020000, 0x801FFF20);
    psx_bail_record(0x80010000, 0x801FFF00, 0x80020000, 0x801FFF20);
    uint32_t ra, wild, unique;
    uint64_t count;
    // Outputs the caller does not want are passed as null. The same pair recorded twice must count
    // 2 on a single entry.
    psx_bail_ledger_top(&ra, &wild, nullptr, nullptr, &count, &unique);
    if (count != 2 || unique != 1) return 2;
    if (g_bail_first_wild_pc != 0x80020000u) return 3;
    // 17 more pairs with one home index: 15 fit in the probe window, the 17th counts on the home entry.
    const uint32_t site = 0x80030004;
    // For this site the index is 0x2C4; the pair recorded above hashes to 0, well away from it.
    const uint32_t home = (site * 0x9E3779B1u) & 0x3FF;  // wild PCs whose term vanishes under the mask
    int added = 0;
    // A multiple of 0x400 times 0x9E37 has ten zero low bits, for example 0x400 * 0x9E37 =
    // 0x278DC00, so the XOR leaves the site's own index and the pairs all compete for the same
    // entries.
    for (uint32_t wild_pc = 0x400; added < 17; wild_pc += 0x400) {
        if ((((site * 0x9E3779B1u) ^ (wild_pc * 0x9E37u)) & 0x3FF) != home) continue;
        psx_bail_record(site, 0, wild_pc, 0);
        ++added;
    }
    psx_bail_ledger_top(nullptr, nullptr, nullptr, nullptr, &count, &unique);
    // The first pair plus sixteen of the seventeen new ones have entries; the last adds no unique
    // pair.
    if (unique != 1u + 16u) return 4;
    return count == 2 ? 0 : 5;  // the home entry's own count plus the one folded in
}

TEST(BailLedger, CountsPairsAndFoldsOverflowIntoTheHomeEntry) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // _Exit skips destructors and exit handlers, so the check's return value reaches the parent
    // unchanged.
    EXPECT_EXIT(std::_Exit(bail_ledger_check()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
