// Mod package manager: the player's saved mod selections, read from state.toml in a mods root.
//
// This is the least form of the package manager, until the mod-package subsystem is written: it
// holds the saved selections and reads them with `load_state`, which is all that the legacy
// player-settings migration of the configuration module needs. Scanning packages, the quick-mod and
// shared-source tables of state.toml, saving, the setters and the resolver come with the mod
// packages themselves.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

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
