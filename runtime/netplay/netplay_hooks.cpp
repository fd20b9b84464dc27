// netplay_hooks.cpp — LEAST FORM (see netplay_hooks.h): netplay and the self-check are never active.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
int psx_netplay_active(void) { return g_psx_netplay_session_active; }
void psx_netplay_pump(void) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
int psx_netplay_local_port(void) { return -1; }
int psx_netplay_local_view(int, int, int*, int*, int*, int*) { return 0; }
}
