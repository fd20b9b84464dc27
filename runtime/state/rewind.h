// rewind.h — a short history of the machine that the player can step back through.
//
// Every few presented frames (1, 4, 8, 12 or 15; while video plays at most every 1 to 16) the
// interrupt check's safe point captures an uncompressed machine-state image into a snapshot ring,
// keyed by the frame number, with a 128 x 96 thumbnail of the display and the HD-texture residency
// blob of that moment; 50, 100, 150 or 200 entries are kept, and at most 32 MiB of residency blobs.
// The player opens an overlay strip of the thumbnails, seeks left and right (held keys repeat after
// 280 ms, then every 70 ms) and loads one; the load waits for the next safe point (it keeps
// g_psx_savestate_pending set, so the interrupt check polls at every check meanwhile), takes a
// rollback image first and restores it when the load fails, drops the newer history and continues
// the guest from the loaded point. The overlay slides in and out over 180 ms.
//
// Settings come from the player's settings through start-up; the environment variables PSX_REWIND,
// PSX_REWIND_INTERVAL, PSX_REWIND_FMV_INTERVAL and PSX_REWIND_DEPTH, read once, override them.
// Rewind stays off during netplay and while the game mode blocks it.
//
// Callers: start-up (settings, configure), the frame callback (note_frame once per presented frame,
// toggle, navigation, the slide), the interrupt check (the poll), the host loop that runs while the
// overlay is open, the save-state poll and the disc tray (discard the history), the input code
// (is_open), shutdown. Emulation thread; plain words, no lock. Messages: "vessik: ".
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

// Preferences (the settings); interval and depth are snapped to their allowed values.
void psx_rewind_set_enabled(int enabled);
void psx_rewind_set_interval(int frames);
void psx_rewind_set_depth(int entries);
// Starts a fresh history for a game when rewind is wanted (else nothing).
void psx_rewind_configure(uint32_t bios_checksum, uint32_t entry_pc);
void psx_rewind_shutdown(void);
// Empties the history (a state of another disc was loaded, the disc changed); the former count.
int psx_rewind_discard_history(void);
// 1 when enabled and configured.
int psx_rewind_enabled(void);
int psx_rewind_title_blocked(void);
void psx_rewind_set_title_blocked(int blocked);

// Once per presented frame: counts it and marks a capture due.
void psx_rewind_note_frame(void);
// At the interrupt check: a chosen load, else a due capture.
void psx_rewind_poll(CPUState* cpu, uint32_t hint);

// The overlay: open or close it (1 when it changed); move the selection (the count, 0 when closed);
// load the selected entry and close (1 when scheduled); close (1 when it was open).
int psx_rewind_toggle(void);
int psx_rewind_move(int delta);
int psx_rewind_accept(void);
int psx_rewind_cancel(void);
// The host loop's held keys at `now_ms`: new presses act, held arrows repeat.
void psx_rewind_nav_held(int left, int right, int accept, int cancel, uint32_t now_ms);
// Advances the slide; its position (0 hidden to 1 shown); 1 while something must be presented.
void psx_rewind_present_tick(uint32_t now_ms);
float psx_rewind_slide(void);
int psx_rewind_needs_present(void);
int psx_rewind_is_open(void);
int psx_rewind_snap_count(void);
uint64_t psx_rewind_hd_residency_bytes(void);
// For the overlay image: the selected entry (-1 with no entries) and its frame number, and an
// entry's 128 x 96 thumbnail (null outside 0..count - 1).
int psx_rewind_selection(uint32_t* frame);
const uint32_t* psx_rewind_thumbnail(int entry);
// 1 when the history or selection changed since the overlay image last asked (clears the mark).
int psx_rewind_take_panel_dirty(void);

// Forgets the history, the title block and the settings, which are resolved again (tests).
void psx_rewind_reset(void);

}  // extern "C"
