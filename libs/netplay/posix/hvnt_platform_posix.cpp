// hvnt_platform_posix.cpp — hvnt_platform.h over BSD sockets, clock_gettime, clock_nanosleep,
// getrandom and getifaddrs.
//
// Where the Windows form has Winsock's start-up, here there is nothing to start; WSAPoll is poll,
// WSAEWOULDBLOCK is EAGAIN/EWOULDBLOCK. Windows reports a datagram longer than the buffer as an
// error (WSAEMSGSIZE); recvfrom here would cut it silently, so every receive asks for the real
// length with MSG_TRUNC and turns a cut datagram into the same error (EMSGSIZE).
#include "libs/netplay/hvnt_platform.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/random.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// The two structs convert field by field in to_native and from_native. Port and address stay in
// network byte order in both, so neither conversion swaps bytes.
static_assert(sizeof(HvntSockAddr) == sizeof(sockaddr_in), "HvntSockAddr mirrors sockaddr_in");

int fd_of(HvntSocket s) { return int(int64_t(s)); }

// The family is set to AF_INET whatever `a.family` holds, so a zeroed address still gives a usable
// IPv4 structure.
sockaddr_in to_native(const HvntSockAddr& a) {
    sockaddr_in sin{};
    sin.sin_family = AF_INET;
    sin.sin_port = a.port;
    sin.sin_addr.s_addr = a.addr;
    return sin;
}

HvntSockAddr from_native(const sockaddr_in& sin) {
    HvntSockAddr a{};
    a.family = HVNT_AF_INET;
    a.port = sin.sin_port;
    a.addr = sin.sin_addr.s_addr;
    return a;
}

int set_int_option(HvntSocket s, int level, int name, int value) {
    if (!hvnt_os_socket_valid(s)) return -1;
    return setsockopt(fd_of(s), level, name, &value, sizeof value);
}

// Any publicly routed address serves: connecting a datagram socket only picks a route.
constexpr const char* kRouteProbeAddress = "8.8.8.8";
constexpr uint16_t kRouteProbePort = 53;

}  // namespace

extern "C" {

// ---- Start-up and sockets ----

int hvnt_os_startup(void) { return 0; }

// The socket blocks until hvnt_os_set_nonblocking is called on it. SOCK_CLOEXEC keeps a program
// started by exec from inheriting the descriptor and holding the port open.
HvntSocket hvnt_os_socket_create_dgram(void) {
    if (hvnt_os_startup() != 0) return HVNT_INVALID_SOCKET;
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    return fd < 0 ? HVNT_INVALID_SOCKET : HvntSocket(int64_t(fd));
}

// Resetting the caller's handle makes a second call harmless; otherwise it could close an
// unrelated file that had since been given the same descriptor number.
void hvnt_os_socket_destroy(HvntSocket* s) {
    if (!s) return;
    if (hvnt_os_socket_valid(*s)) close(fd_of(*s));
    *s = HVNT_INVALID_SOCKET;
}

int hvnt_os_setsockopt_reuseaddr(HvntSocket s, int on) {
    return set_int_option(s, SOL_SOCKET, SO_REUSEADDR, on ? 1 : 0);
}

int hvnt_os_setsockopt_broadcast(HvntSocket s, int on) {
    return set_int_option(s, SOL_SOCKET, SO_BROADCAST, on ? 1 : 0);
}

// Linux caps the request at its system limit without failing, so 0 does not prove that the full
// size was granted.
int hvnt_os_setsockopt_recvbuf(HvntSocket s, int bytes) {
    return set_int_option(s, SOL_SOCKET, SO_RCVBUF, bytes);
}

int hvnt_os_bind(HvntSocket s, const HvntSockAddr* addr) {
    if (!hvnt_os_socket_valid(s) || !addr) return -1;
    const sockaddr_in sin = to_native(*addr);
    return bind(fd_of(s), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0 ? 0 : -1;
}

int hvnt_os_set_nonblocking(HvntSocket s) {
    if (!hvnt_os_socket_valid(s)) return -1;
    // The current flags are read first so that adding O_NONBLOCK leaves the others as they were.
    const int flags = fcntl(fd_of(s), F_GETFL, 0);
    if (flags < 0) return -1;
    return fcntl(fd_of(s), F_SETFL, flags | O_NONBLOCK) == 0 ? 0 : -1;
}

// Zero or more is a datagram's length, and an empty datagram gives 0. With -1, `would_block` tells
// an empty queue (1) from a real error (0, reason in errno).
int hvnt_os_recvfrom(HvntSocket s, void* buf, size_t capacity, HvntSockAddr* from,
                     int* would_block) {
    if (would_block) *would_block = 0;
    if (!hvnt_os_socket_valid(s) || (!buf && capacity)) {
        errno = EBADF;
        return -1;
    }
    sockaddr_in sin{};
    socklen_t sin_len = sizeof sin;
    ssize_t n;
    do {
        // With MSG_TRUNC the result is the datagram's real length, not the bytes copied: 1500
        // bytes arriving for a 1200-byte buffer return 1500, which the capacity check below turns
        // into EMSGSIZE. That datagram has left the queue by then and cannot be read again.
        n = recvfrom(fd_of(s), buf, capacity, MSG_TRUNC,
                     from ? reinterpret_cast<sockaddr*>(&sin) : nullptr, from ? &sin_len : nullptr);
    } while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
        return -1;
    }
    if (size_t(n) > capacity) {
        errno = EMSGSIZE;
        return -1;
    }
    if (from) *from = sin.sin_family == AF_INET ? from_native(sin) : HvntSockAddr{};
    return int(n);
}

int hvnt_os_sendto(HvntSocket s, const void* data, size_t length, const HvntSockAddr* to) {
    if (!hvnt_os_socket_valid(s) || !to || (!data && length)) {
        errno = EINVAL;
        return -1;
    }
    const sockaddr_in sin = to_native(*to);
    ssize_t n;
    do {
        n = sendto(fd_of(s), data, length, MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&sin),
                   sizeof sin);
    } while (n < 0 && errno == EINTR);
    return n < 0 ? -1 : int(n);
}

// Returns 1 when a receive will not block, 0 on timeout, -1 on error. A pending socket error also
// wakes poll, so the receive after a 1 can still fail. A negative timeout counts as 0 and never
// waits forever.
int hvnt_os_poll_recv(HvntSocket s, int timeout_ms) {
    if (!hvnt_os_socket_valid(s)) return -1;
    if (timeout_ms < 0) timeout_ms = 0;
    // The deadline keeps signals from stretching the wait: interrupted after 30 ms of 100, the
    // next poll gets the remaining 70.
    const uint64_t deadline = hvnt_os_monotonic_ms() + uint64_t(timeout_ms);
    for (;;) {
        pollfd p{fd_of(s), POLLIN, 0};
        const int r = poll(&p, 1, timeout_ms);
        if (r > 0) return 1;
        if (r == 0) return 0;
        if (errno != EINTR) return -1;
        const uint64_t now = hvnt_os_monotonic_ms();
        timeout_ms = now >= deadline ? 0 : int(deadline - now);
    }
}

// Read it straight after the failing call, since later library calls may overwrite errno.
int hvnt_os_last_error(void) { return errno; }

// ---- Clocks and randomness ----

uint64_t hvnt_os_wall_ms(void) {
    // This clock can jump when the system time is set, so intervals and deadlines need
    // hvnt_os_monotonic_ms.
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

uint64_t hvnt_os_monotonic_ms(void) {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u;
}

void hvnt_os_sleep_micros(uint64_t micros) {
    if (!micros) return;
    // 1,500,000 microseconds become 1 s and 500,000,000 ns. The sleep is relative (flags 0), which
    // is what makes clock_nanosleep write the unslept rest back into `left`.
    timespec left{time_t(micros / 1000000u), long(micros % 1000000u) * 1000L};
    // A signal cuts the sleep short; the rest of it is slept.
    while (clock_nanosleep(CLOCK_MONOTONIC, 0, &left, &left) == EINTR) {
    }
}

// getrandom may deliver fewer bytes than asked, so the loop advances until the buffer is full.
// After -1 the buffer may be partly filled and must not be used.
int hvnt_os_random_bytes(void* buf, size_t length) {
    if (!length) return 0;
    if (!buf) return -1;
    uint8_t* p = static_cast<uint8_t*>(buf);
    while (length) {
        const ssize_t n = getrandom(p, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        p += n;
        length -= size_t(n);
    }
    return 0;
}

// ---- Address texts ----

int hvnt_os_resolve_sockaddr(const char* host, uint16_t port, HvntSockAddr* out) {
    if (!out) return -1;
    *out = HvntSockAddr{};
    out->family = HVNT_AF_INET;
    out->port = htons(port);
    // A missing host means every local interface, which suits binding.
    if (!host || !*host || std::strcmp(host, "0.0.0.0") == 0) {
        out->addr = htonl(INADDR_ANY);
        return 0;
    }
    in_addr quad{};
    // A dotted address is settled here, without the name lookup below, which can block on the
    // network.
    if (inet_pton(AF_INET, host, &quad) == 1) {
        out->addr = quad.s_addr;
        return 0;
    }
    if (hvnt_os_startup() != 0) return -1;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_protocol = IPPROTO_UDP;
    char service[8];
    // Passing the port as the service makes each result carry it, so overwriting `*out` below does
    // not lose it. The longest text, "65535", fits the 8 bytes with its terminator.
    std::snprintf(service, sizeof service, "%u", unsigned(port));
    addrinfo* found = nullptr;
    if (getaddrinfo(host, service, &hints, &found) != 0) return -1;
    int result = -1;
    for (addrinfo* a = found; a; a = a->ai_next) {
        if (a->ai_family == AF_INET && a->ai_addrlen >= sizeof(sockaddr_in)) {
            sockaddr_in sin;
            std::memcpy(&sin, a->ai_addr, sizeof sin);
            *out = from_native(sin);
            result = 0;
            break;
        }
    }
    freeaddrinfo(found);
    return result;
}

// ---- This machine's addresses ----

int hvnt_os_ipv4_adapters(HvntOsIpv4Visit each, void* user) {
    if (!each) return -1;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return -1;
    for (ifaddrs* a = list; a; a = a->ifa_next) {
        // An interface without an address has a null `ifa_addr`. The list has one entry per
        // address, so an adapter with two IPv4 addresses is visited twice.
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET) continue;
        // Only adapters whose link is up, as the Windows form's operational state "up". Loopback
        // stays in, as it does in the Windows adapter list: the ranking puts it last.
        if (!(a->ifa_flags & IFF_UP) || !(a->ifa_flags & IFF_RUNNING)) continue;
        sockaddr_in sin;
        std::memcpy(&sin, a->ifa_addr, sizeof sin);
        // The address is passed in host byte order. The name belongs to the list freed below, so a
        // visitor must copy it to keep it.
        each(user, ntohl(sin.sin_addr.s_addr), a->ifa_name ? a->ifa_name : "");
    }
    freeifaddrs(list);
    return 0;
}

// Connecting a datagram socket sends nothing; it makes the system choose a route and source
// address, which getsockname then reads. The result is in host byte order, 0 when there is no
// route or a call fails.
uint32_t hvnt_os_local_ipv4_toward(const HvntSockAddr* to) {
    if (!to) return 0;
    HvntSocket s = hvnt_os_socket_create_dgram();
    if (!hvnt_os_socket_valid(s)) return 0;
    const sockaddr_in far = to_native(*to);
    uint32_t local = 0;
    if (connect(fd_of(s), reinterpret_cast<const sockaddr*>(&far), sizeof far) == 0) {
        sockaddr_in mine{};
        socklen_t len = sizeof mine;
        if (getsockname(fd_of(s), reinterpret_cast<sockaddr*>(&mine), &len) == 0)
            local = ntohl(mine.sin_addr.s_addr);
    }
    hvnt_os_socket_destroy(&s);
    return local;
}

uint32_t hvnt_os_default_route_ipv4(void) {
    HvntSockAddr far{};
    far.family = HVNT_AF_INET;
    far.port = htons(kRouteProbePort);
    inet_pton(AF_INET, kRouteProbeAddress, &far.addr);
    return hvnt_os_local_ipv4_toward(&far);
}

int hvnt_os_route_table(char* out, size_t capacity) {
    if (!out || capacity == 0) return -1;
    out[0] = '\0';
    FILE* f = std::fopen("/proc/net/route", "r");
    if (!f) return -1;
    // One byte is held back for the terminator; a table longer than that is cut without an error.
    const size_t n = std::fread(out, 1, capacity - 1, f);
    std::fclose(f);
    out[n] = '\0';
    return int(n);
}

// ---- TCP ----

HvntSocket hvnt_os_socket_create_stream(void) {
    // Being non-blocking from creation, the socket lets hvnt_os_connect_start return at once.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    return fd < 0 ? HVNT_INVALID_SOCKET : HvntSocket(fd);
}

// 0 means connected or still under way; hvnt_os_connect_poll tells which.
int hvnt_os_connect_start(HvntSocket s, const HvntSockAddr* to) {
    if (!hvnt_os_socket_valid(s) || !to) return -1;
    const sockaddr_in sin = to_native(*to);
    if (connect(fd_of(s), reinterpret_cast<const sockaddr*>(&sin), sizeof sin) == 0) return 0;
    return errno == EINPROGRESS || errno == EWOULDBLOCK || errno == EAGAIN ? 0 : -1;
}

int hvnt_os_connect_poll(HvntSocket s) {
    if (!hvnt_os_socket_valid(s)) return -1;
    pollfd p{fd_of(s), POLLOUT, 0};
    const int r = poll(&p, 1, 0);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // A failed connect also ends the wait, so SO_ERROR decides the outcome. Reading it clears it,
    // so take the first -1 as final.
    int error = 0;
    socklen_t len = sizeof error;
    if (getsockopt(fd_of(s), SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) return -1;
    return (p.revents & POLLOUT) ? 1 : -1;
}

// A stream may accept fewer bytes than given; the caller sends the rest. MSG_NOSIGNAL turns
// writing to a closed connection into an error instead of a SIGPIPE, which by default ends the
// process.
int hvnt_os_send(HvntSocket s, const void* data, size_t length, int* would_block) {
    if (would_block) *would_block = 0;
    if (!hvnt_os_socket_valid(s)) return -1;
    const ssize_t n = send(fd_of(s), data, length, MSG_NOSIGNAL);
    if (n < 0 && would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
    return n < 0 ? -1 : int(n);
}

// For a nonzero capacity, 0 means the peer has closed its sending side, unlike hvnt_os_recvfrom,
// where it is an empty datagram.
int hvnt_os_recv(HvntSocket s, void* buf, size_t capacity, int* would_block) {
    if (would_block) *would_block = 0;
    if (!hvnt_os_socket_valid(s)) return -1;
    const ssize_t n = recv(fd_of(s), buf, capacity, 0);
    if (n < 0 && would_block && (errno == EAGAIN || errno == EWOULDBLOCK)) *would_block = 1;
    return n < 0 ? -1 : int(n);
}

}  // extern "C"
