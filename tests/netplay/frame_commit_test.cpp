// Frame commits: recording, the boot gate before tick 1, final pads, the fork recovery and requeued
// corrections, over the rollback fixture's session and fake machine.
#include <map>

#include "libs/netplay/hvnt_hash_confirm.h"
#include "runtime/netplay/netplay_barrier.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "runtime/netplay/psx_netplay_rb_wire.h"
#include "tests/netplay/rb_fixture.h"
#include "tests/support/switches.h"

namespace {

using namespace rb_test;

constexpr PsxNetPad kIdle{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 0, 1};

class FrameCommit : public RbFixture {
protected:
    void SetUp() override {
        RbFixture::SetUp();
        np_frame_commit_reset();
        g_np.active = 1;
        g_np.rollback = 1;
    }
    void TearDown() override {
        g_np.active = 0;
        g_np.rollback = 0;
        g_np.barrier_state = kNpBarrierIdle;
        np_frame_commit_reset();
        RbFixture::TearDown();
    }
    void start() {
        bind_and_start();
        hvnt_hc_set_peer_mask(&confirm, g_np_peer_seats);
    }
    bool committed(uint32_t t) const {
        uint32_t d = 0;
        return hvnt_hc_local_digest(&confirm, t, &d) != 0;
    }
    void record_all(uint32_t t, bool confirmed) {
        for (int s = 0; s < seats; ++s) np_record_applied_pad(t, s, &kIdle, confirmed ? 1 : 0);
    }
    // Ticks from..to run with final pads.
    void run_ticks(uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; ++t) {
            record_all(t, true);
            np_emit_frame_commit(t);
        }
    }
    // Ticks 0 and 1 emitted, the peers' tick-0 digests agreed.
    void open_gate() {
        m().set_state(1, 0x80010000u);
        record_all(0, true);
        np_emit_frame_commit(0);
        uint32_t d0 = 0;
        ASSERT_TRUE(hvnt_hc_local_digest(&confirm, 0, &d0));
        for (int s = 0; s < seats; ++s)
            if (g_np_peer_seats & (1u << s)) hvnt_hc_note_peer_from(&confirm, s, 0, d0);
        ASSERT_EQ(psx_netplay_rb_boot_dig0_gate(), 0);
    }
    // Ticks before `t` agree; at `t` the peer's digest differs.
    void diverge_at(uint32_t t) {
        const int peer_seat = local_seat == 0 ? 1 : 0;
        for (uint32_t i = 0; i < t; ++i) {
            hvnt_hc_note_local(&confirm, i, 0x100u + i);
            hvnt_hc_note_peer_from(&confirm, peer_seat, i, 0x100u + i);
        }
        hvnt_hc_note_local(&confirm, t, 0xAAAAu);
        hvnt_hc_note_peer_from(&confirm, peer_seat, t, 0xBBBBu);
    }
};

TEST_F(FrameCommit, TickZeroGoesAtOnceAndLaterTicksWaitForTheBootGate) {
    start();
    m().set_state(1, 0x80010000u);
    np_emit_frame_commit(0);  // no pads recorded at all
    EXPECT_TRUE(committed(0));
    record_all(1, true);
    np_emit_frame_commit(1);
    EXPECT_FALSE(committed(1));  // the peer's tick-0 digest is still missing
    uint32_t d0 = 0;
    ASSERT_TRUE(hvnt_hc_local_digest(&confirm, 0, &d0));
    hvnt_hc_note_peer_from(&confirm, 1, 0, d0);
    np_flush_confirmed_frame_commits();
    EXPECT_TRUE(committed(1));
}

TEST_F(FrameCommit, APredictedPadCommitsOnlyOnceTheHistoryHoldsItExactly) {
    start();
    open_gate();
    PsxNetPad analog{0xFFFF, {0x40, 0x80, 0x80, 0x80}, 1, 1};  // an analog pad, stick far left
    np_record_applied_pad(1, 0, &kIdle, 1);
    np_record_applied_pad(1, 1, &analog, 0);  // seat 1 ran on a prediction
    np_emit_frame_commit(1);
    EXPECT_FALSE(committed(1));

    PsxNetPad other = analog;
    other.axes[0] = 0x41;  // one axis byte apart
    HvntInputFrame f{};
    netplay_ih_pad_to_frame(&other, 1, 0, &f);
    hvnt_ih_put(&history, 1, &f);
    np_flush_confirmed_frame_commits();
    EXPECT_FALSE(committed(1));

    netplay_ih_pad_to_frame(&analog, 1, 0, &f);
    hvnt_ih_put(&history, 1, &f);
    np_flush_confirmed_frame_commits();
    EXPECT_TRUE(committed(1));
}

TEST_F(FrameCommit, NothingIsCommittedWhileASaveOrLoadIsCoordinated) {
    start();
    open_gate();
    g_np.barrier_state = kNpLoadApplying;
    record_all(1, true);
    np_emit_frame_commit(1);
    np_flush_confirmed_frame_commits();
    EXPECT_FALSE(committed(1));
    g_np.barrier_state = kNpBarrierIdle;
    np_flush_confirmed_frame_commits();
    EXPECT_TRUE(committed(1));
}

TEST_F(FrameCommit, EverySeatOfAFourSeatSessionCommits) {
    seats = 4;
    hvnt_ih_reset(&history, seats);
    start();
    open_gate();
    record_all(1, true);
    np_emit_frame_commit(1);
    EXPECT_TRUE(committed(1));
}

TEST_F(FrameCommit, LiveDigestLinesOnFullTicksOnly) {
    start();
    open_gate();
    StderrCapture err;
    run_ticks(1, 33);
    const std::string log = err.take();
    EXPECT_EQ(count_of(log, "vessik: rb live dig local sim="), 1);
    EXPECT_NE(log.find("vessik: rb live dig local sim=32 core="), std::string::npos);
    EXPECT_TRUE(committed(33));
}

// Over a real loopback link: every commit goes out six times in all, except that a commit of a
// tick the peer reported resolved since the last rewind is not repeated any more.
class CommitLink {
public:
    explicit CommitLink(HvntSession*& cell) : cell_(cell), own_(cell) {}
    ~CommitLink() { cell_ = own_; }  // the fixture's own session is back before the pair goes
    bool open() {
        if (!pair_.open(5, 5) || !pair_.handshake()) return false;
        cell_ = pair_.host.s;
        return true;
    }
    // Copies of each tick's commit that reached the peer so far.
    const std::map<uint32_t, int>& drain() {
        for (int i = 0; i < 50; ++i) {
            hvnt_session_wait_recv(pair_.guest.s, 1);
            hvnt_session_pump(pair_.guest.s);
            uint32_t t = 0, d = 0;
            while (hvnt_session_take_rb_frame_commit(pair_.guest.s, &t, &d)) ++got_[t];
        }
        return got_;
    }
    void forget() { got_.clear(); }

private:
    HvntSession*& cell_;
    HvntSession* own_;
    hvnt_test::Pair pair_;
    std::map<uint32_t, int> got_;
};

TEST_F(FrameCommit, RepeatsStopOnceThePeerResolvedThroughTheTick) {
    CommitLink link(session);
    ASSERT_TRUE(link.open());
    start();
    open_gate();
    run_ticks(1, 3);
    const std::map<uint32_t, int> before = link.drain();
    ASSERT_EQ(before.size(), 4u);
    EXPECT_LT(before.at(2), 6);
    psx_rb::apply_peer_resolved(1, 2);
    for (int i = 0; i < 8; ++i) np_repeat_recent_frame_commits();
    const std::map<uint32_t, int>& after = link.drain();
    for (uint32_t t = 0; t <= 2; ++t) EXPECT_EQ(after.at(t), before.at(t)) << "tick " << t;
    EXPECT_EQ(after.at(3), 6);
}

// A rewind restarts the peers' confirmation at the rewound tick: what they reported before it does
// not cover the commits sent again since, until they report a higher tick.
TEST_F(FrameCommit, AResolvedTickReportedBeforeARewindDoesNotStopTheNewCommits) {
    CommitLink link(session);
    ASSERT_TRUE(link.open());
    start();
    open_gate();
    run_ticks(1, 3);
    psx_rb::apply_peer_resolved(1, 3);
    np_frame_commit_rewind_to(1);
    link.drain();
    link.forget();
    run_ticks(1, 3);
    for (int i = 0; i < 8; ++i) np_repeat_recent_frame_commits();
    const std::map<uint32_t, int> again = link.drain();
    for (uint32_t t = 1; t <= 3; ++t) EXPECT_EQ(again.at(t), 6) << "tick " << t;

    link.forget();
    np_frame_commit_rewind_to(1);
    run_ticks(1, 3);
    psx_rb::apply_peer_resolved(1, 4);  // a report since the rewind covers them
    for (int i = 0; i < 8; ++i) np_repeat_recent_frame_commits();
    const std::map<uint32_t, int>& fresh = link.drain();
    for (uint32_t t = 1; t <= 3; ++t) EXPECT_LT(fresh.at(t), 6) << "tick " << t;
}

TEST_F(FrameCommit, TheHostBeginsAForkRecoveryAfterSixteenTicksThenBacksOff) {
    start();
    diverge_at(5);
    StderrCapture err;
    auto check_at = [&](uint32_t sim) {
        set_tick(sim);
        np_check_core_diverge();
    };
    check_at(10);  // first seen
    check_at(25);  // 15 ticks: nothing yet
    EXPECT_EQ(count_of(err.take(), "hc-fork recovery begin"), 0);
    StderrCapture err2;
    check_at(26);
    for (uint32_t sim = 27; sim < 58; ++sim) check_at(sim);
    check_at(58);
    const std::string log = err2.take();
    EXPECT_EQ(count_of(log, "vessik: rb hc-fork recovery begin t=5 (persisted 16 ticks"), 1) << log;
    EXPECT_EQ(count_of(log, "vessik: rb hc-fork recovery begin t=5 (persisted 48 ticks"), 1) << log;
}

// Inside the FMV windows the host takes a fork only when the post-FMV heal can mend it, and a tick
// in the media range is safe for an episode only when a media keyframe carries it.
TEST_F(FrameCommit, ForkRecoveryInsideTheFmvWindows) {
    struct Case {
        const char* name;
        bool media_kf;
        uint32_t lockstep_until, media_hi, desync, heal_sticky_until;
        int begins, heal_requests;
    };
    const Case cases[] = {
        {"outside the windows", true, 0, 0, 0, 0, 1, 0},
        {"lockstep window", true, 1000, 0, 0, 0, 0, 0},
        {"lockstep window with the desync hold", true, 1000, 0, 1, 0, 1, 1},
        {"lockstep window with a heal in its sticky window", true, 1000, 0, 0, 1000, 1, 1},
        {"media range with media keyframes", true, 0, 10, 0, 0, 1, 0},
        {"media range without media keyframes", false, 0, 10, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.media_kf) set_switch("PSX_NET_FMV_MEDIA_KF", "0");
        psx_rb::rb_env_reload();
        hvnt_hc_reset(&confirm);
        start();
        np_frame_commit_reset();
        diverge_at(5);
        psx_rb::g_fmv.lockstep_until = c.lockstep_until;
        psx_rb::g_fmv.media_hi = c.media_hi;
        psx_rb::g_fmv.unmatched_desync = c.desync;
        psx_rb::g_fmv.heal_sticky_until = c.heal_sticky_until;
        StderrCapture err;
        for (uint32_t sim = 10; sim <= 26; ++sim) {
            set_tick(sim);
            np_check_core_diverge();
        }
        const std::string log = err.take();
        set_switch("PSX_NET_FMV_MEDIA_KF", nullptr);
        psx_rb::rb_env_reload();
        EXPECT_EQ(count_of(log, "vessik: rb hc-fork recovery begin t=5 (persisted 16 ticks"), c.begins) << log;
        EXPECT_EQ(count_of(log, "vessik: rb post-FMV heal KF requested"), c.heal_requests) << log;
        psx_netplay_rb_shutdown();
    }
}

TEST_F(FrameCommit, AGuestOnlyReportsTheFirstDivergence) {
    local_seat = 1;
    start();
    EXPECT_EQ(psx_netplay_core_divergence(nullptr, nullptr, nullptr), 0);
    diverge_at(5);
    StderrCapture err;
    for (uint32_t sim = 10; sim < 60; ++sim) {
        set_tick(sim);
        np_check_core_diverge();
    }
    const std::string log = err.take();
    EXPECT_EQ(count_of(log, "hc-fork recovery begin"), 0);
    EXPECT_EQ(count_of(log, "vessik: rb FIRST CORE DIVERGE sim=5 local=0000aaaa peer=0000bbbb"), 1);
    // The divergence logged is the one the status reports.
    uint32_t tick = 0, local = 0, peer = 0;
    ASSERT_EQ(psx_netplay_core_divergence(&tick, &local, &peer), 1);
    EXPECT_EQ(tick, 5u);
    EXPECT_EQ(local, 0xAAAAu);
    EXPECT_EQ(peer, 0xBBBBu);
}

// The disc a console booted from is part of tick 0's digest, which the boot gate compares: the
// same machine state booted from two discs gives two digests.
TEST_F(FrameCommit, TheBootDigestHoldsTheDisc) {
    start();
    m().set_state(1, 0x80010000u);
    uint32_t digests[2] = {};
    for (const uint32_t disc : {0x1111u, 0x2222u}) {
        np_frame_commit_reset();
        psx_netplay_set_boot_identity(disc);
        np_emit_frame_commit(0);
        hvnt_hc_local_digest(&confirm, 0, &digests[disc == 0x2222u]);
        hvnt_hc_reset(&confirm);
        hvnt_hc_set_peer_mask(&confirm, g_np_peer_seats);
    }
    psx_netplay_set_boot_identity(0);
    EXPECT_NE(digests[0], digests[1]);
}

TEST_F(FrameCommit, RequeueRewindsToAnEarlierDeferredCorrection) {
    start();
    np_deferred_rewind_note(30, 1);
    EXPECT_EQ(psx_netplay_requeue_correction(40, 0), 0);  // the begin is refused: it stays deferred
    uint32_t t = 0;
    int32_t seat = -1;
    ASSERT_TRUE(np_deferred_rewind_take(&t, &seat));
    EXPECT_EQ(t, 30u);
    EXPECT_EQ(seat, 1);
    EXPECT_EQ(psx_netplay_requeue_correction(10, 5), 0);  // no such seat
    ASSERT_TRUE(np_deferred_rewind_take(&t, &seat));
    EXPECT_EQ(t, 30u);
}

}  // namespace
