// lobby_protocol.cpp — the messages between the lobby client and the lobby server: the dispatch of
// every server message, the welcome and error handling, the hello and the list request.
#include <cstdio>
#include <cstring>

#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {

// Error codes that end a room the client is in (others leave the room state untouched).
const char* const k_room_ending_errors[] = {"bad_password",   "full",         "gone",
                                            "already_in_lobby", "lobby_limit", "version_mismatch",
                                            "game_mismatch",  "disc_mismatch", "need_mods"};

// The player_id is stored first because seats, chat lines and the host role are later matched
// against it. The hello goes out before the list request and the credentials request.
void handle_welcome(const LobbyJson& doc) {
    json_get_str(doc, "player_id", g_lc.player_id, sizeof(g_lc.player_id));
    lobby_automatch_reset_connection();
    lobby_send_hello();
    std::fprintf(stderr, "psx_lobby: hello as \"%s\" for game \"%s\"\n", g_lc.display_name,
                 g_lc.game_name[0] ? g_lc.game_name : "(none)");
    char list[512];
    lobby_format_list_request(list, sizeof(list));
    queue_send(list);
    if (psx_lobby_connected()) {
        queue_send("{\"op\":\"get_turn_credentials\"}");
        // Noted here so that pump_ice_rtt does not ask a second time.
        g_lc.turn_requested = 1;
    }
}

void handle_error(const LobbyJson& doc) {
    char code[64];
    json_get_str(doc, "code", code, sizeof(code));
    psx_lobby_set_last_error(code);
    // An error that belongs to automatch ends here and leaves the room and join state as they
    // were.
    if (lobby_automatch_take_error(doc, code)) return;
    g_lc.need_mods_count = 0;
    if (std::strcmp(code, "need_mods") == 0) lobby_read_need_mods(doc);
    // Outside a room an error ends the attempt to join, whatever its code. Inside one, joined is
    // cleared only by the codes listed above.
    if (!g_lc.in_room) {
        g_lc.join.joined = 0;
        return;
    }
    for (const char* c : k_room_ending_errors)
        if (std::strcmp(code, c) == 0) g_lc.join.joined = 0;
}

}  // namespace

// An active mod profile announces its own version, or "dev" if it has none; otherwise the game
// version counts, with "0.3.0" as fallback. lobby_handle_lobby_list filters rooms by this same
// value.
const char* lobby_announced_version(void) {
    if (psx_mod_netplay_profile()) {
        const char* v = psx_mod_netplay_version(nullptr);
        return v && *v ? v : "dev";
    }
    return g_lc.game_version[0] ? g_lc.game_version : "0.3.0";
}

void lobby_format_list_request(char* out, size_t size) {
    const char* version = lobby_announced_version();
    char name[136], ver[136];
    json_escape(g_lc.game_name, name, sizeof(name));
    json_escape(version, ver, sizeof(ver));
    // A "dev" client leaves the version out of the request, and without a game name it asks for
    // the plain list.
    if (std::strcmp(version, "dev") != 0)
        std::snprintf(out, size, "{\"op\":\"list\",\"game_name\":\"%s\",\"game_version\":\"%s\"}", name, ver);
    else if (name[0])
        std::snprintf(out, size, "{\"op\":\"list\",\"game_name\":\"%s\"}", name);
    else
        std::snprintf(out, size, "{\"op\":\"list\"}");
}

void lobby_send_hello(void) {
    char name[136], game[136], msg[2400];
    json_escape(g_lc.display_name, name, sizeof(name));
    json_escape(g_lc.game_name, game, sizeof(game));
    const char* token = lobby_account_session_token();
    if (token && *token) {
        // The longest escaped fields, 135, 135 and 2047 characters, plus about 60 of fixed text
        // still fit the 2400 bytes of msg.
        char session[2048];
        json_escape(token, session, sizeof(session));
        std::snprintf(msg, sizeof(msg), "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\",\"session\":\"%s\"}",
                      name, game, session);
    } else {
        std::snprintf(msg, sizeof(msg), "{\"op\":\"hello\",\"display_name\":\"%s\",\"game_name\":\"%s\"}", name, game);
    }
    lobby_send(msg);
}

// Entry point for one server message. Text that is not a JSON object is dropped, and an op that
// nobody claims falls through without effect.
void handle_server_json(const char* text) {
    if (!text) return;
    const LobbyJson doc = LobbyJson::parse(text, nullptr, false);
    if (!doc.is_object()) return;  // malformed messages are ignored
    char op[32];
    const LobbyJson* op_value = json_find(doc, "op");
    // A longer op would be cut to fit the buffer, so it is refused before the comparison.
    if (!op_value || !op_value->is_string() || op_value->get_ref<const std::string&>().size() > 31) return;
    json_get_str(doc, "op", op, sizeof(op));
    const auto is = [op](const char* name) { return std::strcmp(op, name) == 0; };

    // Automatch is offered the ops not matched by name, but comes before the error branch;
    // handle_error then lets it claim errors as well.
    if (is("welcome")) handle_welcome(doc);
    else if (is("turn_credentials")) lobby_handle_turn_credentials(doc);
    else if (is("lobby_list")) lobby_handle_lobby_list(doc);
    else if (is("created")) lobby_handle_created(doc);
    else if (is("host_endpoint_ok")) {}
    else if (is("joined")) lobby_handle_joined(doc);
    else if (is("lobby_update")) lobby_handle_lobby_update(doc);
    else if (is("launch")) lobby_handle_launch(doc);
    else if (is("seat_swap_ask")) lobby_handle_seat_swap_ask(doc);
    else if (is("seat_swap_result")) lobby_handle_seat_swap_result(doc);
    else if (is("server_chat")) lobby_handle_chat(doc, 1);
    else if (is("chat")) lobby_handle_chat(doc, 0);
    else if (is("signal")) lobby_handle_signal(doc);
    else if (lobby_automatch_handle(op, doc)) {}
    else if (is("error")) handle_error(doc);
    else if (is("lobby_closed") || is("left") || is("kicked")) lobby_handle_room_end();
}
