// debug_hooks.cpp — LEAST FORM of the execution traces' hooks (see debug_hooks.h): nothing is traced
// or recorded; the per-dispatch hook only watches for the game's start. Replaced when the execution
// traces are written.
#include "runtime/debug/debug_hooks.h"

#include "runtime/ui/text_xlate.h"

extern "C" {
void fntrace_record(CPUState* ctx, uint32_t pc) {
    if (!fntrace_is_game_started()) fntrace_maybe_mark_game_started(ctx, pc);
    text_xlate_on_dispatch(ctx, pc);
}
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, PsxParityReader, CPUState*) {}
}
