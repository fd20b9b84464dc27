// STUN discovery: the Binding response parser on a table of messages, and discovery against a
// fake STUN server on 127.0.0.1 (the default public server is never contacted).
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "libs/netplay/hvnt_stun.h"
#include "vessik_byte_order.h"

namespace {

// The transaction id that response() stamps by default and that the parser table passes as the
// expected one, so a row fails the id check only when it supplies a different id.
const uint8_t kTid[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};

// An attribute: type and value (padded to 4 bytes).
struct Attr {
    uint16_t type;
    std::vector<uint8_t> value;
};

// Takes address and port in host order and builds the 8-byte value: reserved, family, port,
// address. The XOR form masks the address with the STUN magic cookie and the port with the
// cookie's upper 16 bits, so port 50000 (0xC350) goes out as 0xE242. The parser has to undo
// exactly this to get kAddr back.
Attr address_attr(bool xored, uint32_t address, uint16_t port, uint8_t family = 1,
                  uint8_t reserved = 0) {
    if (xored) {
        address ^= 0x2112A442u;
        port ^= 0x2112;
    }
    std::vector<uint8_t> v{reserved, family};
    vessik_append_be16(v, port);
    vessik_append_be32(v, address);
    return {uint16_t(xored ? 0x0020 : 0x0001), v};
}

// Lays out a whole message: a 20-byte header (type, body length, cookie, 12-byte id) and then the
// attributes. The body is built first because the header carries its padded length. `tid` must
// point to at least 12 readable bytes.
std::vector<uint8_t> response(const std::vector<Attr>& attrs, const uint8_t* tid = kTid,
                              uint16_t type = 0x0101) {
    std::vector<uint8_t> body;
    for (const Attr& a : attrs) {
        vessik_append_be16(body, a.type);
        // The length field holds the unpadded size while the body grows by the padded one: a
        // 5-byte value is written with length 5 but takes 4 + 8 = 12 bytes. Padding by the total
        // body size works because each attribute starts on a multiple of 4.
        vessik_append_be16(body, uint16_t(a.value.size()));
        body.insert(body.end(), a.value.begin(), a.value.end());
        while (body.size() % 4) body.push_back(0);
    }
    std::vector<uint8_t> m;
    vessik_append_be16(m, type);
    vessik_append_be16(m, uint16_t(body.size()));
    vessik_append_be32(m, 0x2112A442u);
    m.insert(m.end(), tid, tid + 12);
    m.insert(m.end(), body.begin(), body.end());
    return m;
}

constexpr uint32_t kAddr = (203u << 24) | (0u << 16) | (113u << 8) | 7u;

TEST(HvntStun, ParserTable) {
    const uint8_t other_tid[12] = {9};
    auto software = Attr{0x8022, {'t', 'e', 's', 't', '!'}};
    auto bad_length = response({address_attr(true, kAddr, 50000)});
    // Byte 3 is the low byte of the header's body length, raised here from 12 to 16 while 12 bytes
    // follow the header.
    bad_length[3] += 4;  // says more than arrived
    auto overrun = response({Attr{0x8022, {1, 2, 3, 4}}});
    // Offset 23 is the 20-byte header plus 3, the low byte of the first attribute's length. The
    // header's own length stays right, so only the attribute walk can detect this one.
    overrun[23] = 40;  // the attribute runs past the end
    auto odd_body = response({address_attr(true, kAddr, 50000)});
    odd_body.push_back(0);
    // The length is raised together with the extra byte, so both say 13 and the row tests the
    // alignment rule, not a size mismatch.
    odd_body[3] += 1;  // not a multiple of 4
    auto bad_cookie = response({address_attr(true, kAddr, 50000)});
    bad_cookie[4] = 0;
    struct Row {
        const char* name;
        std::vector<uint8_t> msg;
        // 0 is an accepted response, 1 a well-formed one for another transaction, and -1 anything
        // rejected. The address and port of a row are compared only when this is 0.
        int result;
        uint32_t address;
        uint16_t port;
    } rows[] = {
        {"xor mapped", response({address_attr(true, kAddr, 50000)}), 0, kAddr, 50000},
        {"plain mapped", response({address_attr(false, kAddr, 4242)}), 0, kAddr, 4242},
        {"xor wins over plain",
         response({address_attr(true, kAddr, 50000), address_attr(false, kAddr + 1, 1)}), 0, kAddr,
         50000},
        {"later one counts",
         response({address_attr(true, kAddr + 1, 1), software, address_attr(true, kAddr, 50000)}),
         0, kAddr, 50000},
        {"other transaction", response({address_attr(true, kAddr, 50000)}, other_tid), 1, 0, 0},
        {"not a success response", response({address_attr(true, kAddr, 50000)}, kTid, 0x0111), -1,
         0, 0},
        {"bad cookie", bad_cookie, -1, 0, 0},
        {"no attributes", response({}), -1, 0, 0},
        {"no address attribute", response({software}), -1, 0, 0},
        {"length differs", bad_length, -1, 0, 0},
        {"length not multiple of 4", odd_body, -1, 0, 0},
        {"attribute past the end", overrun, -1, 0, 0},
        {"port 0", response({address_attr(true, kAddr, 0)}), -1, 0, 0},
        {"address 0.x", response({address_attr(true, 0x00010203u, 5)}), -1, 0, 0},
        {"multicast address", response({address_attr(false, 0xE0000001u, 5)}), -1, 0, 0},
        {"IPv6 family", response({address_attr(true, kAddr, 5, 2)}), -1, 0, 0},
        {"reserved byte set", response({address_attr(true, kAddr, 5, 1, 1)}), -1, 0, 0},
        {"short attribute", response({Attr{0x0020, {0, 1, 0, 5}}}), -1, 0, 0},
    };
    for (const Row& r : rows) {
        uint32_t address = 0;
        uint16_t port = 0;
        EXPECT_EQ(hvnt_stun_parse_binding_response_ex(r.msg.data(), r.msg.size(), kTid, &address,
                                                      &port),
                  r.result)
            << r.name;
        if (r.result == 0) {
            EXPECT_EQ(address, r.address) << r.name;
            EXPECT_EQ(port, r.port) << r.name;
        }
    }
    const auto ok = response({address_attr(true, kAddr, 50000)});
    uint32_t address = 0;
    EXPECT_EQ(hvnt_stun_parse_binding_response(ok.data(), ok.size(), kTid, &address), 0);
    EXPECT_EQ(address, kAddr);
    // One byte less than the fixed header, so there is not even a complete transaction id to read.
    EXPECT_EQ(hvnt_stun_parse_binding_response(ok.data(), 19, kTid, &address), -1);
    EXPECT_EQ(hvnt_stun_parse_binding_response(nullptr, 40, kTid, &address), -1);
}

// ================================================================ a fake server on 127.0.0.1

sockaddr_in loopback(uint16_t port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}

// Port 0 lets the system choose, and getsockname then reads the chosen port back into `a`. `got`
// may be null and is left untouched on failure. The caller owns the returned descriptor; on
// failure nothing stays open and the result is -1.
int bound_udp(uint16_t port, uint16_t* got) {
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a = loopback(port);
    socklen_t len = sizeof a;
    if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
        if (s >= 0) close(s);
        return -1;
    }
    if (got) *got = ntohs(a.sin_port);
    return s;
}

enum class Reply { kMapped, kFixed, kForeignTid, kPortZero, kFromOtherPort, kSilent };

// Answers every Binding request as its mode says, until destroyed.
struct FakeStunServer {
    Reply mode;
    // Requests arrive on `sock` only; `other` exists to send a reply from a port the client did
    // not ask.
    int sock = -1, other = -1;
    uint16_t port = 0;
    // Written by the server thread while the test thread reads it, hence atomic; `stop` crosses
    // the threads the other way.
    std::atomic<int> requests{0};
    std::atomic<bool> stop{false};
    std::thread thread;

    // Both sockets are bound before the thread starts, so `port` is known when the constructor
    // returns and a request sent before serve() runs waits in the socket's queue.
    explicit FakeStunServer(Reply m) : mode(m) {
        sock = bound_udp(0, &port);
        other = bound_udp(0, nullptr);
        thread = std::thread([this] { serve(); });
    }
    // The join must come before the closes, or serve() could poll or send on a descriptor that is
    // already closed.
    ~FakeStunServer() {
        stop = true;
        thread.join();
        close(sock);
        close(other);
    }
    void serve() {
        while (!stop) {
            pollfd p{sock, POLLIN, 0};
            // The 20 ms limit is what lets the loop notice `stop` when no datagram arrives.
            if (poll(&p, 1, 20) <= 0) continue;
            uint8_t req[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(sock, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&from), &len);
            // Only a bare 20-byte header of type 0x0001 counts as a request; a request carrying
            // attributes would be neither counted nor answered.
            if (n != 20 || req[0] != 0 || req[1] != 1) continue;
            // Counted before the mode is looked at, so silent servers count too, and a client that
            // has received a reply finds its request already included.
            ++requests;
            const uint8_t* tid = req + 8;
            const uint8_t foreign[12] = {0xEE};
            std::vector<uint8_t> m;
            switch (mode) {
            case Reply::kMapped:
            case Reply::kFromOtherPort:
                // address_attr() expects host order, while the socket address is in network order.
                m = response({address_attr(true, ntohl(from.sin_addr.s_addr), ntohs(from.sin_port))}, tid);
                break;
            case Reply::kFixed: m = response({address_attr(true, kAddr, 50000)}, tid); break;
            case Reply::kForeignTid: m = response({address_attr(true, kAddr, 50000)}, foreign); break;
            case Reply::kPortZero: m = response({address_attr(true, kAddr, 0)}, tid); break;
            // Continues the outer while loop, skipping the sendto below.
            case Reply::kSilent: continue;
            }
            sendto(mode == Reply::kFromOtherPort ? other : sock, m.data(), m.size(), 0,
                   reinterpret_cast<sockaddr*>(&from), len);
        }
    }
    // The defaults are filled in first and then overridden, so fields not named here keep their
    // initial values.
    HvntExternalIpv4Config config(int timeout_ms = 750) const {
        HvntExternalIpv4Config c;
        hvnt_external_ipv4_config_init(&c);
        c.stun_host = "127.0.0.1";
        c.stun_port = port;
        c.timeout_ms = timeout_ms;
        return c;
    }
};

// The socket is closed again so that the code under test can bind the port itself.
uint16_t free_port() {
    uint16_t port = 0;
    const int s = bound_udp(0, &port);
    close(s);
    return port;
}

TEST(HvntStun, DiscoveryAgainstAFakeServer) {
    {
        FakeStunServer server(Reply::kMapped);
        const HvntExternalIpv4Config c = server.config();
        const uint16_t port = free_port();
        const std::string bind = "127.0.0.1:" + std::to_string(port);
        // Prefilled so that a call that leaves the buffer alone cannot pass; the failing cases
        // below rely on the same trick to show that the output is emptied.
        char out[64] = "junk";
        ASSERT_EQ(hvnt_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
        EXPECT_EQ(std::string(out), bind);  // the server saw the bound port
        ASSERT_EQ(hvnt_external_ipv4_discover(&c, out, sizeof out), 0);
        EXPECT_STREQ(out, "127.0.0.1");

        // The bound port is busy now: -7. Port 0: -1 without sending.
        uint16_t busy = 0;
        const int holder = bound_udp(0, &busy);
        // Taken after the successful discoveries; comparing it again below shows that the refused
        // calls sent the server nothing.
        const int before = server.requests;
        const std::string busy_bind = "127.0.0.1:" + std::to_string(busy);
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, busy_bind.c_str(), out, sizeof out), -7);
        close(holder);
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, "127.0.0.1:0", out, sizeof out), -1);
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, "", out, sizeof out), -1);
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, "nonsense", out, sizeof out), -1);
        EXPECT_EQ(server.requests, before);
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, bind.c_str(), nullptr, 8), -1);
    }
    {
        FakeStunServer server(Reply::kFixed);
        const HvntExternalIpv4Config c = server.config();
        // The endpoint text is 17 characters plus the terminator, so it needs 18 bytes.
        char small[10] = "junk";
        const std::string bind = "127.0.0.1:" + std::to_string(free_port());
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, bind.c_str(), small, sizeof small), -1);
        EXPECT_STREQ(small, "");  // 203.0.113.7:50000 does not fit
        char out[64];
        EXPECT_EQ(hvnt_external_udp_endpoint_discover(&c, bind.c_str(), out, sizeof out), 0);
        EXPECT_STREQ(out, "203.0.113.7:50000");
    }
}

TEST(HvntStun, UnansweredDiscoveryTimesOut) {
    struct Case {
        Reply mode;
        int timeout_ms;
        int result;
        // Follows from the send times 0, 250 and 750 ms: a 750 ms wait is over when the third
        // request would be due, leaving 2, while 1000 ms has room for all 3. An unclamped 5000 ms
        // must not add more.
        int max_requests;
    } cases[] = {
        {Reply::kForeignTid, 750, -4, 2},     // ignored, the wait goes on
        {Reply::kPortZero, 750, -5, 2},       // unacceptable
        {Reply::kFromOtherPort, 750, -4, 2},  // not the server's port
        {Reply::kSilent, 1000, -4, 3},
        {Reply::kSilent, 5000, -4, 3},        // clamped to 1000 ms
    };
    for (const Case& k : cases) {
        FakeStunServer server(k.mode);
        const HvntExternalIpv4Config c = server.config(k.timeout_ms);
        char out[64] = "junk";
        EXPECT_EQ(hvnt_external_ipv4_discover(&c, out, sizeof out), k.result) << int(k.mode);
        EXPECT_STREQ(out, "");
        // The requests back off (0, 250, 750 ms): never more than the schedule allows.
        EXPECT_GE(server.requests, 1) << int(k.mode);
        EXPECT_LE(server.requests, k.max_requests) << int(k.mode);
    }
}

TEST(HvntStun, DefaultServerIsASetting) {
    char host[128];
    uint16_t port = 0;
    hvnt_stun_set_default_server("127.0.0.1", 3479);
    hvnt_stun_default_server(host, sizeof host, &port);
    EXPECT_STREQ(host, "127.0.0.1");
    EXPECT_EQ(port, 3479);
    HvntExternalIpv4Config c;
    // Init picks up the default in force at the time of the call, so the setter has to run before
    // it.
    hvnt_external_ipv4_config_init(&c);
    EXPECT_STREQ(c.stun_host, "127.0.0.1");
    EXPECT_EQ(c.stun_port, 3479);
    EXPECT_EQ(c.timeout_ms, 750);
    // A null host with port 0 drops the override; without this, the loopback default would remain
    // set for whatever runs later in the same process.
    hvnt_stun_set_default_server(nullptr, 0);
    hvnt_stun_default_server(host, sizeof host, &port);
    EXPECT_STRNE(host, "127.0.0.1");
    EXPECT_NE(port, 0);
}

}  // namespace
