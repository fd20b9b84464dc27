// Wire input reconciliation: predicted remote frames against the inputs a real peer session sent.
#include "libs/netplay/hvnt_hash_confirm.h"
#include "libs/netplay/hvnt_input_hist.h"
#include "runtime/netplay/netplay_driver_state.h"
#include "runtime/netplay/netplay_frame_commit.h"
#include "runtime/netplay/netplay_pad.h"
#include "runtime/netplay/netplay_wire_reconcile.h"
#include "runtime/netplay/psx_netplay_rb_state.h"
#include "tests/netplay/rb_fixture.h"

namespace {

using namespace rb_test;

class WireReconcile : public RbFixture {
protected:
    hvnt_test::Pair pair;
    uint32_t sim = 0;

    void SetUp() override {
        RbFixture::SetUp();
        np_frame_commit_reset();
        np_rollback_reconcile_reset();
        g_np.active = 1;
        g_np.rollback = 1;
        ASSERT_TRUE(pair.open(2, 2));
        ASSERT_TRUE(pair.handshake());
        ASSERT_TRUE(pair.run(90, 40000));
        bind_and_start();
        session = pair.host.s;  // the controller reads its session cell at every use
        sim = hvnt_session_sim_tick(session);
        ASSERT_GE(sim, 80u);
    }
    void TearDown() override {
        g_np.active = 0;
        g_np.rollback = 0;
        np_frame_commit_reset();
        RbFixture::TearDown();
    }
    // The frame the peer's wire input of `tick` stands for (its payload carries no pad: idle).
    HvntInputFrame wire(uint32_t tick) const {
        PsxNetPad pad{0xFFFF, {0x80, 0x80, 0x80, 0x80}, 1, 1};
        psx_netplay_normalize_pad(&pad);
        HvntInputFrame f{};
        netplay_ih_pad_to_frame(&pad, tick, 0, &f);
        return f;
    }
    void predict(uint32_t tick, uint16_t buttons) {
        HvntInputFrame f = wire(tick);
        f.buttons = buttons;
        f.predicted = 1;
        hvnt_ih_put(&history, 1, &f);
    }
    // An episode that corrects `corrected` holding its tip at `tip`: the peer's inputs of the
    // sealed span as it sent them, and its tip frame with `tip_buttons`.
    void hold_tip(uint32_t tip, uint16_t tip_buttons, int32_t corrected = 1) {
        begin_episode(tip - 2, tip, HVNT_RB_TIP_HOLD, false, corrected);
        for (uint32_t t = tip - 2; t < tip; ++t) {
            const HvntInputFrame f = wire(t);
            hvnt_ih_put(&history, 1, &f);
        }
        HvntInputFrame at = wire(tip);
        at.buttons = tip_buttons;
        hvnt_ih_put(&history, 1, &at);
    }
    bool still_predicted(uint32_t tick) const {
        HvntInputFrame f{};
        return hvnt_ih_get(&history, 1, tick, &f) && f.predicted;
    }
    void confirm_through(uint32_t tick) {
        hvnt_hc_set_peer_mask(&confirm, 0x2);
        for (uint32_t t = 0; t <= tick; ++t) {
            hvnt_hc_note_local(&confirm, t, t);
            hvnt_hc_note_peer_from(&confirm, 1, t, t);
        }
    }
};

TEST_F(WireReconcile, ARightPredictionIsPromotedQuietly) {
    predict(sim - 5, 0xFFFF);
    StderrCapture err;
    np_rollback_reconcile_wire();
    EXPECT_EQ(count_of(err.take(), "vessik: rb wire"), 0);
    EXPECT_FALSE(still_predicted(sim - 5));
}

TEST_F(WireReconcile, AWrongButtonOnAnUnconfirmedTickAsksForARewind) {
    predict(sim - 5, 0xFFFE);
    StderrCapture err;
    np_rollback_reconcile_wire();
    const std::string log = err.take();
    char want[96];
    std::snprintf(want, sizeof want, "vessik: rb wire rewind-request sim=%u t=%u slot=1 pub=fffe wire=ffff", sim,
                  sim - 5);
    EXPECT_EQ(count_of(log, want), 1) << log;
    EXPECT_FALSE(still_predicted(sim - 5));  // the real frame is in the history either way
}

TEST_F(WireReconcile, ConfirmedDigestsPromoteSilently) {
    confirm_through(sim - 5);
    predict(sim - 5, 0xFFFE);
    StderrCapture err;
    np_rollback_reconcile_wire();
    const std::string log = err.take();
    EXPECT_EQ(count_of(log, "vessik: rb wire hc-silent-promote"), 1) << log;
    EXPECT_EQ(count_of(log, "rewind-request"), 0);
}

TEST_F(WireReconcile, CooldownDefersTheRewindUntilItEnds) {
    psx_rb::g_rewind_cooldown_until = sim + 100;
    predict(sim - 5, 0xFFFE);
    StderrCapture err;
    np_rollback_reconcile_wire();
    EXPECT_EQ(count_of(err.take(), "promote-no-resim sim=" + std::to_string(sim) + " n=1 reason=cooldown"), 1);
    uint32_t t = 0;
    int32_t seat = -1;
    ASSERT_TRUE(np_deferred_rewind_take(&t, &seat));
    EXPECT_EQ(t, sim - 5);
    EXPECT_EQ(seat, 1);

    psx_rb::g_rewind_cooldown_until = 0;
    StderrCapture err2;
    np_rollback_reconcile_wire();
    np_rollback_reconcile_wire();
    EXPECT_EQ(count_of(err2.take(), "vessik: rb deferred rewind t=" + std::to_string(sim - 5) + " slot=1"), 1);
}

// A held tip takes the peer's wire inputs past it up to the first one that differs from the tip
// frame, and reports that edge once.
TEST_F(WireReconcile, AHeldTipTakesThePeersInputsUpToTheEdge) {
    struct Case {
        const char* name;
        uint16_t tip_buttons;
        int lines;
    };
    const Case cases[] = {{"inputs like the tip frame", 0xFFFF, 0}, {"a release after the tip", 0xFFFE, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t tip = sim - 20;
        hold_tip(tip, c.tip_buttons);
        ASSERT_EQ(psx_netplay_rb_tip_holding(), 1);
        HvntInputFrame next{};
        ASSERT_FALSE(hvnt_ih_get(&history, 1, tip + 1, &next));
        StderrCapture err;
        np_rollback_reconcile_wire();
        const std::string log = err.take();
        char want[96];
        std::snprintf(want, sizeof want, "vessik: rb tip-hold coalesce-ahead tip=%u edge=%u slot=1 tip_btn=fffe", tip,
                      tip + 1);
        EXPECT_EQ(count_of(log, want), c.lines) << log;
        EXPECT_EQ(hvnt_ih_get(&history, 1, tip + 1, &next) && !next.predicted, c.lines == 1);
        psx_netplay_rb_shutdown();
        hvnt_ih_reset(&history, seats);
        np_rollback_reconcile_reset();
        bind_and_start();
        session = pair.host.s;
    }
}

// An edge of a seat the held episode does not correct ends the hold and begins an episode of its
// own; a frame running on the live timeline then gives its tick up to that episode, as after any
// other rewind the pump begins.
TEST_F(WireReconcile, AnEdgeOfAnotherSeatBeginsAnEpisodeThatTakesTheRunningFrame) {
    const uint32_t tip = sim - 20;
    for (uint32_t t = 16; t < tip; t += 16) snap(t);  // where the new episode loads from
    set_tick(sim);
    hold_tip(tip, 0xFFFE, 0);
    g_np.admitted = 1;
    StderrCapture err;
    np_rollback_reconcile_wire();
    const std::string log = err.take();
    ASSERT_EQ(count_of(log, "vessik: rb tip-hold yield different seat corr=0 edge_slot=1"), 1) << log;
    ASSERT_EQ(psx_netplay_rb_admits_frames(), 1) << log;
    EXPECT_EQ(g_np.admitted, 0) << log;
}

// A release scrubs the later predictions through the held tip's runway, else nine ticks ahead.
TEST_F(WireReconcile, ScrubAheadReachesTheEndOfTheRunwayWhileTheTipIsHeld) {
    struct Case {
        bool hold;
        uint32_t ahead;
        bool scrubbed;
    };
    const Case cases[] = {{false, 5, true}, {false, 15, false}, {true, 15, true}, {true, 25, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.hold ? "held, " : "live, ") + std::to_string(c.ahead) + " ahead");
        if (c.hold) begin_episode(sim - 7, sim - 5, HVNT_RB_TIP_HOLD);  // runway 24: through sim + 19
        predict(sim + c.ahead, 0xFFFE);
        const HvntInputFrame released = wire(sim);
        np_scrub_ahead_predicted(1, sim, &released);
        EXPECT_EQ(!still_predicted(sim + c.ahead), c.scrubbed);
        psx_netplay_rb_shutdown();
        hvnt_ih_reset(&history, seats);
        bind_and_start();
        session = pair.host.s;
    }
}

TEST_F(WireReconcile, FramesOlderThanTheWindowAreNeverExamined) {
    predict(sim - 65, 0xFFFE);
    predict(sim - 64, 0xFFFF);
    np_rollback_reconcile_wire();
    EXPECT_TRUE(still_predicted(sim - 65));
    EXPECT_FALSE(still_predicted(sim - 64));
}

}  // namespace
