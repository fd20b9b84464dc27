// The present thread's slot bookkeeping, driven through dummy callbacks: `present` records each
// slot and token it gets (and may be held at a gate), returns token + 1000 as the release token, and
// `dispose` records what it is given.
#include "runtime/gpu/present_thread.h"

#include "runtime/platform/thread.h"
#include "tests/gpu/thread_harness.h"
#include "tests/support/forked_exit.h"
#include "tests/support/thread_sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

namespace {

constexpr uint64_t kReleaseOffset = 1000;

struct Presenter {
    int ctx_result = 1;
    Gate* gate = nullptr;  // present waits here when set

    std::mutex mu;
    std::vector<std::pair<int, int>> ctx_calls;  // {current, on the present thread}
    std::vector<std::pair<int, uint64_t>> presented;
    std::vector<uint64_t> disposed;
    uint64_t starter = platform_thread_id();

    static int ctx(void* user, int current) {
        auto* p = static_cast<Presenter*>(user);
        std::lock_guard<std::mutex> lock(p->mu);
        p->ctx_calls.push_back({current, platform_thread_id() != p->starter ? 1 : 0});
        return p->ctx_result;
    }
    static uint64_t present(void* user, int slot, uint64_t token) {
        auto* p = static_cast<Presenter*>(user);
        {
            std::lock_guard<std::mutex> lock(p->mu);
            p->presented.push_back({slot, token});
        }
        if (p->gate) p->gate->pass();
        return token + kReleaseOffset;
    }
    static void dispose(void* user, uint64_t token) {
        auto* p = static_cast<Presenter*>(user);
        std::lock_guard<std::mutex> lock(p->mu);
        p->disposed.push_back(token);
    }

    template <typename T>
    T copy(const T& field) {
        std::lock_guard<std::mutex> lock(mu);
        return field;
    }
};

PresentThreadConfig config_for(Presenter& p, int slots) {
    PresentThreadConfig c;
    c.slots = slots;
    c.ctx = Presenter::ctx;
    c.present = Presenter::present;
    c.dispose = Presenter::dispose;
    c.user = &p;
    return c;
}

PresentThreadStats stats() {
    PresentThreadStats s;
    pt_get_stats(&s);
    return s;
}

class PresentThread : public ::testing::Test {
protected:
    void TearDown() override {
        if (gate_) gate_->open();
        pt_stop();
        EXPECT_EQ(pt_running(), 0);
        EXPECT_EQ(pt_current(), -1);
    }
    bool start(int slots) {
        const PresentThreadConfig c = config_for(p_, slots);
        return pt_start(&c) == 1;
    }
    void gated() {
        gate_ = std::make_unique<Gate>();
        p_.gate = gate_.get();
    }

    Presenter p_;
    std::unique_ptr<Gate> gate_;
};

// A process that leaves through exit while the present thread waits for a frame still ends.
TEST_F(PresentThread, AProcessLeavingThroughExitWhileTheThreadRunsEnds) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    EXPECT_EQ(exit_code_of_forked(
                  [this] {
                      if (!start(2)) std::_Exit(3);
                      if (!thread_sleep_await_others(1, std::chrono::seconds(5))) std::_Exit(4);
                  },
                  10000),
              0)
        << "3: the thread did not start; 4: it never went to sleep waiting for a frame";
}

TEST_F(PresentThread, RefusedStarts) {
    struct Case {
        const char* name;
        int slots;
        bool ctx;
        bool present;
    };
    const Case cases[] = {
        {"1 slot", 1, true, true},   {"5 slots", 5, true, true},       {"no slots", 0, true, true},
        {"no ctx", 2, false, true},  {"no present", 2, true, false},
    };
    EXPECT_EQ(pt_start(nullptr), 0);
    for (const Case& c : cases) {
        PresentThreadConfig cfg = config_for(p_, c.slots);
        if (!c.ctx) cfg.ctx = nullptr;
        if (!c.present) cfg.present = nullptr;
        EXPECT_EQ(pt_start(&cfg), 0) << c.name;
        EXPECT_EQ(pt_running(), 0) << c.name;
    }
    EXPECT_TRUE(p_.copy(p_.ctx_calls).empty());

    // A context that cannot be made current ends the thread at once, without a release.
    p_.ctx_result = 0;
    EXPECT_FALSE(start(2));
    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), -1);
    EXPECT_EQ(p_.copy(p_.ctx_calls), (std::vector<std::pair<int, int>>{{1, 1}}));

    p_.ctx_result = 1;
    ASSERT_TRUE(start(2));
    EXPECT_FALSE(start(2)) << "already running";
    EXPECT_EQ(pt_current(), 0);
    EXPECT_EQ(stats().slots, 2);
    pt_stop();
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(p_.copy(p_.ctx_calls), (std::vector<std::pair<int, int>>{{1, 1}, {1, 1}, {0, 1}}))
        << "each thread makes its own context current and the running one releases it at the end";
}

TEST_F(PresentThread, SubmitWaitsForAFreeSlotAndReportsTheWait) {
    gated();
    ASSERT_TRUE(start(2));
    uint64_t release = 99, waited = 99;
    EXPECT_EQ(pt_submit(11, &release, &waited), 1);
    EXPECT_EQ(release, 0u);
    EXPECT_EQ(waited, 0u);
    ASSERT_TRUE(gate_->wait_entered(1));  // slot 0 is presenting

    std::atomic<bool> saw_wait{false};
    std::thread watcher([&] {
        saw_wait = eventually([] { return stats().waits == 1; });
        gate_->open();
    });
    // Slot 1 is queued and slot 0 presenting: no slot is free until the present ends.
    EXPECT_EQ(pt_submit(22, &release, &waited), 0);
    EXPECT_TRUE(gate_->is_open()) << "returned while no slot was free";
    watcher.join();
    EXPECT_TRUE(saw_wait);
    EXPECT_EQ(release, 11 + kReleaseOffset) << "slot 0's release token comes back with it";
    const PresentThreadStats s = stats();
    EXPECT_EQ(s.waits, 1u);
    EXPECT_GT(waited, 0u);
    EXPECT_EQ(waited, s.wait_ns);
    EXPECT_EQ(s.submits, 2u);
    pt_drain();
    EXPECT_EQ(p_.copy(p_.presented), (std::vector<std::pair<int, uint64_t>>{{0, 11}, {1, 22}}));
    EXPECT_EQ(stats().presents, 2u);
}

TEST_F(PresentThread, OptionalRoomNeedsTwoFreeSlotsAndAnIdleQueue) {
    struct Case {
        int slots;
        int held_submits;  // submits while the first present is held at the gate
        int room;
        int room_after_drain;
    };
    const Case cases[] = {
        {2, 0, 0, 0},  // one free slot only
        {3, 0, 1, 1},
        {4, 0, 1, 1},  // current slot and three free
        {4, 1, 0, 1},  // a slot is presenting
        {3, 2, 0, 1},  // one presenting, one queued
        {4, 2, 0, 1},  // one presenting, one queued, one free
    };
    for (const Case& c : cases) {
        gated();
        ASSERT_TRUE(start(c.slots));
        for (int i = 0; i < c.held_submits; ++i) pt_submit(100 + i, nullptr, nullptr);
        if (c.held_submits > 0) {
            ASSERT_TRUE(gate_->wait_entered(1));
        }
        EXPECT_EQ(pt_optional_room(), c.room) << c.slots << " slots, " << c.held_submits << " submits";
        gate_->open();
        pt_drain();
        EXPECT_EQ(pt_optional_room(), c.room_after_drain) << c.slots << " slots after the drain";
        pt_stop();
        EXPECT_EQ(pt_optional_room(), 0) << "stopped";
    }
}

TEST_F(PresentThread, ReleaseTokensReachTheProducerOrDispose) {
    ASSERT_TRUE(start(2));
    uint64_t release = 0;
    EXPECT_EQ(pt_submit(5, &release, nullptr), 1);
    pt_drain();
    EXPECT_EQ(pt_submit(6, &release, nullptr), 0);
    EXPECT_EQ(release, 5 + kReleaseOffset);
    pt_drain();
    EXPECT_EQ(pt_submit(7, nullptr, nullptr), 1) << "no output: slot 1's token is disposed";
    EXPECT_EQ(p_.copy(p_.disposed), (std::vector<uint64_t>{6 + kReleaseOffset}));
    pt_stop();
    EXPECT_EQ(p_.copy(p_.disposed), (std::vector<uint64_t>{6 + kReleaseOffset, 7 + kReleaseOffset}))
        << "the token left in a free slot is disposed at the stop";
}

// pt_stop while one present is held and two slots are queued behind it: the gate opens only once
// the stop has been asked for, so the thread finds its quit request with work still queued and
// must present both queued slots before it ends.
using PresentStop = PresentThread;

TEST_F(PresentStop, QueuedPresentsAreShownBeforeTheThreadEnds) {
    gated();
    ASSERT_TRUE(start(4));
    EXPECT_EQ(pt_submit(1, nullptr, nullptr), 1);
    ASSERT_TRUE(gate_->wait_entered(1));
    EXPECT_EQ(pt_submit(2, nullptr, nullptr), 2);
    EXPECT_EQ(pt_submit(3, nullptr, nullptr), 3);
    EXPECT_EQ(pt_current(), 3);
    EXPECT_EQ(pt_stop_pending(), 0);

    std::thread stopper([] { pt_stop(); });
    const bool asked = eventually([] { return pt_stop_pending() == 1; });
    const int running = pt_running();
    const uint64_t presents = stats().presents;
    gate_->open();
    stopper.join();
    ASSERT_TRUE(asked) << "pt_stop never asked the thread to end";
    EXPECT_EQ(running, 1) << "the thread still had work";
    EXPECT_EQ(presents, 0u) << "the first present was still held";

    EXPECT_EQ(pt_running(), 0);
    EXPECT_EQ(pt_stop_pending(), 0);
    EXPECT_EQ(pt_current(), -1);
    EXPECT_EQ(p_.copy(p_.presented), (std::vector<std::pair<int, uint64_t>>{{0, 1}, {1, 2}, {2, 3}}));
    EXPECT_EQ(p_.copy(p_.disposed), (std::vector<uint64_t>{1001, 1002, 1003}));
    const PresentThreadStats s = stats();
    EXPECT_EQ(s.presents, 3u);
    EXPECT_EQ(s.submits, 3u);
    EXPECT_EQ(s.queued_high, 2);
    EXPECT_EQ(p_.copy(p_.ctx_calls).back(), (std::pair<int, int>{0, 1}));
}

}  // namespace
