// Donor media (see mod_donor_media.h).
#include "runtime/mods/mod_donor_media.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "runtime/config/host_paths.h"
#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_versions.h"
#include "vessik_byte_order.h"

namespace fs = std::filesystem;

namespace VessikV4 {

namespace {

using Bytes = std::vector<std::uint8_t>;

// Turns a player-supplied donor into one byte vector of fixed layout, and looks files up in the
// ISO 9660 tree held by such bytes. load_mod_media checks the manifest values, lets the loader for
// the format fill a private vector, then compares the digest of the normalised bytes, not of the
// stored file. Loaders report faults by throwing; the entry point turns that into false and a
// text. ModMode2Disc relies on the record layout that load_mode2 writes, where user data starts 8
// bytes into each 2336-byte record, and it checks extents against the record count before reading
// them.
constexpr std::uint64_t kRecordBytes = 2336;  // raw Mode 2 sector without sync and header
constexpr std::uint64_t kUserBytes = 2048;
constexpr std::uint32_t kVolumeSector = 16;
constexpr std::uint64_t kMaxReadBytes = 16777216; // largest directory or file read out of a donor

// Every failure of a load ends as one of these texts.
[[noreturn]] void fail(const char* text) { throw std::runtime_error(text); }

// Byte 0 = 1 (primary), "CD001", version 1.
bool primary_volume_descriptor(const std::uint8_t* pvd) {
    return pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && pvd[6] == 1;
}
// Logical block size 2048, both byte orders.
bool block_size_2048(const std::uint8_t* pvd) {
    // 2048 is 0x0800, so the little-endian half reads 00 08 and the big-endian half 08 00.
    return pvd[128] == 0x00 && pvd[129] == 0x08 && pvd[130] == 0x08 && pvd[131] == 0x00;
}
// The volume space size, written the same both ways, covers at least the data track.
bool volume_covers(const std::uint8_t* pvd, std::uint64_t sectors) {
    // The volume may claim more sectors than the track holds, never fewer: for a track of 1000
    // sectors, 1200 passes and 900 fails.
    return vessik_le32(pvd + 80) == vessik_be32(pvd + 84) && vessik_le32(pvd + 80) >= sectors;
}

// The data track: track 1, a data track from LBA 0, up to the pregap of track 2 (or the whole
// image); 0 when track 1 is not such a track.
std::uint64_t data_track_sectors(holvan_image::ImageReader& reader) {
    // Because track 1 must start at LBA 0, the LBA where it ends is also its sector count.
    if (reader.TrackCount() < 1 || reader.TrackIsAudio(1) || reader.TrackStartLBA(1) != 0) return 0;
    return reader.TrackCount() >= 2 ? reader.TrackPregapLBA(2) : reader.GetSectorCount();
}

void open_image(holvan_image::ImageReader& reader, const fs::path& path, const char* failure) {
    if (!reader.Open(psx_path::utf8(path))) fail(failure);
}

// Fills `out` with one record per data-track sector. The volume is checked last, in the copied
// bytes, so a failure leaves `out` filled; load_mod_media drops that vector.
void load_mode2(const fs::path& path, std::uint64_t size, Bytes& out) {
    holvan_image::ImageReader reader;
    open_image(reader, path, "cannot open Mode-2 donor disc");
    const std::uint64_t n = data_track_sectors(reader);
    // At least 17 sectors guarantee that sector 16, the volume descriptor, exists. The size is
    // compared before the vector is allocated: 1000 sectors need exactly 2,336,000 bytes.
    if (n < 17 || size != n * kRecordBytes) fail("Mode-2 donor data-track size does not match");
    out.resize(size);
    std::uint8_t raw[holvan_image::kRawSectorBytes];
    for (std::uint64_t lba = 0; lba < n; ++lba) {
        // Mode 2 with its subheader written twice: the XA layout that a cooked image has lost.
        if (!reader.ReadRawSector(static_cast<std::uint32_t>(lba), raw) || raw[15] != 2 ||
            std::memcmp(raw + 16, raw + 20, 4) != 0)
            fail("donor requires raw Mode-2 sectors (BIN/CUE or raw ISO); cooked ISO loses XA media");
        // Skipping 12 sync and 4 header bytes leaves 2352 - 16 = 2336 bytes, exactly one record.
        std::memcpy(out.data() + lba * kRecordBytes, raw + 16, kRecordBytes);
    }
    // The extra 8 bytes step over the subheader, so the descriptor starts at 16 * 2336 + 8 =
    // 37384.
    const std::uint8_t* pvd = out.data() + kVolumeSector * kRecordBytes + 8;
    if (!primary_volume_descriptor(pvd) || !volume_covers(pvd, n) || !block_size_2048(pvd))
        fail("Mode-2 donor has an invalid ISO9660 volume");
}

void load_disc(const fs::path& path, std::uint64_t size, Bytes& out) {
    holvan_image::ImageReader reader;
    open_image(reader, path, "cannot open donor disc");
    std::uint8_t pvd[kUserBytes];
    if (!reader.ReadSector(kVolumeSector, pvd) || !primary_volume_descriptor(pvd) || !block_size_2048(pvd))
        fail("donor disc is not a 2048-byte ISO9660 volume");
    const std::uint64_t n = data_track_sectors(reader);
    if (n < 17 || !volume_covers(pvd, n) || size != n * kUserBytes) fail("donor data-track size does not match");
    out.resize(size);
    std::uint8_t raw[holvan_image::kRawSectorBytes];
    for (std::uint64_t lba = 0; lba < n; ++lba) {
        std::uint8_t* dst = out.data() + lba * kUserBytes;
        const auto sector = static_cast<std::uint32_t>(lba);
        // The raw form is tried first because its mode byte tells where user data begins: offset
        // 16 in Mode 1, 24 in Mode 2 after the 8-byte subheader. An image that yields no raw
        // sector, such as a cooked ISO, falls back to the 2048-byte read.
        if (reader.ReadRawSector(sector, raw)) {
            if (raw[15] == 1) std::memcpy(dst, raw + 16, kUserBytes);
            else if (raw[15] == 2) std::memcpy(dst, raw + 24, kUserBytes);
            else fail("donor volume contains a non-data sector");
        } else if (!reader.ReadSector(sector, dst)) {
            fail("cannot read donor volume sector");
        }
    }
}

// 37 80 40 12: every 16-bit unit swapped; 40 12 37 80: every 32-bit word reversed.
void n64_to_big_endian(Bytes& rom) {
    // The comparisons need at least 4 bytes, which load_file ensures with its 64-byte minimum; its
    // multiple-of-4 rule means that neither swap loop leaves a tail unconverted.
    static const std::uint8_t big[4] = {0x80, 0x37, 0x12, 0x40};
    static const std::uint8_t swapped[4] = {0x37, 0x80, 0x40, 0x12};
    static const std::uint8_t little[4] = {0x40, 0x12, 0x37, 0x80};
    if (std::memcmp(rom.data(), big, 4) == 0) return;
    if (std::memcmp(rom.data(), swapped, 4) == 0) {
        for (size_t i = 0; i + 1 < rom.size(); i += 2) std::swap(rom[i], rom[i + 1]);
    } else if (std::memcmp(rom.data(), little, 4) == 0) {
        // Two swaps reverse a word: 40 12 37 80 becomes 80 12 37 40, then 80 37 12 40.
        for (size_t i = 0; i + 3 < rom.size(); i += 4) {
            std::swap(rom[i], rom[i + 3]);
            std::swap(rom[i + 1], rom[i + 2]);
        }
    } else {
        fail("unrecognized N64 ROM byte order");
    }
}

void load_file(const fs::path& path, std::uint64_t size, bool n64, Bytes& out) {
    // file_size throws when the path cannot be queried; load_mod_media catches that as well, so
    // the error text is then the system's own.
    if (fs::file_size(path) != size) fail("donor file size does not match");
    if (n64 && (size < 64 || size > 67108864 || size % 4 != 0)) fail("invalid N64 ROM size");
    std::ifstream in(path, std::ios::binary);
    out.resize(size);
    // The peek must hit the end of the file; otherwise a file that grew after the size check would
    // pass as its own first part.
    if (!in || !in.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(size)) ||
        in.peek() != std::ifstream::traits_type::eof())
        fail("cannot read complete donor file");
    // Converting before the digest is taken lets one SHA-256 identify the same ROM in all three
    // byte orders.
    if (n64) n64_to_big_endian(out);
}

} // namespace

bool load_mod_media(const fs::path& path, const std::string& format, std::uint64_t size, const std::string& sha256,
                    std::shared_ptr<const std::vector<std::uint8_t>>& out, std::string* error) {
    out.reset();
    if (error != nullptr) error->clear();
    try {
        // Checked before anything is opened, so a bad manifest value never touches the file.
        const std::uint64_t limit = format == "psx-mode2" ? kModMode2DonorLimit : kModDonorLimit;
        if (size == 0 || size > limit || !valid_lowercase_sha256(sha256)) fail("invalid donor size or SHA-256");
        // Loaders write to this local vector, so `out` stays null unless every check, the digest
        // included, has passed.
        auto bytes = std::make_shared<Bytes>();
        if (format == "psx-mode2") load_mode2(path, size, *bytes);
        else if (format == "psx-disc") load_disc(path, size, *bytes);
        else if (format == "file" || format == "n64-rom") load_file(path, size, format == "n64-rom", *bytes);
        else fail("unsupported donor media format");
        const std::string_view normalised(reinterpret_cast<const char*>(bytes->data()), bytes->size());
        if (fingerprint_text(normalised) != sha256) fail("donor SHA-256 does not match");
        out = std::move(bytes);
        return true;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = e.what();
        return false;
    }
}

// ---- Files of a Mode 2 donor ---------------------------------------------------------------------

bool ModMode2Disc::find(const std::string& path, std::uint32_t& lba, std::uint32_t& file_size) const {
    lba = 0;
    file_size = 0;
    if (data == nullptr || size == 0 || size % kRecordBytes != 0 || path.empty()) return false;
    const std::uint64_t records = size / kRecordBytes;
    if (records < 17) return false;
    // Same offset as in load_mode2; the check for 17 records above keeps it inside the data.
    const std::uint8_t* pvd = data + kVolumeSector * kRecordBytes + 8;
    if (!primary_volume_descriptor(pvd)) return false;
    // The root directory record sits at byte 156 of the descriptor, so 158 and 166 are its extent
    // and size fields, the same +2 and +10 offsets that are read from ordinary records below.
    std::uint64_t cur_lba = vessik_le32(pvd + 158);
    std::uint64_t cur_size = vessik_le32(pvd + 166);
    bool cur_dir = true;

    const auto sectors_of = [](std::uint64_t bytes) { return (bytes + kUserBytes - 1) / kUserBytes; };
    size_t at = 0;
    while (at < path.size()) {
        const size_t stop = path.find_first_of("/\\", at);
        std::string component = path.substr(at, stop == std::string::npos ? std::string::npos : stop - at);
        at = stop == std::string::npos ? path.size() : stop + 1;
        // Leading, doubled and trailing slashes give empty components, which are skipped:
        // "/A//B.BIN" equals "A/B.BIN".
        if (component.empty()) continue;
        if (component == "." || component == ".." || !cur_dir) return false;
        // A version suffix in the path means what it means on the disc: nothing.
        if (const size_t semi = component.find(';'); semi != std::string::npos) component.resize(semi);
        for (char& c : component) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        // Testing cur_lba first keeps the subtraction from wrapping. With 1000 records, a
        // directory at LBA 998 of 5000 bytes needs 3 sectors, has 2, and is refused.
        if (cur_size > kMaxReadBytes || cur_lba > records || sectors_of(cur_size) > records - cur_lba) return false;

        bool found = false;
        for (std::uint64_t s = 0; !found && s < sectors_of(cur_size); ++s) {
            const std::uint8_t* record = data + (cur_lba + s) * kRecordBytes;
            if (record[2] & 0x20) return false; // a directory never lives in Form 2 sectors
            const std::uint8_t* user = record + 8;
            // The last sector may be partly used: a 3000-byte directory ends at byte 952 of its
            // second sector.
            const std::uint64_t limit = std::min<std::uint64_t>(kUserBytes, cur_size - s * kUserBytes);
            for (std::uint64_t off = 0; off < limit;) {
                const std::uint8_t* r = user + off;
                const unsigned length = r[0];
                // Records do not cross sectors, so a zero length byte means the rest of this
                // sector is padding and the scan goes on with the next one.
                if (length == 0) break;
                // 33 fixed bytes plus a name of at least one byte make 34, which also keeps the
                // fields read below within the record.
                if (length < 34 || off + length > limit) return false;
                const unsigned name_length = r[32];
                if (33u + name_length > length) return false;
                std::string name(reinterpret_cast<const char*>(r + 33), name_length);
                const bool self_or_parent = name_length == 1 && (name[0] == '\0' || name[0] == '\1');
                if (const size_t semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
                if (!self_or_parent && name == component) {
                    // This overwrites the extent being scanned, so the scan must stop here; the
                    // outer loop tests `found` before it looks at cur_size again.
                    cur_lba = vessik_le32(r + 2);
                    cur_size = vessik_le32(r + 10);
                    cur_dir = (r[25] & 0x02) != 0;
                    found = true;
                    break;
                }
                off += length;
            }
        }
        if (!found) return false;
    }
    // A path of slashes alone still points at the root directory and fails here, as does an empty
    // file. The extent of the file itself gets its first range check here.
    if (cur_dir || cur_size == 0 || cur_lba > records || sectors_of(cur_size) > records - cur_lba) return false;
    lba = static_cast<std::uint32_t>(cur_lba);
    file_size = static_cast<std::uint32_t>(cur_size);
    return true;
}

bool ModMode2Disc::read(const std::string& path, std::vector<std::uint8_t>& out) const {
    out.clear();
    std::uint32_t lba = 0, file_size = 0;
    if (!find(path, lba, file_size) || file_size > kMaxReadBytes) return false;
    out.reserve(file_size);
    // find has already proved that all these sectors lie within the data. A 5000-byte file is
    // copied as 2048, 2048 and 904 bytes.
    for (std::uint64_t done = 0, s = lba; done < file_size; ++s) {
        const std::uint8_t* record = data + s * kRecordBytes;
        if (record[2] & 0x20) {
            out.clear();
            return false;
        }
        const std::uint64_t n = std::min<std::uint64_t>(kUserBytes, file_size - done);
        out.insert(out.end(), record + 8, record + 8 + n);
        done += n;
    }
    return true;
}

} // namespace VessikV4
