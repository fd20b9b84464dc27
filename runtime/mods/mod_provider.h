// mod_provider.h — the launcher's view of the session's mods: the package, version, feature,
// option, choice, input and diagnostic lists it shows, the selection changes it makes, and its two
// plan commits. The host turns these into the launcher's table of C callbacks
// (host/mod_provider_table.h); the in-game menu's pause service calls the three flat entry points.
//
// Threads: the launcher queries and changes on its own thread while its mod-commit job may commit
// on another. A commit holds the provider's lock for its whole run; while it runs, every query and
// change of another thread is refused (0, nothing touched) and `mod_provider_error` says
// "Mods are being prepared.". A query hands its answer to a filler while the lock is held: the
// views below point into the runtime record and are valid only during that call.
#pragma once

#include <functional>
#include <string>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_resolution.h"

extern "C" {
// The in-game menu's changes while the game runs: 1 done, 0 refused (reason in the provider's error).
int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                               const char* value);
int psx_mod_feature_enable(const char* package_id, const char* feature_id, int on);
// Writes state.toml; 0 (and the reason on standard error) when it cannot, or before initialisation.
int psx_mod_save_selection(void);
}

namespace VessikV4 {

struct ModProviderPackageView {
    const ModPackage& package;
    bool enabled;      // a feature of the selected version is on
    int option_count;  // every option of the selected version
    bool removable;    // installed by the player and nothing of it on
};
struct ModProviderVersionView {
    const std::string& version;
    bool selected;
    bool removable;
};
struct ModProviderFeatureView {
    const ModPackage& package;
    const ModFeature& feature;
    const std::string& status;  // a diagnostic's message, else the status file's line
    bool enabled;
    int option_count;
    bool has_diagnostic;
    bool quick;
    bool vsync_off;
};
struct ModProviderOptionView {
    const ModOption& option;
    const std::string& value;
    bool disabled;
};
struct ModProviderResourceView {
    const ModResource& resource;
    const std::string& path;    // UTF-8, empty when none is chosen
    const std::string& status;
    bool present;
};
struct ModProviderDiagnosticView {
    const ModResolution::Diagnostic& diagnostic;
    const std::string& other_package;  // the party that is not the asked feature
    const std::string& other_feature;
};

template <class View>
using ModProviderFill = std::function<void(const View&)>;

// ---- Queries: counts are 0 and gets false (filler not called) for bad arguments -----------------

int mod_provider_package_count();
bool mod_provider_package(int index, const ModProviderFill<ModProviderPackageView>& fill);
bool mod_provider_option(const char* package_id, int index, const ModProviderFill<ModProviderOptionView>& fill);
bool mod_provider_choice(const char* package_id, const char* option_id, int index,
                         const ModProviderFill<ModChoice>& fill);
int mod_provider_version_count(const char* package_id);
bool mod_provider_version(const char* package_id, int index, const ModProviderFill<ModProviderVersionView>& fill);
// A copy of the runtime's last error, or the busy text while another thread commits.
std::string mod_provider_error();
int mod_provider_feature_count();
bool mod_provider_feature(int index, const ModProviderFill<ModProviderFeatureView>& fill);
bool mod_provider_feature_option(const char* package_id, const char* feature_id, int index,
                                 const ModProviderFill<ModProviderOptionView>& fill);
bool mod_provider_feature_choice(const char* package_id, const char* feature_id, const char* option_id, int index,
                                 const ModProviderFill<ModChoice>& fill);
int mod_provider_diagnostic_count(const char* package_id, const char* feature_id);
bool mod_provider_diagnostic(const char* package_id, const char* feature_id, int index,
                             const ModProviderFill<ModProviderDiagnosticView>& fill);
int mod_provider_resource_count(const char* package_id, const char* feature_id);
bool mod_provider_resource(const char* package_id, const char* feature_id, int index,
                           const ModProviderFill<ModProviderResourceView>& fill);

// ---- Changes: each saves state.toml and recomputes the launcher's resolution; false with the
// reason in the runtime's error. A change made but not saved stays in memory. -------------------

bool mod_provider_install(const char* archive_path);
bool mod_provider_remove(const char* package_id, const char* version);
bool mod_provider_enable(const char* package_id, bool on);
bool mod_provider_select(const char* package_id, const char* version);
bool mod_provider_set_option(const char* package_id, const char* option_id, const char* value);
bool mod_provider_feature_enable(const char* package_id, const char* feature_id, bool on);
bool mod_provider_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                                     const char* value);
bool mod_provider_resource_set_path(const char* package_id, const char* feature_id, const char* resource_id,
                                    const char* path);
// The quick-menu flag alone: nothing is saved or resolved, and success leaves the error as it was.
bool mod_provider_set_quick(const char* package_id, const char* feature_id, bool visible);

// ---- Commits (any thread; a null path commits with an empty one) --------------------------------

bool mod_provider_commit(const char* disc_path);
bool mod_provider_commit_netplay(const char* disc_path);

}  // namespace VessikV4
