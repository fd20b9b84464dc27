// hvnt_host_port.cpp — router port opening (see hvnt_host_port.h).
//
// Index: settings and text helpers; the parsers and builders; the HTTP exchange; the phases
// (UPnP, NAT-PMP, STUN); the game socket; the interface.
#include "libs/netplay/hvnt_host_port.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_stun.h"
#include "runtime/config/env/env_record.h"
#include "vessik_byte_order.h"

namespace {

// Without a requested port, bind_game_port tries 7777 to 7808 in order, 32 ports in all, so
// several hosts can run on one machine.
constexpr uint16_t kFirstPort = 7777;
constexpr uint16_t kLastPort = 7808;
constexpr uint16_t kNatPmpPort = 5351;
// In seconds, sent with the NAT-PMP mapping. The UPnP request carries the same figure as the text
// "7200" in add_mapping, so change both together.
constexpr uint32_t kLeaseSeconds = 7200;
// The searches carry MX: 2, which lets a device delay its answer by up to two seconds. A wait of
// 2500 ms leaves half a second for answers sent at the last moment.
constexpr uint64_t kSsdpWaitMs = 2500;
constexpr uint64_t kHttpLimitMs = 4000;
// Longer than kHttpLimitMs, so the exchange's own deadline ends a slow request first. That matters
// because http_pump can still use a reply whose headers have arrived, while a passed phase
// deadline gives up UPnP.
constexpr uint64_t kHttpPhaseMs = 4500;
constexpr uint64_t kNatPmpWaitMs = 800;
constexpr uint64_t kStunEveryMs = 500;
constexpr int kStunRequests = 3;
constexpr uint64_t kUnmapLimitMs = 600;
constexpr size_t kResponseBytes = 65536;
constexpr const char* kProbe = "TALVO_HOSTPROBE1 ";
// The length of kProbe with its trailing space. It must change together with the text, since
// serve_game_socket compares and skips exactly this many bytes.
constexpr size_t kProbeLen = 17;
constexpr const char* kProbeAck = "TALVO_HOSTPROBE1_ACK ";
constexpr const char* kFailed =
    "Could not find a public address for this machine: the lobby server will relay the match.";

// The phases only move forward: the first four are UPnP, the next two NAT-PMP, then STUN. A
// failure in one method starts the next through start_natpmp or start_stun, and finish sets kDone
// from wherever an answer or the final failure comes.
enum Phase {
    kSsdp = 0,
    kDescription = 1,
    kAddMapping = 2,
    kExternalAddress = 3,
    kNatPmpAddress = 4,
    kNatPmpMapping = 5,
    kStun = 6,
    kDone = 7,
};

// kIdle must stay 0, because the handle comes zeroed from calloc.
enum HttpState { kIdle = 0, kConnecting, kSending, kReceiving, kComplete, kFailedHttp };

// In order of preference: hvnt_hr_igd_control_url searches the whole description for one type
// before it tries the next.
const char* const kServiceTypes[] = {
    "urn:schemas-upnp-org:service:WANIPConnection:2",
    "urn:schemas-upnp-org:service:WANIPConnection:1",
    "urn:schemas-upnp-org:service:WANPPPConnection:1",
};

// These two settings are shared by all handles in the process. The SSDP destination is read while
// a handle is being opened, so it has to be set before hvnt_host_port_open; the gateway is read
// when the NAT-PMP phase starts.
char g_ssdp_destination[160] = "239.255.255.250:1900";
char g_gateway[160] = "";

void copy(char* out, size_t capacity, const char* text) {
    if (out && capacity) std::snprintf(out, capacity, "%s", text ? text : "");
}

// A text shorter than the prefix ends in a zero byte that differs from the prefix character, so
// the loop returns before it can read past the end.
bool starts_with_nocase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix)
        if (std::tolower((unsigned char)*text) != std::tolower((unsigned char)*prefix)) return false;
    return true;
}

// The parts of an "http://host[:port][/path]" URL.
struct Url {
    char host[128];
    uint16_t port;
    char path[512];
};

bool parse_url(const char* url, Url* out) {
    if (!url || std::strncmp(url, "http://", 7) != 0) return false;
    const char* host = url + 7;
    size_t host_len = std::strcspn(host, ":/");
    if (host_len == 0 || host_len > 127) return false;
    std::memcpy(out->host, host, host_len);
    out->host[host_len] = '\0';
    const char* rest = host + host_len;
    out->port = 80;
    if (*rest == ':') {
        char* end = nullptr;
        const long port = std::strtol(rest + 1, &end, 10);
        // The port has to be followed by the path or the end of the text, so ":80abc" is refused,
        // as are an empty port and one outside 1 to 65535.
        if (end == rest + 1 || port < 1 || port > 65535 || (*end && *end != '/')) return false;
        out->port = uint16_t(port);
        rest = end;
    }
    if (!*rest) rest = "/";
    if (std::strlen(rest) > 511) return false;
    copy(out->path, sizeof out->path, rest);
    return true;
}

bool send_text_to(HvntSocket s, const char* text, size_t length, const HvntSockAddr* to) {
    return hvnt_os_sendto(s, text, length, to) == int(length);
}

bool same_sender(const HvntSockAddr& from, const HvntSockAddr& expected) {
    return from.addr == expected.addr && from.port == expected.port;
}

// Goes through the bytes in memory, so the result is the same on little and big endian machines:
// the bytes 192, 168, 1, 1 give 0xC0A80101. The range checks and format_ipv4 expect this order.
uint32_t host_order(uint32_t network) {
    uint8_t b[4];
    std::memcpy(b, &network, 4);
    return vessik_be32(b);
}

// Expects the address in host order, with the first dotted part in the top byte; 127 there means
// loopback.
bool private_or_loopback(uint32_t address) {
    return hvnt_ipv4_is_private(address) || (address >> 24) == 127;
}

void format_ipv4(uint32_t address, char* out, size_t capacity) {
    std::snprintf(out, capacity, "%u.%u.%u.%u", (address >> 24) & 255u, (address >> 16) & 255u,
                  (address >> 8) & 255u, address & 255u);
}

}  // namespace

// One attempt to make the game port reachable. The handle is zeroed at creation and owns its
// sockets and both HTTP buffers; free_opener is the one place that gives all of them back.
struct HvntHostPort {
    HvntSocket game;
    HvntSocket ssdp;
    HvntSocket natpmp;
    // A single exchange at a time. http_start drops whatever ran before it, so a caller has to be
    // finished with the old reply before it starts the next request.
    struct {
        int state;
        HvntSocket sock;
        char* request;
        size_t request_len;
        size_t sent;
        // Allocated by the first request and reused by later ones; http_close leaves it alone, and
        // it is freed with the handle.
        char* response;
        size_t response_len;
        size_t content_length;
        // 0 until the blank line after the headers has been seen. http_pump uses this to tell
        // whether a broken or late reply is still worth parsing.
        size_t body_offset;
        uint64_t deadline;
        int status;
    } http;
    int phase;
    int use_router;
    uint64_t phase_deadline;
    uint64_t stun_next;
    int stun_sends;
    // All STUN requests of a handle share this id, so an answer to any of them is accepted, even
    // one that arrives after a later request went out.
    uint8_t txid[12];
    HvntSockAddr stun_addr;
    char stun_server[128];
    char location[512];
    char control_url[512];
    char service_type[96];
    char internal_client[48];
    char gateway[48];
    char external[48];
    HvntSockAddr gateway_addr;
    // Nonzero once a router has accepted a mapping, whether or not the endpoint finally came from
    // that method. hvnt_host_port_unmap_release relies on it to know that there is something to
    // delete.
    uint16_t external_port;
    // Decides which protocol hvnt_host_port_unmap_release uses to remove the mapping.
    int natpmp_mapped;
    HvntHostPortStatus status;
};

extern "C" {

// ---- parsers and builders ----

int hvnt_hr_dotted_ipv4(const char* text, uint32_t* address) {
    if (!text) return 0;
    uint32_t value = 0;
    const char* p = text;
    for (int part = 0; part < 4; ++part) {
        // The first part has no dot before it; for the other three the test also steps over the
        // dot.
        if (part && *p++ != '.') return 0;
        if (!std::isdigit((unsigned char)*p)) return 0;
        unsigned n = 0;
        int digits = 0;
        while (std::isdigit((unsigned char)*p)) {
            n = n * 10 + unsigned(*p++ - '0');
            if (++digits > 3 || n > 255) return 0;
        }
        value = (value << 8) | n;
    }
    if (*p) return 0;
    if (address) *address = value;
    return 1;
}

// Null or empty restores the standard multicast address.
void hvnt_host_port_set_ssdp_destination(const char* host_port) {
    copy(g_ssdp_destination, sizeof g_ssdp_destination,
         host_port && *host_port ? host_port : "239.255.255.250:1900");
}

// Null or empty clears the override, and start_natpmp then looks up the default gateway in the
// route table.
void hvnt_host_port_set_gateway(const char* host_port) {
    copy(g_gateway, sizeof g_gateway, host_port);
}

// Walks the reply line by line and takes the first Location header, in any letter case, without
// the blanks around its value. A value too long for the output is cut, and an empty one still
// returns 1.
int hvnt_hr_ssdp_location(const char* response, char* out, size_t capacity) {
    if (!response || !out || !capacity) return 0;
    const char* line = response;
    while (*line) {
        const size_t len = std::strcspn(line, "\r\n");
        if (len >= 9 && starts_with_nocase(line, "location:")) {
            const char* v = line + 9;
            const char* end = line + len;
            while (v < end && (*v == ' ' || *v == '\t')) ++v;
            while (end > v && (end[-1] == ' ' || end[-1] == '\t')) --end;
            size_t n = size_t(end - v);
            if (n >= capacity) n = capacity - 1;
            std::memcpy(out, v, n);
            out[n] = '\0';
            return 1;
        }
        line += len;
        while (*line == '\r' || *line == '\n') ++line;
    }
    return 0;
}

// A small scan, not an XML parser. It takes the first opening tag whose name matches after any
// namespace prefix, so "u:NewExternalIPAddress" is found as "NewExternalIPAddress". The text runs
// to the next "</" and is copied as it stands, without decoding entities. An empty element returns
// 1 with an empty string, so callers that need a value test for that too.
int hvnt_hr_xml_text(const char* xml, const char* name, char* out, size_t capacity) {
    if (!xml || !name || !out || !capacity) return 0;
    const size_t name_len = std::strlen(name);
    for (const char* p = std::strchr(xml, '<'); p; p = std::strchr(p + 1, '<')) {
        const char* tag = p + 1;
        if (*tag == '/' || *tag == '?' || *tag == '!') continue;
        const size_t tag_len = std::strcspn(tag, " \t\r\n/>");
        const char* local = tag;
        for (const char* c = tag; c < tag + tag_len; ++c)
            if (*c == ':') local = c + 1;
        // Comparing the lengths first keeps a longer tag that merely begins with the name from
        // matching.
        if (size_t(tag + tag_len - local) != name_len || std::strncmp(local, name, name_len) != 0)
            continue;
        const char* open_end = std::strchr(tag + tag_len, '>');
        if (!open_end) return 0;
        const char* text = open_end + 1;
        const char* close = std::strstr(text, "</");
        if (open_end[-1] == '/' || !close) close = text;  // an empty element
        size_t n = size_t(close - text);
        if (n >= capacity) n = capacity - 1;
        std::memcpy(out, text, n);
        out[n] = '\0';
        return 1;
    }
    return 0;
}

int hvnt_hr_absolute_url(const char* url, const char* base, char* out, size_t capacity) {
    if (!url || !base || !out || !capacity) return 0;
    int n = 0;
    if (std::strstr(url, "://")) {
        n = std::snprintf(out, capacity, "%s", url);
    } else {
        const char* scheme_end = std::strstr(base, "://");
        const char* authority = scheme_end ? scheme_end + 3 : base;
        const char* path = authority + std::strcspn(authority, "/");
        const int prefix = int(path - base);
        if (url[0] == '/') {
            n = std::snprintf(out, capacity, "%.*s%s", prefix, base, url);
        } else {
            const char* last = std::strrchr(path, '/');
            const int dir = last ? int(last + 1 - base) : prefix;
            n = std::snprintf(out, capacity, "%.*s%s%s", dir, base, last ? "" : "/", url);
        }
    }
    return n >= 0 && size_t(n) < capacity ? 1 : 0;
}

// Finds the service that can forward ports and returns its control URL and type. A relative
// control URL is resolved against the description's URLBase if it has one, else against the
// address the description was fetched from.
int hvnt_hr_igd_control_url(const char* description, const char* location, char* control_url,
                            size_t control_capacity, char* service_type, size_t type_capacity) {
    if (!description || !location || !control_url || !service_type) return 0;
    char base[512];
    if (!hvnt_hr_xml_text(description, "URLBase", base, sizeof base) || !base[0])
        copy(base, sizeof base, location);
    static char block[2048];
    // The type loop is the outer one, so a preferred service wins even when a less preferred one
    // stands earlier in the description.
    for (const char* type : kServiceTypes) {
        for (const char* p = std::strstr(description, "<service>"); p;
             p = std::strstr(p + 9, "<service>")) {
            const char* end = std::strstr(p, "</service>");
            if (!end) break;
            size_t n = size_t(end - p);
            // Only the copy of this one service element is searched, so a type is never paired
            // with the control URL of its neighbour. An element longer than the block is cut.
            if (n >= sizeof block) n = sizeof block - 1;
            std::memcpy(block, p, n);
            block[n] = '\0';
            char found_type[128], control[512];
            if (!hvnt_hr_xml_text(block, "serviceType", found_type, sizeof found_type) ||
                std::strcmp(found_type, type) != 0)
                continue;
            if (!hvnt_hr_xml_text(block, "controlURL", control, sizeof control) || !control[0])
                continue;
            if (!hvnt_hr_absolute_url(control, base, control_url, control_capacity)) return 0;
            copy(service_type, type_capacity, type);
            return 1;
        }
    }
    return 0;
}

// Builds the envelope for one action. Names and values go in without XML escaping; the callers
// here pass only digits, dotted addresses and fixed text. Returns 0 when the body does not fit.
int hvnt_hr_soap_body(const char* service_type, const char* action, const HvntHrArg* args,
                      int count, char* out, size_t capacity) {
    if (!service_type || !action || !out || !capacity || count < 0 || (count && !args)) return 0;
    size_t used = 0;
    // snprintf returns the length it wanted, so a total that reaches the capacity means the text
    // was cut. Refusing it keeps used below capacity, and capacity - used can't wrap around in the
    // next call.
    auto put = [&](int n) {
        if (n < 0 || used + size_t(n) >= capacity) return false;
        used += size_t(n);
        return true;
    };
    if (!put(std::snprintf(out, capacity,
                           "<?xml version=\"1.0\"?>\r\n"
                           "<s:Envelope xmlns:s=\"http://schemas.xmlsoap.org/soap/envelope/\" "
                           "s:encodingStyle=\"http://schemas.xmlsoap.org/soap/encoding/\">"
                           "<s:Body><u:%s xmlns:u=\"%s\">",
                           action, service_type)))
        return 0;
    for (int i = 0; i < count; ++i) {
        const char* value = args[i].value ? args[i].value : "";
        if (!put(std::snprintf(out + used, capacity - used, "<%s>%s</%s>", args[i].name, value,
                               args[i].name)))
            return 0;
    }
    return put(std::snprintf(out + used, capacity - used, "</u:%s></s:Body></s:Envelope>\r\n",
                             action))
               ? 1
               : 0;
}

// Splits a reply by its length and needs no terminator. "HTTP/1.1 200 OK" gives status 200;
// without digits after the first space the status is 0, which http_finish treats as a failure.
// Without a blank line the body is empty and points at the end. Each output may be null.
int hvnt_hr_http_split(const char* response, size_t length, int* status, const char** body,
                       size_t* body_length) {
    if (!response || length < 5 || std::strncmp(response, "HTTP/", 5) != 0) return 0;
    const char* end = response + length;
    const char* blank = static_cast<const char*>(std::memchr(response, ' ', length));
    int code = 0;
    if (blank) {
        // The limit on code ends the loop after at most four significant digits, so a long run of
        // digits can't overflow the int.
        for (const char* p = blank + 1; p < end && std::isdigit((unsigned char)*p) && code < 1000; ++p)
            code = code * 10 + (*p - '0');
    }
    if (status) *status = code;
    const char* b = end;
    for (const char* p = response; p + 4 <= end; ++p)
        if (std::memcmp(p, "\r\n\r\n", 4) == 0) {
            b = p + 4;
            break;
        }
    // Falls back to bare line feeds for devices that don't send CR LF.
    if (b == end)
        for (const char* p = response; p + 2 <= end; ++p)
            if (p[0] == '\n' && p[1] == '\n') {
                b = p + 2;
                break;
            }
    if (body) *body = b;
    if (body_length) *body_length = size_t(end - b);
    return 1;
}

// Version 0, opcode 1 (map a UDP port), two reserved zero bytes, then the ports and the lifetime
// in big endian. Port 7777 is written as the bytes 1E 61. External port 0 with lifetime 0 asks the
// gateway to delete the mapping.
void hvnt_hr_natpmp_mapping_request(uint8_t out[12], uint16_t internal_port,
                                    uint16_t external_port, uint32_t lifetime) {
    out[0] = 0;
    out[1] = 1;
    out[2] = out[3] = 0;
    vessik_put_be16(out + 4, internal_port);
    vessik_put_be16(out + 6, external_port);
    vessik_put_be32(out + 8, lifetime);
}

// A reply carries the request's opcode plus 128, so 128 answers the address request. Bytes 2 and 3
// are the result code and must be 0; the address is in bytes 8 to 11.
int hvnt_hr_natpmp_parse_address(const uint8_t* r, size_t length, char* out, size_t capacity) {
    if (!r || length < 12 || r[0] != 0 || r[1] != 128 || r[2] != 0 || r[3] != 0) return 0;
    if (out && capacity) std::snprintf(out, capacity, "%u.%u.%u.%u", r[8], r[9], r[10], r[11]);
    return 1;
}

// Opcode 129 answers the mapping request. The result code is handed out even for a refusal, but
// the external port only on success, and it may differ from the one requested.
int hvnt_hr_natpmp_parse_mapping(const uint8_t* r, size_t length, uint16_t* external_port,
                                 uint16_t* result) {
    if (!r || length < 16 || r[0] != 0 || r[1] != 129) return 0;
    const uint16_t code = vessik_be16(r + 2);
    const uint16_t mapped = vessik_be16(r + 10);
    if (result) *result = code;
    if (code != 0 || mapped == 0) return 0;
    if (external_port) *external_port = mapped;
    return 1;
}

// Reads the Linux route table format, skipping the header line. The default route is the one with
// destination 00000000 and a gateway. The gateway is a hex number with the first address part in
// its lowest byte, as little endian machines print it: "0101A8C0" gives 192.168.1.1.
int hvnt_hr_gateway_from_route(const char* table, char* out, size_t capacity) {
    if (!table || !out || !capacity) return 0;
    const char* line = std::strchr(table, '\n');
    while (line && *line) {
        ++line;
        char iface[64], dest[16], gw[16];
        if (std::sscanf(line, "%63s %15s %15s", iface, dest, gw) == 3 &&
            std::strcmp(dest, "00000000") == 0 && std::strcmp(gw, "00000000") != 0) {
            char* end = nullptr;
            const unsigned long g = std::strtoul(gw, &end, 16);
            if (*end || std::strlen(gw) != 8) return 0;
            std::snprintf(out, capacity, "%lu.%lu.%lu.%lu", g & 255ul, (g >> 8) & 255ul,
                          (g >> 16) & 255ul, (g >> 24) & 255ul);
            return 1;
        }
        line = std::strchr(line, '\n');
    }
    return 0;
}

int hvnt_hr_default_gateway(char* out, size_t capacity) {
    static char table[16384];
    if (hvnt_os_route_table(table, sizeof table) < 0) return 0;
    return hvnt_hr_gateway_from_route(table, out, capacity);
}

}  // extern "C"

namespace {

// ---- the HTTP exchange ----

void http_close(HvntHostPort* h) {
    hvnt_os_socket_destroy(&h->http.sock);
    std::free(h->http.request);
    h->http.request = nullptr;
    h->http.request_len = h->http.sent = 0;
    h->http.state = kIdle;
}

// Starts a GET, or a SOAP POST when an action is given, and returns without waiting for the
// connection; http_pump does the rest. The body is copied into the request, so the caller's buffer
// is free again on return. On false no exchange is running.
bool http_start(HvntHostPort* h, const char* url, const char* action, const char* body,
                uint64_t limit_ms) {
    http_close(h);
    h->http.response_len = h->http.content_length = h->http.body_offset = 0;
    h->http.status = 0;
    Url u;
    HvntSockAddr to{};
    if (!parse_url(url, &u) || hvnt_os_resolve_sockaddr(u.host, u.port, &to) != 0) return false;
    if (!h->http.response) {
        h->http.response = static_cast<char*>(std::malloc(kResponseBytes));
        if (!h->http.response) return false;
    }
    const size_t body_len = body ? std::strlen(body) : 0;
    // The fixed text and the numbers fit in the 1024 bytes; the parts that vary are added by
    // length.
    const size_t capacity = 1024 + std::strlen(u.path) + std::strlen(u.host) + body_len +
                            std::strlen(h->service_type) + (action ? std::strlen(action) : 0);
    char* request = static_cast<char*>(std::malloc(capacity));
    if (!request) return false;
    int n = 0;
    if (action) {
        n = std::snprintf(request, capacity,
                          "POST %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: holvan-net\r\n"
                          "Content-Type: text/xml; charset=\"utf-8\"\r\n"
                          "SOAPAction: \"%s#%s\"\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
                          u.path, u.host, unsigned(u.port), h->service_type, action, body_len,
                          body ? body : "");
    } else {
        n = std::snprintf(request, capacity,
                          "GET %s HTTP/1.1\r\nHost: %s:%u\r\nUser-Agent: holvan-net\r\n"
                          "Accept: text/xml\r\nConnection: close\r\n\r\n",
                          u.path, u.host, unsigned(u.port));
    }
    if (n < 0 || size_t(n) >= capacity) {
        std::free(request);
        return false;
    }
    // Stored in the handle before the socket is opened, so that http_close frees it if the
    // connection can't be started.
    h->http.request = request;
    h->http.request_len = size_t(n);
    h->http.sock = hvnt_os_socket_create_stream();
    if (!hvnt_os_socket_valid(h->http.sock) || hvnt_os_connect_start(h->http.sock, &to) != 0) {
        http_close(h);
        return false;
    }
    h->http.state = kConnecting;
    h->http.deadline = hvnt_os_monotonic_ms() + limit_ms;
    return true;
}

// The headers ended: note where the body starts and how long it is.
void http_headers(HvntHostPort* h) {
    char* r = h->http.response;
    // There is always room for the terminator: http_pump never fills the last byte of the buffer.
    r[h->http.response_len] = '\0';
    const char* end = std::strstr(r, "\r\n\r\n");
    if (!end) return;
    h->http.body_offset = size_t(end + 4 - r);
    // The first line break ends the status line, so each round looks at the header that starts two
    // bytes further on. Without a Content-Length the value stays 0 and the reply is read until the
    // router closes.
    for (const char* line = std::strstr(r, "\r\n"); line && line < end; line = std::strstr(line + 2, "\r\n"))
        if (starts_with_nocase(line + 2, "content-length:"))
            h->http.content_length = std::strtoul(line + 2 + 15, nullptr, 10);
}

// Any reply with a status code completes the exchange, error codes included; step_http is the one
// that asks for 200. The terminator set here lets the XML parsers run over the body.
void http_finish(HvntHostPort* h) {
    hvnt_os_socket_destroy(&h->http.sock);
    h->http.response[h->http.response_len] = '\0';
    int status = 0;
    if (!hvnt_hr_http_split(h->http.response, h->http.response_len, &status, nullptr, nullptr) ||
        status == 0) {
        h->http.state = kFailedHttp;
        return;
    }
    h->http.status = status;
    h->http.state = kComplete;
}

// Never waits: it does what the socket allows now and leaves the rest to the next call. The states
// follow one another as separate tests, so a single call can connect, send and receive.
void http_pump(HvntHostPort* h) {
    auto& x = h->http;
    if (x.state == kConnecting) {
        const int r = hvnt_os_connect_poll(x.sock);
        if (r < 0) x.state = kFailedHttp;
        if (r > 0) x.state = kSending;
    }
    if (x.state == kSending) {
        while (x.sent < x.request_len) {
            int would_block = 0;
            const int n = hvnt_os_send(x.sock, x.request + x.sent, x.request_len - x.sent, &would_block);
            if (n < 0) {
                // A full send buffer is no failure; the state stays kSending and x.sent remembers
                // where to go on.
                if (!would_block) x.state = kFailedHttp;
                break;
            }
            x.sent += size_t(n);
        }
        if (x.state == kSending && x.sent == x.request_len) x.state = kReceiving;
    }
    if (x.state == kReceiving) {
        bool stop = false;
        while (!stop && x.response_len < kResponseBytes - 1) {
            int would_block = 0;
            const int n = hvnt_os_recv(x.sock, x.response + x.response_len,
                                       kResponseBytes - 1 - x.response_len, &would_block);
            if (n < 0) {
                if (would_block) break;
                // A receive error before the end of the headers fails the exchange. After it, the
                // reply is finished with what has arrived.
                if (!x.body_offset) x.state = kFailedHttp;
                stop = true;
            } else if (n == 0) {
                stop = true;
            } else {
                x.response_len += size_t(n);
                if (!x.body_offset) http_headers(h);
                // Ends as soon as the announced body is complete: with the body at 180 and a
                // length of 500, at 680 bytes, without waiting for the router to close.
                if (x.body_offset && x.content_length &&
                    x.response_len >= x.body_offset + x.content_length)
                    stop = true;
            }
        }
        if (x.state == kReceiving && (stop || x.response_len >= kResponseBytes - 1)) http_finish(h);
    }
    if ((x.state == kConnecting || x.state == kSending || x.state == kReceiving) &&
        hvnt_os_monotonic_ms() >= x.deadline) {
        // At the deadline a reply with complete headers is still handed on, even if its body is
        // short; the parsers decide whether it is enough.
        if (x.state == kReceiving && x.body_offset)
            http_finish(h);
        else
            x.state = kFailedHttp;
    }
}

// Use it only after kComplete, and take what is needed before the next http_start, which resets
// the offset and reuses the buffer.
const char* http_body(const HvntHostPort* h) { return h->http.response + h->http.body_offset; }

// ---- phases ----

void finish(HvntHostPort* h, const char* endpoint, const char* method, const char* message) {
    copy(h->status.endpoint, sizeof h->status.endpoint, endpoint);
    copy(h->status.method, sizeof h->status.method, method);
    copy(h->status.message, sizeof h->status.message, message);
    copy(h->status.phase, sizeof h->status.phase, "done");
    h->status.done = 1;
    h->phase = kDone;
    hvnt_os_socket_destroy(&h->ssdp);
    hvnt_os_socket_destroy(&h->natpmp);
    http_close(h);
}

// The deadline counts from this call, so it is made after the phase's first request has gone out.
void set_phase(HvntHostPort* h, int phase, const char* label, uint64_t wait_ms) {
    h->phase = phase;
    copy(h->status.phase, sizeof h->status.phase, label);
    h->phase_deadline = hvnt_os_monotonic_ms() + wait_ms;
}

// The last method: if the server can't be resolved or no random id is available, there is nothing
// left to try and the attempt finishes as failed. No deadline is set, since step_stun ends the
// phase by counting its requests.
void start_stun(HvntHostPort* h) {
    hvnt_os_socket_destroy(&h->ssdp);
    hvnt_os_socket_destroy(&h->natpmp);
    http_close(h);
    set_phase(h, kStun, "stun", 0);
    char host[128];
    uint16_t port = 0;
    char server[160];
    if (h->stun_server[0]) {
        copy(server, sizeof server, h->stun_server);
    } else {
        char default_host[128];
        hvnt_stun_default_server(default_host, sizeof default_host, &port);
        std::snprintf(server, sizeof server, "%s:%u", default_host, unsigned(port));
    }
    if (hvnt_os_parse_hostport(server, host, sizeof host, &port) != 0 || port == 0 ||
        hvnt_os_resolve_sockaddr(host, port, &h->stun_addr) != 0 ||
        hvnt_os_random_bytes(h->txid, sizeof h->txid) != 0) {
        finish(h, "", "", kFailed);
        return;
    }
    h->stun_sends = 0;
    h->stun_next = hvnt_os_monotonic_ms();
}

// Entered from any UPnP failure. Every obstacle here, from a missing gateway to a failed send,
// leads on to STUN.
void start_natpmp(HvntHostPort* h) {
    hvnt_os_socket_destroy(&h->ssdp);
    http_close(h);
    if (!h->use_router) return start_stun(h);
    char host[48];
    uint16_t port = kNatPmpPort;
    if (g_gateway[0]) {
        if (hvnt_os_parse_hostport(g_gateway, host, sizeof host, &port) != 0) return start_stun(h);
    } else if (!hvnt_hr_default_gateway(host, sizeof host)) {
        return start_stun(h);
    }
    copy(h->gateway, sizeof h->gateway, host);
    h->natpmp = hvnt_os_socket_create_dgram();
    // Version 0 and opcode 0 ask for the public address. The mapping is requested only after this
    // is answered, because the endpoint needs both.
    const uint8_t request[2] = {0, 0};
    if (hvnt_os_resolve_sockaddr(host, port, &h->gateway_addr) != 0 ||
        !hvnt_os_socket_valid(h->natpmp) || hvnt_os_set_nonblocking(h->natpmp) != 0 ||
        hvnt_os_sendto(h->natpmp, request, sizeof request, &h->gateway_addr) != 2) {
        hvnt_os_socket_destroy(&h->natpmp);
        return start_stun(h);
    }
    set_phase(h, kNatPmpAddress, "nat-pmp", kNatPmpWaitMs);
}

// Looks for a router by two SSDP searches, one for the gateway device and one for the connection
// service. If either can't be sent, the attempt goes straight to NAT-PMP.
void start_upnp(HvntHostPort* h) {
    if (!h->use_router) return start_stun(h);
    char host[128];
    uint16_t port = 0;
    HvntSockAddr to{};
    h->ssdp = hvnt_os_socket_create_dgram();
    bool sent = hvnt_os_socket_valid(h->ssdp) && hvnt_os_set_nonblocking(h->ssdp) == 0 &&
                hvnt_os_parse_hostport(g_ssdp_destination, host, sizeof host, &port) == 0 &&
                hvnt_os_resolve_sockaddr(host, port, &to) == 0;
    const char* targets[] = {"urn:schemas-upnp-org:device:InternetGatewayDevice:1",
                             "urn:schemas-upnp-org:service:WANIPConnection:1"};
    for (const char* target : targets) {
        if (!sent) break;
        char search[320];
        const int n = std::snprintf(search, sizeof search,
                                    "M-SEARCH * HTTP/1.1\r\nHOST: 239.255.255.250:1900\r\n"
                                    "MAN: \"ssdp:discover\"\r\nMX: 2\r\nST: %s\r\n\r\n",
                                    target);
        sent = send_text_to(h->ssdp, search, size_t(n), &to);
    }
    if (!sent) return start_natpmp(h);
    set_phase(h, kSsdp, "upnp", kSsdpWaitMs);
}

// A LOCATION is followed only to the responder itself, on a private or loopback address, so
// that no answer on the LAN can send this machine's HTTP requests elsewhere.
bool location_is_responders(const char* location, const HvntSockAddr& from) {
    Url u;
    uint32_t address = 0;
    // The host must be a literal address, as a name could resolve to something other than the
    // sender. The ports are not compared, since the description is normally served on another port
    // than SSDP.
    if (!parse_url(location, &u) || !hvnt_hr_dotted_ipv4(u.host, &address)) return false;
    return host_order(from.addr) == address && private_or_loopback(address);
}

// The first acceptable answer decides; later ones are not read. Answers without a usable location
// are skipped, and the search goes on until the deadline.
void step_ssdp(HvntHostPort* h) {
    char buf[2048];
    HvntSockAddr from{};
    int n = 0;
    while ((n = hvnt_os_recvfrom(h->ssdp, buf, sizeof buf - 1, &from, nullptr)) >= 0) {
        buf[n] = '\0';
        char location[512];
        if (!hvnt_hr_ssdp_location(buf, location, sizeof location) ||
            !location_is_responders(location, from))
            continue;
        copy(h->location, sizeof h->location, location);
        hvnt_os_socket_destroy(&h->ssdp);
        if (!http_start(h, h->location, nullptr, nullptr, kHttpLimitMs)) return start_natpmp(h);
        set_phase(h, kDescription, "upnp", kHttpPhaseMs);
        return;
    }
    if (hvnt_os_monotonic_ms() >= h->phase_deadline) start_natpmp(h);
}

bool soap(HvntHostPort* h, const char* action, const HvntHrArg* args, int count) {
    // May be static because http_start copies the body into its own request before it returns.
    static char body[4096];
    return hvnt_hr_soap_body(h->service_type, action, args, count, body, sizeof body) &&
           http_start(h, h->control_url, action, body, kHttpLimitMs);
}

// Asks the router to forward the game port to this machine under the same number. The internal
// client has to be the local address that faces the router, which on a machine with several
// networks depends on where the control URL points.
bool add_mapping(HvntHostPort* h) {
    Url u;
    HvntSockAddr router{};
    if (!parse_url(h->control_url, &u) || hvnt_os_resolve_sockaddr(u.host, 9, &router) != 0)
        return false;
    const uint32_t local = hvnt_os_local_ipv4_toward(&router);
    if (!local) return false;
    format_ipv4(local, h->internal_client, sizeof h->internal_client);
    char port[8];
    std::snprintf(port, sizeof port, "%u", unsigned(h->status.local_port));
    const HvntHrArg args[] = {
        {"NewRemoteHost", ""},         {"NewExternalPort", port},
        {"NewProtocol", "UDP"},        {"NewInternalPort", port},
        {"NewInternalClient", h->internal_client}, {"NewEnabled", "1"},
        {"NewPortMappingDescription", "Talvo netplay host"}, {"NewLeaseDuration", "7200"},
    };
    return soap(h, "AddPortMapping", args, 8);
}

// Serves the three UPnP requests after the search. Each finished reply is parsed first and then
// starts the next request, as both use the same buffer; any failure moves on to NAT-PMP.
void step_http(HvntHostPort* h) {
    http_pump(h);
    if (h->http.state == kComplete) {
        const bool ok = h->http.status == 200;
        if (h->phase == kDescription) {
            // The order matters: add_mapping uses the control URL and service type that the parser
            // has just stored in the handle.
            if (!ok || !hvnt_hr_igd_control_url(http_body(h), h->location, h->control_url,
                                                sizeof h->control_url, h->service_type,
                                                sizeof h->service_type) ||
                !add_mapping(h))
                return start_natpmp(h);
            set_phase(h, kAddMapping, "upnp", kHttpPhaseMs);
        } else if (h->phase == kAddMapping) {
            if (!ok) return start_natpmp(h);
            // Noted as soon as the router accepts, before the external address is known. If that
            // request fails and another method gives the endpoint, the mapping can still be
            // deleted at the end.
            h->external_port = h->status.local_port;
            if (!soap(h, "GetExternalIPAddress", nullptr, 0)) return start_natpmp(h);
            set_phase(h, kExternalAddress, "upnp", kHttpPhaseMs);
        } else {
            char address[64];
            uint32_t value = 0;
            // The router's text goes to the lobby as our endpoint: only a plain dotted address.
            if (!ok || !hvnt_hr_xml_text(http_body(h), "NewExternalIPAddress", address, sizeof address) ||
                !hvnt_hr_dotted_ipv4(address, &value) || value == 0)
                return start_natpmp(h);
            char endpoint[96], message[200];
            std::snprintf(endpoint, sizeof endpoint, "%s:%u", address, unsigned(h->status.local_port));
            std::snprintf(message, sizeof message, "Your router forwards UDP port %u (UPnP).",
                          unsigned(h->status.local_port));
            finish(h, endpoint, "upnp", message);
        }
        return;
    }
    // kIdle counts as a failure too, since no exchange is running that could ever complete.
    if (h->http.state == kFailedHttp || h->http.state == kIdle ||
        hvnt_os_monotonic_ms() >= h->phase_deadline)
        start_natpmp(h);
}

// Handles both NAT-PMP steps on one socket: the address reply triggers the mapping request, and
// the mapping reply completes the endpoint. A gateway that stays silent for 800 ms in either step
// leads to STUN.
void step_natpmp(HvntHostPort* h) {
    uint8_t buf[64];
    HvntSockAddr from{};
    int n = 0;
    while ((n = hvnt_os_recvfrom(h->natpmp, buf, sizeof buf, &from, nullptr)) >= 0) {
        if (!same_sender(from, h->gateway_addr)) continue;  // only the gateway speaks NAT-PMP
        if (h->phase == kNatPmpAddress) {
            char external[48];
            if (!hvnt_hr_natpmp_parse_address(buf, size_t(n), external, sizeof external)) continue;
            copy(h->external, sizeof h->external, external);
            uint8_t request[12];
            hvnt_hr_natpmp_mapping_request(request, h->status.local_port, h->status.local_port,
                                           kLeaseSeconds);
            if (hvnt_os_sendto(h->natpmp, request, sizeof request, &h->gateway_addr) != 12)
                return start_stun(h);
            set_phase(h, kNatPmpMapping, "nat-pmp", kNatPmpWaitMs);
            continue;
        }
        uint16_t mapped = 0;
        // A refused mapping ends NAT-PMP at once instead of waiting for the deadline.
        if (!hvnt_hr_natpmp_parse_mapping(buf, size_t(n), &mapped, nullptr)) return start_stun(h);
        h->natpmp_mapped = 1;
        h->external_port = mapped;
        char endpoint[96], message[200];
        // Uses the port the gateway granted, not the one asked for: a request for 7777 answered
        // with 40001 is advertised as 40001.
        std::snprintf(endpoint, sizeof endpoint, "%s:%u", h->external, unsigned(mapped));
        std::snprintf(message, sizeof message, "Your router forwards UDP port %u (NAT-PMP).",
                      unsigned(mapped));
        return finish(h, endpoint, "nat-pmp", message);
    }
    if (hvnt_os_monotonic_ms() >= h->phase_deadline) start_stun(h);
}

// Sends up to three requests 500 ms apart and gives up 500 ms after the last, about 1.5 s after
// the phase began. The answers are read by serve_game_socket.
void step_stun(HvntHostPort* h) {
    const uint64_t now = hvnt_os_monotonic_ms();
    if (now < h->stun_next) return;
    if (h->stun_sends >= kStunRequests) return finish(h, "", "", kFailed);
    uint8_t request[20];
    hvnt_stun_binding_request(request, h->txid);
    // Sent from the game socket because a NAT maps each local port separately; another socket
    // would learn a port that players can't use. A failed send is simply covered by the next
    // request.
    hvnt_os_sendto(h->game, request, sizeof request, &h->stun_addr);
    ++h->stun_sends;
    h->stun_next = now + kStunEveryMs;
}

// ---- the game socket ----

void serve_game_socket(HvntHostPort* h) {
    uint8_t buf[1500];
    HvntSockAddr from{};
    int n = 0;
    while ((n = hvnt_os_recvfrom(h->game, buf, sizeof buf, &from, nullptr)) >= 0) {
        const size_t length = size_t(n);
        // At least one byte must follow the prefix. These bytes are sent back unchanged behind the
        // acknowledgement text, so the prober can match the answer to its probe.
        if (length >= kProbeLen + 1 && std::memcmp(buf, kProbe, kProbeLen) == 0) {
            char reply[256];
            const size_t ack_len = std::strlen(kProbeAck);
            const size_t token = length - kProbeLen;
            // The acknowledgement text takes 21 bytes, which leaves 234 for the token; longer
            // probes get no answer.
            if (ack_len + token > 255) continue;
            std::memcpy(reply, kProbeAck, ack_len);
            std::memcpy(reply + ack_len, buf + kProbeLen, token);
            if (hvnt_os_sendto(h->game, reply, ack_len + token, &from) >= 0) ++h->status.probe_answers;
            continue;
        }
        if (h->phase != kStun) continue;
        uint32_t address = 0;
        uint16_t port = 0;
        if (hvnt_stun_parse_binding_response_ex(buf, length, h->txid, &address, &port) != 0 || !port)
            continue;
        char endpoint[64], message[200];
        format_ipv4(address, endpoint, sizeof endpoint);
        const size_t len = std::strlen(endpoint);
        std::snprintf(endpoint + len, sizeof endpoint - len, ":%u", unsigned(port));
        std::snprintf(message, sizeof message,
                      "No UPnP or NAT-PMP router answered. Players reach you only if UDP port %u is "
                      "forwarded to this machine; otherwise the lobby server relays the match.",
                      unsigned(h->status.local_port));
        finish(h, endpoint, "stun", message);
        return;
    }
}

// A requested port is the only one tried, while 0 walks through the default range. The bound port
// is written only on success.
HvntSocket bind_game_port(uint16_t port, uint16_t* bound) {
    const uint16_t first = port ? port : kFirstPort;
    const uint16_t last = port ? port : kLastPort;
    // The counter is wider than a port on purpose: a 16-bit one would wrap from 65535 to 0 and the
    // loop for port 65535 would never end.
    for (uint32_t p = first; p <= last; ++p) {
        HvntSocket s = hvnt_os_socket_create_dgram();
        HvntSockAddr any{};
        if (hvnt_os_resolve_sockaddr(nullptr, uint16_t(p), &any) == 0 && hvnt_os_bind(s, &any) == 0 &&
            hvnt_os_set_nonblocking(s) == 0) {
            *bound = uint16_t(p);
            return s;
        }
        hvnt_os_socket_destroy(&s);
    }
    return HVNT_INVALID_SOCKET;
}

// Also frees a handle that was only partly opened. It sends nothing to the router.
void free_opener(HvntHostPort* h) {
    hvnt_os_socket_destroy(&h->game);
    hvnt_os_socket_destroy(&h->ssdp);
    hvnt_os_socket_destroy(&h->natpmp);
    http_close(h);
    std::free(h->http.response);
    std::free(h);
}

}  // namespace

extern "C" {

// Returns 0 once the game port is bound, -1 for a null handle or no memory and -2 when no port
// could be bound. A 0 says nothing about the public address: that is found by later pumps and read
// from the status, which may already be done on return.
int hvnt_host_port_open(HvntHostPort** handle, uint16_t port, const char* stun_server,
                        int use_router) {
    if (!handle) return -1;
    *handle = nullptr;
    HvntHostPort* h = static_cast<HvntHostPort*>(std::calloc(1, sizeof(HvntHostPort)));
    if (!h) return -1;
    // Must come before the first failure path: the zeros from calloc could be a real descriptor,
    // which free_opener would then close.
    h->ssdp = h->natpmp = h->http.sock = HVNT_INVALID_SOCKET;
    h->game = bind_game_port(port, &h->status.local_port);
    if (!hvnt_os_socket_valid(h->game)) {
        free_opener(h);
        return -2;
    }
    h->use_router = use_router && !vessik_env_record().netplay.hvnt_host_relay_no_router.on;
    copy(h->stun_server, sizeof h->stun_server, stun_server);
    std::snprintf(h->status.message, sizeof h->status.message, "Opening UDP port %u...",
                  unsigned(h->status.local_port));
    *handle = h;
    // An endpoint set in the environment skips all discovery and is done at once. No mapping is
    // made, so there is none to delete later.
    if (const char* endpoint = vessik_env_record().netplay.hvnt_host_relay_endpoint.value_or(nullptr))
        finish(h, endpoint, "env", "Advertising HVNT_HOST_RELAY_ENDPOINT (test override).");
    else
        start_upnp(h);
    return 0;
}

// Call it regularly until the handle is released, also after done, or probes go unanswered. The
// game socket comes first, so a STUN answer that has already arrived ends the attempt before
// step_stun can count it as failed.
void hvnt_host_port_pump(HvntHostPort* h) {
    if (!h) return;
    serve_game_socket(h);
    switch (h->phase) {
        case kSsdp: step_ssdp(h); break;
        case kDescription:
        case kAddMapping:
        case kExternalAddress: step_http(h); break;
        case kNatPmpAddress:
        case kNatPmpMapping: step_natpmp(h); break;
        case kStun: step_stun(h); break;
        default: break;
    }
}

// A null handle gives a zeroed status.
void hvnt_host_port_status(const HvntHostPort* h, HvntHostPortStatus* out) {
    if (!out) return;
    if (!h) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = h->status;
}

// Leaves a mapping on the router in place until its lease of 7200 seconds runs out;
// hvnt_host_port_unmap_release removes it first.
void hvnt_host_port_release(HvntHostPort** handle) {
    if (!handle || !*handle) return;
    free_opener(*handle);
    *handle = nullptr;
}

// Asks the router to drop the mapping and then releases the handle, whether or not that worked.
// The UPnP case blocks the caller for up to about 600 ms while the request is pumped.
void hvnt_host_port_unmap_release(HvntHostPort** handle) {
    if (!handle || !*handle) return;
    HvntHostPort* h = *handle;
    if (h->natpmp_mapped && h->gateway[0] && h->external_port) {
        HvntSocket s = hvnt_os_socket_create_dgram();
        uint8_t request[12];
        hvnt_hr_natpmp_mapping_request(request, h->status.local_port, 0, 0);
        // Sent once, without waiting for a reply; if it is lost, the mapping ends with its lease.
        hvnt_os_sendto(s, request, sizeof request, &h->gateway_addr);
        hvnt_os_socket_destroy(&s);
    } else if (h->external_port && h->control_url[0]) {
        char port[8];
        std::snprintf(port, sizeof port, "%u", unsigned(h->external_port));
        const HvntHrArg args[] = {{"NewRemoteHost", ""}, {"NewExternalPort", port}, {"NewProtocol", "UDP"}};
        static char body[2048];
        const uint64_t start = hvnt_os_monotonic_ms();
        if (hvnt_hr_soap_body(h->service_type, "DeletePortMapping", args, 3, body, sizeof body) &&
            http_start(h, h->control_url, "DeletePortMapping", body, kUnmapLimitMs)) {
            // No one else pumps the exchange by now, so it is driven here, with pauses of 10 ms,
            // until it ends or the time is up.
            while (h->http.state != kComplete && h->http.state != kFailedHttp &&
                   hvnt_os_monotonic_ms() - start < kUnmapLimitMs) {
                http_pump(h);
                if (h->http.state != kComplete && h->http.state != kFailedHttp)
                    hvnt_os_sleep_micros(10000);
            }
        }
    }
    hvnt_host_port_release(handle);
}

}  // extern "C"
