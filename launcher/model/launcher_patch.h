// launcher_patch.h — ROM patches for the family's cartridge images: the IPS, IPS32 and BPS appliers,
// the patch selection in the launcher settings, the content-addressed cache of patched images the
// launch uses, and the one-time MSU-1 conversion patch.
//
// The appliers are pure functions over buffers held whole in memory (any thread); they refuse a
// patch whose output would exceed `kRomPatchMaxOutput` before allocating anything, so a patch of a
// few bytes cannot demand gigabytes. The `launcher_model_*` operations run on the launcher thread.
// The PlayStation host offers neither feature, so for it they do nothing.
#pragma once

#include <cstddef>
#include <cstdint>

struct LauncherModel;

// Largest patched image any patch may produce.
constexpr size_t kRomPatchMaxOutput = size_t(256) << 20;

enum { ROM_PATCH_NONE = 0, ROM_PATCH_IPS = 1, ROM_PATCH_IPS32 = 2, ROM_PATCH_BPS = 3 };
// The patch's format by its magic; 0 for fewer than 4 bytes or an unknown magic (the five-byte
// magics need more than 4 bytes).
int ips_detect_format(const uint8_t* patch, size_t size);
// Applies a patch to `source`: true with a newly allocated image in `*out` / `*out_size` (release
// it with std::free); false with nothing allocated. Dispatches by magic.
bool rom_patch_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size,
                     uint8_t** out, size_t* out_size);
// IPS ("PATCH" ... "EOF") and IPS32 ("IPS32" ... "EEOF").
bool ips_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);
// BPS ("BPS1"), with its source, target and patch checksums checked.
bool bps_apply(const uint8_t* source, size_t source_size, const uint8_t* patch, size_t patch_size, uint8_t** out,
               size_t* out_size);

// The patch selection (only where ROM patches are offered, except clear).
void launcher_model_set_rom_patch(LauncherModel* m, const char* path);
void launcher_model_clear_rom_patch(LauncherModel* m);
void launcher_model_toggle_rom_patch(LauncherModel* m);
// Run by Play before launching: with the patch on, patches the verified medium into the cache and
// makes the cached file the launch's medium. 1 when the launch may go on, 0 with one message in
// `patch_status` when it must stop.
int launcher_model_prepare_rom_patch(LauncherModel* m);
// The MSU-1 offer: writes "<name>.msu1<ext>" beside the ROM and selects it / declines the offer.
void launcher_model_apply_msu1_patch(LauncherModel* m);
void launcher_model_skip_msu1_patch(LauncherModel* m);
