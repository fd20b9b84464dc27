// launcher_mods_least.h — the least of the mods screens that the settings pages need, until the
// mods screens themselves are built: the notice line for a refused mod operation, switching one
// feature on or off, and which built-in packages belong to the settings pages instead of the mods
// list. The mods screens replace this file (and its .cpp) when they land. UI thread only.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;

// Puts the provider's reason for the last refusal (or `fallback` when it gives none) into the
// model's notice line.
void mod_note_error(LauncherModel* m, const char* fallback);
// Switches a feature through the provider; a refusal goes to the notice. True when done.
bool change_mod_feature(LauncherModel* m, const char* package_id, const char* feature_id, bool enabled);
// True for the built-in packages the settings pages show (the player settings, the "psx.enhancement."
// packages and the rewind feature), which the mods list then leaves out.
bool launcher_settings_group(const char* package_id);
