// Netplay sessions over ICE agents, on the fake clock with in-process fake agents (fake_ice.h):
// the single-agent start, the host's ICE hub, adopted agents, signal pushing, the fall-back to a
// TURN relay and its timing, the transfer window on ICE links, and the ICE state and path the
// session reports.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_session.h"
#include "tests/netplay/fake_ice.h"
#include "tests/netplay/loopback.h"
#include "tests/netplay/session_fixture.h"

namespace {

using namespace hvnt_test;

// No relay-fallback setting leaks in from the caller's environment.
struct DefaultFallback {
    ScopedEnv off{"HVNT_ICE_NO_RELAY_FALLBACK", nullptr};
    ScopedEnv fallback{"HVNT_ICE_RELAY_FALLBACK_MS", nullptr};
    ScopedEnv early{"HVNT_ICE_RELAY_PRIVATE_MS", nullptr};
    ScopedEnv dead{"HVNT_ICE_RELAY_DEAD_MS", nullptr};
};

HvntIceConfig ice_config(bool controlling, bool turn = false, bool stun = false) {
    HvntIceConfig c{};
    c.controlling = controlling;
    c.stun_host = stun ? "stun.test" : nullptr;
    if (turn) {
        c.turn_host = "turn.test";
        c.turn_username = "player";
        c.turn_password = "secret";
    }
    return c;
}

// Up to eight sessions on one fake network and one fake clock; seat 0 hosts. Signals are carried
// between pumps as the lobby would: a hub host's by the slot they name, a guest's to the host.
struct IceMatch : NoSimulator, DefaultFallback {
    FakeIceNet net;  // first: outlives the sessions and their agents
    FakeClock clock;
    Peer peers[8];
    int count = 0;
    bool hub = false;
    int misrouted = 0;

    bool create(int seats, uint8_t delay = 3) {
        count = seats;
        for (int seat = 0; seat < seats; ++seat)
            if (!create_peer(peers[seat], session_config(uint8_t(seats), uint8_t(seat), delay),
                             &clock))
                return false;
        return true;
    }
    // Host and guests each with one agent (the guests control), or the host as an ICE hub.
    bool start(bool as_hub, const HvntIceConfig& host_cfg, const HvntIceConfig& guest_cfg) {
        hub = as_hub;
        if (as_hub) {
            const uint32_t mask = ((1u << count) - 1u) & ~1u;
            if (hvnt_session_start_ice_hub(peers[0].s, &host_cfg, mask) != 0) return false;
        } else if (hvnt_session_start_ice(peers[0].s, &host_cfg) != 0) {
            return false;
        }
        for (int seat = 1; seat < count; ++seat)
            if (hvnt_session_start_ice(peers[seat].s, &guest_cfg) != 0) return false;
        return true;
    }
    void carry() {
        for (int seat = 1; seat < count; ++seat) {
            std::vector<HvntIceSignal> out;
            out.swap(peers[seat].outbox);
            for (const HvntIceSignal& sig : out) {
                const HvntIceSignal r = as_received(sig);
                if (hub) {
                    if (hvnt_session_push_signal_from(peers[0].s, seat, &r) != 0) ++misrouted;
                } else {
                    hvnt_session_push_signal(peers[0].s, &r);
                }
            }
        }
        std::vector<HvntIceSignal> out;
        out.swap(peers[0].outbox);
        for (const HvntIceSignal& sig : out) {
            const int to = hub ? sig.slot : 1;
            if (to < 1 || to >= count || (!hub && sig.slot != HVNT_ICE_SLOT_NONE)) {
                ++misrouted;
                continue;
            }
            const HvntIceSignal r = as_received(sig);
            hvnt_session_push_signal(peers[to].s, &r);
        }
    }
    void step() {
        for (int seat = 0; seat < count; ++seat) step_peer(peers[seat]);
        carry();
        clock.ms += 1;
    }
    bool all_running() const {
        for (int seat = 0; seat < count; ++seat)
            if (!hvnt_session_is_running(peers[seat].s)) return false;
        return true;
    }
    bool run_until_running(int steps = 5000) {
        for (int i = 0; i < steps && !all_running(); ++i) step();
        return all_running();
    }
    bool run_ticks(uint32_t ticks, int steps) {
        for (int i = 0; i < steps; ++i) {
            bool done = true;
            for (int seat = 0; seat < count; ++seat)
                done = done && peers[seat].published_ticks.size() >= ticks;
            if (done) return true;
            step();
        }
        return false;
    }
    // The first `ticks` rows are ticks 0.. with the host's contents on every seat.
    bool same_rows(uint32_t ticks) const {
        for (int seat = 0; seat < count; ++seat) {
            const Peer& p = peers[seat];
            if (p.published_ticks.size() < ticks) return false;
            for (uint32_t i = 0; i < ticks; ++i)
                if (p.published_ticks[i] != i || p.published_sums[i] != peers[0].published_sums[i])
                    return false;
        }
        return true;
    }
    HvntSessionStats stats(int seat) const {
        HvntSessionStats st;
        hvnt_session_get_stats(peers[seat].s, &st);
        return st;
    }
};

// ================================================================ starts and signals

TEST(HvntSession, IceAgentPairLinksAndAdmitsTheSameRows) {
    IceMatch m;
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.start(false, ice_config(false), ice_config(true)));
    // The controlling guest describes itself at once; the host waits for that description.
    ASSERT_FALSE(m.peers[1].outbox.empty());
    EXPECT_EQ(m.peers[1].outbox[0].kind, uint32_t(HVNT_ICE_SIG_LOCAL_DESCRIPTION));
    EXPECT_EQ(m.peers[1].outbox[0].slot, HVNT_ICE_SLOT_NONE);
    EXPECT_TRUE(m.peers[0].outbox.empty());
    EXPECT_EQ(hvnt_session_send_bye(m.peers[0].s), 0);  // an ICE link counts as started

    ASSERT_TRUE(m.run_until_running());
    ASSERT_TRUE(m.run_ticks(300, 20000));
    EXPECT_TRUE(m.same_rows(300));
    EXPECT_EQ(m.misrouted, 0);
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_EQ(hvnt_session_ice_state(m.peers[seat].s), HVNT_ICE_COMPLETED);
        EXPECT_TRUE(fake_agent(m.net, size_t(seat))->frozen);  // no TURN: frozen once complete
    }

    // A LAN start replaces the link and destroys the agent.
    const int port = free_port();
    ASSERT_EQ(hvnt_session_start_lan(m.peers[1].s, loopback(port).c_str(), ""), 0);
    EXPECT_EQ(m.net.agents.size(), 1u);
    EXPECT_EQ(hvnt_session_ice_state(m.peers[1].s), 0);
    EXPECT_STREQ(m.stats(1).path, "lan");
}

TEST(HvntSession, IceHubLinksThreeGuestsThroughTheHost) {
    IceMatch m;
    ASSERT_TRUE(m.create(4));
    ASSERT_TRUE(m.start(true, ice_config(false), ice_config(true)));
    ASSERT_EQ(m.net.agents.size(), 6u);  // three on the host, one per guest
    ASSERT_TRUE(m.run_until_running());
    ASSERT_TRUE(m.run_ticks(300, 40000));
    EXPECT_TRUE(m.same_rows(300));  // guests hear each other only through the host's forwarding
    EXPECT_EQ(m.misrouted, 0);      // every hub signal named its guest's seat
    EXPECT_EQ(hvnt_session_ice_state(m.peers[0].s), HVNT_ICE_COMPLETED);
    EXPECT_STREQ(m.stats(0).path, "hub");
    for (size_t i = 0; i < 3; ++i)  // the host's agents, frozen once complete
        EXPECT_TRUE(fake_agent(m.net, i)->frozen) << i;

    HvntIceSignal done{};
    done.kind = HVNT_ICE_SIG_GATHERING_DONE;
    EXPECT_EQ(hvnt_session_push_signal_from(m.peers[0].s, 3, &done), 0);
    for (int seat : {0, 4, 8, -1})
        EXPECT_EQ(hvnt_session_push_signal_from(m.peers[0].s, seat, &done), -1) << seat;
    EXPECT_EQ(hvnt_session_push_signal_from(m.peers[1].s, 1, &done), -1);  // no hub there
}

// Connects agent pairs made by hand (the lobby's part) and returns when all are complete.
struct HandLink {
    std::vector<HvntIceSignal> to_host[8], to_guest[8];
    static void to(const HvntIceSignal* s, void* user) {
        static_cast<std::vector<HvntIceSignal>*>(user)->push_back(*s);
    }
    bool connect(HvntIceAgent* const* host, HvntIceAgent* const* guest, int pairs) {
        for (int round = 0; round < 100; ++round) {
            bool all = true;
            for (int i = 0; i < pairs; ++i) {
                hvnt_ice_agent_poll(host[i]);
                hvnt_ice_agent_poll(guest[i]);
                for (const HvntIceSignal& s : to_host[i]) {
                    const HvntIceSignal r = as_received(s);
                    hvnt_ice_agent_push_signal(host[i], &r);
                }
                to_host[i].clear();
                for (const HvntIceSignal& s : to_guest[i]) {
                    const HvntIceSignal r = as_received(s);
                    hvnt_ice_agent_push_signal(guest[i], &r);
                }
                to_guest[i].clear();
                all = all && hvnt_ice_agent_state(host[i]) == HVNT_ICE_COMPLETED &&
                      hvnt_ice_agent_state(guest[i]) == HVNT_ICE_COMPLETED;
            }
            if (all) return true;
        }
        return false;
    }
};

TEST(HvntSession, AdoptedAgentsCarryTheMatchAndRefusalsLeaveThemToTheCaller) {
    IceMatch m;
    ASSERT_TRUE(m.create(3));
    HandLink link;
    HvntIceAgent* host_agents[2];
    HvntIceAgent* guest_agents[2];
    const HvntIceConfig hc = ice_config(false), gc = ice_config(true);
    for (int i = 0; i < 2; ++i) {
        host_agents[i] = hvnt_ice_agent_create(&hc, HandLink::to, &link.to_guest[i]);
        guest_agents[i] = hvnt_ice_agent_create(&gc, HandLink::to, &link.to_host[i]);
        ASSERT_NE(host_agents[i], nullptr);
        ASSERT_NE(guest_agents[i], nullptr);
        ASSERT_EQ(hvnt_ice_agent_start_gathering(host_agents[i]), 0);
        ASSERT_EQ(hvnt_ice_agent_start_gathering(guest_agents[i]), 0);
    }
    HvntIceAgent* pending = hvnt_ice_agent_create(&gc, nullptr, nullptr);
    ASSERT_TRUE(link.connect(host_agents, guest_agents, 2));

    // Refused adoptions change nothing and destroy nothing.
    const HvntIceHubEntry bad[][2] = {
        {{0, host_agents[0]}, {2, host_agents[1]}},  // seat 0
        {{1, host_agents[0]}, {1, host_agents[1]}},  // the same seat twice
        {{1, host_agents[0]}, {2, host_agents[0]}},  // the same agent twice
        {{1, host_agents[0]}, {2, pending}},         // not complete
        {{1, host_agents[0]}, {2, nullptr}},
        {{8, host_agents[0]}, {2, host_agents[1]}},
    };
    for (const auto& entries : bad)
        EXPECT_EQ(hvnt_session_start_ice_hub_adopt(m.peers[0].s, entries, 2), -1);
    const HvntIceHubEntry good[2] = {{1, host_agents[0]}, {2, host_agents[1]}};
    EXPECT_EQ(hvnt_session_start_ice_hub_adopt(m.peers[0].s, good, 0), -1);
    EXPECT_EQ(hvnt_session_start_ice_hub_adopt(m.peers[0].s, good, 8), -1);
    EXPECT_EQ(hvnt_session_adopt_ice_agent(m.peers[1].s, pending), -1);
    EXPECT_EQ(hvnt_session_adopt_ice_agent(m.peers[1].s, nullptr), -1);
    EXPECT_EQ(m.net.agents.size(), 5u);

    ASSERT_EQ(hvnt_session_start_ice_hub_adopt(m.peers[0].s, good, 2), 0);
    ASSERT_EQ(hvnt_session_adopt_ice_agent(m.peers[1].s, guest_agents[0]), 0);
    ASSERT_EQ(hvnt_session_adopt_ice_agent(m.peers[2].s, guest_agents[1]), 0);
    // Adopting its own agent again keeps it alive.
    ASSERT_EQ(hvnt_session_adopt_ice_agent(m.peers[2].s, guest_agents[1]), 0);
    m.hub = true;
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(hvnt_ice_agent_is_frozen(host_agents[i]));
        EXPECT_TRUE(hvnt_ice_agent_is_frozen(guest_agents[i]));
    }
    ASSERT_TRUE(m.run_until_running());
    ASSERT_TRUE(m.run_ticks(200, 30000));
    EXPECT_TRUE(m.same_rows(200));
    EXPECT_STREQ(m.stats(0).path, "hub");

    // The sessions own the adopted agents now and destroy them with themselves.
    for (int seat = 0; seat < 3; ++seat) {
        hvnt_session_destroy(m.peers[seat].s);
        m.peers[seat].s = nullptr;
    }
    ASSERT_EQ(m.net.agents.size(), 1u);
    hvnt_ice_agent_destroy(pending);
}

TEST(HvntSession, IceStartRefusals) {
    NoSimulator quiet;
    FakeClock clock;
    const HvntIceConfig cfg = ice_config(false);
    {
        // Without a fake installed the session's agents are this build's own (libnice).
        Peer p;
        ASSERT_TRUE(create_peer(p, session_config(2, 0, 2), &clock));
        EXPECT_EQ(hvnt_ice_agent_use_ops(nullptr), hvnt_ice_agent_builtin_ops());
        EXPECT_EQ(hvnt_session_start_ice(p.s, &cfg), 0);
        EXPECT_EQ(hvnt_session_ice_state(p.s), HVNT_ICE_IDLE);  // waits for the peer
        EXPECT_EQ(hvnt_session_send_bye(p.s), 0);  // an ICE link counts as started
    }
    FakeIceNet net;  // before the session: it must outlive the session's agents
    Peer p;
    ASSERT_TRUE(create_peer(p, session_config(2, 0, 2), &clock));
    EXPECT_EQ(hvnt_session_start_ice(p.s, nullptr), -1);
    for (uint32_t mask : {0x0u, 0x1u, 0x3u, 0x100u})
        EXPECT_EQ(hvnt_session_start_ice_hub(p.s, &cfg, mask), -1) << mask;
    EXPECT_TRUE(net.agents.empty());
    HvntIceSignal sig{};
    sig.kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION;
    hvnt_session_push_signal(p.s, &sig);  // no agent: ignored
    hvnt_session_push_signal(p.s, nullptr);
    EXPECT_EQ(hvnt_session_push_signal_from(p.s, 1, &sig), -1);
    // A start that replaces a hub keeps none of its agents.
    ASSERT_EQ(hvnt_session_start_ice_hub(p.s, &cfg, 0x6), 0);
    EXPECT_EQ(net.agents.size(), 2u);
    ASSERT_EQ(hvnt_session_start_ice(p.s, &cfg), 0);
    EXPECT_EQ(net.agents.size(), 1u);
    hvnt_session_destroy(p.s);
    p.s = nullptr;
    EXPECT_TRUE(net.agents.empty());
}

// ================================================================ relay fallback

struct FallbackCase {
    const char* name;
    bool turn, host_stun;
    const char* fallback_env;  // HVNT_ICE_RELAY_FALLBACK_MS
    const char* early_env;     // HVNT_ICE_RELAY_PRIVATE_MS
    const char* off_env;       // HVNT_ICE_NO_RELAY_FALLBACK
    bool black_hole;           // the direct pair completes but carries nothing
    int fail_at;               // > 0: the guest's agent fails this many ms after the start
    int expect_ms;             // when the guest falls back after the start (-1: never)
    const char* line;
};

TEST(HvntSession, TurnFallbackHappensOnTime) {
    const FallbackCase cases[] = {
        {"private remotes", true, false, nullptr, nullptr, nullptr, false, 0, 2500,
         "TURN fallback with RFC1918-only remotes so far — restarting force_relay so both sides "
         "can gather typ relay (early=2500ms stall=5000ms)"},
        {"earlier private time", true, false, nullptr, "1500", nullptr, false, 0, 1500,
         "(early=1500ms stall=5000ms)"},
        {"public remote, out-of-range time", true, true, "1000", nullptr, nullptr, false, 0, 5000,
         "TURN fallback after host/STUN stall (5000ms) — restarting force_relay"},
        {"longer time", true, true, "7000", nullptr, nullptr, false, 0, 7000, "(7000ms)"},
        {"failed agent", true, false, nullptr, nullptr, nullptr, false, 300, 300, "RFC1918"},
        {"switched off", true, false, nullptr, nullptr, "1", false, 0, -1, nullptr},
        {"switch reads 0", true, false, nullptr, nullptr, "0", false, 0, 2500, "RFC1918"},
        {"no TURN", false, false, nullptr, nullptr, nullptr, false, 0, -1, nullptr},
    };
    for (const FallbackCase& c : cases) {
        SCOPED_TRACE(c.name);
        IceMatch m;
        ScopedEnv fallback{"HVNT_ICE_RELAY_FALLBACK_MS", c.fallback_env};
        ScopedEnv early{"HVNT_ICE_RELAY_PRIVATE_MS", c.early_env};
        ScopedEnv off{"HVNT_ICE_NO_RELAY_FALLBACK", c.off_env};
        m.net.direct_blocked = true;
        ASSERT_TRUE(m.create(2));
        const uint64_t start = m.clock.ms;
        ASSERT_TRUE(m.start(false, ice_config(false, c.turn, c.host_stun), ice_config(true, c.turn)));
        FakeIceAgent* guest = fake_agent(m.net, 1);
        ASSERT_NE(guest, nullptr);
        testing::internal::CaptureStderr();
        int fell_at = -1;
        for (int i = 0; i < 9000 && fell_at < 0; ++i) {
            if (c.fail_at > 0 && m.clock.ms - start == uint64_t(c.fail_at))
                guest->state = guest->forced_state = HVNT_ICE_FAILED;
            m.step();
            if (guest->fallback_done) fell_at = int(m.clock.ms - 1 - start);
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(fell_at, c.expect_ms);
        if (c.line) EXPECT_NE(err.find(c.line), std::string::npos) << err;
        else EXPECT_EQ(err.find("TURN fallback"), std::string::npos) << err;
    }
}

TEST(HvntSession, TurnFallbackLinksBothSidesOverTheRelay) {
    IceMatch m;
    m.net.direct_blocked = true;
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.start(false, ice_config(false, true), ice_config(true, true)));
    testing::internal::CaptureStderr();
    const bool running = m.run_until_running(8000);
    testing::internal::GetCapturedStderr();
    ASSERT_TRUE(running);
    ASSERT_TRUE(m.run_ticks(200, 20000));
    EXPECT_TRUE(m.same_rows(200));
    for (int seat = 0; seat < 2; ++seat) {
        EXPECT_STREQ(m.stats(seat).path, "relay") << seat;
        EXPECT_TRUE(fake_agent(m.net, size_t(seat))->force_relay) << seat;
        EXPECT_TRUE(fake_agent(m.net, size_t(seat))->frozen) << seat;  // data flowed
    }
}

TEST(HvntSession, RunningSessionNeverFallsBack) {
    IceMatch m;
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.start(false, ice_config(false, true), ice_config(true, true)));
    ASSERT_TRUE(m.run_until_running());
    FakeIceAgent* guest = fake_agent(m.net, 1);
    guest->state = guest->forced_state = HVNT_ICE_FAILED;
    for (int i = 0; i < 7000; ++i) m.step();
    EXPECT_FALSE(guest->fallback_done);
    EXPECT_TRUE(hvnt_session_is_running(m.peers[1].s));
}

TEST(HvntSession, SilentDirectPathFallsBackAfterTheDeadTime) {
    for (const char* dead : {static_cast<const char*>(nullptr), "3000"}) {
        SCOPED_TRACE(dead ? dead : "default");
        IceMatch m;
        ScopedEnv dead_env{"HVNT_ICE_RELAY_DEAD_MS", dead};
        m.net.direct_black_hole = true;
        ASSERT_TRUE(m.create(2));
        ASSERT_TRUE(m.start(false, ice_config(false, true, true), ice_config(true, true)));
        FakeIceAgent* host = fake_agent(m.net, 0);
        FakeIceAgent* guest = fake_agent(m.net, 1);
        // The host's own check is spent, so only the guest's restart can move it to the relay.
        host->fallback_done = true;
        testing::internal::CaptureStderr();
        int64_t completed = -1, fell = -1;
        for (int i = 0; i < 9000 && fell < 0; ++i) {
            m.step();
            if (completed < 0 && guest->state == HVNT_ICE_COMPLETED)
                completed = int64_t(m.clock.ms - 1);
            if (guest->fallback_done) fell = int64_t(m.clock.ms - 1);
        }
        // Complete but unheard, an agent with a TURN server stays open to the peer's restart.
        EXPECT_FALSE(host->frozen);
        // The guest is connecting again, and a connecting session has not yet heard a silent
        // peer: long past the grace it is still not judged gone.
        m.clock.ms += 100000;
        EXPECT_EQ(hvnt_session_peer_disconnected(m.peers[1].s, 1000), 0);
        const bool running = m.run_until_running();
        testing::internal::GetCapturedStderr();
        ASSERT_GE(completed, 0);
        EXPECT_EQ(fell - completed, dead ? 3000 : 6000);
        ASSERT_TRUE(running);
        EXPECT_STREQ(m.stats(0).path, "relay");
        EXPECT_STREQ(m.stats(1).path, "relay");
    }
}

// ================================================================ transfer window

struct XferLine {
    uint32_t id, cwnd, chunks, timeout;
};

std::vector<XferLine> ice_xfer_lines(const std::string& err) {
    std::vector<XferLine> out;
    static const std::regex line(
        R"(hvnt_state: xfer_id=(\d+) op=\d+ \d+/\d+ acked \(\d+ KiB/s\) cwnd=(\d+) chunks=(\d+) to=(\d+)ms \(ice\))");
    for (std::sregex_iterator it(err.begin(), err.end(), line), end; it != end; ++it)
        out.push_back(XferLine{uint32_t(std::stoul((*it)[1])), uint32_t(std::stoul((*it)[2])),
                               uint32_t(std::stoul((*it)[3])), uint32_t(std::stoul((*it)[4]))});
    return out;
}

std::vector<uint8_t> blob(size_t n, uint32_t seed) {
    std::vector<uint8_t> v(n);
    for (auto& b : v) {
        seed = seed * 1103515245u + 12345u;
        b = uint8_t(seed >> 16);
    }
    return v;
}

// Sends `data` from the host to the guest and checks what arrived; the progress lines it printed
// are returned.
std::vector<XferLine> send_blob(IceMatch& m, const std::vector<uint8_t>& data, int steps) {
    testing::internal::CaptureStderr();
    bool arrived = false;
    const uint8_t* got = nullptr;
    uint32_t size = 0;
    if (hvnt_session_state_begin(m.peers[0].s, 1, 0, data.data(), uint32_t(data.size())) == 0) {
        for (int i = 0; i < steps && !arrived; ++i) {
            for (int seat = 0; seat < 2; ++seat) hvnt_session_pump(m.peers[seat].s);
            m.clock.ms += 1;
            arrived = hvnt_session_state_pending_receivers(m.peers[0].s) == 0 &&
                      hvnt_session_state_take_ready(m.peers[1].s, nullptr, nullptr, &got,
                                                    &size) == 1;
        }
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_TRUE(arrived);
    if (arrived) {
        EXPECT_EQ(size, data.size());
        EXPECT_EQ(hvnt_checksum(got, size), hvnt_checksum(data.data(), data.size()));
    }
    hvnt_session_state_finish(m.peers[1].s, 0);
    hvnt_session_state_finish(m.peers[0].s, 0);
    return ice_xfer_lines(err);
}

TEST(HvntStateTransfer, IceWindowAdaptsAndIsRememberedBetweenTransfers) {
    IceMatch m;
    ASSERT_TRUE(m.create(2));
    ASSERT_TRUE(m.start(false, ice_config(false), ice_config(true)));
    ASSERT_TRUE(m.run_until_running());

    // A clean link: the window starts small and grows with every advance.
    const std::vector<XferLine> first = send_blob(m, blob(1 << 20, 1), 20000);
    ASSERT_GE(first.size(), 2u);
    EXPECT_EQ(first.front().cwnd, 32768u);
    EXPECT_EQ(first.front().chunks, 16u);
    EXPECT_EQ(first.front().timeout, 80u);
    EXPECT_GT(first.back().cwnd, 32768u);

    // The next transfer starts from what the last one learned.
    const std::vector<XferLine> second = send_blob(m, blob(256 << 10, 2), 20000);
    ASSERT_FALSE(second.empty());
    EXPECT_NE(second.front().id, first.front().id);
    EXPECT_GE(second.front().cwnd, first.back().cwnd);
    EXPECT_GE(second.front().chunks, first.back().chunks);

    // Loss: a time-out halves the window and lengthens the time-out, and the blob still arrives.
    m.net.loss_pct = 20;
    const std::vector<XferLine> lossy = send_blob(m, blob(1 << 20, 3), 200000);
    bool shrank = false, longer = false;
    for (size_t i = 1; i < lossy.size(); ++i) {
        shrank = shrank || lossy[i].cwnd < lossy[i - 1].cwnd;
        longer = longer || lossy[i].timeout > 80;
    }
    EXPECT_TRUE(shrank);
    EXPECT_TRUE(longer);
}

// ================================================================ ICE state and path

TEST(HvntLiveness, IceStateAndPathAnswerFromTheAgents) {
    {
        IceMatch m;
        ASSERT_TRUE(m.create(2));
        ASSERT_TRUE(m.start(false, ice_config(false, false, /*stun=*/true), ice_config(true)));
        EXPECT_EQ(hvnt_session_ice_state(m.peers[1].s), HVNT_ICE_GATHERING);
        EXPECT_EQ(hvnt_session_ice_state(m.peers[0].s), HVNT_ICE_IDLE);  // waits for the guest
        HvntSessionStats st = m.stats(1);
        EXPECT_STREQ(st.path, "pending");
        EXPECT_EQ(st.ice_state, uint32_t(HVNT_ICE_GATHERING));
        EXPECT_STREQ(st.local_addr, "");
        ASSERT_TRUE(m.run_until_running());
        st = m.stats(1);
        EXPECT_EQ(st.ice_state, uint32_t(HVNT_ICE_COMPLETED));
        EXPECT_STREQ(st.path, "srflx");  // the host offered a server-reflexive address
        EXPECT_STREQ(m.stats(0).path, "host");
        EXPECT_STRNE(st.local_addr, "");
        EXPECT_STRNE(st.remote_addr, "");
        // Datagrams the agent had to drop count in the statistics.
        HvntIceAgent* host_agent = fake_agent(m.net, 0);
        const uint32_t queued = uint32_t(fake_agent(m.net, 1)->rx.size());
        const uint8_t junk[20] = {};
        for (int i = 0; i < 300; ++i) hvnt_ice_agent_send(host_agent, junk, sizeof junk);
        EXPECT_EQ(m.stats(1).recv_drops, queued + 300u - 256u);
        fake_agent(m.net, 1)->forced_state = HVNT_ICE_FAILED;
        m.step();
        EXPECT_EQ(hvnt_session_ice_state(m.peers[1].s), HVNT_ICE_FAILED);
        EXPECT_STREQ(m.stats(1).path, "failed");
    }
    {
        IceMatch m;
        ASSERT_TRUE(m.create(3));
        ASSERT_TRUE(m.start(true, ice_config(false), ice_config(true)));
        EXPECT_STREQ(m.stats(0).path, "pending");
        // While one guest's agent still connects, the host says nothing to the other guest.
        fake_agent(m.net, 1)->forced_state = HVNT_ICE_CONNECTING;
        for (int i = 0; i < 300; ++i) m.step();
        EXPECT_EQ(hvnt_ice_agent_state(fake_agent(m.net, 0)), HVNT_ICE_COMPLETED);
        EXPECT_EQ(m.stats(1).rx_datagrams, 0u);
        EXPECT_EQ(m.stats(0).ice_state, uint32_t(HVNT_ICE_CONNECTING));
        EXPECT_STREQ(m.stats(0).path, "pending");
        fake_agent(m.net, 1)->forced_state = -1;
        ASSERT_TRUE(m.run_until_running());
        EXPECT_STREQ(m.stats(0).path, "hub");
        EXPECT_EQ(m.stats(0).ice_state, uint32_t(HVNT_ICE_COMPLETED));
        fake_agent(m.net, 1)->forced_state = HVNT_ICE_CONNECTED;  // the host's agent of seat 2
        m.step();
        EXPECT_EQ(hvnt_session_ice_state(m.peers[0].s), HVNT_ICE_CONNECTED);
        EXPECT_STREQ(m.stats(0).path, "pending");
        fake_agent(m.net, 0)->forced_state = HVNT_ICE_FAILED;
        m.step();
        EXPECT_EQ(hvnt_session_ice_state(m.peers[0].s), HVNT_ICE_FAILED);
        EXPECT_STREQ(m.stats(0).path, "failed");
    }
}

}  // namespace
