// lobby_rooms.cpp — what the lobby client knows about rooms: the lobby list and the players online,
// the room it is in (identity, endpoints, members on seats and spectator slots, ready flags, the
// seat swap), the two chat rings and the latency table, and the operations that create, join, leave
// and manage a room.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/netplay/lobby/chat_filter.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "runtime/netplay/netplay_bios.h"

// Sent with create, and the fallback when the created reply has no max_slots.
// psx_lobby_set_max_slots keeps it from 2 to 8.
int g_lobby_max_slots = 2;
int g_allow_spectators_pref = 0;
// Relay over ICE is used only if this, the match capabilities and lobby_host_ice_available all
// agree; see psx_lobby_request_start.
int g_relay_via_ice_pref = 1;
int g_relay_host_pref = 0;

namespace {

constexpr int k_default_spectator_base = 64;

// The number the server gave counts if it is positive. Otherwise spectator seats start at 64.
int spectator_base() {
    return g_lc.join.spectator_slot_base > 0 ? g_lc.join.spectator_slot_base : k_default_spectator_base;
}

// Entry of a seat in the 12-entry tables, or -1.
int seat_index(int seat) {
    // Player seats map to themselves and the four spectator seats follow them. With a base of 64,
    // seat 66 is entry PSX_LOBBY_MAX_SEATS + 2, while 68 gives -1.
    if (seat >= 0 && seat < PSX_LOBBY_MAX_SEATS) return seat;
    const int base = spectator_base();
    if (seat >= base && seat < base + 4) return PSX_LOBBY_MAX_SEATS + (seat - base);
    return -1;
}

// A key that is missing or holds another type gives null, so callers treat both as no list.
const LobbyJson* array_of(const LobbyJson& doc, const char* key) {
    const LobbyJson* a = json_find(doc, key);
    return a && a->is_array() ? a : nullptr;
}

// The sequence counter is left alone, so line numbers keep rising after a clear.
void chat_ring_clear(PsxLobbyClient::ChatRing& ring) {
    ring.head = 0;
    ring.count = 0;
}

// Fills one member from a seat object.
void read_member(const LobbyJson& seat, int index, bool spectator, PsxLobbyMember* m) {
    std::memset(m, 0, sizeof(*m));
    // A seat object without a slot number takes its position in the member table.
    m->slot = json_get_int(seat, "slot", index);
    json_get_str(seat, "player_id", m->player_id, sizeof(m->player_id));
    json_get_str(seat, "path", m->path, sizeof(m->path));
    m->path_fresh = json_get_bool(seat, "path_fresh");
    json_get_str(seat, "display_name", m->display_name, sizeof(m->display_name));
    m->ready = json_get_bool(seat, "ready");
    m->spectator = spectator ? 1 : 0;
    if (const LobbyJson* bios = json_find(seat, "bios_offer"); bios && bios->is_object()) {
        // Present means the object was sent at all, which keeps a missing offer apart from one
        // that says no to everything.
        m->bios_present = 1;
        char crc[16];
        json_get_str(*bios, "retail_crc", crc, sizeof(crc));
        m->retail_crc = netplay_bios_parse_crc(crc);
        // An offer that does not mention can_vesbios counts as able to use it.
        m->can_vesbios = json_get_bool(*bios, "can_vesbios", 1);
        m->can_scph1001 = json_get_bool(*bios, "can_scph1001");
        char prefer[16];
        json_get_str(*bios, "prefer", prefer, sizeof(prefer));
        m->prefer_vesbios = std::strcmp(prefer, "vesbios") == 0;
    }
    json_get_str(seat, "country", m->country, sizeof(m->country));
    json_get_str(seat, "account", m->account, sizeof(m->account));
    if (const LobbyJson* card = json_find(seat, "memcard_offer"); card && card->is_object()) {
        m->memcard_present = 1;
        m->has_card = json_get_bool(*card, "has_card");
        m->share = json_get_bool(*card, "share");
    }
}

// The player on each entry of the latency table; empty where nobody sits.
using Occupants = char[PSX_LOBBY_MAX_MEMBERS][sizeof(PsxLobbyMember::player_id)];

void read_occupants(Occupants& out) {
    // Zeroed in full, so an empty seat compares as an empty string before and after.
    std::memset(out, 0, sizeof out);
    for (int i = 0; i < g_lc.member_count; ++i) {
        const int e = seat_index(g_lc.members[i].slot);
        if (e >= 0) lobby_copy(out[e], sizeof out[e], g_lc.members[i].player_id);
    }
}

}  // namespace

void lobby_read_seats(const LobbyJson& doc) {
    // A round trip belongs to the player it was measured to: a seat that is left, or taken by
    // someone else, starts unmeasured again rather than showing (and delaying the start by) the
    // last occupant's latency.
    Occupants before;
    // Must run before member_count is reset and before the spectator base can change, since both
    // decide which player belongs to which entry.
    read_occupants(before);
    PsxLobbyJoinInfo& j = g_lc.join;
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    j.local_is_spectator = 0;
    // These fields keep their present value when the message leaves them out, so a partial update
    // does not wipe them. host_spectates has no such fallback.
    j.allow_spectators = json_get_bool(doc, "allow_spectators", j.allow_spectators);
    j.max_spectators = json_get_int(doc, "max_spectators", j.max_spectators);
    j.spectator_count = json_get_int(doc, "spectator_count", j.spectator_count);
    j.spectator_relay_base = json_get_int(doc, "spectator_relay_base", j.spectator_relay_base);
    j.host_spectates = json_get_bool(doc, "host_spectates");
    // Without the key the current base stays; zero or a negative number becomes 64.
    if (json_find(doc, "spectator_slot_base")) {
        const int base = json_get_int(doc, "spectator_slot_base", k_default_spectator_base);
        j.spectator_slot_base = base > 0 ? base : k_default_spectator_base;
    }
    // Players are read before spectators, so they come first in the member table, and
    // first_other_member finds a player before a spectator.
    for (int pass = 0; pass < 2; ++pass) {
        const LobbyJson* seats = array_of(doc, pass == 0 ? "slots" : "spectators");
        if (!seats) continue;
        for (const auto& seat : *seats) {
            if (g_lc.member_count >= PSX_LOBBY_MAX_MEMBERS) break;
            if (!seat.is_object()) continue;
            PsxLobbyMember* m = &g_lc.members[g_lc.member_count];
            read_member(seat, g_lc.member_count, pass == 1, m);
            ++g_lc.member_count;
            // The server's word on the local player is adopted here. If the local id is not in the
            // lists, local_ready and local_is_spectator stay 0 and local_slot keeps its old value.
            if (g_lc.player_id[0] && std::strcmp(m->player_id, g_lc.player_id) == 0) {
                g_lc.local_ready = m->ready;
                j.local_is_spectator = m->spectator;
                j.local_slot = m->slot;
            }
        }
    }
    Occupants after;
    read_occupants(after);
    // If seat 1 held "a" and now holds "b", or nobody, its latency goes back to -1; an unchanged
    // occupant keeps the measured value.
    for (int e = 0; e < PSX_LOBBY_MAX_MEMBERS; ++e)
        if (std::strcmp(before[e], after[e]) != 0) g_lc.latency[e] = -1;
}

namespace {

void read_host_player_id(const LobbyJson& doc) {
    char id[40];
    // A message without the id leaves the known host in place.
    if (json_get_str(doc, "host_player_id", id, sizeof(id)) && id[0])
        lobby_copy(g_lc.host_player_id, sizeof(g_lc.host_player_id), id);
}

// Shared by created and joined: the room is entered afresh.
void enter_room(const LobbyJson& doc, bool host) {
    // Old chat, ICE state and latencies are dropped before the new room's data comes in, so
    // nothing of an earlier room shows up in this one.
    PsxLobbyJoinInfo& j = g_lc.join;
    chat_ring_clear(g_lc.chat);
    psx_lobby_ice_discard();
    lobby_latency_reset();
    j.ice_host_relay = 0;
    g_lc.in_room = 1;
    g_lc.is_host = host ? 1 : 0;
    j.joined = 1;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    // Makes the first ping due at once instead of up to 2500 ms later.
    lobby_probes_schedule_clear();
    json_get_str(doc, "lobby_id", j.lobby_id, sizeof(j.lobby_id));
    j.session_id = json_get_int(doc, "session_id", 1);
    // Without a slot in the message the host sits on seat 0 and a guest on seat 1.
    j.local_slot = json_get_int(doc, "local_slot", host ? 0 : 1);
    json_get_str(doc, "host_endpoint", j.host_endpoint, sizeof(j.host_endpoint));
    json_get_str(doc, "guest_endpoint", j.guest_endpoint, sizeof(j.guest_endpoint));
    if (host) {
        // The creator is alone at first. The count rises with later lobby updates.
        j.player_count = 1;
        j.max_slots = json_get_int(doc, "max_slots", g_lobby_max_slots);
    } else {
        j.player_count = json_get_int(doc, "player_count", 2);
        j.max_slots = json_get_int(doc, "max_slots", 2);
    }
    j.last_error[0] = '\0';
    g_lc.host_player_id[0] = '\0';
    // The creator counts as host until the message names someone; an id from the server then
    // replaces this one.
    if (host) lobby_copy(g_lc.host_player_id, sizeof(g_lc.host_player_id), g_lc.player_id);
    read_host_player_id(doc);
    // Comes last, since the match endpoints are worked out from the role, the endpoints and the
    // player counts set above.
    lobby_room_tail(doc);
}

// Clears what a room leaves behind, for leave and for the server's end of the room.
void clear_room_state() {
    // Leaves g_lc.join alone: lobby_handle_room_end zeroes it separately, while psx_lobby_leave
    // keeps it.
    g_lc.member_count = 0;
    g_lc.local_ready = 0;
    g_lc.all_ready = 0;
    g_lc.launch_pending = 0;
    // Queued signals belong to the room that ended; with acceptance off as well, no probe exchange
    // carries over into the next room.
    psx_lobby_clear_signals();
    g_lc.signal_accept = 0;
    g_lc.in_room = 0;
    g_lc.is_host = 0;
    g_lc.host_player_id[0] = '\0';
    psx_lobby_set_local_match_caps(nullptr);
    lobby_latency_reset();
}

void chat_push(PsxLobbyClient::ChatRing& ring, const LobbyJson& doc, bool room_chat) {
    char text[256];
    json_get_str(doc, "text", text, sizeof(text));
    if (!text[0]) return;
    int slot;
    // While there is space the line goes behind the newest one. A full ring overwrites the oldest:
    // with head at 0 the new line lands in entry 0 and head moves to 1, now the oldest.
    if (ring.count < PSX_LOBBY_CHAT_LINES) {
        slot = (ring.head + ring.count) % PSX_LOBBY_CHAT_LINES;
        ++ring.count;
    } else {
        slot = ring.head;
        ring.head = (ring.head + 1) % PSX_LOBBY_CHAT_LINES;
    }
    PsxLobbyChatLine& line = ring.lines[slot];
    std::memset(&line, 0, sizeof(line));
    json_get_str(doc, "from_player_id", line.from_player_id, sizeof(line.from_player_id));
    json_get_str(doc, "from", line.from, sizeof(line.from));
    lobby_copy(line.text, sizeof(line.text), text);
    char mid[40], account[40];
    json_get_str(doc, "mid", mid, sizeof(mid));
    json_get_str(doc, "from_account", account, sizeof(account));
    // Only a room line with neither a message id nor an account is shown as a notice. A line
    // flagged system that carries one of them is handled like a player's and goes through the
    // filter.
    if (room_chat && json_get_bool(doc, "system") && !mid[0] && !account[0]) {
        line.system = 1;  // a server notice: shown as received
    } else {
        lobby_copy(line.mid, sizeof(line.mid), mid);
        lobby_copy(line.from_account, sizeof(line.from_account), account);
        hvnt_chat_filter_apply(line.text, sizeof(line.text));
        // Own lines are told by player_id, and none are while the local id is still unknown.
        line.own = g_lc.player_id[0] && std::strcmp(line.from_player_id, g_lc.player_id) == 0;
    }
    // Goes on rising when count has reached its limit, so a new line can be noticed in a full ring
    // too. The first line gets 1.
    line.sequence = ++ring.sequence;
}

int chat_get(const PsxLobbyClient::ChatRing& ring, int index, PsxLobbyChatLine* out) {
    // Index 0 is the oldest line. The caller gets a copy, which later messages do not change.
    if (!out || index < 0 || index >= ring.count) return 0;
    *out = ring.lines[(ring.head + index) % PSX_LOBBY_CHAT_LINES];
    return 1;
}

// Remembered list entries, so a refreshed list keeps latencies already measured.
struct OldEntry {
    char lobby_id[40];
    char host_endpoint[64];
    char lan[256];
    int rtt_ms;
};

void join_lan(const PsxLobbyListEntry& e, char* out, size_t size) {
    out[0] = '\0';
    size_t o = 0;
    for (int i = 0; i < e.lan_endpoint_count; ++i) {
        const int n = std::snprintf(out + o, size - o, "%s%s", i ? "|" : "", e.lan_endpoints[i]);
        if (n < 0 || static_cast<size_t>(n) >= size - o) break;
        o += static_cast<size_t>(n);
    }
}

}  // namespace

// The counterpart of port_is_zero: a null pointer, a missing colon and a port of 0 all give 0. The
// range of the port is not checked.
int endpoint_has_port(const char* endpoint) {
    if (!endpoint) return 0;
    const char* colon = std::strrchr(endpoint, ':');
    return colon && colon[1] && std::strtol(colon + 1, nullptr, 10) != 0;
}

void lobby_latency_reset(void) {
    for (auto& l : g_lc.latency) l = -1;
}

void lobby_latency_store(int seat, int ms) {
    // Keeps the highest value seen: 40 followed by 25 stays 40. It falls back only through
    // lobby_latency_reset or a change of occupant. Seats outside the table are ignored.
    const int i = seat_index(seat);
    if (i >= 0 && ms > g_lc.latency[i]) g_lc.latency[i] = ms;
}

int lobby_member_index_by_id(const char* player_id) {
    // An empty id is refused, since it would otherwise match a member that has none.
    if (!player_id || !player_id[0]) return -1;
    for (int i = 0; i < g_lc.member_count; ++i)
        if (std::strcmp(g_lc.members[i].player_id, player_id) == 0) return i;
    return -1;
}

// Works out where the match socket binds and whom it talks to. It starts from empty fields, so a
// case that sets no peer leaves none from an earlier call.
void lobby_compute_match_endpoints(void) {
    PsxLobbyJoinInfo& j = g_lc.join;
    j.match_bind[0] = '\0';
    j.match_peer[0] = '\0';
    // Over an ICE host relay there is no fixed address: any local port, and no peer.
    if (j.ice_host_relay) {
        lobby_copy(j.match_bind, sizeof(j.match_bind), "0.0.0.0:0");
        return;
    }
    // Through the server's input relay each player binds any port and talks to one endpoint, the
    // host's if it has a port and otherwise the guest's.
    if (!j.transport_host_relay && using_server_input_relay()) {
        lobby_copy(j.match_bind, sizeof(j.match_bind), "0.0.0.0:0");
        if (endpoint_has_port(j.host_endpoint)) lobby_copy(j.match_peer, sizeof(j.match_peer), j.host_endpoint);
        else if (endpoint_has_port(j.guest_endpoint)) lobby_copy(j.match_peer, sizeof(j.match_peer), j.guest_endpoint);
        return;
    }
    // With fewer than two players known, the room's size decides. A host alone in a four-slot room
    // counts as having many players.
    const int players = j.player_count < 2 ? j.max_slots : j.player_count;
    const bool many = players > 2;
    if (g_lc.is_host) {
        lobby_copy(j.match_bind, sizeof(j.match_bind), g_lc.local_bind);
        // A host has a fixed peer only in a two-player match that it does not relay; otherwise
        // match_peer stays empty.
        if (endpoint_has_port(j.guest_endpoint) && !j.transport_host_relay && !many)
            lobby_copy(j.match_peer, sizeof(j.match_peer), j.guest_endpoint);
    } else {
        // In a two-player match the guest binds its announced address, in a larger one any free
        // port. Either way it talks to the host.
        lobby_copy(j.match_bind, sizeof(j.match_bind), many ? "0.0.0.0:0" : g_lc.local_bind);
        lobby_copy(j.match_peer, sizeof(j.match_peer), j.host_endpoint);
    }
}

// The shared last step of created, joined and lobby_update. Callers must have stored the role,
// endpoints and counts before it, because the match endpoints are derived from them.
void lobby_room_tail(const LobbyJson& doc) {
    static char caps_text[9615];
    // A message without match_caps leaves the stored capabilities as they are.
    if (json_extract_object(doc, "match_caps", caps_text, sizeof(caps_text) - 1))
        parse_match_caps_object(caps_text, &g_lc.caps);
    lobby_compute_match_endpoints();
    lobby_read_seats(doc);
}

void lobby_handle_lobby_list(const LobbyJson& doc) {
    g_lc.online_count = 0;
    if (const LobbyJson* players = array_of(doc, "players")) {
        for (const auto& p : *players) {
            if (g_lc.online_count >= PSX_LOBBY_MAX_ONLINE) break;
            if (!p.is_object()) continue;
            PsxLobbyOnlinePlayer o{};
            json_get_str(p, "display_name", o.display_name, sizeof(o.display_name));
            json_get_str(p, "country", o.country, sizeof(o.country));
            json_get_str(p, "lobby_id", o.lobby_id, sizeof(o.lobby_id));
            json_get_str(p, "lobby_name", o.lobby_name, sizeof(o.lobby_name));
            o.hosting = json_get_bool(p, "hosting");
            json_get_str(p, "tag", o.tag, sizeof(o.tag));
            json_get_str(p, "account", o.account, sizeof(o.account));
            json_get_str(p, "game_name", o.game_name, sizeof(o.game_name));
            // Players without a name are left out. Those of another game are too, but one that
            // names no game stays in.
            if (!o.display_name[0]) continue;
            if (g_lc.game_name[0] && o.game_name[0] && std::strcmp(o.game_name, g_lc.game_name) != 0) continue;
            g_lc.online[g_lc.online_count++] = o;
        }
    }

    // The new list is written over the old one in place, so what is needed for comparison has to
    // be copied first.
    static OldEntry old[PSX_LOBBY_MAX_LIST];
    const int old_count = g_lc.list_count;
    for (int i = 0; i < old_count; ++i) {
        lobby_copy(old[i].lobby_id, sizeof(old[i].lobby_id), g_lc.list[i].lobby_id);
        lobby_copy(old[i].host_endpoint, sizeof(old[i].host_endpoint), g_lc.list[i].host_endpoint);
        join_lan(g_lc.list[i], old[i].lan, sizeof(old[i].lan));
        old[i].rtt_ms = g_lc.list[i].rtt_ms;
    }
    // Set by psx_lobby_request_list and used up by the first list that arrives. Later lists count
    // as updates.
    const bool fresh = g_lc.list_fresh != 0;
    g_lc.list_fresh = 0;

    const char* announced = lobby_announced_version();
    const bool dev = std::strcmp(announced, "dev") == 0;
    g_lc.list_count = 0;
    bool cut = false;
    const LobbyJson* rooms = array_of(doc, "lobbies");
    if (rooms) {
        for (const auto& r : *rooms) {
            if (!r.is_object()) continue;
            // Checked before the game and version filters, so cut means that more entries
            // followed, not that they would have been shown.
            if (g_lc.list_count >= PSX_LOBBY_MAX_LIST) {
                cut = true;
                break;
            }
            PsxLobbyListEntry e{};
            e.rtt_ms = -1;
            json_get_str(r, "lobby_id", e.lobby_id, sizeof(e.lobby_id));
            json_get_str(r, "name", e.name, sizeof(e.name));
            json_get_str(r, "game_name", e.game_name, sizeof(e.game_name));
            json_get_str(r, "game_version", e.game_version, sizeof(e.game_version));
            if (g_lc.game_name[0] && std::strcmp(e.game_name, g_lc.game_name) != 0) continue;
            // A room without a version is labelled "dev" and shown to everyone. A client that
            // announces "dev" sees rooms of all versions; others see just their own version.
            if (!e.game_version[0]) lobby_copy(e.game_version, sizeof(e.game_version), "dev");
            else if (!dev && std::strcmp(e.game_version, announced) != 0) continue;
            e.player_count = json_get_int(r, "player_count", 0);
            e.max_slots = json_get_int(r, "max_slots", 2);
            e.has_password = json_get_bool(r, "has_password");
            json_get_str(r, "host_country", e.host_country, sizeof(e.host_country));
            e.allow_spectators = json_get_bool(r, "allow_spectators");
            e.max_spectators = json_get_int(r, "max_spectators", 0);
            e.spectator_count = json_get_int(r, "spectator_count", 0);
            json_get_str(r, "host_endpoint", e.host_endpoint, sizeof(e.host_endpoint));
            if (const LobbyJson* lan = array_of(r, "lan_endpoints")) {
                for (const auto& ep : *lan) {
                    if (e.lan_endpoint_count >= 4) break;
                    if (!ep.is_string() || ep.get_ref<const std::string&>().empty()) continue;
                    lobby_copy(e.lan_endpoints[e.lan_endpoint_count++], 64, ep.get_ref<const std::string&>().c_str());
                }
            }
            // An update keeps a measured latency only if the id, the host endpoint and the LAN
            // addresses are all unchanged, since a new address can mean a different route. A
            // requested list starts every room at -1.
            if (!fresh) {
                char lan[256];
                join_lan(e, lan, sizeof(lan));
                for (int i = 0; i < old_count; ++i)
                    if (!std::strcmp(old[i].lobby_id, e.lobby_id) && !std::strcmp(old[i].host_endpoint, e.host_endpoint) &&
                        !std::strcmp(old[i].lan, lan)) {
                        e.rtt_ms = old[i].rtt_ms;
                        break;
                    }
            }
            g_lc.list[g_lc.list_count++] = e;
        }
    }
    // Called when the new list is complete, because the probes refer to rooms by their index in
    // it.
    lobby_list_rtt_after_list(fresh, cut);
}

void lobby_handle_created(const LobbyJson& doc) {
    enter_room(doc, true);
    // A reply without seats would leave the host out of its own room, so it is entered by hand;
    // the zeroed entry puts it on seat 0, not ready.
    if (g_lc.member_count == 0) {
        PsxLobbyMember& m = g_lc.members[0];
        std::memset(&m, 0, sizeof(m));
        lobby_copy(m.player_id, sizeof(m.player_id), g_lc.player_id);
        lobby_copy(m.display_name, sizeof(m.display_name), g_lc.display_name);
        g_lc.member_count = 1;
    }
    // Must follow enter_room: the beacon is published only when the host role, the room and its id
    // are set.
    lobby_probes_room_created();
}

void lobby_handle_joined(const LobbyJson& doc) {
    lobby_automatch_joined_room();
    enter_room(doc, false);
}

void lobby_handle_lobby_update(const LobbyJson& doc) {
    PsxLobbyJoinInfo& j = g_lc.join;
    g_lc.in_room = 1;
    // Endpoints are read from each update. The counts and the session id keep their values when
    // the message lacks them.
    json_get_str(doc, "host_endpoint", j.host_endpoint, sizeof(j.host_endpoint));
    json_get_str(doc, "guest_endpoint", j.guest_endpoint, sizeof(j.guest_endpoint));
    j.player_count = json_get_int(doc, "player_count", j.player_count);
    j.max_slots = json_get_int(doc, "max_slots", j.max_slots);
    j.session_id = json_get_int(doc, "session_id", j.session_id);
    g_lc.all_ready = json_get_bool(doc, "all_ready");
    read_host_player_id(doc);
    // The role follows the host id, so a player becomes host or stops being it when the server
    // names someone else. If either id is unknown the role stays.
    if (g_lc.host_player_id[0] && g_lc.player_id[0])
        g_lc.is_host = std::strcmp(g_lc.host_player_id, g_lc.player_id) == 0;
    lobby_room_tail(doc);
}

// The server ended the room: it was closed, or the player left or was kicked. The probes are
// closed before the room state is cleared.
void lobby_handle_room_end(void) {
    chat_ring_clear(g_lc.chat);
    psx_lobby_ice_discard();
    lobby_automatch_room_end();
    g_lc.swap_ask_pending = 0;
    g_lc.swap_outgoing = 0;
    lobby_probes_room_closed();
    clear_room_state();
    // Wipes the endpoints, seat and last error too, which psx_lobby_leave does not do.
    std::memset(&g_lc.join, 0, sizeof(g_lc.join));
}

void lobby_handle_chat(const LobbyJson& doc, int server_ring) {
    chat_push(server_ring ? g_lc.server_chat : g_lc.chat, doc, !server_ring);
}

void lobby_handle_seat_swap_ask(const LobbyJson& doc) {
    // There is space for one ask, so a newer one replaces an ask not answered yet.
    json_get_str(doc, "asker_player_id", g_lc.swap_asker_id, sizeof(g_lc.swap_asker_id));
    json_get_str(doc, "asker_name", g_lc.swap_asker_name, sizeof(g_lc.swap_asker_name));
    g_lc.swap_from_slot = json_get_int(doc, "from_slot", -1);
    g_lc.swap_ask_pending = 1;
}

void lobby_handle_seat_swap_result(const LobbyJson& doc) {
    // swap_outgoing is 0 for no request, 1 while waiting, 2 when accepted and -1 when refused.
    g_lc.swap_outgoing = json_get_bool(doc, "accept") ? 2 : -1;
}

// --- public: lists ------------------------------------------------------------------------------------

int psx_lobby_request_list(void) {
    if (!psx_lobby_connected()) return -1;
    // Marks the next list as asked for: old latencies are not carried over and every room is
    // measured again.
    g_lc.list_fresh = 1;
    char msg[512];
    lobby_format_list_request(msg, sizeof(msg));
    return lobby_send(msg);
}
int psx_lobby_list_count(void) { return g_lc.list_count; }
int psx_lobby_list_get(int index, PsxLobbyListEntry* out) {
    if (!out || index < 0 || index >= g_lc.list_count) return 0;
    *out = g_lc.list[index];
    return 1;
}
int psx_lobby_online_count(void) { return g_lc.online_count; }
int psx_lobby_online_get(int index, PsxLobbyOnlinePlayer* out) {
    if (!out || index < 0 || index >= g_lc.online_count) return 0;
    *out = g_lc.online[index];
    return 1;
}

// --- public: room ---------------------------------------------------------------------------------------

int psx_lobby_create(const char* name, const char* game_name, const char* game_version,
                     const char* password, const char* host_bind, const PsxLobbyMatchCaps* caps) {
    if (!psx_lobby_connected()) return -1;
    // An empty game name leaves the stored name and version untouched; a given one without any
    // version falls back to "0.3.0".
    if (game_name && *game_name) {
        lobby_copy(g_lc.game_name, sizeof(g_lc.game_name), game_name);
        if (game_version && *game_version) lobby_copy(g_lc.game_version, sizeof(g_lc.game_version), game_version);
        if (!g_lc.game_version[0]) lobby_copy(g_lc.game_version, sizeof(g_lc.game_version), "0.3.0");
    }
    const char* announced_name = g_lc.game_name[0] ? g_lc.game_name : "Game";
    lobby_copy(g_lc.local_bind, sizeof(g_lc.local_bind), host_bind && *host_bind ? host_bind : "0.0.0.0:7777");
    g_lc.join.last_error[0] = '\0';
    g_lc.need_mods_count = 0;

    static char caps_json[9615];
    caps_json[0] = '\0';
    // Capabilities that cannot be written stop the creation before anything is sent.
    if (caps && caps->valid && append_match_caps_json(caps_json, sizeof(caps_json), caps) <= 0) return -1;
    char e_name[136], e_game[136], e_ver[136], e_pass[136], e_bind[136], e_disp[136];
    json_escape(name && *name ? name : "Lobby", e_name, sizeof(e_name));
    json_escape(announced_name, e_game, sizeof(e_game));
    json_escape(lobby_announced_version(), e_ver, sizeof(e_ver));
    json_escape(password ? password : "", e_pass, sizeof(e_pass));
    json_escape(g_lc.local_bind, e_bind, sizeof(e_bind));
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Host", e_disp, sizeof(e_disp));
    static char msg[LOBBY_MAX_MESSAGE + 2];
    // caps_json follows the closing quote of disc_fp directly, so its text has to bring its own
    // leading comma; when empty it adds nothing.
    const int n = std::snprintf(msg, sizeof(msg),
                                "{\"op\":\"create\",\"name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\","
                                "\"password\":\"%s\",\"max_slots\":%d,\"allow_spectators\":%s,\"host_bind\":\"%s\","
                                "\"display_name\":\"%s\",\"disc_fp\":\"%s\"%s}",
                                e_name, e_game, e_ver, e_pass, g_lobby_max_slots,
                                g_allow_spectators_pref ? "true" : "false", e_bind, e_disp, g_lc.disc_fp, caps_json);
    // The buffer is two bytes larger than the limit, so a message that is too long shows in n and
    // is refused rather than sent cut off.
    if (n < 0 || static_cast<size_t>(n) > LOBBY_MAX_MESSAGE) return -1;
    if (!queue_send(msg)) return -1;
    // The capabilities are adopted only once the message is queued, so a failed create leaves the
    // earlier ones in force.
    if (caps && caps->valid) g_lc.caps = *caps;
    flush_pending();
    return 0;
}

int psx_lobby_join(const char* lobby_id, const char* password, const char* guest_bind) {
    if (!psx_lobby_connected() || !lobby_id || !*lobby_id) return -1;
    // The default port differs from the host's 7777, so both defaults can be bound on one machine.
    lobby_copy(g_lc.local_bind, sizeof(g_lc.local_bind), guest_bind && *guest_bind ? guest_bind : "0.0.0.0:7778");
    g_lc.join.last_error[0] = '\0';
    g_lc.need_mods_count = 0;
    static char offer[9000];
    // The mod offer is added at the end of the message in the same way as the capabilities in
    // create, and a failure here stops the join.
    if (lobby_mod_offer_json(offer, sizeof(offer)) < 0) return -1;
    char e_id[88], e_pass[136], e_bind[136], e_disp[136], e_game[136], e_ver[136];
    json_escape(lobby_id, e_id, sizeof(e_id));
    json_escape(password ? password : "", e_pass, sizeof(e_pass));
    json_escape(g_lc.local_bind, e_bind, sizeof(e_bind));
    json_escape(g_lc.display_name[0] ? g_lc.display_name : "Guest", e_disp, sizeof(e_disp));
    json_escape(g_lc.game_name, e_game, sizeof(e_game));
    json_escape(lobby_announced_version(), e_ver, sizeof(e_ver));
    static char msg[LOBBY_MAX_MESSAGE + 2];
    const int n = std::snprintf(msg, sizeof(msg),
                                "{\"op\":\"join\",\"lobby_id\":\"%s\",\"password\":\"%s\",\"guest_bind\":\"%s\","
                                "\"display_name\":\"%s\",\"game_name\":\"%s\",\"game_version\":\"%s\",\"disc_fp\":\"%s\"%s}",
                                e_id, e_pass, e_bind, e_disp, e_game, e_ver, g_lc.disc_fp, offer);
    if (n < 0 || static_cast<size_t>(n) > LOBBY_MAX_MESSAGE) return -1;
    return lobby_send(msg);
}

// The local room state is cleared whether or not the server could be told; -1 reports only that
// the message did not go out.
int psx_lobby_leave(void) {
    lobby_take_held_messages();
    lobby_leave_hosting_and_ice();
    const int rc = psx_lobby_connected() ? lobby_send("{\"op\":\"leave\"}") : -1;
    lobby_probes_room_closed();
    clear_room_state();
    return rc;
}

// 1 becomes 2 and 12 becomes 8.
void psx_lobby_set_max_slots(int n) { g_lobby_max_slots = n < 2 ? 2 : n > 8 ? 8 : n; }
int psx_lobby_set_allow_spectators(int on) { return g_allow_spectators_pref = on ? 1 : 0; }
int psx_lobby_allow_spectators_pref(void) { return g_allow_spectators_pref; }
int psx_lobby_in_lobby(void) { return g_lc.in_room; }
int psx_lobby_is_host(void) { return g_lc.is_host; }
const char* psx_lobby_host_player_id(void) { return g_lc.host_player_id; }
PsxLobbyJoinInfo* psx_lobby_join_info(void) { return &g_lc.join; }
void psx_lobby_set_last_error(const char* text) {
    std::memset(g_lc.join.last_error, 0, sizeof(g_lc.join.last_error));
    lobby_copy(g_lc.join.last_error, sizeof(g_lc.join.last_error), text ? text : "");
}
int psx_lobby_launch_pending(void) { return g_lc.launch_pending; }

// --- public: members and seats ------------------------------------------------------------------------------

int psx_lobby_member_count(void) { return g_lc.member_count; }
int psx_lobby_member_get(int index, PsxLobbyMember* out) {
    if (!out || index < 0 || index >= g_lc.member_count) return 0;
    *out = g_lc.members[index];
    return 1;
}

int psx_lobby_member_latency_ms(int seat) {
    const int i = seat_index(seat);
    if (i < 0) return -1;
    // The local player's own seat has no round trip, so it reads -1 like an unmeasured or invalid
    // one.
    const int local = lobby_member_index_by_id(g_lc.player_id);
    if (local >= 0 && g_lc.members[local].slot == seat) return -1;
    return g_lc.latency[i];
}

int psx_lobby_member_is_host(const PsxLobbyMember* member) {
    // Both ids must be non-empty, or a member without an id would match an unknown host.
    return member && member->player_id[0] && g_lc.host_player_id[0] &&
           std::strcmp(member->player_id, g_lc.host_player_id) == 0;
}
int psx_lobby_local_ready(void) { return g_lc.local_ready; }
// The server's flag alone is not enough: a lone ready player does not count as everyone being
// ready.
int psx_lobby_all_ready(void) { return g_lc.all_ready && g_lc.in_room && g_lc.join.player_count > 1; }
int psx_lobby_seat_valid(int seat) { return seat_index(seat) >= 0; }
int psx_lobby_spectator_slot_base(void) { return spectator_base(); }
int psx_lobby_spectator_slot(int i) { return i >= 0 && i < 4 ? spectator_base() + i : -1; }
int psx_lobby_allow_spectators(void) { return g_lc.join.allow_spectators; }
int psx_lobby_max_spectators(void) { return g_lc.join.max_spectators; }
int psx_lobby_spectator_count(void) { return g_lc.join.spectator_count; }
int psx_lobby_local_is_spectator(void) { return g_lc.join.local_is_spectator; }

int psx_lobby_local_wire_slot(void) {
    const PsxLobbyJoinInfo& j = g_lc.join;
    // Turns the local spectator seat into its relay slot. With a seat base of 64 and a relay base
    // of 8, seat 66 gives 10. Players, and rooms without a relay base, get -1.
    if (!g_lc.in_room || !j.local_is_spectator || j.spectator_relay_base <= 0) return -1;
    const int i = j.local_slot - spectator_base();
    return i >= 0 && i < 4 ? j.spectator_relay_base + i : -1;
}

namespace {
int send_int_op(const char* op, const char* key, int value) {
    char msg[96];
    // op and key go in without escaping, so callers must pass plain literals.
    std::snprintf(msg, sizeof(msg), "{\"op\":\"%s\",\"%s\":%d}", op, key, value);
    return lobby_send(msg);
}
}  // namespace

int psx_lobby_kick(int seat) {
    // Host only, and the seat must be one that seat_index knows; spectator seats can be kicked
    // too.
    if (!psx_lobby_connected() || !g_lc.in_room || !g_lc.is_host || !psx_lobby_seat_valid(seat)) return -1;
    return send_int_op("kick", "slot", seat);
}

int psx_lobby_move_member(int from_seat, int to_seat) {
    // Host only, like the kick. Moving a seat onto itself is refused before anything is sent.
    if (!psx_lobby_connected() || !g_lc.in_room || !g_lc.is_host || !psx_lobby_seat_valid(from_seat) ||
        !psx_lobby_seat_valid(to_seat) || from_seat == to_seat)
        return -1;
    char msg[96];
    std::snprintf(msg, sizeof(msg), "{\"op\":\"move\",\"from_slot\":%d,\"to_slot\":%d}", from_seat, to_seat);
    return lobby_send(msg);
}

int psx_lobby_seat_move_self(int to_seat) {
    // Any member may ask to move itself, so the host role is not checked.
    if (!psx_lobby_connected() || !g_lc.in_room || !psx_lobby_seat_valid(to_seat)) return -1;
    return send_int_op("seat_move", "to_slot", to_seat);
}

int psx_lobby_seat_swap_request(int target_seat) {
    // One request at a time: while an earlier one still waits for its answer, a second is refused.
    if (!psx_lobby_connected() || !g_lc.in_room || !psx_lobby_seat_valid(target_seat) || g_lc.swap_outgoing == 1)
        return -1;
    const int rc = send_int_op("seat_swap_request", "target_slot", target_seat);
    g_lc.swap_outgoing = 1;  // waiting, even for a dropped request: the player asked once
    return rc;
}

int psx_lobby_seat_swap_incoming(char* name, size_t size, int* from_slot) {
    // Only looks: the ask stays pending until psx_lobby_seat_swap_respond is called. Both outputs
    // may be null.
    if (!g_lc.swap_ask_pending) return 0;
    if (name && size) lobby_copy(name, size, g_lc.swap_asker_name);
    if (from_slot) *from_slot = g_lc.swap_from_slot;
    return 1;
}

int psx_lobby_seat_swap_respond(int accept) {
    if (!g_lc.swap_ask_pending) return -1;
    // Cleared before the connection is checked, so the ask is used up even when the answer cannot
    // be sent.
    g_lc.swap_ask_pending = 0;
    if (!psx_lobby_connected() || !g_lc.in_room) return -1;
    char id[88], msg[160];
    json_escape(g_lc.swap_asker_id, id, sizeof(id));
    std::snprintf(msg, sizeof(msg), "{\"op\":\"seat_swap_answer\",\"accept\":%s,\"asker_player_id\":\"%s\"}",
                  accept ? "true" : "false", id);
    return lobby_send(msg);
}

int psx_lobby_seat_swap_outgoing(void) { return g_lc.swap_outgoing; }
void psx_lobby_seat_swap_clear(void) {
    // Clears a result that has been seen, but not a request still waiting, which would otherwise
    // allow a second one.
    if (g_lc.swap_outgoing != 1) g_lc.swap_outgoing = 0;
}

// --- public: ready and start -----------------------------------------------------------------------------------

int psx_lobby_ready_message(int ready, char* out, size_t size) {
    if (!out || size == 0) return -1;
    char bios[256] = "", card[128] = "";
    const PsxLobbyBiosOffer& b = g_lc.bios_offer;
    if (b.offered) {
        char crc[16] = "";
        // The checksum is given only along with can_scph1001 and when it is not 0, as eight hex
        // digits: 0x1a2b becomes "00001a2b". Otherwise the field is sent empty.
        if (b.can_scph1001 && b.retail_crc) std::snprintf(crc, sizeof(crc), "%08x", b.retail_crc);
        std::snprintf(bios, sizeof(bios),
                      ",\"bios_offer\":{\"v\":1,\"prefer\":\"%s\",\"can_vesbios\":%s,\"can_scph1001\":%s,\"retail_crc\":\"%s\"}",
                      b.prefer_vesbios ? "vesbios" : "scph1001", b.can_vesbios ? "true" : "false",
                      b.can_scph1001 ? "true" : "false", crc);
    }
    const PsxLobbyMemcardOffer& c = g_lc.memcard_offer;
    if (c.offered)
        std::snprintf(card, sizeof(card), ",\"memcard_offer\":{\"v\":1,\"has_card\":%s,\"share\":%s}",
                      c.has_card ? "true" : "false", c.share ? "true" : "false");
    const int n = std::snprintf(out, size, "{\"op\":\"set_ready\",\"ready\":%s%s%s}", ready ? "true" : "false", bios, card);
    // A message that does not fit is blanked, so the caller never holds half a JSON object.
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int psx_lobby_set_ready(int ready) {
    if (!psx_lobby_connected() || !g_lc.in_room) return -1;
    char msg[512];
    if (psx_lobby_ready_message(ready, msg, sizeof(msg)) != 0) return -1;
    return lobby_send(msg);
}

int psx_lobby_start_message(const PsxLobbyMatchCaps* caps, char* out, size_t size) {
    if (!out || size == 0) return -1;
    out[0] = '\0';
    static char caps_json[9615];
    caps_json[0] = '\0';
    // Null or invalid capabilities are allowed and give a plain start message; valid ones that
    // cannot be written are an error.
    if (caps && caps->valid && append_match_caps_json(caps_json, sizeof(caps_json), caps) <= 0) return -1;
    const int n = std::snprintf(out, size, "{\"op\":\"start\"%s}", caps_json);
    if (n < 0 || static_cast<size_t>(n) >= size) {
        out[0] = '\0';
        return -1;
    }
    return 0;
}

int psx_lobby_request_start(const PsxLobbyMatchCaps* caps) {
    if (!psx_lobby_connected() || !g_lc.in_room || !g_lc.is_host) return -1;
    static PsxLobbyMatchCaps copy;
    const bool with_caps = caps && caps->valid;
    if (with_caps) {
        // The caller's capabilities are const, so the settled BIOS and the relay choice go into a
        // copy, which is both sent and stored.
        copy = *caps;
        // Every player needs the same BIOS, so one is settled before the start if the caller chose
        // none; if that fails, nothing is sent.
        if (!copy.session_bios[0] && lobby_settle_session_bios(&copy) != 0) return -1;
        copy.relay_via_ice = copy.relay_via_ice && g_relay_via_ice_pref && lobby_host_ice_available();
    }
    static char msg[9647];
    if (psx_lobby_start_message(with_caps ? &copy : nullptr, msg, sizeof(msg)) != 0) return -1;
    if (!queue_send(msg)) return -1;
    // Stored only after queueing has worked, as in psx_lobby_create, so a failed start changes
    // nothing here.
    if (with_caps) g_lc.caps = copy;
    flush_pending();
    return 0;
}

// --- public: chat and blocks ----------------------------------------------------------------------------------------

int psx_lobby_send_chat(const char* text) {
    if (!psx_lobby_connected() || !g_lc.in_room || !text || !*text) return -1;
    char e_text[519], msg[600];
    json_escape(text, e_text, sizeof(e_text));
    std::snprintf(msg, sizeof(msg), "{\"op\":\"chat\",\"text\":\"%s\"}", e_text);
    return lobby_send(msg);
}

int psx_lobby_send_server_chat(const char* text) {
    // Server chat needs no room. The game name goes along with the text.
    if (!psx_lobby_connected() || !text || !*text) return -1;
    char e_text[519], e_game[136], msg[760];
    json_escape(text, e_text, sizeof(e_text));
    json_escape(g_lc.game_name, e_game, sizeof(e_game));
    std::snprintf(msg, sizeof(msg), "{\"op\":\"server_chat\",\"game_name\":\"%s\",\"text\":\"%s\"}", e_game, e_text);
    return lobby_send(msg);
}

int psx_lobby_chat_count(void) { return g_lc.chat.count; }
int psx_lobby_chat_get(int index, PsxLobbyChatLine* out) { return chat_get(g_lc.chat, index, out); }
void psx_lobby_chat_clear(void) { chat_ring_clear(g_lc.chat); }
int psx_lobby_server_chat_count(void) { return g_lc.server_chat.count; }
int psx_lobby_server_chat_get(int index, PsxLobbyChatLine* out) { return chat_get(g_lc.server_chat, index, out); }

// Turns an id list separated by semicolons into a JSON array: "abc;;def" gives "abc","def". Empty
// ids and ids over 39 characters are skipped, and a null or empty list sends an empty array.
int psx_lobby_set_blocks(const char* list) {
    if (!psx_lobby_connected()) return -1;
    static char array[10496];
    size_t o = 0;
    array[0] = '\0';
    for (const char* p = list; p && *p;) {
        const char* end = std::strchr(p, ';');
        const size_t n = end ? static_cast<size_t>(end - p) : std::strlen(p);
        if (n >= 1 && n <= 39) {
            char id[40], e_id[96];
            std::memcpy(id, p, n);
            id[n] = '\0';
            json_escape(id, e_id, sizeof(e_id));
            const int w = std::snprintf(array + o, sizeof(array) - o, "%s\"%s\"", o ? "," : "", e_id);
            // If an id does not fit, the terminator goes back to the end of the last whole entry,
            // so the array never ends in a broken string.
            if (w > 0 && o + static_cast<size_t>(w) < sizeof(array) - 1) o += static_cast<size_t>(w);
            else array[o] = '\0';
        }
        // Steps over the semicolon, or to the end of the text after the last id, which ends the
        // loop.
        p = end ? end + 1 : p + n;
    }
    static char msg[10560];
    std::snprintf(msg, sizeof(msg), "{\"op\":\"set_blocks\",\"accounts\":[%s]}", array);
    return lobby_send(msg);
}

int psx_lobby_report_chat(const char* const* message_ids, int count, const char* reason, const char* note) {
    if (!psx_lobby_connected()) return -1;
    const bool in_room = g_lc.in_room != 0;
    // Outside a room the report carries no lobby id and is marked "server" instead of "lobby".
    const HvntChatReportContext context{g_lc.game_name,   lobby_announced_version(), "psx", g_lc.url_host,
                                        in_room ? g_lc.join.lobby_id : "", in_room ? "lobby" : "server"};
    static char msg[2048];
    // A result of 0 means no report could be built, and nothing is sent.
    if (hvnt_chat_report_build(msg, sizeof msg, message_ids, count, reason, note, &context) == 0) return -1;
    return lobby_send(msg);
}

