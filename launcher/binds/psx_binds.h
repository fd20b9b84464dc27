// psx_binds.h — the launcher's store of the PlayStation keyboard bindings (keybinds.ini), for the
// systems "psx" and "ps2" (their keyboard-profile adapters: psx_kb_profiles.h).
//
// Five players, each a primary and an alternate key for 24 controller inputs, in this row order:
// up, down, left, right, triangle, circle, cross, square, l1, l2, r1, r2, l3, r3, start, select,
// ls_up .. ls_right, rs_up .. rs_right (the INI keys). The game's runtime reads the same file (and
// writes it when missing) with the same [playerN] sections; a launcher write replaces those five
// sections and keeps every other section and line of the file (the runtime's [guncon] light-gun
// keys among them). Every change is written before the call returns; a failed write is reported on
// standard error ("[psx_binds] ..."), returns 0 and leaves the store as it was.
//
// Every operation takes the keybinds file first (null or empty = "keybinds.ini") and loads the
// store on first use or when the path changes. Players 0..4, rows 0..23, slot 1 = the alternate.
// Callers: the binding model and its editors, the keyboard-profile adapters. UI thread only.
#pragma once

#include <cstdint>

enum : int {
    PSX_BINDS_PLAYERS = 5,
    PSX_BINDS_ROWS = 24,
};

extern const char* const kPsxBindsRowKeys[PSX_BINDS_ROWS];
extern const int32_t kPsxDefaults[PSX_BINDS_ROWS];

// Loads (or creates) the file now. A file without any face-button or stick row is taken for an old
// layout and replaced by the defaults; a file that exists but cannot be read is left alone, and
// read again at the next use.
void hvui_psx_binds_init(const char* path);
// Default keys a host supplies for players 0..count-1 (count 1..5); anything else clears them.
// The next use loads the file again.
void hvui_psx_binds_host_defaults(const int32_t* keys, int count);

int hvui_psx_binds_get(const char* path, int player, int row);
int hvui_psx_binds_set(const char* path, int player, int row, int key);
int hvui_psx_binds_get_slot(const char* path, int player, int row, int slot);
// Sets one slot; a nonzero key equal to the row's other slot clears that slot. 1 written.
int hvui_psx_binds_set_slot(const char* path, int player, int row, int slot, int key);
// Sets all 24 x 2 keys of a player (row-major, primary then alternate) with one write. 1 written.
int hvui_psx_binds_set_player(const char* path, int player, const int32_t keys[PSX_BINDS_ROWS * 2]);
int hvui_psx_binds_save(const char* path);
int hvui_psx_binds_reset(const char* path, int player);
int hvui_psx_binds_default_key(int player, int row, int slot);
int hvui_psx_binds_is_default(const char* path, int player);
// 1 when the file on disk holds the store's primary keys.
int hvui_psx_binds_check_saved(const char* path);

// One player's keys as a profile file ([player1]); 1 written.
int hvui_psx_binds_save_profile(const char* path, int player, const char* profile_path);
// Reads one player from a profile file (its own section, else [player1]) into `player` and writes
// the keybinds file once; nonzero on success, 0 with nothing changed.
int hvui_psx_binds_load_profile(const char* path, int player, const char* profile_path);
// 1 when the profile file holds exactly the player's primary and alternate keys.
int hvui_psx_binds_matches_profile(const char* path, int player, const char* profile_path);
