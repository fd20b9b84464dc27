// Selection rules, queries over the saved selection, the effective selection across packages and
// the selection setters (see mod_package_manager.h).
#include <set>
#include <system_error>
#include <tuple>

#include "runtime/mods/mod_selection_rules.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

namespace mod_rules {

// Decides which package versions, features and option values are in force, given a catalog of
// packages and the saved selections. The functions in mod_rules work on one package and one
// selection, so queries can run them on the saved entry, effective_selections on a working copy
// and the setters on a candidate. Reads treat a missing entry as empty and fall back to package
// defaults. Feature setters edit a copy and store it once the package's constraints hold.
// effective_selections adds, without saving, the features that enabled features require through
// package requirements.
const ModPackage* find_selected(const Catalog& catalog, const std::string& package_id, const ModSelection& selection) {
    const auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.empty()) return nullptr;
    // A pinned version is matched exactly, with no fallback: if 1.2.0 is pinned and the catalog
    // holds just 1.3.0, the result is null.
    if (!selection.version.empty()) {
        const auto v = it->second.find(selection.version);
        return v == it->second.end() ? nullptr : &v->second;
    }
    const ModPackage* kept = nullptr;
    const std::string* kept_version = nullptr;
    // Without a pin the highest version wins. compare_semver is needed because plain string order
    // would rank 1.9.0 above 1.10.0. kept_version is not read while it is null, since the test on
    // kept short-circuits.
    for (const auto& [version, package] : it->second) {
        if (kept == nullptr || compare_semver(version, *kept_version) > 0) {
            kept = &package;
            kept_version = &version;
        }
    }
    return kept;
}

bool is_feature_enabled(const ModSelection& selection, const ModFeature& feature) {
    if (feature.legacy) return selection.enabled;
    const auto it = selection.features.find(feature.id);
    // An entry can exist without an on/off choice, for example after set_feature_option stored a
    // value, so its presence alone decides nothing. While enabled is unset, the package's default
    // applies.
    if (it != selection.features.end() && it->second.enabled.has_value()) return *it->second.enabled;
    return feature.default_enabled;
}

bool has_enabled_feature(const ModPackage& package, const ModSelection& selection) {
    for (const ModFeature& feature : package.features)
        if (is_feature_enabled(selection, feature)) return true;
    return false;
}

// A saved value comes first, then the option's declared default. The feature's on/off state plays
// no part, so a disabled feature still reports its values.
std::string effective_option_value(const ModPackage& package, const ModSelection& selection,
                                   const std::string& feature_id, const std::string& option_id) {
    if (const ModFeature* feature = find_feature(package, feature_id)) {
        const std::map<std::string, std::string>* values = nullptr;
        // Legacy values sit directly in the package's entry, the others under their feature.
        // set_option and set_feature_option write to these same two places.
        if (feature->legacy) {
            values = &selection.values;
        } else if (const auto it = selection.features.find(feature_id); it != selection.features.end()) {
            values = &it->second.values;
        }
        if (values != nullptr) {
            if (const auto v = values->find(option_id); v != values->end()) return v->second;
        }
    }
    const ModOption* option = find_option(package, feature_id, option_id);
    return option != nullptr ? option->default_value : std::string();
}

// Every condition must hold, and an empty set matches. Defaults count: a condition mode = fast
// holds with nothing saved if fast is the default of mode.
bool conditions_match(const ModPackage& package, const ModSelection& selection, const std::string& feature_id,
                      const ModConditions& conditions) {
    for (const auto& [option, value] : conditions)
        if (effective_option_value(package, selection, feature_id, option) != value) return false;
    return true;
}

// A package that mixes a legacy feature with others is not legacy style, so set_enabled and
// set_option refuse it.
bool legacy_style(const ModPackage& package) {
    return package.features.size() == 1 && package.features.front().legacy;
}

// Turns on what feature_id needs inside the same package, directly and through further
// requirements, and sets the required option values. Enabling feature_id is left to the caller. A
// failure can leave the selection partly changed, which is why effective_selections and
// set_feature_enabled pass a copy.
bool apply_feature_requirements(const ModPackage& package, ModSelection& selection, const std::string& feature_id,
                                std::set<std::string>& in_progress, std::string* error) {
    // Holds the features on the current chain and so ends cycles: if A requires B and B requires
    // A, the second visit to A returns at once. The id is erased on leaving, so a feature reached
    // by two separate branches is worked through both times.
    if (!in_progress.insert(feature_id).second) return true;
    for (const ModConstraint& c : package.constraints) {
        if (c.kind != ModConstraintKind::requires_feature || c.feature != feature_id) continue;
        const ModFeature* required = find_feature(package, c.requires_feature);
        // A legacy feature takes its state from the package-wide switch, so an entry in features
        // could not turn it on.
        if (required == nullptr || required->legacy) {
            if (error != nullptr) *error = feature_id + ": has an invalid feature requirement";
            in_progress.erase(feature_id);
            return false;
        }
        // Overrides an explicit off and a different saved value of the required option. If another
        // enabled feature needed that value, a setter learns of it later, in commit_checked.
        ModFeatureSelection& entry = selection.features[c.requires_feature];
        entry.enabled = true;
        if (!c.requires_option.empty()) entry.values[c.requires_option] = c.requires_value;
        if (!apply_feature_requirements(package, selection, c.requires_feature, in_progress, error)) {
            in_progress.erase(feature_id);
            return false;
        }
    }
    in_progress.erase(feature_id);
    return true;
}

// Turns off enabled features whose requirements no longer hold. Requirements chain, so passes
// repeat until one changes nothing: if A needs B, B needs C and C is off, a pass that visits A
// first turns off just B, the next one A, and the third finds nothing.
void cascade_unsatisfied_feature_requirements(const ModPackage& package, ModSelection& selection) {
    for (bool changed = true; changed;) {
        changed = false;
        for (const ModConstraint& c : package.constraints) {
            // Other kinds are left to commit_checked, so a bad number makes the setter fail
            // instead of turning the feature off.
            if (c.kind != ModConstraintKind::requires_feature) continue;
            const ModFeature* feature = find_feature(package, c.feature);
            // A legacy feature must be skipped: the write below would not turn it off, so changed
            // would be set in each pass and the loop would not end.
            if (feature == nullptr || feature->legacy) continue;
            if (is_feature_enabled(selection, *feature) &&
                !runtime_constraint_satisfied(package, selection, c, nullptr)) {
                selection.features[c.feature].enabled = false;
                changed = true;
            }
        }
    }
}

// A constraint binds while the feature that owns it is enabled; with a disabled or unknown owner
// it counts as satisfied. error may be null, as in the cascade, which needs just the answer.
bool runtime_constraint_satisfied(const ModPackage& package, const ModSelection& selection,
                                  const ModConstraint& constraint, std::string* error) {
    const ModFeature* owner = find_feature(package, constraint.feature);
    if (owner == nullptr || !is_feature_enabled(selection, *owner)) return true;
    if (constraint.kind == ModConstraintKind::ordered_integer) {
        // Options are read through effective_option_value, so one that was never set takes part
        // with its default.
        return constraint_satisfied(
            package, constraint,
            [&](const std::string& option) {
                return effective_option_value(package, selection, constraint.feature, option);
            },
            error);
    }
    if (constraint.kind == ModConstraintKind::requires_feature) {
        const ModFeature* required = find_feature(package, constraint.requires_feature);
        const std::string name =
            required != nullptr && !required->name.empty() ? required->name : constraint.requires_feature;
        if (required == nullptr || !is_feature_enabled(selection, *required)) {
            if (error != nullptr) *error = "requires " + name + " to be enabled";
            return false;
        }
        // Without a required option, being enabled is enough. Otherwise the value in force must be
        // the same text, so 1 and 01 differ.
        if (constraint.requires_option.empty()) return true;
        if (effective_option_value(package, selection, constraint.requires_feature, constraint.requires_option) ==
            constraint.requires_value)
            return true;
        if (error != nullptr) {
            const ModOption* option = find_option(package, constraint.requires_feature, constraint.requires_option);
            const std::string label =
                option != nullptr && !option->label.empty() ? option->label : constraint.requires_option;
            *error = "requires " + name + " " + label + " = " + constraint.requires_value;
        }
        return false;
    }
    // A kind without a rule here fails instead of passing, so commit_checked refuses edits while
    // its owner is enabled.
    if (error != nullptr) *error = "unsupported constraint kind";
    return false;
}

// Stops at the first failure in the package's constraint order. On success failing_feature and
// message keep what the caller put in them.
bool package_constraints_satisfied(const ModPackage& package, const ModSelection& selection,
                                   std::string& failing_feature, std::string& message) {
    for (const ModConstraint& c : package.constraints) {
        std::string why;
        if (!runtime_constraint_satisfied(package, selection, c, &why)) {
            failing_feature = c.feature;
            message = why;
            return false;
        }
    }
    return true;
}

} // namespace mod_rules

using namespace mod_rules;

namespace {

const ModSelection& empty_selection() {
    static const ModSelection empty;
    return empty;
}

// Looks up without inserting, as operator[] would, so a query adds no entry. The reference points
// into the map or at the shared empty object, so it has to be fetched again once an entry is
// created.
const ModSelection& saved_or_empty(const ModSelections& selections, std::string_view id) {
    const auto it = selections.find(std::string(id));
    return it == selections.end() ? empty_selection() : it->second;
}

} // namespace

// ---- Queries -----------------------------------------------------------------------------------

const ModPackage* ModPackageManager::selected_package(std::string_view package_id) const {
    // Null covers both an unknown package and a pinned version that is absent. The pointer refers
    // into catalog and holds only as long as the package stays there.
    const std::string id(package_id);
    return find_selected(catalog, id, saved_or_empty(selections, id));
}

const ModFeature* ModPackageManager::selected_feature(std::string_view package_id, std::string_view feature_id) const {
    const ModPackage* package = selected_package(package_id);
    return package != nullptr ? find_feature(*package, feature_id) : nullptr;
}

// Answers from the saved selection and defaults. A feature that is on just because another one
// requires it gives false here; feature_implicitly_enabled finds those.
bool ModPackageManager::feature_enabled(std::string_view package_id, std::string_view feature_id) const {
    const ModFeature* feature = selected_feature(package_id, feature_id);
    return feature != nullptr && is_feature_enabled(saved_or_empty(selections, package_id), *feature);
}

bool ModPackageManager::quick_visible(std::string_view package_id, std::string_view feature_id) const {
    std::string key(package_id);
    key += '/';
    key += feature_id;
    // A saved choice wins before the package is looked up, so it also answers for a feature the
    // selected version lacks. The key has the package/feature form that set_quick_visible writes.
    if (const auto it = quick_mods.find(key); it != quick_mods.end()) return it->second;
    const ModFeature* feature = selected_feature(package_id, feature_id);
    return feature != nullptr && feature->quick;
}

std::string ModPackageManager::feature_option_value(std::string_view package_id, std::string_view feature_id,
                                                    std::string_view option_id) const {
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return {};
    return effective_option_value(*package, saved_or_empty(selections, package_id), std::string(feature_id),
                                  std::string(option_id));
}

std::string ModPackageManager::feature_option_value(const ModResolution& resolution, std::string_view package_id,
                                                    std::string_view feature_id, std::string_view option_id) const {
    // The package version comes from the saved selections, while the values below come from the
    // resolution.
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return {};
    return effective_option_value(*package, saved_or_empty(resolution.selections, package_id), std::string(feature_id),
                                  std::string(option_id));
}

bool ModPackageManager::feature_resource_active(std::string_view package_id, std::string_view feature_id,
                                                std::string_view resource_id) const {
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return false;
    // Only the resource's conditions are tested. Whether the feature is enabled is a separate
    // question, answered by feature_enabled.
    const ModResource* resource = find_resource(*package, feature_id, resource_id);
    return resource != nullptr &&
           conditions_match(*package, saved_or_empty(selections, package_id), std::string(feature_id),
                            resource->conditions);
}

// ---- Effective selection ------------------------------------------------------------------------

ModSelections ModPackageManager::effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit,
                                                      std::vector<ModResolution::Diagnostic>* diagnostics,
                                                      std::vector<std::string>* errors) const {
    ModSelections effective = selections;
    // Takes up each requirement once, keyed by requiring package and feature and by target package
    // and feature. This keeps a failure from being reported again in later passes and bounds the
    // loop, as every switch uses up a new key.
    std::set<std::tuple<std::string, std::string, std::string, std::string>> processed;
    const auto report = [&](const ModFeatureRequirement& r, const std::string& requiring, const std::string& detail) {
        const std::string message =
            requiring + "/" + r.feature + " requires " + r.package + "/" + r.requires_feature + ", but " + detail;
        if (errors != nullptr) errors->push_back(message);
        if (diagnostics != nullptr) {
            ModResolution::Diagnostic d;
            d.message = message;
            d.resource = "requirement:" + r.package + "/" + r.requires_feature;
            d.package = requiring;
            d.feature = r.feature;
            d.other_package = r.package;
            d.other_feature = r.requires_feature;
            diagnostics->push_back(std::move(d));
        }
    };
    // Repeats because a feature switched on late can belong to a package already visited. With a,
    // b, c visited in that order, c/x requiring a/y and a/y requiring b/z: pass one turns on a/y,
    // pass two b/z, and pass three changes nothing.
    for (bool switched = true; switched;) {
        switched = false;
        for (const auto& [package_id, versions] : catalog) {
            // Entries may be replaced during the loop, but their version is carried over
            // unchanged, so this package stays the selected one.
            const ModPackage* package = find_selected(catalog, package_id, saved_or_empty(effective, package_id));
            if (package == nullptr) continue;
            for (const ModFeatureRequirement& r : package->requirements) {
                // The entry is looked up afresh: an earlier requirement may have replaced it.
                const ModSelection& own = saved_or_empty(effective, package_id);
                const ModFeature* feature = find_feature(*package, r.feature);
                // A requirement skipped here is not marked as processed, so a later pass takes it
                // up if its feature has been switched on or its conditions have come to hold.
                if (feature == nullptr || !is_feature_enabled(own, *feature) ||
                    !conditions_match(*package, own, r.feature, r.conditions))
                    continue;
                if (!processed.emplace(package_id, r.feature, r.package, r.requires_feature).second) continue;
                const auto target_versions = catalog.find(r.package);
                if (target_versions == catalog.end() || target_versions->second.empty()) {
                    report(r, package_id, "package " + r.package + " is not in this build's mod catalog");
                    continue;
                }
                const ModSelection& target_entry = saved_or_empty(effective, r.package);
                const ModPackage* target = find_selected(catalog, r.package, target_entry);
                // The target has at least one version at this point, so null means that its pinned
                // version is absent.
                if (target == nullptr) {
                    report(r, package_id, "the selected version of " + r.package + " is not installed");
                    continue;
                }
                // The range is tested against the selected version alone; another installed
                // version that fits is not chosen instead.
                if (!version_satisfies(target->version, r.version)) {
                    report(r, package_id, r.package + " " + target->version + " does not satisfy " + r.version);
                    continue;
                }
                const ModFeature* wanted = find_feature(*target, r.requires_feature);
                if (wanted == nullptr || wanted->legacy) {
                    report(r, package_id, r.package + " " + target->version + " has no feature " + r.requires_feature);
                    continue;
                }
                if (is_feature_enabled(target_entry, *wanted)) continue;
                // Edits go to a copy because apply_feature_requirements can fail halfway, and then
                // the target's entry must stay as it was. An explicit off is overridden in the
                // result, while the saved selection keeps it.
                ModSelection copy = target_entry;
                copy.features[r.requires_feature].enabled = true;
                std::set<std::string> in_progress;
                std::string why;
                if (!apply_feature_requirements(*target, copy, r.requires_feature, in_progress, &why)) {
                    report(r, package_id, why);
                    continue;
                }
                effective[r.package] = std::move(copy);
                // Records the feature asked for and who asked. Features of the target that
                // apply_feature_requirements turned on with it get no record of their own.
                if (implicit != nullptr) implicit->push_back({r.package, r.requires_feature, package_id, r.feature});
                switched = true;
            }
        }
    }
    return effective;
}

std::vector<ModResolution::ImplicitFeature> ModPackageManager::implicit_features() const {
    std::vector<ModResolution::ImplicitFeature> list;
    effective_selections(&list);
    return list;
}

bool ModPackageManager::feature_implicitly_enabled(std::string_view package_id, std::string_view feature_id) const {
    if (feature_enabled(package_id, feature_id)) return false;
    // The launcher asks once per feature; the fixpoint is the same until the selections or the
    // catalog change.
    if (!implicit_cached_ || implicit_selections_ != selections || implicit_catalog_ != catalog_keys()) {
        // The keys are stored as copies beside the list, so an edit of selections shows as a
        // difference on the next call. The flag is needed because, before the first run, empty
        // selections would equal the empty initial copy.
        implicit_cache_ = implicit_features();
        implicit_selections_ = selections;
        implicit_catalog_ = catalog_keys();
        implicit_cached_ = true;
    }
    for (const auto& f : implicit_cache_)
        if (f.package == package_id && f.feature == feature_id) return true;
    return false;
}

// Lists saved ids that have no package in the catalog and leaves their entries in place. A package
// that lacks only its pinned version is not listed.
std::vector<std::string> ModPackageManager::dormant_selections() const {
    std::vector<std::string> ids;
    for (const auto& [id, selection] : selections) {
        const auto it = catalog.find(id);
        if (it == catalog.end() || it->second.empty()) ids.push_back(id);
    }
    return ids;
}

// ---- Setters ------------------------------------------------------------------------------------

namespace {

// Always returns false, so a setter can report and fail in a single return statement.
bool refuse(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

} // namespace

bool ModPackageManager::set_enabled(const std::string& package_id, bool enabled, std::string* error) {
    if (catalog.find(package_id) == catalog.end()) return refuse(error, "package is not installed");
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return refuse(error, "package/version is not installed");
    // Non-legacy features do not read the package-wide switch, so setting it for them would have
    // no effect.
    if (!legacy_style(*package)) return refuse(error, "feature-style packages must be enabled per feature");
    selections[package_id].enabled = enabled;
    return true;
}

bool ModPackageManager::select_version(const std::string& package_id, const std::string& version, std::string* error) {
    const auto it = catalog.find(package_id);
    if (it == catalog.end() || it->second.find(version) == it->second.end())
        return refuse(error, "package version is not installed");
    // Replaces the version alone. Saved feature states, values and paths stay in the entry and are
    // read against the new version from then on.
    selections[package_id].version = version;
    return true;
}

bool ModPackageManager::set_option(const std::string& package_id, const std::string& option_id,
                                   const std::string& value, std::string* error) {
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return refuse(error, "package/version is not installed");
    if (!legacy_style(*package)) return refuse(error, "feature-style package options must name a feature");
    // Legacy options are declared under the feature id legacy, but their values are stored
    // directly in the package's entry.
    const ModOption* option = find_option(*package, "legacy", option_id);
    if (option == nullptr) return refuse(error, "unknown package option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid option value");
    selections[package_id].values[option_id] = value;
    return true;
}

namespace {

// Commits `candidate` over the saved entry unless a constraint of the package fails with it.
bool commit_checked(ModSelections& selections, const ModPackage& package, const std::string& package_id,
                    const std::string& edited_feature, ModSelection&& candidate, std::string* error) {
    std::string failing;
    std::string message;
    // The check covers the whole package, so the message may name a feature other than the edited
    // one.
    if (!package_constraints_satisfied(package, candidate, failing, message))
        return refuse(error, package_id + "/" + (failing.empty() ? edited_feature : failing) + ": " + message);
    selections[package_id] = std::move(candidate);
    return true;
}

} // namespace

bool ModPackageManager::set_feature_option(const std::string& package_id, const std::string& feature_id,
                                           const std::string& option_id, const std::string& value,
                                           std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    // An unknown package, feature or option and a legacy feature all give null here, and so the
    // same error.
    const ModOption* option =
        feature != nullptr && !feature->legacy ? find_option(*package, feature_id, option_id) : nullptr;
    if (option == nullptr) return refuse(error, "unknown feature option");
    if (!valid_option_value(*option, value)) return refuse(error, "invalid feature option value");
    ModSelection candidate = saved_or_empty(selections, package_id);
    candidate.features[feature_id].values[option_id] = value;
    // A new value can break what others require: if B needs quality = high of A, setting quality
    // to low turns B off and the edit still succeeds.
    cascade_unsatisfied_feature_requirements(*package, candidate);
    return commit_checked(selections, *package, package_id, feature_id, std::move(candidate), error);
}

bool ModPackageManager::set_feature_enabled(const std::string& package_id, const std::string& feature_id,
                                            bool enabled, std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    if (feature == nullptr || feature->legacy) return refuse(error, "unknown package feature");
    ModSelection candidate = saved_or_empty(selections, package_id);
    // Enabling turns nothing off to make room. If C is on and needs mode = x of B, and this
    // feature needs mode = y of B, the candidate gets y, C's constraint fails and nothing is
    // saved.
    if (enabled) {
        std::set<std::string> in_progress;
        if (!apply_feature_requirements(*package, candidate, feature_id, in_progress, error)) return false;
        candidate.features[feature_id].enabled = true;
    } else {
        // Stores an explicit false, which also beats a default of on, and then takes down the
        // features that depend on this one.
        candidate.features[feature_id].enabled = false;
        cascade_unsatisfied_feature_requirements(*package, candidate);
    }
    return commit_checked(selections, *package, package_id, feature_id, std::move(candidate), error);
}

bool ModPackageManager::set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id, const std::filesystem::path& path,
                                                  std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    const ModResource* resource =
        feature != nullptr && !feature->legacy ? find_resource(*package, feature_id, resource_id) : nullptr;
    if (resource == nullptr) return refuse(error, "unknown feature resource");
    if (path.empty()) return refuse(error, "resource path is empty");
    // The choice is stored as UTF-8 text in state.toml; a name that is not UTF-8 could not be
    // read back as the same path.
    const std::string text = platform_path_to_utf8(path);
    if (!platform_utf8_valid(text)) return refuse(error, "path is not valid UTF-8");
    const bool want_directory = resource->format == "directory" || resource->format == "folder";
    std::error_code ec;
    // status follows symbolic links, so a link is judged by its target. This overload reports
    // errors through ec instead of throwing.
    const std::filesystem::file_status status = std::filesystem::status(path, ec);
    if (want_directory && (ec || !std::filesystem::is_directory(status)))
        return refuse(error, "selected resource path is not a directory");
    if (!want_directory && (ec || !std::filesystem::is_regular_file(status)))
        return refuse(error, "selected resource path is not a file");
    // Resources that name the same shared source share one path under that key, and the feature's
    // own entry is left alone.
    if (!resource->shared_source.empty()) {
        sources[resource->shared_source] = path;
    } else {
        selections[package_id].features[feature_id].resources[resource_id] = text;
    }
    return true;
}

bool ModPackageManager::set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                                          std::string* error) {
    if (selected_feature(package_id, feature_id) == nullptr)
        return refuse(error, "unknown feature: " + package_id + "/" + feature_id);
    // Unlike the other setters here, this one saves at once. The old map is kept so that a failed
    // save_state leaves memory as it was.
    const std::map<std::string, bool> kept = quick_mods;
    quick_mods[package_id + "/" + feature_id] = visible;
    if (!save_state(error)) {
        quick_mods = kept;
        return false;
    }
    return true;
}

} // namespace VessikV4
