// launcher_mods_least.h — the least of the mods screens that the settings pages need, until the
// mods screens themselves are built: the notice line for a refused mod operation, switching one
// feature on or off, and which built-in packages belong to the settings pages instead of the mods
// list. The mods screens replace this file (and its .cpp) when they land. UI thread only.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;

// Puts the provider's reason for the last refusal into the model's notice line, or "The mod
// operation failed." when it gives none.
void mod_note_error(LauncherModel* m);
// Switches a feature through the provider. Refused (with the notice) without the provider's
// switch, while mods cannot be opened, for a feature the provider does not list, or when the
// provider says no; the BIOS status is checked again afterwards where it applies. True when done.
bool change_mod_feature(LauncherModel* m, const HolvanLauncherCModFeature& feature, bool enabled);
// The settings page that shows a built-in package ("Display", "General" or "Runtime"), or null
// for any other package, which the mods list then shows.
const char* launcher_settings_group(const char* package_id);
