// disc_identity.cpp — disc identity and the TOC fingerprint (see disc_identity.h).
#include "runtime/devices/disc_identity.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "runtime/config/host_paths.h"
#include "runtime/devices/cue_sheet.h"
#include "runtime/devices/disc_path.h"
#include "runtime/devices/image_reader.h"
#include "runtime/state/crc32.h"
#include "runtime/state/psx_sha256.h"

namespace fs = std::filesystem;

namespace VessikV4 {
namespace {

// Works out what a disc image is in two passes over one DiscIdentity. identify_disc resolves the
// path and mounts the image for its track layout, fingerprint and SYSTEM.CNF serial, then gives
// the record to identify_chd or identify_file, which look for the ISO volume, scan the start of
// the data and may compute a CRC-32. The order matters: the scan keeps a serial that the mount
// pass found, and the netplay check reads the TOC fields which that pass filled.
constexpr size_t kSectorBytes = 2048;
// 8192 sectors of 2048 bytes are 16 MiB, the same amount as kScanBytes. In a file of raw 2352-byte
// sectors those bytes cover fewer sectors: 16777216 / 2352 gives 7133 whole ones.
constexpr uint32_t kScanSectors = 8192;
constexpr uint64_t kScanBytes = 16u << 20;
constexpr size_t kCrcChunk = 1u << 20;

// These helpers handle ASCII only. std::tolower and its relatives follow the locale and are
// undefined for negative char values, which bytes from a disc can produce.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool is_primary_volume(const uint8_t* s) { return s[0] == 1 && std::memcmp(s + 1, "CD001", 5) == 0 && s[6] == 1; }

// The volume identifier is 32 bytes at offset 40, padded at the end, so the sector must hold at
// least 72 bytes. A label made only of blanks becomes empty.
std::string volume_label_of(const uint8_t* s) {
    std::string label(reinterpret_cast<const char*>(s + 40), 32);
    while (!label.empty() && (label.back() == ' ' || label.back() == '\t')) label.pop_back();
    return label;
}

bool contains(const std::vector<uint8_t>& buf, const std::string& needle) {
    // std::search reports an empty needle as found at the start, so without this test an empty
    // string would match any non-empty buffer.
    if (needle.empty()) return false;
    return std::search(buf.begin(), buf.end(), needle.begin(), needle.end()) != buf.end();
}

bool serial_found(const std::vector<uint8_t>& buf, const std::string& expected, const std::string& serial) {
    std::string u = expected;
    for (char& c : u) c = upper(c);
    if (contains(buf, u)) return true;
    // A boot file spells the serial differently: "SLUS-12345" is also searched as "SLUS" + "_" +
    // "123" + "." + "45", that is "SLUS_123.45". The length and dash tests keep the substr
    // positions valid.
    if (u.size() == 10 && u[4] == '-' && contains(buf, u.substr(0, 4) + "_" + u.substr(5, 3) + "." + u.substr(8, 2)))
        return true;
    // The serial may have come from SYSTEM.CNF through the file system, whose text can lie beyond
    // the scanned part of the image, so it is compared as well.
    return !serial.empty() && serial == u;
}

// The serial named by SYSTEM.CNF, read through the file system of an open reader.
std::string serial_from_system_cnf(holvan_image::ImageReader& reader) {
    std::vector<uint8_t> cnf(4096, 0);
    const uint64_t got = reader.ReadFile("SYSTEM.CNF", cnf.data(), cnf.size());
    // The count is limited to the buffer size so that resize can only shrink it. A count of 0
    // leaves an empty buffer and therefore an empty serial.
    cnf.resize(size_t(std::min<uint64_t>(got, cnf.size())));
    return scan_boot_serial(cnf);
}

// Takes the running CRC register, which both callers start at 0xFFFFFFFF, and applies the closing
// inversion. crc_matches stays false unless the caller asked for the comparison.
void finish_crc(DiscIdentity& id, uint32_t reg, uint32_t expected_crc) {
    id.image_crc32 = ~reg;
    id.crc_computed = true;
    if (id.check_crc) id.crc_matches = id.image_crc32 == expected_crc;
}

// "<name>" followed by why the file that exists there cannot be read; empty when it can be read or
// is not there at all (the caller's own words say that).
std::string unreadable_file_text(const fs::path& file) {
    const std::string why = unreadable_file_reason(file);
    // The reason is compared by its exact text, so this literal has to stay in step with the
    // wording of unreadable_file_reason.
    if (why.empty() || why == "does not exist") return {};
    return "\"" + psx_path::utf8(file.filename()) + "\" " + why + ".";
}

std::string chd_fault_text(const fs::path& mount, const holvan_image::ImageReader& reader) {
    return "The CHD image \"" + psx_path::utf8(mount.filename()) + "\" " + reader.GetError() + ".";
}

void identify_chd(DiscIdentity& id, const fs::path& mount, const std::string& expected_serial, uint32_t expected_crc,
                  bool compute_crc) {
    // Tested before the reader opens the file, so that an unreadable file is reported with its
    // cause and not as a decoding problem.
    if (std::string unreadable = unreadable_file_text(mount); !unreadable.empty()) {
        id.error = std::move(unreadable);
        return;
    }
    holvan_image::ImageReader reader;
    if (!reader.Open(psx_path::utf8(mount))) {
        id.error = reader.GetError().empty() ? "Could not open or decode the CHD disc image."
                                             : chd_fault_text(mount, reader);
        return;
    }
    id.image_opened = true;
    uint8_t sector[kSectorBytes];
    const bool read = reader.ReadSector(16, sector);
    // A failed read and a readable sector without the descriptor get different messages. Both
    // leave image_opened true and iso_found false, and the region is then taken from the expected
    // serial.
    if (!read || !is_primary_volume(sector)) {
        id.error = read ? "No ISO9660 CD001 header was found in the CHD data track." : chd_fault_text(mount, reader);
        id.region = region_from_serial(expected_serial);
        return;
    }
    id.iso_found = true;
    id.volume_label = volume_label_of(sector);
    const uint32_t count = reader.GetSectorCount();
    const uint32_t scan = std::min(count, kScanSectors);
    std::vector<uint8_t> buf(size_t(scan) * kSectorBytes);
    bool scanned = true;
    // Stops at the first sector that fails. The partly filled buffer is then not searched at all,
    // so a serial from the mount pass stays and serial_matches remains false.
    for (uint32_t lba = 0; lba < scan && scanned; ++lba) scanned = reader.ReadSector(lba, buf.data() + lba * kSectorBytes);
    if (!scanned) {
        id.error = chd_fault_text(mount, reader);  // its data track could not be scanned
    } else {
        // A serial read from SYSTEM.CNF takes precedence, because the scan accepts the first
        // "cdrom:" path that looks like a serial wherever it stands in the data.
        if (id.serial.empty()) id.serial = scan_boot_serial(buf);
        if (id.expected_serial_given) id.serial_matches = serial_found(buf, expected_serial, id.serial);
    }
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
    if (!compute_crc) return;
    uint32_t reg = 0xFFFFFFFFu;
    uint8_t raw[holvan_image::kRawSectorBytes];
    // The CRC covers the raw form of all sectors, beyond the scanned part too, so this is the slow
    // step and runs only on request.
    for (uint32_t lba = 0; lba < count; ++lba) {
        if (!reader.ReadRawSector(lba, raw)) {
            id.crc_computed = false;
            id.error = chd_fault_text(mount, reader);  // a raw sector could not be decoded
            return;
        }
        reg = crc32_update(reg, raw, sizeof raw);
    }
    finish_crc(id, reg, expected_crc);
}

// Reads up to `n` bytes at `offset`; the count read.
size_t read_at(std::ifstream& in, uint64_t offset, uint8_t* out, size_t n) {
    // A read that reached the end leaves eof and fail bits set, and seekg does nothing while fail
    // is set. Clearing first makes each call independent of the one before.
    in.clear();
    in.seekg(std::streamoff(offset));
    in.read(reinterpret_cast<char*>(out), std::streamsize(n));
    return size_t(in.gcount());
}

void identify_file(DiscIdentity& id, const DiscPathResolution& res, const std::string& expected_serial,
                   uint32_t expected_crc, bool compute_crc, const NetplayDiscExpect* expect) {
    // Every exit after the file has opened runs this, so the netplay verdict is filled in even
    // when no ISO volume is found.
    auto apply_expect = [&] {
        if (expect) apply_netplay_disc_expect(id, *expect);
    };
    std::ifstream in;
    // Only a regular file that opens is read (a FIFO or a device could block or stream without end);
    // one that exists but cannot be read is named with the reason.
    const std::string unreadable = unreadable_file_text(res.data_path);
    if (unreadable.empty() && holvan_image::is_regular_image_file(res.data_path))
        in.open(res.data_path, std::ios::binary | std::ios::ate);
    if (!in.is_open() || !in) {
        // The most specific text wins: why the file cannot be read, then the note from path
        // resolution, then the general sentence.
        id.error = !unreadable.empty() ? unreadable
                   : !res.note.empty() ? res.note
                                       : "Could not open the disc image or its CUE-referenced BIN file.";
        // Without an expectation, netplay_ok would keep its default of true. It is cleared here
        // when the mount pass failed as well.
        if (expect)
            apply_netplay_disc_expect(id, *expect);
        else if (!id.toc_mounted)
            id.netplay_ok = false;
        return;
    }
    id.image_opened = true;
    // The stream was opened with ios::ate, so its position is the file size. It must be taken
    // before read_at moves the position.
    const uint64_t size = uint64_t(std::streamoff(in.tellg()));
    uint8_t sector[kSectorBytes];
    bool found = false;
    // Raw layout: sector 16 starts at 16 * 2352 = 37632, and 24 bytes of sync, header and
    // subheader precede its data, giving 37656. With 2048 bytes of data the file needs 39704
    // bytes, hence more than 39703.
    if (size > 39703) found = read_at(in, 37656, sector, kSectorBytes) == kSectorBytes && is_primary_volume(sector);
    // Plain 2048-byte layout: sector 16 starts at 16 * 2048 = 32768 and ends at 34816. It is tried
    // only after the raw position did not match.
    if (!found && size >= 34816) found = read_at(in, 32768, sector, kSectorBytes) == kSectorBytes && is_primary_volume(sector);
    if (!found) {
        id.error = "No ISO9660 CD001 header was found at the standard PS1 disc locations.";
        id.region = region_from_serial(expected_serial);
        apply_expect();
        return;
    }
    id.iso_found = true;
    id.volume_label = volume_label_of(sector);
    const size_t want = size_t(std::min<uint64_t>(size, kScanBytes));
    std::vector<uint8_t> buf(want);
    // A short read skips the scan altogether, but the region and a requested CRC are still worked
    // out below.
    if (read_at(in, 0, buf.data(), want) < want) {
        id.error = "The ISO header is present, but the image could not be scanned.";
    } else {
        if (id.serial.empty()) id.serial = scan_boot_serial(buf);
        if (id.expected_serial_given) id.serial_matches = serial_found(buf, expected_serial, id.serial);
    }
    id.region = region_from_serial(id.serial.empty() ? expected_serial : id.serial);
    if (compute_crc) {
        uint32_t reg = 0xFFFFFFFFu;
        std::vector<uint8_t> chunk(kCrcChunk);
        in.clear();
        in.seekg(0);
        // The last read usually comes up short and sets eof and fail, yet gcount still reports its
        // bytes, so they are added before the loop ends. A file of 1.5 MiB gives chunks of 1048576
        // and 524288 bytes.
        while (in) {
            in.read(reinterpret_cast<char*>(chunk.data()), std::streamsize(chunk.size()));
            const std::streamsize got = in.gcount();
            if (got <= 0) break;
            reg = crc32_update(reg, chunk.data(), uint64_t(got));
        }
        finish_crc(id, reg, expected_crc);
    }
    apply_expect();
}

}  // namespace

// Looks only at the first four characters, in either case, so "slus-12345" gives "NTSC-U".
// scan_boot_serial also relies on the empty result to recognise an unknown prefix.
std::string region_from_serial(const std::string& serial) {
    if (serial.size() <= 3) return {};
    std::string p = serial.substr(0, 4);
    for (char& c : p) c = upper(c);
    for (const char* u : {"SCUS", "SLUS", "LSP9"})
        if (p == u) return "NTSC-U";
    for (const char* e : {"SCES", "SLES", "SCED", "SLED"})
        if (p == e) return "PAL";
    for (const char* j : {"SCPS", "SLPS", "SCPM", "SLPM", "ESPM"})
        if (p == j) return "NTSC-J";
    return {};
}

// Tries each "cdrom:" in turn until one yields a serial. For "cdrom:\SLUS_123.45;1" the token
// stops at the semicolon as "SLUS_123.45", punctuation is dropped to leave "SLUS12345", and the
// result is "SLUS-12345". A path such as "cdrom:PSX.EXE" leaves only "PSXEXE", which is too short,
// so the search goes on.
std::string scan_boot_serial(const std::vector<uint8_t>& buf) {
    if (buf.size() <= 6) return {};
    for (size_t start = 0; start + 6 < buf.size(); ++start) {
        static const char kTag[] = "cdrom:";
        bool tag = true;
        for (size_t k = 0; k < 6 && tag; ++k) tag = lower(char(buf[start + k])) == kTag[k];
        if (!tag) continue;
        size_t i = start + 6;
        while (i < buf.size() && (buf[i] == '/' || buf[i] == '\\')) ++i;
        std::string token;
        // The length limit keeps a tag that is followed by binary data from collecting a long run
        // of bytes. A longer token is cut, not rejected.
        for (; i < buf.size() && token.size() < 33; ++i) {
            const char c = char(buf[i]);
            if (c == 0 || c == '\t' || c == '\n' || c == '\r' || c == ' ' || c == ';') break;
            token += c;
        }
        // Only the last path component can name the serial, so folder names are removed before the
        // letters and digits are collected.
        const size_t cut = token.find_last_of("/\\");
        if (cut != std::string::npos) token = token.substr(cut + 1);
        std::string kept;
        for (char c : token)
            if (is_letter(c) || is_digit(c)) kept += upper(c);
        // Some names carry an extra letter after the prefix: "SLUSP12345" has ten characters and a
        // known prefix, so the fifth is removed to give "SLUS12345". An unknown prefix is left
        // alone and then fails the digit test.
        if (kept.size() == 10 && is_letter(kept[4]) && !region_from_serial(kept).empty()) kept.erase(4, 1);
        // Needs four letters and then five digits. Characters after the ninth are ignored.
        if (kept.size() >= 9 && std::all_of(kept.begin(), kept.begin() + 4, is_letter) &&
            std::all_of(kept.begin() + 4, kept.begin() + 9, is_digit))
            return kept.substr(0, 4) + "-" + kept.substr(4, 5);
    }
    return {};
}

std::string disc_toc_fingerprint(const holvan_image::ImageReader& reader) {
    // A reader that reports no tracks is described as having one, the same rule identify_disc uses
    // for track_count. Tracks are numbered from 1.
    const int tracks = reader.TrackCount() > 0 ? reader.TrackCount() : 1;
    std::string text = "vessik-toc-v1\ntracks=" + std::to_string(tracks) +
                       "\nleadout=" + std::to_string(reader.GetSectorCount()) + "\n";
    for (int i = 1; i <= tracks; ++i) {
        text += "t=" + std::to_string(i) + ",a=" + std::to_string(reader.TrackIsAudio(i) ? 1 : 0) +
                ",start=" + std::to_string(reader.TrackStartLBA(i)) +
                ",pregap=" + std::to_string(reader.TrackPregapLBA(i)) + "\n";
    }
    uint8_t digest[32];
    psx_sha256_compute(text.data(), text.size(), digest);
    return disc_digest_hex(digest);
}

// The array reference fixes the length at 32 in the type. Each byte gives its high digit first, so
// 0xA5 becomes "a5".
std::string disc_digest_hex(const uint8_t (&digest)[32]) {
    static const char kHex[] = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : digest) {
        hex += kHex[b >> 4];
        hex += kHex[b & 15];
    }
    return hex;
}

// Starts from a pass and stops at the first rule that fails, so the message names one cause.
// Earlier results are overwritten, which lets it run again on the same record.
void apply_netplay_disc_expect(DiscIdentity& id, const NetplayDiscExpect& e) {
    id.netplay_ok = true;
    id.netplay_message.clear();
    auto fail = [&](std::string why) {
        id.netplay_ok = false;
        id.netplay_message = std::move(why);
    };
    char text[160];
    // Has to come first: without a mounted TOC the track count, lead-out and fingerprint still
    // hold their defaults, and comparing them would give a misleading message.
    if (!id.toc_mounted) return fail("Disc TOC could not be opened for netplay.");
    if (e.require_full_cue && (id.cue_fallback || !id.uses_cue))
        return fail("Netplay requires the full .cue (with all track files), not a bare .bin / incomplete dump.");
    if (e.track_count >= 1 && e.track_count != id.track_count) {
        std::snprintf(text, sizeof text,
                      "Disc has %d track(s); netplay requires %d (use the supported multi-track .cue dump).",
                      int(id.track_count), int(e.track_count));
        return fail(text);
    }
    if (e.has_leadout && e.leadout_lba != id.leadout_lba) {
        std::snprintf(text, sizeof text, "Disc lead-out LBA %u != required %u.", id.leadout_lba, e.leadout_lba);
        return fail(text);
    }
    if (!e.toc_fingerprint.empty() && e.toc_fingerprint != id.toc_fingerprint)
        return fail("Disc TOC fingerprint does not match this build's required dump.");
}

DiscIdentity identify_disc(const fs::path& path, const std::string& expected_serial, uint32_t expected_crc,
                           bool check_crc, bool compute_crc, const NetplayDiscExpect* netplay_expect) {
    DiscIdentity id;
    id.expected_serial_given = !expected_serial.empty();
    id.check_crc = check_crc;
    const DiscPathResolution res = resolve_disc_path(path);
    id.uses_cue = res.uses_cue;
    id.cue_fallback = res.cue_fallback;
    id.redirected_to_cue = res.redirected_to_cue;
    {
        // The inner scope ends this reader's life before the second pass opens the image again.
        holvan_image::ImageReader toc;
        if (toc.Open(psx_path::utf8(res.mount_path))) {
            id.toc_mounted = true;
            uint8_t sector[kSectorBytes];
            // The file system is consulted only when sector 16 holds a primary volume. Otherwise
            // the serial stays empty and the second pass may still find one by scanning.
            if (toc.ReadSector(16, sector) && is_primary_volume(sector)) id.serial = serial_from_system_cnf(toc);
            id.track_count = toc.TrackCount() > 0 ? toc.TrackCount() : 1;
            id.leadout_lba = toc.GetSectorCount();
            id.toc_fingerprint = disc_toc_fingerprint(toc);
        } else if (id.error.empty()) {
            id.error = "Could not mount the disc image for TOC inspection (missing track FILE or unreadable cue).";
        }
    }
    if (holvan_image::path_has_extension_ci(res.mount_path, ".chd")) {
        // CHD metadata may report other pregaps than a cue dump of the same disc, so the netplay
        // expectation (made from cue dumps) is not applied to CHD images.
        identify_chd(id, res.mount_path, expected_serial, expected_crc, compute_crc);
    } else {
        identify_file(id, res, expected_serial, expected_crc, compute_crc, netplay_expect);
    }
    return id;
}

}  // namespace VessikV4
