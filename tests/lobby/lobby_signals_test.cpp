// Signalling and TURN: the receive ring, hub signals from spectators, TURN credentials and their
// lifetime; automatch: queueing, exemptions, offers, cancellations and the latency probe; probes:
// the public endpoint test and the latency reports members exchange.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "libs/netplay/hvnt_ice_text.h"
#include "libs/netplay/hvnt_platform.h"
#include "libs/netplay/hvnt_rtt_probe.h"
#include "runtime/netplay/lobby/lobby_automatch.h"
#include "runtime/netplay/lobby/lobby_handoff.h"
#include "tests/lobby/lobby_fixture.h"
#include "tests/netplay/fake_ice.h"

using namespace lobby_test;

namespace {

// Runs the lobby client against a loopback lobby server and checks its signalling, TURN
// credentials, automatch queue and latency probes. Messages reach the client in two ways: tests
// that use `feed` check the result straight after it, while texts sent with `server.send` arrive
// over the socket and need a pump call before they show. Each fixture builds on `LobbyClientTest`,
// and a test connects before it feeds a room or queues. The client's state is the shared `g_lc`,
// which some tests read or change directly, for instance to age credentials without waiting.
class LobbySignals : public LobbyClientTest {
protected:
    // Leaves the client as p0 in room L1, with p1 as the other member and s0 as a spectator in
    // slot 64. The connection has to come first; the refusal test relies on s0 being listed among
    // the spectators.
    void room() {
        connect_welcomed("p0");
        feed(R"({"op":"created","lobby_id":"L1","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}],
                "spectators":[{"slot":64,"player_id":"s0"}]})");
    }
};

TEST_F(LobbySignals, RingKeepsTheNewest32AndDropsWhileNotAccepting) {
    room();
    // Accepting is still off, so this signal must be lost, not kept for later: the poll after it
    // finds nothing.
    feed(R"({"op":"signal","type":1,"text":"dropped"})");
    EXPECT_EQ(psx_lobby_poll_signal(nullptr, nullptr, nullptr, 0), 0);
    psx_lobby_set_ice_signal_accept(1);
    // Flags 0 to 32 make 33 signals for 32 places, so flag 0 is overwritten and the polls below
    // run from 1 to 32.
    for (int i = 0; i < 33; ++i) feed(R"({"op":"signal","type":3,"flag":)" + std::to_string(i) + R"(,"text":"c"})");
    // Type 100 must not enter the ring. If it did, it would push out flag 1 and the first poll
    // would return 2.
    feed(R"({"op":"signal","type":100,"text":"ignored"})");
    int type = 0, flag = -1;
    char text[8];
    ASSERT_EQ(psx_lobby_poll_signal(&type, &flag, text, sizeof(text)), 1);
    EXPECT_EQ(type, 3);
    EXPECT_EQ(flag, 1);  // the oldest was overwritten
    // Starts at 1 for the signal already taken above; the loop adds the other 31. The poll that
    // finds the ring empty must leave `flag` alone, since it is expected to hold the last signal's
    // 32 afterwards.
    int n = 1;
    while (psx_lobby_poll_signal(nullptr, &flag, nullptr, 0)) ++n;
    EXPECT_EQ(n, 32);
    EXPECT_EQ(flag, 32);
}

TEST_F(LobbySignals, SendsToTheRoomAndRefusesHubSignalsFromSpectators) {
    EXPECT_EQ(psx_lobby_send_signal(1, 0, "x"), -1);  // not connected
    room();
    // The argument holds a real carriage return and line feed, while the raw string expects them
    // as JSON escapes, so this also checks the escaping of session text.
    EXPECT_EQ(sent_by([] { psx_lobby_send_signal(1, 2, "v=0\r\n"); }),
              R"({"op":"signal","lobby_id":"L1","to_player_id":"","type":1,"flag":2,"text":"v=0\r\n"})");
    // The capture has to start before the feed, because the refusal is checked through the line
    // written to stderr.
    testing::internal::CaptureStderr();
    feed(R"({"op":"signal","type":131,"from_player_id":"s0","text":"x"})");
    EXPECT_NE(testing::internal::GetCapturedStderr().find("host-ice signal from \"s0\" refused"), std::string::npos);
}

// A running match over ICE reads the lobby itself, without the rest of the lobby's pump: its
// peer's signals reach the ring.
TEST_F(LobbySignals, TheConnectionPumpAloneDeliversThePeersSignals) {
    room();
    // Must precede the send: a signal that arrives while accepting is off is dropped, and the wait
    // below would time out.
    psx_lobby_set_ice_signal_accept(1);
    server.send(R"({"op":"signal","type":1,"flag":0,"text":"v=0","from_player_id":"p1"})");
    int type = 0;
    char text[8] = "";
    // The successful poll also takes the signal out of the ring, so `type` and `text` are filled
    // by the condition itself and must not be polled for again.
    ASSERT_TRUE(server.wait_for([&] { return psx_lobby_poll_signal(&type, nullptr, text, sizeof(text)) == 1; }, k_wait_ms,
                                [] { psx_lobby_pump_connection(); }));
    EXPECT_EQ(type, 1);
    EXPECT_STREQ(text, "v=0");
}

// What else arrives during the match waits for the launcher's pump, after the teardown that
// prepares a rematch: a launch the host sent for the next match is not wiped by that teardown, and
// the next match's signals behind it are not fed to the ending one.
TEST_F(LobbySignals, TheMatchReadHoldsALaunchForTheLaunchersPump) {
    room();
    psx_lobby_set_ice_signal_accept(1);
    // The order of the three texts is the point: a signal for the running match, then the launch,
    // then a signal for the next match. The read may deliver the first but has to stop at the
    // launch.
    server.send(R"({"op":"signal","type":1,"flag":0,"text":"old","from_player_id":"p1"})");
    server.send(R"({"op":"launch","transport":"ice","player_count":2})");
    server.send(R"({"op":"signal","type":1,"flag":0,"text":"new","from_player_id":"p1"})");
    int type = 0;
    char text[8] = "";
    ASSERT_TRUE(server.wait_for([&] { return psx_lobby_poll_signal(&type, nullptr, text, sizeof(text)) == 1; }, k_wait_ms,
                                [] { psx_lobby_pump_connection(); }));
    EXPECT_STREQ(text, "old");
    // The rest is on the loopback socket at once; the match reads it for a while.
    for (int i = 0; i < 60; ++i) {
        // Sixty rounds of 5 ms give the client at least 300 ms to read the launch and the signal
        // behind it, so the two checks that follow do not pass merely because nothing had arrived.
        psx_lobby_pump_connection();
        usleep(5000);
    }
    EXPECT_EQ(psx_lobby_launch_pending(), 0);
    EXPECT_EQ(psx_lobby_poll_signal(&type, nullptr, text, sizeof(text)), 0);
    // The teardown's rematch steps, then the launcher's pump.
    psx_lobby_clear_launch_pending();
    // These clearing steps run before the full pump. The held launch and signal must survive them,
    // so they cannot already be in the pending flag or the ring at this point.
    psx_lobby_clear_signals();
    psx_lobby_set_ice_signal_accept(0);
    // Accepting was just switched off, yet "new" is expected in the ring afterwards. Handling the
    // launch therefore has to switch it on again before the signal behind it is handled.
    psx_lobby_pump();
    EXPECT_EQ(psx_lobby_launch_pending(), 1);
    ASSERT_EQ(psx_lobby_poll_signal(&type, nullptr, text, sizeof(text)), 1);
    EXPECT_STREQ(text, "new");
}

// A room whose host relays over ICE keeps the waiting room's own ICE probe closed: the host ICE
// hub's pings over its link to a guest are that guest's latency in the room.
TEST_F(LobbySignals, TheHostIceHubsRoundTripIsTheGuestsLatency) {
    hvnt_test::FakeIceNet net;
    connect_welcomed("p0");
    // The client is p0 and p0 is the host, so with a host relay over ICE it is this client that
    // runs the hub and makes an agent for p1.
    feed(R"({"op":"created","lobby_id":"L1","host_player_id":"p0","slots":[{"slot":0,"player_id":"p0"},
            {"slot":1,"player_id":"p1"}],"match_caps":{"relay":"host","relay_via":"ice"}})");
    ASSERT_TRUE(psx_lobby_match_caps()->relay_via_ice);
    psx_lobby_pump();
    hvnt_test::FakeIceAgent* link = hvnt_test::fake_agent(net, 0);
    ASSERT_NE(link, nullptr) << "the hub made an agent for the guest";
    // Puts the fake link in the completed state without a real ICE negotiation, so the reply
    // queued below can be taken as traffic on a working link.
    link->forced_state = HVNT_ICE_COMPLETED;
    EXPECT_EQ(g_lc.latency[1], -1);
    // The guest's reply to a ping sent 80 ms before it arrived.
    const uint64_t now = hvnt_os_monotonic_ms();
    char text[48];
    // The reply carries the send time `now - 80` and is queued with arrival time `now`, so the
    // round trip is exactly 80 ms however slowly the test runs.
    const int n = hvnt_ice_ping_format(text, sizeof text, "HVNTHP1", 'Q', now - 80, 0);
    link->rx.push_back({std::vector<uint8_t>(text, text + n), now});
    psx_lobby_pump();
    // With the waiting room's own probe closed, the 80 ms can only have come from the hub.
    EXPECT_FALSE(lobby_ice_rtt_probe_open());
    EXPECT_EQ(g_lc.latency[1], 80);
    // Leaves the room while `net` still exists: as a local it is destroyed at the end of this
    // body, before the fixture's tear-down runs.
    psx_lobby_leave();
}

TEST_F(LobbySignals, TurnCredentialsAndTheirLifetime) {
    room();
    feed(R"({"op":"turn_credentials","ok":true,"turn_host":"127.0.0.1","username":"u"})");
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0);  // no password
    // Captures stderr around the complete answer to check that the password is not written to the
    // log.
    testing::internal::CaptureStderr();
    feed(R"({"op":"turn_credentials","ok":true,"turn_host":"127.0.0.1","username":"u","password":"secret-pw","ttl_secs":86400})");
    EXPECT_EQ(testing::internal::GetCapturedStderr().find("secret-pw"), std::string::npos);
    ASSERT_EQ(psx_lobby_turn_credentials()->valid, 1);
    // The answer named no port, so this is the default.
    EXPECT_EQ(psx_lobby_turn_credentials()->turn_port, 3478);
    const auto turn_requests = [&] {
        int n = 0;
        // Adds 1 for each received text that equals the request exactly.
        for (const auto& m : server.received()) n += m == R"({"op":"get_turn_credentials"})";
        return n;
    };
    // Requests may already have been sent by now, so the checks below compare with this count, not
    // with zero.
    const int asked = turn_requests();
    // The call returns 0 whether or not it sends a request, so the server's count is what tells
    // the two cases apart. The pump after it gives a wrongly sent request the chance to arrive.
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);  // fresh: nothing sent
    pump_for(5);
    EXPECT_EQ(turn_requests(), asked);
    // Moves the fetch time back instead of waiting: 86400 - 86350 leaves 50 seconds.
    g_lc.turn_fetch_time -= 86350;  // 50 s left: inside the 60-second margin
    EXPECT_EQ(psx_lobby_request_turn_credentials(), 0);
    EXPECT_TRUE(server.wait_for([&] { return turn_requests() == asked + 1; }, k_wait_ms, [] { psx_lobby_pump(); }));
    // Entering the margin triggers a new request but does not invalidate the credentials already
    // held.
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 1);  // still usable
    // Now 86350 + 50 = 86400 seconds have passed, the whole lifetime, so nothing is left.
    g_lc.turn_fetch_time -= 50;
    EXPECT_EQ(psx_lobby_turn_credentials()->valid, 0);  // expired
}

TEST_F(LobbySignals, HandOverCallsWithNothingPending) {
    PsxLobbyIceHubSeat seats[2];
    EXPECT_EQ(psx_lobby_ice_take_hub(nullptr, 2), -1);
    psx_lobby_ice_discard();
    // The first error is kept until it is cleared, so whatever the calls above left must go before
    // the text is checked.
    lobby_ice_clear_error();
    EXPECT_EQ(psx_lobby_ice_take_hub(seats, 2), -1);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE hub handover is pending");
    // A different call fails here, and its own error must not replace the one already stored.
    EXPECT_EQ(psx_lobby_ice_take_guest_agent(), nullptr);
    EXPECT_STREQ(psx_lobby_ice_launch_error(), "no ICE hub handover is pending");  // the first error stays
}

// --- automatch ---------------------------------------------------------------------------------------

class Automatch : public LobbyClientTest {
protected:
    // The base set-up runs first; then a 64-character disc fingerprint is set, because queueing is
    // refused without one.
    void SetUp() override {
        LobbyClientTest::SetUp();
        psx_lobby_set_disc_fp(std::string(64, 'd').c_str());
    }
};

TEST_F(Automatch, QueueOnceWithExemptionsAndTheLatency) {
    connect_welcomed();
    EXPECT_EQ(psx_lobby_automatch_queue(nullptr, 0, nullptr), -1);  // no rulesets known
    // Both ';' and a line feed separate entries, and the empty entry between the two semicolons is
    // dropped, which leaves a, b and c.
    const std::string q = sent_by([] { psx_lobby_automatch_queue("duel", 1, "a;;b\nc"); });
    EXPECT_NE(q.find(R"("mod_exempt":["a","b","c"])"), std::string::npos) << q;
    EXPECT_NE(q.find(R"("ruleset_id":"duel")"), std::string::npos);
    // No latency has been measured yet, so the field is left out of the request instead of being
    // sent as -1.
    EXPECT_EQ(q.find("rtt_ms"), std::string::npos);
    // The first request has no answer yet, but it already blocks a second one.
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 1, nullptr), -1);  // in flight
    feed(R"({"op":"automatch_queued","ticket_id":"t1","titles":[{"pool":3}]})");
    EXPECT_EQ(psx_lobby_automatch_state(), 1);
    EXPECT_EQ(psx_lobby_automatch_pool(), 3);
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 1, nullptr), -1);  // queued
}

TEST_F(Automatch, RefusesWithoutAFingerprintAndTooManyExemptions) {
    connect_welcomed();
    std::string many;
    // Forty entries of 20 letters and a separator make 840 characters. The letters start again
    // after 26 entries, so the last 14 repeat earlier ones.
    for (int i = 0; i < 40; ++i) many += std::string(20, static_cast<char>('a' + i % 26)) + ";";
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 0, many.c_str()), -1);
    EXPECT_STREQ(psx_lobby_automatch_error(), "too many mod exemptions to declare");
    psx_lobby_set_disc_fp("");
    EXPECT_EQ(psx_lobby_automatch_queue("duel", 0, nullptr), -1);
    EXPECT_STREQ(psx_lobby_automatch_error(), "this build cannot fingerprint its disc, so it cannot queue");
    EXPECT_EQ(psx_lobby_automatch_state(), 4);
}

// The states seen here are 0 when idle, 1 once queued, 3 after accepting an offer, and 4 when an
// attempt ended with an error text to show.
TEST_F(Automatch, OffersCancellationsAndErrors) {
    connect_welcomed();
    feed(R"({"op":"error","code":"queue_full"})");  // idle: an ordinary error
    EXPECT_EQ(psx_lobby_automatch_state(), 0);
    feed(R"({"op":"automatch_queued","ticket_id":"t1"})");
    // The negative time to accept is raised to 0, and the missing round-trip estimate reads as -1,
    // not as 0 ms.
    feed(R"({"op":"automatch_found","match_id":"m1","opponent":{"handle":"Bo"},"accept_secs":-5})");
    PsxLobbyAutomatchFound f;
    ASSERT_EQ(psx_lobby_automatch_found_get(&f), 1);
    EXPECT_EQ(f.accept_secs, 0);
    EXPECT_STREQ(f.handle, "Bo");
    EXPECT_EQ(f.est_rtt_ms, -1);
    EXPECT_EQ(sent_by([] { psx_lobby_automatch_accept(1); }), R"({"op":"automatch_accept","match_id":"m1","accept":true})");
    EXPECT_EQ(psx_lobby_automatch_state(), 3);
    feed(R"({"op":"automatch_cancelled","reason":"declined","cooldown_secs":30})");
    EXPECT_EQ(psx_lobby_automatch_state(), 4);
    EXPECT_STREQ(psx_lobby_automatch_error(), "30 Second Cooldown For Declining");
    // Without a cooldown there is nothing to show, so the state returns to 0 instead of staying at
    // 4.
    feed(R"({"op":"automatch_cancelled","reason":"declined","cooldown_secs":0})");
    EXPECT_EQ(psx_lobby_automatch_state(), 0);
    feed(R"({"op":"automatch_queued","ticket_id":"t2"})");
    // The client is queued this time, so the server's error is taken as the queue's own, unlike
    // the one fed while idle above.
    feed(R"({"op":"error","code":"cooldown","retry_secs":12})");
    EXPECT_STREQ(psx_lobby_automatch_error(), "12 Second Cooldown For Declining");
    feed(R"({"op":"automatch_queued","ticket_id":"t3"})");
    feed(R"({"op":"automatch_found","match_id":"m2"})");
    // The room arrives while an offer is open, so it is marked as an automatch room and the state
    // goes back to idle.
    feed(R"({"op":"joined","lobby_id":"L5","host_player_id":"p0"})");
    EXPECT_EQ(psx_lobby_automatch_room(), 1);
    EXPECT_EQ(psx_lobby_automatch_state(), 0);
}

TEST_F(Automatch, ProbeMeasuresOnlyTheMatchingNonce) {
    // A UDP echo on 127.0.0.1 that answers with the nonce changed, then with it intact.
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    // The port stays 0, so `bind` picks a free one; `getsockname` then writes it into `a` for the
    // endpoint text below.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)), 0);
    socklen_t alen = sizeof(a);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &alen);
    // Makes the read below fail after 10 seconds instead of hanging when no ping arrives.
    timeval tv{10, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    connect_welcomed();
    // The magic 305419896 is 0x12345678, so the first byte on the wire is 0x78. Of the two
    // rulesets listed, the one with a blank id is not counted.
    feed(R"({"op":"automatch_rulesets_ok","probe":{"endpoint":"127.0.0.1:)" + std::to_string(ntohs(a.sin_port)) +
         R"(","magic":305419896},"rulesets":[{"id":"duel","label":"Duel"},{"id":""}]})");
    EXPECT_EQ(psx_lobby_automatch_ruleset_count(), 1);
    uint8_t d[64];
    sockaddr_in from{};
    socklen_t flen = sizeof(from);
    // No pump runs between the feed and this read, so the first ping has to be sent while the
    // rulesets message is handled. `from` keeps the client's address for the two replies.
    const ssize_t n = ::recvfrom(fd, d, sizeof(d), 0, reinterpret_cast<sockaddr*>(&from), &flen);
    ASSERT_EQ(n, 14);
    EXPECT_EQ(d[0], 0x78);  // magic, least significant byte first
    EXPECT_EQ(d[4], 200);
    uint8_t wrong[14];
    std::memcpy(wrong, d, 14);
    // Changes one byte of the nonce and leaves the magic intact, so the nonce alone can be the
    // reason to reject the reply.
    wrong[6] ^= 0xFF;
    ::sendto(fd, wrong, 14, 0, reinterpret_cast<sockaddr*>(&from), flen);
    // Lets the client read the wrong reply; without pumping, the -1 below would prove nothing.
    pump_for(20);
    EXPECT_EQ(psx_lobby_automatch_rtt_ms(), -1);
    ::sendto(fd, d, 14, 0, reinterpret_cast<sockaddr*>(&from), flen);
    // The rejected reply must not have ended the measurement: the intact copy of the same ping
    // still counts. Zero is a valid result on loopback, hence `>= 0`.
    EXPECT_TRUE(server.wait_for([] { return psx_lobby_automatch_rtt_ms() >= 0; }, k_wait_ms, [] { psx_lobby_pump(); }));
    ::close(fd);
}

// --- probes -------------------------------------------------------------------------------------------

class LobbyProbes : public LobbyClientTest {};

TEST_F(LobbyProbes, PublicEndpointTest) {
    // The pairs sit at the edges of the rules: just below the link-local range and inside it,
    // private, loopback and multicast addresses, a port that is zero, missing or one above the
    // 16-bit maximum, and addresses with three parts or a part of 256.
    struct Case {
        const char* endpoint;
        int expected;
    } cases[] = {
        {"203.0.113.5:7777", 1}, {"169.253.1.1:7777", 1}, {"169.254.1.1:7777", 0}, {"172.20.0.5:7777", 0},
        {"203.0.113.5:0", 0},    {"203.0.113.5", 0},      {"10.1.2.3:80", 0},      {"127.0.0.1:80", 0},
        {"224.0.0.1:80", 0},     {"1.2.3:80", 0},         {"1.2.3.256:80", 0},     {"8.8.8.8:65536", 0},
    };
    for (const auto& c : cases) EXPECT_EQ(endpoint_is_public_ipv4(c.endpoint), c.expected) << c.endpoint;
}

TEST_F(LobbyProbes, LatencyReportsFromMembersOnly) {
    connect_welcomed("p0");
    feed(R"({"op":"created","lobby_id":"L1","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}],
            "spectators":[{"slot":68,"player_id":"s4"},{"slot":65,"player_id":"s1"}]})");
    feed(R"({"op":"signal","type":102,"from_player_id":"p1","text":"45"})");
    // Neither this lower value nor the 60001 after it replaces the 45 recorded first.
    feed(R"({"op":"signal","type":102,"from_player_id":"p1","text":"30"})");
    feed(R"({"op":"signal","type":102,"from_player_id":"p1","text":"60001"})");
    EXPECT_EQ(psx_lobby_member_latency_ms(1), 45);
    feed(R"({"op":"signal","type":102,"from_player_id":"s4","text":"20"})");  // slot base+4: not recorded
    // Slot 68 is the spectator base 64 plus 4. Entries 8 to 11 must all stay at -1, so the report
    // is not filed under one of them by mistake.
    for (int i = 8; i < 12; ++i) EXPECT_EQ(g_lc.latency[i], -1);
    feed(R"({"op":"signal","type":102,"from_player_id":"s1","text":"20"})");
    EXPECT_EQ(psx_lobby_member_latency_ms(65), 20);
    feed(R"({"op":"signal","type":102,"from_player_id":"stranger","text":"99"})");
    // A sender who is not in the room must not fall through to slot 0, which is p0's own.
    EXPECT_EQ(psx_lobby_member_latency_ms(0), -1);
}

TEST_F(LobbyProbes, MembersMeasureEachOtherOverTheRttProbe) {
    // The host answers pings on its bind; the guest's probe pings the host endpoint and reports.
    connect_welcomed("p1");
    // The endpoint's port 1 is a filler; it is replaced below once the host probe has been opened
    // and its real port is known.
    feed(R"({"op":"joined","lobby_id":"L1","host_player_id":"p0","host_endpoint":"127.0.0.1:1",
            "slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}]})");
    HvntRttProbe* host = nullptr;
    ASSERT_EQ(hvnt_rtt_probe_open(&host, nullptr), 0);
    sockaddr_in a{};
    socklen_t alen = sizeof(a);
    ::getsockname(static_cast<int>(host->socket), reinterpret_cast<sockaddr*>(&a), &alen);
    const std::string ep = "127.0.0.1:" + std::to_string(ntohs(a.sin_port));
    lobby_copy(g_lc.join.host_endpoint, sizeof(g_lc.join.host_endpoint), ep.c_str());
    // The match endpoints are worked out from the join data, so they must be computed again after
    // the host endpoint is overwritten.
    lobby_compute_match_endpoints();
    // One thread plays both sides: the host probe's pump answers the pings and the lobby's pump
    // sends them and reads the answers. Leaving out either would stall the exchange until the
    // time-out.
    EXPECT_TRUE(server.wait_for([] { return psx_lobby_member_latency_ms(0) >= 0; }, k_wait_ms, [&] {
        int32_t rtt;
        hvnt_rtt_probe_pump(host, &rtt);
        psx_lobby_pump();
    }));
    hvnt_rtt_probe_close(&host);
    EXPECT_TRUE(wait_received(4));
    // The guest also tells the room what it measured, as a signal of type 102, the type the
    // latency reports above use.
    EXPECT_NE(last_received().find(R"("type":102)"), std::string::npos);
}

TEST_F(LobbyProbes, ClearingALaunchClosesTheIceProbe) {
    connect_welcomed("p0");
    feed(R"({"op":"created","lobby_id":"L1","slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}]})");
    feed(R"({"op":"turn_credentials","ok":true,"stun_host":"127.0.0.1","turn_host":"127.0.0.1","username":"u",
            "password":"pw"})");
    // The probe is opened by pumping in a room that has credentials, not by the credentials
    // message itself being fed.
    pump_for(10);
    ASSERT_EQ(lobby_ice_rtt_probe_open(), 1);
    g_lc.launch_pending = 1;  // as a launch the match has since taken over leaves it
    psx_lobby_clear_launch_pending();
    EXPECT_EQ(lobby_ice_rtt_probe_open(), 0);
    EXPECT_EQ(g_lc.signal_accept, 0);

    // The room still stands, so pumping opens the probe again, which gives the next call an open
    // one to close.
    pump_for(10);
    ASSERT_EQ(lobby_ice_rtt_probe_open(), 1);
    // This call closes the probe at once; opening one is left to a later pump.
    psx_lobby_resume_waiting_room_rtt();
    EXPECT_EQ(lobby_ice_rtt_probe_open(), 0);
}

TEST_F(LobbyProbes, ForcedTurnWithoutAPasswordOpensNoIceProbe) {
    connect_welcomed("p0");
    feed(R"({"op":"created","lobby_id":"L1","match_caps":{"force_turn":true},
            "slots":[{"slot":0,"player_id":"p0"},{"slot":1,"player_id":"p1"}]})");
    ASSERT_EQ(psx_lobby_match_caps()->force_turn, 1);
    // Without a password the credentials do not become valid, and forced TURN rules out going on
    // with the STUN server alone, so the pump must leave the probe closed.
    feed(R"({"op":"turn_credentials","ok":true,"stun_host":"127.0.0.1","turn_host":"127.0.0.1","username":"u"})");
    pump_for(10);
    EXPECT_EQ(lobby_ice_rtt_probe_open(), 0);
    EXPECT_EQ(g_lc.turn_requested, 1);  // it asked again and waits
}

}  // namespace
