// debug_hooks.h — the diagnostics' entry points that the execution core calls.
//
// The per-dispatch hook and its rings are fntrace.h. LEAST FORM for the rest: the thread, restore,
// unknown-dispatch and parity traces are not written yet; debug_hooks.cpp gives each of them the
// least working behaviour (nothing is recorded), so that callers keep their final shape. The debug
// server itself is debug_server.h.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/debug/fntrace.h"

extern "C" {

void debug_server_trace_dispatch(uint32_t key);
CPUState* debug_cpu_ptr(void);  // the CPU registered with debug_server_set_cpu
void debug_server_log_thread_event(uint32_t kind, CPUState* ctx, uint32_t tcb_a, uint32_t tcb_b,
                                   uint32_t value);
void debug_server_log_restore_event(uint32_t kind, uint32_t pc, uint32_t code);
void psx_unknown_dispatch_record(uint32_t pc, uint32_t key, uint32_t ra, uint32_t a0, uint32_t a1);
uint32_t debug_guest_ra(void);
uint64_t crash_trace_dispatch_seq_get(void);
uint32_t crash_trace_dispatch_ring_get(uint64_t index);
uint64_t crash_trace_unknown_seq_get(void);
typedef uint32_t (*PsxParityReader)(CPUState* ctx, uint32_t address);
void parity_trace_record(uint32_t kind, uint32_t pc, uint32_t ra, uint32_t sp, uint32_t value,
                         PsxParityReader reader, CPUState* reader_ctx);

}  // extern "C"
