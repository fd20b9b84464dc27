/*
 * Sets up the process-wide state the adapter reads and gives tests a second UDP endpoint to talk
 * to. AdapterTest's constructor points LAN traffic at loopback, sets the game and player identity,
 * then copies the global callback table and fills its runtime slots. Its destructor leaves the
 * room through that table before putting the shared globals back, so one test's settings do not
 * reach the next.
 */
#include "tests/netplay_adapter/adapter_fixture.h"

#include <arpa/inet.h>

#include <cstdio>

#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/lobby/lobby_caps.h"
#include "runtime/netplay/lobby/lobby_client.h"

LoopPeer::LoopPeer() {
    hvnt_os_startup();
    sock_ = hvnt_os_socket_create_dgram();
    hvnt_os_set_nonblocking(sock_);
    // The port found is free but not reserved, so another process may take it before the bind.
    // port_ is set only once a bind succeeds, which also ends the loop; after twenty failures it
    // stays 0.
    for (int attempt = 0; attempt < 20 && port_ == 0; ++attempt) {
        const uint16_t p = free_udp_port();
        const HvntSockAddr at = hvnt_test::loopback_addr(p);
        if (p != 0 && hvnt_os_bind(sock_, &at) == 0) port_ = p;
    }
}
LoopPeer::~LoopPeer() { hvnt_os_socket_destroy(&sock_); }

void LoopPeer::send(const std::string& text, const HvntSockAddr& to) const {
    hvnt_os_sendto(sock_, text.data(), text.size(), &to);
}

std::string LoopPeer::receive(int ms, HvntSockAddr* from) const {
    // The wait is counted in 10 ms polls, not by a clock: ms = 25 reads at 0, 10 and 20. Even ms =
    // 0 reads once. A zero-length datagram also ends the wait.
    for (int waited = 0; waited <= ms; waited += 10) {
        char buf[8448];
        int would_block = 0;
        HvntSockAddr sender{};
        const int n = hvnt_os_recvfrom(sock_, buf, sizeof buf, &sender, &would_block);
        if (n >= 0) {
            if (from != nullptr) *from = sender;
            return std::string(buf, static_cast<size_t>(n));
        }
        hvnt_os_poll_recv(sock_, 10);
    }
    return {};
}

uint16_t host_lan_room(const HolvanLauncherCNetplayCallbacks& cb) {
    const uint16_t port = free_udp_port();
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "127.0.0.1:%u", port);
    EXPECT_EQ(cb.create(nullptr, "Room", endpoint, "", nullptr, 1, 0), 0);
    return port;
}

// A port searched from a random start, so that the test processes ctest runs at once rarely meet.
uint16_t free_udp_port() { return static_cast<uint16_t>(hvnt_test::free_port()); }

AdapterTest::AdapterTest() : dir_("vessik-adapter") {
    hvnt_os_startup();
    ae_np_lan_set_folder(dir_.path().string());
    ae_np_lan_set_broadcast_address(htonl(INADDR_LOOPBACK));
    ae_np_lan_set_browse_address(htonl(INADDR_LOOPBACK));
    psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
    psx_lobby_set_display_name("Tester");
    g_lnch_netplay_game_name = "Whirl Kart";
    table_ = g_lnch_netplay_callbacks;
    ae_np_fill_runtime_slots(&table_);
}

AdapterTest::~AdapterTest() {
    table_.leave(nullptr);
    psx_lobby_set_local_match_caps(nullptr);
    ae_np_set_clock_for_test(nullptr);
    ae_np_set_session_bios_token("", 0);
    g_lnch_lobby_url.clear();
    g_lnch_lobby_input_delay = 6;
    g_lnch_lobby_input_prediction = 10;
    g_lnch_rollback = 1;
    g_lnch_guest_memcard = 1;
    g_lnch_list_scope = 0;
    g_lnch_memcard_offer[0] = g_lnch_memcard_offer[1] = g_lnch_memcard_offer[2] = 0;
    g_lnch_settings_path.clear();
    g_lnch_lan_discovered_n = 0;
    g_lnch_mod_plan_error.clear();
}
