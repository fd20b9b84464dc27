// hvnt_stun.cpp — STUN Binding discovery of the mapped IPv4 endpoint (see hvnt_stun.h).
#include "libs/netplay/hvnt_stun.h"

#include <cstdio>
#include <cstring>

#include "libs/netplay/hvnt_platform.h"
#include "vessik_byte_order.h"

namespace {

// Finds the IPv4 address and port that a STUN server sees for one UDP socket. Both public
// discovery calls empty their output and hand over to one shared routine, which resolves the
// server, draws a random transaction id, binds a socket and repeats the request until a reply fits
// or time runs out; they then format the result as text. The response parser does no I/O, so it
// also works on its own. The default server is module-wide state, read when a discovery's config
// leaves out the host or port.
constexpr uint32_t kMagicCookie = 0x2112A442u;
constexpr const char* kBuiltinHost = "stun.l.google.com";
constexpr uint16_t kBuiltinPort = 19302;

char g_default_host[128] = "stun.l.google.com";  // kBuiltinHost
uint16_t g_default_port = kBuiltinPort;

struct Mapped {
    bool seen = false;
    uint32_t address = 0;
    uint16_t port = 0;
};

// What is left of a socket, closed on every way out.
struct Socket {
    HvntSocket s = HVNT_INVALID_SOCKET;
    ~Socket() { hvnt_os_socket_destroy(&s); }
};

// Both discover calls: the mapped address and port of a socket bound to `bind` (null: any).
int discover(const HvntExternalIpv4Config* config, const char* bind, uint32_t* address,
             uint16_t* port) {
    HvntExternalIpv4Config c;
    if (config) c = *config;
    else hvnt_external_ipv4_config_init(&c);
    // Host and port fall back separately: a config that names only a host is asked at the default
    // port.
    const char* host = c.stun_host && c.stun_host[0] ? c.stun_host : g_default_host;
    const uint16_t server_port = c.stun_port ? c.stun_port : g_default_port;
    int timeout = c.timeout_ms <= 0 ? 750 : c.timeout_ms > 1000 ? 1000 : c.timeout_ms;

    char bind_host[128] = "0.0.0.0";
    uint16_t bind_port = 0;
    if (bind && (hvnt_os_parse_hostport(bind, bind_host, sizeof bind_host, &bind_port) != 0 ||
                 bind_port == 0))
        return HVNT_STUN_BAD_ARGS;

    HvntSockAddr server{};
    if (hvnt_os_startup() != 0) return HVNT_STUN_SOCKET;
    if (hvnt_os_resolve_sockaddr(host, server_port, &server) != 0) return HVNT_STUN_RESOLVE;
    uint8_t tid[12];
    if (hvnt_os_random_bytes(tid, sizeof tid) != 0) return HVNT_STUN_NO_RANDOM;

    Socket sock;
    sock.s = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(sock.s)) return HVNT_STUN_SOCKET;
    hvnt_os_setsockopt_reuseaddr(sock.s, 1);
    if (hvnt_os_set_nonblocking(sock.s) != 0) return HVNT_STUN_SOCKET;
    HvntSockAddr local{};
    if (hvnt_os_resolve_sockaddr(bind_host, bind_port, &local) != 0) return HVNT_STUN_RESOLVE;
    if (hvnt_os_bind(sock.s, &local) != 0) return HVNT_STUN_BIND;

    uint8_t request[20];
    hvnt_stun_binding_request(request, tid);
    const uint64_t start = hvnt_os_monotonic_ms();
    // The wait doubles while it is below half the time-out, then becomes the whole time-out. With
    // 750 ms the requests go out at about 0 and 250 ms; with 1000 ms at about 0, 250 and 750 ms.
    int interval = 250;
    bool unacceptable = false;
    auto left = [&]() -> int {
        const uint64_t spent = hvnt_os_monotonic_ms() - start;
        // Clamped at zero, since the unsigned subtraction would wrap once the time-out has passed.
        return spent >= uint64_t(timeout) ? 0 : int(uint64_t(timeout) - spent);
    };
    while (left() > 0) {
        if (hvnt_os_sendto(sock.s, request, sizeof request, &server) != int(sizeof request))
            return HVNT_STUN_SOCKET;
        bool resend = false;
        while (!resend && left() > 0) {
            // Capped by the time left, so a long interval cannot carry the call past its time-out.
            const int wait = interval < left() ? interval : left();
            const int ready = hvnt_os_poll_recv(sock.s, wait);
            if (ready < 0) return HVNT_STUN_SOCKET;
            uint8_t reply[2048];
            HvntSockAddr from{};
            int would_block = 0;
            const int n = ready ? hvnt_os_recvfrom(sock.s, reply, sizeof reply, &from, &would_block)
                                : -1;
            if (ready == 0 || (n < 0 && would_block)) {
                // Nothing came: back off and send again.
                interval = interval < timeout / 2 ? interval * 2 : timeout;
                resend = true;
                continue;
            }
            if (n < 0) return HVNT_STUN_SOCKET;
            // A datagram from another source is ignored without a resend; the inner loop goes on
            // waiting for the server.
            if (from.addr != server.addr || from.port != server.port) continue;
            const int r = hvnt_stun_parse_binding_response_ex(reply, size_t(n), tid, address, port);
            if (r == 0) return HVNT_STUN_OK;
            // A bad reply does not end the wait, as a good one may still follow; it only changes
            // the final result code. A reply to another transaction (1) leaves no trace.
            if (r < 0) unacceptable = true;
        }
    }
    return unacceptable ? HVNT_STUN_BAD_REPLY : HVNT_STUN_TIMEOUT;
}

void dotted(uint32_t a, char* out, size_t capacity, int* written) {
    *written = std::snprintf(out, capacity, "%u.%u.%u.%u", a >> 24, (a >> 16) & 255, (a >> 8) & 255,
                             a & 255);
}

}  // namespace

extern "C" {

void hvnt_stun_set_default_server(const char* host, uint16_t port) {
    std::snprintf(g_default_host, sizeof g_default_host, "%s",
                  host && host[0] ? host : kBuiltinHost);
    // The port counts only together with a host: a null or empty host restores the built-in port
    // as well, whatever was passed.
    g_default_port = host && host[0] && port ? port : kBuiltinPort;
}

void hvnt_stun_default_server(char* host, size_t capacity, uint16_t* port) {
    if (host && capacity) std::snprintf(host, capacity, "%s", g_default_host);
    if (port) *port = g_default_port;
}

void hvnt_external_ipv4_config_init(HvntExternalIpv4Config* config) {
    if (!config) return;
    config->stun_host = g_default_host;
    config->stun_port = g_default_port;
    config->timeout_ms = 750;
}

void hvnt_stun_binding_request(uint8_t out[20], const uint8_t transaction_id[12]) {
    out[0] = 0x00;
    out[1] = 0x01;
    // The length field covers only what follows the 20-byte header, and this request carries no
    // attributes.
    out[2] = out[3] = 0;
    out[4] = 0x21;
    out[5] = 0x12;
    out[6] = 0xA4;
    out[7] = 0x42;
    std::memcpy(out + 8, transaction_id, 12);
}

int hvnt_stun_parse_binding_response_ex(const uint8_t* r, size_t length,
                                        const uint8_t transaction_id[12], uint32_t* address,
                                        uint16_t* port) {
    // The length test must come before the header reads, which need all 20 bytes.
    if (!r || !transaction_id || !address || length < 20 || vessik_be16(r) != 0x0101 ||
        vessik_be32(r + 4) != kMagicCookie)
        return -1;
    // Tested before the body, so a reply to another transaction gives 1 even if its attributes are
    // malformed.
    if (std::memcmp(r + 8, transaction_id, 12) != 0) return 1;
    const size_t body = vessik_be16(r + 2);
    // The body must fill the datagram exactly: one address attribute makes 4 + 8 = 12 bytes, so
    // the length must be 32.
    if (body == 0 || body % 4 != 0 || body != length - 20) return -1;
    Mapped plain, xored;
    size_t at = 20;
    while (at + 4 <= length) {
        const uint16_t type = vessik_be16(r + at);
        const size_t len = vessik_be16(r + at + 2);
        // Attributes are padded to four bytes: a value of 5 bytes takes up 8, and the next
        // attribute starts after those.
        const size_t padded = (len + 3) & ~size_t(3);
        if (at + 4 + len > length || at + 4 + padded > length) return -1;
        const uint8_t* v = r + at + 4;
        if (type == 0x0001 || type == 0x0020) {
            // Family 1 is IPv4 with an 8-byte value; an address attribute of another family
            // rejects the whole reply.
            if (len != 8 || v[0] != 0 || v[1] != 1) return -1;
            uint16_t p = vessik_be16(v + 2);
            uint32_t a = vessik_be32(v + 4);
            if (type == 0x0020) {
                // The port is masked with the upper half of the cookie: 0x329A on the wire becomes
                // 0x1388, port 5000.
                p ^= uint16_t(kMagicCookie >> 16);
                a ^= kMagicCookie;
            }
            // Refuses 0.x.x.x, multicast and everything above it, and port 0, none of which can be
            // a mapped endpoint.
            if ((a >> 24) == 0 || (a >> 24) >= 224 || p == 0) return -1;
            Mapped& m = type == 0x0020 ? xored : plain;
            m.seen = true;
            m.address = a;
            m.port = p;
        }
        at += 4 + padded;
    }
    // The XOR form wins whichever order the two came in; the plain one serves servers that send
    // nothing else.
    const Mapped& m = xored.seen ? xored : plain;
    if (!m.seen) return -1;
    *address = m.address;
    if (port) *port = m.port;
    return 0;
}

int hvnt_stun_parse_binding_response(const uint8_t* response, size_t length,
                                     const uint8_t transaction_id[12], uint32_t* address) {
    return hvnt_stun_parse_binding_response_ex(response, length, transaction_id, address, nullptr);
}

int hvnt_external_udp_endpoint_discover(const HvntExternalIpv4Config* config, const char* bind,
                                        char* out, size_t capacity) {
    if (!out || !capacity) return HVNT_STUN_BAD_ARGS;
    out[0] = '\0';
    if (!bind || !bind[0]) return HVNT_STUN_BAD_ARGS;
    uint32_t address = 0;
    uint16_t port = 0;
    const int r = discover(config, bind, &address, &port);
    if (r != HVNT_STUN_OK) return r;
    char ip[16];
    int n;
    dotted(address, ip, sizeof ip, &n);
    n = std::snprintf(out, capacity, "%s:%u", ip, unsigned(port));
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return HVNT_STUN_BAD_ARGS;
    }
    return HVNT_STUN_OK;
}

int hvnt_external_ipv4_discover(const HvntExternalIpv4Config* config, char* out, size_t capacity) {
    if (!out || !capacity) return HVNT_STUN_BAD_ARGS;
    out[0] = '\0';
    uint32_t address = 0;
    uint16_t port = 0;
    const int r = discover(config, nullptr, &address, &port);
    if (r != HVNT_STUN_OK) return r;
    int n;
    dotted(address, out, capacity, &n);
    if (n < 0 || size_t(n) >= capacity) {
        out[0] = '\0';
        return HVNT_STUN_BAD_ARGS;
    }
    return HVNT_STUN_OK;
}

}  // extern "C"
