// menus_least.cpp — LEAST FORM of the in-game menus (see menus.h).
#include "runtime/ui/menus.h"

extern "C" {
// Answers 0 or does nothing in each call, whatever the arguments, so callers find no menu open and
// no input guard active, get 0 from slot and disc tray requests, and leave the pause loops at
// once.
int savestate_menu_open(void) { return 0; }
int savestate_input_guard_active(void) { return 0; }
int savestate_submit_slot(int, int) { return 0; }
int psx_runtime_menu_open(void) { return 0; }
int psx_runtime_menu_is_open(void) { return 0; }
int psx_disc_tray_cycle(int, int) { return 0; }
int psx_disc_tray_auto_poll(int, int) { return 0; }
void savestate_menu_toggle(int) {}
void rewind_poll_toggle_buttons(void) {}
void host_pause_service(void) {}
void runtime_menu_host_loop(void) {}
void savestate_menu_host_pause_loop(void) {}
void rewind_host_pause_loop(void) {}
void host_pause_loop(void) {}
}
