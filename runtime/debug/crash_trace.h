// crash_trace.h — the last-run report and the fatal halt.
//
// psx_crash_trace_dump writes `psx_last_run_report.json` in the working directory: why and where the
// run ended, what the guest CPU and the execution core were doing, peeks into guest memory and the
// tails of the diagnostic rings. psx_fatal_halt is the one exit of every unrecoverable guest error:
// it writes the report once, then ends the process with code 1 or, while the debug server runs,
// keeps serving debug requests on the calling thread.
// The report path allocates nothing (static buffers) and reads guest memory without the bus.
#pragma once

#include <cstdint>

#include "runtime/core/debug_services.h"  // psx_fatal_halt, psx_fatal_halt_telling

extern "C" {

void psx_crash_trace_set_exit_origin(const char* origin);
const char* psx_crash_trace_exit_origin(void);
// `exception_info` is the platform's fault record, or null.
int psx_crash_trace_dump(const char* reason, void* exception_info);
// Runs at process exit: writes the report with the reason "atexit" unless a fatal event wrote one.
void psx_atexit_handler(void);
// Runs right after the checkpoint write of every report (tests end the process there).
void psx_crash_trace_set_checkpoint_hook(void (*hook)(void));
uint32_t crash_peek_guest(uint32_t address, void* dst, uint32_t length);

extern const char* g_psx_fatal_reason;
// The freeze detector's one fatal dump, written by the fatal paths when the detector is linked in
// (it sets this itself); null writes none.
extern void (*g_psx_fatal_dump_hook)(const char* reason);
// The main thread's stack-use profile as JSON into buf (the length, 0 or less for none), set by the
// host's frame diagnostics; the report's "stack_profile" and the "stack_profile" command read it.
extern int (*g_psx_stack_profile_json)(char* buf, int size);
// The fixed "ce" profile record as JSON; the length.
int ce_profile_json(char* buf, int size);

}  // extern "C"
