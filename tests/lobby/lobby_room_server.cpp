// lobby_room_server.cpp — the room side of the loopback lobby server (see lobby_room_server.h).
#include "tests/lobby/lobby_room_server.h"

#include <nlohmann/json.hpp>

#include <openssl/hmac.h>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "tests/state/hex.h"

namespace lobby_test {

using nlohmann::json;

namespace {

// A missing member and one that is not a string both read as empty, so callers cannot tell them
// from an empty string. A join without a password therefore matches a room whose password is
// empty.
std::string text_of(const json& message, const char* key) {
    const auto it = message.find(key);
    return it != message.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Whether the packages a guest brought ("mod_offer") cover every package of the room's plan (the
// host's "match_caps" text): the same id, at the plan's version when it names one.
bool offer_covers_plan(const json& join, const std::string& caps) {
    if (caps.empty()) return true;
    // Parsing without exceptions gives a discarded value for bad text, which is not an object and
    // so falls into the case below: a plan without a "mods" array asks for nothing.
    const json plan = json::parse(caps, nullptr, false);
    const auto mods = plan.is_object() ? plan.find("mods") : plan.end();
    if (!plan.is_object() || mods == plan.end() || !mods->is_array()) return true;
    const auto offer = join.find("mod_offer");
    // A guest that sent no offer counts as having no packages, which fails any plan that lists at
    // least one.
    const json pkgs = offer != join.end() && offer->is_object() ? offer->value("pkgs", json::array()) : json::array();
    for (const json& need : *mods) {
        const std::string id = text_of(need, "id"), ver = text_of(need, "ver");
        // A plan entry with id "a" and version "2" is not met by "a" at version "1"; without a
        // version in the plan, any version of "a" will do.
        const bool have = std::any_of(pkgs.begin(), pkgs.end(), [&](const json& p) {
            return p.is_object() && text_of(p, "id") == id && (ver.empty() || text_of(p, "ver") == ver);
        });
        if (!have) return false;
    }
    return true;
}

// What a client holding `secret` answers to `nonce`: HMAC-SHA256 of the nonce under the hex
// SHA-256 of the secret, in hex.
std::string proof_of(const std::string& secret, const std::string& nonce) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), digest);
    // The HMAC key is the hex text of the digest, 64 characters, and not its 32 raw bytes. A
    // client that used the raw bytes would get a different proof.
    const std::string key = hex(digest, sizeof digest);
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    HMAC(EVP_sha256(), key.data(), int(key.size()), reinterpret_cast<const unsigned char*>(nonce.data()), nonce.size(),
         mac, &mac_len);
    return hex(mac, mac_len);
}

}  // namespace

LobbyRoomServer::LobbyRoomServer() {
    // The script keeps a pointer to this object, so the object must stay where it is for as long
    // as the server can call it.
    server_.set_client_script([this](int client, bool opened, const std::string& text) { on_client(client, opened, text); });
}

void LobbyRoomServer::offer_sign_in(const std::string& handle) {
    server_.add_route("POST", "/auth/discord/start", [](const HttpRequest&) {
        return HttpResponse{200, "application/json", R"({"url":"https://discord.example/authorize","code":"c-1"})"};
    });
    // The counter is shared because the route outlives this call, and atomic because requests are
    // answered outside the test's own flow.
    auto polls = std::make_shared<std::atomic<int>>(0);
    server_.add_route("POST", "/auth/discord/poll", [handle, polls](const HttpRequest&) {
        // The count is read before it is raised: the first poll sees 0 and gets 202, the second
        // sees 1 and gets the session, as does each poll after it.
        if ((*polls)++ == 0) return HttpResponse{202, "application/json", "{}"};
        const json body = {{"session", "sess-1"},          {"handle", handle},  {"discord_username", handle},
                           {"netplay_secret", "secret-1"}, {"player_id", "acc-1"}};
        return HttpResponse{200, "application/json", body.dump()};
    });
}

void LobbyRoomServer::offer_stored_sign_in(const std::string& player_id, const std::string& secret,
                                           const std::string& handle) {
    std::lock_guard<std::mutex> lock(mu_);
    // The two routes are added with the first account only. They look the player up when a request
    // arrives, so accounts added later are served by the same routes.
    if (accounts_.empty()) {
        server_.add_route("POST", "/auth/challenge", [this](const HttpRequest& request) {
            const json body = json::parse(request.body, nullptr, false);
            std::lock_guard<std::mutex> lock(mu_);
            const auto it = body.is_object() ? accounts_.find(text_of(body, "player_id")) : accounts_.end();
            if (it == accounts_.end()) return HttpResponse{404, "application/json", "{}"};
            // The counter makes each nonce of an account different: "acc-1" gets "nonce-acc-1-1",
            // then "nonce-acc-1-2". A new challenge replaces the previous nonce, which can no
            // longer be proven.
            it->second.nonce = "nonce-" + it->first + "-" + std::to_string(++it->second.nonces);
            return HttpResponse{200, "application/json", json{{"nonce", it->second.nonce}}.dump()};
        });
        server_.add_route("POST", "/auth/session", [this](const HttpRequest& request) {
            const json body = json::parse(request.body, nullptr, false);
            std::lock_guard<std::mutex> lock(mu_);
            const auto it = body.is_object() ? accounts_.find(text_of(body, "player_id")) : accounts_.end();
            if (it == accounts_.end()) return HttpResponse{404, "application/json", "{}"};
            Account& a = it->second;
            // The check for an empty nonce matters because a missing "nonce" member also reads as
            // empty and would otherwise equal the cleared one, before any challenge or after a
            // used one.
            const bool proven = !a.nonce.empty() && text_of(body, "nonce") == a.nonce &&
                                text_of(body, "proof") == proof_of(a.secret, a.nonce);
            // The nonce is cleared after the comparison but before the answer, so a failed proof
            // uses it up just like a good one.
            a.nonce.clear();
            if (!proven) return HttpResponse{403, "application/json", R"({"error":"bad_proof"})"};
            const json answer = {{"session", "sess-" + it->first}, {"handle", a.handle}, {"discord_username", a.handle}};
            return HttpResponse{200, "application/json", answer.dump()};
        });
    }
    // Offering the same player id again replaces the account, with its nonce dropped and its count
    // back at 0.
    accounts_[player_id] = Account{secret, handle, "", 0};
}

void LobbyRoomServer::offer_turn(const Turn& turn) {
    std::lock_guard<std::mutex> lock(mu_);
    // The credentials are read when a client asks for them, so the offer applies to requests that
    // arrive after this call.
    turn_ = turn;
}

void LobbyRoomServer::relay_signals(bool on) {
    std::lock_guard<std::mutex> lock(mu_);
    relay_signals_ = on;
}

int LobbyRoomServer::signals() const {
    std::lock_guard<std::mutex> lock(mu_);
    return signals_;
}

std::vector<LobbyRoomServer::Seat> LobbyRoomServer::seats() const {
    std::lock_guard<std::mutex> lock(mu_);
    // Seats come in the order of joining, which need not be slot order: a guest who takes a freed
    // slot 1 is listed after the one already in slot 2. The name lookup stays in range because
    // on_client grows names_ before a client can become a member.
    std::vector<Seat> out;
    for (const Member& m : room_.members)
        out.push_back({m.slot, player_id(m.client), names_[size_t(m.client)], m.ready});
    return out;
}

bool LobbyRoomServer::room_open() const {
    std::lock_guard<std::mutex> lock(mu_);
    return room_.open;
}

int LobbyRoomServer::launches() const {
    std::lock_guard<std::mutex> lock(mu_);
    return launches_;
}

std::vector<std::string> LobbyRoomServer::errors() const {
    std::lock_guard<std::mutex> lock(mu_);
    return errors_;
}

// The caller must hold mu_, as for the other private helpers that touch the room. They do not lock
// it themselves, since the mutex is not recursive and on_client already holds it. The pointer is
// good only until the member list changes.
LobbyRoomServer::Member* LobbyRoomServer::member(int client) {
    for (Member& m : room_.members)
        if (m.client == client) return &m;
    return nullptr;
}

// The seats, the host and the capabilities, as "created", "joined", "lobby_update" and "launch"
// all carry them (without the braces).
std::string LobbyRoomServer::room_fields() const {
    json slots = json::array();
    bool all_ready = true;
    for (const Member& m : room_.members) {
        slots.push_back({{"slot", m.slot}, {"player_id", player_id(m.client)},
                         {"display_name", names_[size_t(m.client)]}, {"ready", m.ready}});
        // The host's own flag does not count, as the host starts the room instead of readying. A
        // host alone is still not "all ready", because the field below also asks for more than one
        // member.
        if (m.client != room_.host && !m.ready) all_ready = false;
    }
    const json fields = {{"lobby_id", "L1"},
                         {"session_id", kSessionId},
                         {"host_player_id", player_id(room_.host)},
                         {"max_slots", room_.max_slots},
                         {"player_count", int(room_.members.size())},
                         {"all_ready", all_ready && room_.members.size() > 1},
                         {"slots", slots}};
    std::string text = fields.dump();
    // The outer braces are cut off so that callers can put "op" and, where needed, "local_slot" in
    // front and close the object themselves.
    text = text.substr(1, text.size() - 2);
    // The capabilities are already JSON text, so they are appended as they are; adding them to the
    // object as a string would send them quoted and escaped.
    if (!room_.caps.empty()) text += ",\"match_caps\":" + room_.caps;
    return text;
}

void LobbyRoomServer::send_update() {
    // The text is built once and goes to each member, including the one whose message caused the
    // change.
    const std::string update = R"({"op":"lobby_update",)" + room_fields() + "}";
    for (const Member& m : room_.members) server_.send_to(m.client, update);
}

void LobbyRoomServer::refuse(int client, const char* code) {
    // The code is recorded as well as sent, so a test can check a refusal without reading the
    // client's state. The function returns nothing, which lets on_client write "return
    // refuse(...)".
    errors_.push_back(code);
    server_.send_to(client, json{{"op", "error"}, {"code", code}}.dump());
}

void LobbyRoomServer::leave(int client) {
    Member* m = member(client);
    // Leaving twice does no harm: a client that sent "leave" comes through here again when its
    // socket closes, and by then it is no longer a member.
    if (m == nullptr) return;
    if (client == room_.host) {
        for (const Member& other : room_.members)
            if (other.client != client) server_.send_to(other.client, R"({"op":"lobby_closed"})");
        // The others are told before the reset empties the member list. The reset also leaves m
        // dangling, so nothing may use it past this point.
        room_ = Room{};
        return;
    }
    // The pointer's offset from the start of the vector gives the iterator erase needs. The
    // remaining members keep their slots, and the update goes out after the removal so that it no
    // longer shows the one who left.
    room_.members.erase(room_.members.begin() + (m - room_.members.data()));
    send_update();
}

void LobbyRoomServer::on_client(int client, bool opened, const std::string& text) {
    // One lock covers the whole message, so each message sees and leaves a consistent room, and
    // the accessors never see a half-made change. Calling one of those accessors from here would
    // deadlock.
    std::lock_guard<std::mutex> lock(mu_);
    // Client numbers index the names directly: client 3 needs a vector of 4.
    if (names_.size() <= size_t(client)) names_.resize(size_t(client) + 1);
    // Empty text marks a socket event rather than a message: opened gets the welcome, closed is
    // handled as leaving the room.
    if (text.empty()) {
        if (opened) server_.send_to(client, json{{"op", "welcome"}, {"player_id", player_id(client)}}.dump());
        else leave(client);
        return;
    }
    const json message = json::parse(text, nullptr, false);
    if (!message.is_object()) return;
    const std::string op = text_of(message, "op");
    // An empty result means that the message carried no capabilities object. "set_match_caps" then
    // clears the stored ones, while "start" keeps them.
    const auto caps_of = [&] {
        const auto it = message.find("match_caps");
        return it != message.end() && it->is_object() ? it->dump() : std::string();
    };

    if (op == "hello") {
        // The name is taken even when empty, unlike in "create" and "join", which replace it only
        // with a name that is not.
        names_[size_t(client)] = text_of(message, "display_name");
    } else if (op == "list") {
        json lobbies = json::array();
        if (room_.open)
            lobbies.push_back({{"lobby_id", "L1"},
                               {"name", room_.name},
                               {"game_name", room_.game_name},
                               {"game_version", room_.game_version},
                               {"player_count", int(room_.members.size())},
                               {"max_slots", room_.max_slots},
                               {"has_password", !room_.password.empty()}});
        server_.send_to(client, json{{"op", "lobby_list"}, {"lobbies", lobbies}, {"players", json::array()}}.dump());
    } else if (op == "create") {
        // With a single room, an open one refuses any create, also from a client that is not in
        // it.
        if (member(client) != nullptr || room_.open) return refuse(client, "already_in_lobby");
        room_.open = true;
        room_.name = text_of(message, "name");
        room_.password = text_of(message, "password");
        room_.game_name = text_of(message, "game_name");
        room_.game_version = text_of(message, "game_version");
        // A request for 1 seat becomes 2, and one for 12 becomes 8.
        room_.max_slots = std::clamp(message.value("max_slots", 2), 2, 8);
        room_.host = client;
        room_.caps = caps_of();
        if (const std::string name = text_of(message, "display_name"); !name.empty()) names_[size_t(client)] = name;
        // The host takes slot 0 and is counted as having the packages, since the plan is the
        // host's own.
        room_.members = {{client, 0, false, true}};
        server_.send_to(client, R"({"op":"created","local_slot":0,)" + room_fields() + "}");
    } else if (op == "join") {
        // The order decides which code the client sees: a wrong password in a full room gives
        // "bad_password", not "full".
        if (!room_.open || text_of(message, "lobby_id") != "L1") return refuse(client, "gone");
        if (text_of(message, "password") != room_.password) return refuse(client, "bad_password");
        if (member(client) != nullptr) return refuse(client, "already_in_lobby");
        int slot = 0;
        // Finds the lowest free slot: with 0 and 2 taken the guest gets 1. Reaching max_slots
        // means that none is free.
        while (slot < room_.max_slots &&
               std::any_of(room_.members.begin(), room_.members.end(), [&](const Member& m) { return m.slot == slot; }))
            ++slot;
        if (slot >= room_.max_slots) return refuse(client, "full");
        if (const std::string name = text_of(message, "display_name"); !name.empty()) names_[size_t(client)] = name;
        // The offer is compared with the plan as it stands at the join, and the result is kept
        // with the member for "set_ready". The guest is added before the messages below are built,
        // so they already include the new seat.
        room_.members.push_back({client, slot, false, offer_covers_plan(message, room_.caps)});
        server_.send_to(client, R"({"op":"joined","local_slot":)" + std::to_string(slot) + "," + room_fields() + "}");
        for (const Member& m : room_.members)
            if (m.client != client) server_.send_to(m.client, R"({"op":"lobby_update",)" + room_fields() + "}");
    } else if (op == "set_ready") {
        Member* m = member(client);
        if (m == nullptr) return;
        // A guest without the packages stays unready whatever it asks for. The update goes out all
        // the same, so its client learns that the flag did not change.
        m->ready = message.value("ready", false) && m->has_mods;
        send_update();
    } else if (op == "set_match_caps") {
        if (client != room_.host) return;
        room_.caps = caps_of();
        send_update();
    } else if (op == "start") {
        if (client != room_.host) return;
        if (room_.members.size() < 2) return refuse(client, "need_players");
        // Only guests have to be ready; the host's start stands for its own readiness.
        for (const Member& m : room_.members)
            if (m.client != client && !m.ready) return refuse(client, "not_ready");
        // Capabilities sent with the start are stored before the launch text is built, so every
        // member launches with the same, latest ones.
        if (const std::string caps = caps_of(); !caps.empty()) room_.caps = caps;
        const std::string launch = R"({"op":"launch","transport":"ice",)" + room_fields() + "}";
        for (const Member& m : room_.members) {
            server_.send_to(m.client, launch);
            // Counts messages, not starts: a room of two adds 2 each time.
            ++launches_;
        }
    } else if (op == "signal") {
        // Within the room only: to the member named, or to every other member.
        if (!relay_signals_ || member(client) == nullptr || text_of(message, "lobby_id") != "L1") return;
        const std::string to = text_of(message, "to_player_id");
        // The sender's id comes from its socket and not from the message, so the receiver knows
        // which member to answer. A missing "type" or "flag" is passed on as 0.
        const std::string relayed = json{{"op", "signal"},
                                         {"type", message.value("type", 0)},
                                         {"flag", message.value("flag", 0)},
                                         {"text", text_of(message, "text")},
                                         {"from_player_id", player_id(client)}}
                                        .dump();
        // The sender never gets its own signal back, even if it names itself. A name that matches
        // no other member reaches nobody and adds nothing to signals_.
        for (const Member& m : room_.members)
            if (m.client != client && (to.empty() || to == player_id(m.client))) {
                server_.send_to(m.client, relayed);
                ++signals_;
            }
    } else if (op == "get_turn_credentials") {
        if (turn_.host.empty()) return;  // as before a TURN server is offered: no answer
        server_.send_to(client, json{{"op", "turn_credentials"},
                                     {"ok", true},
                                     {"stun_host", turn_.host},
                                     {"stun_port", turn_.port},
                                     {"turn_host", turn_.host},
                                     {"turn_port", turn_.port},
                                     {"username", turn_.username},
                                     {"password", turn_.password},
                                     {"ttl_secs", 86400}}
                                    .dump());
    } else if (op == "leave") {
        // The remaining members hear of the change before the leaver gets "left", and a client
        // that was in no room gets "left" too.
        leave(client);
        server_.send_to(client, R"({"op":"left"})");
    }
}

}  // namespace lobby_test
