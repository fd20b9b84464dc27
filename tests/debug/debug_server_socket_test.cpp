// The debug server over real TCP on the loopback interface, with the emulation side polled on the
// test's own thread: the listen address, the socket thread's "ping" answer while nothing polls, the
// request line rules (one per connection, 8,191 bytes, empty lines), input commands reaching the
// frame getters, and "quit" ending the process with code 0 after its reply.
#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtime/core/frame_count.h"
#include "runtime/debug/debug_server_control.h"
#include "tests/debug/debug_loopback_fixture.h"
#include "tests/support/forked_exit.h"

namespace {

class DebugServer : public DebugLoopback {
protected:
    std::string exchange(const std::string& bytes, bool poll = true) { return exchange_bytes(bytes, poll); }
};

}  // namespace

TEST_F(DebugServer, ListensOnLoopbackOnlyAndRefusesASecondStartOrABadPort) {
    EXPECT_EQ(exchange("{\"cmd\":\"turbo_state\",\"id\":1}\n"), "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    ifaddrs* list = nullptr;
    in_addr_t other = 0;
    if (::getifaddrs(&list) == 0) {
        for (ifaddrs* i = list; i && !other; i = i->ifa_next)
            if (i->ifa_addr && i->ifa_addr->sa_family == AF_INET) {
                const in_addr_t a = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr.s_addr;
                if ((ntohl(a) >> 24) != 127) other = a;
            }
        ::freeifaddrs(list);
    }
    if (other) {
        const int fd = loopback_connect(other, port_);
        EXPECT_LT(fd, 0) << "the server answered on a non-loopback address";
        if (fd >= 0) ::close(fd);
    }
    debug_server_init(port_ + 1);
    unsigned port = 0;
    debug_server_get_status(nullptr, &port, nullptr);
    EXPECT_EQ(port, unsigned(port_)) << "a second start changes nothing";
    debug_server_shutdown();
    int listening = 1, err = 0;
    debug_server_init(70000);
    debug_server_get_status(&listening, nullptr, &err);
    EXPECT_EQ(listening, 0);
    EXPECT_NE(err, 0);
}

TEST_F(DebugServer, AQuotedPingIsAnsweredWithoutTheEmulationThreadAndABarePingByIt) {
    const std::string pong = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
    EXPECT_EQ(exchange("{\"cmd\":\"ping\",\"id\":5}\n", false), pong);
    EXPECT_EQ(exchange("{\"cmd\":\"turbo_state\",\"note\":\"ping\"}\n", false), pong);
    s_frame_count = 77;
    const std::string bare = exchange("ping\r\n");
    EXPECT_EQ(bare.rfind("{\"id\":0,\"ok\":true,\"frame\":77,", 0), 0u) << bare;
}

TEST_F(DebugServer, OneLinePerConnectionCutAt8191BytesAndEmptyLinesGetNothing) {
    EXPECT_EQ(exchange("{\"cmd\":\"no_such\",\"id\":3}\n"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(exchange("\n"), "");
    EXPECT_EQ(exchange("{\"cmd\":\"turbo_state\",\"id\":1}\n{\"cmd\":\"turbo_state\",\"id\":2}\n"),
              "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
    // 10,000 bytes without a line feed: the first 8,191 are the request; the "id" beyond them is
    // never read.
    std::string longline = "{\"cmd\":\"turbo_state\",\"pad\":\"" + std::string(9000, 'x') + "\",\"id\":9}";
    longline.resize(10000, ' ');
    EXPECT_EQ(exchange(longline), "{\"id\":0,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(exchange("{\"cmd\":\"screenshot_file\",\"id\":4,\"path\":\"../../x.png\"}\n"),
              "{\"id\":4,\"ok\":false,\"error\":\"path refused\"}\n");
}

TEST_F(DebugServer, PressAndARouteReachTheFrameGettersOnTheirFrames) {
    exchange("{\"cmd\":\"clear_input\"}\n");
    exchange("{\"cmd\":\"input_route_clear\"}\n");
    s_frame_count = 0;
    EXPECT_EQ(exchange("{\"cmd\":\"press\",\"id\":1,\"buttons\":\"0xBFFF\"}\n"), "{\"id\":1,\"ok\":true}\n");
    int seen[3];
    for (int& w : seen) {
        ++s_frame_count;
        w = debug_server_get_input_override();
    }
    EXPECT_EQ(seen[0], 0xBFFF);
    EXPECT_EQ(seen[1], 0xBFFF);
    EXPECT_EQ(seen[2], -1);

    exchange("{\"cmd\":\"input_route_append\",\"frames\":30,\"buttons\":\"0xFFFF\"}\n");
    exchange("{\"cmd\":\"input_route_append\",\"frames\":2,\"buttons\":\"0xFFF7\"}\n");
    exchange("{\"cmd\":\"input_route_start\"}\n");
    for (int f = 1; f <= 33; ++f) {
        ++s_frame_count;
        const int w = debug_server_get_input_override();
        EXPECT_EQ(w, f <= 30 ? 0xFFFF : f <= 32 ? 0xFFF7 : -1) << "frame " << f;
    }
    exchange("{\"cmd\":\"input_route_clear\"}\n");
}

TEST_F(DebugServer, QuitDeliversItsReplyAndEndsTheProcessWithZero) {
    // A child process of its own runs the server that quits (threads do not cross a fork).
    debug_server_shutdown();
    const int port = loopback_free_port();
    std::string reply;
    std::thread client;
    const int code = exit_code_of_forked(
        [port] {
            debug_server_init(port);
            for (int i = 0; i < 20000; ++i) {  // at most 20 s
                debug_server_poll();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            std::_Exit(3);  // quit never came
        },
        30000, [&] { client = std::thread([&] { reply = loopback_exchange_retrying(port, "{\"cmd\":\"quit\",\"id\":42}\n"); }); });
    client.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reply, "{\"id\":42,\"ok\":true}\n");
}
