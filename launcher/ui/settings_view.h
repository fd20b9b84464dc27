// settings_view.h — the Settings view. For the PlayStation profile it is a tab bar of pages:
// General, Display, PGXP (only when the player-settings provider serves that page) and Hotkeys.
// The first three are grids of cards, each gathering the launcher's own controls for one topic
// with the options of the built-in mod features; option sections that fit no fixed card get extra
// cards of their own. Everything is worked out again each frame from the model and the provider.
// Other profiles lay out their settings panels in two columns. UI thread only.
#pragma once

#include <string>
#include <vector>

#include "launcher/launcher_theme.h"

struct LauncherModel;

// Set while the settings view of another profile fits two columns.
extern bool g_settings_two_col;

void draw_settings(LauncherModel* m, const LauncherTheme& th);
void draw_psx_settings_page(LauncherModel* m, const LauncherTheme& th, int page);
void psx_settings_card(LauncherModel* m, const LauncherTheme& th, const char* card);
// The option sections of page `page` ("general", "display", "pgxp") that fit no fixed card, in
// first-seen order without repeats.
std::vector<std::string> psx_page_headings(LauncherModel* m, const char* page);
bool psx_has_pgxp_page(LauncherModel* m);
// Card columns for a content width: 3 from 1500 px, 2 from 840 px, else 1.
int psx_settings_columns(float width);
