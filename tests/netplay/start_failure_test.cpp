// NetplayStart (the host side): a start that failed because its listen address is unusable tries the
// address, so the player reads why (the port is held, the text is no address, the peer is unusable).
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_platform.h"
#include "runtime/host/netplay_admission.h"

namespace {

PsxNetplayConfig config(const std::string& bind, const std::string& peer) {
    PsxNetplayConfig cfg{};
    cfg.enabled = 1;
    std::snprintf(cfg.bind, sizeof cfg.bind, "%s", bind.c_str());
    std::snprintf(cfg.peer, sizeof cfg.peer, "%s", peer.c_str());
    return cfg;
}

}  // namespace

TEST(NetplayStart, AnUnusableListenAddressIsTriedToSayWhy) {
    // A port another socket holds.
    const int port = hvnt_udp_find_free_port(20000, 400);
    ASSERT_GT(port, 0);
    HvntSockAddr addr{};
    ASSERT_EQ(hvnt_os_resolve_sockaddr("127.0.0.1", uint16_t(port), &addr), 0);
    HvntSocket held = hvnt_os_socket_create_dgram();
    ASSERT_TRUE(hvnt_os_socket_valid(held));
    ASSERT_EQ(hvnt_os_bind(held, &addr), 0);
    const std::string bind = "127.0.0.1:" + std::to_string(port);
    EXPECT_EQ(netplay_start_failure(-3, config(bind, "")),
              "Netplay could not open UDP port " + std::to_string(port) +
                  " on 127.0.0.1 (system error 98). Another program or the operating system holds that port. "
                  "Choose another port and start again.");
    hvnt_os_socket_destroy(&held);

    // The address binds now; the text is about the peer or the address itself.
    EXPECT_EQ(netplay_start_failure(-3, config(bind, "127.0.0.1:0")),
              "Netplay could not start: the other player's address \"127.0.0.1:0\" could not be used.");
    EXPECT_EQ(netplay_start_failure(-3, config("no-port", "")),
              "Netplay could not start: \"no-port\" is not an address and a port to listen on.");
    // Other codes never probe.
    EXPECT_EQ(netplay_start_failure(-4, config("no-port", "")), "Netplay could not start the online connection.");
}

TEST(NetplayStart, AGuestCycleScaleMarksTheLastDigitsOfTheContent) {
    const std::string plan(64, 'A');
    const auto marked = [&](const std::string& content, uint32_t scale, int batch) {
        char hex[65] = {};
        std::snprintf(hex, sizeof hex, "%s", content.c_str());
        netplay_content_mark_cycle_scale(hex, scale, batch);
        return std::string(hex);
    };
    const std::string two = marked(plan, 2, 0), two_batched = marked(plan, 2, 1), three = marked(plan, 3, 0);
    for (const std::string& m : {two, two_batched, three}) {
        ASSERT_EQ(m.size(), 64u);
        EXPECT_EQ(m.substr(0, 56), plan.substr(0, 56));
        EXPECT_EQ(m.find_first_not_of("0123456789abcdef", 56), std::string::npos) << m;
    }
    EXPECT_NE(two, two_batched);
    EXPECT_NE(two, three);
    EXPECT_EQ(marked(plan, 2, 0), two) << "every peer forms the same mark";
    // Without a plan a placeholder is marked, the same on every peer.
    const std::string none = marked("", 2, 0);
    EXPECT_EQ(none.size(), 64u);
    EXPECT_EQ(marked("short", 2, 0), none);
    EXPECT_NE(none, marked("", 2, 1));
}
