// builtin_replay_plugin.cpp — the built-in plugin "psx.playable-replays" (see mod_plugins.h).
#include "runtime/mods/mod_plugins.h"
#include "runtime/mods/mod_registry.h"
#include "runtime/state/replay_frontend.h"

extern "C" void psx_register_builtin_replay_plugin(void) {
    psx_mod_register_session_reset_plugin("psx.playable-replays", replay_off);
    psx_mod_register_activation_plugin("psx.playable-replays", replay_on);
}

namespace {

// Registered before main, so that the plugin audit and the resolver know it from the start.
[[maybe_unused]] const bool registered = (psx_register_builtin_replay_plugin(), true);

} // namespace
