// lan_lobby_net.cpp — the LAN lobby's room socket, pump, host handlers and update fan-out.
#include "runtime/netplay/adapter/lan_lobby_net.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "runtime/config/env/env_record.h"
#include "runtime/netplay/adapter/lan_lobby_lines.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/netplay_bios.h"
#include "runtime/netplay/netplay_lan_join.h"
#include "runtime/netplay/adapter/adapter_internal.h"
#include "vessik_byte_order.h"

// Runs a LAN lobby room over one nonblocking UDP socket, for the host and for a guest that dialled
// it. The pump sends the timed traffic, drains the socket and passes each datagram on by its first
// line, to the host handlers here or to the guest's dispatcher. Host handlers read the stored room
// afresh, change and write it, then send updates to the seats' known addresses. The arrays of
// addresses and offers run parallel to the room's seats and share their slot numbers. Closing the
// socket drops the addresses, while the list of heard guests, kept by player id, survives.
HvntSocket g_lnch_lan_udp = HVNT_INVALID_SOCKET;
HvntSockAddr g_lnch_lan_peers[kAeLanMaxSlots] = {};
// An address in g_lnch_lan_peers counts only while its flag here is set. Closing the socket or
// freeing a seat clears the flag and leaves the old address in place.
bool g_lnch_lan_peer_ok[kAeLanMaxSlots] = {};
uint32_t g_lnch_lan_join_pulse_ms = 0;
// 0 makes the host's next pump announce at once, so the pump stores 1 when the clock itself reads
// 0.
uint32_t g_lnch_lan_beacon_announce_ms = 0;
AeLanSlotBios g_lnch_lan_slot_bios[kAeLanMaxSlots];
AeLanSlotMemcard g_lnch_lan_slot_memcard[kAeLanMaxSlots];

namespace {

uint32_t g_lnch_lan_broadcast = 0xFFFFFFFFu;

// One byte is kept back for the terminator, so a datagram may fill at most 8447 bytes.
constexpr size_t kRecvBuffer = 8448;
// At this pace about 37 joins in a row must go missing before kSeatSilenceMs (15000 / 400) runs
// out.
constexpr uint32_t kKeepAliveMs = 400;
constexpr uint32_t kBeaconMs = 2000;
// A seated guest's launcher repeats its join every kKeepAliveMs; one not heard for this long is
// gone (its program was closed or killed), and its seat is freed for whoever comes next.
constexpr uint32_t kSeatSilenceMs = 15000;
// A gap this long between two pumps of the host's room is time the host did not listen (it was
// playing a match): a guest's silence counts from the end of it.
constexpr uint32_t kHostAwayMs = 2000;

// The host room's network guests by player id, and when each was last heard. By id, not by
// seat: seats move, and the room socket, with the seats' addresses, is closed for every match.
// A guest that joined through this machine's lobby file sends nothing and is not listed.
struct HeardGuest {
    // Empty marks a free entry.
    std::string id;
    uint32_t ms = 0;
};
HeardGuest s_heard[kAeLanMaxSlots];
// 0 after the socket was closed; free_silent_seats then treats the host as just returned.
uint32_t s_host_pumped_ms;  // the host room's last pump

// An empty id finds nothing. Free entries have an empty id too, so without that test a seat with
// no id would be matched to one of them.
HeardGuest* heard_guest(const std::string& id) {
    for (HeardGuest& g : s_heard)
        if (!id.empty() && g.id == id) return &g;
    return nullptr;
}

// The network guest `id` was heard (its join, or anything from its seat's address) at `now`.
void note_heard(const std::string& id, uint32_t now) {
    if (id.empty()) return;
    // The guest's own entry comes first, which keeps one entry per id; then a free one; and with
    // the table full, the entry with the smallest time is replaced.
    HeardGuest* g = heard_guest(id);
    for (HeardGuest& other : s_heard)
        if (!g && other.id.empty()) g = &other;
    if (!g) g = std::min_element(std::begin(s_heard), std::end(s_heard),
                                 [](const HeardGuest& a, const HeardGuest& b) { return a.ms < b.ms; });
    *g = HeardGuest{id, now};
}

// The 32-bit count wraps after about 49.7 days. Intervals are therefore taken as unsigned
// differences, which stay right across the wrap: from 0xFFFFFF00 to 0x00000100 is 0x200, or 512
// ms.
uint32_t now_ms() { return static_cast<uint32_t>(hvnt_os_monotonic_ms()); }

bool tracing() { return vessik_env_record().netplay.net_lobby_trace.on; }

// "LAN trace: send <first line> to <address>:<port>", the address as eight hex digits.
void trace_datagram(const char* verb, const char* direction, std::string_view text, const HvntSockAddr& peer) {
    // Printing stops at the first line feed, which keeps a join's later fields, the password among
    // them, out of the trace.
    const size_t end = text.find('\n');
    // Address and port are held in network order.
    std::fprintf(stderr, "LAN trace: %s %.*s %s %08x:%u\n", verb,
                 static_cast<int>(end != std::string_view::npos ? end : text.size()), text.data(), direction,
                 vessik_be32(reinterpret_cast<const uint8_t*>(&peer.addr)),
                 unsigned{vessik_be16(reinterpret_cast<const uint8_t*>(&peer.port))});
}

int clamp_int(int v, int lo, int hi) { return std::min(std::max(v, lo), hi); }

// A whole decimal number, or false.
bool parse_int(const std::string& text, long long* out) {
    // strtoll converts nothing in an empty text and leaves `end` on the terminator, so without
    // this test an empty field would pass as 0.
    if (text.empty()) return false;
    char* end = nullptr;
    // Leading white space and a sign are accepted, and a number too large is held at the limit of
    // long long, so callers that need a range must test it themselves. "7777x" stops at the x and
    // is refused.
    const long long v = std::strtoll(text.c_str(), &end, 10);
    if (*end != '\0') return false;
    *out = v;
    return true;
}

// "a.b.c.d": four decimal numbers 0..255. A guest dials numbers only and never looks a name up.
bool dotted_ipv4(const char* host) {
    int parts = 0;
    for (const char* p = host;; ++p) {
        int value = 0, digits = 0;
        // Reading up to four digits lets the next test see that a part is too long, while the
        // value stays at 9999 or less and cannot overflow. "0001" is refused for its four digits,
        // "256" for its value.
        for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) value = value * 10 + (*p - '0');
        if (digits == 0 || digits > 3 || value > 255) return false;
        ++parts;
        // "1.2.3" ends here with three parts and is refused; "1.2.3.4.5" is refused below, at the
        // dot after its fourth part.
        if (*p == '\0') return parts == 4;
        if (*p != '.' || parts == 4) return false;
    }
}

// The host a network guest dialled, from `g_lnch_lan_endpoint`.
bool dialled_host(HvntSockAddr* out) {
    char host[64];
    uint16_t port = 0;
    // The order matters: the resolver is reached only once the host is known to be four numbers,
    // so a name is never passed to it.
    return hvnt_os_parse_hostport(g_lnch_lan_endpoint.c_str(), host, sizeof host, &port) == 0 && dotted_ipv4(host) &&
           hvnt_os_resolve_sockaddr(host, port, out) == 0;
}

// The room updates to every guest with a known address, or to the one slot `only` (0..7).
void send_updates(const AeLanLobbyState& state, int only) {
    // The name sync below writes to the state it is given, so it works on a copy and the caller's
    // room stays as it was.
    AeLanLobbyState s = state;
    ae_np_lan_sync_legacy_names(&s);
    if (g_lnch_hosting_lan) ae_np_lan_sync_slot_offers(s.host_slot);
    // Formatted once for all peers. Each peer is sent the three generations, one datagram apiece.
    const std::string updates[3] = {ae_np_lan_format_update(s, 3), ae_np_lan_format_update(s, 4),
                                    ae_np_lan_format_update(s, 5)};
    for (int slot = 0; slot < kAeLanMaxSlots; ++slot) {
        // `only` of -1 means every slot with an address.
        if (!g_lnch_lan_peer_ok[slot] || (only >= 0 && slot != only)) continue;
        // The caps text goes out ahead of the updates and carries the session id on a line of its
        // own. A room without caps sends no such datagram.
        if (!s.match_caps_json.empty())
            ae_np_lan_send_text("ZENTAR6 MODS\n" + std::to_string(s.session_id) + "\n" + s.match_caps_json,
                                g_lnch_lan_peers[slot]);
        for (const std::string& u : updates) ae_np_lan_send_text(u, g_lnch_lan_peers[slot]);
    }
}

// What a JOIN trailer says the new player runs and brings.
void store_trailer_offers(int slot, const std::string& trailer) {
    // The lines in order: BIOS kind, can use vesbios, can use scph1001, has a card, shares it,
    // retail CRC. This must match what ae_np_lan_append_join_trailer writes. A line the trailer
    // lacks stays empty, and an empty number fails parse_int.
    std::string line[6];
    std::string_view rest = trailer;
    for (std::string& l : line) {
        const size_t end = rest.find('\n');
        l.assign(rest.substr(0, end));
        rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    }
    // Card and BIOS are judged apart, so one unreadable part does not discard the other. The
    // unreadable part is reset to its default, which keeps an earlier occupant's offer from
    // staying with the seat.
    long long has_card = 0, share = 0;
    if (parse_int(line[3], &has_card) && parse_int(line[4], &share))
        g_lnch_lan_slot_memcard[slot] = {1, has_card != 0 ? 1 : 0, share != 0 ? 1 : 0};
    else
        g_lnch_lan_slot_memcard[slot] = AeLanSlotMemcard{};
    long long can_ves = 0, can_retail = 0;
    const bool kind_ok = line[0] == "vesbios" || line[0] == "scph1001";
    if (!kind_ok || !parse_int(line[1], &can_ves) || !parse_int(line[2], &can_retail)) {
        g_lnch_lan_slot_bios[slot] = AeLanSlotBios{};
        return;
    }
    // 15 characters is what the sender's 16-byte CRC buffer can hold beside its terminator.
    const std::string crc = line[5].substr(0, 15);
    ae_np_lan_store_slot_bios(slot, line[0] == "vesbios", can_ves != 0, can_retail != 0,
                              netplay_bios_parse_crc(crc.c_str()));
}

// Writes a changed room and announces it; the caller decides whether the change clears `started`.
bool commit_room(AeLanLobbyState* room) {
    ae_np_lan_sync_legacy_names(room);
    // Peers are told only of a room that was written; when the write fails nothing is sent.
    if (!ae_np_write_lan_state(*room)) return false;
    ae_np_lan_send_update_to_peers(*room);
    return true;
}

// Handles both a first join and the keep-alive a seated guest repeats. The password is tested
// before the identity, so a guest with a wrong password gets that answer and leaves no mismatch
// message on the host's screen. The room is written only when a seat or a name changed.
void handle_join(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string id, name, password, trailer;
    bool had_newline = false;
    if (!lines.line(&id) || !lines.line(&name)) return;
    // The password may be the last field, with or without a line feed. "id\nname\n" gives an empty
    // password and no trailer; a line feed after the password means that what follows it is the
    // trailer.
    if (!lines.tail(&password, &had_newline)) password.clear();
    if (had_newline) trailer.assign(lines.rest());
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    if (password != room.password) {
        ae_np_lan_send_text("ZENTAR1 ERR\nbad_password\n", from);
        return;
    }
    if (!ae_np_lan_join_identity_ok(had_newline ? trailer.c_str() : nullptr, from)) return;
    const AeLanLobbyState before = room;
    // Looked up before seating, because afterwards the id would be found in its new seat. -1 marks
    // a newcomer, and a joiner with an empty id counts as one each time.
    const int held = id.empty() ? -1 : ae_np_lan_find_slot_by_id(room, id);
    const int slot = ae_np_lan_seat_guest(&room, id.c_str(), name.c_str());
    if (slot < 0) {
        ae_np_lan_send_text("ZENTAR1 ERR\nfull\n", from);
        return;
    }
    // Copies taken before the trailer overwrites the offers, so that a change in them can be seen
    // below.
    const AeLanSlotBios bios_before = g_lnch_lan_slot_bios[slot];
    const AeLanSlotMemcard card_before = g_lnch_lan_slot_memcard[slot];
    store_trailer_offers(slot, trailer);
    // A seated player's keep-alive that changes nothing is no change of the room: the host's
    // launch check must still find a started room started, and only the sender needs the
    // update that confirms its seat.
    const bool changed = held != slot || room.names[slot] != before.names[slot];
    if (changed) {
        room.started = false;
        ae_np_lan_sync_legacy_names(&room);
        // When the write fails the sender gets neither a recorded address nor an update that
        // confirms its seat.
        if (!ae_np_write_lan_state(room)) return;
    }
    const bool offers_changed = std::memcmp(&bios_before, &g_lnch_lan_slot_bios[slot], sizeof bios_before) != 0 ||
                                std::memcmp(&card_before, &g_lnch_lan_slot_memcard[slot], sizeof card_before) != 0;
    // Must be asked before the address is stored, after which it would always match.
    const bool moved = !ae_np_lan_peer_is(slot, from);
    // Stored before the updates go out, since send_updates skips slots without an address and the
    // newcomer would miss its own confirmation.
    ae_np_lan_set_peer_slot(slot, from);
    note_heard(room.player_ids[slot], ae_np_now_ms());
    // A plain keep-alive from slot 2 is answered to slot 2 alone. The same join from a new port,
    // or with a different card offer, goes to every known peer.
    send_updates(room, changed || offers_changed || moved ? -1 : slot);
    if (held < 0 && !room.names[slot].empty()) ae_np_lan_chat_announce(room.names[slot].c_str(), "has joined.");
}

// This form has no id: the name comes first, then the password.
void handle_join_first_generation(const char* body, const HvntSockAddr& from) {
    AeLanLines lines(body);
    std::string name, password;
    bool had_newline = false;
    if (!lines.line(&name)) return;
    if (!lines.tail(&password, &had_newline)) password.clear();
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    if (password != room.password) {
        ae_np_lan_send_text("ZENTAR1 ERR\nbad_password\n", from);
        return;
    }
    // The result is not used, as no seat is given on this path.
    ae_np_lan_join_identity_ok(nullptr, from);  // always refuses: a first-generation joiner has no trailer
}

// Empties `slot` of `room` (none for -1) and announces the change: the player has left.
void free_seat(AeLanLobbyState* room, int slot) {
    // Kept for the announcement, which comes after the name has been cleared.
    std::string gone;
    if (slot >= 0) {
        gone = room->names[slot];
        room->names[slot].clear();
        room->player_ids[slot].clear();
        ae_np_lan_clear_slot_bios(slot);
        // Cleared before the room is committed, so the update about the change no longer goes to
        // the player who left.
        g_lnch_lan_peer_ok[slot] = false;
        ae_np_lan_rtt_reset(slot, 0);
    }
    room->started = false;
    // The chat line appears only if the changed room was written and the seat had a name.
    if (commit_room(room) && !gone.empty()) ae_np_lan_chat_announce(gone.c_str(), "has left.");
}

void handle_leave(const char* body, const HvntSockAddr& from, bool by_id) {
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    AeLanLines lines(body);
    std::string who;
    bool had_newline = false;
    int slot = -1;
    if (by_id) {
        if (!lines.line(&who)) return;
        if (!who.empty()) slot = ae_np_lan_find_slot_by_id(room, who);
    } else {
        // The name may end without a line feed. With no name at all, the first occupied seat other
        // than the host's is taken: with the host in 0 and players in 2 and 3, that is 2.
        lines.tail(&who, &had_newline);
        if (!who.empty()) {
            slot = ae_np_lan_find_guest_slot_by_name(room, who);
        } else {
            for (int i = 0; i < room.slots && slot < 0; ++i)
                if (i != room.host_slot && !room.names[i].empty()) slot = i;
        }
    }
    // A seat that was found is freed only for a datagram from that seat's own address, and the
    // host's seat is not freed this way.
    if (slot >= 0 && (slot == room.host_slot || !ae_np_lan_peer_is(slot, from))) return;
    free_seat(&room, slot);
}

// Anything a seated guest sends from its seat's address shows it is there.
void note_heard_from(const HvntSockAddr& from) {
    AeLanLobbyState room;
    // The address is compared first, so the stored room is read only for a datagram from a known
    // peer.
    for (int slot = 0; slot < kAeLanMaxSlots; ++slot)
        if (ae_np_lan_peer_is(slot, from) && ae_np_read_lan_state(&room) && slot < room.slots)
            return note_heard(room.player_ids[slot], ae_np_now_ms());
}

// Frees the seats of network guests that have not been heard for kSeatSilenceMs, and forgets the
// guests that hold no seat.
void free_silent_seats(uint32_t now) {
    // If the last pump was at 10000 and a match lasts until 190000, the gap of 180000 ms counts as
    // absence. Each guest's time is then set to 190000, and a seat can be freed from 205000 on.
    const bool back = s_host_pumped_ms == 0 || now - s_host_pumped_ms >= kHostAwayMs;
    s_host_pumped_ms = now;
    AeLanLobbyState room;
    if (!ae_np_read_lan_state(&room)) return;
    for (HeardGuest& g : s_heard) {
        if (back) g.ms = now;
        if (!g.id.empty() && ae_np_lan_find_slot_by_id(room, g.id) < 0) g = HeardGuest{};
    }
    for (int slot = 0; slot < room.slots && slot < kAeLanMaxSlots; ++slot) {
        HeardGuest* g = heard_guest(room.player_ids[slot]);
        // The host's seat and empty seats are passed over, and so is a guest with no entry, which
        // joined through the lobby file. `g` is tested before its time is read.
        if (slot == room.host_slot || room.names[slot].empty() || !g || now - g->ms < kSeatSilenceMs) continue;
        std::fprintf(stderr, "netplay: LAN seat %d (%s) not heard for %u ms; freed\n", slot, room.names[slot].c_str(),
                     unsigned(now - g->ms));
        *g = HeardGuest{};
        // Works on the same `room`, so a second silent guest in this pass is freed from the state
        // already changed.
        free_seat(&room, slot);
    }
}

// Tags are compared whole, and one that matches nothing is dropped without an answer. The empty
// branch belongs to a call that has already handled the datagram when it returns true.
void host_dispatch(std::string_view tag, const char* body, const HvntSockAddr& from) {
    if (tag == "ZENTAR1 PING") {
        ae_np_lan_send_text("ZENTAR1 PONG\n", from);
    } else if (tag == "ZENTAR1 BROWSE") {
        AeLanLobbyState room;
        // A started room does not answer, so browsing finds only rooms still waiting.
        if (ae_np_read_lan_state(&room) && !room.started) ae_np_lan_send_text(ae_np_lan_format_beacon(room), from);
    } else if (tag == "ZENTAR3 JOIN") {
        handle_join(body, from);
    } else if (tag == "ZENTAR1 JOIN") {
        handle_join_first_generation(body, from);
    } else if (ae_np_lan_host_seats_dispatch(tag, body, from)) {
    } else if (tag == "ZENTAR3 LEAVE") {
        handle_leave(body, from, true);
    } else if (tag == "ZENTAR1 LEAVE") {
        handle_leave(body, from, false);
    }
}

}  // namespace

void ae_np_lan_set_broadcast_address(uint32_t address) { g_lnch_lan_broadcast = address; }
uint32_t ae_np_lan_broadcast_address() { return g_lnch_lan_broadcast; }

bool ae_np_lan_udp_ensure(bool bind, uint16_t port) {
    if (hvnt_os_startup() != 0) return false;
    // An open socket is kept whatever `bind` and `port` say; to change either, close it first.
    if (hvnt_os_socket_valid(g_lnch_lan_udp)) return true;
    g_lnch_lan_udp = hvnt_os_socket_create_dgram();
    bool ok = hvnt_os_socket_valid(g_lnch_lan_udp) && hvnt_os_set_nonblocking(g_lnch_lan_udp) == 0;
    if (ok && bind) {
        HvntSockAddr any{};
        ok = hvnt_os_resolve_sockaddr(nullptr, port, &any) == 0 && hvnt_os_bind(g_lnch_lan_udp, &any) == 0;
    }
    // Closing after a failed step leaves no half-prepared socket, so the next call starts from the
    // beginning.
    if (!ok) ae_np_lan_udp_close();
    return ok;
}

void ae_np_lan_udp_close() {
    if (tracing())
        std::fprintf(stderr, "LAN trace: close socket (host=%d guest=%d)\n", g_lnch_hosting_lan ? 1 : 0,
                     g_lnch_joined_lan ? 1 : 0);
    hvnt_os_socket_destroy(&g_lnch_lan_udp);
    // Guests become known again with their next join, which stores the address anew.
    std::fill(std::begin(g_lnch_lan_peer_ok), std::end(g_lnch_lan_peer_ok), false);
    s_host_pumped_ms = 0;
    for (int slot = 0; slot < kAeLanMaxSlots; ++slot)
        if (g_lnch_lan_rtt[slot].peer_key != 0) ae_np_lan_rtt_reset(slot, 0);
}

uint16_t ae_np_lan_endpoint_port(const std::string& endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return 7777;
    long long port = 0;
    if (!parse_int(endpoint.substr(colon + 1), &port) || port < 1 || port > 65535) return 7777;
    return static_cast<uint16_t>(port);
}

// The address sits above the 16 port bits, both as stored in network order: address 0x0500A8C0
// with port 0x401F gives 0x0500A8C0401F. A key of 0 stands for no peer.
uint64_t ae_np_lan_peer_key(const HvntSockAddr& address) {
    return (static_cast<uint64_t>(address.addr) << 16) | address.port;
}

// A slot out of range, such as the -1 of a failed search, gives false, and so does a seat whose
// address is no longer valid.
bool ae_np_lan_peer_is(int slot, const HvntSockAddr& from) {
    return slot >= 0 && slot < kAeLanMaxSlots && g_lnch_lan_peer_ok[slot] &&
           ae_np_lan_peer_key(g_lnch_lan_peers[slot]) == ae_np_lan_peer_key(from);
}

// False on the host, for a guest that joined through the lobby file, and when the endpoint is not
// a dotted address. It does not open the socket.
bool ae_np_lan_send_to_host(const std::string& text) {
    HvntSockAddr host{};
    return g_lnch_joined_lan && g_lnch_remote_lan && dialled_host(&host) && ae_np_lan_send_text(text, host);
}

void ae_np_lan_set_peer_slot(int slot, const HvntSockAddr& address) {
    if (slot < 0 || slot >= kAeLanMaxSlots) return;
    g_lnch_lan_peers[slot] = address;
    g_lnch_lan_peer_ok[slot] = true;
    const uint64_t key = ae_np_lan_peer_key(address);
    // A keep-alive from the same address keeps the round-trip measurements; a new address starts
    // them over.
    if (g_lnch_lan_rtt[slot].peer_key != key) ae_np_lan_rtt_reset(slot, key);
}

bool ae_np_lan_send_text(const std::string& text, const HvntSockAddr& to) {
    if (!hvnt_os_socket_valid(g_lnch_lan_udp)) return false;
    if (tracing()) trace_datagram("send", "to", text, to);
    // True means the whole text was handed to the socket, not that it arrived.
    return hvnt_os_sendto(g_lnch_lan_udp, text.data(), text.size(), &to) == static_cast<int>(text.size());
}

// Builds the header lines and then one block per slot, in slot order. Generation 4 adds four BIOS
// lines to a block, and generation 5 three card lines more, plus one card line in the header. A
// session id of 0 is sent as 1.
std::string ae_np_lan_format_update(const AeLanLobbyState& state, int generation) {
    // Buffer limits of the three generations: a block is appended only while the text is shorter.
    const size_t limit = generation == 3 ? 1408 : generation == 4 ? 1888 : 2128;
    char line[1024];
    std::snprintf(line, sizeof line, "ZENTAR%d UPDATE\n%d\n%d\n%d\n%u\n", generation, state.slots, state.host_slot,
                  state.started ? 1 : 0, state.session_id != 0 ? state.session_id : 1u);
    std::string text = line;
    if (generation == 5) text += std::to_string(g_lnch_guest_memcard ? 1 : 0) + "\n";
    const size_t capacity = generation == 3 ? 1536 : generation == 4 ? 2048 : 2304;
    for (int i = 0; i < state.slots && i < kAeLanMaxSlots; ++i) {
        // Both tests end the loop rather than skip a block, because a block's place tells its
        // slot. In generation 3, a text of 1400 passes this one, but a block of 140 would make
        // 1540, beyond 1536, and is left out.
        if (text.size() >= limit) break;
        std::string block = state.player_ids[i] + "\n" + state.names[i] + "\n";
        if (generation >= 4) {
            const AeLanSlotBios& b = g_lnch_lan_slot_bios[i];
            std::snprintf(line, sizeof line, "%d\n%d\n%d\n%d\n", b.known ? 1 : 0, b.prefer_vesbios ? 1 : 0,
                          b.can_vesbios ? 1 : 0, b.can_scph1001 ? 1 : 0);
            block += line;
        }
        if (generation == 5) {
            const AeLanSlotMemcard& m = g_lnch_lan_slot_memcard[i];
            std::snprintf(line, sizeof line, "%d\n%d\n%d\n", m.known ? 1 : 0, m.has_card ? 1 : 0, m.share ? 1 : 0);
            block += line;
        }
        // The fixed buffer of the wire form cuts a block that does not fit; never send a cut block.
        if (text.size() + block.size() >= capacity) break;
        text += block;
    }
    return text;
}

void ae_np_lan_send_update_to_peers(const AeLanLobbyState& state) { send_updates(state, -1); }

// The password itself is not sent, only whether there is one. The host counts among the occupied
// seats, and the input settings are brought into range: a delay of 0 is announced as 2.
std::string ae_np_lan_format_beacon(const AeLanLobbyState& state) {
    int occupied = 0;
    for (int i = 0; i < state.slots && i < kAeLanMaxSlots; ++i) occupied += state.names[i].empty() ? 0 : 1;
    char text[512];
    std::snprintf(text, sizeof text, "ZENTAR1 BEACON\n%s\n%s\n%s\n%d\n%d\n%d\n%u\n%d\n%d\n%d\n",
                  state.room_name.empty() ? "LAN Lobby" : state.room_name.c_str(),
                  state.game.empty() ? "PSX" : state.game.c_str(), state.endpoint.c_str(), occupied,
                  std::max(state.slots, 2), state.password.empty() ? 0 : 1, state.session_id != 0 ? state.session_id : 1u,
                  clamp_int(g_lnch_lobby_input_delay, 2, 20), clamp_int(g_lnch_lobby_input_prediction, 2, 16),
                  g_lnch_rollback ? 1 : 0);
    return text;
}

// Without a BIOS offer the trailer says vesbios only, and without a card offer it says no card. A
// piece is added whole or not at all, and the text stays below 640 bytes.
void ae_np_lan_append_join_trailer(std::string* text) {
    const PsxLobbyBiosOffer* bios = psx_lobby_bios_offer();
    const PsxLobbyMemcardOffer* card = psx_lobby_memcard_offer();
    const bool offered = bios != nullptr && bios->offered;
    char crc[16] = "";
    // The CRC line stays empty unless the player can use scph1001.
    if (offered && bios->can_scph1001) netplay_bios_format_crc(bios->retail_crc, crc, sizeof crc);
    const std::string pieces[6] = {
        offered ? std::string(bios->prefer_vesbios ? "vesbios" : "scph1001") + "\n" +
                      (bios->can_vesbios ? "1" : "0") + "\n" + (bios->can_scph1001 ? "1" : "0") + "\n"
                : std::string("vesbios\n1\n0\n"),
        std::string(card != nullptr && card->has_card ? "1" : "0") + "\n" + (card != nullptr && card->share ? "1" : "0") + "\n",
        std::string(crc) + "\n",
        std::string(psx_lobby_game_version() != nullptr ? psx_lobby_game_version() : "") + "\n",
        ae_np_lan_game_name() + "\n",
        std::string(psx_lobby_disc_fp()) + " " + psx_lobby_disc_label() + "\n",
    };
    for (const std::string& piece : pieces)
        if (text->size() < 640 && text->size() + piece.size() < 640) *text += piece;
}

// Compares build, disc and game in that order and stops at the first mismatch. The sender gets an
// error code, the local player a readable message. A null trailer is read as an empty one.
bool ae_np_lan_join_identity_ok(const char* trailer, const HvntSockAddr& sender) {
    char version[128], game[128];
    netplay_lan_join_version(trailer != nullptr ? trailer : "", version, sizeof version);
    netplay_lan_join_game(trailer != nullptr ? trailer : "", game, sizeof game);
    const char* mine = psx_lobby_game_version() != nullptr ? psx_lobby_game_version() : "";
    if (!netplay_lan_version_ok(mine, version)) {
        std::fprintf(stderr, "netplay: LAN join refused: guest build \"%s\", this build \"%s\"\n",
                     version[0] != '\0' ? version : "(none)", mine);
        ae_np_lan_send_text("ZENTAR1 ERR\nversion_mismatch\n", sender);
        psx_lobby_set_last_error("A player with another build of the game tried to join. Both players need the same release.");
        return false;
    }
    char disc_fp[65], disc[64];
    netplay_lan_join_disc(trailer != nullptr ? trailer : "", disc_fp, sizeof disc_fp, disc, sizeof disc);
    if (!netplay_lan_disc_ok(psx_lobby_disc_fp(), disc_fp)) {
        std::fprintf(stderr, "netplay: LAN join refused: guest disc \"%s\" (%s), this disc \"%s\" (%s)\n", disc, disc_fp,
                     psx_lobby_disc_label(), psx_lobby_disc_fp());
        // The answer names this room's disc, so the guest can learn which one is needed.
        ae_np_lan_send_text(std::string("ZENTAR1 ERR\ndisc_mismatch\n") + psx_lobby_disc_label() + "\n", sender);
        const std::string text = std::string("A player with another disc (") + (disc[0] ? disc : "unnamed") +
                                 ") tried to join. Both players need the same disc image: this room plays " +
                                 psx_lobby_disc_label() + ".";
        psx_lobby_set_last_error(text.c_str());
        return false;
    }
    const std::string local_game = ae_np_lan_game_name();
    if (!netplay_lan_game_ok(local_game.c_str(), game)) {
        std::fprintf(stderr, "netplay: LAN join refused: guest game \"%s\", this game \"%s\"\n",
                     game[0] != '\0' ? game : "(none)", local_game.c_str());
        ae_np_lan_send_text("ZENTAR1 ERR\ngame_mismatch\n", sender);
        psx_lobby_set_last_error(
            "A player with a different game, or an older build, tried to join. Both players need the same game and release.");
        return false;
    }
    return true;
}

// `text` must end with a zero byte. Without a line feed the whole text is the tag and `body` is
// the empty string at its end.
void ae_np_lan_handle_datagram(const char* text, const HvntSockAddr& from) {
    const char* end = std::strchr(text, '\n');
    const std::string_view tag(text, end != nullptr ? static_cast<size_t>(end - text) : std::strlen(text));
    const char* body = end != nullptr ? end + 1 : text + tag.size();
    if (g_lnch_remote_lan) {
        // A network guest hears only the host it dialled.
        HvntSockAddr dialled{};
        if (!dialled_host(&dialled) || ae_np_lan_peer_key(dialled) != ae_np_lan_peer_key(from)) return;
    }
    // Comes before the round-trip dispatcher, which may consume the datagram and return; its
    // traffic must still count as a sign of life.
    if (g_lnch_hosting_lan) note_heard_from(from);
    if (ae_np_lan_rtt_dispatch(tag, body, from)) return;
    if (g_lnch_hosting_lan) host_dispatch(tag, body, from);
    else if (g_lnch_joined_lan && g_lnch_remote_lan) ae_np_lan_guest_dispatch(std::string(tag), body);
}

void ae_np_lan_udp_pump() {
    if (g_lnch_hosting_lan) {
        AeLanLobbyState room;
        // Read on each pump, so the port follows the stored endpoint and the `started` flag is
        // current.
        if (!ae_np_read_lan_state(&room)) return;
        if (!ae_np_lan_udp_ensure(true, ae_np_lan_endpoint_port(room.endpoint))) return;
        // Once the room has started, the host sends neither probes nor beacons.
        if (!room.started) {
            const uint32_t now = now_ms();
            for (int slot = 0; slot < room.slots && slot < kAeLanMaxSlots; ++slot)
                if (slot != room.host_slot && g_lnch_lan_peer_ok[slot])
                    ae_np_lan_rtt_probe(slot, g_lnch_lan_peers[slot], now);
            if (g_lnch_lan_beacon_announce_ms == 0 || now - g_lnch_lan_beacon_announce_ms >= kBeaconMs) {
                g_lnch_lan_beacon_announce_ms = now != 0 ? now : 1;
                // Sockets refuse to send to a broadcast address until this option is set, and the
                // socket may have been opened anew since the last beacon.
                hvnt_os_setsockopt_broadcast(g_lnch_lan_udp, 1);
                HvntSockAddr to{};
                to.family = HVNT_AF_INET;
                to.addr = g_lnch_lan_broadcast;
                // Swaps the two bytes: 7777 is 0x1E61 and becomes 0x611E, which a little-endian
                // machine stores as 1E 61, the network order.
                to.port = static_cast<uint16_t>(((ae_np_lan_endpoint_port(room.endpoint) & 0xFF) << 8) |
                                                (ae_np_lan_endpoint_port(room.endpoint) >> 8));
                ae_np_lan_send_text(ae_np_lan_format_beacon(room), to);
            }
        }
    } else if (g_lnch_joined_lan && g_lnch_remote_lan) {
        // A guest binds no fixed port; the system picks one with the first send, and it lasts as
        // long as the socket.
        if (!ae_np_lan_udp_ensure(false, 0)) return;
        const uint32_t now = now_ms();
        if (now - g_lnch_lan_join_pulse_ms >= kKeepAliveMs) {
            g_lnch_lan_join_pulse_ms = now;
            HvntSockAddr to{};
            if (dialled_host(&to)) {
                if (!g_lnch_remote_lan_state.started) ae_np_lan_rtt_probe(g_lnch_remote_lan_state.host_slot, to, now);
                const char* display = psx_lobby_display_name();
                // The field order is the one handle_join reads: id, name, password, then the
                // trailer.
                std::string join = "ZENTAR3 JOIN\n" + ae_np_lan_local_player_id() + "\n" +
                                   (display != nullptr && display[0] != '\0' ? display : "Player") + "\n" +
                                   g_lnch_remote_lan_state.password + "\n";
                ae_np_lan_append_join_trailer(&join);
                ae_np_lan_send_text(join, to);
            }
        }
        ae_np_lan_guest_swap_pump();
    } else {
        return;
    }
    char buffer[kRecvBuffer];
    int errors = 0;
    for (;;) {
        HvntSockAddr from{};
        int would_block = 0;
        // One byte is held back because the handlers read the datagram as a zero-terminated
        // string.
        const int n = hvnt_os_recvfrom(g_lnch_lan_udp, buffer, sizeof buffer - 1, &from, &would_block);
        if (n < 0) {
            // An over-long datagram is consumed and skipped; other errors (a peer's port
            // unreachable) end this frame's drain after a bounded number.
            if (would_block || !hvnt_os_socket_valid(g_lnch_lan_udp) || ++errors > 64) break;
            continue;
        }
        buffer[n] = '\0';
        if (tracing()) trace_datagram("receive", "from", std::string_view(buffer, static_cast<size_t>(n)), from);
        ae_np_lan_handle_datagram(buffer, from);
        // A handler may have closed the socket, and then there is nothing left to drain.
        if (!hvnt_os_socket_valid(g_lnch_lan_udp)) break;
    }
    // Runs after the drain, so datagrams that were waiting in the socket count before any guest is
    // judged silent.
    if (g_lnch_hosting_lan) free_silent_seats(ae_np_now_ms());
}
