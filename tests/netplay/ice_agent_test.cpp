// The built-in ICE agent over libnice: pairs of real agents in one process with host candidates on
// 127.0.0.1 (signals carried by hand, as the lobby would), the candidate-line rules and the
// hand-over queues, and a relay-only pair through a coturn TURN server the test starts on
// 127.0.0.1 when one is installed.
#include <gtest/gtest.h>


#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "libs/netplay/hvnt_ice_agent.h"
#include "libs/netplay/hvnt_ice_text.h"
#include "tests/netplay/fake_ice.h"
#include "tests/netplay/ice_pair.h"

namespace {

using namespace hvnt_test;

// ================================================================ text rules and queues

TEST(HvntIceAgent, StrippingKeepsOnlyRelayCandidateLines) {
    // The text mixes CRLF and LF line ends, indents one candidate and leaves the last line
    // unterminated, so the filter has to cope with each of these.
    const char* sdp =
        "v=0\r\n"
        "a=ice-ufrag:abcd\r\n"
        "a=candidate:1 1 UDP 2013266431 192.168.1.4 50000 typ host\r\n"
        "a=candidate:2 1 UDP 1677721855 203.0.113.5 50001 typ srflx raddr 0.0.0.0 rport 0\n"
        "  candidate:3 1 UDP 16777215 198.51.100.9 50002 typ relay raddr 0.0.0.0 rport 0\n"
        "a=ice-pwd:secret";
    char out[4096];
    // The host and srflx lines go and the others stay. Line ends become a plain LF, the last line
    // gains one, and the indent of the relay line is kept.
    ASSERT_EQ(hvnt_ice_strip_non_relay(sdp, out, sizeof out), 0);
    EXPECT_STREQ(out,
                 "v=0\na=ice-ufrag:abcd\n"
                 "  candidate:3 1 UDP 16777215 198.51.100.9 50002 typ relay raddr 0.0.0.0 rport 0\n"
                 "a=ice-pwd:secret\n");
    char small[16];
    // A result that does not fit is an error, not a cut description that the peer might still
    // parse.
    EXPECT_EQ(hvnt_ice_strip_non_relay(sdp, small, sizeof small), -1);
}

TEST(HvntIceAgent, CandidateAddressClassAndPathType) {
    struct Row {
        const char* line;
        int cls;
    } rows[] = {
        {"a=candidate:1 1 UDP 1 192.168.1.4 5 typ host", HVNT_ICE_ADDR_PRIVATE},
        {"candidate:1 1 UDP 1 10.0.0.8 5 typ host", HVNT_ICE_ADDR_PRIVATE},
        {"1 1 UDP 1 172.16.0.1 5 typ host", HVNT_ICE_ADDR_PRIVATE},
        {"1 1 UDP 1 172.32.0.1 5 typ host", HVNT_ICE_ADDR_PUBLIC},
        {"1 1 UDP 1 169.254.3.3 5 typ host", HVNT_ICE_ADDR_PRIVATE},
        {"1 1 UDP 1 127.0.0.1 5 typ host", HVNT_ICE_ADDR_PRIVATE},
        {"1 1 UDP 1 203.0.113.5 5 typ srflx", HVNT_ICE_ADDR_PUBLIC},
        {"1 1 UDP 1 256.1.1.1 5 typ host", HVNT_ICE_ADDR_OTHER},
        {"1 1 UDP 1 host.example 5 typ host", HVNT_ICE_ADDR_OTHER},
        {"1 1 UDP 1 ::1 5 typ host", HVNT_ICE_ADDR_OTHER},
        {"1 1 UDP", HVNT_ICE_ADDR_OTHER},
    };
    for (const Row& r : rows) EXPECT_EQ(hvnt_ice_candidate_address_class(r.line), r.cls) << r.line;

    // A relay on either side decides the type, and host wins over srflx. A side without a type
    // leaves the choice to the other, and with none at all the answer is "unknown".
    EXPECT_STREQ(hvnt_ice_path_type("x typ srflx", "x typ host"), "host");
    EXPECT_STREQ(hvnt_ice_path_type("x typ relay", "x typ host"), "relay");
    EXPECT_STREQ(hvnt_ice_path_type("x typ host", "x typ relay"), "relay");
    EXPECT_STREQ(hvnt_ice_path_type("x typ prflx", "no type"), "prflx");
    EXPECT_STREQ(hvnt_ice_path_type(nullptr, nullptr), "unknown");
}

TEST(HvntIceAgent, FullQueuesLoseTheirOldestEntry) {
    // make_unique value-initialises the queue, so it is used here without a separate set-up call.
    auto rx = std::make_unique<HvntIceRxQueue>();
    // One push more than the 256 entries: the last still returns 0 and discards the value 0, so
    // the first pop gives 1. The index doubles as the time stamp, which must come back with its
    // own entry.
    for (uint32_t i = 0; i < 257; ++i) ASSERT_EQ(hvnt_ice_rxq_push(rx.get(), &i, sizeof i, i), 0);
    EXPECT_EQ(rx->drops, 1u);
    uint32_t v = 0;
    size_t n = 0;
    uint64_t at = 0;
    ASSERT_EQ(hvnt_ice_rxq_pop(rx.get(), &v, sizeof v, &n, &at), 0);
    EXPECT_EQ(v, 1u);
    EXPECT_EQ(at, 1u);
    // A datagram one byte over the slot size is refused rather than cut, and so is an empty one.
    uint8_t big[HVNT_ICE_RX_BYTES + 1] = {};
    EXPECT_EQ(hvnt_ice_rxq_push(rx.get(), big, sizeof big, 0), -1);
    EXPECT_EQ(hvnt_ice_rxq_push(rx.get(), big, 0, 0), -1);

    auto cq = std::make_unique<HvntIceCandQueue>();
    // The candidate queue holds 32, so of the texts "0" to "32" the first is lost. Taking all
    // returns them oldest first and leaves the queue empty.
    for (int i = 0; i < 33; ++i) hvnt_ice_candq_push(cq.get(), std::to_string(i).c_str());
    // Static storage keeps this array of full-size slots off the stack.
    static char out[HVNT_ICE_CAND_SLOTS][HVNT_ICE_CAND_TEXT];
    ASSERT_EQ(hvnt_ice_candq_take_all(cq.get(), out), 32);
    EXPECT_STREQ(out[0], "1");
    EXPECT_STREQ(out[31], "32");
    EXPECT_EQ(hvnt_ice_candq_take_all(cq.get(), out), 0);
}

// ================================================================ real agents on 127.0.0.1

TEST(HvntIceAgent, LoopbackPairCompletesAndCarriesDatagrams) {
    IcePair pair;
    // A is the controlling side and B is not, which decides who has to describe itself first.
    ASSERT_TRUE(pair.create(loopback_config(true), loopback_config(false)));
    // The non-controlling side waits for the peer's description before it says anything.
    ASSERT_EQ(hvnt_ice_agent_start_gathering(pair.b), 0);
    hvnt_ice_agent_poll(pair.b);
    EXPECT_TRUE(pair.b_out.empty());
    ASSERT_EQ(hvnt_ice_agent_start_gathering(pair.a), 0);
    // No poll comes between the start and this check, so the description must be delivered during
    // the call, ahead of any candidate.
    ASSERT_FALSE(pair.a_out.empty());
    EXPECT_EQ(pair.a_out.front().kind, uint32_t(HVNT_ICE_SIG_LOCAL_DESCRIPTION));
    // Sending is refused until the pair is connected.
    EXPECT_EQ(hvnt_ice_agent_send(pair.a, "x", 1), -1);

    ASSERT_TRUE(pair.run_until_completed()) << hvnt_ice_state_name(hvnt_ice_agent_state(pair.a))
                                            << " / " << hvnt_ice_state_name(hvnt_ice_agent_state(pair.b));
    for (HvntIceAgent* agent : {pair.a, pair.b}) {
        char type[16], local[64], remote[64];
        hvnt_ice_agent_selected_info(agent, type, sizeof type, local, sizeof local, remote,
                                     sizeof remote);
        EXPECT_STREQ(type, "host");
        // Only the first 10 characters are compared, the address and its colon, because the port
        // is not known in advance.
        EXPECT_EQ(std::strncmp(local, "127.0.0.1:", 10), 0) << local;
        EXPECT_EQ(std::strncmp(remote, "127.0.0.1:", 10), 0) << remote;
    }
    // Loopback counts as a private address, so a peer that offered nothing else is private-only.
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(pair.a), 1);

    // 10,000 datagrams each way, in windows that never overrun the 256-entry receive queue.
    for (int dir = 0; dir < 2; ++dir) {
        HvntIceAgent* from = dir ? pair.b : pair.a;
        HvntIceAgent* to = dir ? pair.a : pair.b;
        uint32_t next_send = 0, next_recv = 0;
        // An idle pass sleeps 200 microseconds, so 200,000 idle passes give a stalled direction at
        // least 40 s before the check below fails.
        for (int spin = 0; spin < 200000 && next_recv < 10000; ++spin) {
            // At most 128 datagrams are under way, half the queue. The unsigned difference cannot
            // wrap, because next_recv goes up only for a number already sent.
            while (next_send < 10000 && next_send - next_recv < 128) {
                uint8_t d[64] = {};
                // The first four bytes carry the sequence number that the receiving side checks.
                std::memcpy(d, &next_send, 4);
                ASSERT_EQ(hvnt_ice_agent_send(from, d, sizeof d), int(sizeof d));
                ++next_send;
            }
            uint8_t buf[128];
            size_t n = 0;
            bool got = false;
            // The queue is drained on each pass, which opens the send window again by as many
            // datagrams as were read.
            while (hvnt_ice_agent_recv(to, buf, sizeof buf, &n) == 0) {
                ASSERT_EQ(n, 64u);
                uint32_t v;
                std::memcpy(&v, buf, 4);
                // Loopback keeps order; a datagram the kernel lost would show as a gap here.
                ASSERT_EQ(v, next_recv);
                ++next_recv;
                got = true;
            }
            if (!got) std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        EXPECT_EQ(next_recv, 10000u) << "direction " << dir;
        // A count of 0 shows that the window really kept the queue from overflowing.
        EXPECT_EQ(hvnt_ice_agent_recv_drops(to), 0u);
    }
}

TEST(HvntIceAgent, FullReceiveQueueLosesTheOldestDatagram) {
    IcePair pair;
    ASSERT_TRUE(pair.create(loopback_config(true), loopback_config(false)));
    ASSERT_TRUE(pair.connect());
    // In small bursts, so that the kernel's socket buffer never overflows before the agent's
    // thread takes the datagrams into its own queue.
    for (uint32_t i = 0; i < 257; ++i) {
        ASSERT_EQ(hvnt_ice_agent_send(pair.a, &i, sizeof i), 4);
        // A pause follows each eighth datagram, which makes 32 pauses of 3 ms for the 257 sent.
        if (i % 8 == 7) std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    // B is not read until the drop shows: a datagram taken earlier would free a slot, and the
    // 257th would then fit without any loss.
    for (int i = 0; i < 10000 && hvnt_ice_agent_recv_drops(pair.b) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(hvnt_ice_agent_recv_drops(pair.b), 1u);
    uint32_t v = 0;
    size_t n = 0;
    uint64_t at = 0;
    ASSERT_EQ(hvnt_ice_agent_recv_at(pair.b, &v, sizeof v, &n, &at), 0);
    // Datagram 0 was the one given up, so the queue now begins with 1.
    EXPECT_EQ(v, 1u);
    EXPECT_GT(at, 0u);
}

TEST(HvntIceAgent, RemoteCandidateRulesAndRelayOnlyFilter) {
    const HvntIceConfig cfg = loopback_config(true);
    HvntIceAgent* a = hvnt_ice_agent_create(&cfg, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    // The lambda captures the variable by reference, so after the reassignment below it feeds the
    // second agent.
    auto push = [&](const char* line) {
        HvntIceSignal s{};
        s.kind = HVNT_ICE_SIG_REMOTE_CANDIDATE;
        std::snprintf(s.text, sizeof s.text, "%s", line);
        hvnt_ice_agent_push_signal(a, &s);
    };
    // Without any candidate the answer is 0: an empty set does not count as private-only.
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 0);
    push("a=candidate:1 1 UDP 2013266431 192.168.1.4 50000 typ host");
    push("candidate:2 1 UDP 2013266431 10.0.0.8 50000 typ host");
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 1);
    // A host name cannot be classed, so it leaves the answer as it was; one public address, pushed
    // next, is enough to turn it to 0.
    push("candidate:3 1 UDP 2013266431 peer.example 50000 typ host");
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 1);
    push("candidate:4 1 UDP 1677721855 203.0.113.5 50000 typ srflx raddr 0.0.0.0 rport 0");
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 0);
    hvnt_ice_agent_destroy(a);

    // Relay-only (with TURN): a host candidate is ignored and not counted, a relay one counts.
    HvntIceConfig relay = loopback_config(true);
    relay.turn_host = "127.0.0.1";
    relay.turn_port = 9;  // never contacted: nothing gathers here
    relay.turn_username = "u";
    relay.turn_password = "p";
    relay.force_relay = 1;
    a = hvnt_ice_agent_create(&relay, nullptr, nullptr);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(hvnt_ice_agent_is_force_relay(a), 1);
    EXPECT_EQ(hvnt_ice_agent_has_turn(a), 1);
    push("a=candidate:1 1 UDP 2013266431 192.168.1.4 50000 typ host");
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 0);
    push("a=candidate:2 1 UDP 16777215 10.0.0.9 50002 typ relay raddr 0.0.0.0 rport 0");
    EXPECT_EQ(hvnt_ice_agent_remote_only_private(a), 1);
    // The one-shot restart is refused once the fall-back was marked done.
    hvnt_ice_agent_mark_relay_fallback_done(a);
    EXPECT_EQ(hvnt_ice_agent_restart_force_relay(a), -1);
    hvnt_ice_agent_destroy(a);
}

TEST(HvntIceAgent, RoleSignalStartsDeferredGathering) {
    IcePair pair;
    // Neither side is controlling at first, so without the role signal both would wait for the
    // other's description.
    ASSERT_TRUE(pair.create(loopback_config(false), loopback_config(false)));
    // The start is accepted but deferred: it returns 0, and nothing is emitted until the role is
    // known.
    ASSERT_EQ(hvnt_ice_agent_start_gathering(pair.a), 0);
    EXPECT_TRUE(pair.a_out.empty());
    HvntIceSignal role{};
    role.kind = HVNT_ICE_SIG_ROLE;
    role.flag = 1;
    // With flag 1 the agent becomes controlling, and the deferred gathering runs inside this call,
    // as the check right after it shows.
    hvnt_ice_agent_push_signal(pair.a, &role);
    ASSERT_FALSE(pair.a_out.empty());
    EXPECT_EQ(pair.a_out.front().kind, uint32_t(HVNT_ICE_SIG_LOCAL_DESCRIPTION));
    EXPECT_EQ(pair.a_out.front().slot, HVNT_ICE_SLOT_NONE);
    ASSERT_TRUE(pair.run_until_completed());
}

TEST(HvntIceAgent, SecondDescriptionRestartsTheAgent) {
    IcePair pair;
    // B alone gets TURN settings, because it is the side that will restart in relay-only mode.
    // Nothing has to answer on that port: the test ends before the restarted agent would need to
    // connect.
    HvntIceConfig with_turn = loopback_config(false);
    with_turn.turn_host = "127.0.0.1";
    with_turn.turn_port = 9;
    with_turn.turn_username = "u";
    with_turn.turn_password = "p";
    ASSERT_TRUE(pair.create(loopback_config(true), with_turn));
    ASSERT_TRUE(pair.connect());
    // This records the mode before the restart, so that the 1 expected later must come from the
    // second description.
    ASSERT_EQ(hvnt_ice_agent_is_force_relay(pair.b), 0);

    // The peer restarts: a fresh agent of its own sends a new description.
    const HvntIceConfig cfg = loopback_config(true);
    std::vector<HvntIceSignal> fresh_out;
    // The new agent writes to its own list, so its signals do not mix with those the pair carries.
    HvntIceAgent* fresh = hvnt_ice_agent_create(&cfg, collect_signal, &fresh_out);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(hvnt_ice_agent_start_gathering(fresh), 0);
    ASSERT_FALSE(fresh_out.empty());
    // The signal was emitted as a local description and has to be turned into its incoming form
    // before B can take it.
    const HvntIceSignal desc = as_received(fresh_out.front());
    hvnt_ice_agent_push_signal(pair.b, &desc);
    // B is back at the start in relay-only mode, and its own one-shot restart is spent.
    EXPECT_LT(hvnt_ice_agent_state(pair.b), HVNT_ICE_CONNECTED);
    EXPECT_EQ(hvnt_ice_agent_is_force_relay(pair.b), 1);
    EXPECT_EQ(hvnt_ice_agent_relay_fallback_done(pair.b), 1);
    EXPECT_EQ(hvnt_ice_agent_restart_force_relay(pair.b), -1);
    EXPECT_EQ(hvnt_ice_agent_send(pair.b, "x", 1), -1);
    hvnt_ice_agent_destroy(fresh);
}

TEST(HvntIceAgent, FrozenAgentKeepsCarryingDatagrams) {
    IcePair pair;
    ASSERT_TRUE(pair.create(loopback_config(true), loopback_config(false)));
    ASSERT_TRUE(pair.connect());
    hvnt_ice_agent_freeze(pair.b);
    EXPECT_EQ(hvnt_ice_agent_is_frozen(pair.b), 1);
    // To an unfrozen agent this would be a second description, which makes it start over as in the
    // test before.
    HvntIceSignal desc{};
    desc.kind = HVNT_ICE_SIG_REMOTE_DESCRIPTION;
    std::snprintf(desc.text, sizeof desc.text, "v=0\n");
    hvnt_ice_agent_push_signal(pair.b, &desc);  // ignored: no restart
    EXPECT_GE(hvnt_ice_agent_state(pair.b), HVNT_ICE_CONNECTED);
    ASSERT_EQ(hvnt_ice_agent_send(pair.a, "ping", 4), 4);
    char buf[8];
    size_t n = 0;
    bool got = false;
    // Delivery takes place on another thread, so the receive is repeated for about 10 s at most.
    for (int i = 0; i < 10000 && !got; ++i) {
        got = hvnt_ice_agent_recv(pair.b, buf, sizeof buf, &n) == 0;
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buf, n), "ping");
}

// ================================================================ through a TURN relay

TEST(HvntIceAgent, RelayOnlyPairGoesThroughTurn) {
    TurnServer turn;
    // The skip leaves the test at once and shows the reason, so a machine without the server does
    // not count as a failure.
    if (!turn.start()) GTEST_SKIP() << turn.why;
    IcePair pair;
    HvntIceConfig a = loopback_config(true), b = loopback_config(false);
    // Both sides are limited to relay candidates, so the path has a relay at each end and no
    // direct pair can form.
    for (HvntIceConfig* c : {&a, &b}) {
        c->turn_host = "127.0.0.1";
        c->turn_port = turn.port;
        c->turn_username = TurnServer::kUser;
        c->turn_password = TurnServer::kPassword;
        c->force_relay = 1;
    }
    ASSERT_TRUE(pair.create(a, b));
    ASSERT_TRUE(pair.connect());
    // Each signal that went between the agents is searched, because a description can hold several
    // candidate lines of its own. Any that is not a relay would have given the peer an address
    // that relay-only mode must hold back.
    for (const HvntIceSignal& s : pair.carried)
        if (s.kind == HVNT_ICE_SIG_LOCAL_CANDIDATE || s.kind == HVNT_ICE_SIG_LOCAL_DESCRIPTION)
            for (const char* line = std::strstr(s.text, "candidate:"); line;
                 line = std::strstr(line + 1, "candidate:")) {
                // The candidate is cut at its line end, or at the end of the text, so that a "typ
                // relay" on a later line cannot make this one pass.
                const char* end = std::strchr(line, '\n');
                const std::string one(line, end ? size_t(end - line) : std::strlen(line));
                EXPECT_NE(one.find(" typ relay"), std::string::npos) << one;
            }
    char type[16];
    // Only the type is wanted, so the two address buffers are passed as null with size 0.
    hvnt_ice_agent_selected_info(pair.a, type, sizeof type, nullptr, 0, nullptr, 0);
    EXPECT_STREQ(type, "relay");
    // Completed checks alone do not show that the relay carries data, so a datagram is sent
    // through it as well.
    ASSERT_EQ(hvnt_ice_agent_send(pair.a, "relayed", 7), 7);
    char buf[16];
    size_t n = 0;
    bool got = false;
    for (int i = 0; i < 10000 && !got; ++i) {
        got = hvnt_ice_agent_recv(pair.b, buf, sizeof buf, &n) == 0;
        if (!got) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(got);
    EXPECT_EQ(std::string(buf, n), "relayed");
}

}  // namespace
