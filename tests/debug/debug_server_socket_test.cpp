// The debug server over real TCP on the loopback interface, with the emulation side polled on the
// test's own thread: the listen address, the socket thread's "ping" answer while nothing polls, the
// request line rules (one per connection, 8,191 bytes, empty lines), input commands reaching the
// frame getters, and "quit" ending the process with code 0 after its reply.
#include <gtest/gtest.h>

#include <ifaddrs.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/frame_count.h"
#include "runtime/core/memory.h"
#include "runtime/debug/debug_server_control.h"
#include "tests/debug/debug_loopback_fixture.h"
#include "tests/support/fresh_process.h"

namespace {

class DebugServer : public DebugLoopback {
protected:
    std::string exchange(const std::string& bytes, bool poll = true) { return exchange_bytes(bytes, poll); }
};

using DebugRequestLimit = DebugServer;
using DebugIdleClient = DebugServer;
using DebugBadLine = DebugServer;

// Set in the process that serves the quit test's client: the port it listens on.
constexpr char kQuitChildPort[] = "VESSIK_TEST_QUIT_CHILD_PORT";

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

TEST_F(DebugServer, OneLinePerConnectionAndEmptyLinesGetNothing) {
    EXPECT_EQ(exchange("{\"cmd\":\"no_such\",\"id\":3}\n"), "{\"id\":3,\"ok\":false,\"error\":\"unknown command\"}\n");
    EXPECT_EQ(exchange("\n"), "");
    EXPECT_EQ(exchange("{\"cmd\":\"turbo_state\",\"id\":1}\n{\"cmd\":\"turbo_state\",\"id\":2}\n"),
              "{\"id\":1,\"ok\":true,\"enabled\":0}\n");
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
    // A process of its own runs the server that quits: this test again, started from the program's
    // file (a forked copy of this process could find a lock held for good by one of its threads).
    debug_server_shutdown();
    if (const char* child_port = std::getenv(kQuitChildPort)) {
        debug_server_init(std::atoi(child_port));
        for (int i = 0; i < 20000; ++i) {  // at most 20 s
            debug_server_poll();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        std::_Exit(3);  // quit never came
    }
    const int port = loopback_free_port();
    std::string reply;
    std::thread client;
    const int code = exit_code_of_rerun(kQuitChildPort, std::to_string(port), 30000, [&] {
        client = std::thread([&] { reply = loopback_exchange_retrying(port, "{\"cmd\":\"quit\",\"id\":42}\n"); });
    });
    if (client.joinable()) client.join();
    EXPECT_EQ(code, 0);
    EXPECT_EQ(reply, "{\"id\":42,\"ok\":true}\n");
}

// A request line must end within 8,191 bytes: a longer one is refused as a whole, never run cut
// short (a value cut at the limit would be another value: 0x1234 read as 0x12).
TEST_F(DebugRequestLimit, ALongerLineIsRefusedNotRunCut) {
    const std::string too_long = "{\"id\":0,\"ok\":false,\"error\":\"request too long\"}\n";
    const std::string head = "{\"cmd\":\"write_ram\",\"id\":7,\"addr\":\"0x80010000\",\"pad\":\"";
    const std::string tail = "\",\"val\":\"0x1234\"}";
    // The limit falls right after "0x12".
    const std::string line = head + std::string(8191 - head.size() - (tail.size() - 4), 'x') + tail;
    ASSERT_EQ(line.substr(8187, 4), "0x12");
    psx_host_write_byte(0x80010000u, 0);
    EXPECT_EQ(exchange(line + "\n"), too_long);
    EXPECT_EQ(exchange(line), too_long) << "no line feed at all";
    EXPECT_EQ(psx_read_byte(0x80010000u), 0) << "nothing of the line ran";

    // 8,191 bytes before the line feed (a carriage return counts) are a request.
    const std::string state = "{\"cmd\":\"turbo_state\",\"id\":4,\"pad\":\"";
    const std::string fits = state + std::string(8191 - state.size() - 2, 'y') + "\"}";
    ASSERT_EQ(fits.size(), 8191u);
    EXPECT_EQ(exchange(fits + "\n"), "{\"id\":4,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(exchange(fits.substr(0, 8190) + "\r\n"), "{\"id\":4,\"ok\":true,\"enabled\":0}\n");
    EXPECT_EQ(exchange(fits + "\r\n"), too_long);
}

// A client that connects and never finishes its line is dropped after a few seconds, and the next
// client is served.
TEST_F(DebugIdleClient, IsDroppedAndTheNextOneServed) {
    const int idle = loopback_connect(htonl(INADDR_LOOPBACK), port_, 20);
    ASSERT_GE(idle, 0);
    ::send(idle, "{\"cmd\":", 7, MSG_NOSIGNAL);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(exchange("{\"cmd\":\"turbo_state\",\"id\":2}\n"), "{\"id\":2,\"ok\":true,\"enabled\":0}\n");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(9));
    char byte;
    EXPECT_EQ(::recv(idle, &byte, 1, 0), 0) << "the idle client was closed without a reply";
    ::close(idle);
}

// Lines that are not JSON are command names: an unmatched one is told so; a blank line gets the
// empty reply. A port another program holds is refused with the reason on standard error.
TEST_F(DebugBadLine, GetsTheUnknownCommandReplyAndABusyPortSaysSo) {
    const std::string unknown = "{\"id\":0,\"ok\":false,\"error\":\"unknown command\"}\n";
    for (const std::string& line : std::vector<std::string>{"hello world", "{not json", "\x01\x02\xff", "{\"cmd\":", "{\"cmd\":\"\"}", "   ",
                                   std::string("ab\0cd", 5)})
        EXPECT_EQ(exchange(line + "\n"), unknown) << line;
    EXPECT_EQ(exchange("\n"), "");

    debug_server_shutdown();
    const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(::listen(holder, 1), 0);
    socklen_t len = sizeof a;
    ASSERT_EQ(::getsockname(holder, reinterpret_cast<sockaddr*>(&a), &len), 0);
    const int taken = ntohs(a.sin_port);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    debug_server_init(taken);
    const std::string out = testing::internal::GetCapturedStdout(), err = testing::internal::GetCapturedStderr();
    ::close(holder);
    EXPECT_NE(out.find("vessik: debug server bind(" + std::to_string(taken) + ") FAILED\n"), std::string::npos) << out;
    EXPECT_EQ(err, "vessik: debug server: port " + std::to_string(taken) + " is in use\n");
    int listening = 1;
    debug_server_get_status(&listening, nullptr, nullptr);
    EXPECT_EQ(listening, 0);
}
