// replay.h — what the frame loop's input code asks of replays: whether a playing replay owns player
// one, and player one's buttons and sticks from it.
//
// LEAST FORM (replay_least.cpp): no replay player exists yet; no replay owns player one.
#pragma once

#include <cstdint>

extern "C" {

int replay_session_owns_p1(void);
// Player one's active-low buttons and four stick bytes while a replay owns the pad.
extern uint16_t g_replay_p1_buttons;
extern uint8_t g_replay_p1_sticks[4];

}  // extern "C"
