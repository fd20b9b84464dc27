// The audio trace: tap statistics, the ring's retention and WAV dumps (header, first frame, range
// rules, failures), the event ring and its counters, and tap 2 written from a second thread while
// the emulation thread reads (run under ThreadSanitizer by scripts/test.sh --tsan).
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/devices/audio_trace.h"
#include "tests/support/test_files.h"
#include "vessik_byte_order.h"

namespace {

// The fixture clears the trace before each test and sets the rate of all four taps itself, so the
// 48000 that one test gives tap 1 cannot carry over into another.
class AudioTrace : public ::testing::Test {
  protected:
    void SetUp() override {
        audio_trace_init();
        for (uint32_t t = 0; t < 4; ++t) audio_trace_set_tap_rate(t, 44100);
    }
};

// Each frame is counted once, judged by the larger absolute value of its two channels. A peak of
// 256 is not audible and 257 is, while any value other than 0 counts as nonzero. The peak of
// -32768 is 32768, which does not fit an int16_t, so the statistic has to be wider than the
// samples.
TEST_F(AudioTrace, FramesCountByTheirLargerChannel) {
    struct Case {
        int16_t l, r;
        uint64_t nonzero, audible;
        int32_t peak;
    };
    for (const Case c : {Case{-32768, 0, 1, 1, 32768}, Case{0, 0, 0, 0, 0}, Case{256, -3, 1, 0, 256},
                         Case{12, -257, 1, 1, 257}}) {
        SCOPED_TRACE(std::to_string(c.l) + "," + std::to_string(c.r));
        // Every case expects a frame count of exactly 1, so the trace is reset here as well as
        // before the test.
        SetUp();
        const int16_t f[2] = {c.l, c.r};
        audio_trace_pcm(3, f, 1);
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        EXPECT_EQ(s.frames[3], 1u);
        EXPECT_EQ(s.nonzero[3], c.nonzero);
        EXPECT_EQ(s.audible[3], c.audible);
        EXPECT_EQ(s.peak[3], c.peak);
    }
    // Ignored: a tap above 3, a null pointer, a count of 0.
    const int16_t f[2] = {1, 1};
    // Tap 4 is the first number out of range. The checks below also show that the total of an
    // unknown tap reads as 0.
    audio_trace_pcm(4, f, 1);
    audio_trace_pcm(0, nullptr, 1);
    audio_trace_pcm(0, f, 0);
    EXPECT_EQ(audio_trace_tap_total(0), 0u);
    EXPECT_EQ(audio_trace_tap_total(9), 0u);
}

TEST_F(AudioTrace, DumpOfALongTapHoldsTheNewestFramesAsWav) {
    // Frame i holds i: low half left, high half right.
    std::vector<int16_t> chunk(2 * 100000);
    // More frames than the ring can hold: it keeps the newest 4,194,304, so the oldest one left is
    // 5,000,000 - 4,194,304 = 805,696.
    const uint64_t total = 5000000;
    for (uint64_t base = 0; base < total; base += 100000) {
        for (uint32_t i = 0; i < 100000; ++i) {
            // Splitting the index over both channels lets a frame be read back from the file as
            // one little-endian 32-bit number. Frame 805,696 is stored as left 19,264 and right
            // 12, since 12 * 65,536 + 19,264 = 805,696.
            const uint32_t v = uint32_t(base + i);
            chunk[2 * i] = int16_t(uint16_t(v));
            chunk[2 * i + 1] = int16_t(uint16_t(v >> 16));
        }
        audio_trace_pcm(1, chunk.data(), 100000);
    }
    // The rate is changed after the frames went in, and the header below still shows 48000: a dump
    // uses the rate that is set when it is made.
    audio_trace_set_tap_rate(1, 48000);
    audio_trace_set_tap_rate(1, 0);  // ignored
    TempDir dir("vessik-audio-trace");
    const auto path = (dir / "tap1.wav").string();
    // A start of -1 means the oldest retained frame and a maximum of 0 means no limit, so this
    // writes the whole ring.
    ASSERT_EQ(audio_trace_dump_wav(1, path.c_str(), -1, 0), int64_t(kAudioTraceFrames));
    const auto b = read_bytes(path);
    ASSERT_EQ(b.size(), 44 + size_t(kAudioTraceFrames) * 4);
    EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
    // The RIFF size leaves out its own 8 leading bytes, hence 44 - 8 = 36 plus the sample data at
    // 4 bytes a frame.
    EXPECT_EQ(vessik_le32(&b[4]), 36 + kAudioTraceFrames * 4);
    EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(vessik_le32(&b[16]), 16u);
    // Here and at offset 32 two neighbouring 16-bit header fields are read as one 32-bit value,
    // the first in the low half. At offset 32 they are 4 bytes per frame and 16 bits per sample.
    EXPECT_EQ(vessik_le32(&b[20]), 1u | 2u << 16);  // PCM, two channels
    EXPECT_EQ(vessik_le32(&b[24]), 48000u);
    EXPECT_EQ(vessik_le32(&b[28]), 48000u * 4);
    EXPECT_EQ(vessik_le32(&b[32]), 4u | 16u << 16);
    EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
    EXPECT_EQ(vessik_le32(&b[40]), kAudioTraceFrames * 4);
    EXPECT_EQ(vessik_le32(&b[44]), 805696u);
    EXPECT_EQ(vessik_le32(&b[b.size() - 4]), uint32_t(total - 1));

    struct Case {
        int64_t start, max;
        int64_t frames;
        uint32_t first;
    };
    const Case cases[] = {
        {-1, 10, 10, 805696},               // from the oldest retained frame
        {0, 5, 5, 805696},                  // a start older than the ring is moved up
        {4999990, 0, 10, 4999990},          // everything to the end
        {4999990, 100, 10, 4999990},        // max larger than what is there
        {int64_t(total), 0, -1, 0},         // nothing at the total
        {int64_t(total) + 5, 1, -1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        // The file is named after the start alone, so the two cases that start at 4999990 share a
        // name and the second replaces the first. The refused starts are unique, which keeps the
        // check for a missing file meaningful.
        const auto p = (dir / ("range" + std::to_string(c.start) + ".wav")).string();
        EXPECT_EQ(audio_trace_dump_wav(1, p.c_str(), c.start, c.max), c.frames);
        if (c.frames < 0) {
            EXPECT_FALSE(std::filesystem::exists(p));
            continue;
        }
        const auto d = read_bytes(p);
        ASSERT_EQ(d.size(), 44 + size_t(c.frames) * 4);
        EXPECT_EQ(vessik_le32(&d[44]), c.first);
    }
}

// The same path succeeds near the end, so the refusals before it come from the tap, the empty
// trace or the name. The first dump has to run before the frame is pushed, because it relies on
// tap 0 being empty.
TEST_F(AudioTrace, DumpFailuresReturnMinusOne) {
    TempDir dir("vessik-audio-trace");
    const auto path = (dir / "x.wav").string();
    EXPECT_EQ(audio_trace_dump_wav(0, path.c_str(), -1, 0), -1);  // no frames yet
    const int16_t f[2] = {1, 2};
    audio_trace_pcm(0, f, 1);
    EXPECT_EQ(audio_trace_dump_wav(4, path.c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, nullptr, -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, "", -1, 0), -1);
    // A missing directory is a failure; the dump does not create it.
    EXPECT_EQ(audio_trace_dump_wav(0, (dir / "missing" / "x.wav").c_str(), -1, 0), -1);
    EXPECT_EQ(audio_trace_dump_wav(0, path.c_str(), -1, 0), 1);
    EXPECT_EQ(audio_trace_tap_rate(7), 44100u);
}

// The last argument of a render event is taken as the queue level: 10, 4 and 7 give a high mark of
// 10 and a low mark of 4. The low mark reads 0 before the first render event, yet that 0 must not
// count as a minimum.
TEST_F(AudioTrace, EventsAndTheirCounters) {
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.queue_lowater, 0);
    const int16_t f[4] = {5, 5, 6, 6};
    audio_trace_pcm(0, f, 2);
    audio_trace_note_frame(42);
    audio_trace_event(AUDIO_EV_RENDER, 1, 10);
    audio_trace_event(AUDIO_EV_RENDER, 2, 4);
    audio_trace_event(AUDIO_EV_RENDER, 3, 7);
    audio_trace_event(AUDIO_EV_UNDERRUN, 0, 0);
    audio_trace_event(AUDIO_EV_MUTE, 0, 0);
    audio_trace_event(AUDIO_EV_SKIP, 0, 0);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls, 3u);
    EXPECT_EQ(s.queue_hiwater, 10);
    EXPECT_EQ(s.queue_lowater, 4);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.mutes, 1u);
    EXPECT_EQ(s.pump_skips, 1u);
    EXPECT_EQ(s.unmutes, 0u);
    EXPECT_EQ(s.events_total, 6u);
    AudioTraceEvent ev[10];
    ASSERT_EQ(audio_trace_events_get(ev, 10), 6u);
    EXPECT_EQ(ev[0].seq, 0u);
    // The sample clock of an event is the number of frames tap 0 has received so far, here the 2
    // pushed above.
    EXPECT_EQ(ev[0].sample_clock, 2u);
    EXPECT_EQ(ev[0].frame, 42u);
    EXPECT_EQ(ev[0].b, 10u);
    EXPECT_EQ(ev[5].kind, AUDIO_EV_SKIP);
    // With room for fewer events than are held, the newest ones are returned, still oldest first:
    // of six events the last two are the mute and the skip.
    ASSERT_EQ(audio_trace_events_get(ev, 2), 2u);
    EXPECT_EQ(ev[0].kind, AUDIO_EV_MUTE);
    EXPECT_EQ(audio_trace_events_get(nullptr, 2), 0u);
    audio_trace_init();
    EXPECT_EQ(audio_trace_events_total(), 0u);
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.pump_calls + s.frames[0], 0u);
}

TEST_F(AudioTrace, HostTapWrittenFromAnotherThreadWhileStatsAreRead) {
    std::atomic<bool> done{false};
    constexpr int kChunks = 3000, kFrames = 512;
    std::thread host([&] {
        std::vector<int16_t> block(2 * kFrames);
        for (int c = 0; c < kChunks; ++c) {
            // The value c + 1 is never 0 and rises to 3000, so each frame counts as nonzero and
            // the final peak equals kChunks.
            for (int i = 0; i < kFrames; ++i) block[2 * i] = block[2 * i + 1] = int16_t(c + 1);
            audio_trace_pcm(2, block.data(), kFrames);
        }
        done = true;
    });
    TempDir dir("vessik-audio-trace");
    const auto path = (dir / "host.wav").string();
    uint64_t last = 0;
    int reads = 0;
    // The second condition guarantees three reads even when the writer finishes before the loop
    // starts.
    while (!done || reads < 3) {
        AudioTraceStats s;
        audio_trace_get_stats(&s);
        // While the writer runs, only bounds can be checked: the total may not go backwards, and
        // the nonzero count may not pass the 1,536,000 frames written in all.
        EXPECT_GE(s.frames[2], last);
        EXPECT_LE(s.nonzero[2], kFrames * uint64_t(kChunks));
        last = s.frames[2];
        // A dump of an empty tap returns -1, so it waits for the first frames. It is made on one
        // read in 16, so most reads fetch the statistics only.
        if (s.frames[2] && reads % 16 == 0) {
            EXPECT_GT(audio_trace_dump_wav(2, path.c_str(), -1, 1000), 0);
        }
        ++reads;
    }
    // The exact totals below hold only once the writer has ended.
    host.join();
    EXPECT_EQ(audio_trace_tap_total(2), uint64_t(kChunks) * kFrames);
    AudioTraceStats s;
    audio_trace_get_stats(&s);
    EXPECT_EQ(s.nonzero[2], uint64_t(kChunks) * kFrames);
    EXPECT_EQ(s.peak[2], kChunks);
}

}  // namespace
