// codegen_setup.h — what the code-generation host adds to the launcher's game description before
// the launcher runs: its setup mode, toolchain step and generate/rebuild jobs. This build has the
// least form only (codegen_setup_least.cpp): it marks the first-run setup and offers no job.
// Caller: the launcher hand-off. Main thread only.
#pragma once

#include "launcher/capi/launcher_capi.h"

// `no_usable_disc`: the hand-off's setup checks found no disc of this game to offer.
void psx_game_codegen_setup_apply(HolvanLauncherCGameInfo* info, bool no_usable_disc);
