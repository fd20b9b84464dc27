// freeze_heartbeat.h — the freeze detector's pause switch: the menus' pause loops hold the guest on
// purpose, so the detector must not read their stillness as a hang.
//
// LEAST FORM (freeze_heartbeat_least.cpp): this build has no freeze detector; the switch is only
// recorded, for the loops and their tests to read back. Main thread.
#pragma once

extern "C" {

void freeze_heartbeat_set_paused(int paused);
int freeze_heartbeat_paused(void);

}  // extern "C"
