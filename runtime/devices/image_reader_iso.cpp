// image_reader_iso.cpp — ISO 9660 files on an open image: directory listings of the root and of one
// level of subdirectories, finding a file by a short path, and reading its bytes. No directory is
// cached; every lookup reads the directory again. A malformed record ends the walk of its
// directory, keeping the entries before it.
#include <cctype>
#include <cstring>

#include "runtime/devices/image_reader.h"
#include "vessik_byte_order.h"

namespace holvan_image {

namespace {

// Finds and reads ISO 9660 files by going from a path to a directory extent, from there to a
// record, and on to the file's sectors. FindFile splits the path and asks ListFiles, which reads
// the root through ListFilesByLBA and, for a named subdirectory, reads that extent as well.
// ParseDirectoryRecord decodes one record at a time for that walk. The ISOFileEntry that results
// holds what ReadFile needs, so a caller can keep it and read in pieces without another lookup.
constexpr uint32_t kMaxDirectoryBytes = 0x4000000;  // 64 MiB

// Compares byte by byte ignoring case. The cast to unsigned char is needed because toupper is
// undefined for negative values other than EOF.
bool same_upper(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace

// A both-byte-order field: its little-endian half comes first.
uint32_t ImageReader::Read733(const uint8_t* field) { return vessik_le32(field); }

// The caller must have checked that the whole record, record[0] bytes, lies in its buffer. On
// false, out may already be partly filled and is to be thrown away.
bool ImageReader::ParseDirectoryRecord(const uint8_t* record, ISOFileEntry& out) {
    const uint32_t length = record[0];
    const uint32_t id_length = record[32];
    // The name starts at byte 33, so it can be at most length - 33 bytes long: a 34-byte record
    // has room for one.
    if (length <= 32 || id_length >= length - 32) return false;
    out.lba = Read733(record + 2);
    out.size = Read733(record + 10);
    out.is_directory = (record[25] & 0x02) != 0;
    if (id_length == 0) return false;
    const char* id = reinterpret_cast<const char*>(record + 33);
    // One-byte names 1 and 0 are the standard's marks for the parent directory and the directory
    // itself.
    if (id_length == 1 && id[0] == 0x01) {
        out.name = "..";
    } else if (id_length == 1 && id[0] == 0x00) {
        out.name = ".";
    } else {
        // The version suffix is dropped, so "GAME.DAT;1" is listed as "GAME.DAT" and must be
        // looked up in that form.
        size_t n = 0;
        while (n < id_length && id[n] != ';') ++n;
        out.name.assign(id, n);
    }
    return true;
}

std::vector<ISOFileEntry> ImageReader::ListFilesByLBA(uint32_t lba, uint32_t size) {
    std::vector<ISOFileEntry> entries;
    if (!opened || lba == 0 || size == 0) return entries;
    // Rounds up to whole sectors, so 2049 bytes take two. The 64-bit sum keeps a size near 4 GiB
    // from wrapping to a small count.
    const uint32_t n = static_cast<uint32_t>((uint64_t(size) + kUserSectorBytes - 1) / kUserSectorBytes);
    const uint32_t total = GetSectorCount();
    // The extent is checked against the image and the size limit before the buffer is allocated,
    // since both numbers come from the disc.
    if (total < n || lba >= total || total - lba < n || size > kMaxDirectoryBytes) return entries;

    std::vector<uint8_t> dir(uint64_t(n) * kUserSectorBytes, 0);
    for (uint32_t i = 0; i < n; ++i)
        if (!ReadSector(lba + i, dir.data() + uint64_t(i) * kUserSectorBytes)) return {};

    uint32_t o = 0;
    while (o < size) {
        uint32_t r = dir[o];
        if (r == 0) {
            // Zero bytes fill the rest of a sector; the records go on at the next one.
            if (o % kUserSectorBytes == 0) break;
            o = (o / kUserSectorBytes + 1) * kUserSectorBytes;
            if (o >= size) break;
            r = dir[o];
            if (r == 0 || r <= 32 || o + r > size) break;
        }
        if (r <= 32 || o + r > size) break;
        if (o / kUserSectorBytes != (o + r - 1) / kUserSectorBytes) break;  // would cross its sector
        ISOFileEntry e;
        // A record whose name length does not fit is skipped, but its own length still carries the
        // walk to the next record.
        if (dir[o + 32] < r - 32 && ParseDirectoryRecord(dir.data() + o, e) && e.name != "." && e.name != "..")
            entries.push_back(std::move(e));
        o += r;
    }
    return entries;
}

std::vector<ISOFileEntry> ImageReader::ListFiles(const std::string& dir) {
    if (!opened) return {};
    std::vector<ISOFileEntry> root = ListFilesByLBA(root_extent[0], root_extent[1]);
    if (dir.empty()) return root;
    // A subdirectory recorded with size 0 is read as one sector, because ListFilesByLBA answers a
    // zero size with nothing.
    for (const ISOFileEntry& e : root)
        if (e.is_directory && same_upper(e.name, dir)) return ListFilesByLBA(e.lba, e.size ? e.size : kUserSectorBytes);
    return {};
}

bool ImageReader::FindFile(const std::string& path, ISOFileEntry& out) {
    if (!opened) return false;
    std::string dir, name = path;
    // Only the first separator splits the path, and a backslash counts only when there is no
    // slash. A leading separator leaves dir empty, which means the root.
    size_t cut = path.find('/');
    if (cut == std::string::npos) cut = path.find('\\');
    if (cut != std::string::npos) {
        dir = path.substr(0, cut);
        name = path.substr(cut + 1);
    }
    for (const ISOFileEntry& e : ListFiles(dir)) {
        if (same_upper(e.name, name)) {
            out = e;
            return true;
        }
    }
    return false;
}

uint64_t ImageReader::ReadFile(const ISOFileEntry& entry, uint32_t offset, uint8_t* buf, uint64_t len) {
    if (!buf || entry.is_directory || offset >= entry.size) return 0;
    len = std::min<uint64_t>(len, entry.size - offset);
    if (len == 0) return 0;
    // Offset 5000 begins two sectors into the file at byte 904, so the first piece is at most 1144
    // bytes.
    const uint64_t first = uint64_t(entry.lba) + offset / kUserSectorBytes;
    if (first > UINT32_MAX) return 0;
    uint32_t sector = static_cast<uint32_t>(first);
    uint32_t pos = offset % kUserSectorBytes;
    uint64_t done = 0;
    uint8_t scratch[kUserSectorBytes];
    while (done < len) {
        const uint64_t piece = std::min<uint64_t>(kUserSectorBytes - pos, len - done);
        // Whole sectors go straight into the caller's buffer; a partial first or last one passes
        // through scratch so that nothing outside the requested range is written.
        if (pos == 0 && piece == kUserSectorBytes) {
            if (!ReadSector(sector, buf + done)) break;
        } else {
            if (!ReadSector(sector, scratch)) break;
            std::memcpy(buf + done, scratch + pos, piece);
        }
        done += piece;
        pos = 0;
        if (sector == UINT32_MAX) break;
        ++sector;
    }
    // A failed sector ends the loop, so the result can be less than len and counts only the bytes
    // delivered before it.
    return done;
}

uint64_t ImageReader::ReadFile(const std::string& path, uint8_t* buf, uint64_t len) {
    if (!buf) return 0;
    ISOFileEntry e;
    if (!FindFile(path, e)) return 0;
    return ReadFile(e, 0, buf, len);
}

uint64_t ImageReader::GetFileSize(const std::string& path) {
    ISOFileEntry e;
    return FindFile(path, e) ? e.size : 0;
}

}  // namespace holvan_image
