// hvmod_flat.cpp — the package runtime's plugin registry, activation, the queries activation
// functions make about their own package, and the feature and diagnostic enumerations.
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "libs/mod/hvmod_archive.h"
#include "libs/mod/hvmod_entry.h"
#include "libs/mod/hvmod_package.h"
#include "libs/mod/hvmod_packages.h"

namespace fs = std::filesystem;

namespace HolvanMod {
namespace {

// Copies `text` with its zero byte only when all of it fits.
int copy_out(const std::string& text, char* buffer, uint32_t capacity) {
    // Widened to 64 bits before adding the zero byte. "abc" needs 4, so a capacity of 3 answers 0
    // and leaves the buffer untouched.
    if (static_cast<uint64_t>(text.size()) + 1 > capacity) return 0;
    std::memcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

// The current plugin of an activation function, or null for a query made elsewhere or with bad
// arguments.
const ResolvedPlugin* querying_plugin(const char* text, const char* buffer, uint32_t capacity) {
    // Set only while mod_runtime_activate_plugins runs an activation function, so a plugin has to
    // copy what it needs during that call.
    const ResolvedPlugin* plugin = state().current_plugin;
    return plugin && text && buffer && capacity != 0 ? plugin : nullptr;
}

// Frame callbacks go first, so none registered by an earlier activation survives. The index loop
// reads the size anew each round, so a reset callback may register another, which then runs too.
void run_reset_callbacks(Runtime& rt) {
    rt.frame_callbacks.clear();
    for (size_t i = 0; i < rt.reset_callbacks.size(); ++i)
        if (rt.reset_callbacks[i]) rt.reset_callbacks[i]();
}

// The index-th feature over the selected packages in id order, features in manifest order.
bool feature_at(Runtime& rt, uint64_t index, const Package*& pkg, const Feature*& feature) {
    // With packages of 2 and 3 features, index 3 passes the first, becomes 1 and gives the second
    // feature of the second package.
    for (const auto& entry : rt.packages) {
        const Package* p = selected_package(rt, entry.first);
        if (!p) continue;
        if (index < p->features.size()) {
            pkg = p;
            feature = &p->features[index];
            return true;
        }
        // Cannot wrap, as index is at least the size at this point.
        index -= p->features.size();
    }
    return false;
}

// Registering the same function again answers true without a second entry, so activation may
// repeat and the function still runs once per round.
bool register_callback(std::vector<PluginFunction>& list, PluginFunction fn) {
    if (!fn) return false;
    for (PluginFunction f : list)
        if (f == fn) return true;
    list.push_back(fn);
    return true;
}

}  // namespace

// Does nothing before a successful commit. It runs the committed plan, not the live selections,
// and resets first, so calling it again starts over.
void mod_runtime_activate_plugins() {
    Runtime& rt = state();
    if (!rt.initialized || !rt.committed) return;
    run_reset_callbacks(rt);
    // An activation function that throws must not leave its plugin current: later queries would
    // answer as if inside it, and the next commit replaces the plan the pointer points into.
    struct ClearCurrent {
        Runtime& rt;
        // Runs on a normal end and on an exception alike.
        ~ClearCurrent() { rt.current_plugin = nullptr; }
    } clear{rt};
    for (const ResolvedPlugin& plugin : rt.committed_plugins) {
        rt.current_plugin = &plugin;
        if (plugin.activate) plugin.activate();
    }
}

}  // namespace HolvanMod

using HolvanMod::Runtime;

extern "C" {

// Repeating a registration with the same function succeeds; another function under a known id is
// refused and the first one stays.
int internal_mod_register_activation_plugin(const char* plugin_id, hvmod_plugin_fn activate) {
    Runtime& rt = HolvanMod::state();
    if (!plugin_id || !activate || !HolvanMod::valid_id(plugin_id)) return 0;
    const auto found = rt.registered_plugins.find(plugin_id);
    if (found != rt.registered_plugins.end()) return found->second.activate == activate ? 1 : 0;
    rt.registered_plugins[plugin_id].activate = activate;
    return 1;
}

int internal_mod_register_exclusive_plugin(const char* plugin_id, const char* exclusive_id, hvmod_plugin_fn activate) {
    Runtime& rt = HolvanMod::state();
    if (!exclusive_id || !HolvanMod::valid_id(exclusive_id)) return 0;
    // This call also refuses a null plugin id, which must happen before the map lookup below.
    if (!internal_mod_register_activation_plugin(plugin_id, activate)) return 0;
    std::string& exclusive = rt.registered_plugins[plugin_id].exclusive;
    // A plugin registered without an exclusive id may gain one here, but one already set cannot be
    // changed.
    if (!exclusive.empty() && exclusive != exclusive_id) return 0;
    exclusive = exclusive_id;
    return 1;
}

int internal_mod_register_reset_callback(hvmod_plugin_fn fn) {
    return HolvanMod::register_callback(HolvanMod::state().reset_callbacks, fn) ? 1 : 0;
}

int internal_mod_register_frame_callback(hvmod_plugin_fn fn) {
    return HolvanMod::register_callback(HolvanMod::state().frame_callbacks, fn) ? 1 : 0;
}

void internal_mod_runtime_frame_tick_c(void) {
    Runtime& rt = HolvanMod::state();
    // Indexed for the same reason as the reset loop: a callback may add another during the tick,
    // and an iterator would then be invalid.
    for (size_t i = 0; i < rt.frame_callbacks.size(); ++i)
        if (rt.frame_callbacks[i]) rt.frame_callbacks[i]();
}

void internal_mod_runtime_activate_plugins_c(void) { HolvanMod::mod_runtime_activate_plugins(); }

// The committed plan stays, so activation can follow again without a new commit.
void internal_mod_runtime_deactivate(void) {
    Runtime& rt = HolvanMod::state();
    HolvanMod::run_reset_callbacks(rt);
    rt.current_plugin = nullptr;
}

// Gives 32 bytes, replaced by each successful commit; a null pointer is ignored.
void internal_mod_runtime_identity_c(uint8_t* out32) {
    Runtime& rt = HolvanMod::state();
    if (out32) std::memcpy(out32, rt.identity, 32);
}

// Points into the record's own string, so the text must be copied before another call changes it.
const char* internal_mod_runtime_last_error_c(void) { return HolvanMod::state().error.c_str(); }

// Reads the option from the plugin's resolved plan, so changes made after the commit do not show.
// Outside an activation, for an unknown id or with too small a buffer the answer is 0.
int internal_mod_option(const char* option_id, char* buffer, uint32_t capacity) {
    const HolvanMod::ResolvedPlugin* plugin = HolvanMod::querying_plugin(option_id, buffer, capacity);
    if (!plugin) return 0;
    const auto found = plugin->options.find(option_id);
    return found == plugin->options.end() ? 0 : HolvanMod::copy_out(found->second, buffer, capacity);
}

int internal_mod_resource(const char* resource_id, char* buffer, uint32_t capacity) {
    const HolvanMod::ResolvedPlugin* plugin = HolvanMod::querying_plugin(resource_id, buffer, capacity);
    if (!plugin) return 0;
    const auto found = plugin->resources.find(resource_id);
    // An empty path means the player chose nothing and is answered like an unknown resource.
    if (found == plugin->resources.end() || found->second.empty()) return 0;
    return HolvanMod::copy_out(found->second, buffer, capacity);
}

int internal_mod_asset(const char* relative_path, char* buffer, uint32_t capacity) {
    const HolvanMod::ResolvedPlugin* plugin = HolvanMod::querying_plugin(relative_path, buffer, capacity);
    // querying_plugin has already refused a null path, so the name rule can read it. The rule
    // keeps out roots and ".." before the disk is touched.
    if (!plugin || !HolvanMod::safe_archive_name(relative_path)) return 0;
    std::error_code ec;
    // The root is made canonical too, since comparing it unresolved with a resolved file would
    // reject valid assets below a linked folder.
    const fs::path base = fs::canonical(plugin->root, ec);
    if (ec) return 0;
    const std::string rel = relative_path;
    // canonical fails for a missing file, so absent assets end at the next test.
    const fs::path candidate = fs::canonical(base / fs::path(std::u8string(rel.begin(), rel.end())), ec);
    if (ec || !fs::is_regular_file(candidate, ec)) return 0;
    // Canonical forms resolve links, so a link leading out of the package shows here.
    const fs::path inner = candidate.lexically_relative(base);
    if (inner.empty() || *inner.begin() == "..") return 0;
    return HolvanMod::copy_out(HolvanMod::path_utf8(candidate), buffer, capacity);
}

int hvmod_register_plugin(hvmod_context* ctx, const char* plugin_id, const char* exclusive_id, hvmod_plugin_fn activate) {
    return HolvanMod::entry(ctx, [&](Runtime&) {
        // An empty exclusive id is treated like a null one and gives a plain registration.
        return exclusive_id && *exclusive_id ? internal_mod_register_exclusive_plugin(plugin_id, exclusive_id, activate)
                                             : internal_mod_register_activation_plugin(plugin_id, activate);
    });
}

int hvmod_activate(hvmod_context* ctx) {
    return HolvanMod::entry(ctx, [&](Runtime& rt) {
        // A missing commit answers 0 here, as the activation itself returns without a result. An
        // activation function that throws also ends as 0, through entry().
        if (!rt.committed) return 0;
        HolvanMod::mod_runtime_activate_plugins();
        return 1;
    });
}

int hvmod_option_get(hvmod_context* ctx, const char* option_id, char* buffer, uint32_t capacity) {
    return HolvanMod::entry(ctx, [&](Runtime&) { return internal_mod_option(option_id, buffer, capacity); });
}

int hvmod_resource_get(hvmod_context* ctx, const char* resource_id, char* buffer, uint32_t capacity) {
    return HolvanMod::entry(ctx, [&](Runtime&) { return internal_mod_resource(resource_id, buffer, capacity); });
}

int hvmod_asset_get(hvmod_context* ctx, const char* relative_path, char* buffer, uint32_t capacity) {
    return HolvanMod::entry(ctx, [&](Runtime&) { return internal_mod_asset(relative_path, buffer, capacity); });
}

// Counts over the selected packages just as feature_at walks them, so every index below the count
// finds a feature while the catalog and selections stay unchanged.
uint64_t hvmod_feature_count(hvmod_context* ctx) {
    if (!ctx) return 0;
    uint64_t count = 0;
    for (const auto& entry : ctx->runtime.packages)
        if (const HolvanMod::Package* pkg = HolvanMod::selected_package(ctx->runtime, entry.first))
            count += pkg->features.size();
    return count;
}

int hvmod_feature_at(hvmod_context* ctx, uint64_t index, hvmod_feature_info* out) {
    return HolvanMod::entry(ctx, [&](Runtime& rt) {
        const HolvanMod::Package* pkg = nullptr;
        const HolvanMod::Feature* feature = nullptr;
        if (!out || !HolvanMod::feature_at(rt, index, pkg, feature)) return 0;
        const bool enabled = HolvanMod::feature_enabled(rt, *pkg, *feature);
        *out = {pkg->id.c_str(), feature->id.c_str(), feature->name.c_str(), feature->description.c_str(),
                enabled ? 1 : 0};
        return 1;
    });
}

// Stores the path as given, without validating the set; the commit does that. Null arguments and
// an unknown package answer 0 without a new error text.
int hvmod_resource_set(hvmod_context* ctx, const char* package_id, const char* feature_id, const char* resource_id,
                       const char* path) {
    return HolvanMod::entry(ctx, [&](Runtime& rt) {
        if (!package_id || !feature_id || !resource_id || !path) return 0;
        const HolvanMod::Package* pkg = HolvanMod::selected_package(rt, package_id);
        if (!pkg) return 0;
        bool declared = false;
        for (const HolvanMod::Resource& r : pkg->resources) declared = declared || (r.feature == feature_id && r.id == resource_id);
        if (!declared) {
            rt.error = "Unknown feature resource";
            return 0;
        }
        HolvanMod::feature_selection(rt, *pkg, feature_id).resources[resource_id] = path;
        rt.error.clear();
        return 1;
    });
}

uint64_t hvmod_diagnostic_count(hvmod_context* ctx) { return ctx ? ctx->runtime.diagnostics.size() : 0; }

// Reads the live diagnostics, not the committed ones. The strings stay inside the record and are
// valid only until the diagnostics change.
int hvmod_diagnostic_at(hvmod_context* ctx, uint64_t index, hvmod_diagnostic_info* out) {
    if (!ctx || !out || index >= ctx->runtime.diagnostics.size()) return 0;
    const HolvanMod::Diagnostic& d = ctx->runtime.diagnostics[index];
    *out = {d.package_id.c_str(),          d.feature_id.c_str(), d.conflict_package_id.c_str(),
            d.conflict_feature_id.c_str(), d.key.c_str(),        d.message.c_str()};
    return 1;
}

}  // extern "C"
