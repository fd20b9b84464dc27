// Automatic capture's gates, driven by a fake frame counter and clock, with a scripted code
// provider: sampling and capture thresholds, rate limit, futility backoff, write and request
// retries, paced mode, and the shutdown that hands unwritten snapshots to the preserve writer.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/devices/turbo_loads_gate.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_autocapture.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_preserve.h"
#include "tests/overlay_capture/capture_fixture.h"

namespace {

using namespace capture_test;

// Runs automatic capture by hand: a test sets g_frame and g_now, adds evidence that code ran, and
// calls the tick. One tick samples and may start a write on a real thread, and a later tick joins
// that write and asks the provider to compile. The fake clock does not move while the thread
// works, so tests wait for write state 2 before they tick again. What the provider answers comes
// from g_p, which restart() puts back to its defaults.
uint64_t g_now = 0, g_frame = 0;
uint64_t fake_clock() { return g_now; }

// The scripted provider's behaviour and what was asked of it.
struct Script {
    int configured = 1, result = 1, busy = 0, failures = 0, count_refusals = 0, requests = 0;
} g_p;
int p_configured() { return g_p.configured; }
int p_request() {
    ++g_p.requests;
    // count_refusals is what each refused request adds to the failure count; at 0 a refusal leaves
    // the count unchanged.
    if (!g_p.result) g_p.failures += g_p.count_refusals;
    return g_p.result;
}
int p_busy() { return g_p.busy; }
int p_failures() { return g_p.failures; }
const CodeProvider kScripted = {"scripted", p_configured, p_request, p_busy, nullptr, p_failures};

class OverlayAutoCapture : public CaptureTest {
protected:
    void SetUp() override {
        CaptureTest::SetUp();
        activate();
        restart();
    }
    void TearDown() override {
        CaptureTest::TearDown();
        overlay_autocapture_set_frame_counter(nullptr);
    }
    // Automatic capture from scratch, enabled, with the scripted provider, sampled once at frame
    // 1000 and 100 s on the clock.
    void restart(const CodeProvider* provider = &kScripted) {
        overlay_autocapture_reset_for_test();
        g_p = Script{};
        code_provider_set_active_for_test(provider);
        overlay_autocapture_set_clock_for_test(fake_clock);
        overlay_autocapture_set_frame_counter(&g_frame);
        overlay_autocapture_set_enabled(1);
        // This first sample is the baseline: the next one is due at frame 1120 or at 102000 ms,
        // whichever is reached first.
        tick_at(1000, 100000);
    }
    // Both values are absolute, so the same pair can be ticked twice to take the next step without
    // time passing.
    void tick_at(uint64_t frame, uint64_t ms) {
        g_frame = frame;
        g_now = ms;
        overlay_autocapture_tick();
    }
    // The counters are added to, not set, because the gates look at their growth since the last
    // sample. The default of 128 dispatches is just enough to capture. A different `where` gives
    // different evidence and so a different snapshot.
    static void new_code(uint64_t dispatches = 128, uint64_t insns = 0, uint32_t where = 0x80000) {
        g_dirty_window_dispatches += dispatches;
        g_dirty_ram_insns_run += insns;
        mark_executed(where);
    }
    static bool evidence_left() {
        auto any = [](const uint32_t* words, size_t n) { return std::any_of(words, words + n, [](uint32_t w) { return w != 0; }); };
        return any(g_dirty_ram_exec_pc_bitmap, kDirtyRamWordBitmapWords) ||
               any(g_dirty_ram_exec_page_bitmap, kDirtyRamPageBitmapWords) ||
               any(g_dirty_ram_dispatch_pc_bitmap, kDirtyRamWordBitmapWords) ||
               any(g_dirty_ram_dispatch_seg_bitmap, 3 * kDirtyRamWordBitmapWords);
    }
    // overlay_autocapture_get_gates() takes null for outputs that are not wanted. The helpers here
    // pick by position: second the write state, third the pending job, fourth the retries, fifth
    // the pending signature.
    static int write_state() {
        int state = 0;
        overlay_autocapture_get_gates(nullptr, &state, nullptr, nullptr, nullptr, nullptr);
        return state;
    }
    static uint32_t retries() {
        uint32_t n = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, nullptr, &n, nullptr, nullptr);
        return n;
    }
    static bool job_pending() {
        int pending = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, &pending, nullptr, nullptr, nullptr);
        return pending != 0;
    }
    static bool signature_pending() {
        int pending = 0;
        overlay_autocapture_get_gates(nullptr, nullptr, nullptr, nullptr, &pending, nullptr);
        return pending != 0;
    }
    // Waits until the writer thread has finished (state 2).
    static void wait_written() {
        // Real time, about five seconds at least before giving up, since the writer does not
        // follow the fake clock.
        for (int i = 0; i < 5000 && write_state() != 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        // A failed ASSERT leaves only this helper; the calling test goes on. State 2 means
        // finished, not successful: a failed write reaches it too.
        ASSERT_EQ(write_state(), 2);
    }
    // A capture at this frame and time of new code at `where`, written and joined.
    void capture_at(uint64_t frame, uint64_t ms, uint32_t where = 0x80000) {
        new_code(128, 0, where);
        tick_at(frame, ms);
        // Compared with 0 only, as the writer may already have finished by now.
        ASSERT_EQ(write_state() != 0, true) << "frame " << frame;
        wait_written();
        // The second tick at the same frame joins the finished write; after a successful write it
        // also makes the provider request.
        tick_at(frame, ms);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-join");
    }
};

TEST_F(OverlayAutoCapture, CapturesOnlyWhenEnoughNewCodeRan) {
    struct Case {
        uint64_t dispatches, insns;
        int turbo, busy;
        bool captures;
    } cases[] = {
        {127, 99999, 0, 0, false}, {128, 0, 0, 0, true},   {0, 100000, 0, 0, true},
        {500, 0, 1, 0, false},     {500, 0, 0, 1, false},  // loading from disc; the provider busy
    };
    for (const Case& c : cases) {
        restart();
        EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
        // Set for each case, and put back to 0 after the loop because the setting is global and
        // would outlast the test.
        turbo_loads_set_engaged(c.turbo);
        g_p.busy = c.busy;
        new_code(c.dispatches, c.insns);
        // Adds dispatch evidence to the executed marks, so the check for emptied maps below covers
        // both kinds.
        mark_dispatched(0x80000, 1);
        tick_at(1001, 100001);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
        // 120 frames after the baseline but only 2 ms on the clock, so the frame count alone opens
        // the sample. A first capture need not wait 300 frames.
        tick_at(1120, 100002);
        uint64_t delta = 0;
        overlay_autocapture_get_status(nullptr, nullptr, &delta);
        // The full amount is still there, so the early tick at frame 1001 used up none of it. The
        // delta is reported for cases that do not capture as well.
        EXPECT_EQ(delta, c.dispatches);
        EXPECT_EQ(overlay_autocapture_last_insns_delta(), c.insns);
        EXPECT_EQ(write_state() != 0, c.captures) << c.dispatches << " " << c.insns;
        // A capture starts a new epoch: every live evidence map is empty again.
        EXPECT_EQ(evidence_left(), !c.captures) << c.dispatches << " " << c.insns;
        if (c.captures) {
            wait_written();
            tick_at(1120, 100002);
            EXPECT_EQ(g_p.requests, 1);
            uint32_t triggers = 0;
            overlay_autocapture_get_status(nullptr, &triggers, nullptr);
            EXPECT_EQ(triggers, 1u);
        }
    }
    turbo_loads_set_engaged(0);
}

TEST_F(OverlayAutoCapture, SamplesEvery120FramesOr2sAndCapturesEvery300FramesOr5s) {
    // 119 frames and 1999 ms after the baseline: both limits are missed by one.
    tick_at(1119, 101999);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "interval");
    tick_at(1120, 100001);  // 120 frames
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    // Only one frame after the last sample, so here the clock alone opens the gate.
    tick_at(1121, 102001);  // 2000 ms
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    g_now = 102051;
    EXPECT_EQ(overlay_autocapture_ms_since_sample(), 50u);

    capture_at(2000, 110000);  // the next one from frame 2300 or 115000 ms on
    new_code();
    // 299 frames and 4999 ms after the capture. Gate "none" shows that the sample itself took
    // place and only the capture was held back.
    tick_at(2299, 114999);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "none");
    EXPECT_EQ(write_state(), 0) << "too soon after the last capture";
    // Frame 2419 is the first with a sample due, 120 after the one at 2299. The clock is still at
    // 4999 ms since the last capture, so only the frame limit can let this one through.
    capture_at(2300 + 119, 114999, 0x81000);          // the frame limit has passed
    // Just 120 frames after the last capture, enough to sample but not to capture; the 5000 ms
    // decide. Each capture uses another address, so none repeats an earlier snapshot and all three
    // are requested.
    capture_at(2419 + 120, 114999 + 5000, 0x82000);   // the time limit has passed (2719 frames next)
    EXPECT_EQ(g_p.requests, 3);
}

TEST_F(OverlayAutoCapture, TheSameSnapshotAgainBacksOffUpTo64Times) {
    uint64_t frame = 2000, ms = 200000;
    capture_at(frame, ms);  // the first request goes to the provider
    ASSERT_EQ(g_p.requests, 1);
    const uint32_t expected[] = {2, 4, 8, 16, 32, 64, 64};
    uint32_t multiplier = 1, futile = 0;
    for (uint32_t i = 0; i < 7; ++i) {
        // The same evidence in the same RAM, once the last wait has passed.
        const uint64_t wait = 300 * multiplier;
        new_code();
        // One frame short of the wait. This tick takes a sample, so the capture tick one frame
        // later is due only because its clock is 2000 ms further on.
        tick_at(frame + wait - 1, ms + 2000);
        EXPECT_EQ(write_state(), 0) << "round " << i;
        frame += wait;
        // 4000 ms stays below the 5 s limit, so the captures here are let through by frames and
        // not by time.
        ms += 4000;
        capture_at(frame, ms);
        overlay_autocapture_get_futility(&multiplier, &futile);
        EXPECT_EQ(multiplier, expected[i]) << "round " << i;
        EXPECT_EQ(futile, i + 1);
        EXPECT_FALSE(signature_pending()) << "a futile signature is dropped";
    }
    // Seven more snapshots were written, but none was sent to the provider again.
    EXPECT_EQ(g_p.requests, 1);
    // New code: a new snapshot, requested, and the backoff starts over.
    frame += 300 * 64;
    // capture_at() marks 0x80000 once more, so the new snapshot holds the old evidence plus this
    // address.
    new_code(128, 0, 0x90000);
    capture_at(frame, ms + 2000);
    EXPECT_EQ(g_p.requests, 2);
    overlay_autocapture_get_futility(&multiplier, nullptr);
    EXPECT_EQ(multiplier, 1u);
}

TEST_F(OverlayAutoCapture, AFailedWriteIsRetriedAfter6To60Frames) {
    // Atomic because the writer thread reads it while the test changes it.
    std::atomic<bool> failing{true};
    FileFaults faults([&](PlatformFileOp op) { return failing && op == PLATFORM_FILE_OPEN ? EIO : 0; });
    testing::internal::CaptureStderr();
    uint64_t frame = 2000;
    capture_at(frame, 200000);
    EXPECT_EQ(retries(), 1u);
    // Six frames per failure so far, capped at 60: the first failure waits 6, the tenth 60, the
    // eleventh 60 again. The clock stands still, so frames alone bring a retry due.
    const uint64_t delays[] = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60};
    for (uint64_t delay : delays) {
        tick_at(frame + delay - 1, 200000);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "write-retry");
        EXPECT_EQ(write_state(), 0) << "delay " << delay;
        frame += delay;
        tick_at(frame, 200000);
        EXPECT_NE(write_state(), 0) << "delay " << delay;  // retrying (or already done)
        wait_written();
        // Joined at the frame where the retry began, so the next delay counts from `frame`.
        tick_at(frame, 200000);
    }
    // The first write and eleven retries, all failed.
    EXPECT_EQ(retries(), 12u);
    overlay_autocapture_replay_set(1);
    EXPECT_EQ(retries(), 0u) << "a replay's paced mode gives the job attempts of its own";
    overlay_autocapture_replay_set(0);
    failing = false;
    // 60 frames is the longest delay, so the retry is surely due. The job outlived the switch to
    // paced mode and back, with only its count cleared.
    tick_at(frame + 60, 200000);
    wait_written();
    tick_at(frame + 60, 200000);
    EXPECT_FALSE(job_pending());
    // The twelve failed writes made no request; only the one that succeeded did.
    EXPECT_EQ(g_p.requests, 1);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string once = "vessik: ERROR: overlay capture snapshot could not be written: ";
    EXPECT_EQ(err.rfind(once, 0), 0u) << err;
    // Searching from position 1 skips the message at the start and would find a second one.
    EXPECT_EQ(err.find(once, 1), std::string::npos) << "printed once";
}

TEST_F(OverlayAutoCapture, ARefusedRequestIsRetriedAfter6To60Frames) {
    // The write succeeds and the provider refuses, so the snapshot's signature stays pending and
    // the request alone is repeated.
    g_p.result = 0;
    uint64_t frame = 2000;
    capture_at(frame, 200000);
    ASSERT_EQ(g_p.requests, 1);
    const uint64_t delays[] = {6, 12, 18, 24, 30, 36, 42, 48, 54, 60, 60};
    int expected = 1;
    for (uint64_t delay : delays) {
        tick_at(frame + delay - 1, 200000);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "provider-pending");
        EXPECT_EQ(g_p.requests, expected) << "delay " << delay;
        g_p.busy = 1;  // a busy provider is asked again on a later tick
        tick_at(frame + delay, 200000);
        EXPECT_EQ(g_p.requests, expected);
        g_p.busy = 0;
        frame += delay;
        // The same frame again: the tick that found the provider busy neither used up the attempt
        // nor put off the next one.
        tick_at(frame, 200000);
        EXPECT_EQ(g_p.requests, ++expected) << "delay " << delay;
    }
    g_p.result = 1;
    tick_at(frame + 60, 200000);
    EXPECT_FALSE(signature_pending());
}

TEST_F(OverlayAutoCapture, PacedModeGivesUpOnACompilerThatCannotStart) {
    // The two variants leave out one callback each: kNoCount cannot report failures, kNoRequest
    // cannot be asked to compile.
    static const CodeProvider kNoCount = {"scripted", p_configured, p_request, p_busy, nullptr, nullptr};
    static const CodeProvider kNoRequest = {"scripted", p_configured, nullptr, p_busy, nullptr, p_failures};
    struct Case {
        const CodeProvider* provider;
        int configured, count_refusals;
        int requests;  // made before the give-up
    } cases[] = {
        {&kScripted, 1, 1, 3},   // the third counted failure
        {&kNoCount, 1, 0, 3},    // without a failure count, the attempts count
        {&kNoRequest, 1, 0, 0},  // no request can be made at all
        {&kScripted, 0, 0, 0},   // not configured
    };
    for (const Case& c : cases) {
        restart(c.provider);
        // The case's values go in after restart(), which has just reset g_p.
        g_p.result = 0;
        g_p.configured = c.configured;
        g_p.count_refusals = c.count_refusals;
        overlay_autocapture_replay_set(1);
        new_code();
        // 1000 frames on and with enough dispatches, this tick would capture if the automatic
        // gates were in use.
        tick_at(2000, 200000);
        EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled") << "paced mode captures only on request";
        ASSERT_EQ(overlay_autocapture_replay_capture(), 1);
        EXPECT_EQ(overlay_autocapture_replay_capture(), 0) << "one job at a time";
        EXPECT_EQ(overlay_autocapture_replay_has_work(), 1);
        wait_written();
        // Started after the write is done, so the text compared below is what the ticks print.
        testing::internal::CaptureStderr();
        tick_at(2000, 200000);  // joined: the first request
        // Frame and clock stand still, so paced requests are repeated from tick to tick without
        // the 6 to 60 frame delay. The bound of four keeps a signature that is never dropped from
        // looping forever.
        for (int i = 0; i < 4 && signature_pending(); ++i) tick_at(2000, 200000);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "vessik: replay overlay compiler could not start\n");
        EXPECT_EQ(g_p.requests, c.requests);
        EXPECT_FALSE(signature_pending());
        EXPECT_EQ(overlay_autocapture_replay_has_work(), 0);
    }
}

TEST_F(OverlayAutoCapture, ObserverAndReplayModesDecideWhoReplacesTheLatestFile) {
    // Static, so that a lambda without captures can count in it and still convert to a plain
    // function pointer. It is set to 0 again below because a static keeps its value if the test is
    // repeated in one process.
    static int observed = 0;
    observed = 0;
    overlay_autocapture_watch(+[] { ++observed; });
    EXPECT_EQ(overlay_autocapture_latest_only(), 1);
    capture_at(2000, 200000);
    EXPECT_EQ(observed, 1);
    EXPECT_EQ(overlay_autocapture_replay_has_work(), 0);
    overlay_autocapture_watch(nullptr);
    EXPECT_EQ(overlay_autocapture_latest_only(), 0);
    overlay_autocapture_replay_set(2);
    EXPECT_EQ(overlay_autocapture_latest_only(), 1);
    overlay_autocapture_replay_set(1);
    EXPECT_EQ(overlay_autocapture_latest_only(), 0);
    overlay_autocapture_replay_set(0);
    overlay_autocapture_set_enabled(0);
    EXPECT_EQ(overlay_autocapture_replay_capture(), 0);
    // Enough code for a capture, so the gate reads "disabled" because of the switch and not for
    // lack of evidence.
    new_code();
    tick_at(3000, 300000);
    EXPECT_STREQ(overlay_autocapture_gate_name(), "disabled");
    EXPECT_EQ(observed, 1) << "the observer hears of gate captures only";
}

// The shutdown sequence: automatic capture's shutdown, then wait_pending, then the direct snapshot.
// A writer that finishes during the shutdown with a failed commit, and a paced snapshot that failed
// three times, both reach the store through the preserve writer and are counted.
TEST_F(OverlayAutoCapture, ShutdownHandsUnwrittenSnapshotsToThePreserveWriter) {
    std::atomic<bool> failing{true};
    FileFaults faults([&](PlatformFileOp op) { return failing && op == PLATFORM_FILE_OPEN ? EIO : 0; });
    testing::internal::CaptureStderr();

    new_code();
    tick_at(2000, 200000);
    ASSERT_NE(write_state(), 0);
    // There is no wait_written() before this: the writer may still be running, and the shutdown
    // has to finish it and then pass on the snapshot it could not store.
    overlay_autocapture_shutdown();
    EXPECT_EQ(write_state(), 0);
    EXPECT_FALSE(job_pending());
    PreserveStats st{};
    preserve_get_stats(&st);
    EXPECT_EQ(st.enqueued, 1u) << "handed over, not dropped";
    // Files open again before wait_pending, so the queued snapshot can be committed and becomes
    // the one history file.
    failing = false;
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "vessik: overlay capture: 1 outgoing snapshots queued (most at once 1, cap 64), 0 committed on the "
              "emulation thread at the cap, 0 dropped and 0 given up at quit because the store could not be "
              "written\n");
    EXPECT_EQ(history_files().size(), 1u);
    overlay_capture_write_json();
    EXPECT_EQ(read_file(latest()), "[\n\n]\n") << "the direct snapshot comes last, from the cleared maps";

    // Paced: three failed writes, then the job waits for the shutdown.
    preserve_reset_for_test();
    ASSERT_EQ(overlay_capture_set_path(latest().c_str()), 1);
    restart();
    failing = true;
    overlay_autocapture_replay_set(1);
    new_code(128, 0, 0xA0000);
    ASSERT_EQ(overlay_autocapture_replay_capture(), 1);
    uint64_t ms = 200000;
    // The frame stays at 2000 and the clock moves on by 1 s a round, so time alone brings a paced
    // retry due. Five rounds leave room for more than three attempts, yet the count must stop at
    // 3.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // A round may find no write under way, either before a retry is due or after the third
        // failure.
        if (write_state() != 0) wait_written();
        tick_at(2000, ms);  // join, or a retry when its time has come
        ms += 1000;
        tick_at(2000, ms);
    }
    EXPECT_EQ(retries(), 3u);
    EXPECT_EQ(write_state(), 0);
    EXPECT_EQ(overlay_autocapture_replay_has_work(), 0) << "it waits for the shutdown";
    overlay_autocapture_shutdown();
    // Unlike the first half, no write was running here, so the shutdown leaves the job where it is
    // and the queueing happens in wait_pending.
    EXPECT_TRUE(job_pending()) << "a job waiting for its retry is left to wait_pending";
    failing = false;
    testing::internal::CaptureStdout();
    overlay_capture_wait_pending();
    EXPECT_NE(testing::internal::GetCapturedStdout().find("1 outgoing snapshots queued"), std::string::npos);
    EXPECT_FALSE(job_pending());
    EXPECT_EQ(history_files().size(), 3u);
    // Ends the capture begun at the top, its text unchecked; gtest allows only one stderr capture
    // at a time, so leaving it open would break the next test that starts one.
    testing::internal::GetCapturedStderr();
}

}  // namespace
