// The runtime entries that a game's compiled code calls where its game.toml names the routine, on
// a disc of our own (tests/guest/programs/game_calls.S) whose boot executable the real generator
// compiled into this test:
//   GameCalls.DataShard*   the listed routine records its first call and replays the second
//                          without running its body;
//   GameCalls.VsyncQuery*  the listed query routine is answered by the replacement;
//   GameCalls.Lockstep*    with a lockstep window set, compiled functions report their block
//                          leaders, entries and returns, and the checks replay them.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/data_shards.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/lockstep.h"
#include "runtime/native/game_code.h"
#include "tests/guest/guest_machine.h"
#include "tests/support/test_files.h"

namespace {

constexpr uint32_t kShardDecode = 0x80010100;  // where game.toml's [data_shards] funcs points
constexpr uint32_t kVsyncQuery = 0x80010200;   // [load_accel.vsync_query] func
constexpr uint32_t kCounter = 0x80020000;      // ... and its data words
constexpr uint32_t kGpuStatPtr = 0x80020004, kTimer1Ptr = 0x80020008, kTimer1Cache = 0x8002000C;
constexpr uint32_t kIn = 0x80030000, kOut = 0x80031000;
constexpr uint32_t kBump = 0x80010300, kBumpReturn = 0x80010400, kBumpTwice = 0x80010500;
constexpr uint32_t kCountdown = 0x80010600;

// A JSON field's number, from the statistics fragments.
unsigned long long field(const std::string& json, const std::string& key) {
    const size_t at = json.find("\"" + key + "\":");
    if (at == std::string::npos) return ~0ull;
    return std::stoull(json.substr(json.find_first_not_of(' ', at + key.size() + 3)));
}
std::string shard_stats() {
    char buf[1024] = {};
    ds_stats_json(buf, sizeof buf);
    return buf;
}
std::string vsync_stats() {
    char buf[1024] = {};
    psx_vsync_query_hle_stats_json(buf, sizeof buf);
    return buf;
}

// The program in RAM, with the text armed as the reference its code was compiled from, so that
// the compiled functions run.
struct GameCalls : testing::Test {
    guest_test::GuestMachine m;
    void SetUp() override {
        const PsxGameCodeImage* image = psx_game_code_image();
        ASSERT_NE(image, nullptr) << "the generated code registers itself";
        ASSERT_TRUE(m.load_file(GAME_CALLS_BIN));
        static std::vector<uint8_t> reference;  // the text guard keeps it for the process
        const std::vector<uint8_t> bin = read_bytes(GAME_CALLS_BIN);
        reference.assign(std::max<size_t>(bin.size(), image->text_size), 0);
        std::memcpy(reference.data(), bin.data(), bin.size());
        dirty_ram_register_text_image(0x00010000, reference.data(), uint32_t(reference.size()));
        psx_game_code_note_reference(reference.data(), 0x00010000, uint32_t(reference.size()));
        m.cpu.gpr[29] = 0x801FFF00;
    }
    uint64_t native_runs() {
        PsxGameCodeStats st;
        psx_game_code_get_stats(&st);
        return st.native;
    }
    // shard_decode(out, in): v0 = in[0] + in[3]; s1 counts the runs of its body.
    uint32_t decode() {
        m.cpu.gpr[5] = kIn;
        return m.run(kShardDecode, kOut);
    }
};

TEST_F(GameCalls, DataShardRoutineReplaysItsSecondCallWithoutRunningItsBody) {
    ds_set_enabled(1);
    const std::string before = shard_stats();
    const uint32_t in[4] = {0x11111111, 0x22222222, 0x33333333, 0x44444444};
    for (int i = 0; i < 4; ++i) m.write_word(kIn + 4 * i, in[i]);
    m.cpu.gpr[17] = 0;
    const uint64_t native_before = native_runs();

    EXPECT_EQ(decode(), 0x55555555u);
    EXPECT_EQ(m.cpu.gpr[17], 1u) << "the first call runs the body (and is recorded)";
    EXPECT_GT(native_runs(), native_before) << "the routine ran as compiled code";
    for (int i = 0; i < 4; ++i) m.write_word(kOut + 4 * i, 0);  // the outputs, cleared again
    m.cpu.gpr[2] = 0;

    EXPECT_EQ(decode(), 0x55555555u) << "the replay restores the registers it returned";
    EXPECT_EQ(m.cpu.gpr[17], 1u) << "the replayed call must not run the body";
    for (int i = 0; i < 4; ++i) EXPECT_EQ(m.read_word(kOut + 4 * i), in[i] ^ 0x5A5A5A5Au) << "output word " << i;

    const std::string after = shard_stats();
    EXPECT_EQ(field(after, "captures_ok") - field(before, "captures_ok"), 1u) << after;
    EXPECT_EQ(field(after, "replays") - field(before, "replays"), 1u) << after;

    // Another input byte: no replay, the body runs.
    m.write_word(kIn + 8, 0x33333334);
    decode();
    EXPECT_EQ(m.cpu.gpr[17], 2u);
    EXPECT_EQ(m.read_word(kOut + 8), 0x33333334u ^ 0x5A5A5A5Au);
    ds_set_enabled(0);
}

TEST_F(GameCalls, VsyncQueryRoutineIsAnsweredByTheReplacement) {
    m.write_word(kCounter, 1234);
    m.write_word(kGpuStatPtr, 0x1F801814);
    m.write_word(kTimer1Ptr, 0x1F801110);
    m.write_word(kTimer1Cache, 0);
    psx_vsync_query_hle_set_enabled(1);
    const std::string before = vsync_stats();
    EXPECT_EQ(m.run(kVsyncQuery, 0xFFFFFFFFu), 1234u) << "the counter query answers the VBlank counter";
    EXPECT_EQ(m.run(kVsyncQuery, 0), 0xBADu) << "any other query runs the guest's code";
    const std::string after = vsync_stats();
    EXPECT_EQ(field(after, "calls") - field(before, "calls"), 2u) << after;
    EXPECT_EQ(field(after, "handled") - field(before, "handled"), 1u) << after;
    EXPECT_EQ(field(after, "fallback_mode") - field(before, "fallback_mode"), 1u) << after;
}

// bump(p), bump_twice(p) or countdown(p) with p[0] = value and its return at kBumpReturn, where the run stops.
void run_bump(guest_test::GuestMachine& m, uint32_t value, uint32_t entry = kBump) {
    m.write_word(kIn, value);
    m.cpu.gpr[4] = kIn;
    m.cpu.gpr[31] = kBumpReturn;
    psx_dispatch_impl(&m.cpu, entry, kBumpReturn);
}
std::string lockstep_json(int (*get)(char*, size_t)) {
    char buf[8192] = {};
    get(buf, sizeof buf);
    return buf;
}

TEST_F(GameCalls, LockstepBlockWindowReplaysTheBlocksCompiledCodeReports) {
    const std::string before = lockstep_json(ls_get_diverge_json);
    ASSERT_NE(ls_set_window(0, 1000000) & kLsBlockInterestLeaders, 0u);
    const uint64_t native_before = native_runs();
    run_bump(m, 41);
    ls_set_window(0, 0);
    EXPECT_GT(native_runs(), native_before);
    EXPECT_EQ(m.read_word(kIn + 4), 42u);
    const std::string after = lockstep_json(ls_get_diverge_json);
    EXPECT_GE(field(after, "blocks_checked") - field(before, "blocks_checked"), 1u) << after;
    EXPECT_EQ(after.find("\"found\": 1"), std::string::npos) << after;
}

// A leaf, a function whose nested calls return before it does, and one that calls itself: only the
// checked call's own return ends the check, which then replays the whole call.
TEST_F(GameCalls, LockstepFunctionWindowReplaysACompiledFunction) {
    const struct {
        uint32_t entry;
        uint32_t written;  // the last word it writes: p[1] = p[0] + 1, then p[2] = p[1] + 1; p[0] down to 0
        uint32_t value;
        unsigned long long accesses;  // the bus accesses of the whole call, saves and restores included
    } cases[] = {{kBump, kIn + 4, 7, 2}, {kBumpTwice, kIn + 8, 8, 8}, {kCountdown, kIn, 0, 6 * 3 + 1 + 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "entry 0x" << std::hex << c.entry);
        const std::string before = lockstep_json(ls_get_func_json);
        ls_func_set_window(0, 1000000);
        run_bump(m, 6, c.entry);
        ls_func_set_window(0, 0);
        EXPECT_EQ(m.read_word(c.written), c.value);
        const std::string after = lockstep_json(ls_get_func_json);
        EXPECT_EQ(field(after, "segments_checked") - field(before, "segments_checked"), 1u) << after;
        EXPECT_EQ(field(after, "trace_ops"), c.accesses) << "the check recorded the whole call: " << after;
        EXPECT_EQ(field(after, "replay_ops"), c.accesses) << after;
        EXPECT_EQ(after.find("\"found\": 1"), std::string::npos) << after;
        EXPECT_EQ(g_ls_block_interest, 0u) << "the windows closed";
    }
}

}  // namespace
