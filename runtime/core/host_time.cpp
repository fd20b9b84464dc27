// host_time.cpp — monotonic milliseconds and sleeps over the platform clock.
//
// The platform sleep already has sub-millisecond precision (a high-resolution timer of the calling
// thread), so no per-thread timer is kept here.
#include "runtime/core/host_time.h"

#include "runtime/platform/clock.h"
#include "runtime/platform/sleep.h"

uint64_t psx_host_mono_ms() { return platform_clock_ms(); }

void psx_host_sleep_micros(uint32_t us) {
    if (us == 0) return;
    platform_sleep_ns(uint64_t(us) * 1000u);
}

void psx_host_sleep_ms(uint32_t ms) {
    if (ms == 0) return;
    if (ms > kPsxHostSleepMaxMs) ms = kPsxHostSleepMaxMs;
    platform_sleep_ns(uint64_t(ms) * 1000000u);
}
