// psx_keybinds.h — the keyboard and mouse bindings of up to five players' pads and of the light
// gun, kept in `keybinds.ini`.
//
// A binding code is 0 (unbound), 1..511 a keyboard scancode (SDL3 numbering, also the index into
// the host's 512-entry key-state array) or 513..517 mouse buttons 1..5 (left, middle, right, side 1,
// side 2). Each of the 24 controls of a player has a primary and an alternative binding; a session
// may replace a player's primaries for its duration; a control can be suppressed until its key has
// been released once.
//
// Callers: start-up, the input-configuration loader and the pause service (psx_keybinds_init), the
// host frame callback every frame (pad words, sticks, light-gun keys, host keys), the launcher's
// controls page (tables, edits, save). The host installs the mouse-button source. Main thread only.
#pragma once

#include <cstdint>

extern "C" {

enum : int {
    PSX_KEYBINDS_PLAYERS = 5,
    PSX_KEYBINDS_CONTROLS = 24,
    PSX_KEYBINDS_GUNCON_KEYS = 5,
    PSX_KEYBINDS_MOUSE_FIRST = 513,  // Mouse1 (left); Mouse5 is 517
    PSX_KEYBINDS_MAX_CODE = 517,
    PSX_KEYBINDS_PATH_CAPACITY = 1024,  // bytes of the file path, terminator included
};

// Loads keybinds.ini from the folder of `path` (a folder path: that folder), writing the current
// tables there when no file exists yet. A file that exists but cannot be read is reported and left
// alone; the bindings then stay as they are.
void psx_keybinds_init(const char* path);
// Writes the file ("keybinds.ini" in the working folder before any init); 1 on success, 0 (with a
// "vessik: " line) when it could not be written.
int psx_keybinds_save(void);

// The host's mouse buttons: a mask with bit n-1 for button n (SDL3's SDL_BUTTON_MASK). Without a
// source no mouse button is ever held.
void psx_keybinds_set_mouse_source(uint32_t (*buttons)(void));

// Player 1..5: the active-low pad word of the held controls; -1 for a bad player or no key array.
int psx_keybinds_pad_word(const uint8_t* keys, int player);
// Keyboard stick directions into out (left X, left Y, right X, right Y): 0 or 255 where a direction
// is held; the other values are left as the caller set them.
void psx_keybinds_sticks(const uint8_t* keys, int player, uint8_t out[4]);
int psx_keybinds_dpad_active(const uint8_t* keys, int player);
// Light-gun keys 0..4: trigger, a, b, no_light, offscreen_shot.
int psx_keybinds_guncon_held(const uint8_t* keys, int index);
int psx_keybinds_guncon_get(int index, int alternative);
const char* psx_keybinds_guncon_name(int index);
// Copies the 512-entry key state with player 1's suppressed scancodes zeroed; a null source gives
// all keys up.
void psx_keybinds_host_keys(const uint8_t* source, uint8_t* destination);

void psx_keybinds_suppress_control(int player, int code);
void psx_keybinds_release_control(int player, int code);
int psx_keybinds_control_suppressed(int player, int code);

int psx_keybinds_button_count(void);
const char* psx_keybinds_button_name(int index);
const char* psx_keybinds_button_label(int index);
// The primary table: PSX_KEYBINDS_PLAYERS rows of PSX_KEYBINDS_CONTROLS codes.
const int32_t* psx_keybinds_get(void);
int psx_keybinds_get_button(int player, int index);
// The alternative code of a control; a player outside 1-5 reads player 1's.
int psx_keybinds_get_button_alt(int player, int index);
// Binding a code takes it away from the player's other controls (primary and alternative alike).
void psx_keybinds_set_button(int player, int index, int code);
void psx_keybinds_set_button_alt(int player, int index, int code);
void psx_keybinds_reset_player(int player);
int psx_keybinds_set_session_player(int player, const int32_t codes[24]);
void psx_keybinds_clear_session_players(void);

}  // extern "C"
