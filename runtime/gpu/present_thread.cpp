// present_thread.cpp — the present thread: frame-slot states, the slot queue and the thread body.
//
// One lock and one condition variable serve both directions: the producer waits on it for a free
// slot, the present thread for queued work, pt_start for the thread's start report and pt_drain for
// an empty queue. Every state change wakes all waiters; there are at most three of them.
#include "runtime/gpu/present_thread.h"

#include "runtime/platform/clock.h"
#include "runtime/platform/thread.h"

#include <condition_variable>
#include <mutex>
#include <thread>

namespace {

// Hands finished frame slots from a producer to a thread that presents them in submission order.
// pt_submit queues the current slot and picks a free one; the present thread takes the oldest
// queued slot, calls present without the lock and frees the slot with the release token it got
// back. That token waits in the slot until pt_submit reuses it or the thread ends. pt_start must
// succeed before the other calls do anything, and pt_stop lets the queue run dry before it joins.
enum SlotState { kFree = 0, kCurrent = 1, kQueued = 2, kPresenting = 3 };

// submit_token is held from pt_submit until the present thread takes the slot, release_token from
// the end of present until the slot is reused. Each is zeroed when taken, so it is passed on only
// once.
struct Slot {
    int state = kFree;
    uint64_t submit_token = 0;
    uint64_t release_token = 0;
};

struct PresentThreadState {
    std::mutex mu;
    std::condition_variable cv;
    std::thread thread;
    // Guarded by mu.
    PresentThreadConfig cfg;
    // Set only after the context came up and cleared only after the join, so a second pt_start is
    // refused while a stop is still under way.
    bool running = false;
    bool quit = false;
    bool started = false;
    bool context_ok = false;
    Slot slots[kPresentThreadMaxSlots];
    // Cannot overflow: a slot is queued only while it is current, so it appears at most once.
    int queue[kPresentThreadMaxSlots] = {};  // slot numbers, a ring modulo 4
    int queue_head = 0;
    int queue_count = 0;
    int current = -1;
    PresentThreadStats stats = {};
};

// Never destroyed: the present thread may still run when the process leaves through exit.
PlatformNeverDestroyed<PresentThreadState> g_pt_box;
PresentThreadState& g_pt = g_pt_box.value;

void dispose_token(const PresentThreadConfig& cfg, uint64_t token) {
    if (token != 0 && cfg.dispose) cfg.dispose(cfg.user, token);
}

void present_thread_main() {
    platform_thread_set_name("gpu-present");
    platform_thread_set_above_normal();  // best effort; refused without the privilege
    std::unique_lock<std::mutex> lock(g_pt.mu);
    const PresentThreadConfig cfg = g_pt.cfg;  // fixed while the thread runs
    // The context callback runs without the lock; pt_start is meanwhile asleep on started.
    lock.unlock();
    const bool ok = cfg.ctx(cfg.user, 1) != 0;
    lock.lock();
    g_pt.context_ok = ok;
    g_pt.started = true;
    g_pt.cv.notify_all();
    if (!ok) return;

    for (;;) {
        if (g_pt.queue_count > 0) {
            const int slot = g_pt.queue[g_pt.queue_head];
            g_pt.queue_head = (g_pt.queue_head + 1) % kPresentThreadMaxSlots;
            g_pt.queue_count -= 1;
            Slot& s = g_pt.slots[slot];
            // Leaving the queue and becoming kPresenting happen under one hold of the lock, so
            // pt_drain never finds the slot in neither state.
            s.state = kPresenting;
            const uint64_t token = s.submit_token;
            s.submit_token = 0;
            lock.unlock();
            const uint64_t t0 = platform_clock_ns();
            const uint64_t release = cfg.present(cfg.user, slot, token);
            const uint64_t took = platform_clock_ns() - t0;
            lock.lock();
            g_pt.stats.presents += 1;
            g_pt.stats.swap_ns_total += took;
            if (took > g_pt.stats.swap_ns_max) g_pt.stats.swap_ns_max = took;
            // The token is stored before the lock is released with the slot free, so a producer
            // that claims the slot also finds its token.
            s.release_token = release;
            s.state = kFree;
            g_pt.cv.notify_all();
            continue;
        }
        // Reached only with an empty queue, which is what gets the queued slots presented before
        // the thread ends.
        if (g_pt.quit) break;
        g_pt.cv.wait(lock);
    }

    uint64_t left[kPresentThreadMaxSlots] = {};
    for (int i = 0; i < kPresentThreadMaxSlots; ++i) {
        left[i] = g_pt.slots[i].release_token;
        g_pt.slots[i].release_token = 0;
    }
    lock.unlock();
    // Tokens are disposed of before the context is released, so the callback runs with it still
    // current.
    for (uint64_t token : left) dispose_token(cfg, token);
    cfg.ctx(cfg.user, 0);
}

}  // namespace

int pt_start(const PresentThreadConfig* config) {
    if (!config || !config->ctx || !config->present) return 0;
    if (config->slots < 2 || config->slots > kPresentThreadMaxSlots) return 0;
    std::unique_lock<std::mutex> lock(g_pt.mu);
    if (g_pt.running) return 0;
    g_pt.cfg = *config;
    for (Slot& s : g_pt.slots) s = Slot{};
    g_pt.stats = {};
    g_pt.stats.slots = config->slots;
    g_pt.queue_head = g_pt.queue_count = 0;
    g_pt.quit = g_pt.started = g_pt.context_ok = false;
    g_pt.slots[0].state = kCurrent;
    g_pt.current = 0;
    try {
        // The new thread first needs the lock held here and gets it when the wait below releases
        // it. If creation throws, running is still false and a later pt_start can try again.
        g_pt.thread = std::thread(present_thread_main);
    } catch (...) {
        g_pt.current = -1;
        return 0;
    }
    g_pt.cv.wait(lock, [] { return g_pt.started; });
    if (!g_pt.context_ok) {
        g_pt.current = -1;
        lock.unlock();
        // The thread has to be joined even after a failed start: assigning to a joinable
        // std::thread on the next start would terminate the process.
        g_pt.thread.join();
        return 0;
    }
    g_pt.running = true;
    return 1;
}

void pt_stop() {
    {
        std::lock_guard<std::mutex> lock(g_pt.mu);
        if (!g_pt.running) return;
        g_pt.quit = true;
        g_pt.cv.notify_all();
    }
    // Joined without the lock, because the thread needs it to work through the queue and finish.
    g_pt.thread.join();
    std::lock_guard<std::mutex> lock(g_pt.mu);
    g_pt.running = false;
    g_pt.current = -1;
}

int pt_running() {
    std::lock_guard<std::mutex> lock(g_pt.mu);
    return g_pt.running ? 1 : 0;
}

int pt_stop_pending() {
    std::lock_guard<std::mutex> lock(g_pt.mu);
    // quit stays set after a stop until the next start, so running is tested as well.
    return g_pt.running && g_pt.quit ? 1 : 0;
}

int pt_current() {
    std::lock_guard<std::mutex> lock(g_pt.mu);
    return g_pt.running ? g_pt.current : -1;
}

int pt_submit(uint64_t submit_token, uint64_t* release_out, uint64_t* wait_out) {
    if (release_out) *release_out = 0;
    if (wait_out) *wait_out = 0;
    std::unique_lock<std::mutex> lock(g_pt.mu);
    if (!g_pt.running) return -1;
    const int n = g_pt.cfg.slots;

    g_pt.stats.submits += 1;
    Slot& queued = g_pt.slots[g_pt.current];
    queued.submit_token = submit_token;
    queued.state = kQueued;
    g_pt.queue[(g_pt.queue_head + g_pt.queue_count) % kPresentThreadMaxSlots] = g_pt.current;
    g_pt.queue_count += 1;
    if (g_pt.queue_count > g_pt.stats.queued_high) g_pt.stats.queued_high = g_pt.queue_count;
    g_pt.cv.notify_all();

    int found = -1;
    bool waited = false;
    uint64_t t0 = 0;
    for (;;) {
        for (int i = 1; i <= n && found < 0; ++i) {
            // Begins with the slot after the current one and ends with the current one itself,
            // which may have been presented during the wait. With 3 slots and current 2 the order
            // is 0, 1, 2.
            const int slot = (g_pt.current + i) % n;
            if (g_pt.slots[slot].state == kFree) found = slot;
        }
        if (found >= 0) break;
        // Counts one wait per submit however often the condition variable wakes, and times it from
        // the first sleep.
        if (!waited) {
            waited = true;
            g_pt.stats.waits += 1;
            t0 = platform_clock_ns();
        }
        g_pt.cv.wait(lock);
    }
    if (waited) {
        const uint64_t took = platform_clock_ns() - t0;
        g_pt.stats.wait_ns += took;
        if (wait_out) *wait_out = took;
    }

    Slot& next = g_pt.slots[found];
    next.state = kCurrent;
    g_pt.current = found;
    const uint64_t release = next.release_token;
    next.release_token = 0;
    // Copied under the lock because dispose is called after it is released.
    const PresentThreadConfig cfg = g_pt.cfg;
    lock.unlock();
    if (release_out) {
        *release_out = release;
    } else {
        dispose_token(cfg, release);
    }
    return found;
}

// Between submits one slot is current, so with 2 slots the answer stays 0. With 3 it is 1 once the
// other two are free.
int pt_optional_room() {
    std::lock_guard<std::mutex> lock(g_pt.mu);
    if (!g_pt.running || g_pt.cfg.slots < 2) return 0;
    int free_slots = 0;
    bool presenting = false;
    for (int i = 0; i < g_pt.cfg.slots; ++i) {
        if (g_pt.slots[i].state == kFree) free_slots += 1;
        if (g_pt.slots[i].state == kPresenting) presenting = true;
    }
    return free_slots >= 2 && !presenting && g_pt.queue_count == 0 ? 1 : 0;
}

void pt_drain() {
    std::unique_lock<std::mutex> lock(g_pt.mu);
    if (!g_pt.running) return;
    g_pt.cv.wait(lock, [] {
        if (g_pt.queue_count > 0) return false;
        for (int i = 0; i < g_pt.cfg.slots; ++i) {
            if (g_pt.slots[i].state == kPresenting) return false;
        }
        return true;
    });
}

// The counters outlive pt_stop and are reset by the next pt_start that gets past its checks.
void pt_get_stats(PresentThreadStats* out) {
    if (!out) return;
    std::lock_guard<std::mutex> lock(g_pt.mu);
    *out = g_pt.stats;
}
