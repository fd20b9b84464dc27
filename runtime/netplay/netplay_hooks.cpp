// netplay_hooks.cpp — LEAST FORM of the determinism self-check and start diagnostics (see
// netplay_hooks.h): nothing re-simulates or logs here. The rollback controller's safe-point entry
// points are its own (psx_netplay_rb_schedule.cpp, psx_netplay_rb_resume.cpp, psx_netplay_rb.cpp).
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
void psx_selfcheck_poll(CPUState*, uint32_t) {}
int psx_selfcheck_enabled(void) { return 0; }
int psx_selfcheck_resim_active(void) { return 0; }
void psx_selfcheck_flush_load(void) {}
int psx_selfcheck_input_locked(void) { return 0; }
void psx_selfcheck_note_pad(int, uint16_t, const uint8_t*, uint8_t) {}
int psx_selfcheck_mash_override(uint16_t*) { return 0; }
int psx_start_consumer_enabled(void) { return 0; }
uint64_t psx_start_consumer_offline_frame(void) { return 0; }
void psx_start_consumer_note(int, uint64_t, uint16_t) {}
int psx_start_bisect_enabled(void) { return 0; }
void psx_start_bisect_log(const char*, uint64_t, int, int, int, int, int, int, int) {}
}
