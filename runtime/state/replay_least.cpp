// replay_least.cpp — LEAST FORM of the replay player (see replay.h): nothing plays, so nothing owns
// player one and the pad words read as released.
#include "runtime/state/replay.h"

extern "C" {
uint16_t g_replay_p1_buttons = 0xFFFF;
uint8_t g_replay_p1_sticks[4] = {0x80, 0x80, 0x80, 0x80};
int replay_session_owns_p1(void) { return 0; }
}
