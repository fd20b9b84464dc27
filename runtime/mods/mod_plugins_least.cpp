// mod_plugins_least.cpp — LEAST FORM of the plugin registry (see mod_plugins.h): registrations are
// kept by name; no mod runtime activates or resets them yet.
#include "runtime/mods/mod_plugins.h"

#include <map>
#include <string>

namespace {

std::map<std::string, PsxModPluginFn>& activation() {
    static std::map<std::string, PsxModPluginFn> m;
    return m;
}
std::map<std::string, PsxModPluginFn>& session_reset() {
    static std::map<std::string, PsxModPluginFn> m;
    return m;
}

PsxModPluginFn find(const std::map<std::string, PsxModPluginFn>& m, const char* name) {
    if (!name) return nullptr;
    const auto it = m.find(name);
    return it == m.end() ? nullptr : it->second;
}

}  // namespace

extern "C" {

void psx_mod_register_activation_plugin(const char* name, PsxModPluginFn fn) {
    if (name) activation()[name] = fn;
}
void psx_mod_register_session_reset_plugin(const char* name, PsxModPluginFn fn) {
    if (name) session_reset()[name] = fn;
}
PsxModPluginFn psx_mod_activation_plugin(const char* name) { return find(activation(), name); }
PsxModPluginFn psx_mod_session_reset_plugin(const char* name) { return find(session_reset(), name); }

}  // extern "C"
