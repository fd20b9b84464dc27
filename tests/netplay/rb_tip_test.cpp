// The tip hold after a matched verify, the ownership decision and tip extension, as scripted
// scenarios on one controller with the fake machine and the fake clock.
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/netplay_wire_reconcile.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"
#include "tests/support/switches.h"

namespace {

using namespace rb_test;

class RbTipBase : public RbFixture {
protected:
    void TearDown() override {
        for (const char* name : {"PSX_NET_SNAP_DENSE", "PSX_RB_CHAIN_MAX_HOPS"}) set_switch(name, nullptr);
        psx_rb::rb_env_reload();
        RbFixture::TearDown();
    }
    // An episode load..target whose verify matched, with the simulation at `sim`.
    uint32_t verified(uint32_t load, uint32_t target, uint32_t sim) {
        m().set_state(target, 0x80010000u);
        const uint32_t tag = begin_episode(load, target, HVNT_RB_VERIFY);
        agree_baselines();
        set_tick(sim);
        return tag;
    }
    uint32_t held(uint32_t load, uint32_t target, uint32_t sim) {
        const uint32_t tag = verified(load, target, sim);
        EXPECT_EQ(psx_rb::enter_tip_hold(target), 1);
        return tag;
    }
    void confirm_through(uint32_t first, uint32_t last) {
        for (uint32_t t = first; t <= last; ++t) confirm_inputs(t);
    }
    // Pumps the hold's release decision `ms` milliseconds from now; true once the hold ended.
    bool released_after(uint64_t ms) {
        m().now_ms += ms;
        psx_rb::rb_tip_hold_release();
        return psx_netplay_rb_tip_holding() == 0;
    }
};

// ---- tip hold ----

class RbTipHold : public RbTipBase {};

TEST_F(RbTipHold, EnteringCommitsTheTipIntoTheWatermarkAndRunsFromTheLaterTick) {
    bind_and_start();
    StderrCapture err;
    held(16, 20, 25);  // the simulation is already 5 ticks past the tip
    EXPECT_NE(err.take().find("vessik: rb tip-hold through=20 until=49 invent_slack=2"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 1);
    EXPECT_EQ(psx_rb::g_tip_hold.until, 25u + 24u);
    EXPECT_EQ(psx_rb::g_wm.agreed_through, 20u);
    EXPECT_EQ(psx_rb::g_wm.agreed_span_lo, 16u);
    EXPECT_EQ(psx_netplay_rb_tip_runway(), 24);
    EXPECT_EQ(psx_netplay_rb_tip_hold_invent_slack(), 2);
    EXPECT_EQ(psx_rb::g_pin_tick, 20u);  // pinned from the live state
    // A second entry is refused: the engine is no longer verifying.
    EXPECT_EQ(psx_rb::enter_tip_hold(20), 0);
}

TEST_F(RbTipHold, ReleaseFollowsTheQuietPeriodAndTheCaps) {
    struct Case {
        const char* name;
        uint32_t sim;         // simulation tick while holding tip 20
        uint16_t remote;      // the remote seat's buttons at the tip
        uint64_t before, at;  // still held after `before` ms, released after `at` ms in all
        const char* line;
    };
    const Case cases[] = {
        // Past tip + slack with nothing held: the quiet period of a 24-tick runway is 150 ms.
        {"quiet", 23, 0xFFFF, 149, 150, nullptr},
        // Not yet past tip + slack: nothing is quiet, the safety cap ends it after 250 ms.
        {"safety", 21, 0xFFFF, 249, 250, "vessik: rb tip-hold SAFETY CAP 250 — commit through=20"},
        // Only remote buttons held: 500 ms.
        {"remote held", 23, 0xFFFE, 499, 500, "vessik: rb tip-hold REMOTE-HELD CAP 500 — commit through=20"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_and_start();
        confirm_inputs(20, c.remote);
        held(16, 20, c.sim);
        const uint32_t count = psx_netplay_rb_episode_count();
        psx_rb::rb_tip_hold_release();  // starts the quiet clock where one applies
        EXPECT_FALSE(released_after(c.before));
        StderrCapture err;
        EXPECT_TRUE(released_after(c.at - c.before));
        const std::string log = err.take();
        if (c.line) {
            EXPECT_NE(log.find(c.line), std::string::npos) << log;
        }
        EXPECT_NE(log.find("vessik: rb episode commit through=20 (tip-hold)"), std::string::npos) << log;
        EXPECT_EQ(psx_netplay_rb_episode_count(), count + 1);
        EXPECT_EQ(psx_netplay_rb_active(), 0);
        psx_netplay_rb_shutdown();
        hvnt_ih_reset(&history, seats);
    }
}

TEST_F(RbTipHold, CommitClampsToADeferredRereplayAndAnnouncesTheHoldoff) {
    bind_and_start();
    const uint32_t tag = held(16, 20, 22);
    psx_rb::g_tip_hold.rereplay_pending = 1;
    psx_rb::g_tip_hold.rereplay_from = 18;
    StderrCapture err;
    psx_rb::finalize_tip_hold();
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-hold commit clamp 20→18 (deferred extension dropped)"), std::string::npos);
    EXPECT_NE(log.find("vessik: rb episode commit through=18 (tip-hold)"), std::string::npos);
    EXPECT_EQ(psx_rb::g_wm.agreed_through, 18u);
    EXPECT_EQ(psx_rb::g_last_commit_epoch, int64_t(tag));
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_rb::g_pin_valid, 0u);
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_pending, 0u);
    EXPECT_TRUE(psx_rb::rb_in_tip_hold_holdoff(m().now_ms + 299));
    EXPECT_FALSE(psx_rb::rb_in_tip_hold_holdoff(m().now_ms + 300));
}

TEST_F(RbTipHold, DenseWindowKeepsEightAndNeverDropsPinnedLoadOrAgreedTicks) {
    struct Case {
        const char* name;
        int protect;  // 0 none, 1 pinned, 2 agreed, 3 the episode's load tick
        bool dropped;
    };
    const Case cases[] = {{"plain", 0, true}, {"pinned", 1, false}, {"agreed", 2, false}, {"load", 3, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_and_start();
        for (uint32_t t = 101; t <= 108; ++t) snap(t);  // off the 16-tick grid: dense snapshots
        ASSERT_EQ(psx_rb::g_tip_dense_fifo_n, 8u);
        if (c.protect == 1) {
            ASSERT_EQ(psx_rb::pin_baseline_from_ring(101), 1);
        } else if (c.protect == 2) {
            psx_rb::g_wm.agreed_valid = 1;
            psx_rb::g_wm.agreed_span_lo = 100;
            psx_rb::g_wm.agreed_through = 101;
        } else if (c.protect == 3) {
            begin_episode(101, 104, HVNT_RB_SEALING);
        }
        psx_rb::tip_dense_push(109);
        EXPECT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, 101) == 0, c.dropped);
        EXPECT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, 102), 1);
        EXPECT_EQ(psx_rb::g_tip_dense_fifo_n, 8u);
        psx_netplay_rb_shutdown();
    }
    // A window of 0 records nothing and so drops nothing.
    set_switch("PSX_NET_SNAP_DENSE", "0");
    psx_rb::rb_env_reload();
    bind_and_start();
    for (uint32_t t = 16; t <= 16 * 10; t += 16) snap(t);
    for (uint32_t t = 16; t <= 16 * 10; t += 16) psx_rb::tip_dense_push(t);
    EXPECT_EQ(psx_rb::g_tip_dense_fifo_n, 0u);
    EXPECT_EQ(psx_netplay_rb_snap_count(), 10u);
}

TEST_F(RbTipHold, WhileHoldingTheAgreedTipWidensTheWindow) {
    bind_and_start();
    held(16, 20, 20);  // agreed through 20
    for (uint32_t t = 21; t <= 45; ++t) snap(t);
    // Widened to 24, and nothing past the agreed tip is evicted: the 25th is not recorded.
    EXPECT_EQ(psx_rb::g_tip_dense_fifo_n, 24u);
    for (uint32_t t = 21; t <= 45; ++t) EXPECT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, t), 1) << t;
}

TEST_F(RbTipHold, QueriesAnswerOnlyWhileHolding) {
    bind_and_start();
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 0);
    psx_netplay_rb_tip_hold_block_quiet(1);  // not holding: ignored
    EXPECT_EQ(psx_rb::g_tip_hold.block_quiet, 0u);
    held(16, 20, 20);
    psx_rb::g_tip_hold.quiet_t0_ms = 123;
    psx_netplay_rb_tip_hold_block_quiet(1);
    EXPECT_EQ(psx_rb::g_tip_hold.block_quiet, 1u);
    EXPECT_EQ(psx_rb::g_tip_hold.quiet_t0_ms, 0u);
    psx_netplay_rb_tip_hold_block_quiet(0);
    EXPECT_EQ(psx_rb::g_tip_hold.block_quiet, 0u);
    psx_rb::g_tip_hold.rereplay_pending = 1;
    psx_rb::g_tip_hold.rereplay_from = 19;
    EXPECT_EQ(psx_netplay_rb_tip_hold_invent_slack(), 0);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_pending(), 1);
    EXPECT_EQ(psx_netplay_rb_tip_hold_rereplay_from(), 19u);
}

// ---- ownership ----

class RbOwnership : public RbTipBase {};

TEST_F(RbOwnership, FrontierChoosesTipHoldLiveOrChain) {
    struct Case {
        const char* name;
        uint32_t ahead;  // confirmed ticks past tip 20 (min-ahead is 6 with an input delay of 5)
        const char* line;
    };
    const Case cases[] = {
        {"at the tip", 0, "vessik: rb ownership final tip=20 frontier=20 min_ahead=6 → tip-hold"},
        {"exactly min-ahead", 6, "vessik: rb ownership final tip=20 frontier=26 min_ahead=6 → Live (confirmed ahead)"},
        {"past min-ahead", 7, "vessik: rb ownership chain tip=20 frontier=27 — wait FOLLOW (slot 1; skip-snap pin=1 hop=1)"},
    };
    local_seat = 1;  // the follower: a chain waits for the host's BEGIN
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        bind_and_start();
        confirm_through(21, 20 + c.ahead);
        verified(16, 20, 22);
        StderrCapture err;
        psx_rb::ownership_on_post_match(20);
        const std::string log = err.take();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_EQ(psx_netplay_rb_tip_holding(), c.ahead == 0 ? 1 : 0);
        EXPECT_EQ(psx_netplay_rb_episode_count(), c.ahead == 0 ? 0u : 1u);
        EXPECT_EQ(psx_rb::g_wm.agreed_through, 20u);
        EXPECT_EQ(psx_rb::g_own.chain_hops, c.ahead == 7 ? 1u : 0u);
        psx_netplay_rb_shutdown();
        hvnt_ih_reset(&history, seats);
    }
}

TEST_F(RbOwnership, HopBudgetEndsTheChainEarlierDuringMedia) {
    struct Case {
        bool media;
        uint32_t hops;
        const char* line;
    };
    const Case cases[] = {
        {false, 2, "vessik: rb ownership chain BUDGET tip=20 frontier=40 hops=2 span=4 (max_hops=2 max_ticks=48) → Live"},
        {true, 1, "vessik: rb ownership chain BUDGET tip=20 frontier=40 hops=1 span=4 (max_hops=1 max_ticks=8) → Live"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.media ? "media" : "plain");
        m().media = c.media;
        bind_and_start();
        confirm_through(21, 40);
        verified(16, 20, 22);
        psx_rb::g_own.chain_hops = c.hops;
        psx_rb::g_own.chain_origin_tip = 16;
        StderrCapture err;
        psx_rb::ownership_on_post_match(20);
        const std::string log = err.take();
        EXPECT_NE(log.find(c.line), std::string::npos) << log;
        EXPECT_NE(log.find("vessik: rb ownership Live tip=20 frontier=40 (chain budget) — no TipHold"), std::string::npos);
        EXPECT_EQ(psx_netplay_rb_active(), 0);
        EXPECT_EQ(psx_rb::g_own.chain_hops, 0u);
        EXPECT_EQ(psx_rb::g_own.chain_origin_tip, 0u);
        psx_netplay_rb_shutdown();
        hvnt_ih_reset(&history, seats);
    }
}

TEST_F(RbOwnership, GoingLiveSuppressesChainsForTicksAndMilliseconds) {
    local_seat = 1;
    bind_and_start();
    confirm_through(1001, 1006);
    verified(996, 1000, 1002);
    StderrCapture err;
    psx_rb::ownership_on_post_match(1000);
    EXPECT_NE(err.take().find("vessik: rb ownership chain suppress until tip=1048 +800ms (from tip=1000)"),
              std::string::npos);
    EXPECT_EQ(psx_rb::g_own.suppress_until_tip, 1048u);
    EXPECT_EQ(psx_rb::g_own.suppress_until_ms, m().now_ms + 800);

    // A chain-worthy frontier before tip 1048 goes Live without re-arming.
    confirm_through(1007, 1040);
    verified(1010, 1020, 1022);
    StderrCapture err2;
    psx_rb::ownership_on_post_match(1020);
    EXPECT_NE(err2.take().find("vessik: rb ownership chain SUPPRESS tip=1020 frontier=1040 min_ahead=6 (until_tip=1048)"),
              std::string::npos);
    EXPECT_EQ(psx_rb::g_own.suppress_until_tip, 1048u);

    // Past the tip but within 800 ms: still suppressed; after both, the chain runs.
    confirm_through(1041, 1070);
    verified(1046, 1050, 1052);
    psx_rb::ownership_on_post_match(1050);
    EXPECT_EQ(psx_rb::g_own.chain_hops, 0u);
    m().now_ms += 800;
    verified(1051, 1055, 1056);
    StderrCapture err3;
    psx_rb::ownership_on_post_match(1055);
    EXPECT_NE(err3.take().find("vessik: rb ownership chain tip=1055 frontier=1070 — wait FOLLOW"), std::string::npos);
    EXPECT_EQ(psx_rb::g_own.chain_hops, 1u);
}

TEST_F(RbOwnership, StepExtendsAReplayTowardTheFrontier) {
    bind_and_start();
    m().set_state(16, 0x80010000u);
    begin_episode(16, 20, HVNT_RB_REPLAY);
    agree_baselines();
    confirm_through(17, 30);
    set_tick(18);
    StderrCapture err;
    psx_netplay_rb_ownership_step();
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb ownership extend sim=18 target 20→30 frontier=30"), std::string::npos) << log;
    EXPECT_EQ(psx_netplay_rb_episode_target(), 30u);
    // Outside replay it does nothing.
    hvnt_rb_set_phase(psx_rb::g_rb, HVNT_RB_VERIFY);
    confirm_through(31, 35);
    psx_netplay_rb_ownership_step();
    EXPECT_EQ(psx_netplay_rb_episode_target(), 30u);
}

// ---- tip extension ----

class RbTipExtend : public RbTipBase {
protected:
    static constexpr uint32_t kLivePc = 0x80010000u;
    // The frame of the live tick runs during a tip hold, and a correction of the peer's tick five
    // back reaches the wire reconciliation (inside the frame, or at its end): the frame is closed,
    // whether the correction extends the hold or, in a movie's lockstep, commits it and leaves the
    // engine idle.
    void correction_during_held_tip(bool inside_frame, bool in_movie) {
        hvnt_test::Pair pair;
        ASSERT_TRUE(pair.open(2, 2));
        ASSERT_TRUE(pair.handshake());
        ASSERT_TRUE(pair.run(90, 40000));  // the peer's wire inputs: idle
        session = pair.host.s;
        const PsxNetplayState saved = g_np;
        g_np.active = 1;
        g_np.rollback = 1;
        g_np.session = session;
        np_frame_commit_reset();
        np_rollback_reconcile_reset();
        bind_and_start();
        const uint32_t sim = tick();
        snap(sim - 14);
        held(sim - 14, sim - 10, sim);
        if (in_movie) psx_rb::g_fmv.lockstep_until = sim + 64;  // no episode can begin after the hold
        HvntInputFrame predicted{};  // the peer's tick sim-5 was predicted with a button held
        PsxNetPad pad{0xFFFE, {0x80, 0x80, 0x80, 0x80}, 1, 1};
        psx_netplay_normalize_pad(&pad);
        netplay_ih_pad_to_frame(&pad, sim - 5, 1, &predicted);
        hvnt_ih_put(&history, 1, &predicted);
        g_np.admitted = 1;  // the frame of tick sim runs

        StderrCapture err;
        if (in_movie) {
            // The wire takes no rewind in a movie's lockstep; a correction put back in the queue does.
            EXPECT_EQ(psx_netplay_requeue_correction(sim - 5, 1), 1);
        } else if (inside_frame) {
            np_rollback_reconcile_wire();
        }
        if (inside_frame) {
            EXPECT_EQ(g_np.admitted, 1) << "the running frame stays admitted";
        }
        psx_netplay_finish_frame();
        const std::string log = err.take();
        const char* line = in_movie ? "FMV lockstep (tip-hold commit)" : "vessik: rb tip-extend rereplay DEFER";
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(psx_netplay_rb_tip_holding(), in_movie ? 0 : 1);
        EXPECT_EQ(psx_netplay_rb_active(), in_movie ? 0 : 1);
        EXPECT_EQ(tick(), sim + 1) << "the frame of tick " << sim << " is closed";
        EXPECT_EQ(g_np.admitted, 0);

        np_frame_commit_reset();
        g_np = saved;
        session = peer.s;
    }
    // A replaying episode load..target whose replay finished `fin` on the live state seeded `fin`;
    // the simulation stands at fin + 1.
    void replayed(uint32_t load, uint32_t target, uint32_t fin) {
        begin_episode(load, target, HVNT_RB_REPLAY);
        agree_baselines();
        psx_rb::g_episode_baseline_matched = 1;
        m().set_state(fin, kLivePc);
        psx_rb::log_resim_tick_audit(fin, "fin");
        set_tick(fin + 1);
        psx_rb::g_needs_advance = 0;
    }
    // Files a snapshot of `tick` holding another state than the live one, which it leaves as it was.
    void file_poisoned(uint32_t tick) {
        const FakeMachine live = m();
        m().set_state(tick + 1000, kLivePc);
        ASSERT_EQ(psx_rb::g_machine.snap_save(psx_rb::g_snaps, tick, &m().cpu, integrity[0], integrity[1]), 1);
        m().cpu = live.cpu;
        m().ram = live.ram;
    }
    // The re-replay's load of `tick` pending, as scheduling it leaves it.
    void pend_rereplay(uint32_t tick) {
        psx_rb::g_pending_load_tick = tick;
        psx_rb::g_pending_load_valid = 1;
        psx_rb::g_tip_extend_rereplay = 1;
        psx_rb::g_pending_resume_valid = 0;
        psx_rb::g_episode_snap_applied = 0;
    }
    uint32_t ring_gpr1(uint32_t tick) {
        size_t size = 0;
        const uint8_t* blob = hvbe_snap_ring_peek(psx_rb::g_snaps, tick, &size);
        if (!blob) return 0;
        CPUState c{};
        std::memcpy(&c, blob + 3 * sizeof(uint32_t), sizeof c);  // past the fake image's header
        return c.gpr[1];
    }
};

TEST_F(RbTipExtend, InVerifyACorrectionPastTheTipRaisesWithoutALoad) {
    bind_and_start();
    verified(16, 20, 20);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_tip_extend(23, 1), 1);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-extend Verify→Replay raise-only epoch="), std::string::npos) << log;
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(psx_netplay_rb_episode_target(), 23u);
    EXPECT_EQ(tick(), 21u);
    EXPECT_EQ(psx_rb::g_tip_extend_from_tick, 20u);
    EXPECT_EQ(psx_rb::g_pending_load_valid, 0u);
}

TEST_F(RbTipExtend, InVerifyACorrectionInsideTheSpanReplaysFromTheRing) {
    bind_and_start();
    snap(16);
    verified(16, 20, 20);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_tip_extend(18, 1), 1);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-extend same-target rereplay epoch="), std::string::npos) << log;
    EXPECT_NE(log.find("vessik: rb tip-extend rereplay load=16 prefer=17 target=20 has_prefer=0"), std::string::npos)
        << log;
    EXPECT_EQ(psx_rb::g_pending_load_valid, 1u);
    EXPECT_EQ(psx_rb::g_pending_load_tick, 16u);
    EXPECT_EQ(psx_rb::g_tip_extend_rereplay, 1u);
    EXPECT_EQ(psx_rb::g_wire.local_post_sent, 0u);
    // Corrections below the load tick or of another seat are the caller's.
    EXPECT_EQ(psx_netplay_rb_tip_extend(15, 1), 0);
    EXPECT_EQ(psx_netplay_rb_tip_extend(18, 0), 0);
}

TEST_F(RbTipExtend, TheRereplayLoadRestartsTheReplayRightAfterTheLoadedTick) {
    bind_and_start();
    snap(16);
    verified(16, 20, 20);
    psx_rb::g_episode_baseline_matched = 1;
    ASSERT_EQ(psx_netplay_rb_tip_extend(18, 1), 1);
    StderrCapture err;
    // The admission applies the load; the loaded state runs only after the guest resumed at the
    // snapshot's PC.
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-extend snap applied tick=16"), std::string::npos) << log;
    // Replaying on from the tick the game had reached would run the loaded state under a later tick.
    EXPECT_EQ(tick(), 17u);
    EXPECT_EQ(psx_rb::g_tip_extend_rereplay, 0u);
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 1u);
}

TEST_F(RbTipExtend, AReplayWithoutRingSnapshotNeverReloadsBelowItsLoadTick) {
    bind_and_start();
    snap(32);
    ASSERT_EQ(psx_rb::pin_baseline_from_ring(32), 1);  // an older pin, below the episode
    verified(48, 52, 52);
    ASSERT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, 48), 0);
    psx_rb::schedule_episode_rereplay(50);
    EXPECT_EQ(psx_rb::g_pending_load_valid, 1u);
    EXPECT_EQ(psx_rb::g_pending_load_tick, 48u);
}

// The re-replay's load: keep-live and poisoned snapshots.

TEST_F(RbTipExtend, KeepLiveReplaysOnFromTheLiveStateInsteadOfAStaleSnapshot) {
    bind_and_start();
    replayed(16, 24, 20);
    file_poisoned(20);
    const uint32_t live_gpr1 = m().cpu.gpr[1];
    pend_rereplay(20);
    const int loads = m().loads;
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 1);  // tick 21 armed at once: no load, no resume
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-extend KEEP-LIVE tick=20 core="), std::string::npos) << log;
    EXPECT_NE(log.find("target=24 (skip stale ring reload)"), std::string::npos) << log;
    EXPECT_EQ(m().loads, loads);
    EXPECT_EQ(m().cpu.gpr[1], live_gpr1);
    EXPECT_EQ(ring_gpr1(20), live_gpr1);  // the ring now holds the live state of 20
    EXPECT_EQ(psx_rb::g_auth_snap_through, 20u);
    EXPECT_EQ(psx_rb::g_pending_load_valid, 0u);
    EXPECT_EQ(psx_rb::g_tip_extend_rereplay, 0u);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 0u);
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(tick(), 21u);
}

TEST_F(RbTipExtend, KeepLiveNeedsTheAuditedStateAtTheNextTick) {
    bind_and_start();
    replayed(16, 24, 20);
    const FakeMachine audited = m();
    set_tick(23);  // the simulation ran on
    EXPECT_EQ(psx_rb::tip_extend_keep_live(20), 0);
    set_tick(20);  // still on the tick, but its frame is about to run
    psx_rb::g_needs_advance = 1;
    EXPECT_EQ(psx_rb::tip_extend_keep_live(20), 0);
    psx_rb::g_needs_advance = 0;
    set_tick(21);
    EXPECT_EQ(psx_rb::tip_extend_keep_live(19), 0);  // the audit is of 20
    m().set_state(77, kLivePc);                      // the state moved on
    EXPECT_EQ(psx_rb::tip_extend_keep_live(20), 0);
    m().cpu = audited.cpu;
    m().ram = audited.ram;
    EXPECT_EQ(psx_rb::tip_extend_keep_live(20), 1);
}

TEST_F(RbTipExtend, APoisonedSnapshotFallsBackToTheEpisodesLoadTick) {
    bind_and_start();
    snap(16);
    replayed(16, 24, 20);
    file_poisoned(20);
    psx_rb::g_auth_snap_through = 20;
    m().set_state(55, kLivePc);  // the game ran on: keep-live cannot serve
    pend_rereplay(20);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_try_admit(), 0);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb SNAP-STALE tick=20 snap_core="), std::string::npos) << log;
    EXPECT_NE(log.find("loaded snap differs from just-simulated state — drop poison; fallback load=16"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("vessik: rb tip-extend snap applied tick=16"), std::string::npos) << log;
    EXPECT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, 20), 0);
    EXPECT_LT(psx_rb::g_auth_snap_through, 20u);
    EXPECT_EQ(m().loads, 2);
    EXPECT_EQ(m().cpu.gpr[1], 16u * 31u + 1u);  // the state of 16 is what runs
    EXPECT_EQ(tick(), 17u);
    EXPECT_EQ(psx_rb::g_tip_extend_rereplay, 0u);
    EXPECT_EQ(psx_rb::g_pending_resume_valid, 1u);
    EXPECT_EQ(psx_netplay_rb_active(), 1);
}

TEST_F(RbTipExtend, APoisonedSnapshotWithoutFallbackEndsTheEpisodeWithARealignment) {
    bind_and_start();
    snap(12);
    ASSERT_EQ(psx_rb::pin_baseline_from_ring(12), 1);  // a common state below the episode
    replayed(16, 24, 20);                               // the ring does not hold the load tick 16
    file_poisoned(20);
    m().set_state(55, kLivePc);
    pend_rereplay(20);
    StderrCapture err;
    psx_netplay_rb_try_admit();
    const std::string log = err.take();
    EXPECT_NE(log.find("— drop poison; no fallback (abort)"), std::string::npos) << log;
    EXPECT_NE(log.find("vessik: rb episode ABORT — tip-extend SNAP-STALE: no safe fallback"), std::string::npos) << log;
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_rb::g_tip_extend_rereplay, 0u);
    EXPECT_EQ(hvbe_snap_ring_has(psx_rb::g_snaps, 20), 0);
    // The machine holds the poisoned state: a realignment onto the pin takes it back to common ground.
    EXPECT_EQ(psx_rb::g_live_realign_pending, 1u);
    EXPECT_EQ(psx_rb::g_pending_load_tick, 12u);
}

TEST_F(RbTipExtend, InAHoldRereplaysAreDeferredAndKeepTheEarliestMismatch) {
    bind_and_start();
    snap(16);
    held(16, 20, 22);
    EXPECT_EQ(psx_netplay_rb_tip_extend(21, 1), 1);
    EXPECT_EQ(psx_netplay_rb_tip_holding(), 1);
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_pending, 1u);
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_from, 20u);
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_mismatch, 21u);
    set_tick(25);
    EXPECT_EQ(psx_netplay_rb_tip_extend(19, 1), 1);
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_mismatch, 19u);
    EXPECT_EQ(psx_rb::g_tip_hold.coalesce_n, 2u);
    EXPECT_EQ(psx_netplay_rb_episode_target(), 25u);
    EXPECT_EQ(psx_rb::g_tip_hold.until, 25u + 24u);
    EXPECT_EQ(psx_netplay_rb_tip_hold_invent_slack(), 0);
    // The release flushes the deferred re-replay as one.
    StderrCapture err;
    EXPECT_EQ(psx_rb::tip_hold_try_finalize(), 1);
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb tip-hold deferred rereplay flush from=20 first_bad=21 tip=25"), std::string::npos)
        << log;
    EXPECT_EQ(psx_rb::g_tip_hold.rereplay_pending, 0u);
    EXPECT_EQ(psx_rb::g_pending_load_valid, 1u);
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
}

// A live frame's wire reconciliation while the tip is held, at the frame's end or from the pump
// inside the running frame. A correction it finds extends the held tip (the re-replay waits for the
// hold's end) or ends the hold, but the frame ran on the live timeline all the same: it is closed
// and the tick moves on, as on a peer that took no correction. Left at its tick, the next frame
// would run under the same tick again.
TEST_F(RbTipExtend, ACorrectionThatExtendsAHeldTipAtAFrameEndKeepsTheFrame) {
    correction_during_held_tip(false, false);
}
TEST_F(RbTipExtend, ACorrectionThatExtendsAHeldTipInsideAFrameKeepsTheFrame) {
    correction_during_held_tip(true, false);
}
TEST_F(RbTipExtend, ACorrectionThatCommitsAHeldTipInsideAFrameKeepsTheFrame) {
    correction_during_held_tip(true, true);
}

TEST_F(RbTipExtend, AHoldThatWouldOutgrowTheSealSpanCommitsInstead) {
    bind_and_start();
    held(16, 20, 16 + 70);
    StderrCapture err;
    EXPECT_EQ(psx_netplay_rb_tip_extend(21, 1), 0);
    EXPECT_NE(err.take().find("(seal span would exceed 64) — tip-hold commit"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);
}

TEST_F(RbTipExtend, APeerCommitAtTheHoldsTargetEndsABareHold) {
    bind_and_start();
    const uint32_t tag = held(16, 20, 22);
    psx_rb::g_peer_commit_epoch = tag;
    psx_rb::g_peer_commit_tick = 19;  // below the target: the hold goes on
    EXPECT_EQ(psx_rb::maybe_abandon_tip_extend(), 0);
    psx_rb::g_peer_commit_tick = 20;
    StderrCapture err;
    EXPECT_EQ(psx_rb::maybe_abandon_tip_extend(), 1);
    EXPECT_NE(err.take().find("vessik: rb tip-hold peer COMMIT epoch=" + std::to_string(tag) +
                              " tick=20 — finalize (peer left episode)"),
              std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
}

}  // namespace
