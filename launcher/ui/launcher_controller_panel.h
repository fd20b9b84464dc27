// launcher_controller_panel.h — the dashboard's controller panel: a row of player tabs (R1 / L1 on
// a gamepad cycle them) and, for the selected player, the pad picture, the pad type, the input
// source, the Configure button that opens the controller view and a live status. Tabbed
// dashboards (the PlayStation's) draw a compact card, the others a taller panel with pad-mode
// buttons. Also the names of gamepad binding codes used by every binding screen.
//
// Binding codes: 1..99 a button (button + 1), 100..999 an axis direction (100 + 2 x axis, + 1 for
// the positive side), 1000 + a mask a chord of buttons, 0 or less unbound. UI thread only.
#pragma once

#include <cstddef>

#include "launcher/launcher_theme.h"

struct LauncherModel;

struct PadModeOpt {
    int mode;
    const char* label;
};

void panel_controller_draw(LauncherModel* m, const LauncherTheme* th);
// Draws the tab row and returns the console port of the selected player.
int draw_player_strip(LauncherModel* m, const LauncherTheme& th);
void draw_player_card(LauncherModel* m, const LauncherTheme& th, int port, float width);
void draw_player_panel(LauncherModel* m, const LauncherTheme& th, int port, float width);
// The pad types offered (1..8 rows): the profile's list, else Analog and D-Pad, then NeGcon when
// the game offers it.
int pad_mode_options(const LauncherModel* m, PadModeOpt* out);
// The text of a binding code into buf; the formatted length.
int settings_pad_label(int code, char* buf, size_t size);
// SDL's name of a gamepad button with the PlayStation words ("select", "l1", "r3"), or "button".
const char* settings_pad_button_label(int button);
