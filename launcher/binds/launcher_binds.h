// launcher_binds.h — the launcher's binding model: where the binding files are, what is loaded
// when the window opens, the per-player display texts, the row editors, the named gamepad
// profiles and the per-frame pad-source sync with its launch preparation.
//
// For this program's system ("psx"; "ps2" shares the stores) keys live in the PlayStation
// keyboard store (keybinds.ini, psx_binds.h; players 1..5, so players 6..8 read "(unbound)") and
// gamepad inputs in the gamepad binding store (input.ini beside keybinds.ini, pad_binds.h), keyed
// by the player's pad GUID; the host hotkeys and assist keys come from config.ini [KeyMap] into the
// model's `keymap` (launcher_ini.h). Every edit is in its file before the call returns and the
// affected display texts (model key_labels / key_alt_labels / pad_labels, index 0 = player 1) are
// rebuilt in the same call. In host-array mode (a Wii or GameCube host that keeps the bindings
// itself) the codes go to the model's settings.key_binds / pad_binds and no file is touched. For
// the family's SNES port the gamepad order and its named profiles live in config.ini
// ([GamepadMap], [Controller.<GUID>]). The family's other systems use their own stores
// (other_binds.h): "n64" (input.cfg, with the pad profiles in input.ini beside it), "nes"
// (keybinds.ini and its light-gun flags), "genesis" (settings.ini, keys and pad inputs), "gb" and
// "gbc" (runtime_prefs.ini, player 1, two keys a row); every other id, "snes" and "gba" included,
// keeps its keys in the per-player keybinds store (keybinds.h), "gba" its pad inputs in input.ini.
//
// Key codes: 0 unbound, 513..517 mouse buttons 1..5, else an SDL scancode. Pad inputs: kind 0
// clear, 1 button (SDL gamepad button 0..20 here), 2 axis (0..5) with a direction (value < 0 is
// minus). Players are 1..8 unless stated; out-of-range players, rows, slots, buttons and axes, a
// wrong system and an empty GUID for pad edits change nothing.
//
// The capture entry `launcher_binds_capture` is the one place the launcher loop hands a captured
// input (from SDL events) to a running capture of the model (launcher_capture.h).
//
// Callers: the launcher entry (load), the launcher loop (capture, pad sync, launch preparation),
// the controller and settings screens (editors, profiles). UI thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/binds/kb_profiles.h"
#include "launcher/input/launcher_input.h"

struct LauncherModel;

// Loads the bindings for the model's system (paths may be null: "config.ini" and the system's
// keyboard file, "keybinds.ini" for psx); the two texts are copied. Rebuilds the display texts and
// loads the hotkey texts and assist keys.
void launcher_binds_load(LauncherModel* m, const char* config_path, const char* keybinds_path);
// On the PlayStation systems the host shortcuts' keys (the controller page's) are the assist keys of
// config.ini [KeyMap]: load takes them, and a hotkey changed on the Hotkeys page passes its key on.
void launcher_binds_follow_assist_keys(LauncherModel* m);
// Rebuilds the display texts of players 1 to 8 (not in host-array mode).
void launcher_binds_refresh(LauncherModel* m);
// 1 when the host keeps the bindings in the model's arrays (Wii / GameCube ids with host bindings).
int launcher_binds_host_array(const LauncherModel* m);
// The text shown for a key code: "(unbound)", "Mouse1".."Mouse5" or SDL's key name, cut to 31.
void launcher_binds_key_text(int code, char out[32]);
// The binding file whose last write failed, so a screen can say the change was not saved; empty
// once a later write of that file succeeds.
const char* launcher_binds_write_failure(void);
// input.ini beside the keybinds file of the last load (1,024 bytes is always enough).
void launcher_binds_pad_path(char* out, size_t size);

// ---- Row editors ----
void launcher_binds_set_button(LauncherModel* m, int player, int row, int key);
void launcher_binds_set_button_slot(LauncherModel* m, int player, int row, int slot, int key);
void launcher_binds_set_pad_button(LauncherModel* m, int player, int row, int kind, int code, int value);
void launcher_binds_set_pad_button_slot(LauncherModel* m, int player, int row, int slot, int kind, int code,
                                        int value);
// A gamepad player's reset restores only that pad's mapping; a keyboard player's, its keys.
void launcher_binds_reset_player(LauncherModel* m, int player);
// N64 only: one raw binding field {kind, code} of the N64 store (kinds as in other_binds.h). A key
// (kind 1) goes to the keyboard set; other kinds to the pad set when the player's source is a
// gamepad, else to the keyboard set.
void launcher_binds_set_field(LauncherModel* m, int player, int row, int slot, int kind, int code);
// NES only (not with host bindings): the 12 camera keys in keybinds.ini [camera] and their texts.
void launcher_binds_refresh_camera(LauncherModel* m);
void launcher_binds_set_camera(LauncherModel* m, int row, int key);
void launcher_binds_reset_camera(LauncherModel* m);
// The NES light-gun flags (the mouse aims; the crosshair shows) in keybinds.ini [zapper].
void launcher_binds_set_zapper(int mouse, int crosshair);
// The light-gun settings rows: flip one switch of the model (light gun offered only) and store
// both, in the settings record (1 on, -1 off) when the host keeps the bindings there, else through
// launcher_binds_set_zapper.
void launcher_model_toggle_zapper_mouse(LauncherModel* m);
void launcher_model_toggle_zapper_crosshair(LauncherModel* m);
void launcher_binds_save_psx_keyboard(LauncherModel* m, int player);

// ---- Captured input (from the launcher loop's SDL events) ----
enum : int {
    LAUNCHER_CAPTURE_KEY = 1,         // code: scancode, or 513..517 for mouse buttons 1..5
    LAUNCHER_CAPTURE_PAD_BUTTON = 2,  // code: gamepad button
    LAUNCHER_CAPTURE_PAD_AXIS = 3,    // code: axis 0..5, value: direction (< 0 minus)
    LAUNCHER_CAPTURE_PAD_CHORD = 4,   // code: mask of held gamepad buttons (direct shortcut only)
};
// Hands one input to the running capture: stores it in the model, writes the binding file for a
// button row (keybinds.ini for a key, input.ini for a pad input) and, in a map-all walk, moves on
// to the next row. A key during a pad capture, a pad input during a key capture, a mouse button
// where mice may not bind and anything without a running capture are ignored. 1 when consumed.
int launcher_binds_capture(LauncherModel* m, int kind, int code, int value);

// ---- Keyboard profiles (kb_profiles.h) for the model's system ----
int launcher_binds_kb_profiles_supported(const LauncherModel* m, int player);
const char* launcher_binds_kb_profiles_dir(const LauncherModel* m);
int launcher_binds_kb_profile_list(const LauncherModel* m, char (*out)[HVUI_KBP_NAME_MAX + 1], int capacity);
int launcher_binds_kb_profile_in_use(const LauncherModel* m, int player, char* out, size_t size);
int launcher_binds_kb_profile_save_as(LauncherModel* m, int player, const char* name, int overwrite);
int launcher_binds_kb_profile_load(LauncherModel* m, int player, const char* name);
int launcher_binds_kb_profile_rename(LauncherModel* m, const char* old_name, const char* new_name);
int launcher_binds_kb_profile_delete(LauncherModel* m, const char* name);
int launcher_binds_load_keyboard_file(LauncherModel* m, int player, const char* path);
// FNV-1a over the player's key codes (rows x slots, four bytes each, low byte first); 0 without
// profiles or for a player out of range.
uint32_t launcher_binds_kb_keys_stamp(const LauncherModel* m, int player);

// ---- Named gamepad profiles (psx, ps2) ----
void launcher_binds_save_psx_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_psx_gamepad(LauncherModel* m, int player, const char* name);
// Deletes the GUID's profile; every gamepad player on that GUID becomes a keyboard player.
void launcher_binds_delete_psx_gamepad(LauncherModel* m, int player);
// player_index 0..7 (clamped): the stored name and dead zone of the player's pad.
void launcher_binds_apply_psx_pad_profile(LauncherModel* m, int player_index);
void launcher_binds_hydrate_psx_pad_names(LauncherModel* m);
int launcher_binds_psx_known_count(void);
int launcher_binds_psx_known_at(int index, char* guid, size_t guid_size, char* name, size_t name_size);
int launcher_binds_psx_name_is_custom(const char* guid);
// "Controller " + GUID (under 8 characters), "Controller …" + its last 8, or "Controller".
void launcher_binds_guid_fallback_name(const char* guid, char out[64]);

// ---- SNES gamepad order and profiles (config.ini [GamepadMap] and [Controller.<GUID>]) ----
// The text shown for an SNES order entry ("LB" -> "L1", "DpadUp" -> "D-Pad Up"), cut to 31.
void snes_gamepad_label(const char* name, char out[32]);
// 1 when the player's GUID has a profile with a non-empty "Controls" or "Name".
int launcher_binds_snes_profile_exists(const LauncherModel* m, int player);
void launcher_binds_save_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_rename_snes_gamepad(LauncherModel* m, int player, const char* name);
// Empties the profile's keys (the lines stay); the model is not changed.
void launcher_binds_delete_snes_gamepad(LauncherModel* m, int player);
void launcher_binds_apply_snes_pad_profile(LauncherModel* m, int player);
// Per frame after the PSX sync (snes only): keeps or claims a connected pad per gamepad player and
// refreshes names.
void launcher_binds_hydrate_snes_pad_names(LauncherModel* m, const LauncherPadInfo* pads, int count);

// ---- PSX pad sources (system id exactly "psx") ----
// Per frame after the poll: ties gamepad players without a device to a pad, refreshes connected
// players' instance ids and names, and keeps unplugged players' GUIDs with their stored names.
void launcher_binds_sync_psx_pad_sources(LauncherModel* m, const LauncherPadInfo* pads, int count);
// At Play: writes the profile (name, custom flag, dead zone) of every gamepad player with a GUID.
// A device that reports only the placeholder name "Gamepad" keeps the player's remembered name.
void launcher_binds_prepare_psx_launch(LauncherModel* m, const LauncherPadInfo* pads, int count);

// ---- One launcher frame's gamepad work, after launcher_input_poll ----
// Ties players to the polled pads: the controller model's matching pass for the family's Wii port
// (which labels pads by device), then the PSX pad-source sync and the SNES tie-up. The PlayStation
// players are tied by GUID alone, so the matching pass (which renames a player after its device)
// does not run for them: a device reporting "Gamepad" never replaces a remembered name.
void launcher_binds_pad_frame(LauncherModel* m, const LauncherPadInfo* pads, int count);
