// present_telemetry.h — what presenters report for the debug server: latency milestones of a
// frame, the present mode, the composition of each present and its result.
//
// LEAST FORM (present_telemetry_least.cpp): the latency ring and the telemetry records come with
// the debug server's diagnostics; the calls are accepted and counted.
#pragma once

#include <cstdint>

extern "C" {

void latency_ring_mark(int milestone);
// Opens the ring's record of a host frame; input sampled again right before the present re-stamps it.
void latency_ring_frame_begin(void);
void latency_ring_restamp_input(void);
void latency_ring_set_present_mode(int swap_interval);
void psx_video_telemetry_compose(int path, int scale, int a, int b, int out_w, int out_h, int c, int d);
void psx_video_telemetry_present(int result);
// The presenter's cadence over the last `window_ms`: present rate, hitches and the longest gap in
// microseconds.
void psx_video_telemetry_cadence(uint32_t window_ms, double* present_fps, uint32_t* hitches, uint32_t* max_gap_us);
// Presents reported so far (tests).
uint64_t psx_video_telemetry_presents(void);

}  // extern "C"
