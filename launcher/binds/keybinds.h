// keybinds.h — the per-player keyboard keys of the systems that have no keyboard store of their own
// (the family's SNES, GBA, 3DO and other ports), for a fixed set of 16 buttons.
//
// Up to eight players' keys live in one INI file ("keybinds.ini" by default), one [playerN]
// section each, "button = SDL key name" lines. The store is process-wide, starts with the defaults
// (players 1 and 2 share the same keys, players 3..8 have none) and re-reads the file at every init;
// changes stay in memory until `holvanui_keybinds_save`, which writes the file whole and safely.
// The PlayStation systems keep their keys in psx_binds.h; this store serves the other systems only.
// Player numbers are 1..8; any other number addresses player 1. Keys: 0 none, 1..511 an SDL
// scancode, 513..517 the mouse buttons 1..5. UI thread only.
#pragma once

#include <cstdint>

extern "C" {
// The file "keybinds.ini" in the folder of `game_path` (or the working folder), then read.
void holvanui_keybinds_init(const char* game_path);
// The host's own path (UTF-8; null or empty: "keybinds.ini"), then read. A path longer than 4,095
// bytes is refused with a message and disables saving.
void holvanui_keybinds_init_path(const char* path);
// Player 1's 16 keys, then player 2's, ... in button order.
const int32_t* holvanui_keybinds_get(void);
int holvanui_keybinds_button_count(void);
// The button's INI name ("a", "b", ... "r3"), or "?" for an index above 15.
const char* holvanui_keybinds_button_name(int index);
int32_t holvanui_keybinds_get_button(int player, int index);
void holvanui_keybinds_set_button(int player, int index, int32_t key);
int32_t holvanui_keybinds_default_button(int player, int index);
void holvanui_keybinds_reset_player(int player);
// Writes the whole file when saving is allowed and says so on standard output.
void holvanui_keybinds_save(void);
// The pad word of the player's held keys (`key_state` indexed by scancode, nonzero = held; 0 for
// null): r 0x001, l 0x002, x 0x004, a 0x008, right 0x010, left 0x020, down 0x040, up 0x080,
// start 0x100, select 0x200, y 0x400, b 0x800.
uint32_t holvanui_keybinds_read_player(const uint8_t* key_state, int player);
}
