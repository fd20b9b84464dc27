// host_deadline.cpp — deadline waits over the platform clock.
#include "runtime/core/host_deadline.h"

#include <algorithm>

#include "runtime/core/host_time.h"
#include "runtime/platform/clock.h"

namespace {
constexpr uint64_t kSpinUs = 300;    // below this much time left, spin
constexpr uint64_t kMarginUs = 200;  // wake this early to spin the rest
}  // namespace

uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency,
                                    uint64_t max_ticks) {
    if (now >= deadline || frequency == 0 || max_ticks == 0) return 0;
    const uint64_t ticks = std::min({deadline - now, max_ticks, frequency});
    const uint64_t us = ticks * 1000000u / frequency;  // ticks <= frequency: no overflow
    return us > kSpinUs ? uint32_t(us - kMarginUs) : 0;
}

uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_ticks) {
    if (frequency == 0 || max_ticks == 0 || deadline == 0) return 0;
    const uint64_t start = platform_clock_ticks();
    if (start >= deadline) return 0;
    if (deadline - start > max_ticks) deadline = start + max_ticks;
    uint64_t now = start;
    while (now < deadline) {
        const uint32_t us = psx_host_deadline_sleep_us(now, deadline, frequency, max_ticks);
        if (us) psx_host_sleep_micros(us);
        now = platform_clock_ticks();
    }
    return now - start;
}
