// hvnt_address.cpp — address ranking, free ports and endpoint texts (see hvnt_address.h).
#include "libs/netplay/hvnt_address.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_platform.h"

namespace {

// Turns the machine's adapter list into ranked text rows, and works on UDP ports and host:port
// texts. Enumeration gathers adapters through a callback into a growing heap list, asks for the
// default route's address and passes both to the ranking, which filters, sorts, removes duplicates
// and writes rows. The ranking makes no system queries, so it can run on made-up input. The port
// search opens and closes a real socket for each port it tries. No state is kept between calls.
constexpr int kDefaultFirstPort = 7777;
constexpr int kDefaultPortCount = 32;

// A sortable view of one candidate. `name` points into the caller's candidate array and need not
// be terminated within `name_len`, so a record must not outlive that array.
struct Ranked {
    uint32_t address;
    const char* name;
    size_t name_len;
    int route;  // 1: the default route's own address
    int cls;    // 0 private, 1 shared, 2 public, 3 link-local, 4 loopback
};

bool in_net(uint32_t a, uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); }

int address_class(uint32_t a) {
    if (hvnt_ipv4_is_private(a)) return 0;
    if (in_net(a, 0x64400000u, 10)) return 1;         // 100.64/10
    if (in_net(a, 0xA9FE0000u, 16)) return 3;         // 169.254/16
    if (in_net(a, 0x7F000000u, 8)) return 4;          // 127/8
    return 2;
}

// A strict ordering, as std::sort requires. Names are compared only between equal addresses, which
// makes the surviving duplicate independent of input order: "eth0" comes before "eth0:1" because
// the shorter prefix wins.
bool ranks_before(const Ranked& x, const Ranked& y) {
    if (x.route != y.route) return x.route > y.route;
    if (x.cls != y.cls) return x.cls < y.cls;
    if (x.address != y.address) return x.address < y.address;
    const int c = std::memcmp(x.name, y.name, std::min(x.name_len, y.name_len));
    if (c != 0) return c < 0;
    return x.name_len < y.name_len;
}

void write_entry(HvntIpv4Entry& e, const Ranked& r) {
    std::snprintf(e.address, sizeof e.address, "%u.%u.%u.%u", r.address >> 24,
                  (r.address >> 16) & 0xFF, (r.address >> 8) & 0xFF, r.address & 0xFF);
    if (r.name_len == 0) {
        std::snprintf(e.name, sizeof e.name, "%s", "Unnamed interface");
    } else {
        std::memcpy(e.name, r.name, r.name_len);
        e.name[r.name_len] = '\0';
    }
}

// The adapter list as it grows: room for 16 at first, doubled when full.
struct CandidateList {
    HvntIpv4Candidate* items = nullptr;
    size_t count = 0;
    size_t room = 0;
    bool failed = false;
};

// Called once per adapter address. A failed growth latches `failed`, and the enumeration then
// gives up the whole list instead of ranking part of it.
void collect(void* user, uint32_t address, const char* name) {
    auto* list = static_cast<CandidateList*>(user);
    if (list->failed) return;
    if (list->count == list->room) {
        const size_t room = list->room ? list->room * 2 : 16;
        // The result goes into its own pointer because a failed realloc leaves the old block
        // allocated; `items` must still point to it for the enumeration to free.
        auto* grown = static_cast<HvntIpv4Candidate*>(
            std::realloc(list->items, room * sizeof(HvntIpv4Candidate)));
        if (!grown) {
            list->failed = true;
            return;
        }
        list->items = grown;
        list->room = room;
    }
    HvntIpv4Candidate& c = list->items[list->count++];
    c.address = address;
    std::snprintf(c.name, sizeof c.name, "%s", name ? name : "");
}

}  // namespace

extern "C" {

int hvnt_ipv4_is_private(uint32_t a) {
    return in_net(a, 0x0A000000u, 8) || in_net(a, 0xAC100000u, 12) || in_net(a, 0xC0A80000u, 16);
}

int hvnt_ipv4_normalize_candidates(const HvntIpv4Candidate* candidates, size_t count,
                                   uint32_t route_address, HvntIpv4Entry* entries,
                                   size_t capacity) {
    if ((!candidates && count) || (!entries && capacity) || count > 2147483647u) return -1;
    // Answered before the allocation, since malloc(0) may return null and would pass for running
    // out of memory.
    if (!count) return 0;
    auto* ranked = static_cast<Ranked*>(std::malloc(count * sizeof(Ranked)));
    if (!ranked) return -1;
    size_t kept = 0;
    for (size_t i = 0; i < count; ++i) {
        const uint32_t a = candidates[i].address;
        const uint32_t first = a >> 24;
        if (first == 0 || first >= 224) continue;  // unspecified, multicast and reserved
        Ranked& r = ranked[kept++];
        r.address = a;
        r.name = candidates[i].name;
        // Stopping at 127 bounds the read of an unterminated name and leaves room for the
        // terminator write_entry adds.
        r.name_len = strnlen(candidates[i].name, sizeof candidates[i].name - 1);
        r.route = route_address != 0 && a == route_address ? 1 : 0;
        r.cls = address_class(a);
    }
    std::sort(ranked, ranked + kept, ranks_before);
    size_t distinct = 0;
    for (size_t i = 0; i < kept; ++i) {
        if (i > 0 && ranked[i].address == ranked[i - 1].address) continue;
        if (distinct < capacity) write_entry(entries[distinct], ranked[i]);
        ++distinct;
    }
    std::free(ranked);
    return int(distinct);
}

int hvnt_ipv4_enumerate(HvntIpv4Entry* entries, size_t capacity) {
    if (!entries && capacity) return -1;
    CandidateList list;
    if (hvnt_os_ipv4_adapters(collect, &list) != 0 || list.failed) {
        std::free(list.items);
        return -1;
    }
    const uint32_t route = hvnt_os_default_route_ipv4();
    const int n = hvnt_ipv4_normalize_candidates(list.items, list.count, route, entries, capacity);
    std::free(list.items);
    return n;
}

int hvnt_endpoint_resolve(const char* text, HvntSockAddr* out) {
    char host[128];
    uint16_t port = 0;
    if (!out || hvnt_os_parse_hostport(text, host, sizeof host, &port) != 0 || port == 0) return -1;
    return hvnt_os_resolve_sockaddr(host, port, out) == 0 ? 0 : -1;
}

int hvnt_endpoint_set_port(char* text, size_t capacity, int port) {
    // Four bytes hold the shortest possible result, such as "h:1" with its terminator.
    if (!text || capacity < 4 || port < 1 || port > 65535) return -1;
    char host[128];
    uint16_t old_port = 0;
    if (hvnt_os_parse_hostport(text, host, sizeof host, &old_port) != 0) {
        // Not host:port as it stands: keep what reads as the host (at most 63 characters).
        const char* colon = std::strrchr(text, ':');
        size_t n = colon ? size_t(colon - text) : std::strlen(text);
        n = std::min<size_t>(n, 63);
        std::memcpy(host, text, n);
        host[n] = '\0';
    }
    if (!host[0]) std::snprintf(host, sizeof host, "%s", "0.0.0.0");
    char result[160];
    const int len = std::snprintf(result, sizeof result, "%s:%d", host, port);
    if (len < 0 || size_t(len) >= capacity) return -1;
    std::memcpy(text, result, size_t(len) + 1);
    return 0;
}

// Binding is the test itself. The socket is closed before returning, so the port is not reserved
// and the caller's own bind can still fail.
int hvnt_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    HvntSocket s = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(s)) return 0;
    HvntSockAddr any{};
    hvnt_os_resolve_sockaddr(nullptr, uint16_t(port), &any);
    const int ok = hvnt_os_bind(s, &any) == 0 ? 1 : 0;
    hvnt_os_socket_destroy(&s);
    return ok;
}

int hvnt_udp_find_free_port(int first, int count) {
    if (first < 1 || first > 65535) first = kDefaultFirstPort;
    if (count <= 0) count = kDefaultPortCount;
    // The range is cut at the last port: 65530 with a count of 32 tries six ports, 65530 to 65535.
    for (int i = 0; i < count && first + i <= 65535; ++i)
        if (hvnt_udp_port_available(first + i)) return first + i;
    return -1;
}

}  // extern "C"
