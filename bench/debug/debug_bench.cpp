// The debug server's two costs: a table "ping" (a bare line, so it runs on the emulation thread)
// round trip over loopback TCP with the emulation side polling as fast as the frame loop's safe
// points would (requests_per_s), and the idle poll at a safe point when nothing is pending
// (polls_per_s).
#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "runtime/debug/debug_server_control.h"

namespace {

int free_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

bool ping_once(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(uint16_t(port));
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    ok = ok && ::send(fd, "ping\n", 5, MSG_NOSIGNAL) == 5;
    char buf[512];
    size_t got = 0;
    for (ssize_t n; ok && (n = ::recv(fd, buf, sizeof buf, 0)) > 0;) got += size_t(n);
    ::close(fd);
    return ok && got > 0;
}

void DebugPingRoundTrip(benchmark::State& state) {
    const int port = free_port();
    debug_server_init(port);
    std::atomic<bool> stop{false};
    std::thread emulation([&] {
        while (!stop.load(std::memory_order_relaxed)) debug_server_poll();
    });
    int64_t failed = 0;
    for (auto _ : state)
        if (!ping_once(port)) ++failed;
    stop = true;
    emulation.join();
    debug_server_shutdown();
    state.counters["requests_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["failed"] = double(failed);
}
BENCHMARK(DebugPingRoundTrip)->UseRealTime()->MinTime(1.0);

void DebugIdlePoll(benchmark::State& state) {
    debug_server_init(free_port());
    for (auto _ : state) debug_server_poll();
    debug_server_shutdown();
    state.counters["polls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DebugIdlePoll)->MinTime(0.5);

}  // namespace
