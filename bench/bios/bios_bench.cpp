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

// ROM library routines through the dispatcher, each call returning to an address without code:
// the block copy of 4 KiB and the string-to-integer conversion of a ten-digit text. items = calls;
// bytes_per_second for the copy; x_realtime as above.
static void run_library_call(benchmark::State& state, uint32_t entry, uint32_t a0, uint32_t a1, uint32_t a2) {
    setenv("PSX_FAIL_FAST_UNKNOWN_DISPATCH", "0", 1);
    psx_traps_env_reset();
    memory_init(VESBIOS_IMAGE_FILE);
    psx_bios_activate(&VesBIOS_psx_bios_backend);
    std::memcpy(memory_get_ram_ptr() + 0x100000, "1234567890", 11);
    static CPUState cpu;
    cpu = CPUState{};
    psx_cpu_attach_bus(&cpu);
    memory_set_sr_ptr(&cpu.cop0[PSX_COP0_SR]);
    cpu.pending_load_reg = 32;
    cpu.last_load_reg = 32;
    uint64_t cycles = 0;
    for (auto _ : state) {
        cpu.gpr[4] = a0, cpu.gpr[5] = a1, cpu.gpr[6] = a2;
        cpu.gpr[29] = 0x801FFF00;
        cpu.gpr[31] = 0x80007FF0;
        const uint64_t before = psx_cycle_count;
        psx_dispatch_impl(&cpu, entry, 0);
        cycles += psx_cycle_count - before;
    }
    state.counters["guest_cycles"] = double(cycles) / double(state.iterations());
    state.counters["x_realtime"] = benchmark::Counter(double(cycles) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()));
}

static void BM_LibraryCopy4K(benchmark::State& state) {
    run_library_call(state, 0xBFC085D8, 0x80110000, 0x80100000, 4096);
    state.SetBytesProcessed(int64_t(state.iterations()) * 4096);
}
BENCHMARK(BM_LibraryCopy4K)->Unit(benchmark::kMicrosecond);

static void BM_LibraryStringToInteger(benchmark::State& state) {
    run_library_call(state, 0xBFC086E8, 0x80100000, 0, 10);
}
BENCHMARK(BM_LibraryStringToInteger)->Unit(benchmark::kMicrosecond);
