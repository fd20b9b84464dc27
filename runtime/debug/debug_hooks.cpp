// debug_hooks.cpp — LEAST FORM of the thread, restore, unknown-dispatch and parity traces' hooks
// (see debug_hooks.h): nothing is recorded. Replaced when those traces are written.
#include "runtime/debug/debug_hooks.h"

extern "C" {
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, PsxParityReader, CPUState*) {}
}
