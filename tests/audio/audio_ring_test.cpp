// The audio resampling ring: init codes and sizing, priming and fade-in, a constant passed through
// unchanged, the fill controller's limit and slew, underrun and overflow, the crossfade after a
// sink, and output clamping.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "runtime/host/psx_audio.h"

namespace {

struct Ring {
    RapState st{};
    explicit Ring(double target_ms = 180, double in = 44100, double out = 44100) {
        RapConfig c;
        rap_config_defaults(&c);
        c.input_rate_hz = in;
        c.output_rate_hz = out;
        c.target_fill_ms = target_ms;
        EXPECT_EQ(rap_init(&st, &c), 0);
    }
    ~Ring() { rap_free(&st); }
    void push_const(int frames, int16_t l, int16_t r) {
        std::vector<int16_t> v(size_t(frames) * 2);
        for (int i = 0; i < frames; ++i) v[2 * i] = l, v[2 * i + 1] = r;
        rap_push(&st, v.data(), frames);
    }
    std::vector<int16_t> pull(int frames) {
        std::vector<int16_t> v(size_t(frames) * 2, 0x5555);
        rap_pull(&st, v.data(), frames);
        return v;
    }
};

bool all_zero(const std::vector<int16_t>& v) {
    for (int16_t s : v)
        if (s) return false;
    return true;
}

TEST(AudioRing, InitRefusesBadConfigurationsWithTheirCodes) {
    struct Case {
        const char* name;
        void (*edit)(RapConfig&);
        int code;
    };
    const Case cases[] = {
        {"defaults", [](RapConfig&) {}, 0},
        {"3 channels", [](RapConfig& c) { c.channels = 3; }, 2},
        {"0 channels", [](RapConfig& c) { c.channels = 0; }, 2},
        {"31 taps", [](RapConfig& c) { c.taps = 31; }, 3},
        {"2 taps", [](RapConfig& c) { c.taps = 2; }, 3},
        {"30 taps, 8 phases", [](RapConfig& c) { c.taps = 30, c.phases = 8; }, 4},
        {"zero input rate", [](RapConfig& c) { c.input_rate_hz = 0; }, 5},
        {"negative output rate", [](RapConfig& c) { c.output_rate_hz = -44100; }, 5},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        RapConfig c;
        rap_config_defaults(&c);
        k.edit(c);
        RapState st{};
        st.write_pos = 77;  // a refused init changes nothing
        const int code = rap_init(&st, &c);
        EXPECT_EQ(code, k.code);
        if (code == 0)
            rap_free(&st);
        else
            EXPECT_EQ(st.write_pos, 77u);
    }
    RapConfig c;
    rap_config_defaults(&c);
    EXPECT_EQ(rap_init(nullptr, &c), 1);
    RapState st{};
    EXPECT_EQ(rap_init(&st, nullptr), 1);
    rap_free(nullptr);  // ignored
}

TEST(AudioRing, SizedForTheProgramsSettings) {
    Ring r;
    EXPECT_EQ(r.st.capacity, 12382u);
    EXPECT_EQ(r.st.read_pos, 15.0);
    EXPECT_EQ(r.st.step, 1.0);
    EXPECT_EQ(r.st.playing, 0);
    // Every phase row has unity gain.
    for (int p = 0; p < r.st.config.phases; p += 37) {
        double sum = 0;
        for (int k = 0; k < r.st.config.taps; ++k) sum += r.st.filter[p * r.st.config.taps + k];
        EXPECT_NEAR(sum, 1.0, 1e-5) << p;
    }
}

TEST(AudioRing, PrimesUntilTheTargetThenFadesInToTheInput) {
    Ring r;
    r.push_const(7952, 8000, -8000);
    EXPECT_TRUE(all_zero(r.pull(64)));
    EXPECT_EQ(r.st.playing, 0);
    r.push_const(1, 8000, -8000);  // 7,953 frames: the next pull plays
    const auto out = r.pull(400);
    EXPECT_EQ(r.st.playing, 1);
    // Fade-in over 3 ms (132.3 frames): rising, then the constant itself.
    EXPECT_GT(out[0], 0);
    EXPECT_LT(out[0], 200);
    EXPECT_LT(out[2 * 60], out[2 * 120]);
    for (int f = 140; f < 400; ++f) {
        ASSERT_NEAR(out[2 * f], 8000, 2) << f;
        ASSERT_NEAR(out[2 * f + 1], -8000, 2) << f;
    }
    // Equal rates and a fill inside the dead band keep the step at exactly 1.
    EXPECT_EQ(r.st.step, 1.0);
}

TEST(AudioRing, FillAboveTargetDrivesTheCorrectionToItsLimitAtTheSlewRate) {
    Ring r;
    // Hold the fill at 1.5 × the target: 270 ms buffered before every pull of 10 ms.
    const int target_frames = int(0.270 * 44100) + 15;
    r.push_const(target_frames, 1000, 1000);
    double prev = 0;
    for (int i = 0; i < 300; ++i) {  // three seconds of pulls
        const uint64_t buffered = r.st.write_pos - uint64_t(r.st.read_pos);
        if (buffered < uint64_t(target_frames)) r.push_const(int(uint64_t(target_frames) - buffered), 1000, 1000);
        r.pull(441);
        RapStats s;
        rap_get_stats(&r.st, &s);
        EXPECT_LE(s.correction - prev, 0.0075 * 0.01 + 1e-12) << i;  // slew: 0.75 % per second
        EXPECT_LE(s.correction, 0.005 + 1e-12);
        prev = s.correction;
    }
    EXPECT_NEAR(prev, 0.005, 1e-9);
    EXPECT_NEAR(r.st.step, 1.005, 1e-9);
}

// A target fill of 0 (or a bad one) has no relative error to divide by: the ring must stay sane,
// play what it holds and keep the read step finite, instead of walking the read position to NaN.
TEST(AudioRing, ZeroOrBadTargetFillPlaysWithAFiniteStep) {
    for (double target : {0.0, -5.0, std::nan(""), HUGE_VAL}) {
        for (double dead_band : {0.0, 1.0}) {
            RapConfig c;
            rap_config_defaults(&c);
            c.target_fill_ms = target;
            c.dead_band_ms = dead_band;
            RapState st{};
            ASSERT_EQ(rap_init(&st, &c), 0);
            EXPECT_GE(st.config.target_fill_ms, 0.0);
            EXPECT_GT(st.capacity, uint64_t(c.taps) + 2);
            std::vector<int16_t> out(2 * 256);
            rap_pull(&st, out.data(), 256);  // empty ring
            std::vector<int16_t> in(2 * 4000, 3000);
            rap_push(&st, in.data(), 4000);
            for (int k = 0; k < 8; ++k) rap_pull(&st, out.data(), 256);
            EXPECT_TRUE(std::isfinite(st.step)) << target << " " << dead_band;
            EXPECT_TRUE(std::isfinite(st.read_pos));
            EXPECT_LE(std::fabs(st.applied_correction), c.correction_limit);
            EXPECT_EQ(st.playing, 1);
            EXPECT_NEAR(out[2 * 255], 3000, 2);
            rap_free(&st);
        }
    }
}

TEST(AudioRing, UnderrunFadesToSilenceAndPrimesAgain) {
    Ring r;
    r.push_const(7953, 4000, 4000);
    r.pull(7000);  // plays
    const auto out = r.pull(2000);  // about 938 frames of input left
    RapStats s;
    rap_get_stats(&r.st, &s);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(r.st.playing, 0);
    EXPECT_NEAR(out[2 * 500], 4000, 2);
    EXPECT_EQ(out[2 * 1999], 0);  // faded out within 3 ms of the last input
    // Priming again: a small push does not restart playback.
    r.push_const(1000, 4000, 4000);
    EXPECT_TRUE(all_zero(r.pull(100)));
    rap_get_stats(&r.st, &s);
    EXPECT_EQ(s.underruns, 1u);
    EXPECT_EQ(s.frames_pulled, 9100u);
}

TEST(AudioRing, FullRingDropsTheOldestFramePerNewFrame) {
    Ring r;
    r.push_const(int(r.st.capacity) + 500, 100, 100);
    RapStats s;
    rap_get_stats(&r.st, &s);
    // At most capacity - 1 frames stay ahead of the read position (15 at the start): the read
    // position ends at 501, so 486 frames were dropped.
    EXPECT_EQ(s.overflow_drops, 486u);
    EXPECT_EQ(s.frames_pushed, r.st.capacity + 500);
    EXPECT_LE(double(r.st.write_pos) - r.st.read_pos, double(r.st.capacity - 1));
    r.pull(200);
    EXPECT_NEAR(r.pull(10)[0], 100, 2);
}

TEST(AudioRing, ResumeAfterSinkCrossfadesFromTheLastFrame) {
    Ring r;
    r.push_const(9000, 3000, -3000);
    r.pull(100);
    ASSERT_EQ(r.st.playing, 1);
    rap_resume_after_sink(&r.st);
    EXPECT_EQ(r.st.fade_length, 132);
    EXPECT_EQ(r.st.step, 1.0);
    const uint64_t first = r.st.write_pos;
    r.push_const(200, -6000, 6000);
    auto at = [&](uint64_t pos, int ch) { return r.st.ring[(pos % r.st.capacity) * 2 + ch]; };
    EXPECT_FLOAT_EQ(at(first, 0), 3000 / 32768.0f);
    EXPECT_FLOAT_EQ(at(first + 66, 0), (3000 + (-9000) * 0.5f) / 32768.0f);
    EXPECT_FLOAT_EQ(at(first + 132, 0), -6000 / 32768.0f);  // the 133rd frame is the new input
    EXPECT_FLOAT_EQ(at(first + 132, 1), 6000 / 32768.0f);
    // Without input left, a resume primes again and arms no crossfade.
    Ring empty;
    rap_resume_after_sink(&empty.st);
    EXPECT_EQ(empty.st.playing, 0);
    EXPECT_EQ(empty.st.fade_left, 0);
}

TEST(AudioRing, FullScaleOutputClampsTo32767) {
    Ring r;
    r.push_const(9000, 32767, -32768);
    r.pull(400);
    // Force the last value to exactly 1.0 and hold it at full gain.
    r.st.last_out[0] = 1.0f;
    r.st.last_out[1] = -1.0f;
    r.st.playing = 0;
    r.st.output_gain = 1.0;
    r.st.write_pos = uint64_t(r.st.read_pos);  // nothing to interpolate: the frame holds
    int16_t out[2];
    r.st.config.output_rate_hz = 1e12;  // no measurable fade within one frame
    rap_pull(&r.st, out, 1);
    EXPECT_EQ(out[0], 32767);
    EXPECT_EQ(out[1], -32768);
}

}  // namespace
