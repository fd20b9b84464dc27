// lockstep_least.cpp — least form of the lockstep checks until they are written: the trace mode
// stays off, so the hooks pass values through and record nothing; the suppression count is kept.
#include "runtime/core/lockstep.h"

extern "C" {

int g_ls_mode = 0;
int g_ls_replay_active = 0;
int g_ls_suppress_record = 0;

uint32_t ls_read_hook(uint32_t, uint32_t, uint32_t value) { return value; }
void ls_write_hook(uint32_t, uint32_t, uint32_t) {}
void ls_shadow_record_unreplayable(void) {}
void ls_suppress_begin(void) { ++g_ls_suppress_record; }
void ls_suppress_end(void) {
    if (g_ls_suppress_record > 0) --g_ls_suppress_record;
}
void ls_suppress_reset(void) { g_ls_suppress_record = 0; }

}  // extern "C"
