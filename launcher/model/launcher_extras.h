// launcher_extras.h — the audio output device choice and the mod provider's presets, as launcher
// model operations. The device is a name (empty: the system default). Presets come from the
// provider's four preset slots; without all four, or with a count outside 1..64, none are
// offered. A preset failure goes to the Mods view's `mods_message`. UI thread only.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;

// Stores the device name (empty for null), cut to 127 bytes.
void launcher_model_set_audio_device(LauncherModel* m, const char* name);
// The stored device, or "(system default)".
const char* launcher_model_audio_device_label(const LauncherModel* m);

int launcher_model_preset_count(const LauncherModel* m);
// Zeroes `out`; 1 when the provider fills it (texts cut to their fields).
int launcher_model_preset_get(const LauncherModel* m, int index, HolvanLauncherCModPreset* out);
// Applies the first preset whose id is `id` to the model's settings; 1 on success.
int launcher_model_apply_preset(LauncherModel* m, const char* id);
