// crash_handlers.h — the process's exit, interrupt and crash handlers, which write the last-run
// report.
//
// Installed once by start-up, right after the forward to a built game executable:
// - processor faults (SIGSEGV, SIGBUS, SIGILL, SIGFPE) write the report with the reason "seh" and
//   the fault's record, aborts with "signal_<n>"; then the fatal freeze dump, and the process ends
//   with the signal. The first dying thread owns the report; another that dies meanwhile waits 2 s
//   and ends the process.
// - SIGINT and SIGTERM record the exit origin ("signal_sigint", "signal_sigterm") and ask the main
//   thread to end the run (`psx_crash_trace_interrupt_pending`): the frame loop, the pause and menu
//   loops' end of turn and the launcher window (which closes, then the hand-off ends the process)
//   check it; that ends the process with 128 + the signal after the orderly shutdown. A second
//   signal ends it at once.
// - the report at process exit (psx_atexit_handler, registered before start-up's own exit hooks, so
//   it runs after them and sees the memory cards flushed).
#pragma once

extern "C" {
void psx_crash_trace_install_handlers(void);
// The interrupt signal received and not yet acted on, else 0.
int psx_crash_trace_interrupt_pending(void);
// Ends the run of an interrupt on the main thread: the host's shutdown `shutdown` (may be null),
// then exit with 128 + the signal. Returns when no interrupt is pending.
void psx_crash_trace_finish_interrupt(void (*shutdown)(void));
}
