// Cost of one launch-timing scope (open and close, two short lock holds, no allocation), alone and
// nested inside an open parent.
#include <benchmark/benchmark.h>

#include <memory>

#include "runtime/state/launch_timing.h"

using namespace VessikV4;

static void BM_LaunchTimingScope(benchmark::State& state) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    for (auto _ : state) {
        HostLaunchTimingScope scope(HostLaunchStage_Commit, "package", "feature", *ring);
        scope.ok = 1;
    }
}
BENCHMARK(BM_LaunchTimingScope);

static void BM_LaunchTimingNestedScope(benchmark::State& state) {
    auto ring = std::make_unique<HostLaunchTimingRing>();
    HostLaunchTimingScope parent(HostLaunchStage_RuntimeCommit, nullptr, nullptr, *ring);
    for (auto _ : state) {
        HostLaunchTimingScope scope(HostLaunchStage_Resolve, nullptr, nullptr, *ring);
        benchmark::DoNotOptimize(scope.ok);
    }
}
BENCHMARK(BM_LaunchTimingNestedScope);
