// hvnt_platform.cpp — the host-independent part of hvnt_platform.h: the handle test and the
// host:port parser. The host's sockets, clocks and adapters are in posix/hvnt_platform_posix.cpp.
#include "libs/netplay/hvnt_platform.h"

#include <cstring>

extern "C" {

int hvnt_os_socket_valid(HvntSocket s) { return s != HVNT_INVALID_SOCKET ? 1 : 0; }

int hvnt_os_parse_hostport(const char* text, char* host, size_t host_capacity, uint16_t* port) {
    if (!text || !port) return -1;
    const char* colon = std::strrchr(text, ':');
    if (!colon) return -1;
    const char* digits = colon + 1;
    if (!*digits) return -1;
    uint32_t value = 0;
    for (const char* p = digits; *p; ++p) {
        if (*p < '0' || *p > '9') return -1;
        value = value * 10 + uint32_t(*p - '0');
        if (value > 65535) return -1;
    }
    if (host && host_capacity) {
        const size_t n = size_t(colon - text);
        if (n == 0) {
            if (host_capacity < sizeof "0.0.0.0") return -1;
            std::memcpy(host, "0.0.0.0", sizeof "0.0.0.0");
        } else {
            if (n > host_capacity - 1) return -1;
            std::memcpy(host, text, n);
            host[n] = '\0';
        }
    }
    *port = uint16_t(value);
    return 0;
}

}  // extern "C"
