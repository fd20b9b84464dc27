// hvnt_host_relay.h — direct UDP hosting for a lobby room, and the reachability probe.
//
// On the host the relay opens the game port on the router (hvnt_host_port.h) and tells the lobby
// server the public endpoint with a "set_host_endpoint" message; on a guest it probes the
// endpoint the host advertised with a "TALVO_HOSTPROBE1 <token>" datagram and reports to the
// lobby server whether the host is directly reachable ({"op":"path_report","path":"direct"}) or
// not ("fail"), so that the server can decide to relay the match. Only a plain dotted IPv4
// endpoint with a port is ever advertised.
//
// The lobby client calls everything here from its pump, on the emulation thread; all sockets are
// non-blocking, and only the unmapping in destroy and leave waits (about 600 ms at most).
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_host_port.h"

extern "C" {

// Sends one JSON message to the lobby server; 0 means sent.
typedef int (*HvntHostRelayReportSender)(const char* json, void* user);

typedef struct HvntHostRelayRoom {
    int32_t active;   // 0: hosting is off; the relay drops its opener and probe
    int32_t is_host;  // this process hosts the room
    uint16_t port;    // host: the game port to open; 0: the first free of 7777..7808
    const char* host_endpoint;  // guest: the endpoint the host advertised; null or empty: none
    const char* stun_server;    // host: "host:port" for the opener; null: the default server
    HvntHostRelayReportSender report_sender;
    void* user;
} HvntHostRelayRoom;

typedef struct HvntHostRelayStatus {
    int32_t role;  // 0 none, 1 host, 2 guest
    HvntHostPortStatus port;       // host: the opener's status
    char advertised_endpoint[64];  // the endpoint last sent with set_host_endpoint
    int32_t probing;
    char probe_target[64];
    char path[8];  // "direct" or "fail", the last path reported; empty when none
    uint32_t path_reports;
} HvntHostRelayStatus;

typedef struct HvntHostRelay HvntHostRelay;
typedef struct HvntHostProbe HvntHostProbe;

HvntHostRelay* hvnt_host_relay_create(void);
// Unmaps and frees the opener, closes the probe, frees the relay and nulls the handle.
void hvnt_host_relay_destroy(HvntHostRelay** relay);
void hvnt_host_relay_update(HvntHostRelay* relay, const HvntHostRelayRoom* room);
// Frees the opener keeping the router's mapping (the session binds the port next) and closes
// the probe; the rest of the status stays.
void hvnt_host_relay_release_port(HvntHostRelay* relay);
// Unmaps and frees the opener, closes the probe, clears the timers and the whole status.
void hvnt_host_relay_leave(HvntHostRelay* relay);
void hvnt_host_relay_status(const HvntHostRelay* relay, HvntHostRelayStatus* out);
// On a guest with no probe running, forgets the reported path so that the next update probes.
void hvnt_host_relay_path_cleared(HvntHostRelay* relay);

// A probe toward `endpoint` ("host:port", port not 0) sending up to `tries` (0 or less: 6)
// datagrams 400 ms apart: 0, or -1.
int hvnt_host_probe_open(HvntHostProbe** probe, const char* endpoint, int tries);
// 1 when the expected reply arrived, 0 while waiting, -1 once every try went unanswered (or for
// a null probe).
int hvnt_host_probe_pump(HvntHostProbe* probe);
void hvnt_host_probe_close(HvntHostProbe** probe);

}  // extern "C"
