// lan_lobby_net.h — the LAN lobby's datagrams: the room socket, the per-frame pump and the host's
// handling of what guests send.
//
// Every datagram is one ASCII text: a first line "ZENTAR<generation> <keyword>" and then one field
// per line. The host answers on the room's port and owns the room (lan_lobby.h); each guest talks
// only to the host, re-sending its JOIN every 400 ms as keep-alive and address refresh. The host
// broadcasts a beacon every 2 s while the room is not started and sends every change to each guest
// as three generations of room update. Datagrams are untrusted: a malformed one is dropped
// unanswered. Main thread only; the socket is non-blocking and never waited on.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "libs/netplay/hvnt_platform.h"
#include "runtime/netplay/adapter/lan_lobby.h"
#include "runtime/netplay/adapter/netplay_adapter.h"

// What a slot's player said it can run and brings (carried in the room updates).
struct AeLanSlotBios {
    int32_t known = 0;
    int32_t prefer_vesbios = 1;
    int32_t can_vesbios = 1;
    int32_t can_scph1001 = 0;
    uint32_t retail_crc = 0;
};
struct AeLanSlotMemcard {
    int32_t known = 0;
    int32_t has_card = 0;
    int32_t share = 0;
};

extern HvntSocket g_lnch_lan_udp;
extern HvntSockAddr g_lnch_lan_peers[kAeLanMaxSlots];
extern bool g_lnch_lan_peer_ok[kAeLanMaxSlots];
extern uint32_t g_lnch_lan_join_pulse_ms;
extern uint32_t g_lnch_lan_beacon_announce_ms;
extern AeLanSlotBios g_lnch_lan_slot_bios[kAeLanMaxSlots];
extern AeLanSlotMemcard g_lnch_lan_slot_memcard[kAeLanMaxSlots];

// The room's match settings (input delay, prediction, rollback, guest cards) are the adapter's
// options (netplay_adapter.h); they travel with the beacon and the start.
extern int32_t g_lnch_lan_guest_memcard_allow;  // the host allows guests' own cards
extern int32_t g_lnch_lan_guest_memcard_active; // a guest card is used in the started match
extern uint32_t g_lnch_lan_start_plan_session;  // session of the last start that carried capabilities

// Where the beacon goes: the limited broadcast address unless set (tests keep it on loopback).
// Network byte order.
void ae_np_lan_set_broadcast_address(uint32_t address);
uint32_t ae_np_lan_broadcast_address();

// Makes the room socket when there is none: bound to `port` on all interfaces when `bind`, else
// unbound. False (and no socket) on failure; the next pump tries again.
bool ae_np_lan_udp_ensure(bool bind, uint16_t port);
// Closes the room socket and forgets every peer address.
void ae_np_lan_udp_close();
// The port of an "a.b.c.d:port" endpoint, or 7777 when it has none in 1..65535.
uint16_t ae_np_lan_endpoint_port(const std::string& endpoint);
// The 48-bit key of a peer: address and port, both in network byte order.
uint64_t ae_np_lan_peer_key(const HvntSockAddr& address);
// Records where the host reaches a slot's player.
void ae_np_lan_set_peer_slot(int slot, const HvntSockAddr& address);
// Sends `text` from the room socket; false when there is no socket or the send fails.
bool ae_np_lan_send_text(const std::string& text, const HvntSockAddr& to);
// Sends the room (normalised) to every guest with a known address: the capabilities first when the
// room has them, then the three generations of update.
void ae_np_lan_send_update_to_peers(const AeLanLobbyState& state);
// The room updates as built for the fan-out; exposed for the guest side and the tests.
std::string ae_np_lan_format_update(const AeLanLobbyState& state, int generation);
// The beacon text for `state`.
std::string ae_np_lan_format_beacon(const AeLanLobbyState& state);
// Appends the JOIN trailer (BIOS offer, card offer, retail CRC, build and game) to `text`.
void ae_np_lan_append_join_trailer(std::string* text);
// Whether the JOIN trailer's build and game match this process's; on a refusal the sender is
// answered, the reason logged and the lobby's last error set.
bool ae_np_lan_join_identity_ok(const char* trailer, const HvntSockAddr& sender);
// Handles one received datagram as the pump does.
void ae_np_lan_handle_datagram(const char* text, const HvntSockAddr& from);
// Once per launcher frame: the host's beacon, the guest's keep-alive, then everything waiting.
void ae_np_lan_udp_pump();

// Whether `from` is the recorded peer of `slot`: the host acts for a player named in a datagram
// only when the datagram comes from that player's address.
bool ae_np_lan_peer_is(int slot, const HvntSockAddr& from);
// For a network guest: sends `text` to the dialled host; false without a socket or when the
// dialled endpoint is not a dotted IPv4 address and port.
bool ae_np_lan_send_to_host(const std::string& text);

// ---- Round-trip times (lan_lobby_rtt.cpp) ----

// The round trip to one slot's peer. Reset when the seat's address changes.
struct AeLanRttEntry {
    uint64_t peer_key = 0;      // 0: none
    uint32_t ping_sent_ms = 0;  // tick carried by the outstanding ping
    uint32_t last_probe_ms = 0;
    int32_t probed = 0;
    int32_t awaiting = 0;       // the outstanding ping's pong is still expected
    int32_t rtt_ms = -1;        // the smallest round trip measured; -1 none yet
};
extern AeLanRttEntry g_lnch_lan_rtt[kAeLanMaxSlots];

// The slot's entry back to its reset values, measuring `key` (0: none).
void ae_np_lan_rtt_reset(int slot, uint64_t key);
// Pings the slot's peer when due: at once for a new peer, then every 2.5 s.
void ae_np_lan_rtt_probe(int slot, const HvntSockAddr& address, uint32_t now);
// Handles "ZENTAR7 PING" (answered) and "ZENTAR7 PONG" (measured); false for any other tag.
bool ae_np_lan_rtt_dispatch(std::string_view tag, const char* body, const HvntSockAddr& from);

// ---- Seats, chat and offers (lan_lobby_seats.cpp) ----

// A seat-swap request waiting for the local player, and the local player's own request.
struct AeLanSwapState {
    bool pending = false;
    char from_id[48] = "";
    char from_name[64] = "";
    int32_t from_slot = -1;
    int32_t request_state = 0;  // 0 none, 1 waiting, 2 accepted, -1 declined
    int32_t request_slot = -1;  // a guest's asked seat while it waits
    uint32_t request_sent_ms = 0;
};
extern AeLanSwapState g_lnch_lan_swap;
// Guest, once per pump: a waiting seat request is sent again every second, as the request or the
// answer may be lost on the way, until the answer comes or the room shows the local player in the
// asked seat (which settles it as accepted). A repeat is the same request to the host.
void ae_np_lan_guest_swap_pump();
// A guest's ask for seat `slot`: taken at once when empty, asked of its occupant otherwise.
std::string ae_np_lan_seat_move_datagram(int slot);
// Records that `answering_id` was asked for a swap on behalf of `asking_id` (the host's own
// requests included): the host honours a swap answer only for an ask it recorded, once.
void ae_np_lan_note_swap_ask(const std::string& asking_id, const std::string& answering_id);

// One line of the room chat; announcements have no player id and are `system`.
struct AeLanChatEntry {
    char player_id[48];
    char name[64];
    char text[256];
    int32_t system;
};
inline constexpr int kAeLanChatLines = 64;
// The chat log: a ring whose line i (0 = oldest) is entry (head + i) % 64 and is numbered
// i + seq_base; seq counts every line ever added.
extern AeLanChatEntry g_lnch_lan_chat[kAeLanChatLines];
extern int32_t g_lnch_lan_chat_head;
extern int32_t g_lnch_lan_chat_count;
extern uint32_t g_lnch_lan_chat_seq;
extern uint32_t g_lnch_lan_chat_seq_base;

// Host: exchanges two slots (players, host seat, addresses and records), writes the room and sends
// it. False for a bad pair or a failed write.
bool ae_np_lan_swap_seats(int a, int b);
// Host: settles a swap request; the asker learns the result (SWAPRES, or `request_state` when the
// host's own player asked).
void ae_np_lan_host_seat_answer(const char* answering_id, const char* asking_id, bool accept);
// Appends a line to the local log; a player's line passes through the chat filter.
void ae_np_lan_chat_push(const char* player_id, const char* name, const char* text, int system);
// Host: `text` to every guest whose address is known.
void ae_np_lan_send_to_peers(const std::string& text);
// Host: a player's line into the log and to every guest.
void ae_np_lan_chat_post(const char* player_id, const char* name, const char* text);
// Host: "<name> <what>" as an announcement in the log and to every guest.
void ae_np_lan_chat_announce(const char* name, const char* what);
// Chat text made safe to travel: line ends become spaces, other control bytes are dropped, at most
// 255 bytes.
std::string ae_np_lan_clean_chat(std::string_view text);

// The slot's BIOS and memory-card records back to their defaults (slots outside 0..7 ignored).
void ae_np_lan_clear_slot_bios(int slot);
// A player's BIOS record. One who cannot run the retail BIOS always counts as able to run VesBIOS.
AeLanSlotBios ae_np_lan_make_slot_bios(int prefer_vesbios, int can_vesbios, int can_scph1001, uint32_t crc);
void ae_np_lan_store_slot_bios(int slot, int prefer_vesbios, int can_vesbios, int can_scph1001, uint32_t crc);
// The local offers into the local player's slot (the host slot when hosting, else the seat).
void ae_np_lan_sync_local_slot_bios();
void ae_np_lan_sync_local_slot_memcard();
// Both local offers into `slot`, without reading the room.
void ae_np_lan_sync_slot_offers(int slot);
// Guest: tells the host what card it brings ("ZENTAR5 MEMCARD"); false when it cannot be sent.
bool ae_np_lan_send_memcard_offer_to_host();
// Guest: after a room update, sends the card offer when the host's record of this seat differs.
void ae_np_lan_check_memcard_record();
// Host: handles SEATMOVE, SWAPANS, CHATREQ and MEMCARD; false for any other tag.
bool ae_np_lan_host_seats_dispatch(std::string_view tag, const char* body, const HvntSockAddr& from);
// Guest: handles SWAPASK, SWAPRES and CHAT; false for any other tag.
bool ae_np_lan_guest_seats_dispatch(std::string_view tag, const char* body);

// ---- The guest's side (lan_lobby_guest.cpp) ----

// Reads the text after a "ZENTAR3 UPDATE" / "ZENTAR2 UPDATE" tag line into `state` (a copy of the
// mirror): header, then per slot the id and name (ZENTAR2: names only). 0, or -1 when a header or
// id line is missing (then `state` may be partly written: callers parse into a copy).
int ae_np_lan_parse_zentar3_update(const char* text, AeLanLobbyState* state);
int ae_np_lan_parse_zentar2_update(const char* text, AeLanLobbyState* state);
// The first generation's two-seat form: host name, guest name, host slot ("1" or not), started.
// The two names land in their seats and in the legacy names. 0, or -1 when a line is missing.
int ae_np_lan_parse_zentar1_update(const char* text, AeLanLobbyState* state);
// Handles one datagram from the dialled host; the pump calls it only for a network guest.
void ae_np_lan_guest_dispatch(const std::string& tag, const char* body);
// Leaves the joined room after a refusal or kick: the mirror reset, the socket closed.
void ae_np_lan_guest_leave_on_refusal();
// A host's refusal ("ZENTAR1 ERR" body: the reason, then for another disc the room's disc): sets
// the player's text for a refusal of the build, the game or the disc; returns the reason.
std::string ae_np_lan_note_refusal(const char* body);

// ---- Browsing (lan_lobby_browse.cpp) ----

// One room heard while browsing.
struct AeLanRoom {
    char endpoint[64] = "";  // "a.b.c.d:port" to join; the table's key
    char name[64] = "";
    char game[64] = "";
    int32_t players = 0;
    int32_t slots = 2;
    int32_t has_password = 0;
    int32_t rtt_ms = -1;  // browse broadcast to answer; 0 for the host's own room; -1 not measured
    int32_t input_delay = 6;
    int32_t input_prediction = 10;
    int32_t rollback = 1;
    uint32_t session_id = 1;
    uint32_t last_seen_ms = 0;
};

inline constexpr int kAeLanMaxRooms = 16;
extern AeLanRoom g_lnch_lan_discovered[kAeLanMaxRooms];
extern int32_t g_lnch_lan_discovered_n;

// Where a browse request goes: the limited broadcast address unless set (tests set it). Network byte
// order.
void ae_np_lan_set_browse_address(uint32_t address);
// Opens the browse socket and sends the request to every room port; nothing while one is open.
void ae_np_lan_browse_start(uint32_t duration_ms);
// Reads the answers into the table and ends the browse at its deadline.
void ae_np_lan_browse_pump();
// Whether a browse is running.
bool ae_np_lan_browsing();
// Reads one beacon from `from` into `room`; false for a malformed one.
bool ae_np_lan_parse_beacon(const char* text, const HvntSockAddr& from, uint32_t rtt_ms, AeLanRoom* room);
// Stores a room in the table: the same endpoint is overwritten, else appended, else the room
// heard longest ago is replaced.
void ae_np_lan_store_room(const AeLanRoom& room);
// The seats of `room` that hold a player.
int ae_np_lan_occupied(const AeLanLobbyState& room);
// A list entry for a room read from a lobby file, with the adapter's current options, heard now.
AeLanRoom ae_np_lan_room_from_state(const AeLanLobbyState& room, int32_t rtt_ms);
// Whether this machine's lobby file holds a room of this game that has not started.
bool ae_np_lan_list_visible();
// Adds the room of this machine's lobby file to the table, unmeasured, unless it is listed.
void ae_np_lan_file_promote_without_rtt();
// Refreshes the table when the launcher asks for a new list: a host lists its own room at once;
// a player browses, and the lobby file's room is added when the browse ends.
void ae_np_lan_rescan();
// Whether a finished browse still owes the lobby file's room; the flag is cleared.
bool ae_np_lan_take_file_pending();
