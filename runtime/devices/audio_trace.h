// audio_trace.h — the always-on audio recorder: four PCM taps that keep the last 4,194,304 stereo
// frames (about 95 s at 44,100 Hz) of four points of the audio path with level statistics, and a
// ring of the last 524,288 audio events. The debug server reads the statistics and events and can
// write any tap to a WAV file.
//
// Taps: 0 the SPU's finished blocks ("spu_out"), 1 CD audio as pushed into the SPU ("cd_in"), 2 what
// the host sends to the audio device ("host"), 3 the SPU's dry voice mix.
//
// Threads: tap 2 may be written by the host audio thread while the emulation thread reads; every
// other write comes from the emulation thread, one writer per tap. A tap's header fields are
// atomics, and its total is published (release) after its frames; readers acquire the total, never
// read frames beyond it, and drop frames that the writer may have overwritten meanwhile.
#pragma once

#include <cstdint>

inline constexpr uint32_t kAudioTraceTaps = 4;
inline constexpr uint32_t kAudioTraceFrames = 4194304;
inline constexpr uint32_t kAudioTraceEvents = 524288;

enum AudioTraceKind : uint16_t {
    AUDIO_EV_REG = 1,
    AUDIO_EV_RENDER = 2,
    AUDIO_EV_SKIP = 3,
    AUDIO_EV_UNDERRUN = 4,
    AUDIO_EV_MUTE = 5,
    AUDIO_EV_UNMUTE = 6,
    AUDIO_EV_CD_PUSH = 7,
    AUDIO_EV_DMA = 8,
    AUDIO_EV_XA_ZERO = 9,
    AUDIO_EV_SINK_DROP = 10,
};

struct AudioTraceEvent {
    uint64_t seq;
    uint64_t sample_clock;  // tap 0's total frames at the time
    uint32_t frame;         // host frame last noted
    uint16_t kind;
    uint16_t zero;
    uint32_t a, b;
};

struct AudioTraceStats {
    uint64_t frames[4], nonzero[4], audible[4];
    int32_t peak[4];
    uint64_t pump_calls, pump_skips, underruns;
    int32_t queue_hiwater, queue_lowater;  // low mark 0 while no RENDER record exists
    uint64_t mutes, unmutes;
    uint64_t events_total;
};

extern "C" {

void audio_trace_init(void);
// Commits the taps' memory now, so that they hold their pages from the start.
void audio_trace_commit(void);
void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate);
uint32_t audio_trace_tap_rate(uint32_t tap);
// `frames` holds `count` interleaved stereo frames.
void audio_trace_pcm(uint32_t tap, const int16_t* frames, int count);
void audio_trace_event(uint32_t kind, uint32_t a, uint32_t b);
void audio_trace_note_frame(uint32_t frame);
void audio_trace_get_stats(AudioTraceStats* out);
uint64_t audio_trace_tap_total(uint32_t tap);
uint64_t audio_trace_events_total(void);
uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max);
// Frames written to a 16-bit stereo WAV file, or -1. start < 0: from the oldest retained frame.
// max 0 (or larger than what is there): everything from the first frame on.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t max);

}  // extern "C"
