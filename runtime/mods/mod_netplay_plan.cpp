// mod_netplay_plan.cpp — the resource check of plans shared with peers, the SHA-256 of a text and a
// title's loading selection (see mod_netplay_plan.h).
#include "runtime/mods/mod_netplay_plan.h"

#include "libs/mod/hvmod_sha256.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_package.h"

namespace VessikV4 {

bool netplay_resources_verified(const ModResolution& resolution, std::string* error) {
    for (const ModResolution::Resource& r : resolution.resources) {
        if (r.size != 0 && r.sha256.size() == 64) continue;
        if (error)
            *error = r.package + "/" + r.feature + ": netplay requires a verified size and SHA-256 for resource " + r.id;
        return false;
    }
    return true;
}

std::string sha256_text(const std::string& text) {
    uint8_t digest[32];
    hvmod_sha256_compute(text.data(), text.size(), digest);
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    out.reserve(64);
    for (uint8_t b : digest) {
        out += kHex[b >> 4];
        out += kHex[b & 15];
    }
    return out;
}

ModPackageManager title_loading_selection(const ModPackageManager& manager) {
    ModPackageManager copy = manager;
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    for (const auto& [id, versions] : manager.catalog) {
        (void)versions;
        const ModPackage* package = manager.selected_package(id);
        if (!package) continue;
        if (!profile || !profile->loading_package || id != profile->loading_package) {
            copy.set_enabled(id, false);
            continue;
        }
        for (const ModFeature& feature : package->features)
            if (!psx_mod_netplay_loading_feature(id.c_str(), feature.id.c_str()))
                copy.set_feature_enabled(id, feature.id, false);
    }
    return copy;
}

}  // namespace VessikV4
