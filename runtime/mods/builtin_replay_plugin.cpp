// builtin_replay_plugin.cpp — the built-in plugin "psx.playable-replays" (see mod_plugins.h): a mod
// package that activates it has its sessions recorded from boot.
#include "runtime/mods/mod_plugins.h"
#include "runtime/state/replay_frontend.h"

extern "C" void psx_register_builtin_replay_plugin(void) {
    psx_mod_register_session_reset_plugin("psx.playable-replays", replay_off);
    psx_mod_register_activation_plugin("psx.playable-replays", replay_on);
}
