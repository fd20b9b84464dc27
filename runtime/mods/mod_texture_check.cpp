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

std::mutex& texture_install_status_mutex() {
    static std::mutex mutex;
    return mutex;
}

std::pair<bool, std::string> texture_pack_verdict(const std::string& folder, const std::string& texture_game_id,
                                                  bool force) {
    const std::string key = texture_game_id + "\n" + folder;
    if (!force) {
        std::lock_guard<std::mutex> lock(texture_install_status_mutex());
        const auto it = texture_install_status().find(key);
        if (it != texture_install_status().end()) return it->second;
    }
    // Decoding a pack is slow: the cache is not held meanwhile.
    char pack_folder[4096];
    char text[1024];
    const int usable = gpu_hd_textures_validate_install(folder.c_str(), texture_game_id.c_str(), pack_folder,
                                                        sizeof pack_folder, text, sizeof text);
    std::pair<bool, std::string> verdict{usable != 0, std::string(text)};
    std::lock_guard<std::mutex> lock(texture_install_status_mutex());
    texture_install_status().insert_or_assign(key, verdict);
    return verdict;
}

bool texture_install_check(const ModPackage& package, const std::string& feature, std::string& message, bool force) {
    RuntimeMods& rt = mod_runtime_state();
    if (rt.manager.feature_option_value(package.id, feature, "replacements") == "false") return true;
    for (const ModResource& resource : package.resources) {
        if (resource.feature != feature || resource.texture_game_id.empty()) continue;
        const std::string folder =
            platform_path_to_utf8(rt.manager.feature_resource_path(package.id, feature, resource.id));
        const auto [usable, verdict] = texture_pack_verdict(folder, resource.texture_game_id, force);
        if (!usable) {
            message = verdict;
            return false;
        }
    }
    return true;
}

}  // namespace VessikV4
