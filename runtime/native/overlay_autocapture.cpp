// overlay_autocapture.cpp — automatic capture (see overlay_autocapture.h).
//
// A capture epoch begins when a write starts: the live evidence maps are cleared, and the snapshot
// of the previous epoch moves through writing (state 1), written (2) and joined. A committed
// snapshot's signature waits to be handed to the code provider; a failed one stays pending and is
// retried. The writer thread touches only its job and the atomic write state; the emulation thread
// reads the job's signature only after joining it.
#include "runtime/native/overlay_autocapture.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>

#include "runtime/core/dirty_ram_interp.h"
#include "runtime/core/memory.h"
#include "runtime/devices/turbo_loads_gate.h"
#include "runtime/native/code_provider.h"
#include "runtime/native/overlay_capture.h"
#include "runtime/native/overlay_loader.h"
#include "runtime/native/overlay_preserve.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/thread.h"

namespace {

// Decides when enough new code has run from RAM to be worth a snapshot, has a thread write it, and
// asks the code provider to compile the result. overlay_autocapture_tick drives it all: each call
// handles the first stage that applies (a finished writer, a job in hand, a signature waiting for
// the provider, a new sample) and returns, so no new epoch starts while an older one is unsettled.
// Replay mode (s_paced) turns off the sampling, captures only on request and times its retries by
// the clock instead of by frames. At the end, overlay_autocapture_shutdown and
// overlay_capture_wait_pending settle whatever is still in hand.
enum Gate { kGateNone, kGateWriteJoin, kGateWriteRetry, kGateProviderPending, kGateDisabled, kGateWriteBusy, kGateInterval };
// Indexed by Gate, so both lists must keep the same order; kGateInterval must stay last, as
// overlay_autocapture_gate_name uses it as the upper bound.
constexpr const char* kGateNames[] = {"none", "write-join", "write-retry", "provider-pending", "disabled", "write-busy", "interval"};

constexpr uint64_t kSampleFrames = 120, kSampleMs = 2000;
// Reaching either threshold is enough: 10 dispatches with 150000 instructions pass, 100 dispatches
// with 50000 do not.
constexpr uint64_t kMinDispatches = 128, kMinInsns = 100000;
constexpr uint64_t kCaptureFrames = 300, kCaptureMs = 5000;
// Doubling from 1 lands exactly on this limit after six futile requests.
constexpr uint32_t kMaxBackoff = 64;

int s_enabled = 0;
// Owned here until it is freed or handed to the preserve writer. While the write state is 1 the
// writer thread is using it, so it must not be freed or read.
CaptureSnapshot* s_job = nullptr;  // being written or waiting for its retry
// Heap-held so that a process ending outside the shutdown sequence leaves no joinable thread
// object to static destruction.
std::thread* s_writer = nullptr;
// 0 idle, 1 writing, 2 written but not yet joined.
std::atomic<int> s_write_state{0};
int s_gate = kGateNone;
uint64_t s_last_check_frame = 0, s_last_check_ms = 0, s_last_sample_ms = 0;
uint64_t s_last_dispatches = 0, s_dispatch_delta = 0, s_last_insns = 0, s_insns_delta = 0;
uint64_t s_next_frame = 0, s_next_ms = 0;  // rate limit and futility backoff
// A signature of 0 means none, here as in a snapshot, where it marks a failed write.
uint64_t s_pending_sig = 0, s_retry_frame = 0;
uint32_t s_attempts = 0;
int s_initial_failures = 0;
uint32_t s_triggers = 0;
uint64_t s_last_requested = 0;
int64_t s_count_at_request = -1;
uint32_t s_futile = 0, s_backoff = 1;
int s_paced = 0;
void (*s_observer)(void) = nullptr;
std::atomic<int> s_latest_only{0};
uint64_t (*s_clock)(void) = nullptr;
// Stands in until a frame counter is set, so that s_frames is never null; the sampling interval
// and the rate limit then open by the clock alone.
constexpr uint64_t kNoFrames = 0;
const uint64_t* s_frames = &kNoFrames;

uint64_t now_ms() { return s_clock ? s_clock() : platform_clock_ms(); }
uint64_t frame_now() { return *s_frames; }

int provider_busy(const CodeProvider* p) { return p->busy ? p->busy() : 0; }
int provider_failures(const CodeProvider* p) { return p->failure_count ? p->failure_count() : 0; }

// Retry delay after the job's retry count went up: 6, 12 … 60 frames, as many sixtieths of a second
// in paced mode; 6 frames (100 ms) once the count has wrapped.
void schedule_retry(CaptureSnapshot* job, uint64_t frame, uint64_t now) {
    ++job->retries;
    const uint64_t delay = job->retries == 0 ? 6 : std::min<uint64_t>(6ull * job->retries, 60);
    // For example the third failure waits 18 frames, or 300 ms in paced mode. Both deadlines are
    // set, because the mode may change before the retry is due.
    job->next_frame = frame + delay;
    job->next_ms = now + (job->retries == 0 ? 100 : delay * 1000 / 60);
}

void writer_main(CaptureSnapshot* job) {
    platform_thread_set_below_normal();
    platform_thread_set_name("overlay-capture-write");  // last: seen named, it runs at its priority
    // The signature is written before the release store below, so whoever reads state 2 with
    // acquire also sees it.
    job->signature = capture_write_snapshot(job, "autocap");
    s_write_state.store(2, std::memory_order_release);
}

bool start_writer(CaptureSnapshot* job) {
    // Set before the thread exists: a quick writer may store 2 at once, and a later store of 1
    // would hide that it had finished.
    s_write_state.store(1);
    try {
        s_writer = new std::thread(writer_main, job);
        return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    // No thread was created, so the job still belongs to the caller, which frees it or schedules a
    // retry.
    s_write_state.store(0);
    return false;
}

void join_writer() {
    if (!s_writer) return;
    s_writer->join();
    delete s_writer;
    s_writer = nullptr;
}

// A new epoch: the whole RAM goes to the writer and the live maps start empty.
int write_start() {
    CaptureSnapshot* s = capture_snapshot_create(0, g_psx_ram_size);
    if (!s) return 0;
    s->signature = 0;
    s_job = s;
    if (!start_writer(s)) {
        // The evidence maps are left alone on this path, so what they have gathered remains for
        // the next capture.
        s_job = nullptr;
        capture_snapshot_free(s);
        return 0;
    }
    // Cleared only once the writer has started. It is already running by now, so it must work from
    // the snapshot's own data and not from these live maps.
    std::memset(g_dirty_ram_exec_pc_bitmap, 0, sizeof g_dirty_ram_exec_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_pc_bitmap, 0, sizeof g_dirty_ram_dispatch_pc_bitmap);
    std::memset(g_dirty_ram_dispatch_seg_bitmap, 0, sizeof g_dirty_ram_dispatch_seg_bitmap);
    std::memset(g_dirty_ram_exec_page_bitmap, 0, sizeof g_dirty_ram_exec_page_bitmap);
    dirty_ram_exec_pages_changed(0, g_psx_ram_size);
    return 1;
}

void drop_pending_signature() {
    // s_last_requested and s_count_at_request are kept on purpose: they are what a later signature
    // is compared with to recognise a futile request.
    s_pending_sig = 0;
    s_retry_frame = 0;
    s_attempts = 0;
}

void provider_request_try(uint64_t frame, uint64_t now) {
    if (!s_pending_sig || (!s_paced && frame < s_retry_frame)) return;
    const CodeProvider* p = code_provider_active();
    if (provider_busy(p)) return;
    const int64_t count = overlay_loader_registered_count();
    if (s_pending_sig == s_last_requested && count == s_count_at_request) {
        // The same snapshot with nothing new loaded: compiling it again would change nothing.
        ++s_futile;
        if (s_backoff < kMaxBackoff) s_backoff *= 2;
        // The first futile request makes the factor 2, so the next capture waits for 600 frames or
        // 10 seconds, whichever comes first; at the limit of 64 it is 19200 frames or 320 seconds.
        s_next_frame = frame + kCaptureFrames * s_backoff;
        s_next_ms = now + kCaptureMs * s_backoff;
        drop_pending_signature();
        return;
    }
    // Only paced mode asks whether the provider is configured; a provider without that callback
    // counts as configured.
    const bool can = p->request && !(s_paced && p->configured && !p->configured());
    if (can && p->request()) {
        ++s_triggers;
        s_backoff = 1;
        s_last_requested = s_pending_sig;
        // This count was taken before the request, so code registered since then makes an equal
        // signature worth asking for again.
        s_count_at_request = count;
        drop_pending_signature();
        return;
    }
    ++s_attempts;
    if (s_paced) {
        // Failures count from the value noted when the signature arrived. Without a failure
        // counter the attempts made here count instead, so the third refusal gives up.
        const int failures = p->failure_count ? p->failure_count() - s_initial_failures : int(s_attempts);
        if (failures > 2 || !can) {
            std::fprintf(stderr, "vessik: replay overlay compiler could not start\n");
            drop_pending_signature();
        }
        return;
    }
    // Outside paced mode the signature is never given up here; the delay only grows to 60 frames.
    s_retry_frame = frame + (s_attempts == 0 ? 6 : std::min<uint64_t>(6ull * s_attempts, 60));
}

// A snapshot that never reached the store goes to the preserve writer, which commits it before the
// writer stops and counts it among the outgoing snapshots.
void hand_to_preserve_writer(CaptureSnapshot* job) {
    // A successful enqueue passes ownership on; otherwise the snapshot is freed below and its
    // evidence is lost.
    if (preserve_writer_start() && preserve_enqueue(job)) return;
    std::fprintf(stderr, "vessik: ERROR: periodic overlay snapshot could not be queued for shutdown retry\n");
    capture_snapshot_free(job);
}

// Ends a pending job after its writer: a committed one is freed, a failed one handed over.
void settle_job() {
    // The join must come first: until then the writer may still be setting the signature tested
    // below.
    join_writer();
    s_write_state.store(0);
    CaptureSnapshot* job = s_job;
    s_job = nullptr;
    if (!job) return;
    if (job->signature)
        capture_snapshot_free(job);
    else
        hand_to_preserve_writer(job);
}

}  // namespace

extern "C" {

void overlay_autocapture_set_enabled(int enabled) { s_enabled = enabled ? 1 : 0; }

void overlay_autocapture_set_frame_counter(const uint64_t* frames) { s_frames = frames ? frames : &kNoFrames; }

void overlay_autocapture_tick(void) {
    const uint64_t frame = frame_now(), now = now_ms();
    if (s_write_state.load(std::memory_order_acquire) == 2) {
        s_gate = kGateWriteJoin;
        join_writer();
        s_write_state.store(0);
        if (!s_job) return;
        if (s_job->signature) {
            const CodeProvider* p = code_provider_active();
            // Copied out before the snapshot that holds it is freed.
            s_pending_sig = s_job->signature;
            capture_snapshot_free(s_job);
            s_job = nullptr;
            s_retry_frame = frame;
            s_attempts = 0;
            s_initial_failures = provider_failures(p);
            provider_request_try(frame, now);
        } else {
            // The job stays in s_job with the write state at 0, so later ticks write the same
            // snapshot again instead of starting a new epoch.
            schedule_retry(s_job, frame, now);
        }
        return;
    }
    if (s_job) {
        s_gate = kGateWriteRetry;
        // In paced mode the first write and two retries are all a job gets: the third failure sets
        // the count to 3, and the job then stays until overlay_capture_wait_pending settles it.
        const bool due = s_paced ? s_job->retries <= 2 && now >= s_job->next_ms : frame >= s_job->next_frame;
        // A job also passes here while its writer is running; the state test keeps a second thread
        // from starting on it.
        if (due && s_write_state.load() == 0) {
            s_job->signature = 0;
            if (!start_writer(s_job)) schedule_retry(s_job, frame, now);
        }
        return;
    }
    if (s_pending_sig) {
        s_gate = kGateProviderPending;
        provider_request_try(frame, now);
        return;
    }
    // Tested only after the stages above, so switching capture off still lets a snapshot or
    // signature already in hand finish.
    if (!s_enabled || !overlay_capture_is_active() || s_paced) {
        s_gate = kGateDisabled;
        return;
    }
    if (s_write_state.load() != 0) {
        s_gate = kGateWriteBusy;
        return;
    }
    // Holds back only while both limits are unreached: 121 frames within one second pass, and so
    // do 30 frames over two seconds.
    if (frame - s_last_check_frame < kSampleFrames && now - s_last_check_ms < kSampleMs) {
        s_gate = kGateInterval;
        return;
    }
    s_gate = kGateNone;
    s_last_check_frame = frame;
    s_last_check_ms = s_last_sample_ms = now;
    s_dispatch_delta = g_dirty_window_dispatches - s_last_dispatches;
    s_insns_delta = g_dirty_ram_insns_run - s_last_insns;
    // The baselines move on at every sample, even when a test below then refuses the capture, so
    // small amounts of work do not add up across samples.
    s_last_dispatches = g_dirty_window_dispatches;
    s_last_insns = g_dirty_ram_insns_run;
    if (s_dispatch_delta < kMinDispatches && s_insns_delta < kMinInsns) return;  // not enough new code ran
    if (turbo_loads_engaged()) return;
    if (provider_busy(code_provider_active())) return;
    if (frame < s_next_frame && now < s_next_ms) return;
    // Set before the attempt, so a snapshot that cannot be started also waits out the full
    // interval.
    s_next_frame = frame + kCaptureFrames;
    s_next_ms = now + kCaptureMs;
    if (write_start() && s_observer) s_observer();
}

void overlay_autocapture_replay_set(int mode) {
    // Entering replay gives a job that failed earlier the full paced allowance, whatever its count
    // had reached.
    if (mode != 0 && s_paced == 0 && s_job) s_job->retries = 0;
    // The same rule as in overlay_autocapture_watch, so the flag comes out right whichever of the
    // two is called last.
    s_latest_only.store(s_observer || mode == 2 ? 1 : 0);
    s_paced = mode;
}

void overlay_autocapture_watch(void (*observer)(void)) {
    s_observer = observer;
    s_latest_only.store(observer || s_paced == 2 ? 1 : 0);
}

int overlay_autocapture_replay_capture(void) {
    if (!s_enabled || !overlay_capture_is_active() || s_job || s_pending_sig) return 0;
    return write_start();
}

int overlay_autocapture_replay_has_work(void) {
    const uint64_t frame = frame_now();
    // State 2 counts as work too: a tick must still join the writer and take its signature.
    if (s_write_state.load() != 0) return 1;
    // A paced job past its last retry is not work, so a caller waiting for this to turn 0 is not
    // held up by it.
    if (s_job && (s_paced ? s_job->retries <= 2 : frame >= s_job->next_frame)) return 1;
    if (s_pending_sig && (s_paced || frame >= s_retry_frame)) return 1;
    return 0;
}

void overlay_autocapture_shutdown(void) {
    // A failed job waiting for its retry has no writer and is left to
    // overlay_capture_wait_pending.
    if (s_write_state.load() != 0) settle_job();
}

void overlay_capture_wait_pending(void) {
    // Comes before the preserve writer is stopped, because settling may start that writer and
    // queue a snapshot on it; the statistics are read after the stop so that they include it.
    if (s_job) settle_job();
    if (preserve_writer_running()) preserve_writer_stop();
    PreserveStats st{};
    preserve_get_stats(&st);
    if (st.enqueued || st.sync_commits || st.lost)
        std::printf("vessik: overlay capture: %u outgoing snapshots queued (most at once %u, cap %u), %u committed on "
                    "the emulation thread at the cap, %u dropped and %u given up at quit because the store could not "
                    "be written\n",
                    st.enqueued, st.held_peak, kPreserveCap, st.sync_commits, st.lost, st.abandoned);
}

int overlay_autocapture_latest_only(void) { return s_latest_only.load(); }

void overlay_autocapture_get_status(int* enabled, uint32_t* triggers, uint64_t* last_dispatch_delta) {
    if (enabled) *enabled = s_enabled;
    if (triggers) *triggers = s_triggers;
    if (last_dispatch_delta) *last_dispatch_delta = s_dispatch_delta;
}

uint64_t overlay_autocapture_last_insns_delta(void) { return s_insns_delta; }

void overlay_autocapture_get_futility(uint32_t* multiplier, uint32_t* futile) {
    if (multiplier) *multiplier = s_backoff;
    if (futile) *futile = s_futile;
}

const char* overlay_autocapture_gate_name(void) {
    return s_gate >= 0 && s_gate <= kGateInterval ? kGateNames[s_gate] : kGateNames[kGateNone];
}

uint64_t overlay_autocapture_ms_since_sample(void) {
    const uint64_t now = now_ms();
    // Also 0 when nothing has been sampled yet or the clock reads earlier than the last sample.
    return s_last_sample_ms == 0 || now < s_last_sample_ms ? 0 : now - s_last_sample_ms;
}

void overlay_autocapture_get_gates(int* active, int* write_state, int* job_pending, uint32_t* job_retries,
                                   int* provider_pending, uint32_t* provider_attempts) {
    if (active) *active = overlay_capture_is_active();
    if (write_state) *write_state = s_write_state.load();
    if (job_pending) *job_pending = s_job ? 1 : 0;
    if (job_retries) *job_retries = s_job ? s_job->retries : 0;
    if (provider_pending) *provider_pending = s_pending_sig ? 1 : 0;
    if (provider_attempts) *provider_attempts = s_attempts;
}

void overlay_autocapture_set_clock_for_test(uint64_t (*clock_ms)(void)) { s_clock = clock_ms; }

void overlay_autocapture_reset_for_test(void) {
    // The writer must end before its job is freed.
    join_writer();
    capture_snapshot_free(s_job);
    s_job = nullptr;
    s_write_state.store(0);
    s_enabled = 0;
    s_gate = kGateNone;
    s_last_check_frame = s_last_check_ms = s_last_sample_ms = 0;
    // Starting from the current totals makes the first delta after a reset count only new work.
    // The test clock and the frame counter are not reset.
    s_last_dispatches = g_dirty_window_dispatches;
    s_last_insns = g_dirty_ram_insns_run;
    s_dispatch_delta = s_insns_delta = 0;
    s_next_frame = s_next_ms = 0;
    s_pending_sig = s_retry_frame = 0;
    s_attempts = 0;
    s_initial_failures = 0;
    s_triggers = 0;
    s_last_requested = 0;
    s_count_at_request = -1;
    s_futile = 0;
    s_backoff = 1;
    s_paced = 0;
    s_observer = nullptr;
    s_latest_only.store(0);
}

}  // extern "C"
