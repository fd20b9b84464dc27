// mod_plugins.h — the replay plugin "psx.playable-replays": a mod package that activates it has its
// sessions recorded from boot. Its session reset turns the replay recording policy off and its
// activation turns it on.
//
// It registers itself with the plugin registry (mod_registry.h) from a static constructor, like
// every built-in plugin; the session set-up also calls the registration, which keeps this file in
// the link of every program that starts sessions (a second registration is refused and harmless).
#pragma once

extern "C" {

// Registers the reset (replay_off) and activation (replay_on) callbacks of "psx.playable-replays".
void psx_register_builtin_replay_plugin(void);

}  // extern "C"
