// hvnt_address.h — this machine's IPv4 addresses, free UDP ports and host:port rewriting.
//
// The lobby lists the machine's addresses (best first) when it advertises a room, and the
// runtime's netplay start logs them; a host looks for the first free UDP port of its range; the
// lobby rewrites the port of an endpoint text. Ranking puts the default route's address first,
// then private, shared (100.64/10), public, link-local and loopback addresses, each class in
// ascending order, without duplicates.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libs/netplay/hvnt_platform.h"

extern "C" {

// One address to rank: host byte order, NUL-terminated interface name.
typedef struct HvntIpv4Candidate {
    uint32_t address;
    char name[128];
} HvntIpv4Candidate;

// One ranked row: "%u.%u.%u.%u" and the interface name ("Unnamed interface" when it has none).
typedef struct HvntIpv4Entry {
    char address[16];
    char name[128];
} HvntIpv4Entry;

// The number of distinct usable IPv4 addresses of this machine (it may exceed `capacity`: rows
// beyond it are counted, not written), best first; -1 on failure or a null array with a nonzero
// capacity.
int hvnt_ipv4_enumerate(HvntIpv4Entry* entries, size_t capacity);
// The ranking on its own; `route_address` (host byte order, 0 for none) is the default route's.
// Returns as hvnt_ipv4_enumerate; -1 for a null pointer with a nonzero count, a count above
// 2147483647 or no memory.
int hvnt_ipv4_normalize_candidates(const HvntIpv4Candidate* candidates, size_t count,
                                   uint32_t route_address, HvntIpv4Entry* entries,
                                   size_t capacity);

// 1 for an address (host byte order) in 10.0.0.0/8, 172.16.0.0/12 or 192.168.0.0/16.
int hvnt_ipv4_is_private(uint32_t address);

// Resolves "host:port" (host at most 127 characters, empty meaning 0.0.0.0) with a nonzero port.
// 0 or -1.
int hvnt_endpoint_resolve(const char* text, HvntSockAddr* out);

// Rewrites `text` in place as host:port with the new port; -1 when the text is null, the
// capacity is below 4, the port is outside 1..65535 or the result does not fit.
int hvnt_endpoint_set_port(char* text, size_t capacity, int port);

// 1 when a fresh UDP socket binds to 0.0.0.0:port (it is closed again); 0 otherwise or for a port
// outside 1..65535.
int hvnt_udp_port_available(int port);
// The first port of first, first+1, ... that binds, trying `count` ports (32 when count <= 0) and
// never past 65535; a first port outside 1..65535 means 7777. -1 when none binds.
int hvnt_udp_find_free_port(int first, int count);

}  // extern "C"
