// launcher_mod_visibility.cpp — the listing rules of the mod screens over the provider table.
#include "launcher/capi/launcher_mod_visibility.h"

#include <cstring>

// Decides what the mod screens show from each feature's hidden and enabled flags and the
// provider's hide_hidden_features. The package check and the count walk the provider's feature
// table, while the other two functions judge a single record. Nothing is cached, so each call
// reflects the provider's present answers.
const char* const kLauncherSettingsPackageId = "psx.runtime.settings";

namespace {

// Ids are compared within their arrays, so an unterminated id from a provider cannot overrun.
bool same_id(const char* a, const char* b, size_t cap) { return std::strncmp(a, b, cap) == 0; }

bool settings_feature(const HolvanLauncherCModFeature& f) {
    return same_id(f.package_id, kLauncherSettingsPackageId, sizeof f.package_id);
}

bool can_walk(const HolvanLauncherCModProvider* p) { return p && p->feature_count && p->feature_get; }

}  // namespace

int launcher_mod_feature_concealed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModFeature* feature) {
    return provider && feature && feature->hidden && provider->hide_hidden_features ? 1 : 0;
}

int launcher_mod_feature_listed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModFeature* feature) {
    // Tested first, so a settings feature stays out even when it is visible and enabled.
    if (!feature || settings_feature(*feature)) return 0;
    if (!feature->hidden) return 1;
    if (provider && provider->hide_hidden_features) return 0;
    return feature->enabled ? 1 : 0;
}

int launcher_mod_package_listed(const HolvanLauncherCModProvider* provider, const HolvanLauncherCModPackage* package) {
    // When the table cannot be walked, the package is shown rather than hidden.
    if (!can_walk(provider) || !package || !provider->hide_hidden_features) return 1;
    const int n = provider->feature_count(provider->user_data);
    bool seen_hidden = false;
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature f;
        // Fields that the provider leaves unset then read as zero.
        std::memset(&f, 0, sizeof f);
        if (!provider->feature_get(provider->user_data, i, &f)) continue;
        if (!same_id(f.package_id, package->id, sizeof f.package_id)) continue;
        if (!f.hidden) return 1;
        seen_hidden = true;
    }
    // A package without any features stays listed; one with two hidden features does not, and a
    // single visible feature would already have returned 1.
    return seen_hidden ? 0 : 1;
}

int launcher_mod_listed_feature_count(const HolvanLauncherCModProvider* provider) {
    if (!can_walk(provider)) return 0;
    const int n = provider->feature_count(provider->user_data);
    int listed = 0;
    for (int i = 0; i < n; ++i) {
        HolvanLauncherCModFeature f;
        std::memset(&f, 0, sizeof f);
        if (provider->feature_get(provider->user_data, i, &f) && launcher_mod_feature_listed(provider, &f)) ++listed;
    }
    return listed;
}
