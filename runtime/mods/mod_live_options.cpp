// mod_live_options.cpp — live options and option reads (see mod_live_options.h).
#include "runtime/mods/mod_live_options.h"

#include <cstring>
#include <map>
#include <optional>
#include <string>

#include "runtime/mods/mod_hooks_internal.h"
#include "runtime/netplay/netplay_hooks.h"

namespace VessikV4 {
namespace {

using Plugin = ModResolution::Plugin;

// Keeps two process-wide tables, live option values by package, feature and option, and change
// callbacks by plugin id. A change is stored first and then offered to the callbacks of the
// feature's plugins in the active plan; if none accepts it, the earlier state is put back. Reads
// look in the live table before asking the manager for the committed value. The tables are
// function-local statics, so they are constructed on first use and can be filled by registrations
// that run before main.
std::map<std::string, std::string>& live_option_values() {
    static std::map<std::string, std::string> values;
    return values;
}

std::map<std::string, PsxModOptionChangedFn>& option_changed_plugins() {
    static std::map<std::string, PsxModOptionChangedFn> callbacks;
    return callbacks;
}

// The separator keeps the parts apart: without it, package "ab" with feature "c" and package "a"
// with feature "bc" would share one key.
std::string live_option_key(const std::string& package, const std::string& feature, const std::string& option) {
    return package + '\x1F' + feature + '\x1F' + option;
}

bool plan_active() {
    const RuntimeMods& rt = mod_runtime_state();
    return rt.initialized && rt.plan.ok;
}

bool belongs(const Plugin& p, const char* package, const char* feature) {
    return p.package == package && p.feature == feature;
}

PsxModOptionChangedFn changed_callback(const std::string& plugin_id) {
    const auto& table = option_changed_plugins();
    const auto it = table.find(plugin_id);
    return it == table.end() ? nullptr : it->second;
}

int copy_value(const std::string& value, char* out, uint32_t size) {
    // An empty value counts as a failure, and the NUL must fit as well: "640" needs a size of at
    // least 4.
    if (value.empty() || value.size() + 1 > size) return 0;
    std::memcpy(out, value.c_str(), value.size() + 1);
    return 1;
}

} // namespace

void reset_live_option_overrides() { live_option_values().clear(); }

const std::string* live_option_override(const std::string& package, const std::string& feature,
                                        const std::string& option) {
    const auto& values = live_option_values();
    const auto it = values.find(live_option_key(package, feature, option));
    return it == values.end() ? nullptr : &it->second;
}

bool mod_runtime_feature_host_only(const char* package_id, const char* feature_id) {
    const RuntimeMods& rt = mod_runtime_state();
    if (!rt.initialized || package_id == nullptr || feature_id == nullptr) return false;
    const ModFeature* feature = rt.manager.selected_feature(package_id, feature_id);
    return feature != nullptr && feature->host_only;
}

} // namespace VessikV4

using namespace VessikV4;

extern "C" {

int psx_mod_register_option_changed_plugin(const char* plugin_id, PsxModOptionChangedFn fn) {
    if (plugin_id == nullptr || *plugin_id == 0 || fn == nullptr) return 0;
    // Registering the same plugin id again replaces its callback.
    option_changed_plugins()[plugin_id] = fn;
    return 1;
}

int psx_mod_option_live_capable(const char* package_id, const char* feature_id) {
    if (package_id == nullptr || feature_id == nullptr || !plan_active()) return 0;
    for (const Plugin& p : mod_runtime_state().plan.plugins)
        if (belongs(p, package_id, feature_id) && changed_callback(p.id) != nullptr) return 1;
    return 0;
}

int psx_mod_option_live_host_only(const char* package_id, const char* feature_id) {
    if (package_id == nullptr || feature_id == nullptr || !plan_active()) return 0;
    bool any = false;
    for (const Plugin& p : mod_runtime_state().plan.plugins) {
        if (!belongs(p, package_id, feature_id)) continue;
        // A single plugin of the feature that is not host-only settles the answer as 0; a feature
        // without plugins in the plan also gives 0.
        if (!p.host_only) return 0;
        any = true;
    }
    return any ? 1 : 0;
}

int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option, const char* value) {
    if (package_id == nullptr || feature_id == nullptr || option == nullptr || value == nullptr) return 0;
    // This comes before the capability test, so under netplay a feature that is not host-only gets
    // -1 even if it has no callback.
    if (psx_netplay_active() != 0 && !mod_runtime_feature_host_only(package_id, feature_id)) return -1;
    if (psx_mod_option_live_capable(package_id, feature_id) == 0) return 0;

    auto& values = live_option_values();
    const std::string key = live_option_key(package_id, feature_id, option);
    std::optional<std::string> before;
    // Remembers whether an override existed as well as its text, because undoing a first change
    // means erasing the entry, not storing an empty string.
    if (const auto it = values.find(key); it != values.end()) before = it->second;
    // Stored before the callbacks run, so a plugin that reads the option from inside its callback
    // already sees the new value.
    values[key] = value;

    bool accepted = false;
    const std::vector<Plugin>& plugins = mod_runtime_state().plan.plugins;
    for (size_t i = 0; i < plugins.size(); ++i) {
        const Plugin* plugin = &plugins[i];
        if (!belongs(*plugin, package_id, feature_id)) continue;
        const PsxModOptionChangedFn fn = changed_callback(plugin->id);
        if (fn == nullptr) continue;
        // One scope per call makes this plugin the current one, so reads of its own options and
        // resources resolve to its feature. There is no CPU state to offer here, hence the null.
        ModCallbackScope scope(plugin, nullptr);
        // The loop goes on after an acceptance, so every plugin of the feature with a callback
        // hears of the change.
        if (fn(option, value) != 0) accepted = true;
    }
    if (accepted) return 1;
    if (before) values[key] = *before;
    else values.erase(key);
    return 0;
}

int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option, char* out,
                         uint32_t size) {
    if (out != nullptr && size > 0) out[0] = 0;
    if (package_id == nullptr || feature_id == nullptr || option == nullptr || out == nullptr || size == 0 ||
        !plan_active())
        return 0;
    // A live value decides the result even when it is empty or does not fit: the read then returns
    // 0 and does not fall back to the committed value.
    if (const std::string* live = live_option_override(package_id, feature_id, option))
        return copy_value(*live, out, size);
    const RuntimeMods& rt = mod_runtime_state();
    return copy_value(rt.manager.feature_option_value(rt.plan, package_id, feature_id, option), out, size);
}

int psx_mod_current_option_value(const char* option, char* out, uint32_t size) {
    if (out != nullptr && size > 0) out[0] = 0;
    const Plugin* plugin = mod_runtime_state().current_plugin;
    if (plugin == nullptr) return 0;
    return psx_mod_option_value(plugin->package.c_str(), plugin->feature.c_str(), option, out, size);
}

} // extern "C"
