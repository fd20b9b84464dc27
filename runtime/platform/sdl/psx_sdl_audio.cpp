// psx_sdl_audio.cpp — the host audio device over SDL2's audio device API (see psx_sdl_audio.h).
//
// SDL3's device stream maps here onto one SDL2 audio device: the stream's data callback becomes
// the device callback, putting data into the stream becomes writing the device buffer, the stream's
// queue is SDL_QueueAudio, and the stream lock is SDL_LockAudioDevice.
#include "runtime/platform/psx_sdl_audio.h"

#include <SDL.h>

#include <cstring>

namespace {

// Drives a single SDL audio device whose id, callback and user data sit in these three variables.
// With a callback, SDL's audio thread enters through sdl2_device_callback and psx_sdl3_audio_feed;
// without one, data goes through SDL's queue. A zero id means no device is open, and the control
// functions then do nothing or report failure or 0. A second open is refused until a close resets
// all three.
SDL_AudioDeviceID s_audio_stream;
PsxSdlAudioCallback s_audio_callback;
void* s_audio_userdata;

constexpr int kFeedChunk = 16384;

void sdl2_device_callback(void* user_data, Uint8* stream, int len) { psx_sdl3_audio_feed(user_data, stream, len); }

}  // namespace

extern "C" {

void psx_sdl3_audio_feed(void* /*user_data*/, uint8_t* bytes, int byte_count) {
    if (!bytes || byte_count <= 0) return;
    int done = 0;
    // A request for 40000 bytes becomes chunks of 16384, 16384 and 7232. Without a callback the
    // loop does not run and the whole buffer is zeroed.
    while (s_audio_callback && done < byte_count) {
        const int chunk = byte_count - done < kFeedChunk ? byte_count - done : kFeedChunk;
        s_audio_callback(s_audio_userdata, bytes + done, chunk);
        done += chunk;
    }
    if (done < byte_count) std::memset(bytes + done, 0, size_t(byte_count - done));
}

uint32_t psx_sdl_audio_open(const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result) {
    return psx_sdl_audio_open_device(nullptr, request, result);
}

uint32_t psx_sdl_audio_open_device(const char* name, const PsxSdlAudioSpec* request, PsxSdlAudioSpec* result) {
    if (!request || s_audio_stream) return 0;
    // Stored before the device opens, because SDL's audio thread may read them from then on; a
    // failed open clears them again.
    s_audio_callback = request->callback;
    s_audio_userdata = request->user_data;
    SDL_AudioSpec want{};
    want.freq = request->rate_hz;
    want.format = SDL_AudioFormat(request->format);
    want.channels = request->channels;
    want.samples = request->samples;
    want.callback = request->callback ? sdl2_device_callback : nullptr;
    SDL_AudioSpec have{};
    const SDL_AudioDeviceID id = SDL_OpenAudioDevice(name && *name ? name : nullptr, 0, &want, &have, 0);
    if (id == 0) {
        s_audio_callback = nullptr;
        s_audio_userdata = nullptr;
        return 0;
    }
    s_audio_stream = id;
    // No format changes are allowed in the open, so SDL converts to the hardware's format itself
    // and the requested values stay true for the caller.
    if (result) {
        *result = PsxSdlAudioSpec{};
        result->rate_hz = request->rate_hz;
        result->format = request->format;
        result->channels = request->channels;
        result->samples = request->samples;
    }
    return id;  // SDL2 opens devices paused
}

int psx_sdl_audio_resume(uint32_t) {
    if (!s_audio_stream) return -1;
    SDL_PauseAudioDevice(s_audio_stream, 0);
    // SDL_PauseAudioDevice returns nothing, so success is read from the device status.
    return SDL_GetAudioDeviceStatus(s_audio_stream) == SDL_AUDIO_PLAYING ? 0 : -1;
}

void psx_sdl_audio_set_paused(uint32_t, int paused) {
    if (s_audio_stream) SDL_PauseAudioDevice(s_audio_stream, paused ? 1 : 0);
}

void psx_sdl_audio_close(uint32_t) {
    // Closing comes first: it ends the callbacks, so the pointers are not cleared under a running
    // feed.
    if (s_audio_stream) SDL_CloseAudioDevice(s_audio_stream);
    s_audio_stream = 0;
    s_audio_callback = nullptr;
    s_audio_userdata = nullptr;
}

void psx_sdl_audio_clear(void) {
    if (s_audio_stream) SDL_ClearQueuedAudio(s_audio_stream);
}

uint32_t psx_sdl_audio_queued_size(uint32_t) { return s_audio_stream ? SDL_GetQueuedAudioSize(s_audio_stream) : 0; }

int psx_sdl_audio_queue(uint32_t, const void* bytes, uint32_t byte_count) {
    if (!s_audio_stream) return -1;
    // SDL refuses queued data on a device opened with a callback, which gives -1 here.
    return SDL_QueueAudio(s_audio_stream, bytes, byte_count) == 0 ? 0 : -1;
}

void psx_sdl_audio_lock(uint32_t) {
    if (s_audio_stream) SDL_LockAudioDevice(s_audio_stream);
}

void psx_sdl_audio_unlock(uint32_t) {
    if (s_audio_stream) SDL_UnlockAudioDevice(s_audio_stream);
}

}  // extern "C"
