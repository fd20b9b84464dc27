// The frame-time dynamic-resolution controller fed one sample per call over a synthetic clock at
// 60 Hz with a load that swings between light and heavy every few seconds, so that windows close,
// steps are probed and judged (items = samples).
#include <benchmark/benchmark.h>

#include "runtime/gpu/gl/dynamic_resolution.h"

namespace {

void DynresControllerSample(benchmark::State& state) {
    DynresController c;
    dynres_init(&c, nullptr, 1, 8, 8);
    constexpr double kT = 1.0 / 60.0;
    double now = 0.0;
    int64_t i = 0;
    for (auto _ : state) {
        const bool heavy = (i / 600) & 1;
        const double interval = heavy ? kT * 1.2 : kT;
        now += interval;
        const DynresSample s{kT, interval, (heavy ? 1.2 : 0.3) * kT, 0};
        benchmark::DoNotOptimize(dynres_sample(&c, now, &s));
        ++i;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["samples_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["level_changes"] = double(c.downs + c.ups + c.undos);
}

}  // namespace

BENCHMARK(DynresControllerSample);
