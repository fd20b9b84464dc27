// mod_netplay_commit_least.cpp — least form of the netplay mod commits, which are not written yet:
// the two flags are stored and read, clearing the session plan empties the installed plan (the
// plugin sessions, hooks, overrides and live values with it), and a match can only be played
// without mods: both commits that would install a match's plan refuse.
#include <cstdio>

#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_netplay_commit.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

namespace {
bool s_lobby_view = false;
bool s_negotiation = false;
constexpr const char* kUnsupported = "netplay mod plans are not supported by this build";
}  // namespace

void mod_runtime_set_netplay_lobby_view(bool on) { s_lobby_view = on; }
bool mod_runtime_netplay_lobby_view() { return s_lobby_view; }
void mod_runtime_set_netplay_content_negotiation(bool on) { s_negotiation = on; }
bool mod_runtime_netplay_content_negotiation() { return s_negotiation; }

void clear_session_plan(std::string* error) {
    mod_reset_plugin_sessions();
    psx_mod_netplay_set_active(0);
    psx_mod_netplay_set_loading(0);
    psx_mod_netplay_set_options_identity("");
    RuntimeMods& rt = mod_runtime_state();
    if (rt.initialized) {
        clear_function_entry_hooks();
        rt.plan = ModResolution{};
        rt.plan_installed = true;
        reset_live_option_overrides();
        psx_mod_clear_function_replacements();
        rt.last_resolution = ModResolution{};
        rt.effective_disc_path.clear();
        rt.error.clear();
        rt.main_plan_applied = false;
        rt.netplay_own_features = false;
        func_override_reset_package_armed();
        for (FunctionOverridePlugin& plugin : function_override_plugins()) plugin.armed = false;
        mod_entry_sync(rt);
    }
    if (error != nullptr) error->clear();
}

void announce_vanilla_netplay() {
    if (mod_runtime_state().initialized) std::printf("vessik: mods cleared for netplay (vanilla session)\n");
}

bool mod_runtime_commit_netplay(const std::filesystem::path&, std::string* error) {
    if (error != nullptr) *error = kUnsupported;
    return false;
}

bool mod_runtime_commit_for_netplay(const std::filesystem::path&, std::string* error) {
    if (error != nullptr) *error = kUnsupported;
    return false;
}

}  // namespace VessikV4
