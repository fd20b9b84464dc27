// debug_services.h — what the diagnostics offer the libraries under them.
//
// The debug library stands above the machine it watches, so the core, the devices, the GPU, the
// mods and the overlay loader never call it by name: they call the services record below, which
// the debug library fills when it is linked in. Until then every entry is a stand-in that does
// nothing (the fatal halt's says why on standard error and ends the process), so a program built
// without the debug library runs unchanged. The flags and rings the hot paths touch in place live in
// the core, so that a hot path calls through the record only once a flag says there is work (the
// game-start mark and the dispatch tail here, the store hook's state in debug_store_state.cpp, the
// event ring, the host spans and the memory-card watch beside it).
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

    // The traces the bus and the store paths report to (debug_server.h, debug_store_hook.h). The
    // store paths test the flags below before each call, except the bus's out-of-line stores and
    // I/O writes, which report every access.
    void (*trace_write_check)(uint32_t address, uint32_t old_value, uint32_t new_value, uint32_t width);
    void (*trace_write_optional)(uint32_t address, uint32_t old_value, uint32_t new_value, uint8_t width,
                                 uint32_t bits);
    void (*write_interest_rebuild)(void);
    void (*access_record_append)(uint8_t kind, uint32_t address, uint32_t value, uint32_t pc);
    void (*trace_mmio_read)(uint32_t address, uint32_t value, uint32_t width);
    void (*trace_mmio_write)(uint32_t address, uint32_t value, uint32_t width);
    void (*trace_ram_read_watch)(uint32_t ram_offset, uint32_t value);

    // The dispatch hook's rest, once its common path found work (fntrace_record_rest), and the
    // game-start detector the interpreter runs while the game has not started.
    void (*fntrace_record_rest)(CPUState* ctx, uint32_t pc, uint64_t cycle);
    void (*fntrace_maybe_mark_game_started)(CPUState* ctx, uint32_t pc);

    // An unknown dispatch target's record (psx_unknown_dispatch_record) and the last-run report
    // written before a fail-fast stop (psx_crash_trace_dump; nonzero once written).
    void (*unknown_dispatch_record)(uint32_t addr, uint32_t phys, uint32_t ra, uint32_t a0, uint32_t a1);
    int (*crash_trace_dump)(const char* reason, void* exception_info);
};

// The record in use; its entries are never null.
extern DebugServices g_debug_services;
// Takes over the non-null entries of `services` (the debug library, at static initialisation).
void debug_services_register(const DebugServices* services);

// ---- Switches the debug server's traces arm ----
// The hot paths test them in place (one load and branch), so they live here.
// Nonzero while a RAM read watch is armed (disables direct load paths).
extern int g_ram_read_watch_active;

// ---- The dispatch tail ----
// The last 128 dispatches, which the dispatcher writes in place (fntrace_inline.h) and the crash
// reports read, and the dispatch hook's own words that decide whether its rest has work.
struct FnDispTail {
    uint64_t cycle;
    uint32_t pc, ra, sp;
};
extern FnDispTail g_disp_tail[128];
extern uint64_t g_disp_tail_seq;      // dispatches since start, never reset
extern uint32_t g_fntrace_spdom_sp;   // sp at the last change of stack domain (0 before the first dispatch)
extern uint64_t g_fntrace_bail_seen;  // the flattened-bail count the hook saw last
// The hook's own reasons for its rest: the game-start marker waiting for its entry, an armed
// target or record-all, PSX_FNTRACE_ALL set or not read yet.
extern int g_fntrace_rest;
// The crash trace's view of the dispatch tail: the dispatch count and the PC of dispatch i.
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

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
// Inline while it records nothing: the dispatcher calls it for every table function it runs.
inline void debug_server_trace_dispatch(uint32_t /*key*/) {}
// A probe that compiled BIOS code may log through (tag, value).
void debug_server_log_probe(uint32_t tag, uint32_t value);
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t tcb_a, uint32_t tcb_b, uint32_t value);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
void debug_server_log_sio_write(uint32_t address, uint32_t value, int width);

}  // extern "C"
