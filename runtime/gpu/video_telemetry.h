// video_telemetry.h — what the last present looked like and how evenly presents arrive.
//
// Every presenter publishes its composition just before it presents and then reports the result
// (any thread). The main thread reads a consistent copy of the composition and cadence statistics
// over the ring of the last 4,096 intervals between successful presents.
#pragma once

#include <cstdint>

extern "C" {

struct VideoTelemetrySnapshot {
    uint64_t presents;
    uint64_t errors;
    int32_t composition_valid;  // 1 when a consistent copy of the composition was read
    int32_t backend;            // 1 software, 2 OpenGL, 3 Vulkan
    int32_t internal_scale;
    int32_t status_available;
    int32_t source_w, source_h, output_w, output_h, target_w, target_h;
};

struct VideoCadenceStats {
    int32_t valid;
    uint32_t swaps;  // samples used
    uint32_t mean_us, p50_us, p95_us, p99_us, max_us;
    uint32_t hitches;  // intervals longer than one and a half medians
    double span_ms;
    double fps;
};

// Backend code, internal scale, source size, output size in pixels, target rectangle size (only
// the OpenGL presenter has one; others pass 0).
void psx_video_telemetry_compose(int backend, int scale, int source_w, int source_h, int output_w, int output_h,
                                 int target_w, int target_h);
// A present: result 0 failed, non-zero presented; a negative result means the presenter has no
// status to report. Stamped with the steady clock in microseconds, or the given stamp.
void psx_video_telemetry_present(int result);
void psx_video_telemetry_present_at(int result, uint64_t now_us);
// Statistics over the newest intervals (window_ms > 0 keeps those whose sum fits the window);
// reset non-zero makes the next successful present start a new series.
void psx_video_telemetry_cadence(int window_ms, int reset, VideoCadenceStats* out);
// The cadence as a brace-less JSON fragment; returns its length.
int psx_video_telemetry_cadence_json(int window_ms, int reset, char* buffer, int size);
void psx_video_telemetry_snapshot(VideoTelemetrySnapshot* out);

}  // extern "C"
