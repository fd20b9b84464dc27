// The ROM sector read 0x1FC03A78 on the runtime's drive through the kernel's CD-ROM driver, 100
// sectors an iteration: host time per 100 sectors (the iteration time), dispatches and event tests
// per 100 sectors and per sector, with the hand-written wait's idle skip on (the stock event test)
// and off (B0 entry 0x0B naming the same test at another address, so every wait step polls).
#include <benchmark/benchmark.h>

#include <cstring>
#include <filesystem>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/drive_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "vesbios_layout.h"

namespace {

constexpr uint32_t kSectors = 100, kFirst = 16, kDest = 0x80100000;
uint32_t s_event_test_body;  // physical address of the ROM event test's body
uint64_t s_event_tests;

int count_event_tests(CPUState*, uint32_t phys) {
    s_event_tests += phys == s_event_test_body;
    return 0;
}

void BM_ReadJob100Sectors(benchmark::State& state) {
    const bool skip = state.range(0) != 0;
    const auto dir = std::filesystem::temp_directory_path() / "vessik-read-job-bench";
    std::filesystem::create_directories(dir);
    disc_fixtures::Bytes big(160 * 2048);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 11));
    const auto disc = disc_fixtures::write_bytes(dir / "disc.iso", disc_fixtures::iso_from_files({{"BIG.BIN", big}}, "READJOB"));
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE, disc.string());
    if (d.start_cdrom() != 1) {
        state.SkipWithError("the drive's reset did not complete");
        return;
    }
    // The far entry at 0xBFC0574C jumps to the test's body; the body is reached either way.
    uint32_t entry;
    std::memcpy(&entry, memory_get_bios_ptr() + 0x574C, 4);
    s_event_test_body = ((entry & 0x03FFFFFF) << 2) | 0x10000000;
    if (!skip) {
        const uint32_t body = s_event_test_body | 0xA0000000;
        std::memcpy(memory_get_ram_ptr() + 0x49F8, &body, 4);
    }
    s_event_tests = 0;
    g_psx_func_override_hook = count_event_tests;
    const uint64_t hits0 = g_dispatch_static_hits, cycles0 = psx_cycle_count;
    const uint64_t waits0 = g_psx_vesbios_read_jobs.idle_waits;
    for (auto _ : state) {
        if (d.call(VB_F_1FC03A78, {{4, kSectors}, {5, kFirst}, {6, kDest}}) != kSectors) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    g_psx_func_override_hook = nullptr;
    const double n = double(state.iterations());
    state.counters["dispatches_per_100_sectors"] = double(g_dispatch_static_hits - hits0) / n;
    state.counters["event_tests_per_sector"] = double(s_event_tests) / (n * kSectors);
    state.counters["idle_waits_per_sector"] = double(g_psx_vesbios_read_jobs.idle_waits - waits0) / (n * kSectors);
    state.counters["x_realtime"] =
        benchmark::Counter(double(psx_cycle_count - cycles0) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSectors);
}
BENCHMARK(BM_ReadJob100Sectors)->ArgName("skip")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
