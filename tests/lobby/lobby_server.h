// lobby_server.h — a lobby server on 127.0.0.1 (or a test host's address) for the lobby and
// account tests.
//
// `LobbyServer` runs libwebsockets on its own thread: WebSocket connections carry the lobby's JSON
// messages, plain HTTP requests reach routes a test adds. A test scripts the server's side: the
// texts sent to every client when its WebSocket opens, the replies to each received message, and
// texts pushed at any time. Everything received is recorded for the test to inspect.
//
// `RawLobbyPeer` is a bare TCP listener for the faults a real WebSocket server never produces (an
// upgrade answer without a 101 status line, masked or 64-bit-length server frames, split frames):
// the test accepts the client and writes the bytes it wants, without a thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lobby_test {

struct HttpRequest {
    std::string method;                         // "GET", "POST", "PUT", "DELETE"
    std::string path;                           // without the query
    std::string query;                          // arguments joined by '&', without the '?'
    // Lower-case names: authorization, content-type, content-length, user-agent, accept, host, and
    // those asked for with `LobbyServer::capture_header`.
    std::map<std::string, std::string> headers;
    std::string body;
};

struct HttpResponse {
    int status = 200;
    std::string content_type = "application/json";
    std::string body;
};

using HttpRoute = std::function<HttpResponse(const HttpRequest&)>;
// Given one message a client sent, the texts the server answers that client with.
using WsScript = std::function<std::vector<std::string>(const std::string& message)>;
// What a server keeping state per client hears: a client's socket opened (`message` empty, `opened`
// set), a message it sent, or its socket closed (`message` empty, `opened` clear). Clients are
// numbered from 1 in the order their sockets open; answers go out with `LobbyServer::send_to`.
using WsClientScript = std::function<void(int client, bool opened, const std::string& message)>;

class LobbyServer {
public:
    LobbyServer();
    ~LobbyServer();
    LobbyServer(const LobbyServer&) = delete;
    LobbyServer& operator=(const LobbyServer&) = delete;

    // Serves TLS with this certificate and key (PEM files) from the next start: the URLs become
    // "wss://" and "https://". Empty names go back to plain WebSocket and HTTP.
    void set_tls(const std::string& cert_file, const std::string& key_file);
    // The numeric IPv4 address the next start listens on (127.0.0.1 unless set), e.g. a test host's
    // own address in a network namespace.
    void set_address(const std::string& address);
    // Listens on that address on a free port; false when the server cannot start.
    bool start();
    void stop();
    int port() const;
    std::string ws_url(const std::string& path = "/") const;   // "ws[s]://<address>:<port><path>"
    std::string http_base() const;                              // "http[s]://<address>:<port>"

    // Routes and scripts may be set before or after start; they run on the server's thread.
    void add_route(const std::string& method, const std::string& path, HttpRoute route);
    void set_script(WsScript script);
    // Records a header libwebsockets knows no token for (e.g. "x-session") in `HttpRequest::headers`.
    void capture_header(const std::string& name);
    void set_greeting(std::vector<std::string> texts);  // sent to each client when its socket opens
    // Runs beside the script (on the server's thread) for every open, message and close.
    void set_client_script(WsClientScript script);

    // Sends a text frame to every open client.
    void send(const std::string& text);
    // Sends a text frame to one client (nothing when it is gone); any thread.
    void send_to(int client, const std::string& text);
    // Closes every open client with a close frame (status 1000).
    void close_clients();

    std::vector<std::string> received() const;       // whole messages, in arrival order
    std::vector<HttpRequest> http_requests() const;
    std::vector<std::string> upgrade_paths() const;  // request path of each WebSocket upgrade
    int open_count() const;                          // WebSockets open right now
    int last_close_status() const;                   // status of the last close a client sent, or -1

    // Polls until the condition holds or the time-out passes; `pump` (if any) runs between polls
    // on the caller's thread, so a test can drive the client while it waits.
    bool wait_for(const std::function<bool()>& condition, int timeout_ms,
                  const std::function<void()>& pump = {});

    struct Impl;

private:
    void destroy_context();
    std::unique_ptr<Impl> impl_;
};

class RawLobbyPeer {
public:
    RawLobbyPeer() = default;
    ~RawLobbyPeer();
    RawLobbyPeer(const RawLobbyPeer&) = delete;
    RawLobbyPeer& operator=(const RawLobbyPeer&) = delete;

    bool listen();  // 127.0.0.1, a free port
    void reset();   // closes both sockets and forgets the input, for the next listen
    int port() const { return port_; }
    std::string ws_url() const;
    // Accepts the client (polling, pumping between polls); false after the time-out.
    bool accept(int timeout_ms, const std::function<void()>& pump = {});
    // Reads until `marker` has been seen (the upgrade request ends with "\r\n\r\n"); everything read
    // so far is in `input()`.
    bool read_until(const std::string& marker, int timeout_ms, const std::function<void()>& pump = {});
    // Reads whatever has arrived (non-blocking) into `input()`; false when the client closed.
    bool poll_input();
    const std::string& input() const { return input_; }
    void clear_input() { input_.clear(); }
    bool write(const std::string& bytes);
    void close_client();
    // Makes the accepted socket's receive buffer as small as the host allows, so that a client
    // writing to it soon finds its socket would block.
    void shrink_receive_buffer();

    // The 101 answer a server gives to an upgrade request.
    static std::string upgrade_answer();
    // An unmasked server frame: final bit set, the given opcode and payload; `force_len64` writes the
    // 64-bit length form whatever the size.
    static std::string frame(int opcode, const std::string& payload, bool masked = false,
                             bool force_len64 = false);
    // Decodes the client frames at the start of `bytes` (masked as a client must mask them); stops
    // at the first incomplete frame. Each entry: opcode and unmasked payload.
    static std::vector<std::pair<int, std::string>> client_frames(const std::string& bytes,
                                                                  bool* all_masked = nullptr);

private:
    int listen_fd_ = -1;
    int client_fd_ = -1;
    int port_ = 0;
    std::string input_;
};

}  // namespace lobby_test
