// netplay_config.h — the netplay start configuration that start-up fills (defaults, environment,
// command line) and hands to the netplay driver, the transport decision and the seat mapping of the
// host's ICE hub.
#pragma once

#include <cstdint>

extern "C" {

struct PsxNetplayConfig {
    int enabled;
    int slot;            // requested local seat (0 hosts)
    int spectator;       // join as an observer
    int spectator_slot;  // the observer's wire slot, 1..255 and not below the seat count
    int host_spectates;  // seat 0 runs the match with a muted pad
    int port_map_valid;
    int port_of_slot[3];  // console pad port of seats 0..2 when port_map_valid
    int slots;            // seat count, used only with host_spectates (2..3)
    int player_count;     // diagnostics; <= 0 means the seat count
    uint32_t occupied_mask;  // 0 = every seat
    int input_player;     // 1 selects the second pad
    int delay;            // input delay in frames, 0..20 at start
    int prediction;       // rollback prediction window, 2..16 at start
    int server_relay;
    int host_relay;
    int ice_host_relay;   // the match runs over the lobby's ICE hub
    int force_turn;
    int transport;        // 0 automatic, 1 ICE, 2 LAN/UDP
    int rollback;         // 1 rollback, 0 delay-sync
    int guest_memcard;
    char content_hex[65];
    uint32_t session_id;  // 0 means 1
    char bind[64];        // "host:port"
    char peer[64];        // empty on a host that waits to be dialled
    int host_profile_started;
    int host_profile_required;  // set once a host profile was required for the match
};

// Zeroes the record and sets the defaults (slots 2, input_player -1, delay 2, prediction 4,
// session_id 1, bind "0.0.0.0:7777"). Null does nothing.
void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
// Applies the PSX_NET* environment (empty values count as absent; a number that does not parse
// leaves its field as it was; start clamps the rest), then forces delay-sync when the title's
// netplay profile refuses rollback.
void psx_netplay_apply_env(PsxNetplayConfig* cfg);

// The link a start opens: -1 refused, 0 LAN/UDP, 1 one ICE agent, 2 the ICE hub's adopted agents.
// Prints the choice on standard error.
int resolve_transport(const PsxNetplayConfig* cfg);
// The pure decision behind resolve_transport.
int psx_transport_decide(int transport, int ice_host_relay, int host_relay, int server_relay, int in_lobby_room,
                         int have_peer, int ice_available);

// Maps each connected guest's lobby seat to the session slot its agent serves. 0 on success; -1
// with *err_out (when given) one of 1..4 (see psx_ice_hub_map_error_text) and the slots mapped so far.
int psx_ice_hub_map_seats(const int* port_of_slot, int port_map_valid, int seats, int host_spectates,
                          const int* lobby_seats, int guest_count, int* slots_out, int* err_out);
const char* psx_ice_hub_map_error_text(int code);

// "none" without a session, else "ice_hub", "ice" or "lan".
const char* psx_netplay_transport_name(void);
// 1 when the running session is on ICE and its agent failed.
int psx_netplay_ice_failed(void);

}  // extern "C"
