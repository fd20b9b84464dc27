// The loopback lobby server itself, driven by a bare socket: an HTTP route answers with its status
// and body, unknown paths get 404, and a WebSocket upgrade is greeted, records the client's masked
// messages and answers them by script.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "tests/lobby/lobby_server.h"

namespace {

using lobby_test::HttpRequest;
using lobby_test::HttpResponse;
using lobby_test::LobbyServer;
using lobby_test::RawLobbyPeer;

// A blocking TCP client with a receive time-out.
struct Client {
    int fd = -1;
    explicit Client(int port) {
        fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<uint16_t>(port));
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        timeval tv{10, 0};
        ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        if (::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
            ::close(fd);
            fd = -1;
        }
    }
    ~Client() {
        if (fd >= 0) ::close(fd);
    }
    void send_all(const std::string& s) const { ASSERT_EQ(::send(fd, s.data(), s.size(), 0), static_cast<ssize_t>(s.size())); }
    // Reads until `marker` appears (or the peer closes / the time-out hits).
    std::string read_until(const std::string& marker) const {
        std::string in;
        char buf[4096];
        while (in.find(marker) == std::string::npos) {
            const ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
            if (n <= 0) break;
            in.append(buf, static_cast<size_t>(n));
        }
        return in;
    }
};

std::string masked_text(const std::string& text) {
    // RawLobbyPeer::frame writes a masked frame too; a client's frames must be masked.
    return RawLobbyPeer::frame(1, text, true);
}

}  // namespace

TEST(LobbyWebSocket, LoopbackServerAnswersHttpRoutes) {
    LobbyServer server;
    server.capture_header("X-Token");
    ASSERT_TRUE(server.start());
    server.add_route("POST", "/account/poll", [](const HttpRequest& r) {
        HttpResponse resp;
        resp.status = r.body == "{\"x\":1}" ? 202 : 400;
        resp.body = "{\"state\":\"pending\",\"q\":\"" + r.query + "\"}";
        return resp;
    });
    {
        Client c(server.port());
        ASSERT_GE(c.fd, 0);
        c.send_all("POST /account/poll?a=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nX-Token: t0\r\n"
                   "Content-Type: application/json\r\nContent-Length: 7\r\nConnection: close\r\n\r\n{\"x\":1}");
        const std::string answer = c.read_until("}");
        EXPECT_NE(answer.find(" 202 "), std::string::npos) << answer;
        EXPECT_NE(answer.find("\"q\":\"a=1\""), std::string::npos) << answer;
    }
    {
        Client c(server.port());
        c.send_all("GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        EXPECT_NE(c.read_until("\r\n").find(" 404 "), std::string::npos);
    }
    const auto requests = server.http_requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].path, "/account/poll");
    EXPECT_EQ(requests[0].headers.at("x-token"), "t0");
    EXPECT_EQ(requests[1].method, "GET");
}

TEST(LobbyWebSocket, LoopbackServerGreetsRecordsAndScripts) {
    LobbyServer server;
    server.set_greeting({"{\"op\":\"welcome\",\"player_id\":\"p1\"}"});
    server.set_script([](const std::string& m) -> std::vector<std::string> {
        if (m.find("\"op\":\"list\"") != std::string::npos) return {"{\"op\":\"lobby_list\"}"};
        return {};
    });
    ASSERT_TRUE(server.start());
    Client c(server.port());
    ASSERT_GE(c.fd, 0);
    c.send_all("GET /lobby HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n");
    std::string in = c.read_until("welcome");
    ASSERT_NE(in.find("101"), std::string::npos) << in;
    c.send_all(masked_text("{\"op\":\"list\"}"));
    in += c.read_until("lobby_list");
    EXPECT_NE(in.find("lobby_list"), std::string::npos);
    ASSERT_TRUE(server.wait_for([&] { return server.received().size() == 1; }, 10000));
    EXPECT_EQ(server.received()[0], "{\"op\":\"list\"}");
    EXPECT_EQ(server.upgrade_paths(), std::vector<std::string>{"/lobby"});
    server.send("{\"op\":\"pushed\"}");
    EXPECT_NE(c.read_until("pushed").find("pushed"), std::string::npos);
}

// A room server started inside a network namespace is started by a thread that then ends; its
// client script answers on the service thread, which must not depend on the starting thread
// touching the server again. The client is another process, as the players' programs are, so that
// nothing this process does orders the two threads.
TEST(LobbyWebSocket, AServerStartedByAnEndedThreadAnswersFromItsClientScript) {
    LobbyServer server;
    server.set_client_script([&server](int client, bool opened, const std::string&) {
        if (opened) server.send_to(client, "{\"op\":\"hello\"}");
    });
    bool started = false;
    std::thread([&] { started = server.start(); }).join();
    ASSERT_TRUE(started);
    const int port = server.port();
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        Client c(port);
        const std::string upgrade = "GET /lobby HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\n"
                                    "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                                    "Sec-WebSocket-Version: 13\r\n\r\n";
        const bool sent = c.fd >= 0 && ::send(c.fd, upgrade.data(), upgrade.size(), 0) ==
                                           static_cast<ssize_t>(upgrade.size());
        ::_exit(sent && c.read_until("hello").find("hello") != std::string::npos ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the client was not greeted";
}
