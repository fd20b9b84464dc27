// settings_rows.h — the mod provider's options on the PlayStation settings cards: the options of
// one page feature of the player-settings package (features "general", "display" and "pgxp"),
// each routed to a card by its section heading or its key, and the built-in enhancement packages
// drawn as collapsible groups with an on/off switch. Every call reads the provider afresh; nothing
// is cached between frames. UI thread only.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

struct LauncherModel;

inline constexpr const char* kPsxSettingsPackage = "psx.runtime.settings";

// Finds feature `feature` of package `package` into `out`; false without a provider, without its
// feature slots, or when no feature matches.
bool psx_feature(LauncherModel* m, const char* package, const char* feature, HolvanLauncherCModFeature& out);

// The card an option of a page feature lands on, from the feature id, the option key and whether
// the PGXP page exists: "PGXP", "PGXP tuning", "Audio", "Input", "Picture", "Display", "System",
// "Image" or "Effects".
const char* psx_route_card(const char* feature_id, const char* key, bool has_pgxp_page);

// The options of page feature `page` that belong to `card` (heading null) or to the section
// `heading`; counted, and drawn when `draw`. 0 without a provider or the page feature.
int psx_runtime_rows(LauncherModel* m, const char* page, const char* card, const char* heading, bool draw);
// Every feature of `package` as a collapsing group with its switch and options.
void psx_package_group(LauncherModel* m, const char* package);
// Whether the provider lists a feature of `package` (psx_package_group then draws something).
bool psx_package_present(LauncherModel* m, const char* package);
