// launcher_cartridges.h — two pieces of the family's shared launcher for cartridge consoles: the
// ROM patch card (an IPS or BPS patch applied to the cartridge image before launch) and the
// netplay room's cartridge library (the Game Boy cartridges a host lends to a room, the one the
// player brings and its battery save).
//
// Each is drawn only where the host's game description offers it; this program's host offers
// neither, so neither draws anything here. Both read the model every frame and change it through
// launcher_model_* calls and the library's own slots. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// The ROM patch card; nothing unless the system supports ROM patches.
void draw_rom_patch(LauncherModel* m, const LauncherTheme& th);
// The cartridge library; nothing without the host's library record. `expanded` draws it without
// its collapsing header (the seat panel).
void draw_cartridge_library(LauncherModel* m, bool expanded);
