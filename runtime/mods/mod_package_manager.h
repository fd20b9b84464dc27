// Mod package manager: the catalog of mod packages under one mods root, and the player's choices.
//
// Offered here:
// - the catalog: `scan` of the "bundled" and "installed" trees (package folders
//   `<tree>/<id>/<version>/manifest.toml`), the one-time move of the old "packages" tree, and
//   `read_manifest` for one package version;
// - the saved selections, quick-menu flags and shared sources, kept in state.toml (`load_state`,
//   `save_state`), their queries (`selected_package`, `feature_enabled`, `feature_option_value`...)
//   and their setters, each of which applies a whole consistent change or refuses it with a text
//   and changes nothing;
// - the effective selection, where requirements of enabled features switch on features of other
//   packages (`effective_selections`, `implicit_features`, `feature_implicitly_enabled`);
// - `remove_version`, `install_archive` of a `.vudede` archive, the resource path in effect
//   (`feature_resource_path`) and `mod_feature_status_text`;
// - `resolve`: the plan (mod_resolution.h) for one game and disc.
// Failures are a false result with a text in the optional `error`; nothing throws. The manager takes
// no lock: one thread at a time. The version and file routines it relies on are in mod_versions.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_resolution.h"
#include "runtime/mods/mod_selection.h"
#include "runtime/mods/mod_versions.h"

namespace VessikV4 {

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root) : root(std::move(root)) {}

    // Reads the manifest at `path` into `package` (reset first; `root` becomes the manifest's
    // folder). False at the first fault, with "<path>: <message>" in `error` when not null: the
    // manifest's own rule that failed, the TOML library's text for a file that cannot be opened or
    // parsed or a missing or mistyped key, or read_file's text for an overlay payload. The record
    // is then partly filled and is to be discarded. Never throws; keeps no state; any thread.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error = nullptr);

    // ---- Catalog --------------------------------------------------------------------------------

    // A new root; empties the catalog, selections, sources and generated defaults. Touches no file.
    void set_root(std::filesystem::path new_root);
    // Rebuilds `catalog` and `scan_warnings` from "bundled" then "installed" (an installed copy of
    // the same id and version wins). A missing tree is empty; a tree or id folder that cannot be
    // listed fails with "cannot scan packages: <reason>". Manifests that are refused, or whose folder
    // names do not match their id and version, become warnings. Selections are not touched.
    bool scan(std::string* error = nullptr);
    // Removes the staging folders under ".staging" whose writer is gone (installs killed mid-way),
    // with their owner files; folders of installs still at work, here or in another process that
    // runs, stay. Quiet: what cannot be removed is tried again next time. Called by scan and
    // install_archive.
    void sweep_staging() const;
    bool scan_root(const std::filesystem::path& tree, ModPackageOrigin origin, std::string* error = nullptr);
    // Moves the old "packages" tree into "installed" (a version already in either tree is dropped);
    // failures become one warning and leave the old tree for the next scan.
    void migrate_legacy_root();
    std::filesystem::path installed_root() const { return root / "installed"; }

    // ---- Selection file --------------------------------------------------------------------------

    // Writes selections, quick-menu flags and sources to state.toml, replacing the old file only
    // once the new one is complete on disk. When the last load found the file unreadable, that file
    // is first moved aside to "state.toml.bad" (said on standard error) so it is never overwritten.
    bool save_state(std::string* error = nullptr) const;
    // Replaces selections, quick_mods and sources with state.toml's content. No file: true, empty.
    // A file that cannot be used: false with "<path>: <reason>" and the three members empty.
    bool load_state(std::string* error = nullptr);

    // ---- Queries over the saved selection (unknown ids give null, false or "") -------------------

    const ModPackage* selected_package(std::string_view package_id) const;
    const ModFeature* selected_feature(std::string_view package_id, std::string_view feature_id) const;
    bool feature_enabled(std::string_view package_id, std::string_view feature_id) const;
    bool quick_visible(std::string_view package_id, std::string_view feature_id) const;
    std::string feature_option_value(std::string_view package_id, std::string_view feature_id,
                                     std::string_view option_id) const;
    // The same over the selection a plan was resolved with.
    std::string feature_option_value(const ModResolution& resolution, std::string_view package_id,
                                     std::string_view feature_id, std::string_view option_id) const;
    bool feature_resource_active(std::string_view package_id, std::string_view feature_id,
                                 std::string_view resource_id) const;

    // ---- Effective selection --------------------------------------------------------------------

    // The saved selections plus every feature that a requirement of an enabled feature of another
    // package switches on. Requirements that cannot be met are reported, never fatal.
    ModSelections effective_selections(std::vector<ModResolution::ImplicitFeature>* implicit = nullptr,
                                       std::vector<ModResolution::Diagnostic>* diagnostics = nullptr,
                                       std::vector<std::string>* errors = nullptr) const;
    std::vector<ModResolution::ImplicitFeature> implicit_features() const;
    // Whether a requirement switches on a feature that the saved selection leaves off. The effective
    // selection is computed once per change of catalog or selections and then reused.
    bool feature_implicitly_enabled(std::string_view package_id, std::string_view feature_id) const;
    // Saved selections of packages with no installed version, in id order.
    std::vector<std::string> dormant_selections() const;

    // ---- Setters (memory only, but set_quick_visible, which saves) -------------------------------

    bool set_enabled(const std::string& package_id, bool enabled, std::string* error = nullptr);
    bool select_version(const std::string& package_id, const std::string& version, std::string* error = nullptr);
    bool set_option(const std::string& package_id, const std::string& option_id, const std::string& value,
                    std::string* error = nullptr);
    bool set_feature_option(const std::string& package_id, const std::string& feature_id,
                            const std::string& option_id, const std::string& value, std::string* error = nullptr);
    bool set_feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                   const std::string& resource_id, const std::filesystem::path& path,
                                   std::string* error = nullptr);
    bool set_quick_visible(const std::string& package_id, const std::string& feature_id, bool visible,
                           std::string* error = nullptr);
    bool set_feature_enabled(const std::string& package_id, const std::string& feature_id, bool enabled,
                             std::string* error = nullptr);

    // ---- Removal, installation, resources --------------------------------------------------------

    // Deletes an installed version that nothing active needs; bundled versions stay.
    bool remove_version(const std::string& package_id, const std::string& version, std::string* error = nullptr);
    // Installs a `.vudede` archive as installed/<id>/<version>; nothing is visible until the whole
    // archive is extracted and checked. Adds the version to the catalog; selects nothing.
    // Staging folders that installs killed mid-way left behind are swept first (sweep_staging).
    bool install_archive(const std::filesystem::path& archive, std::string* package_id = nullptr,
                         std::string* version = nullptr, std::string* error = nullptr);

    std::filesystem::path generated_resource_default(const std::string& package_id, const std::string& feature_id,
                                                     const std::string& resource_id) const;
    bool set_generated_feature_resource_default(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id,
                                                const std::filesystem::path& relative, std::string* error = nullptr);
    // The path a resource uses now: the player's choice (or its shared source's), else the package's
    // own default, else a generated default; empty when none applies.
    std::filesystem::path feature_resource_path(const std::string& package_id, const std::string& feature_id,
                                                const std::string& resource_id) const;

    // Runs the media preparers that enabled features of packages targeting `game_id` name, hands
    // each its input resources and records the verified outputs as the chosen paths of the
    // feature's output resources. Changes `selections` only on success; saves nothing.
    // `alternate` runs each preparer's second callback; `progress` (may be empty) may cancel.
    bool prepare_resources(const std::string& game_id, const std::filesystem::path& disc_path,
                           const std::filesystem::path& imports_dir, std::string* error, bool alternate,
                           const std::function<bool(float, const std::string&)>& progress);

    // ---- Resolution -----------------------------------------------------------------------------

    // The plan of the effective selections for one game: which packages are active (enabled and
    // targeting `game_id` with the executable and disc digests), in dependency order, and every
    // write, overlay, derived disc, plugin and resource they contribute, checked against each
    // other, with the plan's fingerprint. Never throws and changes nothing: every problem is a text
    // of `errors` (disagreements also a `Diagnostic`), and any of them fails the plan, which then
    // keeps only its errors, diagnostics and implicit features. `skip_prepared_media` leaves out the
    // resources and resource overlays of packages with a media preparer (for checking a selection
    // before their media exist). Verified media are read whole at every call.
    ModResolution resolve(const std::string& game_id, const std::string& exe_sha256, const std::string& disc_sha256,
                          bool skip_prepared_media) const;

    // ---- Members --------------------------------------------------------------------------------

    std::map<std::tuple<std::string, std::string, std::string>, std::filesystem::path> generated_resource_defaults;
    std::filesystem::path root;
    bool allow_developer_features = false;
    std::vector<std::string> scan_warnings;
    std::map<std::string, std::map<std::string, ModPackage>> catalog; // id -> version -> package
    std::vector<std::string> excluded_package_ids;
    ModSelections selections;                         // package id -> saved selection
    std::map<std::string, bool> quick_mods;           // "<package>/<feature>" -> shown in the quick menu
    std::map<std::string, std::filesystem::path> sources; // shared-source id -> chosen path

private:
    // A state.toml that the last load could not read; the next save moves it aside first.
    mutable bool state_unreadable_ = false;
    // The implicit features of the last effective selection, with the catalog and selections it
    // was computed from (the selections whole, the catalog by its ids and versions).
    std::vector<std::pair<std::string, std::string>> catalog_keys() const;
    mutable bool implicit_cached_ = false;
    mutable ModSelections implicit_selections_;
    mutable std::vector<std::pair<std::string, std::string>> implicit_catalog_;
    mutable std::vector<ModResolution::ImplicitFeature> implicit_cache_;
};

// The first line (at most 255 bytes, never cut inside a UTF-8 sequence) of a feature's status file
// inside the game folder; "" when the name is not allowed, leads out of the folder (links
// included), or the file cannot be read.
std::string mod_feature_status_text(const std::filesystem::path& game_dir, const std::string& status_file);

// The saved selections of the state.toml under `root`, read as `load_state` reads them (no file:
// true, nothing saved). It is the reader the legacy settings migration is handed at start-up.
bool mod_read_saved_selections(const std::filesystem::path& root, ModSelections* saved, std::string* error);

} // namespace VessikV4
