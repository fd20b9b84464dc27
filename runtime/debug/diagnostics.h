// diagnostics.h — the runtime's diagnostic rings and watches that the execution core feeds.
//
// Event ring, device trace, parity trace and memory-card data-write watch; the function trace's
// game-start marker is fntrace.h. The debug server and the crash trace read them; the execution core, devices,
// frame loop and overlay capture ask the marker.
#pragma once

#include <cstdint>

#include "runtime/debug/card_data_writes.h"
#include "runtime/debug/card_read_summary.h"
#include "runtime/debug/fntrace.h"
#include "runtime/debug/gpu_timeline.h"
#include "runtime/debug/host_span_ring.h"

struct CPUState;

extern "C" {

extern int g_parity_trace_armed;
// 1 while the post-load probe runs: the device service then counts its calls.
extern int g_plp_cycle_diag;

// Runtime event ring: 48-byte events stamped with sequence, cycle, last store PC, I_STAT, I_MASK.
void event_ring_record(uint32_t kind, uint64_t value);
void event_ring_record_aux(uint32_t kind, uint32_t tag, uint64_t value);
// Device trace (when enabled).
void device_trace_note(uint32_t line, uint32_t detail);

int parity_trace_is_armed(void);
void parity_trace_note_write(uint32_t ram_offset, uint32_t width, uint32_t pc);

}  // extern "C"
