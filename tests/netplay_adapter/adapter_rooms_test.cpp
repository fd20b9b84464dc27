// The room views and a room's life, with the test acting as the launcher through the callback
// table and a loopback socket playing the other process (host or guest).
#include <arpa/inet.h>
#include <sys/ioctl.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include "libs/netplay/hvnt_stun.h"
#include "runtime/mods/mod_netplay_plan.h"
#include "runtime/netplay/adapter/match_start.h"
#include "runtime/netplay/lobby/lobby_client.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "tests/lobby/lobby_server.h"
#include "tests/netplay_adapter/adapter_fixture.h"

namespace {

using RoomViews = AdapterTest;
using RoomLifecycle = AdapterTest;

std::string read_text(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string endpoint_text(uint16_t port) { return "127.0.0.1:" + std::to_string(port); }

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

TEST_F(RoomViews, APlayersRescanAddsTheLobbyFilesRoomWhenTheBrowseEnds) {
    const uint16_t port = host_lan_room(cb());
    cb().request_list(nullptr);  // the host lists its own room at once, measured as 0
    const std::string mine = "127.0.0.1:" + std::to_string(port);
    const auto listed = [&]() -> const AeLanRoom* {
        for (int i = 0; i < g_lnch_lan_discovered_n; ++i)
            if (mine == g_lnch_lan_discovered[i].endpoint) return &g_lnch_lan_discovered[i];
        return nullptr;
    };
    ASSERT_NE(listed(), nullptr);
    EXPECT_EQ(listed()->rtt_ms, 0);

    // Seen from another player on this machine: the file's room comes only once browsing is over.
    g_lnch_hosting_lan = false;
    g_lnch_lan_discovered_n = 0;
    ae_np_lan_set_browse_address(htonl(INADDR_LOOPBACK));
    cb().request_list(nullptr);
    if (!ae_np_lan_browsing()) GTEST_SKIP() << "no browse socket";
    EXPECT_EQ(listed(), nullptr);
    ASSERT_TRUE(pump_until(cb(), [&] { return !ae_np_lan_browsing(); }));
    ASSERT_NE(listed(), nullptr);
    EXPECT_EQ(listed()->rtt_ms, -1);
    EXPECT_EQ(listed()->players, 1);
    g_lnch_hosting_lan = true;
}

// Hosts a LAN room of three seats with "Guest" seated in `slot`.
void host_with_guest_at(const HolvanLauncherCNetplayCallbacks& cb, int slot) {
    host_lan_room(cb);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    room.slots = 3;
    room.names[slot] = "Guest";
    room.player_ids[slot] = "guest-id";
    ASSERT_TRUE(ae_np_write_lan_state(room));
}

TEST_F(RoomViews, LanMembersSkipEmptySeats) {
    AeLanLobbyState room;
    ASSERT_NO_FATAL_FAILURE(host_with_guest_at(cb(), 2));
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
    AeLanLobbyState room;
    ASSERT_NO_FATAL_FAILURE(host_with_guest_at(cb(), 1));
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

// The next datagram that starts with `tag`, pumping the adapter meanwhile (others are skipped).
std::string receive_tagged(const HolvanLauncherCNetplayCallbacks& cb, const LoopPeer& peer, const std::string& tag) {
    std::string got;
    pump_until(cb, [&] {
        got = peer.receive(5);
        return got.rfind(tag, 0) == 0;
    });
    return got.rfind(tag, 0) == 0 ? got : std::string();
}

TEST_F(RoomViews, LanHostChatsAndSettlesSeatSwapsWithAGuest) {
    const uint16_t port = host_lan_room(cb());
    LoopPeer guest;
    const HvntSockAddr to = hvnt_test::loopback_addr(port);
    guest.send(guest_join("guest-id", "Guest"), to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    const std::string host_name = room.names[0];
    const std::string me = ae_np_lan_local_player_id();

    // The host's own line goes into the log and to the guest; a guest's request comes back to all.
    ASSERT_EQ(cb().chat_send(nullptr, "hi\nthere"), 0);
    EXPECT_EQ(receive_tagged(cb(), guest, "ZENTAR5 CHAT\n" + me),
              "ZENTAR5 CHAT\n" + me + "\n" + host_name + "\nhi there\n");
    guest.send("ZENTAR5 CHATREQ\nguest-id\nhello\n", to);
    EXPECT_EQ(receive_tagged(cb(), guest, "ZENTAR5 CHAT\nguest-id"), "ZENTAR5 CHAT\nguest-id\nGuest\nhello\n");
    const int count = cb().chat_count(nullptr);
    // The first chat call saw the room for the first time and began the log afresh, so the
    // earlier "has joined." line is gone: the host's line and the guest's line remain.
    ASSERT_EQ(count, 2);
    HolvanLauncherCNetplayChatMessage line{};
    ASSERT_EQ(cb().chat_get(nullptr, count - 2, &line), 1);
    EXPECT_STREQ(line.text, "hi there");
    EXPECT_EQ(line.is_self, 1);
    EXPECT_EQ(line.is_system, 0);
    ASSERT_EQ(cb().chat_get(nullptr, count - 1, &line), 1);
    EXPECT_STREQ(line.name, "Guest");
    EXPECT_EQ(line.is_self, 0);
    EXPECT_EQ(line.seq, static_cast<uint32_t>(count - 1) + g_lnch_lan_chat_seq_base);
    EXPECT_EQ(cb().chat_get(nullptr, count, &line), 0);

    // The host asks the guest's seat: the guest is asked, and a second request waits its turn.
    EXPECT_EQ(cb().seat_swap_request(nullptr, 0), -1);  // its own seat
    ASSERT_EQ(cb().seat_swap_request(nullptr, 1), 0);
    EXPECT_EQ(receive_tagged(cb(), guest, "ZENTAR5 SWAPASK"), "ZENTAR5 SWAPASK\n" + me + "\n" + host_name + "\n0\n");
    EXPECT_EQ(cb().seat_swap_outgoing(nullptr), 1);
    EXPECT_EQ(cb().seat_swap_request(nullptr, 1), -1);
    cb().seat_swap_clear(nullptr);
    EXPECT_EQ(cb().seat_swap_outgoing(nullptr), 1);  // still waiting
    guest.send("ZENTAR5 SWAPANS\nguest-id\n" + me + "\n0\n", to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().seat_swap_outgoing(nullptr) == -1; }));
    cb().seat_swap_clear(nullptr);
    EXPECT_EQ(cb().seat_swap_outgoing(nullptr), 0);

    // The guest asks the host's seat; the host accepts and the seats change hands.
    char name[64] = "";
    int from = -1;
    EXPECT_EQ(cb().seat_swap_incoming(nullptr, name, sizeof name, &from), 0);
    EXPECT_EQ(cb().seat_swap_respond(nullptr, 1), -1);
    guest.send("ZENTAR5 SEATMOVE\nguest-id\n0\n", to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().seat_swap_incoming(nullptr, name, sizeof name, &from) == 1; }));
    EXPECT_STREQ(name, "Guest");
    EXPECT_EQ(from, 1);
    ASSERT_EQ(cb().seat_swap_respond(nullptr, 1), 0);
    EXPECT_EQ(cb().seat_swap_incoming(nullptr, name, sizeof name, &from), 0);
    EXPECT_EQ(receive_tagged(cb(), guest, "ZENTAR5 SWAPRES"), "ZENTAR5 SWAPRES\n1\n");
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.host_slot, 1);
    EXPECT_EQ(room.names[0], "Guest");

    // The member view shows the guest's measured round trip.
    g_lnch_lan_rtt[0].rtt_ms = 42;
    HolvanLauncherCNetplayMember m{};
    ASSERT_EQ(cb().member_get(nullptr, 0, &m), 1);
    EXPECT_STREQ(m.name, "Guest");
    EXPECT_EQ(m.latency_ms, 42);
    EXPECT_EQ(m.is_self, 0);
    ASSERT_EQ(cb().member_get(nullptr, 1, &m), 1);
    EXPECT_EQ(m.is_self, 1);  // the host's seat moved with the swap
    EXPECT_EQ(m.is_host, 1);
}

// What was asked and said in a room ends with it, even when the next room is entered before
// anything looks at the chat: in the next room the host can ask a swap again, and its log holds
// none of the earlier room's lines.
TEST_F(RoomViews, TheSwapRequestAndChatOfARoomEndWhenTheHostLeaves) {
    for (const int room : {1, 2}) {
        SCOPED_TRACE("room " + std::to_string(room));
        const uint16_t port = host_lan_room(cb());
        LoopPeer guest;
        guest.send(guest_join("guest-id", "Guest"), hvnt_test::loopback_addr(port));
        ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
        for (int k = 0; k < cb().chat_count(nullptr); ++k) {
            HolvanLauncherCNetplayChatMessage line{};
            ASSERT_EQ(cb().chat_get(nullptr, k, &line), 1);
            EXPECT_STRNE(line.text, "said in room 1");
        }
        if (room == 1) {
            ASSERT_EQ(cb().chat_send(nullptr, "said in room 1"), 0);
        }
        EXPECT_EQ(cb().seat_swap_request(nullptr, 1), 0);
        EXPECT_EQ(cb().seat_swap_outgoing(nullptr), 1);
        cb().leave(nullptr);  // the request still waiting
    }
}

TEST_F(RoomViews, LanHostMovesItselfOnlyToAnEmptySeat) {
    ASSERT_NO_FATAL_FAILURE(host_with_guest_at(cb(), 1));
    for (int slot : {0, 1, 3, -1}) EXPECT_EQ(cb().seat_move_self(nullptr, slot), -1) << slot;
    ASSERT_EQ(cb().seat_move_self(nullptr, 2), 0);
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    EXPECT_EQ(room.host_slot, 2);
    EXPECT_TRUE(room.names[0].empty());
    EXPECT_EQ(room.names[1], "Guest");
}

TEST_F(RoomViews, KickIsAnnouncedAndLeavingTheRoomEmptiesTheChat) {
    ASSERT_NO_FATAL_FAILURE(host_with_guest_at(cb(), 1));
    const int before = cb().chat_count(nullptr);
    ASSERT_EQ(cb().kick_member(nullptr, 1), 0);
    ASSERT_EQ(cb().chat_count(nullptr), before + 1);
    HolvanLauncherCNetplayChatMessage line{};
    ASSERT_EQ(cb().chat_get(nullptr, before, &line), 1);
    EXPECT_STREQ(line.text, "Guest was kicked.");
    EXPECT_EQ(line.is_system, 1);
    cb().leave(nullptr);
    EXPECT_EQ(cb().chat_count(nullptr), 0);
    host_lan_room(cb());
    EXPECT_EQ(cb().chat_count(nullptr), 0);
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
    for (uint16_t p = free_udp_port(); p != 0 && p < 65000 && port == 0; ++p) {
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

// Older hosts answer a JOIN with the two-seat ZENTAR1 form: the guest is seated only under its
// own name, and a cut-short reply is not an answer.
TEST_F(RoomLifecycle, LanJoinReadsTheTwoSeatUpdate) {
    const struct {
        const char* reply;
        int result, my_slot;
    } cases[] = {
        {"ZENTAR1 UPDATE\nHost\nTester\n1\n0\n", 0, 0},
        {"ZENTAR1 UPDATE\nHost\nSomeone else\n0\n0\n", -1, -1},
        {"ZENTAR1 UPDATE\nHost\nTester\n", -3, -1},
    };
    for (const auto& c : cases) {
        FakeHost host(c.reply);
        char endpoint[64] = "";
        EXPECT_EQ(cb().join(nullptr, ("lan:" + endpoint_text(host.peer().port())).c_str(), "", endpoint), c.result)
            << c.reply;
        host.wait();
        EXPECT_EQ(g_lnch_lan_my_slot, c.my_slot) << c.reply;
        if (c.result != 0) {
            EXPECT_FALSE(ae_np_lan_mode()) << c.reply;
            continue;
        }
        EXPECT_EQ(cb().member_count(nullptr), 2);
        HolvanLauncherCNetplayMember host_seat{};
        ASSERT_EQ(cb().member_get(nullptr, 1, &host_seat), 1);
        EXPECT_STREQ(host_seat.name, "Host");
        EXPECT_EQ(host_seat.is_host, 1);
        cb().leave(nullptr);
    }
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

TEST_F(RoomLifecycle, LanGuestChatAndSeatRequestsGoToTheHost) {
    AeLanLobbyState room;
    room.endpoint = "127.0.0.1:1";
    room.slots = 3;
    room.names[0] = "Host";
    room.player_ids[0] = "host-id";
    room.names[1] = "Tester";
    room.player_ids[1] = ae_np_lan_local_player_id();
    FakeHost host(ae_np_lan_format_update(room, 3));
    char endpoint[64] = "";
    ASSERT_EQ(cb().join(nullptr, ("lan:" + endpoint_text(host.peer().port())).c_str(), "", endpoint), 0);
    host.wait();
    const std::string me = ae_np_lan_local_player_id();
    const auto next_tagged = [&](const std::string& tag) {
        for (int i = 0; i < 50; ++i) {
            const std::string got = host.peer().receive(20);
            if (got.rfind(tag, 0) == 0) return got;
        }
        return std::string();
    };
    ASSERT_EQ(cb().chat_send(nullptr, "gg\r"), 0);
    EXPECT_EQ(next_tagged("ZENTAR5 CHATREQ"), "ZENTAR5 CHATREQ\n" + me + "\ngg \n");
    EXPECT_EQ(cb().chat_count(nullptr), 0);  // the host's echo brings it into the log
    ASSERT_EQ(cb().seat_move_self(nullptr, 2), 0);
    EXPECT_EQ(next_tagged("ZENTAR5 SEATMOVE"), "ZENTAR5 SEATMOVE\n" + me + "\n2\n");
    ASSERT_EQ(cb().seat_swap_request(nullptr, 0), 0);
    EXPECT_EQ(next_tagged("ZENTAR5 SEATMOVE"), "ZENTAR5 SEATMOVE\n" + me + "\n0\n");
    EXPECT_EQ(cb().seat_swap_outgoing(nullptr), 1);
    EXPECT_EQ(cb().seat_swap_request(nullptr, 0), -1);
    host.peer().send("ZENTAR5 SWAPASK\nhost-id\nHost\n0\n", host.guest());
    char name[64] = "";
    int from = -1;
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().seat_swap_incoming(nullptr, name, sizeof name, &from) == 1; }));
    EXPECT_STREQ(name, "Host");
    EXPECT_EQ(from, 0);
    ASSERT_EQ(cb().seat_swap_respond(nullptr, 0), 0);
    EXPECT_EQ(next_tagged("ZENTAR5 SWAPANS"), "ZENTAR5 SWAPANS\n" + me + "\nhost-id\n0\n");
    EXPECT_EQ(cb().seat_swap_respond(nullptr, 0), -1);

    // A guest measures only the host.
    g_lnch_lan_rtt[0].rtt_ms = 17;
    HolvanLauncherCNetplayMember m{};
    ASSERT_EQ(cb().member_get(nullptr, 0, &m), 1);
    EXPECT_EQ(m.latency_ms, 17);
    cb().leave(nullptr);
}

// Hosts a LAN room on the test's clock with `guest` seated as `id`; the room's address.
HvntSockAddr room_with_guest(const HolvanLauncherCNetplayCallbacks& cb, const LoopPeer& guest, const char* id,
                             const char* name) {
    ae_np_set_clock_for_test(test_clock);
    const HvntSockAddr to = hvnt_test::loopback_addr(host_lan_room(cb));
    guest.send(guest_join(id, name), to);
    EXPECT_TRUE(pump_until(cb, [&] { return cb.member_count(nullptr) == 2; }));
    return to;
}

// A guest whose program was killed stops its keep-alives: the host frees its seat once it has been
// silent for 15 s of the host's own listening (not while the host was away in a match), and a
// returning player, with a new identity, takes the seat.
TEST_F(RoomLifecycle, ASilentGuestsSeatIsFreedForTheNextPlayer) {
    LoopPeer gone;
    const HvntSockAddr to = room_with_guest(cb(), gone, "gone-id", "Gone");
    ASSERT_FALSE(HasFailure());
    // Played a match for a minute: its start closed the room's socket (and forgot the seats'
    // addresses), and the room was not listening meanwhile.
    ae_np_lan_udp_close();
    s_now += 60000;
    cb().pump(nullptr);
    EXPECT_EQ(cb().member_count(nullptr), 2) << "time away is no silence";
    struct Step {
        uint32_t after_ms;
        int members;
    };
    for (const Step& step : {Step{14000, 2}, Step{1500, 1}}) {
        for (uint32_t t = 0; t < step.after_ms; t += 500) {
            s_now += 500;
            cb().pump(nullptr);
        }
        EXPECT_EQ(cb().member_count(nullptr), step.members) << "after " << step.after_ms << " ms more";
    }
    LoopPeer back;
    back.send(guest_join("back-id", "Gone"), to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; })) << "the player took the freed seat";
}

TEST_F(RoomLifecycle, AGuestThatKeepsAliveKeepsItsSeat) {
    LoopPeer guest;
    const HvntSockAddr to = room_with_guest(cb(), guest, "guest-id", "Guest");
    ASSERT_FALSE(HasFailure());
    // 40 s of the host's listening, the guest's keep-alive arriving every second; halfway the host
    // moves the guest into the first seat.
    for (int i = 0; i < 80; ++i) {
        s_now += 500;
        if (i == 41) ASSERT_EQ(cb().move_member(nullptr, 1, 0), 0);
        if (i % 2 == 0) guest.send(guest_join("guest-id", "Guest"), to);
        for (int k = 0; k < 3; ++k) {
            hvnt_os_sleep_micros(2000);
            cb().pump(nullptr);
        }
        ASSERT_EQ(cb().member_count(nullptr), 2) << "after " << (i + 1) * 500 << " ms";
    }
}

TEST_F(RoomLifecycle, LanHostStartsAndAKeepAliveAfterTheStartKeepsIt) {
    const uint16_t port = host_lan_room(cb());
    EXPECT_EQ(cb().request_start(nullptr, nullptr), -1);  // alone in the room
    EXPECT_EQ(cb().all_ready(nullptr), 0);
    LoopPeer guest;
    const HvntSockAddr to = hvnt_test::loopback_addr(port);
    guest.send(guest_join("guest-id", "Guest"), to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    // With no server to say so, a full LAN room is ready: the room screen's Play may start it.
    EXPECT_EQ(cb().all_ready(nullptr), 1);
    ASSERT_EQ(cb().request_start(nullptr, nullptr), 0);
    std::string start;
    for (int i = 0; i < 20 && start.rfind("ZENTAR1 START", 0) != 0; ++i) start = guest.receive(100);
    ASSERT_EQ(start.rfind("ZENTAR1 START", 0), 0u) << start;
    // Three copies: the host's room closes when its match starts, so a lost start is not heard again.
    int copies = 1;
    for (int i = 0; i < 10; ++i)
        if (guest.receive(20) == start) ++copies;
    EXPECT_EQ(copies, 3);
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

TEST_F(RoomLifecycle, LanHostStartCarriesTheCapabilitiesWithContentNegotiation) {
    VessikV4::mod_runtime_set_netplay_content_negotiation(true);
    const uint16_t port = host_lan_room(cb());
    LoopPeer guest;
    const HvntSockAddr to = hvnt_test::loopback_addr(port);
    guest.send(guest_join("guest-id", "Guest"), to);
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    const int started = cb().request_start(nullptr, nullptr);
    std::string start;
    for (int i = 0; i < 20 && started == 0 && start.rfind("ZENTAR6 START", 0) != 0; ++i) start = guest.receive(100);
    VessikV4::mod_runtime_set_netplay_content_negotiation(false);
    ASSERT_EQ(started, 0);
    ASSERT_EQ(start.rfind("ZENTAR6 START\n", 0), 0u) << start;
    // Six setting lines, then the capabilities text in place of the CRC line.
    size_t at = 0;
    for (int i = 0; i < 7; ++i) at = start.find('\n', at) + 1;
    AeLanLobbyState room;
    ASSERT_TRUE(ae_np_read_lan_state(&room));
    ASSERT_FALSE(room.match_caps_json.empty());
    EXPECT_EQ(start.substr(at), room.match_caps_json);
}

TEST_F(RoomLifecycle, HostLeavingKicksGuestsAndRemovesTheRoomFile) {
    const uint16_t port = host_lan_room(cb());
    LoopPeer guest;
    guest.send(guest_join("guest-id", "Guest"), hvnt_test::loopback_addr(port));
    ASSERT_TRUE(pump_until(cb(), [&] { return cb().member_count(nullptr) == 2; }));
    ASSERT_TRUE(std::filesystem::exists(ae_np_lan_file()));
    cb().leave(nullptr);
    EXPECT_FALSE(std::filesystem::exists(ae_np_lan_file()));
    EXPECT_FALSE(ae_np_lan_mode());
    bool kicked = false;
    for (int i = 0; i < 20 && !kicked; ++i) kicked = guest.receive(50) == "ZENTAR1 KICK\n";
    EXPECT_TRUE(kicked);
}

// A lobby room whose server writes to the client through a raw socket, so that several messages
// reach the launcher in one frame.
class LaunchHold : public AdapterTest {
protected:
    void SetUp() override {
        hvnt_stun_set_default_server("127.0.0.1", 3478);  // the room's probes stay local
        ASSERT_TRUE(raw_.listen());
        ASSERT_EQ(psx_lobby_connect(raw_.ws_url().c_str()), 0);
        auto pump = [] { psx_lobby_pump(); };
        ASSERT_TRUE(raw_.accept(20000, pump));
        ASSERT_TRUE(raw_.read_until("\r\n\r\n", 20000, pump));
        ASSERT_TRUE(raw_.write(lobby_test::RawLobbyPeer::upgrade_answer() +
                               frame(R"({"op":"welcome","player_id":"p-host"})")));
        ASSERT_TRUE(pump_until(cb(), [] { return psx_lobby_player_id()[0] != '\0'; }));
        handle_server_json((R"({"op":"created","lobby_id":"L1","host_player_id":"p-host",)" + two_seats() + "}").c_str());
        ASSERT_EQ(psx_lobby_is_host(), 1);
        ASSERT_EQ(psx_lobby_member_count(), 2);
    }
    void TearDown() override { psx_lobby_disconnect(); }

    static std::string frame(const std::string& text) { return lobby_test::RawLobbyPeer::frame(1, text); }
    static std::string two_seats() {
        return R"("slots":[{"slot":0,"player_id":"p-host"},{"slot":1,"player_id":"p-guest"}])";
    }
    // The server's launch of both seats, the guest's ICE signal and the update that follows the
    // guest's leaving, written at once; true once all of it waits on the client's socket, so that
    // the next frame reads it together. `then` is written after them in the same write.
    bool launch_and_leave(const std::string& then = "") {
        const std::string bytes =
            frame(R"({"op":"launch","transport":"ice","session_id":5,"player_count":2,"host_player_id":"p-host",)" +
                  two_seats() + R"(,"match_caps":{"input_delay":3}})") +
            frame(R"({"op":"signal","type":1,"flag":0,"text":"v=0","from_player_id":"p-guest"})") +
            frame(R"({"op":"lobby_update","lobby_id":"L1","player_count":1,"host_player_id":"p-host",)"
                  R"("slots":[{"slot":0,"player_id":"p-host"}]})") +
            then;
        if (!raw_.write(bytes)) return false;
        for (int i = 0; i < 2000; ++i) {
            int waiting = 0;
            if (ioctl(g_lc.socket, FIONREAD, &waiting) == 0 && waiting >= int(bytes.size())) return true;
            hvnt_os_sleep_micros(1000);
        }
        return false;
    }

    lobby_test::RawLobbyPeer raw_;
};

// A guest who leaves right after PLAY: the launch the launcher reads in the same frame still seats
// it, the match's ICE signal is not held back, and the room update is taken once the launch is.
TEST_F(LaunchHold, ALaunchKeepsItsSeatsUntilTheLauncherTakesIt) {
    ASSERT_TRUE(launch_and_leave());
    cb().pump(nullptr);
    ASSERT_EQ(cb().launch_pending(nullptr), 1);
    HolvanLauncherCNetplayLaunch launch{};
    ASSERT_EQ(cb().fill_launch(nullptr, &launch), 1);
    EXPECT_EQ(launch.local_slot, 0);
    EXPECT_EQ(launch.session_id, 5);
    EXPECT_EQ(launch.plan_seat_count, 2);
    EXPECT_EQ(launch.seat_plan[0], 0);
    EXPECT_EQ(launch.seat_plan[1], 1) << "the guest's seat is in the plan";
    char text[8] = "";
    ASSERT_EQ(psx_lobby_poll_signal(nullptr, nullptr, text, sizeof text), 1);
    EXPECT_STREQ(text, "v=0");

    cb().clear_launch_pending(nullptr);
    cb().pump(nullptr);
    EXPECT_EQ(psx_lobby_member_count(), 1) << "the held update follows the launch";
}

// Leaving the room while a launch waits: what the server said before is taken first, so that it
// does not put the player back into the room afterwards.
TEST_F(LaunchHold, LeavingWhileALaunchWaitsLeavesTheRoomForGood) {
    ASSERT_TRUE(launch_and_leave());
    cb().pump(nullptr);
    ASSERT_EQ(cb().launch_pending(nullptr), 1);
    psx_lobby_leave();
    cb().pump(nullptr);
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_member_count(), 0);
}

// The room closes while a launch waits that the launcher never takes: the end still reaches the
// player in that frame, after the update that came before it, and nothing held brings the room back.
TEST_F(LaunchHold, TheRoomsEndPassesAWaitingLaunch) {
    ASSERT_TRUE(launch_and_leave(frame(R"({"op":"lobby_closed","lobby_id":"L1"})")));
    cb().pump(nullptr);
    EXPECT_EQ(cb().launch_pending(nullptr), 0);
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    cb().pump(nullptr);
    EXPECT_EQ(psx_lobby_in_lobby(), 0);
    EXPECT_EQ(psx_lobby_member_count(), 0);
}

}  // namespace
