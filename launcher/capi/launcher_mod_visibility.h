// launcher_mod_visibility.h — which mod features and packages the mod screens list.
//
// The player settings the host adds to the mod table (package "psx.runtime.settings") are shown by
// the settings pages, never by the mod screens. Features the manifest marks hidden are concealed
// while the provider's `hide_hidden_features` is set, and otherwise listed only while enabled; a
// package whose every feature is hidden disappears with them. Every function takes the provider,
// which may be null, and tests each member before calling it. UI thread.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

// The package under which the host serves the player settings.
extern const char* const kLauncherSettingsPackageId;

// 1 when the feature is hidden and the provider conceals hidden features.
int launcher_mod_feature_concealed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModFeature* feature);
int launcher_mod_feature_listed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModFeature* feature);
int launcher_mod_package_listed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModPackage* package);
// Listed features over all packages.
int launcher_mod_listed_feature_count(const HolvanLauncherCModProvider* provider);
