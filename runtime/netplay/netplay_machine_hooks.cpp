// netplay_machine_hooks.cpp — registers the netplay entries that the machine below calls through
// netplay_slots.h. The library's CMake file keeps this object in every program that links netplay,
// so the hooks are in place before main runs.
#include "runtime/core/netplay_slots.h"
#include "runtime/netplay/netplay_hooks.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/netplay_session.h"
#include "runtime/netplay/psx_netplay_rb.h"

extern "C" {
extern const int psx_netplay_machine_hooks;
const int psx_netplay_machine_hooks =
    (g_psx_netplay_hooks = {.pump = psx_netplay_pump,
                            .poll_snap = psx_netplay_poll_snap,
                            .rb_recover_null_pc = psx_netplay_rb_recover_null_pc,
                            .rb_sticky_bb_pc = psx_netplay_rb_sticky_bb_pc,
                            .is_resimulating = psx_netplay_is_resimulating,
                            .sim_tick = psx_netplay_sim_tick,
                            .cd_bisect_active = psx_netplay_cd_bisect_active,
                            .lobby_match_caps = psx_lobby_match_caps},
     1);
}
