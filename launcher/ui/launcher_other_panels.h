// launcher_other_panels.h — the controller and settings panels of the family's other consoles: the
// solar sensor of a cartridge that reads daylight, the Transfer Pak cards and pak choice of the
// Nintendo 64 port, the online player name, and the card of a controller a game always uses (a
// microphone, say).
//
// Each panel has an availability test for the panel registry; under this program's PlayStation
// description every test is false (no solar sensor, no online name, no pak ports, no fixed
// controller), so none of them is drawn. They read the model every frame and change it only
// through launcher_model_* calls or the host's own records. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"
#include "launcher/shell/launcher_gl.h"

struct LauncherModel;
struct HolvanLauncherCFixedController;

// The fixed controller's device picture (loaded by the launcher loop; 0 x 0 when missing).
extern LauncherTexture g_fixed_controller;

bool avail_solar(const LauncherModel* m);
void panel_solar_draw(LauncherModel* m, const LauncherTheme* th);

// True when the controller panel shows only the peripherals box and some pak port holds a
// Transfer Pak: the Transfer Pak cards then live in a dashboard panel of their own.
bool avail_tpak(const LauncherModel* m);
void panel_tpak_draw(LauncherModel* m, const LauncherTheme* th);
// One player's pak card: "PLAYER n - <KIND>" and, for a Transfer Pak, its cartridge and save.
void draw_pak_card(LauncherModel* m, const LauncherTheme& th, int port, float width);
// The pak choice of a player: "None" and the kinds the host offers.
void pak_kind_picker(LauncherModel* m, int port, float width);

bool avail_identity(const LauncherModel* m);
void panel_identity_draw(LauncherModel* m, const LauncherTheme* th);

// The card of a controller the game always uses: its picture, device choice, texts, microphone
// boost and test. Writes the chosen device and the boost into the host's record, clamped.
void draw_fixed_controller(const HolvanLauncherCFixedController& c, const LauncherTheme& th, float width);

// The layout of the Transfer Pak panel: columns of cards at least 300 wide for `cards` cards in
// `width`, and the width of each card.
struct PakCardGrid {
    int columns;
    float card_width;
};
PakCardGrid pak_card_grid(int cards, float width, float wide_gap);
