// debug_host_events.h — what the host program gives the debug server's input commands: synthetic
// keyboard, gamepad and mouse events pushed into SDL's queue as if the user had produced them, the
// in-game menu host report, and the registration of both with the server at start-up.
//
// The events are handled by the host's normal event processing; SDL's push is thread-safe, and the
// commands run on the emulation thread.
#pragma once

extern "C" {

// One key-down or key-up event for an SDL key name; 0 for a name SDL does not know or a failed push.
int psx_debug_push_host_key(const char* name, int down, int mods);
// One gamepad-button event ("a", "start", "dpup", ...) for player 1's gamepad; 0 for an unknown name.
int psx_debug_push_host_button(const char* name, int down);
// A motion to (x, y), then a left click there (wheel 0) or one wheel event; 1 when every push worked.
int psx_debug_push_host_mouse(float x, float y, int wheel);
// Debug tool toggles are not part of this program: the text says so and the answer is 0.
int psx_debug_toggle_key(int key_code, char* text, int size);
// The members (without braces) of the in-game menu host report.
void psx_debug_menu_host_json(char* buf, int size);
// Hands the functions above to the debug server.
void debug_host_events_install(int headless);

}  // extern "C"
