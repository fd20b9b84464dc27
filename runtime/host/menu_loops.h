// menu_loops.h — the save-state menu and rewind overlay in the frame loop: opening and closing the
// save-state menu, submitting a save or load of a slot with the refusals the player reads, the paused
// loops that run while the menu or the overlay is open (events, pad and keyboard navigation, a held
// frame presented), the input guard that keeps the button that closed a menu or finished a load away
// from the game, the notices after a save or load, and the host's reset after a state was restored.
// Guest time stands still inside the loops.
//
// Also the pieces every pause loop shares (the host pause and runtime-menu loops of
// pause_service.h): begin, the turn's end (present the held frame, or one tick of a scripted capture;
// the watchdog; the sleep) and the end that arms the input guard.
//
// Callers: the frame callback and its late pad read (toggle, loops, the rewind shortcut), the
// keyboard hotkeys (toggle, quick slots), the pause service (submit), the pad paths (the guard), the
// save-state poll and rewind through the machine record (the notices). Main thread.
#pragma once

#include <cstdint>

union SDL_Event;

extern "C" {

extern uint32_t g_savestate_input_guard_min_until;  // host ms; both 0 = off
extern uint32_t g_savestate_input_guard_max_until;

int savestate_menu_open(void);
// Opens the save-state menu, or closes it when open; `open_key` is the SDL key that opened it (0
// for the pad shortcut): while still held it neither submits nor closes. Nothing while rewinding.
void savestate_menu_toggle(int open_key);
int savestate_menu_selected_slot(void);
void savestate_menu_sync_overlay(void);
// Saves (1) or loads (0) the selected slot; a success closes the open menu.
int savestate_menu_submit(int save);
// Saves or loads `slot` (0..11, 12 the quick slot) with the refusals: 1 when requested.
int savestate_submit_slot(int slot, int save);
// Keeps game input away for 90 to 700 ms, until nothing is held.
void savestate_input_guard_arm(void);
int savestate_input_guard_active(void);

void savestate_menu_host_pause_loop(void);
void rewind_host_pause_loop(void);
// One turn of each loop without its present and sleep (the loops and their tests); false once
// the menu or overlay has closed.
bool savestate_menu_loop_turn(void);
bool rewind_loop_turn(void);
void rewind_poll_toggle_buttons(void);
void rewind_poll_nav(uint32_t now_ms);
// The held frame again: OpenGL shows its last frame, Vulkan a blank one, the software renderer its
// held texture with the overlays.
void rewind_pause_present(void);

void psx_frontend_on_rb_snap_loaded(void);
void psx_mod_set_rewind_blocked(int blocked);
void psx_mod_set_savestate_blocked(int blocked);

// ---- Shared by every pause loop ----
// Rumble stops, the local mouse starts over without capture, freeze detection pauses.
void pause_loop_begin(void);
// Window close (exits), gamepads coming and going; true when the event was one of those.
bool pause_loop_common_event(const SDL_Event& e);
// The end of a turn: a scripted capture's tick (which may end the run), or the held frame
// presented when `present` (each loop says when: the runtime menu's also headless with OpenGL);
// the watchdog; 1 ms headless, else 8 ms.
void pause_loop_turn_end(bool present);
// Freeze detection resumes, the local mouse starts over, the input guard is armed.
void pause_loop_end(void);
// Tests: every loop's state back to closed.
void menu_loops_reset(void);

}  // extern "C"
