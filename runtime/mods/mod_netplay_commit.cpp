// mod_netplay_commit.cpp — the commits of a netplay session's mod plan and the end of netplay (see
// mod_netplay_plan.h).
#include <cstdio>
#include <optional>
#include <utility>

#include "runtime/core/netplay_slots.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

// Returns false so that callers can report and leave in one statement. A null `error` drops the
// text.
bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// What a commit may change, put back when it fails.
struct Saved {
    // Covers the selection and the session fingerprint alone; an installed plan or a changed
    // `last_resolution` is not put back. restore() moves the manager out, so it can be used once,
    // and not after the manager was handed to keep_offline_selection.
    ModPackageManager manager;
    std::string session_plan_fp;
    void restore(RuntimeMods& rt) {
        rt.manager = std::move(manager);
        mod_runtime_set_session_plan_fp(session_plan_fp);
    }
};

Saved save(const RuntimeMods& rt) { return {rt.manager, mod_runtime_session_plan_fp()}; }

// The first selection kept wins until mod_runtime_end_netplay resets it. When a second match is
// committed without that reset, its `selection` may already be the room's, so it is dropped and
// the player's own one survives.
void keep_offline_selection(RuntimeMods& rt, ModPackageManager selection) {
    if (!rt.offline_manager_before_netplay) rt.offline_manager_before_netplay = std::move(selection);
}

// The lobby room's capabilities; none without the netplay library (a direct match).
const PsxLobbyMatchCaps* room_match_caps() {
    return g_psx_netplay_hooks.lobby_match_caps ? g_psx_netplay_hooks.lobby_match_caps() : nullptr;
}

bool title_profile_registered() { return psx_mod_netplay_profile() != nullptr; }

bool filled(const char* text) { return text && *text; }

// The plan of a title loading profile: at most the profile's loading feature, as the room offers it
// or as the player chose it. `work` is the selection that runs it; `loading_on` its feature's state.
bool prepare_loading(const VUDEdeNetplayProfile& profile, const PsxLobbyMatchCaps* offer, const fs::path& disc,
                     ModPackageManager& work, bool& loading_on, ModResolution& plan, std::string* error) {
    RuntimeMods& rt = mod_runtime_state();
    work = title_loading_selection(rt.manager);
    const bool present = offer && offer->valid;
    const int count = present ? offer->mod_count : 0;
    if (present) {
        const char* unsupported = "Unsupported mod in the title netplay loading plan";
        if (count < 0 || count > 1) return fail(error, unsupported);
        std::string why;
        if (count == 1) {
            if (lobby_text(offer->mods[0].id) != profile.loading_package ||
                lobby_text(offer->mods[0].feats) != profile.loading_feature)
                return fail(error, unsupported);
            if (!work.select_version(profile.loading_package, lobby_text(offer->mods[0].ver), &why))
                return fail(error, why);
        }
        // A valid offer decides the feature either way: one mod switches it on, none switches it
        // off. Without a valid offer this block is skipped and the state that
        // title_loading_selection gave stays.
        if (!work.set_feature_enabled(profile.loading_package, profile.loading_feature, count == 1, &why))
            return fail(error, why);
    }
    loading_on = work.feature_enabled(profile.loading_package, profile.loading_feature);
    rt.stock_disc_path = disc;
    // Cleared before measuring, so that a failed measurement cannot leave the digest of an earlier
    // disc behind.
    rt.measured_digest.clear();
    std::string digest;
    if (!measured_disc_digest(disc, digest, error)) return false;
    rt.measured_digest = digest;
    if (!prepare_resources(rt, disc, error, true, &work)) return false;
    plan = work.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, false);
    if (!plan.ok) return fail(error, plan.errors.empty() ? "Invalid title loading plan" : plan.errors.front());
    // With loading on, the plan must hold exactly the profile's plugin, and that plugin must be
    // registered; with loading off it must hold none. Any extra plugin refuses the plan.
    const bool plugins_match = loading_on ? plan.plugins.size() == 1 && plan.plugins[0].id == profile.loading_plugin &&
                                                mod_plugin_registered(plan.plugins[0].id)
                                          : plan.plugins.empty();
    if (!plugins_match) return fail(error, "Title loading provider is unavailable or differs from the profile");
    if (!netplay_resources_verified(plan, error)) return false;
    // Compared only when the host offered the one mod; with an empty offer or no room there is no
    // host fingerprint to meet.
    if (count == 1 && plan.fingerprint != lobby_text(offer->mod_plan_fp))
        return fail(error, "Title loading option differs from the host's verified plan");
    return true;
}

// The commit of a game with a title netplay profile: its settings, content or loading plan, checked
// against the room's offer, with the profile's simulation (and renderer) plugin.
bool title_netplay_commit(const fs::path& disc, std::string* error) {
    // Dereferenced without a test: callers must have seen title_profile_registered() return true.
    const VUDEdeNetplayProfile& profile = *psx_mod_netplay_profile();
    const PsxLobbyMatchCaps* offer = room_match_caps();
    const bool offered = offer && offer->valid && offer->mod_count > 0;
    clear_session_plan(error);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized || !filled(profile.simulation_plugin) || !mod_plugin_registered(profile.simulation_plugin))
        return fail(error, "Title netplay simulation plugin is not registered");

    // A loading plugin takes precedence over content, and plain settings are what remains. The
    // same two flags choose the branch again after the plan is installed, so they must not change
    // in between.
    const bool loading = filled(profile.loading_plugin);
    const bool with_content = !loading && profile.content_feature_count > 0;
    ModResolution plan;
    std::string options_identity, content_identity;
    ModPackageManager loading_selection{fs::path()};
    std::optional<ModPackageManager> content_selection;
    bool loading_on = false;
    if (loading) {
        if (!prepare_loading(profile, offer, disc, loading_selection, loading_on, plan, error)) return false;
        options_identity = plan.fingerprint;
    } else if (with_content) {
        if (!prepare_profile_content(profile, offer, disc, plan, options_identity, content_identity, content_selection,
                                     error))
            return false;
    } else if (!prepare_profile_settings(profile, offer, plan, options_identity, error)) {
        return false;
    }

    if (filled(profile.settings_package) && offered) {
        // The content identity is compared when there is one, otherwise the options identity. In
        // the loading case that is the fingerprint of the resolved plan.
        const std::string& ours = content_identity.empty() ? options_identity : content_identity;
        if (ours != lobby_text(offer->mod_plan_fp))
            return fail(error, with_content ? "Title netplay settings or verified content differs from the host offer"
                                            : "Title netplay settings fingerprint does not match the host offer");
    }
    const bool renderer_option_on =
        filled(profile.renderer_option) &&
        rt.manager.feature_option_value(plan, profile.settings_package, profile.settings_feature,
                                        profile.renderer_option) == profile.renderer_option_value;
    // Either a non-zero aspect or the profile's option value asks for the renderer, but a profile
    // that names no renderer plugin never needs one.
    const bool renderer_required = (psx_mod_netplay_aspect() != 0 || renderer_option_on) && filled(profile.renderer_plugin);
    if (renderer_required && !mod_plugin_registered(profile.renderer_plugin))
        return fail(error, "Title netplay renderer plugin is not registered");
    if (!filled(profile.settings_package) && !loading && offered)
        return fail(error, "Title netplay profile does not accept package mod plans");
    if (!psx_mod_netplay_set_options_identity(options_identity.c_str()))
        return fail(error, "Title netplay settings identity is invalid");
    if (loading) psx_mod_netplay_set_loading(loading_on ? 1 : 0);

    plan.ok = true;
    ModResolution::Plugin simulation;
    simulation.id = profile.simulation_plugin;
    // The profile's texts may be null, and a std::string must not be assigned a null pointer, so
    // an absent one becomes empty text.
    simulation.package = filled(profile.settings_package) ? profile.settings_package : "";
    simulation.feature = filled(profile.settings_feature) ? profile.settings_feature : "";
    plan.plugins.push_back(simulation);
    if (renderer_required) {
        ModResolution::Plugin renderer;
        renderer.id = profile.renderer_plugin;
        plan.plugins.push_back(renderer);
    }
    if (with_content) {
        plan.fingerprint = content_identity;
    } else if (!options_identity.empty()) {
        // This replaces the resolved fingerprint of a loading plan. That value lives on in
        // `options_identity`, which is what the session gets below.
        char identity[65] = {};
        if (!psx_mod_netplay_content_identity("", identity)) return fail(error, "Title netplay settings identity is invalid");
        plan.fingerprint = identity;
    } else {
        plan.fingerprint = profile.version;
    }

    rt.stock_disc_path = disc;
    // Nothing has been moved into `rt.manager` yet, so a failed install needs no selection put
    // back; the options identity and the loading flag set above are reset. The reason goes into a
    // fresh `last_resolution`, taken from `rt.error` when the caller passed no `error`.
    if (!install_plan(rt, std::move(plan), false, true, error)) {
        rt.last_resolution = ModResolution();
        rt.last_resolution.errors.push_back(error ? *error : rt.error);
        psx_mod_netplay_set_options_identity("");
        psx_mod_netplay_set_loading(0);
        return false;
    }
    if (loading) {
        // Passes a copy of the player's selection, and must come before the next line overwrites
        // it.
        keep_offline_selection(rt, rt.manager);
        rt.manager = std::move(loading_selection);
        mod_runtime_set_session_plan_fp(options_identity);
        std::fprintf(stdout, "vessik: title netplay loading = %s\n",
                     loading_on ? "resident assets" : "original disc loader");
    } else if (with_content) {
        // Empty when the content step supplied no selection of its own; the player's selection
        // then stays in place and none is kept aside.
        if (content_selection) {
            keep_offline_selection(rt, rt.manager);
            rt.manager = std::move(*content_selection);
        }
        mod_runtime_set_session_plan_fp(content_identity);
        std::fprintf(stdout, "vessik: verified title netplay content %s\n", content_identity.c_str());
    } else {
        mod_runtime_set_session_plan_fp("");
    }
    // Set last, once the plan and the session fingerprint are in place. mod_runtime_end_netplay
    // tests this state to decide whether to clear the plan.
    psx_mod_netplay_set_active(1);
    std::fprintf(stdout, "vessik: title netplay profile %s (%s)\n", profile.version, profile.simulation_plugin);
    return true;
}

}  // namespace

bool mod_runtime_commit_netplay(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(disc, error);
    clear_session_plan(error);
    announce_vanilla_netplay();
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(disc, error);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    // Taken before the fingerprint is cleared, so that a failed commit puts back both the old
    // fingerprint and the old selection.
    Saved saved = save(rt);
    mod_runtime_set_session_plan_fp("");
    if (!mod_runtime_commit(disc, error, false)) {
        saved.restore(rt);
        return false;
    }
    const std::string portable = mod_runtime_plan_fingerprint_portable();
    // The match goes ahead only with a portable fingerprint of exactly 64 characters; an empty one
    // or one of another length falls through to the refusal.
    if (portable.size() == 64) {
        mod_runtime_set_session_plan_fp(portable);
        keep_offline_selection(rt, std::move(saved.manager));
        return true;
    }
    // The plan stays installed: it is the player's own selection's, and the match is refused.
    saved.restore(rt);
    return fail(error, "LAN mods did not produce a verified content fingerprint.");
}

bool mod_runtime_commit_for_netplay(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(disc, error);
    const PsxLobbyMatchCaps* caps = room_match_caps();
    // Without a valid room offer there is no host plan to follow, so the match is committed like a
    // direct one, from the player's own selection.
    if (!caps || !caps->valid) return mod_runtime_commit_for_direct_netplay(disc, error);
    if (caps->mod_count <= 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    // The scan stops at the end of the array, so a fingerprint that fills the whole field without
    // a terminating zero is not read past. The string below is built from this length for the same
    // reason.
    size_t fp_length = 0;
    while (fp_length < sizeof caps->mod_plan_fp && caps->mod_plan_fp[fp_length]) ++fp_length;
    if (fp_length == 0) return fail(error, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods& rt = mod_runtime_state();
    Saved saved = save(rt);
    // Set before the host's plan is applied and committed, and undone by restore() when either
    // step fails.
    mod_runtime_set_session_plan_fp(std::string(caps->mod_plan_fp, fp_length));
    if (rt.initialized && !apply_host_mod_plan(rt.manager, *caps, error)) {
        saved.restore(rt);
        return false;
    }
    if (!mod_runtime_commit(disc, error, false)) {
        saved.restore(rt);
        return false;
    }
    // Hands over the selection saved before the host's plan changed `rt.manager`, which is what
    // the player gets back when netplay ends.
    keep_offline_selection(rt, std::move(saved.manager));
    return true;
}

bool mod_runtime_commit_netplay_view(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(disc, error);
    commit_netplay_own_features(disc, error, false);
    return true;
}

void mod_runtime_end_netplay() {
    // Covers a title session that never replaced the selection, such as one with settings alone:
    // the plan is cleared here and the function returns just below.
    if (psx_mod_netplay_is_active()) clear_session_plan(nullptr);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.offline_manager_before_netplay) return;
    clear_session_plan(nullptr);
    rt.manager = std::move(*rt.offline_manager_before_netplay);
    // Moving from the optional leaves it engaged, so without this reset the next session would
    // take the moved-from manager as an already kept selection and lose the player's.
    rt.offline_manager_before_netplay.reset();
    mod_runtime_set_session_plan_fp("");
    // Resolved after the selection is back, so that `last_resolution` describes the player's own
    // mods again. This call does not install a plan.
    rt.last_resolution = rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, true);
}

}  // namespace VessikV4
