// One second of guest audio (44,100 samples) with all 24 voices keyed on — looping ADPCM tones at
// different pitches with attack, decay and sustain — and reverb writing its work area, the host
// pump draining the output ring as it goes.
//
//   build/bench/spu/spu_bench --benchmark_format=json
//
// Counters: voice_samples_per_s (voice samples produced a second) and x_realtime (guest seconds a
// second). Targets, pinned to one core (taskset -c N): at least 100× real time on a quiet core and
// 50× on a loaded machine; the report's context gives the load average and the pinned CPUs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/audio_trace.h"
#include "runtime/devices/spu.h"
#include "tests/spu/spu_fixture.h"

namespace {

constexpr uint32_t kBase = 0x1F801C00;
void w(uint32_t offset, uint16_t value) { spu_write(kBase + offset, value); }

void setup_machine() {
    psx_cycles_reset_for_boot();
    interrupts_init();
    spu_init();
    audio_trace_init();
    // 24 looping tones of different lengths, one after another in sound RAM.
    uint32_t address = 0x1000;
    std::vector<uint32_t> starts;
    for (uint32_t v = 0; v < 24; ++v) {
        const auto blocks = spu_test::adpcm_encode(spu_test::sine(28 * (8 + v), 3 + v % 5, 12000), true);
        w(0x1A6, uint16_t(address / 8));
        for (size_t i = 0; i + 3 < blocks.size(); i += 4)
            spu_dma_write(uint32_t(blocks[i]) | uint32_t(blocks[i + 1]) << 8 | uint32_t(blocks[i + 2]) << 16 |
                          uint32_t(blocks[i + 3]) << 24);
        starts.push_back(address);
        address += uint32_t(blocks.size());
    }
    for (uint32_t v = 0; v < 24; ++v) {
        const uint32_t r = v * 16;
        w(r + 0, 0x0800);
        w(r + 2, 0x0800);
        w(r + 4, uint16_t(0x0600 + v * 0x0180));
        w(r + 6, uint16_t(starts[v] / 8));
        w(r + 8, uint16_t(0x3000 | (v % 8) << 4 | 0x8));  // attack, decay shift, sustain level 8
        w(r + 10, uint16_t((0x60 + v) << 6 | 0x0C));      // slow sustain decrease... release shift 12
    }
    // Reverb over the upper half of sound RAM.
    w(0x1A2, 0x8000);
    for (uint32_t off = 0x1C0; off < 0x200; off += 2) w(off, uint16_t(0x100 + off * 3));
    w(0x1C4, 0x6000);
    w(0x1CE, 0x4000);
    w(0x1FC, 0x6000);
    w(0x1FE, 0x6000);
    w(0x184, 0x3000);
    w(0x186, 0x3000);
    w(0x180, 0x3FFF);
    w(0x182, 0x3FFF);
    w(0x198, 0xFFFF);
    w(0x19A, 0x00FF);
    w(0x1AA, 0x8000 | 0x0080);
    w(0x188, 0xFFFF);
    w(0x18A, 0x00FF);
}

void BM_GuestSecondAllVoices(benchmark::State& state) {
    setup_machine();
    std::vector<int16_t> host(2 * kSpuOutRingFrames);
    for (auto _ : state) {
        // One guest second in 30 steps of about a frame each, as the frame loop's pump takes it.
        for (int step = 0; step < 30; ++step) {
            psx_cycle_count += 44100 / 30 * 768;
            spu_catch_up();
            benchmark::DoNotOptimize(spu_output_pop(host.data(), kSpuOutRingFrames));
        }
        // Keep all voices playing: key them on again once a second.
        w(0x188, 0xFFFF);
        w(0x18A, 0x00FF);
    }
    state.counters["voice_samples_per_s"] =
        benchmark::Counter(44100.0 * 24, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_GuestSecondAllVoices)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
