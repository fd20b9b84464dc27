// lan_lobby_rtt.cpp — round-trip times inside a LAN room.
//
// The host pings each guest and each guest pings the host with numbered datagrams carrying the
// sender's tick; the answer echoes the number, so a stale or forged pong is recognised and dropped.
// Each slot keeps the smallest round trip measured to its current peer, and starts again when the
// seat's address changes: both launchers answer and read datagrams once a frame, so a round trip
// is the link's plus up to a frame of each program, and a launcher that stalls (a disc check, a
// window in the background) lengthens single ones by as long; the smallest is the link's.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "runtime/netplay/adapter/lan_lobby_net.h"

AeLanRttEntry g_lnch_lan_rtt[kAeLanMaxSlots];

namespace {

constexpr uint32_t kProbeMs = 2500;
constexpr uint32_t kLatePongMs = 60000;

uint32_t now_ms() { return static_cast<uint32_t>(hvnt_os_monotonic_ms()); }

// The slot the sender of a ping or pong stands for, or -1.
int sender_slot(const HvntSockAddr& from) {
    if (g_lnch_remote_lan) {
        // The pump already dropped what did not come from the dialled host.
        const int slot = g_lnch_remote_lan_state.host_slot;
        return slot >= 0 && slot < kAeLanMaxSlots ? slot : -1;
    }
    for (int slot = 0; slot < kAeLanMaxSlots; ++slot)
        if (ae_np_lan_peer_is(slot, from)) return slot;
    return -1;
}

// The tick line: decimal digits, one line feed, and nothing after it.
bool read_tick(const char* body, uint32_t* out) {
    uint64_t value = 0;
    const char* p = body;
    for (; *p >= '0' && *p <= '9'; ++p) {
        value = value * 10 + static_cast<uint64_t>(*p - '0');
        if (value > 0xFFFFFFFFull) return false;
    }
    if (p == body || p[0] != '\n' || p[1] != '\0') return false;
    *out = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

void ae_np_lan_rtt_reset(int slot, uint64_t key) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    g_lnch_lan_rtt[slot] = AeLanRttEntry{};
    g_lnch_lan_rtt[slot].peer_key = key;
}

void ae_np_lan_rtt_probe(int slot, const HvntSockAddr& address, uint32_t now) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    AeLanRttEntry& e = g_lnch_lan_rtt[slot];
    const uint64_t key = ae_np_lan_peer_key(address);
    if (key != e.peer_key) {
        ae_np_lan_rtt_reset(slot, key);
        if (key == 0) return;
    } else if (key == 0 || (e.probed && now - e.last_probe_ms < kProbeMs)) {
        return;
    }
    e.probed = 1;
    e.awaiting = 1;
    e.last_probe_ms = now;
    e.ping_sent_ms = now;
    char text[32];
    std::snprintf(text, sizeof text, "ZENTAR7 PING\n%u\n", now);
    ae_np_lan_send_text(text, address);
}

bool ae_np_lan_rtt_dispatch(std::string_view tag, const char* body, const HvntSockAddr& from) {
    const bool ping = tag == "ZENTAR7 PING";
    if (!ping && tag != "ZENTAR7 PONG") return false;
    const int slot = sender_slot(from);
    uint32_t tick = 0;
    if (slot < 0 || !read_tick(body, &tick)) return true;
    if (ping) {
        char text[32];
        std::snprintf(text, sizeof text, "ZENTAR7 PONG\n%u\n", tick);
        ae_np_lan_send_text(text, from);
        return true;
    }
    AeLanRttEntry& e = g_lnch_lan_rtt[slot];
    if (!e.awaiting || e.peer_key != ae_np_lan_peer_key(from) || e.ping_sent_ms != tick) return true;
    const uint32_t elapsed = now_ms() - tick;
    if (elapsed > kLatePongMs) return true;
    e.awaiting = 0;
    if (e.rtt_ms < 0 || static_cast<int64_t>(elapsed) < e.rtt_ms) e.rtt_ms = static_cast<int32_t>(elapsed);
    return true;
}
