// diagnostics.cpp — the post-load probe's flag, which the device service reads on every call.
#include "runtime/debug/diagnostics.h"

extern "C" {

int g_plp_cycle_diag = 0;

}  // extern "C"
