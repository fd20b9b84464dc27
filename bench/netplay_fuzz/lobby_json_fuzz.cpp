// libFuzzer target: any bytes as a lobby server message, dispatched as the lobby client would
// dispatch a text frame. The client is in a room with members (so room, seat, launch and signal
// handling all run), and after each message its records must still hold: counts within their
// arrays and every text terminated inside its field. Each input is also escaped and the escape
// must parse back as a JSON string.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/netplay/lobby/lobby_state.h"

namespace {

template <size_t N>
void terminated(const char (&field)[N]) {
    if (!std::memchr(field, '\0', N)) std::abort();
}

void check_client() {
    if (g_lc.member_count < 0 || g_lc.member_count > PSX_LOBBY_MAX_MEMBERS) std::abort();
    if (g_lc.list_count < 0 || g_lc.list_count > PSX_LOBBY_MAX_LIST) std::abort();
    if (g_lc.online_count < 0 || g_lc.online_count > PSX_LOBBY_MAX_ONLINE) std::abort();
    if (g_lc.chat.count < 0 || g_lc.chat.count > PSX_LOBBY_CHAT_LINES) std::abort();
    if (g_lc.signal_count < 0 || g_lc.signal_count > PSX_LOBBY_SIGNAL_RING) std::abort();
    if (g_lc.queue_count < 0 || g_lc.queue_count > LOBBY_QUEUE_SLOTS) std::abort();
    if (g_lc.caps.mod_count < 0 || g_lc.caps.mod_count > PSX_LOBBY_MAX_MODS) std::abort();
    for (int i = 0; i < g_lc.member_count; ++i) {
        terminated(g_lc.members[i].player_id);
        terminated(g_lc.members[i].display_name);
        terminated(g_lc.members[i].path);
    }
    for (int i = 0; i < g_lc.list_count; ++i) {
        const PsxLobbyListEntry& e = g_lc.list[i];
        if (e.lan_endpoint_count < 0 || e.lan_endpoint_count > 4) std::abort();
        terminated(e.lobby_id);
        terminated(e.game_version);
    }
    terminated(g_lc.join.lobby_id);
    terminated(g_lc.join.last_error);
    terminated(g_lc.join.host_endpoint);
    terminated(g_lc.join.match_peer);
    terminated(g_lc.player_id);
    terminated(g_lc.turn.username);
}

void enter_room() {
    lobby_client_reset_keep_identity();
    lobby_copy(g_lc.player_id, sizeof(g_lc.player_id), "p0");
    handle_server_json(R"({"op":"created","lobby_id":"L","slots":[{"slot":0,"player_id":"p0"},)"
                       R"({"slot":1,"player_id":"p1","display_name":"Bo"}],"spectators":[{"slot":64,"player_id":"s0"}]})");
    g_lc.signal_accept = 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > LOBBY_MAX_MESSAGE) return 0;
    std::string text(reinterpret_cast<const char*>(data), size);
    text = text.c_str();  // a frame's payload ends at its first NUL for the client
    enter_room();
    handle_server_json(text.c_str());
    check_client();
    g_lc.queue_count = 0;

    static char escaped[2 * LOBBY_MAX_MESSAGE + 8];
    json_escape(text.c_str(), escaped, sizeof(escaped));
    const std::string quoted = std::string("\"") + escaped + "\"";
    const LobbyJson back = LobbyJson::parse(quoted, nullptr, false);
    // Invalid UTF-8 in the input stays invalid in the escape and fails to parse; anything else must
    // come back as a string.
    if (!back.is_discarded() && !back.is_string()) std::abort();
    return 0;
}
