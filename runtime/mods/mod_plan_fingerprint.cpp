// mod_plan_fingerprint.cpp — the plan fingerprints netplay peers compare (the portable one this
// machine's selection resolves to, and the one agreed for the session) and the save-state scope.
#include <cstdint>
#include <string>

#include "runtime/core/mod_immediate.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_package.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

// Computes the fingerprint that netplay machines compare and the scope text that ties save states
// to a mod plan. The portable fingerprint comes from measuring the disc, resolving a copy of the
// manager's selection against that digest and checking the resources of the result. The string
// below holds the session's agreed fingerprint until it is set again, and the verify call
// recomputes the local one to compare. The save-state scope reads the plan already in the runtime
// record instead of resolving anew.
std::string s_session_plan_fp;

bool set_error(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

}  // namespace

void mod_runtime_set_session_plan_fp(const std::string& fingerprint) { s_session_plan_fp = fingerprint; }
const std::string& mod_runtime_session_plan_fp() { return s_session_plan_fp; }

// An empty string is the failure result. `error` is handed to the disc measurement and the
// resource preparation, so an uninitialized runtime, a failed resolution or unverified resources
// return empty without a text.
std::string mod_runtime_plan_fingerprint_portable(const fs::path& disc, std::string* error) {
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) return {};
    const VUDEdeNetplayProfile* profile = psx_mod_netplay_profile();
    ModPackageManager selection = rt.manager;
    if (profile && profile->loading_plugin && *profile->loading_plugin) {
        // A loading profile shares only its loading feature, prepared from this very disc.
        rt.stock_disc_path = disc;
        // Cleared before measuring, so a failed measurement leaves no digest of an earlier disc
        // beside the new path.
        rt.measured_digest.clear();
        std::string digest;
        if (!measured_disc_digest(disc, digest, error)) return {};
        rt.measured_digest = digest;
        selection = title_loading_selection(rt.manager);
        if (!prepare_resources(rt, disc, error, true, &selection)) return {};
    } else if (!disc.empty() && (disc != rt.stock_disc_path || rt.measured_digest.empty())) {
        // Reached for a new path or a missing digest. Path and digest are replaced together after
        // success, so a failure here keeps the previous pair.
        std::string digest;
        if (!measured_disc_digest(disc, digest, error)) return {};
        rt.stock_disc_path = disc;
        rt.measured_digest = digest;
    }
    const ModResolution resolution = selection.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
    if (!resolution.ok || !netplay_resources_verified(resolution, nullptr)) return {};
    return resolution.fingerprint;
}

std::string mod_runtime_plan_fingerprint_portable() {
    return mod_runtime_plan_fingerprint_portable(mod_runtime_state().stock_disc_path, nullptr);
}

bool mod_runtime_verify_session_plan_fp(std::string* error) {
    // Without an agreed fingerprint there is nothing to compare. Past this line an empty local
    // fingerprint counts as a mismatch.
    if (s_session_plan_fp.empty()) return true;
    const std::string here = mod_runtime_plan_fingerprint_portable();
    if (!here.empty() && here == s_session_plan_fp) return true;
    std::string text = "this machine resolves the session's mods differently from the host";
    if (!here.empty())
        text += " (host " + s_session_plan_fp.substr(0, 16) + ", here " + here.substr(0, 16) + ")";
    return set_error(error, text);
}

bool mod_runtime_savestate_scope(std::string* scope, std::string* error) {
    if (scope) scope->clear();
    if (error) error->clear();
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) {
        // Without a manager root the call succeeds and leaves the scope empty.
        if (rt.manager.root.empty()) return true;
        // The reason names the file to move aside (state.toml, or the tree that cannot be listed).
        return set_error(error, "Save-state mod catalog is unavailable" +
                                    (rt.catalog_error.empty() ? std::string() : ": " + rt.catalog_error));
    }
    if (!rt.plan_installed) return set_error(error, "Save-state content plan has not been committed");
    std::string result;
    bool isolated = false;
    for (const auto& package : rt.plan.packages)
        isolated = isolated || (package && package->save_compatibility == "isolated");
    if (isolated) {
        if (!rt.plan.ok || !valid_lowercase_sha256(rt.plan.fingerprint) ||
            !netplay_resources_verified(rt.plan, nullptr))
            return set_error(error, "Isolated save states require a verified content plan");
        result = rt.plan.fingerprint;
    }
    if (g_psx_mod_immediate_live) {
        // Compiled code was built with the immediates' selections fixed: a state carries them.
        std::string text = "vessik/fixed-immediates/v1\n" + result + "\n";
        // The hash covers the plan fingerprint (an empty line when no package is isolated) and 64
        // numbers in site order, so a changed selection changes the scope.
        for (uint32_t site = 0; site < 64; ++site) text += std::to_string(psx_mod_immediate_select(site)) + ",";
        result = sha256_text(text);
    }
    if (scope) *scope = result;
    return true;
}

}  // namespace VessikV4
