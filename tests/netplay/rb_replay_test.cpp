// The replay gate, replayed ticks, the POST at the tip and the replay stall guard.
#include "libs/netplay/hvbe_snap_ring.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

class RbReplay : public RbFixture {
protected:
    // An episode whose snapshot of `load` is loaded and whose baselines agree.
    void ready_episode(uint32_t load, uint32_t target, bool resume_pending = false, bool follower = false) {
        m().set_state(load, 0x80010000u);
        begin_episode(load, target, HVNT_RB_AWAITING_BASELINE, follower);
        agree_baselines();
        psx_rb::g_pending_resume_pc = 0x80010000u;
        psx_rb::g_pending_resume_valid = resume_pending ? 1 : 0;
    }
    // A replay that made no progress for 5 s is ended by `poll`, and not a millisecond earlier.
    void expect_stall_ends_replay(void (*poll)()) {
        bind_and_start();
        ready_episode(16, 20);
        psx_rb::maybe_enter_replay();
        ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
        m().now_ms += 4999;
        poll();
        EXPECT_EQ(psx_netplay_rb_active(), 1);
        m().now_ms += 1;
        StderrCapture err;
        poll();
        EXPECT_NE(err.take().find("vessik: rb episode ABORT — replay stall (no finish_frame after resume)"),
                  std::string::npos);
        EXPECT_EQ(psx_netplay_rb_active(), 0);
    }
};

// A seat's input at a tick of the played match: one button per seat and tick, never idle.
uint16_t played(int seat, uint32_t tick) { return uint16_t(0xFFFF ^ (1u << (4 * seat + tick % 4))); }

// The fake machine's game: every frame folds each seat's input into a register, so its state
// digest at the tip records every input the frames were given, in order.
int fold_input(int seat, uint32_t tick, uint16_t buttons, int8_t, int8_t, uint8_t, uint8_t, uint8_t, int) {
    uint32_t& r = machine().cpu.gpr[2];
    r = (r ^ (tick << 20) ^ (uint32_t(seat) << 16) ^ buttons) * 0x01000193u;
    return 1;
}

// An episode may load a snapshot far behind the tip: here 600 ticks, past the 128 ticks the
// session's input rings keep but within what the snapshot ring reaches. Each side, the leader on
// seat 0 and the follower on seat 1, seals its rows from its input history and replays them:
// every row is the input played at its tick, and both replays end on the state live play reached.
TEST_F(RbReplay, ADeepReplayPlaysTheInputsThatWerePlayedOnBothSides) {
    constexpr uint32_t kLoad = 200, kTarget = 224, kNewest = 800;
    m().set_state(kLoad, 0x80010000u);
    for (uint32_t t = kLoad + 1; t <= kTarget; ++t)
        for (int seat = 0; seat < seats; ++seat) fold_input(seat, t, played(seat, t), 0, 0, 0, 0, 0, 1);
    const uint32_t live = m().digest();

    uint32_t tip_digest[2] = {};
    for (const uint32_t side : {0u, 1u}) {
        local_seat = side;
        binding.apply_frame_slot = fold_input;
        bind_and_start();
        for (uint32_t t = 0; t <= kNewest; ++t)
            for (int seat = 0; seat < seats; ++seat) {
                HvntInputFrame f{};
                f.tick = t;
                f.buttons = played(seat, t);
                f.rx = f.ry = 0x80;
                f.present = 1;
                hvnt_ih_put(&history, seat, &f);
            }
        set_tick(kNewest + 1);
        ready_episode(kLoad, kTarget, false, /*follower=*/side == 1);
        HvntInputFrame f{};
        for (uint32_t t = kLoad; t <= kTarget; ++t)
            for (int seat = 0; seat < seats; ++seat) {
                ASSERT_EQ(hvnt_rb_get_sealed_frame(psx_rb::g_rb, uint32_t(seat), t, &f), 1) << t;
                EXPECT_EQ(f.buttons, played(seat, t)) << "side " << side << " seat " << seat << " tick " << t;
            }
        psx_rb::maybe_enter_replay();
        while (psx_netplay_rb_phase() == HVNT_RB_REPLAY) {
            ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
            psx_netplay_rb_finish_frame();
        }
        ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY)) << side;
        EXPECT_EQ(psx_rb::g_wire.post_target, kTarget);
        tip_digest[side] = psx_rb::g_wire.post_digest;
        psx_netplay_rb_shutdown();
    }
    EXPECT_EQ(tip_digest[0], live) << "the leader's replay reaches the live state";
    EXPECT_EQ(tip_digest[1], live) << "the follower's replay reaches the live state";
}

TEST_F(RbReplay, ReadyBudgetFollowsTheRoundTrip) {
    const std::pair<uint64_t, uint32_t> cases[] = {{0, 4000}, {3, 4000}, {700, 7000}, {5000, 12000}};
    for (auto [rtt, budget] : cases) {
        psx_rb::g_rb_rtt_ema_ms = rtt;
        EXPECT_EQ(psx_rb::rb_ready_budget_ms(), budget) << rtt;
    }
    psx_rb::g_rb_rtt_ema_ms = 0;
}

TEST_F(RbReplay, BaselinesAgreeThenReplayStartsAfterTheLoadTick) {
    bind_and_start();
    ready_episode(16, 20);
    StderrCapture err;
    psx_rb::maybe_enter_replay();
    const std::string log = err.take();
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(psx_netplay_rb_is_resimulating(), 1);
    EXPECT_EQ(tick(), 17u);
    EXPECT_EQ(psx_rb::g_needs_advance, 1u);
    EXPECT_NE(log.find("vessik: rb replay 17..20 (first_arm=17"), std::string::npos) << log;
    EXPECT_NE(log.find("vessik: rb audit arm sim=17 dig="), std::string::npos) << log;
    EXPECT_NE(log.find(" s0=ffff:t0:00008080 s1=ffff:t0:00008080"), std::string::npos) << log;
}

TEST_F(RbReplay, BaselineMismatchAborts) {
    bind_and_start();
    ready_episode(16, 20);
    psx_rb::g_wire.bl_q.notes[1][1] = 0x1u;  // the peer's av digest as the quorum holds it
    StderrCapture err;
    psx_rb::maybe_enter_replay();
    EXPECT_NE(err.take().find("vessik: rb episode ABORT — baseline av mismatch local=00005678 peer=00000001"),
              std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
}

TEST_F(RbReplay, EmptySpanVerifiesWithoutReplayingOrDefersBehindAResume) {
    bind_and_start();
    ready_episode(16, 16, /*resume_pending=*/true);
    psx_rb::maybe_enter_replay();
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    EXPECT_EQ(psx_rb::g_empty_span_verify_pending, 1u);
    EXPECT_EQ(psx_rb::g_needs_advance, 0u);
    // The resume then posts.
    RB_EXPECT_RESUME(psx_netplay_rb_flush_resume());
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    EXPECT_EQ(psx_rb::g_wire.local_post_sent, 1u);
    EXPECT_EQ(psx_rb::g_wire.post_target, 16u);

    psx_netplay_rb_shutdown();
    bind_and_start();
    ready_episode(16, 16);
    psx_rb::maybe_enter_replay();
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    EXPECT_EQ(psx_netplay_rb_take_replay_ticks(), 0u);
}

TEST_F(RbReplay, MatchingPostsCommitAndGoLive) {
    bind_and_start();
    ready_episode(16, 18);
    psx_rb::maybe_enter_replay();
    ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_REPLAY));
    while (psx_netplay_rb_phase() == HVNT_RB_REPLAY) {
        ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
        psx_netplay_rb_finish_frame();
    }
    ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    for (uint32_t t = 19; t <= 24; ++t) confirm_inputs(t);  // confirmed past the tip, too near to chain: Live
    StderrCapture err;
    peer_posts(18, psx_rb::g_wire.post_digest, psx_rb::g_wire.post_av);
    psx_rb::rb_check_post_quorum();
    const std::string log = err.take();
    EXPECT_NE(log.find("vessik: rb episode commit through=18 (tip-hold)"), std::string::npos) << log;
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_episode_count(), 1u);
    EXPECT_EQ(tick(), 19u);  // live play continues after the tip
    EXPECT_EQ(psx_netplay_rb_replay_ticks_total(), 2u);
}

// A peer baseline retransmitted after the replay ran reaches the gate again: the episode keeps
// verifying where it is (the machine is at the tip, not at the load tick).
TEST_F(RbReplay, LateBaselineDoesNotRestartTheReplay) {
    bind_and_start();
    ready_episode(16, 18);
    psx_rb::maybe_enter_replay();
    while (psx_netplay_rb_phase() == HVNT_RB_REPLAY) {
        ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
        psx_netplay_rb_finish_frame();
    }
    ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    const uint32_t at = tick();
    psx_rb::maybe_enter_replay();
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    EXPECT_EQ(tick(), at);
    EXPECT_EQ(psx_netplay_rb_replay_ticks_total(), 2u);
}

TEST_F(RbReplay, DivergentPostAborts) {
    bind_and_start();
    ready_episode(16, 16);
    psx_rb::maybe_enter_replay();
    ASSERT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_VERIFY));
    StderrCapture err;
    peer_posts(16, psx_rb::g_wire.post_digest ^ 1u, psx_rb::g_wire.post_av);
    psx_rb::rb_check_post_quorum();
    EXPECT_NE(err.take().find("vessik: rb episode ABORT — post core diverge"), std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
    EXPECT_EQ(psx_netplay_rb_episode_count(), 0u);
}

TEST_F(RbReplay, InitiatorWaitsForReadinessThenTimesOut) {
    bind_and_start();
    ready_episode(16, 20);
    hvnt_rb_quorum_reset(&psx_rb::g_wire.bl_q, 0x2, hvnt_rb_get_epoch_id(psx_rb::g_rb));
    const uint32_t note[4] = {0x1234u, 0x5678u, 0x9ABCu, 0};
    hvnt_rb_quorum_note(&psx_rb::g_wire.bl_q, 1, hvnt_rb_get_epoch_id(psx_rb::g_rb), note, false);
    psx_rb::g_wire.baseline_handshake_ms = m().now_ms;
    psx_rb::maybe_enter_replay();
    EXPECT_EQ(psx_netplay_rb_phase(), uint32_t(HVNT_RB_AWAITING_BASELINE));
    m().now_ms += 4001;
    StderrCapture err;
    psx_rb::maybe_enter_replay();
    EXPECT_NE(err.take().find("vessik: rb ready timeout — abort (no peer ready-ACK) waited=4001ms budget=4000"),
              std::string::npos);
    EXPECT_EQ(psx_netplay_rb_active(), 0);
}

TEST_F(RbReplay, StalledReplayAborts) { expect_stall_ends_replay(psx_netplay_rb_poll_replay_stall); }

// The pump's replay upkeep runs the same guard.
TEST_F(RbReplay, ThePumpEndsAStalledReplay) { expect_stall_ends_replay(psx_netplay_rb_pump); }

// The stall guard can fire while an armed replay frame ends (the frame itself ran for longer than
// the guard allows on a loaded host). That frame ran, so it becomes the live game's tick and the
// session moves past it; left at its tick, the next frame would run under the same tick again and
// this peer's state would describe one tick more than its label from then on.
TEST_F(RbReplay, AFrameThatOutlivesItsEpisodeIsKeptAsTheLiveTick) {
    bind_and_start();
    ready_episode(16, 20);
    psx_rb::maybe_enter_replay();
    ASSERT_EQ(psx_netplay_rb_try_admit(), 1);  // tick 17 is armed and its frame runs
    ASSERT_EQ(tick(), 17u);
    m().now_ms += 5000;
    psx_netplay_rb_poll_replay_stall();  // the frame's end takes control messages first
    ASSERT_EQ(psx_netplay_rb_active(), 0);
    StderrCapture err;
    psx_netplay_rb_finish_frame();
    psx_netplay_rb_finish_frame();  // closing it twice moves on once
    EXPECT_NE(err.take().find("vessik: rb replayed frame sim=17 outlived its episode — kept as the live tick"),
              std::string::npos);
    EXPECT_EQ(tick(), 18u);
}

// An episode that ends before its armed frame ran leaves the tick to the live game, and a
// realignment queued by the abort sets the tick itself: neither is moved on.
TEST_F(RbReplay, AnEndedEpisodeMovesNoTickItsFrameDidNotRun) {
    bind_and_start();
    ready_episode(16, 20);
    psx_rb::maybe_enter_replay();
    ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
    psx_rb::abort_episode("test");
    psx_netplay_rb_request_snap(17);  // the live frame of 17 ran and ends
    psx_netplay_rb_finish_frame();
    EXPECT_EQ(tick(), 17u);

    psx_netplay_rb_shutdown();
    bind_and_start();
    snap(16);
    ready_episode(16, 20);
    psx_rb::maybe_enter_replay();
    ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
    psx_rb::abort_episode("test");
    psx_rb::schedule_live_realign(16, "test");
    ASSERT_EQ(psx_netplay_rb_load_pending(), 1);
    set_tick(17);  // the realignment resumes after its tick
    psx_netplay_rb_finish_frame();
    EXPECT_EQ(tick(), 17u);
}

// A peer's abort can name its own tip while this side's replay is still short of it. The ring's
// snapshots the replay had not reached hold the abandoned prediction: the abort drops them, so the
// realignment loads the newest tick this side replayed and runs on from there.
TEST_F(RbReplay, AnAbortMidReplayDropsTheSnapshotsItsReplayHadNotReached) {
    bind_and_start();
    for (uint32_t t = 16; t <= 24; ++t) snap(t);  // live, before the correction
    ready_episode(16, 24);
    psx_rb::maybe_enter_replay();
    for (int n = 0; n < 3; ++n) {  // 17, 18 and 19 replayed
        ASSERT_EQ(psx_netplay_rb_try_admit(), 1);
        psx_netplay_rb_finish_frame();
    }
    ASSERT_EQ(tick(), 20u);
    StderrCapture err;
    psx_rb::g_abort_from_peer = 1;
    psx_rb::abort_episode("peer abort epoch=8 class=1");
    psx_rb::g_abort_from_peer = 0;
    EXPECT_NE(err.take().find("vessik: rb abort drops 5 snapshots after tick=19 (the replay had not reached them)"),
              std::string::npos);
    EXPECT_TRUE(hvbe_snap_ring_has(psx_rb::g_snaps, 19));
    EXPECT_FALSE(hvbe_snap_ring_has(psx_rb::g_snaps, 20));
    ASSERT_EQ(psx_rb::honor_peer_abort_realign(24, 1, "peer abort epoch=8 class=1"), 1);
    EXPECT_EQ(psx_rb::g_pending_load_tick, 19u);
}

}  // namespace
