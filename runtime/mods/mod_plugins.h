// mod_plugins.h — the registry of built-in mod plugins, and the replay plugin.
//
// Built-in features register a function under a plugin name: an activation plugin runs when a mod
// package activates a feature of that name, a session-reset plugin when the mod runtime resets its
// session state (before activation). "psx.playable-replays" is one of them: its reset turns the
// replay recording policy off and its activation turns it on, so that a package can record its
// sessions from boot. Start-up registers the built-ins once; the mod runtime looks them up.
//
// LEAST FORM (mod_plugins_least.cpp) until the mod runtime is written: registrations are kept and
// can be looked up, but nothing activates or resets a plugin yet. Main thread.
#pragma once

extern "C" {

typedef void (*PsxModPluginFn)(void);

// A later registration under the same name replaces the earlier one; a null name is ignored.
void psx_mod_register_activation_plugin(const char* name, PsxModPluginFn fn);
void psx_mod_register_session_reset_plugin(const char* name, PsxModPluginFn fn);
// The function registered under the name, or null.
PsxModPluginFn psx_mod_activation_plugin(const char* name);
PsxModPluginFn psx_mod_session_reset_plugin(const char* name);

// Registers "psx.playable-replays" (reset: replay_off, activation: replay_on).
void psx_register_builtin_replay_plugin(void);

}  // extern "C"
