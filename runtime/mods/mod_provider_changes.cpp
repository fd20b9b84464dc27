// mod_provider_changes.cpp — the launcher's and the in-game menu's changes to the player's mod
// selection, and the launcher's two plan commits. Every change goes the same way: the store makes
// it or refuses it, state.toml is written, and the resolution the launcher lists from is computed
// again, so what the launcher shows always matches what a launch would commit.
#include <cstdio>
#include <functional>

#include "runtime/devices/disc_content.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_provider.h"
#include "runtime/mods/mod_provider_internal.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"
#include "runtime/platform/path.h"
#include "runtime/state/launch_timing.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

// After the store made (or refused) a change: save, resolve again, keep or clear the error.
bool finish_change(RuntimeMods& rt, bool made, std::string& error) {
    if (made && rt.manager.save_state(&error)) {
        // Without a stock disc nothing could be resolved; an empty resolution lists no diagnostics.
        rt.last_resolution = rt.stock_disc_path.empty()
                                 ? ModResolution{}
                                 : rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, true);
        rt.error.clear();
        return true;
    }
    rt.error = error;
    return false;
}

// Runs one change under the provider's lock; refused (nothing touched) while another thread commits
// or when a text argument is missing.
template <class Change>
bool change(std::initializer_list<const char*> texts, Change&& make) {
    for (const char* text : texts)
        if (text == nullptr) return false;
    ModProviderAccess access;
    if (!access) return false;
    RuntimeMods& rt = mod_runtime_state();
    std::string error;
    return make(rt, error);
}

bool feature_enable(RuntimeMods& rt, std::string& error, const std::string& package_id,
                    const std::string& feature_id, bool on) {
    const ModPackage* package = rt.manager.selected_package(package_id);
    // Turning on a texture-pack feature whose pack cannot be used would only fail at launch.
    if (on && package != nullptr && !texture_install_check(*package, feature_id, error, false)) {
        rt.error = error;
        return false;
    }
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    const bool made = feature != nullptr && feature->legacy
                          ? rt.manager.set_enabled(package_id, on, &error)
                          : rt.manager.set_feature_enabled(package_id, feature_id, on, &error);
    return finish_change(rt, made, error);
}

bool feature_set_option(RuntimeMods& rt, std::string& error, const std::string& package_id,
                        const std::string& feature_id, const std::string& option_id, const std::string& value) {
    const ModPackage* package = rt.manager.selected_package(package_id);
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    if (feature != nullptr && feature->legacy)
        return finish_change(rt, rt.manager.set_option(package_id, option_id, value, &error), error);
    if (package != nullptr && option_id == "replacements" && value == "true") {
        for (const ModResource& r : package->resources) {
            if (r.feature != feature_id || r.texture_game_id.empty()) continue;
            const std::string path = platform_path_to_utf8(rt.manager.feature_resource_path(package_id, feature_id, r.id));
            std::string folder;
            if (!mod_provider_check_texture_pack(path, r, folder, error)) {
                rt.error = error;
                return false;
            }
        }
    }
    return finish_change(rt, rt.manager.set_feature_option(package_id, feature_id, option_id, value, &error), error);
}

// Forgets the player's own choice of an input; the input must exist.
bool clear_resource_path(ModPackageManager& m, const std::string& package_id, const std::string& feature_id,
                         const std::string& resource_id, std::string& error) {
    const ModPackage* package = m.selected_package(package_id);
    const ModFeature* feature = package != nullptr ? find_feature(*package, feature_id) : nullptr;
    const ModResource* resource =
        feature != nullptr && !feature->legacy ? find_resource(*package, feature_id, resource_id) : nullptr;
    if (resource == nullptr) {
        error = "unknown feature resource";
        return false;
    }
    // A shared source's path is kept once for every input that names it, as the store sets it.
    if (!resource->shared_source.empty()) {
        m.sources.erase(resource->shared_source);
        return true;
    }
    const auto selection = m.selections.find(package_id);
    if (selection == m.selections.end()) return true;
    const auto chosen = selection->second.features.find(feature_id);
    if (chosen != selection->second.features.end()) chosen->second.resources.erase(resource_id);
    return true;
}

bool resource_set_path(RuntimeMods& rt, std::string& error, const std::string& package_id,
                       const std::string& feature_id, const std::string& resource_id, const std::string& path) {
    // The choice is kept as UTF-8; a text that is not could not name the same file again.
    if (!platform_utf8_valid(path)) {
        rt.error = "path is not valid UTF-8";
        return false;
    }
    fs::path chosen = platform_path_from_utf8(path);
    const ModPackage* package = rt.manager.selected_package(package_id);
    if (!path.empty() && package != nullptr) {
        for (const ModResource& r : package->resources) {
            if (r.feature != feature_id || r.id != resource_id || r.texture_game_id.empty()) continue;
            {
                std::lock_guard<std::mutex> lock(texture_install_status_mutex());
                texture_install_status().clear();
            }
            if (rt.manager.feature_option_value(package_id, feature_id, "replacements") == "false") continue;
            std::string folder;
            if (!mod_provider_check_texture_pack(path, r, folder, error)) {
                rt.error = error;
                return false;
            }
            chosen = platform_path_from_utf8(folder);
        }
    }
    const bool made = path.empty() ? clear_resource_path(rt.manager, package_id, feature_id, resource_id, error)
                                   : rt.manager.set_feature_resource_path(package_id, feature_id, resource_id, chosen,
                                                                          &error);
    return finish_change(rt, made, error);
}

// The thread's progress callback for the length of a commit.
struct ProgressScope {
    explicit ProgressScope(const std::function<bool(float, const std::string&)>* progress)
        : saved(active_prepare_progress()) {
        active_prepare_progress() = progress;
    }
    ~ProgressScope() { active_prepare_progress() = saved; }
    const std::function<bool(float, const std::string&)>* saved;
};

}  // namespace

bool mod_provider_install(const char* archive_path) {
    return change({archive_path}, [&](RuntimeMods& rt, std::string& error) {
        std::string id, version;
        const bool made = rt.manager.install_archive(fs::path(archive_path), &id, &version, &error) &&
                          rt.manager.scan(&error) && rt.manager.select_version(id, version, &error);
        return finish_change(rt, made, error);
    });
}

bool mod_provider_remove(const char* package_id, const char* version) {
    return change({package_id, version}, [&](RuntimeMods& rt, std::string& error) {
        return finish_change(rt, rt.manager.remove_version(package_id, version, &error), error);
    });
}

bool mod_provider_enable(const char* package_id, bool on) {
    return change({package_id}, [&](RuntimeMods& rt, std::string& error) {
        return finish_change(rt, rt.manager.set_enabled(package_id, on, &error), error);
    });
}

bool mod_provider_select(const char* package_id, const char* version) {
    return change({package_id, version}, [&](RuntimeMods& rt, std::string& error) {
        return finish_change(rt, rt.manager.select_version(package_id, version, &error), error);
    });
}

bool mod_provider_set_option(const char* package_id, const char* option_id, const char* value) {
    return change({package_id, option_id, value}, [&](RuntimeMods& rt, std::string& error) {
        return finish_change(rt, rt.manager.set_option(package_id, option_id, value, &error), error);
    });
}

bool mod_provider_feature_enable(const char* package_id, const char* feature_id, bool on) {
    return change({package_id, feature_id}, [&](RuntimeMods& rt, std::string& error) {
        return feature_enable(rt, error, package_id, feature_id, on);
    });
}

bool mod_provider_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                                     const char* value) {
    return change({package_id, feature_id, option_id, value}, [&](RuntimeMods& rt, std::string& error) {
        return feature_set_option(rt, error, package_id, feature_id, option_id, value);
    });
}

bool mod_provider_resource_set_path(const char* package_id, const char* feature_id, const char* resource_id,
                                    const char* path) {
    return change({package_id, feature_id, resource_id, path}, [&](RuntimeMods& rt, std::string& error) {
        return resource_set_path(rt, error, package_id, feature_id, resource_id, path);
    });
}

bool mod_provider_set_quick(const char* package_id, const char* feature_id, bool visible) {
    return change({package_id, feature_id}, [&](RuntimeMods& rt, std::string& error) {
        if (rt.manager.set_quick_visible(package_id, feature_id, visible, &error)) return true;
        rt.error = error;
        return false;
    });
}

bool mod_provider_commit(const char* disc_path) {
    // Held for the whole commit: the launcher's thread keeps drawing meanwhile and its queries and
    // changes are refused instead of reading a record that is being replaced.
    std::lock_guard<std::recursive_mutex> lock(mod_provider_mutex());
    HostLaunchTimingScope scope(HostLaunchStage_ProviderCommit, nullptr, nullptr);
    // The launcher's commit reports no progress and cannot be cancelled through it.
    const std::function<bool(float, const std::string&)> none;
    ProgressScope progress(&none);
    RuntimeMods& rt = mod_runtime_state();
    std::string error;
    const bool ok = mod_runtime_commit(fs::path(disc_path != nullptr ? disc_path : ""), &error, true);
    rt.error = ok ? std::string() : error;
    scope.ok = ok ? 1u : 0u;
    return ok;
}

bool mod_provider_commit_netplay(const char* disc_path) {
    std::lock_guard<std::recursive_mutex> lock(mod_provider_mutex());
    HostLaunchTimingScope scope(HostLaunchStage_ProviderNetplayCommit, nullptr, nullptr);
    RuntimeMods& rt = mod_runtime_state();
    const fs::path disc(disc_path != nullptr ? disc_path : "");
    std::string error;
    bool ok = required_original_disc_matches(disc, &error);
    if (ok) {
        if (psx_mod_netplay_profile() != nullptr) {
            ok = mod_runtime_commit_netplay(disc, &error);
        } else if (!mod_runtime_netplay_content_negotiation()) {
            std::string ignored;
            clear_session_plan(&ignored);
            announce_vanilla_netplay();
        } else {
            ok = mod_runtime_commit_for_netplay(disc, &error);
        }
    }
    rt.error = ok ? std::string() : error;
    scope.ok = ok ? 1u : 0u;
    return ok;
}

}  // namespace VessikV4

extern "C" {

int psx_mod_feature_set_option(const char* package_id, const char* feature_id, const char* option_id,
                               const char* value) {
    return VessikV4::mod_provider_feature_set_option(package_id, feature_id, option_id, value) ? 1 : 0;
}

int psx_mod_feature_enable(const char* package_id, const char* feature_id, int on) {
    return VessikV4::mod_provider_feature_enable(package_id, feature_id, on != 0) ? 1 : 0;
}

int psx_mod_save_selection(void) {
    VessikV4::ModProviderAccess access;
    VessikV4::RuntimeMods& rt = VessikV4::mod_runtime_state();
    if (access && !rt.initialized) return 0;
    // While another thread commits the selection cannot be read, so that is the reason given.
    std::string error = access ? std::string() : std::string(VessikV4::kModProviderBusy);
    if (access && rt.manager.save_state(&error)) return 1;
    std::fprintf(stderr, "vessik: mods: could not save state.toml: %s\n", error.c_str());
    return 0;
}

}  // extern "C"
