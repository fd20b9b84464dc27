// hvnt_host_ice.h — the host ICE hub: links a lobby room's host to every seated guest over ICE
// while the players wait, so that the match can start on links that are already up.
//
// On the host the hub keeps one ICE agent per seated guest, on a guest one agent toward the host.
// Signals travel through the lobby server as typed messages addressed by player id (131
// description, 133 candidate, 135 gathering finished) and carry the guest's ICE generation in
// their flag, so signals of an earlier attempt are ignored. A guest whose attempt fails or does
// not complete within 25 s reports "fail" to the lobby and retries 20 s later with the next
// generation (1..255); a completed guest reports "direct". Completed links are pinged with
// "HVNTHP1" texts once a second for their round-trip time. Signals from players the room does not
// list yet are held for 30 s (hvnt_sig_hold.h). At launch the lobby takes the completed agents.
//
// The lobby client calls everything here from its pump, on the emulation thread.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_ice_agent.h"

extern "C" {

#define HVNT_HOST_ICE_PEERS 8

enum HvntHostIceSignalType {
    HVNT_HOST_ICE_SIG_DESCRIPTION = 131,
    HVNT_HOST_ICE_SIG_CANDIDATE = 133,
    HVNT_HOST_ICE_SIG_GATHERING_DONE = 135,
};

typedef struct HvntHostIcePeerRow {
    const char* player_id;
    int32_t seat;
} HvntHostIcePeerRow;

// Sends one signal message to one player through the lobby; the result is ignored.
typedef int (*HvntHostIceSignalSender)(const char* player_id, int type, int flag,
                                       const char* text, void* user);
// Sends one JSON message to the lobby server; 0 means sent.
typedef int (*HvntHostIceReportSender)(const char* json, void* user);

// The room as the lobby sees it, passed to every update.
typedef struct HvntHostIceRoom {
    int32_t active;   // 0 tears the hub down
    int32_t is_host;  // this process hosts the room
    uint32_t room_revision;  // changes whenever the seating changes
    const HvntHostIcePeerRow* peers;  // host: the seated guests; guest: the host alone, first
    int32_t peer_count;               // only the first 8 rows are used
    const char* stun_host;  // null: the default STUN server (hvnt_stun.h); empty: no STUN
    uint16_t stun_port;     // 0: 3478
    const char* bind_address;  // null or empty: HVNT_HOST_ICE_BIND, else any
    HvntHostIceSignalSender signal_sender;
    HvntHostIceReportSender report_sender;
    void* user;  // passed to both senders
} HvntHostIceRoom;

typedef struct HvntHostIceStatusRow {
    char player_id[64];
    int32_t seat;
    int32_t ice_state;  // HvntIceState, 0 without an agent
    char path_type[8];  // the selected path type of a completed agent, else empty
    int32_t generation;
} HvntHostIceStatusRow;

typedef struct HvntHostIceStatus {
    int32_t role;  // 0 idle, 1 host, 2 guest
    int32_t listed_peers;
    int32_t completed_peers;
    HvntHostIceStatusRow rows[HVNT_HOST_ICE_PEERS];
    uint32_t held_dropped;
    uint32_t rejected_signals;
    uint32_t path_reports_sent;
    char last_path[8];  // "direct", "fail" or empty
} HvntHostIceStatus;

typedef struct HvntHostIce HvntHostIce;

// The hub's clock: monotonic milliseconds.
typedef uint64_t (*HvntHostIceClockFn)(void* user);

int hvnt_host_ice_available(void);  // 1: this build has ICE
HvntHostIce* hvnt_host_ice_create(void);  // an idle hub, or null
// Destroys every agent and held signal, frees the hub and nulls the handle; null is ignored.
void hvnt_host_ice_destroy(HvntHostIce** hub);
void hvnt_host_ice_destroy_agent(HvntIceAgent* agent);  // for agents the hub handed out
// Replaces the hub's clock (null: the library's monotonic clock); for tests.
void hvnt_host_ice_set_clock(HvntHostIce* hub, HvntHostIceClockFn clock, void* user);
// The hub's pump: follows the room, drives the agents, pings, reports paths and retries.
void hvnt_host_ice_update(HvntHostIce* hub, const HvntHostIceRoom* room);
// 1 for the lobby message types this hub takes (131..136).
int hvnt_host_ice_sig_is_ours(int type);
// 0 when the signal was applied, ignored as stale or held; -1 when refused (counted) or when it
// could not be held.
int hvnt_host_ice_push_signal(HvntHostIce* hub, const char* from_player_id, int32_t seat,
                              int type, int flag, const char* text);
int hvnt_host_ice_peer_rtt_ms(const HvntHostIce* hub, int32_t seat);  // smoothed, -1 when none
void hvnt_host_ice_status(const HvntHostIce* hub, HvntHostIceStatus* status);
int hvnt_host_ice_held_count(const HvntHostIce* hub, const char* player_id);
int hvnt_host_ice_peer_completed(const HvntHostIce* hub, const char* player_id);
// The player's completed agent, frozen and without emit callback, now the caller's; else null.
HvntIceAgent* hvnt_host_ice_take_completed(HvntHostIce* hub, const char* player_id);

}  // extern "C"
