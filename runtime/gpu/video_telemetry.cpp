// video_telemetry.cpp — present composition and cadence recorder (see video_telemetry.h).
//
// Presenters may run on the render or present thread while the main thread reads: the composition
// and the interval ring are each guarded by a sequence counter (odd while a writer is inside) and
// read with three attempts; the counters are atomics.
#include "runtime/gpu/video_telemetry.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "runtime/platform/clock.h"

namespace {

// Ring capacity: once it is full, each new interval replaces the oldest, so statistics cover at
// most the last 4096 intervals.
constexpr uint32_t kIntervals = 4096;
constexpr int kAttempts = 3;

std::atomic<uint64_t> s_presents{0}, s_errors{0};
std::atomic<int32_t> s_status_available{0};
std::atomic<uint32_t> s_generation{0};
// Written and read in the argument order of psx_video_telemetry_compose; the snapshot unpacks it
// by index, so both must change together.
std::atomic<int32_t> s_composition[8];

std::atomic<uint32_t> s_cadence_version{0};
std::atomic<uint32_t> s_intervals[kIntervals];
// Counts intervals since the last reset and is not capped at the ring size; modulo kIntervals it
// gives the next slot to write.
std::atomic<uint64_t> s_cadence_count{0};
std::atomic<uint64_t> s_last_present_us{0};
// Kept apart from the timestamp, so that a present at time 0 still counts as a previous one.
std::atomic<bool> s_have_last_present{false};
// Set by readers and consumed by the next counted present, so that only presenters write the ring
// and its count.
std::atomic<bool> s_cadence_reset{false};

}  // namespace

extern "C" {

void psx_video_telemetry_compose(int backend, int scale, int source_w, int source_h, int output_w, int output_h,
                                 int target_w, int target_h) {
    const int32_t v[8] = {backend, scale, source_w, source_h, output_w, output_h, target_w, target_h};
    s_generation.fetch_add(1, std::memory_order_acq_rel);  // odd: writing
    for (int i = 0; i < 8; ++i) s_composition[i].store(v[i], std::memory_order_relaxed);
    s_generation.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_present_at(int result, uint64_t now_us) {
    // A negative result still counts as a present, but marks the status as unavailable; only 0 is
    // an error.
    s_status_available.store(result >= 0 ? 1 : 0, std::memory_order_relaxed);
    if (result == 0) {
        s_errors.fetch_add(1, std::memory_order_relaxed);
        // A failed present leaves the last timestamp and a pending reset untouched, so the next
        // interval spans the failure.
        return;
    }
    s_presents.fetch_add(1, std::memory_order_relaxed);
    s_cadence_version.fetch_add(1, std::memory_order_acq_rel);
    // The interval ending at this present began before the reset, so it is not recorded; this
    // present only becomes the new starting point.
    if (s_cadence_reset.exchange(false, std::memory_order_acq_rel)) {
        s_cadence_count.store(0, std::memory_order_relaxed);
    } else if (s_have_last_present.load(std::memory_order_relaxed)) {
        const uint64_t last = s_last_present_us.load(std::memory_order_relaxed);
        // A clock that stands still or steps back yields no interval, which also keeps the
        // unsigned subtraction from wrapping. Longer gaps than 32 bits of microseconds are
        // clamped.
        if (last < now_us) {
            const uint64_t count = s_cadence_count.load(std::memory_order_relaxed);
            s_intervals[count % kIntervals].store(uint32_t(std::min<uint64_t>(now_us - last, 0xFFFFFFFFu)),
                                                  std::memory_order_relaxed);
            s_cadence_count.store(count + 1, std::memory_order_relaxed);
        }
    }
    s_last_present_us.store(now_us, std::memory_order_relaxed);
    s_have_last_present.store(true, std::memory_order_relaxed);
    s_cadence_version.fetch_add(1, std::memory_order_release);
}

void psx_video_telemetry_present(int result) { psx_video_telemetry_present_at(result, platform_clock_ns() / 1000); }

void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out) {
    if (!out) return;
    *out = VideoCadenceStats{};
    uint32_t samples[kIntervals];
    uint32_t n = 0;
    uint64_t sum = 0;
    bool copied = false;
    const uint64_t window_us = window_ms > 0 ? uint64_t(window_ms) * 1000 : 0;
    for (int attempt = 0; attempt < kAttempts && !copied; ++attempt) {
        n = 0;
        sum = 0;
        const uint32_t version = s_cadence_version.load(std::memory_order_acquire);
        // A writer is inside; this uses up an attempt without waiting.
        if (version & 1) continue;
        // While a reset is pending the old intervals are hidden, so the result is valid but has no
        // samples.
        if (!s_cadence_reset.load(std::memory_order_acquire)) {
            const uint64_t count = s_cadence_count.load(std::memory_order_relaxed);
            const uint64_t take = std::min<uint64_t>(count, kIntervals);
            for (uint64_t k = 0; k < take; ++k) {
                const uint32_t v = s_intervals[(count - 1 - k) % kIntervals].load(std::memory_order_relaxed);
                // Walks from newest to oldest and stops at the first interval that would overrun
                // the window; a window of 0 or less has no limit. At 16667 us each, a 50 ms window
                // takes two, since three make 50001 us.
                if (window_us && sum + v > window_us) break;
                samples[n++] = v;
                sum += v;
            }
        }
        // Keeps the relaxed loads above from moving past the second version check, which would let
        // a torn copy pass.
        std::atomic_thread_fence(std::memory_order_acquire);
        copied = s_cadence_version.load(std::memory_order_relaxed) == version;
    }
    // Requested even when the copy failed, so a reset is not lost to a busy writer.
    if (reset) s_cadence_reset.store(true, std::memory_order_release);
    if (!copied) return;
    out->valid = 1;
    if (n == 0) return;
    std::sort(samples, samples + n);
    out->swaps = n;
    out->mean_us = uint32_t(sum / n);
    // Percentiles are picked by index, without interpolation. With 100 samples they are entries
    // 50, 94 and 98, counted from 0.
    out->p50_us = samples[n / 2];
    out->p95_us = samples[(n - 1) * 95 / 100];
    out->p99_us = samples[(n - 1) * 99 / 100];
    out->max_us = samples[n - 1];
    // A hitch is longer than one and a half times the median, tested in integers: with a median of
    // 16667 us, 25001 counts and 25000 does not.
    for (uint32_t i = 0; i < n; ++i)
        if (2ull * samples[i] > 3ull * out->p50_us) ++out->hitches;
    out->span_ms = double(sum) / 1000.0;
    out->fps = sum > 0 ? double(n) * 1000000.0 / double(sum) : 0.0;
}

// Writes bare members without enclosing braces, for the caller to place in an object. The return
// value is snprintf's, so a length of size or more means the text was cut. The reset applies even
// when there is no buffer.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size) {
    VideoCadenceStats c;
    psx_video_telemetry_cadence(window_ms, reset, &c);
    if (!buffer || size <= 0) return 0;
    return std::snprintf(buffer, size_t(size),
                         "\"valid\":%s,\"measurement\":\"host_api_completion\",\"swaps\":%u,\"span_ms\":%.1f,"
                         "\"fps\":%.2f,\"mean_us\":%u,\"p50_us\":%u,\"p95_us\":%u,\"p99_us\":%u,\"max_us\":%u,"
                         "\"hitches\":%u",
                         c.valid ? "true" : "false", c.swaps, c.span_ms, c.fps, c.mean_us, c.p50_us, c.p95_us,
                         c.p99_us, c.max_us, c.hitches);
}

void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out) {
    if (!out) return;
    *out = VideoTelemetrySnapshot{};
    // The counters are loaded one by one, outside the sequence check, so they need not belong to
    // the same present as the composition.
    out->presents = s_presents.load(std::memory_order_relaxed);
    out->errors = s_errors.load(std::memory_order_relaxed);
    out->status_available = s_status_available.load(std::memory_order_relaxed);
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        const uint32_t gen = s_generation.load(std::memory_order_acquire);
        // Generation 0 means nothing has been composed yet, and an odd one that a write is under
        // way.
        if (gen == 0 || (gen & 1)) continue;
        int32_t v[8];
        for (int i = 0; i < 8; ++i) v[i] = s_composition[i].load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_acquire);
        if (s_generation.load(std::memory_order_relaxed) != gen) continue;
        out->composition_valid = 1;
        out->backend = v[0];
        out->internal_scale = v[1];
        out->source_w = v[2];
        out->source_h = v[3];
        out->output_w = v[4];
        out->output_h = v[5];
        out->target_w = v[6];
        out->target_h = v[7];
        break;
    }
}

}  // extern "C"
