// lobby_fixture.h — a lobby client connected to the loopback lobby server, and helpers that feed it
// server messages directly or wait for what it sends.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/netplay/hvnt_stun.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "tests/lobby/lobby_server.h"

namespace lobby_test {

constexpr int k_wait_ms = 20000;  // generous: the machine may be heavily loaded

inline void pump_for(int rounds) {
    for (int i = 0; i < rounds; ++i) psx_lobby_pump();
}

// Every test starts from a disconnected client with a known identity.
class LobbyClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // No test ever reaches a public STUN server.
        hvnt_stun_set_default_server("127.0.0.1", 3478);
        psx_lobby_disconnect();
        psx_lobby_set_display_name("Ayla");
        psx_lobby_set_game_identity("Whirlkart", "1.2.0");
    }
    void TearDown() override {
        psx_lobby_disconnect();
        // A cancelled connect attempt ends on its own and the pump then joins its thread: waiting
        // for that keeps the thread from outliving the test (and the process, where the thread
        // checker reports it as leaked).
        server.wait_for([] { return psx_lobby_connecting() == 0; }, k_wait_ms, [] { psx_lobby_pump(); });
        server.stop();
    }

    // Connects to the loopback server, which greets with a welcome naming `player_id`, and waits
    // for the hello.
    void connect_welcomed(const std::string& player_id = "p-self") {
        server.set_greeting({"{\"op\":\"welcome\",\"player_id\":\"" + player_id + "\"}"});
        ASSERT_TRUE(server.start());
        ASSERT_EQ(psx_lobby_connect(server.ws_url().c_str()), 0);
        ASSERT_TRUE(server.wait_for([] { return std::string(psx_lobby_player_id()) != ""; }, k_wait_ms, [] { psx_lobby_pump(); }));
        ASSERT_TRUE(psx_lobby_is_open());
        // hello, list and the TURN request
        ASSERT_TRUE(wait_received(3));
    }

    bool wait_received(size_t count) {
        return server.wait_for([&] { return server.received().size() >= count; }, k_wait_ms, [] { psx_lobby_pump(); });
    }

    std::string last_received() {
        const auto r = server.received();
        return r.empty() ? std::string() : r.back();
    }

    // Sends `op` through `send` and returns the message the server got.
    template <typename Send>
    std::string sent_by(Send send) {
        const size_t before = server.received().size();
        send();
        if (!wait_received(before + 1)) return {};
        return server.received()[before];
    }

    LobbyServer server;
};

// Feeds one server message to the client as if it had arrived.
inline void feed(const std::string& json) { handle_server_json(json.c_str()); }

}  // namespace lobby_test
