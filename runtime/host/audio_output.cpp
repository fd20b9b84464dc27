// audio_output.cpp — the host audio output (see audio_output.h).
//
// Main thread: the pump, start and stop. SDL's audio thread: sdl_drc_callback, which pulls from the
// ring with the stream lock held; the main thread takes the same lock around every ring call.
// s_drc_ready is set before the device resumes and cleared only after the stream is gone, so the
// audio thread never sees a half-built or freed ring.
#include "runtime/host/audio_output.h"

#include <SDL.h>

#include <algorithm>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/config/env/env_record.h"
#include "runtime/core/interrupts.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/platform/psx_sdl_audio.h"
#include "runtime/ui/capture.h"
#include "runtime/ui/host_volume.h"

extern "C" {
// Drains the SPU in batches of at most 2,048 frames and passes them to the host, through a
// resampling ring or straight into the device queue. Each route of sdl_audio_pump catches the SPU
// up, lets a pending resync end the pump, and then calls take_frames, which may call deliver. All
// of them work in place on the one sdl_audio_buf. On the ring route sdl_drc_callback does the
// reading, so audio_output_start builds the ring before it resumes the device and
// audio_output_stop closes the device before it frees the ring.
uint32_t sdl_audio_device;
RapState s_drc;
bool s_drc_ready;
int16_t sdl_audio_buf[kAudioPumpFrames * 2];
int32_t s_audio_gate;
int32_t sdl_audio_fadein_left;
int32_t g_audio_cycle_resync;
// Makes the next ring pump adopt the current underrun count without reporting it.
int32_t g_audio_unmute_resync;
uint64_t g_turbo_audio_sink_frames;
uint64_t audio_bridge_inits, audio_stream_clears, audio_host_closes;
uint64_t g_legacy_underruns;
// Until a first batch has been queued, an empty queue is not counted as an underrun.
int32_t had_audio;
uint64_t prev_underruns;
int32_t g_audio_host_rate = 44100;
}

namespace {

// -1 means not read yet; audio_legacy_mode then caches 0 or 1.
int s_legacy_mode = -1;

void stream_clear() {
    ++audio_stream_clears;
    psx_sdl_audio_clear();
}

// A pending resync discards the SPU's buffered output. Returns true when it did (the pump stops).
bool handle_resync(bool push_with_device) {
    if (!g_audio_cycle_resync) return false;
    spu_output_flush();
    g_audio_cycle_resync = 0;
    // Only the legacy queue holds sound to throw away here. Otherwise the underrun baseline is
    // renewed at the next ring pump.
    if (push_with_device)
        stream_clear();
    else
        g_audio_unmute_resync = 1;
    return true;
}

void deliver(int n, bool bridge) {
    // The gain continues across batches. With 1,764 frames left and n = 441 it runs from 0 to 0.25
    // and leaves 1,323. If the fade ends inside a batch, the frames after it keep full level.
    if (sdl_audio_fadein_left > 0) {
        const int left = sdl_audio_fadein_left, m = std::min(n, left);
        sdl_audio_gain_ramp(m, 1.0f - float(left) / kAudioFadeInFrames, 1.0f - float(left - m) / kAudioFadeInFrames);
        sdl_audio_fadein_left = left - m;
    }
    const int volume = host_volume_get();
    // The product is formed as int, so it cannot overflow 16 bits before the division. At volume
    // 50 a sample of -1001 becomes -500.
    if (volume < 100)
        for (int i = 0; i < 2 * n; ++i) sdl_audio_buf[i] = int16_t(sdl_audio_buf[i] * volume / 100);
    if (bridge) {
        // The callback may be pulling from the same ring on the audio thread.
        psx_sdl_audio_lock(sdl_audio_device);
        rap_push(&s_drc, sdl_audio_buf, n);
        psx_sdl_audio_unlock(sdl_audio_device);
    } else {
        audio_trace_pcm(2, sdl_audio_buf, n);
        psx_sdl_audio_queue(sdl_audio_device, sdl_audio_buf, uint32_t(n) * 4);
        had_audio = 1;
    }
}

// Takes up to 2048 frames from the SPU (dropping older ones); delivers them when asked.
void take_frames(bool sink, bool deliver_them, bool bridge, uint32_t level) {
    const uint32_t available = spu_output_available();
    if (available == 0) return;
    // With 3,000 frames waiting, 952 are dropped and 2,048 kept. The dropped ones never reach the
    // capture writer, and they are counted only in sink mode.
    if (available > uint32_t(kAudioPumpFrames)) {
        const uint32_t dropped = available - kAudioPumpFrames;
        spu_output_drop(dropped);
        if (sink) g_turbo_audio_sink_frames += dropped;
    }
    const uint32_t count = std::min<uint32_t>(available, kAudioPumpFrames);
    audio_trace_event(AUDIO_EV_RENDER, count, level);
    // The pop may return fewer frames than asked for, so everything after it uses n.
    const int n = int(spu_output_pop(sdl_audio_buf, count));
    // Capture comes before the sink return and before deliver, so a recording includes
    // fast-forwarded sound and is free of fade and host volume.
    psx_capture_audio(sdl_audio_buf, n);
    if (sink) {
        g_turbo_audio_sink_frames += uint64_t(n);
        audio_trace_event(AUDIO_EV_SINK_DROP, uint32_t(n), 0);
        return;
    }
    if (deliver_them) deliver(n, bridge);
}

}  // namespace

extern "C" {

bool audio_legacy_mode(void) {
    if (s_legacy_mode < 0) s_legacy_mode = vessik_env_record().host.vessik_audio_legacy.on ? 1 : 0;
    return s_legacy_mode == 1;
}

void sdl_drc_callback(void*, uint8_t* bytes, int byte_count) {
    if (!bytes || byte_count <= 0) return;
    const int frames = byte_count / 4;
    int16_t* out = reinterpret_cast<int16_t*>(bytes);
    // Without a ring the buffer must still be filled, so the device plays silence.
    if (!s_drc_ready) {
        std::memset(bytes, 0, size_t(byte_count));
        return;
    }
    rap_pull(&s_drc, out, frames);
    audio_trace_pcm(2, out, frames);
}

void sdl_audio_gain_ramp(int n, float g0, float g1) {
    if (n <= 0) return;
    n = std::min(n, kAudioPumpFrames);
    float g = g0;
    // The last frame stops one step short of g1, so a following ramp can start at g1 without
    // repeating a gain: n = 4 from 0 to 1 gives 0, 0.25, 0.5, 0.75.
    const float delta = (g1 - g0) / float(n);
    for (int i = 0; i < n; ++i) {
        sdl_audio_buf[2 * i] = int16_t(float(sdl_audio_buf[2 * i]) * g);
        sdl_audio_buf[2 * i + 1] = int16_t(float(sdl_audio_buf[2 * i + 1]) * g);
        g += delta;
    }
}

void sdl_audio_pump(int sink) {
    const bool bridge = !audio_legacy_mode();
    // The SPU is drained even when nothing will be heard, so its output does not pile up and
    // capture goes on.
    if (sink || sdl_audio_device == 0) {
        spu_catch_up();
        if (handle_resync(!bridge && sdl_audio_device != 0)) return;
        take_frames(sink != 0, false, bridge, 0);
        return;
    }
    if (!bridge) {
        const uint32_t q = psx_sdl_audio_queued_size(sdl_audio_device);
        if (q == 0 && had_audio) {
            ++g_legacy_underruns;
            audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
        }
        // Above the cap this batch is still taken and captured but not queued, which lets the
        // device work off its backlog.
        const bool over = q > kAudioLegacyQueueCap;
        if (over) audio_trace_event(AUDIO_EV_SKIP, q, 0);
        spu_catch_up();
        if (handle_resync(true)) return;
        take_frames(false, !over, false, over ? 0 : q);  // the queue level goes with delivered audio only
        return;
    }
    // The device is open but the ring could not be built: frames are taken and captured, and the
    // callback plays zeros.
    if (!s_drc_ready) {
        spu_catch_up();
        if (handle_resync(false)) return;
        take_frames(false, false, true, 0);
        return;
    }
    RapStats stats;
    // Statistics and fill are copied under the lock, and the tracing happens after its release, so
    // the audio thread waits only briefly.
    psx_sdl_audio_lock(sdl_audio_device);
    rap_get_stats(&s_drc, &stats);
    const double fill = rap_fill_ms(&s_drc);
    psx_sdl_audio_unlock(sdl_audio_device);
    // If the count went from 5 to 9, 4 underruns are traced. After a resync 9 just becomes the new
    // baseline.
    if (g_audio_unmute_resync) {
        prev_underruns = stats.underruns;
        g_audio_unmute_resync = 0;
    } else if (stats.underruns > prev_underruns) {
        audio_trace_event(AUDIO_EV_UNDERRUN, uint32_t(stats.underruns - prev_underruns), 1);
        prev_underruns = stats.underruns;
    }
    spu_catch_up();
    if (handle_resync(false)) return;
    take_frames(false, true, true, uint32_t(fill));
}

void sdl_audio_pump_midframe(void) {
    if (s_audio_gate == 1) return;
    sdl_audio_pump(s_audio_gate == 2 ? 1 : 0);
}

// Gate 2 does not suppress output, because the sink pump needs frames to count and discard.
int spu_output_suppressed(uint64_t, uint32_t) {
    return psx_netplay_is_resimulating() || psx_selfcheck_resim_active() || s_audio_gate == 1 ? 1 : 0;
}

namespace {

// The player's device that is open now; empty for the default.
std::string s_device_name;

}  // namespace

const char* audio_output_device_name(void) { return s_device_name.c_str(); }

void audio_output_start(double target_fill_ms, const char* device) {
    // This has to run before the subsystem starts, as the driver messages come from its
    // initialisation.
    if (!SDL_WasInit(SDL_INIT_AUDIO)) psx_sdl_audio_quiet_driver_messages();
    if (SDL_WasInit(SDL_INIT_AUDIO) || SDL_InitSubSystem(SDL_INIT_AUDIO) == 0) {
        const bool bridge = !audio_legacy_mode();
        PsxSdlAudioSpec want{};
        want.rate_hz = 44100;
        want.format = 0x8010;
        want.channels = 2;
        want.samples = 1024;
        // SDL accepts queued audio only on a device opened without a callback.
        want.callback = bridge ? sdl_drc_callback : nullptr;
        PsxSdlAudioSpec have{};
        s_device_name.clear();
        if (device && *device) {
            sdl_audio_device = psx_sdl_audio_open_device(device, &want, &have);
            if (sdl_audio_device)
                s_device_name = device;
            else
                std::fprintf(stderr, "vessik: audio output device \"%s\" could not be opened (%s); using the system "
                                     "default device\n", device, SDL_GetError());
        }
        // Reached with no device both when no name was given and when the named one failed.
        if (!sdl_audio_device) sdl_audio_device = psx_sdl_audio_open(&want, &have);
        if (sdl_audio_device) {
            if (bridge) {
                RapConfig cfg;
                rap_config_defaults(&cfg);
                cfg.channels = 2;
                cfg.input_rate_hz = 44100;
                // The ring resamples to the rate the device really got, which may differ from the
                // one requested.
                cfg.output_rate_hz = have.rate_hz;
                cfg.target_fill_ms = target_fill_ms;
                if (rap_init(&s_drc, &cfg) == RAP_OK) {
                    ++audio_bridge_inits;
                    s_drc_ready = true;
                }
            }
            g_audio_host_rate = have.rate_hz;
            audio_trace_set_tap_rate(2, uint32_t(have.rate_hz));
            psx_sdl_audio_resume(sdl_audio_device);
        }
    }
    // The hooks are set even without a device, so the pump keeps draining the SPU in a silent run.
    psx_set_midframe_audio_pump(sdl_audio_pump_midframe);
    spu_set_output_gate(spu_output_suppressed);
    sdl_audio_pump_midframe();
}

void audio_output_stop(void) {
    // Each part checks its own state, so a second stop does nothing more to the device or the
    // ring.
    if (sdl_audio_device) {
        stream_clear();
        ++audio_host_closes;
        psx_sdl_audio_close(sdl_audio_device);
        sdl_audio_device = 0;
    }
    s_device_name.clear();
    if (s_drc_ready) {
        rap_free(&s_drc);
        s_drc_ready = false;
    }
}

void audio_output_reset_for_tests(void) {
    audio_output_stop();
    s_legacy_mode = -1;
    s_audio_gate = 0;
    sdl_audio_fadein_left = 0;
    g_audio_cycle_resync = g_audio_unmute_resync = 0;
    g_turbo_audio_sink_frames = 0;
    audio_bridge_inits = audio_stream_clears = audio_host_closes = 0;
    g_legacy_underruns = 0;
    had_audio = 0;
    prev_underruns = 0;
    g_audio_host_rate = 44100;
}

}  // extern "C"
