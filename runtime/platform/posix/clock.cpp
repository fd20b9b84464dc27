// POSIX clock and sleeps: CLOCK_MONOTONIC in nanoseconds, clock_nanosleep on absolute deadlines.
#include "runtime/platform/clock.h"
#include "runtime/platform/sleep.h"

#include <cerrno>
#include <ctime>

namespace {

constexpr uint64_t kNsPerSecond = 1000000000ull;

timespec to_timespec(uint64_t ns) {
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / kNsPerSecond);
    ts.tv_nsec = static_cast<long>(ns % kNsPerSecond);
    return ts;
}

}  // namespace

uint64_t platform_clock_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_thread_cpu_ns() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * kNsPerSecond + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t platform_clock_ticks() { return platform_clock_ns(); }

uint64_t platform_clock_frequency() { return kNsPerSecond; }

uint64_t platform_clock_ms() { return platform_clock_ns() / 1000000ull; }

void platform_sleep_until_ns(uint64_t deadline_ns) {
    // An absolute deadline makes a sleep interrupted by a signal resume without drifting.
    const timespec ts = to_timespec(deadline_ns);
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
    }
}

void platform_sleep_ns(uint64_t ns) {
    if (ns == 0) return;
    const uint64_t now = platform_clock_ns();
    // Saturate instead of wrapping: an absurd request sleeps "forever", never zero.
    platform_sleep_until_ns(ns > UINT64_MAX - now ? UINT64_MAX : now + ns);
}
