// mod_plugin_audit.h — the audit of mod manifests against the plugins built into this program
// (`--audit-mod-plugins`).
//
// LEAST FORM until the mod runtime's plugin registry is written: this build registers no plugins,
// so no id can be undeclared; a manifest is read as TOML and declares the ids listed in its
// top-level `plugins` array of texts. Caller: start-up.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace VessikV4 {

struct ModPluginAudit {
    std::vector<std::string> undeclared;       // registered ids no manifest declares
    std::vector<std::string> declared;         // sorted, unique
    std::vector<std::string> manifest_errors;  // "<path>: <reason>"
    size_t manifests = 0;                      // manifests read successfully
};

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders);
std::vector<std::string> mod_registered_plugin_ids();

}  // namespace VessikV4
