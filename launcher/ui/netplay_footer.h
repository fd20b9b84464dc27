// netplay_footer.h — the footer actions of the two netplay views: on the lobby list hosting,
// the network settings, refreshing, joining by address and automatch (all in one "Actions"
// pop-up when the footer is narrow); in a room leaving it, its settings and mods, and PLAY.
// UI thread only.
#pragma once

struct LauncherModel;
struct LauncherTheme;

// Draws the actions in the footer row at (x, row), `width` wide (window coordinates).
void draw_netplay_footer(LauncherModel* m, const LauncherTheme& th, float x, float row, float width);
// The "Host Lobby" action: checks the disc and the player's name, then opens the Host Lobby modal.
void np_host_action(LauncherModel* m);
// The automatch button's label and whether it may be pressed; the tooltip into `why`.
bool np_automatch_label(const LauncherModel* m, char* label, unsigned label_size, const char** why);
