// rewind_least.cpp — LEAST FORM of rewind and replays (see rewind.h).
#include "runtime/state/rewind.h"

extern "C" {
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
int psx_rewind_is_open(void) { return 0; }
int psx_rewind_title_blocked(void) { return 0; }
int psx_rewind_enabled(void) { return 0; }
void psx_rewind_toggle(void) {}
void psx_rewind_note_frame(void) {}
void psx_rewind_present_tick(uint32_t) {}
int replay_session_owns_p1(void) { return 0; }
}
