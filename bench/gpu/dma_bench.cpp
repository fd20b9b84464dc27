// DMA channel 2 throughput against the console's own rate of one word (or node) per guest cycle at
// 33.8688 MHz. DmaOtSubmit clears an 8192-entry ordering table with channel 6 and submits it as a
// linked list natively (items = list nodes, the CPU hold and its device service included);
// DmaBlockToGp0 feeds a 256 x 256 CPU-to-VRAM upload by block DMA into the software rasteriser's
// VRAM (items = words). x_dma_rate = items per second over 33,868,800. Target for the block
// transfer: at least twice the console's rate (68 M words a second) on a quiet core. Run pinned
// (taskset -c N) with --benchmark_format=json for the figures.
#include <benchmark/benchmark.h>

#include <filesystem>

#include "runtime/core/interrupts.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/gpu/dma.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/gpu_front.h"
#include "tests/memory/bios_image.h"

namespace {

constexpr double kGuestHz = 33868800.0;

void bring_up() {
    static const bool once = [] {
        const auto path = std::filesystem::temp_directory_path() / "vessik_dma_bench_bios.bin";
        write_test_bios(path, PSX_BIOS_ROM_SIZE);
        memory_init(path.c_str());
        std::filesystem::remove(path);
        return true;
    }();
    (void)once;
    psx_cycles_set_devices(nullptr);
    psx_cycles_reset_for_boot();
    interrupts_init();
    gr_set_backend(GR_BACKEND_SOFTWARE);
    gpu_init();
    dma_init();
    dma_write(0x1F8010F0, 0x0FEDCBA8);
}

void rates(benchmark::State& state, double items) {
    state.SetItemsProcessed(int64_t(items));
    state.counters["x_dma_rate"] = benchmark::Counter(items / kGuestHz, benchmark::Counter::kIsRate);
}

void DmaOtSubmit(benchmark::State& state) {
    bring_up();
    constexpr uint32_t kEntries = 8192, kTable = 0x100000;
    const uint32_t last = kTable + 4 * (kEntries - 1);
    for (auto _ : state) {
        dma_write(0x1F8010E0, last);  // channel 6: clear the table
        dma_write(0x1F8010E4, kEntries);
        dma_write(0x1F8010E8, 0x11000002);
        dma_write(0x1F8010A0, last);  // channel 2: the list, natively
        dma_write(0x1F8010A4, 0);
        dma_write(0x1F8010A8, 0x01000401);
    }
    rates(state, double(state.iterations()) * kEntries);
}
BENCHMARK(DmaOtSubmit);

void DmaBlockToGp0(benchmark::State& state) {
    bring_up();
    constexpr uint32_t kWords = 256 * 256 / 2, kSource = 0x100000;
    for (uint32_t i = 0; i < kWords; ++i) psx_write_word(kSource + 4 * i, i * 0x00010001u);
    for (auto _ : state) {
        gpu_write_gp0(0xA0000000);
        gpu_write_gp0(0);
        gpu_write_gp0(256u | (256u << 16));
        dma_write(0x1F8010A0, kSource);
        dma_write(0x1F8010A4, ((kWords / 16) << 16) | 16);
        dma_write(0x1F8010A8, 0x01000201);
        dma_advance(kWords);  // the delayed completion
    }
    rates(state, double(state.iterations()) * kWords);
}
BENCHMARK(DmaBlockToGp0);

}  // namespace
