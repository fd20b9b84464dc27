// crash_handlers_least.cpp — the exit handler and the LEAST FORM of the crash handlers (see
// crash_handlers.h).
#include "runtime/debug/crash_handlers.h"

#include <cstdlib>

#include "runtime/debug/crash_trace.h"

extern "C" {
void psx_crash_trace_install_handlers(void) { std::atexit(psx_atexit_handler); }
}
