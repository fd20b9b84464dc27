// crash_handlers.h — the process's crash handlers, which write the crash trace when the process
// faults.
//
// LEAST FORM until the handlers are written: installing them does nothing, so a fault ends the
// process with its signal and no report. Called once by start-up.
#pragma once

extern "C" {
void psx_crash_trace_install_handlers(void);
}
