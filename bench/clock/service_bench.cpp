// Device-service path: the cost of a catch-up with no device due, of the sync before a memory-mapped
// access, and of the per-instruction charge and step used by interpreted code.
#include <benchmark/benchmark.h>

#include "runtime/core/interrupts.h"
#include "runtime/core/load_accel.h"
#include "runtime/core/psx_cycles.h"

namespace {

void boot() {
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    psx_advance_cycles(1);
}

// A service that catches the devices up by 64 cycles with nothing due (VBlank far away).
void BM_ServiceNoDeviceDue(benchmark::State& state) {
    boot();
    for (auto _ : state) {
        psx_cycle_count += 64;
        psx_devices_service_to_now();
        if (interrupts_get_cycles_since_vblank() > 500000) interrupts_set_cycles_since_vblank(0);
    }
    benchmark::DoNotOptimize(psx_next_service_cycle);
}
BENCHMARK(BM_ServiceNoDeviceDue);

// The sync before an I/O access when the devices are already caught up: a deadline refresh.
void BM_MmioSyncAlreadySynced(benchmark::State& state) {
    boot();
    for (auto _ : state) psx_devices_mmio_sync();
    benchmark::DoNotOptimize(psx_next_service_cycle);
}
BENCHMARK(BM_MmioSyncAlreadySynced);

// One interpreted instruction's step (batched charge of 1 cycle, flushed every 64).
void BM_InstructionStep(benchmark::State& state) {
    boot();
    CPUState ctx{};
    ctx.pending_load_reg = 32;
    ctx.last_load_reg = 32;
    for (auto _ : state) {
        psx_cyc_step(&ctx, (1u << 2) | (1u << 3));
        if (interrupts_get_cycles_since_vblank() > 500000) interrupts_set_cycles_since_vblank(0);
    }
    benchmark::DoNotOptimize(psx_cycle_count);
}
BENCHMARK(BM_InstructionStep);

}  // namespace
