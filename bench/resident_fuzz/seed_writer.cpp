// Writes the seed files of resident_pack_fuzz into the folder named on the command line: valid pack
// files as the preparation publishes them (one file, files with shared content and derived blobs,
// and a pack with a file of zero held bytes).
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "runtime/mods/mod_resident_pack.h"

namespace {

namespace resident = VessikV4::resident;

// In main's seeds held is size rounded up to whole 2048-byte sectors: 3000 bytes sit in 4096, 1
// byte in 2048, and a size of 0 holds nothing.
struct SeedFile {
    uint32_t lba, size;
    std::vector<uint8_t> held;
};

// Builds the pack in memory, then writes its head and its data in that order. False means a
// derived blob was refused or the stream failed.
bool write_seed(const std::filesystem::path& path, const std::vector<SeedFile>& files,
                const std::vector<std::vector<uint8_t>>& derived) {
    PSXResidentPack pack;
    pack.owns_blobs = true;
    PSXResidentSink sink;
    sink.pack = &pack;
    sink.file_count = uint32_t(files.size());
    for (const SeedFile& f : files) {
        const uint32_t blob = resident::add_blob(sink, f.held.data(), uint32_t(f.held.size()), nullptr, nullptr);
        // The fourth value is the LBA's lowest bit, so shared.pack mixes both cases: LBAs 30 and
        // 40 give 0, LBA 31 gives 1.
        pack.files.push_back({f.lba, f.size, uint32_t(f.held.size()), f.lba % 2, blob});
    }
    for (const auto& d : derived)
        if (psx_resident_emit(&sink, 0, 3, nullptr, d.data(), uint32_t(d.size())) != 1) return false;
    // Runs once all files are in the pack, since the index has to cover each of them; empty.pack
    // lists LBA 50 before 20, so table order and LBA order differ.
    resident::index_lba(pack);
    ResidentDigest key{};
    // Any fixed key will do, because the fuzz target takes the key from the header. The bytes wrap
    // at 256: index 24 gives 264, stored as 8.
    for (size_t i = 0; i < key.size(); ++i) key[i] = uint8_t(i * 11);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    const std::vector<uint8_t> head = resident::file_head(pack, key);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    resident::write_data(pack, [&](const void* data, uint64_t n) {
        out.write(static_cast<const char*>(data), std::streamsize(n));
        return bool(out);
    });
    return bool(out);
}

// Depends only on n and seed, so equal arguments give equal content: bytes(2048, 2) appears twice
// as a file and once as a derived blob in shared.pack.
std::vector<uint8_t> bytes(size_t n, uint8_t seed) {
    std::vector<uint8_t> b(n);
    for (size_t i = 0; i < n; ++i) b[i] = uint8_t(seed + i * 13);
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: resident_pack_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path dir = argv[1];
    const bool ok = write_seed(dir / "one.pack", {{24, 3000, bytes(4096, 1)}}, {}) &&
                    write_seed(dir / "shared.pack",
                               {{30, 2048, bytes(2048, 2)}, {31, 2000, bytes(2048, 2)}, {40, 5000, bytes(6144, 3)}},
                               {bytes(5, 4), bytes(2048, 2), {}}) &&
                    write_seed(dir / "empty.pack", {{50, 0, {}}, {20, 1, bytes(2048, 5)}}, {bytes(17, 6)});
    if (!ok) std::fprintf(stderr, "resident_pack_seeds: cannot write the seeds\n");
    return ok ? 0 : 1;
}
