// lobby_relay.h — the process's relay preferences for lobby matches.
//
// The launcher sets them; the match-capability writer reads the relay-via-ICE choice when a host
// relays its room's traffic. Main thread.
#pragma once

extern "C" {

// The host relays its room's traffic (stored and returned only).
void psx_lobby_set_relay_host_pref(int on);
int psx_lobby_relay_host_pref(void);
// The host relay runs over ICE.
void psx_lobby_set_relay_via_ice_pref(int on);
int psx_lobby_relay_via_ice_pref(void);

}  // extern "C"
