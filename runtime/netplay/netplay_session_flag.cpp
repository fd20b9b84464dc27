// netplay_session_flag.cpp — the word that says a netplay session runs (see netplay_hooks.h). Kept
// apart from the hooks so that a test that stands in for the hooks still links the word that the
// execution core's inline safe-point path reads.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
int g_psx_netplay_session_active = 0;
}
