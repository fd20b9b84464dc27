// codegen_setup.h — the game binding of the code-generation host: the three forwarders through
// which the process entry reaches the host with the game's own configuration record. The runtime
// names no game; the binding (games/<game>/codegen_setup.cpp) supplies the record.
// Callers: start-up and the launcher hand-off. Main thread only.
#pragma once

#include "launcher/capi/launcher_capi.h"

// Fills the launcher's game information with the setup actions, texts and callbacks.
void psx_game_codegen_setup_apply(HolvanLauncherCGameInfo* info);
// Early in start-up: forwards the start to the built product (or answers "--setup-selfcheck") and
// then does not return; returns when the start stays in this process.
void psx_game_codegen_forward_if_built(int argc, char** argv);
// After the launcher's play-after-rebuild result: starts the rebuild script or the relaunch program
// and ends the process.
[[noreturn]] void psx_game_codegen_relaunch_or_exit(const char* disc_path);
