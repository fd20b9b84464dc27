// mod_plugins.h — the built-in plugins: runtime enhancements shipped as plugins of the mod system,
// so that the player turns them on like any mod feature and their settings are feature options.
//
//   "psx.playable-replays"  sessions are recorded from boot (reset: recording off, activation: on)
//   "psx.cd-speed"          CD read speed or instant reads
//   "psx.fast-loading"      load acceleration
//   "psx.debug-server"      asks for the debug server
//   "psx.bezel"             the bezel picture of the feature's resource "artwork"
//   "psx.8mb-ram"           8 MB of guest RAM while the plugin stays active
//   "psx.hd-textures"       the feature's HD texture pack (resource "pack")
//
// Each registers itself with the plugin registry (mod_registry.h) from a static constructor; the
// session set-up also calls the registrations, which keeps these files in the link of every
// program that starts sessions (a second registration is refused and harmless). The host's setters
// reach them through `mod_builtin_set_host_setters` (the mod runtime includes no host header);
// until the host installs them, the plugins that need one set nothing.
#pragma once

#include <cstdint>

extern "C" {

void psx_register_builtin_replay_plugin(void);
// "psx.fast-loading" first, then "psx.cd-speed".
void psx_register_builtin_speed_plugins(void);
void psx_register_builtin_debug_plugin(void);
void psx_register_builtin_bezel_plugin(void);
void psx_register_builtin_ram_plugins(void);
void psx_register_builtin_hd_textures_plugin(void);

// The host setters the built-in plugins call (each answers 1 accepted, 0 refused).
struct ModBuiltinHostSetters {
    int (*set_disc_speed)(uint32_t divisor, uint32_t instant_budget);
    int (*set_load_acceleration)(uint32_t multiplier, uint32_t release_frames);
    int (*set_bezel_artwork)(const char* path);
};
// Copies the table (null removes it).
void mod_builtin_set_host_setters(const ModBuiltinHostSetters* setters);


}  // extern "C"
