// host_span_ring.cpp — host clock, spans and frame stamps (see host_span_ring.h).
#include "runtime/core/host_span_ring.h"

#include <atomic>

#include "runtime/platform/clock.h"
#include "runtime/platform/fault.h"
#include "runtime/platform/thread.h"

namespace {

std::atomic<uint64_t> s_origin_ns{0};

// A slot is written by whoever takes its lock; a writer older than the slot's committed record
// leaves it alone, and readers accept the slot only when it holds the sequence they ask for.
struct SpanSlot {
    std::atomic<uint32_t> lock;
    std::atomic<uint64_t> committed;  // sequence + 1
    HostSpanRecord rec;
};

struct StampSlot {
    std::atomic<uint32_t> lock;
    std::atomic<uint64_t> committed;
    HostFrameStamp rec;
};

SpanSlot s_spans[kHostSpanCapacity];
std::atomic<uint64_t> s_span_total{0};
StampSlot s_stamps[kHostFrameStampCapacity];
std::atomic<uint64_t> s_stamp_total{0};
std::atomic<uint64_t> s_frame_thread{0};
std::atomic<uint32_t> s_frame_tag{0};

template <class Slot>
bool try_lock(Slot& s) {
    uint32_t expected = 0;
    return s.lock.compare_exchange_strong(expected, 1, std::memory_order_acquire);
}

template <class Slot>
void unlock(Slot& s) {
    s.lock.store(0, std::memory_order_release);
}

}  // namespace

extern "C" {

size_t (*g_host_launch_timings_json)(int count, char* buf, size_t size, uint64_t* total, uint64_t* overwritten);

uint64_t host_clock_us(void) {
    const uint64_t now = platform_clock_ns();
    uint64_t origin = s_origin_ns.load(std::memory_order_relaxed);
    if (origin == 0) {
        uint64_t expected = 0;
        const uint64_t mine = now ? now : 1;  // the origin is never 0
        origin = s_origin_ns.compare_exchange_strong(expected, mine) ? mine : expected;
    }
    return now < origin ? 0 : (now - origin) / 1000;
}

uint64_t host_span_begin(void) { return host_clock_us(); }

int host_span_record(int kind, uint64_t start, uint64_t duration_us, uint32_t argument) {
    if (duration_us < kHostSpanMinUs) return 0;
    const uint64_t seq = s_span_total.fetch_add(1, std::memory_order_relaxed);
    SpanSlot& s = s_spans[seq % kHostSpanCapacity];
    if (!try_lock(s)) return 0;
    bool wrote = false;
    if (seq + 1 >= s.committed.load(std::memory_order_relaxed)) {
        s.rec.start_us = start;
        s.rec.duration_us = duration_us > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(duration_us);
        s.rec.frame = s_frame_tag.load(std::memory_order_relaxed);
        s.rec.argument = argument;
        s.rec.kind = uint16_t(kind);
        s.rec.on_main = platform_thread_id() == s_frame_thread.load(std::memory_order_relaxed) ? 1 : 0;
        s.committed.store(seq + 1, std::memory_order_release);
        wrote = true;
    }
    unlock(s);
    return wrote ? 1 : 0;
}

int host_span_end(int kind, uint64_t start, uint32_t argument) {
    const uint64_t now = host_clock_us();
    if (now < start) return 0;
    return host_span_record(kind, start, now - start, argument);
}

uint64_t host_span_total(void) { return s_span_total.load(std::memory_order_relaxed); }

int host_span_get(uint64_t seq, HostSpanRecord* out) {
    SpanSlot& s = s_spans[seq % kHostSpanCapacity];
    if (!out || !try_lock(s)) return 0;
    const bool ok = s.committed.load(std::memory_order_acquire) == seq + 1;
    if (ok) *out = s.rec;
    unlock(s);
    return ok ? 1 : 0;
}

const char* host_span_kind_name(uint32_t kind) {
    static const char* const names[] = {"none", "autocapture_tick", "provider_poll", "publish_commit", "loader_rescan",
                                        "dll_register", "lazy_load", "capture_on_dma", "capture_before_dma",
                                        "ac_request", "ac_done_join", "ac_prepare_image", "ac_child",
                                        "overlay_dispatch", "mod_work", "frame_present", "disc_read"};
    return kind < sizeof names / sizeof names[0] ? names[kind] : "?";
}

uint64_t host_frame_stamp(uint32_t frame, uint32_t a, uint32_t b) {
    s_frame_thread.store(platform_thread_id(), std::memory_order_relaxed);
    s_frame_tag.store(frame, std::memory_order_relaxed);
    const uint64_t seq = s_stamp_total.fetch_add(1, std::memory_order_relaxed);
    StampSlot& s = s_stamps[seq % kHostFrameStampCapacity];
    if (!try_lock(s)) return 0;
    if (seq + 1 >= s.committed.load(std::memory_order_relaxed)) {
        uint64_t faults = 0, read = 0;
        platform_process_page_faults(&faults);
        platform_process_read_bytes(&read);
        s.rec = HostFrameStamp{host_clock_us(), frame, a, b, uint32_t(faults), uint32_t(read / 1024)};
        s.committed.store(seq + 1, std::memory_order_release);
    }
    unlock(s);
    return seq + 1;
}

uint64_t host_frame_stamp_total(void) { return s_stamp_total.load(std::memory_order_relaxed); }

int host_frame_stamp_get(uint64_t seq, HostFrameStamp* out) {
    StampSlot& s = s_stamps[seq % kHostFrameStampCapacity];
    if (!out || !try_lock(s)) return 0;
    const bool ok = s.committed.load(std::memory_order_acquire) == seq + 1;
    if (ok) *out = s.rec;
    unlock(s);
    return ok ? 1 : 0;
}

}  // extern "C"
