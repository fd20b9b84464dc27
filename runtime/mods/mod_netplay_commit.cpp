// mod_netplay_commit.cpp — the commits of a netplay session's mod plan and the end of netplay (see
// mod_netplay_plan.h).
#include <utility>

#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_runtime.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace fs = std::filesystem;

namespace {

bool fail(std::string* error, const std::string& text) {
    if (error) *error = text;
    return false;
}

// What a commit may change, put back when it fails.
struct Saved {
    ModPackageManager manager;
    std::string session_plan_fp;
    void restore(RuntimeMods& rt) {
        rt.manager = std::move(manager);
        mod_runtime_set_session_plan_fp(session_plan_fp);
    }
};

Saved save(const RuntimeMods& rt) { return {rt.manager, mod_runtime_session_plan_fp()}; }

void keep_offline_selection(RuntimeMods& rt, ModPackageManager selection) {
    if (!rt.offline_manager_before_netplay) rt.offline_manager_before_netplay = std::move(selection);
}

bool title_profile_registered() { return psx_mod_netplay_profile() != nullptr; }

// Title profiles agree on settings, content and loading plans of their own, which this build does
// not negotiate: such a session is refused rather than run with plans the peers never compared.
bool title_netplay_commit(std::string* error) {
    clear_session_plan(error);
    return fail(error, "title netplay mod plans are not supported by this build");
}

}  // namespace

bool mod_runtime_commit_netplay(const fs::path&, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(error);
    clear_session_plan(error);
    announce_vanilla_netplay();
    return true;
}

bool mod_runtime_commit_for_direct_netplay(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(error);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized) {
        mod_runtime_set_session_plan_fp("");
        return true;
    }
    Saved saved = save(rt);
    mod_runtime_set_session_plan_fp("");
    if (!mod_runtime_commit(disc, error, false)) {
        saved.restore(rt);
        return false;
    }
    const std::string portable = mod_runtime_plan_fingerprint_portable();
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
    if (title_profile_registered()) return title_netplay_commit(error);
    const PsxLobbyMatchCaps* caps = psx_lobby_match_caps();
    if (!caps || !caps->present) return mod_runtime_commit_for_direct_netplay(disc, error);
    if (caps->mod_count <= 0) {
        mod_runtime_set_session_plan_fp("");
        commit_netplay_own_features(disc, error, true);
        return true;
    }
    size_t fp_length = 0;
    while (fp_length < sizeof caps->mod_plan_fp && caps->mod_plan_fp[fp_length]) ++fp_length;
    if (fp_length == 0) return fail(error, "Netplay mod plan is missing its fingerprint.");
    RuntimeMods& rt = mod_runtime_state();
    Saved saved = save(rt);
    mod_runtime_set_session_plan_fp(std::string(caps->mod_plan_fp, fp_length));
    if (rt.initialized && !apply_host_mod_plan(rt.manager, *caps, error)) {
        saved.restore(rt);
        return false;
    }
    if (!mod_runtime_commit(disc, error, false)) {
        saved.restore(rt);
        return false;
    }
    keep_offline_selection(rt, std::move(saved.manager));
    return true;
}

bool mod_runtime_commit_netplay_view(const fs::path& disc, std::string* error) {
    if (title_profile_registered()) return title_netplay_commit(error);
    commit_netplay_own_features(disc, error, false);
    return true;
}

void mod_runtime_end_netplay() {
    if (psx_mod_netplay_is_active()) clear_session_plan(nullptr);
    RuntimeMods& rt = mod_runtime_state();
    if (!rt.offline_manager_before_netplay) return;
    clear_session_plan(nullptr);
    rt.manager = std::move(*rt.offline_manager_before_netplay);
    rt.offline_manager_before_netplay.reset();
    mod_runtime_set_session_plan_fp("");
    rt.last_resolution = rt.manager.resolve(rt.game_id, rt.disc_sha256, rt.measured_digest, true);
}

}  // namespace VessikV4
