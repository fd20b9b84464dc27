// Frame diagnostics: the environment rules of the performance diagnostics and the benchmark
// window, the p95 of the netplay present gaps, and the trace rings' read rules.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/frame_diag.h"
#include "tests/support/switches.h"

namespace {

TEST(FrameDiag, PerfIntervalParsesWholeNumbersWithinLimits) {
    struct Case {
        const char* text;
        bool ok;
        uint32_t ms;
    };
    // Whole numbers outside the limits are moved to the nearer one: 100 and -3 become 250, and
    // 700000 becomes 600000. Text that is not wholly a number, such as 20000x or 1e3, is refused
    // and the interval is then not looked at.
    const Case cases[] = {{"100", true, 250}, {"5000", true, 5000}, {"700000", true, 600000}, {"-3", true, 250},
                          {"20000x", false, 0}, {"", false, 0}, {"1e3", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint32_t ms = 0;
        const EnvSwitchRecord env = switches_from({{"PSX_RUNTIME_PERF_DIAG_MS", c.text}});
        EXPECT_EQ(runtime_perf_parse_interval(env.debug.runtime_perf_diag_ms, &ms), c.ok);
        if (c.ok) {
            EXPECT_EQ(ms, c.ms);
        }
    }
}

TEST(FrameDiag, BenchWindowNeedsStartBeforeEnd) {
    struct Case {
        const char* text;
        bool ok;
        uint64_t start, end;
    };
    // The start must be at least 1 and the end greater than it, so 1:2 is the shortest window at
    // the lowest start, while 100:100 and 0:50 fail. Anything after the second number refuses the
    // text as well.
    const Case cases[] = {{"100:200", true, 100, 200}, {"100:100", false, 0, 0}, {"0:50", false, 0, 0},
                          {"1:2", true, 1, 2},         {"5:3", false, 0, 0},     {"100:200x", false, 0, 0},
                          {"100", false, 0, 0},        {"-1:5", false, 0, 0},    {"10:-20", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        uint64_t s = 0, e = 0;
        EXPECT_EQ(runtime_perf_parse_bench_window(c.text, &s, &e), c.ok);
        if (c.ok) {
            EXPECT_EQ(s, c.start);
            EXPECT_EQ(e, c.end);
        }
    }
}

TEST(FrameDiag, EnvironmentIsReadOnceAndBadValuesAreReported) {
    struct Case {
        const char* diag;
        const char* ms;
        const char* window;
        bool enabled;
        uint32_t interval;
        bool bench;
        const char* err;
    };
    // A bad value costs only its own setting: 20000x leaves the interval at its default of 5000
    // and 0:50 leaves the window off, yet the diagnostics stay on. When they are off, good values
    // are not taken over either, so the interval reads 5000 and not 250.
    const Case cases[] = {
        {"1", "100", nullptr, true, 250, false, ""},
        {"1", "20000x", "0:50", true, 5000, false,
         "vessik: ignoring invalid PSX_RUNTIME_PERF_DIAG_MS='20000x'\n"
         "vessik: ignoring invalid PSX_BENCH_WINDOW='0:50' (expected start:end, start >= 1, end > start)\n"},
        {"yes", nullptr, "100:200", true, 5000, true, ""},
        {"0", "100", "100:200", false, 5000, false, ""},
        {"", "100", nullptr, false, 5000, false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.diag << " " << (c.ms ? c.ms : "-") << " " << (c.window ? c.window : "-"));
        // The switches are read once per process, so without this reset a later row would still
        // see the first row's values.
        runtime_perf_reset_for_tests();
        set_switch("PSX_RUNTIME_PERF_DIAG", c.diag);
        set_switch("PSX_RUNTIME_PERF_DIAG_MS", c.ms);
        set_switch("PSX_BENCH_WINDOW", c.window);
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        runtime_perf_init();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
        EXPECT_EQ(g_runtime_perf.enabled != 0, c.enabled);
        EXPECT_EQ(g_runtime_perf.interval_ms, c.interval);
        EXPECT_EQ(g_runtime_perf.bench_on != 0, c.bench);
        if (c.enabled) {
            // rfind from position 0 is a test for a prefix: it gives 0 only if the output begins
            // with this text.
            EXPECT_EQ(out.rfind("vessik: runtime perf diagnostics enabled: interval=", 0), 0u) << out;
        }
        if (c.bench) {
            EXPECT_NE(out.find(", bench=100:200\n"), std::string::npos) << out;
        }
        // Turning the switch off and calling init again must not matter, since the first call has
        // already settled the state.
        set_switch("PSX_RUNTIME_PERF_DIAG", "0");
        runtime_perf_init();  // read once: nothing changes
        EXPECT_EQ(g_runtime_perf.enabled != 0, c.enabled);
    }
    // The switches and the stored state are shared with the other tests, so both are cleared at
    // the end.
    set_switch("PSX_RUNTIME_PERF_DIAG", nullptr);
    set_switch("PSX_RUNTIME_PERF_DIAG_MS", nullptr);
    set_switch("PSX_BENCH_WINDOW", nullptr);
    runtime_perf_reset_for_tests();
}

// What the frame report reads, set by the test: clocks in ms and counter ticks of 1 ms.
struct ReportWorld {
    uint64_t ms, counter;
    RenderThreadStats rt;
    uint64_t generated, swaps;
    int32_t level;
    double load;
};
// A global, so that the lambdas of the seam can read it without a capture.
ReportWorld g_world;

TEST(FrameDiag, TheFrameReportShowsTheRenderThreadFrameRatesAndDynamicResolution) {
    // The seam and the wait counter belong to the whole process; both are saved here and put back
    // at the end of the test.
    const FrameReportSeam saved = g_frame_report_seam;
    const uint64_t saved_wait = g_frame_report_wait_ticks;
    g_frame_report_seam = FrameReportSeam{
        [] { return g_world.ms; },
        [] { return g_world.counter; },
        [] { return uint64_t{1000}; },
        [](RenderThreadStats* out) { *out = g_world.rt; },
        [](uint64_t* generated, uint64_t* swaps) {
            *generated = g_world.generated;
            *swaps = g_world.swaps;
        },
        [](DynresStats* out) {
            *out = DynresStats{};
            out->level = g_world.level;
        },
        [] { return g_world.load; },
    };
    struct Case {
        const char* what;
        // Without a running render thread its busy share must print as 0, although the test still
        // fills in its busy time.
        int32_t running;
        const char* want;
    };
    // One second: 60 frames, 120 swaps, 0.1 s of pacer waits and 0.1 s of waits on the render
    // thread, which was busy for half of it.
    const Case cases[] = {
        {"with the render thread", 1,
         "fps=60.0 avg_fps=60.0 emu_busy=80.0% render_busy=50.0% dynres=3 load=0.75 gen_fps=0.0 real_fps=120.0\n"},
        {"without it", 0,
         "fps=60.0 avg_fps=60.0 emu_busy=80.0% render_busy=0.0% dynres=3 load=0.75 gen_fps=0.0 real_fps=120.0\n"},
    };
    // The line a report at `frames` prints.
    const auto report = [](uint64_t frames) {
        testing::internal::CaptureStdout();
        frame_report_tick(frames);
        return testing::internal::GetCapturedStdout();
    };
    // Each step of the test moves the clock by 1000 ms, well past this interval, so each later
    // call to report() is due to print.
    set_switch("PSX_FRAME_REPORT_MS", "500");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Makes every row start anew, so its first tick prints the announcement again.
        frame_report_reset_for_tests();
        g_world = ReportWorld{};
        g_frame_report_wait_ticks = 0;
        // The first tick only announces the interval and takes the starting values; there is no
        // earlier point to measure from.
        EXPECT_EQ(report(0), "vessik: frame report every 500 ms\n");
        g_world.ms = g_world.counter = 1000;
        g_world.rt.running = c.running;
        g_world.rt.render_busy_ns = 500000000;
        g_world.rt.backpressure_ns = 50000000;
        g_world.rt.ring_full_ns = 30000000;
        g_world.rt.acquire_ns = 20000000;
        g_world.swaps = 120;
        g_world.level = 3;
        g_world.load = 0.75;
        // Ticks are 1 ms, so this is 100 ms of pacer wait. The three render thread waits add 50 +
        // 30 + 20 = 100 ms, which leaves 800 of 1000 ms busy: 80%.
        g_frame_report_wait_ticks = 100;
        const std::string out = report(60);
        EXPECT_EQ(out.rfind("vessik: frames=60 elapsed_ms=1000 ", 0), 0u) << out;
        EXPECT_NE(out.find(c.want), std::string::npos) << out;
        // The next second measures from this report on.
        g_world.ms = g_world.counter = 2000;
        // The counters are running totals and the report has to use their growth. 250 ms more of
        // rendering is 25%, 60 more swaps are 60 per second, and 500 more ticks of waiting leave
        // the emulation 50% busy.
        g_world.rt.render_busy_ns += 250000000;
        g_world.swaps += 60;
        g_frame_report_wait_ticks += 500;
        const std::string next = report(120);
        EXPECT_NE(next.find(c.running ? "emu_busy=50.0% render_busy=25.0%" : "emu_busy=50.0% render_busy=0.0%"),
                  std::string::npos)
            << next;
        EXPECT_NE(next.find("real_fps=60.0\n"), std::string::npos) << next;
        // The render thread started again, its totals from 0: 0.05 s of waits, 0.1 s busy.
        g_world.ms = g_world.counter = 3000;
        // The totals now lie below the last ones seen: 100 ms of rendering after 750. A plain
        // difference would be meaningless, so the new totals count from 0, giving 10% rendering
        // and 1000 - 50 = 950 ms, or 95%, for the emulation.
        g_world.rt = RenderThreadStats{};
        g_world.rt.running = c.running;
        g_world.rt.render_busy_ns = 100000000;
        g_world.rt.acquire_ns = 50000000;
        const std::string restarted = report(180);
        EXPECT_NE(restarted.find(c.running ? "emu_busy=95.0% render_busy=10.0%" : "emu_busy=95.0% render_busy=0.0%"),
                  std::string::npos)
            << restarted;
    }
    set_switch("PSX_FRAME_REPORT_MS", nullptr);
    frame_report_reset_for_tests();
    g_frame_report_seam = saved;
    g_frame_report_wait_ticks = saved_wait;
}

// Frames 1..end through the benchmark window; the output of the run.
std::string run_bench_window(const char* window, uint64_t last_frame) {
    // Reset comes before init, because init takes the window from the switches only once. The run
    // leaves its state in place, so a caller can continue with the next frame.
    runtime_perf_reset_for_tests();
    set_switch("PSX_RUNTIME_PERF_DIAG", "1");
    set_switch("PSX_BENCH_WINDOW", window);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    runtime_perf_init();
    for (uint64_t f = 1; f <= last_frame; ++f) {
        // Frame f starts at tick f · 1000 and its exit is noted 400 ticks later. The time from
        // that exit to the next frame's tick is what counts as guest work.
        runtime_perf_frame_tick(f, f * 1000);
        runtime_perf_note_exit(f * 1000 + 400);  // 600 ticks of guest work before each next frame
    }
    // The error output is dropped, but it has to be fetched to end the capture.
    testing::internal::GetCapturedStderr();
    return testing::internal::GetCapturedStdout();
}

TEST(FrameDiag, BenchWindowPrintsItsLineAtTheEndFrame) {
    // With this switch set, the process would end at the window's last frame and take the test run
    // with it.
    set_switch("PSX_BENCH_EXIT", nullptr);
    // Frame 199 is one short of the end, so nothing may be printed yet. The two ticks below carry
    // on from the state this run left.
    EXPECT_EQ(run_bench_window("100:200", 199).find("[BENCH]"), std::string::npos);
    testing::internal::CaptureStdout();
    runtime_perf_frame_tick(200, 200 * 1000);
    runtime_perf_frame_tick(201, 201 * 1000);  // once only
    const std::string out = testing::internal::GetCapturedStdout();
    // Frames 101 to 200: 100 × 1,000 ticks of wall time, 100 × 600 of guest work.
    const double per_ms = 1000.0 / double(g_runtime_perf.frequency);
    char head[160];
    std::snprintf(head, sizeof head, "[BENCH] window=100:200 frames=100 wall_ms=%.3f guest_work_ms=%.3f pacer_ms=0.000 ",
                  100000 * per_ms, 60000 * per_ms);
    EXPECT_EQ(out.rfind(head, 0), 0u) << out;
    // Searching from position 1 skips the line's own beginning and finds a second line, if frame
    // 201 printed one.
    EXPECT_EQ(out.find("[BENCH]", 1), std::string::npos) << out;
    EXPECT_NE(out.find(" dirty_insns=+0 "), std::string::npos) << out;
    EXPECT_TRUE(g_runtime_perf.bench_done);
    runtime_perf_reset_for_tests();
}

TEST(FrameDiag, BenchExitEndsTheProcessWithCode0) {
    // The block runs in a child process, so its exit does not end the tests. Frame 200 has to end
    // it with code 0; if the loop finishes, abort makes the check fail.
    EXPECT_EXIT(
        {
            runtime_perf_reset_for_tests();
            set_switch("PSX_RUNTIME_PERF_DIAG", "1");
            set_switch("PSX_BENCH_WINDOW", "100:200");
            set_switch("PSX_BENCH_EXIT", "1");
            runtime_perf_init();
            for (uint64_t f = 1; f <= 200; ++f) runtime_perf_frame_tick(f, f * 1000);
            std::fprintf(stderr, "still running\n");
            std::abort();
        },
        testing::ExitedWithCode(0), "");
    set_switch("PSX_BENCH_EXIT", nullptr);
    set_switch("PSX_RUNTIME_PERF_DIAG", nullptr);
    set_switch("PSX_BENCH_WINDOW", nullptr);
    runtime_perf_reset_for_tests();
}

TEST(FrameDiag, PresentGapP95IsTheSortedEntryAtIndexN95Minus95Over100) {
    std::vector<uint32_t> gaps;
    // 7 and 20 share no factor, so (i · 7) % 20 takes each value from 0 to 19 once.
    for (uint32_t i = 0; i < 20; ++i) gaps.push_back((i * 7) % 20 + 10);  // 10..29, shuffled
    uint32_t p95 = 0, max = 0;
    present_gaps_p95(gaps.data(), uint32_t(gaps.size()), &p95, &max);
    // The index is (20 · 95 - 95) / 100 = 1805 / 100, cut to 18, and the sorted values start at
    // 10: 10 + 18 = 28.
    EXPECT_EQ(p95, 28u);  // sorted index 18
    EXPECT_EQ(max, 29u);
    uint32_t one = 42;
    // With one gap the index is (95 - 95) / 100 = 0, so the only entry is the result.
    present_gaps_p95(&one, 1, &p95, &max);
    EXPECT_EQ(p95, 42u);
    // No gaps at all is a valid input: both results are set to 0, replacing the 42 left by the
    // call before.
    present_gaps_p95(nullptr, 0, &p95, &max);
    EXPECT_EQ(p95, 0u);
    EXPECT_EQ(max, 0u);
}

TEST(FrameDiag, RingsRefuseEntriesTooOldOrNotWritten) {
    // The total counts every entry ever committed, other tests' included, so all positions are
    // taken relative to it.
    const uint64_t base = present_ring_total();
    for (uint32_t i = 0; i < kPresentRingSize + 10; ++i) present_ring_commit(3, uint16_t(i), 240, uint16_t(i));
    const uint64_t total = present_ring_total();
    ASSERT_EQ(total, base + kPresentRingSize + 10);
    PresentRingRecord r{};
    EXPECT_FALSE(present_ring_get(total, &r));                     // not written yet
    EXPECT_FALSE(present_ring_get(total - kPresentRingSize - 1, &r));  // overwritten
    // The oldest entry still held. Ten more than the ring's size were written with widths from 0
    // up, so widths 0 to 9 are overwritten and this one has width 10.
    ASSERT_TRUE(present_ring_get(total - kPresentRingSize, &r));
    EXPECT_EQ(r.width, uint16_t(10));
    ASSERT_TRUE(present_ring_get(total - 1, &r));
    EXPECT_EQ(r.width, uint16_t(kPresentRingSize + 9));
    EXPECT_EQ(r.kind, 3);
    EXPECT_EQ(r.height, 240);
    EXPECT_FALSE(present_ring_get(total - 1, nullptr));

    // Load transitions: the first frame always records, unchanged frames do not.
    const uint64_t lt = load_transition_total();
    load_transition_note(1, false, false, false, 0);
    load_transition_note(2, false, false, false, 0);
    // The read flag changes, so this frame is recorded. Its 70000 reads do not fit in 16 bits and
    // are stored as 0xFFFF, not wrapped to 4464.
    load_transition_note(3, true, false, false, 70000);
    EXPECT_EQ(load_transition_total(), lt + 2);
    LoadTransitionRecord t{};
    // Frame 2 left no record, so the second new entry is already frame 3.
    ASSERT_TRUE(load_transition_get(lt + 1, &t));
    EXPECT_EQ(t.frame, 3u);
    EXPECT_EQ(t.data_reads, 0xFFFF);
    EXPECT_EQ(t.read_active, 1);
    EXPECT_FALSE(load_transition_get(lt + 2, &t));
}

TEST(FrameDiag, StackProfileSamplesEvery128thFrame) {
    const uint32_t seq = g_stack_prof_seq;
    // 127 is not a multiple of 128, so no sample is stored, but the current depth of 5 KB is still
    // updated.
    stack_profile_note(127, 0x100000, 0x100000 - 5 * 1024);
    EXPECT_EQ(g_stack_prof_seq, seq);
    EXPECT_EQ(g_stack_used_now_kb, 5u);
    stack_profile_note(128, 0x100000, 0x100000 - 3 * 1024);
    EXPECT_EQ(g_stack_prof_seq, seq + 1);
    // The sequence number was taken before the sample, so modulo the ring size it names the slot
    // just written.
    EXPECT_EQ(g_stack_prof[seq % kStackProfRingSize].frame, 128u);
    EXPECT_EQ(g_stack_prof[seq % kStackProfRingSize].used_kb, 3u);
    // The maximum is kept for the whole process and may already be higher, so only a lower bound
    // can be checked.
    EXPECT_GE(g_stack_used_max_kb, 5u);
    stack_profile_note(129, 0x100000, 0x200000);  // not below the base: 0
    EXPECT_EQ(g_stack_used_now_kb, 0u);
}

}  // namespace
