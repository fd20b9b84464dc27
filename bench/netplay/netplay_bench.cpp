// netplay_bench — the datagram decoder on a full INPUT bundle (21 frames of 8-byte pads and an
// ack block of 8 seats, 349 bytes), and round trips of 1,200-byte datagrams between two LAN
// transports on 127.0.0.1. Both report items_per_second: decoded datagrams, and round trips.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_transport.h"

namespace {

void ProtoDecode(benchmark::State& state) {
    HvntInputPacket frames[21] = {};
    for (int i = 0; i < 21; ++i) {
        frames[i].tick = uint32_t(5000 + i);
        frames[i].len = 8;
        for (int b = 0; b < 8; ++b) frames[i].data[b] = uint8_t(i * 8 + b);
    }
    const int32_t acks[8] = {5020, 5019, 5018, 5017, -1, -1, -1, -1};
    uint8_t datagram[HVNT_PROTO_MAX_DATAGRAM];
    const int n = hvnt_proto_encode_input_acks(datagram, sizeof datagram, HVNT_PROTO_MAGIC, 7, 1, 0, 5000,
                                               frames, 21, acks, 8);
    static HvntMsg msg;
    for (auto _ : state) {
        benchmark::DoNotOptimize(datagram);
        if (hvnt_proto_decode(datagram, n, HVNT_PROTO_MAGIC, &msg) != 0) state.SkipWithError("refused");
        benchmark::DoNotOptimize(msg.frames[20].tick);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    state.SetBytesProcessed(int64_t(state.iterations()) * n);
    state.counters["datagram_bytes"] = n;
}
BENCHMARK(ProtoDecode);

// Receives one datagram, waiting for it; false after 5 s without one.
bool recv_one(HvntTransport* t, uint8_t* buf, size_t capacity) {
    for (int waits = 0; waits < 500; ++waits) {
        const int n = hvnt_transport_recv(t, buf, capacity);
        if (n > 0) return true;
        if (n < 0) return false;
        hvnt_os_poll_recv(t->socket, 10);
    }
    return false;
}

void LoopbackPingPong(benchmark::State& state) {
    unsetenv("HVNT_SIM_LATENCY_MS");
    unsetenv("HVNT_SIM_LOSS_PCT");
    uint16_t start = 0;
    hvnt_os_random_bytes(&start, sizeof start);
    const int pa = hvnt_udp_find_free_port(20000 + start % 20000, 200);
    const int pb = pa > 0 ? hvnt_udp_find_free_port(pa + 1, 200) : -1;
    HvntTransport a, b;
    hvnt_transport_init(&a);
    hvnt_transport_init(&b);
    const std::string la = "127.0.0.1:" + std::to_string(pa), lb = "127.0.0.1:" + std::to_string(pb);
    if (pb < 0 || hvnt_transport_start_lan(&a, la.c_str(), lb.c_str()) != 0 ||
        hvnt_transport_start_lan(&b, lb.c_str(), la.c_str()) != 0) {
        state.SkipWithError("no loopback transports");
        return;
    }
    std::vector<uint8_t> out(HVNT_PROTO_MAX_DATAGRAM, 0x5A), in(HVNT_PROTO_MAX_DATAGRAM);
    for (auto _ : state) {
        if (hvnt_transport_send(&a, out.data(), out.size()) != int(out.size()) ||
            !recv_one(&b, in.data(), in.size()) ||
            hvnt_transport_send(&b, in.data(), in.size()) != int(in.size()) ||
            !recv_one(&a, in.data(), in.size())) {
            state.SkipWithError("a round trip was lost");
            break;
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
    hvnt_transport_shutdown(&a);
    hvnt_transport_shutdown(&b);
}
BENCHMARK(LoopbackPingPong)->UseRealTime();

}  // namespace
