// hvnt_rtt_probe.h — round-trip time to another player over UDP.
//
// A ping carries the sender's monotonic milliseconds ("HVNTDJ1", "PING", the value, one per
// line); the receiver answers with a pong that echoes the value unchanged ("HVNTDJ1", "PONG",
// the value), and the sender subtracts it from its clock, so the two clocks need not agree. Every
// probe also answers pings, and a probe without a peer adopts the first one that pings it. Pongs
// are not matched to pings: any pong whose value is not ahead of the local clock is a
// measurement, clamped to 0..60,000 ms. Datagrams above 256 bytes are neither sent nor taken;
// anything that does not parse is skipped. The lobby opens one probe per measurement and pumps it
// from its own pump; everything is non-blocking on the caller's thread.
#pragma once

#include <cstdint>

#include "libs/netplay/hvnt_platform.h"

extern "C" {

#define HVNT_RTT_MAX_MS 60000
#define HVNT_RTT_DATAGRAM_MAX 256

typedef struct HvntRttProbe {
    HvntSocket socket;
    HvntSockAddr peer;
    int32_t peer_known;
} HvntRttProbe;

// A probe bound to `bind_text` (host:port with a nonzero port, an empty host meaning 0.0.0.0) or,
// without one, to 0.0.0.0 on a port the system picks. 0, or -1 with *out null.
int hvnt_rtt_probe_open(HvntRttProbe** out, const char* bind_text);
// Closes and frees the probe and nulls *p; null is ignored.
void hvnt_rtt_probe_close(HvntRttProbe** p);
// Forgets the peer, then (for a non-empty text) resolves host:port with a nonzero port as the new
// one. 0, or -1 (null probe, bad text, failed look-up).
int hvnt_rtt_probe_set_peer(HvntRttProbe* p, const char* peer_text);
int hvnt_rtt_probe_peer_known(const HvntRttProbe* p);
// Pings the peer with the current monotonic milliseconds (written to *stamp when given). 0, or -1
// for a null probe, no peer, an invalid socket or a failed send.
int hvnt_rtt_probe_ping_ts(HvntRttProbe* p, uint64_t* stamp);
int hvnt_rtt_probe_ping(HvntRttProbe* p);
// Reads waiting datagrams, answering pings: 1 when an RTT was measured (only with `rtt_ms`; it
// returns at once), 0 when the socket ran dry, -1 for a null probe, an invalid socket or a
// receive error other than an empty queue (a datagram above 256 bytes included). `echo` receives
// the value of each pong read.
int hvnt_rtt_probe_pump_ex(HvntRttProbe* p, int32_t* rtt_ms, uint64_t* echo);
int hvnt_rtt_probe_pump(HvntRttProbe* p, int32_t* rtt_ms);
// A blocking one-shot measurement against `peer_text`, waiting up to `timeout_ms` (at least 1):
// 1 with the RTT, 0 otherwise.
int hvnt_rtt_probe_once(const char* peer_text, int timeout_ms, int32_t* rtt_ms);

}  // extern "C"
