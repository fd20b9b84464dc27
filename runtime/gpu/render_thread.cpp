// render_thread.cpp — the render thread and its single-producer, single-consumer command ring.
//
// Sections: module state; producer helpers; render thread; producer side; queries.
//
// Ring positions are 64-bit byte counters that only grow; the ring offset is position & mask. The
// producer keeps its own write position and a cached copy of the read position, and publishes the
// write position in batches. The published write position and the read position are the only words
// both threads touch on the fast path. A position is stored with release and loaded with acquire,
// so a record's bytes are visible before its position. Wake-ups follow one rule: a thread exchanges
// its position (again) and then looks at the other side's sleeping flag, both sequentially consistent,
// while the sleeper sets its flag and then looks at the position, so at least one of them sees the
// other and a wake-up is never lost. The render thread stores its read position after every record
// with a plain release store and pays for one full exchange of it when it has caught up (a producer
// waiting for room, a frame or a drain is then woken); before that it wakes a waiting producer only
// once what it waits for is reached, not at every record (each futile wake-up costs both threads a
// trip through the scheduler).
//
// The cost of the ring is the ring's cache lines going from one core to the other and back. The
// render thread keeps a few KiB behind a producer that is still publishing and fetches published
// lines ahead of its record; the producer fetches the lines ahead of its write position for writing.
#include "runtime/gpu/render_thread.h"

#include "runtime/config/env/env_record.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/thread.h"
#include "vessik_assert.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#if defined(__x86_64__) || defined(_M_X64) || defined(__i386__) || defined(_M_IX86)
#include <immintrin.h>
#define RT_CPU_PAUSE() _mm_pause()
#define RT_PREFETCH(p) _mm_prefetch(reinterpret_cast<const char*>(p), _MM_HINT_T0)
// A fetch with intent to write (PREFETCHW; a no-op on the few x86 processors without it).
#define RT_PREFETCH_WRITE(p) asm volatile("prefetchw %0" : : "m"(*reinterpret_cast<const char*>(p)))
#else
#define RT_CPU_PAUSE() std::this_thread::yield()
#define RT_PREFETCH(p) ((void)(p))
#define RT_PREFETCH_WRITE(p) ((void)(p))
#endif

namespace {

// ---------------------------------------------------------------------------------------------
// Module state
// ---------------------------------------------------------------------------------------------

constexpr uint64_t kHeaderBytes = sizeof(RenderRingRecordHeader);
constexpr uint64_t kPublishBytes = 16383;  // publish once more than this is unpublished
constexpr uint64_t kWakeBytes = 131071;    // wake a sleeper after this much unwoken work ...
constexpr uint64_t kWakeRecords = 255;     // ... or this many records
constexpr int kSpinPauses = 4096;
constexpr int kWaitLookPauses = 16;  // pauses between a waiting producer's looks at the render thread
constexpr int kStalledLooks = 8;     // looks without progress after which the producer sleeps
constexpr int kYieldEvery = 64;      // pauses between an idle render thread's looks at a queued producer
constexpr uint64_t kHoldBack = 4096;  // bytes the render thread keeps behind a publishing producer
constexpr int kHoldPauses = 16;       // pauses between its looks at whether the producer goes on
constexpr uint64_t kPrefetchAhead = 2048; // bytes the render thread fetches ahead of its record
constexpr uint64_t kWriteAhead = 2048;    // bytes the producer claims ahead of its write position
constexpr uint64_t kLineBytes = 64;       // cache line; the ring is aligned to it
constexpr uint64_t kPageBytes = 4096;     // the smallest page of the platforms run on
constexpr int kBusyEvery = 64;             // records between busy-time updates
constexpr uint64_t kMaxSleepMs = 1000;      // longest single sleep towards a tick deadline
constexpr std::align_val_t kRingAlign{kLineBytes};

enum Stat {
    kRecords,
    kBytes,
    kAcquires,
    kReleases,
    kOversize,
    kBackpressureWaits,
    kRingFullWaits,
    kBackpressureNs,
    kRingFullNs,
    kAcquireNs,
    kRenderBusyNs,
    kRenderIdleNs,
    kRingHighWater,
    kBackpressureEvents,
    kStatCount
};

// The fields are grouped by the thread that writes them, each group on cache lines of its own, so
// the producer's recording path never shares a line with what the render thread writes per record.
struct alignas(64) Counter {
    std::atomic<uint64_t> value{0};
};

struct RenderThreadState {
    // Configuration, fixed while the thread runs.
    uint8_t* ring = nullptr;
    uint64_t ring_bytes = 0;
    uint64_t mask = 0;
    uint64_t max_record = 0;  // half the ring, and what a header's size field holds
    std::atomic<int32_t> frames_ahead{1};  // read by rt_get_stats on any thread
    uint64_t publish_batch = kRenderThreadPublishBatchDefault;
    RenderThreadConfig cfg;
    std::atomic<bool> running{false};

    // Producer-private.
    alignas(64) uint64_t write_pos = 0;
    uint64_t cached_read = 0;
    uint64_t open_pos = 0;  // where the open record's header is (after any filler)
    uint64_t open_size = 0;
    bool open = false;
    uint64_t unpublished_bytes = 0;
    uint64_t unpublished_records = 0;
    uint64_t wake_bytes = 0;
    uint64_t wake_records = 0;
    uint64_t claimed_to = 0;  // ring lines before this position have been fetched for writing
    uint32_t next_seq = 0;

    // Written by the producer, read by the render thread.
    alignas(64) std::atomic<uint64_t> published{0};
    alignas(64) std::atomic<bool> producer_waiting{false};
    std::atomic<int> producer_cpu{-1};  // the processor a waiting producer went to sleep on
    // What a waiting producer waits for: the read position, or the count of consumed frames, that
    // lets it go on (the largest value when it waits for the other one).
    std::atomic<uint64_t> wait_read_pos{~uint64_t{0}}, wait_frames{~uint64_t{0}};
    std::atomic<bool> held{false};
    std::atomic<uint64_t> frames_produced{0};

    // Written by the render thread, read by the producer.
    alignas(64) std::atomic<uint64_t> read_pos{0};
    std::atomic<uint64_t> frames_consumed{0};
    std::atomic<int> render_cpu{-1};  // the processor the render thread ran on lately
    alignas(64) std::atomic<bool> consumer_sleeping{false};
    uint64_t tick_deadline = 0;  // render-thread private; 0 = none
    uint64_t fetched_to = 0;     // render-thread private: lines before it were fetched early

    // Guarded by mu.
    alignas(64) bool hold_request = false;
    bool quit = false;
    bool parked = false;
    RenderThreadAcquireEvent acquire_log[kRenderThreadAcquireLogSize] = {};
    uint64_t acquire_count = 0;

    std::mutex mu;
    std::condition_variable work_cv;   // wakes the render thread
    std::condition_variable space_cv;  // wakes the producer
    std::thread thread;

    Counter stats[kStatCount];
};

// Never destroyed: the render thread may still run when the process leaves through exit.
PlatformNeverDestroyed<RenderThreadState> g_rt_box;
RenderThreadState& g_rt = g_rt_box.value;
thread_local bool t_on_render_thread = false;

// Counters have one writer each, so a plain load and store is enough (and keeps the recording path
// free of locked instructions); readers on other threads see a value that was current recently.
void stat_add(Stat s, uint64_t v) {
    std::atomic<uint64_t>& c = g_rt.stats[s].value;
    c.store(c.load(std::memory_order_relaxed) + v, std::memory_order_relaxed);
}

uint64_t stat_get(Stat s) { return g_rt.stats[s].value.load(std::memory_order_relaxed); }

// ---------------------------------------------------------------------------------------------
// Producer helpers
// ---------------------------------------------------------------------------------------------

// A release store: on x86 a plain one, where a sequentially consistent store would wait for every
// store before it, each of them waiting for a line from the render thread's core. The ordering
// that a wake-up needs is paid where the producer looks at the sleeping flag.
void publish() {
    g_rt.published.store(g_rt.write_pos, std::memory_order_release);
    g_rt.unpublished_bytes = 0;
    g_rt.unpublished_records = 0;
}

// The published position is exchanged once more (only this thread writes it, its value stays) and
// the sleeping flag loaded after it, both in the one sequentially consistent order: a render thread
// that set its flag and then found nothing new is seen asleep here.
void wake_render_thread_if_sleeping() {
    g_rt.published.exchange(g_rt.published.load(std::memory_order_relaxed));
    if (!g_rt.consumer_sleeping.load()) return;
    std::lock_guard<std::mutex> lock(g_rt.mu);
    g_rt.work_cv.notify_one();
}

// A producer that has to wait first watches the render thread work. While the read position moves,
// the render thread runs on another core and soon reaches what the producer waits for; a sleep would
// cost both threads a trip through the scheduler: the wake-up call, the wait for a core, and often
// the producer woken onto the render thread's own core, where it pre-empts it. When the position
// stands still for a few looks, the render thread is not running (pre-empted, asleep, or waiting for
// this very core), and the producer goes to sleep at once and gives its core up; when the render
// thread ran on this core lately, it sleeps without looking. Returns whether pred came to hold.
template <typename Pred>
bool spin_while_render_thread_works(Pred& pred) {
    // A render thread that last ran on this core cannot make progress while this thread spins.
    const int cpu = platform_thread_current_cpu();
    if (cpu >= 0 && cpu == g_rt.render_cpu.load(std::memory_order_relaxed)) return false;
    uint64_t seen = g_rt.read_pos.load(std::memory_order_relaxed);
    int stalled = 0;
    for (int pauses = 0; pauses < kSpinPauses; pauses += kWaitLookPauses) {
        for (int i = 0; i < kWaitLookPauses; ++i) RT_CPU_PAUSE();
        if (pred()) return true;
        const uint64_t now = g_rt.read_pos.load(std::memory_order_relaxed);
        if (now != seen) {
            seen = now;
            stalled = 0;
        } else if (++stalled == kStalledLooks) {
            return false;
        }
    }
    return false;
}

// Waits until pred holds (pred runs without the lock while spinning, under it while sleeping).
// `read_pos` and `frames` say what the wait is for, so that the render thread wakes a sleeping
// producer when that is reached rather than at every record; it also wakes it whenever it has caught
// up, which alone would be enough.
template <typename Pred>
void producer_wait(Pred pred, uint64_t read_pos, uint64_t frames) {
    if (spin_while_render_thread_works(pred)) return;
    std::unique_lock<std::mutex> lock(g_rt.mu);
    g_rt.wait_read_pos.store(read_pos, std::memory_order_relaxed);
    g_rt.wait_frames.store(frames, std::memory_order_relaxed);
    g_rt.producer_cpu.store(platform_thread_current_cpu(), std::memory_order_relaxed);
    g_rt.producer_waiting.store(true);
    g_rt.space_cv.wait(lock, pred);
    g_rt.producer_waiting.store(false);
}
constexpr uint64_t kNever = ~uint64_t{0};

bool has_room(uint64_t end) { return end - g_rt.cached_read <= g_rt.ring_bytes; }

// Makes room up to position end: reloads the cached read position and, while the ring is still
// full, publishes what is committed and waits for the render thread. Returns whether it waited.
bool make_room(uint64_t end) {
    if (has_room(end)) return false;
    g_rt.cached_read = g_rt.read_pos.load();
    if (has_room(end)) return false;
    publish();
    g_rt.wake_bytes = 0;
    g_rt.wake_records = 0;
    wake_render_thread_if_sleeping();
    producer_wait(
        [end] {
            g_rt.cached_read = g_rt.read_pos.load();
            return has_room(end);
        },
        end - g_rt.ring_bytes, kNever);
    return true;
}

void write_header(uint64_t pos, uint64_t size, int16_t op, int16_t sub, uint32_t payload, uint32_t seq) {
    RenderRingRecordHeader h;
    h.size = static_cast<uint32_t>(size);
    h.op = op;
    h.sub = sub;
    h.payload_bytes = payload;
    h.seq = seq;
    std::memcpy(g_rt.ring + (pos & g_rt.mask), &h, sizeof h);
}

void note_high_water(uint64_t end) {
    const uint64_t used = end - g_rt.cached_read;
    if (used > stat_get(kRingHighWater)) g_rt.stats[kRingHighWater].value.store(used, std::memory_order_relaxed);
}

// Every line of the ring was last read by the render thread, on another core: a store into it waits
// for the line to come back, and with records of a few dozen bytes the producer spent nearly all its
// time in those waits, one line after another. Asking for the lines some way ahead, with intent to
// write, keeps many of those transfers in flight at once. Only lines the ring has room for are
// asked for (by the cached read position, which errs on the safe side), so a line the render thread
// has still to read is never pulled away from it.
void claim_lines_ahead(uint64_t end) {
    const uint64_t want = std::min(end + kWriteAhead, g_rt.cached_read + g_rt.ring_bytes) & ~(kLineBytes - 1);
    uint64_t at = std::max(g_rt.claimed_to, end & ~(kLineBytes - 1));
    for (; at < want; at += kLineBytes) RT_PREFETCH_WRITE(g_rt.ring + (at & g_rt.mask));
    if (at > g_rt.claimed_to) g_rt.claimed_to = at;
}

void* open_record(uint64_t pos, uint64_t size, int16_t op, int16_t sub, uint32_t payload_bytes) {
    g_rt.open_pos = pos;
    g_rt.open_size = size;
    g_rt.open = true;
    write_header(pos, size, op, sub, payload_bytes, g_rt.next_seq);
    return g_rt.ring + (pos & g_rt.mask) + kHeaderBytes;
}

// What rt_cmd_begin does when its common case does not hold: an oversize record, a record that needs
// a filler before it, and a ring that looks full. Out of line, so the common case stays short.
[[gnu::noinline]] void* begin_slow(int16_t op, int16_t sub, uint32_t payload_bytes, uint64_t size, bool wait) {
    if (size > g_rt.max_record) {
        stat_add(kOversize, 1);
        return nullptr;
    }
    const uint64_t off = g_rt.write_pos & g_rt.mask;
    const uint64_t pad = off + size > g_rt.ring_bytes ? g_rt.ring_bytes - off : 0;
    const uint64_t end = g_rt.write_pos + pad + size;
    if (!has_room(end)) {
        g_rt.cached_read = g_rt.read_pos.load();
        if (!has_room(end)) {
            if (!wait) return nullptr;
            stat_add(kRingFullWaits, 1);
            // A parked render thread frees nothing until the holder releases, so waiting here would
            // never end: the record is refused like any other the ring cannot take.
            if (g_rt.held.load(std::memory_order_relaxed)) return nullptr;
            const uint64_t t0 = rt_now_ns();
            make_room(end);
            stat_add(kRingFullNs, rt_now_ns() - t0);
            stat_add(kBackpressureEvents, 1);
        }
    }
    if (pad > 0) write_header(g_rt.write_pos, pad, 0, 0, 0, 0);
    return open_record(g_rt.write_pos + pad, size, op, sub, payload_bytes);
}

void reset_state() {
    g_rt.write_pos = g_rt.cached_read = 0;
    g_rt.open_pos = g_rt.open_size = 0;
    g_rt.open = false;
    g_rt.unpublished_bytes = g_rt.unpublished_records = 0;
    g_rt.wake_bytes = g_rt.wake_records = 0;
    g_rt.claimed_to = 0;
    g_rt.next_seq = 0;
    g_rt.tick_deadline = 0;
    g_rt.fetched_to = 0;
    g_rt.published.store(0);
    g_rt.read_pos.store(0);
    g_rt.frames_produced.store(0);
    g_rt.frames_consumed.store(0);
    g_rt.consumer_sleeping.store(false);
    g_rt.producer_waiting.store(false);
    g_rt.wait_read_pos.store(kNever);
    g_rt.wait_frames.store(kNever);
    g_rt.producer_cpu.store(-1);
    g_rt.render_cpu.store(-1);
    g_rt.held.store(false);
    std::lock_guard<std::mutex> lock(g_rt.mu);
    g_rt.hold_request = g_rt.quit = g_rt.parked = false;
    std::memset(g_rt.acquire_log, 0, sizeof g_rt.acquire_log);
    g_rt.acquire_count = 0;
    for (Counter& c : g_rt.stats) c.value.store(0, std::memory_order_relaxed);
}

void free_ring() {
    ::operator delete[](g_rt.ring, kRingAlign);
    g_rt.ring = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Render thread
// ---------------------------------------------------------------------------------------------

void run_tick_if_due() {
    if (!g_rt.cfg.tick || g_rt.tick_deadline == 0) return;
    const uint64_t now = rt_now_ns();
    if (now < g_rt.tick_deadline) return;
    g_rt.tick_deadline = 0;
    const uint64_t next = g_rt.cfg.tick(g_rt.cfg.user, now);
    // The tick may have set an earlier deadline itself through rt_tick_at.
    if (next != 0 && (g_rt.tick_deadline == 0 || next < g_rt.tick_deadline)) g_rt.tick_deadline = next;
}

void signal_space() {
    std::lock_guard<std::mutex> lock(g_rt.mu);
    g_rt.space_cv.notify_all();
}

// Whether a producer is flagged as waiting and what it waits for (read position rd, or the frames
// consumed) has been reached.
bool wait_reached(uint64_t rd) {
    return g_rt.producer_waiting.load(std::memory_order_relaxed) &&
           (rd >= g_rt.wait_read_pos.load(std::memory_order_relaxed) ||
            g_rt.frames_consumed.load(std::memory_order_relaxed) >= g_rt.wait_frames.load(std::memory_order_relaxed));
}

// Wakes a producer whose wait has reached what it waits for, once: the producer stays flagged as
// waiting until it runs again, which on a busy or shared core can take many records, and without
// the reset every one of them would take the lock and signal again. The look without the lock may
// have seen a wait that has ended since (the producer found its condition true before it slept) and
// the producer may be in its next wait by now: under the lock, where the producer sets what it waits
// for, the test is made again, so that wait's target is never cleared before it is reached (which
// would leave the producer asleep until this thread has caught up).
void signal_space_reached(uint64_t rd) {
    std::lock_guard<std::mutex> lock(g_rt.mu);
    if (!wait_reached(rd)) return;
    g_rt.wait_read_pos.store(kNever, std::memory_order_relaxed);
    g_rt.wait_frames.store(kNever, std::memory_order_relaxed);
    g_rt.space_cv.notify_all();
}

// Runs (or skips) the record at rd and returns the position after it. The lines up to some way
// ahead that are published to their last byte are fetched early, each once, so their copies from
// the producer's core overlap one another and the work on this record; a line that still holds
// unpublished bytes is left alone, the producer may still be writing it and a fetch would only pull
// the line away from its core.
uint64_t consume_one(uint64_t rd, uint64_t published) {
    const uint64_t until = std::min(rd + kPrefetchAhead, published);
    uint64_t at = std::max(g_rt.fetched_to, rd & ~(kLineBytes - 1));
    for (; at + kLineBytes <= until; at += kLineBytes) RT_PREFETCH(g_rt.ring + (at & g_rt.mask));
    g_rt.fetched_to = at;
    const auto* h = reinterpret_cast<const RenderRingRecordHeader*>(g_rt.ring + (rd & g_rt.mask));
    VESSIK_ASSERT(h->size >= kHeaderBytes && h->size % 16 == 0 && h->size <= published - rd,
                  "every record (or filler) is whole, 16-aligned and published up to its end");
    if (h->op != 0) {
        g_rt.cfg.exec(g_rt.cfg.user, h, h + 1);
    } else if (h->sub < 0) {
        g_rt.frames_consumed.fetch_add(1);
    }
    rd += h->size;
    // A release store is a plain store on x86: the producer sees the room soon, and the full
    // ordering that a waiting producer needs is paid once the ring runs empty (wake_waiting_producer).
    g_rt.read_pos.store(rd, std::memory_order_release);
    if (wait_reached(rd)) signal_space_reached(rd);
    return rd;
}

// Called when the render thread has caught up with the published position rd. The read position
// is exchanged once more (its value stays rd) and the producer's flag loaded after it, both in the
// one sequentially consistent order; the producer sets its flag before it looks at the read
// position, so either it sees rd or its flag is seen here, and a producer that went to sleep is
// always woken. An exchange rather than a lone fence: the thread sanitizer follows it.
void wake_waiting_producer(uint64_t rd) {
    g_rt.read_pos.exchange(rd);
    if (g_rt.producer_waiting.load()) signal_space();
}

// A producer still flagged as waiting has been woken (when its wait was reached, or when this thread
// caught up) but has not run yet. When it went to sleep on the core this thread runs on, it is most
// likely queued right behind it there, and a spin would only keep it from running: the spin gives
// the core up now and then. A producer on another core is not yielded to, as that would hand this
// core to whatever else is queued on it.
bool producer_queued_here() {
    if (!g_rt.producer_waiting.load(std::memory_order_relaxed)) return false;
    const int cpu = g_rt.producer_cpu.load(std::memory_order_relaxed);
    return cpu >= 0 && cpu == platform_thread_current_cpu();
}

// Sleeps until records are published, a hold is requested, quit is set or the tick deadline passes.
void sleep_for_work(std::unique_lock<std::mutex>& lock, uint64_t rd) {
    g_rt.consumer_sleeping.store(true);
    for (;;) {
        if (g_rt.published.load() != rd || g_rt.hold_request || g_rt.quit) break;
        if (g_rt.tick_deadline == 0) {
            g_rt.work_cv.wait(lock);
            continue;
        }
        const uint64_t now = rt_now_ns();
        if (now >= g_rt.tick_deadline) break;
        // Whole milliseconds rounded up, at least one; a far deadline is slept in pieces, so the
        // wait never overflows the clock's time points.
        const uint64_t left = g_rt.tick_deadline - now;
        const uint64_t ms = std::clamp<uint64_t>(left / 1000000 + (left % 1000000 != 0), 1, kMaxSleepMs);
        g_rt.work_cv.wait_for(lock, std::chrono::milliseconds(ms));
    }
    g_rt.consumer_sleeping.store(false);
}

void render_thread_main() {
    t_on_render_thread = true;
    platform_thread_set_name("gpu-render");
    g_rt.cfg.ctx(g_rt.cfg.user, 1);
    bool context_released = false;
    uint64_t rd = g_rt.read_pos.load();
    uint64_t busy_from = rt_now_ns();
    int since_busy = 0;
    auto add_busy = [&busy_from] {
        const uint64_t now = rt_now_ns();
        stat_add(kRenderBusyNs, now - busy_from);
        busy_from = now;
        g_rt.render_cpu.store(platform_thread_current_cpu(), std::memory_order_relaxed);
    };

    uint64_t last_seen = rd;  // the published position at the last look
    for (;;) {
        run_tick_if_due();
        const uint64_t published = g_rt.published.load(std::memory_order_acquire);
        if (published != rd) {
            // While the producer is still publishing, the render thread keeps some way behind
            // it: reading right behind the write position pulls the lines it is writing (and the
            // ones this core's prefetcher fetches ahead) over to this core, and every one of its
            // stores then waits for a line to come back. Once the position stands still the rest
            // is taken at once.
            if (published - rd < kHoldBack && published != last_seen) {
                last_seen = published;
                for (int i = 0; i < kHoldPauses; ++i) RT_CPU_PAUSE();
                continue;
            }
            rd = consume_one(rd, published);
            if (++since_busy == kBusyEvery) {
                since_busy = 0;
                add_busy();
            }
            continue;
        }
        wake_waiting_producer(rd);
        add_busy();
        since_busy = 0;

        bool more = false;
        for (int i = 0; i < kSpinPauses && !more; ++i) {
            RT_CPU_PAUSE();
            more = g_rt.published.load(std::memory_order_relaxed) != rd;
            if (i % kYieldEvery == kYieldEvery - 1 && producer_queued_here()) std::this_thread::yield();
        }
        if (more) {
            busy_from = rt_now_ns();
            continue;
        }

        const uint64_t sleep_from = rt_now_ns();
        bool quitting = false;
        {
            std::unique_lock<std::mutex> lock(g_rt.mu);
            sleep_for_work(lock, rd);
            if (g_rt.hold_request && g_rt.published.load() == rd) {
                lock.unlock();
                g_rt.cfg.ctx(g_rt.cfg.user, 0);
                lock.lock();
                g_rt.parked = true;
                g_rt.space_cv.notify_all();
                g_rt.work_cv.wait(lock, [] { return !g_rt.hold_request || g_rt.quit; });
                g_rt.parked = false;
                quitting = g_rt.quit;
                lock.unlock();
                if (quitting) {
                    context_released = true;
                } else {
                    g_rt.cfg.ctx(g_rt.cfg.user, 1);
                }
            } else {
                quitting = g_rt.quit;
            }
        }
        const uint64_t now = rt_now_ns();
        stat_add(kRenderIdleNs, now - sleep_from);
        busy_from = now;
        if (quitting) {
            for (uint64_t p; (p = g_rt.published.load(std::memory_order_acquire)) != rd;) rd = consume_one(rd, p);
            break;
        }
    }
    if (!context_released) g_rt.cfg.ctx(g_rt.cfg.user, 0);
    t_on_render_thread = false;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Producer side
// ---------------------------------------------------------------------------------------------

int rt_publish_batch_parse(const EnvInt& batch) {
    const uint64_t value = uint64_t(batch.value);
    return batch.ok && value >= 1 && value <= 4096 ? static_cast<int>(value) : kRenderThreadPublishBatchDefault;
}

int rt_start(const RenderThreadConfig* config) {
    if (!config || g_rt.running.load() || !config->exec || !config->ctx) return 0;
    const uint64_t bytes = config->ring_bytes;
    if (bytes < kRenderRingMinBytes || (bytes & (bytes - 1)) != 0) return 0;
    if (bytes > SIZE_MAX) return 0;
    auto* ring = static_cast<uint8_t*>(::operator new[](static_cast<size_t>(bytes), kRingAlign, std::nothrow));
    if (!ring) return 0;
    // Every page is written once here: left to the producer, the first pass through a fresh ring
    // takes a page fault every 4 KiB in the middle of recording (8192 of them for 32 MiB).
    for (uint64_t at = 0; at < bytes; at += kPageBytes) ring[at] = 0;

    reset_state();
    g_rt.ring = ring;
    g_rt.ring_bytes = bytes;
    g_rt.mask = bytes - 1;
    g_rt.max_record = std::min<uint64_t>(bytes / 2, UINT32_MAX);
    g_rt.frames_ahead.store(std::max<int32_t>(1, config->frames_ahead));
    g_rt.cfg = *config;
    g_rt.publish_batch = static_cast<uint64_t>(rt_publish_batch_parse(vessik_env_record().gpu.render_thread_publish));

    g_rt.cfg.ctx(g_rt.cfg.user, 0);
    g_rt.running.store(true);
    try {
        g_rt.thread = std::thread(render_thread_main);
    } catch (...) {
        g_rt.running.store(false);
        g_rt.cfg.ctx(g_rt.cfg.user, 1);
        free_ring();
        return 0;
    }
    return 1;
}

void rt_stop() {
    if (!g_rt.running.load()) return;
    g_rt.open = false;
    const bool was_held = g_rt.held.load();
    if (!was_held) rt_drain();
    {
        std::lock_guard<std::mutex> lock(g_rt.mu);
        g_rt.hold_request = false;
        g_rt.quit = true;
        g_rt.work_cv.notify_one();
    }
    g_rt.thread.join();
    g_rt.running.store(false);
    g_rt.held.store(false);
    if (!was_held) g_rt.cfg.ctx(g_rt.cfg.user, 1);
    free_ring();
}

namespace {
void* cmd_begin(int16_t op, int16_t sub, uint32_t payload_bytes, bool wait) {
    if (!g_rt.running.load(std::memory_order_relaxed) || g_rt.open || op == 0) return nullptr;
    // In 64 bits, so a payload near 2^32 is refused instead of wrapping to a small record.
    const uint64_t size = (static_cast<uint64_t>(payload_bytes) + kHeaderBytes + 15) & ~uint64_t{15};
    const uint64_t pos = g_rt.write_pos;
    // The common case: a record of legal size that fits before the ring's end, with room by the
    // cached read position.
    if (size <= g_rt.max_record && (pos & g_rt.mask) + size <= g_rt.ring_bytes && has_room(pos + size)) [[likely]]
        return open_record(pos, size, op, sub, payload_bytes);
    return begin_slow(op, sub, payload_bytes, size, wait);
}
}  // namespace

void* rt_cmd_begin(int16_t op, int16_t sub, uint32_t payload_bytes) { return cmd_begin(op, sub, payload_bytes, true); }

void* rt_cmd_try_begin(int16_t op, int16_t sub, uint32_t payload_bytes) {
    return cmd_begin(op, sub, payload_bytes, false);
}

void rt_cmd_commit() {
    if (!g_rt.open) return;
    g_rt.open = false;
    stat_add(kRecords, 1);
    stat_add(kBytes, g_rt.open_size);
    const uint64_t end = g_rt.open_pos + g_rt.open_size;
    VESSIK_ASSERT(has_room(end) && (g_rt.open_pos & g_rt.mask) + g_rt.open_size <= g_rt.ring_bytes,
                  "a committed record lies within the ring's end and over nothing the render thread has yet to read");
    g_rt.unpublished_bytes += end - g_rt.write_pos;  // includes a filler before the record
    g_rt.unpublished_records += 1;
    g_rt.write_pos = end;
    g_rt.next_seq += 1;
    note_high_water(end);
    if (end + kWriteAhead > g_rt.claimed_to) claim_lines_ahead(end);
    g_rt.wake_bytes += g_rt.open_size;
    g_rt.wake_records += 1;
    if (g_rt.unpublished_records >= g_rt.publish_batch || g_rt.unpublished_bytes > kPublishBytes) publish();
    if (g_rt.wake_bytes > kWakeBytes || g_rt.wake_records > kWakeRecords) {
        g_rt.wake_bytes = 0;
        g_rt.wake_records = 0;
        wake_render_thread_if_sleeping();
    }
}

void rt_kick() {
    if (!g_rt.running.load()) return;
    publish();
    g_rt.wake_bytes = 0;
    g_rt.wake_records = 0;
    wake_render_thread_if_sleeping();
}

void rt_frame_end() {
    if (!g_rt.running.load()) return;
    if (g_rt.held.load()) {
        g_rt.frames_produced.fetch_add(1);
        g_rt.frames_consumed.fetch_add(1);
        return;
    }
    // The mark is written at the write position, where an open record's header sits.
    g_rt.open = false;
    const uint64_t produced = g_rt.frames_produced.fetch_add(1) + 1;
    const uint64_t end = g_rt.write_pos + kHeaderBytes;  // never needs a filler: all is 16-aligned
    make_room(end);
    write_header(g_rt.write_pos, kHeaderBytes, 0, kRenderRingFrameMarkSub, 0, g_rt.next_seq);
    g_rt.next_seq += 1;
    g_rt.write_pos = end;
    note_high_water(end);
    publish();
    g_rt.wake_bytes = 0;
    g_rt.wake_records = 0;
    wake_render_thread_if_sleeping();

    const auto over_limit = [produced] {
        return produced - g_rt.frames_consumed.load() > static_cast<uint64_t>(g_rt.frames_ahead.load(std::memory_order_relaxed));
    };
    if (!over_limit()) return;
    stat_add(kBackpressureWaits, 1);
    const uint64_t t0 = rt_now_ns();
    if (over_limit()) {
        wake_render_thread_if_sleeping();
        producer_wait([&] { return !over_limit(); }, kNever,
                      produced - uint64_t(g_rt.frames_ahead.load(std::memory_order_relaxed)));
    }
    stat_add(kBackpressureNs, rt_now_ns() - t0);
    stat_add(kBackpressureEvents, 1);
}

void rt_drain() {
    if (!g_rt.running.load() || g_rt.held.load()) return;
    publish();
    if (g_rt.read_pos.load() == g_rt.write_pos) return;
    wake_render_thread_if_sleeping();
    producer_wait([] { return g_rt.read_pos.load() == g_rt.write_pos; }, g_rt.write_pos, kNever);
}

void rt_acquire(const char* reason) {
    if (!g_rt.running.load() || g_rt.held.load()) return;
    const uint64_t t0 = rt_now_ns();
    rt_drain();
    {
        std::unique_lock<std::mutex> lock(g_rt.mu);
        g_rt.hold_request = true;
        g_rt.work_cv.notify_one();
        if (!g_rt.parked) {
            g_rt.wait_read_pos.store(kNever, std::memory_order_relaxed);
            g_rt.wait_frames.store(kNever, std::memory_order_relaxed);
            g_rt.producer_cpu.store(-1, std::memory_order_relaxed);  // it waits for the park, not a turn
            g_rt.producer_waiting.store(true);
            g_rt.space_cv.wait(lock, [] { return g_rt.parked; });
            g_rt.producer_waiting.store(false);
        }
    }
    g_rt.cfg.ctx(g_rt.cfg.user, 1);
    g_rt.held.store(true);
    const uint64_t waited = rt_now_ns() - t0;
    stat_add(kAcquires, 1);
    stat_add(kAcquireNs, waited);
    std::lock_guard<std::mutex> lock(g_rt.mu);
    RenderThreadAcquireEvent& e = g_rt.acquire_log[g_rt.acquire_count % kRenderThreadAcquireLogSize];
    e.frames_produced = g_rt.frames_produced.load();
    e.wait_ns = waited;
    std::memset(e.reason, 0, sizeof e.reason);
    std::strncpy(e.reason, reason ? reason : "?", sizeof e.reason - 1);
    g_rt.acquire_count += 1;
}

void rt_release() {
    if (!g_rt.running.load() || !g_rt.held.load()) return;
    g_rt.cfg.ctx(g_rt.cfg.user, 0);
    {
        std::lock_guard<std::mutex> lock(g_rt.mu);
        g_rt.hold_request = false;
        g_rt.work_cv.notify_one();
    }
    stat_add(kReleases, 1);
    g_rt.held.store(false);
}

// ---------------------------------------------------------------------------------------------
// Render-thread side and queries
// ---------------------------------------------------------------------------------------------

void rt_tick_at(uint64_t ns) {
    if (!t_on_render_thread || ns == 0) return;
    if (g_rt.tick_deadline == 0 || ns < g_rt.tick_deadline) g_rt.tick_deadline = ns;
}

int rt_running() { return g_rt.running.load() ? 1 : 0; }

int rt_held() { return g_rt.held.load() ? 1 : 0; }

int rt_on_render_thread() { return t_on_render_thread ? 1 : 0; }

int rt_has_pending_records() { return g_rt.published.load() != g_rt.read_pos.load() ? 1 : 0; }

uint64_t rt_frames_ahead() {
    const uint64_t consumed = g_rt.frames_consumed.load();
    const uint64_t produced = g_rt.frames_produced.load();
    return produced > consumed + 1 ? produced - consumed - 1 : 0;
}

uint64_t rt_render_idle_ns() { return stat_get(kRenderIdleNs); }

uint64_t rt_backpressure_events() { return stat_get(kBackpressureEvents); }

uint64_t rt_now_ns() { return platform_clock_ns(); }

void rt_get_stats(RenderThreadStats* out) {
    if (!out) return;
    *out = {};
    out->records = stat_get(kRecords);
    out->bytes = stat_get(kBytes);
    out->frames_produced = g_rt.frames_produced.load();
    out->frames_consumed = g_rt.frames_consumed.load();
    out->acquires = stat_get(kAcquires);
    out->releases = stat_get(kReleases);
    out->oversize = stat_get(kOversize);
    out->backpressure_waits = stat_get(kBackpressureWaits);
    out->ring_full_waits = stat_get(kRingFullWaits);
    out->backpressure_ns = stat_get(kBackpressureNs);
    out->ring_full_ns = stat_get(kRingFullNs);
    out->acquire_ns = stat_get(kAcquireNs);
    out->render_busy_ns = stat_get(kRenderBusyNs);
    out->render_idle_ns = stat_get(kRenderIdleNs);
    out->ring_high_water = stat_get(kRingHighWater);
    out->max_frames = g_rt.frames_ahead.load(std::memory_order_relaxed);
    out->running = rt_running();
    out->held = rt_held();
}

int rt_acquire_events(RenderThreadAcquireEvent* out, int max) {
    if (!out || max <= 0) return 0;
    std::lock_guard<std::mutex> lock(g_rt.mu);
    const uint64_t n = std::min<uint64_t>({static_cast<uint64_t>(max),
                                           static_cast<uint64_t>(kRenderThreadAcquireLogSize),
                                           g_rt.acquire_count});
    for (uint64_t i = 0; i < n; ++i) {
        out[i] = g_rt.acquire_log[(g_rt.acquire_count - 1 - i) % kRenderThreadAcquireLogSize];
    }
    return static_cast<int>(n);
}
