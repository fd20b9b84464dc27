// RAM word loads and stores through the CPUState bus callbacks, in ns per access: with every rare
// mode off, and with one of them on (data-shard recording, which adds a flag test that passes and
// a call per access). Addresses walk a 64 KiB window of KSEG0 RAM.
// I/O loads and stores through the same callbacks, one register each, as a game's loops make them:
// the GPU status and I_STAT polls, a root counter's count, the SPU status, an open-bus address, and
// stores to I_MASK, a DMA channel's address and the SPU's main volume.
// The same status registers polled as a busy loop polls them (BM_IoPoll): the clock moves on by
// the loop's cycles between two reads and the devices are serviced when their deadline comes, so
// most reads find nothing due, as in a game's wait for the GPU or an interrupt.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/memory/bios_image.h"

namespace {

CPUState& cpu() {
    static CPUState state = [] {
        const auto path = std::filesystem::temp_directory_path() / "vessik_bus_bench_bios.bin";
        write_test_bios(path, PSX_BIOS_ROM_SIZE);
        memory_init(path.c_str());
        std::filesystem::remove(path);
        CPUState s{};
        s.pending_load_reg = 32;
        psx_cpu_attach_bus(&s);
        return s;
    }();
    return state;
}

constexpr uint32_t kBase = 0x80100000, kWindow = 0xFFFC;

void BM_RamWordRead(benchmark::State& state) {
    CPUState& c = cpu();
    g_ds_recording = int(state.range(0));
    uint32_t a = 0, sum = 0;
    for (auto _ : state) {
        sum += c.read_word(kBase + a);
        a = (a + 4) & kWindow;
    }
    benchmark::DoNotOptimize(sum);
    g_ds_recording = 0;
    state.SetItemsProcessed(state.iterations());
}

void BM_RamWordWrite(benchmark::State& state) {
    CPUState& c = cpu();
    g_ds_recording = int(state.range(0));
    uint32_t a = 0;
    for (auto _ : state) {
        c.write_word(kBase + a, a);
        a = (a + 4) & kWindow;
    }
    g_ds_recording = 0;
    state.SetItemsProcessed(state.iterations());
}

// One I/O register per benchmark argument: its KSEG1 address and access width.
struct IoRegister {
    uint32_t address;
    int width;
};
constexpr IoRegister kIoLoads[] = {
    {0xBF801814, 4}, // GPU status
    {0xBF801070, 4}, // I_STAT
    {0xBF801110, 2}, // counter 1's count
    {0xBF801DAE, 2}, // SPU status
    {0xBF801064, 4}, // open bus
};
constexpr IoRegister kIoStores[] = {
    {0xBF801074, 4}, // I_MASK
    {0xBF8010A0, 4}, // DMA channel 2's address
    {0xBF801D80, 2}, // SPU main volume, left
};

void BM_IoRead(benchmark::State& state) {
    CPUState& c = cpu();
    const IoRegister r = kIoLoads[state.range(0)];
    uint32_t sum = 0;
    for (auto _ : state) sum += r.width == 4 ? c.read_word(r.address) : c.read_half(r.address);
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
}

void BM_IoWrite(benchmark::State& state) {
    CPUState& c = cpu();
    const IoRegister r = kIoStores[state.range(0)];
    uint32_t v = 0;
    for (auto _ : state) {
        if (r.width == 4) c.write_word(r.address, v & 0x7F);
        else c.write_half(r.address, uint16_t(v & 0x3FFF));
        ++v;
    }
    state.SetItemsProcessed(state.iterations());
}

// The status polls of a busy loop: GPU status, I_STAT and counter 1's count, one loop turn of
// kPollTurnCycles between two reads.
constexpr IoRegister kIoPolls[] = {
    {0xBF801814, 4}, // GPU status
    {0xBF801070, 4}, // I_STAT
    {0xBF801110, 2}, // counter 1's count
};
constexpr uint32_t kPollTurnCycles = 8;

void BM_IoPoll(benchmark::State& state) {
    CPUState& c = cpu();
    const IoRegister r = kIoPolls[state.range(0)];
    const uint64_t deferred0 = psx_status_reads_deferred;
    uint32_t sum = 0;
    for (auto _ : state) {
        sum += r.width == 4 ? c.read_word(r.address) : c.read_half(r.address);
        psx_advance_cycles(kPollTurnCycles);
    }
    benchmark::DoNotOptimize(sum);
    state.SetItemsProcessed(state.iterations());
    // The share of reads that found nothing due: the path this case is about.
    state.counters["deferred_reads_percent"] =
        100.0 * double(psx_status_reads_deferred - deferred0) / double(state.iterations() ? state.iterations() : 1);
}

}  // namespace

BENCHMARK(BM_IoPoll)->ArgName("register")->DenseRange(0, 2);
BENCHMARK(BM_IoRead)->ArgName("register")->DenseRange(0, 4);
BENCHMARK(BM_IoWrite)->ArgName("register")->DenseRange(0, 2);
BENCHMARK(BM_RamWordRead)->ArgName("ds_recording")->Arg(0)->Arg(1);
BENCHMARK(BM_RamWordWrite)->ArgName("ds_recording")->Arg(0)->Arg(1);
