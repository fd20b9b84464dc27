// Compiled C guest programs run by the interpreter give the results the host computes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "runtime/core/dirty_ram_interp.h"
#include "tests/guest/guest_machine.h"

namespace {

uint32_t host_sort_checksum() {
    std::vector<uint32_t> buf(512);
    uint32_t state = 0x2545F491u;
    for (uint32_t& v : buf) {
        state = state * 1103515245u + 12345u;
        v = state ^ (state >> 16);
    }
    std::sort(buf.begin(), buf.end());
    uint32_t sum = 0;
    for (uint32_t v : buf) {
        sum = ((sum << 5) | (sum >> 27)) ^ v;
        sum += (v >> 16) * 3u;
        sum -= static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(v >> 16)));
        if (static_cast<int32_t>(v) < 0) sum ^= 0x9E3779B9u;
    }
    return sum;
}

uint32_t host_busy_loop(uint32_t rounds) {
    uint32_t table[64] = {};
    uint32_t acc = 1;
    for (uint32_t r = 0; r < rounds; ++r) {
        for (uint32_t i = 0; i < 64; ++i) {
            const uint32_t v = table[i] + acc;
            acc = (acc << 3) ^ (v >> 5) ^ i;
            table[i] = v * 33u;
        }
    }
    return acc;
}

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
