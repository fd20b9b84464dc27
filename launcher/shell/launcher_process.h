// launcher_process.h — what the host sets once for the whole process and every launcher layer may
// ask: the stop query, the game version, and the boot timing marks. Main thread only.
#pragma once

#include <cstddef>

extern "C" {
// The host's stop request (nonzero when the process is asked to end, e.g. by a signal), asked by
// the launcher's frame loop every frame: a request closes the window like the close button. Null
// (the default) asks nothing.
void holvan_launcher_set_stop_query(int (*query)(void));
size_t holvan_launcher_set_game_version(const char* text);
const char* holvan_launcher_get_game_version(void);
}

// True when the host's stop query reports a request.
bool launcher_stop_requested();

// Prints "[boot-timing]" lines on standard error when PSX_LAUNCHER_BOOT_TIMING (else
// LNG_BOOT_TIMING) is set and does not start with '0'; decided once per process.
void launcher_boot_timing_mark(const char* name);
