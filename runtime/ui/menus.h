// menus.h — what the frame loop's input code asks of the in-game menus: the save-state menu and
// its input guard, the runtime menu, quick slots and the disc tray.
//
// LEAST FORM (menus_least.cpp): no menu exists yet; none is ever open, the guard has nothing held,
// quick slots and disc changes are refused; the pause loops return at once (nothing to pause in).
#pragma once

#include <cstdint>

extern "C" {

int savestate_menu_open(void);
// True while a key or gamepad button is still held after a menu closed (disarms the guard when not).
int savestate_input_guard_active(void);
// Quick slot save (1) or load (0); 1 when submitted.
int savestate_submit_slot(int slot, int save);
int psx_runtime_menu_open(void);  // 1 when it opened
int psx_runtime_menu_is_open(void);
// The open in-game menu as an ARGB8888 image (rows packed) for the presenters, which stretch it
// over the whole output; 0 with a null pointer and zero sizes while none is open. Serves the
// save-state menu (menu_overlay.cpp; the fallback runtime menu joins it with the in-game menus).
int psx_host_menu_overlay_image(const uint32_t** pixels, int* width, int* height);
// Cycles the disc in the tray; 1 done, 0 refused in this game mode.
int psx_disc_tray_cycle(int disc, int source);
// Acts on a mod's request for another disc (slot); 1 when the wanted disc is not available.
int psx_disc_tray_auto_poll(int request, int slot);
// Opens the save-state menu when closed and closes it when open; the frame loop's pad shortcut passes 0.
void savestate_menu_toggle(int mode);
// The rewind shortcut buttons of the frame.
void rewind_poll_toggle_buttons(void);
// Pause service and loops, each run by the frame loop only when its menu or pause is wanted;
// guest time stands still inside them.
void host_pause_service(void);
void runtime_menu_host_loop(void);
void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
void host_pause_loop(void);

}  // extern "C"
