// overlay_preserve.cpp — the preserve writer (see overlay_preserve.h).
#include "runtime/native/overlay_preserve.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "runtime/platform/sleep.h"
#include "runtime/platform/thread.h"

namespace {

// A queue entry owns its snapshot until the writer frees both. failures counts the failed commits
// of this one snapshot and survives requeueing, because the same node is put back.
struct Node {
    CaptureSnapshot* snapshot;
    Node* next;
    uint32_t failures;
};

// Guards the queue links, the stop flag, the thread pointer and the counters. The writer drops it
// during a commit and during a retry pause, so queueing does not wait for either.
std::mutex s_preserve_mutex;
// Never destroyed, like the thread below: a process that leaves through exit while the writer
// waits on it would otherwise block in its destructor for good.
std::condition_variable& s_preserve_cond = *new std::condition_variable;
Node* s_head = nullptr;
Node* s_tail = nullptr;
bool s_stop = false;
// Kept on the heap and never destroyed while it runs: a process that ends without the shutdown
// sequence must not trip over a joinable thread object in static destruction.
std::thread* s_thread = nullptr;
PreserveStats s_stats{};
uint32_t s_consecutive_failures = 0;  // the writer's own
std::atomic<uint32_t> s_retry_unit_ms{100};

// The caller holds the queue lock. Retries come through here as well, so a snapshot that keeps
// failing goes behind the others instead of blocking them.
void push_tail(Node* n) {
    n->next = nullptr;
    if (s_tail)
        s_tail->next = n;
    else
        s_head = n;
    s_tail = n;
}

void release_held() {
    if (s_stats.held) --s_stats.held;
}

void writer_main() {
    platform_thread_set_below_normal();
    platform_thread_set_name("overlay-preserve-write");  // last: seen named, it runs at its priority
    std::unique_lock<std::mutex> lock(s_preserve_mutex);
    for (;;) {
        // The queue is tested before the stop flag, so a stop request lets the writer return only
        // when nothing is queued. The predicate also catches a snapshot or stop that arrived
        // before the wait began.
        s_preserve_cond.wait(lock, [] { return s_head || s_stop; });
        if (!s_head) return;  // stopped and drained
        Node* n = s_head;
        s_head = n->next;
        // Without this, push_tail would link the next node onto one that is about to be deleted.
        if (!s_head) s_tail = nullptr;
        // The node is already unlinked, so the writer alone touches it while unlocked. held still
        // counts it until it is written or given up.
        lock.unlock();
        const bool ok = capture_write_snapshot(n->snapshot, "preserve-outgoing") != 0;
        lock.lock();
        if (ok) {
            capture_snapshot_free(n->snapshot);
            delete n;
            release_held();
            s_consecutive_failures = 0;
            continue;
        }
        ++n->failures;
        ++s_consecutive_failures;
        ++s_stats.write_failures;
        // Before a stop, retries have no limit. After it, both counts must be 4 or less: if ten
        // queued snapshots all fail from a fresh count, the first four failures requeue, and from
        // the fifth on each is given up at once.
        if (!s_stop || (n->failures <= 4 && s_consecutive_failures <= 4)) {
            push_tail(n);
            const uint32_t f = s_consecutive_failures;
            // With the default unit of 100 the pauses are 100, 200 and 300 ms, then 1000 ms from
            // the fourth failure in a row.
            const uint64_t pause_ms = uint64_t(f >= 4 ? 10 : f) * s_retry_unit_ms.load();
            lock.unlock();
            platform_sleep_ns(pause_ms * 1000000u);
            lock.lock();
            continue;
        }
        if (++s_stats.abandoned == 1)
            std::fprintf(stderr,
                         "vessik: ERROR: outgoing overlay snapshot could not be retained after shutdown retries "
                         "(further ones are counted, not printed)\n");
        capture_snapshot_free(n->snapshot);
        delete n;
        release_held();
    }
}

}  // namespace

extern "C" {

int preserve_writer_start(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    if (s_thread) return 1;
    // The flag stays set after an earlier stop; left so, the new writer would return as soon as
    // its queue was empty.
    s_stop = false;
    // If the thread cannot be created, s_thread stays null and a later call can try again.
    try {
        s_thread = new std::thread(writer_main);
    } catch (const std::system_error&) {
        return 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
    return 1;
}

int preserve_writer_running(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    return s_thread ? 1 : 0;
}

void preserve_writer_stop(void) {
    std::thread* t;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        t = s_thread;
        if (!t) return;
        s_stop = true;
    }
    s_preserve_cond.notify_all();
    // Joined without the lock, which the writer needs to drain its queue. s_thread stays set
    // meanwhile, so a start during the drain makes no second writer.
    t->join();
    delete t;
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s_thread = nullptr;
}

// Works without a running writer too: the node then waits in the queue until the next start.
int preserve_enqueue(CaptureSnapshot* snapshot) {
    Node* n = new (std::nothrow) Node{snapshot, nullptr, 0};
    if (!n) return 0;
    {
        std::lock_guard<std::mutex> lock(s_preserve_mutex);
        push_tail(n);
        ++s_stats.enqueued;
        if (++s_stats.held > s_stats.held_peak) s_stats.held_peak = s_stats.held;
    }
    s_preserve_cond.notify_one();
    return 1;
}

uint32_t preserve_held(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    return s_stats.held;
}

uint32_t preserve_note_lost(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    return ++s_stats.lost;
}

void preserve_note_sync_commit(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    ++s_stats.sync_commits;
}

void preserve_get_stats(PreserveStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    *out = s_stats;
}

void preserve_set_retry_unit_ms_for_test(uint32_t ms) { s_retry_unit_ms.store(ms); }

void preserve_reset_for_test(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    s_stats = PreserveStats{};
    s_consecutive_failures = 0;
}

int preserve_stop_requested_for_test(void) {
    std::lock_guard<std::mutex> lock(s_preserve_mutex);
    return s_stop ? 1 : 0;
}

}  // extern "C"
