// mod_netplay_plan.cpp — the resource check of plans shared with peers, the SHA-256 of a text and a
// title's loading selection (see mod_netplay_plan.h).
#include "runtime/mods/mod_netplay_plan.h"

#include "libs/mod/hvmod_sha256.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_package.h"

#include <vector>

namespace VessikV4 {

namespace {

// Turns the feature lists of a lobby record into calls on a package manager, and checks or hashes
// what belongs to a plan. apply_host_mod_plan drives most helpers: it copies the record's fields
// into strings, picks versions, switches packages and features until a pass changes nothing, then
// confirms each offered entry and sets its options. The list functions share one grammar through
// `split` and feat_token_split, so a change there reaches all of them. No state is kept between
// calls; a failure returns false with a reason and leaves earlier changes to the manager in place.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// Gives at least one piece, even for an empty text, so callers may use back() unchecked. Empty
// pieces are kept: "a,,b" gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> out;
    size_t start = 0;
    for (;;) {
        const size_t at = text.find(separator, start);
        out.push_back(text.substr(start, at == std::string::npos ? std::string::npos : at - start));
        if (at == std::string::npos) return out;
        start = at + 1;
    }
}

// A package of this shape is switched as a whole with set_enabled; others are switched feature by
// feature.
bool only_legacy_feature(const ModPackage& package) {
    return package.features.size() == 1 && package.features[0].legacy;
}

struct Offered {
    std::string id, ver, feats;
};

}  // namespace

std::vector<std::string> feat_csv_tokens(const std::string& list) { return split(list, ','); }

// "x=1=2" gives "x" and "1=2"; "x" and "x=" both give an empty value. `token` must not be the same
// string as `name`, which is overwritten before the value is cut from `token`.
void feat_token_split(const std::string& token, std::string& name, std::string& value) {
    const size_t eq = token.find('=');
    name = token.substr(0, eq);
    value = eq == std::string::npos ? std::string() : token.substr(eq + 1);
}

// A null list counts as empty. A list of "," is not empty, so it goes through the comparison and
// wants no named feature.
bool feat_csv_wants(const char* list, const std::string& feature) {
    if (!list || !*list) return true;
    std::string name, value;
    for (const std::string& token : split(list, ',')) {
        feat_token_split(token, name, value);
        if (name == feature) return true;
    }
    return false;
}

bool feat_csv_apply_options(ModPackageManager& manager, const std::string& package, const std::string& feature,
                            const char* list, std::string* error) {
    if (!list || !*list) return true;
    const std::string malformed = package + "/" + feature + ": malformed option in netplay mod plan";
    std::string name, options;
    for (const std::string& token : split(list, ',')) {
        feat_token_split(token, name, options);
        // A bare token does not end the search: in "a,a=x~1,a=y~2" the second token sets x, and
        // the return after its items leaves y unset.
        if (name != feature || options.empty()) continue;
        std::vector<std::string> items = split(options, '+');
        if (items.back().empty()) items.pop_back();  // a trailing '+' ends the list
        for (const std::string& item : items) {
            const size_t tilde = item.find('~');
            // "x~" passes and sets an empty value; "x", "~1" and an empty item in the middle are
            // malformed. Items before the bad one have already been set.
            if (item.empty() || tilde == std::string::npos || tilde == 0) return fail(error, malformed);
            const std::string option = item.substr(0, tilde);
            std::string why;
            if (!manager.set_feature_option(package, feature, option, item.substr(tilde + 1), &why))
                return fail(error, !why.empty() ? why : package + "/" + feature + ": unsupported netplay option " + option);
        }
        return true;
    }
    return true;
}

bool apply_host_mod_plan(ModPackageManager& m, const PsxLobbyMatchCaps& caps, std::string* error) {
    // The record may come from the network: count and texts are bounded here again.
    if (caps.mod_count < 0 || caps.mod_count > 12) return fail(error, "Invalid netplay mod plan");
    std::vector<Offered> offered;
    for (int i = 0; i < caps.mod_count; ++i)
        offered.push_back({lobby_text(caps.mods[i].id), lobby_text(caps.mods[i].ver), lobby_text(caps.mods[i].feats)});
    // The pointer leads into `offered`, which must not grow from here on. An id offered twice
    // yields its first entry here.
    auto offer_of = [&](const std::string& id) -> const Offered* {
        for (const Offered& o : offered)
            if (!o.id.empty() && o.id == id) return &o;
        return nullptr;
    };

    // Versions come first because the features looked at below belong to the selected version. An
    // entry without a version leaves the current choice alone.
    for (const Offered& o : offered) {
        if (o.id.empty() || o.ver.empty()) continue;
        std::string why;
        if (!m.select_version(o.id, o.ver, &why)) return fail(error, !why.empty() ? why : o.id + " " + o.ver + " is not installed");
    }

    // Each pass sees the state left by the one before, so a feature that another switch turned
    // back is set again. Reaching the cap is no error in itself; the confirmation below decides.
    for (int pass = 0; pass < 8; ++pass) {
        bool changed = false;
        for (const auto& [id, versions] : m.catalog) {
            (void)versions;
            const ModPackage* package = m.selected_package(id);
            if (!package) continue;
            const Offered* offer = offer_of(id);
            if (only_legacy_feature(*package)) {
                // The manager being changed is the one asked: a copy may differ from the runtime's.
                const bool on = m.feature_enabled(id, package->features[0].id);
                if ((offer != nullptr) != on) {
                    std::string why;
                    // A refusal matters only for an offered package; one that cannot be switched
                    // off is passed over.
                    if (!m.set_enabled(id, offer != nullptr, &why) && offer) return fail(error, why);
                    changed = true;
                }
                continue;
            }
            for (const ModFeature& feature : package->features) {
                if (feature.host_only) continue;
                // An offer with an empty list turns on each feature that is not host-only,
                // "a,b=x~1" only a and b, and no offer turns them all off.
                const bool wanted = offer && feat_csv_wants(offer->feats.c_str(), feature.id);
                if (wanted == m.feature_enabled(id, feature.id)) continue;
                std::string why;
                if (m.set_feature_enabled(id, feature.id, wanted, &why)) changed = true;
                else if (wanted) return fail(error, why);
            }
        }
        if (!changed) break;
    }

    // An offered package that is not installed may have gone unnoticed so far, since the passes
    // walk the catalogue and not the offer. Options are set only here, once their feature is on.
    for (const Offered& o : offered) {
        if (o.id.empty()) continue;
        const ModPackage* package = m.selected_package(o.id);
        if (!package) return fail(error, o.id + " is not installed");
        std::string why;
        if (only_legacy_feature(*package)) {
            if (!m.set_enabled(o.id, true, &why)) return fail(error, why);
            continue;
        }
        if (!o.feats.empty()) {
            std::string name, value;
            for (const std::string& token : split(o.feats, ',')) {
                feat_token_split(token, name, value);
                bool known = false;
                for (const ModFeature& feature : package->features) known = known || feature.id == name;
                // An empty token counts as a name too, so "a," is refused unless a feature has an
                // empty id.
                if (!known) return fail(error, o.id + ": unknown netplay feature " + name);
            }
        }
        for (const ModFeature& feature : package->features) {
            if (feature.host_only) continue;
            const bool wanted = feat_csv_wants(o.feats.c_str(), feature.id);
            // The switch is requested even if the feature already has the wanted state, so a
            // refusal to turn it on is reported here.
            if (m.set_feature_enabled(o.id, feature.id, wanted, &why)) {
                if (wanted && !feat_csv_apply_options(m, o.id, feature.id, o.feats.c_str(), error)) return false;
            } else if (wanted) {
                return fail(error, why);
            }
        }
    }
    return true;
}

// Reads only the values recorded in the plan and opens no resource. A plan without resources
// passes, and `error` stays untouched on success.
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
    // Walks the original while changing the copy, so no switch can disturb the iteration or the
    // selected versions being read.
    for (const auto& [id, versions] : manager.catalog) {
        (void)versions;
        const ModPackage* package = manager.selected_package(id);
        if (!package) continue;
        // Without a profile or a loading package every selected package is switched off. The null
        // test must precede the comparison, as a std::string cannot be compared with a null
        // pointer.
        if (!profile || !profile->loading_package || id != profile->loading_package) {
            copy.set_enabled(id, false);
            continue;
        }
        // The loading feature itself is not switched on here; it keeps the state it had in
        // `manager`.
        for (const ModFeature& feature : package->features)
            if (!psx_mod_netplay_loading_feature(id.c_str(), feature.id.c_str()))
                copy.set_feature_enabled(id, feature.id, false);
    }
    return copy;
}

}  // namespace VessikV4
