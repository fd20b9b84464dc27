// netplay_hooks.cpp — LEAST FORM of the rollback controller's safe-point entry points and of the
// start diagnostics (see netplay_hooks.h): no rollback controller exists in this build, so nothing
// snapshots, recovers or re-simulates here.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
int psx_start_consumer_enabled(void) { return 0; }
uint64_t psx_start_consumer_offline_frame(void) { return 0; }
void psx_start_consumer_note(int, uint64_t, uint16_t) {}
int psx_start_bisect_enabled(void) { return 0; }
void psx_start_bisect_log(const char*, uint64_t, int, int, int, int, int, int, int) {}
}
