// psx_audio.cpp — the audio resampling ring (see psx_audio.h).
//
// Positions are absolute frame counts taken modulo the capacity, so they never need resetting.
// The controller runs once per pull: it low-passes the relative fill error, forms a PI correction
// limited to ±correction_limit (with anti-windup), and slews the applied correction so the pitch
// never moves faster than slew_percent_per_s.
#include "runtime/host/psx_audio.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

constexpr double kPi = 3.14159265358979323846;

inline double clampd(double v, double lo, double hi) { return v < lo ? lo : v > hi ? hi : v; }

// Row p holds the weights for a read position p/phases of a frame past a whole frame. Tap k lies k
// + 1 - half - frac frames from that position, so with 32 taps tap 15 is the frame at or just
// before it and the row spans 15 frames back to 16 ahead. rap_pull walks the ring from the same
// starting offset, so the two must change together.
void build_filter(float* filter, int taps, int phases, int half, double cutoff) {
    for (int p = 0; p < phases; ++p) {
        const double frac = double(p) / phases;
        float* row = filter + size_t(p) * taps;
        double sum = 0;
        for (int k = 0; k < taps; ++k) {
            const double x = double(k + 1 - half) - frac;
            const double u = x / half;
            // A Blackman window centred on u = 0, where it gives 0.42 + 0.5 + 0.08 = 1. Taps at or
            // beyond the edge get zero.
            const double w = (u > -1 && u < 1) ? 0.42 - 0.5 * std::cos(kPi * (u + 1)) + 0.08 * std::cos(2 * kPi * (u + 1)) : 0.0;
            // Near x = 0 the quotient would be 0/0, so its limit, the cutoff itself, is used.
            const double s = std::fabs(x * cutoff) < 1e-9 ? cutoff : cutoff * std::sin(kPi * cutoff * x) / (kPi * cutoff * x);
            const double c = w * s;
            row[k] = float(c);
            sum += c;
        }
        // Scaling the row to a sum of 1 gives a constant signal the same level at every phase;
        // otherwise the volume would ripple as the fraction moves.
        if (sum > 1e-12) {
            const float inv = float(1.0 / sum);
            for (int k = 0; k < taps; ++k) row[k] *= inv;
        }
    }
}

}  // namespace

// With these numbers the correction saturates when the fill is 25 % off target (0.02 × 0.25 =
// 0.005), which is 45 ms of 180, and slewing from zero to that limit takes about two thirds of a
// second. ki = 0 keeps the integrator at zero.
void rap_config_defaults(RapConfig* cfg) {
    if (!cfg) return;
    *cfg = RapConfig{};
    cfg->channels = 2;
    cfg->input_rate_hz = 48000;
    cfg->output_rate_hz = 48000;
    cfg->taps = 32;
    cfg->phases = 512;
    cfg->target_fill_ms = 180;
    cfg->capacity_ms = 280;
    cfg->kp = 0.02;
    cfg->ki = 0;
    cfg->correction_limit = 0.005;
    cfg->error_smoothing_ms = 75;
    cfg->slew_percent_per_s = 0.75;
    cfg->dead_band_ms = 1;
}

// The checks run before the state is touched. After them the state is overwritten without freeing
// old buffers, so a state already in use must go through rap_free first. Success leaves the ring
// empty and not playing; output starts once rap_push has filled it to the target.
int rap_init(RapState* st, const RapConfig* cfg) {
    if (!st || !cfg) return RAP_ERR_NULL;
    if (cfg->channels != 1 && cfg->channels != 2) return RAP_ERR_CHANNELS;
    if (cfg->taps < 4 || (cfg->taps & 1)) return RAP_ERR_TAPS;
    if (cfg->phases < 16) return RAP_ERR_PHASES;
    // Written as !(x > 0) so that NaN is refused along with zero and negatives.
    if (!(cfg->input_rate_hz > 0) || !(cfg->output_rate_hz > 0)) return RAP_ERR_RATE;
    RapConfig c = *cfg;  // the caller may pass st->config
    // A negative or non-finite target means "no latency aimed at": play as soon as anything is
    // buffered (and size the ring by its minimum length).
    if (!(c.target_fill_ms >= 0) || !std::isfinite(c.target_fill_ms)) c.target_fill_ms = 0;
    *st = RapState{};
    st->config = c;
    st->half_taps = c.taps / 2;
    st->filter = static_cast<float*>(std::calloc(size_t(c.phases) * size_t(c.taps), sizeof(float)));
    if (!st->filter) return RAP_ERR_FILTER_ALLOC;
    // The cutoff is a fraction of the input's Nyquist frequency. When the output rate is lower it
    // shrinks by the ratio to hold back aliasing: 48000 to 44100 gives 0.92 × 0.91875 = 0.845.
    const double cutoff = c.input_rate_hz <= c.output_rate_hz ? 0.92 : 0.92 * c.output_rate_hz / c.input_rate_hz;
    build_filter(st->filter, c.taps, c.phases, st->half_taps, cutoff);
    // At least 40 ms above the target, because a ring that filled up below the target could never
    // start playing. The defaults give 280 ms, or 13440 frames at 48 kHz, and the next line adds
    // 32 + 2 for 13474.
    const double ring_ms = std::max(c.target_fill_ms + 40, c.capacity_ms);
    st->capacity = uint64_t(std::trunc(ring_ms * c.input_rate_hz / 1000)) + uint64_t(c.taps) + 2;
    st->ring = static_cast<float*>(std::calloc(size_t(st->capacity) * size_t(c.channels), sizeof(float)));
    if (!st->ring) {
        std::free(st->filter);
        st->filter = nullptr;
        return RAP_ERR_RING_ALLOC;
    }
    // The first interpolation window then begins exactly at frame 0 (15 - 16 + 1 with 32 taps).
    // Starting lower would make the window's first index negative.
    st->read_pos = st->half_taps - 1;
    st->step = c.input_rate_hz / c.output_rate_hz;
    return RAP_OK;
}

void rap_free(RapState* st) {
    if (!st) return;
    std::free(st->filter);
    std::free(st->ring);
    st->filter = nullptr;
    st->ring = nullptr;
}

void rap_push(RapState* st, const int16_t* frames, int count) {
    if (!st || !st->ring || !frames || count <= 0) return;
    const int ch = st->config.channels;
    for (int f = 0; f < count; ++f) {
        // Compared as doubles because read_pos may be ahead of write_pos, as it is right after
        // rap_init, and an unsigned difference would wrap. A full ring gives up its oldest frame
        // by moving the reader one whole frame, which keeps its fraction.
        if (double(st->write_pos) - st->read_pos >= double(st->capacity - 1)) {
            st->read_pos += 1;
            ++st->stats.overflow_drops;
        }
        float* slot = st->ring + size_t(st->write_pos % st->capacity) * ch;
        // The first faded frame has mix 0 and so repeats the held frame exactly; with a length of
        // 144 the last one has mix 143/144.
        const float mix = st->fade_left > 0 ? 1.0f - float(st->fade_left) / float(st->fade_length) : 1.0f;
        for (int c = 0; c < ch; ++c) {
            float v = float(frames[f * ch + c]) / 32768.0f;
            if (st->fade_left > 0) v = st->fade_hold[c] + (v - st->fade_hold[c]) * mix;
            slot[c] = v;
        }
        if (st->fade_left > 0) --st->fade_left;
        ++st->write_pos;
    }
    st->stats.frames_pushed += uint64_t(count);
}

// Frames between reader and writer as milliseconds: 8640 frames at 48 kHz are 180 ms. The clamp
// covers the reader being ahead of the writer.
double rap_fill_ms(const RapState* st) {
    if (!st || !(st->config.input_rate_hz > 0)) return 0;
    return std::max(0.0, double(st->write_pos) - st->read_pos) * 1000.0 / st->config.input_rate_hz;
}

void rap_pull(RapState* st, int16_t* out, int count) {
    if (!st || !out || count <= 0) return;
    const RapConfig& c = st->config;
    const int ch = c.channels;
    if (!st->ring || !st->filter) {
        std::memset(out, 0, size_t(count) * size_t(ch) * sizeof(int16_t));
        return;
    }
    // The controller, once per call.
    const double fill = rap_fill_ms(st);
    st->stats.fill_ms = fill;
    if (!st->playing && fill >= c.target_fill_ms) st->playing = 1;
    // The time this pull covers, limited so that a tiny or huge request cannot distort the
    // controller: 512 frames at 48 kHz are 10.67 ms.
    const double dt_ms = clampd(count * 1000.0 / c.output_rate_hz, 0.1, 100.0);
    const double dt_s = dt_ms / 1000.0;
    double e = 0;
    // The error is relative to the target; with no target there is nothing to steer towards.
    if (c.target_fill_ms > 0 &&
        !(fill > c.target_fill_ms - c.dead_band_ms && fill < c.target_fill_ms + c.dead_band_ms))
        e = (fill - c.target_fill_ms) / c.target_fill_ms;
    st->smoothed_error += (e - st->smoothed_error) * dt_ms / (c.error_smoothing_ms + dt_ms);
    const double u = c.kp * st->smoothed_error + st->integrator;
    const double lim = c.correction_limit;
    // Anti-windup: a saturated output stops the integrator unless the error is already pulling it
    // back towards the range.
    const bool update = (u >= -lim && u <= lim) || (u > lim && st->smoothed_error < 0) || (u < -lim && st->smoothed_error > 0);
    if (update) st->integrator = clampd(st->integrator + c.ki * dt_s * st->smoothed_error, -lim, lim);
    const double target = clampd(u, -lim, lim);
    const double max_step = (c.slew_percent_per_s / 100.0) * dt_s;
    // With the defaults a 10.67 ms pull may move the correction by at most 0.00008.
    st->applied_correction += clampd(target - st->applied_correction, -max_step, max_step);
    st->stats.correction = st->applied_correction;
    // Too much buffered audio gives a positive correction and faster reading, which drains the
    // ring. A steady fill of 189 ms against 180 is an error of 0.05 and, with the default gains, a
    // step factor of 1.001.
    st->step = (c.input_rate_hz / c.output_rate_hz) * (1 + st->applied_correction);

    // The frames.
    const uint64_t write_pos = st->write_pos;
    const int half = st->half_taps, taps = c.taps;
    const double gain_step = 1.0 / (c.output_rate_hz * 0.003);
    for (int f = 0; f < count; ++f) {
        const double fl = std::floor(st->read_pos);
        const int64_t i = int64_t(fl);
        double gain_target;
        float v[2];
        // The window reaches frame i + half, which must already be written. At read_pos 100.25
        // with 32 taps and 512 phases it uses row 128 and frames 85 to 116, so write_pos must be
        // at least 117.
        if (st->playing && int64_t(write_pos) > i + half) {
            int phase = int((st->read_pos - fl) * c.phases);
            if (phase > c.phases - 1) phase = c.phases - 1;
            const float* row = st->filter + size_t(phase) * taps;
            float acc[2] = {0, 0};
            uint64_t pos = uint64_t(i - half + 1) % st->capacity;
            for (int k = 0; k < taps; ++k) {
                const float* s = st->ring + size_t(pos) * ch;
                acc[0] += s[0] * row[k];
                if (ch == 2) acc[1] += s[1] * row[k];
                if (++pos == st->capacity) pos = 0;
            }
            st->last_out[0] = acc[0];
            st->last_out[1] = ch == 2 ? acc[1] : 0.0f;
            v[0] = acc[0];
            v[1] = st->last_out[1];
            st->read_pos += st->step;
            gain_target = 1.0;
        } else {
            // Out of audio, the last interpolated frame is repeated while the gain runs down to
            // zero, so the output fades instead of clicking. read_pos stays put.
            v[0] = st->last_out[0];
            v[1] = ch == 2 ? st->last_out[1] : 0.0f;
            gain_target = 0.0;
            // Clearing playing here counts a dropout once, however long it lasts, and makes a
            // later pull wait for the target fill again.
            if (st->playing) {
                ++st->stats.underruns;
                st->playing = 0;
            }
        }
        if (st->output_gain < gain_target)
            st->output_gain = std::min(gain_target, st->output_gain + gain_step);
        else if (st->output_gain > gain_target)
            st->output_gain = std::max(gain_target, st->output_gain - gain_step);
        for (int k = 0; k < ch; ++k) {
            const double s = double(v[k]) * st->output_gain * 32768.0;
            // Saturates instead of wrapping, since the filter's negative lobes can push a loud
            // signal past full scale.
            out[f * ch + k] = s > 32767.0 ? int16_t(32767) : s < -32768.0 ? int16_t(-32768) : int16_t(std::nearbyint(s));
        }
    }
    st->stats.frames_pulled += uint64_t(count);
}

void rap_resume_after_sink(RapState* st) {
    if (!st || !st->ring) return;
    const RapConfig& c = st->config;
    // The same test as in rap_pull: with enough audio queued, playback goes on and the next pushed
    // frames are blended in from the last written one. Otherwise playback stops and primes again,
    // and no fade is set up.
    if (st->playing && double(st->write_pos) > std::floor(st->read_pos) + st->half_taps) {
        const float* last = st->ring + size_t((st->write_pos - 1) % st->capacity) * c.channels;
        st->fade_hold[0] = last[0];
        st->fade_hold[1] = c.channels == 2 ? last[1] : 0.0f;
        // 3 ms, or 144 frames at 48 kHz. The minimum of 1 keeps rap_push from dividing by zero.
        st->fade_length = std::max(1, int32_t(std::trunc(c.input_rate_hz * 0.003)));
        st->fade_left = st->fade_length;
    } else {
        st->playing = 0;
        st->fade_left = st->fade_length = 0;
    }
    // The controller starts afresh at the nominal step, because its history describes the flow
    // before the discard. The buffered frames and read_pos are kept.
    st->smoothed_error = st->applied_correction = st->integrator = 0;
    st->step = c.input_rate_hz / c.output_rate_hz;
}

void rap_get_stats(const RapState* st, RapStats* out) {
    if (st && out) *out = st->stats;
}
