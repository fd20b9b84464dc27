// cdrom_audio.cpp — the drive's two sound paths into the SPU's CD input: XA-ADPCM (real-time audio
// sectors met by a read stream, decoded, resampled to 44,100 Hz, through the CD volume matrix) and
// CD audio (Play: one 2,352-byte sector of 16-bit stereo PCM every 451,584 cycles at any drive
// speed, with optional position reports and the end-of-track interrupt).
#include <algorithm>
#include <cstring>

#include "runtime/devices/audio_trace.h"
#include "runtime/devices/cdrom_internal.h"
#include "runtime/devices/spu.h"
#include "vessik_byte_order.h"

namespace cdrom_internal {

namespace {

constexpr int kXaGroups = 18, kXaGroupBytes = 128, kXaSamplesPerUnit = 28;
constexpr int kXaMaxInput = kXaGroups * 8 * kXaSamplesPerUnit;  // mono: 4,032 frames
// The largest output comes from a mono sector at 18,900 Hz: 4,032 frames * 44,100 / 18,900 =
// 9,408.
constexpr int kXaMaxOutput = 9408;
constexpr int kOutputRate = 44100;
constexpr int kCddaFrames = 588;
constexpr int kCddaBacklog = 16;  // sectors played in one catch-up at most
// The filter factors are in 64ths, which the shift by 6 in decode_unit removes: 60 stands for
// 0.9375.
constexpr int32_t kFilterK0[4] = {0, 60, 115, 98}, kFilterK1[4] = {0, 0, -52, -55};

int16_t clamp16(int32_t v) { return int16_t(std::clamp(v, -32768, 32767)); }

// One sound unit: 28 nibbles through the unit's filter, with the channel's history.
void decode_unit(const uint8_t* group, int unit, int32_t hist[2], int16_t* out, int stride) {
    // Each unit has its parameter byte in the group header at bytes 4 to 11. Masking the filter to
    // two bits keeps it inside the four-entry tables.
    const uint8_t p = group[4 + unit];
    const int filter = (p >> 4) & 3, range = p & 0x0F;
    // Range 0 gives the largest step, a shift of 12, and ranges 13 to 15 act like 12, with no
    // shift.
    const int shift = range < 13 ? 12 - range : 0;
    const int32_t k0 = kFilterK0[filter], k1 = kFilterK1[filter];
    for (int j = 0; j < kXaSamplesPerUnit; ++j) {
        // The units are interleaved: every four bytes hold one sample of all eight. Unit 5, sample
        // 3 is the high nibble of byte 16 + 12 + 2 = 30.
        const uint8_t byte = group[16 + 4 * j + unit / 2];
        // The nibble goes to the top of a signed byte and back down to extend its sign: 0xF
        // becomes 0xF0, which is -16, then -1.
        const int32_t n = int32_t(int8_t(uint8_t((unit & 1 ? byte >> 4 : byte & 0x0F) << 4)) >> 4);
        // Adding 32 rounds the prediction. With filter 1, range 8, nibble 2 and last sample 100: 2
        // * 16 + ((6000 + 32) >> 6) = 32 + 94 = 126. The clamped value goes into the history, so
        // the next sample predicts from what was output.
        const int32_t s = clamp16(n * (1 << shift) + ((hist[0] * k0 + hist[1] * k1 + 32) >> 6));
        hist[1] = hist[0];
        hist[0] = s;
        out[j * stride] = int16_t(s);
    }
}

// Runs of more than 63 silent frames, for the audio trace.
void report_silence(const int16_t* frames, int count, int32_t lba, uint32_t extra) {
    int run = 0, start = 0;
    // The loop takes one step past the last frame, where silent is false, so a run that reaches
    // the end is reported too.
    for (int i = 0; i <= count; ++i) {
        const bool silent = i < count && frames[2 * i] == 0 && frames[2 * i + 1] == 0;
        if (silent) {
            if (run++ == 0) start = i;
            continue;
        }
        // The run length takes the low 14 bits and the start frame the next 14. The start stays
        // below 9,408, so it does not reach the flag in bit 28.
        if (run > 63)
            audio_trace_event(AUDIO_EV_XA_ZERO, uint32_t(lba), (uint32_t(std::min(run, 0x3FFF)) | uint32_t(start) << 14) | extra);
        run = 0;
    }
}

// The applied CD volume matrix; nothing to do at unity.
void apply_volume(int16_t* frames, int count) {
    const uint8_t* v = g.cd_decode_vol;  // left->left, left->right, right->left, right->right
    if (v[0] == 0x80 && v[1] == 0 && v[2] == 0 && v[3] == 0x80) return;
    for (int i = 0; i < count; ++i) {
        // Both inputs are read before either is overwritten, since each output mixes both. A
        // factor of 0x80 is unity, so 0x40 halves 1000 to 500. Larger factors or the sum can pass
        // 16 bits, hence the clamp.
        const int32_t l = frames[2 * i], r = frames[2 * i + 1];
        frames[2 * i] = clamp16(((l * v[0]) >> 7) + ((r * v[2]) >> 7));
        frames[2 * i + 1] = clamp16(((r * v[3]) >> 7) + ((l * v[1]) >> 7));
    }
}

}  // namespace


// Clearing the active flag makes the next accepted sector start a new stream with empty filter
// history.
void xa_reset() {
    g.xa_hist_l[0] = g.xa_hist_l[1] = g.xa_hist_r[0] = g.xa_hist_r[1] = 0;
    g.xa_stream_file = g.xa_stream_channel = g.xa_stream_coding = 0xFF;
    g.xa_stream_active = 0;
}

// This also drops a track-end interrupt that is still held back, so none arrives after playback
// was stopped.
void stop_audio() {
    g.cdda_playing = 0;
    g.cdda_track = 0;
    g.cdda_delay = 0;
    g.cdda_data_end_pending = 0;
}

void spu_reset() { spu_cd_audio_reset(); }

int maybe_deliver_xa_audio(const uint8_t* raw, int32_t lba, uint8_t mode, uint8_t file, uint8_t channel,
                           uint8_t submode, uint8_t coding) {
    // Both submode bits, audio (0x04) and real-time (0x40), must be set. A return of 0 means the
    // sector was not played, 1 that it was.
    if (!raw || !(g.mode_reg & 0x40) || g.cd_muted || mode != 2 || (submode & 0x44) != 0x44) return 0;
    const int32_t ident = int32_t(uint32_t(file) << 16 | uint32_t(channel) << 8 | coding);
    if ((g.mode_reg & 0x08) && (file != g.filter_file || channel != g.filter_channel)) {
        trace('a', 0, ident);
        return 0;
    }
    // For example, coding 0x01 is stereo at 37,800 Hz and 0x04 is mono at 18,900 Hz, both with
    // 4-bit samples.
    const int rate_field = (coding >> 2) & 3, bits_field = (coding >> 4) & 3;
    if (rate_field > 1 || bits_field != 0) {
        trace('X', 0, ident);  // 8-bit XA and other rates are not decoded
        return 0;
    }
    const int rate = rate_field == 0 ? 37800 : 18900;
    const bool stereo = (coding & 3) == 1;
    // A new file, channel or coding must not inherit the old stream's filter history. xa_reset
    // comes first because it also overwrites the identity fields set after it.
    if (!(g.xa_stream_active && g.xa_stream_file == file && g.xa_stream_channel == channel &&
          g.xa_stream_coding == coding)) {
        xa_reset();
        g.xa_stream_file = file;
        g.xa_stream_channel = channel;
        g.xa_stream_coding = coding;
        g.xa_stream_active = 1;
    }

    static int16_t in[2 * kXaMaxInput];
    int frames = 0;
    for (int grp = 0; grp < kXaGroups; ++grp) {
        // The sound groups follow the 12 sync, 4 header and 8 subheader bytes of a raw sector, so
        // raw must reach at least 24 + 18 * 128 = 2,328 bytes.
        const uint8_t* group = raw + 24 + kXaGroupBytes * grp;
        if (stereo) {
            // Even units are left and odd units right, so stereo yields 18 * 4 * 28 = 2,016
            // frames, half the mono count.
            for (int pair = 0; pair < 4; ++pair) {
                decode_unit(group, 2 * pair, g.xa_hist_l, in + 2 * frames, 2);
                decode_unit(group, 2 * pair + 1, g.xa_hist_r, in + 2 * frames + 1, 2);
                frames += kXaSamplesPerUnit;
            }
        } else {
            for (int unit = 0; unit < 8; ++unit) {
                decode_unit(group, unit, g.xa_hist_l, in + 2 * frames, 2);
                // Mono is copied to the right side, so every later step can work on stereo frames.
                for (int j = 0; j < kXaSamplesPerUnit; ++j) in[2 * (frames + j) + 1] = in[2 * (frames + j)];
                frames += kXaSamplesPerUnit;
            }
        }
    }
    if (!stereo) std::memcpy(g.xa_hist_r, g.xa_hist_l, sizeof g.xa_hist_r);
    report_silence(in, frames, lba, 0);

    // Linear interpolation to 44,100 Hz, restarted every sector.
    static int16_t out[2 * kXaMaxOutput];
    int count = 0;
    // The phase is the position between two input frames, in 44,100ths. Both rates are below
    // 44,100, so a single subtraction per output frame is enough. A stereo sector at 37,800 Hz
    // gives 2,016 * 7 / 6 = 2,352 frames.
    for (int i = 0, phase = 0; i < frames && count < kXaMaxOutput; ++count) {
        // The last frame has no successor in this sector, so it is held.
        const int next = i + 1 < frames ? i + 1 : i;
        for (int c = 0; c < 2; ++c) {
            // A full-scale step times the phase passes 32 bits.
            const int64_t a = in[2 * i + c], b = in[2 * next + c];
            out[2 * count + c] = int16_t(a + (b - a) * phase / kOutputRate);
        }
        phase += rate;
        if (phase >= kOutputRate) {
            ++i;
            phase -= kOutputRate;
        }
    }
    // Silence is looked for before the volume matrix, so quiet made by the volume setting is not
    // reported.
    report_silence(out, count, lba, 0x10000000u);
    apply_volume(out, count);
    spu_cd_audio_push(out, count);
    trace('A', 0, int32_t(uint32_t(file) << 24 | uint32_t(channel) << 16 | uint32_t(coding) << 8 | ((count >> 5) & 0xFF)));
    return 1;
}

void start_cd_audio(int32_t lba, int32_t track) {
    spu_cd_audio_reset();
    g.cdda_playing = 1;
    // The first sector plays one full period after the start, not at once.
    g.cdda_delay = int32_t(kSingleSpeedPeriod);
    g.cdda_lba = lba;
    g.cdda_track = track;
    s_audio_started_this_step = true;
    end_stream();
}

namespace {

// The position report of a sector whose frame number is a multiple of 10.
void report_position(const int16_t* frames) {
    // Disc time runs 150 frames ahead of the LBA and wraps at 100 minutes. LBA 0 is 00:02:00,
    // whose frame number 0 is due for a report.
    const int32_t a = int32_t(std::max<int64_t>(0, int64_t(g.cdda_lba) + 150) % (100 * 4500));
    const int32_t f = a % 4500 % 75;
    // A report that meets an unacknowledged interrupt is dropped, not held, unlike the track end.
    if (f % 10 != 0 || g.irq_flag != 0) return;
    const int64_t start = int64_t(iso_cdda_track_start_lba(g.iso_handle, g.cdda_track));
    uint8_t b[8];
    b[0] = g.stat_reg;
    b[1] = int_to_bcd(std::clamp(g.cdda_track, 0, 99));
    // The index is 0 in the pregap, before the track's start, and 1 from there on.
    b[2] = int64_t(g.cdda_lba) >= start ? 1 : 0;
    // Frames 0, 20, 40 and 60 report disc time; 10, 30, 50 and 70 report track time, marked by
    // 0x80 in the seconds. A distance of 4,585 frames gives 01, 0x81, 0x10. In the pregap the
    // distance counts down to the start.
    if ((f / 10) % 2 == 0) {
        put_abs_msf(b + 3, g.cdda_lba);
    } else {
        const int64_t rel = std::min<int64_t>(std::abs(int64_t(g.cdda_lba) - start), 99 * 4500 + 4499);
        b[3] = int_to_bcd(int(rel / 4500));
        b[4] = uint8_t(int_to_bcd(int(rel % 4500 / 75)) | 0x80);
        b[5] = int_to_bcd(int(rel % 75));
    }
    // The peak covers the left channel only. The magnitude of -32768 does not fit in 15 bits and
    // is cut to 0x7FFF.
    int32_t peak = 0;
    for (int i = 0; i < kCddaFrames; ++i) peak = std::max(peak, std::abs(int32_t(frames[2 * i])));
    peak = std::min(peak, 0x7FFF);
    b[6] = uint8_t(peak);
    b[7] = uint8_t(peak >> 8);
    post_bytes(1, b, 8);
    try_raise();
}

void post_track_end() {
    // A track end must not overwrite an unacknowledged interrupt. It is held, and
    // process_cdda_stream posts it once the flag clears.
    if (g.irq_flag != 0) {
        g.cdda_data_end_pending = 1;
        return;
    }
    post(4, {g.stat_reg});
    try_raise();
}

}  // namespace

void process_cdda_stream(int32_t cycles) {
    if (g.cdda_playing) {
        // The overshoot stays in the delay, so the pace does not drift: 1,000 left minus 1,500
        // cycles is -500, and the next sector is due in 451,084.
        g.cdda_delay = add_delay(g.cdda_delay, -int64_t(cycles));
        int played = 0;
        while (g.cdda_playing && g.cdda_delay <= 0 && played < kCddaBacklog) {
            ++played;
            uint8_t raw[2352];
            // An unreadable sector plays as silence, so position and timing go on.
            if (!iso_read_cdda_sector(g.iso_handle, g.cdda_lba, reinterpret_cast<char*>(raw), sizeof raw))
                std::memset(raw, 0, sizeof raw);
            int16_t frames[2 * kCddaFrames];
            for (int i = 0; i < 2 * kCddaFrames; ++i) frames[i] = int16_t(vessik_le16(raw + 2 * i));
            // The report reads the samples before mute and volume, so its peak shows the level on
            // the disc.
            if (g.mode_reg & 0x04) report_position(frames);
            if (g.cd_muted) std::memset(frames, 0, sizeof frames);
            apply_volume(frames, kCddaFrames);
            spu_cd_audio_push(frames, kCddaFrames);
            ++g.cdda_sectors_played;
            trace('d', 0, g.cdda_lba, uint8_t(g.cdda_track));
            g.cdda_delay = add_delay(g.cdda_delay, kSingleSpeedPeriod);
            // The unsigned addition keeps a restored position at the top of the range from
            // overflowing a signed integer.
            g.cdda_lba = int32_t(uint32_t(g.cdda_lba) + 1);

            iso_image* h = g.iso_handle;
            const int count = iso_cdda_track_count(h);
            const int track = g.cdda_track;  // any value a restored state holds
            // A track ends where the next one's pregap begins. The last track, or a number outside
            // the disc's range, runs to the end of the disc.
            const int64_t limit = track > 0 && track < count ? int64_t(iso_cdda_track_pregap_lba(h, track + 1))
                                                             : int64_t(iso_cdda_sector_count(h));
            if (g.cdda_lba < limit) continue;
            // Playback ends here if mode bit 0x02 asks for a stop at the track end, if no track
            // follows, or if the next one holds data.
            if ((g.mode_reg & 0x02) || track >= count || !iso_cdda_track_is_audio(h, track + 1)) {
                g.cdda_playing = 0;
                g.cdda_track = 0;
                g.cdda_delay = 0;
                // The top status bit is cleared before the interrupt is posted, because the answer
                // carries the status byte.
                g.stat_reg &= 0x7F;
                post_track_end();
                break;
            }
            ++g.cdda_track;  // on across the pregap
        }
        if (g.cdda_playing && g.cdda_delay <= 0) g.cdda_delay = int32_t(kSingleSpeedPeriod);  // backlog dropped
    }
    // This stands outside the playing branch because playback has already stopped when a track end
    // is held.
    if (g.cdda_data_end_pending && g.irq_flag == 0) {
        g.cdda_data_end_pending = 0;
        post(4, {g.stat_reg});
        try_raise();
    }
}

void xa_data_end_step() {
    // The end of an XA read waits for the flag in the same way: it stays pending over as many
    // steps as the guest needs to acknowledge.
    if (!g.xa_data_end_pending || g.irq_flag != 0) return;
    g.xa_data_end_pending = 0;
    post(4, {g.stat_reg});
    try_raise();
}

}  // namespace cdrom_internal

extern "C" int cdrom_xa_stream_active(void) { return cdrom_internal::g.xa_stream_active ? 1 : 0; }
