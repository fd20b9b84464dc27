// mod_plugin_audit_least.cpp — LEAST FORM of the plugin audit (see mod_plugin_audit.h).
#include "runtime/mods/mod_plugin_audit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <toml.hpp>

namespace fs = std::filesystem;

namespace VessikV4 {

// Audits manifests by parsing their TOML directly, without the package manager. The registry
// answers with an empty list here, so the audit still fills the declared ids, the errors and the
// manifest count, while `undeclared` stays empty. Ids come from a top-level array named "plugins"
// and are sorted and made unique after the last folder.
std::vector<std::string> mod_registered_plugin_ids() { return {}; }

ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& folders) {
    ModPluginAudit audit;
    for (const std::string& folder : folders) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            audit.manifest_errors.push_back(folder + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(folder, ec), end;
        if (ec) {
            audit.manifest_errors.push_back(folder + ": " + ec.message());
            continue;
        }
        for (; it != end; it.increment(ec)) {
            if (ec) {
                audit.manifest_errors.push_back(folder + ": " + ec.message());
                break;
            }
            if (it->path().filename() != "manifest.toml" || !it->is_regular_file(ec)) continue;
            try {
                const toml::value doc = toml::parse(it->path().string());
                // A manifest without the "plugins" key counts as read and declares nothing. An
                // entry that is not a string throws, so that manifest goes to the errors and is
                // not counted.
                if (doc.is_table() && doc.contains("plugins"))
                    for (const toml::value& id : toml::find<toml::array>(doc, "plugins"))
                        audit.declared.push_back(toml::get<std::string>(id));
                ++audit.manifests;
            } catch (const std::exception& e) {
                audit.manifest_errors.push_back(it->path().string() + ": " + e.what());
            }
        }
    }
    std::sort(audit.declared.begin(), audit.declared.end());
    // `unique` removes equal neighbours, so the sort has to come first; the binary search below
    // relies on the same order.
    audit.declared.erase(std::unique(audit.declared.begin(), audit.declared.end()), audit.declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!std::binary_search(audit.declared.begin(), audit.declared.end(), id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace VessikV4
