// debug_hooks.cpp — LEAST FORM of the debug server's hooks (see debug_hooks.h): nothing is traced or
// recorded and the server never runs. Replaced when the debug server is written.
#include "runtime/debug/debug_hooks.h"

namespace {
CPUState* s_cpu;
}

extern "C" {
void fntrace_record(CPUState*, uint32_t) {}
int fntrace_is_game_started(void) { return 0; }
void debug_server_trace_dispatch(uint32_t) {}
void debug_server_poll(void) {}
void debug_server_set_cpu(CPUState* ctx) { s_cpu = ctx; }
CPUState* debug_cpu_ptr(void) { return s_cpu; }
void debug_server_get_status(int* running, int* port) {
    if (running) *running = 0;
    if (port) *port = 0;
}
void debug_server_log_thread_event(uint32_t, CPUState*, uint32_t, uint32_t, uint32_t) {}
void debug_server_log_restore_event(uint32_t, uint32_t, uint32_t) {}
uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
void psx_unknown_dispatch_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) {}
uint64_t crash_trace_dispatch_seq_get(void) { return 0; }
uint32_t crash_trace_dispatch_ring_get(uint64_t) { return 0; }
uint64_t crash_trace_unknown_seq_get(void) { return 0; }
void event_ring_record(uint32_t, uint64_t) {}
int parity_trace_is_armed(void) { return 0; }
int g_ram_read_watch_active;
void parity_trace_record(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t, PsxParityReader, CPUState*) {}
}
