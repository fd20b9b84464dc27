// mod_plugin_audit.cpp — the plugin audit (see mod_plugin_audit.h).
#include "runtime/mods/mod_plugin_audit.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "runtime/mods/mod_package_manager.h"
#include "runtime/platform/path.h"

namespace fs = std::filesystem;

namespace VessikV4 {

// Compares the declared plugin ids with the registered ones: the walk over the roots gathers ids
// and errors, then the sorted, unique list is searched for each registered id. A bad root or
// manifest adds an error and the audit goes on, so one failure does not hide the remaining
// results.
ModPluginAudit mod_audit_registered_plugins(const std::vector<std::string>& roots) {
    ModPluginAudit audit;
    for (const std::string& root_text : roots) {
        const fs::path root = platform_path_from_utf8(root_text);
        std::error_code ec;
        if (!fs::is_directory(root, ec)) {
            audit.manifest_errors.push_back(root_text + ": not a directory");
            continue;
        }
        fs::recursive_directory_iterator it(root, ec), end;
        for (; !ec && it != end; it.increment(ec)) {
            // A separate code, since the loop ends when `ec` is set: a failed type check skips
            // this entry alone.
            std::error_code type_ec;
            if (it->path().filename() != "manifest.toml" || !it->is_regular_file(type_ec)) continue;
            ModPackage package;
            std::string error;
            if (!ModPackageManager::read_manifest(it->path(), package, &error)) {
                audit.manifest_errors.push_back(error); // already "<path>: <reason>"
                continue;
            }
            ++audit.manifests;
            for (const ModPlugin& plugin : package.plugins) audit.declared.push_back(plugin.id);
        }
        // Covers a failed start and a failed step, as both leave the loop with `ec` set; ids
        // gathered before the failure stay declared.
        if (ec) audit.manifest_errors.push_back(root_text + ": " + ec.message());
    }
    std::sort(audit.declared.begin(), audit.declared.end());
    audit.declared.erase(std::unique(audit.declared.begin(), audit.declared.end()), audit.declared.end());
    for (const std::string& id : mod_registered_plugin_ids())
        if (!std::binary_search(audit.declared.begin(), audit.declared.end(), id)) audit.undeclared.push_back(id);
    return audit;
}

}  // namespace VessikV4
