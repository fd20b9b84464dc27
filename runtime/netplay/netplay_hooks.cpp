// netplay_hooks.cpp — LEAST FORM of the start diagnostics (see netplay_hooks.h): the start consumer
// and the start bisect log nothing yet.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
int psx_start_consumer_enabled(void) { return 0; }
uint64_t psx_start_consumer_offline_frame(void) { return 0; }
void psx_start_consumer_note(int, uint64_t, uint16_t) {}
int psx_start_bisect_enabled(void) { return 0; }
void psx_start_bisect_log(const char*, uint64_t, int, int, int, int, int, int, int) {}
}
