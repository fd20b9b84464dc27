// video_status.h — what the host reports about its video and audio output, and the few display
// switches the debug server and the in-game menu turn while the game runs: the resolution request
// and window sizes, a one-line telemetry record of the configuration, presentation timing and
// dynamic resolution as JSON members (without braces), forcing a dynamic-resolution level, the next
// presented frame to a file, scanlines, native-wide presentation, the display aspect, the window
// size, and the audio output's fill and correction. Main thread.
#pragma once

#include <cstdint>

extern "C" {

// The configuration in five numbers: backend (2 OpenGL active, 3 Vulkan active, 1 software with a
// window, 0 headless), the internal-resolution request, the display aspect, and 1 when the picture
// is stretched wide (widescreen engaged and the aspect is not 4:3).
struct VideoConfigTelemetry {
    int32_t backend;
    int32_t internal_resolution;
    int32_t aspect_num, aspect_den;
    int32_t widescreen_distortion;
};

// Each out-pointer may be null. The request: the environment's, else a mod's, else the session's
// (-2 "auto" reported as -1); window and drawable sizes are 0 without a window.
void psx_video_resolution_info(int* preset, int* reference_lines, int* requested_scale, int* hidpi_window,
                               int* window_w, int* window_h, int* drawable_w, int* drawable_h);
void psx_video_config_telemetry(VideoConfigTelemetry* out);
// Asks the presenter to write the next presented frame to path: 0 for a null or empty path, one of
// 512 characters or more, a run without a window or the Vulkan renderer; else 1.
int psx_video_telemetry_capture(const char* path);

// Scanlines on or off; the strength (0..1) is kept only when it lies in range.
void psx_video_set_scanlines(int on, float strength);
int psx_video_get_scanlines(float* strength);
void psx_ws_set_native_wide(int on);
int psx_ws_get_native_wide(void);
// A fixed display aspect (4:3 or wider, terms 1..99) or, with adaptive, the widest aspect the
// picture may follow the window to (0:0 for no limit); 1 accepted, 0 refused.
int psx_debug_display_aspect(int num, int den, int adaptive);
// Resizes the game window; 0 without a window or unless both sides lie in 64..16,384.
int psx_debug_window_size(int w, int h);

// JSON members of presentation timing (the pacing, vsync, fast-forward and SPU output-shadow state,
// the OpenGL swap timing, and "saved": whether the last video change reached settings.toml) and of
// dynamic resolution. Both return the formatted length, as snprintf.
int psx_display_timing_json(char* buf, int size);
int psx_dynres_status_json(char* buf, int size);
// Dynamic resolution on, its level, floor and the scale allocated (each may be null).
void psx_dynres_summary(int* on, int* level, int* floor, int* allocated_scale);
// Forces a level (0 releases the force): the level the controller settled on, -1 while dynamic
// resolution is off.
int psx_dynres_force(int scale);

// The audio output: fill and target in milliseconds, underruns, overflow drops, the rate
// correction, legacy-push mode and the host rate (each may be null); 1 while output is active.
int psx_audio_out_stats(double* fill_ms, double* target_ms, uint64_t* underruns, uint64_t* overflow_drops,
                        double* correction, int* legacy, int* host_rate);

}  // extern "C"
