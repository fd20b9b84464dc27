// Tests of LAN room browsing: beacons read from untrusted datagrams, the 16-room table, and a browse
// on loopback answered by a test socket standing for a host on one of the room ports.
#include <gtest/gtest.h>

#include <arpa/inet.h>

#include <cstring>
#include <algorithm>
#include <cstdio>
#include <string>

#include "runtime/netplay/adapter/lan_lobby_net.h"

namespace {

HvntSockAddr at(const char* dotted, uint16_t port) {
    HvntSockAddr a{};
    a.family = HVNT_AF_INET;
    a.port = htons(port);
    a.addr = inet_addr(dotted);
    return a;
}

class LanBrowse : public ::testing::Test {
protected:
    LanBrowse() { g_lnch_lan_discovered_n = 0; }
    ~LanBrowse() override {
        g_lnch_lan_discovered_n = 0;
        ae_np_lan_set_browse_address(0xFFFFFFFFu);
    }
};

TEST_F(LanBrowse, ReadsBeaconsAndDropsMalformedOnes) {
    const HvntSockAddr sender = at("127.0.0.5", 40000);
    AeLanRoom room;
    ASSERT_TRUE(ae_np_lan_parse_beacon("ZENTAR1 BEACON\nFri\nKart\n0.0.0.0:7790\n2\n9\n1\n0\n40\n1\n0\n", sender, 12, &room));
    EXPECT_STREQ(room.endpoint, "127.0.0.5:7790");
    EXPECT_STREQ(room.name, "Fri");
    EXPECT_EQ(room.slots, 8);
    EXPECT_EQ(room.has_password, 1);
    EXPECT_EQ(room.session_id, 1u);
    EXPECT_EQ(room.input_delay, 20);
    EXPECT_EQ(room.input_prediction, 2);
    EXPECT_EQ(room.rollback, 0);
    EXPECT_EQ(room.rtt_ms, 12);
    // Without the last three lines the room's defaults stand; an unusable port reads as 7777.
    ASSERT_TRUE(ae_np_lan_parse_beacon("ZENTAR1 BEACON\nFri\nKart\nnowhere\n1\n2\n0\n5", sender, 0, &room));
    EXPECT_STREQ(room.endpoint, "127.0.0.5:7777");
    EXPECT_EQ(room.session_id, 5u);
    EXPECT_EQ(room.input_delay, 6);
    EXPECT_EQ(room.input_prediction, 10);
    EXPECT_EQ(room.rollback, 1);
    for (const char* bad : {"ZENTAR1 BEACON\nFri\nKart\n1.2.3.4:7777\n1\n2\n0", "ZENTAR1 BEACONX\n", "ZENTAR1 PING\n", ""})
        EXPECT_FALSE(ae_np_lan_parse_beacon(bad, sender, 0, &room)) << bad;
}

TEST_F(LanBrowse, KeepsSixteenRoomsReplacingTheOldest) {
    AeLanRoom room;
    for (int i = 0; i < 16; ++i) {
        std::snprintf(room.endpoint, sizeof room.endpoint, "10.0.0.%d:7777", i);
        room.last_seen_ms = 1000 + static_cast<uint32_t>(i);
        ae_np_lan_store_room(room);
    }
    std::snprintf(room.endpoint, sizeof room.endpoint, "10.0.0.3:7777");
    room.last_seen_ms = 5000;
    room.players = 4;
    ae_np_lan_store_room(room);  // heard again: same place
    EXPECT_EQ(g_lnch_lan_discovered[3].players, 4);
    std::snprintf(room.endpoint, sizeof room.endpoint, "10.0.0.99:7777");
    ae_np_lan_store_room(room);
    EXPECT_EQ(g_lnch_lan_discovered_n, 16);
    EXPECT_STREQ(g_lnch_lan_discovered[0].endpoint, "10.0.0.99:7777");
    EXPECT_STREQ(g_lnch_lan_discovered[1].endpoint, "10.0.0.1:7777");
}

TEST_F(LanBrowse, ABrowseOnLoopbackListsTheAnsweringRoom) {
    // A stand-in host on the last room port of loopback.
    HvntSocket host = hvnt_os_socket_create_dgram();
    HvntSockAddr bind_to = at("127.0.0.1", 7808);
    if (hvnt_os_bind(host, &bind_to) != 0) {
        hvnt_os_socket_destroy(&host);
        GTEST_SKIP() << "room port 7808 on loopback is taken";
    }
    ae_np_lan_set_browse_address(inet_addr("127.0.0.1"));
    ae_np_lan_browse_start(2000);
    ASSERT_TRUE(ae_np_lan_browsing());
    // Other test processes on this machine may browse or host on the room ports too: the stand-in
    // answers every browse it hears, and only this room's entry is looked for.
    const std::string beacon = "ZENTAR1 BEACON\nRoom\nKart\n0.0.0.0:7808\n1\n2\n0\n3\n6\n10\n1\n";
    const auto ours = []() -> const AeLanRoom* {
        for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
            if (std::strcmp(g_lnch_lan_discovered[i].endpoint, "127.0.0.1:7808") == 0) return &g_lnch_lan_discovered[i];
        return nullptr;
    };
    bool browsed = false;
    for (int i = 0; i < 1000 && !ours(); ++i) {
        if (hvnt_os_poll_recv(host, 5) == 1) {
            char buf[64];
            HvntSockAddr browser{};
            int would_block = 0;
            const int n = hvnt_os_recvfrom(host, buf, sizeof buf, &browser, &would_block);
            if (std::string(buf, static_cast<size_t>(std::max(n, 0))) == "ZENTAR1 BROWSE\n") {
                browsed = true;
                hvnt_os_sendto(host, beacon.data(), beacon.size(), &browser);
            }
        }
        ae_np_lan_browse_pump();
    }
    hvnt_os_socket_destroy(&host);
    EXPECT_TRUE(browsed) << "no \"ZENTAR1 BROWSE\" reached the room port";
    ASSERT_NE(ours(), nullptr);
    EXPECT_GE(ours()->rtt_ms, 0);
    // The browse ends at its deadline and keeps what it heard.
    for (int i = 0; i < 2000 && ae_np_lan_browsing(); ++i) {
        hvnt_os_sleep_micros(5000);
        ae_np_lan_browse_pump();
    }
    EXPECT_FALSE(ae_np_lan_browsing());
    EXPECT_NE(ours(), nullptr);
}

}  // namespace
