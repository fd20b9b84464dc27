// savestate_menu_image.h — the save-state menu as the player sees it: its visible state (open, the
// selected slot of twelve, why save states are unavailable) and its 640 x 480 ARGB8888 picture: a
// header with the menu's hotkey, three slot cards with thumbnails, dates and disc numbers around
// the selection, and a footer of controller-button hints.
//
// The picture is redrawn only after a change (state, reason, slots); a redraw reads the twelve
// thumbnail files and the slot files' times, so it never happens per frame.
//
// Callers: the save-state menu's host loop (state, reason), the save-state poll and the disc tray
// (slots changed, through the front end's notices), the on-screen display (needs_present), the host
// menu overlay (the image), the debug server (state and image). Main thread; no lock.
#pragma once

#include <cstdint>

extern "C" {

// Any nonzero `open` opens; `selected` is clamped to 0..11. The open flag as 0 or 1.
int psx_savestate_menu_set_state(int open, int selected);
// Why save states are unavailable (null or empty: they are), cut at 95 characters; shown in place of
// the key hint, with LOAD and SAVE greyed. 0 when unchanged, else the text's length.
int psx_savestate_menu_set_unavailable(const char* reason);
// Each output may be null; unavailable is 1 when a reason is set.
void psx_savestate_menu_get_state(int* open, int* selected, int* unavailable);
// A slot file was saved, loaded or the disc changed: the picture is drawn again when next asked for.
void psx_savestate_menu_note_slots_changed(void);
// The open flag: frames are presented while the menu shows.
int psx_savestate_menu_needs_present(void);
// The 640 x 480 picture while open (1), else 0 with a null pointer and zero sizes.
int psx_savestate_menu_overlay_image(const uint32_t** pixels, int* width, int* height);

}  // extern "C"
