// mod_runtime_disc.h — the effective disc: the disc as the emulated drive sees it while mods are
// active. It starts from the session's image (the stock disc or the plan's derived disc) and adds
// data sectors that plugins append behind its end, the plan's guarded sector writes and unguarded
// overlays, rewritten directory records of files plugins replaced (mod_disc_files.h), and an
// optional list of CD audio tracks that replaces the image's own.
//
// The drive's image handle layer (iso_reader_c) asks for an appended sector first and reads the
// image only when there is none; whatever the source, the sector then goes through
// `mod_runtime_patch_disc_sector`. One raw read of a Mode 2 Form 1 sector gets raw guarded writes,
// raw overlays, then the user-data byte patches, user guarded writes and user overlays; a user read
// gets the user-data steps only. All guards of a sector are checked before anything is written;
// the first one that fails hands the caller the sector as it came, says so once on standard error
// and switches every write, overlay and directory patch off for the rest of the run (appended
// sectors and audio tracks keep serving).
//
// Plugins add to the disc only while they are being activated. Main thread.
#pragma once

#include <cstdint>

extern "C" {

// ---- Read side (the drive's image handle layer) ----
// First LBA of the appended data area; 0 when nothing is appended or disc patches are off.
uint32_t mod_runtime_disc_extent_start(void);
// `n` (the image's own count) unless something is appended; then max(n, the end of the last extent).
uint32_t mod_runtime_disc_sector_count(uint32_t n);
// 1 with the sector in `dst` (2048 user bytes when raw is 0; a whole 2352-byte Mode 2 sector with a
// synthesised sync and header when 1) when the LBA lies in an appended extent; else 0.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t capacity);
// Lays the committed disc patches over this sector in place (2352 bytes raw, 2048 user).
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t length);
// 0 without mod audio tracks; else 1 + their number (track 1 stands for the data track).
int mod_runtime_cdda_track_count(void);
// Index 0: their lead-out; index k >= 2: first LBA of mod audio track k - 2; any other index 0.
uint32_t mod_runtime_cdda_track_start(int index);
// 0: no track covers the LBA (or bad arguments); 1: 2352 bytes of audio copied to `dst`; 2: read
// the image's raw sector *image_lba instead.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t capacity, uint32_t* image_lba);

// ---- Build side (plugins, during activation only; 1 done, 0 refused with outputs zeroed) ----
// Appends `count` 2336-byte records taken in place from the calling plugin's resource at
// `byte_offset`; *out_lba receives the first LBA they got. Every record must repeat its subheader.
int psx_mod_append_disc_extent(const char* resource, uint64_t byte_offset, uint32_t count, uint32_t* out_lba);

// One CD audio track handed in by a plugin: frames of a resource (2352 bytes a sector from
// `byte_offset`), or, with no resource, audio track `disc_track` of the disc image.
typedef struct VUDEdeCddaTrack {
    const char* resource;
    uint64_t byte_offset;
    uint32_t sector_count;
    uint32_t disc_track;
} VUDEdeCddaTrack;
// Appends 1 to 98 tracks, all or nothing; each track's first LBA and sector count go to the arrays.
int psx_mod_append_cdda_tracks(const VUDEdeCddaTrack* tracks, uint32_t count, uint32_t* out_starts,
                               uint32_t* out_counts);
// The calling plugin's provider of disc change requests (null clears it). Ignored outside
// activation and in netplay.
void psx_mod_set_disc_request_provider(int (*provider)(int* confirm));

// ---- Control ----
// Start-up turns the effective disc on for the drive once the mod runtime is initialised.
void mod_runtime_enable_disc_patches(void);
// The disc roster's mounted disc: its path and 1-based number (null callbacks: none).
void mod_runtime_set_mounted_disc_resolver(const char* (*path)(void), int (*index)(void));
// The number of the mounted disc; 0 without a resolver.
int psx_mod_mounted_disc(void);
// Asked once per frame by the host: the disc a plugin wants (0: none) and whether to change to it
// without asking (*confirm). Only after the game has started and outside netplay.
int mod_runtime_disc_request(int* confirm);

}  // extern "C"

#include <filesystem>

namespace VessikV4 {
// The derived disc image the installed plan mounts instead of the stock one; empty: the stock disc.
std::filesystem::path mod_runtime_effective_disc_path();
}  // namespace VessikV4
