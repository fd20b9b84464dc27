// host_time.h — the host's monotonic millisecond clock and sleeps with sub-millisecond precision.
//
// Shared by the frame loop, netplay, render pairs and other host code; any thread may call them.
// Built over the platform layer's clock and sleep (runtime/platform/clock.h, sleep.h).
#pragma once

#include <cstdint>

// Monotonic milliseconds since an unspecified origin.
uint64_t psx_host_mono_ms();
// Sleeps about `us` microseconds; 0 returns at once.
void psx_host_sleep_micros(uint32_t us);
// Sleeps `ms` milliseconds, at most 1,000,000; 0 returns at once.
void psx_host_sleep_ms(uint32_t ms);

// Longest sleep `psx_host_sleep_ms` performs.
inline constexpr uint32_t kPsxHostSleepMaxMs = 1000000;
