// image_reader.cpp — opening CUE, plain and CHD images, the LBA map and sector reads (see
// image_reader.h). The ISO 9660 members live in image_reader_iso.cpp, subchannel Q and the image
// identity in image_reader_subq.cpp, the CHD track table in image_reader_chd.cpp.
#include "runtime/devices/image_reader.h"

#include <cstring>
#include <optional>

#include "runtime/devices/cd_sector.h"
#include "runtime/devices/cue_sheet.h"
#include "runtime/devices/image_reader_internal.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace holvan_image {

namespace {

// The sector size the sheet gives a file: 0 when no track says, kMixedSizes when two tracks differ.
constexpr uint32_t kMixedSizes = UINT32_MAX;

// Tracks of other files and tracks without a size have no say: sizes 2352, 0, 2352 give 2352,
// while 2352 and 2048 give kMixedSizes.
uint32_t sector_size_hint(const CueSheet& sheet, size_t file_index) {
    uint32_t hint = 0;
    for (const CueTrack& t : sheet.tracks) {
        if (t.file_index != file_index || t.sector_size == 0) continue;
        if (hint == 0) hint = t.sector_size;
        else if (hint != t.sector_size) return kMixedSizes;
    }
    return hint;
}

// Whether a data file holds raw sectors; nothing when the sheet's sizes cannot be served.
std::optional<bool> stored_file_is_raw(std::ifstream& in, uint64_t size, uint32_t hint) {
    // One file is read with one fixed sector stride, so mixed sizes cannot be addressed. Sectors
    // of 2336 bytes fit neither the raw nor the 2048-byte layout.
    if (hint == kMixedSizes || hint == 2336) return std::nullopt;
    if (hint != 0) return hint == kRawSectorBytes;
    in.clear();
    in.seekg(0);
    uint8_t head[12] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    const std::streamsize got = in.gcount();
    in.clear();
    // Without a hint the content decides: a raw data sector opens with the 12-byte sync pattern.
    // The size test below serves only files whose first 12 bytes could not be read.
    if (got == 12) return std::memcmp(head, kCdSync, 12) == 0;
    return size % kRawSectorBytes == 0;
}

// The size of an open stream, by seeking to its end; nothing on failure.
std::optional<uint64_t> stream_size(std::ifstream& in) {
    // The position is left at the end of the file, so whoever reads next must seek first, as
    // stored_file_is_raw and read_at do.
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    in.clear();
    if (end < 0) return std::nullopt;
    return static_cast<uint64_t>(end);
}

// A short read counts as failure, though buf may then be partly overwritten. The flags are cleared
// on both sides because a read past the end leaves the stream failed, and every later seek and
// read would fail with it.
bool read_at(std::ifstream& in, uint64_t offset, uint8_t* buf, uint32_t len) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(buf), len);
    const bool ok = in.gcount() == static_cast<std::streamsize>(len);
    in.clear();
    return ok;
}

}  // namespace

ImageReader::ImageReader() = default;

ImageReader::~ImageReader() { Close(); }

// error_ is deliberately not touched here: Open calls Close after a failed CHD open, and GetError
// must still give the reason. Open clears it itself.
void ImageReader::Close() {
    chd.reset();
    files.clear();
    tracks.clear();
    segments.clear();
    volume_id.clear();
    bin_path.clear();
    total_sectors = 0;
    root_extent[0] = root_extent[1] = 0;
    opened = false;
}

bool ImageReader::Open(const std::string& path_utf8) {
    Close();
    error_.clear();
    // Paths arrive and are kept as UTF-8; the file system gets its native form.
    const fs::path path = platform_path_from_utf8(path_utf8);
    if (!is_regular_image_file(path)) return false;

    if (path_has_extension_ci(path, ".chd")) {
        if (!open_chd(path)) {
            Close();
            return false;
        }
        bin_path = path_utf8;
        opened = true;
    } else {
        CueSheet sheet;
        std::vector<std::pair<fs::path, std::string>> data_files;  // native path, UTF-8 text
        if (path_has_extension_ci(path, ".cue")) {
            sheet = parse_cue_sheet(path);
            // No Close is needed on this path, because nothing has been stored since the one at
            // the top.
            if (!sheet.usable()) return false;
            for (const CueFile& f : sheet.files) data_files.emplace_back(f.path, platform_path_to_utf8(f.path));
        } else {
            data_files.emplace_back(path, path_utf8);
        }

        for (size_t i = 0; i < data_files.size(); ++i) {
            BinFile f;
            f.path = data_files[i].second;
            // The sheet's check may be stale by now; never open anything but a regular file.
            if (!is_regular_image_file(data_files[i].first)) return Close(), false;
            f.stream.open(data_files[i].first, std::ios::binary);
            if (!f.stream) return Close(), false;
            const auto size = stream_size(f.stream);
            if (!size || *size < 1) return Close(), false;
            const auto raw = stored_file_is_raw(f.stream, *size, sheet.tracks.empty() ? 0 : sector_size_hint(sheet, i));
            if (!raw) return Close(), false;
            f.raw = *raw;
            // Division drops an incomplete last sector: 23620 raw bytes are ten sectors and 100
            // ignored bytes.
            const uint64_t sectors = *size / (f.raw ? kRawSectorBytes : kUserSectorBytes);
            if (sectors == 0 || sectors > UINT32_MAX) return Close(), false;
            f.sectors = static_cast<uint32_t>(sectors);
            // Files keep the order of the sheet, since CueTrack::file_index and BinSegment::file
            // both index this vector.
            files.push_back(std::move(f));
        }

        // The sheet's tracks must number 1, 2, 3 ... and each must lie inside its file.
        const std::vector<CueTrack>& st = sheet.tracks;
        if (st.size() > 99) return Close(), false;
        // Summed in 64 bits and checked against UINT32_MAX before the layout, so the 32-bit LBA
        // arithmetic below cannot wrap.
        uint64_t total = 0;
        for (const BinFile& f : files) total += f.sectors;
        for (size_t k = 0; k < st.size(); ++k) {
            const CueTrack& t = st[k];
            if (t.number != static_cast<int32_t>(k + 1)) return Close(), false;
            if (t.file_index >= files.size() || t.sector_size == 0) return Close(), false;
            // Sector numbers start at 0, so an INDEX 01 equal to the sector count already lies
            // outside.
            if (t.index1 >= files[t.file_index].sectors) return Close(), false;
            if (t.has_index0 && t.index1 < t.index0) return Close(), false;
            total += uint64_t(t.pregap) + t.postgap;
        }
        if (total > UINT32_MAX) return Close(), false;

        // Lay the files out into LBAs; the sheet's times count frames from the start of each file.
        uint32_t L = 0;
        auto add_segment = [this](uint32_t lba, uint32_t count, int32_t file, uint32_t file_sector) {
            if (count > 0) segments.push_back({lba, count, file, file_sector});
        };
        for (size_t i = 0; i < files.size(); ++i) {
            const uint32_t S = files[i].sectors;
            const int32_t fi = static_cast<int32_t>(i);
            files[i].first_lba = L;
            // L is the next free LBA and C the next sector of this file not yet laid out. C starts
            // again at 0 for each file while L runs on.
            uint32_t C = 0;
            for (size_t k = 0; k < st.size(); ++k) {
                const CueTrack& t = st[k];
                if (t.file_index != i) continue;
                const uint32_t A = t.has_index0 ? t.index0 : t.index1;
                // P is where the track begins in the file, held between C and S so that no sector
                // is laid out twice or beyond the end.
                const uint32_t P = std::min(S, std::max(A, C));
                // Sectors between C and P belong to the track before. With 1000 sectors, track 1
                // at 0 and track 2 with INDEX 00 at 400 and INDEX 01 at 550, track 2 first lays
                // out sectors 0-399; it then gets pregap LBA 400 and start LBA 550.
                if (C < P) {
                    add_segment(L, P - C, fi, C);
                    L += P - C;
                }
                // A PREGAP is not stored in the file, so it uses up LBAs but no file sectors: 150
                // frames before track 1 move its start to LBA 150.
                add_segment(L, t.pregap, -1, 0);
                uint32_t E = L + t.pregap;
                tracks.push_back({t.number, t.audio, E + (t.index1 > P ? t.index1 - P : 0), L});
                if (t.postgap > 0) {
                    // A postgap follows the track's own sectors, so these must be laid out now.
                    // They end at Q, where the next track of the same file begins, or at the end
                    // of the file.
                    uint32_t Q = S;
                    for (size_t n = k + 1; n < st.size(); ++n) {
                        if (st[n].file_index != i) continue;
                        Q = std::min(S, std::max(P, st[n].has_index0 ? st[n].index0 : st[n].index1));
                        break;
                    }
                    if (P < Q) {
                        add_segment(E, Q - P, fi, P);
                        E += Q - P;
                    }
                    add_segment(E, t.postgap, -1, 0);
                    L = E + t.postgap;
                    // Sectors up to Q are already placed; going on from P would lay them out
                    // again.
                    C = Q;
                } else {
                    L = E;
                    C = P;
                }
            }
            // The rest of the file belongs to its last track. A file without any track is laid out
            // whole here.
            if (C < S) {
                add_segment(L, S - C, fi, C);
                L += S - C;
            }
        }
        total_sectors = L;
        // A plain image has no sheet and becomes a single data track starting at LBA 0.
        if (tracks.empty()) tracks.push_back({1, false, 0, 0});
        // For a CUE image this is the first data file, not the sheet; for a CHD it is the path
        // that was passed in.
        bin_path = files.front().path;
        opened = true;
    }

    // This comes last because ReadSector refuses to work until opened is set. A disc without a
    // readable descriptor still opens, with an empty volume ID and a zero root extent.
    if (!ParseVolumeDescriptor()) {
        volume_id.clear();
        root_extent[0] = root_extent[1] = 0;
    }
    return true;
}

uint32_t ImageReader::GetSectorCount() const {
    if (!opened) return 0;
    return chd ? chd->total_sectors : total_sectors;
}

const ImageTrack* ImageReader::find_track(int number) const {
    for (const ImageTrack& t : tracks)
        if (t.number == number) return &t;
    return nullptr;
}

uint32_t ImageReader::TrackStartLBA(int track) const {
    const ImageTrack* t = find_track(track);
    return t ? t->start_lba : 0;
}

uint32_t ImageReader::TrackPregapLBA(int track) const {
    const ImageTrack* t = find_track(track);
    return t ? t->pregap_lba : 0;
}

bool ImageReader::TrackIsAudio(int track) const {
    const ImageTrack* t = find_track(track);
    return t && t->audio;
}

// Comparing lba - s.lba with the count, after checking lba >= s.lba, avoids both an underflow and
// a sum that could pass 32 bits.
const BinSegment* ImageReader::SpanForLBA(uint32_t lba) const {
    for (const BinSegment& s : segments)
        if (lba >= s.lba && lba - s.lba < s.count) return &s;
    return nullptr;
}

// True with a null file means a gap, which the callers answer with zeros; false means the LBA is
// outside the image.
bool ImageReader::locate(uint32_t lba, BinFile** file, uint64_t* sector) {
    const BinSegment* seg = SpanForLBA(lba);
    if (!seg) return false;
    *file = seg->file < 0 ? nullptr : &files[static_cast<size_t>(seg->file)];
    *sector = uint64_t(seg->file_sector) + (lba - seg->lba);
    return true;
}

bool ImageReader::ReadSector(uint32_t lba, uint8_t* buf) {
    if (!opened || !buf) return false;
    if (chd) {
        uint8_t raw[kRawSectorBytes];
        int mode = 0;
        if (!read_chd_raw(lba, raw, &mode)) return false;
        // User data follows 12 sync and 4 header bytes in Mode 1, hence 16. Mode 2 Form 1 has 8
        // more subheader bytes, hence 24, which is also used for every other mode.
        std::memcpy(buf, raw + (mode == MODE1 || mode == MODE1_RAW ? 16 : 24), kUserSectorBytes);
        return true;
    }
    BinFile* f = nullptr;
    uint64_t s = 0;
    if (!locate(lba, &f, &s)) return false;
    if (!f) {
        std::memset(buf, 0, kUserSectorBytes);
        return true;
    }
    // Cooked sectors hold nothing but user data: file sector 16 starts at byte 32768, where a raw
    // file has it at 37632.
    if (!f->raw) return read_at(f->stream, s * kUserSectorBytes, buf, kUserSectorBytes);
    // One read of the whole raw sector: the mode byte decides where the user data starts.
    uint8_t raw[kRawSectorBytes];
    if (!read_at(f->stream, s * kRawSectorBytes, raw, kRawSectorBytes)) return false;
    std::memcpy(buf, raw + (raw[15] == 1 ? 16 : 24), kUserSectorBytes);
    return true;
}

bool ImageReader::ReadRawSector(uint32_t lba, uint8_t* buf) {
    if (!opened || !buf) return false;
    if (chd) return read_chd_raw(lba, buf, nullptr);
    BinFile* f = nullptr;
    uint64_t s = 0;
    if (!locate(lba, &f, &s)) return false;
    if (!f) {
        std::memset(buf, 0, kRawSectorBytes);
        return true;
    }
    if (!f->raw) return false;  // no raw sector is made up for 2048-byte images
    return read_at(f->stream, s * kRawSectorBytes, buf, kRawSectorBytes);
}

// Every view except VIEW_USER_DATA needs the raw sector, so those fail on 2048-byte images. buf is
// written only after all checks have passed, and bytes beyond the size of the view are left alone.
bool ImageReader::ReadView(uint32_t lba, holvan_image_view view, uint8_t* buf, uint64_t buf_len) {
    if (!buf || !opened || lba >= GetSectorCount()) return false;
    if (view == VIEW_USER_DATA) return buf_len >= kUserSectorBytes && ReadSector(lba, buf);
    uint32_t offset = 0, size = 0;
    switch (view) {
    case VIEW_RAW: offset = 0; size = 2352; break;
    case VIEW_MODE2: offset = 16; size = 2336; break;
    case VIEW_MODE2_FORM2: offset = 24; size = 2324; break;
    default: return false;
    }
    if (buf_len < size) return false;
    uint8_t raw[kRawSectorBytes];
    if (!ReadRawSector(lba, raw)) return false;
    // Byte 15 is the mode in the sector header. A zero-filled gap in a CUE image has 0 there, so
    // the Mode 2 views refuse it while VIEW_RAW returns its zeros.
    if (view != VIEW_RAW && raw[15] != 2) return false;
    // Byte 18 is the submode of the subheader, and bit 0x20 marks Form 2.
    if (view == VIEW_MODE2_FORM2 && !(raw[18] & 0x20)) return false;
    std::memcpy(buf, raw + offset, size);
    return true;
}

// The primary volume descriptor sits in sector 16, with type 1 and the mark CD001. On failure the
// stored volume ID and root extent stay as they were, which is why Open clears them itself.
bool ImageReader::ParseVolumeDescriptor() {
    uint8_t pvd[kUserSectorBytes];
    if (!ReadSector(16, pvd)) return false;
    if (pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) return false;
    // Every space is dropped, not only trailing ones: callers compare this form.
    volume_id.clear();
    for (int i = 40; i < 72; ++i)
        if (pvd[i] != 0x00 && pvd[i] != 0x20) volume_id += static_cast<char>(pvd[i]);
    // The root directory record starts at byte 156 of the descriptor; its extent LBA is 2 bytes in
    // and its size 10 bytes in.
    root_extent[0] = Read733(pvd + 158);
    root_extent[1] = Read733(pvd + 166);
    return true;
}

bool ImageReader::FirstFileIsRaw(const std::string& path_utf8, bool* raw) {
    if (!raw) return false;
    const fs::path path = platform_path_from_utf8(path_utf8);
    fs::path file = path;
    uint32_t hint = 0;
    if (path_has_extension_ci(path, ".cue")) {
        const CueSheet sheet = parse_cue_sheet(path);
        // Asks less than Open does: the sheet only has to open and name a file, so a true result
        // does not promise that Open will succeed. The flag is written only on success.
        if (!sheet.opened || sheet.files.empty()) return false;
        file = sheet.files.front().path;
        hint = sector_size_hint(sheet, 0);
    }
    if (!is_regular_image_file(file)) return false;
    std::ifstream in(file, std::ios::binary);
    if (!in) return false;
    const auto size = stream_size(in);
    if (!size || *size == 0) return false;
    const auto is_raw = stored_file_is_raw(in, *size, hint);
    if (!is_raw) return false;
    *raw = *is_raw;
    return true;
}

}  // namespace holvan_image
