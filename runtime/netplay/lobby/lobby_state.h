// lobby_state.h — the lobby client's one record (`g_lc`) and the helpers its modules share: the
// send pattern over the pending queue, the JSON readers and escaper, and the message dispatch.
//
// Inside the lobby client only (connection, protocol, rooms, launch, signals, probes, and the
// account and caps modules that extend it). Main thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <nlohmann/json.hpp>

#include "runtime/netplay/lobby/lobby_client.h"

constexpr size_t LOBBY_RECV_SIZE = 17824;
constexpr size_t LOBBY_HANDSHAKE_SIZE = 4096;
constexpr size_t LOBBY_MAX_MESSAGE = 17806;
constexpr int LOBBY_QUEUE_SLOTS = 8;
// A frame of the longest message: 2 header bytes, 2 of 16-bit length and the 4-byte mask.
constexpr size_t LOBBY_TX_SIZE = LOBBY_MAX_MESSAGE + 8;

struct PsxLobbyClient {
    // connection
    int32_t socket;
    int32_t connected;
    int32_t open;
    char player_id[40];
    char display_name[64];
    char url_host[128];
    int32_t url_port;
    int32_t url_tls;  // 1 for a "wss://" URL: the socket carries TLS
    char peer_address[64];
    char url_path[128];
    char handshake[LOBBY_HANDSHAKE_SIZE];
    uint64_t handshake_fill;
    uint8_t recv[LOBBY_RECV_SIZE];
    uint64_t recv_fill;
    // the frame being written: what the socket did not take yet goes first on the next flush
    uint8_t tx[LOBBY_TX_SIZE];
    uint64_t tx_len;
    uint64_t tx_sent;

    // lists
    PsxLobbyListEntry list[PSX_LOBBY_MAX_LIST];
    int32_t list_count;
    int32_t list_fresh;  // the next list answer wants fresh latency probes
    PsxLobbyOnlinePlayer online[PSX_LOBBY_MAX_ONLINE];
    int32_t online_count;

    // room
    PsxLobbyJoinInfo join;
    int32_t in_room;
    int32_t is_host;
    char host_player_id[40];
    char local_bind[64];
    PsxLobbyMember members[PSX_LOBBY_MAX_MEMBERS];
    int32_t member_count;
    int32_t local_ready;
    int32_t all_ready;
    int32_t launch_pending;

    // identity kept across resets
    char game_name[64];
    char game_version[64];
    char disc_fp[65];
    char disc_label[64];

    // match capabilities and offers
    PsxLobbyMatchCaps caps;
    PsxLobbyModPkg need_mods[PSX_LOBBY_MAX_MODS];
    int32_t need_mods_count;
    PsxLobbyBiosOffer bios_offer;
    PsxLobbyMemcardOffer memcard_offer;

    // seat swap
    int32_t swap_ask_pending;
    char swap_asker_id[40];
    char swap_asker_name[64];
    int32_t swap_from_slot;
    int32_t swap_outgoing;

    // chat rings
    struct ChatRing {
        PsxLobbyChatLine lines[PSX_LOBBY_CHAT_LINES];
        int32_t head;
        int32_t count;
        int32_t sequence;
    } chat, server_chat;

    // pending queue
    char queue[LOBBY_QUEUE_SLOTS][LOBBY_MAX_MESSAGE + 1];
    int32_t queue_count;

    // ICE signal ring
    PsxLobbySignal signals[PSX_LOBBY_SIGNAL_RING];
    int32_t signal_head;
    int32_t signal_tail;
    int32_t signal_count;
    int32_t signal_accept;

    // TURN credentials
    PsxLobbyTurnCredentials turn;
    int64_t turn_fetch_time;
    int32_t turn_requested;

    int32_t latency[PSX_LOBBY_MAX_MEMBERS];
};

extern PsxLobbyClient g_lc;

// Preferences outside the record.
extern int g_lobby_max_slots;
extern int g_allow_spectators_pref;
extern int g_relay_via_ice_pref;
extern int g_relay_host_pref;

// --- connection (lobby_connection.cpp) ---
// Appends a message to the pending queue: 1, or 0 when the text is null, too long or the queue full.
int queue_send(const char* text);
// Writes the queued messages, in order, as masked text frames, as far as the socket takes them.
void flush_pending(void);
// The send pattern: queue the text, then flush when the WebSocket is open. 0 when queued, -1 when
// the message was dropped (queue full or too long), so that callers can send it again.
int lobby_send(const char* text);
void lobby_client_reset_keep_identity(void);
// Handles, in order and without any hold, what a match's reads or a pending launch kept back, so
// that leaving the room comes after everything the server said before it.
void lobby_take_held_messages(void);
void drain_ws_pending(void);
int64_t lobby_now_ms(void);  // monotonic
int64_t lobby_wall_secs(void);
// The version announced in list, create and join: "dev" stays "dev" (see lobby_protocol.cpp).
const char* lobby_announced_version(void);

// Steps other modules give the connection's life.
void lobby_send_hello(void);                // protocol
void lobby_leave_hosting_and_ice(void);     // signals: host relay left, ICE agents and hub destroyed
void lobby_host_relay_pump(void);           // signals
void lobby_host_ice_pump(void);             // signals
void lobby_automatch_reset_connection(void);  // automatch: state cleared, probe socket closed
void lobby_automatch_pump_probe(void);      // automatch
void lobby_close_waiting_room_work(void);   // probes: every probe and beacon closed
void lobby_waiting_room_pump(void);         // probes: measuring and advertising of the waiting room
// probes: a room was created (the endpoint advertisement starts), or the room ended or was left
// (probes closed, suspension lifted, advertisement and beacon stopped).
void lobby_probes_room_created(void);
void lobby_probes_room_closed(void);
void lobby_list_rtt_start(int reset);
// probes: a launch became pending: the waiting room's probes are suspended and closed.
void lobby_probes_suspend(void);
int lobby_probes_suspended(void);
int lobby_ice_rtt_probe_open(void);  // for tests

// --- protocol (lobby_protocol.cpp / lobby_json.cpp) ---
using LobbyJson = nlohmann::ordered_json;
// The first member named `key` in document order, nested objects and arrays included; null if none.
const LobbyJson* json_find(const LobbyJson& doc, const char* key);
// Readers over a parsed message. Strings are cut to size - 1 bytes without splitting a UTF-8
// character.
const char* json_get_str(const LobbyJson& doc, const char* key, char* out, size_t size);
int json_get_int(const LobbyJson& doc, const char* key, int def);
int json_get_bool(const LobbyJson& doc, const char* key, int def = 0);
// The same over a text (parsed for the call; a text that is not JSON has no members).
const char* json_get_str(const char* text, const char* key, char* out, size_t size);
int json_get_int(const char* text, const char* key, int def);
int json_get_bool(const char* text, const char* key, int def = 0);
// Copies the object value of `key` as JSON text; 0 with `out` emptied when absent or longer than
// `capacity` characters.
int json_extract_object(const char* text, const char* key, char* out, size_t capacity);
int json_extract_object(const LobbyJson& doc, const char* key, char* out, size_t capacity);
// Escapes `text` for a JSON string literal into `out` (at most size - 2 characters); an escape pair
// or a UTF-8 character is written whole or not at all; always terminated.
void json_escape(const char* text, char* out, size_t size);
// Copies `src` into `dst[size]`, cutting without splitting a UTF-8 character.
void lobby_copy(char* dst, size_t size, const char* src);
void handle_server_json(const char* text);
void lobby_format_list_request(char* out, size_t size);

// --- rooms (lobby_rooms.cpp) ---
void lobby_handle_lobby_list(const LobbyJson& doc);
void lobby_handle_created(const LobbyJson& doc);
void lobby_handle_joined(const LobbyJson& doc);
void lobby_handle_lobby_update(const LobbyJson& doc);
void lobby_handle_room_end(void);
void lobby_handle_chat(const LobbyJson& doc, int server_ring);
void lobby_handle_seat_swap_ask(const LobbyJson& doc);
void lobby_handle_seat_swap_result(const LobbyJson& doc);
// The common tail of room messages: match caps, match bind and peer, seats.
void lobby_room_tail(const LobbyJson& doc);
void lobby_compute_match_endpoints(void);
void lobby_read_seats(const LobbyJson& doc);
void lobby_probes_schedule_clear(void);
// After a list answer: starts the room-list probing (fresh, or for rooms without a latency).
void lobby_list_rtt_after_list(bool fresh, bool cut);
void lobby_latency_reset(void);
// Stores `ms` as the seat's latency when larger than the held value (seats of both ranges).
void lobby_latency_store(int seat, int ms);
int lobby_member_index_by_id(const char* player_id);
int endpoint_has_port(const char* endpoint);

// --- launch (lobby_launch.cpp) ---
void lobby_handle_launch(const LobbyJson& doc);
int using_server_input_relay(void);

// --- signals and TURN (lobby_signals.cpp) ---
void lobby_handle_signal(const LobbyJson& doc);
void lobby_handle_turn_credentials(const LobbyJson& doc);
void lobby_ice_clear_error(void);
const char* psx_lobby_ice_launch_error(void);
// Fills the hand-over record for an ICE hub launch: 0, or -1 with the reason in the launch error.
int lobby_ice_fill_handover(void);
int lobby_host_ice_available(void);
void lobby_host_relay_release_port(void);

// --- host relay and host ICE hub (the netplay library's, through lobby_host.cpp) ---
int lobby_host_ice_sig_is_ours(int type);
int lobby_host_ice_exists(void);
void lobby_host_ice_push_signal(const char* player_id, int seat, int type, int flag, const char* text);
HvntIceAgent* lobby_host_ice_take_completed(const char* player_id);
void lobby_ice_destroy_agent(HvntIceAgent* agent);
void lobby_host_ice_destroy(void);
void lobby_host_relay_leave(void);
void lobby_ice_expire_handover(void);  // a hand-over older than 60 s is discarded
int lobby_send_signal_to(const char* player_id, int type, int flag, const char* text);

// --- probes (lobby_probes.cpp) ---
// 1 when exactly `len` characters of `text` are a dotted IPv4 address (four decimal numbers of at
// most 255), with its octets in `o`.
int lobby_ipv4_octets(const char* text, size_t len, int o[4]);
// A type-102 latency report from a room member.
void lobby_rtt_report(const char* from_player_id, const char* text);

// --- automatch (lobby_automatch.cpp) ---
// Handles the automatch server messages; 1 when `op` was one of them.
int lobby_automatch_handle(const char* op, const LobbyJson& doc);
// An "error" while automatching ends the attempt with a message; 1 when it was taken.
int lobby_automatch_take_error(const LobbyJson& doc, const char* code);
void lobby_automatch_joined_room(void);  // a "joined": marks an automatch room, resets the state
void lobby_automatch_room_end(void);

// --- account (account module) ---
// The account session token sent with hello while signed in; empty otherwise.
const char* lobby_account_session_token(void);

// --- match capabilities (caps module) ---
// Fills the need-mods list from an "error" with code "need_mods".
void lobby_read_need_mods(const LobbyJson& doc);
// Reads a "match_caps" object text into `caps` (cleared first); `valid` set unless the text is
// not an object or its "mods" array is malformed.
void parse_match_caps_object(const char* text, PsxLobbyMatchCaps* caps);
void parse_match_caps_json(const LobbyJson& object, PsxLobbyMatchCaps* caps);
// Writes the ,"match_caps":{...} fragment; its length, or 0 (buf emptied) on failure: not valid,
// a text field not terminated, more than 12 mods, an invalid package, or too long for `size`.
int append_match_caps_json(char* buf, size_t size, const PsxLobbyMatchCaps* caps);
// A package array (0..12 valid packages) as JSON: 1, or 0 with `buf` emptied.
int append_mod_pkg_array(char* buf, size_t size, const PsxLobbyModPkg* pkgs, int count);
// Reads a package array (null: absent, 0): the count, or -1 when it is not a well-formed array of
// at most 12 valid packages.
int parse_mod_pkg_array(const LobbyJson* array, PsxLobbyModPkg out[PSX_LOBBY_MAX_MODS]);
// The ,"mod_offer":{...} fragment of a join (empty when the offer is off); -1 when it cannot be written.
int lobby_mod_offer_json(char* out, size_t size);
// Settles the session BIOS among the members' offers into `caps`; -1 (reason in last_error) refused.
int lobby_settle_session_bios(PsxLobbyMatchCaps* caps);

// --- connection, for the launch hand-off ---
// Takes the host, port and path of a "ws://" URL (no port: 8765) or a "wss://" one (no port: 443,
// the connection then over TLS); 0.
int lobby_set_url(const char* url);
