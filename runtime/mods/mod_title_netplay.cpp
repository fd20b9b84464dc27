// mod_title_netplay.cpp — a title netplay profile's shared settings and their identities (see
// mod_netplay_plan.h).
#include <algorithm>
#include <string>
#include <vector>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

template <size_t N>
std::string field_text(const char (&field)[N]) {
    size_t n = 0;
    while (n < N && field[n]) ++n;
    return std::string(field, n);
}

// The options the package declares for the feature, in ascending id order.
std::vector<const ModOption*> feature_options(const ModPackage& package, const std::string& feature) {
    std::vector<const ModOption*> out;
    for (const ModOption& o : package.options)
        if (o.feature == feature) out.push_back(&o);
    std::sort(out.begin(), out.end(), [](const ModOption* a, const ModOption* b) { return a->id < b->id; });
    return out;
}

}  // namespace

std::string title_content_identity(const std::string& settings_identity, const std::string& content_fingerprint) {
    if (content_fingerprint.empty()) return settings_identity;
    return sha256_text("psx-trusted-profile-content-v1\n" + settings_identity + "\n" + content_fingerprint);
}

bool prepare_profile_settings(const VUDEdeNetplayProfile& profile, const PsxLobbyMatchCaps* offer,
                              ModResolution& resolution, std::string& identity, std::string* error) {
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) return fail(error, "Title netplay settings catalog is not initialized");
    identity.clear();
    if (!profile.settings_package || !*profile.settings_package) return true;
    const std::string package_id = profile.settings_package;
    const std::string feature_id = profile.settings_feature ? profile.settings_feature : "";
    const ModPackage* package = rt.manager.selected_package(package_id);
    if (!package || !find_feature(*package, feature_id)) return fail(error, "Title netplay settings feature is not installed");
    ModPackageManager work = rt.manager;
    std::string why;
    if (!work.set_feature_enabled(package_id, feature_id, true, &why)) return fail(error, why);
    const std::vector<const ModOption*> options = feature_options(*package, feature_id);

    if (offer && offer->present && offer->mod_count > 0) {
        if (offer->mod_count != 1 || field_text(offer->mods[0].id) != package_id ||
            field_text(offer->mods[0].ver) != package->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        const std::string feats = field_text(offer->mods[0].feats);
        std::string name, value;
        feat_token_split(feats, name, value);
        if (name != feature_id || feats.find(',') != std::string::npos)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
        for (const ModOption* o : options)
            if (!work.set_feature_option(package_id, feature_id, o->id, o->default_value, &why)) return fail(error, why);
        if (!feat_csv_apply_options(work, package_id, feature_id, feats.c_str(), error)) return false;
    } else {
        for (const ModOption* o : options)
            if (!work.set_feature_option(package_id, feature_id, o->id,
                                         rt.manager.feature_option_value(package_id, feature_id, o->id), &why))
                return fail(error, why);
    }

    ModSelection& entry = resolution.selections[package_id];
    entry.version = package->version;
    ModFeatureSelection& feature = entry.features[feature_id];
    feature.enabled = true;
    std::string text = "psx-trusted-settings-v1\n" + package_id + "\n" + package->version + "\n" + feature_id + "\n";
    for (const ModOption* o : options) {
        const std::string v = work.feature_option_value(package_id, feature_id, o->id);
        feature.values[o->id] = v;
        text += o->id + "=" + v + "\n";
    }
    identity = sha256_text(text);
    return true;
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& offer, std::string& identity,
                                              std::string* error) {
    identity.clear();
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || !profile->settings_package || !*profile->settings_package || !offer.present || offer.mod_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    ModResolution scratch;
    return prepare_profile_settings(*profile, &offer, scratch, identity, error);
}

}  // namespace VessikV4
