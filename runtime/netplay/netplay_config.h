// netplay_config.h — the netplay start configuration that start-up fills (defaults, environment,
// command line) and hands to the netplay session.
//
// LEAST FORM: the record and its defaults and environment overrides exist; there is no netplay
// session yet, so nothing starts a match from it. Replaced by the netplay session module.
#pragma once

#include <cstdint>

extern "C" {

struct PsxNetplayConfig {
    int enabled;
    int slot;            // default 0
    int slots;           // default 2
    int input_player;    // default -1
    int input_delay;     // default 2
    int prediction;      // default 4
    uint32_t session_id; // default 1
    char bind_addr[64];  // default "0.0.0.0:7777"
    char peer_addr[64];
};

// Zeroes the record and sets the defaults.
void psx_netplay_config_defaults(PsxNetplayConfig* cfg);
// Applies PSX_NETPLAY, PSX_NET_SLOT, PSX_NET_SLOTS, PSX_NET_INPUT_PLAYER, PSX_NET_DELAY,
// PSX_NET_PREDICTION, PSX_NET_SESSION_ID, PSX_NET_BIND and PSX_NET_PEER (at most 63 characters).
void psx_netplay_apply_env(PsxNetplayConfig* cfg);

}  // extern "C"
