// The debug server's two costs: a table "ping" (a bare line, so it runs on the emulation thread)
// round trip over loopback TCP with the emulation side polling as fast as the frame loop's safe
// points would (requests_per_s), and the idle poll at a safe point when nothing is pending
// (polls_per_s).
#include <benchmark/benchmark.h>


#include <atomic>
#include <string>
#include <thread>

#include "runtime/debug/debug_server_control.h"
#include "tests/debug/loopback_client.h"

namespace {

bool ping_once(int port) {
    std::string reply;
    return loopback_exchange(port, "ping\n", &reply) && !reply.empty();
}

void DebugPingRoundTrip(benchmark::State& state) {
    const int port = loopback_free_port();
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
    debug_server_init(loopback_free_port());
    for (auto _ : state) debug_server_poll();
    debug_server_shutdown();
    state.counters["polls_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(DebugIdlePoll)->MinTime(0.5);

}  // namespace
