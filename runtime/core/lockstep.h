// lockstep.h — lockstep checks between compiled and interpreted code: the bus side.
//
// In record mode the bus passes every guest access through the hooks, which trace it; in replay
// mode the hooks answer loads from the trace and memory is not touched.
#pragma once

#include <cstdint>

extern "C" {

extern int g_ls_mode;              // 0 off, 1 record, 2 replay
extern int g_ls_replay_active;     // set during interpreter replays
extern int g_ls_suppress_record;   // above 0: the bus neither records nor replays

// Width in bytes (1, 2, 4). Returns the value the load uses.
uint32_t ls_read_hook(uint32_t address, uint32_t width, uint32_t value);
void ls_write_hook(uint32_t address, uint32_t width, uint32_t value);
// The run being recorded cannot be replayed (an isolated-cache store happened).
void ls_shadow_record_unreplayable(void);
void ls_suppress_begin(void);
void ls_suppress_end(void);
// Clears the suppression count (after a state restore).
void ls_suppress_reset(void);

}  // extern "C"
