// lobby_automatch.h — automatch: the lobby server's matchmaking queue as the launcher drives it.
//
// Part of the lobby client (main thread). States: 0 idle, 1 queued, 2 offer found, 3 accepted,
// 4 failed (the reason in `psx_lobby_automatch_error`). Results: 0 sent or queued, -1 refused.
#pragma once

#include <cstdint>

struct PsxLobbyAutomatchRuleset {
    char id[48];
    char label[64];
    char caps_summary[128];
    char game_version[64];
    int32_t max_slots;
};

struct PsxLobbyAutomatchFound {
    char handle[64];
    char discord_username[64];
    char country[4];
    char ruleset_id[48];
    char ruleset_label[64];
    int32_t est_rtt_ms;   // -1 when the server gave none
    int32_t accept_secs;  // on read: whole seconds left to answer
};

int psx_lobby_automatch_request_rulesets(void);
int psx_lobby_automatch_available(void);
int psx_lobby_automatch_ruleset_count(void);
int psx_lobby_automatch_ruleset_get(int index, PsxLobbyAutomatchRuleset* out);
// Queues for a ruleset (null or empty: the first); `mod_exemptions` is split at ';' and line breaks.
int psx_lobby_automatch_queue(const char* ruleset_id, int mods_enabled, const char* mod_exemptions);
int psx_lobby_automatch_cancel(void);
int psx_lobby_automatch_accept(int accept);
void psx_lobby_automatch_refuse_local(const char* text);
int psx_lobby_automatch_state(void);
int psx_lobby_automatch_queued_secs(void);
int psx_lobby_automatch_pool(void);
const char* psx_lobby_automatch_error(void);
int psx_lobby_automatch_room(void);
int psx_lobby_automatch_rtt_ms(void);  // the measured latency to the probe endpoint, -1 none; for tests
int psx_lobby_automatch_found_get(PsxLobbyAutomatchFound* out);
