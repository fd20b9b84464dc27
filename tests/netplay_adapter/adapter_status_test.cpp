// The room's status text, the local and public addresses and the host-and-port reader.
#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "tests/netplay_adapter/adapter_fixture.h"

namespace {

using NetplayStatus = AdapterTest;

// Success is 0 and failure -1. An empty host counts as address 0, the same as 0.0.0.0. The refused
// texts each break one rule: 70000 does not fit 16 bits, "12a" has a character after the digits,
// and the last two lack the colon or the port.
TEST_F(NetplayStatus, HostPortTexts) {
    const struct {
        const char* text;
        int result;
        uint32_t addr;
        uint16_t port;
    } cases[] = {
        {":7777", 0, 0, 7777},          {"0.0.0.0:80", 0, 0, 80},
        {"127.0.0.1:9000", 0, htonl(INADDR_LOOPBACK), 9000},
        {"1.2.3.4:70000", -1, 0, 0},    {"1.2.3.4:12a", -1, 0, 0},
        {"1.2.3.4", -1, 0, 0},          {"1.2.3.4:", -1, 0, 0},
    };
    for (const auto& c : cases) {
        HvntSockAddr a{};
        EXPECT_EQ(netplay_hostport_addr(c.text, &a), c.result) << c.text;
        if (c.result != 0) continue;
        EXPECT_EQ(a.addr, c.addr) << c.text;
        EXPECT_EQ(ntohs(a.port), c.port) << c.text;
    }
}

TEST_F(NetplayStatus, RelayStatusWritesNothingOutsideARoom) {
    EXPECT_EQ(cb().relay_status(nullptr, nullptr, 64), 0);
    char buf[64] = "stale";
    EXPECT_EQ(cb().relay_status(nullptr, buf, 0), 0);
    EXPECT_EQ(cb().relay_status(nullptr, buf, sizeof buf), 0);
    EXPECT_STREQ(buf, "");
}

TEST_F(NetplayStatus, LocalAddressesAreUniqueAndNeverLoopback) {
    const auto list = ae_np_collect_local_addresses();
    for (size_t i = 0; i < list.size(); ++i) {
        EXPECT_STRNE(list[i].address, "127.0.0.1");
        for (size_t k = i + 1; k < list.size(); ++k) EXPECT_STRNE(list[i].address, list[k].address);
    }
    char ip[64] = "";
    // local_ip writes text in both cases: "Unavailable" with result 0, or the first entry of the
    // list with result 1.
    const int got = cb().local_ip(nullptr, ip, sizeof ip);
    if (list.empty()) {
        EXPECT_EQ(got, 0);
        EXPECT_STREQ(ip, "Unavailable");
    } else {
        EXPECT_EQ(got, 1);
        EXPECT_STREQ(ip, list[0].address);
    }
    HolvanLauncherCNetplayLocalAddress entry;
    EXPECT_EQ(cb().local_address_get(nullptr, -1, &entry), 0);
    EXPECT_EQ(cb().local_address_get(nullptr, static_cast<int>(list.size()), &entry), 0);
    // On a machine with no address, index 0 is already out of range, so the null entry is put to
    // the test only where the list has an entry.
    EXPECT_EQ(cb().local_address_get(nullptr, 0, nullptr), 0);
}

// A one-shot HTTP echo service on 127.0.0.1 that answers `reply` to the first request.
class EchoService {
public:
    // Port 0 lets the system pick a free one, which getsockname reads back. The socket listens
    // before the constructor returns, so a client can connect at once, even if the thread has not
    // reached accept.
    explicit EchoService(std::string reply) : reply_(std::move(reply)) {
        listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&at), sizeof at);
        socklen_t len = sizeof at;
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&at), &len);
        port_ = ntohs(at.sin_port);
        ::listen(listener_, 1);
        thread_ = std::thread([this] {
            const int c = ::accept(listener_, nullptr, nullptr);
            if (c < 0) return;
            char buf[1024];
            const ssize_t n = ::recv(c, buf, sizeof buf, 0);
            request_.assign(buf, n > 0 ? static_cast<size_t>(n) : 0);
            ::send(c, reply_.data(), reply_.size(), 0);
            ::close(c);
        });
    }
    // On Linux, shutting the listener down wakes an accept that no client reached, so the join
    // does not wait for a request that never comes. The join also precedes the destruction of the
    // members the thread uses.
    ~EchoService() {
        ::shutdown(listener_, SHUT_RDWR);
        ::close(listener_);
        thread_.join();
    }
    uint16_t port() const { return port_; }
    const std::string& request() const { return request_; }

private:
    int listener_ = -1;
    uint16_t port_ = 0;
    std::string reply_, request_;
    std::thread thread_;
};

TEST_F(NetplayStatus, PublicAddressIsTheFirstDottedRunOfTheBody) {
    {
        // The status line's "1.1" is a dotted run too, so the search must begin after the headers.
        EchoService echo("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\n203.0.113.7\r\n");
        ae_np_set_public_ip_service("127.0.0.1", echo.port());
        char ip[64] = "";
        EXPECT_EQ(cb().external_ip(nullptr, ip, sizeof ip), 1);
        EXPECT_STREQ(ip, "203.0.113.7");
    }
    {
        EchoService echo("HTTP/1.1 200 OK\r\n\r\nno address here\r\n");
        ae_np_set_public_ip_service("127.0.0.1", echo.port());
        // Unlike local_ip, a failed lookup leaves the caller's buffer as it was. The address found
        // in the block above must not be returned again either.
        char ip[64] = "untouched";
        EXPECT_EQ(cb().external_ip(nullptr, ip, sizeof ip), 0);
        EXPECT_STREQ(ip, "untouched");
    }
}

}  // namespace
