// debug_hooks.h — the diagnostics' entry points that the execution core calls.
//
// The per-dispatch hook and its rings are fntrace.h. The BIOS-call and unknown-dispatch records
// are debug_bios_calls.h, the parity trace parity_trace.h. LEAST FORM for the rest: the thread and
// restore hooks record nothing (their traces are debug_server_threads.cpp); debug_hooks.cpp gives each of them the
// least working behaviour (nothing is recorded), so that callers keep their final shape. The debug
// server itself is debug_server.h.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/fntrace.h"

extern "C" {

void debug_server_trace_dispatch(uint32_t key);
// A probe that compiled BIOS code may log through (tag, value); records nothing.
void debug_server_log_probe(uint32_t tag, uint32_t value);
CPUState* debug_cpu_ptr(void);  // the CPU registered with debug_server_set_cpu
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t tcb_a, uint32_t tcb_b,
                                   uint32_t value);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
uint32_t debug_guest_ra(void);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);

}  // extern "C"
