// mod_provider_table.h — the launcher's mod provider table over the mod runtime: the one
// process-wide `HolvanLauncherCModProvider` that the game description hands to the launcher and
// that the in-game menu and the lobby bridge read. Its callbacks copy the mod runtime's answers
// (runtime/mods/mod_provider.h) into the launcher's fixed records.
#pragma once

#include "launcher/capi/launcher_mod_capi.h"

// The table; each call first stores the quick-visibility setter and the hide-hidden flag into it.
HolvanLauncherCModProvider* mod_runtime_launcher_provider(void);
