// launcher_udp_port.h — the local UDP endpoint of a netplay session: probing ports by binding a
// throw-away socket, picking a free port near a preferred one, the guest's bind text, and the
// port of an endpoint text "host:port" (the number after the last colon; 7777 by default).
//
// Probes bind every local IPv4 address (what the session itself binds) and send nothing; tests
// point them at the loopback address. UI thread only.
#pragma once

#include <cstddef>

extern "C" {

enum { LAUNCHER_NETPLAY_DEFAULT_PORT = 7777 };

// Starts the host's socket library where one must be started; 0 or its error code.
int lng_net_startup();
// 1 when a UDP socket can be bound to `port` (1..65535), else 0.
int launcher_udp_port_available(int port);
// The first free port from `preferred` (7777 outside 1..65535) on, at most `span` ports (32 when
// 0 or less), never beyond 65535; -1 when none is free.
int launcher_udp_find_free_port(int preferred, int span);
// "0.0.0.0:<port>" with the first free port of 7778..7809 into `out`; 0, or -1 (no free port, null
// `out`, `size` below 16, or no room) with `out` unchanged.
int launcher_udp_prepare_guest_bind(char* out, size_t size);
// The port after the last colon; 7777 for a null or empty text, no colon, nothing after it, or a
// number outside 1..65535.
int launcher_endpoint_port(const char* text);
// Rewrites `text` as "<host>:<port>", the host being the text before the last colon (or all of it
// without one), cut to 63 bytes, "0.0.0.0" when empty. 0, or -1 for a null text, `size` below 4, a
// port outside 1..65535 or no room (then `text` is unchanged).
int launcher_endpoint_set_port(char* text, size_t size, int port);

// Tests: the address the probes bind, in host byte order (0, every local address, by default).
void launcher_udp_set_probe_address(unsigned ipv4);

}  // extern "C"
