// Resource paths in effect, generated defaults, package removal and feature status text (see
// mod_package_manager.h).
#include <fstream>
#include <stdexcept>
#include <system_error>

#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_selection_rules.h"
#include "runtime/platform/path.h"
#include "runtime/state/launch_timing.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace mod_rules {

// Resolves both paths with fs::canonical, so symlinks and ".." are gone before they are compared,
// and returns the candidate only when it is the base itself or lies below it. An empty path stands
// for failure, which includes a candidate that does not exist. For base /mods/a and candidate
// /mods/a/../b/x the relative path is "../b/x", so the result is empty.
fs::path canonical_contained_path(const fs::path& base, const fs::path& candidate) {
    std::error_code ec;
    const fs::path c = fs::canonical(candidate, ec);
    if (ec) return {};
    const fs::path b = fs::canonical(base, ec);
    if (ec) return {};
    const fs::path rel = c.lexically_relative(b);
    // lexically_relative gives an empty path when the roots differ, as with two Windows drives.
    // Equal paths give ".", which passes.
    if (rel.empty() || (rel.has_root_name() && rel.has_root_directory())) return {};
    if (*rel.begin() == "..") return {};
    return c;
}

// Tries three places in order: the user's saved path, the manifest's default inside the package,
// then the caller's fallback. A saved path is returned without looking at the disk. An unknown or
// legacy feature has no path at all, not even the fallback.
fs::path effective_resource_path(const ModPackage& package, const ModSelection& selection,
                                 const std::string& feature_id, const std::string& resource_id,
                                 const fs::path& fallback) {
    const ModFeature* feature = find_feature(package, feature_id);
    if (feature == nullptr || feature->legacy) return {};
    if (const auto it = selection.features.find(feature_id); it != selection.features.end()) {
        // An empty saved string counts as no choice, so the search goes on to the default.
        if (const auto r = it->second.resources.find(resource_id); r != it->second.resources.end() && !r->second.empty())
            return platform_path_from_utf8(r->second);
    }
    const ModResource* resource = find_resource(package, feature_id, resource_id);
    // A default that is declared but unusable ends the search with an empty path. The fallback is
    // reached only when there is no such resource, no default or no package root.
    if (resource != nullptr && !resource->default_value.empty() && !package.root.empty()) {
        const fs::path candidate = package.root / platform_path_from_utf8(resource->default_value);
        const bool want_directory = resource->format == "directory" || resource->format == "folder";
        std::error_code ec;
        const fs::file_status status = fs::status(candidate, ec);
        // The kind must match the declared format: a folder resource needs a directory, anything
        // else a regular file. A missing file fails both tests.
        const bool kind_ok = !ec && (want_directory ? fs::is_directory(status) : fs::is_regular_file(status));
        // The canonical form serves just for the containment test; the caller gets the path as
        // joined from the package root.
        if (kind_ok && !canonical_contained_path(package.root, candidate).empty()) return candidate;
        return {};
    }
    return fallback;
}

} // namespace mod_rules

using namespace mod_rules;

namespace {

bool refuse(std::string* error, const std::string& text) {
    if (error != nullptr) *error = text;
    return false;
}

// The empty selection is a static, so the returned reference stays valid when the id is absent.
// Otherwise it points into the given map and must not outlive that entry.
const ModSelection& saved_or_empty(const ModSelections& selections, const std::string& id) {
    static const ModSelection empty;
    const auto it = selections.find(id);
    return it == selections.end() ? empty : it->second;
}

} // namespace

fs::path ModPackageManager::generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                       const std::string& resource_id) const {
    // The key is the whole triple, so two features may use the same resource id. An absent entry
    // gives an empty path, which effective_resource_path then hands on as its empty fallback.
    const auto it = generated_resource_defaults.find({package_id, feature_id, resource_id});
    return it == generated_resource_defaults.end() ? fs::path() : it->second;
}

// Registers the path that effective_resource_path falls back to when neither a saved choice nor a
// manifest default exists. The resource must be declared by the selected version of the package
// and must not have a shared source. Nothing is created on disk here; a second call for the same
// resource replaces the first path.
bool ModPackageManager::set_generated_feature_resource_default(const std::string& package_id,
                                                               const std::string& feature_id,
                                                               const std::string& resource_id,
                                                               const fs::path& relative, std::string* error) {
    const ModPackage* package = selected_package(package_id);
    const ModResource* resource = package != nullptr ? find_resource(*package, feature_id, resource_id) : nullptr;
    // Root name and root directory are tested apart because a Windows path can have just one of
    // them: "C:x" has a name, "\x" has a directory.
    if (resource == nullptr || !resource->shared_source.empty() || relative.empty() || relative.has_root_name() ||
        relative.has_root_directory())
        return refuse(error, "invalid generated resource default");
    for (const fs::path& part : relative) {
        // A trailing separator yields an empty last part, so "packs/" is refused just like
        // "packs/../x".
        if (part.empty() || part == "." || part == "..")
            return refuse(error, "generated resource default must stay relative to mods root");
    }
    std::error_code ec;
    // Made absolute now, so a later change of the working directory cannot move the stored
    // default.
    const fs::path absolute = fs::absolute(root / relative, ec);
    if (ec) return refuse(error, ec.message());
    generated_resource_defaults[{package_id, feature_id, resource_id}] = absolute;
    return true;
}

// Returns the path in effect for one resource. A resource with a shared source takes its path from
// that source, any other from its own selection and defaults. Empty means that nothing usable was
// found.
fs::path ModPackageManager::feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                  const std::string& resource_id) const {
    const ModPackage* package = selected_package(package_id);
    if (package == nullptr) return {};
    const ModResource* resource = find_resource(*package, feature_id, resource_id);
    if (resource != nullptr && !resource->shared_source.empty()) {
        if (const auto it = sources.find(resource->shared_source); it != sources.end()) return it->second;
        // Without a direct entry in sources, the catalog is walked in order and the first
        // non-empty path of a resource naming the same source wins. Packages with no saved
        // selection are skipped, so their defaults do not count. The asking package takes part
        // too.
        for (const auto& [id, versions] : catalog) {
            const auto saved = selections.find(id);
            if (saved == selections.end()) continue;
            const ModPackage* other = find_selected(catalog, id, saved->second);
            if (other == nullptr) continue;
            for (const ModResource& r : other->resources) {
                if (r.shared_source != resource->shared_source) continue;
                // Calls the rule function directly and not feature_resource_path, so resources
                // that share a source cannot send the search round in a circle.
                fs::path p = effective_resource_path(*other, saved->second, r.feature, r.id,
                                                     generated_resource_default(id, r.feature, r.id));
                if (!p.empty()) return p;
            }
        }
        return {};
    }
    return effective_resource_path(*package, saved_or_empty(selections, package_id), feature_id, resource_id,
                                   generated_resource_default(package_id, feature_id, resource_id));
}

// Deletes one installed version from disk and catalog. All refusals come before the first file is
// touched, and the catalog entry goes only after the files are gone, so a failed deletion leaves
// the version listed.
bool ModPackageManager::remove_version(const std::string& package_id, const std::string& version, std::string* error) {
    std::vector<ModResolution::ImplicitFeature> implicit;
    // Uses the effective selections, not the saved ones, so that a feature switched on by another
    // package's requirement also protects its version.
    const ModSelections effective = effective_selections(&implicit);
    const ModSelection& own = saved_or_empty(effective, package_id);
    const ModPackage* active = find_selected(catalog, package_id, own);
    if (active != nullptr && active->version == version && has_enabled_feature(*active, own)) {
        // An implicitly enabled feature gets the more telling message, since the user needs to
        // know which feature requires it.
        for (const auto& f : implicit) {
            if (f.package == package_id)
                return refuse(error, "cannot remove a version required by " + f.required_by_package + "/" +
                                         f.required_by_feature);
        }
        return refuse(error, "cannot remove an active package version");
    }
    for (const auto& [id, versions] : catalog) {
        if (id == package_id) continue;
        const ModSelection& sel = saved_or_empty(effective, id);
        const ModPackage* other = find_selected(catalog, id, sel);
        // A package with no enabled feature does not hold on to its dependencies.
        if (other == nullptr || other->features.empty() || !has_enabled_feature(*other, sel)) continue;
        for (const ModRequirement& dep : other->dependencies) {
            // Tests the version being removed, not the one in use, so an inactive version that
            // meets an enabled package's requirement is kept as well.
            if (dep.id == package_id && version_satisfies(version, dep.version))
                return refuse(error, "cannot remove a version required by " + id);
        }
    }
    const auto it = catalog.find(package_id);
    // The default-built iterator only fills the place of v when the package is absent. The next
    // line tests the package first and so does not compare it.
    const auto v = it == catalog.end() ? decltype(it->second.end())() : it->second.find(version);
    if (it == catalog.end() || v == it->second.end()) return refuse(error, "package version is not installed");
    if (v->second.origin == ModPackageOrigin::bundled)
        return refuse(error, "cannot remove a bundled package; it ships with the game");
    std::error_code ec;
    fs::remove_all(v->second.root, ec);
    if (ec) return refuse(error, "cannot remove package version: " + ec.message());
    it->second.erase(v);
    // Drops the package id with its last version, so no entry with an empty version map stays in
    // the catalog.
    if (it->second.empty()) catalog.erase(it);
    return true;
}

// Returns the first line of a feature's status file, read from at most its first 256 bytes. Every
// failure gives an empty string, so callers cannot tell a missing file from an empty line.
std::string mod_feature_status_text(const fs::path& game_dir, const std::string& status_file) {
    const fs::path relative = relative_status_file(status_file);
    if (relative.empty()) return {};
    // Joining and then resolving catches a symlink inside the game folder that leads out of it.
    const fs::path file = canonical_contained_path(game_dir, game_dir / relative);
    if (file.empty()) return {};
    std::error_code ec;
    if (!fs::is_regular_file(file, ec) || ec) return {};
    std::ifstream in(file, std::ios::binary);
    if (!in) return {};
    char bytes[256];
    in.read(bytes, sizeof bytes);
    // A file shorter than the buffer sets failbit and eofbit on a normal read, so only badbit
    // counts as an error and gcount gives the real length.
    if (in.bad()) return {};
    const size_t got = static_cast<size_t>(in.gcount());
    const std::string_view data(bytes, got);
    if (const size_t lf = data.find('\n'); lf != std::string_view::npos) {
        std::string_view line = data.substr(0, lf);
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(line);
    }
    // The whole file was shorter than the buffer, so its end also ends the line.
    if (got < sizeof bytes) {
        std::string_view line = data;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        return std::string(line);
    }
    // A full buffer with no line end: cut before the last sequence start so no UTF-8 character is split.
    size_t cut = 255;
    while (cut > 0 && (static_cast<unsigned char>(bytes[cut]) & 0xC0) == 0x80) --cut;
    // With "é" (C3 A9) in bytes 254 and 255, the cut steps back from 255 to 254 and leaves 254
    // bytes. With plain ASCII at 255 it stays there and 255 bytes are returned.
    return std::string(bytes, cut);
}

} // namespace VessikV4

namespace VessikV4 {

namespace {

// Leaves the nested loops of prepare_resources in one step. Its handler takes std::exception, so
// errors thrown by library calls become the same kind of error text.
struct PrepareFailure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

} // namespace

// Runs the media preparer of every enabled feature in the packages that target this game and
// stores the paths it returns. Results collect in a copy that replaces the selections at the very
// end, so a failure or cancel halfway leaves them as they were.
bool ModPackageManager::prepare_resources(const std::string& game_id, const fs::path& disc_path,
                                          const fs::path& imports_dir, std::string* error, bool alternate,
                                          const std::function<bool(float, const std::string&)>& progress) {
    try {
        // The effective selections decide which features run; the working copy starts from the
        // saved ones and receives the output paths.
        const ModSelections effective = effective_selections();
        ModSelections working = selections;
        for (const auto& [package_id, versions] : catalog) {
            const ModPackage* package = selected_package(package_id);
            if (package == nullptr || package->prepare.empty()) continue;
            bool targeted = false;
            for (const ModTarget& t : package->targets) targeted |= t.game_id == "*" || t.game_id == game_id;
            if (!targeted) continue;
            const ModSelection& sel = saved_or_empty(effective, package_id);
            for (const ModFeature& feature : package->features) {
                if (!is_feature_enabled(sel, feature)) continue;
                const auto entry = media_preparers().find(package->prepare);
                // Reached only for an enabled feature, so a package whose features are all off may
                // name a preparer that does not exist.
                if (entry == media_preparers().end())
                    throw PrepareFailure(package->name + ": media preparer is not installed");
                if (progress && !progress(-1.0f, "Preparing " + feature.name))
                    throw PrepareFailure("Preparation canceled.");
                ModPrepareContext context;
                context.package = package;
                context.feature_id = feature.id;
                context.disc_path = disc_path;
                context.imports_dir = imports_dir;
                context.game_dir = root.parent_path();
                context.progress = progress;
                for (const ModResource& r : package->resources) {
                    if (r.feature != feature.id || !r.input_only || !conditions_match(*package, sel, feature.id, r.conditions))
                        continue;
                    // Reads the current selections, not the working copy, so outputs of a preparer
                    // that ran earlier in this call are not seen here.
                    fs::path path = feature_resource_path(package_id, feature.id, r.id);
                    if (path.empty() && r.required) throw PrepareFailure(package->name + ": select " + r.label);
                    // An optional input without a path is still passed on, as an empty path under
                    // its id.
                    context.inputs[r.id] = std::move(path);
                }
                std::map<std::string, fs::path> outputs;
                std::string why;
                bool ok = false;
                {
                    HostLaunchTimingScope scope(HostLaunchStage_MediaProvider, package_id.c_str(), feature.id.c_str());
                    const ModMediaPrepareFn& run = alternate ? entry->second.alternate : entry->second.prepare;
                    // An entry without the wanted function counts as a failure, with an empty
                    // reason.
                    ok = run && run(context, outputs, why);
                    scope.ok = ok ? 1 : 0;
                }
                if (!ok) throw PrepareFailure(package->name + ": " + why);
                for (const auto& [resource_id, path] : outputs) {
                    const ModResource* r = find_resource(*package, feature.id, resource_id);
                    // An output must be a declared, non-input resource that applies under the
                    // current conditions and has a digest in the manifest. The file itself is not
                    // hashed here.
                    if (r == nullptr || r->input_only || r->sha256.empty() ||
                        !conditions_match(*package, sel, feature.id, r->conditions))
                        throw PrepareFailure("preparer returned an undeclared or unverified output");
                    // Kept as UTF-8 text in state.toml, which could not be read back with other bytes.
                    std::string text = platform_path_to_utf8(path);
                    if (!platform_utf8_valid(text)) throw PrepareFailure(package->name + ": path is not valid UTF-8");
                    working[package_id].features[feature.id].resources[resource_id] = std::move(text);
                }
                // The reverse check: each required output whose conditions hold must have been
                // returned.
                for (const ModResource& r : package->resources) {
                    if (r.feature != feature.id || r.input_only || !r.required ||
                        !conditions_match(*package, sel, feature.id, r.conditions))
                        continue;
                    if (outputs.count(r.id) == 0) throw PrepareFailure(package->name + ": preparer omitted " + r.label);
                }
            }
        }
        if (progress && !progress(-1.0f, "Verifying prepared content")) throw PrepareFailure("Preparation canceled.");
        // Changes memory only. Writing state.toml is left to save_state, which install_plan calls
        // later.
        selections = std::move(working);
        return true;
    } catch (const std::exception& e) {
        return refuse(error, e.what());
    }
}

} // namespace VessikV4
