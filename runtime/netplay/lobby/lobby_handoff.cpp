// lobby_handoff.cpp — the launch hand-off and the session BIOS settlement (see lobby_handoff.h).
#include "runtime/netplay/lobby/lobby_handoff.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "runtime/netplay/lobby/lobby_state.h"
#include "runtime/netplay/netplay_bios.h"

namespace {

// Raised in psx_lobby_ingest_record once a replayed launch is left pending. Nothing lowers it
// again, so it stays 1 after that launch is no longer pending.
int s_handoff_active = 0;

// One entry more than the seat list can hold: gather_candidates appends the local offer after its
// loop without a bounds check of its own.
constexpr int kMaxCandidates = PSX_LOBBY_MAX_MEMBERS + 1;

int fail(char* reason, size_t size, const char* text) {
    if (reason && size) std::snprintf(reason, size, "%s", text);
    return -1;
}

// A string member of the record, cut to `size` - 1 bytes; empty when absent or not a string.
std::string record_text(const LobbyJson& record, const char* key, size_t size) {
    char out[256];
    // The result has to be tested: json_get_str leaves `out` unwritten when the member exists but
    // is not a string.
    if (!json_get_str(record, key, out, size < sizeof out ? size : sizeof out)) return {};
    return out;
}

// The identity the player had in the other front end's lobby.
int replay_identity(const LobbyJson& record, char* reason, size_t size) {
    const std::string player = record_text(record, "handoff_player_id", sizeof g_lc.player_id);
    // Copied before the check, so a record without a player also empties the identity held so far.
    lobby_copy(g_lc.player_id, sizeof g_lc.player_id, player.c_str());
    if (player.empty()) return fail(reason, size, "the launch record names no player");
    const std::string url = record_text(record, "handoff_lobby_url", 256);
    // A record without a URL keeps the one already set.
    if (!url.empty()) lobby_set_url(url.c_str());
    const LobbyJson* server_ip = json_find(record, "handoff_server_ip");
    // An absent address clears the old one, a string replaces it, and a value of another type
    // leaves it alone. It must be settled before the launch is handled, because use_relay_endpoint
    // reads peer_address when it picks a reachable relay host.
    if (!server_ip) g_lc.peer_address[0] = '\0';
    else if (server_ip->is_string())
        lobby_copy(g_lc.peer_address, sizeof g_lc.peer_address, server_ip->get_ref<const std::string&>().c_str());
    return 0;
}

// An embedded server message, as the text the message handler takes; empty when absent or not an
// object.
std::string embedded_message(const LobbyJson& record, const char* key) {
    const LobbyJson* message = json_find(record, key);
    return message && message->is_object() ? message->dump() : std::string();
}

// The identity goes in before the messages are handled. The seat is required and the room
// optional. A return of 0 means the messages were handed to the handler, not that it accepted
// them.
int replay_room(const LobbyJson& record, char* reason, size_t size) {
    if (replay_identity(record, reason, size) != 0) return -1;
    const std::string seat = embedded_message(record, "handoff_seat");
    const std::string room = embedded_message(record, "handoff_room");
    if (seat.empty()) return fail(reason, size, "the launch record has no seat");
    handle_server_json(seat.c_str());
    if (!room.empty()) handle_server_json(room.c_str());
    return 0;
}

// The values are positional, so their order must follow the fields of NetplayBiosOffer, here and
// in member_candidate.
NetplayBiosOffer candidate(const PsxLobbyBiosOffer& o, bool host) {
    return {o.offered, o.can_vesbios, o.can_scph1001, o.prefer_vesbios, o.retail_crc, host ? 1 : 0};
}

NetplayBiosOffer member_candidate(const PsxLobbyMember& m) {
    // Without the test for an empty host id, a member that has a name but no id would compare
    // equal to an unknown host.
    const bool host = g_lc.host_player_id[0] && std::strcmp(m.player_id, g_lc.host_player_id) == 0;
    return {m.bios_present, m.can_vesbios, m.can_scph1001, m.prefer_vesbios, m.retail_crc, host ? 1 : 0};
}

// One offer per player: the members in seat-list order (without the local player when the local
// offer stands for it), then the local offer.
int gather_candidates(NetplayBiosOffer out[kMaxCandidates]) {
    const PsxLobbyBiosOffer& local = g_lc.bios_offer;
    int count = 0;
    // With no seat list the local offer stands alone; if nothing was offered either, the
    // settlement runs on zero candidates.
    if (g_lc.member_count <= 0) {
        if (local.offered) out[count++] = candidate(local, g_lc.is_host != 0);
        return count;
    }
    // Stopping at PSX_LOBBY_MAX_MEMBERS entries keeps the last slot free for the local offer. With
    // three members, one of them the local player with an offer, the loop adds two and the line
    // after it the third.
    for (int i = 0; i < g_lc.member_count && i < PSX_LOBBY_MAX_MEMBERS && count < PSX_LOBBY_MAX_MEMBERS; ++i) {
        const PsxLobbyMember& m = g_lc.members[i];
        // A row with neither id nor name is an empty place, not a player.
        if (!m.player_id[0] && !m.display_name[0]) continue;
        if (local.offered && g_lc.player_id[0] && std::strcmp(m.player_id, g_lc.player_id) == 0) continue;
        out[count++] = member_candidate(m);
    }
    if (local.offered) out[count++] = candidate(local, g_lc.is_host != 0);
    return count;
}

}  // namespace

int psx_lobby_replay_room(const char* text, char* reason, size_t size) {
    if (reason && size) reason[0] = '\0';
    if (!text) return fail(reason, size, "no launch record");
    const LobbyJson record = LobbyJson::parse(text, nullptr, false);
    // Parsing does not throw; malformed text becomes an empty object and so fails with "the launch
    // record names no player".
    return replay_room(record.is_discarded() ? LobbyJson::object() : record, reason, size);
}

int psx_lobby_ingest_record(const char* text, char* reason, size_t size) {
    if (reason && size) reason[0] = '\0';
    if (!text) return fail(reason, size, "no launch record");
    LobbyJson record = LobbyJson::parse(text, nullptr, false);
    if (record.is_discarded()) record = LobbyJson::object();
    if (replay_room(record, reason, size) != 0) return -1;
    const std::string launch = embedded_message(record, "handoff_launch");
    // By now the identity, seat and room have been replayed, and this failure does not undo them.
    if (launch.empty()) return fail(reason, size, "the launch record has no launch");
    // A refusal left over from the replayed room must not be reported as the launch's.
    psx_lobby_set_last_error("");
    handle_server_json(launch.c_str());
    // The handler's verdict is read from the shared state: accept_launch sets the flag and refuse
    // clears it.
    if (g_lc.launch_pending) {
        s_handoff_active = 1;
        return 0;
    }
    const char* code = g_lc.join.last_error;
    if (reason && size)
        std::snprintf(reason, size, "the match could not be joined: %s", code[0] ? code : "the launch was refused");
    return -1;
}

int psx_lobby_handoff_active(void) { return s_handoff_active; }

int psx_lobby_settle_session_bios(char* token, size_t token_size, uint32_t* crc, char* refusal, size_t refusal_size) {
    // "scph1001" is 8 characters and needs a ninth byte for its terminator, so a buffer of 8 is
    // already too small.
    if (!token || token_size <= 8) return -1;
    token[0] = '\0';
    if (crc) *crc = 0;
    if (refusal && refusal_size) refusal[0] = '\0';
    NetplayBiosOffer offers[kMaxCandidates];
    const int count = gather_candidates(offers);
    NetplayBiosSettlement settled;
    netplay_bios_settle(&settled, offers, count);
    if (settled.kind == NETPLAY_BIOS_REFUSED) {
        // The refusal is described from the same array and count that were settled, so both must
        // stay unchanged between the two calls.
        netplay_bios_describe_refusal(&settled, offers, count, refusal, refusal_size);
        return 1;
    }
    std::snprintf(token, token_size, "%s", netplay_bios_token(settled.kind));
    if (crc) *crc = settled.crc;
    return 0;
}

int lobby_settle_session_bios(PsxLobbyMatchCaps* caps) {
    char token[16], refusal[256];
    uint32_t crc = 0;
    // The 16-byte token rules out the -1 result, so a failure here is a refusal and `refusal` has
    // been initialised. `caps` is written only on success.
    if (psx_lobby_settle_session_bios(token, sizeof token, &crc, refusal, sizeof refusal) != 0) {
        psx_lobby_set_last_error(refusal);
        return -1;
    }
    lobby_copy(caps->session_bios, sizeof caps->session_bios, token);
    caps->session_bios_crc = crc;
    return 0;
}
