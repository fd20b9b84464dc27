// The host relay on 127.0.0.1: a host advertising its endpoint (taken from the endpoint override,
// so no router is asked) and a guest probing it, "direct" against a live host and "fail" against
// a socket that answers with the wrong token.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "libs/netplay/hvnt_host_relay.h"
#include "libs/netplay/hvnt_platform.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::ScopedEnv;

struct Lobby {
    std::vector<std::string> sent;
    int result = 0;
};

int lobby_send(const char* json, void* user) {
    Lobby* l = static_cast<Lobby*>(user);
    if (l->result == 0) l->sent.push_back(json);
    return l->result;
}

HvntHostRelayRoom room_of(Lobby& lobby, bool host, const char* endpoint, uint16_t port = 0) {
    HvntHostRelayRoom r{};
    r.active = 1;
    r.is_host = host;
    r.port = port;
    r.host_endpoint = endpoint;
    r.stun_server = "127.0.0.1:9";  // never reached: the override finishes the opener at once
    r.report_sender = lobby_send;
    r.user = &lobby;
    return r;
}

HvntHostRelayStatus status_of(const HvntHostRelay* r) {
    HvntHostRelayStatus st;
    hvnt_host_relay_status(r, &st);
    return st;
}

// Updates the guest (and the host, when given) until the guest reported or 5 s passed.
void probe_until_reported(HvntHostRelay* guest, const HvntHostRelayRoom& room, HvntHostRelay* host = nullptr,
                          const HvntHostRelayRoom* host_room = nullptr) {
    const uint32_t before = status_of(guest).path_reports;
    for (int i = 0; i < 1000 && status_of(guest).path_reports == before; ++i) {
        if (host) hvnt_host_relay_update(host, host_room);
        hvnt_host_relay_update(guest, &room);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

TEST(HvntHostRelay, HostAdvertisesAndGuestFindsItDirect) {
    ScopedEnv no_router("HVNT_HOST_RELAY_NO_ROUTER", "1");
    const int port = hvnt_test::free_port();
    const std::string endpoint = "127.0.0.1:" + std::to_string(port);
    ScopedEnv override_endpoint("HVNT_HOST_RELAY_ENDPOINT", endpoint.c_str());
    Lobby host_lobby, guest_lobby;
    HvntHostRelay* host = hvnt_host_relay_create();
    HvntHostRelay* guest = hvnt_host_relay_create();
    const HvntHostRelayRoom host_room = room_of(host_lobby, true, nullptr, uint16_t(port));

    host_lobby.result = -1;  // not sent: tried again on every update
    hvnt_host_relay_update(host, &host_room);
    hvnt_host_relay_update(host, &host_room);
    EXPECT_STREQ(status_of(host).advertised_endpoint, "");
    host_lobby.result = 0;
    hvnt_host_relay_update(host, &host_room);
    hvnt_host_relay_update(host, &host_room);
    ASSERT_EQ(host_lobby.sent.size(), 1u);  // once per endpoint
    EXPECT_EQ(host_lobby.sent[0], R"({"op":"set_host_endpoint","host_endpoint":")" + endpoint + "\"}");
    HvntHostRelayStatus hs = status_of(host);
    EXPECT_EQ(hs.role, 1);
    EXPECT_EQ(hs.advertised_endpoint, endpoint);
    EXPECT_STREQ(hs.port.method, "env");

    const HvntHostRelayRoom guest_room = room_of(guest_lobby, false, endpoint.c_str());
    probe_until_reported(guest, guest_room, host, &host_room);
    ASSERT_EQ(guest_lobby.sent.size(), 1u);
    EXPECT_EQ(guest_lobby.sent[0], R"({"op":"path_report","path":"direct"})");
    HvntHostRelayStatus gs = status_of(guest);
    EXPECT_EQ(gs.role, 2);
    EXPECT_STREQ(gs.path, "direct");
    EXPECT_EQ(gs.probe_target, endpoint);
    EXPECT_EQ(gs.probing, 0);
    EXPECT_GE(status_of(host).port.probe_answers, 1u);

    hvnt_host_relay_update(guest, &guest_room);  // the next probe is 45 s away
    EXPECT_EQ(status_of(guest).probing, 0);
    hvnt_host_relay_path_cleared(guest);
    EXPECT_STREQ(status_of(guest).path, "");
    hvnt_host_relay_update(guest, &guest_room);
    EXPECT_EQ(status_of(guest).probing, 1);  // probes again at once

    // Launch: the port is released for the session, the status stays.
    hvnt_host_relay_release_port(host);
    hs = status_of(host);
    EXPECT_EQ(hs.advertised_endpoint, endpoint);
    HvntSocket s = hvnt_os_socket_create_dgram();
    HvntSockAddr any{};
    ASSERT_EQ(hvnt_os_resolve_sockaddr(nullptr, uint16_t(port), &any), 0);
    EXPECT_EQ(hvnt_os_bind(s, &any), 0) << "the session can bind the game port";
    hvnt_os_socket_destroy(&s);

    hvnt_host_relay_leave(host);
    EXPECT_EQ(status_of(host).role, 0);
    EXPECT_STREQ(status_of(host).advertised_endpoint, "");
    hvnt_host_relay_destroy(&host);
    hvnt_host_relay_destroy(&guest);
    EXPECT_EQ(host, nullptr);
}

TEST(HvntHostRelay, WrongTokensMeanFailAfterEveryTry) {
    hvnt_test::Udp fake_host;  // answers every probe, with another token
    const std::string endpoint = "127.0.0.1:" + std::to_string(fake_host.port());
    Lobby lobby;
    HvntHostRelay* guest = hvnt_host_relay_create();
    const HvntHostRelayRoom room = room_of(lobby, false, endpoint.c_str());
    int probes = 0;
    const uint64_t start = hvnt_os_monotonic_ms();
    for (int i = 0; i < 1000 && status_of(guest).path_reports == 0; ++i) {
        hvnt_host_relay_update(guest, &room);
        uint8_t buf[128];
        HvntSockAddr from{};
        int n = 0;
        while ((n = hvnt_os_recvfrom(fake_host.socket(), buf, sizeof buf, &from, nullptr)) > 0) {
            ++probes;
            const std::string text(reinterpret_cast<char*>(buf), size_t(n));
            ASSERT_EQ(text.rfind("TALVO_HOSTPROBE1 ", 0), 0u) << text;
            const std::string wrong = "TALVO_HOSTPROBE1_ACK " + text.substr(17) + "0";
            hvnt_os_sendto(fake_host.socket(), wrong.data(), wrong.size(), &from);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(lobby.sent.size(), 1u);
    EXPECT_EQ(lobby.sent[0], R"({"op":"path_report","path":"fail"})");
    EXPECT_GE(hvnt_os_monotonic_ms() - start, 2400u);
    EXPECT_EQ(probes, 6);
    EXPECT_STREQ(status_of(guest).path, "fail");

    // A new host endpoint restarts the probe and forgets the path.
    hvnt_test::Udp other;
    const std::string moved = "127.0.0.1:" + std::to_string(other.port());
    const HvntHostRelayRoom moved_room = room_of(lobby, false, moved.c_str());
    hvnt_host_relay_update(guest, &moved_room);
    EXPECT_STREQ(status_of(guest).path, "");
    EXPECT_EQ(status_of(guest).probe_target, moved);
    EXPECT_EQ(status_of(guest).probing, 1);
    HvntHostRelayRoom off = moved_room;
    off.active = 0;
    hvnt_host_relay_update(guest, &off);
    EXPECT_EQ(status_of(guest).role, 0);
    EXPECT_EQ(status_of(guest).probing, 0);
    hvnt_host_relay_destroy(&guest);

    HvntHostProbe* p = nullptr;
    for (const char* bad : {"", "127.0.0.1:0", "127.0.0.1", "nonsense:x"})
        EXPECT_EQ(hvnt_host_probe_open(&p, bad, 0), -1) << bad;
    EXPECT_EQ(hvnt_host_probe_pump(nullptr), -1);
}

TEST(HvntHostRelay, OnlyAPlainEndpointIsAdvertised) {
    ScopedEnv no_router("HVNT_HOST_RELAY_NO_ROUTER", "1");
    // An endpoint text as a hostile router might put it: it must not reach the lobby's JSON.
    ScopedEnv bad("HVNT_HOST_RELAY_ENDPOINT", "1.2.3.4:5\",\"op\":\"x");
    Lobby lobby;
    HvntHostRelay* host = hvnt_host_relay_create();
    const int port = hvnt_test::free_port();
    const HvntHostRelayRoom room = room_of(lobby, true, nullptr, uint16_t(port));
    hvnt_host_relay_update(host, &room);
    EXPECT_TRUE(lobby.sent.empty());
    EXPECT_STREQ(status_of(host).advertised_endpoint, "");

    // A port that cannot be bound is retried with a message.
    HvntHostRelay* second = hvnt_host_relay_create();
    hvnt_host_relay_update(second, &room);
    EXPECT_EQ(std::string(status_of(second).port.message),
              "UDP port " + std::to_string(port) + " is in use; retrying.");
    hvnt_host_relay_destroy(&second);
    hvnt_host_relay_destroy(&host);
}

}  // namespace
