// hvnt_rtt_probe.cpp — the UDP RTT probe (see hvnt_rtt_probe.h).
#include "libs/netplay/hvnt_rtt_probe.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_text.h"

namespace {

// Every datagram in either direction starts with this text on its own line. The pump compares the
// whole first line with it, so unrelated traffic on the port is skipped without an answer.
constexpr const char* kMagic = "HVNTDJ1";
// A pong must stay within the datagram limit: "HVNTDJ1\nPONG\n" + echo + "\n".
constexpr size_t kEchoMax = 240;
// Longest single wait inside the one-shot measurement. The clock is read again after each wait, so
// the deadline can be overrun by about this much.
constexpr int kOnceWaitStepMs = 5;

// A peer's "host:port": the host must be given, the port nonzero.
bool resolve_peer(const char* text, HvntSockAddr* out) {
    return text && text[0] != ':' && hvnt_endpoint_resolve(text, out) == 0;
}

// An unsigned decimal number, every character a digit, within 64 bits.
bool parse_u64(const char* s, uint64_t* out) {
    if (!s || !*s) return false;
    uint64_t v = 0;
    for (; *s; ++s) {
        if (*s < '0' || *s > '9') return false;
        const uint64_t digit = uint64_t(*s - '0');
        // Tests before multiplying, because an unsigned overflow would wrap silently. With v =
        // 1844674407370955161 a digit 5 still fits exactly, while a digit 6 gives a limit one
        // lower and is refused.
        if (v > (UINT64_MAX - digit) / 10) return false;
        v = v * 10 + digit;
    }
    *out = v;
    return true;
}

}  // namespace

extern "C" {

int hvnt_rtt_probe_open(HvntRttProbe** out, const char* bind_text) {
    if (!out) return -1;
    *out = nullptr;
    HvntSockAddr local{};
    if (bind_text) {
        if (hvnt_endpoint_resolve(bind_text, &local) != 0) return -1;
    } else if (hvnt_os_resolve_sockaddr(nullptr, 0, &local) != 0) {
        return -1;
    }
    if (hvnt_os_startup() != 0) return -1;
    // The zeroed memory is also the starting state: peer_known is 0, so the probe has no peer
    // until one is set or pings it.
    auto* p = static_cast<HvntRttProbe*>(std::calloc(1, sizeof(HvntRttProbe)));
    if (!p) return -1;
    p->socket = hvnt_os_socket_create_dgram();
    // Each step runs only when the one before succeeded, so a single cleanup below covers a
    // failure at any point.
    bool ok = hvnt_os_socket_valid(p->socket);
    ok = ok && hvnt_os_setsockopt_reuseaddr(p->socket, 1) == 0;
    ok = ok && hvnt_os_set_nonblocking(p->socket) == 0;
    ok = ok && hvnt_os_bind(p->socket, &local) == 0;
    if (!ok) {
        hvnt_os_socket_destroy(&p->socket);
        std::free(p);
        return -1;
    }
    *out = p;
    return 0;
}

void hvnt_rtt_probe_close(HvntRttProbe** p) {
    if (!p || !*p) return;
    hvnt_os_socket_destroy(&(*p)->socket);
    std::free(*p);
    *p = nullptr;
}

int hvnt_rtt_probe_set_peer(HvntRttProbe* p, const char* peer_text) {
    if (!p) return -1;
    // The old peer is dropped before the new text is looked at, so after a failed look-up pings
    // are refused rather than sent to the previous address.
    p->peer = HvntSockAddr{};
    p->peer_known = 0;
    if (!peer_text || !*peer_text) return 0;
    HvntSockAddr peer{};
    if (!resolve_peer(peer_text, &peer)) return -1;
    p->peer = peer;
    p->peer_known = 1;
    return 0;
}

int hvnt_rtt_probe_peer_known(const HvntRttProbe* p) { return p && p->peer_known ? 1 : 0; }

int hvnt_rtt_probe_ping_ts(HvntRttProbe* p, uint64_t* stamp) {
    if (!p || !p->peer_known || !hvnt_os_socket_valid(p->socket)) return -1;
    const uint64_t now = hvnt_os_monotonic_ms();
    char text[64];
    // The longest text is 8 + 5 + 20 digits + 1 = 34 characters, so the buffer cannot truncate it.
    const int n = std::snprintf(text, sizeof text, "%s\nPING\n%llu\n", kMagic, (unsigned long long)now);
    if (hvnt_os_sendto(p->socket, text, size_t(n), &p->peer) < 0) return -1;
    if (stamp) *stamp = now;
    return 0;
}

int hvnt_rtt_probe_ping(HvntRttProbe* p) { return hvnt_rtt_probe_ping_ts(p, nullptr); }

int hvnt_rtt_probe_pump_ex(HvntRttProbe* p, int32_t* rtt_ms, uint64_t* echo) {
    if (!p || !hvnt_os_socket_valid(p->socket)) return -1;
    for (;;) {
        // One byte more than a datagram may hold, so the terminator written at text[n] fits even
        // when n is 256.
        char text[HVNT_RTT_DATAGRAM_MAX + 1];
        HvntSockAddr from{};
        int would_block = 0;
        const int n = hvnt_os_recvfrom(p->socket, text, HVNT_RTT_DATAGRAM_MAX, &from, &would_block);
        if (n < 0) return would_block ? 0 : -1;
        // An empty datagram is a valid read and does not mean the queue is dry, so reading goes
        // on.
        if (n == 0) continue;
        text[n] = '\0';
        const char* lines[3] = {};
        if (hvnt_text_split_lines(text, lines, 3) < 2 || std::strcmp(lines[0], kMagic) != 0) continue;

        if (std::strcmp(lines[1], "PONG") == 0) {
            uint64_t value = 0;
            // A pong with only two lines leaves lines[2] null, which the parser refuses.
            if (!parse_u64(lines[2], &value)) continue;
            if (echo) *echo = value;
            // Without rtt_ms a pong only updates the echo and the loop drains the queue, so the
            // last value read is the one the caller keeps.
            if (!rtt_ms) continue;
            const uint64_t now = hvnt_os_monotonic_ms();
            if (now < value) continue;  // from a clock ahead of ours: no measurement
            const uint64_t rtt = now - value;
            *rtt_ms = int32_t(rtt > HVNT_RTT_MAX_MS ? HVNT_RTT_MAX_MS : rtt);
            // Datagrams behind this pong stay queued, pings among them; the caller has to pump
            // again to have them answered.
            return 1;
        }
        if (std::strcmp(lines[1], "PING") == 0) {
            const char* value = lines[2] && lines[2][0] ? lines[2] : "0";
            // The longest reply is 8 + 5 + 240 + 1 = 254 bytes, within the 256 limit. A longer
            // value gets no answer, though its sender can still become the peer below.
            if (std::strlen(value) <= kEchoMax) {
                char pong[HVNT_RTT_DATAGRAM_MAX + 1];
                const int len = std::snprintf(pong, sizeof pong, "%s\nPONG\n%s\n", kMagic, value);
                hvnt_os_sendto(p->socket, pong, size_t(len), &from);  // a lost pong is a lost ping
            }
            // Only the first sender is adopted. Later pings from other addresses are answered at
            // their own address but leave the peer alone.
            if (!p->peer_known) {
                p->peer = from;
                p->peer_known = 1;
            }
        }
    }
}

int hvnt_rtt_probe_pump(HvntRttProbe* p, int32_t* rtt_ms) {
    return hvnt_rtt_probe_pump_ex(p, rtt_ms, nullptr);
}

int hvnt_rtt_probe_once(const char* peer_text, int timeout_ms, int32_t* rtt_ms) {
    if (!peer_text || !*peer_text || !rtt_ms) return 0;
    HvntRttProbe* p = nullptr;
    if (hvnt_rtt_probe_open(&p, nullptr) != 0) return 0;
    if (hvnt_rtt_probe_set_peer(p, peer_text) != 0 || hvnt_rtt_probe_ping(p) != 0) {
        hvnt_rtt_probe_close(&p);
        return 0;
    }
    // Must come before the cast below: a negative timeout turned into an unsigned number would put
    // the deadline out of reach.
    if (timeout_ms <= 0) timeout_ms = 1;
    const uint64_t deadline = hvnt_os_monotonic_ms() + uint64_t(timeout_ms);
    int32_t rtt = 0;
    for (;;) {
        // Pumping comes before the deadline test, so a pong that arrived during the last wait
        // still counts. A receive error is treated like silence and retried until the deadline.
        if (hvnt_rtt_probe_pump(p, &rtt) == 1) {
            hvnt_rtt_probe_close(&p);
            *rtt_ms = rtt;
            return 1;
        }
        if (hvnt_os_monotonic_ms() >= deadline) break;
        hvnt_os_poll_recv(p->socket, kOnceWaitStepMs);
    }
    hvnt_rtt_probe_close(&p);
    return 0;
}

}  // extern "C"
