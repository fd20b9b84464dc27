// POSIX sockets for net.h: SOCK_CLOEXEC sockets, select for the waits, MSG_NOSIGNAL sends. There is
// no library to start, and no option that makes an address exclusive: SO_REUSEADDR stays off, so a
// second server on the same port is refused by bind.
#include "runtime/platform/net.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

// Wraps IPv4 TCP sockets for a loopback server: create, bind, listen, accept, then wait, receive,
// send and close. Failures leave their reason in errno, which the error functions read or
// classify, so a caller must fetch the code before another call overwrites it.
int platform_net_startup() { return 0; }
void platform_net_cleanup() {}
int platform_net_last_error() { return errno; }
bool platform_net_error_is_retry(int code) { return code == EAGAIN || code == EWOULDBLOCK || code == EINTR; }
bool platform_net_error_is_in_use(int code) { return code == EADDRINUSE; }
const char* platform_net_error_text(int code) { return std::strerror(code); }

PlatformSocket platform_tcp_socket() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    return fd < 0 ? kPlatformSocketNone : PlatformSocket(fd);
}

bool platform_tcp_bind_loopback(PlatformSocket s, uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return ::bind(int(s), reinterpret_cast<const sockaddr*>(&a), sizeof a) == 0;
}

bool platform_tcp_listen(PlatformSocket s, int backlog) { return ::listen(int(s), backlog) == 0; }

// After a bind to port 0 this tells which port the kernel chose; 0 means the query failed.
uint16_t platform_socket_local_port(PlatformSocket s) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    if (::getsockname(int(s), reinterpret_cast<sockaddr*>(&a), &len) != 0) return 0;
    return ntohs(a.sin_port);
}

PlatformSocket platform_tcp_accept(PlatformSocket listener) {
    // An accepted socket does not inherit close-on-exec from its listener, so the flag is asked
    // for again.
    const int fd = ::accept4(int(listener), nullptr, nullptr, SOCK_CLOEXEC);
    return fd < 0 ? kPlatformSocketNone : PlatformSocket(fd);
}

bool platform_socket_set_nonblocking(PlatformSocket s, bool on) {
    // Reads the current flags first, so that changing O_NONBLOCK keeps the others.
    const int flags = ::fcntl(int(s), F_GETFL, 0);
    if (flags < 0) return false;
    return ::fcntl(int(s), F_SETFL, on ? (flags | O_NONBLOCK) : (flags & ~O_NONBLOCK)) == 0;
}

bool platform_socket_set_send_timeout(PlatformSocket s, unsigned ms) {
    timeval tv{};
    tv.tv_sec = ms / 1000;
    // The remainder goes in microseconds: 1500 ms becomes 1 s and 500000 us. A total of zero means
    // no timeout at all.
    tv.tv_usec = (ms % 1000) * 1000;
    return ::setsockopt(int(s), SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv) == 0;
}

int platform_socket_wait_readable(PlatformSocket s, unsigned timeout_ms) {
    // FD_SET on a descriptor outside 0 to FD_SETSIZE - 1 would write outside the set. Setting
    // errno lets the caller read this refusal like a system error.
    if (s < 0 || s >= FD_SETSIZE) {
        errno = EBADF;
        return -1;
    }
    fd_set set;
    FD_ZERO(&set);
    FD_SET(int(s), &set);
    timeval tv{};
    tv.tv_sec = timeout_ms / 1000;
    tv.tv_usec = (timeout_ms % 1000) * 1000;
    // select wants the highest descriptor plus one. Readable also covers end of stream and, on a
    // listener, a waiting connection.
    const int n = ::select(int(s) + 1, &set, nullptr, nullptr, &tv);
    return n < 0 ? -1 : n > 0 ? 1 : 0;
}

long platform_socket_recv(PlatformSocket s, void* buf, size_t size) { return long(::recv(int(s), buf, size, 0)); }

long platform_socket_send(PlatformSocket s, const void* data, size_t size) {
    // With MSG_NOSIGNAL a closed peer gives EPIPE instead of a SIGPIPE that could end the process.
    // The result may be less than size, so the caller must send the rest.
    return long(::send(int(s), data, size, MSG_NOSIGNAL));
}

void platform_socket_close(PlatformSocket s) {
    if (s >= 0) ::close(int(s));
}
