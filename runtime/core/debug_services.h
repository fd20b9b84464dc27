// debug_services.h — what the diagnostics offer the libraries under them.
//
// The debug library stands above the machine it watches, so the core, the devices, the GPU, the
// mods and the overlay loader never call it by name: they call the services record below, which
// the debug library fills when it is linked in. Until then every entry is a stand-in that does
// nothing (the fatal halt's says why on standard error and ends the process), so a program built
// without the debug library runs unchanged. Hot paths never call through the record: the flags and
// rings they touch live in their own library (the game-start mark here, the event ring, the host
// spans and the memory-card watch beside it).
//
// Also here: the game-start mark the debug library's function trace sets, the fatal halt every
// unrecoverable guest error ends in, and the thread, restore, dispatch-tail, probe and SIO-write
// hooks, which record nothing yet (their callers keep their final shape).
#pragma once

#include <cstdint>

struct CPUState;

extern "C" {

struct DebugServices {
    // Serves the debug server's pending requests (debug_server_poll).
    void (*poll)(void);
    // Asks for the debug server from start-up (debug_server_request); the request as stored.
    int (*request)(int on);
    // Writes the last-run report once and ends the run (psx_fatal_halt_telling); never returns.
    void (*fatal_halt)(const char* message, const char* player_line);
    // The function trace's dispatch hook (fntrace_record), handed to a loaded BIOS module.
    void (*fntrace_record)(CPUState* ctx, uint32_t pc);
    // The native overlay call in progress, 0 when none (the event ring's column).
    uint32_t (*overlay_in_progress)(void);
    // The CPU the debug server watches, null when none (debug_cpu_ptr).
    CPUState* (*cpu)(void);
};

// The record in use; its entries are never null.
extern DebugServices g_debug_services;
// Takes over the non-null entries of `services` (the debug library, at static initialisation).
void debug_services_register(const DebugServices* services);

// ---- Switches the debug server's traces arm ----
// The hot paths test them in place (one load and branch), so they live here.
// Nonzero while a RAM read watch is armed (disables direct load paths).
extern int g_ram_read_watch_active;

// ---- Game-start mark ----
// 1 once the game's own code (not the BIOS) has started; the function trace (fntrace.h) keeps it.
extern int g_fntrace_game_started;
int fntrace_is_game_started(void);

// ---- Fatal halt ----
// The one exit of every unrecoverable guest error: the last-run report, then the end of the run
// (crash_trace.h says how).
[[noreturn]] void psx_fatal_halt(const char* message);
// The same, telling the player `player_line` on standard error in place of the report's reason
// (which stays technical, for whoever reads the report); null tells the reason.
[[noreturn]] void psx_fatal_halt_telling(const char* message, const char* player_line);

// ---- Hooks that record nothing yet ----
void debug_server_trace_dispatch(uint32_t key);
// A probe that compiled BIOS code may log through (tag, value).
void debug_server_log_probe(uint32_t tag, uint32_t value);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t tcb_a, uint32_t tcb_b, uint32_t value);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
void debug_server_log_sio_write(uint32_t address, uint32_t value, int width);

}  // extern "C"
