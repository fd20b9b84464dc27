// lan_lobby.h — the LAN lobby's room record and its file.
//
// A LAN room needs no server: one process hosts it and publishes it in "netplay_lan_lobby.txt",
// which is the room's authority. Every change the host makes is made on a freshly read copy of the
// file and written back before it is announced; other processes on the machine read the file to
// list the room. A guest that joined over the network never writes the host's file: it keeps the
// room the host last described in `g_lnch_remote_lan_state`, and the same read and write calls reach
// that mirror while `g_lnch_remote_lan` is set. Results follow the lobby's rule: true for success,
// slot indexes or -1. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>

inline constexpr int kAeLanMaxSlots = 8;

// One LAN room. A slot is occupied when its name is non-empty; only the first `slots` entries of
// `names` and `player_ids` mean anything. A state is valid only with a non-empty `endpoint`.
struct AeLanLobbyState {
    std::string room_name;  // shown as "LAN Lobby" when empty
    std::string game;       // the room's game (ae_np_lan_game_name); "PSX" when empty
    std::string endpoint;   // the host's UDP endpoint, "a.b.c.d:port"
    std::string host_name;  // the host slot's name, kept for older readers
    std::string guest_name; // the first other occupied slot's name, kept for older readers
    std::string password;   // empty: none
    bool started = false;   // a match started from this state; any later change clears it
    int32_t host_slot = 0;
    int32_t slots = 2;      // 2..8
    uint32_t session_id = 1; // never 0
    std::array<std::string, kAeLanMaxSlots> names;
    std::array<std::string, kAeLanMaxSlots> player_ids;
    std::string match_caps_json;  // the room's match capabilities, one line of JSON
};

// Where this process keeps the room of a LAN lobby it takes part in.
extern bool g_lnch_hosting_lan;
extern bool g_lnch_joined_lan;
extern bool g_lnch_remote_lan;                  // the joined room lives in the mirror below
extern AeLanLobbyState g_lnch_remote_lan_state; // a network guest's copy of the host's room
extern std::string g_lnch_lan_endpoint;         // the endpoint a guest dialled
extern int32_t g_lnch_lan_my_slot;              // -1: not seated
extern uint32_t g_lnch_lan_session_id;
extern std::string g_lnch_lan_player_id;        // cache of ae_np_lan_local_player_id
extern int32_t g_lnch_lan_latency_ms;           // largest round trip to the host; -1: not measured

// Puts the room file in `folder` instead (for tests); empty gives the default back.
void ae_np_lan_set_folder(const std::string& folder);
// The room file's path: the folder set above, else the executable's folder (of `g_lnch_argv0`),
// else the current working folder; joined with "netplay_lan_lobby.txt".
std::string ae_np_lan_file();

// Publishes `state`, normalised: into the mirror while `g_lnch_remote_lan` is set (always true),
// else into the room file, written beside it under a temporary name and renamed into place so that
// another process never reads it half-written. A non-empty password is stored protected for the
// current user. False when the file or the password's protection cannot be written.
bool ae_np_write_lan_state(const AeLanLobbyState& state);
// Reads the room from the mirror or the file into `out`, normalised and with out-of-range numbers
// repaired; true when it has an endpoint. A file that cannot be opened leaves `out` untouched; a
// password line that cannot be unprotected fails the read.
bool ae_np_read_lan_state(AeLanLobbyState* out);
// Reads the file even while this process is a network guest; false unless the room is of the
// running game.
bool ae_np_read_lan_file_state(AeLanLobbyState* out);
// At exit: the host's room file is removed. Registered once by the first LAN room made.
void ae_np_lan_atexit_cleanup();

// The running game's name, or "PSX": control bytes become spaces, at most 63 bytes.
std::string ae_np_lan_game_name();
// This player's LAN identity: the lobby account's id when there is one, else a random
// "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" text made once; stable for the life of the process.
const std::string& ae_np_lan_local_player_id();
// `name` (or "Player"), made unique among the room's names other than `skip_slot`'s with a
// " (2)" .. " (64)" suffix.
std::string ae_np_lan_unique_display_name(const AeLanLobbyState& state, const char* name, int skip_slot);
// Seats a guest: a rejoining id keeps its slot (renamed), a new one takes the lowest free non-host
// slot. The slot, or -1 for an empty id, the host's own id, or a full room (then `state` is unchanged).
int ae_np_lan_seat_guest(AeLanLobbyState* state, const char* player_id, const char* name);
int ae_np_lan_find_slot_by_id(const AeLanLobbyState& state, const std::string& player_id);
int ae_np_lan_find_guest_slot_by_name(const AeLanLobbyState& state, const std::string& name);
// Normalises in place: slot count into 2..8, host slot into range, the two legacy names refreshed.
void ae_np_lan_sync_legacy_names(AeLanLobbyState* state);
