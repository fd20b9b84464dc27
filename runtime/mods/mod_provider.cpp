// mod_provider.cpp — the launcher's read-only view of the mods: packages of the catalog in id
// order with their selected version, the installed versions, the listed features and their options,
// choices, inputs and diagnostics. Everything is read from the runtime record at the moment of the
// call; nothing is cached here but the texture-pack verdicts, which the texture check shares.
#include <system_error>
#include <tuple>

#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_provider_internal.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

namespace fs = std::filesystem;

// Answers the launcher's count and item queries from the runtime record. A query opens an access
// object first and, when that is refused, returns zero, false or the busy text without reading the
// record. Items are found by walking the record up to an index, and the result is handed to the
// caller's `fill` before the access object goes out of scope. Counts and item lookups of features,
// options, inputs and diagnostics use the same filters, so an index below the count finds its item
// while the record is unchanged. The mutex is recursive, so a thread that holds it can lock it
// again.
std::recursive_mutex& mod_provider_mutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

namespace {

using Access = ModProviderAccess;

// A feature counts as on when it is enabled itself or implicitly. The removable flags use this
// wider test, while the enabled flags shown to the launcher use `feature_enabled` alone.
bool on(const ModPackageManager& m, const std::string& package, const std::string& feature) {
    return m.feature_enabled(package, feature) || m.feature_implicitly_enabled(package, feature);
}

bool any_feature_on(const ModPackageManager& m, const ModPackage& package) {
    for (const ModFeature& f : package.features)
        if (on(m, package.id, f.id)) return true;
    return false;
}

// The selected version of a catalog id; null when the id is unknown or has none.
const ModPackage* selected(const RuntimeMods& rt, const char* package_id) {
    return package_id != nullptr ? rt.manager.selected_package(package_id) : nullptr;
}

// The list is narrowed when the lobby view is active and the netplay profile names a loading
// plugin; then just the loading features pass. A missing profile or an empty plugin name leaves
// the list whole.
bool feature_listed(const ModPackage& package, const ModFeature& feature) {
    if (!mod_runtime_netplay_lobby_view()) return true;
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    if (profile == nullptr || profile->loading_plugin == nullptr || profile->loading_plugin[0] == 0) return true;
    return psx_mod_netplay_loading_feature(package.id.c_str(), feature.id.c_str()) != 0;
}

// Calls `visit` for the listed features in order until it returns true; the matching pair or nulls.
template <class Visit>
void for_listed_features(const RuntimeMods& rt, Visit&& visit) {
    // Both the feature count and the feature lookup use this walk, so the filter has to stay here
    // for their indexes to agree. A package without a selected version adds no features.
    for (const auto& [id, versions] : rt.manager.catalog) {
        (void)versions;
        const ModPackage* package = rt.manager.selected_package(id);
        if (package == nullptr) continue;
        for (const ModFeature& feature : package->features)
            if (feature_listed(*package, feature) && visit(*package, feature)) return;
    }
}

// A diagnostic names two sides, and a feature is involved when package and feature both match on
// the same side. A package from one side with a feature from the other does not match.
bool involves(const ModResolution::Diagnostic& d, const std::string& package, const std::string& feature) {
    return (d.package == package && d.feature == feature) ||
           (d.other_package == package && d.other_feature == feature);
}

// Saved value, else the default: how a package option and a disabled-by switch are read.
std::string saved_value(const RuntimeMods& rt, const ModPackage& package, const ModOption& option) {
    return rt.manager.feature_option_value(package.id, option.feature, option.id);
}

// The switch is looked up by id among the options of the same feature, and the first match
// decides: its value must be the text "true". An id that matches no option leaves this option
// enabled.
bool option_disabled(const RuntimeMods& rt, const ModPackage& package, const ModOption& option) {
    if (option.disabled_by.empty()) return false;
    for (const ModOption& other : package.options)
        if (other.feature == option.feature && other.id == option.disabled_by)
            return saved_value(rt, package, other) == "true";
    return false;
}

// The index-th option of the package owned by `feature` (any owner when null).
const ModOption* nth_option(const ModPackage& package, const std::string* feature, int index) {
    if (index < 0) return nullptr;
    for (const ModOption& option : package.options) {
        if (feature != nullptr && option.feature != *feature) continue;
        // The index drops for matching options alone. With owners A, B, A and index 1 for feature
        // A, the first option lowers it to 0, B is skipped and the third option is returned.
        if (index-- == 0) return &option;
    }
    return nullptr;
}

int owned_options(const ModPackage& package, const std::string& feature) {
    int n = 0;
    // Each comparison adds 0 or 1. The ownership test is the one `nth_option` applies, so the
    // valid indexes for a feature run from 0 to this count minus one.
    for (const ModOption& option : package.options) n += option.feature == feature;
    return n;
}

bool fill_choice(const ModOption* option, int index, const ModProviderFill<ModChoice>& fill) {
    // An option with three choices accepts indexes 0 to 2; an option without choices refuses every
    // index. `fill` is not called on refusal.
    if (option == nullptr || index < 0 || static_cast<size_t>(index) >= option->choices.size()) return false;
    fill(option->choices[static_cast<size_t>(index)]);
    return true;
}

// With a null feature the first option of that id in package order wins, even if another feature
// has an option of the same id. Passing the feature tells the two apart.
const ModOption* first_option(const ModPackage& package, const std::string* feature, const char* option_id) {
    for (const ModOption& option : package.options)
        if ((feature == nullptr || option.feature == *feature) && option.id == option_id) return &option;
    return nullptr;
}

// The listed inputs of a feature: its own, visible, active under the current options.
template <class Visit>
void for_listed_resources(const RuntimeMods& rt, const ModPackage& package, const std::string& feature,
                          Visit&& visit) {
    // Hidden and inactive inputs take no index, so changing an option can shift the indexes of the
    // inputs after it. The launcher should not keep an index across such a change.
    for (const ModResource& r : package.resources)
        if (r.feature == feature && !r.hidden && rt.manager.feature_resource_active(package.id, feature, r.id) &&
            visit(r))
            return;
}

bool path_present(const std::string& path, const std::string& format) {
    if (path.empty()) return false;
    std::error_code ec;
    const fs::path p = platform_path_from_utf8(path);
    // The error-code overloads turn a missing or unreadable path into false instead of an
    // exception. A file where a folder is expected, or the reverse, also counts as absent.
    return format == "directory" || format == "folder" ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
}

}  // namespace

bool mod_provider_check_texture_pack(const std::string& path, const ModResource& resource, std::string& pack_folder,
                                     std::string& message) {
    // Both buffers start zeroed, so the strings below are empty if the check writes nothing into
    // them.
    char folder[4096] = {};
    char verdict[1024] = {};
    const int usable = gpu_hd_textures_validate_install(path.c_str(), resource.texture_game_id.c_str(), folder,
                                                        sizeof folder, verdict, sizeof verdict);
    pack_folder = folder;
    message = verdict;
    return usable != 0;
}

int mod_provider_package_count() {
    Access access;
    // Counts catalog ids, including those without a selected version. With three ids of which the
    // second has none selected, the count is 3 and the lookup of index 1 returns false.
    return access ? static_cast<int>(mod_runtime_state().manager.catalog.size()) : 0;
}

bool mod_provider_package(int index, const ModProviderFill<ModProviderPackageView>& fill) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    // The reference above reads nothing by itself; the catalog is touched after the access test,
    // which must stay first in this condition.
    if (!access || index < 0 || static_cast<size_t>(index) >= rt.manager.catalog.size()) return false;
    const ModPackage* package = rt.manager.selected_package(std::next(rt.manager.catalog.begin(), index)->first);
    if (package == nullptr) return false;
    bool enabled = false;
    for (const ModFeature& f : package->features) enabled = enabled || rt.manager.feature_enabled(package->id, f.id);
    // The last value needs an installed package with no feature on, implicit ones included. A
    // package whose features are on just implicitly therefore reports not enabled and still gets
    // false here.
    fill({*package, enabled, static_cast<int>(package->options.size()),
          package->origin == ModPackageOrigin::installed && !any_feature_on(rt.manager, *package)});
    return true;
}

bool mod_provider_option(const char* package_id, int index, const ModProviderFill<ModProviderOptionView>& fill) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    const ModPackage* package = access ? selected(rt, package_id) : nullptr;
    const ModOption* option = package != nullptr ? nth_option(*package, nullptr, index) : nullptr;
    if (option == nullptr) return false;
    const std::string value = saved_value(rt, *package, *option);
    fill({*option, value, option_disabled(rt, *package, *option)});
    return true;
}

bool mod_provider_choice(const char* package_id, const char* option_id, int index,
                         const ModProviderFill<ModChoice>& fill) {
    Access access;
    const ModPackage* package = access && option_id != nullptr ? selected(mod_runtime_state(), package_id) : nullptr;
    return package != nullptr && fill_choice(first_option(*package, nullptr, option_id), index, fill);
}

int mod_provider_version_count(const char* package_id) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    if (!access || package_id == nullptr) return 0;
    const auto it = rt.manager.catalog.find(package_id);
    // Counts the installed and other versions kept under the id, selected or not; an unknown id
    // gives 0.
    return it == rt.manager.catalog.end() ? 0 : static_cast<int>(it->second.size());
}

bool mod_provider_version(const char* package_id, int index, const ModProviderFill<ModProviderVersionView>& fill) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    if (!access || package_id == nullptr || index < 0) return false;
    const auto it = rt.manager.catalog.find(package_id);
    if (it == rt.manager.catalog.end() || static_cast<size_t>(index) >= it->second.size()) return false;
    // The catalog keeps versions in byte order of their texts, the order the launcher lists.
    const auto& [version, package] = *std::next(it->second.begin(), index);
    const ModPackage* chosen = rt.manager.selected_package(package_id);
    const bool is_selected = chosen != nullptr && chosen->version == version;
    // Features being on protects the selected version alone. If versions 1 and 2 are both
    // installed and 2 is selected with a feature on, 2 is not removable but 1 is.
    const bool removable = is_selected && any_feature_on(rt.manager, *chosen)
                               ? false
                               : package.origin == ModPackageOrigin::installed;
    fill({version, is_selected, removable});
    return true;
}

std::string mod_provider_error() {
    Access access;
    // A refused access is reported as the busy text, so the caller can tell it from an error kept
    // in the record.
    return access ? mod_runtime_state().error : std::string(kModProviderBusy);
}

int mod_provider_feature_count() {
    Access access;
    if (!access) return 0;
    int n = 0;
    for_listed_features(mod_runtime_state(), [&](const ModPackage&, const ModFeature&) {
        ++n;
        // Returning false keeps the walk going, so it reaches the last listed feature.
        return false;
    });
    return n;
}

bool mod_provider_feature(int index, const ModProviderFill<ModProviderFeatureView>& fill) {
    Access access;
    if (!access || index < 0) return false;
    const RuntimeMods& rt = mod_runtime_state();
    const ModPackage* package = nullptr;
    const ModFeature* feature = nullptr;
    for_listed_features(rt, [&](const ModPackage& p, const ModFeature& f) {
        // Index 2 passes over two listed features as it falls to 0, then takes the third. An index
        // past the end leaves both pointers null, which the test after the walk catches.
        if (index-- != 0) return false;
        package = &p;
        feature = &f;
        return true;
    });
    if (feature == nullptr) return false;
    const bool enabled = rt.manager.feature_enabled(package->id, feature->id);
    std::string status;
    bool has_diagnostic = false;
    // The first diagnostic that involves the feature supplies the status. The flag, not the text,
    // records the find, so a diagnostic with an empty message still keeps the status file from
    // being read.
    for (const ModResolution::Diagnostic& d : rt.last_resolution.diagnostics) {
        if (!involves(d, package->id, feature->id)) continue;
        status = d.message;
        has_diagnostic = true;
        break;
    }
    // The status file is used for an enabled feature without a diagnostic; a disabled feature
    // keeps an empty status. Its name is passed along with the folder that contains the manager's
    // root.
    if (!has_diagnostic && enabled && !feature->status_file.empty())
        status = mod_feature_status_text(rt.manager.root.parent_path(), feature->status_file);
    // Either the feature's own flag or an entry "package/feature" in the forced set is enough, for
    // example "abc/fast" for feature "fast" of package "abc".
    const bool vsync_off = feature->vsync || vsync_forced_features().count(package->id + "/" + feature->id) != 0;
    fill({*package, *feature, status, enabled, owned_options(*package, feature->id), has_diagnostic,
          rt.manager.quick_visible(package->id, feature->id), vsync_off});
    return true;
}

bool mod_provider_feature_option(const char* package_id, const char* feature_id, int index,
                                 const ModProviderFill<ModProviderOptionView>& fill) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    const ModPackage* package = access && feature_id != nullptr ? selected(rt, package_id) : nullptr;
    if (package == nullptr) return false;
    const std::string feature = feature_id;
    // The index counts this feature's options, not the package's, so the same number can name
    // another option in `mod_provider_option`.
    const ModOption* option = nth_option(*package, &feature, index);
    if (option == nullptr) return false;
    const std::string value = rt.manager.feature_option_value(package->id, feature, option->id);
    fill({*option, value, option_disabled(rt, *package, *option)});
    return true;
}

bool mod_provider_feature_choice(const char* package_id, const char* feature_id, const char* option_id, int index,
                                 const ModProviderFill<ModChoice>& fill) {
    Access access;
    const ModPackage* package =
        access && feature_id != nullptr && option_id != nullptr ? selected(mod_runtime_state(), package_id) : nullptr;
    if (package == nullptr) return false;
    const std::string feature = feature_id;
    return fill_choice(first_option(*package, &feature, option_id), index, fill);
}

int mod_provider_diagnostic_count(const char* package_id, const char* feature_id) {
    Access access;
    if (!access || package_id == nullptr || feature_id == nullptr) return 0;
    int n = 0;
    for (const ModResolution::Diagnostic& d : mod_runtime_state().last_resolution.diagnostics)
        n += involves(d, package_id, feature_id);
    return n;
}

bool mod_provider_diagnostic(const char* package_id, const char* feature_id, int index,
                             const ModProviderFill<ModProviderDiagnosticView>& fill) {
    Access access;
    if (!access || package_id == nullptr || feature_id == nullptr || index < 0) return false;
    for (const ModResolution::Diagnostic& d : mod_runtime_state().last_resolution.diagnostics) {
        // The order of the two tests matters: an unrelated diagnostic ends the condition before
        // the decrement and so does not use up an index.
        if (!involves(d, package_id, feature_id) || index-- != 0) continue;
        // The view carries the opposite side, so the launcher can name the other feature whichever
        // way round the diagnostic was recorded. If the feature stands on both sides, the other
        // side is the feature itself.
        const bool first = d.package == package_id && d.feature == feature_id;
        fill({d, first ? d.other_package : d.package, first ? d.other_feature : d.feature});
        return true;
    }
    return false;
}

int mod_provider_resource_count(const char* package_id, const char* feature_id) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    const ModPackage* package = access && feature_id != nullptr ? selected(rt, package_id) : nullptr;
    if (package == nullptr) return 0;
    int n = 0;
    // `visit` returns false so that the walk counts to the end; the lookup below stops at its
    // index through the same filter.
    for_listed_resources(rt, *package, feature_id, [&](const ModResource&) {
        ++n;
        return false;
    });
    return n;
}

bool mod_provider_resource(const char* package_id, const char* feature_id, int index,
                           const ModProviderFill<ModProviderResourceView>& fill) {
    Access access;
    const RuntimeMods& rt = mod_runtime_state();
    const ModPackage* package = access && feature_id != nullptr && index >= 0 ? selected(rt, package_id) : nullptr;
    if (package == nullptr) return false;
    const ModResource* resource = nullptr;
    for_listed_resources(rt, *package, feature_id, [&](const ModResource& r) {
        if (index-- != 0) return false;
        resource = &r;
        return true;
    });
    if (resource == nullptr) return false;
    const std::string path =
        platform_path_to_utf8(rt.manager.feature_resource_path(package->id, resource->feature, resource->id));
    bool present = path_present(path, resource->format);
    // An empty path gives "Not selected", a path of the expected kind "Selected", and a path that
    // is absent or of the wrong kind "Selected path is missing".
    std::string status = path.empty() ? "Not selected" : present ? "Selected" : "Selected path is missing";
    // For a texture pack the verdict replaces both values, so a folder that exists can still be
    // reported as not present. This has to run after the plain path check, or that check would
    // overwrite the verdict.
    if (!resource->texture_game_id.empty()) std::tie(present, status) = texture_pack_verdict(path, resource->texture_game_id, false);
    fill({*resource, path, status, present});
    return true;
}

}  // namespace VessikV4
