// The generated-code services: the block charge with the guest cycle scale, the flush at block ends,
// the deferral levels, and the direct and bus paths of guest loads and stores.
#include <gtest/gtest.h>

#include "runtime/core/data_shards.h"
#include "runtime/core/generated_code.h"
#include "runtime/core/dirty_ram.h"
#include "runtime/core/memory.h"
#include "tests/exec_core/exec_fixture.h"

namespace {

using ContractTest = ExecCoreTest;

TEST_F(ContractTest, ScaledChargesCarryTheirFraction) {
    g_psx_gcs_recip_q16 = 0x5555;  // scale 3
    g_psx_gcs_frac = 0;
    const uint64_t start = psx_cycle_count;
    const uint32_t fracs[] = {0x5555, 0xAAAA, 0xFFFF, 0x5554};
    const uint64_t charged[] = {0, 0, 0, 1};
    for (int i = 0; i < 4; ++i) {
        psx_cpu_charge(1);
        EXPECT_EQ(g_psx_gcs_frac, fracs[i]) << i;
        EXPECT_EQ(psx_cycle_count - start, charged[i]) << i;
    }
    g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
    g_psx_gcs_frac = 0;
}

TEST_F(ContractTest, AChargeMergesThePendingBatchAndTheFlushFoldsIt) {
    const uint64_t start = psx_cycle_count;
    g_psx_cyc_batch = 5;
    psx_cpu_charge(10);
    EXPECT_EQ(psx_cycle_count - start, 15u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    ++g_psx_cyc_bb_defer;  // inside a generated function
    ++g_psx_cyc_bb_defer;
    g_psx_cyc_batch = 7;
    EXPECT_EQ(psx_cyc_bb_defer_end(), 1);
    EXPECT_EQ(g_psx_cyc_batch, 7u) << "an inner level ends without a flush";
    EXPECT_EQ(psx_cyc_bb_defer_end(), 0);
    EXPECT_EQ(psx_cycle_count - start, 22u);
}

TEST_F(ContractTest, LoadsTakeTheDirectPathOnlyWhenEveryConditionHolds) {
    const uint32_t last = g_psx_ram_mask - 3;
    g_psx_ram[last] = 0x44;
    g_psx_ram[last + 3] = 0x11;
    struct Case {
        uint32_t address;
        bool recording;
        bool direct;
    };
    const Case cases[] = {
        {0x80000000 + last, false, true},  // the last word of RAM
        {0x00600000 + last, false, true},  // a mirror reads the masked offset
        {0x80000000 + last, true, false},  // data-shard recording: always the bus
        {0xBF800000, false, false},        // scratchpad
    };
    for (const Case& c : cases) {
        g_ds_recording = c.recording;
        const uint64_t direct = g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS];
        const uint32_t v = psx_native_span_word(&g_cpu, c.address);
        EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_DIRECT_LOADS] - direct, c.direct ? 1u : 0u) << std::hex << c.address;
        if (c.address != 0xBF800000) { EXPECT_EQ(v, 0x11000044u); }
        g_ds_recording = 0;
    }
    EXPECT_EQ(psx_native_span_half(&g_cpu, 0x80000000 + last + 2), 0x1100u);
    EXPECT_EQ(psx_native_span_byte(&g_cpu, 0x80000000 + last), 0x44u);
}

TEST_F(ContractTest, StoresAlwaysReachTheBusAndAreCountedByRegion) {
    const uint64_t scratch = g_psx_direct_memory_stats[PSX_DMS_STORES + 1];
    const uint64_t ram = g_psx_direct_memory_stats[PSX_DMS_STORES + 0];
    psx_native_store_word(&g_cpu, 0x9F800010, 0xABCD1234);  // scratchpad through KSEG0
    psx_native_store_byte(&g_cpu, 0x80001000, 0x1FF);
    EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_STORES + 1] - scratch, 1u);
    EXPECT_EQ(g_psx_direct_memory_stats[PSX_DMS_STORES + 0] - ram, 1u);
    EXPECT_EQ(psx_read_word(0x1F800010), 0xABCD1234u);
    EXPECT_EQ(g_psx_ram[0x1000], 0xFFu) << "truncated to the width";
    EXPECT_NE(dirty_ram_get_bitmap_word(0) & 2u, 0u) << "the bus did the write tracking";
}

}  // namespace
