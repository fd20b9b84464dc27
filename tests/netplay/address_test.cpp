// Sockets, clocks and addresses: host:port texts, resolution without a look-up, port rewriting,
// the ranking of this machine's addresses, free-port search, random bytes, the would-block flag,
// the truncation rule and the sleep.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "libs/netplay/hvnt_address.h"
#include "libs/netplay/hvnt_platform.h"
#include "tests/netplay/loopback.h"

namespace {

using hvnt_test::Udp;

// Exercises the address, socket, clock and random helpers of netplay. Parsing, port rewriting and
// ranking are pure functions checked against fixed tables. The other tests meet the real machine,
// whose interfaces, ports and timing vary, so they check relations and limits, or judge a port
// only while they hold it themselves. ip() and cand() build the ranking input, and Holder occupies
// a port for as long as it lives. Most helpers answer -1 on failure and 0 or a count on success,
// while the port and validity checks answer yes or no.
TEST(HvntAddress, ParsesHostPortTexts) {
    struct Case {
        const char* text;
        int result;
        const char* host;
        uint16_t port;
    };
    const Case cases[] = {
        {"host:", -1, "", 0},
        {"host:70000", -1, "", 0},
        {"host:65536", -1, "", 0},
        {"host:12a", -1, "", 0},
        {"host:-1", -1, "", 0},
        {"host", -1, "", 0},
        {":7777", 0, "0.0.0.0", 7777},
        {"a:b:9", 0, "a:b", 9},
        {"10.0.0.2:0", 0, "10.0.0.2", 0},
        {"example.net:65535", 0, "example.net", 65535},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Neither start value occurs among the expected results, so a match proves that the call
        // wrote both.
        char host[64] = "untouched";
        uint16_t port = 1;
        ASSERT_EQ(hvnt_os_parse_hostport(c.text, host, sizeof host, &port), c.result);
        if (c.result == 0) {
            EXPECT_STREQ(host, c.host);
            EXPECT_EQ(port, c.port);
        }
    }
    uint16_t port = 0;
    EXPECT_EQ(hvnt_os_parse_hostport(nullptr, nullptr, 0, &port), -1);
    EXPECT_EQ(hvnt_os_parse_hostport("a:1", nullptr, 0, nullptr), -1);
    EXPECT_EQ(hvnt_os_parse_hostport("a:1", nullptr, 0, &port), 0);  // the host is not asked for
    EXPECT_EQ(port, 1);

    // A host part of capacity - 1 characters fits; one more does not.
    char host[8];
    EXPECT_EQ(hvnt_os_parse_hostport("abcdefg:1", host, sizeof host, &port), 0);
    EXPECT_STREQ(host, "abcdefg");
    EXPECT_EQ(hvnt_os_parse_hostport("abcdefgh:1", host, sizeof host, &port), -1);
}

TEST(HvntAddress, ResolvesWithoutALookUpWhereItCan) {
    HvntSockAddr a{};
    // Three ways to ask for any address. The cast gives the list a single element type; a bare
    // nullptr would not compile here.
    for (const char* any : {"0.0.0.0", "", static_cast<const char*>(nullptr)}) {
        ASSERT_EQ(hvnt_os_resolve_sockaddr(any, 7777, &a), 0);
        EXPECT_EQ(a.family, HVNT_AF_INET);
        EXPECT_EQ(a.addr, 0u);
        // 7777 is 0x1E61, which a little-endian host holds as 0x611E once it is in network order.
        EXPECT_EQ(a.port, uint16_t((7777 >> 8) | ((7777 & 0xFF) << 8)));  // network order
    }
    ASSERT_EQ(hvnt_os_resolve_sockaddr("192.168.1.5", 1, &a), 0);
    // The address is in network order, so its first byte in memory is the first number of the
    // text.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&a.addr);
    EXPECT_EQ(bytes[0], 192);
    EXPECT_EQ(bytes[3], 5);
    ASSERT_EQ(hvnt_os_resolve_sockaddr("localhost", 9, &a), 0);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(&a.addr)[0], 127);
    EXPECT_EQ(hvnt_os_resolve_sockaddr("1.2.3.4", 1, nullptr), -1);
}

TEST(HvntAddress, RewritesTheEndpointPort) {
    struct Case {
        const char* text;
        int port;
        size_t capacity;
        int result;
        const char* after;
    };
    // The old port is replaced without being checked, so even "abc" will do, and a missing one is
    // appended. Unlike parsing, this refuses port 0.
    const Case cases[] = {
        {"1.2.3.4:abc", 9000, 64, 0, "1.2.3.4:9000"},
        {"host", 9000, 64, 0, "host:9000"},
        {"", 9000, 64, 0, "0.0.0.0:9000"},
        {":5", 9000, 64, 0, "0.0.0.0:9000"},
        {"10.0.0.2:7777", 7778, 64, 0, "10.0.0.2:7778"},
        {"10.0.0.2:7777", 0, 64, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 65536, 64, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 7778, 3, -1, "10.0.0.2:7777"},
        {"10.0.0.2:7777", 65535, 14, -1, "10.0.0.2:7777"},  // 14 characters need 15 bytes
        {"10.0.0.2:7777", 65535, 15, 0, "10.0.0.2:65535"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char text[64];
        std::snprintf(text, sizeof text, "%s", c.text);
        // The capacity passed is the row's, not the array's, so short buffers can be tried while
        // the array keeps room for the whole text.
        EXPECT_EQ(hvnt_endpoint_set_port(text, c.capacity, c.port), c.result);
        // Failing rows expect the original text: a refused call leaves the endpoint as it was.
        EXPECT_STREQ(text, c.after);
    }
    EXPECT_EQ(hvnt_endpoint_set_port(nullptr, 64, 1), -1);
}

// Gives a number with the first part in the top byte: ip(192, 168, 1, 5) is 0xC0A80105. The casts
// come before the shifts because 192 << 24 does not fit a signed int.
uint32_t ip(int a, int b, int c, int d) { return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(c) << 8 | uint32_t(d); }

HvntIpv4Candidate cand(uint32_t address, const char* name) {
    HvntIpv4Candidate c{};
    c.address = address;
    std::snprintf(c.name, sizeof c.name, "%s", name);
    return c;
}

TEST(HvntAddress, RanksThisMachinesAddresses) {
    const std::vector<HvntIpv4Candidate> list = {
        cand(ip(127, 0, 0, 1), "lo"),      cand(ip(203, 0, 113, 9), "wan"), cand(ip(192, 168, 1, 5), "eth0"),
        cand(ip(10, 0, 0, 2), "vpn"),      cand(ip(169, 254, 3, 3), "ll"),  cand(ip(100, 64, 0, 9), "cgn"),
        cand(ip(192, 168, 1, 5), "eth0b"),
    };
    HvntIpv4Entry rows[8] = {};
    // Seven candidates hold one duplicate, which leaves six rows. The routed address leads,
    // followed by private, 100.64 shared, public, link-local and loopback addresses.
    ASSERT_EQ(hvnt_ipv4_normalize_candidates(list.data(), list.size(), ip(192, 168, 1, 5), rows, 8), 6);
    const char* expected[] = {"192.168.1.5", "10.0.0.2", "100.64.0.9", "203.0.113.9", "169.254.3.3", "127.0.0.1"};
    for (int i = 0; i < 6; ++i) EXPECT_STREQ(rows[i].address, expected[i]) << i;
    EXPECT_STREQ(rows[0].name, "eth0");  // the name breaks the tie between duplicates
    EXPECT_STREQ(rows[6].address, "");

    // Without a route the private class leads; 0.x and 224+ are dropped; a missing name is named.
    const std::vector<HvntIpv4Candidate> more = {
        cand(ip(0, 1, 2, 3), "zero"), cand(ip(224, 0, 0, 1), "mc"), cand(ip(255, 255, 255, 255), "bc"),
        cand(ip(172, 31, 0, 1), ""),  cand(ip(172, 32, 0, 1), "pub"), cand(ip(10, 0, 0, 1), "a"),
    };
    ASSERT_EQ(hvnt_ipv4_normalize_candidates(more.data(), more.size(), 0, rows, 8), 3);
    EXPECT_STREQ(rows[0].address, "10.0.0.1");
    EXPECT_STREQ(rows[1].address, "172.31.0.1");
    EXPECT_STREQ(rows[1].name, "Unnamed interface");
    EXPECT_STREQ(rows[2].address, "172.32.0.1");

    // Counted beyond the capacity, written within it; a null array with capacity 0 only counts.
    HvntIpv4Entry two[2] = {};
    EXPECT_EQ(hvnt_ipv4_normalize_candidates(list.data(), list.size(), 0, two, 2), 6);
    EXPECT_STREQ(two[0].address, "10.0.0.2");
    EXPECT_STREQ(two[1].address, "192.168.1.5");
    EXPECT_EQ(hvnt_ipv4_normalize_candidates(list.data(), list.size(), 0, nullptr, 0), 6);
    // A null pointer is an error only when its count or capacity is not zero.
    EXPECT_EQ(hvnt_ipv4_normalize_candidates(nullptr, 1, 0, rows, 8), -1);
    EXPECT_EQ(hvnt_ipv4_normalize_candidates(list.data(), 1, 0, nullptr, 1), -1);
    EXPECT_EQ(hvnt_ipv4_normalize_candidates(nullptr, 0, 0, nullptr, 0), 0);
}

TEST(HvntAddress, EnumeratesTheMachinesAddresses) {
    const int count = hvnt_ipv4_enumerate(nullptr, 0);
    ASSERT_GE(count, 0);
    // The extra row keeps the pointer non-null on a machine without addresses, since a null array
    // with a capacity is refused, as the last check shows.
    std::vector<HvntIpv4Entry> rows(size_t(count) + 1);
    ASSERT_EQ(hvnt_ipv4_enumerate(rows.data(), rows.size()), count);
    for (int i = 0; i < count; ++i) {
        unsigned a, b, c, d;
        EXPECT_EQ(std::sscanf(rows[size_t(i)].address, "%u.%u.%u.%u", &a, &b, &c, &d), 4) << rows[size_t(i)].address;
        EXPECT_NE(rows[size_t(i)].name[0], '\0');
    }
    EXPECT_EQ(hvnt_ipv4_enumerate(nullptr, 1), -1);
}

// Binds 0.0.0.0:port for the object's lifetime (if the port is taken already, it stays taken).
struct Holder {
    HvntSocket s = hvnt_os_socket_create_dgram();
    bool bound = false;  // false when another process holds the port
    explicit Holder(int port) {
        HvntSockAddr a{};
        hvnt_os_resolve_sockaddr(nullptr, uint16_t(port), &a);
        bound = hvnt_os_bind(s, &a) == 0;
    }
    // Closing the socket frees the port. A copied Holder would close the same socket twice, so the
    // list below keeps them behind unique_ptr.
    ~Holder() { hvnt_os_socket_destroy(&s); }
};

TEST(HvntAddress, FindsTheFirstFreePort) {
    {
        // With 65530..65535 taken, the search from 65530 ends there instead of going past 65535.
        // Judged once this process holds all six (a test process running at the same time may
        // hold them for a moment).
        std::vector<std::unique_ptr<Holder>> held;
        bool all = false;
        for (int attempt = 0; attempt < 50 && !all; ++attempt) {
            // Frees the ports taken by the last attempt first; otherwise the new sockets would
            // collide with this test's own. Fifty attempts with 20 ms between them wait about a
            // second in all.
            held.clear();
            all = true;
            for (int p = 65530; p <= 65535; ++p) {
                held.push_back(std::make_unique<Holder>(p));
                all = all && held.back()->bound;
            }
            if (!all) hvnt_os_sleep_micros(20000);
        }
        // If another process kept one of the ports throughout, nothing is judged here and the test
        // goes on.
        if (all) {
            for (int p = 65530; p <= 65535; ++p) EXPECT_EQ(hvnt_udp_port_available(p), 0) << p;
            EXPECT_EQ(hvnt_udp_find_free_port(65530, 100), -1);
        }
    }
    {
        // Judged only while this process holds 7777: another one holding it may let it go at any
        // moment.
        Holder h(7777);
        if (h.bound) {
            EXPECT_EQ(hvnt_udp_port_available(7777), 0);
        }
        if (h.bound && hvnt_udp_port_available(7778)) {
            // A limit of 0 does not mean no search: the port after the taken one is still found.
            EXPECT_EQ(hvnt_udp_find_free_port(7777, 0), 7778);
        }
    }
    const int p = hvnt_test::free_port();
    ASSERT_GT(p, 0);
    {
        Holder h(p);
        const int next = hvnt_udp_find_free_port(p, 64);
        EXPECT_GT(next, p);
    }
    // Ports outside 1 to 65535 count as not available rather than as an error.
    EXPECT_EQ(hvnt_udp_port_available(0), 0);
    EXPECT_EQ(hvnt_udp_port_available(65536), 0);
}

TEST(HvntAddress, SocketsClocksAndRandomBytes) {
    uint8_t buf[64] = {};
    EXPECT_EQ(hvnt_os_random_bytes(nullptr, 0), 0);
    EXPECT_EQ(hvnt_os_random_bytes(nullptr, 4), -1);
    ASSERT_EQ(hvnt_os_random_bytes(buf, sizeof buf), 0);
    int nonzero = 0;
    for (uint8_t b : buf) nonzero += b != 0;
    // The buffer starts as zeros, so a call that filled only half of its 64 bytes could not get
    // past 32. Real random bytes contain a zero only once in 256 on average.
    EXPECT_GT(nonzero, 32);

    EXPECT_EQ(hvnt_os_socket_valid(HVNT_INVALID_SOCKET), 0);
    HvntSocket none = HVNT_INVALID_SOCKET;
    // Destroying an invalid socket or a null pointer must do nothing.
    hvnt_os_socket_destroy(&none);
    hvnt_os_socket_destroy(nullptr);
    EXPECT_EQ(hvnt_os_poll_recv(HVNT_INVALID_SOCKET, 0), -1);
    // 7 is neither answer, so the check below shows that the flag is written even when the socket
    // is invalid.
    int would_block = 7;
    EXPECT_EQ(hvnt_os_recvfrom(HVNT_INVALID_SOCKET, buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 0);

    // An empty queue is a would-block; a datagram longer than the buffer is an error, not a cut.
    Udp a, b;
    ASSERT_TRUE(a.ok() && b.ok());
    EXPECT_EQ(hvnt_os_recvfrom(a.socket(), buf, sizeof buf, nullptr, &would_block), -1);
    EXPECT_EQ(would_block, 1);
    // A negative time-out returns at once, unlike poll(), where it means waiting without end.
    EXPECT_EQ(hvnt_os_poll_recv(a.socket(), -5), 0);
    std::vector<uint8_t> big(100, 0x11);
    ASSERT_TRUE(b.send_to(a.port(), big));
    ASSERT_TRUE(hvnt_test::wait_readable(a.socket(), 5000));
    HvntSockAddr from{};
    EXPECT_EQ(hvnt_os_recvfrom(a.socket(), buf, sizeof buf, &from, &would_block), -1);
    EXPECT_EQ(would_block, 0);
    // Exactly the buffer's 64 bytes is still accepted. It also shows that the oversized datagram
    // was taken off the queue, or this receive would meet it again.
    ASSERT_TRUE(b.send_to(a.port(), big.data(), 64));
    ASSERT_TRUE(hvnt_test::wait_readable(a.socket(), 5000));
    EXPECT_EQ(hvnt_os_recvfrom(a.socket(), buf, sizeof buf, &from, &would_block), 64);
    EXPECT_EQ(from.port, b.addr().port);
    EXPECT_EQ(from.addr, b.addr().addr);

    // Clocks move forward; a sub-millisecond sleep sleeps at least as long as asked.
    const uint64_t m0 = hvnt_os_monotonic_ms();
    const auto t0 = std::chrono::steady_clock::now();
    hvnt_os_sleep_micros(300);
    hvnt_os_sleep_micros(0);
    // Only the lower limit is checked, because the scheduler may stretch any sleep.
    EXPECT_GE(std::chrono::steady_clock::now() - t0, std::chrono::microseconds(300));
    EXPECT_GE(hvnt_os_monotonic_ms(), m0);
    const auto wall = std::chrono::duration_cast<std::chrono::milliseconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    // A minute of tolerance absorbs delays and clock adjustments, yet a wrong epoch or unit would
    // still miss by far.
    EXPECT_NEAR(double(hvnt_os_wall_ms()), double(wall), 60000.0);
}

}  // namespace
