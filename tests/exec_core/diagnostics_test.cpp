// The segment-miss log, the guest cycle profile and its CSV, and the game-start marker.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "runtime/core/dispatcher.h"
#include "runtime/core/guest_cycle_profile.h"
#include "runtime/core/psx_segment_miss.h"
#include "runtime/debug/diagnostics.h"
#include "tests/exec_core/exec_fixture.h"
#include "tests/support/switches.h"

namespace {

using DiagnosticsTest = ExecCoreTest;

int g_loads = 0;
void count_load() { ++g_loads; }
// A zero next_pc ends the dispatch loop, so control comes back to the test after one handler.
void leave(CPUState* ctx) { ctx->next_pc = 0; }

// The first dispatch at the entry's physical address, from any segment, marks the game started and
// runs the load hook once; without an entry nothing marks it.
TEST_F(DiagnosticsTest, TheFirstDispatchAtTheGameEntryMarksItsStart) {
    set_handler(kKeyRam10000, leave);
    set_handler(kKeyRam10100, leave);
    g_fntrace_game_load_hook = count_load;
    g_loads = 0;
    fntrace_set_game_range(0);
    psx_dispatch_impl(&g_cpu, 0x80010000, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "no entry configured";
    fntrace_set_game_range(0x80010100);
    psx_dispatch_impl(&g_cpu, 0x80010000, 0);
    EXPECT_EQ(fntrace_is_game_started(), 0);
    // The entry was given as 0x80010100, but both forms mask to physical 0x10100, so the KSEG1
    // address counts as the entry.
    psx_dispatch_impl(&g_cpu, 0xA0010100, 0);
    EXPECT_EQ(fntrace_is_game_started(), 1);
    psx_dispatch_impl(&g_cpu, 0x80010100, 0);
    EXPECT_EQ(g_loads, 1);
    fntrace_set_game_range(0x80010100);
    EXPECT_EQ(fntrace_is_game_started(), 0) << "a new entry clears the marker";
    // The hook and the range are globals that outlive this test; left set, they would let a later
    // dispatch at 0x80010100 mark the game started.
    g_fntrace_game_load_hook = nullptr;
    fntrace_set_game_range(0);
}

TEST_F(DiagnosticsTest, SegmentMissRingKeepsTheLatestRecords) {
    for (uint32_t i = 0; i < 5000; ++i) psx_segment_miss_record(0x80000000 + 4 * i, 0, 0, 0, i);
    PsxSegmentMissRecord r;
    psx_segment_miss_get(&r, 0);
    // Index 0 is a storage slot, not the oldest record. seq counts from 0, so record 4096 is the
    // last to wrap onto slot 0, and records 4097 to 4999 fill the slots after it.
    EXPECT_EQ(r.seq, 4096u);
    EXPECT_EQ(psx_segment_miss_total(), 5000u);
}

TEST_F(DiagnosticsTest, SegmentMissSummaryOrdersByCountThenPc) {
    auto record = [](uint32_t pc, int n) {
        for (int i = 0; i < n; ++i) psx_segment_miss_record(pc, 0, 0, 0, 0);
    };
    record(0x100, 5);
    record(0x080, 5);
    record(0x200, 9);
    record(0x100 + 0x1000, 1);  // same probe start as 0x100: takes the next slot
    uint32_t pcs[3];
    uint64_t counts[3];
    // Four PCs were recorded but only three fit, so 0x1100 with its single miss drops out.
    ASSERT_EQ(psx_segment_miss_summary(pcs, nullptr, counts, nullptr, 3), 3u);
    EXPECT_EQ(pcs[0], 0x200u);
    EXPECT_EQ(pcs[1], 0x080u);
    // Had 0x1100 been merged into 0x100, the count here would be 6 and 0x100 would come before
    // 0x080.
    EXPECT_EQ(pcs[2], 0x100u);
    EXPECT_EQ(psx_segment_miss_unique(), 4u);
    EXPECT_STREQ(psx_segment_miss_kind_name(1), "bios");
    EXPECT_STREQ(psx_segment_miss_kind_name(0), "game");
}

TEST_F(DiagnosticsTest, CycleProfilePeriodRingAndCsv) {
    set_switch("PSX_GCP_PERIOD", "0x400");
    EXPECT_EQ(guest_cycle_profile_install(), 0x400u);
    set_switch("PSX_GCP_PERIOD", "");
    EXPECT_EQ(guest_cycle_profile_install(), 0x1000u);
    set_switch("PSX_GCP_PERIOD", nullptr);
    // Samples are numbered by a running total that earlier recordings may have advanced, so
    // indices are taken relative to it.
    const uint64_t base = guest_cycle_profile_total();
    // One sample more than the ring's 0x80000 overwrites the one at base and leaves base + 0x80000
    // as the newest.
    for (uint32_t i = 0; i < 0x80001; ++i) gcp_record(i, 1);
    EXPECT_EQ(guest_cycle_profile_get(base, nullptr), 0) << "more than the ring behind";
    PsxGuestCycleSample s;
    ASSERT_EQ(guest_cycle_profile_get(base + 0x80000, &s), 1);
    EXPECT_EQ(s.cycle, 0x80000u);
    const std::string path = temp_dir() + "/gcp.csv";
    uint64_t rows = 0, weight = 0;
    ASSERT_EQ(guest_cycle_profile_write_csv(path.c_str(), 0, 0, &rows, &weight), 1);
    EXPECT_EQ(rows, 0x80000u);
    // Every sample still in the ring weighs 1, so the sum equals the row count.
    EXPECT_EQ(weight, 0x80000u);
    std::ifstream in(path);
    std::string header;
    std::getline(in, header);
    EXPECT_EQ(header, "seq,cycle,frame,weight,phase,flags,block,fn,ra,native,disp");
    EXPECT_EQ(guest_cycle_profile_write_csv("/nonexistent/dir/x.csv", 0, 0, nullptr, nullptr), 0);
}

}  // namespace
