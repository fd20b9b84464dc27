// The SDL audio output: the mode switch, the pump's paths (sink, no device, push with its 200 ms
// cap and underruns, bridge into the ring), the unmute fade-in across pumps, the host volume, the
// gate, and the resync; with SDL's "dummy" driver, whose device consumes nothing while paused.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "runtime/devices/audio_trace.h"
#include "runtime/host/audio_output.h"
#include "runtime/platform/psx_sdl_audio.h"
#include "runtime/ui/host_volume.h"
#include "tests/spu/spu_fixture.h"
#include "tests/support/switches.h"

namespace {

int16_t g_fill_value = 1000;
void fill_block(int16_t* frames, uint32_t count) {
    for (uint32_t i = 0; i < 2 * count; ++i) frames[i] = g_fill_value;
}

// Reads tap 2 back through a WAV dump: the frames the pump sent to the device.
std::vector<int16_t> host_tap() {
    const std::string path = (std::filesystem::temp_directory_path() / ("vessik_tap2_" + std::to_string(::getpid()) + ".wav")).string();
    const int64_t n = audio_trace_dump_wav(2, path.c_str(), -1, 0);
    std::vector<int16_t> v;
    if (n <= 0) return v;
    std::ifstream f(path, std::ios::binary);
    f.seekg(44);
    v.resize(size_t(n) * 2);
    f.read(reinterpret_cast<char*>(v.data()), std::streamsize(v.size() * 2));
    std::filesystem::remove(path);
    return v;
}

class AudioOut : public spu_test::SpuFixture {
  protected:
    void SetUp() override {
        SpuFixture::SetUp();
        audio_output_reset_for_tests();
        host_volume_set(100);
        set_switch("VESSIK_AUDIO_LEGACY", nullptr);
        g_fill_value = 1000;
        spu_set_pcm_overlay(fill_block);
    }
    void TearDown() override {
        audio_output_reset_for_tests();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        set_switch("VESSIK_AUDIO_LEGACY", nullptr);
        set_switch("SDL_AUDIODRIVER", nullptr);
        SpuFixture::TearDown();
    }
    // Opens the dummy device in the given mode and pauses it, so nothing is consumed.
    static void open_dummy(bool legacy) {
        set_switch("SDL_AUDIODRIVER", "dummy");
        if (legacy) set_switch("VESSIK_AUDIO_LEGACY", "1");
        audio_output_start(180);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        psx_sdl_audio_set_paused(sdl_audio_device, 1);
    }
    // Lets the SPU produce `frames` frames (the pump catches it up).
    static void produce(uint64_t frames) { psx_cycle_count += frames * spu_test::kCycles; }
    static uint64_t ring_pushed() {
        RapStats s;
        psx_sdl_audio_lock(sdl_audio_device);
        rap_get_stats(&s_drc, &s);
        psx_sdl_audio_unlock(sdl_audio_device);
        return s.frames_pushed;
    }
};

TEST_F(AudioOut, LegacyModeFollowsTheVariableReadOnce) {
    struct Case {
        const char* value;  // null: unset
        bool legacy;
    };
    const Case cases[] = {{nullptr, false}, {"", false}, {"0", false}, {"0yes", false}, {"1", true}, {"yes", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "(unset)");
        audio_output_reset_for_tests();
        if (c.value)
            set_switch("VESSIK_AUDIO_LEGACY", c.value);
        else
            set_switch("VESSIK_AUDIO_LEGACY", nullptr);
        EXPECT_EQ(audio_legacy_mode(), c.legacy);
        set_switch("VESSIK_AUDIO_LEGACY", c.legacy ? "0" : "1");
        EXPECT_EQ(audio_legacy_mode(), c.legacy);  // cached
    }
}

TEST_F(AudioOut, PumpTakesTheNewest2048AndSinkCountsEverything) {
    // No device: frames are taken (and dropped) but not delivered.
    produce(5000);
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_turbo_audio_sink_frames, 0u);
    // Sinking: all 5,000 are counted, the 2,952 dropped and the 2,048 taken.
    produce(5000);
    sdl_audio_pump(1);
    EXPECT_EQ(g_turbo_audio_sink_frames, 5000u);
    AudioTraceEvent ev[4];
    const uint32_t n = audio_trace_events_get(ev, 4);
    ASSERT_GE(n, 2u);
    EXPECT_EQ(ev[n - 2].kind, AUDIO_EV_RENDER);
    EXPECT_EQ(ev[n - 2].a, 2048u);
    EXPECT_EQ(ev[n - 1].kind, AUDIO_EV_SINK_DROP);
    EXPECT_EQ(ev[n - 1].a, 2048u);
}

TEST_F(AudioOut, BridgePumpDeliversTheNewest2048IntoTheRing) {
    open_dummy(false);
    ASSERT_TRUE(s_drc_ready);
    EXPECT_EQ(audio_bridge_inits, 1u);
    const uint64_t before = ring_pushed();
    produce(5000);
    sdl_audio_pump(0);
    EXPECT_EQ(ring_pushed() - before, 2048u);
    EXPECT_EQ(spu_output_available(), 0u);
}

TEST_F(AudioOut, FadeInSpansPumpsAndVolumeTruncatesTowardZero) {
    open_dummy(true);
    g_fill_value = 10000;
    sdl_audio_fadein_left = kAudioFadeInFrames;
    produce(1000);
    sdl_audio_pump(0);
    produce(1000);
    sdl_audio_pump(0);
    auto tap = host_tap();
    ASSERT_EQ(tap.size(), 2u * 2000);
    EXPECT_EQ(tap[0], 0);                      // the first delivered frame is silent
    EXPECT_NEAR(tap[2 * 882], 5000, 10);       // halfway through the 1,764 frames
    EXPECT_NEAR(tap[2 * 1000], 10000 * 1000 / 1764, 10);  // the ramp goes on in the second pump
    EXPECT_LT(tap[2 * 1763], 10000);
    EXPECT_EQ(tap[2 * 1764], 10000);           // the 1,765th frame is at full volume
    EXPECT_EQ(sdl_audio_fadein_left, 0);

    struct Case {
        int volume;
        int16_t in, out;
    };
    const Case cases[] = {{100, -3, -3}, {50, -3, -1}, {50, 7, 3}, {0, 12345, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volume);
        host_volume_set(c.volume);
        g_fill_value = c.in;
        psx_sdl_audio_clear();
        produce(10);
        sdl_audio_pump(0);
        tap = host_tap();
        ASSERT_GE(tap.size(), 2u);
        EXPECT_EQ(tap[tap.size() - 1], c.out);
    }
}

TEST_F(AudioOut, PushModeStopsDeliveringAbove200MsQueuedAndCountsUnderruns) {
    open_dummy(true);
    std::vector<uint8_t> bytes(kAudioLegacyQueueCap, 0);
    struct Case {
        uint32_t queued;
        bool delivered;
    };
    const Case cases[] = {{kAudioLegacyQueueCap, true}, {kAudioLegacyQueueCap + 1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        psx_sdl_audio_clear();
        bytes.resize(c.queued);
        ASSERT_EQ(psx_sdl_audio_queue(sdl_audio_device, bytes.data(), c.queued), 0);
        const uint64_t before = audio_trace_tap_total(2);
        produce(100);
        sdl_audio_pump(0);
        EXPECT_EQ(audio_trace_tap_total(2) - before, c.delivered ? 100u : 0u);
        EXPECT_EQ(spu_output_available(), 0u);  // taken either way
    }
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    EXPECT_EQ(st.pump_skips, 1u);
    // The queue level rides on the pumps that delivered; a discarding pump reports none.
    EXPECT_EQ(st.queue_hiwater, int32_t(kAudioLegacyQueueCap));
    EXPECT_EQ(st.queue_lowater, 0);
    // An empty queue after audio was queued is an underrun.
    psx_sdl_audio_clear();
    EXPECT_EQ(g_legacy_underruns, 0u);
    sdl_audio_pump(0);
    EXPECT_EQ(g_legacy_underruns, 1u);
}

TEST_F(AudioOut, GateAndResync) {
    // Muted: the mid-frame pump does nothing and the SPU queues nothing for the host.
    spu_set_output_gate(spu_output_suppressed);
    s_audio_gate = 1;
    produce(300);
    sdl_audio_pump_midframe();
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(audio_trace_tap_total(0), 300u);  // produced all the same
    s_audio_gate = 0;
    produce(300);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 300u);
    // A resync with no device empties the SPU's output and raises the unmute resync.
    g_audio_cycle_resync = 1;
    sdl_audio_pump(0);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(g_audio_cycle_resync, 0);
    EXPECT_EQ(g_audio_unmute_resync, 1);
}

TEST(AudioDevice, SecondOpenIsRefused) {
    set_switch("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_AUDIO), 0) << SDL_GetError();
    PsxSdlAudioSpec want{};
    want.rate_hz = 44100;
    want.format = 0x8010;
    want.channels = 2;
    want.samples = 1024;
    PsxSdlAudioSpec have{};
    have.silence = 9;
    const uint32_t id = psx_sdl_audio_open(&want, &have);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(have.rate_hz, 44100);
    EXPECT_EQ(have.samples, 1024);
    EXPECT_EQ(have.silence, 0);
    EXPECT_EQ(psx_sdl_audio_open(&want, nullptr), 0u);
    EXPECT_EQ(psx_sdl_audio_open(nullptr, nullptr), 0u);
    const uint8_t four[4] = {1, 2, 3, 4};
    EXPECT_EQ(psx_sdl_audio_queue(id, four, 4), 0);  // the first stream still works
    EXPECT_EQ(psx_sdl_audio_queued_size(id), 4u);
    psx_sdl_audio_close(id);
    EXPECT_EQ(psx_sdl_audio_queue(id, four, 4), -1);
    EXPECT_EQ(psx_sdl_audio_queued_size(id), 0u);
    EXPECT_EQ(psx_sdl_audio_resume(id), -1);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    set_switch("SDL_AUDIODRIVER", nullptr);
}

}  // namespace
