// launcher_controllers.h — the controller model: which input source drives each player, which
// physical gamepad a gamepad player uses, the controller type, dead zones, mouse and gyro settings,
// and the per-frame matching of connected gamepads to players.
//
// Source kinds: 0 none, 1 keyboard, 2 gamepad, 3 PS1 mouse, 4 GunCon (kSrcNames). The mouse and the
// light gun exist only under the "psx" profile, and only when the game offers them; "snes" never
// lets one gamepad drive two players; "wii" labels gamepads by device name.
//
// A gamepad player remembers its device in the settings record (persisted by the launcher's
// settings file): `guid` (SDL GUID text), `identity` (a stable text per port or serial, "manual"
// when picked by hand from a device without one), `pad_name` (last device name) and `pad_slot`
// (instance id + 1). `launcher_model_sync_physical_sources`, run after every gamepad poll for the
// family's Wii port (launcher_binds_pad_frame), ties each visible gamepad player to a connected pad
// (`pad_current`) and rebuilds its label (`pad_label`), so a pad keeps its player across
// unplugging, re-plugging and restarts; the PlayStation players are tied by GUID instead
// (launcher_binds_sync_psx_pad_sources).
// The matching pass is pure over the pad records: it needs no device.
//
// All operations take the model first, do nothing for a null model, clamp player indexes to 0..7
// unless stated, and run on the UI thread. Callers: the controller and settings screens, the
// binding model (launcher_binds.h) and the launcher loop.
#pragma once

#include <cstdint>

#include "launcher/model/launcher_pad_records.h"

struct LauncherModel;

enum : int {
    LAUNCHER_SRC_NONE = 0,
    LAUNCHER_SRC_KEYBOARD = 1,
    LAUNCHER_SRC_GAMEPAD = 2,
    LAUNCHER_SRC_MOUSE = 3,
    LAUNCHER_SRC_LIGHTGUN = 4,
    LAUNCHER_MAX_PADS = 8,
};

void launcher_model_set_source(LauncherModel* m, int player, int kind, int instance_id, const char* name,
                               const char* guid);
// Player 1's source with the mouse-seat rules of a one-player PlayStation game with a mouse.
void launcher_model_set_primary_source(LauncherModel* m, int kind, int instance_id, const char* name, const char* guid);
void launcher_model_cycle_player_src(LauncherModel* m, int player);
// Assigns that pad to player 0..7 (other players are ignored); identity "manual" when it has none.
void launcher_model_set_physical_source(LauncherModel* m, int player, const LauncherPadInfo* pad);
// The matching pass over `count` (0..8) connected pads in poll order (launcher_input_poll's
// records; only instance_id, name, guid and identity are read); more than 8 or null: nothing.
void launcher_model_sync_physical_sources(LauncherModel* m, const LauncherPadInfo* pads, int count);
void launcher_model_set_pad_mode(LauncherModel* m, int player, int mode);

int launcher_model_negcon_mode_available(const LauncherModel* m);
int launcher_model_mouse_source_available(const LauncherModel* m);
int launcher_model_guncon_source_available(const LauncherModel* m);
int launcher_model_source_is_pointer(int kind);
// Bindable buttons of the player's controller (profile or pad-mode row, plus extra buttons), 0..24.
int launcher_model_active_button_count(const LauncherModel* m, int player);
// The button's name, or "?".
const char* launcher_model_button_label(const LauncherModel* m, int button);
const char* launcher_model_player_src_label(const LauncherModel* m, int player);

int launcher_model_mouse_pair_available(const LauncherModel* m);
int launcher_model_mouse_pair_port(const LauncherModel* m);
int launcher_model_mouse_pair_pad_seat(const LauncherModel* m);
void launcher_model_set_mouse_pair_port(LauncherModel* m, int port);
void launcher_model_set_mouse_source(LauncherModel* m, int on);

void launcher_model_set_deadzone(LauncherModel* m, int player, int value);
int launcher_model_deadzone_delta(LauncherModel* m, int player, int delta);
void launcher_model_set_mouse_sensitivity(LauncherModel* m, float value);
void launcher_model_toggle_mouse_invert_x(LauncherModel* m);
void launcher_model_toggle_mouse_invert_y(LauncherModel* m);
void launcher_model_set_mouse_bind(LauncherModel* m, int mouse_button, int controller_button);
void launcher_model_set_gyro_sensitivity(LauncherModel* m, float value);
