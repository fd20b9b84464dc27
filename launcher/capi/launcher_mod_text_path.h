// launcher_mod_text_path.h — the registry of mod text options that hold file paths.
//
// A game module or host marks a text option (of a package, or of one of its features) as a path,
// with the file dialog's description and patterns; the mod screens then offer a file picker for it
// and store the picked path through `launcher_mod_text_path_set`. Entries are kept per provider in
// registration order, at most 128. The C entry points are declared with the mod records
// (launcher_mod_capi.h). UI thread only; no lock.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

enum { LAUNCHER_MOD_TEXT_PATH_MAX = 128 };

// Stores a picked path as the option's value (feature option when `feature_id` is non-empty,
// else package option); 1 when the provider took it. Values of 128 bytes or more are refused.
int launcher_mod_text_path_set(const HolvanLauncherCModProvider* provider, const char* package_id,
                               const char* feature_id, const char* option_id, const char* value);
// Number of registered entries (all providers).
int launcher_mod_text_path_count();
