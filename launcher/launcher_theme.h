// launcher_theme.h — the launcher's theme: the built-in palette and metrics of `LauncherTheme`
// (launcher_theme_record.h) for a system name, and the per-game colour overrides of
// `theme_game.ini` laid over every palette.
//
// Callers: start-up (loads `theme_game.ini` once and installs `launcher_theme_for_game` as the
// in-game menus' theme source), the launcher's pages and the in-game menu renderers (rebuild the
// theme whenever they draw, so both share one look). The overrides record is process-wide state
// of this module, filled once; main thread only, no locking.
#pragma once

#include <cstdint>

#include "launcher_theme_record.h"

extern "C" {

// A mask of overridden colours (bit n = colour n in the order of the record's first sixteen
// fields, which is the order of the `theme_game.ini` keys) and the colours themselves.
struct LauncherThemeOverrides {
    uint32_t mask;
    LngColor colors[16];
};

// Fills `out` with the system's built-in theme (null name: the default) with the process-wide
// overrides applied; returns `out` (null when `out` is null).
LauncherTheme* launcher_theme_for_game(LauncherTheme* out, const char* system_name);

// Reads `theme_game.ini` (at most its first 65,536 bytes; a null path or an unreadable file gives
// no overrides) into the process-wide overrides and marks them loaded whatever happened; returns
// the number of accepted lines.
int launcher_theme_load_game_overrides(const char* path);
int launcher_theme_game_overrides_loaded(void);
const LauncherThemeOverrides* launcher_theme_game_overrides(void);
// Copies the process-wide overridden colours into `theme`; returns the mask.
uint32_t launcher_theme_apply_game_overrides(LauncherTheme* theme);

// Parses `theme_game.ini` text (may be null) into `out`, cleared first: [colors] lines of the form
// key = #RRGGBB or #RRGGBBAA. Bad lines in that section are reported on stderr and skipped.
// Returns the number of accepted lines.
int launcher_theme_overrides_parse(const char* text, LauncherThemeOverrides* out);
uint32_t launcher_theme_overrides_apply(const LauncherThemeOverrides* overrides, LauncherTheme* theme);

}  // extern "C"
