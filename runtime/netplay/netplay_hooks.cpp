// netplay_hooks.cpp — LEAST FORM (see netplay_hooks.h): netplay and the self-check are never active.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
int psx_netplay_active(void) { return g_psx_netplay_session_active; }
int psx_netplay_is_host(void) { return 0; }
void psx_netplay_pump(void) {}
void psx_netplay_poll_snap(CPUState*, uint32_t) {}
int psx_netplay_rb_recover_null_pc(CPUState*, uint32_t*) { return 0; }
uint32_t psx_netplay_rb_sticky_bb_pc(void) { return 0; }
uint64_t psx_netplay_rb_take_replay_ticks(void) { return 0; }
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
void psx_selfcheck_flush_load(void) {}
int psx_netplay_input_player(void) { return 0; }
int psx_netplay_local_port(void) { return -1; }
int psx_netplay_local_view(int, int, int*, int*, int*, int*) { return 0; }
int psx_selfcheck_input_locked(void) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, const uint8_t*, uint8_t) {}
int psx_selfcheck_mash_override(uint16_t*) { return 0; }
int psx_start_consumer_enabled(void) { return 0; }
uint64_t psx_start_consumer_offline_frame(void) { return 0; }
void psx_start_consumer_note(int, uint64_t, uint16_t) {}
int psx_start_bisect_enabled(void) { return 0; }
void psx_start_bisect_log(const char*, uint64_t, int, int, int, int, int, int, int) {}
void netplay_soft_exit(const char*) {}
}
