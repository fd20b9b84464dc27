// psx_audio.h — the audio resampling ring between the emulator, which pushes the console's audio
// in bursts on the main thread, and the host audio device, which pulls at its own rate on its own
// thread. Frames are stored as floats and read at a fractional position through a polyphase
// windowed-sinc interpolator; the read step is the nominal rate ratio corrected by a slow
// controller that keeps the buffered audio near a target latency, so clock drift between guest and
// device is absorbed without pitch jumps, gaps or growing latency. The ring primes before it plays,
// fades out and re-primes on an underrun, drops the oldest audio on an overrun, and crossfades new
// input into the old after audio was discarded (fast-forward).
//
// Self-contained: only memory allocation and the C maths library. Threads: `rap_pull` runs on the
// device thread inside the stream lock; every other call runs on the main thread inside the same
// lock. The ring has no lock of its own.
#pragma once

#include <cstdint>

struct RapConfig {
    int32_t channels;              // 1 or 2
    double input_rate_hz;          // rate of the pushed audio
    double output_rate_hz;         // rate at which the device pulls
    int32_t taps;                  // interpolation filter length; even, at least 4
    int32_t phases;                // fractional positions of the filter table; at least 16
    double target_fill_ms;         // latency aimed at, and needed before playback starts
    double capacity_ms;            // minimum ring length
    double kp;                     // proportional gain (per unit of relative fill error)
    double ki;                     // integral gain (per second)
    double correction_limit;       // largest relative change of the read step
    double error_smoothing_ms;     // time constant of the fill-error low-pass
    double slew_percent_per_s;     // largest change of the applied correction per second, percent
    double dead_band_ms;           // fill error that counts as zero
};

struct RapStats {
    uint64_t frames_pushed;
    uint64_t frames_pulled;
    uint64_t underruns;
    uint64_t overflow_drops;
    double fill_ms;     // at the start of the last pull
    double correction;  // applied after the last pull
};

struct RapState {
    RapConfig config;
    int32_t half_taps;
    float* filter;  // phases × taps
    float* ring;    // capacity × channels, by absolute frame position modulo capacity
    uint64_t capacity;
    uint64_t write_pos;
    double read_pos;
    double step;
    double smoothed_error;
    double applied_correction;
    double integrator;
    double output_gain;
    int32_t playing;
    float last_out[2];
    float fade_hold[2];
    int32_t fade_left;
    int32_t fade_length;
    RapStats stats;
};

// Error codes of rap_init.
enum RapInitResult : int {
    RAP_OK = 0,
    RAP_ERR_NULL = 1,
    RAP_ERR_CHANNELS = 2,
    RAP_ERR_TAPS = 3,
    RAP_ERR_PHASES = 4,
    RAP_ERR_RATE = 5,
    RAP_ERR_FILTER_ALLOC = 6,
    RAP_ERR_RING_ALLOC = 7,
};

void rap_config_defaults(RapConfig* cfg);
// Builds the filter table and the ring; 0 or a RapInitResult code (state unchanged for 1-5).
int rap_init(RapState* st, const RapConfig* cfg);
void rap_free(RapState* st);
void rap_push(RapState* st, const int16_t* frames, int count);
// Writes exactly `count` frames: audio, a fading hold, or silence.
void rap_pull(RapState* st, int16_t* out, int count);
double rap_fill_ms(const RapState* st);
// Input follows a period in which produced audio was discarded.
void rap_resume_after_sink(RapState* st);
void rap_get_stats(const RapState* st, RapStats* out);
