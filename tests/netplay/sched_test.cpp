// The pacing scheduler and the remote-miss policy over a fake binding and clock: debt shaved 6 ms
// a tick, debt from a local side running ahead, the automatic delay (raised at once, lowered only
// after quiet 30 s, lateness past two seconds ignored), committed delays, the boot tip wait, the
// prediction-cap freeze, the gap-1 grace (healthy tip waits, stale tip invents at once), fifteen
// expired graces turning grace off for 5 s, and the cushion with its catch-up. The automatic delay
// talks to a real session pair on 127.0.0.1, since only a running session accepts a delay change.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "libs/netplay/hvnt_sched.h"
#include "tests/netplay/session_fixture.h"
#include "tests/support/switches.h"

namespace {

// The scheduler keeps some state across sessions (grace trackers, automatic-delay memory), all of
// it timed: every test starts its clock far past the previous test's.
int32_t g_epoch = 0;

struct Fake {
    int32_t now = 0;
    uint32_t delay = 3;
    int32_t prediction = 8;
    int32_t seat = 0;
    int32_t rtt = 0;
    bool has_rtt = false;
    bool episode = false, lockstep = false, media = false;
    const char* lockstep_tag = nullptr;
    HvntSession* session = nullptr;
};

class SchedTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_epoch = int32_t(uint32_t(g_epoch) + 10'000'000u);  // the 32-bit clock may wrap
        fake.now = g_epoch;
        rebind();
    }
    void TearDown() override { hvnt_sched_bind(nullptr); }

    void rebind() {
        HvntSchedBinding bnd{};
        bnd.session = &fake.session;
        bnd.delay = &fake.delay;
        bnd.prediction = &fake.prediction;
        bnd.local_seat = &fake.seat;
        bnd.user = &fake;
        bnd.now_ms = [](void* u) { return static_cast<Fake*>(u)->now; };
        if (fake.has_rtt) bnd.rtt_ms = [](void* u) { return static_cast<Fake*>(u)->rtt; };
        bnd.episode_active = [](void* u) { return static_cast<Fake*>(u)->episode; };
        bnd.lockstep_no_invent = [](void* u) { return static_cast<Fake*>(u)->lockstep; };
        bnd.media_active = [](void* u) { return static_cast<Fake*>(u)->media; };
        bnd.lockstep_stall_tag = [](void* u) { return static_cast<Fake*>(u)->lockstep_tag; };
        hvnt_sched_bind(&bnd);
    }

    static HvntSessionStats stats(uint32_t sim, uint32_t tip, int32_t lead) {
        HvntSessionStats st{};
        st.sim_tick = sim;
        st.remote_tip = tip;
        st.remote_lead = lead;
        return st;
    }

    int pre_admit(uint32_t wire, uint32_t tip, int32_t lead) {
        const HvntSessionStats st = stats(wire, tip, lead);
        return hvnt_sched_pre_admit(wire, wire, &st);
    }

    // Returns the policy's answer; `reason` gets its reason ("" for none).
    int miss(uint32_t wire, uint32_t tip, int32_t lead, int prediction, std::string* reason, int seat = 1) {
        const HvntSessionStats st = stats(wire, tip, lead);
        const char* r = nullptr;
        const int rc = hvnt_sched_on_remote_miss(seat, wire, wire, &st, prediction, &r);
        if (reason) *reason = r ? r : "";
        return rc;
    }

    Fake fake;
};

using HvntSched = SchedTest;
using HvntMissPolicy = SchedTest;

bool has(const std::string& text, const char* needle) { return text.find(needle) != std::string::npos; }

TEST_F(HvntSched, DebtOfTwentyIsShavedSixSixSixTwo) {
    hvnt_sched_note_mispredict(1);  // no tick estimate yet: 20 ms of debt
    testing::internal::CaptureStderr();
    const uint32_t shaves[] = {6, 6, 6, 2};
    for (uint32_t k = 0; k < 4; ++k) {
        const uint32_t wire = 100 + k;
        const int32_t start = fake.now;
        EXPECT_EQ(pre_admit(wire, wire + 2, 2), 1) << "tick " << k << " is held for its shave";
        EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "timesync_pace");
        fake.now = start + int32_t(shaves[k]) - 1;
        EXPECT_EQ(pre_admit(wire, wire + 2, 2), 1) << "still within the shave of tick " << k;
        fake.now = start + int32_t(shaves[k]);
        EXPECT_EQ(pre_admit(wire, wire + 2, 2), 0) << "the shave of tick " << k << " has elapsed";
        hvnt_sched_post_admit(false);
    }
    EXPECT_EQ(pre_admit(104, 106, 2), 0) << "the debt is paid";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "hvbe: timesync pacing (debt=2 ms tick=")) << err;
    EXPECT_TRUE(has(err, "hvbe: timesync pacing (debt=20 ms")) << "the first shave of the session";
}

// The binding's clock is 32-bit milliseconds; a shave that ends just past its wrap still ends.
TEST_F(HvntSched, PacingSurvivesTheClockWrapping) {
    // Walk the clock up to just below the wrap in steps the scheduler sees as forward.
    uint32_t wire = 400;
    while (fake.now < 0 || fake.now < INT32_MAX - 1'000'000'000) {
        fake.now = int32_t(uint32_t(fake.now) + 900'000'000u);
        ASSERT_EQ(pre_admit(wire, wire + 2, 2), 0);
        ++wire;
    }
    fake.now = INT32_MAX - 2;
    ASSERT_EQ(pre_admit(wire, wire + 2, 2), 0);
    hvnt_sched_note_mispredict(1);  // 20 ms of debt
    EXPECT_EQ(pre_admit(wire + 1, wire + 3, 2), 1) << "held for a 6 ms shave";
    fake.now = int32_t(uint32_t(fake.now) + 6u);  // past the wrap
    EXPECT_LT(fake.now, 0);
    EXPECT_EQ(pre_admit(wire + 1, wire + 3, 2), 0) << "the shave has elapsed across the wrap";
    g_epoch = fake.now;  // later tests go on from here
}

TEST_F(HvntSched, RunningAheadAddsDebtAtTheEighthAndTwelfthAdmission) {
    testing::internal::CaptureStderr();
    for (int i = 0; i < 12; ++i) ASSERT_EQ(pre_admit(200, 190, -1), 0) << i;
    EXPECT_EQ(pre_admit(201, 190, -1), 1) << "the next wire tick pays a shave";
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "hvbe: timesync pacing (debt=16 ms")) << err;

    hvnt_sched_reset_session();
    for (int i = 0; i < 7; ++i) ASSERT_EQ(pre_admit(300, 290, -1), 0);
    EXPECT_EQ(pre_admit(301, 290, -1), 0) << "seven admissions ahead owe nothing";
    hvnt_sched_note_mispredict(1);
    hvnt_sched_note_episode_boundary();
    fake.episode = true;
    EXPECT_EQ(pre_admit(302, 290, -1), 0) << "no pacing during an episode";
}

TEST_F(HvntSched, WireForSimAndCommittedDelays) {
    EXPECT_TRUE(hvnt_sched_real_delay_enabled());
    EXPECT_EQ(hvnt_sched_wire_for_sim(100), 100u);

    hvnt_test::Peer one, two, three;
    ASSERT_TRUE(hvnt_test::create_peer(one, hvnt_test::session_config(2, 0, 1), nullptr));
    ASSERT_TRUE(hvnt_test::create_peer(two, hvnt_test::session_config(2, 0, 2), nullptr));
    ASSERT_TRUE(hvnt_test::create_peer(three, hvnt_test::session_config(2, 0, 5), nullptr));
    fake.delay = 7;
    fake.session = one.s;
    hvnt_sched_sync_delay_from_session();
    EXPECT_EQ(fake.delay, 7u) << "a committed delay of 1 changes nothing";
    fake.session = three.s;
    hvnt_sched_sync_delay_from_session();
    EXPECT_EQ(fake.delay, 5u);
    fake.session = two.s;
    hvnt_sched_sync_delay_from_session();
    EXPECT_EQ(fake.delay, 2u) << "no rollback floor bound";
    int32_t floor_on = 1;
    HvntSchedBinding bnd{};
    bnd.session = &fake.session;
    bnd.delay = &fake.delay;
    bnd.rollback_floor = &floor_on;
    hvnt_sched_bind(&bnd);
    hvnt_sched_sync_delay_from_session();
    EXPECT_EQ(fake.delay, 3u) << "the rollback floor raises 2 to 3";
    fake.session = nullptr;
}

// Zero-delay consumption is a process-wide switch read once, so it is checked in a fresh process.
TEST_F(HvntSched, ZeroDelayConsumptionPlaysAheadByTheDelay) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_switch("HVBE_RB_ZERO_DELAY", "");  // empty: the twin is read
            set_switch("PSX_RB_ZERO_DELAY", "1");
            fake.delay = 3;
            rebind();
            std::exit(hvnt_sched_wire_for_sim(100) == 103 && !hvnt_sched_real_delay_enabled() ? 0 : 1);
        },
        testing::ExitedWithCode(0), "consumption ZERO-DELAY");
}

// The pacing line shows its counters as differences since the previous line. The counters restart
// with each session, and so must the differences: the first line of a new session counts from 0,
// not from the old session's totals. The switch is read once per process, hence a fresh one.
TEST_F(HvntSched, PacingLineCountsFromZeroAfterASessionReset) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            set_switch("HVBE_CROSS_OS_PACING_DIAG", "1");
            rebind();
            testing::internal::CaptureStderr();
            pre_admit(500, 499, 2);  // the first pacing line
            fake.now += 100;         // the tip has gone stale: a one-tick gap invents at once
            miss(500, 499, 2, 8, nullptr);
            fake.now += 1000;
            pre_admit(501, 500, 2);  // d_invent_gap1=1
            hvnt_sched_reset_session();
            fake.now += 1000;
            pre_admit(502, 501, 2);
            const std::string err = testing::internal::GetCapturedStderr();
            const size_t second = err.find("d_invent_gap1=1 ");
            const size_t third = second == std::string::npos ? second : err.find("hvbe: cross_os_pacing", second);
            const bool ok = third != std::string::npos && err.find("d_debt_added=0 d_invent_gap1=0 ", third) != std::string::npos;
            if (!ok) std::fprintf(stderr, "%s", err.c_str());
            std::exit(ok ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

// D = 3, 200 ticks at 17 ms, ten misses each answered 20 ms late, the remote lead never below 0:
// the host raises the delay to 5 at once. One more miss answered 2.5 s late counts as no lateness.
TEST_F(HvntSched, AutomaticDelayRaisesToFiveAtOnce) {
    hvnt_test::Pair pair;
    ASSERT_TRUE(pair.open(3, 3));
    ASSERT_TRUE(pair.handshake());
    fake.session = pair.host.s;
    fake.delay = 3;
    const int32_t base = fake.now;
    int32_t hit_at = 0;
    testing::internal::CaptureStderr();
    for (uint32_t i = 0; i < 200; ++i) {
        const int32_t t = base + int32_t(17 * i);
        if (hit_at && hit_at <= t) {
            fake.now = hit_at;
            hvnt_sched_note_remote_hit();
            hit_at = 0;
        }
        fake.now = t;
        ASSERT_EQ(pre_admit(i, i + 1, 0), 0) << i;
        if (i % 20 == 0) {
            fake.now = t + 1;
            fake.lockstep = true;  // the miss waits, so it stays a miss
            ASSERT_EQ(miss(i + 1, i + 1, 0, 8, nullptr), 1);
            fake.lockstep = false;
            hit_at = t + 21;
        }
    }
    fake.now = base + 17 * 200;
    hvnt_sched_note_remote_hit();
    fake.lockstep = true;
    ASSERT_EQ(miss(201, 200, 0, 8, nullptr), 1);
    fake.lockstep = false;
    fake.now += 2500;
    hvnt_sched_note_remote_hit();
    fake.now = base + 17 * 200 + 5000;
    pre_admit(200, 201, 0);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "hvbe: auto delay 3 → 5 (arrival: miss=11/")) << err;
    EXPECT_TRUE(has(err, "late avg=20ms max=20ms n=10 ")) << "the 2.5 s answer is no lateness";
    fake.session = nullptr;
}

// D = 6 and clean windows whose remote lead never drops below 5 propose 3, which waits until 30 s
// have passed since the last prediction-cap freeze.
TEST_F(HvntSched, AutomaticDelayLowersOnlyThirtySecondsAfterAFreeze) {
    hvnt_test::Pair pair;
    ASSERT_TRUE(pair.open(6, 6));
    ASSERT_TRUE(pair.handshake());
    fake.session = pair.host.s;
    fake.delay = 6;
    const int32_t freeze_at = fake.now;
    ASSERT_EQ(miss(105, 100, 0, 4, nullptr), 1);  // a freeze
    hvnt_sched_post_admit(false);
    uint32_t tick = 1000;
    auto run_until = [&](int32_t until) {
        while (fake.now < until) {
            fake.now += 17;
            ASSERT_EQ(pre_admit(tick, tick + 5, 5), 0);
            ++tick;
        }
    };
    testing::internal::CaptureStderr();
    run_until(freeze_at + 29'000);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(has(err, "hvbe: auto delay 6 →")) << err;
    testing::internal::CaptureStderr();
    run_until(freeze_at + 36'000);
    err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "hvbe: auto delay 6 → 3 (arrival: miss=0/")) << err;
    fake.session = nullptr;
}

TEST_F(HvntSched, StallTagIsBoundedText) {
    const std::string longer(100, 'x');
    hvnt_sched_set_admit_stall(longer.c_str());
    EXPECT_EQ(std::string(hvnt_sched_admit_stall_tag()), std::string(79, 'x'));
    hvnt_sched_set_admit_stall("");
    EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "");
    hvnt_sched_set_admit_stall("media");
    hvnt_sched_clear_admit_stall();
    EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "");
    EXPECT_EQ(hvnt_sched_pre_admit(1, 1, nullptr), 0);
    EXPECT_EQ(hvnt_sched_on_remote_miss(1, 1, 1, nullptr, 4, nullptr), 1);
}

TEST_F(HvntMissPolicy, BootTipWaitUntilThePeerIsPastTheDelay) {
    std::string reason;
    fake.delay = 3;
    EXPECT_EQ(miss(4, 3, 0, 8, &reason), 1);
    EXPECT_EQ(reason, "boot_tip_wait");
    EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "boot_tip_wait");
    miss(5, 4, 0, 8, &reason);
    EXPECT_NE(reason, "boot_tip_wait");
}

TEST_F(HvntMissPolicy, PredictionCapFreezesUntilTheNextAdmission) {
    std::string reason;
    testing::internal::CaptureStderr();
    EXPECT_EQ(miss(105, 100, 0, 4, &reason), 1);
    EXPECT_EQ(reason, "pcap_freeze");
    hvnt_sched_post_admit(false);
    miss(104, 100, 0, 4, &reason);
    EXPECT_NE(reason, "pcap_freeze");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(has(err, "hvbe: pcap FREEZE enter wire=105 remote=100 P=4 gap=5 D=3")) << err;
    EXPECT_TRUE(has(err, "hvbe: pcap FREEZE exit (remote caught up / invent ok) D=3 enters=1")) << err;
}

TEST_F(HvntMissPolicy, LockstepRefusesWithTheControllersReason) {
    std::string reason;
    fake.lockstep = true;
    EXPECT_EQ(miss(50, 49, 0, 8, &reason), 1);
    EXPECT_EQ(reason, "lockstep_no_invent");
    fake.media = true;
    miss(51, 50, 0, 8, &reason);
    EXPECT_EQ(reason, "media");
    fake.lockstep_tag = "fmv_window";
    miss(52, 51, 0, 8, &reason);
    EXPECT_EQ(reason, "fmv_window");
}

// An RTT estimate of 10 ms gives a healthy tip a grace of 9 ms; a stale tip invents at once.
TEST_F(HvntMissPolicy, GapOneGraceWaitsForAHealthyTipOnly) {
    fake.has_rtt = true;
    fake.rtt = 10;
    rebind();
    fake.delay = 3;
    std::string reason;
    ASSERT_EQ(pre_admit(500, 499, 2), 0);  // the tip is seen advancing now
    const int32_t start = fake.now;
    EXPECT_EQ(miss(500, 499, 2, 8, &reason), 1);
    EXPECT_EQ(reason, "gap1_grace");
    fake.now = start + 8;
    EXPECT_EQ(miss(500, 499, 2, 8, &reason), 1);
    EXPECT_EQ(reason, "gap1_grace");
    fake.now = start + 9;
    EXPECT_EQ(miss(500, 499, 2, 8, &reason), 0);
    EXPECT_EQ(reason, "GAP1_PHASE");

    // The tip last moved 100 ms ago: waiting will not help.
    ASSERT_EQ(pre_admit(600, 599, 2), 0);
    fake.now += 100;
    EXPECT_EQ(miss(600, 599, 2, 8, &reason), 0);
    EXPECT_EQ(reason, "GAP1_LEGACY");
    EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "");
}

TEST_F(HvntMissPolicy, FifteenExpiredGracesTurnGraceOffForFiveSeconds) {
    const uint32_t w0 = 7000;
    ASSERT_EQ(np_invent_grace_stall_ex(2, w0, 12, true), 1);
    ASSERT_EQ(np_invent_grace_stall_ex(2, w0 + 1, 12, true), 1) << "an unexpired wait restarts the streak";
    testing::internal::CaptureStderr();
    for (uint32_t k = 1; k <= 15; ++k) {
        const uint32_t wire = w0 + k;
        if (k > 1) {
            ASSERT_EQ(np_invent_grace_stall_ex(2, wire, 12, true), 1) << k;
        }
        fake.now += 100;
        ASSERT_EQ(np_invent_grace_stall_ex(2, wire, 12, true), 0) << "wait " << k << " expired";
        EXPECT_EQ(np_invent_grace_stall_ex(2, wire, 12, true), 0) << "an expired wait stays expired";
        if (k == 14) {
            EXPECT_FALSE(has(testing::internal::GetCapturedStderr(), "invent grace OFF"));
            testing::internal::CaptureStderr();
            hvnt_sched_reset_session();  // the streak outlives a session reset
        }
    }
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "hvbe: invent grace OFF 5s"));
    EXPECT_EQ(np_invent_grace_stall_ex(2, w0 + 50, 12, true), 0) << "grace is off";
    EXPECT_EQ(np_invent_grace_stall_ex(3, w0 + 50, 12, true), 0) << "for every seat";
    std::string reason;
    EXPECT_EQ(miss(w0 + 60, w0 + 60, 0, 8, &reason, 2), 0) << "a miss that reaches the grace invents at once";
    EXPECT_EQ(reason, "RUNWAY_EMPTY");
    fake.now += 5000;
    EXPECT_EQ(np_invent_grace_stall_ex(2, w0 + 70, 12, true), 1) << "back on after 5 s";
    EXPECT_EQ(np_invent_grace_stall_ex(8, w0 + 70, 12, true), 0) << "no such seat";
}

// Three freezes within 5 s on the host ask the session for one more tick of delay.
TEST_F(HvntMissPolicy, RepeatedFreezesBumpTheDelay) {
    hvnt_test::Pair pair;
    ASSERT_TRUE(pair.open(3, 3));
    ASSERT_TRUE(pair.handshake());
    fake.session = pair.host.s;
    testing::internal::CaptureStderr();
    for (int k = 0; k < 3; ++k) {
        ASSERT_EQ(miss(105 + uint32_t(k), 100, 0, 4, nullptr), 1);
        hvnt_sched_post_admit(false);
        fake.now += 1000;
        if (k == 1) {
            EXPECT_FALSE(has(testing::internal::GetCapturedStderr(), "adaptive delay bump")) << "two are not enough";
            testing::internal::CaptureStderr();
        }
    }
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(),
                    "hvbe: adaptive delay bump 3 → 4 (pcap freezes in window; P stays 4)"));
    fake.session = nullptr;
}

TEST_F(HvntMissPolicy, CushionRebuildAndAbsurdCatchUp) {
    fake.delay = 3;
    std::string reason;
    hvnt_sched_note_episode_boundary();
    // The needed tick is the remote tip itself; the lead is far above the cap of D + P = 7.
    EXPECT_EQ(miss(800, 800, 20, 4, &reason), 1);
    EXPECT_EQ(reason, "cushion_rebuild");
    hvnt_sched_arm_absurd_invent_catchup();
    miss(801, 801, 20, 4, &reason);
    EXPECT_NE(reason, "cushion_rebuild") << "the catch-up lets the invention rules run";
    fake.now += 2500;
    miss(802, 802, 20, 4, &reason);
    EXPECT_EQ(reason, "cushion_rebuild") << "the catch-up expired";
    EXPECT_EQ(miss(803, 803, 2, 4, &reason), 1) << "a lead below the cap still waits for the rebuild";
    EXPECT_EQ(reason, "cushion_rebuild");

    // A lead between D and D + P counts as a rebuilt cushion.
    testing::internal::CaptureStderr();
    ASSERT_EQ(pre_admit(810, 814, 4), 0);
    EXPECT_TRUE(has(testing::internal::GetCapturedStderr(), "hvbe: cushion rebuilt FULL remote_lead=4 D=3"));
    miss(811, 811, 4, 4, &reason);
    EXPECT_NE(reason, "cushion_rebuild");
}

TEST_F(HvntMissPolicy, AHoleBelowTheTipIsNamedAsOne) {
    std::string reason;
    EXPECT_EQ(miss(900, 905, 5, 8, &reason), 1);
    EXPECT_EQ(reason, "wire_hole");
    EXPECT_STREQ(hvnt_sched_admit_stall_tag(), "wire_hole");
}

}  // namespace
