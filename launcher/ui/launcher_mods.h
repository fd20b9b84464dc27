// launcher_mods.h — the Mods view: the Features page (toolbar, grouped feature list, details with
// options, files, status and validation), the Installed packages page with the catalog problems,
// the Quick Mods list of the game page, the preset row, and the resource pickers. Also the shared
// routines the settings pages use: switching one feature and telling the built-in settings
// packages apart from mods.
//
// The pages keep no state: each frame they read the provider afresh into zeroed fixed-size
// records and rebuild (and stable-sort) their lists; selection, search text, notice and page live
// in the model. Every refused provider call ends as the notice line (`mod_note_error`). Only http
// and https URLs become links. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "launcher/capi/launcher_mod_capi.h"
#include "launcher/launcher_theme.h"
#include "launcher/ui/mod_preparation.h"

struct LauncherModel;

// Switches a feature through the provider. Refused (with the notice) without the provider's
// switch, while mods cannot be opened, for a feature the provider does not list, or when the
// provider says no. Switching on then asks for the feature's missing required files; the BIOS
// status is checked again afterwards where it applies. True when done.
bool change_mod_feature(LauncherModel* m, const HolvanLauncherCModFeature& feature, bool enabled);
// The settings page that shows a built-in package ("Display", "General" or "Runtime"), or null
// for any other package, which the mods list then shows.
const char* launcher_settings_group(const char* package_id);
// Whether the feature's package has a feature `sibling_id`; copied to `out` when given.
bool diagnostic_sibling(const HolvanLauncherCModProvider* p, const HolvanLauncherCModFeature& feature,
                        const char* sibling_id, HolvanLauncherCModFeature* out);
bool mod_resource_is_directory(const HolvanLauncherCModResource& r);

// ---- The feature list ----
struct ModFeatureListItem {
    int index = 0;
    HolvanLauncherCModFeature feature{};
};
// The list order: "Advanced" last, then by group, "debug-server" last in its group, then name,
// package and id.
bool mod_feature_less(const ModFeatureListItem& a, const ModFeatureListItem& b);
// Whether the search text (empty: everything) occurs in the feature's searchable text, ASCII case
// ignored; experimental and developer features also match their badge word.
bool mod_feature_matches(const char* query, const HolvanLauncherCModFeature& f);
struct ModFeatureList {
    std::vector<ModFeatureListItem> items;  // the matches, sorted
    int listed = 0;                         // listed before the search
    int first_listed = -1;                  // provider index
};
// Builds this frame's list and keeps the model's selected feature on a listed one.
void mod_feature_list_build(LauncherModel* m, ModFeatureList* out);
// "File types: ..." list of comma-separated patterns: ".bin, .cue", "Any file", with
// " (other filenames also shown)" when a catch-all pattern was given.
std::string mod_file_types(const char* patterns);
// The picker patterns: the comma-separated pieces, empty ones dropped, not trimmed.
std::vector<std::string> mod_resource_patterns(const char* patterns);
// Switches off every enabled mod feature, all or nothing: when one refuses, those already off are
// switched back on and the notice says why (and names any that could not be switched back on).
bool mod_disable_all(LauncherModel* m);

// ---- Author line and links ----
bool mod_url_linkable(const char* url);  // http:// or https://
struct ModAuthorPiece {
    std::string text;
    std::string url;  // empty: plain text
};
// The author text split into plain pieces and links: the earliest link name wins each time.
std::vector<ModAuthorPiece> mod_author_pieces(const char* author, const HolvanLauncherCModAuthorLink* links,
                                              int link_count);
void draw_linkified_mod_author(const char* author, const HolvanLauncherCModAuthorLink* links, int link_count,
                               const LauncherTheme& th);

// ---- Pages ----
void draw_mod_features(LauncherModel* m, const LauncherTheme& th);
void draw_mod_packages(LauncherModel* m, const LauncherTheme& th);
void draw_mod_catalog_diagnostics(LauncherModel* m, const LauncherTheme& th);
// The Mods view's body: presets, catalog problems, the page switch and the page.
void draw_mods_view(LauncherModel* m, const LauncherTheme& th);
// The package search: name, id, author and description, ASCII case ignored.
bool mod_text_matches(const char* query, const HolvanLauncherCModPackage& package);
void draw_quick_mods(LauncherModel* m, const LauncherTheme& th);
void draw_mod_presets(LauncherModel* m, const LauncherTheme& th);

// ---- Resources ----
// Opens the folder or file picker for one resource and stores the choice (or starts its import);
// `done` gets the chosen path (null when cancelled) and whether it was stored.
using ModResourceDone = std::function<void(const char* path, bool ok)>;
void pick_mod_feature_resource(LauncherModel* m, const char* package_id, const char* feature_id,
                               const HolvanLauncherCModResource& r, ModResourceDone done);
// Asks for the first missing required resource from `start` on, and for the next once stored.
void prompt_missing_mod_resources(LauncherModel* m, const char* package_id, const char* feature_id, int start);
