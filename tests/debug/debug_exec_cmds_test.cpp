// The commands on interpreted code and the runtime's event rings, run on the test's thread with a
// fake CPU and the real bus: the break range and the cycle watch through the block observer, PC
// probes, the parity and device-event traces, the event ring, BIOS-call and unknown-dispatch
// records, guest thread switches, interrupts and event blocks, the d44 ring, the probe ring, the
// native-code switches and the post-load probe's schedule.
#include <gtest/gtest.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "psx_cpu.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/interrupt_check.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/scheduler.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/debug_block_observer.h"
#include "runtime/debug/debug_server.h"
#include "runtime/core/device_trace.h"
#include "runtime/core/event_ring.h"
#include "runtime/debug/fntrace.h"
#include "runtime/core/parity_trace.h"
#include "runtime/host/post_load_probe.h"
#include "runtime/native/autocompile_report.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_loader.h"
#include "tests/debug/debug_fixture.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

namespace {

using json = nlohmann::ordered_json;

// The whole reply as one JSON value (several-line replies joined); "id" and "ok" come first.
json reply(const std::string& line) {
    const std::string r = debug_request(line);
    std::string joined;
    // A raw newline cannot stand inside a JSON string, so dropping the newlines leaves the values
    // unchanged.
    for (char c : r)
        if (c != '\n') joined += c;
    // Parsing throws on malformed text, so a broken reply fails the calling test here, before a
    // field is looked up.
    json j = json::parse(joined);
    // ordered_json keeps the keys in the order of the text, so the first two steps of the iterator
    // are the reply's first two keys. A sorted map would hide a wrong order.
    auto it = j.begin();
    EXPECT_EQ(it.key(), "id") << r;
    EXPECT_EQ((++it).key(), "ok") << r;
    return j;
}

// Runs `body` with the working folder in a fresh temporary folder.
template <typename F>
void in_temp_dir(F body) {
    TempDir dir;
    const auto before = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    body(dir.path());
    // A failing ASSERT inside the body returns from the body alone, so the working folder is still
    // put back for the tests that follow.
    std::filesystem::current_path(before);
}

}  // namespace

// ---- Written-RAM execution ------------------------------------------------------------------------

TEST(DirtyRamCmds, BreakRangeIsCheckedArmedAndFiresOnceWithTheRegisters) {
    // Equal ends leave no address between them and are refused, and a request with just one end
    // names the one that is missing. None of these three requests may arm a range.
    EXPECT_EQ(reply(R"({"cmd":"dirty_break_range","id":1,"lo":"0x80010000","hi":"0x80010000"})")["error"], "invalid range");
    EXPECT_EQ(reply(R"({"cmd":"dirty_break_range","id":1,"hi":"0x80010000"})")["error"], "missing lo");
    EXPECT_EQ(reply(R"({"cmd":"dirty_break_range","id":1,"lo":"0x80010000"})")["error"], "missing hi");
    // The hit count runs on across arming, so later checks compare with the value read here
    // instead of with zero.
    const uint64_t hits = dirty_break_state()->hits;
    json r = reply(R"({"cmd":"dirty_break_range","id":2,"lo":"0x80010000","hi":"0x80010004"})");
    EXPECT_EQ(r["active"], true);
    r = reply(R"({"cmd":"dirty_break_state","id":3})");
    EXPECT_EQ(r["target"], "0x00000000");
    EXPECT_EQ(r["hits"], hits);
    EXPECT_EQ(r["paused"], false);

    // Registers go by their MIPS numbers: 31 is ra, 4 is a0 and 29 is sp. The state reply must
    // show these values after the break.
    CPUState cpu{};
    cpu.gpr[31] = 0x80012340;
    cpu.gpr[4] = 4;
    cpu.gpr[29] = 0x801FFF00;
    // 0x8000FFFC lies one word below lo, so the range stays armed. The next call is at lo itself
    // and fires; the third finds the range already spent.
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x8000FFFC, &cpu), 0);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &cpu), 1);
    EXPECT_EQ(debug_server_dirty_break_maybe_pause(0x80010000, &cpu), 0) << "one-shot";
    r = reply(R"({"cmd":"dirty_break_state","id":4})");
    EXPECT_EQ(r["active"], false);
    EXPECT_EQ(r["target"], "0x80010000");
    EXPECT_EQ(r["ra"], "0x80012340");
    EXPECT_EQ(r["a0"], "0x00000004");
    EXPECT_EQ(r["sp"], "0x801FFF00");
    EXPECT_EQ(r["hits"], hits + 1);
    EXPECT_EQ(reply(R"({"cmd":"dirty_break_clear","id":5})")["ok"], true);
}

TEST(DirtyRamCmds, StatsCarryEveryBitmapWordAndSkipCountsMatches) {
    // The PC filter covers addresses where nothing has run, so no row matches. Skipping 5 of 0
    // rows must then give 0 emitted rows, not a negative or wrapped count.
    json r = reply(R"({"cmd":"dirty_ram_stats","id":1,"lo":"0x1F000000","hi":"0x1F000010","skip":5})");
    EXPECT_EQ(r["per_pc_matching"], 0);
    EXPECT_EQ(r["per_pc_emitted"], 0);
    // 0x800000 is 8 MB of RAM, for which each bitmap has 64 words; otherwise it has 16. The reply
    // has to size its arrays by the RAM in use.
    const size_t words = g_psx_ram_size == 0x800000 ? 64 : 16;
    EXPECT_EQ(r["dirty_bitmap_words"].size(), words);
    EXPECT_EQ(r["text_modified_bitmap_words"].size(), words);
    EXPECT_EQ(r["text_diverged_bitmap_words"].size(), words);
    r = reply(R"({"cmd":"dirty_ram_unsupported","id":2})");
    EXPECT_TRUE(r.contains("reason"));
}

TEST(DirtyRamCmds, LogsReportNoRecordAndDumpFilesHoldTheBracketsOnly) {
    // The zero totals hold because nothing has logged an interpreted instruction in this process
    // before this point. A test added earlier that does so would change them.
    json r = reply(R"({"cmd":"dirty_insn_log","id":1,"changed_only":1})");
    EXPECT_EQ(r["total"], 0);
    EXPECT_EQ(r["emitted"], 0);
    EXPECT_EQ(r["changed_only"], 1);
    EXPECT_EQ(reply(R"({"cmd":"dirty_block_log","id":2,"target_lo":"0x80010000"})")["target_lo"], "0x80010000");
    // The default file name is relative, so the dump lands in the working folder. The temporary
    // folder keeps the source tree free of it and lets the test read it back.
    in_temp_dir([](const std::filesystem::path& dir) {
        json d = reply(R"({"cmd":"dirty_block_dump_file","id":3})");
        EXPECT_EQ(d["file"], "dirty_block_log.json");
        EXPECT_EQ(d["entries"], 0);
        EXPECT_EQ(read_file(dir / "dirty_block_log.json"), "[]\n");
        EXPECT_EQ(reply(R"({"cmd":"dirty_insn_dump_file","id":4,"path":"../../etc/x.json"})")["error"], "path refused");
    });
    // A request without bounds just reads the gate, so g keeps the upper bound from before the
    // change. Setting the lower bound alone must then leave the upper one as it was.
    const json g = reply(R"({"cmd":"dirty_insn_gate","id":5})");
    reply(R"({"cmd":"dirty_insn_gate","id":6,"lo":"0x80010000"})");
    EXPECT_EQ(reply(R"({"cmd":"dirty_insn_gate","id":7})")["gate_lo"], "0x80010000");
    EXPECT_EQ(reply(R"({"cmd":"dirty_insn_gate","id":8})")["gate_hi"], g["gate_hi"]);
}

// ---- PC probes and the cycle watch ---------------------------------------------------------------

TEST(ProbeCmds, PcListsMaskRepeatsAndPresets) {
    // Commas and spaces both separate the list. 0x80044580 loses its segment bits and becomes
    // 0x00044580, the same as the second item, and the 0 is dropped, so one PC is left.
    json r = reply(R"({"cmd":"pc_probe_arm","id":1,"pcs":"0x80044580, 0x00044580 0"})");
    EXPECT_EQ(r["n_pcs"], 1);
    EXPECT_EQ(r["sample_max"], 32);
    // The value 2 in this mask is set while PC probes are armed, and the value 1 while the cycle
    // watch is. The two are tested apart so that one feature does not switch the other off.
    EXPECT_EQ(g_psx_debug_block_interest & 2u, 2u);
    r = reply(R"({"cmd":"pc_probe_dump","id":2})");
    EXPECT_EQ(r["slots"][0]["pc"], "0x00044580");
    EXPECT_EQ(r["slots"][0]["count"], 0);
    // qv_intro picks a built-in list in place of pcs: 9 gives nine PCs and 2 gives eight. With 0
    // the request fails, and the dump after it shows the probe disarmed with its interest bit
    // gone.
    EXPECT_EQ(reply(R"({"cmd":"pc_probe_arm","id":3,"qv_intro":9,"n":100})")["n_pcs"], 9);
    EXPECT_EQ(reply(R"({"cmd":"pc_probe_arm","id":4,"qv_intro":2})")["n_pcs"], 8);
    EXPECT_EQ(reply(R"({"cmd":"pc_probe_arm","id":5,"qv_intro":0})")["ok"], false);
    EXPECT_EQ(reply(R"({"cmd":"pc_probe_dump","id":6})")["armed"], 0);
    EXPECT_EQ(g_psx_debug_block_interest & 2u, 0u);
}

TEST(ProbeCmds, CycleWatchClampsAndRecordsAnchorAndRegionHits) {
    EXPECT_EQ(reply(R"({"cmd":"cyc_watch","id":1})")["error"], "cyc_watch requires pc");
    // The hit limit is held between 1 and 1024, so 0 becomes 1 and 5000 becomes 1024.
    EXPECT_EQ(reply(R"({"cmd":"cyc_watch","id":2,"pc":"0x80020000","n":0})")["max_hits"], 1);
    EXPECT_EQ(reply(R"({"cmd":"cyc_watch","id":3,"pc":"0x80020000","n":5000})")["max_hits"], 1024);
    // Giving an end is enough to select region mode, even when it lies below the anchor, since the
    // end is an address to reach and not the top of a range. Both addresses are kept without their
    // segment bits.
    json r = reply(R"({"cmd":"cyc_watch","id":4,"pc":"0x80020000","end":"0x80010000"})");
    EXPECT_EQ(r["region"], 1);
    EXPECT_EQ(r["anchor_phys"], "0x00020000");
    EXPECT_EQ(r["end_phys"], "0x00010000");

    // Anchor mode: each block at the anchor with a new cycle count is a hit; a repeat is not.
    reply(R"({"cmd":"cyc_watch","id":5,"pc":"0x80020000","n":3})");
    EXPECT_EQ(g_psx_debug_block_interest & 1u, 1u);
    // The cycle count is a global of the runtime. The test sets it by hand to control time and
    // puts it back after the region check.
    const uint64_t c0 = psx_cycle_count;
    // Passes 0, 1 and 2 hit at c0, c0 + 10 and c0 + 20. The second call of a pass repeats the same
    // cycle and 0x80030000 is not the anchor, so neither counts. The third hit reaches n = 3 and
    // disarms the watch, so passes 3 and 4 add nothing.
    for (int i = 0; i < 5; ++i) {
        psx_cycle_count = c0 + uint64_t(i) * 10;
        debug_server_dirty_break_maybe_pause(0x80020000, nullptr);
        debug_server_dirty_break_maybe_pause(0x80020000, nullptr);
        debug_server_dirty_break_maybe_pause(0x80030000, nullptr);
    }
    r = reply(R"({"cmd":"cyc_watch_dump","id":6})");
    EXPECT_EQ(r["hits"], 3);
    EXPECT_EQ(r["armed"], 0) << "disarmed at the maximum";
    EXPECT_EQ(g_psx_debug_block_interest & 1u, 0u);
    ASSERT_EQ(r["entries"].size(), 3u);
    // In anchor mode an entry holds the absolute cycle count, here that of the third pass.
    EXPECT_EQ(r["entries"][2]["cycles"], c0 + 20);

    // Region mode: cycles from the anchor to the end.
    reply(R"({"cmd":"cyc_watch","id":7,"pc":"0x80020000","end":"0x80020100","n":2})");
    // The anchor is passed at c0 + 100 and the end at c0 + 142, so the one entry holds the
    // difference, 42. The end is reached through its 0xA0000000 mirror, which must match
    // 0x80020100 once both are masked to 0x00020100.
    psx_cycle_count = c0 + 100;
    debug_server_dirty_break_maybe_pause(0x80020000, nullptr);
    psx_cycle_count = c0 + 142;
    debug_server_dirty_break_maybe_pause(0xA0020100, nullptr);
    r = reply(R"({"cmd":"cyc_watch_dump","id":8})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["cycles"], 42);
    EXPECT_EQ(r["entries"][0]["pc"], "0x00020100");
    // Later tests in this process share the counter, so it goes back to its starting value.
    psx_cycle_count = c0;

    reply(R"({"cmd":"cyc_watch_clear","id":9})");
    r = reply(R"({"cmd":"cyc_watch_dump","id":10})");
    EXPECT_EQ(r["anchor"], "0x00000000");
    EXPECT_EQ(r["hits"], 0);
    // Clearing drops the anchor and the hits but keeps the limit, which is still the 2 of the last
    // arming.
    EXPECT_EQ(r["max_hits"], 2);
    EXPECT_TRUE(r["entries"].empty());
}

// ---- Parity and device-event traces --------------------------------------------------------------

namespace {

// Reader handed to parity_trace_record, which calls it for the memory it samples. It goes through
// the bus and ignores the CPU argument, which is why the tests can pass nullptr for the CPU.
uint32_t bus_read(CPUState*, uint32_t a) { return psx_read_word(a); }

// Gives each test an empty, armed trace with a trigger at PC 0x80099990 and one watched word at
// 0x800CD3F8. The trace is global state, so it is disarmed and emptied again afterwards.
class ParityTrace : public ::testing::Test {
protected:
    void SetUp() override {
        parity_trace_reset();
        const uint32_t watch[] = {0x800CD3F8};
        // The first argument is the thread to follow, with 0 for any thread, and the second is the
        // trigger PC. The last two are the watched addresses and how many there are.
        parity_trace_config(0, 0x80099990, 0x88, 0, watch, 1);
        parity_trace_arm(1);
    }
    void TearDown() override {
        parity_trace_arm(0);
        parity_trace_reset();
    }
};

}  // namespace

TEST_F(ParityTrace, TriggerFreezesUntilReset) {
    // The first record is ordinary. The second is at the trigger PC, so it is stored as "trigger"
    // and freezes the trace. The third is dropped, which leaves a total of 2.
    parity_trace_record(0, 0x80010000, 0, 0, 0x80010000, bus_read, nullptr);
    parity_trace_record(0, 0x80099990, 0, 0, 0x80099990, bus_read, nullptr);
    parity_trace_record(0, 0x80010000, 0, 0, 0x80010000, bus_read, nullptr);
    json r = reply(R"({"cmd":"parity_dump","id":1})");
    EXPECT_EQ(r["total"], 2);
    EXPECT_EQ(r["frozen"], 1);
    EXPECT_EQ(r["entries"][1]["kind"], "trigger");
    // An arm value of 2 does not disarm the trace: the armed field still reads 1.
    EXPECT_EQ(reply(R"({"cmd":"parity_ctl","id":2,"arm":2})")["armed"], 1);
    // The reset lifts the freeze and empties the trace together, so recording can start over from
    // a total of 0.
    r = reply(R"({"cmd":"parity_ctl","id":3,"reset":1})");
    EXPECT_EQ(r["frozen"], 0);
    EXPECT_EQ(r["total"], 0);
}

TEST_F(ParityTrace, TransitionsCollapseUnchangedDispatches) {
    // The PC is the one argument that changes, and it does not count as a transition, so all 1000
    // records fold into one row. The last PC is 0x80010000 + 4 * 999 = 0x80010F9C.
    for (int i = 0; i < 1000; ++i) parity_trace_record(0, 0x80010000 + 4 * uint32_t(i), 0, 0, 1, bus_read, nullptr);
    json r = reply(R"({"cmd":"parity_dump","id":1,"transitions":1})");
    ASSERT_EQ(r["entries"].size(), 1u);
    EXPECT_EQ(r["entries"][0]["reps"], 1000);
    EXPECT_EQ(r["entries"][0]["pc"], "0x80010F9C") << "the run's last record";
    // Without transitions the same records come out singly, so the count of 5 gives five rows with
    // one repeat each.
    r = reply(R"({"cmd":"parity_dump","id":2,"count":5})");
    EXPECT_EQ(r["emitted"], 5);
    EXPECT_EQ(r["entries"][0]["reps"], 1);
}

TEST_F(ParityTrace, AByteStoreHitsItsWatchedWord) {
    // The watched word covers the bytes 0x800CD3F8 to 0x800CD3FB, so this store hits its last
    // byte. The note gives an address without segment bits while the watch was set with them, so
    // the match must ignore those bits.
    parity_trace_note_write(0x000CD3FB, 1, 0x80012222);
    parity_trace_note_write(0x000CD3FC, 1, 0x80011111);  // the next word
    // Storing PCs noted since the last record are attached to the next one, so each pair of note
    // and record must stay in this order.
    parity_trace_record(0, 0x80010000, 0, 0, 2, bus_read, nullptr);
    // A store through the bus names the storing PC.
    psx_write_word(0x800CD3F8, 0);
    // The bus takes the storing PC from this global, so it has to be set before the store. The
    // word was cleared first, so that the byte written next is the only one in it that is not
    // zero.
    g_debug_last_store_pc = 0x80013334;
    psx_write_byte(0x800CD3FA, 0x5A);
    parity_trace_record(0, 0x80010004, 0, 0, 2, bus_read, nullptr);
    const json r = reply(R"({"cmd":"parity_dump","id":1})");
    ASSERT_EQ(r["entries"].size(), 2u);
    EXPECT_EQ(r["entries"][0]["wwpc"][0], "0x80012222");
    EXPECT_EQ(r["entries"][1]["wwpc"][0], "0x80013334");
    // Memory is little-endian: 0x800CD3FA is offset 2 in the word, which is bits 16 to 23, so the
    // byte 0x5A reads back as 0x005A0000.
    EXPECT_EQ(r["entries"][1]["w"][0], "0x005A0000");
}

TEST_F(ParityTrace, AWatchedThreadLeavesOtherThreadsUnrecorded) {
    psx_write_word(0x80000108, 0x80001000);  // the kernel's current-thread pointer
    // Two reads lead to the running thread: 0x80000108 gives 0x80001000, and the word there gives
    // 0x80002000. That last value is compared with the configured thread.
    psx_write_word(0x80001000, 0x80002000);
    // The watched thread is 0x80003000 while 0x80002000 is running, so the record below must be
    // skipped. Once the configuration names 0x80002000, the next one is kept.
    parity_trace_config(0x80003000, 0, 0x88, 0, nullptr, 0);
    parity_trace_record(0, 0x80010000, 0, 0, 1, bus_read, nullptr);
    EXPECT_EQ(parity_trace_total(), 0u);
    parity_trace_config(0x80002000, 0, 0x88, 0, nullptr, 0);
    // The first argument is the kind of the record; 3 is listed as "yield".
    parity_trace_record(3, 0x80010000, 0, 0, 1, bus_read, nullptr);
    EXPECT_EQ(parity_trace_total(), 1u);
    EXPECT_EQ(reply(R"({"cmd":"parity_dump","id":1})")["entries"][0]["kind"], "yield");
    // Guest RAM is shared by the tests of this process, so the made-up thread pointer is taken out
    // again.
    psx_write_word(0x80000108, 0);
}

TEST(DeviceTrace, SourceAndCycleWindowFilter) {
    reply(R"({"cmd":"devtrace_ctl","id":1,"reset":1,"arm":1})");
    const uint64_t c0 = psx_cycle_count;
    // Twelve notes go round the sources 0 to 3, one cycle apart. Source 2 comes up at i = 2, 6 and
    // 10, which gives the three events the filter must return.
    for (uint32_t i = 0; i < 12; ++i) {
        psx_cycle_count = c0 + i;
        device_trace_note(i % 4, i);
    }
    psx_cycle_count = c0;
    json r = reply(R"({"cmd":"devtrace_dump","id":2,"src":2})");
    EXPECT_EQ(r["emitted"], 3);
    for (const auto& e : r["events"]) EXPECT_EQ(e["src"], "cdrom");
    char req[200];
    // The bounds are sent as decimal text so that a 64-bit cycle count keeps all its digits. An
    // event was noted at exactly c0 + 3, yet a window from c0 + 3 to c0 + 3 returns none, because
    // the upper bound is exclusive.
    std::snprintf(req, sizeof req, R"({"cmd":"devtrace_dump","id":3,"cyc_lo":"%llu","cyc_hi":"%llu"})",
                  (unsigned long long)c0 + 3, (unsigned long long)c0 + 3);
    EXPECT_EQ(reply(req)["emitted"], 0);
    r = reply(R"({"cmd":"devtrace_ctl","id":4,"arm":0})");
    // Disarming keeps what was recorded. The note that follows must leave the total at 12.
    EXPECT_EQ(r["total"], 12);
    device_trace_note(1, 1);
    EXPECT_EQ(device_trace_total(), 12u) << "disarmed";
}

// ---- Event ring ----------------------------------------------------------------------------------

TEST(EventRing, TailClampsAndTheFileHoldsTheLastRing) {
    reply(R"({"cmd":"event_ring_clear","id":1})");
    json r = reply(R"({"cmd":"event_ring_tail","id":2,"n":0})");
    EXPECT_EQ(r["ring"]["total"], 0);
    EXPECT_TRUE(r["ring"]["events"].empty());
    // 70000 records overfill the ring of 65536, so the oldest 4464 are gone. The auxiliary value
    // counts up from 0, and the last one is 69999, or 0x0001116F.
    for (int i = 0; i < 70000; ++i) event_ring_record_aux(9, 0x10, uint32_t(i));
    // A tail of 0 is raised to 1 once the ring holds something, and a tail of 5000 is cut to 4000.
    EXPECT_EQ(reply(R"({"cmd":"event_ring_tail","id":3,"n":0})")["ring"]["events"].size(), 1u);
    r = reply(R"({"cmd":"event_ring_tail","id":4,"n":5000})");
    ASSERT_EQ(r["ring"]["events"].size(), 4000u);
    EXPECT_EQ(r["ring"]["events"][3999]["kind"], "ENQ");
    EXPECT_EQ(r["ring"]["events"][3999]["aux"], "0x0001116F");
    in_temp_dir([](const std::filesystem::path& dir) {
        // The file is not bound by the 4000 of the tail command and takes the whole ring. Its
        // first entry has the sequence number 70000 - 65536 = 4464.
        EXPECT_EQ(reply(R"({"cmd":"event_ring_dump","id":5})")["entries"], 65536);
        const json file = json::parse(read_file(dir / "event_ring.json"));
        ASSERT_EQ(file.size(), 65536u);
        EXPECT_EQ(file[0]["seq"], 4464);
        reply(R"({"cmd":"event_ring_clear","id":6})");
        // An empty ring still writes a valid, empty array over the earlier file, so a reader
        // cannot mistake the old events for current ones.
        EXPECT_EQ(reply(R"({"cmd":"event_ring_dump","id":7})")["entries"], 0);
        EXPECT_EQ(read_file(dir / "event_ring.json"), "[]\n");
    });
}

// ---- BIOS calls and unknown dispatches -----------------------------------------------------------

TEST(BiosCallCmds, RecordsFilterByTableInEitherBase) {
    json r = reply(R"({"cmd":"bioscall_dump","id":1,"tail":5})");
    // The total may already be above zero from earlier tests, so the empty list is checked only
    // when it is zero.
    const uint64_t before = r["total"];
    if (before == 0) {
        EXPECT_TRUE(r["entries"].empty());
    }
    // The tail of 3 used below covers exactly these three records, of which two are for table
    // 0xA0.
    psx_bioscall_record(0xA0, 0x3F, 0xBFC0D000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xB0, 0x07, 0xBFC0E000, 1, 2, 3, 4, 0x80010000);
    psx_bioscall_record(0xA0, 0x3F, 0xBFC0D000, 1, 2, 3, 4, 0x80010000);
    // 160 is 0xA0 in decimal. Numbers sent as text are read in either base, so both requests must
    // list the same entries.
    const json dec = reply(R"({"cmd":"bioscall_dump","id":2,"tail":3,"table":"160"})");
    const json hex = reply(R"({"cmd":"bioscall_dump","id":3,"tail":3,"table":"0xA0"})");
    EXPECT_EQ(dec["entries"], hex["entries"]);
    EXPECT_EQ(dec["entries"].size(), 2u);
    // Index 63 is 0x3F, the function of the two 0xA0 records. The count covers the whole process,
    // hence the check for at least 2 instead of exactly 2.
    r = reply(R"({"cmd":"bioscall_dump","id":4,"table":"0xA0","index":63})");
    ASSERT_EQ(r["counts"].size(), 1u);
    EXPECT_GE(r["counts"][0]["count"].get<int>(), 2);
    EXPECT_EQ(reply(R"({"cmd":"chain_trace","id":5,"count":9})")["available"], 0);
}

TEST(BiosCallCmds, UnknownDispatchRingKeepsTheLast65536AndTheSummaryRecounts) {
    // Sequence numbers go on from earlier tests, so the expected ones are built from this starting
    // value.
    const uint64_t base = crash_trace_unknown_seq_get();
    // The records share five targets, 14000 for each. Being more than 65536, they also push
    // everything older out of the ring, so exactly five distinct targets are left in it.
    for (uint32_t i = 0; i < 70000; ++i)
        psx_unknown_dispatch_record(0x80100000 + 4 * (i % 5), 0x00100000 + 4 * (i % 5), 0, 0, 0);
    json r = reply(R"({"cmd":"unknown_dispatch_log","id":1,"tail":100})");
    EXPECT_EQ(r["tail"], 100);
    // The tail runs from the oldest to the newest: the last 100 of 70000 are base + 69900 to base
    // + 69999.
    EXPECT_EQ(r["entries"][0]["seq"], base + 69900);
    EXPECT_EQ(r["entries"][99]["seq"], base + 69999);
    EXPECT_EQ(reply(R"({"cmd":"unknown_dispatch_log","id":2,"tail":100000})")["tail"], 65536);
    // Without a tail the reply is the summary. It is asked for twice because counts carried over
    // from the first request would make the second sum 131072 instead of 65536.
    reply(R"({"cmd":"unknown_dispatch_log","id":3})");
    r = reply(R"({"cmd":"unknown_dispatch_log","id":4})");
    EXPECT_EQ(r["unique"], 5);
    uint64_t sum = 0;
    for (const auto& e : r["summary"]) sum += e["count"].get<uint64_t>();
    EXPECT_EQ(sum, 65536u) << "the second summary counts what the ring holds";
}

TEST(BiosCallCmds, TtyTailIsClamped) {
    // A negative tail is raised to 0 and gives an empty dump, instead of turning into a huge
    // unsigned length.
    json r = reply(R"({"cmd":"guest_tty_dump","id":1,"tail":-5})");
    EXPECT_EQ(r["tail"], 0);
    EXPECT_EQ(r["hex"], "");
}

// ---- Guest threads -------------------------------------------------------------------------------

TEST(ThreadTraceCmds, ContextRingListsTheLast256AndTheEmptyTracesKeepTheirShape) {
    const uint64_t saved = g_thread_ctx_ring_seq;
    // The ring is filled directly, 300 records into 256 slots, so records 256 to 299 overwrite
    // slots 0 to 43. The oldest left is 300 - 256 = 44. The third field is n & 1, and for the even
    // 44 it is 0, listed as "save".
    for (uint32_t n = 0; n < 300; ++n) g_thread_ctx_ring[n % 256] = {n, 1, uint8_t(n & 1), 0x80000E00, 0, 0, 0, 0, 0};
    g_thread_ctx_ring_seq = 300;
    json r = reply(R"({"cmd":"thread_ctx_ring","id":1,"count":500})");
    EXPECT_EQ(r["available"], 256);
    ASSERT_EQ(r["entries"].size(), 256u);
    EXPECT_EQ(r["entries"][0]["seq"], 44);
    EXPECT_EQ(r["entries"][0]["op"], "save");
    // Putting the sequence number back returns the ring to its earlier length, though the slots
    // keep the test's records.
    g_thread_ctx_ring_seq = saved;

    r = reply(R"({"cmd":"thread_trace","id":2,"count":-1})");
    EXPECT_EQ(r["emitted"], 0);
    EXPECT_EQ(r["oldest_seq"], 0);
    // A byte_seq of -1 counts as absent, so it gets the same error as a request without the key.
    EXPECT_EQ(reply(R"({"cmd":"restore_trace_window","id":3,"byte_seq":-1})")["error"], "missing byte_seq");
    EXPECT_EQ(reply(R"({"cmd":"restore_trace_window","id":4})")["error"], "missing byte_seq");
    reply(R"({"cmd":"sreg_trace_clear","id":5})");
    EXPECT_EQ(reply(R"({"cmd":"sreg_trace_stats","id":6})")["capacity"], 262144);
    EXPECT_EQ(reply(R"({"cmd":"sreg_trace_find","id":7})")["found"], false);
}

// ---- Interrupts and event blocks -----------------------------------------------------------------

TEST(IrqCmds, ExceptionStatsNameTheTwelveSourcesInBitOrder) {
    const json r = reply(R"({"cmd":"irq_exc_stats","id":1})");
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    // The order of the keys is part of what is tested. A new field in the reply needs its place in
    // this list.
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "ok", "cycle", "frame", "deliveries", "exits", "exc_cycles", "src"}));
    std::vector<std::string> names;
    for (auto it = r["src"].begin(); it != r["src"].end(); ++it) names.push_back(it.key());
    EXPECT_EQ(names, (std::vector<std::string>{"vblank", "gpu", "cdrom", "dma", "tmr0", "tmr1", "tmr2", "sio0", "sio1",
                                               "spu", "lightpen", "sw"}));
    // The counters are read again after the reply. This works because nothing delivers an
    // interrupt between the two on this thread.
    PsxInterruptDeliveryDiag d{};
    psx_interrupt_delivery_diag(&d);
    EXPECT_EQ(r["deliveries"], g_irqctx_seq);
    EXPECT_EQ(r["exits"], d.exits);
    // The per-source arrays are indexed by position in the list of names above: "cdrom" is the
    // third, index 2, and "sw" is the twelfth, index 11.
    EXPECT_EQ(r["src"]["cdrom"]["n"], d.per_source[2]);
    EXPECT_EQ(r["src"]["sw"]["cyc"], d.per_source_cycles[11]);
}

TEST(IrqCmds, FreezeCheckClampsItsWindowAndListsItsKeysInOrder) {
    const std::vector<std::string> want = {
        "id", "ok", "current_func", "last_store_pc", "total_checks", "dispatch_count", "in_exception",
        "post_exception_cooldown", "exception_entries", "exception_reentry_blocks", "sio_irq_pending",
        "sio_irq_countdown", "sio_stat", "sio_ctrl", "sio_card_active", "i_stat", "i_mask", "async_rfe_resume_pc",
        "dirty_safe_resume_pc", "async_rfe_set", "async_rfe_fire", "reach_dirty", "reach_traps", "reach_async",
        "dirty_ram_blocks", "dirty_ram_insns", "dirty_ram_aborts", "dirty_ram_guard_yields", "slice_fired",
        "slice_irq_taken", "slice_block", "slice_first_pc", "slice_first_insn", "slice_committed", "slice_istat",
        "slice_imask", "slice_sr", "slice_entry_deliverable", "fn_entry_total", "sio_irq_total", "sio_byte_seq",
        "mc_max_state", "mc_aborts", "mc_read_done", "tx_writes", "psx_cycle_count", "frame_count", "paused",
        "step_count", "run_to", "client_connected", "window", "recent_func_min", "recent_func_max", "recent_total",
        "pczero_count", "pczero_addr", "pczero_ra", "pczero_in_exc", "pczero_async_rfe", "pczero_dirty_safe",
        "nestgate_depth", "nestgate_rfepend", "nestgate_escreason", "nestgate_iec", "hist"};
    // The interrupt status is a global of the runtime. It is put back right after the request,
    // before the checks, so a failed one cannot leave the test value behind.
    const uint32_t stat = i_stat;
    i_stat = 0x0204;
    json r = reply(R"({"cmd":"freeze_check","id":1,"window":0})");
    i_stat = stat;
    std::vector<std::string> keys;
    for (auto it = r.begin(); it != r.end(); ++it) keys.push_back(it.key());
    EXPECT_EQ(keys, want);
    // The window is held between 1 and 65536, so 0 becomes 1 and 100000 becomes 65536. Without the
    // key it is 256.
    EXPECT_EQ(r["window"], 1);
    EXPECT_EQ(r["i_stat"], "0x00000204");
    EXPECT_EQ(r["client_connected"], 0);
    EXPECT_EQ(r["recent_total"], 0);
    // With no recent function to compare, the minimum is reported as zero instead of the starting
    // value of a search for a minimum.
    EXPECT_EQ(r["recent_func_min"], "0x00000000");
    EXPECT_TRUE(r["hist"].empty());
    EXPECT_EQ(reply(R"({"cmd":"freeze_check","id":2,"window":100000})")["window"], 65536);
    EXPECT_EQ(reply(R"({"cmd":"freeze_check","id":3})")["window"], 256);
}

TEST(IrqCmds, StateReportsPendingLinesAndTheSnapshotReadsEventBlocks) {
    const uint32_t stat = i_stat, mask = i_mask;
    i_stat = 0x0005;
    i_mask = 0x0001;
    CPUState cpu{};
    // 0x00400401 sets three bits of the status register: bit 0 is IEc, bit 10 is IM2 and bit 22 is
    // BEV.
    cpu.cop0[PSX_COP0_SR] = 0x00400401;
    // The server is given the address of a local variable, so it must be set back to nullptr
    // before the test returns.
    debug_server_set_cpu(&cpu);
    json r = reply(R"({"cmd":"irq_state","id":1})");
    EXPECT_EQ(r["pending"], "0x00000001");
    EXPECT_EQ(r["IEc"], 1);
    EXPECT_EQ(r["IM2"], 1);
    EXPECT_EQ(r["BEV"], 1);
    i_stat = stat;
    i_mask = mask;

    // The word at 0x80000120 is the address of the event table and the word at 0x80000124 is its
    // size in bytes. A block takes 28 bytes, so a table of 20 bytes holds none.
    psx_write_word(0x80000120, 0x80008000);
    psx_write_word(0x80000124, 20);
    r = reply(R"({"cmd":"evcb_snapshot","id":2})");
    EXPECT_EQ(r["snapshot"]["entry_count"], 0);
    EXPECT_TRUE(r["snapshot"]["entries"].empty());
    // 4096 bytes have room for 146 blocks of 28 bytes, but the snapshot stops at 32. Block 3
    // starts at 0x80008000 + 84 = 0x80008054, where its class word is written next.
    psx_write_word(0x80000124, 4096);
    psx_write_word(0x80008000 + 28 * 3, 0xF2000003);
    r = reply(R"({"cmd":"evcb_snapshot","id":3})");
    ASSERT_EQ(r["snapshot"]["entries"].size(), 32u);
    EXPECT_EQ(r["snapshot"]["entries"][3]["class"], "0xF2000003");
    // This is 2^64 - 1, all bits set, and so not a number that a counted record would reach. The
    // literal needs its unsigned suffix to be held exactly.
    EXPECT_EQ(r["snapshot"]["seq"], 18446744073709551615ull);
    debug_server_set_cpu(nullptr);
    // Commands that read guest state refuse to run without a CPU, while the dump of recorded walks
    // below still answers.
    EXPECT_EQ(reply(R"({"cmd":"evcb_snapshot","id":4})")["error"], "no cpu ptr");
    EXPECT_EQ(reply(R"({"cmd":"evcb_walk_dump","id":5})")["shown"], 0);
    EXPECT_EQ(reply(R"({"cmd":"evcb_walk_stats","id":6})")["ring_cap"], 4096);
    // A count of 0 may be raised to 1, and the ring may be empty, so both 0 and 1 entries are
    // accepted.
    r = reply(R"({"cmd":"irqctx_ring","id":7,"count":0})");
    EXPECT_LE(r["entries"].size(), 1u);
    r = reply(R"({"cmd":"a0_history","id":9})");
    EXPECT_EQ(r["uploads"].size(), size_t(r["count"].get<int>()));
    r = reply(R"({"cmd":"c0_history","id":10})");
    EXPECT_LE(r["count"].get<uint64_t>(), 256u);
    r = reply(R"({"cmd":"imask_trace","id":8,"only_b7c":1})");
    EXPECT_TRUE(r.contains("bit7_sets"));
}

// ---- Watches and rings ---------------------------------------------------------------------------

TEST(WatchCmds, D44RingCaptureFreezeAndProbeRing) {
    const uint64_t saved = g_d44_seq;
    // 40 records go into 32 slots, so the list must run from 40 - 32 = 8 to 39. The first record's
    // n - 1 wraps round to 0xFFFFFFFF, which does no harm as that field is not checked.
    for (uint32_t n = 0; n < 40; ++n) g_d44_ring[n % 32] = {n, n, n - 1, 0x80010000, 0, -1, 0, 0, n};
    g_d44_seq = 40;
    json r = reply(R"({"cmd":"d44_ring","id":1})");
    ASSERT_EQ(r["entries"].size(), 32u);
    EXPECT_EQ(r["entries"][0]["seq"], 8);
    EXPECT_EQ(r["entries"][31]["seq"], 39);
    g_d44_seq = saved;

    // Frame 0 names no frame to stop at, so nothing is frozen.
    EXPECT_EQ(reply(R"({"cmd":"capture_freeze","id":2,"frame":0})")["frozen"], 0);
    EXPECT_EQ(reply(R"({"cmd":"probe_trace","id":3,"count":-5})")["entries"].size(), 0u);
    EXPECT_EQ(reply(R"({"cmd":"probe_clear","id":4})")["ok"], true);
    EXPECT_EQ(reply(R"({"cmd":"probe_trace","id":5})")["total"], 0);
}

// ---- Native code ---------------------------------------------------------------------------------

TEST(NativeCmds, BarredAddressesAreMaskedKeptOnceAndCapped) {
    // The list of barred addresses lives as long as the process, so it is emptied first and again
    // at the end.
    reply(R"({"cmd":"overlay_native_block","id":1,"clear":1})");
    json r = reply(R"({"cmd":"overlay_native_block","id":2,"addr":"0x80012345"})");
    EXPECT_EQ(r["blocked"][0], "0x00012345");
    // The repeat is found after masking and not added again, so the count stays 1.
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_block","id":3,"addr":"0x80012345"})")["count"], 1);
    // These 70 addresses are 4 bytes apart and differ from the first one, which makes 71 in all.
    // The list takes 64 and leaves the rest out, and each request still gets a well-formed reply.
    for (int i = 0; i < 70; ++i) {
        char req[128];
        std::snprintf(req, sizeof req, R"({"cmd":"overlay_native_block","id":4,"addr":"0x%08X"})", 0x80020000 + 4 * i);
        reply(req);
    }
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_block","id":5})")["count"], 64);
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_block","id":6,"clear":1})")["count"], 0);
}

TEST(NativeCmds, SwitchesProbeAndFixedAnswers) {
    json r = reply(R"({"cmd":"overlay_cps_probe","id":1,"addr":"0x80031234"})");
    EXPECT_EQ(r["probe_pc"], "0x00031234");
    EXPECT_EQ(r["count"], 0);
    // With no dispatch counted at the probed address yet, ci and outcome still have their starting
    // values of -2 and -1. These tell "not reached" apart from a real result of 0.
    EXPECT_EQ(r["ci"], -2);
    EXPECT_EQ(r["outcome"], -1);
    // A rate limit of 0 is raised to 1.
    EXPECT_EQ(reply(R"({"cmd":"overlay_irq_ratelimit","id":2,"n":0})")["ratelimit"], 1);
    EXPECT_EQ(reply(R"({"cmd":"overlay_irq_suppress_off","id":3})")["irq_suppress"], 0);
    // A mode that is not known falls back to "normal" and still succeeds; just a missing mode is
    // an error.
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_event_granularity","id":4,"mode":"fast"})")["event_granularity"], "normal");
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_event_granularity","id":5})")["error"], "missing mode (conservative|normal)");
    EXPECT_EQ(reply(R"({"cmd":"dispatch_check","id":6,"addr":0})")["found"], false);
    EXPECT_EQ(reply(R"({"cmd":"overlay_static_entries","id":7})")["ok"], false);
    // Native execution is switched off before on, so the test ends with it enabled.
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_off","id":8})")["native_exec"], 0);
    EXPECT_EQ(reply(R"({"cmd":"overlay_native_on","id":9})")["native_exec"], 1);
    r = reply(R"({"cmd":"dispatch_stats","id":10})");
    // The misses are not counted separately: the number is the sequence counter of the
    // unknown-dispatch ring.
    EXPECT_EQ(r["miss_total"], crash_trace_unknown_seq_get());
    EXPECT_EQ(reply(R"({"cmd":"kernel_bless","id":11})").size(), 10u);
    EXPECT_EQ(reply(R"({"cmd":"direct_memory_stats","id":12})")["scope"], "generated-native-span-accesses");
    EXPECT_TRUE(reply(R"({"cmd":"segment_misses","id":13,"tail":5})").contains("entries"));
}

TEST(NativeCmds, OverlayDumpCreatesTheFolderEvenWithNothingToWrite) {
    in_temp_dir([](const std::filesystem::path& dir) {
        // 0x7FF000 is the last 4 KB below 8 MB. With less RAM nothing lies there and the region
        // list must be empty; with 8 MB there may be written code, so the list is not checked.
        const json r = reply(R"({"cmd":"overlay_dump","id":1,"lo":"0x7FF000","dir":"out/ovl"})");
        EXPECT_TRUE(std::filesystem::is_directory(dir / "out" / "ovl"));
        if (g_psx_ram_size <= 0x7FF000) {
            EXPECT_TRUE(r["regions"].empty());
        }
        EXPECT_EQ(reply(R"({"cmd":"overlay_dump","id":2,"dir":"/etc/x"})")["error"], "path refused");
    });
}

TEST(NativeCmds, LoaderDumpsCaptureFingerprintsAndMenuState) {
    // The loader's dumps are spliced in as JSON values under their keys.
    for (const char* cmd : {"overlay_shadow_detail", "overlay_shadow_dump", "overlay_native_ring", "overlay_candidates"}) {
        const json r = reply(std::string(R"({"cmd":")") + cmd + R"(","id":1})");
        EXPECT_EQ(r["ok"], true) << cmd;
        // Three keys means "id", "ok" and one value from the loader. A dump spliced in as loose
        // fields would raise the count.
        EXPECT_EQ(r.size(), 3u) << cmd;
    }
    EXPECT_EQ(reply(R"({"cmd":"overlay_candidates","id":2,"pc":"0x80031000","lazy":1})")["ok"], true);
    EXPECT_EQ(reply(R"({"cmd":"overlay_rescan","id":3})").size(), 2u);
    EXPECT_TRUE(reply(R"({"cmd":"overlay_capture_dump","id":4})")["capture_entries"].is_number());
    // A provider that starts a run, then one without a request operation.
    // The count lives on across repeats of this test: start it afresh so the first request is 1.
    static int requests;
    requests = 0;
    // The third field is the request operation. The lambda uses a static variable and so captures
    // nothing, which lets it convert to a plain function pointer. The providers are static too, so
    // they stay valid while active.
    static const CodeProvider starts{"test-provider", nullptr, [] { return ++requests; }, nullptr, nullptr, nullptr};
    static const CodeProvider none{"no-request", nullptr, nullptr, nullptr, nullptr, nullptr};
    code_provider_set_active_for_test(&starts);
    json run = reply(R"({"cmd":"autocompile_run","id":5})");
    EXPECT_EQ(run["started"], 1);
    EXPECT_EQ(run["backend"], "test-provider");
    code_provider_set_active_for_test(&none);
    run = reply(R"({"cmd":"autocompile_run","id":5})");
    // A provider with a null request operation must answer 0 without a call through the null
    // pointer.
    EXPECT_EQ(run["started"], 0);
    EXPECT_EQ(run["backend"], "no-request");
    code_provider_set_active_for_test(nullptr);
    const json st = reply(R"({"cmd":"overlay_status","id":6})");
    EXPECT_EQ(st["save_menu_open"], false);
    EXPECT_EQ(st["rewind_open"], false);
    EXPECT_TRUE(st["save_slot"].is_number());
    // The checks go in a fixed order: first that both arguments are there, then that the panel is
    // known, then that it is open. Each request here passes the earlier checks and stops at the
    // next one.
    EXPECT_EQ(reply(R"({"cmd":"overlay_image","id":10,"panel":"rewind"})")["error"], "panel and path required");
    EXPECT_EQ(reply(R"({"cmd":"overlay_image","id":11,"path":"x.png"})")["error"], "panel and path required");
    EXPECT_EQ(reply(R"({"cmd":"overlay_image","id":12,"panel":"osd","path":"x.png"})")["error"],
              "panel must be save_states or rewind");
    EXPECT_EQ(reply(R"({"cmd":"overlay_image","id":13,"panel":"rewind","path":"x.png"})")["error"],
              "overlay is not open");
    EXPECT_EQ(reply(R"({"cmd":"overlay_image","id":14,"panel":"save_states","path":"x.png"})")["error"],
              "overlay is not open");
    in_temp_dir([](const std::filesystem::path& dir) {
        const json r = reply(R"({"cmd":"overlay_fp_dump","id":7})");
        EXPECT_EQ(r["file"], "overlay_fp.json");
        EXPECT_EQ(r["entries"], 0);
        EXPECT_TRUE(std::filesystem::exists(dir / "overlay_fp.json"));
        // -1 means the file could not be written, here because its folder does not exist. It
        // differs from 0, which is a written file with no entries.
        EXPECT_EQ(reply(R"({"cmd":"overlay_fp_dump","id":8,"path":"no/such/dir/fp.json"})")["entries"], -1);
        EXPECT_EQ(reply(R"({"cmd":"overlay_fp_dump","id":9,"path":"/etc/fp.json"})")["error"], "path refused");
    });
}

namespace {

// The keys of an object, in the order the reply gives them.
std::vector<std::string> keys_of(const json& j) {
    std::vector<std::string> keys;
    for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
    return keys;
}

}  // namespace

TEST(NativeCmds, LoaderStatusListsEveryKeyInOrderAndEscapesTheLastMessage) {
    const std::vector<std::string> want = {
        "id", "ok", "active", "registered", "regions_checked", "last_crc", "file_found", "cache_dir", "game_id",
        "last_msg", "regions", "loads", "invalidations", "revalidations", "unregistered_funcs", "dispatch_native",
        "dispatch_interp_fallback", "stale_blocked", "last_write_pc", "last_write_addr", "last_write_size", "r0_valid",
        "r0_writes_since_invalid", "r0_fn_lo", "r0_fn_hi", "r0_crc_live", "reval_attempts", "reval_crc_miss",
        "last_reval_crc", "gen_fastpath", "range_links", "range_index_overflow", "lazy_manifests",
        "lazy_manifest_overflow", "candidate_overflow", "pair_aliases", "segment_alias_interp", "segment_native",
        "irq_need_defer", "irq_need_delivery", "irq_skip_none", "irq_skip_sr", "irq_skip_cooldown", "irq_skip_nested",
        "ci_skip_unit", "ci_skip_supp", "ci_skip_none", "ci_skip_sr", "ci_skip_deliv", "ci_enter", "call_unit_depth",
        "image_warm_loaded", "image_warm_pending"};
    // A message with quotes, backslashes and a control byte still leaves the reply JSON, text intact.
    overlay_loader_report("refused \"C:\\cache\\a.dll\"\tnow");
    // The message holds quotes, backslashes and a tab, which grow when escaped. The raw text is
    // taken once to check that the whole reply still fits in 4096 bytes.
    std::string raw = debug_request(R"({"cmd":"overlay_loader_status","id":3})");
    ASSERT_LE(raw.size(), 4096u);
    json r = reply(R"({"cmd":"overlay_loader_status","id":3})");
    std::vector<std::string> keys = keys_of(r);
    // "checked" follows "last_msg" only once the loader has compared regions.
    if (r["regions_checked"] != 0) {
        // Counting from 0, "last_msg" is key 9, so the optional key can stand only at 10. It is
        // then taken out so that one list of expected keys serves both cases.
        ASSERT_EQ(keys[10], "checked");
        EXPECT_LE(r["checked"].size(), 8u);
        keys.erase(keys.begin() + 10);
    }
    EXPECT_EQ(keys, want);
    EXPECT_EQ(r["last_msg"], "refused \"C:\\cache\\a.dll\"\tnow");
    EXPECT_EQ(r["regions"], r["loads"]);
    // Ten characters are "0x" and eight digits, so small values must be padded with zeros.
    for (const char* hex : {"last_crc", "last_write_pc", "last_write_addr", "r0_fn_lo", "r0_fn_hi", "r0_crc_live",
                            "last_reval_crc"})
        EXPECT_EQ(r[hex].get<std::string>().size(), 10u) << hex;
    EXPECT_EQ(r["r0_crc_live"], r["last_reval_crc"]);
    // The next report replaces it.
    overlay_loader_report("second");
    EXPECT_EQ(reply(R"({"cmd":"overlay_loader_status","id":4})")["last_msg"], "second");
}

TEST(NativeCmds, AutocompileStatusFollowsCaptureAndTheCompilersReason) {
    // Both modules keep their state for the whole process, so they are reset before the starting
    // values are checked and again at the end.
    overlay_autocapture_reset_for_test();
    autocompile_report_test_reset();
    json r = reply(R"({"cmd":"autocompile_status","id":1})");
    EXPECT_EQ(keys_of(r), (std::vector<std::string>{"id", "ok", "autocapture_enabled", "triggers", "futile_skips",
                                                    "backoff_mult", "last_pressure", "last_insns_pressure",
                                                    "autocapture", "compile"}));
    EXPECT_EQ(keys_of(r["autocapture"]),
              (std::vector<std::string>{"wedged", "gate", "ms_since_sample", "capture_active", "write_state",
                                        "write_job_pending", "write_job_attempts", "provider_pending",
                                        "provider_attempts"}));
    EXPECT_EQ(r["autocapture_enabled"], 0);
    EXPECT_EQ(r["autocapture"]["gate"], "none");
    EXPECT_EQ(r["autocapture"]["wedged"], 0);
    ASSERT_TRUE(r["compile"].is_object());
    EXPECT_EQ(r["compile"].begin().key(), "degraded");
    EXPECT_EQ(r["compile"]["degraded"], 0);
    EXPECT_EQ(r["compile"]["degraded_reason"], "");
    EXPECT_EQ(keys_of(r["compile"]).back(), "output_tail");

    // Switched on with capture inactive, the next tick stops at the "disabled" gate without a sample.
    overlay_autocapture_set_enabled(1);
    overlay_autocapture_tick();
    // A reason with quotes and backslashes stays inside its string.
    autocompile_set_degraded("cannot start \"%s\"", "C:\\tools\\cc.exe");
    r = reply(R"({"cmd":"autocompile_status","id":2})");
    EXPECT_EQ(r["autocapture_enabled"], 1);
    // Whether capture is active depends on what ran earlier in the process, so the gate is checked
    // only when it is not.
    if (r["autocapture"]["capture_active"] == 0) {
        EXPECT_EQ(r["autocapture"]["gate"], "disabled");
    }
    EXPECT_EQ(r["autocapture"]["wedged"], 0);
    EXPECT_EQ(r["compile"]["degraded"], 1);
    EXPECT_EQ(r["compile"]["degraded_reason"], "cannot start \"C:\\tools\\cc.exe\"");
    overlay_autocapture_reset_for_test();
    autocompile_report_test_reset();
    EXPECT_EQ(reply(R"({"cmd":"autocompile_status","id":3})")["compile"]["degraded"], 0);
}

namespace {
uint64_t g_capture_now = 0;
// Clock handed to the auto-capture code in place of the real one. It returns the global above, so
// the test can move time by thirty seconds without waiting.
uint64_t capture_clock() { return g_capture_now; }
}  // namespace

TEST(NativeCmds, AutocompileStatusCallsCaptureWedgedAfterThirtySecondsWithoutASample) {
    // The flag for a started game is global and gets set below. The earlier value is kept so that
    // the last line can restore it.
    const int started = fntrace_is_game_started();
    overlay_autocapture_reset_for_test();
    overlay_capture_dma_reset_for_test();
    // Capture turns on with the first DMA after the game's start.
    fntrace_mark_game_started();
    overlay_capture_set_enabled(1);
    const uint32_t word = 0x1234;
    // The transfer is 4 bytes long, the size of the one word passed. It has to come after the
    // start mark and the switch, or capture would stay inactive and the assertion below would
    // fail.
    overlay_capture_on_dma(0x1F0000, 4, &word);
    ASSERT_EQ(overlay_capture_is_active(), 1);
    // The clock must be in place before the first tick, because that tick stores the time from
    // which the age of the sample is counted.
    overlay_autocapture_set_clock_for_test(capture_clock);
    overlay_autocapture_set_enabled(1);
    g_capture_now = 100000;
    overlay_autocapture_tick();  // samples; no new code ran, so nothing is captured
    // Moves the clock and asks for the status without a tick, so no new sample is taken and the
    // age grows by exactly the time moved.
    auto at = [](uint64_t ms) {
        g_capture_now = ms;
        return reply(R"({"cmd":"autocompile_status","id":1})")["autocapture"];
    };
    json a = at(100000);
    EXPECT_EQ(a["capture_active"], 1);
    EXPECT_EQ(a["gate"], "none");
    EXPECT_EQ(a["ms_since_sample"], 0);
    EXPECT_EQ(a["write_state"], 0);
    a = at(130000);
    EXPECT_EQ(a["ms_since_sample"], 30000);
    // 130000 - 100000 = 30000 ms is still within the limit. One millisecond more makes it wedged,
    // so the comparison is strictly greater than 30000.
    EXPECT_EQ(a["wedged"], 0);
    a = at(130001);
    EXPECT_EQ(a["ms_since_sample"], 30001);
    EXPECT_EQ(a["wedged"], 1);
    // Switched off, it is not stuck, only idle.
    overlay_autocapture_set_enabled(0);
    // The last sample is 100000 ms old by now, far over the limit, yet the state is not wedged
    // because capture was switched off.
    EXPECT_EQ(at(200000)["wedged"], 0);

    // The test clock, the capture switch and the DMA state are all global, so each is undone
    // before the next test uses real time again.
    overlay_autocapture_reset_for_test();
    overlay_autocapture_set_clock_for_test(nullptr);
    overlay_capture_set_enabled(0);
    overlay_capture_dma_reset_for_test();
    overlay_capture_reset_for_test();
    fntrace_restore_game_started(started);
}

// ---- Post-load probe -----------------------------------------------------------------------------

namespace {

// The lines one armed run writes, with `stalled(i)` telling which frames get no GPU word.
template <typename F>
std::string probe_run(F stalled) {
    // The reset before setting the switch makes the probe read the new value. The switch is
    // removed once the probe is armed, and the run goes on without it.
    post_load_probe_reset_switch();
    set_switch("PSX_POST_LOAD_PROBE", "10");
    post_load_probe_arm_after_load();
    set_switch("PSX_POST_LOAD_PROBE", nullptr);
    post_load_probe_reset_switch();
    FILE* f = std::tmpfile();
    uint64_t gp0 = 1000;
    for (int i = 1; i <= 300; ++i) {
        // The probe tells a stall from the GPU word count alone: a normal frame adds 4 to it,
        // while a stalled frame passes the same number as the frame before.
        if (!stalled(i)) gp0 += 4;
        post_load_probe_frame(gp0, 0, 0, f);
    }
    // Going from writing to reading on one C stream needs a reposition in between, and the text
    // has to be read from its start.
    std::rewind(f);
    std::string out;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    std::fclose(f);
    return out;
}

// Picks the frame numbers out of the output in the order printed. The text searched for is 17
// characters long, and the number starts right after it. The DONE and STALL_END lines have no "#"
// at that place and so are passed over.
std::vector<int> probed_frames(const std::string& out) {
    std::vector<int> frames;
    for (size_t at = 0; (at = out.find("post_load_probe #", at)) != std::string::npos; at += 17)
        frames.push_back(std::atoi(out.c_str() + at + 17));
    return frames;
}

}  // namespace

TEST(PostLoadProbe, ScheduleIsTheFirst32EveryFifteenthAndTheLast) {
    const std::string out = probe_run([](int) { return false; });
    std::vector<int> want;
    for (int i = 1; i <= 32; ++i) want.push_back(i);
    // Frame 30 is already among the first 32, so the multiples of 15 start at 45. They add 18
    // frames up to 300, which is also the last one, and make 50 lines in all.
    for (int i = 45; i <= 300; i += 15) want.push_back(i);
    EXPECT_EQ(probed_frames(out), want);
    EXPECT_NE(out.find("post_load_probe DONE: n=300 "), std::string::npos);
    EXPECT_EQ(out.find("STALL_END"), std::string::npos);
    EXPECT_EQ(post_load_probe_frames_left(), 0);
    // Every field of the line, in its order.
    const std::string first = out.substr(0, out.find('\n'));
    static const char* const kFields[] = {"live=", " ra=", " irq_pc=", " resume=", " func=", " store=", " idle=", " unit=", " disp=",
                            " turbo=", " reached=", " swap=", " skip=", " dirty_marks=", " force=", " rect_dirty=",
                            " fb=", " dis=", " d24=", " gp0=", " cd(pend=", " cmd=0x", " dly=", " read=", " rdly=",
                            " xa=", " wait=", " boost=", ") exc=", " cool=", " istat=0x", " imask=0x", " vb(r=", " d=",
                            " a=", ") tcb=", " gp9f8=", " gpA48=", " dirty_blks=", " dins=", " dpump=", " stores=",
                            " sr=", " iec=", " im2=", " cause=", " cyc=", " host_ms=", " chk(e=", " fsr=", " fn=",
                            " mid=", " eval=", " irq=", ") ci(unit=", " supp=", " none=", " sr=", " deliv=", " enter=",
                            ") adv(n=", " sum=", " max=", " svc=", ") idle_skip(n=", " cyc=", ") hz(n=", " cyc="};
    // Each name is searched for from the end of the one before, so the loop checks the order as
    // well as the presence. It also lets names such as " sr=" and " cyc=" appear more than once,
    // each found in its own place.
    size_t at = 0;
    for (const char* key : kFields) {
        const size_t next = first.find(key, at);
        ASSERT_NE(next, std::string::npos) << key << " in " << first;
        at = next + std::strlen(key);
    }
    EXPECT_EQ(first.back(), ')');
}

TEST(PostLoadProbe, AStallPrintsEachFrameThenItsEnd) {
    // None of the frames 50 to 54 is a multiple of 15, so they are printed just because of the
    // stall. Frame 55 ends it: it gets the STALL_END line, which counts five stalled frames, but
    // no probe line of its own.
    const std::string out = probe_run([](int i) { return i >= 50 && i <= 54; });
    const std::vector<int> frames = probed_frames(out);
    for (int i = 50; i <= 54; ++i) EXPECT_NE(std::find(frames.begin(), frames.end(), i), frames.end()) << i;
    EXPECT_EQ(std::find(frames.begin(), frames.end(), 55), frames.end());
    EXPECT_NE(out.find("post_load_probe STALL_END at #55 after 5 vblanks"), std::string::npos) << out.substr(0, 400);
}

TEST(PostLoadProbe, OnlyAFirstCharacterOneArms) {
    for (const char* v : {"0", "yes", ""}) {
        post_load_probe_reset_switch();
        set_switch("PSX_POST_LOAD_PROBE", v);
        post_load_probe_arm_after_load();
        EXPECT_EQ(post_load_probe_frames_left(), 0) << v;
    }
    set_switch("PSX_POST_LOAD_PROBE", nullptr);
    post_load_probe_reset_switch();
    // With the switch unset, arming must likewise leave no frames to probe.
    post_load_probe_arm_after_load();
    EXPECT_EQ(post_load_probe_frames_left(), 0);
    post_load_probe_reset_switch();
}

TEST(WatchCmds, CallReturnWindowSnapshotsAndTheInstructionFreeze) {
    // Equal ends make an empty window. The request succeeds, but the note says that nothing is
    // being recorded.
    json r = reply(R"({"cmd":"callret_watch","id":1,"lo":"0x80010000","hi":"0x80010000"})");
    EXPECT_EQ(r["armed"], false);
    EXPECT_EQ(r["note"], "empty window (hi <= lo) - NOT recording");
    EXPECT_EQ(reply(R"({"cmd":"callret_watch","id":2,"lo":"0x80010000"})")["error"], "lo without hi");
    // A lower bound of 0 disarms the watch and needs no upper bound, unlike the request before it.
    EXPECT_EQ(reply(R"({"cmd":"callret_watch","id":3,"lo":"0"})")["armed"], false);
    EXPECT_TRUE(reply(R"({"cmd":"callret_watch","id":4})").contains("entries"));

    r = reply(R"({"cmd":"xprobe_watch","id":5,"targets":""})");
    EXPECT_EQ(r["count"], 0);
    EXPECT_TRUE(r.contains("note"));
    // Both targets are stored without their segment bits and in the order given. The empty list
    // sent after the checks removes them again.
    r = reply(R"({"cmd":"xprobe_watch","id":6,"targets":"0x8001A954,0x80020000"})");
    ASSERT_EQ(r["watching"].size(), 2u);
    EXPECT_EQ(r["watching"][0], "0x0001A954");
    EXPECT_EQ(r["watching"][1], "0x00020000");
    reply(R"({"cmd":"xprobe_watch","id":7,"targets":""})");
    EXPECT_TRUE(reply(R"({"cmd":"xprobe","id":8})").contains("xprobe"));

    r = reply(R"({"cmd":"s3_smear_watch","id":9,"lo":"0x80010000"})");
    // A missing upper bound is taken as 0, which lies below the lower one, so the watch stays
    // disarmed.
    EXPECT_EQ(r["hi"], "0x00000000");
    EXPECT_EQ(r["armed"], false);
    r = reply(R"({"cmd":"ra_load_watch","id":10,"value":"0x80012345"})");
    EXPECT_EQ(r["valid"], 0);
    EXPECT_EQ(r["regs"].size(), 32u);
    EXPECT_EQ(r["regs"].begin().key(), "zero");

    // The freeze address is stored without its segment bits, while the freeze target further down
    // is kept as it was given.
    r = reply(R"({"cmd":"insn_freeze","id":11,"addr":"0x80031000","nth":3})");
    EXPECT_EQ(r["freeze_addr"], "0x00031000");
    r = reply(R"({"cmd":"insn_freeze_status","id":12})");
    EXPECT_EQ(r["nth"], 3);
    EXPECT_EQ(r["frozen"], 0);
    EXPECT_EQ(reply(R"({"cmd":"insn_freeze_target","id":13,"target":"0x80040000"})")["freeze_on_target"], "0x80040000");
    EXPECT_EQ(reply(R"({"cmd":"insn_freeze_snapshot","id":14})")["target"], "0x80040000");
    // The address 0 with a count of 0 replaces the freeze set above, so it does not stay behind
    // for later tests.
    reply(R"({"cmd":"insn_freeze","id":15,"addr":"0","nth":0})");
}

TEST(BiosCallCmds, HleSummaryImageAndLoadAccelerationSwitches) {
    json r = reply(R"({"cmd":"hle_dump","id":1})");
    EXPECT_TRUE(r.contains("backend"));
    r = reply(R"({"cmd":"hle_dump","id":2,"tail":10})");
    EXPECT_EQ(r["truncated"], 0);
    r = reply(R"({"cmd":"bios_info","id":3})");
    // The match flag has to agree with the two sums in the same reply. Comparing them here lets
    // the test hold whichever image is loaded.
    EXPECT_EQ(r["match"], r["image_wordsum"] == r["loaded_wordsum"] ? 1 : 0);
    const int enabled = reply(R"({"cmd":"idle_skip","id":4})")["enabled"];
    // The value 2 is neither off nor on, so the switch must keep the state read just before.
    EXPECT_EQ(reply(R"({"cmd":"idle_skip","id":5,"enable":2})")["enabled"], enabled);
    EXPECT_TRUE(reply(R"({"cmd":"vsync_query_hle","id":6,"enable":7})").contains("enabled"));
}

TEST(EventRing, RuntimeServiceCommandsEmbedWhatTheirServicesReport) {
    json r = reply(R"({"cmd":"runtime_menu","id":1,"op":"bogus"})");
    // An unknown operation is refused, but the reply still carries the state of the menu. A
    // request without an operation just reads that state.
    EXPECT_EQ(r["ok"], false);
    EXPECT_TRUE(r.contains("open"));
    EXPECT_EQ(reply(R"({"cmd":"runtime_menu","id":2})")["ok"], true);
    EXPECT_TRUE(reply(R"({"cmd":"lockstep","id":3,"lo":10})").contains("lockstep"));
    EXPECT_TRUE(reply(R"({"cmd":"lockstep_func","id":4})").contains("lockstep_func"));
    EXPECT_TRUE(reply(R"({"cmd":"game_options","id":5})").contains("go"));
    EXPECT_TRUE(reply(R"({"cmd":"xlate","id":6})").contains("xlate"));
    EXPECT_TRUE(reply(R"({"cmd":"data_shards","id":7,"enable":5})").contains("enabled"));
}
