// udp_probe.h — whether a UDP port is free on this machine: binds a throw-away IPv4 UDP socket to
// the address and port and closes it at once, so nothing is held afterwards (another program may
// take the port before its user binds it). Sends nothing. Any thread.
#pragma once

#include <cstdint>

// True when a UDP socket could be bound to `ipv4` (host byte order; 0 means every local address)
// and `port` (1..65535).
bool platform_udp_port_free(uint32_t ipv4, uint16_t port);
