// lobby_bench — the lobby client's pump with its receive buffer full of small chat frames (about
// 280 of 64 bytes), read from a local stream socket that has nothing more to give
// (items_per_second: server messages handled; pumps_per_second: pumps that drained a full buffer).
#include <benchmark/benchmark.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "runtime/netplay/lobby/hvnt_ws.h"
#include "runtime/netplay/lobby/lobby_state.h"

namespace {

void LobbyPump(benchmark::State& state) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds) != 0) {
        state.SkipWithError("socketpair");
        return;
    }
    lobby_client_reset_keep_identity();
    g_lc.socket = fds[0];
    g_lc.connected = 1;
    g_lc.open = 1;
    lobby_copy(g_lc.player_id, sizeof(g_lc.player_id), "p0");
    const std::string text = R"({"op":"chat","text":"gg, one more?","from_player_id":"p1","mid":"m1"})";
    uint8_t frame[128];
    const size_t n = hvnt_ws_frame(1, text.data(), text.size(), 0, frame, sizeof(frame));
    static uint8_t full[LOBBY_RECV_SIZE];
    size_t fill = 0;
    int frames = 0;
    while (fill + n < LOBBY_RECV_SIZE - 1) {
        std::memcpy(full + fill, frame, n);
        fill += n;
        ++frames;
    }
    int64_t handled = 0;
    for (auto _ : state) {
        std::memcpy(g_lc.recv, full, fill);
        g_lc.recv_fill = fill;
        psx_lobby_pump();
        if (!g_lc.connected) {
            state.SkipWithError("disconnected");
            break;
        }
        handled += frames;
    }
    state.SetItemsProcessed(handled);
    state.counters["pumps_per_second"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    g_lc.connected = 0;
    g_lc.socket = -1;
    ::close(fds[0]);
    ::close(fds[1]);
}
BENCHMARK(LobbyPump);

}  // namespace
