// netplay_adapter.h — the launcher's netplay adapter: the one callback table through which the
// launcher's netplay screens reach the lobby server or a LAN room, the player's match options, and
// the launch record a ready room becomes.
//
// The launcher knows nothing of either lobby: it calls the slots of `g_lnch_netplay_callbacks`.
// Every slot goes to the LAN lobby while this process hosts or has joined a LAN room, and to the
// lobby-server client otherwise. Slots 1 to 45 are filled at build time; `ae_np_fill_runtime_slots`
// fills the rest (the game-info bridge calls it each time it prepares the launcher). The adapter
// stands at the host's level: it reads the host's BIOS and disc services and fills the launcher's
// records, and nothing below it calls it. Main thread only; results follow the launcher's rule
// (0 success, -1 refusal; 1 and 0 for record fills).
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/capi/launcher_capi.h"
#include "launcher/capi/launcher_netplay_capi.h"
#include "libs/netplay/hvnt_platform.h"
#include "runtime/netplay/lobby/lobby_types.h"

extern HolvanLauncherCNetplayCallbacks g_lnch_netplay_callbacks;

// ---- The adapter's state (start-up sets what it knows; the slots keep the rest) ----
extern std::string g_lnch_lobby_url;        // empty: the lobby client's default
extern std::string g_lnch_netplay_game_name;  // announced to the lobby, carried in LAN rooms
extern int32_t g_lnch_game_players;         // seats the game offers (2)
extern int32_t g_lnch_lobby_input_delay;    // frames, 2..20 (6)
extern int32_t g_lnch_lobby_input_prediction;  // frames, 2..16 (10)
extern int32_t g_lnch_rollback;             // 1 only when the title supports rollback
extern int32_t g_lnch_force_turn;
extern int32_t g_lnch_force_input_relay;
extern int32_t g_lnch_relay_host;           // the host relays the match (1)
extern int32_t g_lnch_relay_via_ice;        // the host relay runs over ICE (1)
extern int32_t g_lnch_multitap_analog;      // (1)
extern int32_t g_lnch_guest_memcard;        // guests may bring their own card (1)
extern int32_t g_lnch_host_max_slots;       // seat count when the room reports none (2)
extern int32_t g_lnch_list_scope;           // 0 lobby and LAN, 1 LAN only, 2 lobby only
extern std::string g_lnch_mod_plan_error;   // non-empty blocks creating, starting, publishing
extern HolvanLauncherCNetplayLaunch g_lnch_pending_direct_launch;  // a LAN start's launch
extern int32_t g_lnch_memcard_offer[3];     // offered, has card, share
extern std::string g_lnch_settings_path;    // settings.toml; empty: identity changes are not saved
extern bool g_force_digital_pads;           // the session forces digital pads
extern bool g_lnch_chat_was_seated;         // seated in a room at the last chat count

// The adapter is in LAN mode while this process hosts or has joined a LAN room.
bool ae_np_lan_mode();
// Fills slots 46 to 125 (the need-mods and lobby-mods slots only with content negotiation on).
void ae_np_fill_runtime_slots(HolvanLauncherCNetplayCallbacks* table);
// Offers the table to the launcher: from now on each game-info fill brings the runtime slots up
// to date and hands the launcher `g_lnch_netplay_callbacks`. The process entry calls it once.
void ae_np_offer_to_launcher();

// ---- Match options and offers ----
// Capabilities from the launcher settings (null: none) and the adapter's options; returns `out`.
PsxLobbyMatchCaps* ae_netplay_caps_from_settings(PsxLobbyMatchCaps* out, const HolvanLauncherCSettings* settings);
// Lets the title's netplay profile settle the display aspect of `caps`.
void title_netplay_fix_caps_view(PsxLobbyMatchCaps* caps);
// Publishes the room's capabilities when this process hosts a room (settings may be null).
void ae_np_push_match_caps(const HolvanLauncherCSettings* settings);
// Rebuilds the BIOS offer (the chosen BIOS path, or null) and hands it to the lobby client.
void ae_np_refresh_bios_offer(const char* bios_path);

// ---- The room's mod plan and the player's mod offer ----
// Fills the mod plan of `caps` (packages, features and the plan's fingerprint) from the mods'
// provider and the title's netplay profile: 1 (possibly empty), or 0 with the plan fields emptied
// and the reason in g_lnch_mod_plan_error.
int ae_np_fill_caps_mod_plan(PsxLobbyMatchCaps* caps);
// Rebuilds the packages this player offers and hands them to the lobby client (content
// negotiation only).
void ae_np_refresh_mod_offer();
// Whether the room's package `entry` is installed in a usable version: 1, or 0 with the reason
// (at most 95 characters) in `reason` when one is given.
int ae_mod_pkg_installed(const PsxLobbyModPkg* entry, char* reason, size_t size);
// Commits the agreed mod plan for a netplay session on `disc` (start-up calls it when the session
// starts): the mod runtime's result, its reason in `error`.
bool netplay_commit_mods(const std::filesystem::path& disc, std::string* error);

// ---- Match start ----
// Whether a launch with this host-relay flag runs the host's ICE hub.
int ae_np_launch_is_ice_hub(int host_relay);
// "vessik: <where> settled session BIOS = ..." on standard output.
void ae_np_log_settled_bios(const char* where);
// After a match from a room: the room made ready to play again, the lobby connection kept.
void ae_np_prepare_lobby_rematch();
// Leaves an automatch room after its match (1), or nothing (0).
int ae_np_leave_automatch_room_after_match();

// ---- The --netplay-query answer ----
// Answers the query file at `query_path` into "<query_path>.answer": 0, or 1 when the answer
// could not be written.
int ae_np_answer_query(const char* query_path, const HolvanLauncherCSettings* settings, const char* default_disc);
// Appends `value` to `out` as a JSON string (control bytes become spaces).
void ae_np_json_escaped(std::string* out, const char* value);

// ---- Status lines and local network information ----
int ae_np_ice_status_line(char* buf, size_t size);
std::vector<HolvanLauncherCNetplayLocalAddress> ae_np_collect_local_addresses();
// The public-IP echo service (a plain-HTTP host name, port 80): a setting of the process, for tests.
void ae_np_set_public_ip_service(const char* host, uint16_t port);
// "host:port" (empty host or "0.0.0.0": any address) into an IPv4 socket address: 0 or -1.
int netplay_hostport_addr(const char* text, HvntSockAddr* out);

// ---- Tests ----
// The clock the room list ages discovered rooms by (null: the monotonic clock).
void ae_np_set_clock_for_test(uint32_t (*clock)());
