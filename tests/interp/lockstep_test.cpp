// Lockstep checks: the bus trace's record and replay, the shadow switches, and the block and
// function checks replaying through the interpreter. "Compiled code" is stood in for by bus accesses
// (or an interpreted run) made while the checks record.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/lockstep.h"
#include "runtime/core/memory.h"
#include "tests/guest/guest_machine.h"
#include "tests/interp/mips_asm.h"

namespace {

using namespace mips;

constexpr uint32_t kCode = 0x80020000;
constexpr uint32_t kData = 0x80030000;
constexpr uint32_t kReturn = 0x80020100; // where the function's caller resumes

// lw t0, 0x100(a0); nop; addiu t0, t0, 1; sw t0, 0x104(a0); jr ra; nop
struct LockstepTest : ::testing::Test {
    guest_test::GuestMachine m;

    void SetUp() override {
        m.load_words(kCode, {lw(t0, 0x100, a0), nop, addiu(t0, t0, 1), sw(t0, 0x104, a0), jr(ra), nop});
        m.write_word(kData + 0x100, 41);
        m.cpu.gpr[a0] = kData;
        m.cpu.gpr[ra] = kReturn;
        m.cpu.gpr[sp] = 0x801FFF00;
    }

    // The function as compiled code would run it: here interpreted, its bus traffic recorded.
    void run_function() {
        uint32_t pc = kCode;
        while ((pc & 0x1FFFFFFF) != (kReturn & 0x1FFFFFFF)) {
            uint32_t seq = 0;
            m.cpu.next_pc = 0;
            const int transfer = exec_one_fetched(&m.cpu, pc, m.read_word(pc), &seq);
            pc = transfer ? m.cpu.next_pc : seq;
        }
        dirty_ram_ld_delay_flush(&m.cpu);
    }

    std::string func_json() {
        char buf[4096];
        ls_get_func_json(buf, sizeof buf);
        return buf;
    }
    std::string block_json() {
        char buf[4096];
        ls_get_diverge_json(buf, sizeof buf);
        return buf;
    }
};

// A counter of the divergence JSON. The counters run over the process, so tests compare before and after.
uint64_t counter(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\": ");
    return at == std::string::npos ? ~uint64_t{0} : std::stoull(json.substr(at + key.size() + 4));
}

TEST_F(LockstepTest, ShadowReplayAnswersLoadsFromTheTraceAndReportsTheFirstMismatch) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    EXPECT_EQ(ls_shadow_record_begin(), 0); // one recording at a time
    EXPECT_EQ(psx_read_word(kData + 0x100), 41u);
    psx_write_word(kData + 0x200, 5);
    uint32_t count = 0;
    int saw_exception = 1;
    ASSERT_EQ(ls_shadow_record_end(&count, &saw_exception), 1);
    EXPECT_EQ(count, 2u);
    EXPECT_EQ(saw_exception, 0);

    m.write_word(kData + 0x100, 99);
    m.write_word(kData + 0x200, 0);
    ASSERT_EQ(ls_shadow_replay_begin(), 1);
    EXPECT_EQ(psx_read_word(kData + 0x100), 41u); // the recorded value, not memory's
    psx_write_word(kData + 0x200, 6);
    EXPECT_EQ(m.read_word(kData + 0x200), 0u); // replayed stores leave memory alone
    uint32_t index = 0, kind = 0, pc = 0, addr = 0, expected = 0, actual = 0;
    EXPECT_EQ(ls_shadow_replay_end(&index, &kind, &pc, &addr, &expected, &actual), 0);
    EXPECT_EQ(index, 2u);
    EXPECT_EQ(kind, 3u); // write value
    EXPECT_EQ(addr, kData + 0x200);
    EXPECT_EQ(expected, 6u);
    EXPECT_EQ(actual, 5u);
}

TEST_F(LockstepTest, MoreThan65536AccessesMakeTheShadowUnreplayable) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    for (uint32_t i = 0; i <= 65536; ++i) psx_write_word(kData, i);
    uint32_t count = 0;
    EXPECT_EQ(ls_shadow_record_end(&count, nullptr), 0);
    EXPECT_EQ(count, 65536u);
    EXPECT_EQ(ls_shadow_replay_begin(), 0);
}

TEST_F(LockstepTest, SuppressedAccessesAreNeitherRecordedNorReplayed) {
    ASSERT_EQ(ls_shadow_record_begin(), 1);
    ls_suppress_begin();
    psx_write_word(kData, 1);
    ls_suppress_end();
    ls_suppress_end(); // never below 0
    EXPECT_EQ(g_ls_suppress_record, 0);
    uint32_t count = 9;
    ls_shadow_record_end(&count, nullptr);
    EXPECT_EQ(count, 0u);
}

// A found divergence stops the check for the process, so the finding runs in a child of its own.
TEST_F(LockstepTest, BlockReplayFindsAWrongStoredValue) {
    EXPECT_EXIT(
        {
            if ((ls_set_window(0, 10) & kLsBlockInterestLeaders) == 0) std::exit(2);
            ls_at_leader(kCode, &m.cpu);
            if (g_ls_mode != 1) std::exit(3);
            // The compiled block loads 41 and stores 43 where the interpreter computes 42.
            psx_read_word(kData + 0x100);
            psx_write_word(kData + 0x104, 43);
            ls_at_leader(kCode + 0x18, &m.cpu);
            const std::string json = block_json();
            const bool found =
                json.find("\"found\": 1, \"kind\": \"write-val\"") != std::string::npos &&
                json.find("\"addr\": \"0x80030104\", \"interp_expected\": \"0x0000002A\", "
                          "\"compiled_actual\": \"0x0000002B\"") != std::string::npos &&
                json.find("\"trace\": [\"R4:80030100=00000029\", \"W4:80030104=0000002B\"]") != std::string::npos;
            if (!found) {
                std::fprintf(stderr, "%s\n", json.c_str());
                std::exit(1);
            }
            std::exit(m.cpu.gpr[t0] == 0 ? 0 : 4); // the replay ran on a copy
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(LockstepTest, BlockReplayThatLeavesTraceEntriesIsNoDivergence) {
    const uint64_t checked = counter(block_json(), "blocks_checked");
    ls_set_window(0, 10);
    ls_at_leader(kCode, &m.cpu);
    psx_read_word(kData + 0x100);
    psx_write_word(kData + 0x104, 42);
    psx_read_word(kData + 0x108);
    ls_at_leader(kCode + 0x18, &m.cpu);
    const std::string json = block_json();
    EXPECT_NE(json.find("\"found\": 0, \"kind\": \"none\""), std::string::npos) << json;
    EXPECT_EQ(counter(json, "blocks_checked"), checked + 1) << json;
    EXPECT_EQ(ls_set_window(0, 0) & kLsBlockInterestLeaders, 0u);
}

struct FuncCase {
    const char* name;
    void (*compiled_extra)(guest_test::GuestMachine&); // what the compiled side did beyond the function
    const char* expect;
};

TEST_F(LockstepTest, FunctionReplayComparesRegistersAndTheWholeTrace) {
    const FuncCase cases[] = {
        {"agrees", [](guest_test::GuestMachine&) {}, "\"found\": 0, \"kind\": \"none\""},
        {"register", [](guest_test::GuestMachine& g) { g.cpu.gpr[t0] = 7; }, "\"found\": 1, \"kind\": \"gpr\""},
        {"leftover", [](guest_test::GuestMachine&) { psx_read_word(kData + 0x300); },
         "\"found\": 1, \"kind\": \"trace-leftover\""},
    };
    for (const FuncCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A found divergence stops the check for the process, so each case starts from its own state.
        EXPECT_EXIT(
            {
                m.write_word(kData + 0x100, 41);
                ls_func_set_window(0, 10);
                ls_func_enter(kCode, 1);
                ls_at_leader(kCode, &m.cpu);
                run_function();
                c.compiled_extra(m);
                ls_func_exit(kCode, &m.cpu, 1);
                const std::string json = func_json();
                if (json.find(c.expect) == std::string::npos) {
                    std::fprintf(stderr, "%s\n", json.c_str());
                    std::exit(1);
                }
                if (std::string(c.name) == "register" && json.find("\"reg\": 8") == std::string::npos) std::exit(2);
                std::exit(json.find("\"segments_checked\": 1") == std::string::npos ? 3 : 0);
            },
            ::testing::ExitedWithCode(0), "");
    }
}

TEST_F(LockstepTest, FunctionChecksOutsideTheWindowOrAcrossAnInterruptAreSkipped) {
    const std::string before = func_json();
    ls_func_set_window(5, 10); // frame 0 lies outside
    ls_func_enter(kCode, 1);
    EXPECT_EQ(counter(func_json(), "skipped_disabled"), counter(before, "skipped_disabled") + 1);

    ls_func_set_window(0, 10);
    ls_func_enter(kCode, 1);
    ls_at_leader(kCode, &m.cpu);
    ls_note_exception_entry(&m.cpu, kCode);
    run_function();
    ls_func_exit(kCode, &m.cpu, 1);
    const std::string json = func_json();
    EXPECT_EQ(counter(json, "segments_checked"), counter(before, "segments_checked")) << json;
    EXPECT_EQ(counter(json, "skipped_irq"), counter(before, "skipped_irq") + 1) << json;
}

}  // namespace
