// Two netplay sessions of the library, each over its own real ICE agent on 127.0.0.1 (signals
// carried across by the test, as the lobby would), on the real clock under simulated loss: the
// match admits the same rows on both, directly and through a coturn relay when coturn is here.
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_session.h"
#include "tests/netplay/fake_ice.h"
#include "tests/netplay/ice_pair.h"
#include "tests/netplay/session_fixture.h"

namespace {

using namespace hvnt_test;

struct LossyIceMatch {
    ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    ScopedEnv jitter{"HVNT_SIM_JITTER_MS", nullptr};
    ScopedEnv loss{"HVNT_SIM_LOSS_PCT", "10"};
    ScopedEnv seed{"HVNT_SIM_SEED", "7"};
    ScopedEnv no_fallback{"HVNT_ICE_NO_RELAY_FALLBACK", "1"};
    Pair pair;  // its sessions run on the real clock over the agents

    bool start(const HvntIceConfig& host, const HvntIceConfig& guest) {
        return pair.create(4, 4, true) && hvnt_session_start_ice(pair.host.s, &host) == 0 &&
               hvnt_session_start_ice(pair.guest.s, &guest) == 0;
    }
    void carry() {
        for (int side = 0; side < 2; ++side) {
            Peer& from = side ? pair.guest : pair.host;
            Peer& to = side ? pair.host : pair.guest;
            std::vector<HvntIceSignal> out;
            out.swap(from.outbox);
            for (const HvntIceSignal& s : out) {
                const HvntIceSignal r = as_received(s);
                hvnt_session_push_signal(to.s, &r);
            }
        }
    }
    // Steps both sessions on the real clock until each admitted `ticks` (bounded by steps).
    bool run(uint32_t ticks, int steps) {
        for (int i = 0; i < steps; ++i) {
            step_peer(pair.host);
            step_peer(pair.guest);
            carry();
            if (pair.host.published_ticks.size() >= ticks &&
                pair.guest.published_ticks.size() >= ticks)
                return true;
            hvnt_session_wait_recv(pair.host.s, 1);
        }
        return false;
    }
};

void expect_match(const HvntIceConfig& host, const HvntIceConfig& guest, const char* path) {
    testing::internal::CaptureStderr();  // the agents' and the simulator's own lines
    LossyIceMatch m;
    ASSERT_TRUE(m.start(host, guest));
    const bool done = m.run(2000, 400000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(done) << m.pair.host.published_ticks.size() << " / "
                      << m.pair.guest.published_ticks.size();
    EXPECT_TRUE(m.pair.same_rows(2000));
    for (Peer* p : {&m.pair.host, &m.pair.guest}) {
        HvntSessionStats st;
        hvnt_session_get_stats(p->s, &st);
        EXPECT_STREQ(st.path, path);
        EXPECT_EQ(hvnt_session_ice_state(p->s), HVNT_ICE_COMPLETED);
    }
}

TEST(NetplayIceMatch, TwoThousandTicksUnderTenPercentLoss) {
    expect_match(loopback_config(false), loopback_config(true), "host");
}

TEST(NetplayIceMatch, ForcedTurnGoesThroughTheRelay) {
    TurnServer turn;
    if (!turn.start()) GTEST_SKIP() << turn.why;
    HvntIceConfig host = loopback_config(false), guest = loopback_config(true);
    for (HvntIceConfig* c : {&host, &guest}) {
        c->turn_host = "127.0.0.1";
        c->turn_port = turn.port;
        c->turn_username = TurnServer::kUser;
        c->turn_password = TurnServer::kPassword;
        c->force_relay = 1;
    }
    expect_match(host, guest, "relay");
}

}  // namespace
