// lobby_server.cpp — the loopback lobby server of the lobby tests (see lobby_server.h).
#include "tests/lobby/lobby_server.h"

#include <libwebsockets.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

namespace lobby_test {

namespace {

// State of one connection, plain HTTP or WebSocket, keyed by its lws handle in Impl::sessions. The
// handlers reset it when a request or a WebSocket begins, so nothing carries over from an earlier
// use of the same handle.
struct Session {
    bool websocket = false;
    int id = 0;                   // WebSocket clients: 1, 2, ... in the order they opened
    std::deque<std::string> out;  // texts waiting for the socket to become writable
    // Acted on once out is empty, so texts already queued still reach the client.
    bool close = false;
    std::string fragment;         // message being received
    // HTTP
    HttpRequest request;
    HttpResponse response;
    // Set when the response headers have been written; until then a writable event must not send
    // the body.
    bool responded = false;
};

// Declared ahead because the protocol table needs it, while its body needs Impl, which is defined
// further down.
int callback(lws* wsi, lws_callback_reasons reason, void* user, void* in, size_t len);

// The per-session size is 0 because the state lives in Impl::sessions and not in memory from
// libwebsockets. The null entry ends the table.
const lws_protocols k_protocols[] = {
    {"lobby", callback, 0, 65536, 0, nullptr, 0},
    {nullptr, nullptr, 0, 0, 0, nullptr, 0},
};

// The cast to unsigned char is needed because std::tolower is undefined for negative values other
// than EOF.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

}  // namespace

// Shared between the test's threads and the service thread that runs libwebsockets. The mutex
// guards the scripts, routes, logs and queued texts. The address and the TLS files are read
// without it when the service thread starts, so they must be set before start().
struct LobbyServer::Impl {
    mutable std::mutex mu;
    std::string cert_file, key_file;  // TLS when both are set
    std::string address = "127.0.0.1";
    std::map<std::string, HttpRoute> routes;  // "METHOD path"
    WsScript script;
    WsClientScript client_script;
    // Used on the service thread only. It is not reset by stop(), so client ids go on rising after
    // a restart.
    int next_client = 0;
    std::vector<std::string> greeting;
    std::vector<std::string> received;
    std::vector<HttpRequest> http;
    std::vector<std::string> upgrade_paths;
    std::vector<std::string> custom_headers;
    // Texts from other threads, taken on the service thread: the client they go to, 0 for all.
    std::deque<std::pair<int, std::string>> broadcast;
    // A one-time request: the service thread clears it as it takes it.
    bool close_all = false;
    // Reads -1 until a client has closed first, and 0 when its close carried no status.
    int close_status = -1;
    // Atomic, so that open_count() can read it without the mutex.
    std::atomic<int> open{0};

    std::map<lws*, Session> sessions;  // service thread only
    lws_context* ctx = nullptr;
    std::thread thread;
    std::atomic<bool> stopping{false};
    int port = 0;
    bool running = false;

    // Moves texts and the close request from other threads to the sessions. It must run on the
    // service thread, which owns the sessions map.
    void take_broadcast() {
        std::deque<std::pair<int, std::string>> texts;
        bool close;
        {
            std::lock_guard<std::mutex> lock(mu);
            // Swapping empties the shared queue in one short step, so the lock is not held while
            // the sessions are walked.
            texts.swap(broadcast);
            close = close_all;
            close_all = false;
        }
        // A text reaches just the clients open at this moment. One addressed to a client that has
        // gone, or sent while nobody is connected, is dropped with the local queue.
        for (auto& [wsi, s] : sessions) {
            if (!s.websocket) continue;
            for (const auto& [to, t] : texts)
                if (to == 0 || to == s.id) s.out.push_back(t);
            if (close) s.close = true;
            // Nothing is written here; libwebsockets expects writes from the writable callback, so
            // this only asks for one.
            if (!s.out.empty() || s.close) lws_callback_on_writable(wsi);
        }
    }

    // Returns a copy so that the script runs without the lock. A script may answer through
    // send_to(), which takes the same non-recursive mutex and would deadlock otherwise.
    WsClientScript client_script_copy() {
        std::lock_guard<std::mutex> lock(mu);
        return client_script;
    }

    // Records the request, runs its route and writes the headers; the body follows in the writable
    // callback. A nonzero result makes libwebsockets close the connection.
    int respond(lws* wsi, Session& s) {
        // The route is copied under the lock and called after it is released, so a route may
        // itself use the server's locking methods.
        HttpRoute route;
        {
            std::lock_guard<std::mutex> lock(mu);
            // Logged before the lookup, so requests that end in a 404 appear in http_requests()
            // too.
            http.push_back(s.request);
            auto it = routes.find(s.request.method + " " + s.request.path);
            if (it != routes.end()) route = it->second;
        }
        if (route) {
            s.response = route(s.request);
        } else {
            s.response.status = 404;
            s.response.body = "{\"error\":\"not_found\"}";
        }
        // libwebsockets needs LWS_PRE writable bytes in front of what it sends, so the headers
        // start after that gap.
        unsigned char buf[LWS_PRE + 1024];
        unsigned char* start = buf + LWS_PRE;
        unsigned char* p = start;
        unsigned char* end = buf + sizeof(buf) - 1;
        // The body's size is announced here, so the body must not change between this point and
        // the writable callback.
        if (lws_add_http_common_headers(wsi, static_cast<unsigned>(s.response.status),
                                        s.response.content_type.c_str(), s.response.body.size(), &p,
                                        end) ||
            lws_finalize_write_http_header(wsi, start, &p, end))
            return 1;
        s.responded = true;
        lws_callback_on_writable(wsi);
        return 0;
    }

    // Copies what is needed during the HTTP callback, because libwebsockets does not keep the
    // parsed headers for the whole life of the connection.
    void read_request(lws* wsi, Session& s, const char* uri) {
        struct Method { lws_token_indexes token; const char* name; };
        static const Method methods[] = {{WSI_TOKEN_GET_URI, "GET"},
                                         {WSI_TOKEN_POST_URI, "POST"},
                                         {WSI_TOKEN_PUT_URI, "PUT"},
                                         {WSI_TOKEN_DELETE_URI, "DELETE"}};
        // The request line is stored under a token that depends on the method, so the token with a
        // length tells which method it was. A method outside the table leaves the field at its
        // default.
        for (const auto& m : methods)
            if (lws_hdr_total_length(wsi, m.token) > 0) s.request.method = m.name;
        s.request.path = uri ? uri : "";
        char buf[4096];
        if (lws_hdr_copy(wsi, buf, sizeof(buf), WSI_TOKEN_HTTP_URI_ARGS) > 0) s.request.query = buf;
        struct Header { lws_token_indexes token; const char* name; };
        static const Header known[] = {{WSI_TOKEN_HTTP_AUTHORIZATION, "authorization"},
                                       {WSI_TOKEN_HTTP_CONTENT_TYPE, "content-type"},
                                       {WSI_TOKEN_HTTP_CONTENT_LENGTH, "content-length"},
                                       {WSI_TOKEN_HTTP_USER_AGENT, "user-agent"},
                                       {WSI_TOKEN_HTTP_ACCEPT, "accept"},
                                       {WSI_TOKEN_HOST, "host"}};
        // A header that is absent, empty or too long for the buffer gets no entry in the map.
        for (const auto& h : known)
            if (lws_hdr_copy(wsi, buf, sizeof(buf), h.token) > 0) s.request.headers[h.name] = buf;
        // Headers libwebsockets has no token for, as the test asked for them (name with its colon).
        std::vector<std::string> wanted;
        {
            std::lock_guard<std::mutex> lock(mu);
            wanted = custom_headers;
        }
        for (const auto& name : wanted) {
            const std::string key = name + ":";
            // Zero is accepted here, unlike above: a requested header that is present but empty is
            // stored as an empty string, and a negative result means that it was not found.
            if (lws_hdr_custom_copy(wsi, buf, sizeof(buf), key.c_str(), static_cast<int>(key.size())) >= 0)
                s.request.headers[name] = buf;
        }
    }
};

namespace {

// Runs on the service thread for each event. HTTP goes from the request, through the body if there
// is one, to respond() and the writable event. A WebSocket goes from the upgrade filter through
// established, receive and writable events to closed. Returning nonzero from a connection's event
// closes it.
int callback(lws* wsi, lws_callback_reasons reason, void* /*user*/, void* in, size_t len) {
    lws_context* ctx = lws_get_context(wsi);
    auto* impl = ctx ? static_cast<LobbyServer::Impl*>(lws_context_user(ctx)) : nullptr;
    if (!impl) return 0;
    switch (reason) {
    // Follows lws_cancel_service() called from another thread. The handle passed here belongs to
    // no client, so it must not be looked up in sessions.
    case LWS_CALLBACK_EVENT_WAIT_CANCELLED:
        impl->take_broadcast();
        return 0;
    case LWS_CALLBACK_HTTP: {
        // A kept-alive connection brings several requests on one handle, so each request starts
        // from an empty session.
        Session& s = impl->sessions[wsi];
        s = Session{};
        impl->read_request(wsi, s, static_cast<const char*>(in));
        // A length of "0" brings no body event, so such a request has to be answered now; with
        // "12" the answer waits for the body completion event.
        const bool has_body = lws_hdr_total_length(wsi, WSI_TOKEN_HTTP_CONTENT_LENGTH) > 0 &&
                              s.request.headers["content-length"] != "0";
        if (has_body) return 0;  // answered once the body is complete
        return impl->respond(wsi, s);
    }
    case LWS_CALLBACK_HTTP_BODY: {
        Session& s = impl->sessions[wsi];
        // A body may arrive in several pieces, which are joined in order.
        s.request.body.append(static_cast<const char*>(in), len);
        return 0;
    }
    case LWS_CALLBACK_HTTP_BODY_COMPLETION:
        return impl->respond(wsi, impl->sessions[wsi]);
    case LWS_CALLBACK_HTTP_WRITEABLE: {
        auto it = impl->sessions.find(wsi);
        // A writable event can come before any response is ready, and is then ignored.
        if (it == impl->sessions.end() || !it->second.responded) return 0;
        const std::string& body = it->second.response.body;
        std::vector<unsigned char> buf(LWS_PRE + body.size() + 1);
        std::memcpy(buf.data() + LWS_PRE, body.data(), body.size());
        // The final flag tells libwebsockets that the body ends here. A short write leaves the
        // response incomplete, so the connection is dropped.
        if (lws_write(wsi, buf.data() + LWS_PRE, body.size(), LWS_WRITE_HTTP_FINAL) !=
            static_cast<int>(body.size()))
            return -1;
        // The body is a reference into this session, so the session may go only after its last
        // use. The next request on the connection makes a new one.
        impl->sessions.erase(it);
        // A nonzero result means that the connection cannot be kept for another request.
        return lws_http_transaction_completed(wsi) ? -1 : 0;
    }
    case LWS_CALLBACK_FILTER_PROTOCOL_CONNECTION: {
        char uri[512] = {0};
        // Read now, while the headers of the upgrade request are available. Returning 0 lets the
        // upgrade go on.
        lws_hdr_copy(wsi, uri, sizeof(uri), WSI_TOKEN_GET_URI);
        std::lock_guard<std::mutex> lock(impl->mu);
        impl->upgrade_paths.push_back(uri);
        return 0;
    }
    case LWS_CALLBACK_ESTABLISHED: {
        Session& s = impl->sessions[wsi];
        s = Session{};
        s.websocket = true;
        // Counted up before use, so the first client is 1 and 0 stays free to mean all clients.
        s.id = ++impl->next_client;
        {
            std::lock_guard<std::mutex> lock(impl->mu);
            // Queued before the client script runs, so the greeting comes first. The texts are
            // copied: a later set_greeting() affects later clients only.
            for (const auto& t : impl->greeting) s.out.push_back(t);
        }
        impl->open++;
        if (!s.out.empty()) lws_callback_on_writable(wsi);
        // The flag is true for an opened client. It is false for a message, passed as the third
        // argument, and for a close, where that argument is empty.
        if (WsClientScript cs = impl->client_script_copy()) cs(s.id, true, {});
        return 0;
    }
    case LWS_CALLBACK_RECEIVE: {
        Session& s = impl->sessions[wsi];
        s.fragment.append(static_cast<const char*>(in), len);
        // A message is complete when this is its last fragment and no bytes of that fragment are
        // still to come; either test alone could cut a long message short.
        if (!lws_is_final_fragment(wsi) || lws_remaining_packet_payload(wsi) > 0) return 0;
        std::string message;
        // The swap also leaves the fragment empty for the next message.
        message.swap(s.fragment);
        WsScript script;
        {
            std::lock_guard<std::mutex> lock(impl->mu);
            // Logged before the script answers, so a test that has seen the reply will find the
            // message in received().
            impl->received.push_back(message);
            script = impl->script;
        }
        // These replies go straight into this client's queue, ahead of what the client script
        // below sends through send_to(), which has to pass through the shared queue first.
        if (script)
            for (auto& reply : script(message)) s.out.push_back(std::move(reply));
        if (!s.out.empty()) lws_callback_on_writable(wsi);
        if (WsClientScript cs = impl->client_script_copy()) cs(s.id, false, message);
        return 0;
    }
    case LWS_CALLBACK_SERVER_WRITEABLE: {
        Session& s = impl->sessions[wsi];
        if (!s.out.empty()) {
            // One text for each writable event, oldest first; the check at the end asks for
            // another event while anything is left.
            const std::string text = std::move(s.out.front());
            s.out.pop_front();
            std::vector<unsigned char> buf(LWS_PRE + text.size() + 1);
            std::memcpy(buf.data() + LWS_PRE, text.data(), text.size());
            if (lws_write(wsi, buf.data() + LWS_PRE, text.size(), LWS_WRITE_TEXT) <
                static_cast<int>(text.size()))
                return -1;
        } else if (s.close) {
            // Reached with an empty queue only. The status set here goes out in the close frame,
            // and returning -1 ends the connection.
            lws_close_reason(wsi, LWS_CLOSE_STATUS_NORMAL, nullptr, 0);
            return -1;
        }
        // Also needed after the last text when a close is waiting, since the close is carried out
        // in a later writable event.
        if (!s.out.empty() || s.close) lws_callback_on_writable(wsi);
        return 0;
    }
    case LWS_CALLBACK_WS_PEER_INITIATED_CLOSE: {
        const auto* p = static_cast<const unsigned char*>(in);
        std::lock_guard<std::mutex> lock(impl->mu);
        // The status is the first two bytes of the payload, high byte first: 0x03 0xE8 gives 3 *
        // 256 + 232 = 1000.
        impl->close_status = len >= 2 ? (p[0] << 8 | p[1]) : 0;
        return 0;
    }
    case LWS_CALLBACK_CLOSED: {
        impl->open--;
        const auto it = impl->sessions.find(wsi);
        // Taken before the erase, which makes the iterator invalid. A handle without a session
        // gives 0, and then the client script is not called.
        const int id = it != impl->sessions.end() ? it->second.id : 0;
        impl->sessions.erase(wsi);
        if (WsClientScript cs = impl->client_script_copy(); cs && id > 0) cs(id, false, {});
        return 0;
    }
    case LWS_CALLBACK_CLOSED_HTTP:
    case LWS_CALLBACK_HTTP_DROP_PROTOCOL:
        // Covers a client that left before its response was finished; erasing a handle that is not
        // in the map does nothing.
        impl->sessions.erase(wsi);
        return 0;
    default:
        return 0;
    }
}

}  // namespace

LobbyServer::LobbyServer() : impl_(std::make_unique<Impl>()) {}
// The service thread uses Impl, so it has to be joined before Impl is freed.
LobbyServer::~LobbyServer() { stop(); }

// Starts the service thread and waits until it reports a listening port or a failure. Calling it
// on a running server changes nothing and returns true.
bool LobbyServer::start() {
    if (impl_->running) return true;
    lws_set_log_level(0, nullptr);
    std::mutex ready_mu;
    std::condition_variable ready_cv;
    int state = 0;  // 1 running, -1 failed
    impl_->stopping = false;
    // The context is created on the thread that services it. The lock, the condition variable and
    // the state are locals of start(), so the thread must not touch them after it has reported;
    // Impl itself outlives the thread.
    impl_->thread = std::thread([&, impl = impl_.get()] {
        lws_context_creation_info info;
        std::memset(&info, 0, sizeof(info));
        // Port 0 lets the system pick a free port, so test processes running side by side do not
        // collide. The real number is read back below.
        info.port = 0;
        info.iface = impl->address.c_str();
        info.protocols = k_protocols;
        // This is how the callback finds its Impl.
        info.user = impl;
        info.options = LWS_SERVER_OPTION_DISABLE_IPV6;
        if (!impl->cert_file.empty() && !impl->key_file.empty()) {
            info.options |= LWS_SERVER_OPTION_DO_SSL_GLOBAL_INIT;
            info.ssl_cert_filepath = impl->cert_file.c_str();
            info.ssl_private_key_filepath = impl->key_file.c_str();
        }
        info.timeout_secs = 30;
        impl->ctx = lws_create_context(&info);
        // libwebsockets names the virtual host "default" when the creation info gives no name.
        lws_vhost* vh = impl->ctx ? lws_get_vhost_by_name(impl->ctx, "default") : nullptr;
        impl->port = vh ? lws_get_vhost_listen_port(vh) : 0;
        {
            // Told under the lock: the waiter's condition variable ends with start(), which may
            // return as soon as the lock is free.
            std::lock_guard<std::mutex> lock(ready_mu);
            state = impl->port > 0 ? 1 : -1;
            // Marked here, before any client is served: a client script answers through send_to on
            // this thread, and the thread that called start() may end without touching the server
            // again.
            impl->running = state > 0;
            ready_cv.notify_one();
        }
        // The loop looks at the stop flag between service calls, so whoever sets the flag must
        // also wake the service call.
        if (impl->port > 0)
            while (!impl->stopping)
                if (lws_service(impl->ctx, 0) < 0) break;
    });
    std::unique_lock<std::mutex> lock(ready_mu);
    // The predicate covers a report made before this wait begins, as well as spurious wake-ups.
    ready_cv.wait(lock, [&] { return state != 0; });
    if (state < 0) {
        lock.unlock();
        // A failed start leaves no thread and no context behind, so start() may be called again.
        impl_->thread.join();
        destroy_context();
        return false;
    }
    return true;
}

// Once the service thread has ended: a context destroyed on that thread could close its wake-up
// descriptor while stop() still signals it.
void LobbyServer::destroy_context() {
    // Emptied first because destroying the context can still report open connections as closed.
    // Those events then find no session, so the client script is not called during shutdown.
    impl_->sessions.clear();
    if (impl_->ctx) lws_context_destroy(impl_->ctx);
    impl_->ctx = nullptr;
}

void LobbyServer::stop() {
    if (!impl_->running) return;
    // Set before the wake-up: in the other order the thread could wake, see no stop and go back to
    // waiting.
    impl_->stopping = true;
    lws_cancel_service(impl_->ctx);
    impl_->thread.join();
    destroy_context();
    impl_->running = false;
    // Close events during shutdown may or may not have counted this down, so it is set outright.
    // The logs and the port number stay readable after the stop.
    impl_->open = 0;
}

// The number is known once start() has returned; before the first start it is 0.
int LobbyServer::port() const { return impl_->port; }
void LobbyServer::set_tls(const std::string& cert_file, const std::string& key_file) {
    impl_->cert_file = cert_file;
    impl_->key_file = key_file;
}
// The same condition as in start(): one file alone means plain connections, and the URLs must
// agree with that.
static bool tls_of(const LobbyServer::Impl& i) { return !i.cert_file.empty() && !i.key_file.empty(); }
void LobbyServer::set_address(const std::string& address) { impl_->address = address; }
std::string LobbyServer::ws_url(const std::string& path) const {
    return (tls_of(*impl_) ? "wss://" : "ws://") + impl_->address + ":" + std::to_string(impl_->port) + path;
}
std::string LobbyServer::http_base() const {
    return (tls_of(*impl_) ? "https://" : "http://") + impl_->address + ":" + std::to_string(impl_->port);
}

void LobbyServer::add_route(const std::string& method, const std::string& path, HttpRoute route) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    // Adding the same method and path again replaces the earlier route.
    impl_->routes[method + " " + path] = std::move(route);
}
// Takes the name without its colon, which is added at lookup. It is stored in lower case and used
// as the key as well, so "X-Foo" is found under "x-foo" in the request's headers.
void LobbyServer::capture_header(const std::string& name) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->custom_headers.push_back(lower(name));
}
void LobbyServer::set_script(WsScript script) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->script = std::move(script);
}
void LobbyServer::set_client_script(WsClientScript script) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->client_script = std::move(script);
}
void LobbyServer::set_greeting(std::vector<std::string> texts) {
    std::lock_guard<std::mutex> lock(impl_->mu);
    impl_->greeting = std::move(texts);
}

void LobbyServer::send(const std::string& text) { send_to(0, text); }
void LobbyServer::send_to(int client, const std::string& text) {
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        impl_->broadcast.emplace_back(client, text);
    }
    // lws_cancel_service() is the libwebsockets call meant for use from other threads. It wakes
    // the service thread, which then takes the queue; the lock is released first so that it can do
    // so at once.
    if (impl_->running) lws_cancel_service(impl_->ctx);
}
void LobbyServer::close_clients() {
    {
        std::lock_guard<std::mutex> lock(impl_->mu);
        // Taken in the same step as the queued texts, so a text sent before this call still goes
        // out before the close.
        impl_->close_all = true;
    }
    if (impl_->running) lws_cancel_service(impl_->ctx);
}

// Returns a copy, because the service thread may append to the log at any time.
std::vector<std::string> LobbyServer::received() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->received;
}
std::vector<HttpRequest> LobbyServer::http_requests() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->http;
}
std::vector<std::string> LobbyServer::upgrade_paths() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->upgrade_paths;
}
int LobbyServer::open_count() const { return impl_->open; }
int LobbyServer::last_close_status() const {
    std::lock_guard<std::mutex> lock(impl_->mu);
    return impl_->close_status;
}

// Runs the pump and then the condition on the calling thread, so a client that needs driving can
// make progress while the test waits. The condition is tested before the deadline, so it gets at
// least one chance even with a timeout of 0.
bool LobbyServer::wait_for(const std::function<bool()>& condition, int timeout_ms,
                           const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pump) pump();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

// --- RawLobbyPeer ---------------------------------------------------------------------------------

namespace {
// The same loop for the raw peer. The step may have side effects, such as accepting a connection,
// and is not run again once it has succeeded.
bool poll_until(const std::function<bool()>& step, int timeout_ms, const std::function<void()>& pump) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        if (pump) pump();
        if (step()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}
}  // namespace

RawLobbyPeer::~RawLobbyPeer() { reset(); }

// Closes both sockets and forgets the input, after which listen() can be used again.
void RawLobbyPeer::reset() {
    close_client();
    if (listen_fd_ >= 0) ::close(listen_fd_);
    listen_fd_ = -1;
    port_ = 0;
    input_.clear();
}

// Opens a listening socket on a loopback port chosen by the system. If a step fails after the
// socket was made, the descriptor stays in the object until reset() closes it.
bool RawLobbyPeer::listen() {
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    if (listen_fd_ < 0) return false;
    int one = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t alen = sizeof(a);
    // The port in the address is 0 at the bind; getsockname then overwrites the structure with the
    // port actually assigned.
    if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(listen_fd_, 4) != 0 ||
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&a), &alen) != 0)
        return false;
    ::fcntl(listen_fd_, F_SETFL, ::fcntl(listen_fd_, F_GETFL) | O_NONBLOCK);
    port_ = ntohs(a.sin_port);
    return true;
}

std::string RawLobbyPeer::ws_url() const { return "ws://127.0.0.1:" + std::to_string(port_) + "/"; }

bool RawLobbyPeer::accept(int timeout_ms, const std::function<void()>& pump) {
    return poll_until(
        [&] {
            // The listening socket does not block, so with nobody waiting this fails at once and
            // the loop goes on to pump the client, which may share this thread.
            client_fd_ = ::accept(listen_fd_, nullptr, nullptr);
            if (client_fd_ < 0) return false;
            ::fcntl(client_fd_, F_SETFL, ::fcntl(client_fd_, F_GETFL) | O_NONBLOCK);
            return true;
        },
        timeout_ms, pump);
}

// Reads all that has arrived into input_. True means that the connection still stands, even if
// nothing came; false means no client, an orderly close or a socket error.
bool RawLobbyPeer::poll_input() {
    if (client_fd_ < 0) return false;
    char buf[8192];
    for (;;) {
        const ssize_t n = ::recv(client_fd_, buf, sizeof(buf), 0);
        if (n > 0) {
            input_.append(buf, static_cast<size_t>(n));
            continue;
        }
        if (n == 0) return false;
        return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
    }
}

bool RawLobbyPeer::read_until(const std::string& marker, int timeout_ms,
                              const std::function<void()>& pump) {
    return poll_until(
        [&] {
            // The result is not needed: bytes that arrived before a close are still searched. The
            // search covers all input so far and removes nothing, so a marker already seen is
            // found again at once.
            poll_input();
            return input_.find(marker) != std::string::npos;
        },
        timeout_ms, pump);
}

bool RawLobbyPeer::write(const std::string& bytes) {
    size_t off = 0;
    int spins = 0;
    while (off < bytes.size() && client_fd_ >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test process.
        const ssize_t n = ::send(client_fd_, bytes.data() + off, bytes.size() - off, MSG_NOSIGNAL);
        if (n > 0) {
            off += static_cast<size_t>(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR) && ++spins < 5000) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        } else {
            return false;
        }
    }
    // Without a client this is true only for an empty text.
    return off == bytes.size();
}

void RawLobbyPeer::shrink_receive_buffer() {
    // A small receive buffer fills quickly, so a client sending to this peer meets a blocked
    // socket after little data.
    const int small = 1024;
    if (client_fd_ >= 0) ::setsockopt(client_fd_, SOL_SOCKET, SO_RCVBUF, &small, sizeof(small));
}

void RawLobbyPeer::close_client() {
    if (client_fd_ >= 0) ::close(client_fd_);
    // Marks the descriptor as gone, so a second call does nothing. The input read so far is kept.
    client_fd_ = -1;
}

// The accept value is fixed, while the protocol derives it from the client's key, so it suits only
// a client that sent the matching Sec-WebSocket-Key.
std::string RawLobbyPeer::upgrade_answer() {
    return "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=\r\n\r\n";
}

// Builds one complete WebSocket frame: opcode, length, optional mask key, payload. An unmasked
// frame is what a server sends; the other options let a test produce unusual frames.
std::string RawLobbyPeer::frame(int opcode, const std::string& payload, bool masked, bool force_len64) {
    std::string f;
    // The top bit marks the final fragment and the low four bits hold the opcode.
    f.push_back(static_cast<char>(0x80 | (opcode & 0x0F)));
    const uint64_t n = payload.size();
    const char mask_bit = masked ? static_cast<char>(0x80) : 0;
    // Up to 125 the length fits in the second byte; 300 becomes 126, 0x01, 0x2C; above 65535 it is
    // 127 and eight bytes. Forcing the long form on a length of 5 gives 127, seven zero bytes and
    // 5.
    if (force_len64 || n > 65535) {
        f.push_back(static_cast<char>(mask_bit | 127));
        for (int i = 7; i >= 0; --i) f.push_back(static_cast<char>((n >> (8 * i)) & 0xFF));
    } else if (n > 125) {
        f.push_back(static_cast<char>(mask_bit | 126));
        f.push_back(static_cast<char>((n >> 8) & 0xFF));
        f.push_back(static_cast<char>(n & 0xFF));
    } else {
        f.push_back(static_cast<char>(mask_bit | n));
    }
    // A constant key keeps the frames the same from run to run.
    const unsigned char key[4] = {0x11, 0x22, 0x33, 0x44};
    if (masked) f.append(reinterpret_cast<const char*>(key), 4);
    for (size_t i = 0; i < payload.size(); ++i)
        f.push_back(masked ? static_cast<char>(payload[i] ^ key[i % 4]) : payload[i]);
    return f;
}

// Splits a client's byte stream into opcode and unmasked payload. The bytes must start at a frame,
// so the HTTP upgrade request has to be cut off first. An incomplete frame at the end is left out,
// and with no complete frame all_masked stays true.
std::vector<std::pair<int, std::string>> RawLobbyPeer::client_frames(const std::string& bytes,
                                                                     bool* all_masked) {
    std::vector<std::pair<int, std::string>> out;
    if (all_masked) *all_masked = true;
    size_t pos = 0;
    auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
    // pos moves only past frames that are wholly present, so it cannot exceed the size and the
    // unsigned subtraction does not wrap.
    while (bytes.size() - pos >= 2) {
        const int opcode = byte(pos) & 0x0F;
        const bool masked = byte(pos + 1) & 0x80;
        uint64_t n = byte(pos + 1) & 0x7F;
        size_t head = 2;
        if (n == 126) {
            if (bytes.size() - pos < 4) break;
            // The two bytes are high byte first: 0x01 0x2C gives 300.
            n = (uint64_t{byte(pos + 2)} << 8) | byte(pos + 3);
            head = 4;
        } else if (n == 127) {
            if (bytes.size() - pos < 10) break;
            n = 0;
            for (int i = 0; i < 8; ++i) n = (n << 8) | byte(pos + 2 + i);
            head = 10;
        }
        // Noted before head grows by the four key bytes, so that it points at the key and head
        // ends at the payload.
        const size_t key_at = pos + head;
        if (masked) head += 4;
        if (bytes.size() - pos < head + n) break;
        // Judged after the completeness check, so a cut-off frame does not affect the result.
        if (all_masked && !masked) *all_masked = false;
        std::string payload = bytes.substr(pos + head, n);
        if (masked)
            for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ bytes[key_at + i % 4]);
        // Fragments are not joined: a continuation frame appears as an entry of its own with
        // opcode 0.
        out.emplace_back(opcode, std::move(payload));
        pos += head + n;
    }
    return out;
}

}  // namespace lobby_test
