// mod_plugin_audit.h — the audit of mod manifests against the plugins registered in this program
// (`--audit-mod-plugins`): which registered plugin ids no manifest under the given roots declares,
// so that a plugin nothing can ever select is found before release. Caller: start-up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "runtime/mods/mod_registry.h"

namespace VessikV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;       // registered ids no manifest declares, ascending
    std::vector<std::string> declared;         // ascending, unique
    std::vector<std::string> manifest_errors;  // "<path>: <reason>", in the order found
    size_t manifests = 0;                      // manifests read successfully
};

// Walks every root (directory links are not followed) and reads each file named "manifest.toml"
// with `ModPackageManager::read_manifest`; the plugin ids of its `[[plugin]]` entries are declared.
// A root that is not a folder, a manifest that is refused and a walk that fails become errors.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots);

}  // namespace VessikV4
