// RAM word loads and stores through the CPUState bus callbacks, in ns per access: with every rare
// mode off, and with one of them on (data-shard recording, which adds a flag test that passes and
// a call per access). Addresses walk a 64 KiB window of KSEG0 RAM.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "psx_cpu.h"
#include "runtime/core/data_shards.h"
#include "runtime/core/memory.h"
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

}  // namespace

BENCHMARK(BM_RamWordRead)->ArgName("ds_recording")->Arg(0)->Arg(1);
BENCHMARK(BM_RamWordWrite)->ArgName("ds_recording")->Arg(0)->Arg(1);
