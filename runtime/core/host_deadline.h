// host_deadline.h — waiting for a deadline on the performance counter: sleep most of the way, spin
// the rest.
//
// Deadlines are ticks of the platform clock (`platform_clock_ticks`, `platform_clock_frequency`
// ticks per second). The frame pacer, netplay and render pairs call these from any thread.
#pragma once

#include <cstdint>

// Waits until the counter reaches `deadline` (pulled in to now + max_ticks when farther); the last
// 200 to 300 µs are spun. Returns the ticks waited, 0 when it did not wait (a zero deadline,
// frequency or max_ticks, or a deadline already reached).
uint64_t psx_host_wait_until(uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

// Microseconds one may sleep before `deadline`: the time left (at most max_ticks and one second)
// less 200 µs when more than 300 µs are left, else 0.
uint32_t psx_host_deadline_sleep_us(uint64_t now, uint64_t deadline, uint64_t frequency,
                                    uint64_t max_ticks);
