// The controller port's cost per exchanged byte: a digital pad poll (five bytes, each shifted,
// answered and acknowledged through the engine and recorded in the trace), and the catch-up call
// the device service makes every step while no transfer runs. Counters: `bytes_per_second` of
// guest bytes exchanged, and `x_realtime`, how many times faster than the console's own byte rate
// (33,868,800 / 1,088 bytes a second at most) the host exchanges them.
#include <benchmark/benchmark.h>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/sio.h"

namespace {

constexpr uint32_t kData = 0x1F801040, kCtrl = 0x1F80104A;
constexpr double kConsoleBytesPerSecond = 33868800.0 / 1088.0;

void BM_PadPoll(benchmark::State& state) {
    psx_cycles_reset_for_boot();
    interrupts_init();
    sio_init();
    sio_connect_pad(0);
    static const uint8_t poll[5] = {0x01, 0x42, 0x00, 0x00, 0x00};
    uint32_t sum = 0;
    for (auto _ : state) {
        sio_write(kCtrl, 0x1003);
        for (uint8_t b : poll) {
            sio_write(kData, b);
            sio_advance(1088);
            sum += sio_read(kData);
            sio_advance(170);
            sio_write(kCtrl, 0x1013);
            i_stat = 0;
        }
        sio_write(kCtrl, 0);
    }
    benchmark::DoNotOptimize(sum);
    const double bytes = double(state.iterations()) * 5;
    state.counters["bytes_per_second"] = benchmark::Counter(bytes, benchmark::Counter::kIsRate);
    state.counters["x_realtime"] =
        benchmark::Counter(bytes / kConsoleBytesPerSecond, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PadPoll);

void BM_IdleAdvance(benchmark::State& state) {
    sio_init();
    for (auto _ : state) sio_advance(64);
    state.counters["items_per_second"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_IdleAdvance);

}  // namespace
