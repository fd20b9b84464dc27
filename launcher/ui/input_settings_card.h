// input_settings_card.h — the switches that concern the console's controller ports rather than
// one player: the PlayStation multitap, analog sticks on the multitap's extra seats, and the
// virtual stylus of a game that offers one (never a PlayStation game). Each reads and flips a
// launcher model value. Drawn in the PlayStation "Input" card and as the "input" settings panel.
// UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_input_controls(LauncherModel* m, const LauncherTheme& th);
void panel_input_draw(LauncherModel* m, const LauncherTheme* th);
// Whether the "input" panel has anything to show.
bool avail_input(const LauncherModel* m);
