// mod_netplay_view.cpp — clearing a netplay session to a plan without mods, and the own view (see
// mod_netplay_plan.h).
#include <cstdio>
#include <map>
#include <set>

#include "runtime/devices/disc_content.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_live_options.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

// Both flags are only stored and handed back by the setters and getters near the end of this file.
// Clearing the session plan does not touch them, so a value lasts until its setter is called
// again.
bool s_lobby_view = false;
bool s_content_negotiation = false;

// A plugin with none of the four netplay flags fails here, and that is enough to keep its whole
// feature out of the own view.
bool has_class(const ModResolution::Plugin& p) { return p.local_view || p.input || p.host_output || p.host_only; }

}  // namespace

// The plugin sessions and the netplay flags are reset even when the runtime is not initialized;
// the plan itself only when it is. No failure is reported: `error` may be null and is otherwise
// left empty.
void clear_session_plan(std::string* error) {
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& rt = mod_runtime_state();
    if (rt.initialized) {
        clear_function_entry_hooks();
        clear_disc_additions(rt);
        rt.plan = ModResolution();
        rt.plan_installed = true;
        build_disc_index(rt); // of the empty plan: no sector is patched any more
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        rt.last_resolution = ModResolution();
        // The indexes hold positions in the old plan's lists: rebuilt over the empty plan.
        build_disc_index(rt);
        rt.effective_disc_path.clear();
        rt.error.clear();
        rt.main_plan_applied = false;
        rt.disc_patches_enabled = rt.disc_overlay_disabled = false;
        // Both own-view queries at the end of this file depend on this flag, so they answer false
        // until a new own-view plan is installed.
        rt.netplay_own_features = false;
        rt.disc_patches_enabled = rt.disc_overlay_disabled = false;
        func_override_reset_package_armed();
        for (FunctionOverridePlugin& p : function_override_plugins()) p.armed = false;
        mod_entry_sync(rt);
    }
    if (error) error->clear();
}

void announce_vanilla_netplay() {
    if (mod_runtime_state().initialized) std::fprintf(stdout, "vessik: mods cleared for netplay (vanilla session)\n");
}

bool mod_runtime_clear_for_netplay(std::string* error) {
    clear_session_plan(error);
    announce_vanilla_netplay();
    return true;
}

// Gives sorted "package/feature" keys of features that contribute nothing but plugins with a
// netplay class. A feature with one `local_view` plugin and one unflagged plugin is left out, and
// so is one that also has a memory write or an overlay.
std::vector<std::string> mod_runtime_netplay_view_features(const ModResolution& resolution) {
    std::map<std::string, bool> marks;
    for (const ModResolution::Plugin& p : resolution.plugins) {
        // `emplace` keeps an entry that already exists, so a further plugin of the same feature
        // can only lower the mark, never raise it again.
        const auto [it, added] = marks.emplace(p.package + "/" + p.feature, has_class(p));
        if (!added) it->second = it->second && has_class(p);
    }
    for (const ModResolution::Write& w : resolution.writes) marks[w.package + "/" + w.feature] = false;
    for (const ModResolution::Overlay& o : resolution.overlays) marks[o.package + "/" + o.feature] = false;
    for (const ModResolution::DerivedDisc& d : resolution.derived_discs) marks[d.package + "/*"] = false;
    std::vector<std::string> out;
    for (const auto& [key, yes] : marks) {
        if (!yes) continue;
        const std::string package = key.substr(0, key.find('/'));
        if (!marks.count(package + "/*")) out.push_back(key);
    }
    return out;
}

// Starts from a cleared plan, so each early return leaves a vanilla session. The selection is
// resolved once to learn which features qualify, then again with only those switched on, and that
// second plan is installed.
void commit_netplay_own_features(const fs::path& disc, std::string* error, bool host_only_features) {
    std::string why;
    clear_session_plan(&why);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) return;
    // Hashing is skipped while the path is unchanged and a digest is known. A failed hash stores
    // an empty digest, which makes the next call measure again.
    if (disc != rt.stock_disc_path || rt.measured_digest.empty()) {
        std::string digest;
        if (!disc_content_sha256(disc, digest, nullptr)) digest.clear();
        rt.stock_disc_path = disc;
        rt.measured_digest = digest;
    }
    const ModResolution resolution = rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
    if (!resolution.ok) return announce_vanilla_netplay();
    std::vector<std::string> keep = mod_runtime_netplay_view_features(resolution);
    if (host_only_features) {
        std::vector<std::string> host_only;
        for (const std::string& key : keep) {
            const size_t slash = key.find('/');
            if (mod_runtime_feature_host_only(key.substr(0, slash).c_str(), key.substr(slash + 1).c_str()))
                host_only.push_back(key);
        }
        keep = std::move(host_only);
    }
    if (keep.empty()) return announce_vanilla_netplay();

    // Every other feature of every selected package switched off, in a copy of the selection.
    const std::set<std::string> kept(keep.begin(), keep.end());
    // Features are switched off in the copy while the loop walks the real selections, so the
    // walked map is not changed underfoot.
    ModPackageManager own = rt.manager;
    for (const auto& [id, selection] : rt.manager.selections) {
        (void)selection;
        const ModPackage* package = rt.manager.selected_package(id);
        if (!package) continue;
        bool any_kept = false;
        for (const ModFeature& feature : package->features) {
            if (kept.count(id + "/" + feature.id)) {
                any_kept = true;
                continue;
            }
            own.set_feature_enabled(id, feature.id, false);
        }
        // A package with only its implicit feature and nothing kept is switched off as a whole.
        if (!any_kept && package->features.size() == 1 && package->features[0].legacy) own.set_enabled(id, false);
    }
    // The narrowed copy stands in only for this resolve. The second swap restores the player's own
    // selection before installation, so the features left out of this session remain selected.
    std::swap(rt.manager, own);
    ModResolution plan = rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
    std::swap(rt.manager, own);
    if (install_plan(rt, std::move(plan), false, false, &why)) {
        // Set only after the install has succeeded, because `clear_session_plan` above turned it
        // off.
        rt.netplay_own_features = true;
        for (const std::string& key : keep)
            std::fprintf(stdout, "vessik: netplay keeps %s for this player's own view only\n", key.c_str());
        if (error) error->clear();
        return;
    }
    std::fprintf(stderr, "vessik: netplay own-view mods unavailable (%s)\n", why.c_str());
    // A failed install falls back to the empty plan. The reason goes to stderr only, since this
    // call empties `error`.
    clear_session_plan(error);
    announce_vanilla_netplay();
}

void mod_runtime_set_netplay_lobby_view(bool on) { s_lobby_view = on; }
bool mod_runtime_netplay_lobby_view() { return s_lobby_view; }
void mod_runtime_set_netplay_content_negotiation(bool on) { s_content_negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_content_negotiation; }

// Reads the player's selection rather than the installed plan, so a host-only feature still counts
// as enabled after the plan was cleared for netplay.
bool mod_runtime_local_feature_enabled(const char* package_id, const char* feature_id) {
    if (!mod_runtime_feature_host_only(package_id, feature_id)) return false;
    return mod_runtime_state().manager.feature_enabled(package_id, feature_id);
}

bool mod_runtime_netplay_input_active() {
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.netplay_own_features || !rt.plan.ok) return false;
    for (const ModResolution::Plugin& p : rt.plan.plugins)
        if (p.input) return true;
    return false;
}

bool mod_runtime_netplay_view_active() {
    const RuntimeMods& rt = mod_runtime_state();
    return rt.netplay_own_features && rt.plan.ok && !rt.plan.plugins.empty();
}

}  // namespace VessikV4
