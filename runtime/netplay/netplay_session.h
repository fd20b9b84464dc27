// netplay_session.h — what the devices ask of the netplay session: whether rollback re-simulates,
// the simulation tick, and the CD bisect diagnostic switch.
//
// LEAST FORM (netplay_session_least.cpp) until the netplay session is written: no session runs
// (tick 0, no re-simulation); the bisect switch is read as the session will read it.
#pragma once

#include <cstdint>

extern "C" {

// 1 while rollback re-simulation runs.
int psx_netplay_is_resimulating(void);
// The session's simulation tick; 0 outside a session.
uint32_t psx_netplay_sim_tick(void);
// 1 when the CD bisect diagnostic (PSX_RB_CD_BISECT, read once: on when set, not empty and not
// starting with '0'; a value "FIRST-LAST" of decimal ticks limits it to those simulation ticks)
// covers the current simulation tick.
int psx_netplay_cd_bisect_active(void);

}  // extern "C"
