// The ROM sector read 0x1FC03A78 on the runtime's drive through the kernel's CD-ROM driver, 100
// sectors an iteration: host time per 100 sectors (the iteration time), dispatches and event tests
// per 100 sectors and per sector, with the hand-written wait's idle skip on (the stock event test)
// and off (B0 entry 0x0B naming the same test at another address, so every wait step polls).
#include <benchmark/benchmark.h>

#include <cstring>

#include "generated/bios/vesbios_read_job.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/psx_cycles.h"
#include "tests/bios/drive_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"
#include "vesbios_layout.h"

namespace {

constexpr uint32_t kSectors = 100, kFirst = 16, kDest = 0x80100000;
void BM_ReadJob100Sectors(benchmark::State& state) {
    const bool skip = state.range(0) != 0;
    const TempDir dir{"vessik-read-job-bench"};
    disc_fixtures::Bytes big(160 * 2048);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 7 + (i >> 11));
    const auto disc = disc_fixtures::write_bytes(dir.path() / "disc.iso", disc_fixtures::iso_from_files({{"BIG.BIN", big}}, "READJOB"));
    bios_test::DriveBoot d(VESBIOS_IMAGE_FILE, disc.string());
    if (d.start_cdrom() != 1) {
        state.SkipWithError("the drive's reset did not complete");
        return;
    }
    if (!skip) d.name_event_test_body();
    bios_test::DriveBoot::count_event_tests(true);
    const uint64_t hits0 = g_dispatch_static_hits, cycles0 = psx_cycle_count;
    const uint64_t waits0 = g_psx_vesbios_read_jobs.idle_waits;
    for (auto _ : state) {
        if (d.call(VB_F_1FC03A78, {{4, kSectors}, {5, kFirst}, {6, kDest}}) != kSectors) {
            state.SkipWithError("the read failed");
            break;
        }
    }
    const uint64_t event_tests = bios_test::DriveBoot::event_tests();
    bios_test::DriveBoot::count_event_tests(false);
    const double n = double(state.iterations());
    state.counters["dispatches_per_100_sectors"] = double(g_dispatch_static_hits - hits0) / n;
    state.counters["event_tests_per_sector"] = double(event_tests) / (n * kSectors);
    state.counters["idle_waits_per_sector"] = double(g_psx_vesbios_read_jobs.idle_waits - waits0) / (n * kSectors);
    state.counters["x_realtime"] =
        benchmark::Counter(double(psx_cycle_count - cycles0) / 33868800.0, benchmark::Counter::kIsRate);
    state.SetItemsProcessed(int64_t(state.iterations()) * kSectors);
}
BENCHMARK(BM_ReadJob100Sectors)->ArgName("skip")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

}  // namespace
