// The snapshot schedule, the safe-point poll, the confirmed frontier and replay admission.
#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "runtime/netplay/psx_netplay_sched.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

class RbSchedule : public RbFixture {
protected:
    void TearDown() override {
        RbFixture::TearDown();
        psx_rb::rb_env_reload();
    }
    // Live ticks first..last, each snapshotted at its frame end as the driver would.
    void run_live(uint32_t first, uint32_t last) {
        for (uint32_t t = first; t <= last; ++t) snap(t, t == 0 ? 0xBFC00100u : 0x80010000u);
    }
    std::vector<uint32_t> held(uint32_t upto) const {
        std::vector<uint32_t> out;
        for (uint32_t t = 0; t <= upto; ++t)
            if (hvbe_snap_ring_has(psx_rb::g_snaps, t)) out.push_back(t);
        return out;
    }
};

TEST_F(RbSchedule, LiveKeepsTheGridAndADenseWindowNearTheTip) {
    bind_and_start();
    run_live(0, 40);
    EXPECT_EQ(held(40), (std::vector<uint32_t>{0, 16, 32, 33, 34, 35, 36, 37, 38, 39, 40}));
}

struct EnvCase {
    const char* interval;
    const char* dense;
    std::vector<uint32_t> held_through_20;
};

TEST_F(RbSchedule, SwitchesOutOfRangeKeepTheirDefaults) {
    const EnvCase cases[] = {
        {"1", "0", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20}},
        {"4", "0", {0, 4, 8, 12, 16, 20}},
        {"0", "0", {0, 16}},            // interval 0 keeps 16
        {"33", "25", {0, 12, 13, 14, 15, 16, 17, 18, 19, 20}},  // both keep their defaults (16, 8)
        {"x", "2", {0, 16, 19, 20}},
    };
    for (const EnvCase& c : cases) {
        hvnt_test::ScopedEnv interval("PSX_NET_SNAP_INTERVAL", c.interval);
        hvnt_test::ScopedEnv dense("PSX_NET_SNAP_DENSE", c.dense);
        psx_rb::rb_env_reload();
        bind_and_start();
        run_live(0, 20);
        EXPECT_EQ(held(20), c.held_through_20) << c.interval << "/" << c.dense;
        psx_netplay_rb_shutdown();
    }
}

TEST_F(RbSchedule, TickZeroCanonicalisesBothPadPorts) {
    bind_and_start();
    run_live(0, 0);
    EXPECT_EQ(m().canonicalized, 1);
    EXPECT_EQ(m().canonical_seats, 2);
    run_live(16, 16);
    EXPECT_EQ(m().canonicalized, 1);
}

// A save is only ever taken at its own tick: once the simulation moved on, or went back (a load or
// realignment put an earlier state in the machine), it is dropped.
TEST_F(RbSchedule, ASaveWhoseTickPassedIsDroppedNotTakenLate) {
    const std::pair<uint32_t, const char*> cases[] = {{18, "sim advanced to 18"}, {9, "sim went back to 9"}};
    for (auto [sim, why] : cases) {
        bind_and_start();
        set_tick(16);
        psx_netplay_rb_request_snap(16);
        set_tick(sim);
        StderrCapture err;
        psx_netplay_rb_poll(&m().cpu, 0x80010000u);
        psx_netplay_rb_poll(&m().cpu, 0x80010000u);
        EXPECT_EQ(count_of(err.take(), std::string("vessik: rb snap save DROP tick=16 — ") + why), 1) << sim;
        EXPECT_EQ(psx_netplay_rb_snap_count(), 0u) << sim;
        EXPECT_EQ(psx_rb::g_pending_save_valid, 0u) << sim;
        psx_netplay_rb_shutdown();
    }
}

// A save deferred at the tip does not survive a realignment to an earlier tick: taken afterwards it
// would store the realigned state under the tip's label, and a later load of that tick would
// restore the wrong state.
TEST_F(RbSchedule, ADeferredSaveDoesNotOutliveARealignment) {
    bind_and_start();
    snap(480);
    m().safe_at = false;
    set_tick(497);
    m().set_state(497, 0x80010000u);
    psx_netplay_rb_request_snap(497);
    psx_netplay_rb_poll(&m().cpu, 0);
    ASSERT_EQ(psx_rb::g_pending_save_valid, 1u);
    m().safe_at = true;
    psx_rb::schedule_live_realign(480, "test");
    psx_netplay_rb_try_admit();  // the next admission applies the realignment's load of 480
    ASSERT_EQ(m().loads, 1);
    psx_netplay_rb_poll(&m().cpu, 0);  // the next frame's safe point
    EXPECT_FALSE(hvbe_snap_ring_has(psx_rb::g_snaps, 497));
    EXPECT_EQ(psx_rb::g_pending_save_valid, 0u);
}

TEST_F(RbSchedule, NoSafePcDefersTheSaveUntilOneExists) {
    bind_and_start();
    m().safe_at = false;
    set_tick(16);
    m().set_state(16, 0x80010000u);
    psx_netplay_rb_request_snap(16);
    StderrCapture err;
    psx_netplay_rb_poll(&m().cpu, 0x80010000u);
    psx_netplay_rb_poll(&m().cpu, 0x80010000u);
    EXPECT_EQ(count_of(err.take(), "vessik: rb snap save DEFERRED tick=16"), 1);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 0u);
    m().safe_at = true;
    psx_netplay_rb_poll(&m().cpu, 0x80010000u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 1u);
}

TEST_F(RbSchedule, AFailedCaptureStaysArmed) {
    bind_and_start();
    m().refuse_save = true;
    StderrCapture err;
    snap(16);
    psx_netplay_rb_poll(&m().cpu, 0x80010000u);
    EXPECT_EQ(count_of(err.take(), "vessik: rb snap save FAILED tick=16"), 1);
    m().refuse_save = false;
    psx_netplay_rb_poll(&m().cpu, 0x80010000u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 1u);
}

TEST_F(RbSchedule, ConfirmedFrontier) {
    bind_and_start();
    for (uint32_t t = 10; t < 20; ++t) confirm_inputs(t);
    binding.input_history = nullptr;
    psx_netplay_rb_bind(&binding);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(0), 0u);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(10), 9u);

    binding.input_history = &history;
    psx_netplay_rb_bind(&binding);
    for (uint32_t t = 20; t < 20 + 128; ++t) confirm_inputs(t);  // the whole history window
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(20), 20u + 127u);
    // A predicted frame of one seat ends the walk before it.
    HvntInputFrame f{};
    f.tick = 30;
    f.buttons = 0xFFFF;
    f.present = 1;
    f.predicted = 1;
    hvnt_ih_put(&history, 1, &f);
    EXPECT_EQ(psx_netplay_rb_confirmed_frontier(20), 29u);
}

TEST_F(RbSchedule, ReplayPastItsTargetStallsAndLogsOnce) {
    bind_and_start();
    begin_episode(16, 18, HVNT_RB_REPLAY);
    set_tick(19);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_EQ(count_of(err.take(), "vessik: rb try_admit stall sim=19 > target=18 (phase=Replay)"), 1);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "rb_replay") << "the wait is named for the episode's phase";
}

TEST_F(RbSchedule, ReplayAdmitsOneArmedTickAtATimeAndVerifiesAtTheTarget) {
    bind_and_start();
    begin_episode(16, 18, HVNT_RB_REPLAY);
    agree_baselines();
    m().set_state(17, 0x80010000u);
    set_tick(17);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 1);  // arms 17
    EXPECT_EQ(psx_rb::g_needs_advance, 1u);
    psx_netplay_rb_finish_frame();  // 17 done, 18 armed
    EXPECT_EQ(tick(), 18u);
    EXPECT_EQ(psx_netplay_rb_try_admit(), 1);
    psx_netplay_rb_finish_frame();  // the target: verify, no further arm
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    EXPECT_EQ(psx_rb::g_needs_advance, 0u);
    np_sched_set_admit_stall("");
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    EXPECT_STREQ(np_sched_admit_stall_tag(), "rb_verify") << "a verify waiting for POSTs names its wait";
    EXPECT_EQ(psx_netplay_rb_take_replay_ticks(), 2u);
    EXPECT_EQ(psx_netplay_rb_take_replay_ticks(), 0u);
    // Every resimulated tick was snapshotted and is authoritative.
    EXPECT_TRUE(hvbe_snap_ring_has(psx_rb::g_snaps, 17));
    EXPECT_TRUE(hvbe_snap_ring_has(psx_rb::g_snaps, 18));
    EXPECT_EQ(psx_rb::g_auth_snap_through, 18u);
}

}  // namespace
