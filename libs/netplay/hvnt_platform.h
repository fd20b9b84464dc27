// hvnt_platform.h — the netplay library's sockets, clocks and random bytes (`hvnt_os_*`).
//
// The library's only contact with the host's networking, clock and randomness services: every
// other module reaches them through these functions. The host-specific forms live in
// `posix/` (a Windows form would sit beside it); the host:port parser and the handle test are
// the same everywhere and live in hvnt_platform.cpp.
//
// Sockets are IPv4 UDP sockets in non-blocking mode. A datagram longer than the receive buffer is
// reported as an error, never handed over cut short. The socket layer is started lazily and never
// torn down; nothing here prints. Called on the emulation thread (and the lobby's pump, which runs
// there too).
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

// The host's socket handle; all ones is the invalid handle.
typedef uint64_t HvntSocket;
#define HVNT_INVALID_SOCKET (~(HvntSocket)0)

// An IPv4 socket address, laid out as the host's own (16 bytes): family, then port and address
// in network byte order, then eight zero bytes. `family` is HVNT_AF_INET, or 0 for "no address".
typedef struct HvntSockAddr {
    uint16_t family;
    uint16_t port;
    uint32_t addr;
    uint8_t zero[8];
} HvntSockAddr;
#define HVNT_AF_INET 2

// ---- Start-up and sockets ----

// 0 once the socket layer runs (started now or earlier), else the start-up error. Idempotent.
int hvnt_os_startup(void);
// 1 unless `s` is the invalid handle.
int hvnt_os_socket_valid(HvntSocket s);
// A new IPv4 UDP socket (the socket layer started first), or the invalid handle.
HvntSocket hvnt_os_socket_create_dgram(void);
// Closes *s when it is valid and stores the invalid handle; null is ignored.
void hvnt_os_socket_destroy(HvntSocket* s);
// SO_REUSEADDR / SO_BROADCAST on (nonzero) or off; SO_RCVBUF to `bytes`. 0 on success.
int hvnt_os_setsockopt_reuseaddr(HvntSocket s, int on);
int hvnt_os_setsockopt_broadcast(HvntSocket s, int on);
int hvnt_os_setsockopt_recvbuf(HvntSocket s, int bytes);
// 0 on success.
int hvnt_os_bind(HvntSocket s, const HvntSockAddr* addr);
// Non-blocking mode for good (there is no way back); 0 on success.
int hvnt_os_set_nonblocking(HvntSocket s);
// One datagram into `buf`: its length, or -1. `from` (may be null) receives the sender. When
// `would_block` is given it is set to 0, and to 1 when the failure only means an empty queue. A
// datagram longer than `capacity` is consumed and reported as -1 (not a would-block).
int hvnt_os_recvfrom(HvntSocket s, void* buf, size_t capacity, HvntSockAddr* from,
                     int* would_block);
// The length sent, or -1.
int hvnt_os_sendto(HvntSocket s, const void* data, size_t length, const HvntSockAddr* to);
// Waits up to `timeout_ms` (negative: 0) for `s` to turn readable: 1 readable, hung up or in
// error; 0 timed out; -1 invalid handle or failed wait.
int hvnt_os_poll_recv(HvntSocket s, int timeout_ms);
// The socket layer's last error code (errno here).
int hvnt_os_last_error(void);

// ---- Clocks and randomness ----

// Milliseconds since the Unix epoch.
uint64_t hvnt_os_wall_ms(void);
// Milliseconds of the monotonic clock: every timer, deadline and age in the library uses it.
uint64_t hvnt_os_monotonic_ms(void);
// Sleeps `micros` microseconds, with sub-millisecond resolution; 0 returns at once.
void hvnt_os_sleep_micros(uint64_t micros);
// Fills `buf` from the system's random generator: 0, or -1 on failure or a null buffer with a
// nonzero length.
int hvnt_os_random_bytes(void* buf, size_t length);

// ---- Address texts ----

// Splits "host:port" at its last ':'. The port must be decimal, complete and at most 65535 (0 is
// accepted here). When `host` is given, the host part (at most capacity - 1 characters, else -1)
// is copied; an empty host part gives "0.0.0.0". 0 or -1.
int hvnt_os_parse_hostport(const char* text, char* host, size_t host_capacity, uint16_t* port);
// An IPv4 socket address for host and port: a null, empty or "0.0.0.0" host is the any-address,
// a dotted quad is converted directly, any other name is looked up. 0 or -1.
int hvnt_os_resolve_sockaddr(const char* host, uint16_t port, HvntSockAddr* out);

// ---- TCP (the router's HTTP) ----

// A new non-blocking IPv4 TCP socket, or the invalid handle.
HvntSocket hvnt_os_socket_create_stream(void);
// Starts connecting: 0 when connected or under way, -1 on failure.
int hvnt_os_connect_start(HvntSocket s, const HvntSockAddr* to);
// A zero-time look at a connection under way: 1 connected, 0 still pending, -1 failed.
int hvnt_os_connect_poll(HvntSocket s);
// Bytes sent or received (0 from recv: the peer closed), or -1; `would_block` as for recvfrom.
int hvnt_os_send(HvntSocket s, const void* data, size_t length, int* would_block);
int hvnt_os_recv(HvntSocket s, void* buf, size_t capacity, int* would_block);

// ---- This machine's addresses (for hvnt_address) ----

// Calls `each` for every IPv4 unicast address of an adapter that is up (address in host byte
// order, the adapter's name). 0, or -1 when the list cannot be read.
typedef void (*HvntOsIpv4Visit)(void* user, uint32_t address, const char* name);
int hvnt_os_ipv4_adapters(HvntOsIpv4Visit each, void* user);
// The local address (host byte order) the default route would use, learned from a connected UDP
// socket (which sends nothing); 0 when there is no default route.
uint32_t hvnt_os_default_route_ipv4(void);
// The local address (host byte order) the route toward `to` would use, learned the same way; 0
// when there is none.
uint32_t hvnt_os_local_ipv4_toward(const HvntSockAddr* to);
// The IPv4 route table as text, a header line and then one line per route with tab-separated
// fields: interface, destination, gateway (both 8 hexadecimal digits of the address in memory
// order), then further fields. The length written (NUL-terminated, cut to fit), or -1.
int hvnt_os_route_table(char* out, size_t capacity);

}  // extern "C"
