// Commands per second through gte_execute (unpack, command, pack, latency charge) with every
// enhancement off. x_console_peak is that rate over the console's peak rate for the command,
// 33,868,800 / (latency + 1): at 2 or more, a guest that keeps the GTE busy costs at most half a
// core.
#include <benchmark/benchmark.h>

#include "runtime/core/psx_cycles.h"
#include "runtime/devices/gte.h"
#include "tests/guest/guest_machine.h"

namespace {

constexpr double kCpuHz = 33868800.0;

void load_scene(CPUState& c) {
    // Identity rotation, a translation into the screen, H 1000, lights and colours that keep every
    // path busy but unsaturated.
    gte_write_ctrl(&c, 0, 0x1000);
    gte_write_ctrl(&c, 2, 0x1000);
    gte_write_ctrl(&c, 4, 0x1000);
    gte_write_ctrl(&c, 7, 2000);
    for (unsigned r : {8u, 10u, 12u, 16u, 18u, 20u}) gte_write_ctrl(&c, r, 0x0800);
    gte_write_ctrl(&c, 21, 0x100);
    gte_write_ctrl(&c, 22, 0x200);
    gte_write_ctrl(&c, 23, 0x300);
    gte_write_ctrl(&c, 26, 1000);
    gte_write_ctrl(&c, 27, 0xFF00);
    gte_write_ctrl(&c, 28, 0x01400000);
    gte_write_ctrl(&c, 29, 0x555);
    gte_write_data(&c, 0, 0x00320064);
    gte_write_data(&c, 1, 100);
    gte_write_data(&c, 2, 0xFFC00040);
    gte_write_data(&c, 3, 300);
    gte_write_data(&c, 4, 0x0020FFA0);
    gte_write_data(&c, 5, 0xFFFFFF00);
    gte_write_data(&c, 6, 0x30808080);
    gte_write_data(&c, 8, 0x800);
}

void run_command(benchmark::State& state, uint32_t command) {
    gte_set_display_aspect(4, 3);
    gte_set_fov_scale(1, 1);
    gte_ws_set_dome_expand(0, 1, 1);
    guest_test::GuestMachine m;
    load_scene(m.cpu);
    gte_execute(&m.cpu, 0x80030);  // fill the screen and Z FIFOs for NCLIP and AVSZ3
    for (auto _ : state) {
        gte_execute(&m.cpu, command);
        benchmark::DoNotOptimize(m.cpu.gte_data[24]);
    }
    const double peak = kCpuHz / (psx_gte_cmd_latency(command) + 1.0);
    state.SetItemsProcessed(state.iterations());
    state.counters["x_console_peak"] =
        benchmark::Counter(double(state.iterations()) / peak, benchmark::Counter::kIsRate);
}

void BM_Rtps(benchmark::State& state) { run_command(state, 0x80001); }
void BM_Rtpt(benchmark::State& state) { run_command(state, 0x80030); }
void BM_Nclip(benchmark::State& state) { run_command(state, 0x00006); }
void BM_Mvmva(benchmark::State& state) { run_command(state, 0x80012); }  // RT . V0 + TR
void BM_Ncds(benchmark::State& state) { run_command(state, 0x80013); }
void BM_Avsz3(benchmark::State& state) { run_command(state, 0x0002D); }

BENCHMARK(BM_Rtps);
BENCHMARK(BM_Rtpt);
BENCHMARK(BM_Nclip);
BENCHMARK(BM_Mvmva);
BENCHMARK(BM_Ncds);
BENCHMARK(BM_Avsz3);

}  // namespace
