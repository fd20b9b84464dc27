// launcher_ini.h — the launcher's INI key writer and the host keys of config.ini [KeyMap].
//
// For the family's SNES port the same file holds, in [GamepadMap], the gamepad button bound to
// each SNES pad position per player ("Controls", "ControlsP2" .. "ControlsP8") and, in
// [Controller.<GUID>], the named SNES controller profiles.
// `launcher_ini_kv_write` sets one key of one section and rewrites the file whole; every launcher
// INI writer goes through it. [KeyMap] holds the 21 host hotkeys as chords ("Ctrl+Shift+R",
// "Alt+Return", "None") and, for the PlayStation systems, the four assist keys as single SDL key
// names; the game's host keymap reads the same section at start. `LauncherKeyMap` is what the
// launcher shows of it. Callers: the binding model when the window opens and the binding screens.
// UI thread only; two writers must not work on one file at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "launcher/model/launcher_keymap_record.h"

enum : int {
    SNES_GAMEPAD_POSITIONS = 12,
};

// Sets `key` = `value` (null = empty) in [section] of the INI text: a live line of the key is
// replaced, else a commented-out one ("# key = ..."), else the line goes after the section's last
// non-blank line; a missing section is appended. Section and key compare ignoring case. The text
// comes back with bare line feeds.
std::string launcher_ini_kv_edit(const std::string& text, const char* section, const char* key, const char* value);

// The same on the file at `path`, rewritten whole and safely. 1 written; 0 when the file exists
// but cannot be read (it is left alone rather than replaced by one key) or cannot be written.
int launcher_ini_kv_write(const char* path, const char* section, const char* key, const char* value);

// The [KeyMap] key of each hotkey row, and the chord shown before config.ini is read ("" = none).
extern const char* const kHotkeyKey[LAUNCHER_HOTKEY_ROWS];
extern const char* const kHotkeyDef[LAUNCHER_HOTKEY_ROWS];
// The [KeyMap] key and the default scancode of each assist row (Rewind, SaveStateMenu, Turbo,
// TurboToggle).
extern const char* const kAssistKey[LAUNCHER_ASSIST_ROWS];
extern const int32_t kAssistDefault[LAUNCHER_ASSIST_ROWS];

// `LauncherKeyMap` (launcher_keymap_record.h) is what the launcher shows of [KeyMap].

// Fills the keymap with the defaults (hotkey texts, assist keys), then applies the [KeyMap] section
// of its configuration file; a missing or unreadable file leaves the defaults. A key named twice
// takes the later value; an assist value holding '+' or ',' is a chord and loads as no key.
void launcher_keymap_load(LauncherKeyMap* map, const char* config_path, const char* system, int32_t assist_count);

// Captured hotkey (row 0..20, SDL keycode, SDL modifier mask): writes the chord ("None" for
// keycode 0) and updates the row's text ("(unbound)" for none). 1 written; 0 for a bad row or a
// failed write, which leaves the text as it was.
int launcher_binds_set_hotkey(LauncherKeyMap* map, int row, int32_t keycode, int32_t mods);
// Captured assist key (row below assist_count, SDL scancode; psx and ps2 only): writes its name
// ("None" for none) and updates assist_keys. 1 written; 0 otherwise.
int launcher_binds_set_assist_key(LauncherKeyMap* map, int row, int32_t scancode);

// The SNES pad positions Up, Down, Left, Right, Select, Start, A, B, X, Y, L, R: the gamepad button
// bound to each (names as "DpadUp", "B", "Lb"; empty = unbound), by default the order below.
extern const char* const kSnesGamepadDefaultControls[SNES_GAMEPAD_POSITIONS];
// Player 0..7's order from [GamepadMap] of `config_path` (null or empty = "config.ini"); the
// defaults where the file says nothing (a value of 3 names sets positions 0..2 only).
void snes_gamepad_read_config_order(const char* config_path, int player, char order[SNES_GAMEPAD_POSITIONS][48]);
// Writes the order (joined by ", "); players outside 1..7 write "Controls". 1 written.
int snes_gamepad_write_config_order(const char* config_path, int player, const char order[SNES_GAMEPAD_POSITIONS][48]);
int snes_gamepad_reset_player(const char* config_path, int player);
// One key of [Controller.<guid>]; 1 when a non-empty value was found.
int snes_profile_get(const char* config_path, const char* guid, const char* key, char* out, size_t size);
