// debug_hooks.cpp — LEAST FORM of the debug server's hooks (see debug_hooks.h): nothing is traced or
// recorded and the server never runs; the per-dispatch hook only watches for the game's start.
// Replaced when the debug server is written.
#include "runtime/debug/debug_hooks.h"

#include "runtime/ui/text_xlate.h"

extern "C" {
void fntrace_record(CPUState* ctx, uint32_t pc) {
    if (!fntrace_is_game_started()) fntrace_maybe_mark_game_started(ctx, pc);
    text_xlate_on_dispatch(ctx, pc);
}
void debug_server_trace_dispatch(uint32_t) {}
CPUState* debug_cpu_ptr(void) { return debug_server_cpu(); }
void debug_server_get_status(int* running, int* port) {
    if (running) *running = 0;
    if (port) *port = 0;
}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
uint32_t debug_guest_ra(void) { return debug_server_cpu() ? debug_server_cpu()->gpr[31] : 0; }
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, PsxParityReader, CPUState*) {}
}
