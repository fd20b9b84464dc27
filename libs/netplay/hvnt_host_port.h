// hvnt_host_port.h — router port opening for a hosted room: binds the UDP game port, then makes
// the home router forward it and learns the public endpoint, trying in turn UPnP IGD (SSDP
// discovery, the device description, SOAP AddPortMapping and GetExternalIPAddress), NAT-PMP at the
// default gateway, and STUN from the game port (no forwarding, only the mapped endpoint).
//
// Everything is non-blocking and advanced by `hvnt_host_port_pump` from the lobby's pump; only
// the unmapping waits (about 600 ms at most). While the opener lives it answers the reachability
// probes of the host relay ("TALVO_HOSTPROBE1 <token>") on the game port. Router replies are
// untrusted: an SSDP answer is followed only when its LOCATION names the responder's own private
// or loopback address, NAT-PMP replies count only from the gateway, and every reply is read
// within its buffer. The host relay (hvnt_host_relay.h) owns the opener and is its only user.
#pragma once

#include <cstddef>
#include <cstdint>

extern "C" {

typedef struct HvntHostPortStatus {
    int32_t done;       // 1 once a method finished, successfully or not
    char endpoint[64];  // "a.b.c.d:port" to advertise, empty on failure
    char method[12];    // "upnp", "nat-pmp", "stun", "env", or empty on failure
    char phase[8];      // "upnp", "nat-pmp", "stun" while working, "done" at the end
    char message[200];  // a sentence for the player
    uint16_t local_port;
    uint32_t probe_answers;
} HvntHostPortStatus;

typedef struct HvntHostPort HvntHostPort;

// Where SSDP searches go ("239.255.255.250:1900" unless changed; null or empty restores it) and
// the NAT-PMP gateway ("host:port"; null or empty: the default gateway on port 5351). Settings of
// the process, read when a step starts; tests point them at 127.0.0.1.
void hvnt_host_port_set_ssdp_destination(const char* host_port);
void hvnt_host_port_set_gateway(const char* host_port);

// Binds `port` (0: the first free of 7777..7808) and starts: 0, -1 (null handle or no memory) or
// -2 (no port could be bound). `stun_server` is "host:port" (null or empty: the default STUN
// server of hvnt_stun.h). Router steps run only with `use_router` and unless
// HVNT_HOST_RELAY_NO_ROUTER starts with 1; HVNT_HOST_RELAY_ENDPOINT finishes at once with its
// value (a test override).
int hvnt_host_port_open(HvntHostPort** handle, uint16_t port, const char* stun_server,
                        int use_router);
// Answers probes, takes STUN replies and advances the current step.
void hvnt_host_port_pump(HvntHostPort* opener);
void hvnt_host_port_status(const HvntHostPort* opener, HvntHostPortStatus* out);
// Closes and frees, leaving the router's mapping to its lease (the session binds the port next).
void hvnt_host_port_release(HvntHostPort** handle);
// Removes the router's mapping (waiting at most about 600 ms), then closes and frees.
void hvnt_host_port_unmap_release(HvntHostPort** handle);

// ---- parsing and building, each usable alone ----

// The LOCATION header's value (name case-insensitive, blanks trimmed): 1, else 0.
int hvnt_hr_ssdp_location(const char* response, char* out, size_t capacity);
// The text of the first opening element `name` (with or without a namespace prefix) up to the
// next "</": 1, else 0.
int hvnt_hr_xml_text(const char* xml, const char* name, char* out, size_t capacity);
// The absolute control URL and service type of the best WAN connection service: 1, else 0.
int hvnt_hr_igd_control_url(const char* description, const char* location, char* control_url,
                            size_t control_capacity, char* service_type, size_t type_capacity);
// `url` made absolute against `base`: 1, or 0 when it does not fit.
int hvnt_hr_absolute_url(const char* url, const char* base, char* out, size_t capacity);

typedef struct HvntHrArg {
    const char* name;
    const char* value;
} HvntHrArg;
// The SOAP 1.1 body of `action` with its arguments: 1, or 0 when it does not fit.
int hvnt_hr_soap_body(const char* service_type, const char* action, const HvntHrArg* args,
                      int count, char* out, size_t capacity);
// The status code and the body of an HTTP response: 1, or 0 when it does not start "HTTP/".
int hvnt_hr_http_split(const char* response, size_t length, int* status, const char** body,
                       size_t* body_length);
void hvnt_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port,
                                    uint16_t external_port, uint32_t lifetime);
// The external address of an address response: 1, else 0.
int hvnt_hr_natpmp_parse_address(const uint8_t* response, size_t length, char* out,
                                 size_t capacity);
// 1 when a mapping response reports success with a mapped port; `result` is written whenever
// the header is a mapping response.
int hvnt_hr_natpmp_parse_mapping(const uint8_t* response, size_t length, uint16_t* external_port,
                                 uint16_t* result);
// The default gateway from this machine's route table: 1, else 0.
int hvnt_hr_default_gateway(char* out, size_t capacity);
// The gateway of the first default route of a route table text: 1, else 0.
int hvnt_hr_gateway_from_route(const char* table, char* out, size_t capacity);
// 1 for exactly "a.b.c.d" (four decimal numbers 0..255), with the address (host byte order).
int hvnt_hr_dotted_ipv4(const char* text, uint32_t* address);

}  // extern "C"
