// The machine-state digests netplay takes, on the real machine (tests/state/churn_machine.h) after
// 120 frames of the guest program state_churn, digests per second (items_per_second):
//   - DigestTick: the core digest every admitted tick takes (CPU, clocks and I-cache tags, root
//     counters, 2 MiB of RAM, the write-tracking bitmap) (floor: 1,000 a second);
//   - DigestFull: that and every device digest the 32nd tick adds (GPU section and 1 MiB of VRAM,
//     SPU registers and 512 KiB of sound RAM, drive, decoder, DMA, ports, scratchpad) (floor: 300).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "runtime/netplay/netplay_digest.h"
#include "tests/state/churn_machine.h"

namespace {

churn_machine::ChurnMachine& machine() {
    static churn_machine::ChurnMachine m;
    static const bool started = [] {
        if (!m.start(GUEST_STATE_CHURN_BIN)) return false;
        m.run(120, 0xFFFF ^ 0x4000);
        return true;
    }();
    if (!started) std::abort();
    return m;
}

void DigestTick(benchmark::State& state) {
    CPUState& cpu = machine().cpu();
    for (auto _ : state) benchmark::DoNotOptimize(netplay_core_digest(&cpu));
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DigestTick)->Unit(benchmark::kMicrosecond);

void DigestFull(benchmark::State& state) {
    CPUState& cpu = machine().cpu();
    for (auto _ : state) {
        uint32_t sio[5];
        benchmark::DoNotOptimize(netplay_core_digest(&cpu));
        benchmark::DoNotOptimize(netplay_av_digest());
        benchmark::DoNotOptimize(netplay_aux_digest());
        benchmark::DoNotOptimize(netplay_cdrom_digest());
        benchmark::DoNotOptimize(netplay_spad_digest());
        benchmark::DoNotOptimize(netplay_dma_digest());
        benchmark::DoNotOptimize(netplay_sio_digest_parts(sio));
    }
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DigestFull)->Unit(benchmark::kMicrosecond);

}  // namespace
