// psx_sdl_audio.h — the host audio device: one playback stream on the default or a named device, either
// pulled by SDL's audio thread through a callback (the callback is asked for at most 16,384 bytes
// at a time) or fed by the main thread through the stream's queue (no callback). A device-id style
// interface; only one stream exists, and the id arguments are ignored.
//
// Threads: the pull callback runs on SDL's audio thread with the stream lock held; the main thread
// brackets its own use of the callback's data with psx_sdl_audio_lock / psx_sdl_audio_unlock.
// The caller initialises SDL's audio subsystem first.
#pragma once

#include <cstdint>

using PsxSdlAudioCallback = void (*)(void* user_data, uint8_t* bytes, int byte_count);

struct PsxSdlAudioSpec {
    int32_t rate_hz;   // the program requests 44100
    int32_t format;    // SDL audio format code; 0x8010 = signed 16-bit little-endian
    uint8_t channels;  // 2
    uint8_t silence;   // unused; 0 in results
    uint16_t samples;  // device buffer length in frames
    uint32_t reserved; // unused; 0 in results
    PsxSdlAudioCallback callback;  // null: push mode
    void* user_data;
};

extern "C" {

// Before SDL's audio is initialised: the host sound library's own error messages (one a probed
// device when the machine has no sound card) are cut to one line, the first message, on standard
// error. The library stays loaded for SDL. In posix/ (a host without such a library has nothing to
// quiet).
void psx_sdl_audio_quiet_driver_messages(void);

// The device id, or 0 (no request, a stream already open, or the device cannot be opened). The
// stream starts paused. `result` (optional) gets the requested rate, format, channels and samples.
uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result);
// The same on the playback device of that name (as the host lists it); null or empty: the default.
uint32_t psx_sdl_audio_open_device(const char* name, const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result);
int psx_sdl_audio_resume(uint32_t device);  // 0, or -1 on failure or without a stream
void psx_sdl_audio_set_paused(uint32_t device, int paused);
void psx_sdl_audio_close(uint32_t device);
void psx_sdl_audio_clear(void);
uint32_t psx_sdl_audio_queued_size(uint32_t device);
int psx_sdl_audio_queue(uint32_t device, const void* bytes, uint32_t byte_count);  // 0 or -1
void psx_sdl_audio_lock(uint32_t device);
void psx_sdl_audio_unlock(uint32_t device);
// The device's data callback: fills `byte_count` bytes from the registered callback in chunks of at
// most 16,384 bytes (SDL calls it; tests may too).
void psx_sdl3_audio_feed(void* user_data, uint8_t* bytes, int byte_count);

}  // extern "C"
