// The lobby connection: URL forms, the upgrade answer, the pending queue before and after it,
// frame lengths, pings and close frames, server frames that break the stream, a frame the socket
// cannot take whole, a disconnect during an attempt, the local identity, and hvnt_ws's SHA-1 and
// accept key.
#include <gtest/gtest.h>

#include <sys/socket.h>

#include <cstring>
#include <string>

#include "runtime/netplay/lobby/hvnt_ws.h"
#include "tests/lobby/lobby_fixture.h"

using namespace lobby_test;

namespace {

// Two peers serve these tests: the base's `server` speaks the whole protocol, while `raw` sends
// exactly the bytes a test writes. Tests with `raw` still call server.wait_for without starting
// the server; there it is only the loop that pumps the client until the condition holds or
// k_wait_ms runs out.
class LobbyWebSocket : public LobbyClientTest {
protected:
    // Connects the client to the raw peer and reads its upgrade request.
    void connect_raw() {
        // The peer listens before its URL is asked for, and every wait below takes the pump as its
        // callback: the client moves on only when pumped, so a wait without it would run to its
        // time limit.
        ASSERT_TRUE(raw.listen());
        ASSERT_EQ(psx_lobby_connect(raw.ws_url().c_str()), 0);
        ASSERT_TRUE(raw.accept(k_wait_ms, [] { psx_lobby_pump(); }));
        ASSERT_TRUE(raw.read_until("\r\n\r\n", k_wait_ms, [] { psx_lobby_pump(); }));
        // Connected is not yet open: here the request is out and unanswered, and psx_lobby_is_open
        // turns 1 only after the answer in open_raw. Tests of the time in between stop at
        // connect_raw.
        ASSERT_TRUE(server.wait_for([] { return psx_lobby_connected() == 1; }, k_wait_ms, [] { psx_lobby_pump(); }));
        // Drops the HTTP request, so the input starts at a frame boundary. client_frames would
        // otherwise take the request's text for frame headers.
        raw.clear_input();
    }
    void open_raw() {
        connect_raw();
        ASSERT_TRUE(raw.write(RawLobbyPeer::upgrade_answer()));
        ASSERT_TRUE(server.wait_for([] { return psx_lobby_is_open() == 1; }, k_wait_ms, [] { psx_lobby_pump(); }));
    }
    // Client frames received so far, once `count` of them have arrived.
    std::vector<std::pair<int, std::string>> frames(size_t count, bool* masked = nullptr) {
        // On a timeout this holds whatever did arrive, and it may hold more than `count`, so
        // callers check the size before they index.
        std::vector<std::pair<int, std::string>> f;
        server.wait_for(
            [&] {
                raw.poll_input();
                // The whole input is parsed again each time, so the result counts from the last
                // clear_input, not from the last call: frames(1) followed by frames(3) means three
                // frames in total, not four.
                f = RawLobbyPeer::client_frames(raw.input(), masked);
                return f.size() >= count;
            },
            k_wait_ms, [] { psx_lobby_pump(); });
        return f;
    }
    RawLobbyPeer raw;
};

TEST_F(LobbyWebSocket, UrlForms) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        const char* path;
    } cases[] = {
        // Loopback hosts: the attempts fail at once, without a name look-up.
        {"ws://127.0.0.1", "127.0.0.1", 8765, "/"},
        {"ws://127.0.0.1:9000/lobby", "127.0.0.1", 9000, "/lobby"},
        {"127.0.0.1:1234", "127.0.0.1", 1234, "/"},
    };
    for (const auto& c : cases) {
        // Needed before each case: while an attempt is under way, connect returns 0 and leaves the
        // old URL in place, and the checks would then see the previous case.
        psx_lobby_disconnect();
        ASSERT_EQ(psx_lobby_connect(c.url), 0) << c.url;
        EXPECT_STREQ(g_lc.url_host, c.host) << c.url;
        EXPECT_EQ(g_lc.url_port, c.port) << c.url;
        EXPECT_STREQ(g_lc.url_path, c.path) << c.url;
        EXPECT_EQ(psx_lobby_connect(c.url), 0);  // an attempt is under way: nothing new starts
    }
    // A "wss://" URL carries TLS: its port defaults to 443.
    psx_lobby_disconnect();
    ASSERT_EQ(psx_lobby_connect("wss://127.0.0.1/"), 0);
    EXPECT_EQ(g_lc.url_port, 443);
    EXPECT_EQ(g_lc.url_tls, 1);
    psx_lobby_disconnect();
}

TEST_F(LobbyWebSocket, WelcomeAnswersHelloListAndTurnRequestWithTheUpgradePath) {
    server.set_greeting({"{\"op\":\"welcome\",\"player_id\":\"p-self\"}"});
    ASSERT_TRUE(server.start());
    ASSERT_EQ(psx_lobby_connect(server.ws_url("/lobby").c_str()), 0);
    ASSERT_TRUE(wait_received(3));
    // The indices below rest on the sending order: the hello first, then the list request, then
    // the TURN request.
    const auto r = server.received();
    EXPECT_EQ(r[0], "{\"op\":\"hello\",\"display_name\":\"Ayla\",\"game_name\":\"Whirlkart\"}");
    EXPECT_EQ(r[1], "{\"op\":\"list\",\"game_name\":\"Whirlkart\",\"game_version\":\"1.2.0\"}");
    EXPECT_EQ(r[2], "{\"op\":\"get_turn_credentials\"}");
    EXPECT_EQ(server.upgrade_paths(), std::vector<std::string>{"/lobby"});
    EXPECT_STREQ(psx_lobby_player_id(), "p-self");
}

TEST_F(LobbyWebSocket, QueuedMessagesLeaveInOrderAfterTheUpgradeAndTheNinthIsDropped) {
    connect_raw();
    // No upgrade answer has been written yet, so m0 to m7 fill the eight places of the queue and
    // m8 finds none. The refused message is reported by -1 and displaces none of the older ones.
    for (int i = 0; i < 8; ++i) EXPECT_EQ(psx_lobby_send_server_chat(("m" + std::to_string(i)).c_str()), 0);
    EXPECT_EQ(psx_lobby_send_server_chat("m8"), -1);
    // Gives the client several chances to send too early; without these pumps the empty input
    // would prove nothing.
    pump_for(3);
    raw.poll_input();
    EXPECT_TRUE(raw.input().empty());  // nothing leaves before the upgrade answer
    ASSERT_TRUE(raw.write(RawLobbyPeer::upgrade_answer()));
    bool masked = false;
    const auto f = frames(8, &masked);
    ASSERT_EQ(f.size(), 8u);
    EXPECT_TRUE(masked);
    for (int i = 0; i < 8; ++i) EXPECT_NE(f[i].second.find("\"text\":\"m" + std::to_string(i) + "\""), std::string::npos);
}

// The status must be the second word of the first line and exactly 101. The refused answers each
// hold the digits somewhere else: in a header and the body, as the start of 1010, or as the first
// word.
TEST_F(LobbyWebSocket, UpgradeAnswerNeedsA101StatusLine) {
    struct Case {
        const char* answer;
        bool opens;
    } cases[] = {
        {"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n\r\n", true},
        {"HTTP/1.0 101 OK\r\n\r\n", true},
        {"HTTP/1.1 400 Bad Request\r\nX-Trace: 101\r\n\r\n<p>101</p>", false},
        {"HTTP/1.1 1010 Odd\r\n\r\n", false},
        {"101 HTTP/1.1\r\n\r\n", false},
    };
    for (const auto& c : cases) {
        psx_lobby_disconnect();
        // The client lets go first, then the peer is reset so that connect_raw can listen again
        // with no bytes left from the last case.
        raw.reset();
        connect_raw();
        ASSERT_TRUE(raw.write(c.answer));
        // Either outcome ends the wait: an accepted answer opens the connection and a refused one
        // drops it, so a refusal doesn't have to run into the time limit.
        server.wait_for([] { return psx_lobby_is_open() || !psx_lobby_connected(); }, k_wait_ms, [] { psx_lobby_pump(); });
        EXPECT_EQ(psx_lobby_is_open(), c.opens ? 1 : 0) << c.answer;
        EXPECT_EQ(psx_lobby_connected(), c.opens ? 1 : 0) << c.answer;
    }
}

TEST_F(LobbyWebSocket, FrameInTheUpgradeSegmentIsReadInTheSamePump) {
    connect_raw();
    // Both go out in one write, so the bytes after the blank line are already the first frame. A
    // reader that threw away the rest of its buffer with the HTTP header would lose the welcome.
    ASSERT_TRUE(raw.write(RawLobbyPeer::upgrade_answer() +
                          RawLobbyPeer::frame(1, "{\"op\":\"welcome\",\"player_id\":\"p-9\"}")));
    ASSERT_TRUE(server.wait_for([] { return psx_lobby_is_open() == 1; }, k_wait_ms, [] { psx_lobby_pump(); }));
    EXPECT_STREQ(psx_lobby_player_id(), "p-9");
    // The hello went out at once; the list and TURN requests leave with the next pump.
    EXPECT_EQ(frames(1).size(), 1u);
    psx_lobby_pump();
    EXPECT_EQ(frames(3).size(), 3u);
}

TEST_F(LobbyWebSocket, FrameLengthForms) {
    uint8_t out[70000];
    const std::string s125(125, 'a'), s126(126, 'b'), s65536(65536, 'c');
    // 125 is the longest payload whose length fits the second byte: 2 header bytes + 125 = 127,
    // with no mask.
    EXPECT_EQ(hvnt_ws_frame(1, s125.data(), s125.size(), 0, out, sizeof(out)), 127u);
    EXPECT_EQ(out[1], 125);
    // From 126 on, the second byte holds the marker 126 and two more bytes hold the length, high
    // byte first: 0, 126. Masking sets the top bit of that byte and adds a 4-byte key, so 134
    // bytes in all.
    EXPECT_EQ(hvnt_ws_frame(1, s126.data(), s126.size(), 1, out, sizeof(out)), 2u + 2u + 4u + 126u);
    EXPECT_EQ(out[1], 0x80 | 126);
    EXPECT_EQ(out[2], 0);
    EXPECT_EQ(out[3], 126);
    // 65536 is one more than 16 bits can hold. `out` has room for it, so the 0 comes from the
    // length and not from the buffer.
    EXPECT_EQ(hvnt_ws_frame(1, s65536.data(), s65536.size(), 1, out, sizeof(out)), 0u);
    EXPECT_EQ(hvnt_ws_write_text(-1, s65536.c_str(), 1), -1);

    open_raw();
    // Sized so that the whole JSON message is 126 bytes: the text around it takes 54, which leaves
    // 72 for the x's. The client's own sending path then has to use the 16-bit form too.
    const std::string text(126 - std::strlen("{\"op\":\"server_chat\",\"game_name\":\"Whirlkart\",\"text\":\"\"}"), 'x');
    ASSERT_EQ(psx_lobby_send_server_chat(text.c_str()), 0);
    const auto f = frames(1);
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].second.size(), 126u);
    EXPECT_EQ(static_cast<uint8_t>(raw.input()[1]), 0x80 | 126);
}

TEST_F(LobbyWebSocket, PingIsSkippedAndACloseFrameDisconnects) {
    open_raw();
    // The ping stands before the welcome in the same write, so the welcome is only found if the
    // ping's payload is stepped over by its exact length.
    ASSERT_TRUE(raw.write(RawLobbyPeer::frame(9, "hi") + RawLobbyPeer::frame(1, "{\"op\":\"welcome\",\"player_id\":\"p-2\"}")));
    ASSERT_TRUE(server.wait_for([] { return std::string(psx_lobby_player_id()) == "p-2"; }, k_wait_ms, [] { psx_lobby_pump(); }));
    EXPECT_EQ(psx_lobby_connected(), 1);
    // 0x03e8 is 1000, the close code for a normal end, sent high byte first.
    ASSERT_TRUE(raw.write(RawLobbyPeer::frame(8, std::string("\x03\xe8", 2))));
    ASSERT_TRUE(server.wait_for([] { return psx_lobby_connected() == 0; }, k_wait_ms, [] { psx_lobby_pump(); }));
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST_F(LobbyWebSocket, MaskedOr64BitServerFrameClosesWith1002) {
    for (const bool masked : {true, false}) {
        psx_lobby_disconnect();
        raw.reset();
        open_raw();
        // Each pass breaks one rule only: the first frame is masked with a short length, the
        // second unmasked with a 64-bit length.
        ASSERT_TRUE(raw.write(RawLobbyPeer::frame(1, "{\"op\":\"welcome\",\"player_id\":\"p-3\"}", masked, !masked)));
        ASSERT_TRUE(server.wait_for([] { return psx_lobby_connected() == 0; }, k_wait_ms, [] { psx_lobby_pump(); }));
        EXPECT_STREQ(psx_lobby_player_id(), "");  // the broken frame was never read as a message
        // The close frame is still readable after the client has dropped the connection, because
        // it was sent before the socket was closed.
        const auto f = frames(1);
        ASSERT_EQ(f.size(), 1u);
        EXPECT_EQ(f[0].first, 8);
        EXPECT_EQ(f[0].second, std::string("\x03\xea", 2));  // 1002
    }
}

TEST_F(LobbyWebSocket, AFrameTheSocketCannotTakeWholeIsFinishedFirst) {
    open_raw();
    raw.shrink_receive_buffer();
    const int small = 4096;
    ::setsockopt(g_lc.socket, SOL_SOCKET, SO_SNDBUF, &small, sizeof(small));
    // Eight messages of the longest size, far more than both sockets buffer while the peer reads
    // nothing: the socket takes part of a frame and would block.
    std::vector<std::string> texts;
    // Each message repeats its own letter, so a lost, repeated or mixed-up piece shows in the
    // comparison below.
    for (int i = 0; i < 8; ++i) texts.push_back(std::string(LOBBY_MAX_MESSAGE, static_cast<char>('a' + i)));
    // All eight are queued before the first pump, which is as many as the queue holds.
    for (const auto& t : texts) ASSERT_EQ(queue_send(t.c_str()), 1);
    psx_lobby_pump();
    EXPECT_GT(g_lc.tx_len, g_lc.tx_sent);  // a tail is kept
    // The later messages wait in the queue behind the unfinished frame. If one started before that
    // tail was out, its header would land inside the other's payload.
    EXPECT_GT(g_lc.queue_count, 0);
    // Now the peer reads between pumps, which makes room for the tail and then for the remaining
    // frames.
    const auto f = frames(8);
    ASSERT_EQ(f.size(), 8u);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(f[i].first, 1);
        EXPECT_EQ(f[i].second, texts[i]) << i;
    }
}

TEST_F(LobbyWebSocket, DisconnectDuringAnAttemptNeverAdoptsItsSocket) {
    ASSERT_TRUE(raw.listen());
    ASSERT_EQ(psx_lobby_connect(raw.ws_url().c_str()), 0);
    // No pump has run since connect, so the attempt's result has not been taken up yet. It must be
    // discarded when it comes in.
    psx_lobby_disconnect();
    raw.accept(500);  // the worker may have given up before it connected
    server.wait_for([] { return psx_lobby_connecting() == 0; }, k_wait_ms, [] { psx_lobby_pump(); });
    // Pumps on after the attempt has ended, so a socket handed over late would show up in the
    // checks below.
    pump_for(20);
    EXPECT_EQ(psx_lobby_connected(), 0);
    EXPECT_EQ(psx_lobby_connecting(), 0);
}

TEST_F(LobbyWebSocket, IdentitySurvivesADisconnectAndFingerprintsMustBe64HexDigits) {
    const std::string upper(64, 'A');
    struct Case {
        std::string fp;
        std::string stored;
    } cases[] = {
        {upper, std::string(64, 'a')},
        {std::string(63, 'a'), ""},
        {std::string(65, 'a'), ""},
        {std::string(63, 'a') + "g", ""},
    };
    // The first case stores a value and the later ones are refused, so the empty results also show
    // that a bad fingerprint clears the stored one instead of leaving it. Capital digits are
    // stored in lower case.
    for (const auto& c : cases) {
        psx_lobby_set_disc_fp(c.fp.c_str());
        EXPECT_EQ(psx_lobby_disc_fp(), c.stored);
    }
    // Stored again because the last case of the loop left it empty.
    psx_lobby_set_disc_fp(upper.c_str());
    // A null version falls back to "0.3.0".
    psx_lobby_set_game_identity("Whirlkart", nullptr);
    psx_lobby_disconnect();
    EXPECT_STREQ(psx_lobby_display_name(), "Ayla");
    EXPECT_STREQ(psx_lobby_game_name(), "Whirlkart");
    EXPECT_STREQ(psx_lobby_game_version(), "0.3.0");
    EXPECT_EQ(psx_lobby_disc_fp(), std::string(64, 'a'));
    EXPECT_STREQ(psx_lobby_player_id(), "");
}

TEST_F(LobbyWebSocket, Sha1AndAcceptKey) {
    uint8_t d[20];
    hvnt_sha1("abc", 3, d);
    const uint8_t abc[20] = {0xa9, 0x99, 0x3e, 0x36, 0x47, 0x06, 0x81, 0x6a, 0xba, 0x3e,
                             0x25, 0x71, 0x78, 0x50, 0xc2, 0x6c, 0x9c, 0xd0, 0xd8, 0x9d};
    EXPECT_EQ(std::memcmp(d, abc, 20), 0);
    // At 56 bytes, the end marker and the 8-byte length no longer fit in the first 64-byte block
    // (56 + 1 + 8 = 65), so the padding runs into a second one. The three bytes of "abc" never
    // reach that path.
    const std::string two_blocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    hvnt_sha1(two_blocks.data(), two_blocks.size(), d);
    EXPECT_EQ(d[0], 0x84);
    EXPECT_EQ(d[19], 0xf1);
    // A 20-byte digest makes 28 Base64 characters, and the last byte is for the terminator.
    char key[29];
    ASSERT_EQ(hvnt_ws_accept_key("dGhlIHNhbXBsZSBub25jZQ==", key), 0);
    EXPECT_STREQ(key, "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
    EXPECT_EQ(hvnt_ws_accept_key(std::string(92, 'k').c_str(), key), -1);
    EXPECT_EQ(hvnt_ws_accept_key(nullptr, key), -1);
}

}  // namespace
