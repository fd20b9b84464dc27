// Batched charge, instruction step and the vsync query replacement.
#include <gtest/gtest.h>

#include <string>

#include "clock_fixture.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/psx_icache.h"

using namespace clock_test;

namespace {

using LoadAccel = ClockFixture;  // the first service has put the deadline 0x4000 ahead

}  // namespace

// Checks how guest cycles are charged, from the batch that collects them to a whole guest routine
// replayed natively. A charge gathers in the batch until its limit, the smaller of 64 and the
// distance to the service deadline, and is then flushed to the clock; psx_get_cycle_count adds
// what is still batched. The in-place forms are held to the state psx_cyc_charge leaves, and the
// instruction step is checked against the load bookkeeping. The vsync tests build on the same
// clock, comparing cycle counts, registers and process-wide statistics around each replaced call.
TEST_F(LoadAccel, ChargesBatchUntilTheLimit) {
    psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 5u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 64u);
    EXPECT_EQ(psx_get_cycle_count(), 6u);
    psx_cyc_charge(59);  // reaches the limit: flushed
    EXPECT_EQ(psx_cycle_count, 65u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(g_psx_cyc_batch_limit, 0u);

    psx_cycle_count = psx_next_service_cycle - 3;  // the limit shrinks to the deadline
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch_limit, 3u);
}

// The charge's common cases done in place (psx_cyc_charge_off_clock, and psx_cyc_charge_in_place
// which also takes the charges inside generated code's deferral) against psx_cyc_charge from the
// same state: where a form takes the charge it must leave exactly what psx_cyc_charge leaves, with
// no service run; where it declines it must leave everything as it was. Each row says which do.
TEST_F(LoadAccel, InPlaceChargeLeavesWhatTheChargeLeaves) {
    struct Row {
        const char* name;
        int64_t to_deadline;  // service deadline minus the clock before the charge
        uint32_t batch, limit, n;
        bool taken;           // the in-place form takes it
        int defer = 0, conservative = 0, in_service = 0;
        bool local_acc = false;
        bool deferral_taken = false;  // psx_cyc_charge_in_place takes it where the other declines
        bool replay = false;          // a lockstep replay runs
        bool scaled = false;          // the clock runs at twice the guest rate, its charges batched
    };
    // The rows sit on both sides of each boundary. With 60 batched and 4 charged, the flush moves
    // the clock by 64: a deadline 65 away stays one cycle ahead and the charge is taken, while one
    // 64 away is reached, so it is declined. In the overflow rows 0xFFFFFFF0 + 0x20 wraps to 0x10,
    // which would wrongly look far below the limit.
    const Row rows[] = {
        {"opens a batch", 0x4000, 0, 0, 5, true},
        {"grows an open batch", 0x4000, 10, 64, 5, true},
        {"opens a batch short of a near deadline", 40, 0, 0, 5, true},
        {"flushes a full batch short of the deadline", 0x4000, 60, 64, 4, true},
        {"flushes a charge that alone fills the batch", 0x4000, 0, 0, 64, true},
        {"flushes short of the deadline by one", 65, 60, 64, 4, true},
        {"a flush that reaches the deadline", 64, 60, 64, 4, false},
        {"a flush beyond the deadline", 10, 0, 10, 12, false},
        {"no batch open and the deadline passed", 0, 0, 0, 1, false},
        {"a batch that would overflow", 0x4000, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x20, false},
        {"inside generated code", 0x4000, 10, 64, 5, false, 1, 0, 0, false, true},
        {"inside generated code with the deadline passed", 0, 10, 64, 5, false, 1, 0, 0, false, true},
        {"inside generated code, a batch that would overflow", 0x4000, 0xFFFFFFF0u, 0xFFFFFFFFu, 0x20, false, 1},
        {"inside generated code, conservative stepping", 0x4000, 10, 64, 5, false, 1, 1},
        {"inside generated code, during a device service", 0x4000, 10, 64, 5, false, 1, 0, 1},
        {"inside generated code, a local accumulator", 0x4000, 10, 64, 5, false, 1, 0, 0, true},
        {"inside generated code, a lockstep replay", 0x4000, 10, 64, 5, false, 1, 0, 0, false, false, true},
        {"inside generated code, a scaled clock", 0x4000, 10, 64, 5, false, 1, 0, 0, false, false, false, true},
        {"a lockstep replay", 0x4000, 10, 64, 5, false, 0, 0, 0, false, false, true},
        {"a scaled clock", 0x4000, 10, 64, 5, false, 0, 0, 0, false, false, false, true},
        {"conservative stepping", 0x4000, 10, 64, 5, false, 0, 1},
        {"during a device service", 0x4000, 10, 64, 5, false, 0, 0, 1},
        {"a local accumulator registered", 0x4000, 10, 64, 5, false, 0, 0, 0, true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The state compared between the forms. The service count is read but never reset, so
        // equal values mean that no service ran since the reference charge.
        struct Left {
            uint64_t count, deadline, services;
            uint32_t batch, limit;
            bool operator==(const Left&) const = default;
        };
        uint32_t acc = 0;
        // Each row begins from this clock value, which the end of the loop puts back.
        const uint64_t start = psx_cycle_count;
        // Sets up the row's starting state, run before the reference charge and again before each
        // in-place form, so that all three start alike.
        auto set = [&] {
            psx_cycle_count = start;
            psx_next_service_cycle = start + row.to_deadline;
            g_psx_cyc_batch = row.batch;
            g_psx_cyc_batch_limit = row.limit;
            g_psx_cyc_bb_defer = row.defer;
            g_event_step_conservative = row.conservative;
            psx_in_device_service = row.in_service;
            acc = 0;
            // Points at a variable of this loop pass, so clear must drop the pointer before the
            // pass ends.
            g_psx_cyc_local_acc = row.local_acc ? &acc : nullptr;
            g_ls_replay_active = row.replay;
            g_psx_gcs_recip_q16 = row.scaled ? 2 * kPsxCycleScaleOne : kPsxCycleScaleOne;
            g_psx_gcs_batch = row.scaled;
        };
        auto left = [&] {
            return Left{psx_cycle_count, psx_next_service_cycle, psx_device_service_calls, g_psx_cyc_batch,
                        g_psx_cyc_batch_limit};
        };
        // Returns the switches and the batch to idle once a snapshot is taken. The clock and the
        // deadline are left alone here, as set rewrites them and the end of the row restores them.
        auto clear = [&] {
            g_psx_cyc_bb_defer = 0;
            g_event_step_conservative = 0;
            psx_in_device_service = 0;
            g_psx_cyc_local_acc = nullptr;
            g_ls_replay_active = 0;
            g_psx_gcs_recip_q16 = kPsxCycleScaleOne;
            g_psx_gcs_batch = 0;
            g_psx_cyc_batch = 0;
            g_psx_cyc_batch_limit = 0;
        };
        set();
        psx_cyc_charge(row.n);
        // Taken before clear, which would wipe the batch and limit being compared.
        const Left charged_left = left();
        clear();
        // The same row runs through both forms. The second takes whatever the first takes, plus
        // the rows marked deferral_taken.
        for (int form = 0; form < 2; ++form) {
            SCOPED_TRACE(form == 0 ? "off the clock" : "in place");
            set();
            const Left before = left();
            const bool taken = form == 0 ? psx_cyc_charge_off_clock(row.n) : psx_cyc_charge_in_place(row.n);
            const Left in_place = left();
            clear();
            EXPECT_EQ(taken, row.taken || (form == 1 && row.deferral_taken));
            if (taken) {
                // Compares all five fields at once; the separate checks below only show which one
                // differs.
                EXPECT_TRUE(in_place == charged_left);
                EXPECT_EQ(in_place.count, charged_left.count);
                EXPECT_EQ(in_place.batch, charged_left.batch);
                EXPECT_EQ(in_place.limit, charged_left.limit);
                EXPECT_EQ(in_place.services, before.services) << "nothing ran on the clock";
            } else {
                EXPECT_TRUE(in_place == before) << "a declined charge leaves everything as it was";
            }
        }
        psx_cycle_count = start;
        // Puts the deadline back to the distance the fixture starts with, so the next row cannot
        // inherit a passed one.
        psx_next_service_cycle = psx_cycle_count + 0x4000;
    }
}

// Twenty charges of 5 make 100, beyond the usual limit of 64, yet the clock stays at 1 while the
// deferral flag is set. The explicit flush after clearing the flag then brings it to 101.
TEST_F(LoadAccel, InsideGeneratedCodeChargesOnlyGrowTheBatch) {
    g_psx_cyc_bb_defer = 1;
    for (int i = 0; i < 20; ++i) psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, 1u);
    EXPECT_EQ(g_psx_cyc_batch, 100u);
    g_psx_cyc_bb_defer = 0;
    psx_cycles_flush_batch();
    EXPECT_EQ(psx_cycle_count, 101u);
}

TEST_F(LoadAccel, ScaledChargesGoInAtOnceUnlessBatched) {
    psx_guest_cycle_scale_set(2);
    psx_cyc_charge(5);
    EXPECT_EQ(psx_cycle_count, 3u) << "5 / 2 charged at once";
    // The fraction is kept in 16 bits, so 0x8000 is the half cycle left over from 5 / 2 = 2.5. The
    // next charge of 1 adds another half and makes one whole cycle.
    EXPECT_EQ(g_psx_gcs_frac, 0x8000u);
    g_psx_gcs_batch = 1;
    psx_cyc_charge(1);
    EXPECT_EQ(g_psx_cyc_batch, 1u) << "the carried half completes a cycle, batched";
    g_psx_gcs_batch = 0;
    psx_guest_cycle_scale_set(1);
}

TEST_F(LoadAccel, StepConsumesOverlapAndRetiresTheLoad) {
    ctx.latency_reg = 3;
    ctx.load_latency_left[3] = 2;
    ctx.pending_load_reg = 8;
    ctx.pending_load_latency = 0x105;  // only the low byte is kept
    // Register 3 has 2 overlap cycles left and the step uses one of them instead of charging the
    // clock. Neither bit in the mask names register 3, so the remaining cycle survives.
    psx_cyc_step(&ctx, (1u << 0) | (1u << 5));
    EXPECT_EQ(psx_get_cycle_count(), 1u) << "overlapped: no charge";
    EXPECT_EQ(ctx.load_latency_left[3], 1);
    EXPECT_EQ(ctx.load_latency_left[8], 5);
    // The expected value is the bitwise OR of both register numbers, 11, and not simply the newer
    // one.
    EXPECT_EQ(ctx.latency_reg, 3 | 8);
    EXPECT_EQ(ctx.last_load_reg, 8);
    EXPECT_EQ(ctx.pending_load_reg, 32);

    ctx = CPUState{};
    // Register number 32 stands for no load; the zeros from a fresh CPUState would name register 0
    // instead.
    ctx.pending_load_reg = 32;
    ctx.last_load_reg = 32;
    // Latency_reg is 0 here, so these 4 cycles cover nothing and the step is charged, taking the
    // count from 1 to 2.
    ctx.load_latency_left[7] = 4;
    psx_cyc_step(&ctx, 1u << 7);
    EXPECT_EQ(psx_get_cycle_count(), 2u);
    EXPECT_EQ(ctx.load_latency_left[7], 0) << "a use ends the overlap";
}

// ---- Vsync query replacement --------------------------------------------------------------------

namespace {

constexpr uint32_t F = 0x80040000, kCounter = 0x80090100, kGpuPtr = 0x80090104, kT1Ptr = 0x80090108,
                   kT1Cache = 0x8009010C, kSite = 0x80050010, kSp = 0x801FFF00;

class VsyncQuery : public LoadAccel {
protected:
    // Builds the guest state the replacement expects: pointers to the GPU status and timer 1
    // registers, and an argument register of -1, which asks for the counter. Registers 16 and 17
    // hold recognisable values so that a test can see them preserved across the call.
    void SetUp() override {
        LoadAccel::SetUp();
        test_write_word(kCounter, 1234);
        test_write_word(kGpuPtr, 0x1F801814);
        test_write_word(kT1Ptr, 0x1F801110);
        test_write_word(kT1Cache, 77);
        psx_vsync_query_hle_configure(F, kCounter, kGpuPtr, kT1Ptr, kT1Cache);
        ctx.gpr[4] = 0xFFFFFFFF;
        ctx.gpr[16] = 16;
        ctx.gpr[17] = 17;
        ctx.gpr[29] = kSp;
        ctx.gpr[31] = kSite;
    }
    std::string stats() {
        char buf[1024];
        psx_vsync_query_hle_stats_json(buf, sizeof buf);
        return buf;
    }
    // One counter of the statistics (they are process-wide and only grow).
    uint64_t stat(const std::string& key) {
        const std::string s = stats();
        // The quotes and the colon are part of the search, so a key cannot match inside a longer
        // name. The + 3 skips those three characters, and stoull stops at the first character that
        // is not a digit. A missing key gives the largest value.
        const size_t at = s.find("\"" + key + "\":");
        return at == std::string::npos ? ~0ull : std::stoull(s.substr(at + key.size() + 3));
    }
};

}  // namespace

// The replacement must leave what the guest routine would have left: result, return address, saved
// registers, stack contents and cycles. The frame is 0x20 bytes, so the return address lands at
// 0x801FFF00 - 0x20 + 0x18 = 0x801FFEF8, and stays readable there after the stack pointer is
// restored.
TEST_F(VsyncQuery, CounterQueryIsReplayedNatively) {
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, F + 4), 0) << "not the routine";
    const uint64_t before = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, F), 1);
    EXPECT_EQ(ctx.gpr[2], 1234u) << "the VBlank counter";
    EXPECT_EQ(ctx.next_pc, kSite);
    EXPECT_EQ(ctx.gpr[29], kSp);
    EXPECT_EQ(ctx.gpr[16], 16u);
    EXPECT_EQ(ctx.gpr[17], 17u);
    EXPECT_EQ(ctx.gpr[31], kSite);
    EXPECT_EQ(test_read_word(kSp - 0x20 + 0x18), kSite) << "the prologue's stores reach memory";
    // Worked out by hand, step by step through the routine: six line fills of 7 cycles, the load
    // costs (+2 where no load was pending), and the instruction steps no load in flight covers.
    const uint64_t cold = psx_get_cycle_count() - before;
    EXPECT_EQ(cold, 121u);

    const uint64_t again = psx_get_cycle_count();
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, F), 1);
    EXPECT_LT(psx_get_cycle_count() - again, cold) << "the second call hits the instruction cache";
}

TEST_F(VsyncQuery, Fallbacks) {
    // The counters carry over from earlier tests in the process, so only differences from these
    // values are checked.
    const uint64_t calls = stat("calls"), handled = stat("handled"), mode = stat("fallback_mode"),
                   diag = stat("fallback_diagnostic"), layout = stat("fallback_layout");
    ctx.gpr[4] = 0;  // wait mode
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, F), 0);
    ctx.gpr[4] = 0xFFFFFFFF;
    // The pointer no longer names the GPU status register, which counts as a layout fallback. It
    // is put back below so that the precise-mode call fails for its own reason alone.
    test_write_word(kGpuPtr, 0x1F801810);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, F), 0);
    test_write_word(kGpuPtr, 0x1F801814);
    g_precise_mode = 1;
    EXPECT_EQ(psx_vsync_query_hle_enter(&ctx, F, kCounter, kGpuPtr, kT1Ptr, kT1Cache), 0);
    g_precise_mode = 0;
    // Three calls, none handled, and each falls into a different fallback counter.
    EXPECT_EQ(stat("calls"), calls + 3);
    EXPECT_EQ(stat("handled"), handled);
    EXPECT_EQ(stat("fallback_mode"), mode + 1);
    EXPECT_EQ(stat("fallback_diagnostic"), diag + 1);
    EXPECT_EQ(stat("fallback_layout"), layout + 1);
}

TEST_F(VsyncQuery, EventHorizonDuringCdromLoads) {
    psx_vsync_query_hle_add_event_horizon_site(kSite);
    fake().cdrom_loading = 1;
    struct Case {
        uint32_t next_event, cdrom;
        uint64_t skipped;
    };
    // An event 0x30 cycles away is too near to jump to, so the CD-ROM interrupt is tried as the
    // target, and 0x40 is still too near for that. The upper bound is inclusive: 1200000 is
    // skipped and 1200001 is not.
    const Case cases[] = {
        {0x30, 0x200, 0x200},          // 0x30 before the next event: jump to the CD-ROM interrupt
        {0x30, 0x40, 0},               // that one too near
        {0x1000, 0x200, 0x1000},       // the next event itself
        {1200001, kNone, 0},           // too far to skip
        {1200000, kNone, 1200000},
    };
    uint64_t hits_before = 0, cycles_before = 0;
    psx_vsync_query_hle_horizon_totals(&hits_before, &cycles_before);
    uint64_t total = 0, hits = 0;
    for (const Case& c : cases) {
        fake().next_event = c.next_event;
        fake().cdrom = c.cdrom;
        ctx.gpr[31] = kSite;
        ASSERT_EQ(psx_vsync_query_hle_try(&ctx, F), 1);
        total += c.skipped;
        // A jump counts as one hit whatever its length, and a declined jump adds neither hits nor
        // cycles.
        hits += c.skipped ? 1 : 0;
        uint64_t h = 0, cy = 0;
        psx_vsync_query_hle_horizon_totals(&h, &cy);
        EXPECT_EQ(cy - cycles_before, total) << c.next_event;
        EXPECT_EQ(h - hits_before, hits) << c.next_event;
    }

    ctx.gpr[31] = kSite + 8;  // not a listed caller: no jump
    // This distance was skipped in the table above, so only the unlisted return address can
    // prevent the jump.
    fake().next_event = 0x1000;
    uint64_t h0 = 0;
    psx_vsync_query_hle_horizon_totals(&h0, nullptr);
    ASSERT_EQ(psx_vsync_query_hle_try(&ctx, F), 1);
    uint64_t h1 = 0;
    psx_vsync_query_hle_horizon_totals(&h1, nullptr);
    EXPECT_EQ(h1, h0);
}

TEST_F(VsyncQuery, SiteListsAndStats) {
    // The remainder by 49 yields 49 addresses, with i = 49 repeating the first. The reported count
    // stays at 48, so neither further addresses nor duplicates enlarge the list.
    for (uint32_t i = 0; i < 50; ++i) psx_vsync_query_hle_add_extra_event_horizon_site(0x80060000 + 4 * (i % 49));
    psx_vsync_query_hle_add_extra_event_horizon_site(0);
    psx_vsync_query_hle_add_extra_event_horizon_site(0x80070000);  // a 49th distinct site
    EXPECT_NE(stats().find("\"extra_horizon_sites\":48,"), std::string::npos) << stats();

    psx_vsync_query_hle_set_enabled(0);
    EXPECT_EQ(psx_vsync_query_hle_try(&ctx, F), 0);
    // Searching backwards from position 0 can match only at the start, which makes this a prefix
    // test.
    EXPECT_EQ(stats().rfind("\"enabled\":0,\"horizon_enabled\":1,\"extra_horizon_enabled\":1,\"horizon_any\":0,", 0), 0u)
        << stats();
    psx_vsync_query_hle_set_enabled(1);
    char small[8];
    // The result is the length the whole text needs, not the 7 characters that fit in the buffer
    // with its terminator, so a caller can detect truncation.
    EXPECT_GT(psx_vsync_query_hle_stats_json(small, sizeof small), 8) << "snprintf's full length";
}
