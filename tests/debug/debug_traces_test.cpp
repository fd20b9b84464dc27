// The execution traces with a fake CPU context and the real bus: the function-entry ring and the
// game-start marker, the write trace with its interest map, the boot and transition traces, the
// MMIO traces, the start-up switches, the frame history, the fingerprint and the capture marks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/frame_count.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/core/dispatcher.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/fntrace_inline.h"
#include "runtime/gpu/dma.h"
#include "runtime/ui/text_xlate.h"
#include "tests/debug/debug_fixture.h"
#include "tests/debug/loopback_client.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

using nlohmann::json;

// The first reply line as JSON.
json reply(const std::string& line) {
    const std::string r = debug_request(line);
    // Queued watch events follow the reply as further lines, so the text is cut at the first line
    // feed; parsing the whole would fail. Without a line feed, find returns npos and the whole
    // text is parsed.
    return json::parse(r.substr(0, r.find('\n')));
}

// The suites below are aliases of this class: each gets its own suite name but shares this set-up.
// The requests go straight to debug_request, so most tests need no socket, and one
// zero-initialised CPU object stands in for the guest.
class Traces : public ::testing::Test {
protected:
    // Starts with the function-entry ring and its target list empty and a known PC for stores,
    // 0x80012000, which the write-trace tests expect in their entries. The write traces are not
    // reset here, so a test that counts their entries resets them itself or compares with an
    // earlier total.
    void SetUp() override {
        debug_server_set_cpu(&cpu);
        debug_server_set_fmv_quiet(0);
        g_debug_last_store_pc = 0x80012000;
        fntrace_arm_clear();
        fntrace_clear();
    }
    // cpu is a member and dies with the fixture, so the server must let go of its address first.
    void TearDown() override {
        debug_server_set_cpu(nullptr);
        set_switch("PSX_FNTRACE_ARM", nullptr);
    }
    // A dispatch of pc with ra/sp as given.
    void dispatch(uint32_t pc, uint32_t sp = 0x801FFF00) {
        // By the MIPS calling convention register 29 is the stack pointer and 31 the return
        // address. The hook takes them from the CPU object, so both are set before it is called.
        cpu.gpr[29] = sp;
        cpu.gpr[31] = 0x80011110;
        fntrace_record(&cpu, pc);
    }
    CPUState cpu{};
};

// A debug server listening on loopback for the scope: the fingerprint words follow the stores
// only while one does.
struct ListeningServer {
    // The result of the start is checked through the status query. It uses EXPECT because ASSERT
    // contains a return and cannot be used in a constructor.
    ListeningServer() {
        debug_server_init(loopback_free_port());
        int listening = 0;
        debug_server_get_status(&listening, nullptr, nullptr);
        EXPECT_EQ(listening, 1);
    }
    // Stops the server at the end of the scope, even when an ASSERT leaves the test early, so the
    // next test starts without a listener.
    ~ListeningServer() { debug_server_shutdown(); }
};

}  // namespace

using FnTrace = Traces;

TEST_F(FnTrace, ArmedTargetsMatchTheFull32BitPc) {
    fntrace_arm(0x80012340);
    fntrace_arm(0x80012340);  // a repeat takes no second slot
    EXPECT_EQ(fntrace_arm_count(), 1u);
    // The same physical address in two other segments. Neither may be recorded, since the target
    // is compared as a full 32-bit value.
    dispatch(0x00012340);
    dispatch(0xA0012340);
    EXPECT_EQ(g_fntrace_seq, 0u);
    // A recognisable value in register 4, the first argument, shows that the entry stores the
    // register and not just the PC.
    cpu.gpr[4] = 0xA0A0A0A0;
    dispatch(0x80012340);
    ASSERT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(fntrace_ring_at(0)->pc, 0x80012340u);
    EXPECT_EQ(fntrace_ring_at(0)->a0, 0xA0A0A0A0u);
    // A full list ignores further targets.
    for (uint32_t i = 0; i < 40; ++i) fntrace_arm(0x80020000 + 4 * i);
    EXPECT_EQ(fntrace_arm_count(), 32u);
}

TEST_F(FnTrace, EnvironmentListArmsClearsAndSetsAll) {
    // The list is worked through from left to right. The target and record-all are set first, and
    // the closing 0 then wipes both.
    set_switch("PSX_FNTRACE_ARM", "0x80010000, all; 0");
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 0u);
    dispatch(0x80030000);
    EXPECT_EQ(g_fntrace_seq, 0u) << "0 cleared record-all too";
    // A tab and a semicolon both separate entries, and the word that is no number is skipped.
    // Record-all is kept apart from the list, so the count is 1.
    set_switch("PSX_FNTRACE_ARM", "junk\t0x80010000;-1");
    fntrace_arm_from_env("PSX_FNTRACE_ARM");
    EXPECT_EQ(fntrace_arm_count(), 1u);
    dispatch(0x80030000);
    EXPECT_EQ(g_fntrace_seq, 1u) << "-1 is record-all";
}

TEST_F(FnTrace, NullPageDispatchIsRecordedOnceThenFreezesTheRing) {
    // The value 0xFFFFFFFF is not stored as a target but turns on recording of every dispatch.
    fntrace_arm(0xFFFFFFFFu);
    // This address lies in the first page of RAM, where a call through a null pointer with a small
    // offset ends up. The dispatch itself is still recorded; the one after it finds the ring
    // frozen.
    dispatch(0x80000010);
    dispatch(0x80040000);
    EXPECT_EQ(g_fntrace_seq, 1u);
    EXPECT_EQ(g_insn_log_frozen, 1);
    // The freeze flag is global and the fixture does not reset it, so leaving it set would silence
    // the ring for the tests that follow.
    g_insn_log_frozen = 0;
}

TEST_F(FnTrace, DumpListsNewestFirstOrAWindowOldestFirst) {
    fntrace_arm(0xFFFFFFFFu);
    // Gives the entries 0 to 4 with targets 0x80040000 to 0x80040040, which the sequence numbers
    // and addresses below refer to.
    for (uint32_t i = 0; i < 5; ++i) dispatch(0x80040000 + 0x10 * i);
    json r = reply(R"({"cmd":"fntrace_dump","id":7,"count":2})");
    ASSERT_EQ(r["entries"].size(), 2u);
    EXPECT_EQ(r["entries"][0]["seq"], 4);
    EXPECT_EQ(r["entries"][1]["seq"], 3);
    EXPECT_EQ(r["seq_lo"], 0);
    // The window starts at entry 1 and runs to the end, entries 1 to 4, which makes four. A window
    // is listed in rising order, unlike the plain count above.
    r = reply(R"({"cmd":"fntrace_dump","id":7,"seq_lo":1,"seq_hi":0})");
    ASSERT_EQ(r["entries"].size(), 4u) << "seq_hi 0 means the total";
    EXPECT_EQ(r["entries"][0]["seq"], 1);
    EXPECT_EQ(r["entries"][0]["target"], "0x80040010");
    // The upper target bound is exclusive: 0x80040020 is listed and 0x80040030 is not.
    r = reply(R"({"cmd":"fntrace_dump","id":7,"target_lo":"0x80040020","target_hi":"0x80040030"})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["emitted"], 1);
    // The target 0 clears the list and record-all. Sending 0xFFFFFFFF next turns record-all on
    // again, yet the armed count stays 0 because it takes no slot.
    EXPECT_EQ(debug_request(R"({"cmd":"fntrace_arm","id":2,"target":"0x0"})"), "{\"id\":2,\"ok\":true}\n");
    EXPECT_EQ(reply(R"({"cmd":"fntrace_arm","id":2,"target":"0xFFFFFFFF"})")["armed"], 0);
    EXPECT_EQ(reply(R"({"cmd":"fntrace_arm","id":2})")["error"], "missing target");
}

TEST_F(FnTrace, StackDomainChangesAreRecordedAfterTheFirstPrimes) {
    dispatch(0x80040000, 0x801FFF00);
    // Taken after the first dispatch, because that one may or may not add a record, depending on
    // the sp an earlier test left.
    const uint64_t before = g_spdom_seq;
    dispatch(0x80040004, 0x801FFE00);  // same 64 KiB domain
    EXPECT_EQ(g_spdom_seq, before);
    dispatch(0x80040008, 0x801EFF00);
    ASSERT_EQ(g_spdom_seq, before + 1);
    // The index mask gives a ring of 512 entries. prev_sp is 0x801FFF00, the sp that opened the
    // domain, and not the later 0x801FFE00, which stayed inside it and left no trace.
    EXPECT_EQ(g_spdom_ring[before & 0x1FF].prev_sp, 0x801FFF00u);
    EXPECT_EQ(g_spdom_ring[before & 0x1FF].sp, 0x801EFF00u);
}

namespace {
// The hooks are plain function pointers without a context argument, so a lambda used as one cannot
// capture, and the counters have to be globals.
int g_entry_hooks = 0, g_load_hooks = 0;
}

TEST_F(FnTrace, GameMarkHooksAndRestore) {
    g_entry_hooks = g_load_hooks = 0;
    // The hooks belong to the whole process. They are saved here and put back at the end, or later
    // dispatches would keep calling the counting lambdas.
    void (*saved_entry)(void) = g_fntrace_game_entry_hook;
    void (*saved_load)(void) = g_fntrace_game_load_hook;
    g_fntrace_game_entry_hook = [] { ++g_entry_hooks; };
    g_fntrace_game_load_hook = [] { ++g_load_hooks; };
    fntrace_set_game_range(0);
    dispatch(0x80010000);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "no entry configured";
    fntrace_set_game_range(0x80010000);
    dispatch(0x80010004);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    dispatch(0x00010000);  // the physical entry in another segment marks
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(g_entry_hooks, 1);
    EXPECT_EQ(g_load_hooks, 1);
    // Restoring the "not started" state must run no hook. The load count confirms it at the end: 1
    // from the mark and 1 from the restore with 1 make 2.
    fntrace_restore_game_started(0);  // a state saved before the game
    EXPECT_EQ(fntrace_is_game_started(), 0);
    fntrace_restore_game_started(1);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    EXPECT_EQ(g_entry_hooks, 1) << "a restore runs only the load hook";
    EXPECT_EQ(g_load_hooks, 2);
    g_fntrace_game_entry_hook = saved_entry;
    g_fntrace_game_load_hook = saved_load;
}

namespace {
// What a run of dispatches leaves in the hook's records, newest entries of each ring.
struct HookRecords {
    // The entries are flattened into plain words: three per tail entry (pc, ra, sp), three per
    // domain change (prev_sp, sp, pc) and two per ring entry (pc, a0). The expected sizes below
    // are therefore multiples of 3 and 2.
    std::vector<uint32_t> tail, spdom, entries;
    int frozen, started;
    bool bail_seen; // the hook took in the flattened bail at the dispatch after it
    // Compares member by member, so a difference in one ring, flag or word makes the two runs
    // unequal.
    bool operator==(const HookRecords&) const = default;
};
}  // namespace

// The dispatcher's inlined hook leaves every record the full hook leaves: the first dispatch (which
// reads PSX_FNTRACE_ALL), domain changes of sp while the tail ring wraps, a flattened bail, an armed
// target and record-all, the game's entry, a null-pointer PC that freezes the ring.
TEST_F(FnTrace, TheDispatchersInlinedHookRecordsWhatTheFullHookRecords) {
    // Plays one fixed script through either hook and returns what it left behind. Both runs must
    // start from the same state, so everything that influences the hook is reset first, and
    // counters that keep running are read at the start so that only new entries are collected.
    const auto run = [&](bool inlined) {
        fntrace_arm_clear();
        fntrace_clear();
        // Makes the first dispatch look up the environment switch again, so both runs take that
        // first-time path and not just the first of them.
        fntrace_reset_env_cache();
        fntrace_set_game_range(0); // until the marker waits below, the hook has no reason of its own
        g_insn_log_frozen = 0;
        g_fntrace_spdom_sp = 0; // the first dispatch primes the stack domain
        const uint64_t tail0 = g_disp_tail_seq, spdom0 = g_spdom_seq;
        // Derives ra and a0 from pc, so an entry that mixed the registers of two dispatches would
        // not match.
        const auto at = [&](uint32_t pc, uint32_t sp) {
            cpu.gpr[29] = sp;
            cpu.gpr[31] = pc ^ 0x40;
            cpu.gpr[4] = pc + 1;
            inlined ? fntrace_record_inline(&cpu, pc) : fntrace_record(&cpu, pc);
        };
        at(0x80010000, 0x801FFF00);
        // More than twice the 128 entries of the tail ring, so it wraps. At k = 150 the sp moves
        // from the 0x801F domain to 0x801C, the first of three changes; 0x801E and 0x801D follow
        // further down.
        for (uint32_t k = 0; k < 300; ++k) at(0x80011000 + 4 * k, k < 150 ? 0x801FFE00 : 0x801CFF00);
        at(0x80010010, 0x801EFF00); // another stack domain
        ++g_psx_bail_flattened;
        at(0x80010020, 0x801EFF00);
        // Must be read right after the dispatch that follows the counter's increment; later
        // dispatches could hide a hook that took the bail in too late.
        const bool bail_seen = g_fntrace_bail_seen == g_psx_bail_flattened; // at that dispatch
        fntrace_set_game_range(0x80018000);
        // Of the next three dispatches only the armed 0x80010030 enters the ring; its neighbour
        // and the game's entry are not targets. Record-all then adds 0x80010040 and 0x00000010,
        // and the last dispatch meets a frozen ring. That makes three entries, six words.
        fntrace_arm(0x80010030);
        at(0x80010030, 0x801EFF00);
        at(0x80010034, 0x801EFF00);
        at(0x80018000, 0x801EFF00); // the game's entry
        fntrace_arm(0xFFFFFFFFu);
        at(0x80010040, 0x801DFF00);
        at(0x00000010, 0x801DFF00); // a null-pointer call: recorded, then the ring freezes
        at(0x80010050, 0x801DFF00);
        // Copies the frozen and started flags now, because the clean-up at the end of this lambda
        // resets the state they come from.
        HookRecords r{{}, {}, {}, g_insn_log_frozen, fntrace_is_game_started(), bail_seen};
        // Starts at the oldest entry still in the ring. Everything before the newest 128 has been
        // overwritten, and nothing from before this run may be included.
        for (uint64_t q = std::max(tail0, g_disp_tail_seq - 128); q < g_disp_tail_seq; ++q)
            r.tail.insert(r.tail.end(), {g_disp_tail[q & 0x7F].pc, g_disp_tail[q & 0x7F].ra, g_disp_tail[q & 0x7F].sp});
        for (uint64_t q = spdom0; q < g_spdom_seq; ++q)
            r.spdom.insert(r.spdom.end(), {g_spdom_ring[q & 0x1FF].prev_sp, g_spdom_ring[q & 0x1FF].sp, g_spdom_ring[q & 0x1FF].pc});
        // Can start at 0 because fntrace_clear set the sequence back at the beginning of the run.
        for (uint64_t q = 0; q < g_fntrace_seq; ++q) r.entries.insert(r.entries.end(), {fntrace_ring_at(q)->pc, fntrace_ring_at(q)->a0});
        g_insn_log_frozen = 0;
        fntrace_set_game_range(0);
        fntrace_arm_clear();
        return r;
    };
    // The full hook is held to fixed numbers first. Otherwise two runs that both recorded nothing
    // would count as equal.
    const HookRecords full = run(false);
    EXPECT_EQ(full.entries.size(), 6u) << "the armed target, then record-all up to the frozen ring";
    EXPECT_EQ(full.spdom.size(), 9u) << "three domain changes";
    EXPECT_EQ(full.tail.size(), 3u * 128) << "the tail ring wrapped";
    EXPECT_EQ(full.started, 1);
    EXPECT_TRUE(full.bail_seen);
    const HookRecords inlined = run(true);
    EXPECT_TRUE(inlined == full);
}

namespace {
// The translation hook's call count, from its debug answer.
uint64_t xlate_calls() {
    char buf[2048];
    text_xlate_debug_json("stats", buf, sizeof buf);
    return json::parse(buf)["calls"].get<uint64_t>();
}
}  // namespace

TEST_F(FnTrace, TranslationHookRunsOnlyWhileCaptureOrTablesAreArmed) {
    TempDir tables("fntrace-xlate"), none("fntrace-xlate-none");
    // The source bytes 41 42 43 are the characters ABC, the text placed in RAM below.
    tables.write("translations/t.toml", "[[entry]]\nsrc_hex = \"414243\"\nen = \"Hi!\"\n");
    // Copies four bytes so that the terminating zero comes along. Offset 0x10000 is guest address
    // 0x80010000, the value given to register 4.
    std::memcpy(g_psx_ram + 0x10000, "ABC", 4);
    // Loads the tables of one directory with capture on or off. The capture switch is set just for
    // the call and removed afterwards, and the messages of the loader are captured to keep them
    // out of the test output.
    const auto init = [](const TempDir& dir, const char* capture) {
        set_switch("PSX_XLATE_CAPTURE", capture);
        testing::internal::CaptureStderr();
        text_xlate_init(dir.path().c_str(), "en");
        testing::internal::GetCapturedStderr();
        set_switch("PSX_XLATE_CAPTURE", nullptr);
    };
    init(none, "0");
    // The call count runs on for the process, so the checks compare with this starting value and
    // not with 0.
    const uint64_t idle = xlate_calls();
    cpu.gpr[4] = 0x80010000;
    dispatch(0x80030000);
    EXPECT_EQ(xlate_calls(), idle) << "nothing armed";
    EXPECT_EQ(cpu.gpr[4], 0x80010000u);

    init(tables, "0");  // tables loaded while the game runs
    dispatch(0x80030000);
    EXPECT_EQ(xlate_calls(), idle + 1);
    EXPECT_NE(cpu.gpr[4], 0x80010000u) << "the known text was redirected";

    init(none, "1");  // capture alone
    // The dispatch before redirected register 4 to the translated text, so it has to point at the
    // original again.
    cpu.gpr[4] = 0x80010000;
    dispatch(0x80030000);
    EXPECT_EQ(xlate_calls(), idle + 2);

    // Turns the hook off once more, which also keeps later suites from having their registers
    // redirected.
    init(none, "0");
    dispatch(0x80030000);
    EXPECT_EQ(xlate_calls(), idle + 2) << "disarmed again";
}

using WriteTrace = Traces;

TEST_F(WriteTrace, InterestMapCoversRamToScratchpadRangesAndDropsEqualTransitions) {
    // The range runs from the last pages of the RAM window up into the scratchpad, and the segment
    // bits of its lower bound are masked in the reply.
    EXPECT_EQ(reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x807FE800","hi":"0x1F800010"})")["lo"], "0x007FE800");
    // Interest is kept per page and so is coarser than the range. Page 0x7FE000 carries the bit
    // although the range begins at 0x7FE800, and 0x1F800200 carries it although the range ends at
    // 0x1F800010. The page below the range stays without it.
    EXPECT_EQ(debug_server_write_interest_of(0x7FE000) & 4, 4);
    EXPECT_EQ(debug_server_write_interest_of(0x7FF000) & 4, 4);
    EXPECT_EQ(debug_server_write_interest_of(0x1F800200) & 4, 4);
    EXPECT_EQ(debug_server_write_interest_of(0x7FD000) & 4, 0);
    // Re-arming an empty range empties the table but echoes the bounds.
    json r = reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x1000","hi":"0x1000"})");
    EXPECT_EQ(r["hi"], "0x00001000");
    EXPECT_EQ(reply(R"({"cmd":"wtrace_ranges","id":1})")["count"], 0);

    // The built-in boot/transition range: an unchanged word is booted but not a transition.
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x97420","hi":"0x97430"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    // Brings the word to a known 0x11. Whether this counts as a transition depends on what was
    // there before, so both totals are read after it.
    psx_write_word(0x80097420, 0x11);
    const uint64_t trans = reply(R"({"cmd":"wtrace_trans_stats","id":1})")["total"];
    const uint64_t boot = reply(R"({"cmd":"wtrace_boot_stats","id":1})")["total"];
    psx_write_word(0x80097420, 0x11);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_trans_stats","id":1})")["total"], trans);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_boot_stats","id":1})")["total"], boot + 1);
    r = reply(R"({"cmd":"wtrace_dump","id":1,"newest":1,"count":1})");
    ASSERT_EQ(r["entries"].size(), 1u);
    // The ordinary write trace keeps a store that changes nothing, with equal old and new values.
    EXPECT_EQ(r["entries"][0]["old"], r["entries"][0]["new"]);
    EXPECT_EQ(r["entries"][0]["dma_ch"], -1);
}

TEST_F(WriteTrace, ArmMasksAndDeleteMovesLaterSlotsDown) {
    // Slot numbers are checked below, so the table must start empty.
    reply(R"({"cmd":"wtrace_disarm_all","id":1})");
    json r = reply(R"({"cmd":"wtrace_arm","id":3,"lo":"0x80010000","hi":"0x80010010"})");
    EXPECT_EQ(r["slot"], 0);
    EXPECT_EQ(r["lo"], "0x00010000");
    EXPECT_EQ(r["hi"], "0x00010010");
    reply(R"({"cmd":"wtrace_add","id":3,"lo":"0x20000","hi":"0x20004"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    // A two-byte store inside the range counts once. The word right at 0x80010010 does not, since
    // the upper bound is exclusive, and the total is 1.
    psx_write_half(0x8001000E, 0xBEEF);
    psx_write_word(0x80010010, 1);  // just past the range
    EXPECT_EQ(reply(R"({"cmd":"wtrace_stats","id":1})")["total"], 1);
    // Removing slot 0 moves the range at 0x20000 down into it. Slot 1 is then past the end, which
    // is why deleting it fails.
    EXPECT_EQ(debug_request(R"({"cmd":"wtrace_del","id":4,"slot":0})"), "{\"id\":4,\"ok\":true}\n");
    r = reply(R"({"cmd":"wtrace_ranges","id":1})");
    EXPECT_EQ(r["ranges"][0]["lo"], "0x00020000");
    EXPECT_EQ(reply(R"({"cmd":"wtrace_del","id":4,"slot":1})")["error"], "invalid slot");
    // One range is left, so 63 more fill the 64 slots; a further one is answered with ok false. A
    // later wtrace_range replaces the whole table, so the full one does not get in the way.
    for (int i = 1; i < 64; ++i) reply(R"({"cmd":"wtrace_arm","id":3,"lo":"0x30000","hi":"0x30004"})");
    EXPECT_EQ(reply(R"({"cmd":"wtrace_ranges","id":1})")["count"], 64) << "the whole table is listed";
    EXPECT_EQ(reply(R"({"cmd":"wtrace_arm","id":3,"lo":"0x30000","hi":"0x30004"})")["ok"], false);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_arm","id":3,"lo":"0x30000"})")["error"], "missing hi");
}

TEST_F(WriteTrace, RingWrapsAfter262144StoresAndDumpsFilter) {
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x40000","hi":"0x40004"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    // Exactly the capacity: the entries 0 to 262143 fit and the oldest is still 0. The single
    // store after it overwrites entry 0, and the oldest becomes 1.
    for (uint32_t i = 0; i < 262144; ++i) psx_write_word(0x80040000, i);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_stats","id":1})")["oldest_seq"], 0);
    g_debug_last_store_pc = 0;  // a store with no recorded PC
    psx_write_word(0x80040000, 0xFFFF0000);
    json r = reply(R"({"cmd":"wtrace_stats","id":1})");
    EXPECT_EQ(r["oldest_seq"], 1);
    EXPECT_EQ(r["capacity"], 262144);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_dump","id":1,"count":1})")["entries"][0]["seq"], 1) << "oldest first";
    r = reply(R"({"cmd":"wtrace_dump","id":1,"newest":1,"count":1})");
    EXPECT_EQ(r["entries"][0]["seq"], 262144);
    EXPECT_EQ(r["entries"][0]["new"], "0xFFFF0000");
    // Only an upper bound is given, and 0 is below it, yet an entry without a PC does not match.
    // The newest match is therefore the last store of the loop.
    r = reply(R"({"cmd":"wtrace_dump","id":1,"newest":1,"count":1,"pc_hi":"0x80100000"})");
    EXPECT_EQ(r["entries"][0]["seq"], 262143) << "the PC filter leaves out pc 0";
    EXPECT_EQ(r["entries"][0]["pc"], "0x80012000");
}

TEST_F(WriteTrace, DmaStoresCarryTheInitiatorAndChannel) {
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x50000","hi":"0x50004"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    // Puts the DMA state in place by hand, as it would be during a transfer on channel 2, calls
    // the hook and takes the state back. The entry must name the PC that started the transfer and
    // not the fixture's last store PC.
    ++g_dma_exec_depth;
    g_dma_cur_ch = 2;
    g_dma_initiator_pc = 0x80033330;
    debug_server_trace_write_check(0x50000, 0, 7, 4);
    --g_dma_exec_depth;
    g_dma_cur_ch = -1;
    const json e = reply(R"({"cmd":"wtrace_dump","id":1})")["entries"][0];
    EXPECT_EQ(e["pc"], "0x80033330");
    EXPECT_EQ(e["dma_ch"], 2);
}

TEST_F(WriteTrace, FmvQuietOnlyCountsAndSilencesEveryTrace) {
    // The fingerprint words move only while a server listens, and without one the quiet counter
    // checked here would stand still.
    const ListeningServer server;
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x50000","hi":"0x50004"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    const uint64_t all = reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    // The fingerprint is not reset in this test, so its counters are compared with their values
    // from before.
    const uint64_t qc = s_fp.qc, wc = s_fp.wc;
    ASSERT_EQ(debug_server_set_fmv_quiet(1), 1);
    // One store for each way in: RAM through the hook, scratchpad, MMIO, and RAM through the
    // inline path below. That is why the quiet counter rises by 4 while the normal one stays.
    debug_server_trace_write_check(0x50000, 0, 7, 4);
    debug_server_trace_write_check(0x1F800004, 0, 7, 4);
    debug_server_trace_mmio_write(0x1F801810, 5, 4);
    ASSERT_TRUE(psx_ram_store_plain<uint32_t>(0x80050000, 9u)) << "the inline path stays open";
    debug_server_set_fmv_quiet(0);
    EXPECT_EQ(s_fp.qc, qc + 4);
    EXPECT_EQ(s_fp.wc, wc);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_stats","id":1})")["total"], 0);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"], all);
}

// The inline RAM store skips the ordinary bus function, so this checks that one such store still
// reaches the fingerprint, the all-store ring and the write trace.
TEST_F(WriteTrace, InlineRamStoresReachTheHook) {
    const ListeningServer server;
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x50000","hi":"0x50008"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    const uint64_t all = reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    const uint64_t wc = s_fp.wc;
    ASSERT_TRUE(psx_ram_store_plain<uint32_t>(0x80050004, 0x1234u)) << "the inline path stays open";
    EXPECT_EQ(s_fp.wc, wc + 1);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"], all + 1);
    const json e = reply(R"({"cmd":"wtrace_dump","id":1})")["entries"][0];
    EXPECT_EQ(e["addr"], "0x00050004");
    EXPECT_EQ(e["new"], "0x00001234");
}

// Only the server's commands read the fingerprint. Without a listening server, stores by every
// path leave its words at their start values while the all-store ring, which the freeze dump
// reads, still takes each one; with a server the words move by the fingerprint's own rules.
TEST_F(WriteTrace, TheFingerprintFollowsTheStoresWhileTheServerListens) {
    constexpr uint32_t kPc = 0x80012340;
    // Fixes the order of the words for the comparisons below: the RAM words wr, pc, wc and ws,
    // then the MMIO pair, the scratchpad pair and the quiet counter.
    const auto words = [](const DebugFingerprint& f) {
        return std::vector<uint64_t>{f.wr, f.pc, f.wc, f.ws, f.mmio, f.mc, f.sp, f.sc, f.qc};
    };
    // Resets the fingerprint and makes the same stores on each call: two to RAM by different
    // paths, one to the scratchpad, one to MMIO and one while quiet. Called once without and once
    // with a server, it leaves the server as the only difference.
    const auto stores = [&] {
        debug_fingerprint_reset();
        g_debug_last_store_pc = kPc;
        debug_server_trace_write_check(0x50000, 0, 7, 4);
        EXPECT_TRUE(psx_ram_store_plain<uint32_t>(0x80050008, 9u)) << "the inline path stays open";
        debug_server_trace_write_check(0x1F800004, 0, 5, 4);
        debug_server_trace_mmio_write(0x1F801810, 6, 4);
        debug_server_set_fmv_quiet(1);
        debug_server_trace_write_check(0x50000, 7, 8, 4);
        debug_server_set_fmv_quiet(0);
        return words(s_fp);
    };
    constexpr uint64_t S = 0x14650FB0739D0383ull, P = kDebugFnvPrime;
    // Of the five stores the two to RAM and the one to the scratchpad enter the all-store ring;
    // the MMIO store and the quiet one do not. Hence the total rises by 3.
    const uint64_t all = reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"];
    // Without a server the four hashed words stay at the start value S, and the sum and the
    // counters stay at 0.
    EXPECT_EQ(stores(), (std::vector<uint64_t>{S, S, 0, 0, S, 0, S, 0, 0}));
    EXPECT_EQ(reply(R"({"cmd":"wtrace_all_stats","id":1})")["total"], all + 3) << "the all-store ring is always kept";
    const ListeningServer server;
    // Each step XORs one number into the word and multiplies by the prime, so order matters. The
    // RAM word takes address then value for each store: 0x50000, 7, 0x50008, 9.
    const uint64_t wr = ((((S ^ 0x50000) * P ^ 7) * P ^ 0x50008) * P ^ 9) * P;
    // Each RAM store contributes a mixed number built from its address in the upper 32 bits and
    // its value in the lower, so 0x50000 and 7 give 0x5000000000007. The contributions are added,
    // which makes the result independent of the order.
    const uint64_t ws = debug_splitmix64(0x5000000000007ull) + debug_splitmix64(0x5000800000009ull);
    // The PC goes into its own word once for each RAM store, here the same PC twice.
    const uint64_t pc = ((S ^ kPc) * P ^ kPc) * P;
    // The MMIO and scratchpad words have no separate PC word, so address, value and PC are all
    // mixed into one.
    const auto mixed = [&](uint32_t addr, uint32_t value) { return (((S ^ addr) * P ^ value) * P ^ kPc) * P; };
    EXPECT_EQ(stores(), (std::vector<uint64_t>{wr, pc, 2, ws, mixed(0x1F801810, 6), 1, mixed(0x1F800004, 5), 1, 1}));
    debug_fingerprint_reset();
}

// A run of word stores (a function's register saves, one word twice here) shows the store hook
// each word as the stores one by one do: in program order, each with its own PC. The all-store
// ring (its slots byte for byte), the fingerprint and the write trace are then those of the stores
// one by one, whether the ring alone takes the words (no server, the page of no interest), the
// fingerprint is kept too, or the page is in a write-trace range.
TEST_F(WriteTrace, AStoreRunShowsTheHookEachWordAsItsOwnStore) {
    cpu.write_word = psx_write_word;
    cpu.write_half = psx_write_half;
    cpu.write_byte = psx_write_byte;
    cpu.gpr[31] = 0x80011234;
    // The PC of the last of four stores. The instructions are 4 bytes apart, so the first one is
    // at 0x80030DC0 - 12 = 0x80030DB4.
    constexpr uint32_t kLo = 0x80061000, kLastPc = 0x80030DC0;
    // Offset 4 is stored twice. The later value must win in memory, 0x33 over 0x11, while the ring
    // has to show both stores.
    constexpr uint16_t kAt[4] = {4, 0, 4, 8};
    const uint32_t x[4] = {0x11, 0x22, 0x33, 0x44};
    using Entry = std::tuple<uint64_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, uint32_t>;
    // Everything a store leaves behind, gathered in one place so that the two ways of storing can
    // be compared piece by piece.
    struct Seen {
        std::vector<uint64_t> fp;
        std::vector<Entry> ring;  // the newest four entries, oldest first
        json traced;
        std::vector<uint32_t> ram;  // the four words at kLo afterwards
        std::vector<uint8_t> ring_bytes;  // the same four slots whole, padding included
    };
    // Makes the four stores either as one run or singly. Memory is zeroed and the rings and the
    // fingerprint are reset first, so old values and sequence numbers are the same both times.
    const auto record = [&](bool as_run) {
        std::memset(g_psx_ram + 0x61000, 0, 16);
        debug_fingerprint_reset();
        reply(R"({"cmd":"wtrace_all_reset","id":1})");
        reply(R"({"cmd":"wtrace_reset","id":1})");
        PsxGenView view;
        if (as_run) {
            // The offsets are template arguments and must match kAt. The extra parentheses keep
            // their commas from being taken as separators between macro arguments.
            EXPECT_TRUE((psx_native_store_run_gen<4, 0, 4, 8>(&cpu, view, kLo, x, kLastPc))) << "the run is made in place";
        } else {
            for (uint32_t k = 0; k < 4; ++k) {
                // Singly made stores need their PC set before each one. The run is given just the
                // last PC and has to work out the others itself.
                g_debug_last_store_pc = kLastPc - 12 + 4 * k;
                psx_native_store_word_gen(&cpu, view, kLo + kAt[k], x[k]);
            }
        }
        Seen s{{s_fp.wr, s_fp.pc, s_fp.wc, s_fp.ws}, {}, reply(R"({"cmd":"wtrace_dump","id":1,"count":8})")["entries"], {}, {}};
        s.ram.resize(4);
        std::memcpy(s.ram.data(), g_psx_ram + 0x61000, 16);
        // visit counts from the newest entry, so going down from 3 to 0 collects the last four
        // oldest first.
        for (uint32_t i = 4; i-- > 0;) {
            const DebugAllStoreEntry& e = g_debug_all_stores.visit(i, true);
            s.ring.emplace_back(e.seq, e.addr, e.nw, e.pc, e.ra, e.frame, e.w);
            const auto* b = reinterpret_cast<const uint8_t*>(&e);
            s.ring_bytes.insert(s.ring_bytes.end(), b, b + sizeof e);
        }
        return s;
    };
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0","hi":"0"})");  // no write-trace range
    enum Mode { kRingOnly, kFingerprint, kTraced };
    for (const Mode mode : {kRingOnly, kFingerprint, kTraced}) {
        SCOPED_TRACE(mode);
        // Holds the server for one pass at most. It is shut down at the end of the fingerprint
        // pass, so the traced pass runs without one again.
        std::optional<ListeningServer> server;
        if (mode == kFingerprint) server.emplace();
        if (mode == kTraced) reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x61000","hi":"0x61010"})");
        const Seen one_by_one = record(false), run = record(true);
        // Read after both recordings; the frame number does not advance here, so it is the one the
        // entries carry.
        const uint32_t f = uint32_t(s_frame_count);
        EXPECT_EQ(one_by_one.ring, (std::vector<Entry>{{0, 0x61004, 0x11, 0x80030DB4, 0x80011234, f, 4},
                                                       {1, 0x61000, 0x22, 0x80030DB8, 0x80011234, f, 4},
                                                       {2, 0x61004, 0x33, 0x80030DBC, 0x80011234, f, 4},
                                                       {3, 0x61008, 0x44, 0x80030DC0, 0x80011234, f, 4}}));
        EXPECT_EQ(run.ring, one_by_one.ring);
        EXPECT_EQ(run.ring_bytes, one_by_one.ring_bytes) << "the run's slots hold the same bytes";
        EXPECT_EQ(one_by_one.ram, (std::vector<uint32_t>{0x22, 0x33, 0x44, 0}));
        EXPECT_EQ(run.ram, one_by_one.ram) << "the run writes its words too";
        EXPECT_EQ(run.fp, one_by_one.fp);
        // Index 2 is the count of RAM stores, four with a server and 0 without.
        EXPECT_EQ(run.fp[2], mode == kFingerprint ? 4u : 0u) << "the fingerprint only with the server";
        EXPECT_EQ(run.traced, one_by_one.traced);
        EXPECT_EQ(run.traced.size(), mode == kTraced ? 4u : 0u);
        EXPECT_EQ(g_debug_last_store_pc, kLastPc);
        // Takes the range away, so that the next pass does not trace by accident.
        reply(R"({"cmd":"wtrace_range","id":1,"lo":"0","hi":"0"})");
    }
}

// A run's all-store entries, written at once, hold every byte its stores one by one write, for
// runs of 1 to 64 words (the longest the recompiler emits) and across the ring's end, and
// "wtrace_all_dump" lists them alike.
TEST_F(WriteTrace, AStoreRunsRingEntriesAreItsStoresOneByOneAcrossTheRingsEnd) {
    auto& r = g_debug_all_stores;
    // Thirty slots remain before the end of the ring. A run of 30 words ends exactly there with
    // the head back at 0, and 64 words leave the head at 34.
    constexpr uint32_t N = r.kCapacity, kStart = N - 30;  // runs of more than 30 words wrap
    constexpr uint32_t kOff = 0x61000, kLastPc = 0x80030DC0;
    cpu.gpr[31] = 0x80011234;
    const uint64_t frame = s_frame_count;
    // Stands in for the real frame count, which is put back at the end of the test because other
    // tests read it.
    s_frame_count = 0x12345;  // a frame lane of its own
    uint16_t at[64];
    uint32_t x[64];
    for (uint32_t k = 0; k < 64; ++k) {
        // Since 7 and 64 have no common factor, k * 7 % 64 meets each of the 64 words once but out
        // of order: 0, 7, 14 and so on. The run must therefore take its addresses from the table
        // and cannot count them up.
        at[k] = uint16_t(4 * (k * 7 % 64));
        x[k] = 0xA0000000u + k * 0x01010101u;
    }
    const auto record = [&](uint32_t n, bool as_run) {
        // The ring as a long session leaves it: full, the head 30 slots before the end, the slots
        // about to be written zero as the zero-filled ring holds them.
        for (uint32_t k = 0; k < n; ++k) std::memset(&r.slots[(kStart + k) % N], 0, sizeof(DebugAllStoreEntry));
        r.head = kStart;
        // Keeps sequence and head consistent: after one full round the sequence is N plus the
        // head, so it still gives the slot when taken modulo N.
        r.seq = uint64_t(N) + kStart;
        if (as_run) {
            debug_all_stores_append_words(kOff, at, x, n, kLastPc);
        } else {
            // Counts the PC back from the last word. With n = 3 the stores are at 0x80030DB8,
            // 0x80030DBC and 0x80030DC0, the PCs the run has to derive from kLastPc.
            for (uint32_t k = 0; k < n; ++k)
                debug_all_stores_append(kOff + at[k], x[k], kLastPc - 4 * (n - 1 - k), uint32_t(s_frame_count), 4);
        }
        // Compares whole slots, including bytes that belong to no field, so a run that left
        // something else in them would be noticed.
        std::vector<uint8_t> bytes;
        for (uint32_t k = 0; k < n; ++k) {
            const auto* b = reinterpret_cast<const uint8_t*>(&r.slots[(kStart + k) % N]);
            bytes.insert(bytes.end(), b, b + sizeof(DebugAllStoreEntry));
        }
        const json dump = reply(R"({"cmd":"wtrace_all_dump","id":1,"newest":1,"count":)" + std::to_string(n) + "}");
        return std::pair{bytes, dump["entries"]};
    };
    for (uint32_t n = 1; n <= 64; ++n) {
        SCOPED_TRACE(n);
        const auto one_by_one = record(n, false), run = record(n, true);
        EXPECT_EQ(run.first, one_by_one.first) << "the run's slots hold the same bytes";
        EXPECT_EQ(run.second, one_by_one.second);
        EXPECT_EQ(run.second.size(), n);
        if (!run.second.empty()) {
            EXPECT_EQ(run.second[0]["pc"], "0x80030DC0") << "the newest entry is the last word's";
        }
        EXPECT_EQ(r.head, (kStart + n) % N);
        EXPECT_EQ(r.seq, uint64_t(N) + kStart + n);
    }
    s_frame_count = frame;
    // The head and sequence were set by hand, so the ring is reset before another test counts with
    // it.
    reply(R"({"cmd":"wtrace_all_reset","id":1})");
}

// With the cache isolated (and cache_ctrl routing the bytes to the scratchpad), a guest store to a
// RAM address lands in the scratchpad: the hook sees the scratchpad's physical address, so the
// scratchpad words of the fingerprint move and the RAM ones do not.
TEST_F(WriteTrace, IsolatedCacheStoresReachTheHookAsScratchpadStores) {
    const ListeningServer server;
    // Both the status register pointer and cache_ctrl are global. sr is a local variable, so the
    // pointer must not keep its address beyond this test.
    uint32_t* const sr_before = g_psx_memory_sr_ptr;
    const uint32_t ctrl_before = cache_ctrl;
    uint32_t sr = 1u << 16;  // isolate cache
    memory_set_sr_ptr(&sr);
    cache_ctrl = 0x80;
    const uint64_t sc = s_fp.sc, wc = s_fp.wc;
    // The scratchpad holds 1 KiB, so the low ten bits of the address select the place: 0x1234 &
    // 0x3FF = 0x234, which is physical 0x1F800234.
    psx_write_word(0x80001234, 0xABCD0001);
    // Put back before the checks, so that what follows runs with the normal memory routing.
    memory_set_sr_ptr(sr_before);
    cache_ctrl = ctrl_before;
    EXPECT_EQ(s_fp.sc, sc + 1);
    EXPECT_EQ(s_fp.wc, wc);
    const json e = reply(R"({"cmd":"wtrace_all_dump","id":1,"newest":1,"count":1})")["entries"][0];
    EXPECT_EQ(e["addr"], "0x1F800234");
    EXPECT_EQ(e["new"], "0xABCD0001");
}

TEST_F(WriteTrace, WatchEventsFollowTheNextReply) {
    // Gives the byte the known value 1 and lets the watch check run, so that the event later shows
    // 0x01 as the old value.
    psx_write_byte(0x80060000, 1);
    debug_server_check_watchpoints();
    debug_request(R"({"cmd":"frame","id":1})");  // drains anything queued earlier
    EXPECT_EQ(reply(R"({"cmd":"watch","id":1,"addr":"0x80060000"})")["slot"], 0);
    // Watching the same address twice takes a second slot, and so a single change brings two
    // events.
    EXPECT_EQ(reply(R"({"cmd":"watch","id":1,"addr":"0x80060000"})")["slot"], 1);
    psx_write_byte(0x80060000, 9);
    debug_server_check_watchpoints();
    debug_server_check_watchpoints();  // no second change: no second pair of events
    // The events wait until a request is answered and come after its reply. The result is three
    // lines: the reply first, then one event for each of the two slots.
    const std::string r = debug_request(R"({"cmd":"frame","id":5})");
    const size_t first = r.find('\n');
    EXPECT_EQ(r.substr(0, r.find(',')), "{\"id\":5");
    // Cuts out the second line, the text between the first and the second line feed.
    const json ev = json::parse(r.substr(first + 1, r.find('\n', first + 1) - first - 1));
    EXPECT_EQ(ev["event"], "watchpoint");
    EXPECT_EQ(ev["old"], "0x01");
    EXPECT_EQ(ev["new"], "0x09");
    EXPECT_EQ(std::count(r.begin(), r.end(), '\n'), 3) << r;
    EXPECT_EQ(debug_request(R"({"cmd":"frame","id":6})").find("event"), std::string::npos) << "sent once";
    // One unwatch frees one slot. Two are needed for the two watches on this address, and the
    // third finds none.
    EXPECT_EQ(debug_request(R"({"cmd":"unwatch","id":1,"addr":"0x80060000"})"), "{\"id\":1,\"ok\":true}\n");
    debug_request(R"({"cmd":"unwatch","id":1,"addr":"0x80060000"})");
    EXPECT_EQ(reply(R"({"cmd":"unwatch","id":1,"addr":"0x80060000"})")["error"], "watchpoint not found");
}

using MmioTrace = Traces;

TEST_F(MmioTrace, ReadsAreRecordedWhenTheirBytesOverlapARange) {
    // A read counts by the bytes it covers, not by its start address. Two bytes from 0x1F80106F
    // reach into the range at 0x1F801070 and are recorded; one byte from there is not. The address
    // 0x1F801803 is the last of its range and 0x1F801804 is outside.
    struct Case {
        uint32_t addr, width;
        bool recorded;
    } cases[] = {
        {0x1F801070, 4, true}, {0x1F801803, 1, true}, {0x1F801804, 1, false},
        {0x1F80106F, 2, true}, {0x1F80106F, 1, false},
    };
    for (const Case& c : cases) {
        reply(R"({"cmd":"rtrace_clear","id":1})");
        debug_server_trace_mmio_read(c.addr, 0x55, c.width);
        EXPECT_EQ(reply(R"({"cmd":"rtrace_stats","id":1})")["total"], c.recorded ? 1 : 0) << std::hex << c.addr << " w" << c.width;
    }
    // The ring is empty at this point, because the last row of the table was cleared and then not
    // recorded. The dump filter must pick one of these two reads, and it accepts the address
    // without 0x.
    debug_server_trace_mmio_read(0x1F801070, 1, 4);
    debug_server_trace_mmio_read(0x1F801074, 2, 4);
    const json r = reply(R"({"cmd":"rtrace_dump","id":1,"addr":"1F801074"})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["val"], "0x00000002");
}

TEST_F(MmioTrace, WritesGoToTheWriteRingAndGp1Writes) {
    reply(R"({"cmd":"mmio_clear","id":1})");
    // Register 12 of coprocessor 0 is the status register. The value is taken from the CPU given
    // to the server and kept with each MMIO write.
    cpu.cop0[12] = 0x40000401;
    psx_write_word(0x1F801814, 0x08000001);  // GP1 through the bus
    // Calls the hook directly with a width of 2, which the second entry must show.
    debug_server_trace_mmio_write(0x1F801100, 3, 2);
    const json r = reply(R"({"cmd":"mmio_dump","id":1})");
    ASSERT_EQ(r["total"], 2);
    EXPECT_EQ(r["entries"][0]["addr"], "0x1F801814");
    EXPECT_EQ(r["entries"][0]["sr"], "0x40000401");
    EXPECT_EQ(r["entries"][1]["w"], 2);
    EXPECT_EQ(reply(R"({"cmd":"rtrace_arm","id":1})")["error"], "missing lo");
}

// Without a listening server the read ring cannot be read by anyone, and the bus's read path tests
// one flag before the hook: a poll of I_STAT (in a default read range) records nothing. The access
// record armed for the frame, or a listening server, turns the hook on for the reads it records.
using TraceHooksOff = Traces;

TEST_F(TraceHooksOff, AnIoReadReachesTheReadHookOnlyWhileItHasSomethingToRecord) {
    reply(R"({"cmd":"rtrace_clear","id":1})");
    ASSERT_EQ(reply(R"({"cmd":"rtrace_stats","id":1})")["ranges"], 2) << "the default ranges are in place";
    EXPECT_EQ(g_debug_mmio_read_hook_on, 0);
    for (int i = 0; i < 3; ++i) (void)psx_read_word(0x1F801070);
    EXPECT_EQ(reply(R"({"cmd":"rtrace_stats","id":1})")["total"], 0) << "no listening server: no read recorded";

    // Arms the access record for the current frame number; a different number would not match the
    // read below.
    debug_access_record_arm(int64_t(s_frame_count));
    EXPECT_EQ(g_debug_mmio_read_hook_on, 1);
    (void)psx_read_word(0x1F801070);
    // The total is 1 although the same register was polled three times before, so nothing from
    // before the arming has been kept.
    EXPECT_EQ(reply(R"({"cmd":"record_frame_dump","id":1})")["total"], 1);
    // The value -1 disarms the record. With no server listening either, the flag goes back to 0
    // and the bus skips the hook.
    debug_access_record_arm(-1);
    EXPECT_EQ(g_debug_mmio_read_hook_on, 0);
}

TEST_F(TraceHooksOff, AListeningServerRecordsTheReadsOfItsRanges) {
    reply(R"({"cmd":"rtrace_clear","id":1})");
    // Started by hand and not with ListeningServer, because the test needs to shut the server down
    // in the middle and then read once more.
    debug_server_init(loopback_free_port());
    int listening = 0;
    debug_server_get_status(&listening, nullptr, nullptr);
    ASSERT_EQ(listening, 1);
    EXPECT_EQ(g_debug_mmio_read_hook_on, 1);
    (void)psx_read_word(0x1F801070);
    (void)psx_read_word(0x1F801074);
    (void)psx_read_word(0x1F801100);  // outside the ranges
    debug_server_set_fmv_quiet(1);
    EXPECT_EQ(g_debug_mmio_read_hook_on, 0) << "FMV quiet records nothing";
    (void)psx_read_word(0x1F801070);
    debug_server_set_fmv_quiet(0);
    debug_server_shutdown();
    EXPECT_EQ(g_debug_mmio_read_hook_on, 0);
    (void)psx_read_word(0x1F801070);
    // Six words were not all recorded alike: the reads of 0x1F801070 and 0x1F801074 count, while
    // the one outside the ranges, the one during FMV quiet and the one after the shutdown do not.
    EXPECT_EQ(reply(R"({"cmd":"rtrace_stats","id":1})")["total"], 2);
}

TEST(MmioTraceRanges, ParserTable) {
    // A result of 0 or more is the number of ranges, -1 means bad text and -2 means more ranges
    // than the capacity. A trailing semicolon, an empty range such as 0x10,0x10 and a negative
    // bound are bad text, whereas blank text is simply no ranges.
    struct Case {
        const char* text;
        int capacity, result;
    } cases[] = {
        {"0x1000,0x2000; 0x3000 , 0x3004", 4, 2}, {"0x1000,0x2000; 0x3000 , 0x3004;", 4, -1},
        {"0x1000,0x2000; 0x3000 , 0x3004", 1, -2}, {"  ", 4, 0}, {"", 4, 0}, {"0x10,0x10", 4, -1},
        {"-1,5", 4, -1}, {"1 2", 4, -1}, {"010,0x20", 4, 1}, {"0x1000,", 4, -1},
    };
    for (const Case& c : cases) {
        WriteTraceRange out[4] = {};
        EXPECT_EQ(psx_debug_parse_trace_ranges(c.text, out, c.capacity), c.result) << c.text;
    }
    WriteTraceRange out[2];
    // A leading zero makes the number octal, so 010 is 8. The upper bound loses its segment:
    // 0xA0000020 becomes 0x20.
    ASSERT_EQ(psx_debug_parse_trace_ranges("010,0xA0000020", out, 2), 1);
    EXPECT_EQ(out[0].lo, 8u);
    EXPECT_EQ(out[0].hi, 0x20u) << "masked to 29 bits";
    EXPECT_EQ(psx_debug_parse_trace_ranges(nullptr, out, 2), -1);
}

using BootTrace = Traces;

TEST_F(BootTrace, FillsOnceThenOnlyCounts) {
    reply(R"({"cmd":"wtrace_boot_reset","id":1})");
    // One store more than the trace can hold. In contrast to the write ring it keeps the oldest
    // entries, so store 262144 is counted but the last one kept is 262143.
    for (uint32_t i = 0; i < 262145; ++i) debug_server_trace_write_check(0x97428, i, i + 1, 4);
    const json r = reply(R"({"cmd":"wtrace_boot_stats","id":1})");
    EXPECT_EQ(r["total"], 262145);
    EXPECT_EQ(r["stored"], 262144);
    EXPECT_EQ(r["newest_seq"], 262144);
    EXPECT_EQ(r["full"], true);
    EXPECT_EQ(reply(R"({"cmd":"wtrace_boot_dump","id":1,"newest":1,"count":1})")["entries"][0]["seq"], 262143);
}

TEST_F(BootTrace, SummaryPerAddress) {
    reply(R"({"cmd":"wtrace_boot_reset","id":1})");
    uint32_t old = 0;
    // Four stores follow, each with the previous value as old: 0 to 0, 0 to 0xFF, 0xFF to 0xFF and
    // 0xFF to 0x100. Three of them write a nonzero value, and ORed together they give 0x1FF. The
    // repeated 0xFF appears once among the transitions.
    for (uint32_t v : {0u, 0xFFu, 0xFFu, 0x100u}) {
        debug_server_trace_write_check(0x97424, old, v, 4);
        old = v;
    }
    // A lower address written later. It makes the second distinct entry but is listed after
    // 0x97424, so the order is that of first appearance and not of address.
    debug_server_trace_write_check(0x97420, 0, 5, 4);
    const json r = reply(R"({"cmd":"wtrace_boot_summary","id":1,"addr_hi":"0x97428"})");
    EXPECT_EQ(r["distinct"], 2);
    const json& e = r["entries"][0];
    EXPECT_EQ(e["addr"], "0x00097424");
    EXPECT_EQ(e["writes"], 4);
    EXPECT_EQ(e["nonzero_writes"], 3);
    EXPECT_EQ(e["first_nonzero_new"], "0x000000FF");
    EXPECT_EQ(e["min_new"], "0x00000000");
    EXPECT_EQ(e["max_new"], "0x00000100");
    EXPECT_EQ(e["or_new"], "0x000001FF");
    EXPECT_EQ(e["has_ff"], true);
    EXPECT_EQ(e["transitions"], json::parse(R"(["0x00000000","0x000000FF","0x00000100"])"));
    EXPECT_EQ(e["transition_count"], 3);
    // Two addresses were written and there is room for one, so the summary has to say that it is
    // incomplete.
    EXPECT_EQ(reply(R"({"cmd":"wtrace_boot_summary","id":1,"max_addrs":1})")["overflow"], true);
}

TEST(BootTraceRanges, EnvironmentGrammarAndRefusals) {
    // The bounds are hexadecimal even without 0x. The error names the range by a number counted
    // from 1, and a trailing comma opens a second, empty range, which is why "100-200," fails at
    // range 2. The last row lists nine ranges for eight places.
    struct Case {
        const char* text;
        int result;
        const char* error;
    } cases[] = {
        {"80000-80010, 90000 - 90004", 2, ""},
        {"80000-80010, 1F800000-1F800400", 2, ""},
        {"80010-80000", -1, "range 1: hi must exceed lo (physical)"},
        {"100-200x", -1, "range 2: expected hex lo-hi"},
        {"100-200,", -1, "range 2: expected hex lo-hi"},
        {"100 200", -1, "range 1: expected hex lo-hi"},
        {"1-2,3-4,5-6,7-8,9-a,b-c,d-e,f-10,11-12", -1, "more than 8 ranges"},
    };
    for (const Case& c : cases) {
        WriteTraceRange out[8];
        // Starts empty, so the rows that succeed also show that no text is written on success.
        char error[96] = "";
        EXPECT_EQ(debug_parse_boot_ranges(c.text, out, 8, error, sizeof error), c.result) << c.text;
        EXPECT_STREQ(error, c.error) << c.text;
    }
    WriteTraceRange out[8];
    char error[96];
    ASSERT_EQ(debug_parse_boot_ranges("A0080000-0x80080010", out, 8, error, sizeof error), 1);
    EXPECT_EQ(out[0].lo, 0x80000u);
    EXPECT_EQ(out[0].hi, 0x80010u) << "masked to 29 bits";
}

TEST(TraceArming, FilterAndSwitchGrammar) {
    // A dash, colon, semicolon or comma may separate the bounds, but a blank alone may not. The
    // lower bound must be less than the upper one, so 5:5 is refused as well as 9-3.
    struct Case {
        const char* text;
        int ok;
    } filters[] = {{"0x80010000 - 0x80020000", 1}, {"1:2", 1}, {"1;2", 1}, {"1,2", 1}, {"5:5", 0}, {"9-3", 0}, {"1 2", 0}, {"", 0}};
    for (const Case& c : filters) {
        uint32_t lo = 0, hi = 0;
        EXPECT_EQ(fntrace_parse_filter(c.text, &lo, &hi), c.ok) << c.text;
    }

    // First two bad settings, a number with a letter after it and a reversed range. Both have to
    // be ignored, leaving no pad override and no read watch.
    set_switch("PSX_DEBUG_INITIAL_PAD_TYPE", "1x");
    set_switch("PSX_READ_WATCH", "0x200,0x100");
    debug_server_arm_before_start();
    EXPECT_EQ(debug_server_get_pad_type_override(), -1);
    EXPECT_EQ(g_ram_read_watch_active, 0);
    set_switch("PSX_DEBUG_INITIAL_PAD_TYPE", "0x2");
    set_switch("PSX_READ_WATCH", "0x100,0x200");
    set_switch("PSX_FN_FILTER", "0x80010000 - 0x80020000");
    debug_server_arm_before_start();
    // The arming has two halves around the start of the server; both are called so that the
    // function filter and the rings are in place for the requests below.
    debug_server_arm_after_start();
    EXPECT_EQ(debug_server_get_pad_type_override(), 2);
    EXPECT_EQ(debug_server_get_input_override(), 0xFFFF) << "a neutral pad";
    EXPECT_EQ(g_ram_read_watch_active, 1);
    json r = reply(R"({"cmd":"fn_stats","id":1})");
    EXPECT_EQ(r["filter_lo"], "0x80010000");
    EXPECT_EQ(r["active"], 1);
    EXPECT_EQ(r["entry_capacity"], 262144);
    EXPECT_EQ(reply(R"({"cmd":"fn_entry_tail","id":1})")["entries"].size(), 0u);
    // Call focus is allocated at the start and stays unfed: empty answers.
    r = reply(R"({"cmd":"call_focus_dump","id":1,"func":"0xFFFFFFFF"})");
    EXPECT_EQ(r["entries"].size(), 0u);
    EXPECT_EQ(r["emitted"], 0);
    EXPECT_EQ(reply(R"({"cmd":"call_focus_stats","id":1})")["capacity"], 1048576);

    // The read watch feeds the access record of the armed frame.
    debug_access_record_arm(int64_t(s_frame_count));
    // The watch covers 0x100 up to but not including 0x200, so the first read is recorded and the
    // second is not. The entry carries the physical address.
    psx_read_word(0x80000100);
    psx_read_word(0x80000200);
    r = reply(R"({"cmd":"record_frame_dump","id":1,"kind":4})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["addr"], "0x00000100");
    // Clearing the variables changes nothing by itself. Both arming steps run again to take the
    // empty settings in, and clear_input then removes the pad override.
    for (const char* name : {"PSX_DEBUG_INITIAL_PAD_TYPE", "PSX_READ_WATCH", "PSX_FN_FILTER"}) set_switch(name, nullptr);
    debug_server_arm_before_start();
    debug_server_arm_after_start();
    debug_request(R"({"cmd":"clear_input","id":1})");
    debug_access_record_arm(-1);
}

using FrameHistory = Traces;

TEST_F(FrameHistory, KeepsTheLast36000Frames) {
    debug_frame_history_start();
    s_frame_count = 0;
    EXPECT_EQ(reply(R"({"cmd":"get_frame","id":1,"frame":0})")["error"], "frame not in buffer");
    // Adds a region to what each frame saves, before the frames are recorded, since it is read
    // back from frame 5 below.
    reply(R"({"cmd":"set_snapshot","id":1,"slot":1,"addr":"0x80070000"})");
    psx_write_word(0x80070010, 0xCAFEF00D);
    // One frame more than the history holds: the frames are numbered 0 to 36000, and frame 0 has
    // been overwritten.
    for (int i = 0; i < 36001; ++i) debug_server_record_frame();
    EXPECT_EQ(s_frame_count, 36001u);
    json r = reply(R"({"cmd":"history","id":1})");
    EXPECT_EQ(r["count"], 36001);
    EXPECT_EQ(r["oldest"], 1);
    EXPECT_EQ(r["newest"], 36000);
    EXPECT_EQ(reply(R"({"cmd":"get_frame","id":1,"frame":0})")["error"], "frame not in buffer");
    EXPECT_EQ(reply(R"({"cmd":"get_frame","id":1,"frame":36000})")["total_dispatches"], 36000);
    // The bytes come in memory order. The machine is little-endian, so the word 0xCAFEF00D reads
    // 0d f0 fe ca.
    EXPECT_EQ(reply(R"({"cmd":"read_frame_ram","id":1,"frame":5,"addr":"0x80070010","len":4})")["hex"], "0df0feca");
    // Four bytes from 0x8007007E do not fit into the saved region, and the read is refused as a
    // whole and not shortened.
    EXPECT_EQ(reply(R"({"cmd":"read_frame_ram","id":1,"frame":5,"addr":"0x8007007E","len":4})")["error"],
              "address not in any snapshot region for this frame");
    // Both ends are included: 10 to 209 is 200 frames, the limit, and 10 to 210 is one too many. A
    // reversed range is an empty list and no error.
    EXPECT_EQ(reply(R"({"cmd":"frame_range","id":1,"start":10,"end":209})")["frames"].size(), 200u);
    EXPECT_EQ(reply(R"({"cmd":"frame_range","id":1,"start":10,"end":210})")["error"], "max 200 frames per request");
    EXPECT_EQ(reply(R"({"cmd":"frame_range","id":1,"start":20,"end":10})")["frames"].size(), 0u);
    // The slot's address and the frame count are global, so both are set back for the other tests.
    reply(R"({"cmd":"set_snapshot","id":1,"slot":1,"addr":"0"})");
    s_frame_count = 0;
}

// The freeze dump's tails: the newest frames of the history up to the cap, oldest first; the call
// entry ring, unfed in this program, an empty array.
TEST_F(FrameHistory, FreezeDumpTailsListTheNewestFramesUpToTheCap) {
    // The dump writes its text in pieces to a sink. The sink is a plain function pointer and
    // cannot capture, so the string travels through the context pointer. Parsing throws on empty
    // text, so even an empty history has to produce an array.
    const auto tail = [](void (*fragment)(DebugDumpSink, void*, uint32_t), uint32_t cap) {
        std::string text;
        fragment([](void* ctx, const char* p, size_t n) { static_cast<std::string*>(ctx)->append(p, n); }, &text, cap);
        return json::parse(text);
    };
    debug_frame_history_start();
    s_frame_count = 0;
    EXPECT_EQ(tail(debug_server_freeze_dump_frame_history_json, 3600).size(), 0u);
    for (int i = 0; i < 10; ++i) debug_server_record_frame();
    json t = tail(debug_server_freeze_dump_frame_history_json, 3600);
    ASSERT_EQ(t.size(), 10u);
    EXPECT_EQ(t[0]["frame"], 0);
    EXPECT_EQ(t[9]["frame"], 9);
    EXPECT_EQ(t[9]["last_func"], "(no tracking)");
    EXPECT_EQ(t[9]["disp"].size(), 5u);
    EXPECT_EQ(tail(debug_server_freeze_dump_frame_history_json, 0).size(), 0u);
    for (int i = 10; i < 36001; ++i) debug_server_record_frame();
    t = tail(debug_server_freeze_dump_frame_history_json, 3600);
    ASSERT_EQ(t.size(), 3600u);
    // The newest 3600 of the frames up to 36000 begin at 36000 - 3600 + 1 = 32401.
    EXPECT_EQ(t[0]["frame"], 32401);
    EXPECT_EQ(t[3599]["frame"], 36000);
    EXPECT_EQ(tail(debug_server_freeze_dump_frame_history_json, 100000).size(), 36000u) << "never more than the ring";
    EXPECT_EQ(tail(debug_server_freeze_dump_fn_entry_json, 65536).size(), 0u);
    debug_server_freeze_dump_frame_history_json(nullptr, nullptr, 3600);  // no sink: nothing written
    s_frame_count = 0;
}

using Fingerprint = Traces;

TEST_F(Fingerprint, StartValuesAndOrderFreeSum) {
    const ListeningServer server;
    debug_fingerprint_reset();
    // Files the fresh fingerprint as a frame entry, so the request below can show the start
    // values.
    debug_server_history_frame();
    json e = reply(R"({"cmd":"frame_fingerprint","id":1,"count":0})")["entries"][0];
    EXPECT_EQ(e["wr"], "0x14650fb0739d0383");
    EXPECT_EQ(e["wc"], 0);
    EXPECT_EQ(e["ws"], "0x0000000000000000");
    // Makes the same two stores in either order, the value staying with its address. The sum ws
    // must not notice the swap, whereas the chained wr must; the third run shows that wr depends
    // on nothing but the stores.
    const auto run = [](bool swapped) {
        debug_fingerprint_reset();
        const uint32_t a[2] = {0x1000, 0x2000};
        for (int i = 0; i < 2; ++i) debug_server_trace_write_check(a[swapped ? 1 - i : i], 0, 0x10 + a[swapped ? 1 - i : i], 4);
        return s_fp;
    };
    const DebugFingerprint one = run(false), two = run(true), again = run(false);
    EXPECT_EQ(one.ws, two.ws);
    EXPECT_NE(one.wr, two.wr);
    EXPECT_EQ(one.wr, again.wr);
    EXPECT_EQ(one.wc, 2u);
    // The lower bound lies beyond the recorded frames, so the answer is an empty list.
    EXPECT_EQ(reply(R"({"cmd":"frame_fingerprint","id":1,"frame_lo":100000})")["entries"].size(), 0u);
    debug_fingerprint_reset();
}

TEST(DisplayRing, CaptureMarksFreezeOnceAndReleaseTakesAnother) {
    json r = reply(R"({"cmd":"capture_mark","id":1,"op":"mark"})");
    // Marks are counted for the whole process, so the second mark is compared with this number and
    // not with a fixed one.
    const uint64_t count = r["count"];
    EXPECT_EQ(r["frozen"], 1);
    EXPECT_EQ(reply(R"({"cmd":"capture_mark","id":1,"op":"mark"})")["count"], count) << "one mark while frozen";
    reply(R"({"cmd":"capture_mark","id":1,"op":"release"})");
    // Moves to a later frame, so that the second mark is not made on the frame of the first. The
    // same 3 is taken off again at the end.
    s_frame_count += 3;
    r = reply(R"({"cmd":"capture_mark","id":1,"op":"mark"})");
    EXPECT_EQ(r["count"], count + 1);
    EXPECT_NE(r["wide_path"].get<std::string>().find("capture_mark_"), std::string::npos);
    EXPECT_EQ(reply(R"({"cmd":"capture_mark","id":1,"op":"freeze"})")["error"], "op must be status|mark|release");
    reply(R"({"cmd":"capture_mark","id":1,"op":"release"})");
    s_frame_count -= 3;
}

// A freeze dump prints the newest entries of both write traces, oldest first, as JSON arrays.
TEST_F(WriteTrace, FreezeDumpTailsListTheNewestStoresOldestFirst) {
    reply(R"({"cmd":"wtrace_range","id":1,"lo":"0x50000","hi":"0x50010"})");
    reply(R"({"cmd":"wtrace_reset","id":1})");
    // Stores 1, 2 and 3 at 0x50004, 0x50008 and 0x5000C, so each entry can be recognised by
    // address and by value.
    for (uint32_t v = 1; v <= 3; ++v) debug_server_trace_write_check(0x50000 + 4 * v, 0, v, 4);
    // Exceptions are off in this parse: broken JSON becomes a discarded value, and the is_array
    // check reports it with the name of the trace.
    const auto tail = [](void (*fragment)(DebugDumpSink, void*, uint32_t), uint32_t cap) {
        std::string text;
        fragment([](void* ctx, const char* t, size_t n) { static_cast<std::string*>(ctx)->append(t, n); }, &text, cap);
        return json::parse(text, nullptr, false);
    };
    struct Case {
        const char* name;
        void (*fragment)(DebugDumpSink, void*, uint32_t);
    };
    for (const Case c : {Case{"wtrace", debug_server_freeze_dump_wtrace_json},
                         Case{"wtrace_all", debug_server_freeze_dump_wtrace_all_json}}) {
        SCOPED_TRACE(c.name);
        // A cap of 2 out of three stores must drop the oldest, leaving the values 2 and 3 in that
        // order. The all-store ring may hold entries of earlier tests, but its newest two are
        // these as well.
        const json two = tail(c.fragment, 2);
        ASSERT_TRUE(two.is_array());
        ASSERT_EQ(two.size(), 2u);
        EXPECT_EQ(two[0]["addr"], "0x00050008");
        EXPECT_EQ(two[0]["new"], "0x00000002");
        EXPECT_EQ(two[1]["addr"], "0x0005000C");
        EXPECT_LT(two[0]["seq"].get<uint64_t>(), two[1]["seq"].get<uint64_t>());
        EXPECT_TRUE(tail(c.fragment, 0).empty());
    }
    EXPECT_EQ(tail(debug_server_freeze_dump_wtrace_json, 100).size(), 3u) << "fewer entries than the cap: all of them";
    EXPECT_EQ(tail(debug_server_freeze_dump_wtrace_json, 1)[0]["old"], "0x00000000");
}
