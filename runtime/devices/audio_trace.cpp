// audio_trace.cpp — the audio taps, their statistics and the audio event ring (see audio_trace.h).
//
// A tap is written by one thread at a time: tap 2 possibly by the host audio thread, the others by
// the emulation thread. Frames and header fields are relaxed atomics (plain moves on x86), so a
// reader on another thread never races; the writer stores its frames first and then publishes the
// new total with release. A reader acquires the total, copies only frames below it, and afterwards
// drops the frames older than (total now − ring size), which the writer may have overwritten while
// it copied.
#include "runtime/devices/audio_trace.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <vector>

#include "runtime/platform/memory.h"
#include "vessik_byte_order.h"

namespace {

// Records PCM frames per tap and audio events in two kinds of ring, keeps running statistics and
// writes a tap's retained frames to a WAV file. audio_trace_pcm appends frames, and
// audio_trace_event stamps each event with tap 0's total and the last noted frame number. Totals
// keep growing while only the index is masked, so a total gives both the write position and the
// range still held. Events and their counters are plain variables without synchronisation, so they
// belong to one thread.
constexpr uint32_t kFrameMask = kAudioTraceFrames - 1;
constexpr uint32_t kEventMask = kAudioTraceEvents - 1;
// Masking replaces the modulo, which is right only for powers of two.
static_assert((kAudioTraceFrames & kFrameMask) == 0 && (kAudioTraceEvents & kEventMask) == 0);

// total is also the next write position. The other statistics are stored before it is published.
struct Tap {
    std::atomic<uint64_t> total;
    std::atomic<uint64_t> nonzero;
    std::atomic<uint64_t> audible;
    std::atomic<int32_t> peak;
    std::atomic<uint32_t> frames[kAudioTraceFrames];  // left in the low half, right in the high half
};

Tap s_taps[kAudioTraceTaps];
// audio_trace_init leaves the rates alone, so a rate set earlier survives it.
uint32_t s_tap_rate[kAudioTraceTaps] = {44100, 44100, 44100, 44100};

AudioTraceEvent s_events[kAudioTraceEvents];
uint64_t s_event_head;
uint32_t s_noted_frame;
uint64_t s_pump_calls, s_pump_skips, s_underruns, s_mute_events, s_unmute_events;
int32_t s_queue_hiwater;
int32_t s_queue_lowater;
// Tells "no reading yet" from a lowest reading of 0.
bool s_lowater_set;

// Going through uint16_t prevents sign extension from spilling into the other half: left -1 and
// right 1 give 0x0001FFFF.
inline uint32_t pack(int16_t l, int16_t r) { return uint16_t(l) | (uint32_t(uint16_t(r)) << 16); }

}  // namespace

extern "C" {

// Old frames stay in memory but are out of reach once the totals are 0. No tap may be written
// meanwhile: a running audio_trace_pcm would store its old base plus count over the 0.
void audio_trace_init(void) {
    for (Tap& t : s_taps) {
        t.total.store(0, std::memory_order_release);
        t.nonzero.store(0, std::memory_order_relaxed);
        t.audible.store(0, std::memory_order_relaxed);
        t.peak.store(0, std::memory_order_relaxed);
    }
    s_event_head = 0;
    s_noted_frame = 0;
    s_pump_calls = s_pump_skips = s_underruns = s_mute_events = s_unmute_events = 0;
    s_queue_hiwater = s_queue_lowater = 0;
    s_lowater_set = false;
}

void audio_trace_set_tap_rate(uint32_t tap, uint32_t rate) {
    // A rate of 0 or an unknown tap is ignored. The rate goes into the WAV header; no samples are
    // converted.
    if (tap < kAudioTraceTaps && rate != 0) s_tap_rate[tap] = rate;
}

void audio_trace_commit(void) {
    platform_memory_commit(s_taps, sizeof s_taps);
    platform_memory_commit(s_events, sizeof s_events);
}

uint32_t audio_trace_tap_rate(uint32_t tap) { return tap < kAudioTraceTaps ? s_tap_rate[tap] : 44100; }

void audio_trace_pcm(uint32_t tap, const int16_t* frames, int count) {
    if (tap >= kAudioTraceTaps || !frames || count <= 0) return;
    Tap& t = s_taps[tap];
    // Relaxed is enough here because the tap's only writer reads back its own value.
    const uint64_t base = t.total.load(std::memory_order_relaxed);
    uint64_t nonzero = t.nonzero.load(std::memory_order_relaxed);
    uint64_t audible = t.audible.load(std::memory_order_relaxed);
    int32_t peak = t.peak.load(std::memory_order_relaxed);
    for (int i = 0; i < count; ++i) {
        const int16_t l = frames[2 * i], r = frames[2 * i + 1];
        // Widened before negating, since 32768 does not fit in int16_t; the peak can therefore
        // reach 32768.
        const int32_t m = std::max(l < 0 ? -int32_t(l) : int32_t(l), r < 0 ? -int32_t(r) : int32_t(r));
        if (m) {
            ++nonzero;
            // The louder channel decides: a frame with 100 and -300 counts as audible, one with
            // 100 and 50 only as nonzero.
            if (m > 256) ++audible;
            peak = std::max(peak, m);
        }
        t.frames[(base + uint64_t(i)) & kFrameMask].store(pack(l, r), std::memory_order_relaxed);
    }
    t.nonzero.store(nonzero, std::memory_order_relaxed);
    t.audible.store(audible, std::memory_order_relaxed);
    t.peak.store(peak, std::memory_order_relaxed);
    // Must come last: the release lets a reader that acquires this total see the frames below it.
    t.total.store(base + uint64_t(count), std::memory_order_release);
}

void audio_trace_event(uint32_t kind, uint32_t a, uint32_t b) {
    AudioTraceEvent& e = s_events[s_event_head & kEventMask];
    // Numbers start at 0 and are not reused before the next init, so they still identify events
    // after the ring has wrapped.
    e.seq = s_event_head++;
    e.sample_clock = s_taps[0].total.load(std::memory_order_acquire);
    e.frame = s_noted_frame;
    e.kind = uint16_t(kind);
    e.zero = 0;
    e.a = a;
    e.b = b;
    switch (kind) {
    case AUDIO_EV_RENDER:
        ++s_pump_calls;
        s_queue_hiwater = std::max(s_queue_hiwater, int32_t(b));
        // The first reading replaces the initial 0, which would otherwise remain the minimum.
        // Readings 900 and 700 give high 900 and low 700.
        s_queue_lowater = s_lowater_set ? std::min(s_queue_lowater, int32_t(b)) : int32_t(b);
        s_lowater_set = true;
        break;
    case AUDIO_EV_SKIP:
        ++s_pump_skips;
        break;
    case AUDIO_EV_UNDERRUN:
        ++s_underruns;
        break;
    case AUDIO_EV_MUTE:
        ++s_mute_events;
        break;
    case AUDIO_EV_UNMUTE:
        ++s_unmute_events;
        break;
    // Other kinds are stored in the ring without a counter of their own.
    default:
        break;
    }
}

void audio_trace_note_frame(uint32_t frame) { s_noted_frame = frame; }

void audio_trace_get_stats(AudioTraceStats* out) {
    if (!out) return;
    *out = AudioTraceStats{};
    // Each value is loaded separately, so while a tap is being written its nonzero count may
    // already be newer than its total.
    for (uint32_t t = 0; t < kAudioTraceTaps; ++t) {
        out->frames[t] = s_taps[t].total.load(std::memory_order_acquire);
        out->nonzero[t] = s_taps[t].nonzero.load(std::memory_order_relaxed);
        out->audible[t] = s_taps[t].audible.load(std::memory_order_relaxed);
        out->peak[t] = s_taps[t].peak.load(std::memory_order_relaxed);
    }
    out->pump_calls = s_pump_calls;
    out->pump_skips = s_pump_skips;
    out->underruns = s_underruns;
    out->queue_hiwater = s_queue_hiwater;
    out->queue_lowater = s_lowater_set ? s_queue_lowater : 0;
    out->mutes = s_mute_events;
    out->unmutes = s_unmute_events;
    out->events_total = s_event_head;
}

uint64_t audio_trace_tap_total(uint32_t tap) {
    return tap < kAudioTraceTaps ? s_taps[tap].total.load(std::memory_order_acquire) : 0;
}

uint64_t audio_trace_events_total(void) { return s_event_head; }

uint32_t audio_trace_events_get(AudioTraceEvent* out, uint32_t max) {
    if (!out || max == 0) return 0;
    // Returns the newest n events, oldest first: with 10 recorded and max 4, numbers 6 to 9.
    const uint32_t n = uint32_t(std::min<uint64_t>({max, s_event_head, kAudioTraceEvents}));
    const uint64_t first = s_event_head - n;
    for (uint32_t i = 0; i < n; ++i) out[i] = s_events[(first + i) & kEventMask];
    return n;
}

// A negative start means from the oldest retained frame, and max below 1 means no limit. Returns
// the number of frames written, or -1.
int64_t audio_trace_dump_wav(uint32_t tap, const char* path, int64_t start, int64_t max) {
    if (tap >= kAudioTraceTaps || !path || !*path) return -1;
    Tap& t = s_taps[tap];
    const uint64_t total = t.total.load(std::memory_order_acquire);
    if (total == 0) return -1;
    const uint64_t retained = std::min<uint64_t>(total, kAudioTraceFrames);
    const uint64_t oldest = total - retained;
    uint64_t first, count;
    if (start < 0) {
        first = oldest;
        // A limit keeps the oldest frames of the range, not the newest.
        count = (max >= 1 && uint64_t(max) <= retained) ? uint64_t(max) : retained;
    } else {
        // A start already overwritten moves up to the oldest frame. With 1,000 frames, all
        // retained, start 900 and max 50 select 900 to 949.
        first = std::max(uint64_t(start), oldest);
        if (first >= total) return -1;
        const uint64_t avail = total - first;
        count = (max >= 1 && uint64_t(max) <= avail) ? uint64_t(max) : avail;
        count = std::min<uint64_t>(count, kAudioTraceFrames);
    }

    // Copied before any file access, so the writer has less time to overtake the copy.
    std::vector<uint32_t> frames(count);
    for (uint64_t i = 0; i < count; ++i) frames[i] = t.frames[(first + i) & kFrameMask].load(std::memory_order_relaxed);
    // Frames the writer may have overwritten while they were copied are dropped.
    const uint64_t after = t.total.load(std::memory_order_acquire);
    // If 512 frames arrived while a full ring was being copied, the first 512 copies are skipped.
    const uint64_t safe_from = after > kAudioTraceFrames ? after - kAudioTraceFrames : 0;
    size_t skip = 0;
    if (first < safe_from) skip = size_t(std::min<uint64_t>(safe_from - first, count));
    // Can be 0; the file then holds only a header and the result is 0, not an error.
    const uint64_t written = count - skip;

    std::FILE* f = std::fopen(path, "wb");
    if (!f) return -1;
    const uint32_t rate = s_tap_rate[tap];
    const uint32_t data_bytes = uint32_t(written * 4);
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    // The RIFF size excludes its first 8 bytes: 100 frames are 400 data bytes, so the field holds
    // 436.
    vessik_put_le32(header + 4, 36 + data_bytes);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    vessik_put_le32(header + 16, 16);
    // Format 1 is PCM, followed by two channels, the rate, bytes per second, 4 bytes per frame and
    // 16 bits per sample.
    vessik_put_le16(header + 20, 1);
    vessik_put_le16(header + 22, 2);
    vessik_put_le32(header + 24, rate);
    vessik_put_le32(header + 28, rate * 4);
    vessik_put_le16(header + 32, 4);
    vessik_put_le16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    vessik_put_le32(header + 40, data_bytes);
    bool ok = std::fwrite(header, 1, sizeof header, f) == sizeof header;
    // The ring holds frames as left | right << 16, which is the WAV frame on a little-endian host.
    std::vector<uint8_t> bytes(size_t(written) * 4);
    for (size_t i = 0; i < written; ++i) vessik_put_le32(&bytes[4 * i], frames[skip + i]);
    if (ok && written) ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may reach the disk only on closing, so a failure here counts too. The
    // incomplete file is left in place.
    if (std::fclose(f) != 0) ok = false;
    return ok ? int64_t(written) : -1;
}

}  // extern "C"
