// Transports on 127.0.0.1: two LAN transports exchange datagrams; a listener adopts a sender only
// when told to and once it has answered the listener, and then hears no one else; a LAN hub with
// three guests registers and forwards as the session accepts them; oversized datagrams are
// reported; an ICE hub over fake agents.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_protocol.h"
#include "libs/netplay/hvnt_transport.h"
#include "tests/netplay/loopback.h"

namespace {

using Bytes = std::vector<uint8_t>;
using hvnt_test::loopback;
using hvnt_test::Udp;

// No link simulator unless a test asks for one.
struct NoSimulator {
    hvnt_test::ScopedEnv latency{"HVNT_SIM_LATENCY_MS", nullptr};
    hvnt_test::ScopedEnv loss{"HVNT_SIM_LOSS_PCT", nullptr};
};

struct Transport {
    HvntTransport t;
    Transport() { hvnt_transport_init(&t); }
    ~Transport() { hvnt_transport_shutdown(&t); }
    HvntTransport* operator->() { return &t; }
    HvntTransport* get() { return &t; }
};

// The next datagram the transport returns within a few seconds, or an empty vector.
Bytes recv_wait(HvntTransport* t, size_t capacity = 1200, int timeout_ms = 5000) {
    Bytes buf(capacity);
    const uint64_t end = hvnt_os_monotonic_ms() + uint64_t(timeout_ms);
    for (;;) {
        const int n = hvnt_transport_recv(t, buf.data(), buf.size());
        if (n > 0) {
            buf.resize(size_t(n));
            return buf;
        }
        if (n < 0 || hvnt_os_monotonic_ms() >= end) return {};
        hvnt_os_poll_recv(t->socket, 10);
    }
}

// Whatever the transport has waiting now, every datagram of it.
std::vector<Bytes> drain(HvntTransport* t) {
    std::vector<Bytes> all;
    for (int i = 0; i < 64; ++i) {
        Bytes buf(1200);
        const int n = hvnt_transport_recv(t, buf.data(), buf.size());
        if (n <= 0) break;
        buf.resize(size_t(n));
        all.push_back(buf);
    }
    return all;
}

Bytes hello_from(uint8_t seat) {
    Bytes b(64);
    b.resize(size_t(hvnt_proto_encode_hello(b.data(), 64, HVNT_PROTO_MAGIC, 1, seat, 4, 2)));
    return b;
}

int send(HvntTransport* t, const Bytes& d) { return hvnt_transport_send(t, d.data(), d.size()); }

// A listener `a` and a transport `b` sending to it, each on a free port. Another program may take a
// port between its pick and the transport's bind (the transport then refuses it), so a refused start
// picks new ports.
bool start_pair(std::unique_ptr<Transport>& a, std::unique_ptr<Transport>& b) {
    for (int attempt = 0; attempt < 5; ++attempt) {
        const int pa = hvnt_test::free_port(), pb = hvnt_test::free_port();
        if (!pa || !pb || pa == pb) continue;
        a = std::make_unique<Transport>();
        b = std::make_unique<Transport>();
        if (hvnt_transport_start_lan(a->get(), loopback(pa).c_str(), nullptr) == 0 &&
            hvnt_transport_start_lan(b->get(), loopback(pb).c_str(), loopback(pa).c_str()) == 0)
            return true;
    }
    return false;
}

TEST(HvntTransport, TwoLanTransportsExchangeDatagrams) {
    NoSimulator quiet;
    std::unique_ptr<Transport> pair_a, pair_b;
    ASSERT_TRUE(start_pair(pair_a, pair_b));
    Transport& a = *pair_a;
    Transport& b = *pair_b;
    EXPECT_EQ(a->accept_first, 1);
    EXPECT_EQ(b->has_peer, 1);

    // The listener has no one to send to before it has heard someone.
    EXPECT_EQ(send(a.get(), hello_from(0)), -1);
    const Bytes h1 = hello_from(1);
    ASSERT_EQ(send(b.get(), h1), int(h1.size()));
    EXPECT_EQ(recv_wait(a.get()), h1);
    hvnt_transport_accept_pending_peer(a.get());
    EXPECT_EQ(a->has_peer, 0) << "heard once, not yet answered";
    // The listener's datagrams reach the candidate; its answer makes it the peer.
    const Bytes h0 = hello_from(0);
    ASSERT_EQ(send(a.get(), h0), int(h0.size()));
    EXPECT_EQ(recv_wait(b.get()), h0);
    ASSERT_EQ(send(b.get(), h1), int(h1.size()));
    EXPECT_EQ(recv_wait(a.get()), h1);
    hvnt_transport_accept_pending_peer(a.get());
    ASSERT_EQ(a->has_peer, 1);
    ASSERT_EQ(send(a.get(), h0), int(h0.size()));
    EXPECT_EQ(recv_wait(b.get()), h0);
    EXPECT_EQ(drain(a.get()).size(), 0u);
}

TEST(HvntTransport, ListenerAdoptsOnlyWhenAcceptedThenHearsOnlyItsPeer) {
    NoSimulator quiet;
    const int pa = hvnt_test::free_port();
    ASSERT_TRUE(pa);
    Transport a;
    ASSERT_EQ(hvnt_transport_start_lan(a.get(), loopback(pa).c_str(), ""), 0);
    Udp stranger, peer;
    ASSERT_TRUE(stranger.ok() && peer.ok());

    // Both are heard while no one is adopted; the latest source is the pending one, and an accepted
    // source is a candidate until it answers the listener.
    ASSERT_TRUE(stranger.send_to(pa, std::string("stranger-1")));
    EXPECT_EQ(recv_wait(a.get()).size(), 10u);
    hvnt_transport_accept_pending_peer(a.get());
    ASSERT_TRUE(stranger.send_to(pa, std::string("stranger-2")));
    EXPECT_EQ(recv_wait(a.get()).size(), 10u);
    hvnt_transport_accept_pending_peer(a.get());
    EXPECT_EQ(a->has_peer, 0) << "heard twice, but never sent to";
    ASSERT_TRUE(peer.send_to(pa, std::string("peer-1")));
    EXPECT_EQ(recv_wait(a.get()).size(), 6u);
    EXPECT_EQ(a->pending, 1);
    hvnt_transport_accept_pending_peer(a.get());
    EXPECT_EQ(a->has_peer, 0);
    EXPECT_EQ(a->pending, 0);
    // The listener greets both; only the one that then answers becomes the peer.
    ASSERT_EQ(send(a.get(), hello_from(0)), 18);
    EXPECT_EQ(stranger.recv().size(), 18u);
    EXPECT_EQ(peer.recv().size(), 18u);
    ASSERT_TRUE(peer.send_to(pa, std::string("peer-2")));
    EXPECT_EQ(recv_wait(a.get()).size(), 6u);
    hvnt_transport_accept_pending_peer(a.get());
    EXPECT_EQ(a->has_peer, 1);
    EXPECT_EQ(a->peer_addr.port, peer.addr().port);

    // From now on the stranger is discarded and the peer comes through.
    ASSERT_TRUE(stranger.send_to(pa, std::string("stranger-3")));
    ASSERT_TRUE(peer.send_to(pa, std::string("peer-3")));
    const Bytes got = recv_wait(a.get());
    EXPECT_EQ(std::string(got.begin(), got.end()), "peer-3");
    EXPECT_EQ(drain(a.get()).size(), 0u);
    // A later accept changes nothing.
    ASSERT_TRUE(stranger.send_to(pa, std::string("stranger-4")));
    drain(a.get());
    hvnt_transport_accept_pending_peer(a.get());
    ASSERT_EQ(send(a.get(), hello_from(0)), 18);
    EXPECT_EQ(peer.recv().size(), 18u);
    EXPECT_TRUE(stranger.recv(50).empty());
}

TEST(HvntTransport, LanHubRegistersAcceptedGuestsAndForwardsBetweenThem) {
    NoSimulator quiet;
    const int ph = hvnt_test::free_port();
    ASSERT_TRUE(ph);
    Transport hub;
    ASSERT_EQ(hvnt_transport_start_lan_hub(hub.get(), loopback(ph).c_str()), 0);
    Udp g1, g2, g3, other;
    ASSERT_TRUE(g1.ok() && g2.ok() && g3.ok() && other.ok());
    EXPECT_EQ(send(hub.get(), hello_from(0)), 0);  // no guest yet: nothing sent, not an error

    // A guest's first datagram is returned but not forwarded; accepted, it registers the seat.
    Udp* guests[3] = {&g1, &g2, &g3};
    for (int i = 0; i < 3; ++i) {
        const Bytes h = hello_from(uint8_t(i + 1));
        ASSERT_TRUE(guests[i]->send_to(ph, h));
        EXPECT_EQ(recv_wait(hub.get()), h);
        for (int j = 0; j < i; ++j) EXPECT_TRUE(guests[j]->recv(50).empty()) << "forwarded before accept";
        hvnt_transport_accept_pending_peer(hub.get());
        EXPECT_EQ(hub->slot_active[i + 1], 1);
    }

    // Now a guest's datagram reaches the host and every other guest.
    const Bytes from2 = hello_from(2);
    ASSERT_TRUE(g2.send_to(ph, from2));
    EXPECT_EQ(recv_wait(hub.get()), from2);
    EXPECT_EQ(hub->pending_seat, 2);  // a registered guest's datagrams name its seat again
    hvnt_transport_accept_pending_peer(hub.get());
    EXPECT_EQ(g1.recv(), from2);
    EXPECT_EQ(g3.recv(), from2);
    EXPECT_TRUE(g2.recv(50).empty());

    // The host's own datagrams go to every registered guest.
    const Bytes h0 = hello_from(0);
    EXPECT_EQ(send(hub.get(), h0), int(h0.size()));
    for (Udp* g : guests) EXPECT_EQ(g->recv(), h0);

    // START and DELAY_SYNC, seat 9 and a 10-byte datagram register nothing; the short one is not
    // forwarded either, even from a registered guest.
    Bytes start(64), delay(64);
    start.resize(size_t(hvnt_proto_encode_start(start.data(), 64, HVNT_PROTO_MAGIC, 1, 0)));
    delay.resize(size_t(hvnt_proto_encode_delay_sync(delay.data(), 64, HVNT_PROTO_MAGIC, 1, 3, 0)));
    for (const Bytes& d : {start, delay, hello_from(9), Bytes(10, 0)}) {
        ASSERT_TRUE(other.send_to(ph, d));
        EXPECT_EQ(recv_wait(hub.get()), d);
        EXPECT_EQ(hub->pending, 0);
    }
    ASSERT_TRUE(g1.send_to(ph, Bytes(10, 1)));
    EXPECT_EQ(recv_wait(hub.get()).size(), 10u);
    EXPECT_TRUE(g2.recv(50).empty());
    EXPECT_TRUE(g3.recv(50).empty());

    // A seat's new address replaces its old one.
    const Bytes again = hello_from(3);
    ASSERT_TRUE(other.send_to(ph, again));
    EXPECT_EQ(recv_wait(hub.get()), again);
    hvnt_transport_accept_pending_peer(hub.get());
    EXPECT_EQ(send(hub.get(), h0), int(h0.size()));
    EXPECT_EQ(other.recv(), h0);
    EXPECT_TRUE(g3.recv(50).empty());
}

TEST(HvntTransport, ReportsAnOversizedDatagramAndGoesOn) {
    NoSimulator quiet;
    const int pa = hvnt_test::free_port();
    ASSERT_TRUE(pa);
    Transport a;
    ASSERT_EQ(hvnt_transport_start_lan(a.get(), loopback(pa).c_str(), nullptr), 0);
    Udp sender;
    ASSERT_TRUE(sender.ok());
    ASSERT_TRUE(sender.send_to(pa, Bytes(1300, 0x42)));
    ASSERT_TRUE(sender.send_to(pa, Bytes(1200, 0x43)));
    ASSERT_TRUE(hvnt_test::wait_readable(a->socket, 5000));
    Bytes buf(1200);
    EXPECT_EQ(hvnt_transport_recv(a.get(), buf.data(), buf.size()), -1);
    EXPECT_EQ(recv_wait(a.get()), Bytes(1200, 0x43));
}

TEST(HvntTransport, RefusesBadStartsAndArguments) {
    NoSimulator quiet;
    Transport t;
    uint8_t buf[16];
    EXPECT_EQ(hvnt_transport_send(t.get(), buf, 4), -1);  // kind 0
    EXPECT_EQ(hvnt_transport_recv(t.get(), buf, sizeof buf), 0);
    EXPECT_EQ(hvnt_transport_recv(t.get(), nullptr, 16), -1);
    EXPECT_EQ(hvnt_transport_recv(t.get(), buf, 0), -1);
    EXPECT_EQ(hvnt_transport_recv(nullptr, buf, 16), -1);
    EXPECT_EQ(hvnt_transport_start_lan(t.get(), nullptr, nullptr), -1);
    EXPECT_EQ(hvnt_transport_start_lan(t.get(), "127.0.0.1", nullptr), -1);
    const int p = hvnt_test::free_port();
    ASSERT_TRUE(p);
    for (const char* peer : {"127.0.0.1:0", "127.0.0.1", "127.0.0.1:x"}) {
        SCOPED_TRACE(peer);
        EXPECT_EQ(hvnt_transport_start_lan(t.get(), loopback(p).c_str(), peer), -1);
        EXPECT_EQ(t->kind, 0);
        EXPECT_EQ(hvnt_os_socket_valid(t->socket), 0);
    }
    EXPECT_EQ(hvnt_transport_start_lan(t.get(), loopback(p).c_str(), loopback(p).c_str()), 0);
    EXPECT_EQ(hvnt_transport_send(t.get(), nullptr, 4), -1);
    EXPECT_EQ(hvnt_transport_send(t.get(), buf, 0), -1);
    void* agents[8] = {};
    EXPECT_EQ(hvnt_transport_start_ice_hub(t.get(), nullptr, nullptr, agents), -1);
}

// ---- ICE hub over fake agents ----

struct FakeAgent {
    std::deque<Bytes> inbox;
    std::vector<Bytes> sent;
};

int fake_send(void* ctx, const void* data, size_t n) {
    auto* a = static_cast<FakeAgent*>(ctx);
    a->sent.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + n);
    return int(n);
}

int fake_recv(void* ctx, void* buf, size_t capacity, size_t* n) {
    auto* a = static_cast<FakeAgent*>(ctx);
    if (a->inbox.empty()) return -1;
    const Bytes d = a->inbox.front();
    a->inbox.pop_front();
    *n = std::min(d.size(), capacity);
    std::memcpy(buf, d.data(), *n);
    return 0;
}

TEST(HvntTransport, IceHubDiscardsNoiseAndForwardsToTheOtherGuests) {
    NoSimulator quiet;
    FakeAgent g1, g3, g5;
    void* agents[8] = {nullptr, &g1, nullptr, &g3, nullptr, &g5, nullptr, nullptr};
    Transport t;
    void* none[8] = {};
    EXPECT_EQ(hvnt_transport_start_ice_hub(t.get(), fake_send, fake_recv, none), -1);
    ASSERT_EQ(hvnt_transport_start_ice_hub(t.get(), fake_send, fake_recv, agents), 0);
    EXPECT_EQ(t->kind, HVNT_TRANSPORT_ICE_HUB);

    g3.inbox.push_back(Bytes(13, 3));  // too short for a header: discarded
    g3.inbox.push_back(Bytes(14, 4));
    Bytes buf(1200);
    ASSERT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 14);
    EXPECT_EQ(buf[0], 4);
    EXPECT_EQ(t->slot_active[3], 1);
    EXPECT_EQ(t->has_peer, 1);
    ASSERT_EQ(g1.sent.size(), 1u);
    ASSERT_EQ(g5.sent.size(), 1u);
    EXPECT_EQ(g1.sent[0], Bytes(14, 4));
    EXPECT_TRUE(g3.sent.empty());

    // The next receive starts after the seat just read, so a busy guest cannot starve the others.
    g3.inbox.push_back(Bytes(20, 33));
    g5.inbox.push_back(Bytes(20, 55));
    ASSERT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 20);
    EXPECT_EQ(buf[0], 55);
    ASSERT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 20);
    EXPECT_EQ(buf[0], 33);
    EXPECT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 0);

    g1.sent.clear();
    EXPECT_EQ(hvnt_transport_send(t.get(), "abcd", 4), 4);
    EXPECT_EQ(g1.sent.size(), 1u);
    EXPECT_EQ(g3.sent.size(), 2u);  // one forward from seat 5 and this
}

TEST(HvntTransport, SingleAgentKindUsesTheSessionsHooks) {
    NoSimulator quiet;
    FakeAgent agent;
    Transport t;
    t->kind = HVNT_TRANSPORT_ICE;
    t->single_context = &agent;
    t->send_hook = fake_send;
    t->recv_hook = fake_recv;
    agent.inbox.push_back(Bytes(1500, 7));  // an agent hands over its first bytes only
    Bytes buf(1200);
    EXPECT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 1200);
    EXPECT_EQ(hvnt_transport_recv(t.get(), buf.data(), buf.size()), 0);
    EXPECT_EQ(hvnt_transport_send(t.get(), "xy", 2), 2);
    ASSERT_EQ(agent.sent.size(), 1u);
    t->send_hook = nullptr;
    EXPECT_EQ(hvnt_transport_send(t.get(), "xy", 2), -1);
}

}  // namespace
