// netplay_hooks.h — the netplay session's and rollback self-check's entry points that the execution
// core calls at its safe points.
//
// LEAST FORM: no netplay session and no self-check exist yet; netplay is never active (tick 0, no
// re-simulation), the polls do nothing and no null-PC recovery is offered; the CD bisect switch is
// read as the session will read it. Replaced by the netplay session.
#pragma once

#include <cstdint>

#include "psx_cpu.h"

extern "C" {

int psx_netplay_active(void);
// Services the netplay session; called from the device service every 0x10000 guest cycles.
void psx_netplay_pump(void);
void psx_netplay_poll_snap(CPUState* ctx, uint32_t pc);
int psx_netplay_rb_recover_null_pc(CPUState* ctx, uint32_t* pc);
void psx_selfcheck_poll(CPUState* ctx, uint32_t pc);
int psx_selfcheck_enabled(void);

// 1 while rollback re-simulation runs.
int psx_netplay_is_resimulating(void);
// The session's simulation tick; 0 outside a session.
uint32_t psx_netplay_sim_tick(void);
// 1 when the CD bisect diagnostic (PSX_RB_CD_BISECT, read once: on when set, not empty and not
// starting with '0'; a value "FIRST-LAST" of decimal ticks limits it to those simulation ticks)
// covers the current simulation tick.
int psx_netplay_cd_bisect_active(void);

}  // extern "C"
