// netplay_bench — the datagram decoder on a full INPUT bundle (21 frames of 8-byte pads and an
// ack block of 8 seats, 349 bytes), and round trips of 1,200-byte datagrams between two LAN
// transports on 127.0.0.1 (items_per_second: decoded datagrams, round trips); a session draining
// INPUT bundles (items_per_second: datagrams taken) and 8 MiB state transfers at 0 % and 10 %
// simulated loss (bytes_per_second); 1,200-byte datagrams streamed between two ICE agents on
// 127.0.0.1, at most 64 in flight (items_per_second: datagrams received).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_session.h"
#include "libs/netplay/hvnt_transport.h"
#include "tests/support/switches.h"

namespace {

// The datagram is encoded once, outside the loop; only its decoding is timed.
void ProtoDecode(benchmark::State& state) {
    HvntInputPacket frames[21] = {};
    for (int i = 0; i < 21; ++i) {
        frames[i].tick = uint32_t(5000 + i);
        frames[i].len = 8;
        // The pad bytes count upwards through the bundle: the last one, frame 20 byte 7, is 20 * 8
        // + 7 = 167, so none wraps.
        for (int b = 0; b < 8; ++b) frames[i].data[b] = uint8_t(i * 8 + b);
    }
    const int32_t acks[8] = {5020, 5019, 5018, 5017, -1, -1, -1, -1};
    uint8_t datagram[HVNT_PROTO_MAX_DATAGRAM];
    const int n = hvnt_proto_encode_input_acks(datagram, sizeof datagram, HVNT_PROTO_MAGIC, 7, 1, 0, 5000,
                                               frames, 21, acks, 8);
    static HvntMsg msg;
    for (auto _ : state) {
        // Makes the compiler treat the input as possibly changed, so the decode cannot be moved
        // out of the loop; the read of the last frame's tick below keeps the result in use.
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
    // 500 rounds of at most 10 ms each make up the 5 s. A positive result is a datagram, a
    // negative one an error that ends the wait at once, and zero means nothing has arrived yet.
    for (int waits = 0; waits < 500; ++waits) {
        const int n = hvnt_transport_recv(t, buf, capacity);
        if (n > 0) return true;
        if (n < 0) return false;
        hvnt_os_poll_recv(t->socket, 10);
    }
    return false;
}

void LoopbackPingPong(benchmark::State& state) {
    // Simulated latency and loss are switched off before the transports start, so a setting left
    // in the environment does not distort the round trips.
    set_switch("HVNT_SIM_LATENCY_MS", nullptr);
    set_switch("HVNT_SIM_LOSS_PCT", nullptr);
    uint16_t start = 0;
    hvnt_os_random_bytes(&start, sizeof start);
    // The search starts at a random port from 20000 to 39999: a draw of 45000 gives 20000 + 5000 =
    // 25000. The second search begins one above the first result, so the two ports differ.
    const int pa = hvnt_udp_find_free_port(20000 + start % 20000, 200);
    const int pb = pa > 0 ? hvnt_udp_find_free_port(pa + 1, 200) : -1;
    HvntTransport a, b;
    hvnt_transport_init(&a);
    hvnt_transport_init(&b);
    const std::string la = "127.0.0.1:" + std::to_string(pa), lb = "127.0.0.1:" + std::to_string(pb);
    // `pb` is also -1 when the first search failed, so this one test covers both ports.
    if (pb < 0 || hvnt_transport_start_lan(&a, la.c_str(), lb.c_str()) != 0 ||
        hvnt_transport_start_lan(&b, lb.c_str(), la.c_str()) != 0) {
        state.SkipWithError("no loopback transports");
        return;
    }
    std::vector<uint8_t> out(HVNT_PROTO_MAX_DATAGRAM, 0x5A), in(HVNT_PROTO_MAX_DATAGRAM);
    for (auto _ : state) {
        // One round trip: a sends, b receives and sends the same buffer back, a receives. The
        // conditions run in order and the first failure ends the benchmark.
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

// Signal callback of both agents: `user` is the agent's own outgoing list, and the signal is
// copied into it for hand_over to deliver.
void collect(const HvntIceSignal* signal, void* user) {
    static_cast<std::vector<HvntIceSignal>*>(user)->push_back(*signal);
}

// Hands one agent's signals to the other as the lobby would (kinds 1 and 3 arrive as 2 and 4).
void hand_over(std::vector<HvntIceSignal>& out, HvntIceAgent* to) {
    std::vector<HvntIceSignal> batch;
    // The swap empties the sender's list, so each signal is delivered once however often this is
    // called.
    batch.swap(out);
    for (HvntIceSignal s : batch) {
        if (s.kind == HVNT_ICE_SIG_LOCAL_DESCRIPTION) s.kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION;
        else if (s.kind == HVNT_ICE_SIG_LOCAL_CANDIDATE) s.kind = HVNT_ICE_SIG_REMOTE_CANDIDATE;
        hvnt_ice_agent_push_signal(to, &s);
    }
}

void IceLoopback(benchmark::State& state) {
    HvntIceConfig ca{}, cb{};
    ca.bind_address = cb.bind_address = "127.0.0.1";
    // Only one of the two agents is given the controlling role; the other keeps the zero default.
    ca.controlling = 1;
    std::vector<HvntIceSignal> a_out, b_out;
    HvntIceAgent* a = hvnt_ice_agent_create(&ca, collect, &a_out);
    HvntIceAgent* b = hvnt_ice_agent_create(&cb, collect, &b_out);
    bool up = a && b && hvnt_ice_agent_start_gathering(a) == 0 &&
              hvnt_ice_agent_start_gathering(b) == 0;
    // Each round polls both agents and then carries their signals across in both directions, since
    // neither has another way to learn about its peer. With 1 ms of sleep a round, it gives up
    // after 30 s or a little more.
    for (int i = 0; up && i < 30000; ++i) {
        hvnt_ice_agent_poll(a);
        hvnt_ice_agent_poll(b);
        hand_over(a_out, b);
        hand_over(b_out, a);
        if (hvnt_ice_agent_state(a) == HVNT_ICE_COMPLETED &&
            hvnt_ice_agent_state(b) == HVNT_ICE_COMPLETED)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The loop can also end by running out of rounds, so the states are checked again.
    up = up && hvnt_ice_agent_state(a) == HVNT_ICE_COMPLETED &&
         hvnt_ice_agent_state(b) == HVNT_ICE_COMPLETED;
    if (!up) {
        state.SkipWithError("the ICE agents did not connect on 127.0.0.1");
        hvnt_ice_agent_destroy(a);
        hvnt_ice_agent_destroy(b);
        return;
    }
    uint8_t datagram[1200], buf[2048];
    std::memset(datagram, 0x5A, sizeof datagram);
    int64_t sent = 0, received = 0;
    for (auto _ : state) {
        while (sent - received < 64 && hvnt_ice_agent_send(a, datagram, sizeof datagram) > 0) ++sent;
        size_t n = 0;
        // A datagram the kernel lost would stall the window: after a long wait, send another.
        for (int spins = 0; hvnt_ice_agent_recv(b, buf, sizeof buf, &n) != 0; ++spins) {
            if (spins == 100000) {
                spins = 0;
                // A lost datagram stays counted in `sent - received` for good. If all 64 were
                // lost, the loop above would send nothing more, and only this extra send, which
                // ignores the limit, would get things moving.
                if (hvnt_ice_agent_send(a, datagram, sizeof datagram) > 0) ++sent;
            }
            std::this_thread::yield();
        }
        ++received;
    }
    state.SetItemsProcessed(received);
    state.counters["recv_drops"] = double(hvnt_ice_agent_recv_drops(b));
    hvnt_ice_agent_destroy(a);
    hvnt_ice_agent_destroy(b);
}
BENCHMARK(IceLoopback)->UseRealTime();

}  // namespace

// ---- sessions

namespace {

// The sessions need input callbacks, but the game side is not measured: a sample is two bytes long
// and published frames are ignored.
void no_sample(uint32_t, HvntInputPacket* f, void*) { f->len = 2; }
void no_publish(uint32_t, const HvntInputPacket*, int, void*) {}

// Both seats use the same settings apart from `local_seat`. The session id 77 and the magic must
// match those in the datagrams SessionPump encodes by hand.
HvntSession* bench_session(uint8_t local_seat) {
    HvntSessionConfig c{};
    c.seats = 2;
    c.local_seat = local_seat;
    c.input_delay = 2;
    c.input_slack = 3;
    c.session_id = 77;
    c.magic = HVNT_PROTO_MAGIC;
    HvntSessionCallbacks cb{};
    cb.sample_local = no_sample;
    cb.publish = no_publish;
    return hvnt_session_create(&c, &cb);
}

// An empty string means no port was found; callers test for it before starting anything.
std::string free_loopback() {
    uint16_t start = 0;
    hvnt_os_random_bytes(&start, sizeof start);
    const int p = hvnt_udp_find_free_port(20000 + start % 20000, 200);
    return p > 0 ? "127.0.0.1:" + std::to_string(p) : std::string();
}

// The count is a running total, so callers take the difference between two readings.
uint32_t rx_count(const HvntSession* s) {
    HvntSessionStats st;
    hvnt_session_get_stats(s, &st);
    return st.rx_datagrams;
}

}  // namespace

// A running session draining INPUT bundles (21 frames each) that a peer transport sent over
// loopback; items are datagrams taken by the session.
void SessionPump(benchmark::State& state) {
    set_switch("HVNT_SIM_LATENCY_MS", nullptr);
    set_switch("HVNT_SIM_LOSS_PCT", nullptr);
    const std::string ls = free_loopback();
    HvntSession* s = bench_session(0);
    HvntTransport peer;
    hvnt_transport_init(&peer);
    const std::string lp = free_loopback();
    if (ls.empty() || lp.empty() || !s || hvnt_session_start_lan(s, ls.c_str(), lp.c_str()) != 0 ||
        hvnt_transport_start_lan(&peer, lp.c_str(), ls.c_str()) != 0) {
        state.SkipWithError("no loopback session");
        hvnt_session_destroy(s);
        return;
    }
    uint8_t buf[HVNT_PROTO_MAX_DATAGRAM];
    // The peer is a bare transport without a session behind it, so its READY, as seat 1 of session
    // 77, is made by hand. It is sent again each round until the session runs.
    int n = hvnt_proto_encode_ready(buf, sizeof buf, HVNT_PROTO_MAGIC, 77, 1);
    for (int i = 0; i < 500 && !hvnt_session_is_running(s); ++i) {
        hvnt_transport_send(&peer, buf, size_t(n));
        hvnt_session_wait_recv(s, 10);
        hvnt_session_pump(s);
    }
    HvntInputPacket frames[21] = {};
    for (int i = 0; i < 21; ++i) {
        // The 21 frames cover ticks 0 to 12 and then 0 to 7 again: frame 13 carries tick 0. The
        // same encoded bundle is sent throughout.
        frames[i].tick = uint32_t(i % 13);
        frames[i].len = 8;
    }
    // Reuses `buf` and `n`, so from here on the peer sends INPUT instead of READY.
    n = hvnt_proto_encode_input(buf, sizeof buf, HVNT_PROTO_MAGIC, 77, 1, 0, 0, frames, 21);
    const int kBatch = 64;
    uint64_t taken = 0;
    std::vector<uint8_t> sink(HVNT_PROTO_MAX_DATAGRAM);
    for (auto _ : state) {
        // The batch waits in the socket before the clock runs: what is timed is the draining.
        state.PauseTiming();
        // Empties the peer's socket of whatever the session sent back, so that it does not build
        // up from batch to batch.
        while (hvnt_transport_recv(&peer, sink.data(), sink.size()) > 0) {
        }
        // Read before the sends, so that the whole batch counts as new.
        const uint32_t before = rx_count(s);
        for (int i = 0; i < kBatch; ++i) hvnt_transport_send(&peer, buf, size_t(n));
        hvnt_session_wait_recv(s, 100);
        state.ResumeTiming();
        uint32_t now = before;
        // Pumps until all 64 are counted, with a limit of 1,000 pumps in case some never arrive.
        // The unsigned difference holds across a wrap: from 4294967290 to 58 is still 64.
        for (int pumps = 0; pumps < 1000 && now - before < uint32_t(kBatch); ++pumps) {
            hvnt_session_pump(s);
            now = rx_count(s);
        }
        // Adds what the session really took, so a datagram that went missing is not counted as an
        // item.
        taken += now - before;
    }
    state.SetItemsProcessed(int64_t(taken));
    hvnt_transport_shutdown(&peer);
    hvnt_session_destroy(s);
}
BENCHMARK(SessionPump)->UseRealTime();

// An 8 MiB state transfer between two sessions over loopback on the real clock; the argument is
// the simulated loss in percent on each side's receive path.
void StateTransfer8M(benchmark::State& state) {
    set_switch("HVNT_SIM_LATENCY_MS", nullptr);
    const std::string loss = std::to_string(state.range(0));
    // Set before the sessions are created, and cleared on both ways out so that the loss does not
    // carry over to later benchmarks.
    if (state.range(0) > 0) set_switch("HVNT_SIM_LOSS_PCT", loss.c_str());
    else set_switch("HVNT_SIM_LOSS_PCT", nullptr);
    HvntSession* host = bench_session(0);
    HvntSession* guest = bench_session(1);
    const std::string lh = free_loopback(), lg = free_loopback();
    // The conditions run in order: the host is started first, then the guest with the host's
    // address.
    const bool started = host && guest && !lh.empty() && !lg.empty() &&
                         hvnt_session_start_lan(host, lh.c_str(), "") == 0 &&
                         hvnt_session_start_lan(guest, lg.c_str(), lh.c_str()) == 0;
    // Both sessions are pumped in one thread, so each must get its turn for the handshake to
    // advance. The wait on the guest's socket, at most 1 ms, keeps the loop from spinning.
    for (int i = 0; started && i < 5000 && !(hvnt_session_is_running(host) &&
                                             hvnt_session_is_running(guest));
         ++i) {
        hvnt_session_pump(host);
        hvnt_session_pump(guest);
        hvnt_session_wait_recv(guest, 1);
    }
    if (!started || !hvnt_session_is_running(host) || !hvnt_session_is_running(guest)) {
        state.SkipWithError("no loopback pair");
        hvnt_session_destroy(host);
        hvnt_session_destroy(guest);
        set_switch("HVNT_SIM_LOSS_PCT", nullptr);
        return;
    }
    std::vector<uint8_t> blob(8u << 20);
    // Multiplication comes before the shift, and the cast keeps the low byte, so the contents
    // vary: byte 1 is 158 and byte 2 is 60.
    for (size_t i = 0; i < blob.size(); ++i) blob[i] = uint8_t(i * 2654435761u >> 24);
    uint64_t bytes = 0;
    for (auto _ : state) {
        if (hvnt_session_state_begin(host, 1, 0, blob.data(), uint32_t(blob.size())) != 0) {
            state.SkipWithError("begin refused");
            break;
        }
        const uint8_t* data = nullptr;
        uint32_t size = 0;
        // Neither side sleeps here, so the transfer runs as fast as the two pumps allow. It is
        // over when the host has no receiver pending and the guest can take the state; the guest
        // is asked only once the first holds.
        for (int i = 0; i < 2000000; ++i) {
            hvnt_session_pump(host);
            hvnt_session_pump(guest);
            if (hvnt_session_state_pending_receivers(host) == 0 &&
                hvnt_session_state_take_ready(guest, nullptr, nullptr, &data, &size))
                break;
        }
        // `size` is still 0 if the rounds ran out before the guest had the state. Only the length
        // is compared, not the contents.
        if (size != blob.size()) {
            state.SkipWithError("transfer did not finish");
            break;
        }
        bytes += size;
        // Both sides close the transfer before the next iteration begins another one on the same
        // sessions.
        hvnt_session_state_finish(guest, 0);
        hvnt_session_state_finish(host, 0);
    }
    state.SetBytesProcessed(int64_t(bytes));
    hvnt_session_destroy(host);
    hvnt_session_destroy(guest);
    set_switch("HVNT_SIM_LOSS_PCT", nullptr);
}
// Runs once without loss and once with 10 %. Real time is used because a lossy transfer may spend
// time waiting that CPU time would not show.
BENCHMARK(StateTransfer8M)->Arg(0)->Arg(10)->UseRealTime()->Unit(benchmark::kMillisecond);
