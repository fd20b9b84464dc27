// Netplay sessions on 127.0.0.1, driven by a fake clock unless a test says otherwise: the
// handshake and its recoveries, input exchange and admission (under simulated loss and latency),
// delay changes, desync, the bundle contents, the rollback control queues, profile agreement and
// liveness.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_rings.h"
#include "libs/netplay/hvnt_session.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/session_fixture.h"

namespace {

using namespace hvnt_test;

// A session started on a free port that talks to a RawPeer, which plays the other seat.
struct WithRaw : NoSimulator {
    FakeClock clock;
    Peer peer;
    RawPeer raw;
    int port = 0;

    bool open(const HvntSessionConfig& cfg) { return create(cfg) && start(); }
    bool create(const HvntSessionConfig& cfg) { return create_peer(peer, cfg, &clock) && raw.udp.ok(); }
    bool start() {
        port = free_port();
        return port != 0 && hvnt_session_start_lan(peer.s, loopback(port).c_str(),
                                                   loopback(raw.udp.port()).c_str()) == 0;
    }
    void pump(int times = 1) {
        for (int i = 0; i < times; ++i) {
            hvnt_session_wait_recv(peer.s, 2);
            hvnt_session_pump(peer.s);
            clock.ms += 1;
        }
    }
    // Pumps until the session has taken what the raw peer sent (bounded).
    void pump_until_rx(uint32_t datagrams) {
        HvntSessionStats st;
        for (int i = 0; i < 2000; ++i) {
            hvnt_session_get_stats(peer.s, &st);
            if (st.rx_datagrams >= datagrams) return;
            pump();
        }
    }
    uint32_t rx() {
        HvntSessionStats st;
        hvnt_session_get_stats(peer.s, &st);
        return st.rx_datagrams;
    }
    // Sends a datagram and waits until the session took it.
    void deliver(int len) {
        const uint32_t before = rx();
        ASSERT_TRUE(raw.send(port, len));
        pump_until_rx(before + 1);
    }
    // The session as the host of two seats, running once the raw guest said READY.
    bool start_as_host(uint8_t delay, uint8_t slack = 3) {
        if (!open(session_config(2, 0, delay, slack))) return false;
        raw.send(port, hvnt_proto_encode_ready(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId, 1));
        for (int i = 0; i < 2000 && !hvnt_session_is_running(peer.s); ++i) pump();
        return hvnt_session_is_running(peer.s);
    }
    int encode_input(uint8_t seat, int16_t epoch, uint32_t ack, uint32_t tick, uint8_t value) {
        HvntInputPacket f{};
        f.tick = tick;
        f.len = 1;
        f.data[0] = value;
        return hvnt_proto_encode_input(raw.buf, sizeof(raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                       seat, epoch, ack, &f, 1);
    }
    int tag(int len, int16_t epoch) {
        return hvnt_proto_tag_rb_epoch(raw.buf, len, sizeof(raw.buf), epoch);
    }
};

// ================================================================ handshake

TEST(HvntSession, CreateRefusesBadConfigurations) {
    struct Case {
        uint8_t seats, local, relay;
        bool ok;
        int wire;  // expected wire seat when ok (observed through the HELLO it sends)
    } cases[] = {
        {9, 0, 0, false, 0}, {1, 0, 0, false, 0}, {2, 3, 0, false, 0},
        {2, 2, 1, false, 0}, {2, 2, 0, true, 2},  {2, 2, 5, true, 5},
    };
    for (const Case& c : cases) {
        Peer p;
        HvntSessionConfig cfg = session_config(c.seats, c.local, 2);
        cfg.relay_seat = c.relay;
        EXPECT_EQ(create_peer(p, cfg, nullptr), c.ok) << int(c.seats) << "/" << int(c.local);
        if (!c.ok) continue;
        EXPECT_TRUE(hvnt_session_is_observer(p.s));
        EXPECT_EQ(hvnt_session_send_bye(p.s), -1);  // never started
        RawPeer raw;
        const int port = free_port();
        ASSERT_EQ(hvnt_session_start_lan(p.s, loopback(port).c_str(),
                                         loopback(raw.udp.port()).c_str()),
                  0);
        hvnt_session_pump(p.s);
        const auto hello = of_type(raw.drain(), HVNT_MSG_HELLO);
        ASSERT_FALSE(hello.empty());
        EXPECT_EQ(hello[0].seat, c.wire);
    }
    HvntSessionConfig cfg = session_config(2, 0, 2);
    HvntSessionCallbacks cb{};
    EXPECT_EQ(hvnt_session_create(&cfg, &cb), nullptr);  // no callbacks
    EXPECT_EQ(hvnt_session_create(nullptr, &cb), nullptr);
}

TEST(HvntSession, PairReachesRunningAndGuestAdoptsHostDelay) {
    NoSimulator quiet;
    Pair pair;
    ASSERT_TRUE(pair.open(4, 2));
    ASSERT_TRUE(pair.handshake());
    EXPECT_EQ(hvnt_session_committed_delay(pair.guest.s), 4);
    EXPECT_EQ(hvnt_session_committed_delay(pair.host.s), 4);
    // The guest's delay prefix covers the adopted delay, so the first ticks admit.
    ASSERT_TRUE(pair.run(20, 20000));
    EXPECT_TRUE(pair.same_rows(20));
}

// A guest that dials before the host has bound its port hears nothing (its first datagrams meet a
// closed port), and must still link within a couple of seconds of the host's start, over a bad link.
TEST(HvntSession, GuestDiallingBeforeTheHostBindsLinksPromptly) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", "100"};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", "100"};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", "10"};
    ScopedEnv seed{"HVNT_SIM_SEED", "7"};
    Pair pair;
    ASSERT_TRUE(pair.create(5, 5));
    pair.host_port = free_port();
    const int guest_port = free_port();
    ASSERT_TRUE(pair.host_port != 0 && guest_port != 0);
    ASSERT_EQ(hvnt_session_start_lan(pair.guest.s, loopback(guest_port).c_str(),
                                     loopback(pair.host_port).c_str()),
              0);
    for (int ms = 0; ms < 2000; ++ms) {
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 1;
    }
    ASSERT_FALSE(hvnt_session_is_running(pair.guest.s));
    ASSERT_EQ(hvnt_session_start_lan(pair.host.s, loopback(pair.host_port).c_str(), ""), 0);
    // Two seconds of the session clock; each step waits at most a millisecond on the socket.
    EXPECT_TRUE(pair.handshake(2000));
}

TEST(HvntSession, LostStartIsResentOnTheNextReady) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 0, 2)));
    w.raw.send(w.port, hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId, 1));
    for (int i = 0; i < 2000 && !hvnt_session_is_running(w.peer.s); ++i) w.pump();
    ASSERT_TRUE(hvnt_session_is_running(w.peer.s));
    EXPECT_EQ(of_type(w.raw.drain(), HVNT_MSG_START).size(), 1u);  // and the guest "lost" it
    w.deliver(hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      1));
    EXPECT_EQ(of_type(w.raw.drain(), HVNT_MSG_START).size(), 1u);
}

TEST(HvntSession, SeatOutsideTheMaskNeverBlocksTheStart) {
    WithRaw w;
    HvntSessionConfig cfg = session_config(3, 0, 2);
    cfg.seat_mask = 0b011;
    ASSERT_TRUE(w.open(cfg));
    w.deliver(hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      1));
    w.pump();
    EXPECT_TRUE(hvnt_session_is_running(w.peer.s));
}

TEST(HvntSession, HostHelloDelayOutOfRangeIsIgnored) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 1, 2)));
    w.deliver(hvnt_proto_encode_hello(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      0, 2, 25));
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 2);
    w.deliver(hvnt_proto_encode_hello(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      0, 2, 6));
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 6);
    // A HELLO from a guest seat never sets the delay.
    w.deliver(hvnt_proto_encode_hello(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      1, 2, 9));
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 6);
}

TEST(HvntSession, OtherWireVersionIsReportedOnceAndNotLinked) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 1, 2)));
    w.pump();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 2; ++i) {
        const int len = hvnt_proto_encode_hello(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                                kSessionId, 0, 2, 4);
        w.raw.buf[13] = 2;  // wire version 2, resealed
        const uint32_t sum = hvnt_checksum(w.raw.buf, size_t(len - 4));
        std::memcpy(w.raw.buf + len - 4, &sum, 4);
        w.deliver(len);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("holvan-net: peer slot 0 speaks wire version 2, this build 3"),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("speaks"), err.rfind("speaks"));  // once
    EXPECT_EQ(hvnt_session_peer_wire_version_mismatch(w.peer.s), 2);
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 2);
    HvntSessionStats st;
    hvnt_session_get_stats(w.peer.s, &st);
    EXPECT_EQ(st.running, 0u);
    // Still state 1: a version-3 HELLO is what moves it on (READY keeps going out either way).
    w.raw.drain(50);
    w.clock.ms += 200;
    w.pump();
    EXPECT_FALSE(of_type(w.raw.drain(), HVNT_MSG_HELLO).empty());
}

TEST(HvntSession, LateHelloDelayChangeIsRefusedWithItsLine) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 1, 4)));
    w.deliver(hvnt_proto_encode_start(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      5));
    ASSERT_TRUE(hvnt_session_is_running(w.peer.s));
    EXPECT_EQ(hvnt_session_sim_tick(w.peer.s), 5u);
    testing::internal::CaptureStderr();
    w.deliver(hvnt_proto_encode_hello(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      0, 2, 8));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 4);
    // The line is latched once per process, so another test may have printed it already.
    if (!err.empty()) {
        EXPECT_NE(err.find("HELLO delay mismatch local=4 peer=8 after RUNNING"),
                  std::string::npos);
    }
}

TEST(HvntSession, ByeIsSentThreeTimes) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 0, 2)));
    EXPECT_EQ(hvnt_session_send_bye(w.peer.s), 0);
    EXPECT_EQ(of_type(w.raw.drain(), HVNT_MSG_BYE).size(), 3u);
}

// ================================================================ input exchange

TEST(HvntInputExchange, PairAdmitsIdenticalRowsAtDelayZeroAndFour) {
    NoSimulator quiet;
    for (uint8_t delay : {0, 4}) {
        Pair pair;
        ASSERT_TRUE(pair.open(delay, delay));
        ASSERT_TRUE(pair.handshake());
        ASSERT_TRUE(pair.run(300, 100000)) << int(delay);
        EXPECT_TRUE(pair.same_rows(300)) << int(delay);
    }
}

TEST(HvntInputExchange, FiveThousandTicksUnderThirtyPercentLoss) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", nullptr};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", "30"};
    ScopedEnv seed{"HVNT_SIM_SEED", "11"};
    testing::internal::CaptureStderr();  // the simulator's own lines
    Pair pair;
    ASSERT_TRUE(pair.open(4, 4));
    ASSERT_TRUE(pair.handshake(20000));
    const bool done = pair.run(5000, 2000000);
    testing::internal::GetCapturedStderr();
    HvntSessionStats hs, gs;
    hvnt_session_get_stats(pair.host.s, &hs);
    hvnt_session_get_stats(pair.guest.s, &gs);
    ASSERT_TRUE(done) << pair.host.published_ticks.size() << " / "
                      << pair.guest.published_ticks.size() << " stalls " << hs.last_stall << " / "
                      << gs.last_stall << " remote tips " << hs.remote_tip << " / "
                      << gs.remote_tip;
    EXPECT_TRUE(pair.same_rows(5000));
    EXPECT_EQ(hvnt_session_input_desync(pair.host.s, nullptr, nullptr, nullptr), 0);
    std::printf("loss run: %d steps\n", pair.steps_used);
}

// Both sides stop after the same tick and hold the next one back, as the end of a run does. The
// side that gets there first only holds from then on, yet the other still finishes: the held side's
// confirmations of the last ticks go out again, and a lost one is no longer final. Neither side is
// told its peer has finished before it has: over a link with latency the side that holds first
// still has its peer's input for the held tick + delay - 1 while the peer waits for the
// confirmation of the last tick, and the seeds are ones where that wait is long enough to show.
TEST(HvntInputExchange, HoldingTheTickAfterTheLastLetsThePeerFinish) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", "20"};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", "10"};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", "30"};
    for (const char* link_seed : {"22", "26", "28"}) {
        SCOPED_TRACE(link_seed);
        ScopedEnv seed{"HVNT_SIM_SEED", link_seed};
        testing::internal::CaptureStderr();
        Pair pair;
        ASSERT_TRUE(pair.open(4, 4));
        ASSERT_TRUE(pair.handshake(20000));
        constexpr uint32_t kLast = 299;
        Peer* peers[2] = {&pair.host, &pair.guest};
        bool settled[2] = {false, false};
        for (int step = 0; step < 400000 && !(settled[0] && settled[1]); ++step) {
            for (int i = 0; i < 2; ++i) {
                Peer& p = *peers[i];
                if (p.published_ticks.size() <= kLast) {
                    step_peer(p);
                    continue;
                }
                hvnt_session_pump(p.s);
                ASSERT_EQ(hvnt_session_sim_tick(p.s), kLast + 1);
                if (hvnt_session_hold_at(p.s, kLast + 1)) {
                    EXPECT_GT(peers[1 - i]->published_ticks.size(), kLast) << "told too early, side " << i;
                    settled[i] = true;
                }
            }
            pair.clock.ms += 1;
        }
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(settled[0] && settled[1]) << pair.host.published_ticks.size() << " / "
                                              << pair.guest.published_ticks.size();
        EXPECT_TRUE(pair.same_rows(kLast + 1));
        EXPECT_EQ(pair.host.published_ticks.size(), kLast + 1);
        EXPECT_EQ(pair.guest.published_ticks.size(), kLast + 1);
    }
}

TEST(HvntInputExchange, AdmitsUnderLatencyAndJitterOnTheRealClock) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", "100"};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", "100"};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
    testing::internal::CaptureStderr();
    Pair pair;
    ASSERT_TRUE(pair.open(20, 20, /*real_clock=*/true));
    const bool ran = pair.handshake(60000) && pair.run(400, 120000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << pair.host.published_ticks.size() << " / "
                     << pair.guest.published_ticks.size();
    EXPECT_TRUE(pair.same_rows(400));
}

// The simulator holds datagrams on the session clock, so the full run under 100 ms latency and
// 100 ms jitter takes fake time only.
TEST(HvntInputExchange, FiveThousandTicksUnderLatencyAndJitter) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", "100"};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", "100"};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
    ScopedEnv seed{"HVNT_SIM_SEED", "7"};
    testing::internal::CaptureStderr();
    Pair pair;
    ASSERT_TRUE(pair.open(20, 20));
    const bool shook = pair.handshake(20000);
    const uint64_t running_at = pair.clock.ms;
    const bool ran = shook && pair.run(5000, 400000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(ran) << pair.host.published_ticks.size() << " / "
                     << pair.guest.published_ticks.size();
    EXPECT_TRUE(pair.same_rows(5000));
    EXPECT_EQ(hvnt_session_input_desync(pair.host.s, nullptr, nullptr, nullptr), 0);
    // Every tick waits on the peer's input, held 0..200 ms: far slower than one tick a step.
    EXPECT_GT(pair.clock.ms - running_at, 10000u);
    std::printf("latency run: %d steps\n", pair.steps_used);
}

TEST(HvntInputExchange, DelayChangeTakesEffectAtTheSameTickOnBoth) {
    NoSimulator quiet;
    Pair pair;
    ASSERT_TRUE(pair.open(4, 4));
    ASSERT_TRUE(pair.handshake());
    ASSERT_TRUE(pair.run(50, 50000));
    EXPECT_EQ(hvnt_session_request_delay_change(pair.host.s, 30), 1);  // announces 20
    EXPECT_EQ(hvnt_session_request_delay_change(pair.host.s, 30), 1);  // kept pending
    ASSERT_TRUE(pair.run(200, 200000));
    auto first_at = [](const Peer& p, uint8_t d) {
        for (size_t i = 0; i < p.delay_at_publish.size(); ++i)
            if (p.delay_at_publish[i] == d) return int(p.published_ticks[i]);
        return -1;
    };
    const int h = first_at(pair.host, 20), g = first_at(pair.guest, 20);
    EXPECT_GT(h, 50);
    EXPECT_EQ(h, g);
    EXPECT_TRUE(pair.same_rows(200));
    EXPECT_EQ(hvnt_session_request_delay_change(pair.host.s, 20), 0);  // already 20
}

TEST(HvntInputExchange, DifferingPayloadStallsBothWithDesync) {
    NoSimulator quiet;
    Pair pair;
    ASSERT_TRUE(pair.open(4, 4));
    ASSERT_TRUE(pair.handshake());
    // Give the guest the host's neutral delay prefix, then rewrite it on the host alone.
    for (int i = 0; i < 200; ++i) {
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 1;
        hvnt_session_wait_recv(pair.guest.s, 1);
        HvntInputPacket f;
        if (hvnt_session_peek_input(pair.guest.s, 0, 3, &f)) break;
    }
    const uint8_t other[1] = {0x55};
    hvnt_session_prime_delay_inputs(pair.host.s, other, 1);
    EXPECT_FALSE(pair.run(10, 5000));
    for (Peer* p : {&pair.host, &pair.guest}) {
        HvntSessionStats st;
        hvnt_session_get_stats(p->s, &st);
        EXPECT_EQ(st.last_stall, uint32_t(HVNT_STALL_DESYNC)) << p->seat;
        uint32_t tick = 99, l = 0, r = 0;
        EXPECT_EQ(hvnt_session_input_desync(p->s, &tick, &l, &r), 1);
        EXPECT_EQ(tick, 0u);
        EXPECT_NE(l, r);
    }
    EXPECT_TRUE(pair.host.published_ticks.empty());
}

TEST(HvntInputExchange, BundleCarriesTheWindowAndTheUnacknowledged) {
    struct Case {
        uint8_t delay;
        uint32_t sim, peer_ack;
        std::vector<uint32_t> ticks;  // ticks of the bundle, in order
    } cases[] = {
        {2, 8, 7, {8, 9, 10}},         // window delay + 1
        {2, 8, 0, {0, 1, 8, 9, 10}},   // nothing acknowledged yet: every tick the ring holds
        {0, 8, 8, {6, 7, 8}},          // delay 0: the slack's 3 newest
    };
    for (const Case& c : cases) {
        WithRaw w;
        ASSERT_TRUE(w.start_as_host(c.delay));
        for (uint32_t t = 0; t <= c.sim; ++t) {
            hvnt_session_set_sim_tick(w.peer.s, t);
            if (c.delay == 0 || t == c.sim) hvnt_session_prepare_local_tip(w.peer.s, t);
        }
        if (c.peer_ack)
            w.deliver(w.encode_input(1, 0, c.peer_ack, 0, 0));
        w.raw.drain(50);
        w.clock.ms += 20;
        hvnt_session_pump(w.peer.s);
        const auto inputs = of_type(w.raw.drain(), HVNT_MSG_INPUT);
        ASSERT_EQ(inputs.size(), 1u);
        std::vector<uint32_t> got;
        for (int i = 0; i < inputs[0].frame_count; ++i) got.push_back(inputs[0].frames[i].tick);
        EXPECT_EQ(got, c.ticks) << int(c.delay) << " ack " << c.peer_ack;
    }
}

// The peer resends from the acknowledgement on, so a lost tick below the newest one held must hold
// it back until the tick comes, but only as far back as the peer still resends (its 64 newest).
TEST(HvntInputExchange, ALostTickHoldsTheAcknowledgementBack) {
    struct Case {
        uint32_t top;
        int lost;  // -1: none
        uint32_t ack;
    } cases[] = {
        {10, -1, 10}, {10, 5, 4}, {10, 0, 0}, {100, 40, 39}, {100, 5, 100},
    };
    for (const Case& c : cases) {
        WithRaw w;
        ASSERT_TRUE(w.start_as_host(2));
        for (uint32_t t = 0; t <= c.top; ++t) {
            hvnt_session_set_sim_tick(w.peer.s, t);
            if (int(t) != c.lost) w.deliver(w.encode_input(1, 0, 0, t, uint8_t(t)));
        }
        hvnt_session_prepare_local_tip(w.peer.s, c.top);
        w.raw.drain(50);
        w.clock.ms += 20;
        hvnt_session_pump(w.peer.s);
        const auto inputs = of_type(w.raw.drain(), HVNT_MSG_INPUT);
        ASSERT_FALSE(inputs.empty());
        EXPECT_EQ(inputs.back().ack_tick, c.ack) << c.top << " lost " << c.lost;
        if (c.lost < 0 || c.ack == c.top) continue;
        w.deliver(w.encode_input(1, 0, 0, uint32_t(c.lost), 0));  // the peer resent it
        w.clock.ms += 20;
        hvnt_session_pump(w.peer.s);
        const auto after = of_type(w.raw.drain(), HVNT_MSG_INPUT);
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.back().ack_tick, c.top) << c.top << " lost " << c.lost << " once it came";
    }
}

// A rollback that reaches back past the input ring's window replays ticks whose slots hold later
// ticks, long since sent. Preparing the replayed ticks and then the live ones again must keep every
// input sent as it was: the peer plays those, so a second sample of a tick forks the match.
TEST(HvntInputExchange, ARollbackPastTheRingKeepsTheInputsSent) {
    constexpr uint8_t kDelay = 9;
    constexpr uint32_t kTip = 200, kLoad = 30, kNewest = kTip + kDelay, kOldest = kNewest - HVNT_RING_SLOTS + 1;
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(kDelay));
    auto prepare = [&](uint32_t from, uint32_t to) {
        for (uint32_t t = from; t <= to; ++t) {
            hvnt_session_set_sim_tick(w.peer.s, t);
            hvnt_session_prepare_local_tip(w.peer.s, t);
        }
    };
    prepare(0, kTip);
    std::vector<HvntInputPacket> sent(kNewest - kOldest + 1);
    for (uint32_t t = kOldest; t <= kNewest; ++t)
        ASSERT_EQ(hvnt_session_peek_input(w.peer.s, w.peer.seat, t, &sent[t - kOldest]), 1) << t;
    w.peer.payload_salt = 0x5A;  // the player holds other buttons by the time of the rollback
    prepare(kLoad, kTip);
    for (uint32_t t = kOldest; t <= kNewest; ++t) {
        HvntInputPacket now{};
        ASSERT_EQ(hvnt_session_peek_input(w.peer.s, w.peer.seat, t, &now), 1) << t;
        EXPECT_EQ(std::memcmp(now.data, sent[t - kOldest].data, sizeof now.data), 0) << "tick " << t << " resampled";
    }
}

// The tick counter wraps after about two years of play: the ticks just past the wrap, whose slots
// hold ticks from before it, are new and must be sampled like any other.
TEST(HvntInputExchange, TheTicksPastTheCounterWrapAreSampled) {
    constexpr uint8_t kDelay = 9;
    constexpr uint32_t kFrom = 0xFFFFFF00u, kTo = 0x20u;
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(kDelay));
    hvnt_session_set_input_send_suppress(w.peer.s, 1);  // only the sampler is under test here
    for (uint32_t t = kFrom;; ++t) {
        hvnt_session_set_sim_tick(w.peer.s, t);
        hvnt_session_prepare_local_tip(w.peer.s, t);
        if (t == kTo) break;
    }
    for (uint32_t t = kTo + kDelay - HVNT_RING_SLOTS + 1;; ++t) {
        EXPECT_EQ(hvnt_session_peek_input(w.peer.s, w.peer.seat, t, nullptr), 1) << "tick " << t;
        if (t == kTo + kDelay) break;
    }
}

// The input exchange across the tick counter's wrap: the peer's frames are taken, a lost one holds
// the acknowledgement back, and a bundle resends from the peer's acknowledgement through the tip.
// Before, the tip 0xFFFFFFFF made a bundle walk about four billion ticks, frames past the wrap fell
// outside the receive window, and neither the newest tick held nor the peer's acknowledgement moved
// past the wrap.
TEST(HvntInputExchange, TheExchangeCarriesOnAcrossTheCounterWrap) {
    constexpr uint8_t kDelay = 2;
    constexpr uint32_t kNone = 0x7FFFFFFFu;
    struct Case {
        uint32_t top, lost, ack;
    } cases[] = {
        {0xFFFFFFFDu, kNone, 0xFFFFFFFDu},  // the tip is 0xFFFFFFFF
        {0xFFFFFFFFu, 0xFFFFFFF0u, 0xFFFFFFEFu},
        {5, kNone, 5},
        {5, 0, 0xFFFFFFFFu},
        {5, 0xFFFFFFFEu, 0xFFFFFFFDu},
        {40, 30, 29},
    };
    for (const Case& c : cases) {
        WithRaw w;
        ASSERT_TRUE(w.start_as_host(kDelay));
        // The peer acknowledges this side's ticks up to 8 behind the one it sends.
        for (uint32_t t = c.top - 200;; ++t) {
            hvnt_session_set_sim_tick(w.peer.s, t);
            hvnt_session_prepare_local_tip(w.peer.s, t);
            if (t != c.lost) w.deliver(w.encode_input(1, 0, t - 8, t, uint8_t(t)));
            if (t == c.top) break;
        }
        for (uint32_t t = c.top - 60;; ++t) {
            EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, t, nullptr), t == c.lost ? 0 : 1)
                << std::hex << c.top << ": the peer's tick " << t;
            if (t == c.top) break;
        }
        w.raw.drain(50);
        w.clock.ms += 20;
        hvnt_session_pump(w.peer.s);
        const auto inputs = of_type(w.raw.drain(), HVNT_MSG_INPUT);
        ASSERT_FALSE(inputs.empty()) << std::hex << c.top;
        EXPECT_EQ(inputs.back().ack_tick, c.ack) << std::hex << c.top;
        std::vector<uint32_t> sent;
        for (const HvntMsg& m : inputs)
            for (int i = 0; i < m.frame_count; ++i) sent.push_back(m.frames[i].tick);
        std::vector<uint32_t> want;
        for (uint32_t t = c.top - 7; t != c.top + kDelay + 1; ++t) want.push_back(t);
        EXPECT_EQ(sent, want) << std::hex << c.top;
    }
}

// After a coordinated load each side resyncs when it is ready, so the first side's primed ticks
// can reach a peer still on the old epoch, which drops them. They must come again once the peer
// resyncs, tick 0 too, even when the first side has moved on in the meantime.
TEST(HvntInputExchange, TicksDroppedOnTheOldEpochComeAgainAfterThePeersResync) {
    NoSimulator quiet;
    Pair pair;
    ASSERT_TRUE(pair.open(2, 2));
    ASSERT_TRUE(pair.handshake());
    ASSERT_TRUE(pair.run(20, 20000));
    const uint8_t input[4] = {0xAA, 0xBB, 0xCC, 0xDD};
    auto pump_both = [&] {
        hvnt_session_pump(pair.host.s);
        hvnt_session_pump(pair.guest.s);
        pair.clock.ms += 10;
    };
    hvnt_session_hard_resync(pair.guest.s);
    hvnt_session_prime_delay_inputs(pair.guest.s, input, 4);
    for (int i = 0; i < 20; ++i) pump_both();
    for (int i = 0; i < 50; ++i) hvnt_session_pump(pair.host.s);  // every copy reaches the old epoch
    hvnt_session_set_sim_tick(pair.guest.s, 3);  // the guest runs ahead on predictions
    hvnt_session_hard_resync(pair.host.s);
    hvnt_session_prime_delay_inputs(pair.host.s, input, 4);
    HvntInputPacket f;
    for (int i = 0; i < 200 && !hvnt_session_peek_input(pair.host.s, 1, 0, &f); ++i) pump_both();
    ASSERT_EQ(hvnt_session_peek_input(pair.host.s, 1, 0, &f), 1) << "the guest's tick 0 never came again";
    EXPECT_EQ(f.data[0], 0xAA);
    EXPECT_EQ(hvnt_session_peek_input(pair.host.s, 1, 1, &f), 1);
}

// A side that moved on can still send the confirmation of a tick it holds, paced, for a peer that
// lost it; a tick it never confirmed or has overwritten sends nothing.
TEST(HvntInputExchange, AConfirmationIsSentAgainOnlyWhileHeldAndPaced) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    w.deliver(w.encode_input(1, 0, 0, 0, 0x11));
    EXPECT_EQ(hvnt_session_try_admit(w.peer.s, 0), 0) << "the peer's confirmation is missing";
    w.raw.drain(50);
    w.clock.ms += 20;
    ASSERT_EQ(hvnt_session_resend_confirm(w.peer.s, 0), 1);
    EXPECT_EQ(hvnt_session_resend_confirm(w.peer.s, 0), 0) << "paced";
    EXPECT_EQ(hvnt_session_resend_confirm(w.peer.s, 40), 0) << "never confirmed";
    const auto confirms = of_type(w.raw.drain(), HVNT_MSG_INPUT_CONFIRM);
    ASSERT_EQ(confirms.size(), 1u);
    EXPECT_EQ(confirms[0].tick, 0u);
    w.clock.ms += 16;
    EXPECT_EQ(hvnt_session_resend_confirm(w.peer.s, 0), 1);
}

TEST(HvntInputExchange, UnacknowledgedPeerGetsTheSixtyFourNewestInFourDatagrams) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    for (uint32_t t = 0; t <= 98; ++t) {
        hvnt_session_set_sim_tick(w.peer.s, t);
        hvnt_session_prepare_local_tip(w.peer.s, t);
        if (t % 16 == 0) w.raw.drain(5);
    }
    w.raw.drain(50);
    w.clock.ms += 20;
    hvnt_session_pump(w.peer.s);
    const auto inputs = of_type(w.raw.drain(), HVNT_MSG_INPUT);
    ASSERT_EQ(inputs.size(), 4u);
    std::vector<uint32_t> got;
    for (const HvntMsg& m : inputs) {
        EXPECT_LE(m.frame_count, 21);
        for (int i = 0; i < m.frame_count; ++i) got.push_back(m.frames[i].tick);
    }
    ASSERT_EQ(got.size(), 64u);
    EXPECT_EQ(got.front(), 37u);
    EXPECT_EQ(got.back(), 100u);
}

TEST(HvntInputExchange, ReceivedFramesRangeAndFirstCopyRules) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 0, 2)));
    // Before running every frame is taken, the first copy of a tick stays.
    w.deliver(w.encode_input(1, 0, 0, 100, 0x11));
    w.deliver(w.encode_input(1, 0, 0, 100, 0x22));
    HvntInputPacket f;
    ASSERT_EQ(hvnt_session_peek_input(w.peer.s, 1, 100, &f), 1);
    EXPECT_EQ(f.data[0], 0x11);
    // Running at tick 200: a frame 100 ticks behind is dropped; a wrong epoch is ignored.
    w.deliver(hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      1));
    w.pump();
    ASSERT_TRUE(hvnt_session_is_running(w.peer.s));
    hvnt_session_set_sim_tick(w.peer.s, 200);
    w.deliver(w.encode_input(1, 0, 0, 101, 0x33));
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 101, &f), 0);
    w.deliver(w.encode_input(1, 0, 0, 201, 0x44));
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 201, &f), 1);
    w.deliver(w.encode_input(1, 0, 0, 200 + 2 + 11 + 1, 0x55));  // beyond the upper bound
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 214, &f), 0);
    // Behind the window but missing (run on a prediction): taken, and its first copy stays.
    w.deliver(w.encode_input(1, 0, 0, 180, 0x77));
    w.deliver(w.encode_input(1, 0, 0, 180, 0x78));
    ASSERT_EQ(hvnt_session_peek_input(w.peer.s, 1, 180, &f), 1) << "a lost tick's late copy was dropped";
    EXPECT_EQ(f.data[0], 0x77);
    // After the simulation went back, such a frame never replaces a later tick in its slot.
    hvnt_session_set_sim_tick(w.peer.s, 130);
    w.deliver(w.encode_input(1, 0, 0, 201 - 128, 0x79));
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 201 - 128, &f), 0);
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 201, &f), 1) << "a later tick was overwritten";
    hvnt_session_hard_resync(w.peer.s);
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 201, &f), 0);
    w.deliver(w.encode_input(1, 0, 0, 3, 0x66));  // the epoch before the resync
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 3, &f), 0);
    w.deliver(w.encode_input(1, 1, 0, 3, 0x66));
    EXPECT_EQ(hvnt_session_peek_input(w.peer.s, 1, 3, &f), 1);
    EXPECT_LE(hvnt_session_remote_arrival_age_ms(w.peer.s, 1, 3), 5u);
    EXPECT_EQ(hvnt_session_remote_arrival_age_ms(w.peer.s, 0, 3), 0xFFFFFFFFu);
}

TEST(HvntInputExchange, DelayRequestsAndPassedDelaySync) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(4));
    EXPECT_EQ(hvnt_session_request_delay_change(w.peer.s, 4), 0);
    w.raw.drain(50);
    EXPECT_EQ(hvnt_session_request_delay_change(w.peer.s, 30), 1);
    const auto sync = of_type(w.raw.drain(), HVNT_MSG_DELAY_SYNC);
    ASSERT_EQ(sync.size(), 1u);
    EXPECT_EQ(sync[0].delay, 20);
    EXPECT_EQ(sync[0].effective_tick, 0u + 2 * 4 + 8);
    // The pump resends a pending change every 50 ms.
    w.clock.ms += 60;
    hvnt_session_pump(w.peer.s);
    EXPECT_EQ(of_type(w.raw.drain(), HVNT_MSG_DELAY_SYNC).size(), 1u);
    // A peer's DELAY_SYNC whose tick has passed applies at once.
    hvnt_session_set_sim_tick(w.peer.s, 40);
    w.deliver(hvnt_proto_encode_delay_sync(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                           kSessionId, 7, 30));
    EXPECT_EQ(hvnt_session_committed_delay(w.peer.s), 7);
    EXPECT_STREQ(hvnt_admit_stall_name(6), "wait_remote_input");
    EXPECT_STREQ(hvnt_admit_stall_name(8), "unknown");
}

// ================================================================ rollback control channel

TEST(HvntRbChannel, DuplicatesFullQueueAndUpdates) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    EXPECT_EQ(hvnt_session_rb_last_take_from(w.peer.s), -1);
    auto sync = [&](uint32_t w0) {
        return w.tag(hvnt_proto_encode_rb_sync(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId, 1, w0, 2, 3, 4, 0, 1, 0),
                     0);
    };
    w.deliver(sync(1));
    w.deliver(sync(1));
    for (uint32_t i = 2; i <= 32; ++i) w.deliver(sync(i));
    testing::internal::CaptureStderr();
    w.deliver(sync(33));
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("holvan_net: RB_SYNC dropped -- episode-control queue full (32 entries, 1 "
                       "dropped this session)"),
              std::string::npos)
        << err;
    EXPECT_EQ(hvnt_session_rb_ctrl_dropped(w.peer.s), 1u);
    uint32_t w0 = 0;
    int taken = 0;
    while (hvnt_session_take_rb_sync(w.peer.s, &w0, nullptr, nullptr, nullptr, nullptr, nullptr,
                                     nullptr))
        EXPECT_EQ(w0, uint32_t(++taken));
    EXPECT_EQ(taken, 32);
    EXPECT_EQ(hvnt_session_rb_last_take_from(w.peer.s), 1);

    // A post for the same epoch and tip updates the queued one.
    for (uint32_t d : {5u, 6u})
        w.deliver(w.tag(hvnt_proto_encode_rb_post(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                                  kSessionId, 1, 9, 100, d, d, 1),
                        0));
    uint32_t d0 = 0;
    uint8_t flag = 0;
    EXPECT_EQ(hvnt_session_take_rb_post(w.peer.s, nullptr, nullptr, &d0, nullptr, &flag), 1);
    EXPECT_EQ(d0, 6u);
    EXPECT_EQ(flag, 1);
    EXPECT_EQ(hvnt_session_take_rb_post(w.peer.s, nullptr, nullptr, nullptr, nullptr, nullptr), 0);

    // 257 frame commits: the oldest is overwritten, nothing counted.
    for (uint32_t t = 0; t < 257; ++t)
        w.deliver(w.tag(hvnt_proto_encode_rb_frame_commit(w.raw.buf, sizeof(w.raw.buf),
                                                          HVNT_PROTO_MAGIC, kSessionId, 1, t, t),
                        0));
    uint32_t tick = 0;
    ASSERT_EQ(hvnt_session_take_rb_frame_commit(w.peer.s, &tick, nullptr), 1);
    EXPECT_EQ(tick, 1u);
    EXPECT_EQ(hvnt_session_rb_ctrl_dropped(w.peer.s), 1u);

    // Resolved ticks merge per seat.
    for (uint32_t t : {10u, 30u, 20u})
        w.deliver(w.tag(hvnt_proto_encode_rb_resolved(w.raw.buf, sizeof(w.raw.buf),
                                                      HVNT_PROTO_MAGIC, kSessionId, 1, t),
                        0));
    ASSERT_EQ(hvnt_session_take_rb_resolved(w.peer.s, &tick), 1);
    EXPECT_EQ(tick, 30u);
    EXPECT_EQ(hvnt_session_take_rb_resolved(w.peer.s, &tick), 0);
}

TEST(HvntRbChannel, SealRowsEvictOlderEpochsAndConvertRows) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    HvntSealRowWire row{{0x34, 0x12, 0xFE, 0x02, 3, 1, 1, 0x80, 0x7F}};
    auto seal = [&](uint32_t epoch_id, uint32_t first) {
        return w.tag(hvnt_proto_encode_rb_seal_rows(w.raw.buf, sizeof(w.raw.buf),
                                                    HVNT_PROTO_MAGIC, kSessionId, 1, epoch_id, 50,
                                                    60, 1, first, &row, 1),
                     0);
    };
    for (uint32_t i = 0; i < 32; ++i) w.deliver(seal(5, i));
    w.deliver(seal(5, 0));  // a duplicate is ignored, not dropped
    EXPECT_EQ(hvnt_session_rb_ctrl_dropped(w.peer.s), 0u);
    testing::internal::CaptureStderr();
    w.deliver(seal(4, 99));  // older: dropped
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(hvnt_session_rb_ctrl_dropped(w.peer.s), 1u);
    w.deliver(seal(6, 7));  // newer: evicts every epoch-5 entry it needs
    HvntInputFrame rows[24];
    uint32_t epoch_id = 0, first = 0;
    int count = 0, taken = 0;
    uint32_t last_epoch = 0;
    while (hvnt_session_take_rb_seal_rows(w.peer.s, &epoch_id, nullptr, nullptr, nullptr, &first,
                                          rows, &count)) {
        ++taken;
        last_epoch = epoch_id;
        ASSERT_EQ(count, 1);
        EXPECT_EQ(rows[0].tick, first);
        EXPECT_EQ(rows[0].buttons, 0x1234);
        EXPECT_EQ(rows[0].lx, -2);
        EXPECT_EQ(rows[0].mode, 3);
        EXPECT_EQ(rows[0].predicted, 1);
        EXPECT_EQ(rows[0].ry, 0x7F);
    }
    EXPECT_EQ(taken, 32);
    EXPECT_EQ(last_epoch, 6u);
    EXPECT_EQ(hvnt_session_rb_ctrl_dropped(w.peer.s), 1u);
}

TEST(HvntRbChannel, HardResyncEmptiesQueuesAndDropsTheOldEpoch) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    auto commit = [&](int16_t epoch) {
        return w.tag(hvnt_proto_encode_rb_frame_commit(w.raw.buf, sizeof(w.raw.buf),
                                                       HVNT_PROTO_MAGIC, kSessionId, 1, 7, 8),
                     epoch);
    };
    w.deliver(commit(0));
    hvnt_session_hard_resync(w.peer.s);
    EXPECT_EQ(hvnt_session_rb_epoch(w.peer.s), 1);
    EXPECT_EQ(hvnt_session_take_rb_frame_commit(w.peer.s, nullptr, nullptr), 0);
    w.deliver(commit(0));
    EXPECT_EQ(hvnt_session_take_rb_frame_commit(w.peer.s, nullptr, nullptr), 0);
    w.deliver(commit(1));
    EXPECT_EQ(hvnt_session_take_rb_frame_commit(w.peer.s, nullptr, nullptr), 1);
    // What this side sends carries its epoch.
    w.raw.drain(50);
    EXPECT_EQ(hvnt_session_send_rb_resolved(w.peer.s, 5), 0);
    const auto out = of_type(w.raw.drain(), HVNT_MSG_RB_RESOLVED);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].epoch, 1);
}

TEST(HvntRbChannel, SendingNeedsARunningSession) {
    Peer p;
    ASSERT_TRUE(create_peer(p, session_config(2, 0, 2), nullptr));
    HvntInputFrame f{};
    EXPECT_EQ(hvnt_session_send_rb_sync(p.s, 1, 2, 3, 4, 0, 1, 0), -1);
    EXPECT_EQ(hvnt_session_send_rb_seal_rows(p.s, 1, 2, 3, 0, 0, &f, 1), -1);
    EXPECT_EQ(hvnt_session_send_rb_frame_commit(p.s, 1, 2), -1);
    EXPECT_EQ(hvnt_session_send_modset(p.s, "x"), -1);
    EXPECT_EQ(hvnt_session_send_sio_multi_xfer(p.s, 1, 2, 3, 4), -1);
}

TEST(HvntRbChannel, ModsetThatDoesNotFitStaysPending) {
    WithRaw w;
    ASSERT_TRUE(w.start_as_host(2));
    w.deliver(hvnt_proto_encode_modset(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                       1, "mods:abc"));
    char small[4], big[64];
    EXPECT_EQ(hvnt_session_take_modset(w.peer.s, small, sizeof(small)), 0);
    EXPECT_EQ(hvnt_session_take_modset(w.peer.s, big, sizeof(big)), 1);
    EXPECT_STREQ(big, "mods:abc");
    EXPECT_EQ(hvnt_session_take_modset(w.peer.s, big, sizeof(big)), 0);

    w.deliver(hvnt_proto_encode_modset_ack(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                           kSessionId, 1, 7, "okay"));
    uint8_t status = 0;
    EXPECT_EQ(hvnt_session_take_modset_ack(w.peer.s, &status, small, sizeof(small)), 1);
    EXPECT_EQ(status, 7);
    EXPECT_STREQ(small, "oka");
    EXPECT_EQ(hvnt_session_rb_last_take_from(w.peer.s), 1);

    w.deliver(hvnt_proto_encode_sio_multi_xfer(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId, 1, 9, 10, 11, 12));
    uint32_t value = 0;
    EXPECT_EQ(hvnt_session_poll_sio_multi_xfer(w.peer.s, nullptr, &value, nullptr, nullptr), 1);
    EXPECT_EQ(value, 10u);
}

// ================================================================ profile agreement

TEST(HvntProfileAgree, CommonHighestBitIsChosenByBoth) {
    NoSimulator quiet;
    Pair pair;
    ASSERT_TRUE(pair.create(2, 2));
    const HvntSessionProfile a{1, 2, 0b1011, 7}, b{3, 4, 0b0111, 9};
    ASSERT_EQ(hvnt_session_profiles_begin(pair.host.s, 42, &a), 0);
    EXPECT_EQ(hvnt_session_profiles_begin(pair.host.s, 42, &a), -1);  // once
    ASSERT_EQ(hvnt_session_profiles_begin(pair.guest.s, 42, &b), 0);
    ASSERT_TRUE(pair.start());
    EXPECT_EQ(hvnt_session_profiles_begin(pair.guest.s, 43, &b), -1);  // after the start
    ASSERT_TRUE(pair.handshake());
    EXPECT_EQ(hvnt_session_try_admit(pair.host.s, 0), 0);  // held until agreed
    HvntSessionStats st;
    hvnt_session_get_stats(pair.host.s, &st);
    EXPECT_EQ(st.last_stall, uint32_t(HVNT_STALL_NOT_RUNNING));
    ASSERT_TRUE(pair.run(10, 20000));
    uint32_t hc = 0, hh = 0, gc = 0, gh = 0;
    EXPECT_EQ(hvnt_session_profiles_status(pair.host.s, &hc, &hh), 1);
    EXPECT_EQ(hvnt_session_profiles_status(pair.guest.s, &gc, &gh), 1);
    EXPECT_EQ(hc, 1u);
    EXPECT_EQ(gc, 1u);
    EXPECT_EQ(hh, gh);
    HvntSessionProfile seen{};
    EXPECT_EQ(hvnt_session_profiles_peer(pair.host.s, 1, &seen), 1);
    EXPECT_EQ(seen.tag, 9u);
}

TEST(HvntProfileAgree, RefusedBeginsAndAPeerWithoutTheBaselineFails) {
    Peer p;
    ASSERT_TRUE(create_peer(p, session_config(2, 0, 2), nullptr));
    const HvntSessionProfile no_base{0, 0, 0b10, 0}, big_tag{0, 0, 1, 256}, ok{0, 0, 1, 0};
    EXPECT_EQ(hvnt_session_profiles_begin(p.s, 1, &no_base), -1);
    EXPECT_EQ(hvnt_session_profiles_begin(p.s, 1, &big_tag), -1);
    EXPECT_EQ(hvnt_session_profiles_begin(p.s, 0, &ok), -1);
    EXPECT_EQ(hvnt_session_profiles_status(p.s, nullptr, nullptr), -1);

    WithRaw w;
    ASSERT_TRUE(w.create(session_config(2, 0, 2)));
    ASSERT_EQ(hvnt_session_profiles_begin(w.peer.s, 5, &ok), 0);
    ASSERT_TRUE(w.start());
    EXPECT_EQ(hvnt_session_profiles_status(w.peer.s, nullptr, nullptr), 0);
    w.deliver(w.tag(hvnt_proto_encode_rb_sync(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                              kSessionId, 1, 5, 0, 0, 0b10, 0, 7, 0),
                    0));
    EXPECT_EQ(hvnt_session_profiles_status(w.peer.s, nullptr, nullptr), -1);
}

// ================================================================ liveness

TEST(HvntLiveness, SilenceGraceByeAndAges) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 0, 2)));
    // Before anything is heard the grace is the larger of 90 s and 60 time-outs.
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 5000), 0);
    w.clock.ms += 89999;
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 1000), 0);
    w.clock.ms += 2;
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 1000), 1);
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 5000), 0);
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 0), 0);

    w.deliver(hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                      1));
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 5000), 0);
    w.clock.ms += 6000;
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 5000), 1);
    EXPECT_EQ(hvnt_session_disconnected_peers(w.peer.s, 5000), 0b10u);
    hvnt_session_touch_peer_liveness(w.peer.s);
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 5000), 0);
    EXPECT_EQ(hvnt_session_peer_rx_age_ms(w.peer.s, 1), 0);
    EXPECT_EQ(hvnt_session_peer_rx_age_ms(w.peer.s, 0), -1);

    HvntSessionStats st;
    hvnt_session_get_stats(w.peer.s, &st);
    EXPECT_EQ(st.seat_rx_age_ms[0], -1);
    EXPECT_EQ(st.seat_rx_age_ms[1], 0);
    EXPECT_EQ(st.seat_rx_age_ms[2], -1);
    EXPECT_STREQ(st.path, "lan");
    EXPECT_EQ(st.ice_state, 0u);

    w.deliver(hvnt_proto_encode_bye(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC, kSessionId,
                                    1));
    EXPECT_EQ(hvnt_session_peer_disconnected(w.peer.s, 0), 1);
    EXPECT_EQ(hvnt_session_peer_gone(w.peer.s, 1), 1);
    EXPECT_EQ(hvnt_session_peer_gone_mask(w.peer.s), 0b10u);
    hvnt_session_get_stats(w.peer.s, &st);
    const uint64_t age = st.rx_age_ms;
    w.clock.ms += 1000;
    hvnt_session_touch_peer_liveness(w.peer.s);
    hvnt_session_get_stats(w.peer.s, &st);
    EXPECT_EQ(st.rx_age_ms, age + 1000);  // a goodbye stops the refresh
    EXPECT_EQ(st.peer_bye, 1u);
}

TEST(HvntLiveness, StrangersAndOtherSessionsAreNotHeard) {
    WithRaw w;
    ASSERT_TRUE(w.open(session_config(2, 0, 2)));
    const uint8_t junk[20] = {1, 2, 3};
    w.raw.udp.send_to(w.port, junk, sizeof(junk));
    w.raw.send(w.port, hvnt_proto_encode_ready(w.raw.buf, sizeof(w.raw.buf), HVNT_PROTO_MAGIC,
                                               kSessionId + 1, 1));
    w.pump(20);
    EXPECT_EQ(w.rx(), 0u);
    EXPECT_EQ(hvnt_session_peer_rx_age_ms(w.peer.s, 1), -1);
}

}  // namespace

namespace {

using namespace hvnt_test;

TEST(HvntInputExchange, LanHubWithThreeGuestsAdmitsTheSameRows) {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
    FakeClock clock;
    Peer peers[4];
    const int hub_port = free_port();
    ASSERT_NE(hub_port, 0);
    for (int seat = 0; seat < 4; ++seat) {
        ASSERT_TRUE(create_peer(peers[seat], session_config(4, uint8_t(seat), 3), &clock));
        if (seat == 0) {
            ASSERT_EQ(hvnt_session_start_lan_hub(peers[0].s, loopback(hub_port).c_str()), 0);
        } else {
            const int port = free_port();
            ASSERT_EQ(hvnt_session_start_lan(peers[seat].s, loopback(port).c_str(),
                                             loopback(hub_port).c_str()),
                      0);
        }
    }
    const uint32_t kTicks = 300;
    bool done = false;
    for (int step = 0; step < 200000 && !done; ++step) {
        done = true;
        for (Peer& p : peers) {
            step_peer(p);
            done = done && p.published_ticks.size() >= kTicks;
        }
        clock.ms += 1;
        if (step % 16 == 0) hvnt_session_wait_recv(peers[0].s, 1);
    }
    ASSERT_TRUE(done);
    for (int seat = 1; seat < 4; ++seat)
        for (uint32_t i = 0; i < kTicks; ++i) {
            ASSERT_EQ(peers[seat].published_ticks[i], i);
            ASSERT_EQ(peers[seat].published_sums[i], peers[0].published_sums[i]) << seat << "@" << i;
        }
}

// A copy of the guest's opening HELLO, sent to the listening host from a third port before the
// guest dials, does not take the guest's seat: the host answers every source it hears, takes in
// what a source sends only once it has answered back, and adopts that one, so the match starts and
// runs in step, and once the guest holds the seat the copy's port hears nothing more. Two copies
// back to back are no answer either.
TEST(LanSeatHandshake, ACopiedOpeningDatagramFromAnotherPortDoesNotTakeTheSeat) {
    NoSimulator quiet;
    for (const int copies : {1, 2}) {
        SCOPED_TRACE(copies);
        Pair pair;
        ASSERT_TRUE(pair.create(4, 2));
        pair.host_port = free_port();
        ASSERT_NE(pair.host_port, 0);
        ASSERT_EQ(hvnt_session_start_lan(pair.host.s, loopback(pair.host_port).c_str(), ""), 0);
        RawPeer copycat;
        ASSERT_TRUE(copycat.udp.ok());
        const int len = hvnt_proto_encode_hello(copycat.buf, sizeof copycat.buf, HVNT_PROTO_MAGIC, kSessionId, 1, 2, 2);
        for (int i = 0; i < copies; ++i) ASSERT_TRUE(copycat.send(pair.host_port, len));
        // The host answers the copies' port (so it heard them), but takes nothing from them.
        std::vector<HvntMsg> answer;
        for (int i = 0; i < 200 && answer.empty(); ++i) {
            hvnt_session_wait_recv(pair.host.s, 2);
            hvnt_session_pump(pair.host.s);
            pair.clock.ms += 1;
            answer = copycat.drain(5);
        }
        ASSERT_FALSE(of_type(answer, HVNT_MSG_HELLO).empty());
        HvntSessionStats st{};
        hvnt_session_get_stats(pair.host.s, &st);
        EXPECT_EQ(st.rx_datagrams, 0u);
        const int guest_port = free_port();
        ASSERT_NE(guest_port, 0);
        ASSERT_EQ(hvnt_session_start_lan(pair.guest.s, loopback(guest_port).c_str(),
                                         loopback(pair.host_port).c_str()),
                  0);
        ASSERT_TRUE(pair.handshake()) << "the copy holds the guest's seat";
        ASSERT_TRUE(pair.run(30, 20000));
        EXPECT_TRUE(pair.same_rows(30));
        copycat.drain(50);  // what the host sent it while it was one of the sources heard
        ASSERT_TRUE(pair.run(60, 20000));
        EXPECT_TRUE(copycat.drain(100).empty()) << "the host still sends to the copy's port";
    }
}

}  // namespace
