// lobby_host_least.cpp — LEAST FORM of the lobby client's side of the host relay and the host ICE
// hub, until the netplay library offers them: no relay runs, no hub exists, so an ICE hub launch is
// refused with "no ICE agents exist" and hub signals are refused as from no seated player. The hub's
// signal types and the destruction of a handed-over agent are already the real ones.
#include "libs/netplay/hvnt_ice_agent.h"
#include "runtime/netplay/lobby/lobby_state.h"

int lobby_host_ice_sig_is_ours(int type) { return type >= 131 && type <= 136; }
int lobby_host_ice_exists(void) { return 0; }
int lobby_host_ice_available(void) { return 0; }
void lobby_host_ice_push_signal(const char*, int, int, int, const char*) {}
HvntIceAgent* lobby_host_ice_take_completed(const char*) { return nullptr; }
void lobby_ice_destroy_agent(HvntIceAgent* agent) { hvnt_ice_agent_destroy(agent); }
void lobby_host_ice_destroy(void) {}
void lobby_host_ice_pump(void) { lobby_ice_expire_handover(); }
void lobby_host_relay_pump(void) {}
void lobby_host_relay_leave(void) {}
void lobby_host_relay_release_port(void) {}
