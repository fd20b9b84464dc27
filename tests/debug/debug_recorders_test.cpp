// The presentation recorders: present cadence and composition (including a presenter thread
// recording while the emulation thread reads "perf"), the latency ring's stamps and writers, the
// GPU timeline ring and its freeze, and the frame trace with its three writers over wrapped rings.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/frame_trace.h"
#include "runtime/gpu/gpu_timeline.h"
#include "runtime/gpu/latency_ring.h"
#include "runtime/gpu/video_telemetry.h"
#include "tests/debug/debug_fixture.h"
#include "tests/support/switches.h"

namespace {

// The recorders are process-wide: each test starts a fresh cadence series at a time stamp far
// beyond every earlier one.
uint64_t fresh_series() {
    // Stamps are in microseconds. Each call moves the base on by 1,000 seconds, while the longest
    // series here, 20,000 presents 1,000 us apart, covers 20 seconds, so a new series starts after
    // the end of the one before.
    static uint64_t base = 1'000'000'000'000ull;
    base += 1'000'000'000ull;
    VideoCadenceStats s;
    // The reset asked for here stays pending until the next successful present, which is why one
    // is recorded right after it.
    psx_video_telemetry_cadence(0, 1, &s);
    psx_video_telemetry_present_at(1, base);  // consumes the reset: no interval
    // This is the stamp of the present just recorded, so a caller's next present at base + n gives
    // an interval of n.
    return base;
}

nlohmann::json reply_json(const std::string& line) {
    const std::string r = debug_request(line);
    // With exceptions off, bad JSON yields a discarded value, and callers test is_discarded()
    // before they read fields.
    return nlohmann::json::parse(r, nullptr, false);
}

}  // namespace

// ---- Video telemetry --------------------------------------------------------------------------

TEST(VideoTelemetry, CadenceFollowsSuccessfulPresentsOnly) {
    uint64_t t = fresh_series();
    VideoCadenceStats s;
    // The first argument is a window in milliseconds, 0 for no window, and the second asks for a
    // reset after the report.
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.swaps, 0u) << "one present gives no interval";

    // The error and present totals run on across tests, so two snapshots are compared.
    VideoTelemetrySnapshot before, after;
    psx_video_telemetry_snapshot(&before);
    // t is deliberately not advanced. Had the failed present become the new starting point, the
    // next interval would be 11,000 us instead of 16,000.
    psx_video_telemetry_present_at(0, t + 5000);  // failed: counted apart, no interval
    psx_video_telemetry_present_at(1, t += 16000);
    psx_video_telemetry_snapshot(&after);
    EXPECT_EQ(after.errors - before.errors, 1u);
    EXPECT_EQ(after.presents - before.presents, 1u);
    psx_video_telemetry_cadence(0, 0, &s);
    ASSERT_EQ(s.swaps, 1u);
    EXPECT_EQ(s.max_us, 16000u) << "measured from the last successful present";

    // A table of intervals: 9 even ones and one hitch.
    for (int i = 0; i < 9; ++i) psx_video_telemetry_present_at(1, t += 16000);
    psx_video_telemetry_present_at(1, t += 50000);
    // An interval of zero would raise the count to 12 and pull the mean down.
    psx_video_telemetry_present_at(1, t);  // same stamp: records nothing
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 11u);
    EXPECT_EQ(s.p50_us, 16000u);
    EXPECT_EQ(s.max_us, 50000u);
    EXPECT_EQ(s.hitches, 1u);
    // Ten intervals of 16,000 us and one of 50,000 add up to 210,000, so the span is 210 ms and
    // the mean, by integer division, 19,090.
    EXPECT_EQ(s.mean_us, (16000u * 10 + 50000u) / 11);
    EXPECT_NEAR(s.span_ms, 210.0, 1e-9);

    // A window below the newest interval takes none.
    psx_video_telemetry_cadence(40, 0, &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.swaps, 0u);
    // A window of 100 ms: the 50 ms hitch and three 16 ms intervals.
    psx_video_telemetry_cadence(100, 0, &s);
    EXPECT_EQ(s.swaps, 4u);
}

TEST(VideoTelemetry, ResetReportsThenStartsANewSeries) {
    uint64_t t = fresh_series();
    for (int i = 0; i < 3; ++i) psx_video_telemetry_present_at(1, t += 10000);
    VideoCadenceStats s;
    // The report is taken before the reset applies, so a client can read and restart a series in
    // one call without losing the numbers.
    psx_video_telemetry_cadence(0, 1, &s);
    EXPECT_EQ(s.swaps, 3u) << "the resetting call still reports";
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.valid, 1);
    EXPECT_EQ(s.swaps, 0u) << "pending reset";
    // This present only sets the new starting point. Its 10,000 us distance to the old series must
    // not be recorded, or it would show up below as the maximum in place of 7,000.
    psx_video_telemetry_present_at(1, t += 10000);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 0u) << "the first present after a reset records no interval";
    psx_video_telemetry_present_at(1, t += 7000);
    psx_video_telemetry_cadence(0, 0, &s);
    EXPECT_EQ(s.swaps, 1u);
    EXPECT_EQ(s.max_us, 7000u);
}

TEST(VideoTelemetry, CompositionAndPerfCommand) {
    // The arguments are backend, internal scale, source size and output size, then a last pair
    // left at zero here.
    psx_video_telemetry_compose(1, 2, 320, 240, 1280, 960, 0, 0);
    VideoTelemetrySnapshot snap;
    psx_video_telemetry_snapshot(&snap);
    EXPECT_EQ(snap.composition_valid, 1);
    EXPECT_EQ(snap.backend, 1);
    EXPECT_EQ(snap.internal_scale, 2);
    EXPECT_EQ(snap.output_w, 1280);
    EXPECT_EQ(snap.output_h, 960);

    // "perf" reads the same recorder as the direct calls, so a fresh series with one 20,000 us
    // interval fixes what it must report.
    uint64_t t = fresh_series();
    psx_video_telemetry_present_at(1, t + 20000);
    const nlohmann::json j = reply_json(R"({"cmd":"perf","id":4})");
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["id"], 4);
    EXPECT_EQ(j["valid"], true);
    EXPECT_EQ(j["measurement"], "host_api_completion");
    EXPECT_EQ(j["swaps"], 1);
    EXPECT_EQ(j["max_us"], 20000);
}

// A presenter thread recording while the emulation thread reads: the reader never sees a torn
// series (run under the thread sanitizer by scripts/test.sh --tsan).
TEST(VideoTelemetry, PresenterThreadRecordsWhileTheEmulationThreadReadsPerf) {
    // All intervals in this series are 1,000 us. Any other median or maximum would mean the reader
    // had mixed in a half-written entry or one from an older series.
    const uint64_t t0 = fresh_series();
    std::atomic<bool> stop{false};
    // The lambda uses locals by reference, so the thread must be joined before they go. The loop
    // below uses EXPECT and not ASSERT for that reason: an early return would destroy a joinable
    // thread, which terminates the process.
    std::thread presenter([&] {
        uint64_t t = t0;
        for (int i = 0; i < 20000 && !stop.load(); ++i) {
            psx_video_telemetry_compose(2, 1, 320, 240, 640, 480, 640, 480);
            psx_video_telemetry_present_at(1, t += 1000);
        }
    });
    for (int i = 0; i < 200; ++i) {
        VideoCadenceStats s;
        psx_video_telemetry_cadence(0, 0, &s);
        // The first reads may come before the presenter has recorded its second present, when
        // there is no interval to check.
        if (s.valid && s.swaps) {
            EXPECT_EQ(s.p50_us, 1000u);
            EXPECT_EQ(s.max_us, 1000u);
        }
        // The command runs against the same moving series, so its numbers are left open and just
        // the form of the reply is checked.
        const nlohmann::json j = reply_json(R"({"cmd":"perf","id":1})");
        EXPECT_FALSE(j.is_discarded());
    }
    // Ends the presenter early if the reads finish before its 20,000 presents do.
    stop = true;
    presenter.join();
}

// ---- Latency ring -----------------------------------------------------------------------------

TEST(LatencyRing, StampsLandOnTheirFrameAndLateOnesAreDropped) {
    latency_ring_frame_begin();
    const uint64_t f = latency_ring_current_frame();
    // Marking reports 1 when the stamp is taken and 0 when it is refused, so a render thread can
    // be late without harming another frame's slot.
    EXPECT_EQ(latency_ring_mark_frame(f, LATENCY_PACED), 1);
    EXPECT_EQ(latency_ring_mark_frame(f, 0), 0) << "input is stamped by the frame begin only";
    EXPECT_EQ(latency_ring_mark_frame(f + 1, LATENCY_SWAP_END), 0) << "not yet begun";

    // A render thread replaying frame f stamps it even after newer frames began.
    latency_ring_frame_begin();
    // Marks that name no frame now go to f until -1 puts them back on the current frame. mark
    // returns the frame it stamped, which shows the switch both ways.
    latency_ring_replay_frame(int64_t(f));
    EXPECT_EQ(latency_ring_mark(LATENCY_SWAP_BEGIN), f);
    latency_ring_replay_frame(-1);
    EXPECT_EQ(latency_ring_mark(LATENCY_SWAP_BEGIN), f + 1);

    // The current frame becomes f + 4097. Frame f + 1 is then exactly 4,096 behind, the nearest
    // frame whose slot has been taken over, and f is one further back.
    for (int i = 0; i < 4096; ++i) latency_ring_frame_begin();
    EXPECT_EQ(latency_ring_mark_frame(f, LATENCY_SWAP_END), 0) << "4,096 newer frames: dropped";
    EXPECT_EQ(latency_ring_mark_frame(f + 1, LATENCY_SWAP_END), 0) << "its slot was reopened";
}

TEST(LatencyRing, WritersReportUnsetStampsAndDefaults) {
    latency_ring_set_backend("a-backend-name-of-20");
    latency_ring_set_present_mode(2);
    // 300 frames exceed the default window of 240, so the counts below come from the window and
    // not from how many frames there were. Swap stamps go to odd passes alone, hence 120 of 240.
    for (int i = 0; i < 300; ++i) {
        latency_ring_frame_begin();
        latency_ring_mark(LATENCY_PACED);
        if (i % 2) {
            latency_ring_mark(LATENCY_SWAP_BEGIN);
            latency_ring_mark(LATENCY_SWAP_END);
        }
    }
    // Static, as are the 64 KB below, to keep large buffers off the stack.
    static char buf[4096];
    ASSERT_GT(latency_ring_summary_json(buf, sizeof buf, 0), 0);
    const nlohmann::json s = nlohmann::json::parse(buf, nullptr, false);
    ASSERT_FALSE(s.is_discarded()) << buf;
    // The backend name is cut to 15 characters.
    EXPECT_EQ(s["backend"], "a-backend-name-");
    EXPECT_EQ(s["present_mode"], 2);
    EXPECT_EQ(s["input_to_paced"]["n"], 240) << "window 0 means 240 frames";
    // 240 periods take 241 frame begins, so the oldest one is measured from a frame before the
    // window.
    EXPECT_EQ(s["frame_period"]["n"], 240);
    EXPECT_EQ(s["swap_block"]["n"], 120);

    static char dump[65536];
    ASSERT_GT(latency_ring_dump_json(dump, sizeof dump, 0), 0);
    const nlohmann::json d = nlohmann::json::parse(dump, nullptr, false);
    ASSERT_TRUE(d.is_array()) << dump;
    EXPECT_EQ(d.size(), 120u) << "count 0 lists 120 frames";
    // Times in the listing are relative to the input stamp of its first frame, which is therefore
    // 0.
    EXPECT_EQ(d[0]["input"], 0.0);
    bool unset_seen = false;
    for (const auto& e : d) unset_seen |= e["swap_end"] == -1.0;
    EXPECT_TRUE(unset_seen) << "a stamp never set prints -1.0";

    // A small buffer still gives valid JSON: the listing stops 128 bytes before the end.
    char small[600];
    // 100 frames cannot fit in 600 bytes, so fewer are listed and the array is still closed.
    latency_ring_dump_json(small, sizeof small, 100);
    EXPECT_FALSE(nlohmann::json::parse(small, nullptr, false).is_discarded()) << small;

    const nlohmann::json raw = reply_json(R"({"cmd":"latency","id":2,"raw":1,"count":5})");
    ASSERT_FALSE(raw.is_discarded());
    EXPECT_LE(raw["frames"].size(), 5u);
    EXPECT_TRUE(raw["summary"].contains("input_to_swap"));
}

// ---- GPU timeline -----------------------------------------------------------------------------

TEST(GpuTimeline, RingKeepsTheNewestAndFreezes) {
    // The total is also the sequence number the next note will get, so this one is read back at
    // start.
    const uint64_t start = gpu_timeline_total();
    gpu_timeline_note(9, 0x00100020, 0x00400080);
    GpuTimelineEvent e{};
    ASSERT_EQ(gpu_timeline_get(start, &e), 1);
    EXPECT_EQ(e.kind, 9);
    EXPECT_EQ(e.a, 0x00100020);
    EXPECT_STREQ(gpu_timeline_kind_name(e.kind), "fill");
    EXPECT_STREQ(gpu_timeline_kind_name(10), "?");
    EXPECT_EQ(gpu_timeline_get(start + 1, &e), 0) << "not yet written";

    // With these the total is start + 32769, and the ring holds start + 1 to start + 32768. The
    // first note has just fallen out, while its successor is the oldest still readable.
    for (int i = 0; i < 32768; ++i) gpu_timeline_note(1, i & 1, 0);
    EXPECT_EQ(gpu_timeline_get(start, &e), 0) << "32,768 behind: overwritten";
    EXPECT_EQ(gpu_timeline_get(start + 1, &e), 1);

    gpu_timeline_set_frozen(1);
    const uint64_t frozen_total = gpu_timeline_total();
    // A note made while frozen is dropped and takes no sequence number, so the sequence has no gap
    // after the ring is released.
    gpu_timeline_note(2, 1, 2);
    EXPECT_EQ(gpu_timeline_total(), frozen_total);
    // The ring is shared by the whole process, so it must not stay frozen for the tests that
    // follow.
    gpu_timeline_set_frozen(0);
    gpu_timeline_note(2, 1, 2);
    EXPECT_EQ(gpu_timeline_total(), frozen_total + 1);
}

// The render thread notes the presents it replays while the emulation thread notes on and runs its
// clock: each replayed present carries the time it was asked for, and no note is lost.
TEST(GpuTimeline, APresentReplayedOnAnotherThreadCarriesTheTimeItWasAskedFor) {
    // The emulation clock is a global. It is set to a known value here and put back at the end.
    const uint64_t saved_cycles = psx_cycle_count;
    psx_cycle_count = 5'000'000;
    uint64_t asked_cycle = 0;
    uint32_t asked_frame = 0;
    gpu_timeline_stamp(&asked_cycle, &asked_frame);
    EXPECT_EQ(asked_cycle, 5'000'000u);
    const uint64_t start = gpu_timeline_total();
    constexpr int kEach = 2000;
    std::thread replay([&] {
        // From here until the matching call with 0, this thread's notes carry the stored cycle and
        // frame instead of the running clock. The setting must hold for this thread alone, since
        // the other one notes at the same time.
        gpu_timeline_replay_stamp(1, asked_cycle, asked_frame);
        for (int i = 0; i < kEach; ++i) gpu_timeline_note(6, 2, i);
        gpu_timeline_replay_stamp(0, 0, 0);
    });
    for (int i = 0; i < kEach; ++i) {
        // The clock moves before each note, so even the first fill is stamped 5,000,100 and the
        // strict comparison below holds for every one.
        psx_cycle_count += 100;
        gpu_timeline_note(9, 1, i);
    }
    replay.join();
    // The 4,000 notes fit well within the 32,768 slots, so a smaller total can only mean that both
    // threads took the same slot. It is checked first because the loop reads exactly this range.
    ASSERT_EQ(gpu_timeline_total(), start + 2 * kEach) << "a note was lost";
    int presents = 0, fills = 0;
    for (uint64_t s = start; s < start + 2 * kEach; ++s) {
        GpuTimelineEvent e{};
        ASSERT_EQ(gpu_timeline_get(s, &e), 1);
        // The two threads interleave in no fixed order, so events are told apart by kind and not
        // by position.
        if (e.kind == 6) {
            ++presents;
            EXPECT_EQ(e.cycle, asked_cycle) << "the replayed present took the emulation clock";
            EXPECT_EQ(e.frame, asked_frame);
        } else {
            ++fills;
            EXPECT_GT(e.cycle, asked_cycle) << "another thread's stamp changed this thread's notes";
        }
    }
    EXPECT_EQ(presents, kEach);
    EXPECT_EQ(fills, kEach);
    psx_cycle_count = saved_cycles;
}

TEST(PresentCmds, GpuTimelineListsAFrameRangeAndRefusesAnInvertedOne) {
    EXPECT_NE(debug_request(R"({"cmd":"gpu_timeline","id":1,"from":10,"to":5})").find("to < from"), std::string::npos);
    s_frame_count += 1000;  // a frame of its own
    gpu_timeline_note(6, 3, 0x00100020);
    const nlohmann::json j = reply_json(R"({"cmd":"gpu_timeline","id":2})");
    ASSERT_FALSE(j.is_discarded());
    ASSERT_FALSE(j["events"].empty());
    // Each event is an array: the kind's name is at index 3, followed by the note's two arguments.
    // The note made just above has to be the last one.
    const auto& last = j["events"].back();
    EXPECT_EQ(last[3], "present");
    EXPECT_EQ(last[4], 3);
    EXPECT_EQ(last[5], 0x00100020);
    EXPECT_EQ(j["truncated"], false);
    EXPECT_EQ(j["total"], gpu_timeline_total());
}

// ---- Frame trace ------------------------------------------------------------------------------

namespace {

// The trace reads time through this variable, so tests choose each opening time and can even step
// the clock back.
uint64_t s_clock_ms;
uint64_t test_clock() { return s_clock_ms; }

struct FrameTrace : ::testing::Test {
    void SetUp() override {
        // The switches must be set before the configure call that reads them. The reset then
        // clears records left by an earlier test.
        set_switch("PSX_FRAME_TRACE", "1");
        set_switch("PSX_FRAME_TRACE_CAP", nullptr);
        psx_frame_trace_configure_from_env();
        psx_frame_trace_set_clock(test_clock);
        psx_frame_trace_reset();
        s_clock_ms = 1000;
    }
    void TearDown() override {
        // Tracing is switched off again through the environment, as the recorder outlives this
        // fixture.
        set_switch("PSX_FRAME_TRACE", nullptr);
        psx_frame_trace_configure_from_env();
        psx_frame_trace_reset();
    }
    // One committed record: stage 1 gets `us` (0 = none), published or stale.
    static void record(uint64_t us, bool published, const char* failure = nullptr) {
        // A failed ASSERT leaves this helper alone and not the calling test, and it needs the void
        // return type.
        ASSERT_EQ(psx_frame_trace_open(), 1);
        if (us) psx_frame_trace_add(1, us);
        psx_frame_trace_result(published, 7, -5, failure);
        psx_frame_trace_commit();
    }
    template <typename Fn> static std::string text(Fn writer, unsigned max) {
        // The first call, with no buffer, just measures. The second gets one byte more for the
        // terminator and must report the same length, and the resize then drops that byte.
        const int n = writer(nullptr, 0, max);
        std::string s(size_t(n) + 1, '\0');
        EXPECT_EQ(writer(s.data(), n + 1, max), n);
        s.resize(size_t(n));
        return s;
    }
};

}  // namespace

TEST_F(FrameTrace, CapacityFromTheEnvironment) {
    // 63 is below the smallest size and leaves the 2,048 set just before. 100 is rounded up to the
    // next power of two, 128, and 100000 is capped at 4,096. The 0x prefix is understood.
    const struct {
        const char* value;
        unsigned capacity;
    } cases[] = {{"63", 2048}, {"64", 64}, {"0x100", 256}, {"100", 128}, {"100000", 4096}};
    for (const auto& c : cases) {
        // Each row starts from the same known size, so that a refused value can be told from one
        // that took effect.
        set_switch("PSX_FRAME_TRACE_CAP", "2048");
        psx_frame_trace_configure_from_env();
        set_switch("PSX_FRAME_TRACE_CAP", c.value);
        psx_frame_trace_configure_from_env();
        EXPECT_EQ(psx_frame_trace_capacity(), c.capacity) << c.value;
    }
    // Later tests count on 2,048 slots, for example for the 52 dropped records of the wrapped
    // ring.
    set_switch("PSX_FRAME_TRACE_CAP", "2048");
    psx_frame_trace_configure_from_env();
}

TEST_F(FrameTrace, OffUnlessSwitchedOnAndAResetReReadsTheEnvironment) {
    set_switch("PSX_FRAME_TRACE", nullptr);
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_open(), 0);
    // With tracing off no record was opened, so this commit has nothing to store and the count
    // stays 0.
    psx_frame_trace_commit();
    EXPECT_EQ(psx_frame_trace_committed(), 0u);
    EXPECT_EQ(psx_frame_trace_set_enabled(1), 1);
    EXPECT_EQ(psx_frame_trace_open(), 1);
    EXPECT_EQ(psx_frame_trace_open(), 0) << "a record is already open";
    // The variable is still unset, so reading the environment again overrides the enable made
    // through the API.
    psx_frame_trace_configure_from_env();
    EXPECT_EQ(psx_frame_trace_enabled(), 0) << "a render-pass reset ends an enable made through the API";
}

TEST_F(FrameTrace, CommitMarksMissingTelemetryAndPairAge) {
    // Four records follow, read back oldest first as r[0] to r[3]. They differ in whether a stage
    // was timed, whether the frame was shed and whether it was published.
    record(0, false);  // no stage, not shed: missing
    ASSERT_EQ(psx_frame_trace_open(), 1);
    psx_frame_trace_attempt(3, 2, 40);  // shed with no stage: not missing
    psx_frame_trace_commit();
    s_clock_ms = 1100;
    record(500, true);
    s_clock_ms = 1050;  // a clock stepping back
    record(600, false, "a failure text longer than twenty-three");
    FrameTraceRecord r[8];
    ASSERT_EQ(psx_frame_trace_read(r, 8), 4);
    EXPECT_EQ(psx_frame_trace_missing(), 1u);
    EXPECT_TRUE(r[0].flags & FRAME_TRACE_NO_TELEMETRY);
    EXPECT_EQ(r[0].pair_age_ms, 0u) << "nothing published yet";
    EXPECT_EQ(r[0].eye_failed, -1);
    EXPECT_FALSE(r[1].flags & FRAME_TRACE_NO_TELEMETRY);
    EXPECT_TRUE(r[1].flags & FRAME_TRACE_SHED);
    EXPECT_EQ(r[2].source, 1);
    EXPECT_EQ(r[2].pair_age_ms, 0u);
    // The clock said 1050, but the record opens at 1100, the latest time already used. Without
    // that the pair published at 1100 would seem to come from the future, and its age would be -50
    // instead of 0.
    EXPECT_EQ(r[3].open_ms, 1100u) << "open times never go back";
    EXPECT_EQ(r[3].pair_age_ms, 0u);
    EXPECT_EQ(r[3].flags & (FRAME_TRACE_STALE | FRAME_TRACE_FAILED), FRAME_TRACE_STALE | FRAME_TRACE_FAILED);
    // The text is copied into the record and cut to 23 characters.
    EXPECT_STREQ(r[3].failure, "a failure text longer t");
    char names[96];
    EXPECT_STREQ(psx_frame_trace_flag_names(r[3].flags, names, sizeof names), "stale|failed");
    // Stages run from 0 to 32, so 33 is the first number without a name.
    EXPECT_STREQ(psx_frame_trace_stage_name(33), "?");
}

TEST_F(FrameTrace, WritersOverAWrappedRing) {
    for (int i = 0; i < 2100; ++i) {
        s_clock_ms += 16;
        // Every third record has no stage and every second one is published, so the writers meet
        // all four combinations.
        record(i % 3 ? 100 + uint64_t(i) : 0, i % 2 == 0);
    }
    EXPECT_EQ(psx_frame_trace_committed(), 2100u);
    // 2,100 records in 2,048 slots lose the oldest 52. Sequence numbers start at 1, so the first
    // one left is 53.
    EXPECT_EQ(psx_frame_trace_dropped(), 52u);

    const nlohmann::json j = nlohmann::json::parse(text(psx_frame_trace_to_json, 0), nullptr, false);
    ASSERT_FALSE(j.is_discarded());
    EXPECT_EQ(j["count"], 2100);
    EXPECT_EQ(j["dropped"], 52);
    ASSERT_EQ(j["records"].size(), 2048u);
    EXPECT_EQ(j["records"][0]["seq"], 53);
    // All 33 stages are listed for each record, timed or not, so a stage's position gives its
    // number.
    EXPECT_EQ(j["records"][0]["stages_us"].size(), 33u);
    EXPECT_EQ(j["records"][0]["eye_failed"], -1);

    const nlohmann::json c = nlohmann::json::parse(text(psx_frame_trace_to_chrome_json, 10), nullptr, false);
    ASSERT_FALSE(c.is_discarded());
    // Of the newest ten records (seq 2091..2100, i = 2090..2099), those with i % 3 == 0 have no stage.
    int with_stage = 0;
    // Of 2090 to 2099, the numbers 2091, 2094 and 2097 divide by 3, which leaves seven events. A
    // record without a stage adds none to this format.
    for (int i = 2090; i < 2100; ++i) with_stage += i % 3 != 0;
    ASSERT_EQ(c["traceEvents"].size(), size_t(with_stage));
    EXPECT_EQ(c["traceEvents"][0]["name"], "pair_total");
    // In the Chrome trace format "X" is a complete event, one that carries its own duration and
    // needs no separate end.
    EXPECT_EQ(c["traceEvents"][0]["ph"], "X");

    const std::string csv = text(psx_frame_trace_to_csv, 3);
    std::istringstream lines(csv);
    std::string header, row;
    std::getline(lines, header);
    EXPECT_EQ(header.rfind("seq,open_ms,guest_frame,", 0), 0u);
    EXPECT_NE(header.find(",host_prep,failure,note"), std::string::npos);
    int rows = 0;
    while (std::getline(lines, row)) {
        ++rows;
        // The same number of commas as in the header means that every row has every column, even
        // when failure and note are empty.
        EXPECT_EQ(std::count(row.begin(), row.end(), ','), std::count(header.begin(), header.end(), ',')) << row;
    }
    EXPECT_EQ(rows, 3);

    // A small buffer: a NUL-terminated prefix and the full length.
    const int full = psx_frame_trace_to_json(nullptr, 0, 0);
    char prefix[64];
    // As with snprintf, the result is the length the full text needs and not what was written, so
    // a caller can size a buffer from it. A negative size gives 0.
    EXPECT_EQ(psx_frame_trace_to_json(prefix, sizeof prefix, 0), full);
    EXPECT_EQ(std::string(prefix).size(), sizeof prefix - 1);
    EXPECT_EQ(psx_frame_trace_to_json(prefix, -1, 0), 0);

    // The command puts the chosen format's output under "trace", inside a normal reply.
    const nlohmann::json cmd = reply_json(R"({"cmd":"frame_trace","id":3,"max":2,"format":"chrome"})");
    ASSERT_FALSE(cmd.is_discarded());
    EXPECT_EQ(cmd["format"], "chrome");
    EXPECT_TRUE(cmd["trace"].contains("traceEvents"));
}

TEST_F(FrameTrace, EmptyRingWriters) {
    // With no records each writer still gives a complete document: an empty event list, an empty
    // record list, and for CSV the header line alone.
    EXPECT_EQ(text(psx_frame_trace_to_chrome_json, 0), "{\"traceEvents\":[]}");
    const nlohmann::json j = nlohmann::json::parse(text(psx_frame_trace_to_json, 0));
    EXPECT_TRUE(j["records"].empty());
    const std::string csv = text(psx_frame_trace_to_csv, 0);
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 1);
}
