// crash_handlers.h — the process's exit and crash handlers, which write the last-run report.
//
// Installing them registers the report at process exit (psx_atexit_handler, before start-up's own
// exit hooks, so it runs after them and sees the memory cards flushed and the start refusal as
// recorded). LEAST FORM for the rest until the handlers are written: no signal, fault or console
// handler is installed yet, so a fault ends the process with its signal and no report. Called once
// by start-up.
#pragma once

extern "C" {
void psx_crash_trace_install_handlers(void);
}
