// audio_output.h — the console's sound to the host's default playback device.
//
// Two modes, chosen once per process: bridge-pull (default), where SDL's audio thread pulls from
// the resampling ring (psx_audio.h) that the main thread fills; and legacy-push
// (`VESSIK_AUDIO_LEGACY` set, not empty, not starting with "0"), where the main thread appends to
// the device queue. The pump (`sdl_audio_pump`) is the one place where SPU output leaves the
// emulator: it takes what the SPU produced, hands it to the capture writer, applies the unmute
// fade-in and the host volume, and delivers it; in sink mode (fast-forward) it counts and discards.
// The frame callback sets the gate (0 normal, 1 muted, 2 sink) that the mid-frame pump and the SPU
// read.
#pragma once

#include <cstdint>

#include "runtime/host/psx_audio.h"

inline constexpr int kAudioPumpFrames = 2048;
inline constexpr int kAudioFadeInFrames = 1764;         // 40 ms at 44,100 Hz
inline constexpr uint32_t kAudioLegacyQueueCap = 35280;  // 200 ms of stereo 16-bit at 44,100 Hz

extern "C" {

extern uint32_t sdl_audio_device;  // 0: no audio device
extern RapState s_drc;
extern bool s_drc_ready;
extern int16_t sdl_audio_buf[kAudioPumpFrames * 2];
extern int32_t s_audio_gate;
extern int32_t sdl_audio_fadein_left;
extern int32_t g_audio_cycle_resync;
extern int32_t g_audio_unmute_resync;
extern uint64_t g_turbo_audio_sink_frames;
extern uint64_t audio_bridge_inits, audio_stream_clears, audio_host_closes;
extern uint64_t g_legacy_underruns;
extern int32_t had_audio;
extern uint64_t prev_underruns;
extern int32_t g_audio_host_rate;

// True in legacy-push mode; reads VESSIK_AUDIO_LEGACY once.
bool audio_legacy_mode(void);
// The device's pull callback (SDL's audio thread): bytes / 4 stereo frames from the ring, or zeros.
void sdl_drc_callback(void* user_data, uint8_t* bytes, int byte_count);
void sdl_audio_pump(int sink);
void sdl_audio_pump_midframe(void);
// The SPU's output gate: true while netplay or the self-check re-simulates, or while muted.
int spu_output_suppressed(uint64_t first_cycle, uint32_t samples);
// Multiplies the first n frames of sdl_audio_buf by a gain moving from g0 toward g1.
void sdl_audio_gain_ramp(int n, float g0, float g1);

// Start-up: opens the device (44,100 Hz, stereo, 16-bit, 1,024 frames), builds the ring in bridge
// mode with `target_fill_ms` (the session's audio sync target), resumes the device, registers the
// pumps and the SPU gate and pumps once. `device` names the player's output device (null or empty:
// the system default); one that cannot be opened is said on standard error and the default is
// opened instead. Without SDL audio or a device the game runs silent.
void audio_output_start(double target_fill_ms, const char* device = nullptr);
// The name of the output device open now: the player's device, "" for the system default (or none).
const char* audio_output_device_name(void);
// Shutdown or teardown: clears and closes the stream, then frees the ring.
void audio_output_stop(void);
// Forgets the cached mode and zeroes the counters (tests).
void audio_output_reset_for_tests(void);

}  // extern "C"
