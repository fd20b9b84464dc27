// hvnt_lan_beacon.h — the LAN room beacon: a host announces its room once a second by UDP
// broadcast, and listeners keep a table of the rooms they have heard.
//
// The announce is a text datagram ("HVNTBC1", "ANNOUNCE", room, endpoint, game, two free texts,
// then "pw=%d players=%d max=%d started=%d", one per line) on UDP port 48777. One handle type, two
// roles: a publisher, which the lobby ticks from its pump while it hosts a LAN room, and a
// listener, which it pumps to resolve a room's endpoint. Only private IPv4 endpoints
// (10/8, 172.16/12, 192.168/16) are announced or taken; any other announce is dropped, as is
// anything that does not parse. A room stays live for 5 s after it was last heard; entries are
// never removed, only go stale, and a full table of 32 gives the slot heard longest ago to a new
// room. Non-blocking sockets on the caller's thread; no thread, no lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_platform.h"

extern "C" {

#define HVNT_LAN_BEACON_PORT 48777
#define HVNT_LAN_BEACON_ROOMS 32
#define HVNT_LAN_BEACON_INTERVAL_MS 1000
#define HVNT_LAN_BEACON_LIVE_MS 5000
#define HVNT_LAN_BEACON_RECV_BYTES 511

// One room; every text NUL-terminated and zero-filled.
typedef struct HvntLanRoom {
    char room[40];      // the lobby's room identifier; the listener's key
    char endpoint[64];  // "a.b.c.d:port", a private address
    char game[64];
    char aux_short[32];  // free texts, carried unchanged
    char aux_long[64];
    int32_t password;  // 0 or 1
    int32_t players;
    int32_t max_players;
    int32_t started;  // 0 or 1
} HvntLanRoom;

typedef struct HvntLanBeaconSlot {
    HvntLanRoom room;  // free while room.room is empty
    uint64_t last_seen_ms;
} HvntLanBeaconSlot;

typedef struct HvntLanBeacon {
    HvntSocket socket;
    uint16_t port;
    int32_t publisher;
    // Publisher: the room, when the next announce is due (0: at the next tick), and where it goes
    // (255.255.255.255 at the beacon port unless set otherwise).
    HvntLanRoom announced;
    uint64_t next_send_ms;
    HvntSockAddr target;
    // Listener.
    HvntLanBeaconSlot rooms[HVNT_LAN_BEACON_ROOMS];
} HvntLanBeacon;

// A publisher sending to `port` (0: 48777). 0, or -1 with *out null.
int hvnt_lan_beacon_publish_open(HvntLanBeacon** out, int port);
// The room to announce from the next tick on (null texts are empty, long ones cut; counters 0).
// 0 when accepted; -1 otherwise, and then nothing is announced.
int hvnt_lan_beacon_publish_set(HvntLanBeacon* b, const char* room, const char* endpoint,
                                const char* game);
int hvnt_lan_beacon_publish_set_room(HvntLanBeacon* b, const HvntLanRoom* room);
// Sends the announce to "a.b.c.d:port" instead of the broadcast address (tests on the loopback
// interface, which must never broadcast). 0 or -1.
int hvnt_lan_beacon_publish_set_target(HvntLanBeacon* b, const char* hostport);
// Sends the announce when it is due: 0 (sent, or nothing due or announced); -1 for a null or
// listener handle, an invalid socket, a format failure or a failed send.
int hvnt_lan_beacon_publish_tick(HvntLanBeacon* b);
// The announce datagram of `room` into `buf`: its length, or -1 (size below 32, no identifier,
// an endpoint that is not a private a.b.c.d:port, or it does not fit).
int hvnt_lan_beacon_format_announce(const HvntLanRoom* room, char* buf, uint64_t size);

// A listener on 0.0.0.0 at `port` (0: 48777). 0, or -1 with *out null.
int hvnt_lan_beacon_listen_open(HvntLanBeacon** out, int port);
// Takes every waiting announce into the table; how many were taken.
int hvnt_lan_beacon_listen_pump(HvntLanBeacon* b);
// Takes one datagram as if received (its first 511 bytes): 1 taken, 0 dropped.
int hvnt_lan_beacon_listen_inject(HvntLanBeacon* b, const void* bytes, uint64_t length);
// 1 and the live room's endpoint (cut to size - 1), else 0 and an empty buffer.
int hvnt_lan_beacon_lookup(const HvntLanBeacon* b, const char* room, char* buf, uint64_t size);
// The number of live rooms; the n-th of them in slot order (1 and a copy, else 0).
int hvnt_lan_beacon_count(const HvntLanBeacon* b);
int hvnt_lan_beacon_get(const HvntLanBeacon* b, int n, HvntLanRoom* out);

// Closes the socket, frees the handle and nulls *b; null is ignored.
void hvnt_lan_beacon_close(HvntLanBeacon** b);

}  // extern "C"
