// Least form of the resolved mod plan: only the records the package store fills today (the
// implicit features and requirement diagnostics of the effective selection, and the selections a
// plan was resolved with). The resolver that produces whole plans, with writes, overlays, plugins
// and the fingerprint, is not written yet; it replaces this file.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "runtime/mods/mod_selection.h"

namespace VessikV4 {

struct ModResolution {
    // A feature that another package's requirement switched on in the effective selection.
    struct ImplicitFeature {
        std::string package;
        std::string feature;
        std::string required_by_package;
        std::string required_by_feature;
    };
    // One requirement that could not be met.
    struct Diagnostic {
        std::string message;
        std::string resource; // "requirement:<package>/<feature>" of the required feature
        std::string package;  // the requiring package and feature
        std::string feature;
        std::string other_package; // the required package and feature
        std::string other_feature;
    };
    std::map<std::string, ModSelection> selections; // the effective selections resolved with
};

} // namespace VessikV4
