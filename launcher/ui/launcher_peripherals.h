// launcher_peripherals.h — two controller-screen pieces of the family's other consoles: the
// peripherals box (the host's attachable devices: the device kind of each row, a mounted image,
// read-only, change and eject) and the Transfer Pak body of a Nintendo 64 player (the Game Boy
// cartridge and its battery save). This program's host describes neither, so neither is drawn.
//
// Both read the model every frame and change it only through launcher_model_* calls (the host's
// callbacks sit behind them). The cartridge pictures are loaded by the launcher loop. UI thread only.
#pragma once

#include "launcher/launcher_theme.h"
#include "launcher/shell/launcher_gl.h"

struct LauncherModel;
struct HolvanLauncherCPeripheralConfig;

// Cartridge pictures by colour index: empty, red, blue, yellow, green (0 x 0 when missing).
extern const char* const kCartFiles[5];
extern LauncherTexture g_cart[5];

// Draws nothing when the host describes no devices.
void draw_peripherals(LauncherModel* m, const LauncherTheme& th);
// Asks for an image file for a device row and attaches `config` with it once one is chosen.
void request_peripheral_image(LauncherModel* m, int row, const HolvanLauncherCPeripheralConfig& config);
// The Transfer Pak of one player port. With the host's cartridge catalog the cartridge is chosen
// from its list (a listed cartridge whose file is elsewhere is located and checked by the catalog);
// a chosen file the catalog does not list empties the pak.
void pak_body_transfer(LauncherModel* m, const LauncherTheme& th, int port);
