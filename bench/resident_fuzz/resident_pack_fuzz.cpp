// libFuzzer target: any bytes as a resident pack cache file, read by the pack reader with the file
// count and cache key its own header names (so the fuzzer gets past those two checks), once as
// given and once resealed (blob and table digests recomputed, so mutated tables reach the checks
// behind the digests). Nothing may crash, hang or read outside the file, and an accepted pack must
// keep the reader's promises: every table entry in range, every blob inside the data section and
// hashing to its digest, and every query answering from inside the pack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "runtime/mods/mod_resident_pack.h"
#include "vessik_byte_order.h"

namespace {

namespace resident = VessikV4::resident;

void check(bool condition) {
    if (!condition) std::abort();
}

// Reads every byte of a held range, so AddressSanitizer sees a range that leaves the pack.
uint32_t touch(const uint8_t* p, uint64_t n) {
    uint32_t sum = 0;
    for (uint64_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}

// The same file with each blob record's digest (where its range lies in the data section) and the
// table digest recomputed; empty when the counts do not fit the file.
std::vector<uint8_t> resealed(const uint8_t* data, size_t size) {
    if (size < resident::kHeaderBytes) return {};
    const uint64_t files = vessik_le32(data + 12), derived = vessik_le32(data + 16), blobs = vessik_le32(data + 20);
    const uint64_t tables = resident::kHeaderBytes + resident::kFileRecordBytes * files +
                            resident::kDerivedRecordBytes * derived + resident::kBlobRecordBytes * blobs;
    if (tables + 32 > size) return {};
    std::vector<uint8_t> out(data, data + size);
    const uint64_t data_start = tables + 32, data_size = size - data_start;
    uint8_t* blob = out.data() + tables - resident::kBlobRecordBytes * blobs;
    for (uint64_t i = 0; i < blobs; ++i, blob += resident::kBlobRecordBytes) {
        const uint64_t offset = uint64_t(vessik_le32(blob)) | uint64_t(vessik_le32(blob + 4)) << 32, length = vessik_le32(blob + 8);
        if (offset > data_size || length > data_size - offset) continue;
        const ResidentDigest d = resident::sha(out.data() + data_start + offset, length);
        std::memcpy(blob + 16, d.data(), d.size());
    }
    const ResidentDigest d = resident::sha(out.data(), tables);
    std::memcpy(out.data() + tables, d.data(), d.size());
    return out;
}

void read_and_check(const uint8_t* data, size_t size) {
    uint32_t files = 0;
    ResidentDigest key{};
    if (size >= resident::kHeaderBytes) {
        files = vessik_le32(data + 12);
        std::memcpy(key.data(), data + 24, key.size());
    }
    const resident::ReadAt read_at = [&](uint64_t offset, void* dst, uint64_t n) {
        if (offset > size || n > size - offset) return false;
        std::memcpy(dst, data + offset, n);
        return true;
    };
    const auto pack = resident::read_pack(size, read_at, files, key);
    if (!pack) return;

    const uint64_t data_size = resident::data_size(*pack);
    check(!pack->owns_blobs && pack->files.size() == files && pack->lba_order.size() == files);
    for (const PSXResidentBlob& b : pack->blobs) {
        check(b.offset <= data_size && b.size <= data_size - b.offset);
        check(resident::sha(pack->bytes.data() + b.offset, b.size) == b.sha256);
    }
    volatile uint32_t sink = 0;
    for (uint32_t i = 0; i < files; ++i) {
        uint32_t file_size = 0, held = 0;
        const uint8_t* bytes = psx_resident_file(pack.get(), i, &file_size, &held);
        check(bytes != nullptr && held % 2048 == 0 && file_size <= held && held - file_size < 2048);
        sink = sink + touch(bytes, held);
        const uint32_t lba = psx_resident_file_lba(pack.get(), i);
        uint32_t found = 0;
        // Files may share an LBA, so the answer may come from another file; it must still be held.
        const uint8_t* at = psx_resident_find_lba(pack.get(), lba, held ? 2048 : 0, &found);
        if (at) {
            check(found < files);
            sink = sink + touch(at, held ? 2048 : 0);
        }
    }
    uint32_t modified = 0;
    for (const PSXResidentFile& f : pack->files) modified += f.stock == 0;
    check(psx_resident_modified_files(pack.get()) == modified);
    for (uint32_t i = 0; i < psx_resident_derived_count(pack.get()); ++i) {
        uint32_t file = 0, length = 0;
        const uint8_t* bytes = psx_resident_derived(pack.get(), i, &file, nullptr, nullptr, &length);
        check(bytes != nullptr && file < files);
        sink = sink + touch(bytes, length);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    read_and_check(data, size);
    const std::vector<uint8_t> sealed = resealed(data, size);
    if (!sealed.empty()) read_and_check(sealed.data(), sealed.size());
    return 0;
}
