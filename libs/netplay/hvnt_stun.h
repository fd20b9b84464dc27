// hvnt_stun.h — asks a STUN server (Binding method, no authentication, IPv4 only) which public
// address and UDP port this machine's datagrams appear to come from.
//
// The lobby calls discovery while hosting a room, binding the local port the match will use, so
// that it can advertise the mapped endpoint; the router port opener uses the response parser for
// its own STUN fallback. Discovery blocks for at most its time-out (1000 ms) and prints nothing:
// every failure is a result code.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct HvntExternalIpv4Config {
    const char* stun_host;  // null or empty: the default STUN server
    uint16_t stun_port;     // 0: the default server's port
    int32_t timeout_ms;     // 0 or negative: 750; above 1000: 1000
} HvntExternalIpv4Config;

// Result codes of discovery.
enum HvntStunResult {
    HVNT_STUN_OK = 0,
    HVNT_STUN_BAD_ARGS = -1,   // bad arguments, a bind text that does not parse or has port 0
    HVNT_STUN_RESOLVE = -2,    // the server or the bind host cannot be resolved
    HVNT_STUN_SOCKET = -3,     // socket creation, send, wait or receive failed
    HVNT_STUN_TIMEOUT = -4,    // no Binding response in time
    HVNT_STUN_BAD_REPLY = -5,  // time-out after at least one unacceptable response
    HVNT_STUN_NO_RANDOM = -6,  // no random transaction id
    HVNT_STUN_BIND = -7,       // the bind failed (the port is in use)
};

// The default STUN server, a setting (a public server unless changed; tests point it at
// 127.0.0.1). The host is copied (at most 127 characters); a null or empty host restores the
// built-in one.
void hvnt_stun_set_default_server(const char* host, uint16_t port);
void hvnt_stun_default_server(char* host, size_t capacity, uint16_t* port);

// The default server and the 750 ms time-out. Host points at the module's setting.
void hvnt_external_ipv4_config_init(HvntExternalIpv4Config* config);
// Writes the mapped endpoint "a.b.c.d:port", bound to `bind` (host:port, nonzero port). 0 or a
// HvntStunResult; the output is emptied first (and again with -1 when the endpoint does not fit).
// A null config means the defaults.
int hvnt_external_udp_endpoint_discover(const HvntExternalIpv4Config* config, const char* bind,
                                        char* out, size_t capacity);
// Writes only the mapped address "a.b.c.d", asking from an ephemeral port. 0 or a HvntStunResult.
int hvnt_external_ipv4_discover(const HvntExternalIpv4Config* config, char* out, size_t capacity);

// 0 with the mapped address (host byte order) and port, 1 for a Binding success response of
// another transaction, -1 for anything that is not an acceptable success response. `port` may be
// null.
int hvnt_stun_parse_binding_response_ex(const uint8_t* response, size_t length,
                                        const uint8_t transaction_id[12], uint32_t* address,
                                        uint16_t* port);
int hvnt_stun_parse_binding_response(const uint8_t* response, size_t length,
                                     const uint8_t transaction_id[12], uint32_t* address);

// The 20-byte Binding request of a transaction.
void hvnt_stun_binding_request(uint8_t out[20], const uint8_t transaction_id[12]);

}  // extern "C"
