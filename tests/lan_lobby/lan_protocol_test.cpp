// Tests of the LAN room host on loopback: a test socket plays the guest, sends the datagrams a
// guest sends and reads what the host answers while the host's pump runs. Covers the refusals of
// a join, seating and the three update generations, the keep-alive right after a match start, the
// sender check of a leave, the update size limits, and the seat moves, swaps, chat relay and card
// offers inside a room.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <string>
#include <utility>
#include <vector>

#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "tests/lobby/protect_home.h"
#include "tests/support/test_files.h"
#include "tests/netplay/loopback.h"

namespace {

// One guest: its own unbound socket on loopback.
class Guest {
public:
    Guest() {
        sock_ = hvnt_os_socket_create_dgram();
        hvnt_os_set_nonblocking(sock_);
        HvntSockAddr any = hvnt_test::loopback_addr(0);
        hvnt_os_bind(sock_, &any);
    }
    ~Guest() { hvnt_os_socket_destroy(&sock_); }
    void send(const std::string& text, uint16_t port) const {
        const HvntSockAddr to = hvnt_test::loopback_addr(port);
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
                HvntSockAddr from{};
                const int n = hvnt_os_recvfrom(sock_, buf, sizeof buf, &from, &would_block);
                if (n < 0) break;
                std::string text(buf, static_cast<size_t>(n));
                // The host's round-trip pings are answered as a guest does, not collected.
                if (text.rfind("ZENTAR7 PING\n", 0) == 0) {
                    ++pings;
                    const std::string pong = "ZENTAR7 PONG\n" + text.substr(13);
                    hvnt_os_sendto(sock_, pong.data(), pong.size(), &from);
                    continue;
                }
                got.push_back(std::move(text));
            }
        }
        return got;
    }

    mutable int pings = 0;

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
        // A free room port from a random start, so that the test never meets the default 7777 nor
        // the test processes ctest runs at once.
        for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt)
            if (const int p = hvnt_test::free_port(); p != 0 && ae_np_lan_udp_ensure(true, uint16_t(p))) port_ = uint16_t(p);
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
        reset_records();
    }
    ~LanLobbyProtocol() override {
        reset_records();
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

    static void reset_records() {
        g_lnch_lan_chat_head = g_lnch_lan_chat_count = 0;
        g_lnch_lan_swap = AeLanSwapState{};
        for (int i = 0; i < kAeLanMaxSlots; ++i) ae_np_lan_clear_slot_bios(i);
    }

    // Seats a guest and drains what its join brought (three updates and the announcement).
    void seat(const Guest& guest, const std::string& id, const std::string& name) {
        guest.send(join_text(id, name, "pw", "1.2.0", "Whirl Kart"), port_);
        ASSERT_EQ(guest.collect(4).size(), 4u) << name;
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

// A joiner names its disc on the trailer's ninth line: another disc is refused with the room's own
// named, the same one (in either case of its digits) is seated, and so is a joiner of an older
// build that sends no ninth line (the match's own boot check compares the discs then).
TEST_F(LanLobbyProtocol, RefusesAJoinerWithAnotherDisc) {
    ASSERT_NE(port_, 0);
    const std::string mine(64, 'a'), other(64, 'b');
    psx_lobby_set_disc_fp(mine.c_str());
    psx_lobby_set_disc_label("SLUS-01234");
    struct Case {
        const char *id, *name;
        std::string disc_line;  // empty: no ninth line at all
        const char* answer;     // the first datagram back; null: seated
    };
    const Case cases[] = {
        {"g1", "Ann", other + " other.cue", "ZENTAR1 ERR\ndisc_mismatch\nSLUS-01234\n"},
        {"g2", "Bo", "", nullptr},
        {"g3", "Cy", std::string(64, 'A') + " SLUS-01234", nullptr},
    };
    for (const Case& c : cases) {
        Guest guest;
        guest.send(join_text(c.id, c.name, "pw", "1.2.0", "Whirl Kart") + c.disc_line + (c.disc_line.empty() ? "" : "\n"),
                   port_);
        const std::vector<std::string> got = guest.collect(c.answer ? 1 : 4);
        ASSERT_FALSE(got.empty()) << c.name;
        bool seated = false;
        for (int i = 0; i < kAeLanMaxSlots; ++i) seated |= room().names[i] == c.name;
        if (c.answer) {
            EXPECT_EQ(got[0], c.answer);
            EXPECT_FALSE(seated);
            EXPECT_STREQ(g_lc.join.last_error, "A player with another disc (other.cue) tried to join. Both players need "
                                               "the same disc image: this room plays SLUS-01234.");
        } else {
            EXPECT_EQ(got[0].substr(0, got[0].find('\n')), "ZENTAR3 UPDATE") << c.name;
            EXPECT_TRUE(seated) << c.name;
        }
    }
    psx_lobby_set_disc_fp("");
    psx_lobby_set_disc_label("");
}

TEST_F(LanLobbyProtocol, SeatsAJoinerAndSendsTheThreeUpdates) {
    ASSERT_NE(port_, 0);
    Guest guest;
    guest.send(join_text("g1", "Host", "pw", "1.2.0", "Whirl Kart"), port_);
    const std::vector<std::string> got = guest.collect(4);
    ASSERT_EQ(tags(got), (std::vector<std::string>{"ZENTAR3 UPDATE", "ZENTAR4 UPDATE", "ZENTAR5 UPDATE", "ZENTAR5 CHAT"}));
    EXPECT_EQ(got[0], "ZENTAR3 UPDATE\n3\n0\n0\n1\nhost-id\nHost\ng1\nHost (2)\n\n\n");
    EXPECT_EQ(got[3], "ZENTAR5 CHAT\n\n\nHost (2) has joined.\n");
    ASSERT_EQ(g_lnch_lan_chat_count, 1);
    EXPECT_STREQ(g_lnch_lan_chat[g_lnch_lan_chat_head].text, "Host (2) has joined.");
    EXPECT_EQ(g_lnch_lan_chat[g_lnch_lan_chat_head].system, 1);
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
    EXPECT_EQ(second.collect(4).size(), 4u);
    EXPECT_EQ(guest.collect(4).size(), 4u);  // the seated guest hears of the newcomer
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
    ASSERT_EQ(guest.collect(4).size(), 4u);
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
    ASSERT_EQ(guest.collect(4).size(), 4u);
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

TEST_F(LanLobbyProtocol, SeatMovesTakeEmptySeatsAndAskOccupiedOnes) {
    ASSERT_NE(port_, 0);
    Guest ann, bo, stranger;
    seat(ann, "g1", "Ann");  // slot 1
    // Only the seated player's own address may move it.
    stranger.send("ZENTAR5 SEATMOVE\ng1\n2\n", port_);
    stranger.collect(1);
    EXPECT_EQ(room().player_ids[1], "g1");
    ann.send("ZENTAR5 SEATMOVE\ng1\n2\n", port_);
    ASSERT_EQ(tags(ann.collect(3)), (std::vector<std::string>{"ZENTAR3 UPDATE", "ZENTAR4 UPDATE", "ZENTAR5 UPDATE"}));
    EXPECT_EQ(room().player_ids[2], "g1");
    EXPECT_TRUE(room().names[1].empty());
    EXPECT_TRUE(g_lnch_lan_peer_ok[2]);
    EXPECT_FALSE(g_lnch_lan_peer_ok[1]);
    EXPECT_EQ(g_lnch_lan_slot_bios[2].retail_crc, 0x0badf00du);  // the records follow the player

    // An occupied seat is asked for; a declined swap tells the asker so and changes nothing.
    seat(bo, "g2", "Bo");  // slot 1
    ann.collect(4);
    bo.send("ZENTAR5 SEATMOVE\ng2\n2\n", port_);
    EXPECT_EQ(ann.collect(1), std::vector<std::string>{"ZENTAR5 SWAPASK\ng2\nBo\n1\n"});
    bo.send("ZENTAR5 SWAPANS\ng1\ng2\n0\n", port_);  // only Ann may answer for Ann
    EXPECT_TRUE(bo.collect(1).empty());
    ann.send("ZENTAR5 SWAPANS\ng1\ng2\n0\n", port_);
    EXPECT_EQ(bo.collect(1), std::vector<std::string>{"ZENTAR5 SWAPRES\n0\n"});
    EXPECT_EQ(room().player_ids[1], "g2");
    // An answer counts once, for a swap the host asked: a second one, or one nobody asked for, is
    // dropped and changes no seat.
    ann.send("ZENTAR5 SWAPANS\ng1\ng2\n1\n", port_);
    EXPECT_TRUE(bo.collect(1).empty());
    EXPECT_EQ(room().player_ids[1], "g2");
    EXPECT_EQ(room().player_ids[2], "g1");
    // Accepted: the two trade seats, and the asker hears the result at its new seat.
    bo.send("ZENTAR5 SEATMOVE\ng2\n2\n", port_);
    EXPECT_EQ(ann.collect(1), std::vector<std::string>{"ZENTAR5 SWAPASK\ng2\nBo\n1\n"});
    ann.send("ZENTAR5 SWAPANS\ng1\ng2\n1\n", port_);
    const std::vector<std::string> got = bo.collect(4);
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "ZENTAR5 SWAPRES\n1\n");
    EXPECT_EQ(room().player_ids[1], "g1");
    EXPECT_EQ(room().player_ids[2], "g2");
    // Requests for a slot outside the room or the asker's own are dropped unanswered.
    bo.send("ZENTAR5 SEATMOVE\ng2\n3\n", port_);
    bo.send("ZENTAR5 SEATMOVE\ng2\n2\n", port_);
    EXPECT_TRUE(bo.collect(1).empty());
    // A seat line that is not a number does not read as seat 0, the host's.
    bo.send("ZENTAR5 SEATMOVE\ng2\nx\n", port_);
    bo.send("ZENTAR5 SEATMOVE\ng2\n\n", port_);
    EXPECT_TRUE(bo.collect(1).empty());
    EXPECT_FALSE(g_lnch_lan_swap.pending);
}

TEST_F(LanLobbyProtocol, TheHostSeatFollowsAnAcceptedSwap) {
    ASSERT_NE(port_, 0);
    Guest ann;
    seat(ann, "g1", "Ann");
    ann.send("ZENTAR5 SEATMOVE\ng1\n0\n", port_);
    for (int i = 0; i < 200 && !g_lnch_lan_swap.pending; ++i) {
        hvnt_os_sleep_micros(5000);
        ae_np_lan_udp_pump();
    }
    ASSERT_TRUE(g_lnch_lan_swap.pending);
    EXPECT_STREQ(g_lnch_lan_swap.from_id, "g1");
    EXPECT_STREQ(g_lnch_lan_swap.from_name, "Ann");
    EXPECT_EQ(g_lnch_lan_swap.from_slot, 1);
    ae_np_lan_host_seat_answer("host-id", "g1", true);
    const std::vector<std::string> got = ann.collect(4);
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0], "ZENTAR3 UPDATE\n3\n1\n0\n1\ng1\nAnn\nhost-id\nHost\n\n\n");
    EXPECT_EQ(got[3], "ZENTAR5 SWAPRES\n1\n");
    EXPECT_EQ(room().host_slot, 1);
    EXPECT_TRUE(g_lnch_lan_peer_ok[0]);
    EXPECT_FALSE(g_lnch_lan_peer_ok[1]);

    // The host's own request, declined: its request state says so.
    AeLanLobbyState s = room();
    s.player_ids[1] = ae_np_lan_local_player_id();
    ASSERT_TRUE(ae_np_write_lan_state(s));
    g_lnch_lan_swap.request_state = 1;
    ae_np_lan_host_seat_answer("g1", ae_np_lan_local_player_id().c_str(), false);
    EXPECT_EQ(g_lnch_lan_swap.request_state, -1);
}

TEST_F(LanLobbyProtocol, ChatRequestsAreCleanedAndRelayedToEveryone) {
    ASSERT_NE(port_, 0);
    Guest ann, bo;
    seat(ann, "g1", "Ann");
    seat(bo, "g2", "Bo");
    ann.collect(4);
    g_lnch_lan_chat_count = 0;
    bo.send("ZENTAR5 CHATREQ\ng1\nnot mine\n", port_);  // someone else's id
    bo.send("ZENTAR5 CHATREQ\ng2\n\t\x01\n", port_);   // nothing left after cleaning
    EXPECT_TRUE(ann.collect(1).empty());
    ann.send("ZENTAR5 CHATREQ\ng1\nhi\rthere\tyou\nsecond line\n", port_);
    EXPECT_EQ(ann.collect(1), std::vector<std::string>{"ZENTAR5 CHAT\ng1\nAnn\nhi thereyou\n"});
    EXPECT_EQ(bo.collect(1), std::vector<std::string>{"ZENTAR5 CHAT\ng1\nAnn\nhi thereyou\n"});
    ASSERT_EQ(g_lnch_lan_chat_count, 1);
    const AeLanChatEntry& line = g_lnch_lan_chat[g_lnch_lan_chat_head];
    EXPECT_STREQ(line.player_id, "g1");
    EXPECT_STREQ(line.name, "Ann");
    EXPECT_STREQ(line.text, "hi thereyou");
    EXPECT_EQ(line.system, 0);
}

TEST_F(LanLobbyProtocol, CardOffersComeOnlyFromTheGuestsOwnAddress) {
    ASSERT_NE(port_, 0);
    Guest ann, stranger;
    seat(ann, "g1", "Ann");
    stranger.send("ZENTAR5 MEMCARD\ng1\n0\n1\n", port_);
    stranger.collect(1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].share, 0);
    ann.send("ZENTAR5 MEMCARD\ng1\n0\n1\n", port_);
    const std::vector<std::string> got = ann.collect(3);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_NE(got[2].find("\ng1\nAnn\n1\n0\n0\n1\n1\n0\n1\n"), std::string::npos) << got[2];
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].known, 1);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].has_card, 0);
    EXPECT_EQ(g_lnch_lan_slot_memcard[1].share, 1);
    ann.send("ZENTAR5 MEMCARD\nhost-id\n1\n1\n", port_);  // not for the host's seat
    EXPECT_TRUE(ann.collect(1).empty());
}

// A round trip is the link's plus however long either launcher took to get to the datagram: the
// room shows the smallest one measured, not one a stalled frame lengthened.
TEST_F(LanLobbyProtocol, KeepsTheSmallestRoundTrip) {
    ASSERT_NE(port_, 0);
    Guest ann;
    seat(ann, "g1", "Ann");
    struct Pong {
        uint32_t age_ms;  // how long before the pong the ping went out
        int32_t shown_at_most, shown_at_least;
    };
    g_lnch_lan_rtt[1].rtt_ms = -1;
    for (const Pong& p : {Pong{900, 2000, 900}, Pong{20, 400, 20}, Pong{600, 400, 20}}) {
        AeLanRttEntry& e = g_lnch_lan_rtt[1];
        e.peer_key = ae_np_lan_peer_key(g_lnch_lan_peers[1]);
        e.probed = 1;
        e.last_probe_ms = static_cast<uint32_t>(hvnt_os_monotonic_ms());  // no ping of the host's own meanwhile
        e.awaiting = 1;
        e.ping_sent_ms = static_cast<uint32_t>(hvnt_os_monotonic_ms()) - p.age_ms;
        ann.send("ZENTAR7 PONG\n" + std::to_string(e.ping_sent_ms) + "\n", port_);
        for (int i = 0; i < 100 && g_lnch_lan_rtt[1].awaiting; ++i) {
            hvnt_os_sleep_micros(2000);
            ae_np_lan_udp_pump();
        }
        EXPECT_EQ(g_lnch_lan_rtt[1].awaiting, 0) << p.age_ms;
        EXPECT_LE(g_lnch_lan_rtt[1].rtt_ms, p.shown_at_most) << p.age_ms;
        EXPECT_GE(g_lnch_lan_rtt[1].rtt_ms, p.shown_at_least) << p.age_ms;
    }
}

TEST_F(LanLobbyProtocol, MeasuresEachGuestsRoundTripOnce) {
    ASSERT_NE(port_, 0);
    Guest ann, stranger;
    seat(ann, "g1", "Ann");
    for (int i = 0; i < 20 && g_lnch_lan_rtt[1].rtt_ms < 0; ++i) ann.collect(1);
    EXPECT_GE(ann.pings, 1);
    const AeLanRttEntry measured = g_lnch_lan_rtt[1];
    ASSERT_GE(measured.rtt_ms, 0);
    EXPECT_EQ(measured.awaiting, 0);
    // A second pong for the same ping, or one from another address, measures nothing.
    g_lnch_lan_rtt[1].rtt_ms = -1;
    const std::string again = "ZENTAR7 PONG\n" + std::to_string(measured.ping_sent_ms) + "\n";
    ann.send(again, port_);
    stranger.send(again, port_);
    // A ping is answered only to a seated peer, and only when its number line is whole.
    stranger.send("ZENTAR7 PING\n5\n", port_);
    ann.send("ZENTAR7 PING\n5\nextra", port_);
    ann.send("ZENTAR7 PING\n4294967296\n", port_);
    EXPECT_TRUE(stranger.collect(1).empty());
    EXPECT_EQ(g_lnch_lan_rtt[1].rtt_ms, -1);
    ann.send("ZENTAR7 PING\n4294967295\n", port_);
    EXPECT_EQ(ann.collect(1), std::vector<std::string>{"ZENTAR7 PONG\n4294967295\n"});
    // The entry follows the seat and starts again for a new address.
    ASSERT_TRUE(ae_np_lan_swap_seats(1, 2));
    EXPECT_EQ(g_lnch_lan_rtt[2].peer_key, measured.peer_key);
    EXPECT_EQ(g_lnch_lan_rtt[1].peer_key, 0u);
    ae_np_lan_udp_close();
    EXPECT_EQ(g_lnch_lan_rtt[2].peer_key, 0u);
}

}  // namespace
