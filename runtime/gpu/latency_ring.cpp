// latency_ring.cpp — per-frame latency stamps (see latency_ring.h).
//
// Each stamp and the record's frame field are separate 64-bit atomics. Reopening a record writes
// all ones into the frame field first, so a stamp that arrives for a frame whose record has been
// reused checks the frame field and lands nowhere (or on a record the readers reject).
#include "runtime/gpu/latency_ring.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>

#include "runtime/platform/clock.h"
#include "vessik_assert.h"

namespace {

// Keeps four time stamps for each host frame in a fixed ring and turns them into JSON statistics.
// The frame loop fills the record at index frame % 4096 and only then advances s_head, which is
// both the count of frames opened and the next frame number. Later stamps go through stamp(),
// which turns away a frame outside the last 4096 or one whose record holds another number. The two
// JSON calls read s_head once and walk the frames below it, skipping records that no longer match.
// No lock is taken: the frame field ties a record to its frame.
constexpr uint64_t kFrames = 4096;
constexpr uint64_t kReopening = ~0ull;

// Frames 5 and 4101 share index 5, so the index alone does not identify a record; users compare
// the frame field with the number they want.
struct LatencyRecord {
    std::atomic<uint64_t> stamp[4];
    std::atomic<uint64_t> frame;
};

LatencyRecord s_ring[kFrames];
std::atomic<uint64_t> s_head{0};
// Set per thread, so a render thread replaying an older frame leaves the marks of other threads on
// the current one.
thread_local int64_t s_replay_frame = -1;
char s_backend[16];
int s_present_mode = 1;
double s_samples[kFrames];  // main thread only: summary scratch

uint64_t now_ticks() { return platform_clock_ticks(); }

double ticks_to_us(uint64_t ticks) {
    const uint64_t freq = platform_clock_frequency();
    return freq > 0 ? double(ticks) * 1000000.0 / double(freq) : double(ticks) * 1000000.0;
}

// Returns 1 only if the record belonged to the frame both before and after the write. Kind 0 is
// refused because the input stamp is written by the frame loop's own calls.
int stamp(uint64_t frame, unsigned kind) {
    if (kind < 1 || kind > 3) return 0;
    const uint64_t head = s_head.load(std::memory_order_acquire);
    // The first test also keeps out frame 0 before it is opened, when the zeroed frame field would
    // match it. With head 5000 the oldest frame accepted is 904.
    if (frame >= head || head - frame > kFrames) return 0;
    LatencyRecord& r = s_ring[frame % kFrames];
    if (r.frame.load(std::memory_order_acquire) != frame) return 0;
    r.stamp[kind].exchange(now_ticks(), std::memory_order_acq_rel);
    return r.frame.load(std::memory_order_acquire) == frame ? 1 : 0;
}

bool record_valid(uint64_t f) { return s_ring[f % kFrames].frame.load(std::memory_order_acquire) == f; }
uint64_t stamp_of(uint64_t f, unsigned k) { return s_ring[f % kFrames].stamp[k].load(std::memory_order_acquire); }

// Samples of one statistic over the window: stamp b - stamp a, or (a == b == 0) the frame period.
int collect(uint64_t head, uint64_t window, unsigned a, unsigned b, bool period) {
    int n = 0;
    // Taking the smaller of window and head stops the start from wrapping below zero: head 100
    // with a window of 240 starts at frame 0. The bound on n keeps the samples inside s_samples
    // when the window is larger than the ring.
    for (uint64_t f = head - std::min(window, head); f < head && n < int(kFrames); ++f) {
        if (!record_valid(f)) continue;
        if (period) {
            // A period needs the input stamps of two neighbouring frames, so a frame whose
            // predecessor is gone gives no sample.
            if (f == 0 || !record_valid(f - 1)) continue;
            const uint64_t prev = stamp_of(f - 1, 0), cur = stamp_of(f, 0);
            if (prev == 0 || prev > cur) continue;
            s_samples[n++] = ticks_to_us(cur - prev);
        } else {
            const uint64_t sa = stamp_of(f, a), sb = stamp_of(f, b);
            // The subtraction is unsigned, so a pair in reverse order is dropped before it could
            // wrap to a huge duration.
            if (sa == 0 || sb == 0 || sb < sa) continue;
            s_samples[n++] = ticks_to_us(sb - sa);
        }
    }
    return n;
}

// Works on the n samples the last collect() left in s_samples and sorts them in place, so it must
// run before the next collect(). With no samples it prints zeros and "n":0.
int stats_json(char* out, size_t room, const char* name, int n) {
    double mean = 0, lo = 0, hi = 0, p50 = 0, p95 = 0;
    if (n > 0) {
        std::sort(s_samples, s_samples + n);
        double sum = 0;
        for (int i = 0; i < n; ++i) sum += s_samples[i];
        mean = sum / n;
        lo = s_samples[0];
        hi = s_samples[n - 1];
        // The percentiles are plain indexes into the sorted samples: with n = 240, p50 is element
        // 120 and p95 element 228. Both factors are below 1, so the index stays under n.
        p50 = s_samples[int(0.5 * n)];
        p95 = s_samples[int(0.95 * n)];
    }
    return std::snprintf(out, room,
                         "\"%s\":{\"mean_us\":%.1f,\"min_us\":%.1f,\"max_us\":%.1f,\"p50_us\":%.1f,\"p95_us\":%.1f,"
                         "\"n\":%d}",
                         name, mean, lo, hi, p50, p95, n);
}

// Room left after `used` bytes of a buffer of `size` (0 once it is full).
size_t room(int size, int used) { return used < size ? size_t(size - used) : 0; }

}  // namespace

extern "C" {

void latency_ring_frame_begin(void) {
    const uint64_t head = s_head.load(std::memory_order_relaxed);
    LatencyRecord& r = s_ring[head % kFrames];
    // The order matters: the old number goes first, then the stamps are cleared, and the new
    // number appears only over zeroed stamps.
    r.frame.exchange(kReopening, std::memory_order_acq_rel);
    for (auto& s : r.stamp) s.exchange(0, std::memory_order_acq_rel);
    r.frame.exchange(head, std::memory_order_acq_rel);
    r.stamp[LATENCY_INPUT].exchange(now_ticks(), std::memory_order_acq_rel);
    // Advancing the head last publishes the record: a thread that sees the new head finds the
    // frame number and input stamp already in place.
    const uint64_t opened = s_head.fetch_add(1, std::memory_order_acq_rel);
    VESSIK_ASSERT(opened == head, "only the frame loop opens latency records, one at a time");
}

uint64_t latency_ring_mark(unsigned kind) {
    const uint64_t frame = s_replay_frame >= 0 ? uint64_t(s_replay_frame) : latency_ring_current_frame();
    stamp(frame, kind);
    return s_ring[frame % kFrames].frame.load(std::memory_order_acquire);
}

int latency_ring_mark_frame(uint64_t frame, unsigned kind) { return stamp(frame, kind); }

void latency_ring_restamp_input(void) {
    const uint64_t head = s_head.load(std::memory_order_acquire);
    if (head == 0) return;
    s_ring[(head - 1) % kFrames].stamp[LATENCY_INPUT].exchange(now_ticks(), std::memory_order_acq_rel);
}

uint64_t latency_ring_current_frame(void) { return s_head.load(std::memory_order_acquire) - 1; }
void latency_ring_replay_frame(int64_t frame) { s_replay_frame = frame < 0 ? -1 : frame; }

void latency_ring_set_backend(const char* name) {
    // A null name keeps the previous one, and a longer name is cut to 15 characters.
    if (!name) return;
    std::snprintf(s_backend, sizeof s_backend, "%s", name);
}

void latency_ring_set_present_mode(int mode) { s_present_mode = mode; }

int latency_ring_summary_json(char* buffer, int size, int window) {
    if (!buffer || size <= 0) return 0;
    const uint64_t w = window <= 0 ? 240 : uint64_t(window);
    const uint64_t head = s_head.load(std::memory_order_acquire);
    // snprintf returns the length it wanted, so used can pass size. The later calls then clamp the
    // pointer and get a room of 0, which writes nothing: at size 100 and used 130 the function
    // returns 99, the length of the cut text.
    int used = std::snprintf(buffer, size_t(size), "{\"backend\":\"%s\",\"present_mode\":%d,\"frames\":%llu,", s_backend,
                             s_present_mode, (unsigned long long)head);
    struct Stat {
        const char* name;
        unsigned a, b;
        bool period;
    };
    static const Stat stats[] = {{"frame_period", 0, 0, true},
                                 {"input_to_swap", LATENCY_INPUT, LATENCY_SWAP_BEGIN, false},
                                 {"swap_block", LATENCY_SWAP_BEGIN, LATENCY_SWAP_END, false},
                                 {"input_to_paced", LATENCY_INPUT, LATENCY_PACED, false}};
    for (size_t i = 0; i < 4; ++i) {
        if (i) used += std::snprintf(buffer + std::min(used, size), room(size, used), ",");
        const int n = collect(head, w, stats[i].a, stats[i].b, stats[i].period);
        used += stats_json(buffer + std::min(used, size), room(size, used), stats[i].name, n);
    }
    used += std::snprintf(buffer + std::min(used, size), room(size, used), "}");
    return std::min(used, size - 1);
}

int latency_ring_dump_json(char* buffer, int size, int count) {
    if (!buffer || size <= 0) return 0;
    const uint64_t c = count <= 0 ? 120 : uint64_t(count);
    const uint64_t head = s_head.load(std::memory_order_acquire);
    int used = std::snprintf(buffer, size_t(size), "[");
    bool first = true;
    uint64_t base = 0;
    for (uint64_t f = head - std::min(c, head); f < head; ++f) {
        // Stopping while 128 bytes remain ends a long list after a whole record and leaves space
        // for the closing bracket. The fixed text of a record takes 51 of them.
        if (size - used < 128) break;
        if (!record_valid(f)) continue;
        uint64_t st[4];
        for (unsigned k = 0; k < 4; ++k) st[k] = stamp_of(f, k);
        if (first) base = st[0];
        double rel[4];
        // Stamps earlier than the base are subtracted the other way round and negated, since the
        // unsigned difference would wrap.
        for (unsigned k = 0; k < 4; ++k)
            rel[k] = st[k] ? (st[k] >= base ? ticks_to_us(st[k] - base) : -ticks_to_us(base - st[k])) : -1.0;
        used += std::snprintf(buffer + used, room(size, used),
                              "%s{\"f\":%llu,\"input\":%.1f,\"paced\":%.1f,\"swap_begin\":%.1f,\"swap_end\":%.1f}",
                              first ? "" : ",", (unsigned long long)f, rel[0], rel[1], rel[2], rel[3]);
        first = false;
    }
    used += std::snprintf(buffer + std::min(used, size), room(size, used), "]");
    return std::min(used, size - 1);
}

}  // extern "C"
