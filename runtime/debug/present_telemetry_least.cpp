// present_telemetry_least.cpp — LEAST FORM (see present_telemetry.h): presents are counted only.
#include "runtime/debug/present_telemetry.h"

namespace {
// Counts reported presents and accepts the other reports without effect; the cadence query writes
// zeros instead of deriving anything from the count.
uint64_t s_presents;
}

extern "C" {
void latency_ring_mark(int) {}
void latency_ring_frame_begin(void) {}
void latency_ring_restamp_input(void) {}
void latency_ring_set_present_mode(int) {}
void psx_video_telemetry_compose(int, int, int, int, int, int, int, int) {}
// The result is ignored, so the total counts reports, not successes.
void psx_video_telemetry_present(int) { ++s_presents; }
uint64_t psx_video_telemetry_presents(void) { return s_presents; }
void psx_video_telemetry_cadence(uint32_t, double* present_fps, uint32_t* hitches, uint32_t* max_gap_us) {
    if (present_fps) *present_fps = 0;
    if (hitches) *hitches = 0;
    if (max_gap_us) *max_gap_us = 0;
}
}
