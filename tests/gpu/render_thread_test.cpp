// The render thread and its command ring, driven through dummy callbacks: `ctx` tracks which thread
// has the context (two owners at once, or a release by a non-owner, is a fault), `exec` records
// what it runs and checks that it runs on the render thread with the context.
#include "runtime/gpu/render_thread.h"

#include "runtime/platform/thread.h"
#include "tests/gpu/thread_harness.h"
#include "tests/support/forked_exit.h"
#include "tests/support/switches.h"
#include "tests/support/thread_sleep.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint64_t kMiB = 1u << 20;

uint64_t this_thread_id() {
    thread_local const uint64_t id = platform_thread_id();
    return id;
}

struct SeenRecord {
    int16_t op;
    int16_t sub;
    uint32_t size;
    uint32_t payload_bytes;
    uint32_t seq;
    int64_t offset;  // from the first record's header, which sits at ring offset 0
    uint8_t head[8];  // the payload's first bytes (zero beyond the payload)
};

struct Harness {
    std::atomic<uint64_t> owner{0};
    std::atomic<int> ctx_calls{0};
    std::atomic<int> ctx_faults{0};
    std::atomic<int> exec_faults{0};
    std::atomic<int> ticks{0};
    // Set before rt_start, read on the render thread.
    std::function<void(const RenderRingRecordHeader*, const void*)> on_exec;
    bool keep_records = true;

    std::mutex mu;
    std::vector<SeenRecord> seen;
    const uint8_t* base = nullptr;

    std::vector<SeenRecord> records() {
        std::lock_guard<std::mutex> lock(mu);
        return seen;
    }
    size_t record_count() {
        std::lock_guard<std::mutex> lock(mu);
        return seen.size();
    }

    static void ctx(void* user, int current) {
        auto* h = static_cast<Harness*>(user);
        h->ctx_calls++;
        const uint64_t self = this_thread_id();
        if (current) {
            uint64_t none = 0;
            if (!h->owner.compare_exchange_strong(none, self)) h->ctx_faults++;
        } else {
            uint64_t mine = self;
            if (!h->owner.compare_exchange_strong(mine, 0)) h->ctx_faults++;
        }
    }

    static void exec(void* user, const RenderRingRecordHeader* hdr, const void* payload) {
        auto* h = static_cast<Harness*>(user);
        if (h->owner.load() != this_thread_id() || hdr->op == 0 || !rt_on_render_thread()) h->exec_faults++;
        if (h->keep_records) {
            std::lock_guard<std::mutex> lock(h->mu);
            const auto* at = reinterpret_cast<const uint8_t*>(hdr);
            if (!h->base) h->base = at;
            SeenRecord r{hdr->op, hdr->sub, hdr->size, hdr->payload_bytes, hdr->seq, at - h->base, {}};
            std::memcpy(r.head, payload, hdr->payload_bytes < 8 ? hdr->payload_bytes : 8);
            h->seen.push_back(r);
        }
        if (h->on_exec) h->on_exec(hdr, payload);
    }

    static uint64_t tick(void* user, uint64_t) {
        static_cast<Harness*>(user)->ticks++;
        return 0;
    }
};

RenderThreadConfig config_for(Harness& h, uint64_t ring_bytes = kMiB, int frames_ahead = 1) {
    RenderThreadConfig c;
    c.ring_bytes = ring_bytes;
    c.frames_ahead = frames_ahead;
    c.exec = Harness::exec;
    c.ctx = Harness::ctx;
    c.user = &h;
    c.tick = Harness::tick;
    return c;
}

// One record with its payload filled with `fill`; false when the ring refused it.
bool record(int16_t op, uint32_t payload_bytes, uint8_t fill = 0xA5) {
    void* p = rt_cmd_begin(op, 0, payload_bytes);
    if (!p) return false;
    std::memset(p, fill, payload_bytes);
    rt_cmd_commit();
    return true;
}

RenderThreadStats stats() {
    RenderThreadStats s;
    rt_get_stats(&s);
    return s;
}

class RenderRing : public ::testing::Test {
protected:
    void SetUp() override {
        set_switch("PSX_RENDER_THREAD_PUBLISH", nullptr);
        main_id_ = this_thread_id();
        h_.owner = main_id_;  // the emulation thread has the context before the start
    }
    void TearDown() override {
        rt_stop();
        set_switch("PSX_RENDER_THREAD_PUBLISH", nullptr);
        EXPECT_EQ(rt_running(), 0);
        EXPECT_EQ(h_.owner.load(), main_id_) << "the context goes back to the caller";
        EXPECT_EQ(h_.ctx_faults.load(), 0);
        EXPECT_EQ(h_.exec_faults.load(), 0);
    }
    bool start(uint64_t ring_bytes = kMiB, int frames_ahead = 1) {
        const RenderThreadConfig c = config_for(h_, ring_bytes, frames_ahead);
        return rt_start(&c) == 1;
    }

    Harness h_;
    uint64_t main_id_ = 0;
};

// A process that leaves through exit (a fatal stop, an interrupt) while the render thread waits for
// work still ends.
TEST_F(RenderRing, AProcessLeavingThroughExitWhileTheThreadRunsEnds) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    EXPECT_EQ(exit_code_of_forked(
                  [this] {
                      if (!start()) std::_Exit(3);
                      if (!thread_sleep_await_others(1, std::chrono::seconds(5))) std::_Exit(4);
                  },
                  10000),
              0)
        << "3: the thread did not start; 4: it never went to sleep waiting for work";
}

TEST_F(RenderRing, RecordSizesAndOversizeRefusals) {
    struct Case {
        uint32_t payload;
        uint32_t size;
    };
    const Case cases[] = {{0, 16}, {1, 32}, {16, 32}, {17, 48}, {524272, 524288}};
    ASSERT_TRUE(start());
    uint64_t bytes = 0;
    for (const Case& c : cases) {
        ASSERT_TRUE(record(1, c.payload)) << c.payload;
        bytes += c.size;
    }
    // Half the ring is the limit; a payload near 2^32 must not wrap to a small record.
    EXPECT_EQ(rt_cmd_begin(1, 0, 524273), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, UINT32_MAX), nullptr);
    EXPECT_EQ(rt_cmd_begin(1, 0, UINT32_MAX - 20), nullptr);
    rt_drain();
    const auto seen = h_.records();
    ASSERT_EQ(seen.size(), std::size(cases));
    for (size_t i = 0; i < seen.size(); ++i) {
        EXPECT_EQ(seen[i].size, cases[i].size) << cases[i].payload;
        EXPECT_EQ(seen[i].payload_bytes, cases[i].payload);
    }
    const RenderThreadStats s = stats();
    EXPECT_EQ(s.oversize, 3u);
    EXPECT_EQ(s.records, std::size(cases));
    EXPECT_EQ(s.bytes, bytes);
}

TEST_F(RenderRing, RefusedStartsLeaveTheContextWithTheCaller) {
    struct Case {
        const char* name;
        uint64_t ring_bytes;
        bool exec;
        bool ctx;
    };
    const Case cases[] = {
        {"no exec", kMiB, false, true},         {"no ctx", kMiB, true, false},
        {"ring below 1 MiB", kMiB / 2, true, true}, {"ring not a power of two", 3 * kMiB / 2, true, true},
        {"empty ring", 0, true, true},
    };
    EXPECT_EQ(rt_start(nullptr), 0);
    for (const Case& c : cases) {
        RenderThreadConfig cfg = config_for(h_, c.ring_bytes);
        if (!c.exec) cfg.exec = nullptr;
        if (!c.ctx) cfg.ctx = nullptr;
        EXPECT_EQ(rt_start(&cfg), 0) << c.name;
        EXPECT_EQ(rt_running(), 0) << c.name;
    }
    EXPECT_EQ(h_.ctx_calls.load(), 0);
    ASSERT_TRUE(start(2 * kMiB, 0));
    EXPECT_FALSE(start()) << "a second start while running";
    const RenderThreadStats s = stats();
    EXPECT_EQ(s.running, 1);
    EXPECT_EQ(s.max_frames, 1) << "frames_ahead below 1 counts as 1";
}

TEST_F(RenderRing, OpenRecordProtocol) {
    EXPECT_EQ(rt_cmd_begin(1, 0, 8), nullptr) << "stopped";
    rt_cmd_commit();
    rt_frame_end();
    rt_kick();
    ASSERT_TRUE(start());
    void* first = rt_cmd_begin(1, 7, 8);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(rt_cmd_begin(2, 0, 8), nullptr) << "a record is open";
    std::memcpy(first, "ABCDEFGH", 8);
    rt_cmd_commit();
    rt_cmd_commit();  // nothing open: no effect
    EXPECT_EQ(rt_cmd_begin(0, 0, 8), nullptr) << "op 0 is reserved";

    // A frame end while a record is open drops that record; the mark takes its place in the ring.
    void* dropped = rt_cmd_begin(3, 0, 32);
    ASSERT_NE(dropped, nullptr);
    std::memset(dropped, 0xEE, 32);
    rt_frame_end();
    rt_cmd_commit();
    uint32_t words[2] = {0x11111111, 0x22222222};
    void* last = rt_cmd_begin(4, 0, sizeof words);
    ASSERT_NE(last, nullptr);
    std::memcpy(last, words, sizeof words);
    rt_cmd_commit();
    rt_drain();

    const auto seen = h_.records();
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].op, 1);
    EXPECT_EQ(seen[0].sub, 7);
    EXPECT_EQ(seen[0].seq, 0u);
    EXPECT_EQ(seen[1].op, 4);
    EXPECT_EQ(seen[1].seq, 2u) << "the frame mark took sequence 1, the dropped record none";
    EXPECT_EQ(seen[1].offset, 48) << "after the first record (32) and the 16-byte mark";
    EXPECT_EQ(std::memcmp(seen[0].head, "ABCDEFGH", 8), 0);
    EXPECT_EQ(std::memcmp(seen[1].head, words, 8), 0);
    EXPECT_EQ(stats().records, 2u);
    EXPECT_EQ(stats().frames_consumed, 1u);
}

TEST_F(RenderRing, RecordCrossingTheEndStartsAtZeroAfterACountedFiller) {
    // X and Y end 16000 bytes before the end of the 1 MiB ring; Z (16016 bytes) does not fit there,
    // so a 16000-byte filler pads to the end and Z starts at offset 0. Z alone (16016 bytes, one
    // record) is below both publish thresholds; only with the filler counted is it published at
    // its commit, so the render thread, held in Y until Z is committed, must run Z without a kick.
    Gate z_committed;
    h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void*) {
        if (hdr->op == 2) z_committed.pass();
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(record(1, 524272));  // 524288 bytes at 0
    ASSERT_TRUE(record(2, 508272));  // 508288 bytes, ends at 1048576 - 16000
    ASSERT_TRUE(record(3, 16000));   // 16016 bytes
    z_committed.open();
    EXPECT_TRUE(eventually([&] { return h_.record_count() == 3; })) << "Z was not published";
    const auto seen = h_.records();
    ASSERT_EQ(seen.size(), 3u);
    EXPECT_EQ(seen[2].op, 3);
    EXPECT_EQ(seen[2].offset, 0) << "Z starts at the ring's beginning";
    EXPECT_EQ(seen[2].seq, 2u) << "fillers take no sequence number";
    EXPECT_EQ(stats().records, 3u);
}

TEST_F(RenderRing, PublishBatchFromTheEnvironment) {
    struct Case {
        const char* text;
        int batch;
    };
    const Case cases[] = {
        {nullptr, 32}, {"", 32},   {"0", 32},     {"4097", 32},   {"1", 1},      {"4096", 4096},
        {"64", 64},    {"007", 7}, {"-5", 32},    {"+5", 32},     {" 8", 32},    {"8 ", 32},
        {"12x", 32},   {"3.5", 32}, {"99999999999999999999", 32},
    };
    for (const Case& c : cases) {
        EnvSwitchRecord env{};
        vessik_env_fill_switch(&env, "PSX_RENDER_THREAD_PUBLISH", c.text);
        EXPECT_EQ(rt_publish_batch_parse(env.gpu.render_thread_publish), c.batch) << (c.text ? c.text : "(none)");
    }

    // With a batch of 1 every commit publishes: the render thread, woken for the first record and
    // held in it until the second is committed, runs the second without a kick (the default batch
    // would keep it unpublished).
    set_switch("PSX_RENDER_THREAD_PUBLISH", "1");
    Gate second_committed;
    h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void*) {
        if (hdr->op == 1) second_committed.pass();
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(record(1, 0));
    rt_kick();  // a small commit alone does not wake a sleeping render thread
    ASSERT_TRUE(record(2, 0));
    second_committed.open();
    EXPECT_TRUE(eventually([&] { return h_.record_count() == 2; }));
}

TEST_F(RenderRing, FramesAheadLimitBlocksUntilTheRenderThreadPassesTheMark) {
    Gate gate;
    h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void*) {
        if (hdr->op == 1) gate.pass();
    };
    ASSERT_TRUE(start(kMiB, 1));
    ASSERT_TRUE(record(1, 0));
    rt_frame_end();  // one frame ahead: allowed
    ASSERT_TRUE(gate.wait_entered(1));

    std::atomic<bool> saw_wait{false};
    std::atomic<uint64_t> consumed_while_waiting{99};
    std::thread watcher([&] {
        saw_wait = eventually([] { return stats().backpressure_waits == 1; });
        consumed_while_waiting = stats().frames_consumed;
        gate.open();
    });
    rt_frame_end();  // two ahead: must wait for the first mark, which lies behind the gated record
    EXPECT_TRUE(gate.is_open()) << "returned before the render thread passed the first mark";
    watcher.join();
    EXPECT_TRUE(saw_wait);
    EXPECT_EQ(consumed_while_waiting.load(), 0u);
    const RenderThreadStats s = stats();
    EXPECT_EQ(s.frames_produced, 2u);
    EXPECT_GE(s.frames_consumed, 1u);
    EXPECT_EQ(s.backpressure_waits, 1u);
    EXPECT_GE(rt_backpressure_events(), 1u);
}

// A producer asleep at the frames-ahead limit or on a full ring is woken once what it waits for is
// reached (the first frame mark passed, the first record's room freed), not only when the render
// thread has caught up: here the render thread is held in the last record before that, and the
// producer must go on while it stays there. The render thread is held in the first record until the
// producer has counted its wait and gone to sleep; a watcher lets the last record go after a bound,
// so a producer woken only at the catch-up fails the case instead of hanging it.
TEST_F(RenderRing, WaitingProducerResumesBeforeTheRenderThreadCatchesUp) {
    if (!thread_sleep_supported()) GTEST_SKIP() << "needs /proc to see the thread asleep";
    constexpr uint32_t kBig = 65520;  // 64 KiB records: sixteen fill the 1 MiB ring
    struct Case {
        const char* name;
        int frames_ahead;
        std::function<void()> fill;  // records op 1 first and op 3 last
        std::function<void()> wait;  // the producer call that has to wait
        std::function<uint64_t()> waits;
    };
    const Case cases[] = {
        {"frames-ahead limit", 1,
         [] {
             ASSERT_TRUE(record(1, 0));
             rt_frame_end();
             ASSERT_TRUE(record(3, 0));
         },
         [] { rt_frame_end(); }, [] { return stats().backpressure_waits; }},
        {"ring full", 8,
         [] {
             ASSERT_TRUE(record(1, kBig));
             for (int i = 0; i < 14; ++i) ASSERT_TRUE(record(2, kBig));
             ASSERT_TRUE(record(3, kBig));
         },
         [] { EXPECT_NE(rt_cmd_begin(2, 0, kBig), nullptr); }, [] { return stats().ring_full_waits; }},
    };
    for (const Case& c : cases) {
        Gate first, last;
        std::atomic<bool> resumed{false};
        h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void*) {
            if (hdr->op == 1) first.pass();
            if (hdr->op == 3) last.pass();
        };
        ASSERT_TRUE(start(kMiB, c.frames_ahead)) << c.name;
        c.fill();
        const long producer = thread_sleep_this_tid();
        std::thread watcher([&] {
            EXPECT_TRUE(eventually([&] { return c.waits() == 1; })) << c.name;
            EXPECT_TRUE(thread_sleep_await(producer, std::chrono::seconds(5))) << c.name << ": the producer never slept";
            first.open();
            EXPECT_TRUE(last.wait_entered(1)) << c.name;
            const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            while (!resumed && std::chrono::steady_clock::now() < give_up)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            last.open();
        });
        c.wait();
        EXPECT_FALSE(last.is_open()) << c.name << ": the producer slept until the render thread caught up";
        resumed = true;
        rt_cmd_commit();
        watcher.join();
        rt_drain();
        rt_stop();
        h_.on_exec = nullptr;
    }
}

// The producer goes to sleep just as the render thread takes its last record, over and over: a drain
// after every record, and a frame end after every record at a limit of one frame. A wake-up lost on
// either side leaves the producer asleep for good; the watchdog then stops the run with the wait it
// was in, rather than letting it hang until the test runner's timeout.
TEST_F(RenderRing, WaitsAtTheLastRecordNeverLoseTheWakeUp) {
    constexpr int kRounds = GPU_THREADS_SANITIZED ? 5000 : 50000;
    h_.keep_records = false;
    // Each record takes the render thread a different time, from none to some microseconds, so the
    // producer's watch of the read position gives up and it goes to sleep at every point of the
    // render thread's work on its last record, the moment a lost wake-up needs.
    uint32_t spins = 0;
    h_.on_exec = [&spins](const RenderRingRecordHeader*, const void*) {
        spins = spins * 1103515245u + 12345u;
        const auto until = std::chrono::steady_clock::now() + std::chrono::nanoseconds((spins >> 16) % 6000);
        while (std::chrono::steady_clock::now() < until) {
        }
    };
    ASSERT_TRUE(start(kMiB, 1));
    std::atomic<int> phase{0}, round{0};
    std::mutex mu;
    std::condition_variable cv;
    bool done = false;
    // The watch is on progress, not on the whole run: a loaded machine may take long over the
    // rounds, but a round that stays put for 10 s is a producer that nobody wakes.
    std::thread watchdog([&] {
        std::unique_lock<std::mutex> lock(mu);
        int seen = -1;
        while (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return done; })) {
            const int now = phase.load() * kRounds + round.load();
            if (now != seen) {
                seen = now;
                continue;
            }
            std::fprintf(stderr, "render ring: the producer still waits after 10 s (%s, round %d): a lost wake-up\n",
                         phase.load() == 0 ? "drain" : "frames-ahead limit", round.load());
            std::abort();
        }
    });
    bool refused = false;
    for (int p = 0; p < 2 && !refused; ++p) {
        phase = p;
        for (int i = 0; i < kRounds && !refused; ++i) {
            round = i;
            refused = !record(1, 16);  // no return here: the watchdog is joined below
            if (p == 0) rt_drain();
            else rt_frame_end();
        }
    }
    EXPECT_FALSE(refused);
    {
        std::lock_guard<std::mutex> lock(mu);
        done = true;
    }
    cv.notify_all();
    watchdog.join();
    rt_drain();
    const RenderThreadStats s = stats();
    EXPECT_EQ(s.records, 2u * kRounds);
    EXPECT_EQ(s.frames_consumed, static_cast<uint64_t>(kRounds));
}

TEST_F(RenderRing, AcquireDrainsParksAndHandsOverTheContext) {
    ASSERT_TRUE(start());
    for (int i = 0; i < 10; ++i) ASSERT_TRUE(record(1, 24));
    rt_acquire("debug");
    EXPECT_EQ(h_.record_count(), 10u) << "the ring is drained before the hold";
    EXPECT_EQ(h_.owner.load(), main_id_);
    EXPECT_EQ(rt_held(), 1);
    EXPECT_EQ(rt_on_render_thread(), 0);
    rt_acquire("again");  // already held: returns at once, not logged

    for (int i = 0; i < 3; ++i) rt_frame_end();  // counted on both sides while held
    RenderThreadStats s = stats();
    EXPECT_EQ(s.frames_produced, 3u);
    EXPECT_EQ(s.frames_consumed, 3u);
    EXPECT_EQ(rt_frames_ahead(), 0u);
    EXPECT_EQ(s.acquires, 1u);
    EXPECT_EQ(s.held, 1);

    rt_release();
    EXPECT_EQ(rt_held(), 0);
    ASSERT_TRUE(record(1, 8));
    rt_drain();
    EXPECT_EQ(h_.record_count(), 11u) << "the render thread runs again with the context";
    s = stats();
    EXPECT_EQ(s.releases, 1u);
    RenderThreadAcquireEvent events[4];
    EXPECT_EQ(rt_acquire_events(events, 4), 1);

    // Stopping while held leaves the context with the holder (the tear-down checks the owner).
    rt_acquire("stop");
    rt_stop();
    EXPECT_EQ(h_.owner.load(), main_id_);
}

TEST_F(RenderRing, FullRingWhileHeldRefusesInsteadOfWaiting) {
    ASSERT_TRUE(start());
    rt_acquire("fill");
    int taken = 0;
    while (taken < 100 && record(1, 65520)) ++taken;  // 64 KiB records
    EXPECT_EQ(taken, 16) << "the ring holds exactly 16";
    EXPECT_GE(stats().ring_full_waits, 1u);
    rt_release();
    rt_drain();
    EXPECT_EQ(h_.record_count(), 16u) << "records made while held run after the release";
}

// The non-waiting begin refuses a record the ring has no room for at once, where rt_cmd_begin would
// sleep until the render thread frees some; the render thread is held in the first record, and a
// watcher lets it go after a bound so that a begin that waits fails the case instead of hanging it.
TEST_F(RenderRing, TryBeginRefusesOnAFullRingWithoutWaiting) {
    Gate first;
    h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void*) {
        if (hdr->op == 1) first.pass();
    };
    ASSERT_TRUE(start());
    ASSERT_TRUE(record(1, 65520));
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(record(2, 65520));  // sixteen 64 KiB records fill 1 MiB
    rt_kick();
    ASSERT_TRUE(first.wait_entered(1));
    std::atomic<bool> returned{false};
    std::thread watcher([&] {
        const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!returned && std::chrono::steady_clock::now() < give_up)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        first.open();
    });
    const uint64_t waits_before = stats().ring_full_waits;
    EXPECT_EQ(rt_cmd_try_begin(3, 0, 16), nullptr) << "the full ring refuses";
    EXPECT_FALSE(first.is_open()) << "the refusal came without waiting for the render thread";
    EXPECT_EQ(stats().ring_full_waits, waits_before) << "a refusal is no wait";
    returned = true;
    watcher.join();
    rt_drain();
    void* p = rt_cmd_try_begin(3, 0, 16);
    EXPECT_NE(p, nullptr) << "with room again the record opens";
    rt_cmd_commit();
    rt_drain();
    EXPECT_EQ(h_.record_count(), 17u);
    h_.on_exec = nullptr;
}

TEST_F(RenderRing, AcquireEventsNewestFirst) {
    ASSERT_TRUE(start(kMiB, 4));
    const char* reasons[] = {"first", "second", nullptr};
    for (const char* r : reasons) {
        rt_frame_end();
        rt_acquire(r);
        rt_release();
    }
    RenderThreadAcquireEvent events[100];
    ASSERT_EQ(rt_acquire_events(events, 100), 3);
    EXPECT_STREQ(events[0].reason, "?");
    EXPECT_EQ(events[0].frames_produced, 3u);
    EXPECT_STREQ(events[1].reason, "second");
    EXPECT_EQ(events[1].frames_produced, 2u);
    EXPECT_STREQ(events[2].reason, "first");
    EXPECT_EQ(events[2].frames_produced, 1u);
    ASSERT_EQ(rt_acquire_events(events, 2), 2);
    EXPECT_STREQ(events[1].reason, "second");
    EXPECT_EQ(rt_acquire_events(events, 0), 0);

    for (int i = 0; i < 70; ++i) {
        const std::string reason = "r" + std::to_string(i);
        rt_acquire(reason.c_str());  // the log keeps its own copy of the text
        rt_release();
    }
    ASSERT_EQ(rt_acquire_events(events, 100), kRenderThreadAcquireLogSize);
    EXPECT_STREQ(events[0].reason, "r69");
    EXPECT_STREQ(events[63].reason, "r6");
    EXPECT_EQ(stats().acquires, 73u);
}

TEST_F(RenderRing, TickDeadlineOnlyFromTheRenderThread) {
    struct Case {
        const char* name;
        bool from_render_thread;
        std::vector<uint64_t> deadlines;  // given to rt_tick_at in this order
        int ticks;
    };
    const Case cases[] = {
        {"render thread, deadline passed", true, {1}, 1},
        {"render thread, zero is ignored", true, {0}, 0},
        {"render thread, a later deadline does not replace an earlier one", true, {1, UINT64_MAX}, 1},
        {"render thread, an earlier deadline replaces a later one", true, {UINT64_MAX, 1}, 1},
        {"render thread, far future", true, {UINT64_MAX}, 0},
        {"emulation thread", false, {1}, 0},
    };
    for (const Case& c : cases) {
        h_.ticks = 0;
        h_.on_exec = [&c](const RenderRingRecordHeader* hdr, const void*) {
            if (hdr->op == 1 && c.from_render_thread) {
                for (uint64_t ns : c.deadlines) rt_tick_at(ns);
            }
        };
        ASSERT_TRUE(start()) << c.name;
        if (!c.from_render_thread) {
            for (uint64_t ns : c.deadlines) rt_tick_at(ns);
        }
        // The render thread checks the tick between two records, so after the second drain it has
        // looked at the deadline at least once since the first record.
        ASSERT_TRUE(record(1, 0));
        rt_drain();
        ASSERT_TRUE(record(2, 0));
        rt_drain();
        EXPECT_EQ(h_.ticks.load(), c.ticks) << c.name;
        rt_stop();
    }
}

// Records of random sizes (wrapping the 1 MiB ring over and over) whose header and payload are
// derived from their sequence number, with frame marks, kicks and acquire/release cycles; the render
// thread checks order, sizes and every payload byte.
TEST_F(RenderRing, StressRandomRecordsArriveInOrderAndIntact) {
    const uint64_t kRecordCount = GPU_THREADS_SANITIZED ? 1000000 : 10000000;
    constexpr uint32_t kMaxPayload = 64 * 1024;

    auto fill = [](uint32_t seq, uint8_t* out, uint32_t n) {
        uint32_t x = seq * 2654435761u ^ 0x9E3779B9u;
        for (uint32_t i = 0; i < n; i += 4) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            std::memcpy(out + i, &x, n - i < 4 ? n - i : 4);
        }
    };
    auto op_for = [](uint32_t seq) { return static_cast<int16_t>(1 + seq % 32000); };
    auto sub_for = [](uint32_t seq) { return static_cast<int16_t>((seq * 7) & 0x7FFF); };

    struct Check {
        uint64_t count = 0;
        int64_t last_seq = -1;
        uint64_t faults = 0;
        std::string first_fault;
        std::vector<uint8_t> expect = std::vector<uint8_t>(kMaxPayload + 4);
    } check;
    h_.keep_records = false;
    h_.on_exec = [&](const RenderRingRecordHeader* hdr, const void* payload) {
        std::string fault;
        if (static_cast<int64_t>(hdr->seq) <= check.last_seq) fault = "sequence out of order";
        else if (hdr->op != op_for(hdr->seq) || hdr->sub != sub_for(hdr->seq)) fault = "op or sub";
        else if (hdr->size != ((hdr->payload_bytes + 31u) & ~15u)) fault = "size";
        else if (hdr->payload_bytes > kMaxPayload) fault = "payload length";
        else {
            fill(hdr->seq, check.expect.data(), hdr->payload_bytes);
            if (std::memcmp(check.expect.data(), payload, hdr->payload_bytes) != 0) fault = "payload bytes";
        }
        if (!fault.empty() && check.faults++ == 0) check.first_fault = fault + " at seq " + std::to_string(hdr->seq);
        check.last_seq = hdr->seq;
        check.count++;
    };
    ASSERT_TRUE(start(kMiB, 2));

    std::mt19937 rng(12345);
    uint64_t marks = 0, produced_faults = 0;
    for (uint64_t i = 0; i < kRecordCount; ++i) {
        const uint32_t r = rng();
        const uint32_t n = (r & 511) == 0 ? 1024 + (r >> 9) % (kMaxPayload - 1024) : (r >> 9) % 128;
        // The sequence number is in the header just before the payload; it counts records and marks.
        const uint32_t seq = static_cast<uint32_t>(i + marks);
        void* p = rt_cmd_begin(op_for(seq), sub_for(seq), n);
        ASSERT_NE(p, nullptr) << i;
        if (static_cast<const RenderRingRecordHeader*>(p)[-1].seq != seq) produced_faults++;
        fill(seq, static_cast<uint8_t*>(p), n);
        rt_cmd_commit();
        if (i % 1009 == 1008) {
            rt_frame_end();
            ++marks;
        }
        if (i % 777 == 0) rt_kick();
        if (i % 65537 == 65536) {
            rt_acquire("stress");
            rt_frame_end();  // while held: no mark
            rt_release();
        }
    }
    rt_drain();
    EXPECT_EQ(produced_faults, 0u);
    EXPECT_EQ(check.faults, 0u) << check.first_fault;
    EXPECT_EQ(check.count, kRecordCount);
    EXPECT_EQ(check.last_seq, static_cast<int64_t>(kRecordCount + marks - 1));
    const RenderThreadStats s = stats();
    EXPECT_EQ(s.records, kRecordCount);
    EXPECT_EQ(s.frames_consumed, s.frames_produced);
    EXPECT_LE(s.ring_high_water, kMiB);
    EXPECT_GT(s.ring_high_water, kMiB / 2);
}

}  // namespace
