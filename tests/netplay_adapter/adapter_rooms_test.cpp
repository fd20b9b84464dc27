// The room views and a room's life, with the test acting as the launcher through the callback
// table and a loopback socket playing the other process (host or guest).
#include <arpa/inet.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "tests/netplay_adapter/adapter_fixture.h"

namespace {

using RoomViews = AdapterTest;
using RoomLifecycle = AdapterTest;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string endpoint_text(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

uint16_t host_lan_room(const HolvanLauncherCNetplayCallbacks& cb) {
    const uint16_t port = free_udp_port();
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "%s", endpoint_text(port).c_str());
    EXPECT_EQ(cb.create(nullptr, "Room", endpoint, "", nullptr, 1, 0), 0);
    return port;
}

std::string guest_join(const std::string& id, const std::string& name) {
    std::string join = "ZENTAR3 JOIN\n" + id + "\n" + name + "\n\n";
    ae_np_lan_append_join_trailer(&join);
    return join;
}

// Pumps the adapter until `done` holds (bounded).
template <typename F>
bool pump_until(const HolvanLauncherCNetplayCallbacks& cb, F done) {
    for (int i = 0; i < 300; ++i) {
        cb.pump(nullptr);
        if (done()) return true;
        hvnt_os_sleep_micros(10000);
    }
    return false;
}

// A LAN host in another thread: answers the ping, then answers a JOIN with `reply` (and
// remembers where the guest is).
class FakeHost {
public:
    explicit FakeHost(std::string reply) : reply_(std::move(reply)) {
        thread_ = std::thread([this] {
            for (int i = 0; i < 300 && !stop_; ++i) {
                HvntSockAddr from{};
                const std::string got = peer_.receive(10, &from);
                if (got.rfind("ZENTAR1 PING", 0) == 0) peer_.send("ZENTAR1 PONG\n", from);
                if (got.rfind("ZENTAR3 JOIN", 0) == 0) {
                    guest_ = from;
                    peer_.send(reply_, from);
                    return;
                }
            }
        });
    }
    ~FakeHost() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
    }
    const LoopPeer& peer() const { return peer_; }
    const HvntSockAddr& guest() const { return guest_; }
    void wait() { thread_.join(); }

private:
    LoopPeer peer_;
    std::string reply_;
    HvntSockAddr guest_{};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// ---- Views ----

uint32_t s_now = 100000;
uint32_t test_clock() { return s_now; }

TEST_F(RoomViews, LanOnlyScopeListsFreshRoomsFirst) {
    ae_np_set_clock_for_test(test_clock);
    AeLanRoom old_room, fresh;
    std::snprintf(old_room.endpoint, sizeof old_room.endpoint, "10.0.0.1:7777");
    std::snprintf(fresh.endpoint, sizeof fresh.endpoint, "10.0.0.2:7778");
    std::snprintf(fresh.name, sizeof fresh.name, "Den");
    old_room.last_seen_ms = s_now - 8500;
    fresh.last_seen_ms = s_now - 7000;
    fresh.players = 1;
    g_lnch_lan_discovered[0] = old_room;
    g_lnch_lan_discovered[1] = fresh;
    g_lnch_lan_discovered_n = 2;
    cb().list_scope_set(nullptr, 1);
    EXPECT_EQ(cb().list_count(nullptr), 1);
    HolvanLauncherCNetplayLobby entry{};
    ASSERT_EQ(cb().list_get(nullptr, 0, &entry), 1);
    EXPECT_STREQ(entry.lobby_id, "lan:10.0.0.2:7778");
    EXPECT_STREQ(entry.lobby_name, "LAN - Den");
    EXPECT_STREQ(entry.game_name, "PSX");
    EXPECT_EQ(entry.player_count, 1);
    EXPECT_EQ(cb().list_get(nullptr, 1, &entry), 0);
    cb().list_scope_set(nullptr, 2);
    EXPECT_EQ(cb().list_count(nullptr), psx_lobby_list_count());
    EXPECT_EQ(cb().list_get(nullptr, psx_lobby_list_count(), &entry), 0);
}

TEST_F(RoomViews, LanMembersSkipEmptySeats) {
    host_lan_room(cb());
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    room.slots = 3;
    room.names[2] = "Guest";
    room.player_ids[2] = "guest-id";
    ASSERT_TRUE(ae_np_write_lan_state(room));
    EXPECT_EQ(cb().member_count(nullptr), 2);
    HolvanLauncherCNetplayMember m{};
    ASSERT_EQ(cb().member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.slot, 0);
    EXPECT_EQ(m.is_host, 1);
    EXPECT_EQ(m.is_self, 1);
    ASSERT_EQ(cb().member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.slot, 2);
    EXPECT_STREQ(m.name, "Guest");
    EXPECT_EQ(m.is_host, 0);
    EXPECT_EQ(m.latency_ms, -1);
    EXPECT_EQ(cb().member_get(nullptr, 2, &m), 0);
}

TEST_F(RoomViews, ChatTextOfControlBytesIsNotSent) {
    EXPECT_EQ(cb().chat_send(nullptr, "\x01\x02\x1f"), -1);
    EXPECT_EQ(cb().server_chat_send(nullptr, "hello"), -1);  // not connected
    HolvanLauncherCNetplayChatMessage line;
    EXPECT_EQ(cb().chat_get(nullptr, 0, nullptr), 0);
    EXPECT_EQ(cb().chat_get(nullptr, -1, &line), 0);
}

TEST_F(RoomViews, KickRefusalsLeaveTheRoomFileAlone) {
    host_lan_room(cb());
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    room.slots = 3;
    room.names[1] = "Guest";
    room.player_ids[1] = "guest-id";
    ASSERT_TRUE(ae_np_write_lan_state(room));
    const std::string before = read_text(ae_np_lan_file());
    for (int slot : {0, 2, 3, -1}) EXPECT_EQ(cb().kick_member(nullptr, slot), -1) << slot;
    EXPECT_EQ(read_text(ae_np_lan_file()), before);
    EXPECT_EQ(cb().move_member(nullptr, 1, 1), -1);
    ASSERT_EQ(cb().move_member(nullptr, 1, 2), 0);
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.names[2], "Guest");
    EXPECT_TRUE(room.names[1].empty());
    ASSERT_EQ(cb().kick_member(nullptr, 2), 0);
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_TRUE(room.names[2].empty());
    EXPECT_EQ(cb().member_count(nullptr), 1);
}

// ---- Lifecycle ----

TEST_F(RoomLifecycle, EmptyPlayerNameShowsPlayerAndSavesNothing) {
    const std::filesystem::path settings = dir_.write("settings.toml", "[netplay]\nplayer_name = \"Ana\"\n");
    g_lnch_settings_path = settings.string();
    const std::string before = read_text(settings);
    cb().set_player_name(nullptr, "");
    EXPECT_STREQ(cb().player_name(nullptr), "Player");
    EXPECT_EQ(read_text(settings), before);
    cb().set_player_name(nullptr, "Bea");
    EXPECT_STREQ(cb().player_name(nullptr), "Bea");
    EXPECT_NE(read_text(settings).find("Bea"), std::string::npos);
}

TEST_F(RoomLifecycle, LobbyCreateMovesToTheNextFreePort) {
    uint16_t port = 0;
    for (uint16_t p = free_udp_port(); p != 0 && p < 48300 && port == 0; ++p) {
        HvntSocket probe = hvnt_os_socket_create_dgram();
        HvntSockAddr any{};
        hvnt_os_resolve_sockaddr(nullptr, static_cast<uint16_t>(p + 1), &any);
        if (hvnt_os_bind(probe, &any) == 0) port = p;
        hvnt_os_socket_destroy(&probe);
    }
    ASSERT_NE(port, 0);
    std::vector<HvntSocket> taken;
    auto take = [&](uint16_t p) {
        HvntSocket s = hvnt_os_socket_create_dgram();
        HvntSockAddr any{};
        hvnt_os_resolve_sockaddr(nullptr, p, &any);
        hvnt_os_bind(s, &any);
        taken.push_back(s);
    };
    take(port);
    char endpoint[96];
    std::snprintf(endpoint, sizeof endpoint, "0.0.0.0:%u", port);
    cb().create(nullptr, "Room", endpoint, "", nullptr, 0, 0);
    EXPECT_EQ(std::string(endpoint), "0.0.0.0:" + std::to_string(port + 1));
    for (int i = 1; i < 32; ++i) take(static_cast<uint16_t>(port + i));
    std::snprintf(endpoint, sizeof endpoint, "0.0.0.0:%u", port);
    EXPECT_EQ(cb().create(nullptr, "Room", endpoint, "", nullptr, 0, 0), -4);
    for (HvntSocket& s : taken) hvnt_os_socket_destroy(&s);
}

TEST_F(RoomLifecycle, JoinEndpointWithoutAPortBecomesTheDefault) {
    for (const char* given : {"1.2.3.4:0", "", "1.2.3.4", "1.2.3.4:"}) {
        char endpoint[64];
        std::snprintf(endpoint, sizeof endpoint, "%s", given);
        cb().join(nullptr, "room-1", "", endpoint);
        EXPECT_STREQ(endpoint, "0.0.0.0:7778") << given;
    }
}

TEST_F(RoomLifecycle, LanJoinToSilenceIsUnreachable) {
    const uint16_t port = free_udp_port();
    char endpoint[64] = "";
    EXPECT_EQ(cb().join(nullptr, ("lan:" + endpoint_text(port)).c_str(), "", endpoint), -3);
    EXPECT_FALSE(ae_np_lan_mode());
    EXPECT_EQ(cb().join(nullptr, "lan:", "", endpoint), -1);
}

TEST_F(RoomLifecycle, LanJoinWithTheWrongPasswordIsRefused) {
    FakeHost host("ZENTAR1 ERR\nbad_password\n");
    char endpoint[64] = "";
    EXPECT_EQ(cb().join(nullptr, ("lan:" + endpoint_text(host.peer().port())).c_str(), "nope", endpoint), -2);
    EXPECT_FALSE(ae_np_lan_mode());
    EXPECT_FALSE(hvnt_os_socket_valid(g_lnch_lan_udp));
}

TEST_F(RoomLifecycle, LanGuestJoinsAndFillsTheLaunchFromTheHostsStart) {
    AeLanLobbyState room;
    room.endpoint = "127.0.0.1:1";
    room.slots = 2;
    room.names[0] = "Host";
    room.player_ids[0] = "host-id";
    room.names[1] = "Tester";
    room.player_ids[1] = ae_np_lan_local_player_id();
    FakeHost host(ae_np_lan_format_update(room, 3));
    const std::string at = endpoint_text(host.peer().port());
    char endpoint[64] = "";
    ASSERT_EQ(cb().join(nullptr, ("lan:" + at).c_str(), "", endpoint), 0);
    host.wait();
    EXPECT_EQ(cb().in_lobby(nullptr), 1);
    EXPECT_EQ(cb().is_host(nullptr), 0);
    EXPECT_EQ(cb().member_count(nullptr), 2);
    EXPECT_EQ(cb().launch_pending(nullptr), 0);
    host.peer().send("ZENTAR1 START\n7\n8\n10\n1\nvesbios\n0\n\n", host.guest());
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().launch_pending(nullptr) == 1; }));
    HolvanLauncherCNetplayLaunch launch{};
    ASSERT_EQ(cb().fill_launch(nullptr, &launch), 1);
    EXPECT_EQ(launch.enabled, 1);
    EXPECT_EQ(launch.local_slot, 1);
    EXPECT_EQ(launch.session_id, 7);
    EXPECT_EQ(launch.input_delay, 8);
    EXPECT_STREQ(launch.bind, "0.0.0.0:0");
    EXPECT_STREQ(launch.peer, at.c_str());
    EXPECT_EQ(launch.seat_count, 2);
    EXPECT_EQ(launch.plan_seat_count, 2);
    EXPECT_EQ(launch.plan_mask, 3);
    EXPECT_EQ(launch.input_player, -1);
    cb().clear_launch_pending(nullptr);
    EXPECT_EQ(cb().fill_launch(nullptr, &launch), 0);
}

TEST_F(RoomLifecycle, LanHostStartsAndAKeepAliveAfterTheStartKeepsIt) {
    const uint16_t port = host_lan_room(cb());
    EXPECT_EQ(cb().request_start(nullptr, nullptr), -1);  // alone in the room
    LoopPeer guest;
    const HvntSockAddr to = loopback(port);
    guest.send(guest_join("guest-id", "Guest"), to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    ASSERT_EQ(cb().request_start(nullptr, nullptr), 0);
    std::string start;
    for (int i = 0; i < 20 && start.rfind("ZENTAR1 START", 0) != 0; ++i) start = guest.receive(100);
    ASSERT_EQ(start.rfind("ZENTAR1 START", 0), 0u) << start;
    guest.send(guest_join("guest-id", "Guest"), to);
    pump_until(cb(), [&] { return guest.receive(10).rfind("ZENTAR3 UPDATE", 0) == 0; });
    ASSERT_EQ(cb().launch_pending(nullptr), 1);
    HolvanLauncherCNetplayLaunch launch{};
    ASSERT_EQ(cb().fill_launch(nullptr, &launch), 1);
    EXPECT_EQ(launch.local_slot, 0);
    EXPECT_EQ(launch.bind, "0.0.0.0:" + std::to_string(port));
    EXPECT_STREQ(launch.peer, "");
    EXPECT_EQ(launch.seat_plan_valid, 1);
    EXPECT_EQ(launch.seat_plan[0], 0);
    EXPECT_EQ(launch.seat_plan[1], 1);
    EXPECT_EQ(launch.seat_plan[2], -1);
    EXPECT_EQ(launch.plan_mask, 3);
    EXPECT_STREQ(ae_np_session_bios_token(), "vesbios");
}

TEST_F(RoomLifecycle, HostLeavingKicksGuestsAndRemovesTheRoomFile) {
    const uint16_t port = host_lan_room(cb());
    LoopPeer guest;
    guest.send(guest_join("guest-id", "Guest"), loopback(port));
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    ASSERT_TRUE(std::filesystem::exists(ae_np_lan_file()));
    cb().leave(nullptr);
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    EXPECT_FALSE(ae_np_lan_mode());
    bool kicked = false;
    for (int i = 0; i < 20 && !kicked; ++i) kicked = guest.receive(50) == "ZENTAR1 KICK\n";
    EXPECT_TRUE(kicked);
}

}  // namespace
