// The link simulator: its clamps and their lines, arrival order and delay at a fixed latency, a
// seeded loss pattern that repeats, the overflow line when every slot is busy, a datagram too long
// for the caller's buffer, and a LAN transport's receive through it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "libs/netplay/hvnt_netsim.h"
#include "libs/netplay/hvnt_transport.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::ScopedEnv;

struct Env {
    const char* latency;
    const char* jitter;
    const char* loss;
    const char* seed;
};

// Sets the four variables (null: unset) for the object's lifetime.
struct SimEnv {
    ScopedEnv latency, jitter, loss, seed;
    explicit SimEnv(const Env& e)
        : latency("HVNT_SIM_LATENCY_MS", e.latency),
          jitter("HVNT_SIM_JITTER_MS", e.jitter),
          loss("HVNT_SIM_LOSS_PCT", e.loss),
          seed("HVNT_SIM_SEED", e.seed) {}
};

// Creates a simulator under `e`, keeping what it printed.
HvntNetsim* create(const Env& e, std::string* printed) {
    SimEnv env(e);
    testing::internal::CaptureStderr();
    HvntNetsim* sim = hvnt_netsim_create();
    *printed = testing::internal::GetCapturedStderr();
    return sim;
}

void destroy(HvntNetsim* sim) {
    testing::internal::CaptureStderr();
    hvnt_netsim_destroy(sim);
    testing::internal::GetCapturedStderr();
}

TEST(HvntNetsim, ClampsItsSettingsAndSaysSo) {
    struct Case {
        const char* name;
        Env env;
        bool created;
        uint32_t latency, jitter, loss;
        const char* line;  // a line it must print (null: it prints nothing)
    };
    const Case cases[] = {
        {"nothing set", {nullptr, nullptr, nullptr, nullptr}, false, 0, 0, 0, nullptr},
        {"latency 0, no loss", {"0", "5", nullptr, nullptr}, false, 0, 0, 0, nullptr},
        {"not a number", {"x20", nullptr, "abc", nullptr}, false, 0, 0, 0, nullptr},
        {"loss 100", {nullptr, nullptr, "100", nullptr}, true, 0, 0, 90,
         "hvnt: HVNT_SIM_LOSS_PCT=100 clamped to 90 — above that the handshakes never complete and the run "
         "measures nothing\n"},
        {"latency 2001", {"2001", nullptr, nullptr, nullptr}, false, 0, 0, 0,
         "hvnt: HVNT_SIM_LATENCY_MS=2001 exceeds the 2000 ms ceiling — refusing to engage (a hold that long is "
         "indistinguishable from a hung link)\n"},
        {"latency 2000", {"2000", nullptr, nullptr, nullptr}, true, 2000, 0, 0, nullptr},
        {"jitter 50 over latency 20", {"20", "50", nullptr, nullptr}, true, 20, 20, 0,
         "hvnt: HVNT_SIM_JITTER_MS=50 clamped to the 20 ms latency (a wider spread would need negative delay)\n"},
        {"digits then text", {"30ms", "7x", "5%", nullptr}, true, 30, 7, 5, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        HvntNetsim* sim = create(c.env, &printed);
        ASSERT_EQ(sim != nullptr, c.created);
        if (c.line) {
            EXPECT_NE(printed.find(c.line), std::string::npos) << printed;
        } else if (!c.created) {
            EXPECT_EQ(printed, "");
        }
        if (!sim) continue;
        EXPECT_EQ(sim->latency_ms, c.latency);
        EXPECT_EQ(sim->jitter_ms, c.jitter);
        EXPECT_EQ(sim->loss_pct, c.loss);
        char engaged[256];
        std::snprintf(engaged, sizeof engaged,
                      "hvnt: *** LINK SIMULATOR ENGAGED *** +%ums recv delay, +/-%ums jitter, %u%% loss (this side "
                      "only; peer adds its own). held=0 dropped=0 overflow=0 queue=0/8514\n",
                      c.latency, c.jitter, c.loss);
        EXPECT_NE(printed.find(engaged), std::string::npos) << printed;
        testing::internal::CaptureStderr();
        hvnt_netsim_destroy(sim);
        EXPECT_EQ(testing::internal::GetCapturedStderr(),
                  "hvnt: link simulator released — held=0 dropped=0 overflow=0 peak queue=0\n");
    }
}

TEST(HvntNetsim, KeepsArrivalOrderAndTheLatency) {
    std::string printed;
    HvntNetsim* sim = create({"100", nullptr, nullptr, nullptr}, &printed);
    ASSERT_NE(sim, nullptr);
    const uint8_t one[3] = {1, 1, 1}, two[5] = {2, 2, 2, 2, 2};
    HvntSockAddr src = hvnt_test::loopback_addr(4000);
    const uint64_t t1 = hvnt_os_monotonic_ms();
    ASSERT_EQ(hvnt_netsim_hold(sim, one, sizeof one, &src), 1);
    hvnt_os_sleep_micros(1000);
    const uint64_t t2 = hvnt_os_monotonic_ms();
    ASSERT_EQ(hvnt_netsim_hold(sim, two, sizeof two, nullptr), 1);
    EXPECT_EQ(sim->queue, 2u);

    uint8_t buf[1200];
    std::vector<std::pair<int, uint64_t>> out;  // length, time it came out
    HvntSockAddr from{};
    std::vector<HvntSockAddr> sources;
    const uint64_t end = t1 + 10000;
    while (out.size() < 2 && hvnt_os_monotonic_ms() < end) {
        const int n = hvnt_netsim_due(sim, buf, sizeof buf, &from);
        if (n > 0) {
            out.emplace_back(n, hvnt_os_monotonic_ms());
            sources.push_back(from);
        } else {
            hvnt_os_sleep_micros(2000);
        }
    }
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].first, 3);
    EXPECT_EQ(out[1].first, 5);
    EXPECT_GE(out[0].second, t1 + 100);
    EXPECT_GE(out[1].second, t2 + 100);
    EXPECT_EQ(sources[0].port, src.port);
    EXPECT_EQ(sources[1].family, 0);  // held without a source
    EXPECT_EQ(sim->queue, 0u);
    EXPECT_EQ(sim->peak_queue, 2u);
    EXPECT_EQ(hvnt_netsim_due(sim, buf, sizeof buf, nullptr), 0);
    destroy(sim);
}

// Which of `count` datagrams the simulator under `seed` drops.
std::vector<bool> loss_pattern(const char* seed, int count) {
    std::string printed;
    HvntNetsim* sim = create({nullptr, nullptr, "10", seed}, &printed);
    std::vector<bool> dropped;
    if (!sim) return dropped;
    uint8_t d[8] = {};
    uint8_t buf[16];
    for (int i = 0; i < count; ++i) {
        const uint64_t before = sim->dropped;
        hvnt_netsim_hold(sim, d, sizeof d, nullptr);
        dropped.push_back(sim->dropped != before);
        while (hvnt_netsim_due(sim, buf, sizeof buf, nullptr) > 0) {
        }
    }
    destroy(sim);
    return dropped;
}

// On a given clock every datagram comes out in its own time, while holds and deliveries
// interleave and slots are freed and reused in between; a reader that comes by only every 10 ms
// gets each one at its first visit after its due time.
TEST(HvntNetsim, GivenClockTimesEveryHold) {
    struct Case {
        const char* name;
        const char* latency;
        const char* jitter;
        uint64_t lo, hi;  // the delay each datagram must see, before the reader's lateness
        int read_every;   // ms
    };
    const Case cases[] = {
        {"fixed", "100", nullptr, 100, 100, 1},
        {"jitter", "100", "50", 50, 150, 1},
        {"fixed, slow reader", "100", nullptr, 100, 100, 10},
        {"jitter, slow reader", "100", "50", 50, 150, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string printed;
        HvntNetsim* sim = create({c.latency, c.jitter, nullptr, "9"}, &printed);
        ASSERT_NE(sim, nullptr);
        uint64_t now = 5000;
        hvnt_netsim_set_clock(
            sim, [](void* user) { return *static_cast<uint64_t*>(user); }, &now);
        std::vector<uint64_t> held_at;  // by sequence number
        std::vector<int64_t> delay;     // -1 until it came out
        uint8_t buf[1200];
        for (int ms = 0; ms < 1000; ++ms, ++now) {
            // Bursts of 0..3 datagrams a millisecond, each carrying its sequence number.
            for (int k = 0; k < (ms * 7 + 3) % 4 && ms < 700; ++k) {
                const uint32_t seq = uint32_t(held_at.size());
                uint8_t d[4] = {uint8_t(seq), uint8_t(seq >> 8), 0, 0};
                ASSERT_EQ(hvnt_netsim_hold(sim, d, sizeof d, nullptr), 1);
                held_at.push_back(now);
                delay.push_back(-1);
            }
            if (ms % c.read_every != 0) continue;
            for (int n; (n = hvnt_netsim_due(sim, buf, sizeof buf, nullptr)) > 0;) {
                ASSERT_EQ(n, 4);
                const uint32_t seq = buf[0] | uint32_t(buf[1]) << 8;
                ASSERT_LT(seq, delay.size());
                ASSERT_EQ(delay[seq], -1);
                delay[seq] = int64_t(now - held_at[seq]);
            }
        }
        ASSERT_GT(held_at.size(), 500u);
        EXPECT_EQ(sim->queue, 0u);
        for (size_t i = 0; i < delay.size(); ++i) {
            EXPECT_GE(delay[i], int64_t(c.lo)) << i;
            EXPECT_LT(delay[i], int64_t(c.hi) + c.read_every) << i;
        }
        destroy(sim);
    }
}

// A datagram held later into a freed lower slot, overtaken twice by older ones at one reading,
// still comes out.
TEST(HvntNetsim, LaterHoldInALowerSlotIsNotForgotten) {
    std::string printed;
    HvntNetsim* sim = create({"100", nullptr, nullptr, nullptr}, &printed);
    ASSERT_NE(sim, nullptr);
    uint64_t now = 0;
    hvnt_netsim_set_clock(sim, [](void* user) { return *static_cast<uint64_t*>(user); }, &now);
    uint8_t buf[1200];
    for (uint8_t id : {1, 2, 3}) {  // slots 0, 1, 2, due at 100, 101, 102
        ASSERT_EQ(hvnt_netsim_hold(sim, &id, 1, nullptr), 1);
        ++now;
    }
    now = 100;
    ASSERT_EQ(hvnt_netsim_due(sim, buf, sizeof buf, nullptr), 1);
    EXPECT_EQ(buf[0], 1);
    now = 101;
    const uint8_t late = 4;  // slot 0 again, due at 201
    ASSERT_EQ(hvnt_netsim_hold(sim, &late, 1, nullptr), 1);
    now = 202;
    std::vector<int> order;
    for (int i = 0; i < 5 && hvnt_netsim_due(sim, buf, sizeof buf, nullptr) == 1; ++i)
        order.push_back(buf[0]);
    EXPECT_EQ(order, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(sim->queue, 0u);
    destroy(sim);
}

TEST(HvntNetsim, SeededLossRepeatsItsPattern) {
    const std::vector<bool> first = loss_pattern("7", 2000);
    const std::vector<bool> second = loss_pattern("7", 2000);
    ASSERT_EQ(first.size(), 2000u);
    EXPECT_EQ(first, second);
    int drops = 0;
    for (bool d : first) drops += d;
    EXPECT_GT(drops, 120);  // about 10 %
    EXPECT_LT(drops, 280);
    EXPECT_NE(loss_pattern("8", 2000), first);
    // A zero seed would stop the generator; it means the default seed instead.
    EXPECT_EQ(loss_pattern("0", 200), loss_pattern(nullptr, 200));
}

TEST(HvntNetsim, OverflowsUndelayedWhenEverySlotIsBusy) {
    std::string printed;
    HvntNetsim* sim = create({"2000", nullptr, nullptr, nullptr}, &printed);
    ASSERT_NE(sim, nullptr);
    uint8_t d[4] = {9, 9, 9, 9};
    for (int i = 0; i < HVNT_NETSIM_SLOTS; ++i) ASSERT_EQ(hvnt_netsim_hold(sim, d, sizeof d, nullptr), 1) << i;
    EXPECT_EQ(sim->queue, 8514u);
    for (uint64_t total = 1; total <= 2; ++total) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(hvnt_netsim_hold(sim, d, sizeof d, nullptr), 0);
        const std::string line = testing::internal::GetCapturedStderr();
        EXPECT_EQ(line, "hvnt: LINK SIMULATOR OVERFLOW — hold queue full at 8514, delivering undelayed (total " +
                            std::to_string(total) + "). Timings in this run are NOT the configured ones.\n");
    }
    EXPECT_EQ(sim->overflow, 2u);
    EXPECT_EQ(sim->held, 8514u);
    // Lengths it cannot hold are the caller's to deliver.
    EXPECT_EQ(hvnt_netsim_hold(sim, d, 0, nullptr), 0);
    EXPECT_EQ(hvnt_netsim_hold(nullptr, d, 4, nullptr), 0);
    destroy(sim);
}

TEST(HvntNetsim, DropsADatagramTooLongForTheCallersBuffer) {
    std::string printed;
    HvntNetsim* sim = create({"1", nullptr, nullptr, nullptr}, &printed);
    ASSERT_NE(sim, nullptr);
    uint8_t d[100] = {};
    ASSERT_EQ(hvnt_netsim_hold(sim, d, sizeof d, nullptr), 1);
    hvnt_os_sleep_micros(5000);
    uint8_t small[50];
    testing::internal::CaptureStderr();
    EXPECT_EQ(hvnt_netsim_due(sim, small, sizeof small, nullptr), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "hvnt: link simulator dropping a 100-byte datagram into a 50-byte buffer — this is a caller bug, not "
              "simulated loss\n");
    EXPECT_EQ(sim->queue, 0u);
    destroy(sim);
}

TEST(HvntNetsim, DelaysWhatALanTransportReceives) {
    const int pa = hvnt_test::free_port();
    ASSERT_TRUE(pa);
    SimEnv env({"80", nullptr, nullptr, nullptr});
    HvntTransport t;
    hvnt_transport_init(&t);
    ASSERT_EQ(hvnt_transport_start_lan(&t, hvnt_test::loopback(pa).c_str(), nullptr), 0);
    hvnt_test::Udp peer;
    ASSERT_TRUE(peer.ok());
    uint8_t buf[1200];
    testing::internal::CaptureStderr();
    EXPECT_EQ(hvnt_transport_recv(&t, buf, sizeof buf), 0);  // creates the simulator
    const uint64_t sent = hvnt_os_monotonic_ms();
    ASSERT_TRUE(peer.send_to(pa, std::string("late")));
    int n = 0;
    while (n == 0 && hvnt_os_monotonic_ms() < sent + 10000) {
        n = hvnt_transport_recv(&t, buf, sizeof buf);
        if (n == 0) hvnt_os_sleep_micros(2000);
    }
    const uint64_t got = hvnt_os_monotonic_ms();
    ASSERT_EQ(n, 4);
    EXPECT_GE(got, sent + 80);
    // The held datagram keeps its source, so the session can still take its sender as a candidate.
    EXPECT_EQ(t.pending, 1);
    hvnt_transport_accept_pending_peer(&t);
    EXPECT_EQ(t.candidates[0].used, 1);
    EXPECT_EQ(t.candidates[0].addr.port, peer.addr().port);
    // A new start releases the simulator; the next receive reads the environment again.
    ASSERT_NE(t.netsim, nullptr);
    hvnt_transport_shutdown(&t);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_NE(printed.find("hvnt: *** LINK SIMULATOR ENGAGED *** +80ms"), std::string::npos);
    EXPECT_NE(printed.find("hvnt: link simulator released — held=1 dropped=0 overflow=0 peak queue=1"),
              std::string::npos);
    EXPECT_EQ(t.netsim, nullptr);
    EXPECT_EQ(t.netsim_tried, 0);
}

}  // namespace
