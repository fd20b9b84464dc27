// Disc identification over a 64 MiB raw Mode 2 image (the test ISO tree, then zeroed sectors):
//   IdentifyDisc/0   identity without the CRC: the TOC pass, the volume probe and the 16 MiB serial
//                    scan; items_per_second counts identifications;
//   IdentifyDisc/1   the same plus the CRC-32 of the whole image; bytes_per_s counts image bytes.
#include <benchmark/benchmark.h>

#include "runtime/devices/disc_identity.h"
#include "tests/disc_fixtures/disc_fixtures.h"
#include "tests/support/test_files.h"

using namespace disc_fixtures;

namespace {

struct BenchDisc {
    TempDir dir{"vessik-identity-bench"};
    std::filesystem::path image = dir / "disc.bin";
    uint64_t bytes = 0;
    BenchDisc() {
        Bytes user = iso_image();
        user.resize(size_t(64u << 20) / 2352 * 2048, 0);
        const Bytes raw = wrap_raw(user, RawMode::mode2_form1);
        write_bytes(image, raw);
        bytes = raw.size();
    }
};

BenchDisc& disc() {
    static BenchDisc d;
    return d;
}

void IdentifyDisc(benchmark::State& state) {
    const bool crc = state.range(0) != 0;
    BenchDisc& d = disc();
    uint64_t identified = 0;
    for (auto _ : state) {
        const VessikV4::DiscIdentity id = VessikV4::identify_disc(d.image, "SLUS-00001", 0, crc, crc, nullptr);
        if (!id.serial_matches) state.SkipWithError("the serial was not found");
        benchmark::DoNotOptimize(id.image_crc32);
        ++identified;
    }
    state.SetItemsProcessed(int64_t(identified));
    state.counters["bytes_per_s"] =
        benchmark::Counter(double(identified * (crc ? d.bytes : 16u << 20)), benchmark::Counter::kIsRate);
}
BENCHMARK(IdentifyDisc)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
