// frame_pacing.h — the frame pacer that keeps a fixed frame period, and the sleep budget before a
// deadline.
//
// The frame loop owns a `FramePacer` and calls `frame_pacer_wait` once per presented frame. Ticks are
// those of the platform clock. Any thread; one pacer per caller.
#pragma once

#include <cstdint>

struct FramePacer {
    uint64_t deadline = 0;  // tick of the next frame deadline; 0 = not started
};

// Milliseconds one may sleep before `deadline`: the time left (at most max_ticks) in whole
// milliseconds, less one, when that is above 1; else 0.
uint32_t frame_pacing_sleep_ms(uint64_t now, uint64_t deadline, uint64_t frequency, uint64_t max_ticks);

// Moves the pacer on by one frame of `period` ticks at time `now` and returns the tick to wait for
// (0 = do not wait). A pacer more than twelve periods late, or not started, restarts its cadence.
uint64_t frame_pacer_advance(FramePacer* pacer, uint64_t now, uint64_t period);

// Waits for the end of the current frame period of `frame_ms` milliseconds.
void frame_pacer_wait(FramePacer* pacer, double frame_ms);

// The idle-wait family this build selects: always -1 (none).
int psx_build_idle_wait_configure();
