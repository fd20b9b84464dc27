// mod_activation.cpp — plugin activation (see mod_activation.h).
#include "runtime/mods/mod_activation.h"

#include <string>

#include "runtime/core/host_overlay.h"
#include "runtime/core/mod_immediate.h"
#include "runtime/core/psx_ram_geometry.h"
#include "runtime/gpu/textures/hd_textures.h"
#include "runtime/gpu/widescreen/ws_config.h"
#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/mods/mod_runtime_hooks.h"
#include "runtime/state/launch_timing.h"

namespace VessikV4 {
namespace {

// Lives until the next activation clears it. `mod_runtime_activation_error` hands out a pointer
// into this string, so callers must not keep that pointer across activations.
std::string s_override_activation_error;

// What the previous session's plugins set on the host.
void take_back_previous_session() {
    psx_host_set_hud_draw_cb(nullptr, nullptr);
    mod_reset_plugin_sessions();
    s_override_activation_error.clear();
    disarm_package_overrides();
    gpu_ws_set_native_scene_predicate(nullptr);
    gpu_ws_set_shutter_open(0x10000);
    gpu_ws_set_fixed_frame(0);
    psx_ram_reset_size_request();
    psx_mod_clear_function_replacements();
    gpu_hd_textures_shutdown();
}

// Arms the overrides of the active plugins; false (plan deactivated, error recorded) on the first
// refusal.
bool arm_overrides(RuntimeMods& rt) {
    // Registrations cover every known plugin, active or not. One whose plugin is not in the plan
    // is passed over without an error.
    for (FunctionOverridePlugin& r : function_override_plugins()) {
        // Becomes the context stored in the override table, so `rt.plan.plugins` must not be
        // rebuilt or resized while the override is armed.
        const ModResolution::Plugin* owner = nullptr;
        for (const ModResolution::Plugin& p : rt.plan.plugins)
            if (p.id == r.plugin_id) {
                owner = &p;
                break;
            }
        if (owner == nullptr) continue;
        int result = FUNC_OVERRIDE_INVALID; // the own-view plan changes no guest code
        // With `netplay_own_features` set nothing is added and the result stays invalid, so one
        // active plugin with an override is enough to refuse the activation.
        if (!rt.netplay_own_features)
            result = func_override_add_package_scoped(r.name.c_str(), r.address, r.fn,
                                                      r.guard_count != 0 ? r.guard_words : nullptr,
                                                      int32_t(r.guard_count), r.cycles, invoke_package_override,
                                                      const_cast<ModResolution::Plugin*>(owner));
        if (result == FUNC_OVERRIDE_OK) {
            r.armed = true;
            continue;
        }
        // An address that already has an entry gives "registration error 3", for example, even if
        // that entry belongs to no package.
        s_override_activation_error =
            "Cannot arm function override " + r.name + " (registration error " + std::to_string(result) + ")";
        rt.error = s_override_activation_error;
        // Marks the plan as not runnable, then withdraws the overrides armed earlier in this loop,
        // so a session never runs with only part of them.
        rt.plan.ok = false;
        disarm_package_overrides();
        clear_function_entry_hooks();
        return false;
    }
    return true;
}

} // namespace
} // namespace VessikV4

using namespace VessikV4;

extern "C" {

void mod_runtime_activate_plugins(void) {
    // `ok` is set only at the very end, so an early return or an exception leaves the stage
    // unmarked.
    HostLaunchTimingScope activation(HostLaunchStage_PluginActivation, nullptr, nullptr);
    take_back_previous_session();
    RuntimeMods& rt = mod_runtime_state();
    // Plugins build the effective disc's additions anew in every activation.
    clear_disc_additions(rt);
    if (!rt.initialized || !rt.plan.ok) {
        // No plan runs this session: the previous session's hooks must not stay live either.
        clear_function_entry_hooks();
        return;
    }
    if (!arm_overrides(rt)) return;
    // Adding entries does not set the dispatcher's hook. It is set once all overrides are in,
    // before any callback runs.
    func_override_install();

    {
        // Ends the activation phase also when a callback throws.
        struct ActivationPhase {
            RuntimeMods& rt;
            explicit ActivationPhase(RuntimeMods& r) : rt(r) {
                rt.activating = true;
                psx_mod_immediate_begin_activation();
            }
            // Undoes the constructor's two steps in reverse order.
            ~ActivationPhase() {
                psx_mod_immediate_end_activation();
                rt.activating = false;
            }
        } phase(rt);
        const std::vector<ModResolution::Plugin>& plugins = rt.plan.plugins;
        for (size_t i = 0; i < plugins.size(); ++i) {
            const ModResolution::Plugin* plugin = &plugins[i];
            HostLaunchTimingScope callback(HostLaunchStage_PluginCallback, plugin->package.c_str(),
                                           plugin->feature.c_str());
            {
                // The inner block ends the callback context before the callback is marked as
                // successful; a throwing callback skips the mark.
                ModCallbackScope scope(plugin, nullptr);
                mod_invoke_activation_plugin(plugin->id);
            }
            callback.ok = 1;
        }
    }

    // Entry hooks from before this activation go first, so the new set replaces them instead of
    // adding to them.
    clear_function_entry_hooks();
    // Tested again because callbacks have run since the first test and `rt` is shared state. If
    // the plan no longer holds, the hooks stay cleared.
    if (rt.initialized && rt.plan.ok) build_active_hooks(rt.plan.plugins);
    activation.ok = 1;
}

const char* mod_runtime_activation_error(void) {
    return s_override_activation_error.empty() ? nullptr : s_override_activation_error.c_str();
}

} // extern "C"
