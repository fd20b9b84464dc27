// diagnostics_least.cpp — least form of the diagnostic rings until the diagnostics are written.
//
// Records nothing: the rings are empty and the watches are never armed.
#include "runtime/debug/diagnostics.h"

extern "C" {

int g_parity_trace_armed = 0;
int g_plp_cycle_diag = 0;  // no post-load probe yet

void event_ring_record(uint32_t, uint64_t) {}
void event_ring_record_aux(uint32_t, uint32_t, uint64_t) {}
void device_trace_note(uint32_t, uint32_t) {}
int parity_trace_is_armed(void) { return g_parity_trace_armed; }
void parity_trace_note_write(uint32_t, uint32_t, uint32_t) {}

}  // extern "C"
