// The catalog of package versions under the mods root: scan of both trees and the move of the old
// single-tree layout (see mod_package_manager.h).
#include <algorithm>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

// Whether a listed entry is a folder; entries of unknown type and links are resolved first. An
// entry whose status cannot be read counts as not a folder.
bool entry_is_directory(const fs::directory_entry& entry) {
    std::error_code ec;
    // Looks at the entry itself without following a link, so plain folders are settled here.
    const fs::file_status own = entry.symlink_status(ec);
    if (ec) return false;
    if (fs::is_directory(own)) return true;
    if (own.type() != fs::file_type::symlink && own.type() != fs::file_type::unknown) return false;
    // Follows the link; a dangling one ends up as not a folder.
    return fs::is_directory(entry.status(ec)) && !ec;
}

// A tree whose status cannot be read counts as absent, so callers skip it without an error. Links
// are followed.
bool tree_exists(const fs::path& tree) {
    std::error_code ec;
    const fs::file_status status = fs::status(tree, ec);
    return !ec && fs::exists(status);
}

// The folders directly inside `folder`; false with the system's reason when it cannot be listed.
bool list_folders(const fs::path& folder, std::vector<fs::path>& out, std::string& reason) {
    // The list is complete before the caller acts on it, so `migrate_legacy_root` can move and
    // delete folders without disturbing a running iterator. After a failure it may hold only part
    // of the folders.
    out.clear();
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
        if (entry_is_directory(*it)) out.push_back(it->path());
    }
    // An error also ends the loop above; this test tells it from a normal end.
    if (ec) {
        reason = ec.message();
        return false;
    }
    return true;
}

} // namespace

// Reads nothing from the new root: the catalog stays empty until the next `scan`.
void ModPackageManager::set_root(fs::path new_root) {
    root = std::move(new_root);
    catalog.clear();
    selections.clear();
    sources.clear();
    generated_resource_defaults.clear();
    state_unreadable_ = false; // that was the old root's file
}

bool ModPackageManager::scan(std::string* error) {
    catalog.clear();
    scan_warnings.clear();
    // The order matters. Migration comes before both scans so that moved packages are found in
    // this same pass. The bundled tree comes before the installed one because installed packages
    // look for bundled versions in the catalog and replace equal ones.
    sweep_staging();
    migrate_legacy_root();
    if (!scan_root(root / "bundled", ModPackageOrigin::bundled, error)) return false;
    return scan_root(root / "installed", ModPackageOrigin::installed, error);
}

bool ModPackageManager::scan_root(const fs::path& tree, ModPackageOrigin origin, std::string* error) {
    // A missing tree is simply empty, as on a root where nothing was installed yet.
    if (!tree_exists(tree)) return true;
    std::string reason;
    std::vector<fs::path> ids;
    std::vector<fs::path> versions;
    bool ok = list_folders(tree, ids, reason);
    for (size_t i = 0; ok && i < ids.size(); ++i) {
        // A folder that cannot be listed ends the whole scan, whereas a bad package below costs
        // only itself and a warning.
        if (!list_folders(ids[i], versions, reason)) {
            ok = false;
            break;
        }
        for (const fs::path& folder : versions) {
            const fs::path manifest = folder / "manifest.toml";
            std::error_code ec;
            // Folders without a manifest are passed over without a warning.
            if (!fs::exists(manifest, ec) || ec) continue;
            ModPackage package;
            std::string why;
            if (!read_manifest(manifest, package, &why)) {
                // The reader's text already begins with the manifest path.
                scan_warnings.push_back(why);
                continue;
            }
            // The names must match as exact text: a folder "1.0" whose manifest says "1.0.0" is
            // skipped with a warning.
            if (platform_path_to_utf8(ids[i].filename()) != package.id ||
                platform_path_to_utf8(folder.filename()) != package.version) {
                scan_warnings.push_back(platform_path_to_utf8(manifest) +
                                        ": package path does not match manifest id/version");
                continue;
            }
            if (std::find(excluded_package_ids.begin(), excluded_package_ids.end(), package.id) !=
                excluded_package_ids.end())
                continue;
            // With developer features off, a package that has nothing else to offer is left out.
            if (!allow_developer_features && !strip_developer_features(package)) continue;
            package.origin = origin;
            if (origin == ModPackageOrigin::installed) {
                package.overrides_bundled = false;
                // Any bundled version of the id counts, not just the same one: installed 2.0
                // beside bundled 1.0 sets the flag. This has to run before the insertion below,
                // which could replace the only bundled entry.
                if (const auto it = catalog.find(package.id); it != catalog.end()) {
                    for (const auto& [v, other] : it->second)
                        if (other.origin == ModPackageOrigin::bundled) package.overrides_bundled = true;
                }
            }
            auto& versions_of = catalog[package.id];
            // Copied so that the key does not depend on an object that is being moved from.
            const std::string version_text = package.version;
            // An installed package takes the place of a bundled one with the same id and version.
            versions_of.insert_or_assign(version_text, std::move(package));
        }
    }
    // Packages read before the failure stay in the catalog.
    if (!ok) {
        if (error != nullptr) *error = "cannot scan packages: " + reason;
        return false;
    }
    return true;
}

// Moves each version folder from "packages" to "installed". Failures become one scan warning, not
// an error, and the old tree stays, so the next scan tries again with what is left.
void ModPackageManager::migrate_legacy_root() {
    const fs::path old_root = root / "packages";
    if (!tree_exists(old_root)) return;
    const fs::path bundled = root / "bundled";
    const fs::path installed = installed_root();
    int failures = 0;
    std::string reason;
    std::vector<fs::path> ids;
    std::vector<fs::path> versions;
    bool listed = list_folders(old_root, ids, reason);
    for (size_t i = 0; listed && i < ids.size(); ++i) {
        if (!list_folders(ids[i], versions, reason)) {
            listed = false;
            break;
        }
        const fs::path id_name = ids[i].filename();
        for (const fs::path& folder : versions) {
            const fs::path version_name = folder.filename();
            std::error_code ec;
            // The newer trees win: the old copy of a version they already hold is deleted, not
            // moved.
            if (fs::exists(bundled / id_name / version_name, ec) || fs::exists(installed / id_name / version_name, ec)) {
                fs::remove_all(folder, ec);
                continue;
            }
            const fs::path target = installed / id_name / version_name;
            // Only the parent is made, since the rename puts the version folder itself in place.
            fs::create_directories(target.parent_path(), ec);
            if (ec) {
                ++failures;
                continue;
            }
            fs::rename(folder, target, ec);
            if (!ec) continue;
            // A rename can fail where a copy works, for example between two file systems. The copy
            // keeps links as links.
            ec.clear();
            fs::copy(folder, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
            if (ec) {
                ++failures;
                std::error_code ignored;
                fs::remove_all(target, ignored); // no half copy for the scan to find
                continue;
            }
            // Reached only after a complete copy, so a failed removal is not counted as a failed
            // migration.
            fs::remove_all(folder, ec);
        }
    }
    // If one of three versions fails, two have moved and the warning says 1. When a listing
    // failed, the number can be 0 although folders remain.
    if (failures > 0 || !listed) {
        scan_warnings.push_back(platform_path_to_utf8(old_root) + ": could not migrate " + std::to_string(failures) +
                                " package version(s) to " + platform_path_to_utf8(installed) +
                                "; the old catalog was left in place");
        return;
    }
    std::error_code ignored;
    // Removes the whole old tree, including loose files that were not in a version folder.
    fs::remove_all(old_root, ignored);
}

std::vector<std::pair<std::string, std::string>> ModPackageManager::catalog_keys() const {
    // Holds one pair per version, so an id with two versions appears twice. The texts are copies
    // and outlast a later scan.
    std::vector<std::pair<std::string, std::string>> keys;
    for (const auto& [id, versions] : catalog)
        for (const auto& [version, package] : versions) keys.emplace_back(id, version);
    return keys;
}

} // namespace VessikV4
