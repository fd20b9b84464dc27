// Resident packs on a module's read path:
//   - ResidentFindLba: psx_resident_find_lba over a pack of 4,096 files of 4 sectors each (asked in
//     a scattered order, each read one sector inside its file), as a module asks on every CD-ROM
//     read it may answer (items_per_second = look-ups: one binary search, no allocation).
//   - ResidentRecord: psx_resident_record into the event ring (items_per_second = events: a few
//     stores).
//   - ResidentPackRead: the pack file reader on a 64 MiB pack of 1,024 files held in memory, tables
//     and every blob hashed (bytes_per_second of the file: the SHA-256 sets the pace).
// One core; run pinned (taskset -c N).
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <vector>

#include "runtime/mods/mod_resident.h"
#include "runtime/mods/mod_resident_pack.h"

namespace {

namespace resident = VessikV4::resident;

// A built pack of `files` files of `sectors` sectors each, laid out one after another on the disc.
std::unique_ptr<PSXResidentPack> make_pack(uint32_t files, uint32_t sectors) {
    auto pack = std::make_unique<PSXResidentPack>();
    pack->owns_blobs = true;
    PSXResidentSink sink;
    sink.pack = pack.get();
    sink.file_count = files;
    std::vector<uint8_t> bytes(size_t(sectors) * 2048);
    for (uint32_t i = 0; i < files; ++i) {
        std::memcpy(bytes.data(), &i, sizeof i);  // every file its own content
        const uint32_t blob = resident::add_blob(sink, bytes.data(), uint32_t(bytes.size()), nullptr, nullptr);
        pack->files.push_back({1000 + i * sectors, uint32_t(bytes.size()), uint32_t(bytes.size()), 1, blob});
    }
    resident::index_lba(*pack);
    return pack;
}

void ResidentFindLba(benchmark::State& state) {
    constexpr uint32_t kFiles = 4096, kSectors = 4;
    const auto pack = make_pack(kFiles, kSectors);
    uint32_t i = 0, file = 0;
    for (auto _ : state) {
        i = (i + 2654435761u) % kFiles;
        benchmark::DoNotOptimize(psx_resident_find_lba(pack.get(), 1000 + i * kSectors + 2, 2048, &file));
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ResidentFindLba);

void ResidentRecord(benchmark::State& state) {
    uint32_t lba = 0;
    for (auto _ : state) benchmark::DoNotOptimize(psx_resident_record("bench", 1, ++lba, 2048, 1));
    state.SetItemsProcessed(int64_t(state.iterations()));
}
BENCHMARK(ResidentRecord);

void ResidentPackRead(benchmark::State& state) {
    const auto pack = make_pack(1024, 32);
    ResidentDigest key{};
    std::vector<uint8_t> file = resident::file_head(*pack, key);
    resident::write_data(*pack, [&](const void* data, uint64_t n) {
        file.insert(file.end(), static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
        return true;
    });
    const resident::ReadAt read_at = [&](uint64_t offset, void* dst, uint64_t n) {
        std::memcpy(dst, file.data() + offset, n);
        return true;
    };
    for (auto _ : state) {
        auto loaded = resident::read_pack(file.size(), read_at, 1024, key);
        if (!loaded) state.SkipWithError("the reader refused its own pack");
        benchmark::DoNotOptimize(loaded);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(ResidentPackRead)->Unit(benchmark::kMillisecond);

}  // namespace
