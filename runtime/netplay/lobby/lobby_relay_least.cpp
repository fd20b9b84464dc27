// lobby_relay_least.cpp — LEAST FORM of the relay preferences (see lobby_relay.h): the two stored
// switches alone, until the lobby's ICE signalling and host relay module owns them.
#include "runtime/netplay/lobby/lobby_relay.h"

namespace {
int s_relay_host = 0;
int s_relay_via_ice = 0;
}  // namespace

extern "C" {

void psx_lobby_set_relay_host_pref(int on) { s_relay_host = on ? 1 : 0; }
int psx_lobby_relay_host_pref(void) { return s_relay_host; }
void psx_lobby_set_relay_via_ice_pref(int on) { s_relay_via_ice = on ? 1 : 0; }
int psx_lobby_relay_via_ice_pref(void) { return s_relay_via_ice; }

}  // extern "C"
