// sleep.h — high-resolution sleeps of the calling thread.
//
// Sleeps are measured on the monotonic clock of clock.h and resume after signals, so a sleep never
// ends early; how late it ends depends on the host's timer slack (typically 50 µs or less here).
// Callers that need a deadline to the microsecond sleep most of the way and spin the rest (the host
// clocks of the execution core do). Any thread may sleep.
#pragma once

#include <cstdint>

// Sleeps for at least `ns` nanoseconds; 0 returns at once.
void platform_sleep_ns(uint64_t ns);
// Sleeps until `platform_clock_ns()` reaches `deadline_ns`; a deadline already passed returns at once.
void platform_sleep_until_ns(uint64_t deadline_ns);
