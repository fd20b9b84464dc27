// mod_commands.h — debug commands and statistics counters of mods and of the runtime's own
// diagnostics.
//
// Commands: up to 16 named functions that mods register and the debug server's mod command runs
// with an argument text and a reply buffer. The registry has its own mutex (registration may come
// from any thread); a command runs after the mutex is released.
//
// Counters: up to 128 named totals, each stamped with the guest VBlank of its last update; updates
// of further names only add to one overflow total. The name is kept by pointer, not copied: callers
// pass texts that live for the whole run (string literals); two pointers to equal text count as one
// name. The GTE, the widescreen engine, the hook dispatch and start-up count events here; the debug
// server reads them. No lock: emulation thread only.
#pragma once

#include <cstdint>

extern "C" {

// Writes at most `capacity` bytes of reply (the runtime puts a NUL at the last byte) and answers its
// result.
typedef int (*PsxModCommandFn)(const char* args, char* reply, uint32_t capacity);

// 1 when registered or when it replaced the function of that name; 0 for a null or empty name, one
// of 64 bytes or more, a null function, or a 17th name.
int psx_mod_register_command(const char* name, PsxModCommandFn fn);
// The command's result; -1 with an empty reply for an unknown name, a null name, a null reply or a
// capacity of 0. Null arguments are passed as an empty text.
int psx_mod_run_command(const char* name, const char* args, char* reply, uint32_t capacity);
// 1 when a command is registered under `name`.
int psx_mod_command_registered(const char* name);

// Adds `delta` to the named counter (a null or empty name is ignored).
void psx_mod_counter_add(const char* name, uint32_t delta);
// Copies up to `capacity` entries (any array may be null) and the overflow total (when not null);
// answers the number of entries held.
int psx_mod_counters_snapshot(const char** names, uint64_t* values, uint64_t* last_vblanks, uint32_t capacity,
                              uint64_t* overflow);

}  // extern "C"
