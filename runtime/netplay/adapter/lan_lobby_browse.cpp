// lan_lobby_browse.cpp — finding LAN rooms: a browse request to every room port and the beacons
// that hosts send back, kept in a small table that expires rooms not heard for 8 s.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/netplay/adapter/adapter_internal.h"
#include "runtime/netplay/adapter/lan_lobby_net.h"

// Sends one request to each room port from a single non-blocking socket and gathers the answers in
// this table, whose first `g_lnch_lan_discovered_n` entries are in use. `ae_np_lan_browse_start`
// only opens the socket and sends; `ae_np_lan_browse_pump` must then be called repeatedly to read
// beacons and, once the deadline has passed, to close the socket and drop expired rooms. A rescan
// can also leave a pending flag, which makes the end of browsing add the room of the local lobby
// file. All of this is plain shared state without locks.
AeLanRoom g_lnch_lan_discovered[kAeLanMaxRooms];
int32_t g_lnch_lan_discovered_n = 0;

namespace {

// A valid socket is what "browsing" means here; no separate flag exists.
HvntSocket g_lan_browse_sock = HVNT_INVALID_SOCKET;
uint32_t g_lan_browse_t0 = 0;
uint32_t g_lan_browse_deadline = 0;
// All bits set is the IPv4 broadcast address, and reads the same in either byte order.
uint32_t g_lan_browse_address = 0xFFFFFFFFu;
bool g_lan_browse_file_pending = false;  // when browsing ends, add the room of the local lobby file

constexpr uint16_t kFirstRoomPort = 7777;
constexpr uint16_t kLastRoomPort = 7808;
constexpr uint32_t kRoomExpiryMs = 8000;

uint32_t now_ms() { return static_cast<uint32_t>(hvnt_os_monotonic_ms()); }

long long number(const std::string& text) { return std::strtoll(text.c_str(), nullptr, 10); }

void copy_text(char* out, size_t size, const std::string& text) { std::snprintf(out, size, "%s", text.c_str()); }

void end_browse() {
    hvnt_os_socket_destroy(&g_lan_browse_sock);
    g_lan_browse_t0 = 0;
    g_lan_browse_deadline = 0;
    const uint32_t now = now_ms();
    int kept = 0;
    // Packs the surviving rooms to the front in place. The unsigned difference stays right when
    // the clock wraps: last seen 0xFFFFFF00 and now 0x100 gives 512 ms.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (now - g_lnch_lan_discovered[i].last_seen_ms <= kRoomExpiryMs) g_lnch_lan_discovered[kept++] = g_lnch_lan_discovered[i];
    g_lnch_lan_discovered_n = kept;
    if (g_lan_browse_file_pending) {
        g_lan_browse_file_pending = false;
        // The player may have begun to host or join since the rescan; the file's room is then not
        // added.
        if (!g_lnch_hosting_lan && !g_lnch_joined_lan) ae_np_lan_file_promote_without_rtt();
    }
}

// The room of this machine's lobby file, when it is of this game and not started.
bool read_open_file_room(AeLanLobbyState* room) { return ae_np_read_lan_file_state(room) && !room->started; }

}  // namespace

void ae_np_lan_set_browse_address(uint32_t address) { g_lan_browse_address = address; }

bool ae_np_lan_browsing() { return hvnt_os_socket_valid(g_lan_browse_sock) != 0; }

void ae_np_lan_browse_start(uint32_t duration_ms) {
    // A browse already under way is left alone, and its deadline is not extended.
    if (ae_np_lan_browsing() || hvnt_os_startup() != 0) return;
    g_lan_browse_sock = hvnt_os_socket_create_dgram();
    HvntSockAddr any{};
    // The pump's read loop relies on the non-blocking mode to stop when no datagram is left. Port
    // 0 lets the system pick a free local port.
    if (!hvnt_os_socket_valid(g_lan_browse_sock) || hvnt_os_set_nonblocking(g_lan_browse_sock) != 0 ||
        hvnt_os_setsockopt_broadcast(g_lan_browse_sock, 1) != 0 || hvnt_os_resolve_sockaddr(nullptr, 0, &any) != 0 ||
        hvnt_os_bind(g_lan_browse_sock, &any) != 0) {
        hvnt_os_socket_destroy(&g_lan_browse_sock);
        return;
    }
    static const char kBrowse[] = "ZENTAR1 BROWSE\n";
    for (uint32_t port = kFirstRoomPort; port <= kLastRoomPort; ++port) {
        HvntSockAddr to{};
        to.family = HVNT_AF_INET;
        to.addr = g_lan_browse_address;
        // Swaps the two bytes into network order: 7777 is 0x1E61 and becomes 0x611E.
        to.port = static_cast<uint16_t>(((port & 0xFF) << 8) | (port >> 8));
        // The terminator is not sent. The result is ignored, so one failed port does not stop the
        // others.
        hvnt_os_sendto(g_lan_browse_sock, kBrowse, sizeof kBrowse - 1, &to);
    }
    g_lan_browse_t0 = now_ms();
    g_lan_browse_deadline = g_lan_browse_t0 + duration_ms;
}

// `room` is written only when the whole beacon has been accepted.
bool ae_np_lan_parse_beacon(const char* text, const HvntSockAddr& from, uint32_t rtt_ms, AeLanRoom* room) {
    static constexpr std::string_view kTag = "ZENTAR1 BEACON\n";
    std::string_view rest = text;
    if (rest.substr(0, kTag.size()) != kTag) return false;
    rest.remove_prefix(kTag.size());
    std::string line[10];
    // Lines 1 to 6 must be whole; the session line may end the datagram; 8 to 10 are optional.
    for (int i = 0; i < 10; ++i) {
        const size_t end = rest.find('\n');
        if (end == std::string_view::npos) {
            if (i < 6) return false;
            // Takes what is left as this line and empties `rest`, so the later lines come out
            // empty and their fields keep the defaults of `AeLanRoom`.
            line[i].assign(rest);
            rest = {};
            continue;
        }
        line[i].assign(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    AeLanRoom r;
    copy_text(r.name, sizeof r.name, line[0]);
    copy_text(r.game, sizeof r.game, line[1]);
    // Only the port is taken from the advertised endpoint; the address is the one the datagram
    // came from.
    const uint16_t port = ae_np_lan_endpoint_port(line[2]);
    const uint32_t a = from.addr;  // network byte order: the first octet is the lowest byte
    std::snprintf(r.endpoint, sizeof r.endpoint, "%u.%u.%u.%u:%d", a & 0xFF, (a >> 8) & 0xFF, (a >> 16) & 0xFF,
                  a >> 24, port);
    r.players = static_cast<int32_t>(std::clamp<long long>(number(line[3]), 0, kAeLanMaxSlots));
    r.slots = static_cast<int32_t>(std::clamp<long long>(number(line[4]), 2, kAeLanMaxSlots));
    r.has_password = number(line[5]) != 0 ? 1 : 0;
    const long long sid = number(line[6]);
    // Zero, negative, unreadable or over 32-bit session numbers become 1, since a session is never
    // 0.
    r.session_id = sid > 0 && sid <= 0xFFFFFFFFll ? static_cast<uint32_t>(sid) : 1;
    // A present value is forced into range, so 50 becomes 20.
    if (!line[7].empty()) r.input_delay = static_cast<int32_t>(std::clamp<long long>(number(line[7]), 2, 20));
    if (!line[8].empty()) r.input_prediction = static_cast<int32_t>(std::clamp<long long>(number(line[8]), 2, 16));
    if (!line[9].empty()) r.rollback = number(line[9]) != 0 ? 1 : 0;
    r.rtt_ms = static_cast<int32_t>(rtt_ms);
    r.last_seen_ms = now_ms();
    *room = r;
    return true;
}

// The endpoint is a room's identity: a newer record with the same endpoint replaces the old one in
// its place. A full table gives up the entry with the smallest `last_seen_ms`.
void ae_np_lan_store_room(const AeLanRoom& room) {
    if (room.endpoint[0] == '\0') return;
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i) {
        if (std::strcmp(g_lnch_lan_discovered[i].endpoint, room.endpoint) == 0) {
            g_lnch_lan_discovered[i] = room;
            return;
        }
    }
    if (g_lnch_lan_discovered_n < kAeLanMaxRooms) {
        g_lnch_lan_discovered[g_lnch_lan_discovered_n++] = room;
        return;
    }
    int oldest = 0;
    for (int i = 1; i < kAeLanMaxRooms; ++i)
        if (g_lnch_lan_discovered[i].last_seen_ms < g_lnch_lan_discovered[oldest].last_seen_ms) oldest = i;
    g_lnch_lan_discovered[oldest] = room;
}

void ae_np_lan_browse_pump() {
    if (!ae_np_lan_browsing()) return;
    char buf[1024];
    int errors = 0;
    for (;;) {
        HvntSockAddr from{};
        int would_block = 0;
        const int n = hvnt_os_recvfrom(g_lan_browse_sock, buf, sizeof buf - 1, &from, &would_block);
        if (n < 0) {
            // An empty queue ends the loop. Other errors are skipped, but the 65th in one call
            // ends it too, so a failing socket cannot hold the caller here.
            if (would_block || ++errors > 64) break;
            continue;
        }
        buf[n] = '\0';
        AeLanRoom room;
        // The round trip runs from the end of sending to this read, so it includes the time the
        // beacon waited for a pump.
        if (ae_np_lan_parse_beacon(buf, from, now_ms() - g_lan_browse_t0, &room)) ae_np_lan_store_room(room);
    }
    // Tested after the queue is drained, so a late pump still stores what had arrived. The signed
    // difference also holds when the deadline has wrapped past 0.
    if (static_cast<int32_t>(g_lan_browse_deadline - now_ms()) > 0) return;
    end_browse();
}

int ae_np_lan_occupied(const AeLanLobbyState& room) {
    int n = 0;
    for (int i = 0; i < room.slots && i < kAeLanMaxSlots; ++i) n += room.names[i].empty() ? 0 : 1;
    return n;
}

AeLanRoom ae_np_lan_room_from_state(const AeLanLobbyState& s, int32_t rtt_ms) {
    AeLanRoom r;
    copy_text(r.endpoint, sizeof r.endpoint, s.endpoint);
    copy_text(r.name, sizeof r.name, s.room_name.empty() ? "LAN Lobby" : s.room_name);
    copy_text(r.game, sizeof r.game, s.game.empty() ? "PSX" : s.game);
    r.players = ae_np_lan_occupied(s);
    r.slots = std::max(s.slots, 2);
    r.has_password = s.password.empty() ? 0 : 1;
    r.rtt_ms = rtt_ms;
    // The room state has no delay, prediction or rollback fields, so this process's own settings
    // fill them in.
    r.input_delay = g_lnch_lobby_input_delay;
    r.input_prediction = g_lnch_lobby_input_prediction;
    r.rollback = g_lnch_rollback;
    r.session_id = s.session_id != 0 ? s.session_id : 1;
    r.last_seen_ms = ae_np_now_ms();
    return r;
}

bool ae_np_lan_list_visible() {
    AeLanLobbyState room;
    return read_open_file_room(&room);
}

void ae_np_lan_file_promote_without_rtt() {
    AeLanLobbyState room;
    if (!read_open_file_room(&room)) return;
    g_lnch_lan_latency_ms = -1;
    // A room already heard over the network keeps its measured round trip instead of being
    // replaced by one with -1.
    for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
        if (room.endpoint == g_lnch_lan_discovered[i].endpoint) return;
    ae_np_lan_store_room(ae_np_lan_room_from_state(room, -1));
}

void ae_np_lan_rescan() {
    if (g_lnch_joined_lan) return;
    if (g_lnch_hosting_lan) {
        g_lnch_lan_latency_ms = 0;
        ae_np_lan_browse_start(200);
        AeLanLobbyState room;
        // The host lists its own room straight from the file with a round trip of 0, without
        // waiting for a beacon.
        if (read_open_file_room(&room)) ae_np_lan_store_room(ae_np_lan_room_from_state(room, 0));
        return;
    }
    // Set before the start so that a browse already running also picks it up when it ends. If no
    // socket could be opened, the flag is withdrawn and the file's room is added at once.
    g_lan_browse_file_pending = true;
    ae_np_lan_browse_start(300);
    if (ae_np_lan_browsing()) {
        ae_np_lan_browse_pump();
    } else {
        g_lan_browse_file_pending = false;
        ae_np_lan_file_promote_without_rtt();
    }
}

// Reads and clears the flag, so the end of the browse no longer adds the file's room.
bool ae_np_lan_take_file_pending() {
    const bool pending = g_lan_browse_file_pending;
    g_lan_browse_file_pending = false;
    return pending;
}
