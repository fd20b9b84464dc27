// The CD-ROM drive streaming data sectors from a raw (2352-byte) test disc at instant speed: the
// clock's catch-ups read each sector from the image into the ring and post its interrupt; a
// driver like the guest's acknowledges it, asks for data and takes the 512 words as DMA channel 3
// does. Streams restart at the volume descriptor before they run off the end of the disc.
//
//   build/bench/cdrom/cdrom_bench --benchmark_format=json
//
// Counters: items_per_second (data sectors delivered a second) and x_realtime (the guest time
// those sectors would take at double speed, a second).
#include <benchmark/benchmark.h>

#include <filesystem>

#include "runtime/core/interrupts.h"
#include "runtime/core/psx_cycles.h"
#include "runtime/devices/cdrom.h"
#include "runtime/devices/device_boot.h"
#include "tests/disc_fixtures/disc_fixtures.h"

namespace {

void w(uint32_t address, uint8_t v) {
    psx_devices_mmio_sync();
    cdrom_write(address, v);
    psx_devices_mmio_sync();
}

uint8_t flag() {
    w(0x1F801800, 1);
    psx_devices_mmio_sync();
    const uint8_t f = cdrom_read(0x1F801803) & 7;
    w(0x1F801800, 0);
    return f;
}

void ack() {
    w(0x1F801800, 1);
    w(0x1F801803, 0x1F);
    w(0x1F801800, 0);
}

// Runs the clock until an answer is posted; its number.
uint8_t wait_answer() {
    for (int i = 0; i < 100000; ++i) {
        if (const uint8_t f = flag()) return f;
        psx_advance_cycles(256);
    }
    return 0;
}

void command(uint8_t cmd, std::initializer_list<uint8_t> params) {
    for (uint8_t p : params) w(0x1F801802, p);
    w(0x1F801801, cmd);
    wait_answer();
    ack();
}

void BM_StreamSectorsInstant(benchmark::State& state) {
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / "vessik-cdrom-bench";
    std::filesystem::create_directories(dir);
    const auto disc = disc_fixtures::write_bytes(
        dir / "disc.bin", disc_fixtures::wrap_raw(disc_fixtures::iso_image(), disc_fixtures::RawMode::mode2_form1));
    const int sectors = int(disc_fixtures::iso_image().size() / 2048);
    psx_cycles_reset_for_boot();
    interrupts_init();
    cdrom_init(disc.c_str());
    cdrom_set_speed(0);
    cdrom_set_instant_rate(4096);
    command(0x0E, {0x80});
    uint64_t delivered = 0, checksum = 0;
    int left = 0;
    for (auto _ : state) {
        if (left == 0) {
            command(0x02, {0x00, 0x02, 0x16});
            command(0x06, {});
            left = sectors - 17;
        }
        if (wait_answer() != 1) {
            state.SkipWithError("no data-ready interrupt");
            break;
        }
        ack();
        w(0x1F801803, 0x00);
        w(0x1F801803, 0x80);
        for (int i = 0; i < 512; ++i) checksum += cdrom_dma_read();
        ++delivered;
        --left;
    }
    benchmark::DoNotOptimize(checksum);
    state.counters["items_per_second"] = benchmark::Counter(double(delivered), benchmark::Counter::kIsRate);
    state.counters["x_realtime"] = benchmark::Counter(double(delivered) / 150.0, benchmark::Counter::kIsRate);
    cdrom_init("");
    std::filesystem::remove_all(dir);
}
BENCHMARK(BM_StreamSectorsInstant);

}  // namespace
