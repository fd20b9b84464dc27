/* launcher_netplay_capi.h — the launcher's netplay side of its C interface: the callback table
 * through which the netplay screens reach the lobby (server or LAN) and the plain records its slots
 * fill. The host owns the table for the life of the process and never changes it while the launcher
 * runs; any slot may be null, and every caller tests a slot before calling it. Texts are fixed-size
 * NUL-terminated UTF-8 arrays, cut to fit; flags are 32-bit 0 or 1. C layout, shared with hosts
 * written in C or C++; launcher_capi_layout.h pins every offset. */
#ifndef HOLVAN_LAUNCHER_NETPLAY_CAPI_H
#define HOLVAN_LAUNCHER_NETPLAY_CAPI_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct HolvanLauncherCSettings;

/* One room of the room list. */
typedef struct HolvanLauncherCNetplayLobby {
    char lobby_id[40];  /* a LAN room: "lan:" and the host's "ip:port" */
    char lobby_name[64];
    char game_name[64];
    char game_version[32];
    int32_t player_count;
    int32_t max_slots;  /* 1 or less: not given */
    int32_t has_password;
    int32_t latency_ms;  /* negative: not measured */
    int32_t lobby_kind;  /* 1 a two-console room, 0 standard */
    char host_country[4];
    int32_t allow_spectators;
    int32_t max_spectators;
    int32_t spectator_count;
    int32_t latency_estimated;
} HolvanLauncherCNetplayLobby;

/* One member of the current room. */
typedef struct HolvanLauncherCNetplayMember {
    int32_t slot;  /* negative: use the list index */
    char name[64];
    char player_id[40];  /* account id, empty when not signed in; the moderation key */
    int32_t ready;
    int32_t is_host;
    int32_t latency_ms;
    int32_t is_self;
    int32_t bios_known;
    int32_t has_scph_dump;
    int32_t uses_vesbios;
    int32_t is_spectator;
    int32_t memcard_capable;
    int32_t has_memcard;
    int32_t memcard_offered;
    char country[4];
    int32_t files_known;
    int32_t needs_mods;
    int32_t needs_files;
    char needed_files[256];  /* "package/feature" tokens separated by ';' */
} HolvanLauncherCNetplayMember;

/* One chat line, room and server chat alike. */
typedef struct HolvanLauncherCNetplayChatMessage {
    char name[64];
    char message_id[40];
    char sender_id[40];
    char text[256];
    int32_t is_self;
    int32_t is_system;
    int32_t seq;
} HolvanLauncherCNetplayChatMessage;

typedef struct HolvanLauncherCNetplayOnlinePlayer {
    char name[64];
    char player_id[40];
    char country[4];
    char lobby_name[64];
    int32_t in_lobby;
    int32_t hosting;
    int32_t is_self;
} HolvanLauncherCNetplayOnlinePlayer;

/* The match automatch offers. */
typedef struct HolvanLauncherCNetplayFound {
    char opponent[64];
    char handle[64];
    char country[4];
    char ruleset_label[64];
    int32_t est_rtt_ms;  /* negative: no estimate */
    int32_t accept_secs;
} HolvanLauncherCNetplayFound;

/* One automatch queue. */
typedef struct HolvanLauncherCNetplayRuleset {
    char ruleset_id[48];
    char label[64];
    char caps_summary[128];
    char game_version[48];
    int32_t max_slots;
} HolvanLauncherCNetplayRuleset;

/* One mod of the room's mod plan. */
typedef struct HolvanLauncherCNetplayLobbyMod {
    char id[96];
    char version[32];
    char name[64];
    int32_t installed;
    char install_note[96];
    int32_t builtin;
    int32_t size;
    char feats[192];
    char file_features[192];
} HolvanLauncherCNetplayLobbyMod;

/* One mod the local player lacks. */
typedef struct HolvanLauncherCNetplayNeedMod {
    char id[96];
    char version[32];
    char name[64];
    uint64_t size;
} HolvanLauncherCNetplayNeedMod;

typedef struct HolvanLauncherCNetplayLocalAddress {
    char address[64];
    char label[64];
} HolvanLauncherCNetplayLocalAddress;

/* The negotiated match the launcher hands back when it ends with Play; embedded whole in the
 * settings record. The launcher reads only enabled, local_slot, input_delay and session_id; the
 * rest passes between the host's lobby side and its netplay start. */
typedef struct HolvanLauncherCNetplayLaunch {
    int32_t enabled;
    int32_t local_slot;
    int32_t input_player;  /* -1: the default port */
    char bind[64];
    char peer[64];
    int32_t session_id;
    int32_t input_delay;
    int32_t input_prediction;
    int32_t seat_count;
    int32_t plan_seat_count;
    int32_t plan_mask;
    int32_t force_input_relay;
    int32_t force_turn;
    int32_t rollback;
    int32_t spectator;
    int32_t spectator_relay_slot;
    int32_t guest_memcard;
    int32_t host_spectates;
    int32_t seat_plan_valid;
    int32_t seat_plan[9];
    int32_t relay;
} HolvanLauncherCNetplayLaunch;

/* The netplay callback table: user data, then 125 slots in this fixed order (the number after each
 * slot). Every slot gets `user_data` first. */
typedef struct HolvanLauncherCNetplayCallbacks {
    void* user_data;
    const char* (*default_url)(void* ud);  // 1
    void (*set_lobby_url)(void* ud, const char* url);  // 2
    int (*connect)(void* ud);  // 3
    int (*connected)(void* ud);  // 4
    void (*pump)(void* ud);  // 5
    void (*set_player_name)(void* ud, const char* name);  // 6
    const char* (*player_name)(void* ud);  // 7
    void (*request_list)(void* ud);  // 8
    int (*list_count)(void* ud);  // 9
    int (*list_get)(void* ud, int index, struct HolvanLauncherCNetplayLobby* out);  // 10
    int (*local_ip)(void* ud, char* buf, size_t size);  // 11
    int (*external_ip)(void* ud, char* buf, size_t size);  // 12
    int (*create)(void* ud, const char* name, char* endpoint, const char* password, const struct HolvanLauncherCSettings* settings, int lan, int max_players);  // 13
    int (*join)(void* ud, const char* lobby_id, const char* password, char* bind_endpoint);  // 14
    void (*leave)(void* ud);  // 15
    int (*in_lobby)(void* ud);  // 16
    int (*is_host)(void* ud);  // 17
    int (*member_count)(void* ud);  // 18
    int (*member_get)(void* ud, int index, struct HolvanLauncherCNetplayMember* out);  // 19
    int (*move_member)(void* ud, int from_slot, int to_slot);  // 20
    int (*local_ready)(void* ud);  // 21
    int (*all_ready)(void* ud);  // 22
    int (*set_ready)(void* ud, int ready);  // 23
    int (*request_start)(void* ud, const struct HolvanLauncherCSettings* settings);  // 24
    int (*launch_pending)(void* ud);  // 25
    void (*clear_launch_pending)(void* ud);  // 26
    int (*fill_launch)(void* ud, struct HolvanLauncherCNetplayLaunch* out);  // 27
    int (*local_address_get)(void* ud, int index, struct HolvanLauncherCNetplayLocalAddress* out);  // 28
    int (*kick_member)(void* ud, int slot);  // 29
    const char* (*last_error)(void* ud);  // 30
    void (*clear_last_error)(void* ud);  // 31
    int (*input_delay_get)(void* ud);  // 32
    void (*input_delay_set)(void* ud, int frames);  // 33
    int (*force_input_relay_get)(void* ud);  // 34
    void (*force_input_relay_set)(void* ud, int on);  // 35
    int (*lobby_max_slots)(void* ud);  // 36
    int (*force_turn_get)(void* ud);  // 37
    void (*force_turn_set)(void* ud, int on);  // 38
    int (*rollback_get)(void* ud);  // 39
    void (*rollback_set)(void* ud, int on);  // 40
    int (*input_prediction_get)(void* ud);  // 41
    void (*input_prediction_set)(void* ud, int frames);  // 42
    int (*multitap_analog_get)(void* ud);  // 43
    void (*multitap_analog_set)(void* ud, int on);  // 44
    int (*connecting)(void* ud);  // 45
    int (*need_mods_count)(void* ud);  // 46
    int (*need_mods_get)(void* ud, int index, struct HolvanLauncherCNetplayNeedMod* out);  // 47
    int (*need_mods_can_transfer)(void* ud);  // 48
    int (*mod_xfer_start)(void* ud);  // 49
    void (*mod_xfer_cancel)(void* ud);  // 50
    int (*mod_xfer_progress)(void* ud);  // 51
    int (*mod_xfer_failed)(void* ud, char* buf, size_t size);  // 52
    int (*link_lobby_available)(void* ud);  // 53
    int (*lobby_kind_get)(void* ud);  // 54
    void (*lobby_kind_set)(void* ud, int kind);  // 55
    void (*push_match_caps)(void* ud);  // 56
    int (*lobby_mods_count)(void* ud);  // 57
    int (*lobby_mods_get)(void* ud, int index, struct HolvanLauncherCNetplayLobbyMod* out);  // 58
    int (*lobby_mods_missing)(void* ud);  // 59
    int (*lobby_mods_download)(void* ud);  // 60
    int (*lobby_mods_can_download)(void* ud);  // 61
    int (*lobby_mod_download)(void* ud, int index);  // 62
    int (*lobby_mod_state)(void* ud, int index);  // 63
    int (*seat_move_self)(void* ud, int slot);  // 64
    int (*seat_swap_request)(void* ud, int slot);  // 65
    int (*seat_swap_incoming)(void* ud, char* asker_name, size_t size, int* from_slot);  // 66
    int (*seat_swap_respond)(void* ud, int accept);  // 67
    int (*seat_swap_outgoing)(void* ud);  // 68
    void (*seat_swap_clear)(void* ud);  // 69
    int (*allow_spectators_get)(void* ud);  // 70
    int (*allow_spectators_set)(void* ud, int on);  // 71
    int (*lobby_allow_spectators)(void* ud);  // 72
    int (*lobby_max_spectators)(void* ud);  // 73
    int (*lobby_spectator_count)(void* ud);  // 74
    int (*local_is_spectator)(void* ud);  // 75
    int (*spectator_slot)(void* ud, int index);  // 76
    int (*memcard_offer_set)(void* ud, int has_card, int share);  // 77
    int (*guest_memcard_get)(void* ud);  // 78
    int (*guest_memcard_set)(void* ud, int on);  // 79
    int (*chat_send)(void* ud, const char* text);  // 80
    int (*chat_count)(void* ud);  // 81
    int (*chat_get)(void* ud, int index, struct HolvanLauncherCNetplayChatMessage* out);  // 82
    int (*host_can_spectate)(void* ud);  // 83
    int (*online_count)(void* ud);  // 84
    int (*online_get)(void* ud, int index, struct HolvanLauncherCNetplayOnlinePlayer* out);  // 85
    int (*server_chat_send)(void* ud, const char* text);  // 86
    int (*server_chat_count)(void* ud);  // 87
    int (*server_chat_get)(void* ud, int index, struct HolvanLauncherCNetplayChatMessage* out);  // 88
    int (*name_rejected)(void* ud, const char* name);  // 89
    int (*account_available)(void* ud);  // 90
    int (*account_login_begin)(void* ud);  // 91
    int (*account_state)(void* ud);  // 92
    const char* (*account_handle)(void* ud);  // 93
    const char* (*account_username)(void* ud);  // 94
    const char* (*account_error)(void* ud);  // 95
    int (*account_sign_out)(void* ud);  // 96
    int (*account_set_handle)(void* ud, const char* handle);  // 97
    int (*chat_report)(void* ud, const char* const* lines, int count, const char* reason, const char* note);  // 98
    int (*set_blocks)(void* ud, const char* accounts);  // 99
    void (*list_scope_set)(void* ud, int scope);  // 100
    int (*automatch_available)(void* ud);  // 101
    int (*automatch_ruleset_count)(void* ud);  // 102
    int (*automatch_ruleset_get)(void* ud, int index, struct HolvanLauncherCNetplayRuleset* out);  // 103
    int (*automatch_queue)(void* ud, const char* ruleset_id);  // 104
    int (*automatch_cancel)(void* ud);  // 105
    int (*automatch_state)(void* ud);  // 106
    int (*automatch_queued_secs)(void* ud);  // 107
    int (*automatch_pool)(void* ud);  // 108
    int (*automatch_found_get)(void* ud, struct HolvanLauncherCNetplayFound* out);  // 109
    int (*automatch_accept)(void* ud, int accept);  // 110
    const char* (*automatch_error)(void* ud);  // 111
    int (*connection_type_count)(void* ud);  // 112
    const char* (*connection_type_get)(void* ud, int index, int* out_id);  // 113
    int (*connection_type_current)(void* ud);  // 114
    void (*connection_type_set)(void* ud, int id);  // 115
    int (*room_max_players)(void* ud, int lan, int game_players);  // 116
    int (*max_players_set)(void* ud, int players);  // 117
    int (*ingest_launch)(void* ud, const char* record_text, char* why, size_t size);  // 118
    int (*relay_host_get)(void* ud);  // 119
    void (*relay_host_set)(void* ud, int on);  // 120
    int (*relay_status)(void* ud, char* buf, size_t size);  // 121
    void (*media_ready_set)(void* ud, int ready);  // 122
    int (*relay_via_ice_get)(void* ud);  // 123
    void (*relay_via_ice_set)(void* ud, int on);  // 124
    const char* (*connection_type_label)(void* ud);  // 125
} HolvanLauncherCNetplayCallbacks;

#ifdef __cplusplus
}
#endif

#endif
