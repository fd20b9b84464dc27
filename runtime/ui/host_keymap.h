// host_keymap.h — the sixteen host hotkeys (fullscreen, volume, fast forward, rewind, save-state
// menu, quick save and load, ...) with up to four key chords each, loaded from the [KeyMap] section
// of config.ini with defaults for actions the file does not name. Answers whether a key event
// triggers an action, whether an action's chord is held, and the short label of its first chord.
//
// Keys are SDL keycodes and scancodes; modifier masks are compared by group (Shift, Ctrl, Alt),
// either side counting, everything else (GUI, Num Lock, Caps Lock) ignored. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

enum HostKeyAction : int {
    HOST_KEY_FULLSCREEN = 0,
    HOST_KEY_TURBO = 1,
    HOST_KEY_VOLUME_UP = 2,
    HOST_KEY_VOLUME_DOWN = 3,
    HOST_KEY_DISPLAY_PERF = 4,
    HOST_KEY_REWIND = 5,
    HOST_KEY_SAVE_STATE_MENU = 6,
    HOST_KEY_SCANLINES = 7,
    HOST_KEY_TURBO_TOGGLE = 8,
    HOST_KEY_CAPTURE_MARK = 9,
    HOST_KEY_OPEN_LAUNCHER = 10,
    HOST_KEY_QUICK_SAVE = 11,
    HOST_KEY_QUICK_LOAD = 12,
    HOST_KEY_ANALOG_MODE = 13,
    HOST_KEY_MOUSE_CAPTURE = 14,
    HOST_KEY_SWAP_CONTROLLER_PORTS = 15,
    HOST_KEY_ACTION_COUNT = 16,
};

struct HostKeyBinding {
    int32_t key;       // SDL keycode
    int32_t scancode;  // SDL scancode; 0 when unknown
    int32_t mods;      // modifier mask
};

// Clears the table, reads `path` (when given and readable), then gives every action the file did
// not name its defaults. An unknown key name prints "host_keymap: unknown key '...'" and skips that
// chord; an action written as "(unbound)" or "None" (or with only unknown keys) stays without one.
void host_keymap_load(const char* path);
int host_keymap_match_event(int action, int key, int scancode, int mods);
int host_keymap_match(int action, int key, int mods);
// 1 when one of the action's chords is held in SDL's 512-entry keyboard state with exactly its
// modifier groups.
int host_keymap_down(int action, const uint8_t* keyboard_state, int mods);
// The label of the action's first chord ("Ctrl+Shift+SLASH", "Alt+RETURN"), in capitals and the
// characters the on-screen font has; returns buf.
const char* host_keymap_label(int action, char* buf, size_t size);
// Every chord of the action in SDL's key names, as config.ini and the launcher write them
// ("F10, Ctrl+L"); "(unbound)" when it has none. Returns buf.
const char* host_keymap_keys_text(int action, char* buf, size_t size);
// The action's chords (tests and the menus' binding pages); the count, at most 4.
int host_keymap_bindings(int action, HostKeyBinding out[4]);

}  // extern "C"
