// launcher_bios_panel.h — the launcher's BIOS choice: the "system" panel, its BIOS rows (the built-in
// VesBIOS or the player's own image) and the BIOS file picker that the game page, the settings
// cards and the first-run setup wizard open. Every change goes through the model, which checks the
// image and writes the BIOS sidecar. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

// An open-file pick for a BIOS image ("Select BIOS file" for a null or empty title); `in_wizard`
// lets the setup wizard host the built-in browser. A chosen path goes to
// launcher_model_request_bios_path.
void request_bios_picker(LauncherModel* m, const char* title, bool in_wizard);
void draw_system_controls(LauncherModel* m, const LauncherTheme* th);
void panel_system_draw(LauncherModel* m, const LauncherTheme* th);
bool avail_system(const LauncherModel* m);
