// mod_resident_pack.h — the resident pack in memory and in its cache file (the builder's side of
// mod_resident.h): the pack and its tables, the blob store that keeps identical content once, the
// LBA index, and the "PSXRES01" file writer and reader. The reader takes outside input: it checks
// every count, size and offset, and the digests of the tables and of every blob, before it keeps
// anything. No disc access here; the preparation (mod_resident_prepare.cpp) reads the disc.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "runtime/mods/mod_resident.h"

using ResidentDigest = std::array<uint8_t, 32>;

struct PSXResidentFile {
    uint32_t lba, size, data_size, stock, blob;
};
struct PSXResidentDerived {
    uint32_t file, kind;
    uint8_t tag[16];
    uint32_t blob;
};
struct PSXResidentBlob {
    uint64_t offset;
    uint32_t size;
    ResidentDigest sha256;
};

struct PSXResidentPack {
    std::vector<uint8_t> bytes;                   // a loaded pack's data section
    std::vector<std::vector<uint8_t>> blob_data;  // a built pack's blobs
    uint64_t total = 0;                           // a built pack's data size
    bool owns_blobs = false;
    std::vector<PSXResidentFile> files;
    std::vector<PSXResidentDerived> derived;
    std::vector<PSXResidentBlob> blobs;
    std::vector<uint32_t> lba_order;  // file indices by ascending lba
    uint32_t modified = 0;            // files whose stock is 0
};

struct PSXResidentSink {
    PSXResidentPack* pack = nullptr;
    std::map<ResidentDigest, uint32_t> by_digest;
    uint32_t file_count = 0;
    std::string error;
};

namespace VessikV4::resident {

inline constexpr char kMagic[8] = {'P', 'S', 'X', 'R', 'E', 'S', '0', '1'};
inline constexpr uint64_t kHeaderBytes = 64, kFileRecordBytes = 20, kDerivedRecordBytes = 28, kBlobRecordBytes = 48;
inline constexpr uint32_t kSectorBytes = 2048;  // user data of one disc sector
inline constexpr uint64_t kPackLimit = 2147483648ull;  // the data section, and a whole pack file

// The SHA-256 through the host provider, or the program's own when that fails.
ResidentDigest sha(const void* data, uint64_t length);
std::string hex(const ResidentDigest& digest);

uint64_t data_size(const PSXResidentPack& pack);
const uint8_t* blob_bytes(const PSXResidentPack& pack, uint32_t blob);

// Stores bytes as a blob, or finds the identical one already stored; `digest` may be null, `owned`
// (may be null) holds the same bytes and is moved into the pack. Throws "pack size limit" when the
// data section would pass 2 GiB.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t length, const ResidentDigest* digest,
                  std::vector<uint8_t>* owned);
void index_lba(PSXResidentPack& pack);

// The header, the tables and their digest of a built pack's file; the data section follows.
std::vector<uint8_t> file_head(const PSXResidentPack& pack, const ResidentDigest& key);
// Writes the data section: each blob at its offset, zeros between. False when `write` fails.
bool write_data(const PSXResidentPack& pack, const std::function<bool(const void*, uint64_t)>& write);

// Reads `length` bytes at `offset` of the pack file; false when they cannot all be read.
using ReadAt = std::function<bool(uint64_t offset, void* dst, uint64_t length)>;
// The pack of a file of `length` bytes, or null when any check fails (nothing is kept then).
std::unique_ptr<PSXResidentPack> read_pack(uint64_t length, const ReadAt& read_at, uint32_t expected_files,
                                           const ResidentDigest& key);

}  // namespace VessikV4::resident
