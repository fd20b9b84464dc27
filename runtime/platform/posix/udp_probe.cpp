// POSIX sockets for udp_probe.h.
#include "runtime/platform/udp_probe.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

// Tries a port by binding a throwaway UDP socket, so the answer can be stale once that closes;
// port 0, which binds to any free port, returns false.
bool platform_udp_port_free(uint32_t ipv4, uint16_t port) {
    if (port == 0) return false;
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, IPPROTO_UDP);
    if (fd < 0) return false;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(ipv4);
    addr.sin_port = htons(port);
    const bool ok = ::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}
