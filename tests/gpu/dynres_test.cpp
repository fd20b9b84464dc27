// The two dynamic-resolution controllers over a synthetic clock: frames at 60 Hz whose busy share
// (frame-time controller) or render cost (render-thread controller) the test sets per window.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "runtime/gpu/gl/dynamic_resolution.h"

namespace {

constexpr double kT = 1.0 / 60.0;

// Drives a frame-time controller: each frame advances the clock by its interval.
struct FrameDriver {
    DynresController c{};
    double now = 100.0;
    int level = 0;

    void init(int floor, int ceiling, int start, const DynresParams* p = nullptr) {
        dynres_init(&c, p, floor, ceiling, start);
        level = c.level;
    }
    // One frame at `load` (busy = load * target); late frames run 1.2 periods long.
    int frame(double load, bool late = false) {
        const double interval = late ? kT * 1.2 : kT;
        now += interval;
        DynresSample s{kT, interval, load * kT, 0};
        level = dynres_sample(&c, now, &s);
        return level;
    }
    // Frames until one window has closed (or the level changed); the level after it.
    int window(double load, int late_frames = 0) {
        const uint64_t w = c.windows;
        const int start = level;
        for (int i = 0; i < 200 && c.windows == w && level == start; ++i) frame(load, i < late_frames);
        return level;
    }
};

struct ThreadDriver {
    DynrtController c{};
    double now = 100.0;
    int level = 0;

    void init(int floor, int ceiling, int start) {
        dynrt_init(&c, nullptr, floor, ceiling, start);
        level = c.level;
    }
    int sample(double load, int frames = 1, double wait = 0.0) {
        now += kT;
        DynrtSample s{kT, kT, frames, load * kT * frames, wait, 0, 0.0};
        level = dynrt_sample(&c, now, &s);
        return level;
    }
    int window(double load, double wait_share = 0.0) {
        const uint64_t w = c.windows;
        for (int i = 0; i < 100 && c.windows == w; ++i) sample(load, 1, wait_share * kT);
        return level;
    }
};

TEST(DynresController, WindowsCloseAfterHalfASecondOfTargetTime) {
    FrameDriver d;
    d.init(1, 4, 4);
    for (int i = 0; i < 29; ++i) d.frame(0.5);
    EXPECT_EQ(d.c.windows, 0u);
    d.frame(0.5);
    EXPECT_EQ(d.c.windows, 1u);
    EXPECT_NEAR(d.c.load, 0.5, 1e-9);
    EXPECT_NEAR(d.c.vblank_hz, 60.0, 1e-6);

    ThreadDriver t;
    t.init(1, 4, 4);
    for (int i = 0; i < 14; ++i) t.sample(0.5);
    EXPECT_EQ(t.c.windows, 0u);
    t.sample(0.5);
    EXPECT_EQ(t.c.windows, 1u);
}

TEST(DynresController, BadInputLeavesTheLevel) {
    FrameDriver d;
    d.init(0, 40, 99);
    EXPECT_EQ(d.c.floor, 1);
    EXPECT_EQ(d.c.ceiling, 32);
    EXPECT_EQ(d.c.level, 32);
    EXPECT_EQ(dynres_sample(&d.c, 1.0, nullptr), 32);
    DynresSample zero{0.0, kT, kT, 0};
    EXPECT_EQ(dynres_sample(&d.c, 1.0, &zero), 32);
    EXPECT_EQ(d.c.w_frames, 0);
    EXPECT_EQ(dynres_up_blocked_s(&d.c, 33, 0.0), 0.0);
    EXPECT_EQ(dynres_predict(&d.c, 0.7, 0, 4), 0.7);
    // Force clamps into floor..ceiling and pins the level; 0 releases.
    d.init(2, 4, 3);
    EXPECT_EQ(dynres_force(&d.c, 9), 4);
    EXPECT_STREQ(d.c.last_reason, "forced");
    for (int i = 0; i < 120; ++i) EXPECT_EQ(d.frame(2.0, true), 4);
    EXPECT_EQ(dynres_force(&d.c, 0), 4);
    EXPECT_STREQ(d.c.last_reason, "force released");
    ThreadDriver t;
    t.init(1, 8, 8);
    EXPECT_EQ(dynrt_force(&t.c, -3), 8);
    EXPECT_EQ(dynrt_force(&t.c, 1), 1);
    EXPECT_EQ(dynrt_sample(&t.c, 1.0, nullptr), 1);
}

TEST(DynresController, AForceBelowTheFloorPinsTheFloor) {
    struct Case {
        int floor, ceiling, force, expect;
    } cases[] = {{3, 8, 1, 3}, {3, 8, 2, 3}, {8, 8, 1, 8}, {32, 32, 31, 32}};
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.floor << ".." << k.ceiling << " forced to " << k.force);
        FrameDriver d;
        d.init(k.floor, k.ceiling, k.ceiling);
        EXPECT_EQ(dynres_force(&d.c, k.force), k.expect);
        for (int i = 0; i < 120; ++i) ASSERT_EQ(d.frame(0.1), k.expect) << "pinned while the load is low";
        ThreadDriver t;
        t.init(k.floor, k.ceiling, k.ceiling);
        EXPECT_EQ(dynrt_force(&t.c, k.force), k.expect);
        for (int i = 0; i < 60; ++i) ASSERT_EQ(t.sample(3.0), k.expect) << "pinned while over budget";
    }
}

TEST(DynresController, BusyWindowsStepDown) {
    struct Case {
        const char* label;
        double first, second;
        int late_second;
        int expect;
        const char* reason;
    };
    const Case cases[] = {
        {"0.93 after 0.95 without late frames", 0.95, 0.93, 0, 3, "busy for two windows"},
        {"0.95 with one late frame after a light window", 0.5, 0.95, 1, 4, "start"},
        {"0.95 with two late frames", 0.5, 0.95, 2, 3, "busy with late frames"},
        {"1.2 with late frames goes to 2 (g 0.6)", 0.5, 1.2, 2, 2, "busy with late frames"},
    };
    for (const Case& c : cases) {
        FrameDriver d;
        d.init(1, 4, 4);
        EXPECT_EQ(d.window(c.first), 4) << c.label;
        EXPECT_EQ(d.window(c.second, c.late_second), c.expect) << c.label;
        EXPECT_STREQ(d.c.last_reason, c.reason) << c.label;
    }
}

TEST(DynresController, SecondQuickDownNeedsSixLateFrames) {
    DynresParams p;
    dynres_default_params(&p);
    p.not_bound_factor = 0.0;  // the small drop after the first step is no failure here
    for (int late : {5, 6}) {
        FrameDriver d;
        d.init(1, 8, 8, &p);
        d.window(0.5);
        ASSERT_EQ(d.window(0.92, 2), 7);
        d.window(0.9, 2);  // the probe's ignored window
        const int after = d.window(0.9, late);
        EXPECT_EQ(after, late >= 6 ? 6 : 7) << late;
    }
}

TEST(DynresController, FailedDownIsUndoneAndBlocksDoubling) {
    DynresParams p;
    dynres_default_params(&p);
    p.failure_memory_s = 1e6;  // every failure counts as recent, so the block runs up to its cap
    FrameDriver d;
    d.init(1, 4, 4, &p);
    const double expect_blocks[] = {30, 60, 120, 240, 480, 480};
    for (double expect : expect_blocks) {
        // Busy at 4 until the block lets a down step through: 4 -> 2.
        while (d.level == 4) d.window(1.2, 2);
        ASSERT_EQ(d.level, 2);
        const double stepped = d.now;
        // At 2 the load barely falls: the step removed under 0.3 of the predicted drop.
        while (d.level == 2) d.window(1.15, 2);
        EXPECT_EQ(d.level, 4);
        EXPECT_STREQ(d.c.last_reason, "undo");
        EXPECT_GE(d.now - d.c.last_failure, 1.0 - 1e-9);
        EXPECT_GE(d.now - stepped, 2.0 - 1e-6);
        EXPECT_NEAR(d.c.down_blocked_s - d.c.last_failure, expect, 1e-6);
    }
    EXPECT_EQ(d.c.undos, 6u);
    // With the defaults each failure follows its block's end closely: the block doubles while the
    // failures are under 300 s apart, and the one after the 480 s block starts again at 30 s.
    FrameDriver f;
    f.init(1, 4, 4);
    for (double expect : {30.0, 60.0, 120.0, 240.0, 480.0, 30.0}) {
        while (f.level == 4) f.window(1.2, 2);
        while (f.level == 2) f.window(1.15, 2);
        ASSERT_EQ(f.level, 4);
        EXPECT_NEAR(f.c.down_blocked_s - f.c.last_failure, expect, 1e-6);
    }
    // With the default memory a failure long after the previous one starts again at 30 s.
    FrameDriver e;
    e.init(1, 4, 4);
    for (int round = 0; round < 2; ++round) {
        while (e.level == 4) e.window(1.2, 2);
        while (e.level == 2) e.window(1.15, 2);
        const double block = e.c.down_blocked_s - e.c.last_failure;
        EXPECT_NEAR(block, 30.0, 1e-6) << round;
        e.now += 400.0;  // time passes without samples (a gap, then quiet)
        dynres_hold(&e.c, e.now, 0.0);
    }
}

TEST(DynresController, RelapsesBlockUpStepsAndAreForgotten) {
    FrameDriver d;
    d.init(1, 3, 2);
    const double expect_blocks[] = {10, 20, 40, 80, 160, 160};
    for (double expect : expect_blocks) {
        while (d.level == 2) d.window(0.3);
        ASSERT_EQ(d.level, 3);
        const double up = d.now;
        while (d.level == 3) d.window(1.2, 2);
        ASSERT_EQ(d.level, 2);
        EXPECT_LT(d.now - up, 10.0);
        EXPECT_NEAR(dynres_up_blocked_s(&d.c, 3, d.now), expect, 1e-6);
    }
    EXPECT_EQ(d.c.relapses, 6u);
    // Up again, and 60 s spent at the level: its relapse memory is forgotten, so the next relapse
    // blocks 10 s again.
    while (d.level == 2) d.window(0.3);
    const double up = d.now;
    while (d.now - up < 61.0) d.window(0.3);
    EXPECT_NEAR(d.c.lv.level_block[3], 10.0, 1e-9);
    while (d.level == 3) d.window(1.2, 2);
    while (d.level == 2) d.window(0.3);
    while (d.level == 3) d.window(1.2, 2);
    EXPECT_NEAR(dynres_up_blocked_s(&d.c, 3, d.now), 10.0, 1e-6);
}

TEST(DynresController, HoldsAndGapsDropTheOpenWindow) {
    FrameDriver d;
    d.init(1, 4, 4);
    for (int i = 0; i < 20; ++i) d.frame(1.5, true);
    dynres_hold(&d.c, d.now, 1.0);
    EXPECT_EQ(d.c.w_frames, 0);
    EXPECT_EQ(d.c.held_windows, 1u);
    for (int i = 0; i < 50; ++i) d.frame(1.5);  // inside the hold
    EXPECT_EQ(d.c.windows, 0u);
    EXPECT_EQ(d.c.w_frames, 0);
    while (d.now < d.c.hold_until) d.frame(0.5);
    // A gap holds for a second more.
    d.now += 10 * kT;
    DynresSample gap{kT, 10 * kT, kT, 0};
    EXPECT_EQ(dynres_sample(&d.c, d.now, &gap), 4);
    EXPECT_STREQ(d.c.last_reason, "gap");
    EXPECT_NEAR(d.c.hold_until, d.now + 1.0, 1e-9);
}

TEST(DynrtController, OverBudgetAndQueueSteps) {
    struct Case {
        const char* label;
        double first_load, first_wait;
        int after_first;
        double second_load;
        int after_second;
    };
    const Case cases[] = {
        {"0.9 holds one window, steps on the second", 0.9, 0.0, 4, 0.9, 3},
        {"1.05 steps at once", 1.05, 0.0, 3, 0.5, 3},
        {"a full queue steps at once", 0.5, 0.1, 3, 0.5, 3},
        {"a quiet window changes nothing", 0.5, 0.0, 4, 0.5, 4},
    };
    for (const Case& c : cases) {
        ThreadDriver t;
        t.init(1, 4, 4);
        EXPECT_EQ(t.window(c.first_load, c.first_wait), c.after_first) << c.label;
        EXPECT_EQ(t.window(c.second_load), c.after_second) << c.label;
    }
    ThreadDriver q;
    q.init(1, 4, 4);
    q.window(0.5, 0.1);
    EXPECT_STREQ(q.c.last_reason, "queue full (render thread behind)");
}

TEST(DynrtController, ArmedDescentGoesStraightToTheAreaTarget) {
    ThreadDriver t;
    t.init(1, 8, 8);
    ASSERT_EQ(t.c.descent_armed, 1);
    EXPECT_EQ(t.window(3.0), 4);
    EXPECT_EQ(t.c.fast_downs, 1u);
    EXPECT_STREQ(t.c.last_reason, "fast descent (predicted from area)");
    EXPECT_EQ(dynrt_descent_target(&t.c, 3.0, 8), 4);
    // Without the descent the same window steps one level.
    ThreadDriver u;
    u.init(1, 8, 8);
    u.c.descent_armed = 0;
    EXPECT_EQ(u.window(3.0), 7);
    EXPECT_EQ(u.c.fast_downs, 0u);
}

TEST(DynrtController, ThinWindowChangesNothing) {
    ThreadDriver t;
    t.init(1, 4, 4);
    ASSERT_EQ(t.window(1.05), 3);
    ASSERT_EQ(t.c.probe.active, 1);
    // 15 samples, 5 rendered frames at a cost that would be far over budget.
    for (int i = 0; i < 15; ++i) t.sample(3.0, i % 3 == 0 ? 1 : 0);
    EXPECT_EQ(t.level, 3);
    EXPECT_EQ(t.c.thin_windows, 1u);
    EXPECT_EQ(t.c.probe.active, 0);
}

TEST(DynrtController, HeadroomStepsUpAndTwoStrikesUndo) {
    ThreadDriver t;
    t.init(1, 4, 2);
    t.c.descent_armed = 0;
    int guard = 0;
    while (t.level == 2 && ++guard < 100) t.window(0.2);
    EXPECT_EQ(t.level, 3);
    EXPECT_STREQ(t.c.last_reason, "headroom");
    EXPECT_GE(guard, 12);  // 3 s of headroom at 0.25 s a window
    // Two down steps that remove nothing: undone, down steps blocked for 20 s.
    ThreadDriver s;
    s.init(1, 8, 8);
    s.c.descent_armed = 0;
    ASSERT_EQ(s.window(1.2), 7);
    s.window(1.2);
    ASSERT_EQ(s.window(1.2), 6);  // one strike, and still over the interval
    EXPECT_EQ(s.c.strike, 1);
    s.window(1.2);
    EXPECT_EQ(s.window(1.2), 8);
    EXPECT_STREQ(s.c.last_reason, "two down steps did not lower the cost: undone, down steps blocked");
    EXPECT_NEAR(s.c.down_blocked_s - s.now, 20.0, 1e-9);
}

}  // namespace
