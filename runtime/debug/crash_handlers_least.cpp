// crash_handlers_least.cpp — LEAST FORM of the crash handlers (see crash_handlers.h).
#include "runtime/debug/crash_handlers.h"

extern "C" {
void psx_crash_trace_install_handlers(void) {}
}
