// Compiled C guest programs run by the interpreter give the results the host computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/load_timing.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/host_results.h"
#include "tests/interp/state_hash.h"

namespace {

using guest_test::host_busy_loop;
using guest_test::host_sort_checksum;

TEST(InterpProgram, SortAndChecksumMatchTheHost) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_SORT_CHECKSUM_BIN));
    // The instruction counter runs on across tests, so the test takes its value before the run and
    // checks the difference.
    const uint64_t before = g_dirty_ram_insns_run;
    const uint32_t result = m.run(guest_test::kGuestLoadAddress, 0);
    EXPECT_EQ(result, host_sort_checksum());
    // A matching checksum alone would not show who computed it; the lower bound proves that the
    // interpreter itself executed the program.
    EXPECT_GT(g_dirty_ram_insns_run - before, 10000u);
}

TEST(InterpProgram, BusyLoopMatchesTheHost) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_BUSY_LOOP_BIN));
    const uint32_t result = m.run(guest_test::kGuestLoadAddress, 37);
    EXPECT_EQ(result, host_busy_loop(37));
}

// What a run leaves behind that the short paths (ALU operations, RAM loads and stores) must leave
// exactly as the full path does: the result, the guest time it took, the load-timing state, the
// pending-load record, memory and the bitmaps of executed code, and the counters.
struct RunTrace {
    uint32_t result;
    // The counters here are differences over one run, while the hashes and the timing bytes are
    // the state found at its end.
    uint64_t cycles, insns, fast_loads[6], width_stats, stores;
    uint8_t timing[36];
    DirtyRamLdDelaySnapshot pending;
    uint64_t ram_hash, exec_hash;
    // Compares member by member, so a field added to the trace or to the pending-load snapshot
    // goes unchecked until it is listed here too.
    bool operator==(const RunTrace& o) const {
        return result == o.result && cycles == o.cycles && insns == o.insns &&
               std::equal(fast_loads, fast_loads + 6, o.fast_loads) && width_stats == o.width_stats &&
               stores == o.stores && std::equal(timing, timing + 36, o.timing) && pending.rt == o.pending.rt &&
               pending.val == o.pending.val && pending.age == o.pending.age && pending.armed == o.pending.armed &&
               pending.old == o.pending.old && pending.next == o.pending.next && ram_hash == o.ram_hash &&
               exec_hash == o.exec_hash;
    }
};

uint64_t width_store_total() {
    // Adds every cell of row 2 into one total, which tells how many stores were counted but not in
    // which cell.
    uint64_t n = 0;
    for (const auto& cls : g_psx_memory_width_stats[2])
        for (uint64_t v : cls) n += v;
    return n;
}

RunTrace run_traced(const char* image, uint32_t arg) {
    guest_test::GuestMachine m;
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(m.load_file(image));
    RunTrace t{};
    uint64_t fast[6];
    // These counters are global and keep their values between runs, so the baselines are taken
    // after the image is loaded and right before the run.
    std::copy(psx_hr_runtime_fast_loads, psx_hr_runtime_fast_loads + 6, fast);
    const uint64_t cycles = psx_get_cycle_count(), insns = g_dirty_ram_insns_run, widths = width_store_total(),
                   stores = g_guest_store_count;
    t.result = m.run(guest_test::kGuestLoadAddress, arg);
    t.cycles = psx_get_cycle_count() - cycles;
    t.insns = g_dirty_ram_insns_run - insns;
    for (int i = 0; i < 6; ++i) t.fast_loads[i] = psx_hr_runtime_fast_loads[i] - fast[i];
    t.width_stats = width_store_total() - widths;
    t.stores = g_guest_store_count - stores;
    // The 33 latency bytes fill indexes 0 to 32 and the three register numbers take 33 to 35,
    // which makes up the 36 bytes that the comparison reads.
    std::memcpy(t.timing, m.cpu.load_latency_left, 33);
    t.timing[33] = m.cpu.latency_reg;
    t.timing[34] = m.cpu.last_load_reg;
    t.timing[35] = m.cpu.pending_load_reg;
    dirty_ram_ld_delay_save(&t.pending);
    // Unlike the counters, the hashes cover whole contents, so two traces can match only if both
    // runs began with the same memory and bitmaps.
    t.ram_hash = fnv(g_psx_ram, 0x200000);
    t.exec_hash = fnv(reinterpret_cast<const uint8_t*>(g_dirty_ram_exec_pc_bitmap), sizeof g_dirty_ram_exec_pc_bitmap) ^
                  fnv(reinterpret_cast<const uint8_t*>(g_dirty_ram_exec_page_bitmap), sizeof g_dirty_ram_exec_page_bitmap);
    return t;
}

TEST(InterpProgram, TheShortPathsLeaveWhatTheFullPathLeaves) {
    struct Program {
        const char* image;
        uint32_t arg;
        // At 64 inner passes a round, 37 rounds make 2368 passes and stay below the guard, while
        // 4000 rounds make 256000 and cross it.
        bool yields; // runs past the instruction guard, where a run yields and is resumed
    };
    for (const Program& p : {Program{GUEST_SORT_CHECKSUM_BIN, 0, false}, Program{GUEST_BUSY_LOOP_BIN, 37, false},
                            Program{GUEST_BUSY_LOOP_BIN, 4000, true}}) {
        SCOPED_TRACE(p.image);
        dirty_ram_set_short_path(1);
        const uint64_t yields = g_dirty_ram_guard_yields;
        const RunTrace fast = run_traced(p.image, p.arg);
        // Checked in both directions: the short programs must not yield, and the long one must, or
        // resuming after a yield would go untested.
        EXPECT_EQ(g_dirty_ram_guard_yields > yields, p.yields);
        dirty_ram_set_short_path(0);
        const RunTrace full = run_traced(p.image, p.arg);
        // The switch is global, so it is turned back on before the checks and later tests do not
        // inherit the full path.
        dirty_ram_set_short_path(1);
        EXPECT_TRUE(fast == full);
        // The whole-trace check only answers yes or no; these repeat the main fields so that a
        // failure prints the differing values.
        EXPECT_EQ(fast.result, full.result);
        EXPECT_EQ(fast.cycles, full.cycles);
        EXPECT_EQ(fast.insns, full.insns);
        EXPECT_EQ(fast.stores, full.stores);
        EXPECT_GT(fast.fast_loads[2], 0u) << "the programs load words from RAM";
    }
}

}  // namespace
