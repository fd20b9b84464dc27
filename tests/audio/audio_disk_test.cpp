// The SPU's tone through SDL's "disk" driver, pumped in real time for two guest seconds: in
// legacy-push mode the file holds the SPU's output in order, sample for sample, with silence only
// where the queue ran dry; in bridge-pull mode it matches after priming (best-lag correlation and
// level).
#include <gtest/gtest.h>

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "runtime/devices/audio_trace.h"
#include "runtime/host/audio_output.h"
#include "runtime/platform/psx_sdl_audio.h"
#include "tests/spu/spu_fixture.h"
#include "tests/support/switches.h"

namespace {

namespace fs = std::filesystem;

std::vector<int16_t> read_all(const fs::path& p, size_t skip_bytes) {
    std::ifstream f(p, std::ios::binary);
    std::vector<char> b((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    std::vector<int16_t> v;
    if (b.size() <= skip_bytes) return v;
    v.resize((b.size() - skip_bytes) / 2);
    std::memcpy(v.data(), b.data() + skip_bytes, v.size() * 2);
    return v;
}

// Left channel of the frames whose two channels are not both zero.
std::vector<int16_t> audible_left(const std::vector<int16_t>& frames) {
    std::vector<int16_t> v;
    for (size_t i = 0; i + 1 < frames.size(); i += 2)
        if (frames[i] || frames[i + 1]) v.push_back(frames[i]);
    return v;
}

class AudioOutDisk : public spu_test::SpuFixture {
  protected:
    fs::path dir_;
    void SetUp() override {
        SpuFixture::SetUp();
        audio_output_reset_for_tests();
        dir_ = fs::temp_directory_path() / ("vessik_audio_disk_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        set_switch("SDL_AUDIODRIVER", "disk");
        set_switch("SDL_DISKAUDIOFILE", (dir_ / "out.raw").c_str());
        // A looping 110 Hz tone (400 samples a period at pitch 0x1000), held at full level.
        const auto blocks = spu_test::adpcm_encode(spu_test::sine(2800, 7, 12000), true);
        upload_port(0x1000, blocks);
        setup_voice(0, 0x1000, 0x1000, 0x00FF, 0x1FC0);
        voice_w(0, 7, 0x1000 / 8);
    }
    void TearDown() override {
        audio_output_reset_for_tests();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        set_switch("SDL_AUDIODRIVER", nullptr);
        set_switch("SDL_DISKAUDIOFILE", nullptr);
        set_switch("VESSIK_AUDIO_LEGACY", nullptr);
        std::error_code ec;
        fs::remove_all(dir_, ec);
        SpuFixture::TearDown();
    }
    // Two guest seconds pumped in steps of 10 ms, each step following the wall clock, then enough
    // wall time for the device to play what is buffered.
    void play_two_seconds() {
        audio_output_start(100);
        ASSERT_NE(sdl_audio_device, 0u) << SDL_GetError();
        key_on(1);
        const auto start = std::chrono::steady_clock::now();
        for (int step = 1; step <= 200; ++step) {
            psx_cycle_count += 441 * spu_test::kCycles;
            sdl_audio_pump(0);
            std::this_thread::sleep_until(start + std::chrono::milliseconds(10 * step));
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        audio_output_stop();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    std::vector<int16_t> spu_out() {
        const fs::path p = dir_ / "tap0.wav";
        const int64_t n = audio_trace_dump_wav(0, p.c_str(), -1, 0);
        EXPECT_EQ(n, 88200);
        return read_all(p, 44);
    }
};

TEST_F(AudioOutDisk, LegacyPushWritesTheSpuOutputInOrder) {
    set_switch("VESSIK_AUDIO_LEGACY", "1");
    play_two_seconds();
    const auto spu = audible_left(spu_out());
    const auto file = audible_left(read_all(dir_ / "out.raw", 0));
    ASSERT_GT(spu.size(), 80000u);
    // The device played the queue in order; what it had not played yet when it closed is missing
    // from the end only. On a busy machine the device thread can fall more than the queue's cap
    // behind, and then a pump's frames are skipped: each skip may leave one gap in the file, never
    // a reordering.
    AudioTraceStats st;
    audio_trace_get_stats(&st);
    ASSERT_GT(file.size(), st.pump_skips ? spu.size() / 2 : spu.size() * 3 / 4);
    ASSERT_LE(file.size(), spu.size());
    constexpr size_t kRun = 64;  // samples that must agree to take a resumed position
    uint64_t gaps = 0;
    size_t j = 0;
    for (size_t i = 0; i < file.size(); ++i, ++j) {
        ASSERT_LT(j, spu.size()) << i;
        if (file[i] == spu[j]) continue;
        ASSERT_LT(gaps, st.pump_skips) << "sample " << i << " out of order";
        const size_t run = std::min(kRun, file.size() - i);
        size_t k = j + 1;
        for (; k + run <= spu.size(); ++k)
            if (std::equal(file.begin() + i, file.begin() + i + run, spu.begin() + k)) break;
        ASSERT_LE(k + run, spu.size()) << "sample " << i << " is not in the SPU's output after " << j;
        j = k;
        ++gaps;
    }
}

TEST_F(AudioOutDisk, BridgePullMatchesTheSpuOutputAfterPriming) {
    play_two_seconds();
    const auto spu = spu_out();
    const auto raw = read_all(dir_ / "out.raw", 0);
    ASSERT_GT(raw.size(), 2u * 44100);
    // Compare 100 ms of the file, from just after its fade-in, with the SPU's output at the best
    // lag; the window is short enough that the rate controller's small pitch correction cannot
    // drift it by more than a few frames. A pump starved of the CPU on a loaded machine leaves the
    // device a gap now and then, which the controller answers with a larger correction for a
    // while, so the window may start at any tenth of a second of the first second after the
    // fade-in: one whole window must match.
    auto first_loud = [](const std::vector<int16_t>& v) {
        for (size_t i = 0; i + 1 < v.size(); i += 2)
            if (std::abs(v[i]) > 2000) return i / 2;
        return v.size() / 2;
    };
    const size_t f0 = first_loud(raw) + 500;  // past the fade-in
    const size_t s0 = first_loud(spu);
    const size_t n = 4410;
    ASSERT_LT(f0 + n + 200, raw.size() / 2) << "the file holds too little audio";
    double best = -1, level_ratio = 0;
    for (size_t start = f0; start < f0 + 10 * 4410 && start + n + 200 < raw.size() / 2; start += 4410) {
        // The SPU's side of the window starts as far past its first loud sample as the file's does.
        const size_t s_start = s0 + (start - f0);
        for (size_t lag = 0; lag < 1200; ++lag) {
            if (s_start + lag + n >= spu.size() / 2) break;
            double sxy = 0, sxx = 0, syy = 0;
            for (size_t i = 0; i < n; ++i) {
                const double x = raw[2 * (start + i)], y = spu[2 * (s_start + lag + i)];
                sxy += x * y;
                sxx += x * x;
                syy += y * y;
            }
            const double r = sxy / std::sqrt(sxx * syy + 1e-9);
            if (r > best) {
                best = r;
                level_ratio = std::sqrt(sxx / (syy + 1e-9));
            }
        }
    }
    EXPECT_GE(best, 0.99);
    EXPECT_NEAR(level_ratio, 1.0, 0.02);
}

}  // namespace
