// mod_texture_check.cpp — whether the texture packs a mod feature points at can be used, asked of
// the texture-replacement front before a plan with HD textures is installed (and by the launcher's
// mod lists). Checking a pack decodes every image of it, so verdicts are kept per game and folder.
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"

namespace VessikV4 {

std::map<std::string, std::pair<bool, std::string>>& texture_install_status() {
    static std::map<std::string, std::pair<bool, std::string>> status;
    return status;
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& message, bool force) {
    RuntimeMods& rt = mod_runtime_state();
    if (rt.manager.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource& resource : package.resources) {
        if (resource.feature != feature || resource.texture_game_id.empty()) continue;
        const std::string folder =
            platform_path_to_utf8(rt.manager.feature_resource_path(package.id, feature, resource.id));
        const std::string key = resource.texture_game_id + "\n" + folder;
        auto& status = texture_install_status();
        auto it = status.find(key);
        if (it == status.end() || force) {
            char pack_folder[4096];
            char verdict[1024];
            const int usable = gpu_hd_textures_validate_install(folder.c_str(), resource.texture_game_id.c_str(),
                                                                pack_folder, sizeof pack_folder, verdict,
                                                                sizeof verdict);
            it = status.insert_or_assign(key, std::make_pair(usable != 0, std::string(verdict))).first;
        }
        if (!it->second.first) {
            message = it->second.second;
            return false;
        }
    }
    return true;
}

}  // namespace VessikV4
