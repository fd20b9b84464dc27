// launcher_views.h — the launcher's normal screen: the view router (header, body, footer and the
// top-level confirmation modals), the dashboard, the footer with PLAY, and the Play road.
//
// `press_play` asks the model for a launch (or only shows the BIOS prompt when the BIOS blocks
// play); one frame later the loop runs `launch_play_now`, which commits the selected mods
// (mod_preparation.h) and answers 1 played (`exit_code` 1), 2 a preparation job now runs (the
// launch stays announced) or 0 refused. Pages not built yet are skipped by the router. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"

struct LauncherModel;

void draw_ui(LauncherModel* m, const LauncherTheme* th, float width);
void draw_dashboard(LauncherModel* m, const LauncherTheme* th, float width);
void draw_footer(LauncherModel* m, const LauncherTheme* th);
int press_play(LauncherModel* m);
int launch_play_now(LauncherModel* m);

// Columns of the dashboard at a logical width: one below 820, two from 820.
int dashboard_columns(float width);
// The footer's PLAY label and whether it can be pressed.
const char* play_label(const LauncherModel* m, bool* enabled);
