// adapter_status.cpp — the room's status text (how the match will travel), this machine's IPv4
// addresses, its public address, and the host-and-port reader of the start-failure text.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/netplay_adapter.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

// Writes short status texts and addresses into buffers the caller owns. For the status,
// `ae_np_relay_status` tries the ICE line first and falls back to the line about who carries the
// match. The local address getters share one list, rebuilt from the OS adapters on each call, so
// nothing is cached between calls. `ae_np_external_ip` blocks its caller while it speaks HTTP to
// the host and port held in the two variables below, which `ae_np_set_public_ip_service` replaces.
std::string s_echo_host = "api.ipify.org";
uint16_t s_echo_port = 80;

constexpr int kIceConnected = 4;
constexpr int kIceFailed = 5;

// States other than 4 and 5 read as "connecting". The path is cut to 7 characters, so the longest
// text is 19 characters and fits `word`.
std::string ice_state_word(const HvntHostIceStatusRow& row) {
    if (row.ice_state == kIceConnected) {
        if (row.path_type[0] == '\0') return "connected";
        char word[40];
        std::snprintf(word, sizeof word, "connected (%.7s)", row.path_type);
        return word;
    }
    return row.ice_state == kIceFailed ? "failed" : "connecting";
}

// Text too long for `buf` is cut and still counts as written. Callers check `buf` and `size`
// first.
int write_text(char* buf, size_t size, const std::string& text) {
    std::snprintf(buf, size, "%s", text.c_str());
    return 1;
}

int relay_status_line(char* buf, size_t size) {
    const PsxLobbyMatchCaps* caps = ae_np_room_caps();
    // With both flags set, only the ICE line can describe the room, so this fallback stays silent.
    if (caps != nullptr && caps->relay_host && caps->relay_via_ice) return 0;
    HvntHostRelayStatus st{};
    if (psx_lobby_host_relay_status(&st) == 0) return 0;
    char text[512];
    if (st.role == 2) {
        const char* host = st.probe_target[0] != '\0' ? st.probe_target : "the host";
        // An empty path counts as still checking, so the "did not answer" text needs a finished
        // probe with a path other than "direct".
        if (st.probing || st.path[0] == '\0')
            std::snprintf(text, sizeof text, "The host carries the match. Checking you can reach %s...", host);
        else if (std::strcmp(st.path, "direct") == 0)
            std::snprintf(text, sizeof text, "The host carries the match; you reach it directly (%s).", host);
        else
            std::snprintf(text, sizeof text,
                          "The host's port did not answer (%s): the lobby server will relay this match. Retrying.", host);
        return write_text(buf, size, text);
    }
    if (st.role != 1) return 0;
    int guests = 0, reachable = 0;
    const char* host_id = psx_lobby_host_player_id();
    for (int i = 0, n = psx_lobby_member_count(); i < n; ++i) {
        PsxLobbyMember m{};
        if (!psx_lobby_member_get(i, &m) || m.spectator) continue;
        if (host_id != nullptr && std::strcmp(m.player_id, host_id) == 0) continue;
        ++guests;
        // A "direct" path counts only while it is fresh; a stale one leaves the guest among the
        // unreachable.
        if (std::strcmp(m.path, "direct") == 0 && m.path_fresh) ++reachable;
    }
    // A port attempt that is done but has no endpoint has failed to open; its own message is then
    // shown.
    const bool open = st.port.done && st.port.endpoint[0] != '\0';
    if (!st.port.done) {
        std::snprintf(text, sizeof text, "You carry the match. Opening UDP port %u (%s)...", st.port.local_port,
                      st.port.phase[0] != '\0' ? st.port.phase : "starting");
    } else if (open) {
        // With 1 of 3 guests reachable the relay sentence is added; with 3 of 3, or 0 of 0, the
        // text just ends in a full stop.
        std::snprintf(text, sizeof text, "You carry the match at %s (%s). Guests who can reach you: %d of %d%s",
                      st.port.endpoint, st.port.method, reachable, guests,
                      guests > 0 && reachable < guests ? ". Any guest who cannot sends the match through the lobby "
                                                         "server's relay."
                                                       : ".");
    } else {
        std::snprintf(text, sizeof text, "%s", st.port.message);
    }
    return write_text(buf, size, text);
}

// Callback for `hvnt_os_ipv4_adapters`, with `user` pointing at the list. The top byte is the
// first octet, so 0x01020304 prints as 1.2.3.4. An address reported twice keeps the label it came
// with first.
void collect_one(void* user, uint32_t address, const char* name) {
    auto* list = static_cast<std::vector<HolvanLauncherCNetplayLocalAddress>*>(user);
    char text[32];
    std::snprintf(text, sizeof text, "%u.%u.%u.%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF,
                  address & 0xFF);
    if (std::strcmp(text, "0.0.0.0") == 0 || std::strcmp(text, "127.0.0.1") == 0) return;
    for (const auto& e : *list)
        if (std::strcmp(e.address, text) == 0) return;
    HolvanLauncherCNetplayLocalAddress entry{};
    ae_np_copy(entry.address, text);
    ae_np_copy(entry.label, name);
    list->push_back(entry);
}

// Waits up to `ms` for `ready` to hold, polling every 5 ms.
template <typename F>
bool wait_for(uint32_t ms, F ready) {
    // `ready` returns 0 to be asked again, above 0 for success and below 0 to give up at once.
    // Only the sleeps are counted, so 3000 ms means up to 601 calls and can take longer by the
    // clock.
    for (uint32_t waited = 0; waited <= ms; waited += 5) {
        const int r = ready();
        if (r != 0) return r > 0;
        hvnt_os_sleep_micros(5000);
    }
    return false;
}

}  // namespace

int ae_np_ice_status_line(char* buf, size_t size) {
    HvntHostIceStatus st{};
    if (buf == nullptr || size == 0 || psx_lobby_host_ice_status(&st) == 0) return 0;
    // The peer count is held to the row limit before it is used as an index; at most 8 rows are
    // then shown.
    const int entries = std::min(st.listed_peers, static_cast<int32_t>(HVNT_HOST_ICE_PEERS));
    const int shown = std::min(entries, 8);
    if (st.role == 2) {
        if (shown <= 0) return write_text(buf, size, "Connecting to the host...");
        if (st.rows[0].ice_state == kIceFailed)
            return write_text(buf, size,
                              "Connection to the host failed. Check that your firewall allows the game, then rejoin.");
        return write_text(buf, size, "Connection to the host: " + ice_state_word(st.rows[0]) + ".");
    }
    if (shown <= 0) return write_text(buf, size, "Waiting for guests to connect through you...");
    std::string text;
    for (int i = 0; i < shown; ++i) {
        const std::string line = (i > 0 ? "\n" : "") + std::string("Seat ") + std::to_string(st.rows[i].seat + 1) +
                                 ": " + ice_state_word(st.rows[i]);
        // Only whole lines are added, with 1 byte kept for the terminator. With `size` 40, two
        // "connecting" seats need 18 + 19 + 1 = 38 and fit; a third would need 57 and ends the
        // list.
        if (text.size() + line.size() + 1 > size) break;
        text += line;
    }
    const std::string closing =
        "\nPlay starts once every seat is connected. A seat that stays on failed can't reach you; check its firewall.";
    // The count is compared with `entries`, not `shown`, so an unfinished peer beyond the eighth
    // still brings the advice. It is dropped whole when it does not fit.
    if (st.completed_peers < entries && text.size() + closing.size() + 1 <= size) text += closing;
    return write_text(buf, size, text);
}

int ae_np_relay_status(void*, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    // Cleared before the checks, so a result of 0 leaves an empty string rather than old text.
    buf[0] = '\0';
    if (ae_np_lan_mode() || !psx_lobby_in_lobby()) return 0;
    if (ae_np_ice_status_line(buf, size)) return 1;
    return relay_status_line(buf, size);
}

std::vector<HolvanLauncherCNetplayLocalAddress> ae_np_collect_local_addresses() {
    std::vector<HolvanLauncherCNetplayLocalAddress> list;
    // The callback adds entries as it goes, so a failed enumeration may leave some behind; they
    // are dropped.
    if (hvnt_os_startup() != 0 || hvnt_os_ipv4_adapters(collect_one, &list) != 0) list.clear();
    return list;
}

// The adapters are listed again on each call, so an index can mean another address if they change
// in between. An index past the end clears `out` and returns 0.
int ae_np_local_address_get(void*, int index, HolvanLauncherCNetplayLocalAddress* out) {
    if (out == nullptr || index < 0) return 0;
    *out = HolvanLauncherCNetplayLocalAddress{};
    const auto list = ae_np_collect_local_addresses();
    if (static_cast<size_t>(index) >= list.size()) return 0;
    *out = list[static_cast<size_t>(index)];
    return out->address[0] != '\0' ? 1 : 0;
}

int ae_np_local_ip(void*, char* buf, size_t size) {
    if (buf == nullptr || size == 0) return 0;
    const auto list = ae_np_collect_local_addresses();
    if (list.empty()) {
        // The buffer gets text to show even though the result is 0.
        std::snprintf(buf, size, "Unavailable");
        return 0;
    }
    std::snprintf(buf, size, "%s", list[0].address);
    return 1;
}

void ae_np_set_public_ip_service(const char* host, uint16_t port) {
    // A null host turns the public address lookup off, because `ae_np_external_ip` returns 0 on an
    // empty host.
    s_echo_host = host != nullptr ? host : "";
    s_echo_port = port != 0 ? port : 80;
}

int ae_np_external_ip(void*, char* buf, size_t size) {
    if (buf == nullptr || size == 0 || s_echo_host.empty() || hvnt_os_startup() != 0) return 0;
    HvntSockAddr to{};
    if (hvnt_os_resolve_sockaddr(s_echo_host.c_str(), s_echo_port, &to) != 0) return 0;
    HvntSocket s = hvnt_os_socket_create_stream();
    if (!hvnt_os_socket_valid(s)) return 0;
    std::string reply;
    const std::string request = "GET / HTTP/1.1\r\nHost: " + s_echo_host +
                                "\r\nUser-Agent: vessik-netplay/1.0\r\nConnection: close\r\n\r\n";
    bool ok = hvnt_os_connect_start(s, &to) == 0 && wait_for(3000, [&] { return hvnt_os_connect_poll(s); });
    if (ok) {
        size_t sent = 0;
        // `sent` lives outside the lambda, so a partial send goes on from where it stopped at the
        // next poll.
        ok = wait_for(3000, [&] {
            int would_block = 0;
            const int n = hvnt_os_send(s, request.data() + sent, request.size() - sent, &would_block);
            if (n < 0 && !would_block) return -1;
            if (n > 0) sent += static_cast<size_t>(n);
            return sent == request.size() ? 1 : 0;
        });
    }
    if (ok) {
        char data[1024];
        // Waits for one successful receive only. A peer that closes without data gives `n` = 0,
        // which ends the wait with `reply` still empty.
        wait_for(3000, [&] {
            int would_block = 0;
            const int n = hvnt_os_recv(s, data, sizeof data - 1, &would_block);
            if (n > 0) reply.assign(data, static_cast<size_t>(n));
            return n >= 0 ? 1 : (would_block ? 0 : -1);
        });
    }
    // Failures after the socket was made don't return early, so this one call closes it on every
    // path. `reply` is then empty and the digit search below returns 0.
    hvnt_os_socket_destroy(&s);
    // The search starts after the blank line because the status line and headers contain digits
    // too.
    const size_t blank = reply.find("\r\n\r\n");
    const std::string body = blank == std::string::npos ? reply : reply.substr(blank + 4);
    const size_t first = body.find_first_of("0123456789.");
    if (first == std::string::npos) return 0;
    const size_t end = body.find_first_not_of("0123456789.", first);
    // When the digits run to the end of the body, `end` is npos; the difference is then huge, the
    // minimum makes it 63, and `substr` stops at the end of the text.
    const std::string address = body.substr(first, std::min<size_t>(end - first, 63));
    std::snprintf(buf, size, "%s", address.c_str());
    return 1;
}

// Returns 0 or -1. Text that does not parse leaves `out` untouched. The last colon splits host
// from port, the host may have up to 127 characters, and an empty one, as in ":7777", is passed to
// the resolver as null.
int netplay_hostport_addr(const char* text, HvntSockAddr* out) {
    if (text == nullptr || out == nullptr) return -1;
    const char* colon = std::strrchr(text, ':');
    if (colon == nullptr || colon - text > 127 || colon[1] == '\0') return -1;
    unsigned long port = 0;
    for (const char* p = colon + 1; *p != '\0'; ++p) {
        if (!std::isdigit(static_cast<unsigned char>(*p))) return -1;
        port = port * 10 + static_cast<unsigned long>(*p - '0');
        // Checked after each digit, so a long run of digits is refused before `port` can overflow:
        // 70000 fails at its fifth digit.
        if (port > 65535) return -1;
    }
    const std::string host(text, static_cast<size_t>(colon - text));
    *out = HvntSockAddr{};
    return hvnt_os_resolve_sockaddr(host.empty() ? nullptr : host.c_str(), static_cast<uint16_t>(port), out) == 0 ? 0
                                                                                                                 : -1;
}
