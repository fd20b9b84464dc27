// lan_host_bench — the LAN room host's pump with a full room: each pump handles one keep-alive
// JOIN from each of 7 seated guests on 127.0.0.1 (a room file read, the seat check and the update
// fan-out to every guest) (items_per_second: host pumps).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "runtime/netplay/adapter/lan_lobby_net.h"
#include "runtime/netplay/lobby/lobby_client.h"

namespace {

// `port` comes in host order and is stored in network order; port 0 leaves the choice to the
// system when the socket is bound.
HvntSockAddr loopback(uint16_t port) {
    HvntSockAddr a{};
    a.family = HVNT_AF_INET;
    a.port = htons(port);
    a.addr = htonl(INADDR_LOOPBACK);
    return a;
}

void drain(HvntSocket s) {
    char buf[4096];
    int would_block = 0;
    // Discards what the host sent this guest until a receive returns a negative value. Without
    // this the updates of earlier pumps would pile up in the guest's socket buffer.
    while (hvnt_os_recvfrom(s, buf, sizeof buf, nullptr, &would_block) >= 0) {
    }
}

void LanHostLoad(benchmark::State& state) {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("vessik-lan-bench-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    ae_np_lan_set_folder(dir.string());
    ae_np_lan_set_broadcast_address(htonl(INADDR_LOOPBACK));
    psx_lobby_set_game_identity("Whirl Kart", "1.2.0");
    g_lnch_netplay_game_name = "Whirl Kart";
    uint16_t port = 0;
    // Tries 47510 to 47609 and stops at the first port that opens; `port` stays 0 when none does.
    for (uint16_t p = 47510; p < 47610 && port == 0; ++p)
        if (ae_np_lan_udp_ensure(true, p)) port = p;
    if (port == 0) {
        state.SkipWithError("no free room port");
        return;
    }
    AeLanLobbyState room;
    room.room_name = "Bench";
    room.game = "Whirl Kart";
    room.endpoint = "127.0.0.1:" + std::to_string(port);
    // The host takes seat 0, which leaves exactly seven seats for the guests below.
    room.slots = 8;
    room.names[0] = "Host";
    room.player_ids[0] = "host-id";
    ae_np_write_lan_state(room);
    g_lnch_hosting_lan = true;

    HvntSocket guests[7];
    std::string joins[7];
    const HvntSockAddr host = loopback(port);
    for (int i = 0; i < 7; ++i) {
        guests[i] = hvnt_os_socket_create_dgram();
        hvnt_os_set_nonblocking(guests[i]);
        HvntSockAddr any = loopback(0);
        hvnt_os_bind(guests[i], &any);
        // Each guest keeps one JOIN text with its own id and name. The first send asks for a seat;
        // the same bytes sent again are the keep-alive.
        joins[i] = "ZENTAR3 JOIN\nguest-" + std::to_string(i) + "\nPlayer " + std::to_string(i) +
                   "\n\nvesbios\n1\n0\n0\n0\n\n1.2.0\nWhirl Kart\n";
        hvnt_os_sendto(guests[i], joins[i].data(), joins[i].size(), &host);
    }
    ae_np_lan_udp_pump();  // seats all seven
    for (auto _ : state) {
        // The seven sends and the draining run inside the timed loop, so an item is one pump with
        // the traffic around it, not one JOIN.
        for (int i = 0; i < 7; ++i) hvnt_os_sendto(guests[i], joins[i].data(), joins[i].size(), &host);
        ae_np_lan_udp_pump();
        for (HvntSocket g : guests) drain(g);
    }
    state.SetItemsProcessed(state.iterations());
    for (HvntSocket& g : guests) hvnt_os_socket_destroy(&g);
    ae_np_lan_udp_close();
    g_lnch_hosting_lan = false;
    // The error_code overload keeps a failed removal from throwing.
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
}
BENCHMARK(LanHostLoad)->UseRealTime();

}  // namespace
