// launcher_extras.h — the launcher model's per-system extras: the audio output device, the mod
// provider's presets, attachable devices, the game's native (battery) save, and the options only
// some of the family's consoles have (MSU-1 audio packs, the solar sensor, integer scaling, HD
// packs, the virtual stylus).
//
// Each extra is gated by an offer flag or a host list copied onto the model, so under a console
// that offers none of them (this program's) they stay inert. The device is a name (empty: the
// system default). Presets come from the provider's four preset slots; without all four, or with a
// count outside 1..64, none are offered, and a preset failure goes to the Mods view's
// `mods_message`. A save import replaces the save atomically and keeps the old one as
// "<save>.bak"; its result goes to `native_save_message` and one line to standard error.
// UI thread only.
#pragma once

#include <cstdint>

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;
struct HolvanLauncherCPeripheralConfig;

// Stores the device name (empty for null), cut to 127 bytes.
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
// The stored device, or "(system default)".
const char* launcher_model_audio_device_label(const LauncherModel* m);

int launcher_model_preset_count(const LauncherModel* m);
// Zeroes `out`; 1 when the provider fills it (texts cut to their fields).
int launcher_model_preset_get(const LauncherModel* m, int index, HolvanLauncherCModPreset* out);
// Applies the first preset whose id is `id` to the model's settings; 1 on success.
int launcher_model_apply_preset(LauncherModel* m, const char* id);

// Attaches a device choice to a row through the host; 1 on success. A refused or failed choice
// leaves the row's attached state and writes why into its `error`.
int launcher_model_set_peripheral(LauncherModel* m, int row, const HolvanLauncherCPeripheralConfig* config);
// A device row that is not attached holds Play.
bool launcher_model_peripherals_block_launch(const LauncherModel* m);

// Size of the file in bytes; -1 for a null or empty path, or what is not a regular file that opens
// for reading and can be measured.
int64_t launcher_native_save_size(const char* path);
// The save file for the selected medium (the host's call when given, else its fixed path); null
// without a model or a save.
const char* launcher_model_native_save_path(const LauncherModel* m);
// The host offers a battery save (a fixed path or a call naming one).
bool launcher_model_native_save_offered(const LauncherModel* m);
// Replaces the save with `source` when its size is acceptable.
void launcher_model_import_sram(LauncherModel* m, const char* source);
// Copies the save to "<save>.bak" and then deletes it; the save stays when the copy fails.
void launcher_model_clear_sram(LauncherModel* m);

// Chooses an MSU-1 pack the host listed (the empty name clears the choice); 1 on success.
int launcher_model_set_msu1_pack(LauncherModel* m, const char* name);
void launcher_model_toggle_msu1(LauncherModel* m);
void launcher_model_set_msu1_dir(LauncherModel* m, const char* dir);

// Solar sensor: the postal and country codes (blanks around them dropped, cut to 15 and 7
// characters), live or fixed source, the held level 0..8 and the full-sun irradiance 300..1200.
void launcher_model_set_solar_zip(LauncherModel* m, const char* text);
void launcher_model_set_solar_country(LauncherModel* m, const char* text);
void launcher_model_set_solar_source(LauncherModel* m, int fixed);
void launcher_model_set_solar_manual_step(LauncherModel* m, int step);
void launcher_model_set_solar_full_sun(LauncherModel* m, int watts);

void launcher_model_toggle_integer_scale(LauncherModel* m);
void launcher_model_toggle_hdpack(LauncherModel* m);
void launcher_model_set_hdpack_dir(LauncherModel* m, const char* dir);

int launcher_model_virtual_stylus_available(const LauncherModel* m);
int launcher_model_virtual_stylus_enabled(const LauncherModel* m);
void launcher_model_toggle_virtual_stylus(LauncherModel* m);
