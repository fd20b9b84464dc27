// mod_runtime_disc.h — the effective disc that a committed mod plan lays over the disc image: data
// sectors appended behind the end of the disc, patches of disc sectors, and added CD audio tracks.
// The CD-ROM drive's image handle layer (iso_reader_c) merges them into what the drive sees.
//
// LEAST FORM (mod_runtime_least.cpp) until the effective disc is written: every query answers 0,
// sector reads are refused and patches leave the data unchanged. A derived disc of the installed
// plan is real (`mod_runtime_effective_disc_path`).
#pragma once

#include <cstdint>

extern "C" {

// First LBA of the appended data extent; 0 when there is none.
uint32_t mod_runtime_disc_extent_start(void);
// `n` (the image's own count) when nothing is appended, else max(n, the LBA just past the extent).
uint32_t mod_runtime_disc_sector_count(uint32_t n);
// 1 with the sector in `dst` (user data when raw is 0, a whole Mode 2 sector when 1) when the LBA
// lies in an appended extent; 0 otherwise or on bad arguments.
int mod_runtime_read_disc_extent(uint32_t lba, int raw, uint8_t* dst, uint32_t len);
// Overwrites, in place, the bytes of this sector that committed disc patches cover.
void mod_runtime_patch_disc_sector(uint32_t lba, int raw, uint8_t* data, uint32_t len);
// 0 without mod audio tracks; else 1 + their number (track 1 stands for the data track).
int mod_runtime_cdda_track_count(void);
// Index 0: their lead-out; index >= 2: first LBA of mod audio track index - 2; else 0.
uint32_t mod_runtime_cdda_track_start(int index);
// 0 no track covers the LBA (or bad arguments), 1 audio copied to `dst`, 2 read image LBA *source raw.
int mod_runtime_read_cdda_sector(uint32_t lba, uint8_t* dst, uint32_t len, uint32_t* source);

}  // extern "C"

#include <filesystem>

namespace VessikV4 {
// The derived disc image the installed plan mounts instead of the stock one; empty: the stock disc.
std::filesystem::path mod_runtime_effective_disc_path();
}  // namespace VessikV4
