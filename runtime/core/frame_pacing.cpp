// frame_pacing.cpp — fixed-period frame pacing over the deadline wait.
#include "runtime/core/frame_pacing.h"

#include <algorithm>
#include <cmath>

#include "runtime/core/host_deadline.h"
#include "runtime/platform/clock.h"

namespace {
constexpr uint64_t kResyncPeriods = 12;  // further behind than this, the cadence starts over
constexpr double kMaxFrameMs = 3600.0 * 1000.0;  // keeps the period in range of the counter
}  // namespace

uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks) {
    if (now >= deadline || frequency == 0) return 0;
    const uint64_t ticks = std::min(max_ticks, deadline - now);
    // Whole seconds and the remainder are converted apart so that a long wait does not overflow
    // the multiplication. At 10,000,000 ticks per second, 166,667 ticks give 16 ms, and the
    // function returns 15.
    const uint64_t ms = ticks / frequency * 1000u + ticks % frequency * 1000u / frequency;
    if (ms <= 1) return 0;
    return ms - 1 > 0xFFFFFFFFull ? 0xFFFFFFFFu : uint32_t(ms - 1);
}

uint64_t frame_pacer_advance(FramePacer* pacer, uint64_t now, uint64_t period) {
    if (!pacer || period == 0) return 0;
    // The test for an early call comes first because the unsigned subtraction would wrap.
    if (pacer->deadline && (now < pacer->deadline || now - pacer->deadline < kResyncPeriods * period)) {
        const uint64_t old = pacer->deadline;
        pacer->deadline += period;  // the cadence continues from the previous deadline
        // With period 100 and deadline 1000, a call at 950 waits for 1000; one at 1150 does not
        // wait. Both leave the deadline at 1100, so a late frame is made up by shorter waits.
        return now < old ? old : 0;
    }
    pacer->deadline = now + period;
    return 0;
}

void frame_pacer_wait(FramePacer* pacer, double frame_ms) {
    // Written as a negation so that NaN is turned away too.
    if (!pacer || !(frame_ms > 0.0) || !std::isfinite(frame_ms)) return;
    const uint64_t frequency = platform_clock_frequency();
    const double ticks = std::min(frame_ms, kMaxFrameMs) / 1000.0 * double(frequency);
    const uint64_t period = uint64_t(ticks);
    const uint64_t wait_for = frame_pacer_advance(pacer, platform_clock_ticks(), period);
    if (wait_for) psx_host_wait_until(wait_for, frequency, period);
}

int psx_build_idle_wait_configure() { return -1; }
