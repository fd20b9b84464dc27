// lobby_room_server.h — the room side of the loopback lobby server, for walks in which two real
// clients meet: each socket is welcomed under its own player id ("p1", "p2", ... in the order the
// sockets open), and one room at a time can be created, joined, readied, started and left.
//
// It keeps what a lobby server keeps for that: the display names from "hello", the room (id "L1",
// name, password, seats, ready flags, the host's match capabilities as sent), and answers as the
// lobby client expects: "lobby_list", "created", "joined", "lobby_update" to every member,
// "launch" over ICE to every member when the host starts a room whose guests are all ready, and
// "lobby_closed" when the host goes. Refusals are "error" messages with the lobby's codes
// ("gone", "bad_password", "full", "need_players", "not_ready"). A guest whose join did not offer
// every package of the host's mod plan stays seated but never becomes ready, so the room cannot
// start; its client shows which packages it lacks.
//
// Once `relay_signals` is on, "signal" messages go on to the member they name, or to every other member of the room when they
// name none, as "signal" with the sender's player id, so that two clients in the room trade their
// ICE descriptions and candidates; "get_turn_credentials" is answered with the TURN server the test
// offers (or refused without one).
//
// The Discord sign-in routes answer the account's browser sign-in: the first poll is still
// pending, the next one signs the player in. A stored sign-in (the account's secret kept from an
// earlier run) is proven through the challenge and session routes.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/lobby/lobby_server.h"

namespace lobby_test {

class LobbyRoomServer {
public:
    LobbyRoomServer();
    bool start() { return server_.start(); }
    void stop() { server_.stop(); }
    LobbyServer& server() { return server_; }

    // Answers /auth/discord/start and /auth/discord/poll for a player who signs in as `handle`.
    void offer_sign_in(const std::string& handle);
    // Answers /auth/challenge and /auth/session for the account `player_id` holding `secret` (one
    // call per account): a session comes only for a proof made with that secret from the nonce the
    // account was given last, and each nonce proves once.
    void offer_stored_sign_in(const std::string& player_id, const std::string& secret, const std::string& handle);

    // The TURN (and STUN) server "turn_credentials" names, with its long-term credentials.
    struct Turn {
        std::string host;
        int port = 3478;
        std::string username, password;
    };
    void offer_turn(const Turn& turn);
    // Passes the room's "signal" messages on (off by default: the walks that need no ICE link
    // between their clients keep them from trying one).
    void relay_signals(bool on);

    static constexpr int kSessionId = 41;

    // What the server saw, for the test (any thread).
    struct Seat {
        int slot;
        std::string player_id, name;
        bool ready;
    };
    std::vector<Seat> seats() const;
    bool room_open() const;
    int launches() const;  // "launch" messages sent (one per member per start)
    int signals() const;   // "signal" messages passed on to a member
    std::vector<std::string> errors() const;  // refusal codes, in order

private:
    struct Member {
        int client;
        int slot;
        bool ready;
        bool has_mods;  // the join's offer covers the room's mod plan
    };
    struct Room {
        bool open = false;
        std::string name, password, game_name, game_version;
        std::string caps;  // the "match_caps" object as the host sent it
        int max_slots = 2;
        int host = 0;
        std::vector<Member> members;
    };

    void on_client(int client, bool opened, const std::string& text);
    void leave(int client);
    std::string player_id(int client) const { return "p" + std::to_string(client); }
    std::string room_fields() const;  // members every room message shares
    void send_update();
    void refuse(int client, const char* code);
    Member* member(int client);

    LobbyServer server_;
    mutable std::mutex mu_;
    std::vector<std::string> names_;  // by client number
    Room room_;
    int launches_ = 0;
    int signals_ = 0;
    struct Account {
        std::string secret, handle, nonce;
        int nonces = 0;
    };
    std::map<std::string, Account> accounts_;  // by player id
    bool relay_signals_ = false;
    Turn turn_;
    std::vector<std::string> errors_;
};

}  // namespace lobby_test
