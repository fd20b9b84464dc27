// netplay_session_flag.cpp — the word that says a netplay session runs (declared in
// netplay_hooks.h). The netplay session sets it; the execution core's inline safe-point path and
// the devices, renderers, menus and mods read it. It lives here, under all of its readers, so that
// reading it ties none of them to the netplay library, and a test that stands in for the netplay
// hooks still links it.
#include "runtime/netplay/netplay_hooks.h"

extern "C" {
int g_psx_netplay_session_active = 0;
}
