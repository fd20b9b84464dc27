// debug_hooks.h — the diagnostics' entry points that the execution core calls.
//
// The per-dispatch hook and its rings are fntrace.h. The BIOS-call and unknown-dispatch records
// are debug_bios_calls.h, the parity trace parity_trace.h. The dispatch-tail, probe, thread and
// restore hooks, which record nothing yet, are the core's (debug_services.h), so that callers keep
// their final shape. The debug server itself is debug_server.h.
#pragma once

#include <cstdint>

#include "psx_cpu.h"
#include "runtime/core/debug_services.h"
#include "runtime/debug/debug_server.h"
#include "runtime/debug/diagnostics.h"
#include "runtime/debug/debug_bios_calls.h"
#include "runtime/debug/fntrace.h"

extern "C" {

CPUState* debug_cpu_ptr(void);  // the CPU registered with debug_server_set_cpu
uint32_t debug_guest_ra(void);

}  // extern "C"
