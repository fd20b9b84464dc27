// image_reader_chd.cpp — CHD images in the disc image reader: the track table from the CHD's CD
// track metadata, the map from LBAs to CHD frames, and raw sector reads through a one-hunk cache.
//
// A CHD CD frame is 2448 bytes (the 2352-byte sector, then 96 subcode bytes this reader ignores);
// tracks follow each other, each padded to a multiple of four frames. Audio is stored big-endian.
#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/devices/image_reader.h"
#include "runtime/devices/image_reader_internal.h"

namespace holvan_image {

namespace {

// Turns a CHD's textual track metadata into a track table and a list of segments, then serves raw
// sectors through them. open_chd walks the metadata once; read_chd_raw later looks an LBA up in
// the segments, works out which hunk holds its frame and copies the sector from the one-hunk
// buffer. Both work on the CHDState, which the reader receives only after the whole track list has
// been accepted, so a successful open has to come before any sector read.
bool mode_from_name(const char* name, CHDTrackMode& mode) {
    static const char* const kNames[] = {"MODE1",       "MODE1_RAW",      "MODE2",     "MODE2_FORM1",
                                         "MODE2_FORM2", "MODE2_FORM_MIX", "MODE2_RAW", "AUDIO"};
    // The index found is cast to CHDTrackMode, so the names must stay in the order of that enum. A
    // name outside the list makes open_chd refuse the image.
    for (int i = 0; i < 8; ++i) {
        if (std::strcmp(name, kNames[i]) == 0) {
            mode = static_cast<CHDTrackMode>(i);
            return true;
        }
    }
    return false;
}

}  // namespace

bool ImageReader::open_chd(const std::filesystem::path& path) {
    auto state = std::make_unique<CHDState>();
    if (const int err = chd_open(path, &state->handle); err != CHD_OK) {
        error_ = chd_error_text(err);
        return false;
    }
    // Past the file itself, what can be wrong is the CD track description.
    error_ = "has no usable CD track description (its track metadata is missing or damaged)";
    const ChdHeader* header = chd_get_header(state->handle);
    if (!header) return false;
    state->hunk_bytes = header->hunk_bytes;
    // Zero needs its own test: 0 % 2448 is 0, and frames_per_hunk is a divisor later. A 19584-byte
    // hunk gives 8 frames.
    if (state->hunk_bytes < 1 || state->hunk_bytes > kChdMaxHunkBytes || state->hunk_bytes % kChdCdFrameBytes != 0) {
        error_ = "has hunks that do not hold whole CD frames";
        return false;
    }
    state->frames_per_hunk = state->hunk_bytes / kChdCdFrameBytes;
    state->hunk_buffer.assign(state->hunk_bytes, 0);

    // Every frame a track names must be in the file: a CHD holds all of its tracks' frames.
    const uint64_t frames_in_file = uint64_t(header->hunk_count) * state->frames_per_hunk;
    // cur counts LBAs on the disc, pos counts frames in the file. Unstored gaps advance only cur
    // and the padding after a track advances only pos, so the two drift apart.
    uint64_t cur = 0;
    uint64_t pos = 0;
    for (int i = 0; i < 99; ++i) {
        char meta[256] = {};
        int number = 0, frames = 0, pregap = 0, postgap = 0;
        char type[64] = {}, subtype[64] = {}, pgtype[64] = {}, pgsub[64] = {};
        // The longer CHT2 form, which carries the gaps, is tried first for each index; CHTR is the
        // fallback and leaves both gaps at 0.
        if (chd_get_metadata(state->handle, kChdTagCht2, static_cast<uint32_t>(i), meta, 255, nullptr) == CHD_OK) {
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d PREGAP:%d PGTYPE:%63s PGSUB:%63s POSTGAP:%d",
                            &number, type, subtype, &frames, &pregap, pgtype, pgsub, &postgap) != 8)
                return false;
        } else {
            std::memset(meta, 0, sizeof meta);
            const int err = chd_get_metadata(state->handle, kChdTagChtr, static_cast<uint32_t>(i), meta, 255, nullptr);
            // Neither tag exists at this index, which is the normal end of the track list; other
            // errors refuse the image.
            if (err == CHD_ERR_METADATA_NOT_FOUND) break;
            if (err != CHD_OK) return false;
            if (std::sscanf(meta, "TRACK:%d TYPE:%63s SUBTYPE:%63s FRAMES:%d", &number, type, subtype, &frames) != 4)
                return false;
        }
        if (number != i + 1 || frames < 1 || pregap < 0 || postgap < 0) return false;
        CHDTrackMode mode;
        if (!mode_from_name(type, mode)) return false;
        const uint64_t F = static_cast<uint64_t>(frames), G = static_cast<uint64_t>(pregap),
                       H = static_cast<uint64_t>(postgap);
        if (pos + F > frames_in_file) return false;
        uint64_t start = cur, pregap_start = cur;
        // With G = 150 and F = 1000 at cur = 0, one stored segment covers LBAs 0 to 999 and the
        // track starts at 150. The min keeps the start from passing the track's end when the
        // pregap claims more than FRAMES.
        if (G > 0 && (pgtype[0] == 'V' || pgtype[0] == 'v')) {
            // The pregap is stored in the file and counted in FRAMES.
            if (cur + F + H > UINT32_MAX) return false;
            state->segments.push_back({uint32_t(cur), uint32_t(F), pos, mode, true});
            start = cur + std::min(G, F);
            cur += F;
        } else if (G > 0) {
            // Here the pregap takes up LBAs but no file frames. With cur = 5000, G = 150 and F =
            // 1000, LBAs 5000 to 5149 have no data, and 5150 to 6149 map to the frames from pos
            // on.
            if (cur + G + F + H > UINT32_MAX) return false;
            state->segments.push_back({uint32_t(cur), uint32_t(G), 0, mode, false});
            state->segments.push_back({uint32_t(cur + G), uint32_t(F), pos, mode, true});
            start = cur + G;
            cur += G + F;
        } else {
            if (cur + F + H > UINT32_MAX) return false;
            state->segments.push_back({uint32_t(cur), uint32_t(F), pos, mode, true});
            cur += F;
        }
        tracks.push_back({number, mode == AUDIO, uint32_t(start), uint32_t(pregap_start)});
        if (H > 0) {
            state->segments.push_back({uint32_t(cur), uint32_t(H), 0, mode, false});
            cur += H;
        }
        // Rounds up to the next multiple of four: a track of 1001 frames starting at 0 puts the
        // next one at frame 1004.
        pos = (pos + F + 3) / 4 * 4;
    }
    if (tracks.empty()) return false;
    state->total_sectors = static_cast<uint32_t>(cur);
    chd = std::move(state);
    error_.clear();
    return true;
}

bool ImageReader::read_chd_raw(uint32_t lba, uint8_t* out, int* mode) {
    CHDState& s = *chd;
    const CHDSegment* seg = nullptr;
    for (const CHDSegment& c : s.segments) {
        // Comparing the distance instead of c.lba + c.count avoids a 32-bit wrap for a segment
        // that ends near the top of the range.
        if (lba >= c.lba && lba - c.lba < c.count) {
            seg = &c;
            break;
        }
    }
    if (!seg) return false;
    if (mode) *mode = seg->mode;
    if (!seg->has_data) {
        std::memset(out, 0, kRawSectorBytes);
        return true;
    }
    // With 8 frames per hunk, frame 1001 lies in hunk 125 at place 1.
    const uint64_t frame = seg->chd_frame + (lba - seg->lba);
    const uint64_t hunk = frame / s.frames_per_hunk;
    if (hunk > INT32_MAX) return false;
    const uint64_t place = frame % s.frames_per_hunk;
    if (s.hunk_buffer.size() < place * kChdCdFrameBytes + kRawSectorBytes) return false;
    if (static_cast<int32_t>(hunk) != s.cached_hunk) {
        if (const int err = chd_read(s.handle, static_cast<uint32_t>(hunk), s.hunk_buffer.data()); err != CHD_OK) {
            // The failed read may have overwritten part of the buffer, so the hunk cached before
            // it must not be served again.
            s.cached_hunk = -1;
            const std::string where = "hunk " + std::to_string(hunk) + " (sector " + std::to_string(lba) + ")";
            error_ = err == CHD_ERR_DECOMPRESSION_ERROR
                         ? "has a bad hunk: " + where + " does not decompress, or its checksum does not match"
                         : std::string(chd_error_text(err)) + ", at " + where;
            return false;
        }
        s.cached_hunk = static_cast<int32_t>(hunk);
    }
    std::memcpy(out, s.hunk_buffer.data() + place * kChdCdFrameBytes, kRawSectorBytes);
    // The swap works on the caller's copy. Swapping inside the cached hunk would turn the bytes
    // back on the next read of the same sector.
    if (seg->mode == AUDIO) {
        for (uint32_t i = 0; i + 1 < kRawSectorBytes; i += 2) std::swap(out[i], out[i + 1]);
    }
    return true;
}

}  // namespace holvan_image
