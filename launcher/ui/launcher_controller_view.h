// launcher_controller_view.h — the controller configuration view: a stack of cards for the
// player the model has selected (its config player): the source card (heading, input source,
// Rename / Delete of the chosen gamepad's saved profile, deadzone), the binding card and the
// host's assist shortcuts. The PlayStation host offers no mouse, motion, light-gun, pak or
// camera card, so only those three cards are built. When the last binding-file write failed,
// one warning line names the file, so a binding that was not written does not look saved.
// UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_controller_config_view(LauncherModel* m, const LauncherTheme& th);
// The "controller_config" registry row's draw function.
void panel_controller_config_draw(LauncherModel* m, const LauncherTheme* th);
