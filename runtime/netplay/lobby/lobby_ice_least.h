// lobby_ice_least.h — LEAST FORM of the lobby client's services that netplay's ICE links use, until
// the lobby client is written: the connection and room queries, the agents a launch hands over,
// signalling through the lobby server and the TURN credentials it issues. This form is never
// connected and never in a room, hands nothing over, carries no signals and holds no credentials,
// so a start over ICE takes its STUN and TURN servers from the PSX_NET_* settings alone.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"

extern "C" {

typedef struct PsxLobbyTurnCredentials {
    int valid;
    char stun_host[128];
    int stun_port;
    char turn_host[128];
    int turn_port;
    char user[192];
    char pass[128];  // kept in memory only: never logged or written
} PsxLobbyTurnCredentials;

typedef struct PsxLobbyJoinInfo {
    int ice_match;     // the room plays over ICE
    int ice_handover;  // the waiting room's connected agents are handed to the match
    char room_id[64];
} PsxLobbyJoinInfo;

// One connected agent of the host's ICE hub, with the guest's lobby seat.
typedef struct PsxLobbyIceHubAgent {
    int lobby_seat;
    HvntIceAgent* agent;
} PsxLobbyIceHubAgent;

int psx_lobby_connected(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
const PsxLobbyJoinInfo* psx_lobby_join_info(void);  // null when no room is joined
int psx_lobby_launch_pending(void);
// Moves up to `capacity` connected hub agents to the caller; the count.
int psx_lobby_ice_take_hub(PsxLobbyIceHubAgent* entries, int capacity);
HvntIceAgent* psx_lobby_ice_take_guest_agent(void);
const char* psx_lobby_ice_launch_error(void);
void psx_lobby_ice_destroy_agent(HvntIceAgent* agent);
// Takes one waiting ICE signal as the peer emitted it: 1, or 0 when none waits.
int psx_lobby_poll_signal(uint32_t* kind, uint8_t* flag, char* text, size_t capacity);
int psx_lobby_send_signal(uint32_t kind, uint8_t flag, const char* text);  // 0 when sent
void psx_lobby_pump(void);
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);
void psx_lobby_request_turn_credentials(void);
const char* psx_lobby_default_url(void);

}  // extern "C"
