// rewind.h — what the frame loop's input code asks of rewind and replays: whether the rewind view
// is open or blocked by the game, toggling it, and player one's input while a replay plays.
//
// LEAST FORM (rewind_least.cpp): no rewind buffer and no replay player exist yet; the view never
// opens and no replay owns player one.
#pragma once

#include <cstdint>

extern "C" {

int psx_rewind_is_open(void);
int psx_rewind_title_blocked(void);
int psx_rewind_enabled(void);
void psx_rewind_toggle(void);
// Once per host frame: the frame is noted for the rewind buffer; the open view ticks its picture.
void psx_rewind_note_frame(void);
void psx_rewind_present_tick(uint32_t now_ms);
int replay_session_owns_p1(void);
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];

}  // extern "C"
