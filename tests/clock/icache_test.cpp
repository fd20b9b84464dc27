// Instruction cache model: hit and miss costs, fills, eviction, isolated stores, shadow copies.
#include <gtest/gtest.h>

#include "clock_fixture.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"

using namespace clock_test;

namespace {

// Measures what instruction fetches charge to the guest clock and uses that cost to tell hits from
// misses. A cached miss costs 3 cycles plus one for each word filled, from the fetched word to the
// end of its four-word line, while a hit costs nothing. Since a fetch changes the tags, the order
// of the fetches in a test is part of what it checks.
class Icache : public ClockFixture {
protected:
    uint64_t cost_of(uint32_t pc) {
        return charged([&] { psx_icache_fetch(&ctx, pc); });
    }
};

}  // namespace

TEST_F(Icache, MissCostsAndLineFill) {
    ASSERT_EQ(g_psx_icache_active, 1);
    struct Case {
        uint32_t pc;
        uint64_t cost;
    };
    // Rows depend on those before them: the first fills words 1 to 3 only, so word 0 still misses
    // in the fourth and costs 3 + 4 = 7.
    const Case cases[] = {
        {0x80010004, 6}, {0x80010008, 0}, {0x8001000C, 0},  // words 1..3 filled
        {0x80010000, 7}, {0x80010000, 0}, {0x80010008, 0},  // the whole line
        {0x8001001C, 4},                                    // last word of the next line
        {0xBFC00000, 4}, {0xBFC00000, 4},                   // KSEG1 never fills
    };
    for (const Case& c : cases) EXPECT_EQ(cost_of(c.pc), c.cost) << std::hex << c.pc;
}

TEST_F(Icache, AddressesFourKibApartEvictEachOther) {
    EXPECT_EQ(cost_of(0x80010000), 7u);
    EXPECT_EQ(cost_of(0x80011000), 7u);
    EXPECT_EQ(cost_of(0x80010000), 7u);
}

TEST_F(Icache, MissDropsTheLoadOverlap) {
    ctx.latency_reg = 4;
    ctx.load_latency_left[4] = 2;
    psx_icache_fetch(&ctx, 0x80020000);
    EXPECT_EQ(ctx.load_latency_left[4], 0);
    EXPECT_EQ(ctx.latency_reg, 0);
}

TEST_F(Icache, IsolatedStoreWritesTheTagStore) {
    psx_icache_fetch(&ctx, 0x80030000);
    // The value 0x5 is binary 0101, one valid bit for each word. Word 1 must be fetched last,
    // because its miss refills words 1 to 3.
    psx_icache_isc_store(0x800 | 0x4, 0x80030000, 0x5);  // tag test: words 0 and 2 valid
    EXPECT_EQ(cost_of(0x80030000), 0u);
    EXPECT_EQ(cost_of(0x80030008), 0u);
    EXPECT_EQ(cost_of(0x80030004), 6u);

    psx_icache_isc_store(0x800 | 0x2, 0x80030000, 0);  // invalidate
    EXPECT_EQ(cost_of(0x80030008), 5u);
    psx_icache_isc_store(0x0 | 0x2, 0x80030000, 0);  // cache not enabled: ignored
    EXPECT_EQ(cost_of(0x80030008), 0u);
}

TEST_F(Icache, ScaledMissCost) {
    psx_guest_cycle_scale_set(2);
    EXPECT_EQ(cost_of(0x80040000), 3u);  // 7 / 2, the half carried
    EXPECT_EQ(cost_of(0x80050000), 4u);
    psx_guest_cycle_scale_set(1);
}

TEST_F(Icache, ShadowReplayRunsOnTheRecordedTags) {
    EXPECT_EQ(psx_icache_shadow_replay_begin(), 0) << "nothing recorded";
    ASSERT_TRUE(psx_icache_shadow_record_begin());
    EXPECT_FALSE(psx_icache_shadow_record_begin());
    psx_icache_fetch(&ctx, 0x80060000);  // the live run fills a line
    ASSERT_EQ(psx_icache_shadow_replay_begin(), 1);
    g_ls_replay_active = 1;
    ASSERT_EQ(psx_cycle_replay_begin(psx_cycle_count), 1);  // replayed charges move a replayed clock
    EXPECT_EQ(cost_of(0x80060000), 7u) << "the replay starts from the recorded tags";
    psx_cycle_replay_end();
    psx_icache_shadow_replay_end();
    // This address shares a cache line with 0x80060000, so a fill here would evict it and the live
    // check below would cost 7.
    EXPECT_EQ(cost_of(0x80070000), 0u) << "outside a shadow replay the lockstep replay fetches nothing";
    g_ls_replay_active = 0;
    EXPECT_EQ(cost_of(0x80060000), 0u) << "live tags are back";
    psx_icache_shadow_abort();
}
