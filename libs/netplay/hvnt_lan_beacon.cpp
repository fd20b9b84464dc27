// hvnt_lan_beacon.cpp — the LAN room beacon (see hvnt_lan_beacon.h).
//
// Sections: texts and endpoints · publisher · taking announces · listener queries.
#include "libs/netplay/hvnt_lan_beacon.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_text.h"

namespace {

constexpr const char* kMagic = "HVNTBC1";
// Holds the longest announce: 281 bytes for the first seven lines with every field full, plus at
// most 51 for the counters with two eleven-character numbers, 332 in all. That also stays below
// the listener's 511.
constexpr size_t kSendBuffer = 512;
// Magic, ANNOUNCE, room, endpoint, game, the two free texts and the counters.
constexpr int kMaxLines = 8;

// ---- Texts and endpoints ----

// Copies at most capacity - 1 bytes of `src` (null: empty) and zero-fills the rest.
void copy_field(char* dst, size_t capacity, const char* src) {
    std::memset(dst, 0, capacity);
    // strnlen bounds the read as well as the copy, and the last byte stays zero from the memset,
    // so the result is always terminated.
    if (src) std::memcpy(dst, src, strnlen(src, capacity - 1));
}

// Reads a decimal number of at most `max` from *p, advancing it; false without a digit or past
// the limit.
bool read_decimal(const char** p, uint32_t max, uint32_t* out) {
    const char* s = *p;
    if (*s < '0' || *s > '9') return false;
    uint32_t v = 0;
    while (*s >= '0' && *s <= '9') {
        v = v * 10 + uint32_t(*s - '0');
        // Checked after every digit, so `v` cannot overflow however long the number is: with a
        // limit of 65535 it never exceeds 655359. On failure *p stays where it was.
        if (v > max) return false;
        ++s;
    }
    *p = s;
    *out = v;
    return true;
}

// "a.b.c.d:port" exactly, with a port of 1..65535 and a private address.
bool valid_endpoint(const char* text) {
    if (!text) return false;
    const char* p = text;
    uint32_t address = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t octet = 0;
        if (!read_decimal(&p, 255, &octet)) return false;
        address = (address << 8) | octet;
        // A dot must follow the first three octets and a colon the fourth. A text that ends early
        // fails here, before anything past its terminator is read.
        if (*p++ != (i < 3 ? '.' : ':')) return false;
    }
    uint32_t port = 0;
    // The final `*p` test refuses trailing characters, such as a space after the port.
    if (!read_decimal(&p, 65535, &port) || port == 0 || *p) return false;
    return hvnt_ipv4_is_private(address) != 0;
}

// A copy of `src` with line breaks turned into spaces, so that a field stays on its line.
void one_line(char* dst, size_t capacity, const char* src) {
    // Copying first guarantees a terminator for the loop below. An unreplaced break in a room
    // "A\nB" would shift the lines, and a listener would read "B" as the endpoint.
    copy_field(dst, capacity, src);
    for (size_t i = 0; dst[i]; ++i)
        if (dst[i] == '\n' || dst[i] == '\r') dst[i] = ' ';
}

void set_room(HvntLanBeacon* b, const HvntLanRoom& room) {
    b->announced = room;
    // Makes the new room due at once instead of after the rest of the previous interval.
    b->next_send_ms = 0;
}

// ---- Taking announces ----

// The %d of a scanf: optional white space, an optional sign, digits; clamped to int.
bool read_int(const char** p, int* out) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t') ++s;
    // strtol returns 0 when it finds no digits, which would pass for a real value, so a digit is
    // required beforehand.
    if (!((*s >= '0' && *s <= '9') || ((*s == '-' || *s == '+') && s[1] >= '0' && s[1] <= '9')))
        return false;
    char* end = nullptr;
    long v = std::strtol(s, &end, 10);
    // Matters where long is 64 bits wide; with a 32-bit long, strtol has already saturated at
    // these limits.
    if (v > 2147483647L) v = 2147483647L;
    if (v < -2147483647L - 1) v = -2147483647L - 1;
    *out = int(v);
    *p = end;
    return true;
}

bool read_word(const char** p, const char* word) {
    const char* s = *p;
    while (*s == ' ' || *s == '\t') ++s;
    const size_t n = std::strlen(word);
    if (std::strncmp(s, word, n) != 0) return false;
    *p = s + n;
    return true;
}

// "pw=%d players=%d max=%d started=%d": all four values or none.
bool read_counters(const char* line, HvntLanRoom* room) {
    // Values are gathered here and reach the room only once all four have parsed, so a broken line
    // leaves no half-filled counters.
    int v[4];
    static const char* const kWords[4] = {"pw=", "players=", "max=", "started="};
    const char* p = line;
    for (int i = 0; i < 4; ++i)
        if (!read_word(&p, kWords[i]) || !read_int(&p, &v[i])) return false;
    // The two flags are reduced to 0 or 1, so "pw=7" is stored as 1; the player counts are kept as
    // sent, negative ones included.
    room->password = v[0] ? 1 : 0;
    room->players = v[1];
    room->max_players = v[2];
    room->started = v[3] ? 1 : 0;
    return true;
}

// The single way into the room table, for received and injected datagrams alike. Nothing in the
// table changes until the whole announce has been accepted.
int take_announce(HvntLanBeacon* b, const void* bytes, uint64_t length) {
    if (!b || b->publisher || !bytes) return 0;
    // One byte more than the longest datagram taken, for the terminator that the line splitting
    // and string calls need.
    char text[HVNT_LAN_BEACON_RECV_BYTES + 1];
    const size_t n = length < HVNT_LAN_BEACON_RECV_BYTES ? size_t(length) : HVNT_LAN_BEACON_RECV_BYTES;
    std::memcpy(text, bytes, n);
    text[n] = '\0';

    // Zeroed so that lines the datagram lacks stay null, which copy_field turns into empty texts.
    // An announce that stops after the endpoint is therefore still taken.
    const char* lines[kMaxLines] = {};
    const int count = hvnt_text_split_lines(text, lines, kMaxLines);
    if (count < 4 || std::strcmp(lines[0], kMagic) != 0 || std::strcmp(lines[1], "ANNOUNCE") != 0)
        return 0;
    if (!lines[2][0] || !lines[3][0] || !valid_endpoint(lines[3])) return 0;

    HvntLanRoom room{};
    copy_field(room.room, sizeof room.room, lines[2]);
    copy_field(room.endpoint, sizeof room.endpoint, lines[3]);
    copy_field(room.game, sizeof room.game, lines[4]);
    copy_field(room.aux_short, sizeof room.aux_short, lines[5]);
    copy_field(room.aux_long, sizeof room.aux_long, lines[6]);
    // Unreadable counters do not cost the room its entry; they are shown as zeros.
    if (!lines[7] || !read_counters(lines[7], &room)) {
        room.password = room.players = room.max_players = room.started = 0;
    }

    // The room's own slot, else a free one, else the one heard longest ago.
    HvntLanBeaconSlot* slot = nullptr;
    // Compares with the cut copy in `room`, not the raw line: an identifier longer than 39
    // characters would otherwise never match its own entry and would take a new slot each time.
    // Stale entries match too, so an identifier occupies at most one slot.
    for (auto& s : b->rooms)
        if (s.room.room[0] && std::strcmp(s.room.room, room.room) == 0) {
            slot = &s;
            break;
        }
    for (int i = 0; !slot && i < HVNT_LAN_BEACON_ROOMS; ++i)
        if (!b->rooms[i].room.room[0]) slot = &b->rooms[i];
    if (!slot) {
        slot = &b->rooms[0];
        for (auto& s : b->rooms)
            if (s.last_seen_ms < slot->last_seen_ms) slot = &s;
    }
    slot->room = room;
    slot->last_seen_ms = hvnt_os_monotonic_ms();
    return 1;
}

// ---- Listener queries ----

bool live(const HvntLanBeaconSlot& s, uint64_t now) {
    // Exactly 5000 ms of silence still counts as live, 5001 does not. The subtraction cannot wrap,
    // because last_seen_ms came from the same monotonic clock earlier.
    return s.room.room[0] && now - s.last_seen_ms <= HVNT_LAN_BEACON_LIVE_MS;
}

// Opens a beacon socket of either role; the handle is freed again on any failure.
int open_beacon(HvntLanBeacon** out, int port, bool publisher) {
    if (!out) return -1;
    *out = nullptr;
    if (port < 0 || port > 65535) return -1;
    // The zeroed block is already a valid start for both roles: every slot free, no room
    // announced, the next send due at once.
    auto* b = static_cast<HvntLanBeacon*>(std::calloc(1, sizeof(HvntLanBeacon)));
    if (!b) return -1;
    b->port = uint16_t(port ? port : HVNT_LAN_BEACON_PORT);
    b->publisher = publisher ? 1 : 0;
    // Set before the first step that can fail, because the failure path hands this field to the
    // destroy call, and the 0 left by calloc is a possible descriptor on POSIX systems.
    b->socket = HVNT_INVALID_SOCKET;
    HvntSockAddr local{};
    bool ok = hvnt_os_startup() == 0;
    if (ok) b->socket = hvnt_os_socket_create_dgram();
    ok = ok && hvnt_os_socket_valid(b->socket) && hvnt_os_set_nonblocking(b->socket) == 0;
    // Address reuse takes effect only when set before the bind below.
    if (ok && !publisher) ok = hvnt_os_setsockopt_reuseaddr(b->socket, 1) == 0;
    // Without this option the system refuses sends to 255.255.255.255.
    ok = ok && hvnt_os_setsockopt_broadcast(b->socket, 1) == 0;
    // A publisher binds port 0 and gets a free port from the system, so it does not compete with a
    // listener on the same machine. Its b->port is only the destination.
    ok = ok && hvnt_os_resolve_sockaddr(nullptr, publisher ? 0 : b->port, &local) == 0;
    ok = ok && hvnt_os_bind(b->socket, &local) == 0;
    if (ok && publisher) ok = hvnt_os_resolve_sockaddr("255.255.255.255", b->port, &b->target) == 0;
    if (!ok) {
        hvnt_os_socket_destroy(&b->socket);
        std::free(b);
        return -1;
    }
    *out = b;
    return 0;
}

}  // namespace

extern "C" {

// ---- Publisher ----

int hvnt_lan_beacon_publish_open(HvntLanBeacon** out, int port) { return open_beacon(out, port, true); }

int hvnt_lan_beacon_publish_set(HvntLanBeacon* b, const char* room, const char* endpoint,
                                const char* game) {
    HvntLanRoom r{};
    copy_field(r.room, sizeof r.room, room);
    copy_field(r.endpoint, sizeof r.endpoint, endpoint);
    copy_field(r.game, sizeof r.game, game);
    return hvnt_lan_beacon_publish_set_room(b, &r);
}

int hvnt_lan_beacon_publish_set_room(HvntLanBeacon* b, const HvntLanRoom* room) {
    if (!b || !b->publisher) return -1;
    HvntLanRoom r{};
    // A null room leaves `r` empty and so fails the check below, which makes it a way to stop
    // announcing, although the call returns -1.
    if (room) {
        copy_field(r.room, sizeof r.room, room->room);
        copy_field(r.endpoint, sizeof r.endpoint, room->endpoint);
        copy_field(r.game, sizeof r.game, room->game);
        copy_field(r.aux_short, sizeof r.aux_short, room->aux_short);
        copy_field(r.aux_long, sizeof r.aux_long, room->aux_long);
        r.password = room->password;
        r.players = room->players;
        r.max_players = room->max_players;
        r.started = room->started;
    }
    if (!r.room[0] || !valid_endpoint(r.endpoint)) {
        // Replaces the earlier room too, so a rejected update does not leave outdated details on
        // the air.
        set_room(b, HvntLanRoom{});
        return -1;
    }
    set_room(b, r);
    return 0;
}

int hvnt_lan_beacon_publish_set_target(HvntLanBeacon* b, const char* hostport) {
    if (!b || !b->publisher) return -1;
    // Resolved into a local first, so a failed lookup leaves the current target in place.
    HvntSockAddr target{};
    if (hvnt_endpoint_resolve(hostport, &target) != 0) return -1;
    b->target = target;
    return 0;
}

int hvnt_lan_beacon_format_announce(const HvntLanRoom* room, char* buf, uint64_t size) {
    if (!room || !buf || size < 32) return -1;
    HvntLanRoom r{};
    one_line(r.room, sizeof r.room, room->room);
    copy_field(r.endpoint, sizeof r.endpoint, room->endpoint);
    one_line(r.game, sizeof r.game, room->game);
    one_line(r.aux_short, sizeof r.aux_short, room->aux_short);
    one_line(r.aux_long, sizeof r.aux_long, room->aux_long);
    // Checked again because this function can be called directly, with a room that never went
    // through hvnt_lan_beacon_publish_set_room.
    if (!r.room[0] || !valid_endpoint(r.endpoint)) return -1;
    // snprintf reports its length as an int, so larger capacities are held to the int range.
    const size_t cap = size > 0x7FFFFFFF ? 0x7FFFFFFF : size_t(size);
    const int n = std::snprintf(buf, cap,
                                "%s\nANNOUNCE\n%s\n%s\n%s\n%s\n%s\npw=%d players=%d max=%d started=%d\n",
                                kMagic, r.room, r.endpoint, r.game, r.aux_short, r.aux_long,
                                room->password ? 1 : 0, int(room->players), int(room->max_players),
                                room->started ? 1 : 0);
    if (n < 0 || size_t(n) >= cap) return -1;
    return n;
}

int hvnt_lan_beacon_publish_tick(HvntLanBeacon* b) {
    if (!b || !b->publisher || !hvnt_os_socket_valid(b->socket)) return -1;
    if (!b->announced.room[0] || !b->announced.endpoint[0]) return 0;
    const uint64_t now = hvnt_os_monotonic_ms();
    if (now < b->next_send_ms) return 0;
    char text[kSendBuffer];
    const int n = hvnt_lan_beacon_format_announce(&b->announced, text, sizeof text);
    if (n < 0) return -1;
    // A failed send returns before next_send_ms moves, so the next tick tries again.
    if (hvnt_os_sendto(b->socket, text, size_t(n), &b->target) < 0) return -1;
    // Counted from now, not from the missed due time: if a send due at 1000 goes out at 3500, the
    // next is due at 4500, with no burst to catch up.
    b->next_send_ms = now + HVNT_LAN_BEACON_INTERVAL_MS;
    return 0;
}

// ---- Listener ----

int hvnt_lan_beacon_listen_open(HvntLanBeacon** out, int port) { return open_beacon(out, port, false); }

int hvnt_lan_beacon_listen_pump(HvntLanBeacon* b) {
    if (!b || b->publisher || !hvnt_os_socket_valid(b->socket)) return 0;
    int taken = 0;
    char buf[HVNT_LAN_BEACON_RECV_BYTES];
    // Ends only because the socket is non-blocking; a blocking one would stall the caller once the
    // queue is empty.
    for (;;) {
        // An empty datagram, an empty queue, an error or one too long for the buffer ends it.
        const int n = hvnt_os_recvfrom(b->socket, buf, sizeof buf, nullptr, nullptr);
        if (n <= 0) break;
        // Dropped datagrams add 0, so a result of 0 does not mean that nothing arrived.
        taken += take_announce(b, buf, uint64_t(n));
    }
    return taken;
}

int hvnt_lan_beacon_listen_inject(HvntLanBeacon* b, const void* bytes, uint64_t length) {
    return take_announce(b, bytes, length);
}

int hvnt_lan_beacon_lookup(const HvntLanBeacon* b, const char* room, char* buf, uint64_t size) {
    if (!buf || !size) return 0;
    // Done before the other checks, so the caller has a terminated string whatever the result.
    buf[0] = '\0';
    if (!b || !room || !room[0]) return 0;
    const uint64_t now = hvnt_os_monotonic_ms();
    for (const auto& s : b->rooms) {
        if (!s.room.room[0] || std::strcmp(s.room.room, room) != 0) continue;
        // The search can stop at a stale match, since no second slot holds the same identifier.
        if (!live(s, now)) return 0;
        // With a size of 10, at most 9 characters are copied and the terminator takes the tenth
        // byte.
        const size_t limit = size - 1 < sizeof s.room.endpoint ? size_t(size - 1) : sizeof s.room.endpoint;
        const size_t n = strnlen(s.room.endpoint, limit);
        std::memcpy(buf, s.room.endpoint, n);
        buf[n] = '\0';
        return n ? 1 : 0;
    }
    return 0;
}

int hvnt_lan_beacon_count(const HvntLanBeacon* b) {
    if (!b) return 0;
    const uint64_t now = hvnt_os_monotonic_ms();
    int n = 0;
    for (const auto& s : b->rooms) n += live(s, now) ? 1 : 0;
    return n;
}

// Reads the clock anew, so a room counted by hvnt_lan_beacon_count may have gone stale by now;
// callers looping up to that count must expect a 0.
int hvnt_lan_beacon_get(const HvntLanBeacon* b, int n, HvntLanRoom* out) {
    if (!b || !out || n < 0) return 0;
    const uint64_t now = hvnt_os_monotonic_ms();
    for (const auto& s : b->rooms) {
        if (!live(s, now)) continue;
        // Counts down over live slots only: with slot 0 stale and slots 1 and 2 live, n = 1 passes
        // slot 1 and returns slot 2.
        if (n-- == 0) {
            *out = s.room;
            return 1;
        }
    }
    return 0;
}

// Takes the address of the handle so that it can null it, which makes a second close harmless.
void hvnt_lan_beacon_close(HvntLanBeacon** b) {
    if (!b || !*b) return;
    hvnt_os_socket_destroy(&(*b)->socket);
    std::free(*b);
    *b = nullptr;
}

}  // extern "C"
