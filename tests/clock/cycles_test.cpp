// Guest cycle clock and device service over recording fake devices.
#include <gtest/gtest.h>

#include "fake_devices.h"
#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/timers.h"

using namespace clock_test;

namespace {

// Each test starts with a default fake, the clock reset for boot and a deadline of 0. Tests that
// change other process-wide settings, such as the sample hook or the hold depth, put them back
// themselves.
class Cycles : public ::testing::Test {
protected:
    void SetUp() override { install_fake(); }
    void TearDown() override { psx_cycles_set_devices(nullptr); }
};

// Builds the log of one service slice of n cycles in the order the clock calls the devices. The
// SPU is serviced without a cycle count, and "sched" is added only where the slice ends in the
// scheduled events.
std::vector<std::string> advances(uint32_t n, bool scheduled) {
    std::vector<std::string> v;
    for (const char* d : {"sio", "cdrom", "dma", "timers", "irq"}) v.push_back(std::string(d) + " " + std::to_string(n));
    v.push_back("spu");
    if (scheduled) v.push_back("sched");
    return v;
}

}  // namespace

TEST_F(Cycles, NoEventWithinCapSetsDeadlineAtCap) {
    psx_advance_cycles(10);  // deadline 0: the first charge services
    EXPECT_EQ(psx_next_service_cycle, 10u + 0x4000u);
    EXPECT_EQ(s_hr_deadline_source, 6u);

    fake().cdrom = 0x100;
    fake().sio = 0x100;  // a tie: the earlier source (CD-ROM) wins
    // Changing the fake's answers does not move the deadline; it has to be worked out again. The
    // distances count from the current cycle, hence 10 + 0x100.
    psx_devices_recompute_deadline();
    EXPECT_EQ(psx_next_service_cycle, 10u + 0x100u);
    EXPECT_EQ(s_hr_deadline_source, 2u);
}

// The charge that reaches cycle 100 finds the devices 100 cycles behind. They are advanced by 99
// and then by 1, so the timer event is run by a slice of a single cycle.
TEST_F(Cycles, ChargeLandingOnAnEventSplitsTheLastCycle) {
    psx_devices_recompute_deadline();
    fake().timer_at = 100;
    psx_devices_recompute_deadline();
    ASSERT_EQ(psx_next_service_cycle, 100u);
    ASSERT_EQ(s_hr_deadline_source, 1u);

    psx_advance_cycles(99);
    EXPECT_TRUE(fake().log.empty()) << "no service before the deadline";
    psx_advance_cycles(1);

    // The service runs the scheduled events once before advancing anything; the 99-cycle slice
    // ends without them, the last cycle with them.
    std::vector<std::string> want = {"sched"};
    for (const auto& s : advances(99, false)) want.push_back(s);
    for (const auto& s : advances(1, true)) want.push_back(s);
    EXPECT_EQ(fake().log, want);
    EXPECT_EQ(fake().timer_fired, std::vector<uint64_t>{100});
    EXPECT_EQ(psx_cycle_count, 100u);
}

TEST_F(Cycles, CatchUpStopsAtEveryEventAndEndsOnTheTarget) {
    psx_devices_recompute_deadline();
    fake().timer_at = 30;
    fake().record = false;
    // Written directly instead of charged, so no service takes place on the way and the whole gap
    // is left to the catch-up.
    psx_cycle_count += 50;  // devices 50 behind, one event in between
    psx_devices_service_to_now();
    // The fake records the clock as it fires, so 30 shows that the clock reads the event's own
    // cycle during catch-up and not the target of 50.
    EXPECT_EQ(fake().timer_fired, std::vector<uint64_t>{30});
    EXPECT_EQ(psx_cycle_count, 50u);
}

TEST_F(Cycles, VblankCountOverTwoAndAHalfPeriods) {
    for (uint32_t period : {564480u, 677376u}) {
        install_fake();
        fake().record = false;
        fake().vblank_period = period;
        // For 564480 this is 1411200 cycles: two VBlanks and a remainder of 282240, half a period.
        // The loop's last charge is cut to the remaining 200, so the total is met exactly.
        const uint64_t total = period * 5ull / 2;
        for (uint64_t done = 0; done < total; done += 1000)
            psx_advance_cycles(uint32_t(std::min<uint64_t>(1000, total - done)));
        // The last charges may end short of a deadline, which leaves the devices behind; the sync
        // brings them up to the clock before the counts are read.
        psx_devices_mmio_sync();
        EXPECT_EQ(fake().vblanks, 2) << period;
        EXPECT_EQ(fake().since_vblank, period / 2) << period;

        install_fake();  // one big charge reaches the same state
        fake().record = false;
        fake().vblank_period = period;
        psx_advance_cycles(uint32_t(total));
        EXPECT_EQ(fake().vblanks, 2) << period;
        EXPECT_EQ(fake().since_vblank, period / 2) << period;
    }
}

TEST_F(Cycles, MmioSyncRightAfterServiceOnlyRefreshesDeadline) {
    psx_advance_cycles(5);
    // The charge of 5 has just serviced the devices, so the sync has no cycles to pass on. It
    // still has to pick up the new DMA distance, since a register access can change when the next
    // event falls: 5 + 7 = 12.
    const uint64_t calls = psx_device_service_calls;
    fake().log.clear();
    fake().dma = 7;
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_device_service_calls, calls);
    EXPECT_TRUE(fake().log.empty());
    EXPECT_EQ(psx_next_service_cycle, 5u + 7u);

    // 5 + 3 = 8 is still short of the DMA event at 12, so one slice is enough.
    g_psx_cyc_batch = 3;  // pending cycles: the sync folds them and services with cause 2
    const uint64_t mmio = psx_hr_service_requests[2];
    psx_devices_mmio_sync();
    EXPECT_EQ(psx_cycle_count, 8u);
    EXPECT_EQ(psx_hr_service_requests[2], mmio + 1);
    EXPECT_EQ(fake().advances_of("sio"), 1);
}

TEST_F(Cycles, ConservativeSteppingGoesCycleByCycle) {
    // Gets the first service after the reset out of the way, so the log below holds the stepped
    // charge alone.
    psx_advance_cycles(1);
    fake().log.clear();
    g_event_step_conservative = 1;
    psx_advance_cycles(100);
    EXPECT_EQ(fake().advances_of("sio"), 100);
    EXPECT_EQ(fake().advances_of("timers"), 100);
    for (const std::string& e : fake().log)
        if (e.rfind("sio", 0) == 0) {
            EXPECT_EQ(e, "sio 1");
        }
    EXPECT_EQ(psx_cycle_count, 101u);
    // A deadline of 0 makes the next charge service again, however small it is.
    EXPECT_EQ(psx_next_service_cycle, 0u);
    g_event_step_conservative = 0;
}

TEST_F(Cycles, LockstepReplayMovesTheClockOnlyUnderACycleReplay) {
    psx_cycle_count = 500;
    EXPECT_EQ(psx_cycle_replay_begin(1000), 0) << "only during the lockstep replay";
    // With the flag set but no cycle replay begun, charges through either entry point are dropped
    // and the clock stays at 500.
    g_ls_replay_active = 1;
    psx_advance_cycles_slow(50);
    psx_advance_cycles(50);
    EXPECT_EQ(psx_cycle_count, 500u);

    ASSERT_EQ(psx_cycle_replay_begin(1000), 1);
    // The refused call must not disturb the running replay: the end below reports 1000 + 50, not
    // 2050.
    EXPECT_EQ(psx_cycle_replay_begin(2000), 0) << "one replay at a time";
    psx_advance_cycles(50);
    EXPECT_EQ(psx_cycle_replay_end(), 1050u);
    // The replayed time is handed back as a result only; the real clock returns to its value from
    // before the replay.
    EXPECT_EQ(psx_cycle_count, 500u);
    g_ls_replay_active = 0;
}

TEST_F(Cycles, NetplayPumpAtMostOncePer0x10000Cycles) {
    fake().record = false;
    fake().netplay = 1;
    // 0x40000 / 0x10000 allows 4 pumps although 16 services run.
    for (int i = 0; i < 16; ++i) psx_advance_cycles(0x4000);  // 0x40000 cycles, services every 0x4000
    EXPECT_EQ(fake().pumps, 4);
}

TEST_F(Cycles, ObservableEventHonoursTheMask) {
    fake().vblank_period = 1000;
    fake().cdrom = 10;
    fake().spu = 5;
    // With no interrupt enabled, the nearer SPU event at 5 does not count and neither does VBlank.
    // Bit 9 enables the SPU interrupt, which brings the 5 into play.
    fake().irq_mask = 0;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 10u);  // the fake's CD-ROM ignores the mask
    fake().irq_mask = 1u << 9;
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 5u);
    fake().vblank_period = 0;
    fake().cdrom = fake().spu = 0;
    // A distance of 0 is still reported as 1, so a caller that skips ahead by the answer makes
    // progress.
    EXPECT_EQ(psx_idle_cycles_to_next_observable_event(), 1u);
}

TEST_F(Cycles, ResyncForcesAServiceAndResetsTimingWithoutImage) {
    CPUState ctx{};
    ctx.load_latency_left[5] = 3;
    ctx.latency_reg = 5;
    // Stands in for a restored image: a clock far from the devices' last position, leftover
    // batched cycles and a load still in flight. The batch is dropped and not added, so the ready
    // cycles equal 1234 and not 1243.
    psx_cycle_count = 1234;
    g_psx_cyc_batch = 9;
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(psx_next_service_cycle, 0u);
    EXPECT_EQ(g_psx_cyc_batch, 0u);
    EXPECT_EQ(ctx.load_latency_left[5], 0);
    // Registers run from 0 to 31, so 32 means that no load is pending.
    EXPECT_EQ(ctx.pending_load_reg, 32);
    EXPECT_EQ(ctx.last_load_reg, 32);
    EXPECT_EQ(ctx.muldiv_ready_cycle, 1234u);
    EXPECT_EQ(ctx.gte_ready_cycle, 1234u);

    fake().log.clear();
    psx_advance_cycles(1);
    EXPECT_EQ(fake().advances_of("sio"), 1) << "devices resume from the restored clock, 1 cycle behind";
    // Entry 0 is the "sched" that opens a service. A count of 1 shows that the devices took 1234
    // as their new starting point instead of catching up from the old one.
    EXPECT_EQ(fake().log[1], "sio 1");

    ctx.load_latency_left[5] = 3;
    g_boot_state_cpu_timing_restored = 1;  // the image carried the timing fields: kept
    psx_cycles_resync_after_restore(&ctx);
    EXPECT_EQ(ctx.load_latency_left[5], 3);
    // The flag is used up by one resync, so it cannot keep stale timing at a later restore.
    EXPECT_EQ(g_boot_state_cpu_timing_restored, 0);
}

// Global because the hook is a plain function pointer without a context argument.
std::vector<std::pair<uint64_t, uint32_t>> g_samples;
void on_sample(uint64_t now, uint32_t periods) { g_samples.emplace_back(now, periods); }

TEST_F(Cycles, SampleHookArmsThenReportsElapsedPeriods) {
    g_samples.clear();
    psx_cycle_sample_period = 1000;
    psx_cycle_sample_hook = on_sample;
    fake().record = false;
    psx_advance_cycles(1);  // arms the first sample at 1001
    EXPECT_TRUE(g_samples.empty());
    EXPECT_EQ(psx_next_service_cycle, 1001u) << "the sample is nearer than the cap";
    EXPECT_EQ(s_hr_deadline_source, 7u);
    psx_advance_cycles(1000);
    // The clock jumps from 1001 to 3501 in one go. Sample times stay on the grid set when the hook
    // was armed, so the next one is 4001 and not 3501 + 1000.
    psx_cycle_count += 2500;  // a long stretch: samples due at 2001 and 3001 are reported together
    psx_devices_service_to_now();
    const std::vector<std::pair<uint64_t, uint32_t>> want = {{1001, 1}, {3501, 2}};
    EXPECT_EQ(g_samples, want);
    EXPECT_EQ(psx_next_cycle_sample, 4001u);
    // Period and hook outlive the test, so both are cleared for the tests that follow.
    psx_cycle_sample_period = 0;
    psx_cycle_sample_hook = nullptr;
}

TEST_F(Cycles, ServiceCausesAreCountedUnderAGpuHold) {
    struct Case {
        uint32_t hold, cause, counted_as;
        uint64_t implicit;
    };
    // Outside a hold, the out-of-range cause 7 is counted under 0. Inside a hold, a service
    // without a stated cause is counted under 1 and also as implicit, while an explicit cause 1 is
    // not implicit.
    const Case cases[] = {{0, 0, 0, 0}, {0, 2, 2, 0}, {0, 7, 0, 0}, {1, 0, 1, 1}, {1, 1, 1, 0}};
    for (const Case& c : cases) {
        psx_hr_gpu_hold_depth = c.hold;
        const uint64_t before = psx_hr_service_requests[c.counted_as];
        const uint64_t implicit = psx_hr_gpu_hold_implicit_services;
        // Puts the devices one cycle behind, so each request has something to service.
        psx_cycle_count += 1;
        psx_devices_service_to_now_cause(c.cause);
        EXPECT_EQ(psx_hr_service_requests[c.counted_as], before + 1) << c.cause;
        EXPECT_EQ(psx_hr_gpu_hold_implicit_services, implicit + c.implicit) << c.cause;
    }
    psx_hr_gpu_hold_depth = 0;
}

// ---- Guest cycle scale --------------------------------------------------------------------------

TEST_F(Cycles, ScaleFractionCarriesBetweenCharges) {
    psx_guest_cycle_scale_set(3);
    // 0x10000 / 3 rounded down.
    ASSERT_EQ(g_psx_gcs_recip_q16, 0x5555u);
    struct Step {
        uint32_t charged, frac;
    };
    // Each charged cycle adds 0x5555 to the fraction, and a whole cycle comes out on overflow past
    // 16 bits. Because the reciprocal is rounded down, three charges reach just 0xFFFF; the fourth
    // gives 0x15554, which is 1 cycle and 0x5554 left over.
    const Step steps[] = {{0, 0x5555}, {0, 0xAAAA}, {0, 0xFFFF}, {1, 0x5554}};
    for (const Step& s : steps) {
        EXPECT_EQ(psx_cycles_scale(1), s.charged);
        EXPECT_EQ(g_psx_gcs_frac, s.frac);
    }
    psx_guest_cycle_scale_set(1);
    EXPECT_EQ(g_psx_gcs_recip_q16, kPsxCycleScaleOne);
    EXPECT_EQ(g_psx_gcs_frac, 0u) << "a change of the live scale drops the fraction";
    EXPECT_EQ(psx_cycles_scale(7), 7u);
}

TEST_F(Cycles, ScaleConfigurationIsClamped) {
    struct Case {
        uint32_t set, config;
    };
    // The accepted range is 1 to 64: 70 becomes 64, and 0 becomes 1, which also keeps the
    // reciprocal away from a division by zero.
    for (const Case& c : {Case{70, 64}, Case{0, 1}, Case{64, 64}, Case{2, 2}}) {
        psx_guest_cycle_scale_set(c.set);
        EXPECT_EQ(psx_guest_cycle_scale_config(), c.config) << c.set;
        EXPECT_EQ(psx_guest_cycle_scale(), c.config) << c.set;
    }
    psx_guest_cycle_scale_set(1);
}

uint32_t g_ram_value = 0;
// Ignores address and width, so the test decides what the gate sees through g_ram_value alone.
uint32_t read_gate(uint32_t, uint32_t) { return g_ram_value; }

TEST_F(Cycles, ScaleGates) {
    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_gate_open(0); // an earlier run of this test left the mod gate open
    psx_guest_cycle_scale_set(4);
    psx_guest_cycle_scale_set_gated(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 1u) << "gated and the mod gate closed";
    psx_guest_cycle_scale_gate_open(1);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_recip_q16, 0x4000u);

    struct Case {
        uint32_t addr, width;
        int ok;
    };
    // A gate needs a width of 1, 2 or 4, an address aligned to it and a place in main RAM.
    // 0x80001001 is therefore refused as a halfword and accepted as a byte, and the scratchpad at
    // 0x1F800000 is refused.
    const Case cases[] = {
        {0x80001001, 2, 0}, {0x80001002, 4, 0}, {0x1F800000, 4, 0}, {0x00001000, 3, 0}, {0x80001001, 1, 1}, {0x80001000, 4, 1},
    };
    psx_guest_cycle_scale_ram_gate_add(0x100, 4, 0xFF, 0x12);  // closes the RAM gates at once
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    psx_guest_cycle_scale_ram_gate_clear();
    for (const Case& c : cases) EXPECT_EQ(psx_guest_cycle_scale_ram_gate_add(c.addr, c.width, ~0u, 0), c.ok) << c.addr;
    psx_guest_cycle_scale_ram_gate_clear();

    // The mask is wider than the halfword and is cut to its 16 bits: 0xAB1234 then compares as
    // 0x1234 and matches.
    ASSERT_EQ(psx_guest_cycle_scale_ram_gate_add(0x80001000, 2, 0xFFFFFF, 0x1234), 1);
    psx_guest_cycle_scale_set_ram_reader(read_gate);
    g_ram_value = 0xAB1234;  // only the halfword's bits take part
    // RAM gates are looked at on VBlank, so a new value takes effect here and not when it is
    // written.
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    PsxGuestCycleScaleSnapshot snap{};
    // One cycle at scale 4 leaves a fraction of 0x4000, which gives the snapshot something to
    // carry.
    psx_cycles_scale(1);
    psx_guest_cycle_scale_snapshot(&snap);
    EXPECT_EQ(snap.frac, 0x4000u);
    EXPECT_EQ(snap.ram_gate, 1u);

    g_ram_value = 0x1235;
    psx_guest_cycle_scale_vblank();
    EXPECT_EQ(psx_guest_cycle_scale(), 1u);
    // The reader still returns the failing 0x1235, so the scale of 4 comes from the saved gate
    // state and not from a new look at RAM.
    psx_guest_cycle_scale_restore(&snap);
    EXPECT_EQ(psx_guest_cycle_scale(), 4u);
    EXPECT_EQ(g_psx_gcs_frac, 0x4000u);

    psx_guest_cycle_scale_ram_gate_clear();
    psx_guest_cycle_scale_gate_open(0);
    psx_guest_cycle_scale_set_gated(0);
    psx_guest_cycle_scale_set(1);
}

// ---- Frozen and uncharged time ------------------------------------------------------------------

int g_overruns = 0;
uint64_t g_overrun_clock = 0;
// Notes the clock inside the callback, because ending the freeze puts it back and the overrun
// point could not be seen afterwards.
void on_overrun() {
    ++g_overruns;
    g_overrun_clock = psx_cycle_count;
}

TEST_F(Cycles, FreezeRunsNoDeviceAndPutsTheClockBack) {
    psx_advance_cycles(100);
    fake().log.clear();
    // Cycles still in the batch belong to the time before the freeze; they must neither count
    // inside it nor be lost, so the end brings back 4.
    g_psx_cyc_batch = 4;
    PsxCycleFreezeState save{};
    g_overruns = 0;
    ASSERT_EQ(psx_cycle_freeze_begin(&save, 0x10000, on_overrun), 1);
    EXPECT_EQ(psx_cycle_freeze_begin(&save, 0, nullptr), 0) << "freezes do not nest";
    EXPECT_EQ(g_psx_render_pass_active, 1);
    // Charges 0x20000 cycles, twice the limit. The limit is checked at services, which come every
    // 0x4000: 0x10000 is not yet past it, 0x14000 is. The callback runs once although the charging
    // goes on.
    for (int i = 0; i < 0x20; ++i) psx_advance_cycles(0x1000);
    EXPECT_EQ(g_overruns, 1);
    EXPECT_EQ(g_overrun_clock, 100u + 0x14000u) << "the first service past the limit";
    EXPECT_TRUE(fake().log.empty()) << "devices stand still";

    psx_cycle_freeze_end(&save);
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(g_psx_cyc_batch, 4u);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    g_psx_cyc_batch = 0;
}

TEST_F(Cycles, UnchargedSpanWithinLimitLeavesTheClock) {
    psx_advance_cycles(100);
    PsxCycleFreezeState save{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0x10000), 1);
    EXPECT_EQ(g_psx_render_pass_active, 0);
    // 8 * 0x1000 = 0x8000 stays under the limit, so the end reports success and takes all of it
    // back.
    for (int i = 0; i < 8; ++i) psx_advance_cycles(0x1000);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0x8000u);
    EXPECT_TRUE(psx_cycle_uncharged_end(&save));
    EXPECT_EQ(psx_cycle_count, 100u);
    EXPECT_EQ(psx_cycle_uncharged_counted(), 0u);
}

TEST_F(Cycles, RunawayUnchargedSpanThawsIntoNormalTime) {
    psx_advance_cycles(100);
    fake().log.clear();
    PsxCycleFreezeState save{};
    ASSERT_EQ(psx_cycle_uncharged_begin(&save, 0x10000), 1);
    // The span passes its limit partway through and is thawed there, before the end is called.
    // From then on time is real: the end returns false, and the clock keeps all 0x20000 cycles,
    // including those counted while frozen.
    for (int i = 0; i < 0x20; ++i) psx_advance_cycles(0x1000);
    EXPECT_EQ(g_psx_guest_time_frozen, 0);
    EXPECT_FALSE(fake().log.empty()) << "the devices caught up once the span thawed";
    EXPECT_FALSE(psx_cycle_uncharged_end(&save));
    EXPECT_EQ(psx_cycle_count, 100u + 0x20000u);
}

// ---- With the interrupt controller and the devices of the build ----------------------------------

TEST(CyclesWithDevices, VblankEveryPeriodOverTwoAndAHalfPeriods) {
    for (uint32_t period : {564480u, 677376u}) {
        // Null selects the standard devices, so VBlank here comes from the interrupt controller.
        psx_cycles_set_devices(nullptr);
        g_psx_vblank_cycles = period;
        psx_cycles_reset_for_boot();
        interrupts_init();
        // The test compares the difference between two readings, so raises counted before this
        // round do not matter.
        PsxInterruptStats before{};
        interrupts_get_stats(&before);
        // Steps of 700 overshoot the second period's total: 1693440 is not a multiple of 700, and
        // the loop ends at 1694000. The position since VBlank is therefore checked against the
        // clock and not against half a period.
        for (uint32_t done = 0; done < period * 5 / 2; done += 700) psx_advance_cycles(700);
        psx_devices_mmio_sync();
        PsxInterruptStats after{};
        interrupts_get_stats(&after);
        EXPECT_EQ(after.vblank_raises - before.vblank_raises, 2u) << period;
        EXPECT_EQ(interrupts_get_cycles_since_vblank(), psx_cycle_count - 2ull * period) << period;
        // Bit 0 is the VBlank request; nothing here acknowledges it, so it stays set.
        EXPECT_EQ(i_stat & 1u, 1u);
        EXPECT_LE(psx_next_service_cycle - psx_cycle_count, 0x4000u);
    }
    // The loop ends with 677376 in this global; later tests get the shorter period back.
    g_psx_vblank_cycles = 564480;
}
