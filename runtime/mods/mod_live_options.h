// mod_live_options.h — mod options that change while the game runs, and the mods' option reads.
//
// A feature option is live when a plugin of its feature registered an option-changed callback: the
// in-game menu's change then reaches the active plugins of that feature in plan order, and becomes
// a live override of the committed value when at least one accepts it. Option reads return the
// live override before the committed value. Overrides last until the next initialisation or plan
// installation; callbacks stay registered for the process. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

// Non-zero: the plugin applied the value.
typedef int (*PsxModOptionChangedFn)(const char* option, const char* value);
int psx_mod_register_option_changed_plugin(const char* plugin_id, PsxModOptionChangedFn fn);
int psx_mod_option_live_capable(const char* package_id, const char* feature_id);
int psx_mod_option_live_host_only(const char* package_id, const char* feature_id);
// 1 applied, 0 not applied (nothing changed), -1 refused under netplay (not a host-only feature).
int psx_mod_set_option_live(const char* package_id, const char* feature_id, const char* option, const char* value);

// 1 with the value (and its NUL) in the buffer; 0 with an empty buffer when there is no plan, the
// value is empty or it does not fit. The second form reads the running plugin's own feature.
int psx_mod_option_value(const char* package_id, const char* feature_id, const char* option, char* out,
                         uint32_t size);
int psx_mod_current_option_value(const char* option, char* out, uint32_t size);

}  // extern "C"

namespace VessikV4 {
// Whether the selected version of the package declares the feature as host-only (the runtime
// initialised).
bool mod_runtime_feature_host_only(const char* package_id, const char* feature_id);
}  // namespace VessikV4
