// lobby_client.h — the lobby-server client: one WebSocket connection to the lobby server carrying
// JSON messages, the rooms of the lobby list, the room this player is in (members, seats, ready
// flags, chat), the match launch, ICE signalling and TURN credentials.
//
// Procedural over one process-wide client record; every call runs on the main thread, driven by
// `psx_lobby_pump` once per launcher or game frame. Results: 0 success, -1 refused (nothing sent);
// getters return 1 and a copy or 0. Text getters return pointers the client owns.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_host_ice.h"
#include "libs/netplay/hvnt_host_relay.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_types.h"

// --- connection -------------------------------------------------------------------------------------
// Starts a connection attempt (null URL: PSX_NET_LOBBY_URL or the built-in default; "ws://" plain,
// "wss://" over TLS). 0 when started or already connected / connecting, -3 when no worker can start.
int psx_lobby_connect(const char* url);
void psx_lobby_disconnect(void);
void psx_lobby_pump(void);
// Sends what is queued and takes the peer's ICE signals from the open connection, and nothing
// else (no probes, relays or ICE hub): what a running match over ICE needs, as those signals come
// through the lobby while the launcher, which otherwise pumps it, is not running. Other messages
// (and signals behind a launch or the room's end) are kept in order for the next psx_lobby_pump.
void psx_lobby_pump_connection(void);
int psx_lobby_connected(void);   // TCP up (the upgrade answer may still be awaited)
int psx_lobby_connecting(void);
int psx_lobby_is_open(void);     // the WebSocket upgrade was accepted (for tests)
const char* psx_lobby_default_url(void);

void psx_lobby_set_display_name(const char* name);
const char* psx_lobby_display_name(void);
const char* psx_lobby_player_id(void);
void psx_lobby_set_game_identity(const char* game_name, const char* game_version);
const char* psx_lobby_game_name(void);  // for tests
const char* psx_lobby_game_version(void);
// Accepts exactly 64 hexadecimal digits (stored in lower case); anything else empties it.
void psx_lobby_set_disc_fp(const char* fingerprint);
const char* psx_lobby_disc_fp(void);
// How players know the session's disc in messages (its serial, else its file name); control bytes
// become '?', at most 63 bytes.
void psx_lobby_set_disc_label(const char* label);
const char* psx_lobby_disc_label(void);
const char* psx_lobby_peer_address(void);  // the server's numeric address as the socket saw it; for tests

// --- protocol -------------------------------------------------------------------------------------
// The string value of the first member named `key` in the JSON text (nested objects included).
// 1 and the value in `out`; 0 with `out` emptied when absent, not a string, or an argument is null.
int psx_lobby_json_str(const char* text, const char* key, char* out, size_t size);

// --- lists and rooms --------------------------------------------------------------------------------
int psx_lobby_request_list(void);
int psx_lobby_list_count(void);
int psx_lobby_list_get(int index, PsxLobbyListEntry* out);
int psx_lobby_online_count(void);
int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer* out);

int psx_lobby_create(const char* name, const char* game_name, const char* game_version,
                     const char* password, const char* host_bind, const PsxLobbyMatchCaps* caps);
int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind);
int psx_lobby_leave(void);
void psx_lobby_set_max_slots(int n);
int psx_lobby_set_allow_spectators(int on);
int psx_lobby_allow_spectators_pref(void);
int psx_lobby_in_lobby(void);
int psx_lobby_is_host(void);
const char* psx_lobby_host_player_id(void);
PsxLobbyJoinInfo* psx_lobby_join_info(void);
void psx_lobby_set_last_error(const char* text);
int psx_lobby_launch_pending(void);

int psx_lobby_member_count(void);
int psx_lobby_member_get(int index, PsxLobbyMember* out);
int psx_lobby_member_latency_ms(int seat);
int psx_lobby_member_is_host(const PsxLobbyMember* member);
int psx_lobby_local_ready(void);
int psx_lobby_all_ready(void);
int psx_lobby_seat_valid(int seat);
int psx_lobby_spectator_slot_base(void);
int psx_lobby_spectator_slot(int i);
int psx_lobby_allow_spectators(void);
int psx_lobby_max_spectators(void);
int psx_lobby_spectator_count(void);
int psx_lobby_local_is_spectator(void);
int psx_lobby_local_wire_slot(void);
int psx_lobby_kick(int seat);
int psx_lobby_move_member(int from_seat, int to_seat);
int psx_lobby_seat_move_self(int to_seat);
int psx_lobby_seat_swap_request(int target_seat);
int psx_lobby_seat_swap_incoming(char* name, size_t size, int* from_slot);
int psx_lobby_seat_swap_respond(int accept);
int psx_lobby_seat_swap_outgoing(void);  // 0 none, 1 waiting, 2 accepted, -1 declined
void psx_lobby_seat_swap_clear(void);

int psx_lobby_set_ready(int ready);
int psx_lobby_ready_message(int ready, char* out, size_t size);
int psx_lobby_request_start(const PsxLobbyMatchCaps* caps);
int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* out, size_t size);

int psx_lobby_send_chat(const char* text);
int psx_lobby_send_server_chat(const char* text);
int psx_lobby_chat_count(void);
int psx_lobby_chat_get(int index, PsxLobbyChatLine* out);
void psx_lobby_chat_clear(void);
int psx_lobby_server_chat_count(void);
int psx_lobby_server_chat_get(int index, PsxLobbyChatLine* out);
int psx_lobby_set_blocks(const char* list);
// Reports the chat lines `message_ids` (the first 16 non-empty of `count`) to the server, with a
// reason ("other" when empty) and the player's note: 0, or -1 when not connected, no id is given or
// the report does not fit.
int psx_lobby_report_chat(const char* const* message_ids, int count, const char* reason, const char* note);

// The room's match capabilities and the local player's offers: lobby_caps.h.

// --- signalling and TURN ------------------------------------------------------------------------------
// The flag bit the waiting room's ICE RTT probe sets on the signals it sends. A match's agent
// ignores such signals: ones the peer's probe sent just before the start can still arrive after
// it, and taken for the peer's match they would look like an ICE restart.
constexpr int kPsxLobbyProbeSignalFlag = 0x80;
int psx_lobby_send_signal(int type, int flag, const char* text);
int psx_lobby_poll_signal(int* type, int* flag, char* text, size_t size);
void psx_lobby_clear_signals(void);
int psx_lobby_set_ice_signal_accept(int on);
int psx_lobby_request_turn_credentials(void);
const PsxLobbyTurnCredentials* psx_lobby_turn_credentials(void);
int psx_lobby_set_relay_host_pref(int on);
int psx_lobby_relay_host_pref(void);
int psx_lobby_set_relay_via_ice_pref(int on);
int psx_lobby_relay_via_ice_pref(void);

int psx_lobby_ice_available(void);
// The host relay's and the host ICE hub's status records; 1 while active.
int psx_lobby_host_relay_status(HvntHostRelayStatus* out);
void psx_lobby_host_relay_release_port(void);
int psx_lobby_host_ice_status(HvntHostIceStatus* out);
// The ICE hand-over of a host-relay-over-ICE launch: the host takes its guests' agents (the count,
// or -1), a guest the agent for the host (or null); the caller then owns them.
int psx_lobby_ice_take_hub(PsxLobbyIceHubSeat* out, int capacity);
HvntIceAgent* psx_lobby_ice_take_guest_agent(void);
const char* psx_lobby_ice_launch_error(void);
void psx_lobby_ice_discard(void);
void psx_lobby_ice_destroy_agent(HvntIceAgent* agent);

// --- probes ---------------------------------------------------------------------------------------
// 1 for a dotted public IPv4 address with a port 1..65535 ("203.0.113.5:7777").
int endpoint_is_public_ipv4(const char* text);
// Back in the waiting room after a match: lifts the probes' suspension and closes the ICE RTT
// and lobby RTT probes, which the pump then opens again as the room needs.
void psx_lobby_resume_waiting_room_rtt(void);
