// iso_reader_c.cpp — the drive's handle layer over the disc image reader (see iso_reader_c.h).
#include "runtime/devices/iso_reader_c.h"

#include "runtime/debug/diagnostics.h"
#include "runtime/devices/image_reader.h"

// Puts a flat C interface over one ImageReader per handle and lays the mod hooks over what that
// reader answers. Data reads go through read_timed, which asks the appended extent first, then the
// image, and patches whichever sector came back. Track queries add one data track behind the
// image's own while an extent exists. The CD audio functions switch to the mod track list as a
// whole when the hook reports a nonzero count, and otherwise fall back to the data disc functions.
// The hooks are one global table shared by all handles.
struct iso_image {
    holvan_image::ImageReader reader;
};

extern "C" {
PsxModDiscHooks g_psx_mod_disc_hooks;
}

namespace {

// A reference, not a copy, so hooks registered after start-up take effect on the next call.
const PsxModDiscHooks& effective = g_psx_mod_disc_hooks;

uint32_t effective_sector_count(uint32_t n) { return effective.disc_sector_count ? effective.disc_sector_count(n) : n; }
int mod_audio_tracks() { return effective.cdda_track_count ? effective.cdda_track_count() : 0; }

constexpr int kSpanDiscRead = 16;

// Whether mods append a data extent: it then forms one more data track behind the image's own.
uint32_t extent_start() { return effective.disc_extent_start ? effective.disc_extent_start() : 0; }
// With three tracks in the image the extent is track 4; the number is worked out on each call
// because the hook's answer may change.
bool is_extent_track(iso_image* h, int track) { return extent_start() != 0 && track == h->reader.TrackCount() + 1; }

uint8_t bcd(uint32_t v) { return static_cast<uint8_t>((v / 10) << 4 | v % 10); }

// 4500 frames make a minute and 75 a second, so 5000 becomes 01:06:50.
void put_msf(uint8_t* p, uint32_t frames) {
    p[0] = bcd(frames / 4500);
    p[1] = bcd(frames % 4500 / 75);
    p[2] = bcd(frames % 75);
}

// CRC-16 of Q frames: polynomial 0x1021, initial 0, most significant bit first; stored inverted.
uint16_t q_crc(const uint8_t* data, int n) {
    uint16_t crc = 0;
    for (int i = 0; i < n; ++i) {
        crc ^= static_cast<uint16_t>(data[i] << 8);
        for (int b = 0; b < 8; ++b) crc = static_cast<uint16_t>(crc & 0x8000 ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

int read_timed(iso_image* h, int lba, char* dst, int raw) {
    uint8_t* out = reinterpret_cast<uint8_t*>(dst);
    const uint32_t bytes = raw ? holvan_image::kRawSectorBytes : holvan_image::kUserSectorBytes;
    const uint64_t begin = host_span_begin();
    // The hook returns 0 for a sector it does not supply, and the image is read instead.
    bool ok = effective.read_disc_extent && effective.read_disc_extent(uint32_t(lba), raw, out, bytes) != 0;
    if (!ok) ok = raw ? h->reader.ReadRawSector(uint32_t(lba), out) : h->reader.ReadSector(uint32_t(lba), out);
    // The span is closed before the result is tested, so failed reads are timed too and no span
    // stays open.
    host_span_end(kSpanDiscRead, begin, lba);
    if (!ok) return 0;
    // The patch runs last so that it sees the final bytes, from the extent or from the image.
    if (effective.patch_disc_sector) effective.patch_disc_sector(uint32_t(lba), raw, out, bytes);
    return 1;
}

}  // namespace

extern "C" {

iso_image* iso_open(const char* path) {
    if (!path) return nullptr;
    auto* h = new iso_image;
    if (!h->reader.Open(path)) {
        delete h;
        return nullptr;
    }
    return h;
}

void iso_close(iso_image* h) { delete h; }

int iso_read_sector(iso_image* h, int lba, char* dst, int len) {
    // A negative LBA has to be refused here, since read_timed casts it to unsigned and it would
    // become a huge sector number.
    if (!h || !dst || len < int(holvan_image::kUserSectorBytes) || lba < 0) return 0;
    return read_timed(h, lba, dst, 0);
}

int iso_read_raw_sector(iso_image* h, int lba, char* dst, int len) {
    if (!h || !dst || len < int(holvan_image::kRawSectorBytes) || lba < 0) return 0;
    return read_timed(h, lba, dst, 1);
}

int iso_read_subq(iso_image* h, uint32_t lba, uint8_t* q, int qlen, int* valid) {
    if (!h || !q || !valid || qlen < 12) return 0;
    const uint32_t s = extent_start();
    // Passing s as the sector count makes the hook answer with the end of the extent, so the range
    // is s up to but not including that end.
    if (s != 0 && lba >= s && lba < effective_sector_count(s)) {
        q[0] = 0x41;
        q[1] = bcd(uint32_t(h->reader.TrackCount() + 1));
        // The extent track has no pregap, so its index is 1 throughout and the relative time
        // counts up from 0.
        q[2] = 0x01;
        put_msf(q + 3, lba - s);
        q[6] = 0;
        // Absolute disc time runs two seconds, 150 frames, ahead of the LBA: LBA 0 is 00:02:00.
        put_msf(q + 7, lba + 150);
        const uint16_t crc = static_cast<uint16_t>(~q_crc(q, 10));
        q[10] = uint8_t(crc >> 8);
        q[11] = uint8_t(crc);
        *valid = 1;
        return 1;
    }
    bool ok_crc = false;
    if (!h->reader.ReadSubChannelQ(lba, q, &ok_crc)) return 0;
    *valid = ok_crc ? 1 : 0;
    return 1;
}

uint32_t iso_sector_count(iso_image* h) { return h ? effective_sector_count(h->reader.GetSectorCount()) : 0; }

int iso_track_count(iso_image* h) {
    // A null handle still counts as a disc of one track here, unlike the queries that answer 0.
    if (!h) return 1;
    return h->reader.TrackCount() + (extent_start() != 0 ? 1 : 0);
}

uint32_t iso_track_start_lba(iso_image* h, int track) {
    if (!h) return 0;
    return is_extent_track(h, track) ? extent_start() : h->reader.TrackStartLBA(track);
}

uint32_t iso_track_pregap_lba(iso_image* h, int track) {
    if (!h) return 0;
    return is_extent_track(h, track) ? extent_start() : h->reader.TrackPregapLBA(track);
}

int iso_track_is_audio(iso_image* h, int track) {
    if (!h || is_extent_track(h, track)) return 0;
    return h->reader.TrackIsAudio(track) ? 1 : 0;
}

int iso_cdda_track_count(iso_image* h) {
    const int mods = mod_audio_tracks();
    return mods != 0 ? mods : iso_track_count(h);
}

uint32_t iso_cdda_track_start_lba(iso_image* h, int index) {
    // cdda_track_start is called without a null test, so a mod library that sets cdda_track_count
    // must set it too; the same goes for read_cdda_sector.
    return mod_audio_tracks() != 0 ? effective.cdda_track_start(index) : iso_track_start_lba(h, index);
}

uint32_t iso_cdda_track_pregap_lba(iso_image* h, int index) {
    return mod_audio_tracks() != 0 ? effective.cdda_track_start(index) : iso_track_pregap_lba(h, index);
}

int iso_cdda_track_is_audio(iso_image* h, int index) {
    const int mods = mod_audio_tracks();
    // Track 1 of a mod list is never audio, and neither is a number past the count.
    if (mods != 0) return index > 1 && index <= mods ? 1 : 0;
    return iso_track_is_audio(h, index);
}

uint32_t iso_cdda_sector_count(iso_image* h) {
    // Index 0 asks the hook for the end of the mod audio disc rather than for a track.
    return mod_audio_tracks() != 0 ? effective.cdda_track_start(0) : iso_sector_count(h);
}

int iso_read_cdda_sector(iso_image* h, int lba, char* dst, int len) {
    if (!dst || len < int(holvan_image::kRawSectorBytes) || lba < 0) return 0;
    if (mod_audio_tracks() == 0) return iso_read_raw_sector(h, lba, dst, len);
    uint32_t source = 0;
    // Answer 1 means the hook filled dst itself, and 2 means it named an image sector in source.
    // That sector is read straight from the image, without the extent or patch hooks; other
    // answers fail.
    const int r = effective.read_cdda_sector(uint32_t(lba), reinterpret_cast<uint8_t*>(dst), uint32_t(len), &source);
    if (r == 1) return 1;
    if (r == 2 && h) return h->reader.ReadRawSector(source, reinterpret_cast<uint8_t*>(dst)) ? 1 : 0;
    return 0;
}

}  // extern "C"
