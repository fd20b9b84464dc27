// Tests of the LAN room host on loopback: a test socket plays the guest, sends the datagrams a
// guest sends and reads what the host answers while the host's pump runs. Covers the refusals of
// a join, seating and the three update generations, the keep-alive right after a match start, the
// sender check of a leave, and the update size limits.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <vector>

#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "tests/lobby/protect_home.h"
#include "tests/support/test_files.h"

namespace {

HvntSockAddr loopback(uint16_t port) {
    HvntSockAddr a{};
    a.family = HVNT_AF_INET;
    a.port = htons(port);
    a.addr = htonl(INADDR_LOOPBACK);
    return a;
}

// One guest: its own unbound socket on loopback.
class Guest {
public:
    Guest() {
        sock_ = hvnt_os_socket_create_dgram();
        hvnt_os_set_nonblocking(sock_);
        HvntSockAddr any = loopback(0);
        hvnt_os_bind(sock_, &any);
    }
    ~Guest() { hvnt_os_socket_destroy(&sock_); }
    void send(const std::string& text, uint16_t port) const {
        const HvntSockAddr to = loopback(port);
        hvnt_os_sendto(sock_, text.data(), text.size(), &to);
    }
    // Everything that arrives while the host pumps, until `count` datagrams came (bounded).
    std::vector<std::string> collect(size_t count) const {
        std::vector<std::string> got;
        for (int round = 0; round < 400 && got.size() < count; ++round) {
            ae_np_lan_udp_pump();
            if (hvnt_os_poll_recv(sock_, 10) <= 0) continue;
            char buf[8448];
            int would_block = 0;
            for (;;) {
                const int n = hvnt_os_recvfrom(sock_, buf, sizeof buf, nullptr, &would_block);
                if (n < 0) break;
                got.emplace_back(buf, static_cast<size_t>(n));
            }
        }
        return got;
    }

private:
    HvntSocket sock_ = HVNT_INVALID_SOCKET;
};

std::string join_text(const std::string& id, const std::string& name, const std::string& password,
                      const char* version, const char* game) {
    return "ZENTAR3 JOIN\n" + id + "\n" + name + "\n" + password + "\nscph1001\n0\n1\n1\n0\n0badf00d\n" + version +
           "\n" + game + "\n";
}

class LanLobbyProtocol : public ::testing::Test {
protected:
    LanLobbyProtocol() : dir_("vessik-lanp") {
        ae_np_lan_set_folder(dir_.path().string());
        ae_np_lan_set_broadcast_address(htonl(INADDR_LOOPBACK));
        psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
        g_lnch_netplay_game_name = "Whirl Kart";
        // A free room port in a high range, so that the test never meets the default 7777.
        for (uint16_t p = 47310; p < 47410 && port_ == 0; ++p)
            if (ae_np_lan_udp_ensure(true, p)) port_ = p;
        AeLanLobbyState room;
        room.room_name = "Test";
        room.game = "Whirl Kart";
        room.endpoint = "127.0.0.1:" + std::to_string(port_);
        room.slots = 3;
        room.names[0] = "Host";
        room.player_ids[0] = "host-id";
        room.password = "pw";
        ae_np_write_lan_state(room);
        g_lnch_hosting_lan = true;
    }
    ~LanLobbyProtocol() override {
        ae_np_lan_udp_close();
        g_lnch_hosting_lan = false;
        g_lnch_lan_beacon_announce_ms = 0;
        ae_np_lan_set_folder("");
        ae_np_lan_set_broadcast_address(0xFFFFFFFFu);
        g_lnch_netplay_game_name.clear();
    }

    AeLanLobbyState room() const {
        AeLanLobbyState s;
        EXPECT_TRUE(ae_np_read_lan_state(&s));
        return s;
    }

    static std::vector<std::string> tags(const std::vector<std::string>& got) {
        std::vector<std::string> out;
        for (const std::string& g : got) out.push_back(g.substr(0, g.find('\n')));
        return out;
    }

    ProtectHome home_;
    TempDir dir_;
    uint16_t port_ = 0;
};

TEST_F(LanLobbyProtocol, RefusesWrongPasswordsBuildsAndGames) {
    ASSERT_NE(port_, 0);
    struct Case { std::string text; const char* answer; };
    const Case cases[] = {
        {join_text("g1", "Ann", "nope", "1.2.0", "Whirl Kart"), "ZENTAR1 ERR\nbad_password\n"},
        {join_text("g1", "Ann", "pw", "1.1.9", "Whirl Kart"), "ZENTAR1 ERR\nversion_mismatch\n"},
        {join_text("g1", "Ann", "pw", "1.2.0", "Other Game"), "ZENTAR1 ERR\ngame_mismatch\n"},
        {"ZENTAR3 JOIN\ng1\nAnn\npw", "ZENTAR1 ERR\nversion_mismatch\n"},  // no trailer at all
        {"ZENTAR1 JOIN\nAnn\npw\n", "ZENTAR1 ERR\nversion_mismatch\n"},
    };
    Guest guest;
    for (const Case& c : cases) {
        guest.send(c.text, port_);
        const std::vector<std::string> got = guest.collect(1);
        ASSERT_EQ(got.size(), 1u) << c.text;
        EXPECT_EQ(got[0], c.answer) << c.text;
    }
    EXPECT_TRUE(room().names[1].empty());
}

TEST_F(LanLobbyProtocol, SeatsAJoinerAndSendsTheThreeUpdates) {
    ASSERT_NE(port_, 0);
    Guest guest;
    guest.send(join_text("g1", "Host", "pw", "1.2.0", "Whirl Kart"), port_);
    const std::vector<std::string> got = guest.collect(3);
    ASSERT_EQ(tags(got), (std::vector<std::string>{"ZENTAR3 UPDATE", "ZENTAR4 UPDATE", "ZENTAR5 UPDATE"}));
    EXPECT_EQ(got[0], "ZENTAR3 UPDATE\n3\n0\n0\n1\nhost-id\nHost\ng1\nHost (2)\n\n\n");
    const AeLanLobbyState s = room();
    EXPECT_EQ(s.player_ids[1], "g1");
    EXPECT_EQ(s.names[1], "Host (2)");
    // The trailer's offers: retail BIOS preferred and runnable, a card brought but not shared.
    EXPECT_EQ(g_lnch_lan_slot_bios[1].known, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].prefer_vesbios, 0);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].can_scph1001, 1);
    EXPECT_EQ(g_lnch_lan_slot_bios[1].retail_crc, 0x0badf00du);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].has_card, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].share, 0);

    // A second guest fills the room; a third is refused, but a wrong password still comes first.
    Guest second, third;
    second.send(join_text("g2", "Bo", "pw", "1.2.0", "Whirl Kart"), port_);
    EXPECT_EQ(second.collect(3).size(), 3u);
    EXPECT_EQ(guest.collect(3).size(), 3u);  // the seated guest hears of the newcomer
    // A keep-alive that changes nothing is answered to its sender only.
    second.send(join_text("g2", "Bo", "pw", "1.2.0", "Whirl Kart"), port_);
    EXPECT_EQ(second.collect(3).size(), 3u);
    EXPECT_TRUE(guest.collect(1).empty());
    third.send(join_text("g3", "Cy", "pw", "1.2.0", "Whirl Kart"), port_);
    EXPECT_EQ(third.collect(1), std::vector<std::string>{"ZENTAR1 ERR\nfull\n"});
    third.send(join_text("g3", "Cy", "bad", "1.2.0", "Whirl Kart"), port_);
    EXPECT_EQ(third.collect(1), std::vector<std::string>{"ZENTAR1 ERR\nbad_password\n"});
}

TEST_F(LanLobbyProtocol, AKeepAliveAfterTheStartLeavesTheRoomStarted) {
    ASSERT_NE(port_, 0);
    Guest guest;
    const std::string join = join_text("g1", "Ann", "pw", "1.2.0", "Whirl Kart");
    guest.send(join, port_);
    ASSERT_EQ(guest.collect(3).size(), 3u);
    AeLanLobbyState s = room();
    s.started = true;
    s.session_id = 9;
    ASSERT_TRUE(ae_np_write_lan_state(s));
    guest.send(join, port_);
    const std::vector<std::string> got = guest.collect(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].rfind("ZENTAR3 UPDATE\n3\n0\n1\n9\n", 0), 0u) << got[0];
    EXPECT_TRUE(room().started);
    // A JOIN that renames the player is a change: the start is cleared.
    guest.send(join_text("g1", "Annie", "pw", "1.2.0", "Whirl Kart"), port_);
    ASSERT_EQ(guest.collect(3).size(), 3u);
    EXPECT_FALSE(room().started);
    EXPECT_EQ(room().names[1], "Annie");
}

TEST_F(LanLobbyProtocol, ALeaveCountsOnlyFromTheLeaversAddress) {
    ASSERT_NE(port_, 0);
    Guest guest, other;
    guest.send(join_text("g1", "Ann", "pw", "1.2.0", "Whirl Kart"), port_);
    ASSERT_EQ(guest.collect(3).size(), 3u);
    other.send("ZENTAR3 LEAVE\ng1\n", port_);
    other.collect(1);
    EXPECT_EQ(room().player_ids[1], "g1");
    guest.send("ZENTAR3 LEAVE\ng1\n", port_);
    for (int i = 0; i < 200 && !room().player_ids[1].empty(); ++i) guest.collect(1);
    EXPECT_TRUE(room().player_ids[1].empty());
    EXPECT_FALSE(g_lnch_lan_peer_ok[1]);
}

TEST_F(LanLobbyProtocol, AnswersPingsBrowsesAndBeacons) {
    ASSERT_NE(port_, 0);
    Guest guest;
    guest.send("ZENTAR1 PING\n", port_);
    EXPECT_EQ(guest.collect(1), std::vector<std::string>{"ZENTAR1 PONG\n"});
    guest.send("ZENTAR1 BROWSE\n", port_);
    const std::vector<std::string> got = guest.collect(1);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "ZENTAR1 BEACON\nTest\nWhirl Kart\n127.0.0.1:" + std::to_string(port_) + "\n1\n3\n1\n1\n6\n10\n1\n");
    guest.send("ZENTAR9 NONSENSE\n", port_);
    guest.send("garbage", port_);
    EXPECT_TRUE(guest.collect(1).empty());
}

TEST_F(LanLobbyProtocol, LongNamesDropTrailingBlocksWithinTheLimits) {
    AeLanLobbyState s;
    s.slots = 8;
    for (int i = 0; i < 8; ++i) {
        s.names[i] = std::string(200, static_cast<char>('a' + i));
        s.player_ids[i] = std::string(40, static_cast<char>('0' + i));
    }
    const size_t capacity[] = {1536, 2048, 2304};
    for (int generation = 3; generation <= 5; ++generation) {
        const std::string text = ae_np_lan_format_update(s, generation);
        EXPECT_LT(text.size(), capacity[generation - 3]) << generation;
        EXPECT_EQ(text.back(), '\n');
    }
    EXPECT_EQ(ae_np_lan_format_update(s, 3).find(s.names[7]), std::string::npos);
    AeLanLobbyState small;
    EXPECT_EQ(ae_np_lan_format_update(small, 5), "ZENTAR5 UPDATE\n2\n0\n0\n1\n1\n\n\n0\n1\n1\n0\n0\n0\n0\n\n\n0\n1\n1\n0\n0\n0\n0\n");
}

}  // namespace
