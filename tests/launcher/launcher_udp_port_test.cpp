// UDP port probes (on the loopback address, against sockets the test holds) and endpoint texts.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "launcher/shell/launcher_udp_port.h"

namespace {

// A UDP socket bound to 127.0.0.1:port (0: a port the system picks); -1 when the bind failed.
struct HeldPort {
    // -1 stands for "holds nothing": the destructor closes only descriptors from 0 up, and a test
    // checks this field to see whether the bind worked.
    int fd = -1;
    int port = 0;
    explicit HeldPort(int want) {
        fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(static_cast<uint16_t>(want));
        socklen_t len = sizeof a;
        // The tests run left to right, so bind is skipped when socket failed. getsockname then
        // overwrites the address with the real one, which is how a request for port 0 learns the
        // port it got.
        if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
            // The socket is closed here because resetting fd to -1 makes the destructor pass it
            // by. port stays 0.
            if (fd >= 0) ::close(fd);
            fd = -1;
            return;
        }
        port = ntohs(a.sin_port);
    }
    ~HeldPort() {
        if (fd >= 0) ::close(fd);
    }
    // A copy would close the same descriptor twice, so the class cannot be copied and the vector
    // in GuestBind holds it through unique_ptr.
    HeldPort(const HeldPort&) = delete;
    HeldPort& operator=(const HeldPort&) = delete;
};

class UdpProbe : public testing::Test {
protected:
    void SetUp() override { launcher_udp_set_probe_address(INADDR_LOOPBACK); }
};

TEST_F(UdpProbe, EndpointPort) {
    // Digits after the colon are read up to the first other character, so 7800xyz gives 7800. A
    // missing, zero or too large port (70000) falls back to 7777.
    const struct {
        const char* text;
        int port;
    } cases[] = {{"1.2.3.4:7800", 7800}, {"host:7800xyz", 7800}, {"[::1]:9000", 9000}, {"host:name", 7777},
                 {"1.2.3.4:70000", 7777}, {"1.2.3.4:0", 7777}, {"1.2.3.4:", 7777}, {"1.2.3.4", 7777},
                 {"", 7777}, {nullptr, 7777}};
    for (const auto& c : cases) EXPECT_EQ(launcher_endpoint_port(c.text), c.port) << (c.text ? c.text : "(null)");
}

TEST_F(UdpProbe, EndpointSetPort) {
    // A host longer than 63 characters is cut to 63: these 70 come back as 63 plus the new port.
    const std::string long_host(70, 'h');
    const struct {
        std::string text;
        int port;
        size_t size;
        int rc;
        std::string want;
    } cases[] = {
        {"", 7790, 32, 0, "0.0.0.0:7790"},
        {"192.168.1.5:7777", 7800, 32, 0, "192.168.1.5:7800"},
        {"[fe80::1]:7777", 7800, 32, 0, "[fe80::1]:7800"},
        {"lobby.example", 9000, 32, 0, "lobby.example:9000"},
        {":7777", 7000, 32, 0, "0.0.0.0:7000"},
        {long_host, 7000, 128, 0, std::string(63, 'h') + ":7000"},
        {"192.168.1.5:7777", 7800, 16, -1, "192.168.1.5:7777"},  // 16 bytes and the NUL do not fit
        {"a:1", 0, 32, -1, "a:1"},
        {"a:1", 65536, 32, -1, "a:1"},
        {"a:1", 5, 3, -1, "a:1"},
    };
    for (const auto& c : cases) {
        // The buffer holds the whole text even where the size passed on is smaller: "a:1" needs 4
        // bytes while the call is told 3. The text can then be compared in full after a refusal.
        std::vector<char> buf(std::max<size_t>(c.size, c.text.size() + 1), '\0');
        std::memcpy(buf.data(), c.text.c_str(), c.text.size() + 1);
        EXPECT_EQ(launcher_endpoint_set_port(buf.data(), c.size, c.port), c.rc) << c.text;
        EXPECT_EQ(std::string(buf.data()), c.want) << c.text;
    }
    EXPECT_EQ(launcher_endpoint_set_port(nullptr, 32, 7777), -1);
}

TEST_F(UdpProbe, HeldPortIsNotAvailable) {
    ASSERT_EQ(lng_net_startup(), 0);
    int port = 0;
    {
        HeldPort held(0);
        ASSERT_GE(held.fd, 0);
        port = held.port;
        EXPECT_EQ(launcher_udp_port_available(port), 0);
        EXPECT_EQ(launcher_udp_find_free_port(port, 1), -1);
        // Four tries starting at a taken port leave port+1 to port+3. Other programs may hold
        // those too, so -1 is accepted as well.
        const int next = launcher_udp_find_free_port(port, 4);
        EXPECT_TRUE(next == -1 || (next > port && next < port + 4)) << next;
    }
    EXPECT_EQ(launcher_udp_port_available(port), 1);  // the probe holds nothing, nor does the test now
    EXPECT_EQ(launcher_udp_port_available(0), 0);
    EXPECT_EQ(launcher_udp_port_available(65536), 0);
    EXPECT_EQ(launcher_udp_port_available(-1), 0);
}

TEST_F(UdpProbe, SearchStaysInItsRange) {
    // Zeros ask for the default search, 32 ports from 7777 to 7808.
    const int def = launcher_udp_find_free_port(0, 0);
    EXPECT_TRUE(def == -1 || (def >= 7777 && def <= 7808)) << def;
    // Ten tries from 65535 must stop at the last valid port and not wrap round.
    const int top = launcher_udp_find_free_port(65535, 10);
    EXPECT_TRUE(top == -1 || top == 65535) << top;
}

TEST_F(UdpProbe, GuestBind) {
    char out[32] = "unchanged";
    EXPECT_EQ(launcher_udp_prepare_guest_bind(nullptr, 32), -1);
    EXPECT_EQ(launcher_udp_prepare_guest_bind(out, 15), -1);
    EXPECT_STREQ(out, "unchanged");
    {
        // Every guest port taken (by the test, or by whatever else holds one of them).
        std::vector<std::unique_ptr<HeldPort>> held;
        // A HeldPort whose bind fails is kept as well: something else holds that port, so it still
        // counts as taken.
        for (int p = 7778; p <= 7809; ++p) held.push_back(std::make_unique<HeldPort>(p));
        EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), -1);
        EXPECT_STREQ(out, "unchanged");
        // One freed port is the one found.
        held[5].reset();
        // Index 5 is port 7778 + 5 = 7783. It may have been held by another program all along, so
        // the result is checked only if the port is really free.
        if (launcher_udp_port_available(7783)) {
            EXPECT_EQ(launcher_udp_prepare_guest_bind(out, sizeof out), 0);
            EXPECT_STREQ(out, "0.0.0.0:7783");
        }
    }
}

}  // namespace
