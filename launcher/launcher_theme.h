// launcher_theme.h — the launcher's theme for a system name: the palette and metrics of
// `LauncherTheme` (launcher_theme_record.h). Callers: the in-game menu's software renderer, through
// the theme source that start-up installs (runtime/ui/runtime_ui_render.h).
//
// LEAST FORM until the launcher's look is written: two built-in palettes, the PlayStation one for
// every name beginning "ps" in any case (psx, ps1, PS2; the PSP and PlayStation 2 palettes are not
// built yet) and the default one for every other name and for null. The per-game `theme_game.ini`
// overrides are not read yet, so none is applied.
#pragma once

#include "launcher_theme_record.h"

extern "C" {

// Fills `out` (ignored when null) and returns it.
LauncherTheme* launcher_theme_for_game(LauncherTheme* out, const char* system_name);

}  // extern "C"
