// The ICE round-trip probe: two probes over real agents on 127.0.0.1, the sample rules on replies
// handed to an in-process fake agent, and the one relay-only restart after a stalled start.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/netplay/hvnt_ice_rtt.h"
#include "libs/netplay/hvnt_platform.h"
#include "tests/netplay/fake_ice.h"
#include "tests/netplay/ice_pair.h"

namespace {

using namespace hvnt_test;

std::string path_of(const HvntIceRtt* p) {
    char out[16];
    hvnt_ice_rtt_selected_path(p, out, sizeof out);
    return out;
}

TEST(HvntIceRtt, ProbesOverLoopbackAgentsMeasureTheHostPath) {
    std::vector<HvntIceSignal> a_out, b_out;
    HvntIceRtt* a = nullptr;
    HvntIceRtt* b = nullptr;
    const HvntIceConfig ca = loopback_config(true), cb = loopback_config(false);
    ASSERT_EQ(hvnt_ice_rtt_open(&a, &ca, collect_signal, &a_out), 0);
    ASSERT_EQ(hvnt_ice_rtt_open(&b, &cb, collect_signal, &b_out), 0);
    EXPECT_EQ(path_of(a), "pending");
    EXPECT_EQ(hvnt_ice_rtt_ms(a), -1);
    for (int i = 0; i < 30000 && hvnt_ice_rtt_samples(a) < 3; ++i) {
        hvnt_ice_rtt_pump(a);
        hvnt_ice_rtt_pump(b);
        for (int side = 0; side < 2; ++side) {
            std::vector<HvntIceSignal> out;
            out.swap(side ? b_out : a_out);
            for (const HvntIceSignal& s : out) {
                const HvntIceSignal r = as_received(s);
                hvnt_ice_rtt_push_signal(side ? a : b, &r);
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_GE(hvnt_ice_rtt_samples(a), 3);
    EXPECT_GE(hvnt_ice_rtt_ms(a), 0);
    EXPECT_EQ(hvnt_ice_rtt_samples(b), 0);  // only the controlling side pings
    EXPECT_EQ(path_of(a), "host");
    EXPECT_EQ(path_of(b), "host");
    EXPECT_EQ(hvnt_ice_rtt_state(a), HVNT_ICE_COMPLETED);
    hvnt_ice_rtt_close(&a);
    hvnt_ice_rtt_close(&b);
    EXPECT_EQ(a, nullptr);
    hvnt_ice_rtt_close(&a);  // a null handle is ignored
}

TEST(HvntIceRtt, RepliesMakeSamplesByTheirEchoedTimes) {
    FakeIceNet net;
    HvntIceConfig c{};
    c.controlling = 1;
    HvntIceRtt* p = nullptr;
    ASSERT_EQ(hvnt_ice_rtt_open(&p, &c, nullptr, nullptr), 0);
    FakeIceAgent* agent = fake_agent(net, 0);
    ASSERT_NE(agent, nullptr);
    agent->forced_state = HVNT_ICE_COMPLETED;
    agent->selected = "srflx";
    const uint64_t t = hvnt_os_monotonic_ms() + 100000;
    auto reply = [&](long long sent, unsigned hold, uint64_t arrival) {
        char text[64];
        const int n = std::snprintf(text, sizeof text, "HVNTIR2Q%lld %u", sent, hold);
        agent->rx.push_back(FakeIceDatagram{std::vector<uint8_t>(text, text + n), arrival});
    };
    auto junk = [&](const char* text) {
        agent->rx.push_back(FakeIceDatagram{std::vector<uint8_t>(text, text + std::strlen(text)), t});
    };
    reply((long long)t - 40, 0, t);
    reply((long long)t - 25, 0, t);
    reply((long long)t - 60, 0, t);
    reply((long long)t - 60000, 0, t);  // a minute late
    reply((long long)t + 5, 0, t);      // sent after it arrived
    junk("HVNTIR2");                    // too short
    junk("HVNTXX2Q1 0");                // another tag
    junk("HVNTIR2Qabc");                // no times
    hvnt_ice_rtt_pump(p);
    EXPECT_EQ(hvnt_ice_rtt_samples(p), 3);
    EXPECT_EQ(hvnt_ice_rtt_ms(p), 25);
    EXPECT_EQ(path_of(p), "srflx");
    EXPECT_GE(agent->sent, 1u);  // the controlling side pinged

    reply((long long)t - 50, 30, t);  // 50 ms of which the replier held it 30: 20
    reply((long long)t - 50, 90, t);  // held longer than the round trip: 0
    hvnt_ice_rtt_pump(p);
    EXPECT_EQ(hvnt_ice_rtt_samples(p), 5);
    EXPECT_EQ(hvnt_ice_rtt_ms(p), 0);

    agent->forced_state = HVNT_ICE_FAILED;
    hvnt_ice_rtt_pump(p);
    EXPECT_EQ(path_of(p), "failed");
    hvnt_ice_rtt_close(&p);

    EXPECT_EQ(path_of(nullptr), "none");
    EXPECT_EQ(hvnt_ice_rtt_ms(nullptr), -1);
    EXPECT_EQ(hvnt_ice_rtt_samples(nullptr), 0);
    EXPECT_EQ(hvnt_ice_rtt_state(nullptr), 0);
}

TEST(HvntIceRtt, StalledStartRestartsOnceInRelayOnlyMode) {
    FakeIceNet net;
    net.direct_blocked = true;  // nothing ever connects
    HvntIceConfig with_turn{};
    with_turn.controlling = 1;
    with_turn.turn_host = "turn.test";
    with_turn.turn_username = "player";
    with_turn.turn_password = "secret";
    HvntIceConfig without{};
    without.controlling = 1;
    HvntIceRtt* turn = nullptr;
    HvntIceRtt* plain = nullptr;
    testing::internal::CaptureStderr();
    // The stall period runs from the open: the clock is read before it (an open that takes a while
    // would otherwise move the restart seemingly early).
    const uint64_t start = hvnt_os_monotonic_ms();
    ASSERT_EQ(hvnt_ice_rtt_open(&turn, &with_turn, nullptr, nullptr), 0);
    ASSERT_EQ(hvnt_ice_rtt_open(&plain, &without, nullptr, nullptr), 0);
    FakeIceAgent* turn_agent = fake_agent(net, 0);
    FakeIceAgent* plain_agent = fake_agent(net, 1);
    uint64_t restarted_at = 0;
    // Two stall periods: the first restarts the TURN probe's agent, the second must not.
    while (hvnt_os_monotonic_ms() - start < 7500) {
        hvnt_ice_rtt_pump(turn);
        hvnt_ice_rtt_pump(plain);
        if (!restarted_at && turn_agent->gen > 0) restarted_at = hvnt_os_monotonic_ms();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    testing::internal::GetCapturedStderr();
    ASSERT_NE(restarted_at, 0u);
    EXPECT_GE(restarted_at - start, 3500u);
    EXPECT_EQ(turn_agent->gen, 1);  // once only
    EXPECT_TRUE(turn_agent->force_relay);
    EXPECT_EQ(path_of(turn), "pending");
    EXPECT_EQ(hvnt_ice_rtt_samples(turn), 0);
    EXPECT_EQ(plain_agent->gen, 0);  // no TURN: never restarted
    EXPECT_EQ(path_of(plain), "pending");
    plain_agent->forced_state = HVNT_ICE_FAILED;
    hvnt_ice_rtt_pump(plain);
    EXPECT_EQ(path_of(plain), "failed");
    hvnt_ice_rtt_close(&turn);
    hvnt_ice_rtt_close(&plain);
}

}  // namespace
