// mod_disc_files.cpp — disc files for mods (see mod_disc_files.h).
#include "runtime/mods/mod_disc_files.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>

#include "runtime/devices/cd_sector.h"
#include "runtime/devices/image_reader.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"
#include "vessik_byte_order.h"

namespace VessikV4 {
namespace {

constexpr uint32_t kUserBytes = 2048;
constexpr uint32_t kRawBytes = 2352;
constexpr uint32_t kRecordBytes = 2336;
// Equals 360000 sectors of 2048 bytes. Sizes up to this can be rounded up to whole sectors in 32
// bits without wrapping.
constexpr uint32_t kMaxFileBytes = 737280000;
constexpr uint32_t kProgressEvery = 0x200000;

// Writes eight bytes, little-endian then big-endian, as ISO 9660 stores numbers: 0x1234 gives 34
// 12 00 00 00 00 12 34.
void put_both_endian(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = uint8_t(v >> (8 * i));
        p[7 - i] = uint8_t(v >> (8 * i));
    }
}

// ASCII letters alone, independent of the locale, so that path and disc names fold the same way.
char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

// Whether a directory record's name is `want` (already upper-case), up to its version suffix.
bool name_matches(const uint8_t* name, size_t length, const std::string& want) {
    // One-byte names 0 and 1 are the directory's entries for itself and its parent.
    if (length == 1 && (name[0] == 0x00 || name[0] == 0x01)) return false;
    const uint8_t* semicolon = static_cast<const uint8_t*>(std::memchr(name, ';', length));
    // SYSTEM.CNF;1 is compared as the ten characters before the semicolon.
    if (semicolon) length = size_t(semicolon - name);
    if (length != want.size()) return false;
    for (size_t i = 0; i < length; ++i)
        if (upper(char(name[i])) != want[i]) return false;
    return true;
}

// Upper-cased components, each cut at its version suffix as the disc's names are.
std::vector<std::string> path_components(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    auto finish = [&] {
        if (const size_t semicolon = part.find(';'); semicolon != std::string::npos) part.resize(semicolon);
        // Empty parts are dropped, so leading, doubled and trailing separators do no harm:
        // \DATA\\movie.str;1 gives DATA and MOVIE.STR.
        if (!part.empty()) parts.push_back(part);
        part.clear();
    };
    for (char c : path) {
        if (c == '/' || c == '\\')
            finish();
        else
            part += upper(c);
    }
    finish();
    return parts;
}

// A file of the mounted disc: its reader and entry, or false.
struct FoundFile {
    // Borrowed: it points to the caller's fallback or to the reader of the thread's session, so
    // neither may end while this is in use.
    holvan_image::ImageReader* reader = nullptr;
    uint32_t lba = 0, size = 0;
    bool is_directory = false;
};

enum class Lookup { found, no_disc, no_reader, missing };

// Opens the mounted disc and finds the file; a directory counts as missing. `fallback` is used
// when no read session is open and must outlive `out`.
Lookup look_up(const std::string& path, holvan_image::ImageReader& fallback, FoundFile& out) {
    const std::filesystem::path disc = mounted_disc_path(mod_runtime_state());
    if (disc.empty()) return Lookup::no_disc;
    out.reader = mod_disc_read_reader(platform_path_to_utf8(disc), fallback);
    if (out.reader == nullptr) return Lookup::no_reader;
    if (!find_effective_file(*out.reader, path, out.lba, out.size, out.is_directory, nullptr) || out.is_directory)
        return Lookup::missing;
    return Lookup::found;
}

bool usable_size(uint32_t size) { return size >= 1 && size <= kMaxFileBytes; }

// One session state per thread, so sessions on different threads don't share a reader and need no
// lock.
thread_local ModDiscReadSessionState t_session;

} // namespace

ModDiscReadSessionState::~ModDiscReadSessionState() { delete reader; }

ModDiscReadSessionState& mod_disc_read_session_state() { return t_session; }

ModDiscReadSession::ModDiscReadSession() { ++t_session.depth; }

// Sessions nest: an inner one just lowers the depth, and the outermost closes the reader they
// shared.
ModDiscReadSession::~ModDiscReadSession() {
    if (--t_session.depth > 0) return;
    t_session.depth = 0;
    delete t_session.reader;
    t_session.reader = nullptr;
    t_session.path.clear();
}

// Inside a session the reader is kept and reused for the same path, which spares reopening the
// image for each file. Asking for another path deletes the old reader, so pointers from earlier
// calls become invalid.
holvan_image::ImageReader* mod_disc_read_reader(const std::string& image_path, holvan_image::ImageReader& fallback) {
    ModDiscReadSessionState& s = t_session;
    if (s.depth == 0) return fallback.Open(image_path) ? &fallback : nullptr;
    if (s.reader != nullptr && s.path == image_path) return s.reader;
    delete s.reader;
    s.reader = nullptr;
    s.path.clear();
    auto reader = std::make_unique<holvan_image::ImageReader>();
    if (!reader->Open(image_path)) return nullptr;
    // Stored after a successful open, so a failed one leaves the session empty and the next call
    // tries again.
    s.reader = reader.release();
    s.path = image_path;
    return s.reader;
}

// Gives the 2048 user bytes of a sector as the running game would see them, from an appended
// extent or from the image, with the byte patches applied.
bool read_effective_user_sector(holvan_image::ImageReader& reader, uint32_t lba, uint8_t* dst) {
    RuntimeMods& rt = mod_runtime_state();
    // Only the read whose guard fails answers false, with the bytes as they came; later reads get
    // them unpatched.
    const bool latched_before = rt.disc_overlay_disabled;
    uint8_t as_read[kUserBytes];
    if (const ModDiscExtent* e = find_disc_extent(rt, lba)) {
        // The 8 skipped bytes are the record's subheader.
        std::memcpy(dst, e->records + size_t(lba - e->first_lba) * kRecordBytes + 8, kUserBytes);
        std::memcpy(as_read, dst, kUserBytes);
        patch_committed_disc_sector(rt, lba, false, dst, kUserBytes);
    } else {
        uint8_t raw[kRawBytes];
        if (reader.ReadRawSector(lba, raw)) {
            const bool mode1 = raw[15] == 1;
            // Byte 15 is the sector mode, and bit 0x20 of byte 18 marks Form 2, which has no
            // 2048-byte user area. Mode 1 and Mode 2 Form 1 are accepted.
            if (!mode1 && !(raw[15] == 2 && (raw[18] & 0x20) == 0)) return false;
            const size_t data = mode1 ? 16 : 24;
            // Saved before patching so that the untouched bytes can be given back if a guard
            // fails.
            std::memcpy(as_read, raw + data, kUserBytes);
            patch_committed_disc_sector(rt, lba, true, raw, kRawBytes);
            std::memcpy(dst, raw + data, kUserBytes);
            // In mode 1 the user data gets a second pass, after the one over the raw sector.
            if (mode1) patch_committed_disc_sector(rt, lba, false, dst, kUserBytes);
        } else {
            if (!reader.ReadSector(lba, dst)) return false;
            std::memcpy(as_read, dst, kUserBytes);
            patch_committed_disc_sector(rt, lba, false, dst, kUserBytes);
        }
    }
    // False needs the flag to have turned on during this very call; a flag already set beforehand
    // is no failure.
    if (latched_before || !rt.disc_overlay_disabled) return true;
    std::memcpy(dst, as_read, kUserBytes);
    return false;
}

// Walks the directory tree from the root, one path component per round. Outputs are written on
// success alone. An empty path yields the root directory with a record offset of 0.
bool find_effective_file(holvan_image::ImageReader& reader, const std::string& path, uint32_t& lba, uint32_t& size,
                         bool& is_directory, uint64_t* record_offset) {
    uint8_t sector[kUserBytes];
    if (!read_effective_user_sector(reader, 16, sector)) return false;
    if (sector[0] != 1 || std::memcmp(sector + 1, "CD001", 5) != 0) return false;
    // The root directory's record lies at byte 156 of the volume descriptor, with its location 2
    // and its length 10 bytes in.
    uint32_t cur_lba = vessik_le32(sector + 158), cur_size = vessik_le32(sector + 166);
    bool cur_dir = true;
    uint64_t cur_record = 0;
    for (const std::string& want : path_components(path)) {
        // A component below a plain file can't exist. The upper bound keeps the rounding from
        // wrapping: 0xFFFFF800 + 2047 is exactly 0xFFFFFFFF.
        if (!cur_dir || cur_size == 0 || cur_size > 0xFFFFF800u) return false;
        const uint32_t sectors = (cur_size + kUserBytes - 1) / kUserBytes;
        bool found = false;
        for (uint32_t s = 0; s < sectors && !found; ++s) {
            if (!read_effective_user_sector(reader, cur_lba + s, sector)) return false;
            for (uint32_t at = 0; at < kUserBytes;) {
                const uint8_t* r = sector + at;
                const uint32_t length = r[0];
                // Records don't cross sectors, so a zero length ends this sector and the search
                // goes on in the next one.
                if (length == 0) break;
                // Guards the reads that follow: the record must lie within the sector and its name
                // within the record. The minimum length also keeps the loop advancing.
                if (length < 34 || at + length > kUserBytes || 33u + r[32] > length) return false;
                if (name_matches(r + 33, r[32], want)) {
                    // Computed before cur_lba is overwritten with the match's location. A record
                    // at byte 96 of sector 22 gives 22 * 2048 + 96 = 45152.
                    cur_record = uint64_t(cur_lba + s) * kUserBytes + at;
                    cur_lba = vessik_le32(r + 2);
                    cur_size = vessik_le32(r + 10);
                    cur_dir = (r[25] & 0x02) != 0;
                    found = true;
                    break;
                }
                at += length;
            }
        }
        if (!found) return false;
    }
    lba = cur_lba;
    size = cur_size;
    is_directory = cur_dir;
    if (record_offset) *record_offset = cur_record;
    return true;
}

// Returns whole sectors, while `size` keeps the exact length: a file of 5000 bytes fills 6144
// bytes of `out`. After a failure `lba`, `size` and `out` may already hold values, so callers must
// go by the result.
bool mod_runtime_read_disc_file_sectors(const std::string& path, uint32_t max_size, std::vector<uint8_t>& out,
                                        uint32_t& lba, uint32_t& size, std::string* error) {
    out.clear();
    lba = size = 0;
    auto fail = [&](const std::string& why) {
        if (error) *error = path + ": " + why;
        return false;
    };
    try {
        holvan_image::ImageReader fallback;
        FoundFile f;
        switch (look_up(path, fallback, f)) {
        case Lookup::no_disc: return fail("no disc mounted");
        case Lookup::no_reader: return fail("cannot open disc");
        case Lookup::missing: return fail("not found on the disc");
        case Lookup::found: break;
        }
        lba = f.lba;
        size = f.size;
        // A max_size of 0 sets no limit of its own. Tested before the buffer is allocated.
        if (!usable_size(size) || (max_size != 0 && size > max_size))
            return fail("unsupported size " + std::to_string(size));
        const uint32_t sectors = (size + kUserBytes - 1) / kUserBytes;
        out.assign(size_t(sectors) * kUserBytes, 0);
        for (uint32_t s = 0; s < sectors; ++s)
            if (!read_effective_user_sector(*f.reader, lba + s, out.data() + size_t(s) * kUserBytes))
                return fail("unreadable sector " + std::to_string(lba + s));
        return true;
    } catch (const std::exception& e) {
        return fail(e.what());
    }
}

} // namespace VessikV4

using namespace VessikV4;

extern "C" {

// With a null `dst` and a capacity of 0 it reports the size, so a caller can allocate and call
// again. A failed read may leave part of the file in `dst`, with *out_size still 0.
int psx_mod_read_disc_file(const char* path, uint8_t* dst, uint32_t capacity, uint32_t* out_size) {
    if (out_size == nullptr) return 0;
    *out_size = 0;
    if (path == nullptr || *path == '\0' || (dst == nullptr && capacity != 0)) return 0;
    holvan_image::ImageReader fallback;
    FoundFile f;
    if (look_up(path, fallback, f) != Lookup::found || !usable_size(f.size)) return 0;
    if (dst == nullptr) {
        *out_size = f.size;
        return 1;
    }
    if (capacity < f.size) return 0;
    uint8_t sector[kUserBytes];
    for (uint32_t offset = 0; offset < f.size; offset += kUserBytes) {
        // Reports progress at the start and then every 1024 sectors, so long reads keep ticking.
        if (offset % kProgressEvery == 0) mod_runtime_progress_tick();
        if (!read_effective_user_sector(*f.reader, f.lba + offset / kUserBytes, sector)) return 0;
        // The last sector is cut to what remains: for 5000 bytes, 904 of its 2048 are copied.
        std::memcpy(dst + offset, sector, std::min(kUserBytes, f.size - offset));
    }
    mod_runtime_progress_tick();
    *out_size = f.size;
    return 1;
}

// Both outputs are needed; whichever is given is zeroed before the checks, so a failure leaves no
// old values.
int psx_mod_disc_file_extent(const char* path, uint32_t* lba, uint32_t* size) {
    if (lba) *lba = 0;
    if (size) *size = 0;
    if (path == nullptr || *path == '\0' || lba == nullptr || size == nullptr) return 0;
    holvan_image::ImageReader fallback;
    FoundFile f;
    if (look_up(path, fallback, f) != Lookup::found || !usable_size(f.size)) return 0;
    *lba = f.lba;
    *size = f.size;
    return 1;
}

// Puts the new contents in sectors appended after the disc and patches the directory record to
// point there; the old sectors stay untouched. The bytes are copied, so the caller may release
// them on return.
int psx_mod_replace_disc_file(const char* path, const void* bytes, uint32_t size, uint32_t* out_lba) {
    if (out_lba) *out_lba = 0;
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.activating || rt.current_plugin == nullptr || path == nullptr || *path == '\0' || bytes == nullptr ||
        out_lba == nullptr || !usable_size(size))
        return 0;
    try {
        holvan_image::ImageReader reader;
        if (!open_effective_image(rt, reader)) return 0;
        uint32_t old_lba = 0, old_size = 0;
        bool is_directory = false;
        uint64_t record = 0;
        if (!find_effective_file(reader, path, old_lba, old_size, is_directory, &record) || is_directory) return 0;
        const uint32_t sectors = (size + kUserBytes - 1) / kUserBytes;
        uint32_t first = 0, stock = 0;
        if (!next_appended_lba(rt, sectors, first, stock)) return 0;

        // The directory record's location and length fields: one patch, replaced when the file is
        // replaced again; any other patch across them is refused.
        const uint64_t at = record + 2;
        ModDiscBytePatch* same = nullptr;
        for (ModDiscBytePatch& p : rt.disc_byte_patches) {
            // Skips patches that don't overlap the 16 bytes. With the fields at 45154, a patch at
            // 45170 is clear of them and one at 45160 refuses the call. The loop runs on after a
            // match, so a later overlapping patch is still seen.
            if (p.offset >= at + 16 || p.offset + p.bytes.size() <= at) continue;
            if (p.offset != at || p.bytes.size() != 16) return 0;
            same = &p;
        }

        // Zero-filled, so the rest of the last sector and the bytes after the checksum stay 0.
        std::vector<uint8_t> records(size_t(sectors) * kRecordBytes, 0);
        const uint8_t* src = static_cast<const uint8_t*>(bytes);
        for (uint32_t s = 0; s < sectors; ++s) {
            uint8_t* r = records.data() + size_t(s) * kRecordBytes;
            static const uint8_t kSubheader[8] = {0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x08, 0x00};
            std::memcpy(r, kSubheader, 8);
            const uint32_t offset = s * kUserBytes;
            std::memcpy(r + 8, src + offset, std::min(kUserBytes, size - offset));
            // Covers the 8 subheader bytes and 2048 user bytes, so both must be in place first;
            // stored little-endian right behind them.
            const uint32_t edc = cd_sector_edc(r, 2056);
            for (int i = 0; i < 4; ++i) r[2056 + i] = uint8_t(edc >> (8 * i));
        }
        ModDiscBytePatch patch{at, std::vector<uint8_t>(16)};
        put_both_endian(patch.bytes.data(), first);
        put_both_endian(patch.bytes.data() + 8, size);

        // Moved into the runtime state before its address is taken: the extent keeps a bare
        // pointer, and this buffer must live as long as the extent. State changes begin here,
        // after all refusals.
        rt.disc_buffers.push_back(std::move(records));
        rt.disc_extents.push_back({first, sectors, rt.disc_buffers.back().data()});
        if (same)
            *same = std::move(patch);
        else
            rt.disc_byte_patches.push_back(std::move(patch));
        rt.stock_sector_count = stock;
        *out_lba = first;
        return 1;
    } catch (...) {
        return 0;
    }
}

} // extern "C"
