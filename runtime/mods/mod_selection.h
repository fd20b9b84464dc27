// The player's saved choice about one package and its features, as the catalog keeps it in memory
// and state.toml stores it. Plain value types; maps of them by package id are the saved and the
// effective selections.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace VessikV4 {

// The saved choice about one feature of a package.
struct ModFeatureSelection {
    std::optional<bool> enabled;                  // absent: the feature follows its default
    std::map<std::string, std::string> values;    // option id -> value text
    std::map<std::string, std::string> resources; // resource id -> chosen path, UTF-8
    bool operator==(const ModFeatureSelection&) const = default;
};

// The saved choice about one package.
struct ModSelection {
    bool enabled = false;   // counts only for a package whose one feature is the implicit "legacy"
    std::string version;    // pinned version; empty: the highest installed
    std::map<std::string, std::string> values; // options of the "legacy" feature
    std::map<std::string, ModFeatureSelection> features;
    bool operator==(const ModSelection&) const = default;
};

using ModSelections = std::map<std::string, ModSelection>;

} // namespace VessikV4
