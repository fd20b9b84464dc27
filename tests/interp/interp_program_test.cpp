// Compiled C guest programs run by the interpreter give the results the host computes.
#include <gtest/gtest.h>

#include <cstdint>

#include "runtime/core/dirty_ram_interp.h"
#include "tests/guest/guest_machine.h"
#include "tests/guest/host_results.h"

namespace {

using guest_test::host_busy_loop;
using guest_test::host_sort_checksum;

TEST(InterpProgram, SortAndChecksumMatchTheHost) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_SORT_CHECKSUM_BIN));
    const uint64_t before = g_dirty_ram_insns_run;
    const uint32_t result = m.run(guest_test::kGuestLoadAddress, 0);
    EXPECT_EQ(result, host_sort_checksum());
    EXPECT_GT(g_dirty_ram_insns_run - before, 10000u);
}

TEST(InterpProgram, BusyLoopMatchesTheHost) {
    guest_test::GuestMachine m;
    ASSERT_TRUE(m.load_file(GUEST_BUSY_LOOP_BIN));
    const uint32_t result = m.run(guest_test::kGuestLoadAddress, 37);
    EXPECT_EQ(result, host_busy_loop(37));
}

}  // namespace
