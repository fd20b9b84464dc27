// One second of stereo 44,100 Hz audio through the resampling ring: pushed in frame-sized bursts as
// the pump does (735 frames) and pulled in the device's chunks (1,024 frames), with the fill held
// near its target so the interpolator runs on every pulled frame.
//
//   build/bench/audio/audio_bench --benchmark_format=json
//
// Counters: items_per_second (frames pulled a second) and x_realtime (audio seconds a second).
// Target: at least 100× real time (one second in at most 10 ms).
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "runtime/host/psx_audio.h"

namespace {

void BM_RingOneSecondStereo44k(benchmark::State& state) {
    RapConfig cfg;
    rap_config_defaults(&cfg);
    cfg.input_rate_hz = cfg.output_rate_hz = 44100;
    RapState ring{};
    if (rap_init(&ring, &cfg) != 0) {
        state.SkipWithError("rap_init failed");
        return;
    }
    std::vector<int16_t> in(735 * 2), out(1024 * 2);
    for (size_t i = 0; i < 735; ++i) in[2 * i] = in[2 * i + 1] = int16_t(8000 * std::sin(double(i) * 0.0627));
    for (int i = 0; i < 12; ++i) rap_push(&ring, in.data(), 735);  // primed past the target
    uint64_t pushed = 0, pulled = 0;
    for (auto _ : state) {
        for (int frames = 0; frames < 44100; frames += 1024) {
            while (pushed < pulled + 1024 + 8000) {
                rap_push(&ring, in.data(), 735);
                pushed += 735;
            }
            rap_pull(&ring, out.data(), 1024);
            pulled += 1024;
            benchmark::DoNotOptimize(out.data());
        }
    }
    RapStats st;
    rap_get_stats(&ring, &st);
    if (st.underruns) state.SkipWithError("the ring ran dry");
    state.SetItemsProcessed(int64_t(state.iterations()) * 44100);
    state.counters["x_realtime"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
    rap_free(&ring);
}
BENCHMARK(BM_RingOneSecondStereo44k)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
