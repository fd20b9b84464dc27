// mod_resident_pack.cpp — the resident pack in memory, its blob store, its cache file format and the
// queries modules make into it (which return pointers into the pack and never allocate).
//
// File layout (little-endian): the 64-byte header (magic, version 1, a reserved half-word, the
// counts of file, derived and blob records, the 32-byte cache key, the data size), the three record
// tables, the SHA-256 of everything before it, then the data section with each blob at its offset.
#include "runtime/mods/mod_resident_pack.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "runtime/state/host_sha256.h"
#include "runtime/state/psx_sha256.h"
#include "vessik_byte_order.h"

namespace VessikV4::resident {

namespace {

constexpr uint64_t kHashPiece = 1ull << 30;  // the provider takes at most 1 GiB per call
constexpr uint16_t kVersion = 1;

void put(std::vector<uint8_t>& out, const uint8_t* bytes, size_t n) { out.insert(out.end(), bytes, bytes + n); }

bool host_sha(const void* data, uint64_t length, ResidentDigest& out) {
    const HostSha256& api = HostSha256::api();
    if (!api.usable()) return false;
    HostSha256Hash* hash = nullptr;
    if (api.create_hash(&hash) < 0) return false;
    bool ok = true;
    const auto* p = static_cast<const uint8_t*>(data);
    for (uint64_t done = 0; ok && done < length;) {
        const uint64_t n = std::min(length - done, kHashPiece);
        ok = api.hash_data(hash, p + done, n) >= 0;
        done += n;
    }
    ok = ok && api.finish_hash(hash, out.data()) >= 0;
    // Reached after a failed piece too, so the handle is released on each path on which it was
    // created.
    api.destroy_hash(hash);
    return ok;
}

}  // namespace

// When the provider is missing or fails partway, the whole input is hashed again by the built-in
// code. Both give the same SHA-256, so a cache file written by way of one verifies by way of the
// other.
ResidentDigest sha(const void* data, uint64_t length) {
    ResidentDigest out{};
    if (!host_sha(data, length, out)) psx_sha256_compute(data, length, out.data());
    return out;
}

// High nibble first: the byte 0x3F becomes "3f". The digits are lowercase, as in the expected
// digests of a PSXResidentFileSpec.
std::string hex(const ResidentDigest& digest) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out(64, '0');
    for (size_t i = 0; i < digest.size(); ++i) {
        out[2 * i] = kDigits[digest[i] >> 4];
        out[2 * i + 1] = kDigits[digest[i] & 15];
    }
    return out;
}

// A pack being built keeps one vector per blob and tracks the end of the last blob in `total`; a
// pack read from a cache file keeps the whole data section in `bytes`, gaps included. `owns_blobs`
// tells which form applies.
uint64_t data_size(const PSXResidentPack& pack) { return pack.owns_blobs ? pack.total : pack.bytes.size(); }

// The stored offset counts only for the single-buffer form; with one vector per blob it merely
// says where the blob will lie in the cache file. Adding blobs later does not move the buffers of
// earlier ones, so pointers given out before stay good while the pack lives.
const uint8_t* blob_bytes(const PSXResidentPack& pack, uint32_t blob) {
    // An empty blob still answers a pointer, so that null always means "no such entry".
    static const uint8_t kNoBytes = 0;
    if (blob >= pack.blobs.size()) return nullptr;
    const std::vector<uint8_t>& store = pack.owns_blobs ? pack.blob_data[blob] : pack.bytes;
    if (store.empty()) return &kNoBytes;
    return store.data() + (pack.owns_blobs ? 0 : pack.blobs[blob].offset);
}

// Returns the index of the blob, sharing an existing one when the digest is already known. A
// caller passing `digest` vouches that it belongs to these bytes. `owned`, if given, must hold the
// same bytes; it is moved from only when a new blob is stored and is left as it was when a
// duplicate is found.
uint32_t add_blob(PSXResidentSink& sink, const uint8_t* data, uint32_t length, const ResidentDigest* digest,
                  std::vector<uint8_t>* owned) {
    const ResidentDigest d = digest ? *digest : sha(data, length);
    if (const auto found = sink.by_digest.find(d); found != sink.by_digest.end()) return found->second;
    PSXResidentPack& pack = *sink.pack;
    // Blobs start on multiples of 16: with `total` at 100 the next one goes to 112, and if it is
    // 20 bytes long `total` becomes 132, so the one after starts at 144.
    const uint64_t offset = (pack.total + 15) & ~uint64_t(15);
    // Checked before anything is stored, so a refused blob leaves the pack unchanged.
    if (offset + length > kPackLimit) throw std::runtime_error("pack size limit");
    if (owned)
        pack.blob_data.push_back(std::move(*owned));
    else
        pack.blob_data.emplace_back(data, data + length);
    pack.total = offset + length;
    const uint32_t index = uint32_t(pack.blobs.size());
    pack.blobs.push_back({offset, length, d});
    sink.by_digest.emplace(d, index);
    return index;
}

// Sorts indices rather than the files themselves, because derived records and callers refer to
// files by position. It has to run once the file list is final: psx_resident_find_lba finds
// nothing while `lba_order` is empty.
void index_lba(PSXResidentPack& pack) {
    pack.lba_order.resize(pack.files.size());
    for (uint32_t i = 0; i < pack.lba_order.size(); ++i) pack.lba_order[i] = i;
    std::sort(pack.lba_order.begin(), pack.lba_order.end(),
              [&](uint32_t a, uint32_t b) { return pack.files[a].lba < pack.files[b].lba; });
    pack.modified = uint32_t(std::count_if(pack.files.begin(), pack.files.end(),
                                           [](const PSXResidentFile& f) { return f.stock == 0; }));
}

// read_pack takes the header fields back from fixed offsets: version at 8, reserved at 10, counts
// at 12, 16 and 20, key at 24, data size at 56. A change of order or width here needs the same
// change there.
std::vector<uint8_t> file_head(const PSXResidentPack& pack, const ResidentDigest& key) {
    std::vector<uint8_t> out;
    out.reserve(kHeaderBytes + kFileRecordBytes * pack.files.size() + kDerivedRecordBytes * pack.derived.size() +
                kBlobRecordBytes * pack.blobs.size() + 32);
    put(out, reinterpret_cast<const uint8_t*>(kMagic), sizeof kMagic);
    vessik_append_le16(out, kVersion);
    vessik_append_le16(out, 0);
    vessik_append_le32(out, uint32_t(pack.files.size()));
    vessik_append_le32(out, uint32_t(pack.derived.size()));
    vessik_append_le32(out, uint32_t(pack.blobs.size()));
    put(out, key.data(), key.size());
    vessik_append_le64(out, data_size(pack));
    for (const PSXResidentFile& f : pack.files)
        for (const uint32_t v : {f.lba, f.size, f.data_size, f.stock, f.blob}) vessik_append_le32(out, v);
    for (const PSXResidentDerived& d : pack.derived) {
        vessik_append_le32(out, d.file);
        vessik_append_le32(out, d.kind);
        put(out, d.tag, sizeof d.tag);
        vessik_append_le32(out, d.blob);
    }
    for (const PSXResidentBlob& b : pack.blobs) {
        vessik_append_le64(out, b.offset);
        vessik_append_le32(out, b.size);
        // A zero filler word, which puts the digest at byte 16 of the record, where read_pack
        // looks for it.
        vessik_append_le32(out, 0);
        put(out, b.sha256.data(), b.sha256.size());
    }
    const ResidentDigest digest = sha(out.data(), out.size());
    put(out, digest.data(), digest.size());
    return out;
}

// Writes the data section front to back without seeking and stops at the first failed write.
// Nothing follows the last blob, so the length written equals `total` for a built pack.
bool write_data(const PSXResidentPack& pack, const std::function<bool(const void*, uint64_t)>& write) {
    static const uint8_t kZeros[16] = {};
    uint64_t at = 0;
    for (uint32_t i = 0; i < pack.blobs.size(); ++i) {
        const PSXResidentBlob& b = pack.blobs[i];
        // add_blob's rounding leaves gaps of at most 15 bytes, so the 16 zeros suffice: a blob
        // ending at 100 before one at 112 needs 12.
        if (b.offset > at && !write(kZeros, b.offset - at)) return false;
        if (b.size > 0 && !write(blob_bytes(pack, i), b.size)) return false;
        at = b.offset + b.size;
    }
    return true;
}

// Any mismatch or failed read gives null, never a partly filled pack. The checks run from cheap to
// costly: header, key and lengths, then the digest of the tables, then the records, and last the
// data itself.
std::unique_ptr<PSXResidentPack> read_pack(uint64_t length, const ReadAt& read_at, uint32_t expected_files,
                                           const ResidentDigest& key) {
    if (length < kHeaderBytes || length > kPackLimit) return nullptr;
    uint8_t header[kHeaderBytes];
    if (!read_at(0, header, sizeof header)) return nullptr;
    if (std::memcmp(header, kMagic, sizeof kMagic) != 0 || vessik_le16(header + 8) != kVersion ||
        vessik_le16(header + 10) != 0)
        return nullptr;
    const uint64_t files = vessik_le32(header + 12), derived = vessik_le32(header + 16),
                   blobs = vessik_le32(header + 20);
    if (files != expected_files || std::memcmp(header + 24, key.data(), key.size()) != 0) return nullptr;
    const uint64_t data = vessik_le64(header + 56);
    // The counts are 32-bit and the data size is bounded first, so these sums cannot wrap.
    const uint64_t head =
        kHeaderBytes + kFileRecordBytes * files + kDerivedRecordBytes * derived + kBlobRecordBytes * blobs + 32;
    // The exact match rejects both truncated and extended files, and bounds the allocations below
    // by the real file length. With 2 files, 1 derived record and 3 blobs the head is 64 + 40 + 28
    // + 144 + 32 = 308 bytes, so 1000 bytes of data require a length of 1308.
    if (data > kPackLimit || length < head || length != head + data) return nullptr;

    std::vector<uint8_t> tables(head);
    std::memcpy(tables.data(), header, sizeof header);
    if (!read_at(kHeaderBytes, tables.data() + kHeaderBytes, head - kHeaderBytes)) return nullptr;
    const ResidentDigest digest = sha(tables.data(), head - 32);
    if (std::memcmp(digest.data(), tables.data() + head - 32, 32) != 0) return nullptr;

    auto pack = std::make_unique<PSXResidentPack>();
    const uint8_t* p = tables.data() + kHeaderBytes;
    pack->files.resize(files);
    for (PSXResidentFile& f : pack->files) {
        f = {vessik_le32(p), vessik_le32(p + 4), vessik_le32(p + 8), vessik_le32(p + 12), vessik_le32(p + 16)};
        p += kFileRecordBytes;
    }
    pack->derived.resize(derived);
    for (PSXResidentDerived& d : pack->derived) {
        d.file = vessik_le32(p);
        d.kind = vessik_le32(p + 4);
        std::memcpy(d.tag, p + 8, sizeof d.tag);
        d.blob = vessik_le32(p + 24);
        p += kDerivedRecordBytes;
    }
    pack->blobs.resize(blobs);
    for (PSXResidentBlob& b : pack->blobs) {
        b.offset = vessik_le64(p);
        b.size = vessik_le32(p + 8);
        std::memcpy(b.sha256.data(), p + 16, 32);
        p += kBlobRecordBytes;
        // Compared by subtraction because offset plus size could wrap in 64 bits; the first test
        // keeps the subtraction from going below zero.
        if (b.offset > data || b.size > data - b.offset) return nullptr;
    }
    for (const PSXResidentFile& f : pack->files) {
        // The held bytes must be the file size rounded up to whole sectors: a size of 5000 needs
        // 6144, while 8192 is refused since 3192 spare bytes exceed a sector. Testing the size
        // against `data_size` first keeps the unsigned difference from wrapping.
        if (f.blob >= blobs || f.data_size != pack->blobs[f.blob].size || f.data_size % kSectorBytes != 0 ||
            f.size > f.data_size || f.data_size - f.size >= kSectorBytes)
            return nullptr;
    }
    // psx_resident_derived indexes the blob table with this number unchecked, so it has to be in
    // range here.
    for (const PSXResidentDerived& d : pack->derived)
        if (d.blob >= blobs || d.file >= files) return nullptr;

    pack->bytes.resize(data);
    if (data > 0 && !read_at(head, pack->bytes.data(), data)) return nullptr;
    // The table digest does not cover the data section, but it covers these blob digests, which in
    // turn vouch for the blobs' bytes.
    for (const PSXResidentBlob& b : pack->blobs)
        if (sha(pack->bytes.data() + b.offset, b.size) != b.sha256) return nullptr;
    pack->owns_blobs = false;
    index_lba(*pack);
    return pack;
}

}  // namespace VessikV4::resident

namespace {
const PSXResidentFile* file_at(const PSXResidentPack* pack, uint32_t index) {
    return pack && index < pack->files.size() ? &pack->files[index] : nullptr;
}

}  // namespace

using namespace VessikV4::resident;

extern "C" {

uint32_t psx_resident_file_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->files.size()) : 0; }

const uint8_t* psx_resident_file(const PSXResidentPack* pack, uint32_t index, uint32_t* size, uint32_t* data_size) {
    const PSXResidentFile* f = file_at(pack, index);
    if (!f) return nullptr;
    if (size) *size = f->size;
    if (data_size) *data_size = f->data_size;
    return blob_bytes(*pack, f->blob);
}

uint32_t psx_resident_file_lba(const PSXResidentPack* pack, uint32_t index) {
    const PSXResidentFile* f = file_at(pack, index);
    return f ? f->lba : 0;
}

uint32_t psx_resident_file_stock(const PSXResidentPack* pack, uint32_t index) {
    const PSXResidentFile* f = file_at(pack, index);
    return f ? f->stock : 0;
}

uint32_t psx_resident_modified_files(const PSXResidentPack* pack) { return pack ? pack->modified : 0; }

// Picks the last file starting at or before `lba`, then requires the whole read to fit in it. With
// files at 100 (6144 bytes) and 200, a read of 4096 bytes from 101 gives offset 2048 and fits
// exactly; from 102 only 2048 bytes remain, so the answer is null.
const uint8_t* psx_resident_find_lba(const PSXResidentPack* pack, uint32_t lba, uint32_t bytes, uint32_t* file) {
    if (!pack || pack->lba_order.empty()) return nullptr;
    const auto above = std::upper_bound(pack->lba_order.begin(), pack->lba_order.end(), lba,
                                        [&](uint32_t want, uint32_t i) { return want < pack->files[i].lba; });
    if (above == pack->lba_order.begin()) return nullptr;
    const uint32_t index = *(above - 1);
    const PSXResidentFile& f = pack->files[index];
    // Widened before multiplying: a distance of 2,097,152 sectors is 4,294,967,296 bytes, which
    // would wrap to 0 in 32 bits and look like the file's start.
    const uint64_t offset = uint64_t(lba - f.lba) * kSectorBytes;
    if (offset > f.data_size || f.data_size - offset < bytes) return nullptr;
    if (file) *file = index;
    return blob_bytes(*pack, f.blob) + offset;
}

uint32_t psx_resident_derived_count(const PSXResidentPack* pack) { return pack ? uint32_t(pack->derived.size()) : 0; }

// The output values are written only on success. A blob of size 0 still gives a non-null pointer,
// so callers must go by `size` before reading.
const uint8_t* psx_resident_derived(const PSXResidentPack* pack, uint32_t index, uint32_t* file, uint32_t* kind,
                                    uint8_t tag[16], uint32_t* size) {
    if (!pack || index >= pack->derived.size()) return nullptr;
    const PSXResidentDerived& d = pack->derived[index];
    if (file) *file = d.file;
    if (kind) *kind = d.kind;
    if (tag) std::memcpy(tag, d.tag, sizeof d.tag);
    if (size) *size = pack->blobs[d.blob].size;
    return blob_bytes(*pack, d.blob);
}

// Called from a module's C callback, so exceptions stop here; their text is left in the sink's
// `error`. Refused arguments answer 0 without setting it.
int psx_resident_emit(PSXResidentSink* sink, uint32_t file, uint32_t kind, const uint8_t* tag,
                                 const uint8_t* data, uint32_t size) {
    if (!sink || !sink->pack || file >= sink->file_count || (!data && size != 0)) return 0;
    try {
        static const uint8_t kEmpty = 0;
        PSXResidentDerived d{file, kind, {}, 0};
        if (tag) std::memcpy(d.tag, tag, sizeof d.tag);
        // Emitting equal bytes twice shares one blob, yet each call adds its own derived record.
        // The record is appended only after the blob is stored, so it never names a blob that was
        // refused.
        d.blob = add_blob(*sink, data ? data : &kEmpty, size, nullptr, nullptr);
        sink->pack->derived.push_back(d);
        return 1;
    } catch (const std::exception& e) {
        sink->error = e.what();
    } catch (...) {
        sink->error = "resident emit failed";
    }
    return 0;
}

}  // extern "C"
