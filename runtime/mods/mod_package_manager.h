// Mod package manager: the package store over one mods root.
//
// Offered here: `ModPackageManager::read_manifest`, which reads and validates one package version's
// manifest.toml into a `ModPackage` (mod_package.h) in a single pass, and the player's saved
// selections from state.toml (`load_state`), which the legacy player-settings migration uses.
// The version and file routines the store relies on are in mod_versions.h. Callers: the catalog
// scan and the archive installer (read_manifest), the configuration's legacy migration
// (load_state), the mod runtime's plugin audit.
//
// Not yet here: the catalog scan of the mods root, saving state.toml with its quick-mod and
// shared-source tables, the selection setters and the resolver.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_versions.h"

namespace VessikV4 {

// The saved choice about one feature of a package.
struct ModFeatureSelection {
    std::optional<bool> enabled;                  // set when the file states it explicitly
    std::map<std::string, std::string> values;    // option id -> value text
    std::map<std::string, std::string> resources; // resource id -> path text
};

// The saved choice about one package.
struct ModSelection {
    bool enabled = false;
    std::string version;
    std::map<std::string, std::string> values; // package-level option values (old layout)
    std::map<std::string, ModFeatureSelection> features;
};

class ModPackageManager {
public:
    explicit ModPackageManager(std::filesystem::path root) : root_(std::move(root)) {}

    // Reads the manifest at `path` into `package` (reset first; `root` becomes the manifest's
    // folder). False at the first fault, with "<path>: <message>" in `error` when not null: the
    // manifest's own rule that failed, the TOML library's text for a file that cannot be opened or
    // parsed or a missing or mistyped key, or read_file's text for an overlay payload. The record
    // is then partly filled and is to be discarded. Never throws; keeps no state; any thread.
    static bool read_manifest(const std::filesystem::path& path, ModPackage& package, std::string* error = nullptr);

    // Replaces `selections` with the content of state.toml in the root. A missing file gives no
    // selections and true; a file that cannot be parsed or holds invalid entries gives false with
    // "<path>: <reason>" in `error` (when not null), e.g. "unsupported state format_version".
    bool load_state(std::string* error = nullptr);

    const std::filesystem::path& root() const { return root_; }

    std::map<std::string, ModSelection> selections; // package id -> saved selection

private:
    std::filesystem::path root_;
};

} // namespace VessikV4
