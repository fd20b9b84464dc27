// lobby_ice_least.cpp — least form of the lobby's ICE services (see lobby_ice_least.h).
#include "runtime/netplay/lobby/lobby_ice_least.h"

extern "C" {

int psx_lobby_connected(void) { return 0; }
int psx_lobby_in_lobby(void) { return 0; }
int psx_lobby_is_host(void) { return 0; }
const PsxLobbyJoinInfo* psx_lobby_join_info(void) { return nullptr; }
int psx_lobby_launch_pending(void) { return 0; }
// The count of 0 tells the caller that no entry was filled in.
int psx_lobby_ice_take_hub(PsxLobbyIceHubAgent*, int) { return 0; }
HvntIceAgent* psx_lobby_ice_take_guest_agent(void) { return nullptr; }
const char* psx_lobby_ice_launch_error(void) { return "no lobby client in this build"; }
// Unlike its neighbours this does real work, releasing the agent through the ICE library.
void psx_lobby_ice_destroy_agent(HvntIceAgent* agent) { hvnt_ice_agent_destroy(agent); }
int psx_lobby_poll_signal(uint32_t*, uint8_t*, char*, size_t) { return 0; }
// Anything but 0 means not sent, so a caller does not take the signal as delivered.
int psx_lobby_send_signal(uint32_t, uint8_t, const char*) { return -1; }
void psx_lobby_pump(void) {}

const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void) {
    // Static, so the returned pointer stays valid; zero-initialised, so `valid` is 0 and the host
    // names are empty.
    static const PsxLobbyTurnCredentials none{};
    return &none;
}

void psx_lobby_request_turn_credentials(void) {}
const char* psx_lobby_default_url(void) { return ""; }

}  // extern "C"
