// loopback_client.h — a plain TCP client for the debug server's tests and benchmark: a port that is
// free, a connection to an address, and one request sent with the reply read until the server
// closes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>

// A loopback port that was free a moment ago.
inline int loopback_free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

// A connection to addr:port (network order) with a receive limit of `timeout_s`; -1 with errno.
inline int loopback_connect(in_addr_t addr, int port, int timeout_s = 10) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = addr;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        const int e = errno;
        ::close(fd);
        errno = e;
        return -1;
    }
    timeval tv{timeout_s, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    return fd;
}

// Sends `bytes` to 127.0.0.1:port and reads until the server closes; false when no connection was
// made.
inline bool loopback_exchange(int port, const std::string& bytes, std::string* reply, int timeout_s = 10) {
    const int fd = loopback_connect(htonl(INADDR_LOOPBACK), port, timeout_s);
    if (fd < 0) return false;
    ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    reply->clear();
    char buf[8192];
    for (ssize_t n; (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) reply->append(buf, size_t(n));
    ::close(fd);
    return true;
}

// loopback_exchange, retried while the server is not yet accepting (about 5 s); "<no connection>"
// when it never did.
inline std::string loopback_exchange_retrying(int port, const std::string& bytes) {
    std::string reply;
    for (int i = 0; i < 200; ++i) {
        if (loopback_exchange(port, bytes, &reply)) return reply;
        ::usleep(25000);
    }
    return "<no connection>";
}
