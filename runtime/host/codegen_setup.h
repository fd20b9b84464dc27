// codegen_setup.h — the game binding of the code-generation host: the three forwarders through
// which the process entry reaches the host with the game's own configuration record. The runtime
// names no game; the game's library registers its binding (games/<game>/codegen_setup.cpp) from a
// static constructor, as its other modules register, and the forwarders call it. Without one, a
// start has nothing to generate: the launcher's game information is left as it is and the start
// stays in this process.
// Callers: start-up and the launcher hand-off. Main thread only.
#pragma once

#include "launcher/capi/launcher_capi.h"

// What a game supplies. Every member is set.
struct GameCodegenBinding {
    void (*setup_apply)(HolvanLauncherCGameInfo* info);
    void (*forward_if_built)(int argc, char** argv);
    void (*relaunch_or_exit)(const char* disc_path);  // does not return
};
// Registers the game's binding; a later call replaces it. `binding` outlives the process's use.
void psx_game_codegen_register(const GameCodegenBinding* binding);

// Fills the launcher's game information with the setup actions, texts and callbacks.
void psx_game_codegen_setup_apply(HolvanLauncherCGameInfo* info);
// Early in start-up: forwards the start to the built product (or answers "--setup-selfcheck") and
// then does not return; returns when the start stays in this process.
void psx_game_codegen_forward_if_built(int argc, char** argv);
// After the launcher's play-after-rebuild result: starts the rebuild script or the relaunch program
// and ends the process.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* disc_path);
