// The host ICE hub over in-process fake agents, with a fake lobby that carries the signals and
// path reports and a test clock, and its held-signal queue alone.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_host_ice.h"
#include "libs/netplay/hvnt_ice_text.h"
#include "libs/netplay/hvnt_sig_hold.h"
#include "tests/netplay/fake_ice.h"

namespace {

using hvnt_test::FakeIceAgent;
using hvnt_test::FakeIceNet;

// Checks the queue that holds early signals, first alone and then as part of ICE hubs that talk
// within one process. A Side owns a hub, its fake lobby and its view of the room; update() feeds
// that view to the hub, whose outgoing signals pile up in the lobby until deliver() hands them to
// the other hub. Time moves only when a test changes a lobby's `now`. Each hub test declares its
// FakeIceNet ahead of its sides, so the hubs are destroyed while the net still exists.
HvntIceSignal signal_of(uint32_t kind, uint8_t flag, const char* text) {
    HvntIceSignal s{};
    s.kind = kind;
    s.flag = flag;
    s.slot = HVNT_ICE_SLOT_NONE;
    std::snprintf(s.text, sizeof s.text, "%s", text);
    return s;
}

TEST(HvntSigHold, LimitsPerPlayerAndPerQueue) {
    HvntSigHold q{};
    const HvntIceSignal s = signal_of(HVNT_ICE_SIG_REMOTE_CANDIDATE, 1, "candidate:1");
    EXPECT_EQ(hvnt_sig_hold_push(&q, "", 1, &s, 10), -1);
    EXPECT_EQ(hvnt_sig_hold_push(&q, nullptr, 1, &s, 10), -1);
    EXPECT_EQ(hvnt_sig_hold_push(&q, "a", 1, nullptr, 10), -1);
    EXPECT_EQ(q.dropped, 0u);  // bad arguments are not drops

    // The flag numbers the records and the seats alternate between 1 and 2, so record 3 must read
    // back as flag 3 and seat 1 + 3 % 2 = 2. The seat is thus kept with each signal, not once per
    // player.
    for (int i = 0; i < HVNT_SIG_HOLD_PER_PLAYER; ++i) {
        HvntIceSignal numbered = s;
        numbered.flag = uint8_t(i);
        ASSERT_EQ(hvnt_sig_hold_push(&q, "a", 1 + i % 2, &numbered, 10 + i), 0);
    }
    EXPECT_EQ(hvnt_sig_hold_push(&q, "a", 1, &s, 50), -1);  // the 25th
    EXPECT_EQ(q.dropped, 1u);
    EXPECT_EQ(hvnt_sig_hold_count(&q, "a"), HVNT_SIG_HOLD_PER_PLAYER);
    const HvntSigHoldRecord* r = hvnt_sig_hold_get(&q, "a", 3);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->signal.flag, 3);
    EXPECT_EQ(r->seat, 2);
    EXPECT_STREQ(r->signal.text, "candidate:1");
    EXPECT_EQ(hvnt_sig_hold_get(&q, "a", HVNT_SIG_HOLD_PER_PLAYER), nullptr);
    EXPECT_EQ(hvnt_sig_hold_get(&q, "a", -1), nullptr);

    // Player "a" holds one slot and these fill the other seven, so "ninth" finds none free.
    for (int i = 1; i < HVNT_SIG_HOLD_SLOTS; ++i)
        ASSERT_EQ(hvnt_sig_hold_push(&q, ("p" + std::to_string(i)).c_str(), 1, &s, 10), 0);
    EXPECT_EQ(hvnt_sig_hold_push(&q, "ninth", 1, &s, 10), -1);
    EXPECT_EQ(q.dropped, 2u);

    hvnt_sig_hold_drop(&q, "a");  // frees a slot for the ninth player
    EXPECT_EQ(hvnt_sig_hold_count(&q, "a"), 0);
    EXPECT_EQ(hvnt_sig_hold_push(&q, "ninth", 1, &s, 10), 0);
    hvnt_sig_hold_clear(&q);
    EXPECT_EQ(hvnt_sig_hold_count(&q, "ninth"), 0);
    // Dropping a player or clearing the queue leaves the counter alone; it counts refused pushes.
    EXPECT_EQ(q.dropped, 2u);
}

TEST(HvntSigHold, SlotsExpireByTheirFirstSignal) {
    HvntSigHold q{};
    const HvntIceSignal s = signal_of(HVNT_ICE_SIG_REMOTE_CANDIDATE, 1, "c");
    ASSERT_EQ(hvnt_sig_hold_push(&q, "old", 1, &s, 1000), 0);
    ASSERT_EQ(hvnt_sig_hold_push(&q, "old", 1, &s, 29000), 0);  // does not renew the slot
    ASSERT_EQ(hvnt_sig_hold_push(&q, "new", 1, &s, 20000), 0);
    hvnt_sig_hold_expire(&q, 31000, 30000);
    EXPECT_EQ(hvnt_sig_hold_count(&q, "old"), 2);  // exactly 30 s old: kept
    // Age is 31001 - 1000 = 30001, one over the limit, and both "old" signals go together, though
    // the second is only 2001 ms old. The slot of "new" is 11001 ms old and stays.
    hvnt_sig_hold_expire(&q, 31001, 30000);
    EXPECT_EQ(hvnt_sig_hold_count(&q, "old"), 0);
    EXPECT_EQ(hvnt_sig_hold_count(&q, "new"), 1);
    // Plain unsigned 5 - 20000 would come out as a huge age and expire the slot.
    hvnt_sig_hold_expire(&q, 5, 30000);  // a clock behind the slot expires nothing
    EXPECT_EQ(hvnt_sig_hold_count(&q, "new"), 1);
    hvnt_sig_hold_clear(&q);
}

// ---- the hub ----

struct LobbyMessage {
    std::string to;
    int type;
    int flag;
    std::string text;
};

// One side's lobby connection: what its hub sent, and what the server makes of reports.
struct FakeLobby {
    std::vector<LobbyMessage> signals;
    std::vector<std::string> reports;
    // Handed back to the hub for each report; with anything but 0 the report is not recorded.
    int report_result = 0;
    // Starts high enough for the ping test to go back 70000 ms without passing below zero.
    uint64_t now = 100000;
};

// Stores the signal and returns. Delivery waits for deliver(), so no hub is entered from inside
// another hub's callback.
int lobby_signal(const char* to, int type, int flag, const char* text, void* user) {
    static_cast<FakeLobby*>(user)->signals.push_back({to, type, flag, text});
    return 0;
}

int lobby_report(const char* json, void* user) {
    FakeLobby* lobby = static_cast<FakeLobby*>(user);
    if (lobby->report_result == 0) lobby->reports.push_back(json);
    return lobby->report_result;
}

uint64_t lobby_clock(void* user) { return static_cast<FakeLobby*>(user)->now; }

// A hub with its own lobby and room view.
struct Side {
    // The hub is given the address of `lobby` for its callbacks, so a Side must stay where it was
    // built.
    HvntHostIce* hub = hvnt_host_ice_create();
    FakeLobby lobby;
    std::vector<HvntHostIcePeerRow> rows;
    std::vector<std::string> ids;
    HvntHostIceRoom room{};

    Side(bool host, std::vector<std::pair<std::string, int>> peers) {
        hvnt_host_ice_set_clock(hub, lobby_clock, &lobby);
        room.active = 1;
        room.is_host = host;
        room.room_revision = 1;
        room.stun_host = "";  // no STUN: nothing leaves this machine
        room.signal_sender = lobby_signal;
        room.report_sender = lobby_report;
        room.user = &lobby;
        seat(std::move(peers));
    }
    // The destructor body runs before the members go, so the lobby and the rows still exist while
    // the hub shuts down.
    ~Side() { hvnt_host_ice_destroy(&hub); }

    void seat(std::vector<std::pair<std::string, int>> peers) {
        ids.clear();
        rows.clear();
        for (auto& p : peers) ids.push_back(p.first);
        // Runs only after `ids` is complete: growing that vector could move the strings and leave
        // earlier c_str() pointers dangling.
        for (size_t i = 0; i < peers.size(); ++i) rows.push_back({ids[i].c_str(), peers[i].second});
        room.peers = rows.data();
        room.peer_count = int(rows.size());
    }
    void update() { hvnt_host_ice_update(hub, &room); }
    HvntHostIceStatus status() const {
        HvntHostIceStatus st;
        hvnt_host_ice_status(hub, &st);
        return st;
    }
};

// Hands everything `from` sent to `to`'s hub as coming from `from_id` in `seat`.
void deliver(Side& from, Side& to, const char* from_id, int seat) {
    std::vector<LobbyMessage> batch;
    // The swap empties the outbox, so each message is handed over once. The `to` field is not
    // consulted; the caller picks the receiver.
    batch.swap(from.lobby.signals);
    for (const LobbyMessage& m : batch)
        hvnt_host_ice_push_signal(to.hub, from_id, seat, m.type, m.flag, m.text.c_str());
}

// Host "h" in seat 0 and guest "g" in seat 1, updated together until both complete.
struct Pair {
    FakeIceNet net;
    Side host{true, {{"g", 1}}};
    Side guest{false, {{"h", 0}}};

    void step(uint64_t ms = 10) {
        host.lobby.now += ms;
        guest.lobby.now += ms;
        host.update();
        guest.update();
        // The guest's messages go first: the host answers during the push, and those answers
        // travel back in the same step.
        deliver(guest, host, "g", 1);
        deliver(host, guest, "h", 0);
    }
    bool complete(int steps = 50) {
        for (int i = 0; i < steps; ++i) {
            step();
            if (hvnt_host_ice_peer_completed(host.hub, "g") &&
                hvnt_host_ice_peer_completed(guest.hub, "h"))
                return true;
        }
        return false;
    }
};

// Where host and guest share a net, the host updates first, so its agent has index 0 and the
// guest's index 1.
FakeIceAgent* agent_of(const FakeIceNet& net, size_t index) { return hvnt_test::fake_agent(net, index); }

TEST(HvntHostIce, HostAndGuestLinkAndTheGuestReportsDirect) {
    EXPECT_EQ(hvnt_host_ice_available(), 1);
    Pair p;
    p.guest.lobby.report_result = -1;  // the lobby cannot send yet: reported later
    ASSERT_TRUE(p.complete());
    EXPECT_TRUE(p.guest.lobby.reports.empty());
    p.guest.lobby.report_result = 0;
    // A report the lobby turned down does not start the 45 s interval, so the next update tries
    // again.
    p.step();
    ASSERT_EQ(p.guest.lobby.reports.size(), 1u);
    EXPECT_EQ(p.guest.lobby.reports[0], R"({"op":"path_report","path":"direct","ice":"host"})");
    p.step(44000);  // within 45 s: not again
    EXPECT_EQ(p.guest.lobby.reports.size(), 1u);
    // Now 46000 ms after the first report, past the interval of 45000.
    p.step(2000);
    EXPECT_EQ(p.guest.lobby.reports.size(), 2u);
    EXPECT_TRUE(p.host.lobby.reports.empty());  // only guests report

    const HvntHostIceStatus h = p.host.status();
    EXPECT_EQ(h.role, 1);
    EXPECT_EQ(h.listed_peers, 1);
    EXPECT_EQ(h.completed_peers, 1);
    EXPECT_STREQ(h.rows[0].player_id, "g");
    EXPECT_EQ(h.rows[0].seat, 1);
    EXPECT_EQ(h.rows[0].generation, 1);
    EXPECT_EQ(h.rows[0].ice_state, HVNT_ICE_COMPLETED);
    EXPECT_STREQ(h.rows[0].path_type, "host");
    const HvntHostIceStatus g = p.guest.status();
    EXPECT_EQ(g.role, 2);
    // The attempts that the lobby refused are not counted.
    EXPECT_EQ(g.path_reports_sent, 2u);
    EXPECT_STREQ(g.last_path, "direct");

    // A completed agent is frozen, and handed out without its emit callback.
    FakeIceAgent* host_agent = agent_of(p.net, 0);
    EXPECT_TRUE(host_agent->frozen);
    // Ownership passes to the caller: the hub forgets the peer, and the agent has to be destroyed
    // separately, as happens below.
    HvntIceAgent* taken = hvnt_host_ice_take_completed(p.host.hub, "g");
    ASSERT_EQ(taken, host_agent);
    // Without the callback the agent cannot call into a hub that no longer tracks it.
    EXPECT_EQ(host_agent->emit, nullptr);
    EXPECT_EQ(p.host.status().listed_peers, 0);
    EXPECT_EQ(hvnt_host_ice_take_completed(p.host.hub, "g"), nullptr);
    p.host.update();  // still listed: a fresh agent, waiting for the guest's next generation
    EXPECT_EQ(p.host.status().listed_peers, 1);
    EXPECT_EQ(p.host.status().rows[0].generation, 0);
    EXPECT_EQ(p.host.status().rows[0].ice_state, HVNT_ICE_IDLE);
    EXPECT_EQ(hvnt_host_ice_take_completed(p.host.hub, "g"), nullptr);  // not completed
    EXPECT_EQ(p.host.status().listed_peers, 1);
    hvnt_host_ice_destroy_agent(taken);

    // The peer rows are left in place, so `active` alone must be enough.
    p.host.room.active = 0;  // leaving the room tears everything down
    p.host.update();
    EXPECT_EQ(p.host.status().role, 0);
    EXPECT_EQ(p.host.status().listed_peers, 0);
}

TEST(HvntHostIce, PingsAnswerAndSmoothTheRoundTrip) {
    Pair p;
    ASSERT_TRUE(p.complete());
    FakeIceAgent* host_agent = agent_of(p.net, 0);
    FakeIceAgent* guest_agent = agent_of(p.net, 1);
    EXPECT_EQ(hvnt_host_ice_peer_rtt_ms(p.host.hub, 1), -1);  // the fake's arrivals are not times
    // Puts a 'Q' answer into the host agent's inbox and returns the smoothed time for seat 1. The
    // clock stands still between calls, so only the three arguments matter.
    auto reply = [&](uint64_t arrival, uint64_t sent, unsigned hold) {
        char text[48];
        const int n = hvnt_ice_ping_format(text, sizeof text, "HVNTHP1", 'Q', sent, hold);
        host_agent->rx.push_back({std::vector<uint8_t>(text, text + n), arrival});
        p.host.update();
        return hvnt_host_ice_peer_rtt_ms(p.host.hub, 1);
    };
    const uint64_t t = p.host.lobby.now;
    // Both of these answers are discarded, so there is still no sample and the result stays -1.
    EXPECT_EQ(reply(t - 10, t - 70000, 0), -1);  // echoed more than 59999 ms ago
    EXPECT_EQ(reply(t - 10, t, 0), -1);          // sent after it arrived
    // 50 ms elapsed less 10 ms held gives 40.
    EXPECT_EQ(reply(t, t - 50, 10), 40);         // the first sample is taken as it is
    EXPECT_EQ(reply(t, t - 80, 0), 50);          // (3 * 40 + 80 + 2) / 4
    // 5 - 9 would be negative and is taken as 0: (3 * 50 + 0 + 2) / 4 = 38.
    EXPECT_EQ(reply(t, t - 5, 9), 38);           // a hold above the elapsed time: a 0 sample
    EXPECT_EQ(hvnt_host_ice_peer_rtt_ms(p.host.hub, 2), -1);
    // A bare prefix must be ignored. The answer after it equals the average, so the result stays
    // at (3 * 38 + 38 + 2) / 4 = 38; had the junk counted as a 0 sample, it would be 31.
    const std::vector<uint8_t> junk = {'H', 'V', 'N', 'T', 'H', 'P', '1'};
    host_agent->rx.push_back({junk, t});
    EXPECT_EQ(reply(t, t - 38, 0), 38);

    // A ping is answered with its send time and how long it waited.
    guest_agent->rx.clear();
    // The ping arrives at t - 15 and is handled at t, so the answer reports a wait of 15. The 777
    // is echoed as it came.
    char ping[48];
    const int n = hvnt_ice_ping_format(ping, sizeof ping, "HVNTHP1", 'P', 777, 0);
    host_agent->rx.push_back({std::vector<uint8_t>(ping, ping + n), t - 15});
    p.host.update();
    ASSERT_FALSE(guest_agent->rx.empty());
    EXPECT_EQ(std::string(guest_agent->rx.front().bytes.begin(), guest_agent->rx.front().bytes.end()),
              "HVNTHP1Q777 15");
}

TEST(HvntHostIce, GenerationsDecideWhichSignalsCount) {
    FakeIceNet net;
    Side host(true, {{"g", 1}});
    host.update();
    ASSERT_EQ(net.agents.size(), 1u);
    // A return of 0 does not mean that the signal was used: ignored ones get it too, so the tests
    // look at the agent and the generation. Refusals give -1.
    auto push = [&](int type, int flag, const char* text, int seat = 1, const char* from = "g") {
        return hvnt_host_ice_push_signal(host.hub, from, seat, type, flag, text);
    };
    EXPECT_EQ(push(131, 0, "v=0 fake-ice id=50 gen=0"), 0);  // no generation: ignored
    EXPECT_EQ(host.status().rows[0].generation, 0);
    EXPECT_FALSE(agent_of(net, 0)->have_remote);
    EXPECT_EQ(push(131, 1, "v=0 fake-ice id=50 gen=0"), 0);
    EXPECT_EQ(host.status().rows[0].generation, 1);
    FakeIceAgent* first = agent_of(net, 0);
    const int first_id = first->id;
    EXPECT_TRUE(first->have_remote);
    EXPECT_EQ(push(131, 1, "v=0 fake-ice id=50 gen=0"), 0);  // a repeat: same agent
    EXPECT_EQ(agent_of(net, 0), first);
    // The flag names generation 2 while the peer is at 1, so the candidate does not reach the
    // agent.
    EXPECT_EQ(push(133, 2, "candidate:1 1 UDP 1 192.168.7.50 5000 typ host"), 0);  // stale
    EXPECT_EQ(first->remote_count, 0u);
    EXPECT_EQ(push(133, 1, "candidate:1 1 UDP 1 192.168.7.50 5000 typ host"), 0);
    EXPECT_EQ(first->remote_count, 1u);

    EXPECT_EQ(push(131, 2, "v=0 fake-ice id=51 gen=0"), 0);  // the guest restarted
    // The new generation replaces the agent instead of adding one, which is why the net still
    // lists a single agent.
    ASSERT_EQ(net.agents.size(), 1u);
    EXPECT_NE(agent_of(net, 0)->id, first_id);
    EXPECT_EQ(agent_of(net, 0)->peer_id, 51);
    EXPECT_EQ(host.status().rows[0].generation, 2);
    // Answers carry the generation in their flag.
    ASSERT_FALSE(host.lobby.signals.empty());
    EXPECT_EQ(host.lobby.signals.back().to, "g");
    EXPECT_EQ(host.lobby.signals.front().flag, 1);
    EXPECT_EQ(host.lobby.signals.back().flag, 2);

    struct Refusal {
        int type, flag, seat;
        const char* from;
    };
    // One fault per row: types 132 and 136, a generation above 255 or below 0, a negative seat, an
    // empty or null sender. The hub claims type 136 as its own below, yet refuses it when pushed.
    const Refusal refused[] = {{132, 2, 1, "g"}, {136, 2, 1, "g"}, {131, 256, 1, "g"},
                               {131, -1, 1, "g"}, {133, 2, -1, "g"}, {133, 2, 1, ""},
                               {133, 2, 1, nullptr}};
    for (const Refusal& r : refused) EXPECT_EQ(push(r.type, r.flag, "x", r.seat, r.from), -1);
    EXPECT_EQ(host.status().rejected_signals, 7u);
    EXPECT_EQ(hvnt_host_ice_sig_is_ours(131), 1);
    EXPECT_EQ(hvnt_host_ice_sig_is_ours(136), 1);
    EXPECT_EQ(hvnt_host_ice_sig_is_ours(130), 0);
    EXPECT_EQ(hvnt_host_ice_sig_is_ours(137), 0);

    Side guest(false, {{"h", 0}});
    guest.update();
    // A guest refuses a sender other than its host at once, whereas a host holds signals from
    // players it does not know yet.
    EXPECT_EQ(hvnt_host_ice_push_signal(guest.hub, "other", 0, 133, 1, "c"), -1);
    EXPECT_EQ(guest.status().rejected_signals, 1u);
    HvntHostIce* idle = hvnt_host_ice_create();
    EXPECT_EQ(hvnt_host_ice_push_signal(idle, "g", 1, 133, 1, "c"), -1);  // no room yet
    hvnt_host_ice_destroy(&idle);
    EXPECT_EQ(idle, nullptr);
}

TEST(HvntHostIce, EarlySignalsWaitForTheirSender) {
    FakeIceNet net;
    Side host(true, {{"other", 2}});
    host.update();
    auto push = [&](const char* from, int seat, int type, int flag, const char* text) {
        return hvnt_host_ice_push_signal(host.hub, from, seat, type, flag, text);
    };
    // Signals from unlisted players are held together with the seat they came from, which is
    // compared when the player appears.
    EXPECT_EQ(push("g", 1, 131, 1, "v=0 fake-ice id=60 gen=0"), 0);
    EXPECT_EQ(push("g", 1, 133, 1, "candidate:1 1 UDP 1 192.168.7.60 5000 typ host"), 0);
    EXPECT_EQ(push("moved", 3, 133, 1, "candidate:1 1 UDP 1 192.168.7.61 5000 typ host"), 0);
    EXPECT_EQ(push("late", 4, 133, 1, "c"), 0);
    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "g"), 2);
    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "moved"), 1);

    // "g" is listed in the seat it signalled from; "moved" signalled from seat 3 but is listed in
    // 5.
    host.seat({{"other", 2}, {"g", 1}, {"moved", 5}});
    host.room.room_revision = 2;
    host.update();
    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "g"), 0);
    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "moved"), 0);  // another seat: dropped
    const HvntHostIceStatus st = host.status();
    ASSERT_EQ(st.listed_peers, 3);
    EXPECT_EQ(st.rows[1].generation, 1);  // "g": its description was replayed
    EXPECT_EQ(st.rows[2].generation, 0);
    FakeIceAgent* g_agent = agent_of(net, 1);
    // The description has to be replayed ahead of the candidate: at generation 0 a candidate
    // marked 1 would not match and would be lost.
    EXPECT_EQ(g_agent->peer_id, 60);
    EXPECT_EQ(g_agent->remote_count, 1u);

    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "late"), 1);
    host.lobby.now += 30001;
    host.update();
    EXPECT_EQ(hvnt_host_ice_held_count(host.hub, "late"), 0);  // nobody claimed it in 30 s
}

TEST(HvntHostIce, StalledGuestReportsFailOnceAndRetriesWithTheNextGeneration) {
    FakeIceNet net;
    // Agents stay at CONNECTED and do not complete, which is the stall the guest has to notice.
    net.hold_connected = true;
    Side host(true, {{"g", 1}});
    Side guest(false, {{"h", 0}});
    const uint64_t created = guest.lobby.now;
    auto step_to = [&](uint64_t t) {
        host.lobby.now = guest.lobby.now = t;
        host.update();
        guest.update();
        deliver(guest, host, "g", 1);
        deliver(host, guest, "h", 0);
    };
    for (int i = 0; i <= 5; ++i) step_to(created + uint64_t(i));  // the agents are made at once
    EXPECT_EQ(agent_of(net, 1)->state, HVNT_ICE_CONNECTED);
    // The limit must be exceeded: nothing is reported at 25000 ms, and one failure at 25001.
    step_to(created + 25000);
    EXPECT_TRUE(guest.lobby.reports.empty());
    step_to(created + 25001);
    ASSERT_EQ(guest.lobby.reports.size(), 1u);
    EXPECT_EQ(guest.lobby.reports[0], R"({"op":"path_report","path":"fail"})");
    EXPECT_STREQ(guest.status().last_path, "fail");
    step_to(created + 30000);  // once for each attempt
    EXPECT_EQ(guest.lobby.reports.size(), 1u);
    // The restart has its own limit, 45000 ms from the same start, so a failed attempt is kept for
    // another 20 s.
    step_to(created + 45000);
    EXPECT_EQ(guest.status().rows[0].generation, 1);
    step_to(created + 45001);
    EXPECT_EQ(guest.status().rows[0].generation, 2);
    EXPECT_EQ(host.status().rows[0].generation, 2);  // the host followed the new description

    // Every attempt that stalls reports once more; the generation after 255 is 1.
    uint64_t t = created + 45001;
    // Each pass is one attempt of 45001 ms, first past the report limit and then past the restart
    // limit. The last of the 254 passes goes from 255 to 1, skipping 0, which in a signal's flag
    // means no generation.
    for (int gen = 3; gen <= 256; ++gen) {
        t += 25001;
        step_to(t);
        t += 20000;
        step_to(t);
    }
    EXPECT_EQ(guest.status().rows[0].generation, 1);
    // One report before the loop and one in each of its 254 passes; the attempt just begun has not
    // stalled yet.
    EXPECT_EQ(guest.lobby.reports.size(), 255u);
    // The host must take 1 after 255 as new, so it cannot simply wait for a higher number.
    EXPECT_EQ(host.status().rows[0].generation, 1);
}

}  // namespace
