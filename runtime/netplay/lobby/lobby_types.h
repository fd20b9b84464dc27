// lobby_types.h — the records the lobby client keeps and hands out: rooms of the lobby list, players
// online, room members, chat lines, the join information the netplay session reads, the room's
// match capabilities and the offers a player makes, TURN credentials and received signals.
//
// Plain fixed records: every text is a NUL-terminated character array written with truncation.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"

constexpr int PSX_LOBBY_MAX_LIST = 32;
constexpr int PSX_LOBBY_MAX_ONLINE = 64;
constexpr int PSX_LOBBY_MAX_MEMBERS = 12;  // 8 player seats and 4 spectator slots
constexpr int PSX_LOBBY_MAX_SEATS = 8;
constexpr int PSX_LOBBY_CHAT_LINES = 64;
constexpr int PSX_LOBBY_MAX_MODS = 12;
constexpr int PSX_LOBBY_SIGNAL_RING = 32;

struct PsxLobbyListEntry {
    char lobby_id[40];
    char name[64];
    char game_name[64];
    char game_version[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t has_password;
    char host_endpoint[64];
    char lan_endpoints[4][64];
    int32_t lan_endpoint_count;
    int32_t rtt_ms;  // -1 until measured
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
};

struct PsxLobbyOnlinePlayer {
    char display_name[64];
    char country[4];
    char lobby_id[40];
    char lobby_name[64];
    int32_t hosting;
    char tag[12];  // a short prefix of the player's id
    char game_name[64];
    char account[40];
};

struct PsxLobbyMember {
    int32_t slot;
    char player_id[40];
    char display_name[64];
    int32_t ready;
    int32_t spectator;
    // BIOS offer
    int32_t bios_present;
    int32_t can_vesbios;
    int32_t can_scph1001;
    int32_t prefer_vesbios;
    uint32_t retail_crc;
    // memory-card offer
    int32_t memcard_present;
    int32_t has_card;
    int32_t share;
    char country[4];
    char account[40];
    char path[8];  // the member's last reported connection path
    int32_t path_fresh;
};

struct PsxLobbyChatLine {
    char from_player_id[40];
    char from[64];
    char text[256];
    char mid[40];
    char from_account[40];
    int32_t own;
    int32_t system;
    int32_t sequence;
};

struct PsxLobbyJoinInfo {
    int32_t joined;
    char lobby_id[40];
    int32_t session_id;
    int32_t local_slot;
    char host_endpoint[64];
    char guest_endpoint[64];
    char match_bind[64];
    char match_peer[64];
    int32_t player_count;
    int32_t max_slots;
    int32_t local_is_spectator;
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t spectator_slot_base;
    int32_t spectator_relay_base;
    int32_t host_spectates;
    int32_t transport_host_relay;
    int32_t transport_ice;
    int32_t ice_host_relay;
    char last_error[256];  // whole sentences: a refusal or match end that names the discs
};

struct PsxLobbyModPkg {
    char id[96];
    char ver[32];
    char name[64];
    char feats[384];  // "feature" or "feature=option~value+option~value", comma-separated
    int32_t builtin;
    uint32_t size;
};

struct PsxLobbyMatchCaps {
    int32_t valid;
    int32_t aspect_num;
    int32_t aspect_den;
    int32_t turbo_loads;
    int32_t bios_hle;
    int32_t fast_boot;
    int32_t auto_skip_fmv;
    int32_t input_delay;
    int32_t input_prediction;
    int32_t force_input_relay;
    int32_t relay_host;
    int32_t relay_via_ice;
    int32_t force_turn;
    int32_t rollback;
    int32_t multitap_analog;
    int32_t guest_memcard;
    int32_t guest_memcard_active;
    char language[16];
    char session_bios[16];  // "vesbios", "scph1001" or empty
    uint32_t session_bios_crc;
    char mod_plan_fp[72];
    int32_t mod_count;
    PsxLobbyModPkg mods[PSX_LOBBY_MAX_MODS];
};

struct PsxLobbyModOffer {
    int32_t enabled;
    int32_t count;
    PsxLobbyModPkg pkgs[PSX_LOBBY_MAX_MODS];
};

struct PsxLobbyBiosOffer {
    int32_t offered;
    int32_t can_vesbios;
    int32_t can_scph1001;
    int32_t prefer_vesbios;
    uint32_t retail_crc;
};

struct PsxLobbyMemcardOffer {
    int32_t offered;
    int32_t has_card;
    int32_t share;
};

struct PsxLobbyTurnCredentials {
    int32_t valid;
    char stun_host[128];
    int32_t stun_port;
    char turn_host[128];
    int32_t turn_port;
    char username[192];
    char password[128];  // held in memory only, never logged or stored
    uint32_t ttl_secs;
};

struct PsxLobbySignal {
    int32_t type;
    int32_t flag;
    char text[2048];
};

// One guest's agent handed from the host ICE hub to the match.
struct PsxLobbyIceHubSeat {
    int32_t seat;
    char player_id[40];
    HvntIceAgent* agent;
};
