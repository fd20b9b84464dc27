// The built-in BIOS from reset to its boot entry through the runtime's dispatcher: host time per
// boot, the guest cycles it charges, and how many times faster than the console that runs
// (x_realtime = guest seconds per host second, at the console's 33.8688 MHz).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>

#include "generated/bios/vesbios.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/core/traps.h"
#include "runtime/native/bios_registry.h"

static void BM_ResetToBootEntry(benchmark::State& state) {
    // The boot entry has no code yet: with the fail-fast stop off, the run returns there.
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_traps_env_reset();
    memory_init(VESBIOS_IMAGE_FILE);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    static CPUState cpu;
    uint64_t cycles = 0;
    for (auto _ : state) {
        cpu = CPUState{};
        psx_cpu_attach_bus(&cpu);
        memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
        cpu.pending_load_reg = 32;
        cpu.last_load_reg = 32;
        const uint64_t before = psx_cycle_count;
        psx_dispatch_impl(&cpu, 0xBFC00000, 0);
        cycles += psx_cycle_count - before;
    }
    const double per_boot = double(cycles) / double(state.iterations());
    state.counters["guest_cycles"] = per_boot;
    state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(BM_ResetToBootEntry)->Unit(benchmark::kMicrosecond);
