// clock.h — the host's monotonic clock.
//
// Offers a monotonic tick counter with its frequency, and the same time in nanoseconds and
// milliseconds. The clock never goes backwards, is unaffected by wall-clock changes, and starts at an
// unspecified origin, so only differences mean anything. Called by the host clocks and pacer of the
// execution core, the frame loop, netplay and diagnostics, from any thread.
#pragma once

#include <cstdint>

// Ticks of the monotonic clock; `platform_clock_frequency` of them make one second.
uint64_t platform_clock_ticks();
// Ticks per second of `platform_clock_ticks` (nonzero, constant for the life of the process).
uint64_t platform_clock_frequency();
// Monotonic time in nanoseconds and in milliseconds.
uint64_t platform_clock_ns();
uint64_t platform_clock_ms();
// CPU time the calling thread has used, in nanoseconds (time it spent waiting does not count).
uint64_t platform_thread_cpu_ns();
