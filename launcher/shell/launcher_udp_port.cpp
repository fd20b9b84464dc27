// launcher_udp_port.cpp — UDP port probes and endpoint texts.
#include "launcher/shell/launcher_udp_port.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/platform/net.h"
#include "runtime/platform/udp_probe.h"

namespace {

// Set only after a successful start, so a failed one is tried again on the next call.
bool g_net_started = false;
unsigned g_probe_address = 0;

}  // namespace

extern "C" {

int lng_net_startup() {
    if (g_net_started) return 0;
    const int rc = platform_net_startup();
    if (rc == 0) g_net_started = true;
    return rc;
}

void launcher_udp_set_probe_address(unsigned ipv4) { g_probe_address = ipv4; }

// 0 also covers a socket library that did not start. A 1 holds for the moment of the probe only;
// another program may take the port before the session binds it.
int launcher_udp_port_available(int port) {
    if (port < 1 || port > 65535) return 0;
    if (lng_net_startup() != 0) return 0;
    return platform_udp_port_free(g_probe_address, static_cast<uint16_t>(port)) ? 1 : 0;
}

int launcher_udp_find_free_port(int preferred, int span) {
    if (preferred < 1 || preferred > 65535) preferred = LAUNCHER_NETPLAY_DEFAULT_PORT;
    if (span <= 0) span = 32;
    // With preferred 65530 and a span of 32 only six ports are tried, 65530 to 65535.
    for (int i = 0; i < span && preferred + i <= 65535; ++i)
        if (launcher_udp_port_available(preferred + i)) return preferred + i;
    return -1;
}

int launcher_udp_prepare_guest_bind(char* out, size_t size) {
    if (!out || size < 16) return -1;
    const int port = launcher_udp_find_free_port(LAUNCHER_NETPLAY_DEFAULT_PORT + 1, 32);
    if (port < 0) return -1;
    char text[32];
    const int n = std::snprintf(text, sizeof text, "0.0.0.0:%d", port);
    // The text is built aside and copied with its terminator only when it fits, so out is
    // untouched on failure.
    if (n < 0 || static_cast<size_t>(n) >= size) return -1;
    std::memcpy(out, text, static_cast<size_t>(n) + 1);
    return 0;
}

int launcher_endpoint_port(const char* text) {
    if (!text || !*text) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    const char* colon = std::strrchr(text, ':');
    if (!colon || !colon[1]) return LAUNCHER_NETPLAY_DEFAULT_PORT;
    // strtol stops at the first non-digit: "pc:80x" gives 80, while "pc:abc" gives 0 and so the
    // default.
    const long port = std::strtol(colon + 1, nullptr, 10);
    return port >= 1 && port <= 65535 ? static_cast<int>(port) : LAUNCHER_NETPLAY_DEFAULT_PORT;
}

int launcher_endpoint_set_port(char* text, size_t size, int port) {
    if (!text || size < 4 || port < 1 || port > 65535) return -1;
    const char* colon = std::strrchr(text, ':');
    std::string host(text, colon ? static_cast<size_t>(colon - text) : std::strlen(text));
    if (host.size() > 63) host.resize(63);
    if (host.empty()) host = "0.0.0.0";
    // Built separately because the host is read from the same buffer that is rewritten. "pc:80"
    // with port 9000 becomes "pc:9000", which needs 8 bytes with the terminator.
    const std::string result = host + ":" + std::to_string(port);
    if (result.size() >= size) return -1;
    std::memcpy(text, result.c_str(), result.size() + 1);
    return 0;
}

}  // extern "C"
