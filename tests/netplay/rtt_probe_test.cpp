// The UDP RTT probe on 127.0.0.1: PING and PONG between two probes, a stranger adopted, the
// echo of a ping without a value, the 60,000 ms clamp, pongs from the future and datagrams that do
// not parse, peer texts, and the one-shot measurement with and without an answer.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "libs/netplay/hvnt_rtt_probe.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::loopback;
using hvnt_test::Udp;

struct Probe {
    HvntRttProbe* p = nullptr;
    int port = 0;
    Probe() {
        for (int i = 0; i < 10 && !p; ++i) {
            port = hvnt_test::free_port();
            if (port) hvnt_rtt_probe_open(&p, loopback(port).c_str());
        }
    }
    ~Probe() { hvnt_rtt_probe_close(&p); }
};

std::string text(const std::vector<uint8_t>& d) { return std::string(d.begin(), d.end()); }

// Pumps until it measures or the time is up; the measurement, or -1.
int32_t measure(HvntRttProbe* p, int timeout_ms = 5000) {
    const uint64_t end = hvnt_os_monotonic_ms() + uint64_t(timeout_ms);
    while (hvnt_os_monotonic_ms() < end) {
        int32_t rtt = -1;
        if (hvnt_rtt_probe_pump(p, &rtt) == 1) return rtt;
        hvnt_os_poll_recv(p->socket, 10);
    }
    return -1;
}

TEST(HvntRttProbe, TwoProbesPingAndPong) {
    Probe a, b;
    ASSERT_TRUE(a.p && b.p);
    EXPECT_EQ(hvnt_rtt_probe_ping(a.p), -1);  // no peer yet
    ASSERT_EQ(hvnt_rtt_probe_set_peer(a.p, loopback(b.port).c_str()), 0);
    uint64_t stamp = 0;
    ASSERT_EQ(hvnt_rtt_probe_ping_ts(a.p, &stamp), 0);
    EXPECT_GT(stamp, 0u);
    // b answers (it measures nothing: no pong came to it) and adopts a.
    ASSERT_TRUE(hvnt_test::wait_readable(b.p->socket, 5000));
    int32_t rtt = -1;
    EXPECT_EQ(hvnt_rtt_probe_pump(b.p, &rtt), 0);
    EXPECT_EQ(hvnt_rtt_probe_peer_known(b.p), 1);
    const int32_t measured = measure(a.p);
    EXPECT_GE(measured, 0);
    EXPECT_LE(measured, 60000);
    // And the other way round, through the adopted peer.
    ASSERT_EQ(hvnt_rtt_probe_ping(b.p), 0);
    ASSERT_TRUE(hvnt_test::wait_readable(a.p->socket, 5000));
    EXPECT_EQ(hvnt_rtt_probe_pump(a.p, nullptr), 0);
    EXPECT_GE(measure(b.p), 0);
}

TEST(HvntRttProbe, AnswersAStrangerAndAdoptsIt) {
    Probe a;
    Udp stranger;
    ASSERT_TRUE(a.p && stranger.ok());
    ASSERT_TRUE(stranger.send_to(a.port, std::string("HVNTDJ1\nPING\n12345\n")));
    ASSERT_TRUE(hvnt_test::wait_readable(a.p->socket, 5000));
    uint64_t echo = 0;
    EXPECT_EQ(hvnt_rtt_probe_pump_ex(a.p, nullptr, &echo), 0);
    EXPECT_EQ(text(stranger.recv()), "HVNTDJ1\nPONG\n12345\n");
    EXPECT_EQ(hvnt_rtt_probe_peer_known(a.p), 1);
    ASSERT_EQ(hvnt_rtt_probe_ping(a.p), 0);
    EXPECT_EQ(text(stranger.recv()).rfind("HVNTDJ1\nPING\n", 0), 0u);

    // A ping without a value is answered with 0; one with an echo too long for a pong is not
    // answered. An adopted peer is kept.
    Udp second;
    ASSERT_TRUE(second.ok());
    ASSERT_TRUE(second.send_to(a.port, std::string("HVNTDJ1\nPING\n")));
    ASSERT_TRUE(second.send_to(a.port, "HVNTDJ1\nPING\n" + std::string(241, '1') + "\n"));
    ASSERT_TRUE(second.send_to(a.port, "HVNTDJ1\r\nPING\r\n" + std::string(238, '2') + "\r\n"));
    ASSERT_TRUE(hvnt_test::wait_readable(a.p->socket, 5000));
    hvnt_os_sleep_micros(20000);  // all three are in by then: one pump reads them
    EXPECT_EQ(hvnt_rtt_probe_pump(a.p, nullptr), 0);
    EXPECT_EQ(text(second.recv()), "HVNTDJ1\nPONG\n0\n");
    EXPECT_EQ(text(second.recv()), "HVNTDJ1\nPONG\n" + std::string(238, '2') + "\n");
    ASSERT_EQ(hvnt_rtt_probe_ping(a.p), 0);
    EXPECT_FALSE(stranger.recv().empty());
}

TEST(HvntRttProbe, ClampsSkipsAndGoesOn) {
    Probe a;
    Udp peer;
    ASSERT_TRUE(a.p && peer.ok());
    const uint64_t now = hvnt_os_monotonic_ms();
    if (now < 70000) GTEST_SKIP() << "the clock must read more than 70 s";
    const std::string past = std::to_string(now - 70000);
    const std::string future = std::to_string(now + 600000);
    // Ignored in turn: another magic, another verb, no value, a value that is not a number, a
    // datagram above 256 bytes (a receive error), a pong from the future.
    for (const std::string& junk : {std::string("HVNTDJ2\nPONG\n1\n"), std::string("HVNTDJ1\nPANG\n1\n"),
                                    std::string("HVNTDJ1\nPONG\n"), std::string("HVNTDJ1\nPONG\n12x\n"),
                                    std::string("HVNTDJ1\n"), "HVNTDJ1\nPONG\n" + future + "\n"}) {
        ASSERT_TRUE(peer.send_to(a.port, junk));
    }
    ASSERT_TRUE(peer.send_to(a.port, "HVNTDJ1\nPONG\n" + past + "\n"));
    int32_t rtt = -1;
    uint64_t echo = 0;
    int r = 0;
    for (int i = 0; i < 100 && r != 1; ++i) {
        hvnt_test::wait_readable(a.p->socket, 50);
        r = hvnt_rtt_probe_pump_ex(a.p, &rtt, &echo);
    }
    ASSERT_EQ(r, 1);
    EXPECT_EQ(rtt, 60000);
    EXPECT_EQ(std::to_string(echo), past);
    EXPECT_EQ(hvnt_rtt_probe_peer_known(a.p), 0);  // pongs adopt no one

    // A datagram above 256 bytes is a receive error; the next pump goes on.
    ASSERT_TRUE(peer.send_to(a.port, std::string(300, 'x')));
    ASSERT_TRUE(peer.send_to(a.port, "HVNTDJ1\nPONG\n" + std::to_string(hvnt_os_monotonic_ms()) + "\n"));
    ASSERT_TRUE(hvnt_test::wait_readable(a.p->socket, 5000));
    EXPECT_EQ(hvnt_rtt_probe_pump(a.p, &rtt), -1);
    EXPECT_GE(measure(a.p), 0);
    EXPECT_EQ(hvnt_rtt_probe_pump(nullptr, &rtt), -1);
}

TEST(HvntRttProbe, PeerTexts) {
    Probe a;
    ASSERT_TRUE(a.p);
    for (const char* bad : {":7777", "127.0.0.1:0", "127.0.0.1", "127.0.0.1:x", "127.0.0.1:70000"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(hvnt_rtt_probe_set_peer(a.p, bad), -1);
        EXPECT_EQ(hvnt_rtt_probe_peer_known(a.p), 0);
    }
    ASSERT_EQ(hvnt_rtt_probe_set_peer(a.p, "localhost:9"), 0);
    EXPECT_EQ(hvnt_rtt_probe_peer_known(a.p), 1);
    EXPECT_EQ(hvnt_rtt_probe_set_peer(a.p, ""), 0);
    EXPECT_EQ(hvnt_rtt_probe_peer_known(a.p), 0);
    EXPECT_EQ(hvnt_rtt_probe_ping(a.p), -1);
    EXPECT_EQ(hvnt_rtt_probe_set_peer(nullptr, "127.0.0.1:9"), -1);
    EXPECT_EQ(hvnt_rtt_probe_peer_known(nullptr), 0);

    HvntRttProbe* p = nullptr;
    EXPECT_EQ(hvnt_rtt_probe_open(&p, "127.0.0.1:0"), -1);
    EXPECT_EQ(hvnt_rtt_probe_open(&p, "127.0.0.1"), -1);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(hvnt_rtt_probe_open(nullptr, nullptr), -1);
    ASSERT_EQ(hvnt_rtt_probe_open(&p, nullptr), 0);
    hvnt_rtt_probe_close(&p);
    EXPECT_EQ(p, nullptr);
    hvnt_rtt_probe_close(&p);
}

TEST(HvntRttProbe, OneShotMeasurement) {
    // Nothing answers on a free port: 0 after the time-out.
    const int silent = hvnt_test::free_port();
    ASSERT_TRUE(silent);
    int32_t rtt = -1;
    const uint64_t t0 = hvnt_os_monotonic_ms();
    EXPECT_EQ(hvnt_rtt_probe_once(loopback(silent).c_str(), 200, &rtt), 0);
    EXPECT_GE(hvnt_os_monotonic_ms() - t0, 200u);
    EXPECT_EQ(rtt, -1);
    EXPECT_EQ(hvnt_rtt_probe_once("", 200, &rtt), 0);
    EXPECT_EQ(hvnt_rtt_probe_once(loopback(silent).c_str(), 200, nullptr), 0);

    // A probe pumped on another thread answers.
    Probe answer;
    ASSERT_TRUE(answer.p);
    std::atomic<bool> stop{false};
    std::thread pump([&] {
        const uint64_t end = hvnt_os_monotonic_ms() + 30000;
        while (!stop && hvnt_os_monotonic_ms() < end) {
            hvnt_os_poll_recv(answer.p->socket, 10);
            hvnt_rtt_probe_pump(answer.p, nullptr);
        }
    });
    const int r = hvnt_rtt_probe_once(loopback(answer.port).c_str(), 10000, &rtt);
    stop = true;
    pump.join();
    ASSERT_EQ(r, 1);
    EXPECT_GE(rtt, 0);
    EXPECT_LE(rtt, 10000);
}

}  // namespace
