// mod_hooks_internal.h — what plugin activation, live options and the guest interface share with
// hook dispatch inside the mod runtime: the callback context scope, the active lists' maintenance
// and the function-override plugin records. Nothing outside runtime/mods/ includes it.
#pragma once

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

#include "runtime/mods/func_override.h"
#include "runtime/mods/mod_resolution.h"
#include "runtime/mods/mod_runtime_record.h"

namespace VessikV4 {

// Sets the callback context for one plugin callback and puts the previous one back when it ends,
// also when the callback throws.
class ModCallbackScope {
public:
    ModCallbackScope(const ModResolution::Plugin* plugin, CPUState* cpu);
    ~ModCallbackScope();
    ModCallbackScope(const ModCallbackScope&) = delete;
    ModCallbackScope& operator=(const ModCallbackScope&) = delete;

private:
    int entry_depth_, replacement_depth_;
    const ModResolution::Plugin* plugin_;
    CPUState* cpu_;
    bool finish_;
};

// Stops the run: a plugin callback threw where nothing may unwind (dispatch, interpreter, compiled
// code). Names the plugin (null: the game's netplay hooks and function replacements) and the
// exception's text.
[[noreturn]] void mod_callback_failed(const ModResolution::Plugin* plugin, const char* what);

// Runs `call` on the dispatch paths: an exception stops the run after the context is restored.
template <typename F>
void mod_guarded_call(const ModResolution::Plugin* plugin, F&& call) {
    try {
        call();
    } catch (const std::exception& e) {
        mod_callback_failed(plugin, e.what());
    } catch (...) {
        mod_callback_failed(plugin, "unknown exception");
    }
}

// Empties every active list but the game's netplay hooks, removes the SPU's PCM overlay and sets
// the counts anew.
void clear_function_entry_hooks();
void update_function_entry_count();
// Builds the active lists from the active plugins (in plan order) and installs the PCM mix when a
// plugin mixes audio.
void build_active_hooks(const std::vector<ModResolution::Plugin>& plugins);

// The function overrides plugins registered, in registration order; never removed.
struct FunctionOverridePlugin {
    std::string name;      // "plugin-id:own-name"
    std::string plugin_id; // the part before the first ':'
    uint32_t address = 0;  // as registered
    FuncOverrideFn fn = nullptr;
    uint32_t guard_words[FUNC_OVERRIDE_MAX_GUARDS] = {};
    uint32_t guard_count = 0;
    int32_t cycles = 0;
    bool armed = false; // the entry is in the override table
};
std::vector<FunctionOverridePlugin>& function_override_plugins();
// Takes every armed plugin override out of the override table (their invoker context points into
// the plan they were armed for) and clears the records' `armed` flags.
void disarm_package_overrides();
// The invoker of armed plugin overrides: `context` is the plugin's entry of the plan.
int invoke_package_override(CPUState* cpu, FuncOverrideFn fn, void* context);

// Forgets every live option override (initialisation, plan installation, netplay plan clearing).
void reset_live_option_overrides();
// The live override of an option, or null.
const std::string* live_option_override(const std::string& package, const std::string& feature,
                                        const std::string& option);

}  // namespace VessikV4
