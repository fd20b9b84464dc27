// debug_hooks.cpp — LEAST FORM of the dispatch-tail, thread and restore hooks
// (see debug_hooks.h): nothing is recorded. Replaced when those traces are written.
#include "runtime/debug/debug_hooks.h"

extern "C" {
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_log_probe(uint32_t, uint32_t) {}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
}
