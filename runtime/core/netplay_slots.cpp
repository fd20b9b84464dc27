// netplay_slots.cpp — the netplay word and hooks of netplay_slots.h. The netplay session sets the
// word and the netplay library fills the hooks; a test that stands in for netplay links them too.
#include "runtime/core/netplay_slots.h"

extern "C" {
int g_psx_netplay_session_active = 0;
PsxNetplayHooks g_psx_netplay_hooks;
}
