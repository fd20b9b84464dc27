// Sleep accuracy of the host deadline wait and the frame pacer: the overshoot past the deadline of a
// 1 ms and a 16.7 ms wait, in microseconds (counters "overshoot_us" mean and "overshoot_max_us").
#include <benchmark/benchmark.h>

#include <algorithm>

#include "runtime/core/frame_pacing.h"
#include "runtime/core/host_deadline.h"
#include "runtime/platform/clock.h"

namespace {

void report(benchmark::State& state, double sum_us, double max_us, int64_t n) {
    state.counters["overshoot_us"] = n ? sum_us / double(n) : 0;
    state.counters["overshoot_max_us"] = max_us;
}

// psx_host_wait_until for a deadline `us` microseconds ahead.
void BM_WaitUntilOvershoot(benchmark::State& state) {
    const uint64_t f = platform_clock_frequency();
    const uint64_t ticks = uint64_t(state.range(0)) * f / 1000000;
    double sum = 0, worst = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const uint64_t deadline = platform_clock_ticks() + ticks;
        psx_host_wait_until(deadline, f, ticks * 2);
        const double over = double(platform_clock_ticks() - deadline) * 1e6 / double(f);
        sum += over;
        worst = std::max(worst, over);
        ++n;
    }
    report(state, sum, worst, n);
}
BENCHMARK(BM_WaitUntilOvershoot)->Arg(1000)->Arg(16700)->Unit(benchmark::kMillisecond)->Iterations(60);

// The frame pacer at a 16.7 ms period: lateness of each frame against its cadence.
void BM_FramePacerOvershoot(benchmark::State& state) {
    const uint64_t f = platform_clock_frequency();
    FramePacer pacer;
    frame_pacer_wait(&pacer, 16.7);
    double sum = 0, worst = 0;
    int64_t n = 0;
    for (auto _ : state) {
        const uint64_t due = pacer.deadline;
        frame_pacer_wait(&pacer, 16.7);
        const double over = double(platform_clock_ticks() - due) * 1e6 / double(f);
        sum += over;
        worst = std::max(worst, over);
        ++n;
    }
    report(state, sum, worst, n);
}
BENCHMARK(BM_FramePacerOvershoot)->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace
