// hvnt_host_relay.cpp — direct UDP hosting and the reachability probe (see hvnt_host_relay.h).
#include "libs/netplay/hvnt_host_relay.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_platform.h"

namespace {

constexpr int kDefaultTries = 6;
constexpr uint64_t kProbeEveryMs = 400;
constexpr uint64_t kOpenRetryMs = 5000;
constexpr uint64_t kProbeAfterFailMs = 20000;
constexpr uint64_t kProbeAfterDirectMs = 45000;

void copy(char* out, size_t capacity, const char* text) {
    std::snprintf(out, capacity, "%s", text ? text : "");
}

// "a.b.c.d:port" with a port of 1..65535 and nothing else: the only endpoint form that goes into
// the lobby's JSON, whatever a router or an override wrote.
bool plain_endpoint(const char* text) {
    const char* colon = text ? std::strchr(text, ':') : nullptr;
    if (!colon || colon - text > 15) return false;
    char address[16];
    std::memcpy(address, text, size_t(colon - text));
    address[colon - text] = '\0';
    if (!hvnt_hr_dotted_ipv4(address, nullptr)) return false;
    const char* p = colon + 1;
    unsigned port = 0;
    int digits = 0;
    for (; *p >= '0' && *p <= '9'; ++p)
        if (++digits > 5 || (port = port * 10 + unsigned(*p - '0')) > 65535) return false;
    return *p == '\0' && digits > 0 && port > 0;
}

}  // namespace

struct HvntHostProbe {
    HvntSocket sock;
    HvntSockAddr target;
    char probe[96];
    char reply[112];
    size_t probe_len;
    size_t reply_len;
    int tries;
    int sent;
    uint64_t next_send;
};

struct HvntHostRelay {
    HvntHostPort* opener;
    HvntHostProbe* probe;
    uint64_t next_open;
    uint64_t next_probe;
    HvntHostRelayStatus status;
};

extern "C" {

// ---- probe ----

int hvnt_host_probe_open(HvntHostProbe** probe, const char* endpoint, int tries) {
    if (!probe) return -1;
    *probe = nullptr;
    char host[128];
    uint16_t port = 0;
    HvntSockAddr target{};
    uint32_t token = 0;
    if (!endpoint || hvnt_os_parse_hostport(endpoint, host, sizeof host, &port) != 0 || port == 0 ||
        hvnt_os_resolve_sockaddr(host, port, &target) != 0 ||
        hvnt_os_random_bytes(&token, sizeof token) != 0)
        return -1;
    HvntHostProbe* p = static_cast<HvntHostProbe*>(std::calloc(1, sizeof(HvntHostProbe)));
    if (!p) return -1;
    p->sock = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(p->sock) || hvnt_os_set_nonblocking(p->sock) != 0) {
        hvnt_os_socket_destroy(&p->sock);
        std::free(p);
        return -1;
    }
    p->target = target;
    p->probe_len = size_t(std::snprintf(p->probe, sizeof p->probe, "%s%u", "TALVO_HOSTPROBE1 ", token));
    p->reply_len = size_t(std::snprintf(p->reply, sizeof p->reply, "%s%u", "TALVO_HOSTPROBE1_ACK ", token));
    p->tries = tries > 0 ? tries : kDefaultTries;
    p->next_send = hvnt_os_monotonic_ms();
    *probe = p;
    return 0;
}

int hvnt_host_probe_pump(HvntHostProbe* p) {
    if (!p) return -1;
    uint8_t buf[256];
    int n = 0;
    while ((n = hvnt_os_recvfrom(p->sock, buf, sizeof buf, nullptr, nullptr)) >= 0)
        if (size_t(n) == p->reply_len && std::memcmp(buf, p->reply, p->reply_len) == 0) return 1;
    const uint64_t now = hvnt_os_monotonic_ms();
    if (now < p->next_send) return 0;
    if (p->sent >= p->tries) return -1;
    hvnt_os_sendto(p->sock, p->probe, p->probe_len, &p->target);
    ++p->sent;
    p->next_send = now + kProbeEveryMs;
    return 0;
}

void hvnt_host_probe_close(HvntHostProbe** probe) {
    if (!probe || !*probe) return;
    hvnt_os_socket_destroy(&(*probe)->sock);
    std::free(*probe);
    *probe = nullptr;
}

}  // extern "C"

namespace {

void stop_probe(HvntHostRelay* r) {
    hvnt_host_probe_close(&r->probe);
    r->status.probing = 0;
}

// Closes the probe and forgets its target, path and timer.
void forget_probe(HvntHostRelay* r) {
    stop_probe(r);
    r->status.probe_target[0] = '\0';
    r->status.path[0] = '\0';
    r->next_probe = 0;
}

bool send_report(const HvntHostRelayRoom* room, const char* json) {
    return room->report_sender && room->report_sender(json, room->user) == 0;
}

void open_probe(HvntHostRelay* r, uint64_t now) {
    if (hvnt_host_probe_open(&r->probe, r->status.probe_target, kDefaultTries) == 0)
        r->status.probing = 1;
    else
        r->next_probe = now + kProbeAfterFailMs;
}

void update_host(HvntHostRelay* r, const HvntHostRelayRoom* room, uint64_t now) {
    forget_probe(r);
    if (!r->opener) {
        if (now < r->next_open) return;
        if (hvnt_host_port_open(&r->opener, room->port, room->stun_server, 1) != 0) {
            r->next_open = now + kOpenRetryMs;
            std::memset(&r->status.port, 0, sizeof r->status.port);
            std::snprintf(r->status.port.message, sizeof r->status.port.message,
                          "UDP port %u is in use; retrying.", unsigned(room->port));
            return;
        }
    }
    hvnt_host_port_pump(r->opener);
    hvnt_host_port_status(r->opener, &r->status.port);
    const char* endpoint = r->status.port.endpoint;
    if (!r->status.port.done || !endpoint[0] || std::strcmp(endpoint, r->status.advertised_endpoint) == 0)
        return;
    if (!plain_endpoint(endpoint)) return;  // never advertised
    char json[160];
    std::snprintf(json, sizeof json, "{\"op\":\"set_host_endpoint\",\"host_endpoint\":\"%s\"}", endpoint);
    if (send_report(room, json)) copy(r->status.advertised_endpoint, sizeof r->status.advertised_endpoint, endpoint);
}

void update_guest(HvntHostRelay* r, const HvntHostRelayRoom* room, uint64_t now) {
    hvnt_host_port_release(&r->opener);
    r->status.advertised_endpoint[0] = '\0';
    const char* target = room->host_endpoint;
    if (!target || !target[0]) return forget_probe(r);
    if (std::strncmp(target, r->status.probe_target, sizeof r->status.probe_target - 1) != 0) {
        stop_probe(r);
        r->status.path[0] = '\0';
        copy(r->status.probe_target, sizeof r->status.probe_target, target);
        r->next_probe = 0;
        return open_probe(r, now);
    }
    if (!r->probe) {
        if (now >= r->next_probe) open_probe(r, now);
        return;
    }
    const int result = hvnt_host_probe_pump(r->probe);
    if (result == 0) return;
    stop_probe(r);
    const char* path = result > 0 ? "direct" : "fail";
    char json[64];
    std::snprintf(json, sizeof json, "{\"op\":\"path_report\",\"path\":\"%s\"}", path);
    if (send_report(room, json)) {
        copy(r->status.path, sizeof r->status.path, path);
        ++r->status.path_reports;
    }
    r->next_probe = now + (result > 0 ? kProbeAfterDirectMs : kProbeAfterFailMs);
}

}  // namespace

extern "C" {

HvntHostRelay* hvnt_host_relay_create(void) {
    return static_cast<HvntHostRelay*>(std::calloc(1, sizeof(HvntHostRelay)));
}

void hvnt_host_relay_destroy(HvntHostRelay** relay) {
    if (!relay || !*relay) return;
    hvnt_host_port_unmap_release(&(*relay)->opener);
    hvnt_host_probe_close(&(*relay)->probe);
    std::free(*relay);
    *relay = nullptr;
}

void hvnt_host_relay_update(HvntHostRelay* r, const HvntHostRelayRoom* room) {
    if (!r || !room) return;
    const uint64_t now = hvnt_os_monotonic_ms();
    if (!room->active) {
        hvnt_host_port_release(&r->opener);
        forget_probe(r);
        r->status.role = 0;
        return;
    }
    r->status.role = room->is_host ? 1 : 2;
    if (room->is_host)
        update_host(r, room, now);
    else
        update_guest(r, room, now);
}

void hvnt_host_relay_release_port(HvntHostRelay* r) {
    if (!r) return;
    hvnt_host_port_release(&r->opener);
    stop_probe(r);
}

void hvnt_host_relay_leave(HvntHostRelay* r) {
    if (!r) return;
    hvnt_host_port_unmap_release(&r->opener);
    hvnt_host_probe_close(&r->probe);
    r->next_open = r->next_probe = 0;
    std::memset(&r->status, 0, sizeof r->status);
}

void hvnt_host_relay_status(const HvntHostRelay* r, HvntHostRelayStatus* out) {
    if (!out) return;
    if (!r) {
        std::memset(out, 0, sizeof *out);
        return;
    }
    *out = r->status;
}

void hvnt_host_relay_path_cleared(HvntHostRelay* r) {
    if (!r || r->status.role != 2 || r->probe || !r->status.path[0]) return;
    r->status.path[0] = '\0';
    r->next_probe = 0;
}

}  // extern "C"
