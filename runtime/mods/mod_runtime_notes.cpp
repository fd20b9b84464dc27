// mod_runtime_notes.cpp — small facts about the session's mods that other parts of the program tell
// the runtime or ask it for: hidden features in the launcher, features seen forcing vsync off, and
// the cached-preparation query of a launch.
#include <cstdio>

#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {
namespace {
bool s_hide_hidden_features = false;
}

bool mod_runtime_try_prepare_cached(const std::filesystem::path&) { return false; }

void mod_runtime_set_hide_hidden_features(bool hide) { s_hide_hidden_features = hide; }
bool mod_runtime_hide_hidden_features() { return s_hide_hidden_features; }

std::map<std::string, bool>& vsync_forced_features() {
    static std::map<std::string, bool> features;
    return features;
}

}  // namespace VessikV4

extern "C" void mod_runtime_note_vsync_forced_off(void) {
    VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
    const VessikV4::ModResolution::Plugin* plugin = rt.current_plugin;
    if (!plugin || plugin->package.empty() || plugin->feature.empty()) return;
    const std::string key = plugin->package + "/" + plugin->feature;
    // Told once per feature and process: the launcher reads the set from now on.
    if (!VessikV4::vsync_forced_features().emplace(key, true).second) return;
    const VessikV4::ModFeature* feature = rt.manager.selected_feature(plugin->package, plugin->feature);
    if (feature && feature->vsync) return;
    std::printf("vessik: mod %s forces vsync off but its manifest does not declare [[feature]] vsync = \"off\"; the "
                "launcher can show that only from now on, not before the first session\n",
                key.c_str());
}
