// mod_title_netplay.cpp — a title netplay profile's shared settings and their identities (see
// mod_netplay_plan.h).
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace {

// Lets a check fail in one statement, `return fail(...)`: the result is always false, and a null
// `error` just drops the text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// The options the package declares for the feature, in ascending id order.
std::vector<const ModOption*> feature_options(const ModPackage& package, const std::string& feature) {
    // The pointers refer to elements of `package.options`, so they hold only while that package
    // stays in place and its option list is not changed.
    std::vector<const ModOption*> out;
    for (const ModOption& o : package.options)
        if (o.feature == feature) out.push_back(&o);
    // The identity hash walks the options in this order, so two manifests that declare the same
    // options in a different order still hash alike.
    std::sort(out.begin(), out.end(), [](const ModOption* a, const ModOption* b) { return a->id < b->id; });
    return out;
}

}  // namespace

// Combines the two identities into one. Without a content fingerprint the settings identity passes
// through unchanged, so a settings-only session has the same value in both places. The leading tag
// differs from the one used for settings, which keeps the two kinds of hash input apart.
std::string title_content_identity(const std::string& settings_identity, const std::string& content_fingerprint) {
    if (content_fingerprint.empty()) return settings_identity;
    return sha256_text("psx-trusted-profile-content-v1\n" + settings_identity + "\n" + content_fingerprint);
}

// Works out the settings values the session will use, writes them into `resolution` and hashes
// them into `identity`. Values come from the host's offer when it names a package, otherwise from
// this machine's own selection. Returning true with an empty `identity` means the profile declares
// no settings package. `resolution` is touched only after every check has passed.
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
    // Trial copy: enabling the feature and setting options here leaves the live manager as it was.
    // `package` and `options` still point into the live manager, not into this copy.
    ModPackageManager work = rt.manager;
    std::string why;
    if (!work.set_feature_enabled(package_id, feature_id, true, &why)) return fail(error, why);
    const std::vector<const ModOption*> options = feature_options(*package, feature_id);

    // An absent, invalid or empty offer falls through to the local values below, so a caller that
    // needs the host's values must make sure the offer holds an entry first.
    if (offer && offer->valid && offer->mod_count > 0) {
        if (offer->mod_count != 1 || lobby_text(offer->mods[0].id) != package_id ||
            lobby_text(offer->mods[0].ver) != package->version)
            return fail(error, "Title netplay profile accepts only its declared settings package");
        const std::string feats = lobby_text(offer->mods[0].feats);
        std::string name, value;
        feat_token_split(feats, name, value);
        // A comma would mean a second feature in the text, so the offer may name the settings
        // feature and nothing else.
        if (name != feature_id || feats.find(',') != std::string::npos)
            return fail(error, "Title netplay profile accepts only its declared settings feature");
        // Every option goes back to its default before the host's values are applied. If an option
        // defaults to 1, is set to 5 here and is not named by the host, it ends as 1; without this
        // step the local 5 would leak in and the identities would differ.
        for (const ModOption* o : options)
            if (!work.set_feature_option(package_id, feature_id, o->id, o->default_value, &why)) return fail(error, why);
        if (!feat_csv_apply_options(work, package_id, feature_id, feats.c_str(), error)) return false;
    } else {
        // The copy already holds these values; passing them through the setter again makes a value
        // it refuses fail here.
        for (const ModOption* o : options)
            if (!work.set_feature_option(package_id, feature_id, o->id,
                                         rt.manager.feature_option_value(package_id, feature_id, o->id), &why))
                return fail(error, why);
    }

    ModSelection& entry = resolution.selections[package_id];
    entry.version = package->version;
    ModFeatureSelection& feature = entry.features[feature_id];
    feature.enabled = true;
    // Hash input: a tag, package id, version and feature id on a line each, then one `id=value`
    // line per option, such as `a=1` then `b=2`. Peers compare the result, so changing the tag,
    // the order or the separators changes every identity.
    std::string text = "psx-trusted-settings-v1\n" + package_id + "\n" + package->version + "\n" + feature_id + "\n";
    for (const ModOption* o : options) {
        // Read back from the trial copy, so the resolution and the hash carry the same text.
        const std::string v = work.feature_option_value(package_id, feature_id, o->id);
        feature.values[o->id] = v;
        text += o->id + "=" + v + "\n";
    }
    identity = sha256_text(text);
    return true;
}

// Builds the whole netplay resolution: splits the offer into settings and content, resolves the
// settings, then applies the content to a copy of the manager and resolves that. `selection` is
// filled only on the last path; success with it empty means settings alone apply. On failure the
// outputs may already hold the settings results, so go by the return value.
bool prepare_profile_content(const VUDEdeNetplayProfile& profile, const PsxLobbyMatchCaps* offer,
                             const std::filesystem::path& disc, ModResolution& resolution,
                             std::string& settings_identity, std::string& content_identity,
                             std::optional<ModPackageManager>& selection, std::string* error) {
    selection.reset();
    const std::string settings_id = profile.settings_package ? profile.settings_package : "";
    const bool present = offer && offer->valid;
    PsxLobbyMatchCaps settings_offer{}, content_offer{};
    if (present) {
        // One entry at least, for the settings package, and at most twelve.
        if (offer->mod_count < 1 || offer->mod_count > 12) return fail(error, "Title netplay settings offer is missing or invalid");
        settings_offer.valid = content_offer.valid = 1;
        // Both halves keep the fingerprint of the host's full plan, although each holds only part
        // of its packages.
        std::memcpy(settings_offer.mod_plan_fp, offer->mod_plan_fp, sizeof offer->mod_plan_fp);
        std::memcpy(content_offer.mod_plan_fp, offer->mod_plan_fp, sizeof offer->mod_plan_fp);
        for (int i = 0; i < offer->mod_count; ++i) {
            const PsxLobbyModPkg& pkg = offer->mods[i];
            const std::string id = lobby_text(pkg.id);
            if (!settings_id.empty() && id == settings_id) {
                if (settings_offer.mod_count) return fail(error, "Title netplay offer repeats its settings package");
                settings_offer.mods[settings_offer.mod_count++] = pkg;
                continue;
            }
            for (int k = 0; k < content_offer.mod_count; ++k)
                if (lobby_text(content_offer.mods[k].id) == id)
                    return fail(error, "Title netplay offer repeats content package " + id);
            const std::string feats = lobby_text(pkg.feats);
            if (feats.empty() || lobby_text(pkg.ver).empty())
                return fail(error, "Title netplay content requires a version and declared features");
            std::vector<std::string> tokens = feat_csv_tokens(feats);
            // A trailing comma leaves an empty last token, which is not a feature; an empty token
            // elsewhere still goes through the check below.
            if (tokens.back().empty()) tokens.pop_back();
            for (const std::string& token : tokens) {
                std::string name, value;
                feat_token_split(token, name, value);
                if (!psx_mod_netplay_content_feature(id.c_str(), name.c_str()))
                    return fail(error, id + "/" + name + ": feature is not declared for this title's netplay");
            }
            content_offer.mods[content_offer.mod_count++] = pkg;
        }
        // Exactly one settings entry must be there: with none, `prepare_profile_settings` would
        // quietly use this machine's own values instead of the host's.
        if (settings_offer.mod_count != 1) return fail(error, "Title netplay settings offer is missing");
    }
    ModResolution settings;
    if (!prepare_profile_settings(profile, present ? &settings_offer : nullptr, settings, settings_identity, error))
        return false;
    // Provisional results for the settings-only exits below. `settings` is copied, not moved,
    // because its selections are merged into the content later.
    content_identity = settings_identity;
    resolution = settings;

    RuntimeMods& rt = mod_runtime_state();
    // Content starts from the manager kept from before netplay when there is one, so selections
    // made for a netplay session do not feed into the next plan.
    const ModPackageManager& base = rt.offline_manager_before_netplay ? *rt.offline_manager_before_netplay : rt.manager;
    ModPackageManager work = base;
    if (present) {
        if (content_offer.mod_count == 0) return true;
        if (!apply_host_mod_plan(work, content_offer, error)) return false;
    } else {
        bool any = false;
        for (uint32_t i = 0; i < profile.content_feature_count && profile.content_features; ++i) {
            const VUDEdeNetplayContentFeature& f = profile.content_features[i];
            any = any || (f.package && f.feature && base.feature_enabled(f.package, f.feature));
        }
        // With no offer and no declared content feature switched on, there is no content to
        // resolve.
        if (!any) return true;
    }

    std::string why;
    for (const auto& [id, versions] : work.catalog) {
        (void)versions;
        const ModPackage* package = work.selected_package(id);
        if (!package) continue;
        for (const ModFeature& feature : package->features) {
            if (!work.feature_enabled(id, feature.id) || psx_mod_netplay_content_feature(id.c_str(), feature.id.c_str()))
                continue;
            // Undeclared features are switched off in the copy. A legacy feature is switched off
            // through its whole package.
            const bool ok = feature.legacy ? work.set_enabled(id, false, &why)
                                           : work.set_feature_enabled(id, feature.id, false, &why);
            if (!ok) return fail(error, why);
        }
    }
    // Checked after the switching off, so it looks at what the remaining selection still pulls in.
    // An undeclared feature found here ends the attempt.
    for (const ModResolution::ImplicitFeature& f : work.implicit_features())
        if (!psx_mod_netplay_content_feature(f.package.c_str(), f.feature.c_str()))
            return fail(error, f.package + "/" + f.feature + ": title netplay content depends on an undeclared feature");
    if (!prepare_resources(rt, disc, error, true, &work)) return false;
    ModResolution content = work.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
    if (!content.ok) return fail(error, content.errors.empty() ? "Invalid title netplay content" : content.errors.front());
    if (!netplay_resources_verified(content, error)) return false;
    // Taken before the settings selections are merged in; they enter the identity through
    // `settings_identity`. On a shared package id the merge below lets the settings entry replace
    // the content's.
    content_identity = title_content_identity(settings_identity, content.fingerprint);
    for (auto& [id, entry] : settings.selections) content.selections[id] = entry;
    resolution = std::move(content);
    selection = std::move(work);
    return true;
}

// Runs the full preparation for its content identity alone and drops the rest. The early refusal
// leaves `error` untouched, so a false result may come without a text.
bool mod_runtime_netplay_profile_content_fingerprint(const PsxLobbyMatchCaps& offer, const std::filesystem::path& disc,
                                                     std::string& identity, std::string* error) {
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    if (!profile || profile->content_feature_count == 0 || !offer.valid) return false;
    ModResolution scratch;
    std::string settings;
    std::optional<ModPackageManager> selection;
    return prepare_profile_content(*profile, &offer, disc, scratch, settings, identity, selection, error);
}

bool mod_runtime_netplay_settings_fingerprint(const PsxLobbyMatchCaps& offer, std::string& identity,
                                              std::string* error) {
    identity.clear();
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    // The count must be exactly one, since an empty offer would make the settings step hash local
    // values and report them as the host's.
    if (!profile || !profile->settings_package || !*profile->settings_package || !offer.valid || offer.mod_count != 1)
        return fail(error, "Title netplay settings offer is missing");
    ModResolution scratch;
    return prepare_profile_settings(*profile, &offer, scratch, identity, error);
}

}  // namespace VessikV4
