// iso_reader_c.h — the disc image as the CD-ROM drive reads it: flat `iso_` functions around an
// opaque handle that owns one `holvan_image::ImageReader`.
//
// Besides forwarding, the layer merges the mod runtime's effective disc (mod_runtime_disc.h): data
// sectors appended behind the end of the disc (one more data track), patches of disc sectors, and
// mod CD audio tracks. Two families of track queries exist: `iso_track_*` is the data disc, and
// `iso_cdda_*` is what CD audio playback sees (the mod audio tracks when there are any, otherwise
// the same as the data disc). Sector reads are timed as host spans of kind 16.
//
// Every function but `iso_open` takes the handle first and accepts a null handle; bad arguments and
// read failures answer 0 (null for `iso_open`). Nothing logs. Emulation thread only; one handle is
// never used by two threads at once.
#pragma once

#include <cstdint>

struct iso_image;  // opaque; the layer's own ImageReader

extern "C" {

// The mod runtime's effective disc, which the mod library registers at start-up; each member is the
// mod_runtime_ function of the same name (mod_runtime_disc.h). Unset (no mod runtime): the image
// alone, nothing appended, patched or replaced.
struct PsxModDiscHooks {
    uint32_t (*disc_extent_start)(void);
    uint32_t (*disc_sector_count)(uint32_t n);
    int (*read_disc_extent)(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity);
    void (*patch_disc_sector)(uint32_t lba, int raw, uint8_t* data, uint32_t length);
    int (*cdda_track_count)(void);
    uint32_t (*cdda_track_start)(int index);  // asked only while cdda_track_count answers nonzero
    int (*read_cdda_sector)(uint32_t lba, uint8_t* dst, uint32_t capacity, uint32_t* image_lba);  // likewise
};
extern PsxModDiscHooks g_psx_mod_disc_hooks;

// A handle on the image at `path`; null when it cannot be opened.
iso_image* iso_open(const char* path);
void iso_close(iso_image* h);

// 1 with the 2048 user-data bytes (len >= 2048) / the 2352 raw bytes (len >= 2352) in `dst`.
int iso_read_sector(iso_image* h, int lba, char* dst, int len);
int iso_read_raw_sector(iso_image* h, int lba, char* dst, int len);
// 1 with the 12-byte subchannel Q frame of the LBA and whether its CRC holds.
int iso_read_subq(iso_image* h, uint32_t lba, uint8_t* q, int qlen, int* valid);

uint32_t iso_sector_count(iso_image* h);
int iso_track_count(iso_image* h);
uint32_t iso_track_start_lba(iso_image* h, int track);
uint32_t iso_track_pregap_lba(iso_image* h, int track);
int iso_track_is_audio(iso_image* h, int track);

int iso_cdda_track_count(iso_image* h);
uint32_t iso_cdda_track_start_lba(iso_image* h, int index);
uint32_t iso_cdda_track_pregap_lba(iso_image* h, int index);
int iso_cdda_track_is_audio(iso_image* h, int index);
uint32_t iso_cdda_sector_count(iso_image* h);
// 1 with the 2352 bytes of the audio sector at the LBA.
int iso_read_cdda_sector(iso_image* h, int lba, char* dst, int len);

}  // extern "C"
