// lobby_connection.cpp — the lobby client's connection: the server URL, the connect worker, the
// WebSocket upgrade, the pending queue and frame writer, the frame reader, disconnection and the
// reset that keeps the local identity. Owns `g_lc`.
//
// The pump never blocks: the socket is non-blocking once adopted, a frame the socket cannot take
// whole keeps its unsent tail for the next pump, and the connect (resolution, 3-second waits) runs
// on a worker thread that hands its socket back through a done flag and a generation number, so a
// disconnect or a newer attempt never adopts a stale socket. A "wss://" URL puts TLS under the
// WebSocket (lobby_tls.h): the worker also runs the handshake, and hands its session over with
// the socket.
#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <thread>

#include "libs/netplay/hvnt_platform.h"
#include "runtime/config/env/env_record.h"
#include "runtime/mods/mod_netplay_profile.h"
#include "runtime/netplay/lobby/hvnt_ws.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "runtime/netplay/lobby/lobby_tls.h"
#include "runtime/platform/clock.h"

PsxLobbyClient g_lc = [] {
    PsxLobbyClient c{};
    c.socket = -1;
    std::snprintf(c.game_version, sizeof(c.game_version), "0.3.0");
    for (auto& l : c.latency) l = -1;
    return c;
}();

namespace {

constexpr char k_default_version[] = "0.3.0";
// The lobby server this product talks to unless PSX_NET_LOBBY_URL names another.
constexpr char k_default_url[] = "ws://lobby.vessik.net:8765/";

// The connect worker and what it hands back. Plain words polled by the main thread; the worker
// sets `g_connect_worker_done` last.
std::thread* g_connect_thread = nullptr;
std::atomic<int> g_connect_cancel{0};
std::atomic<int> g_connect_gen{0};
std::atomic<int> g_connect_worker_fd{-1};
std::atomic<int> g_connect_worker_gen{0};
std::atomic<int> g_connect_worker_rc{-1};
std::atomic<int> g_connect_worker_done{0};
std::atomic<uint32_t> g_connect_worker_addr{0};  // the server address connected to (network order)
std::atomic<LobbyTls*> g_connect_worker_tls{nullptr};  // the worker's TLS session over its socket
int g_lc_tcp_connecting = 0;
// The TLS session under `g_lc.socket` (a "wss://" URL), owned by the main thread once adopted.
LobbyTls* s_tls = nullptr;

int next_generation(int g) { return g + 1 <= 0 ? 1 : g + 1; }

// Two moments read the connection without taking every message at once. While a match runs, its
// own reads take only the peer's ICE signals; and while a launch is pending, until the launcher
// has taken it, the room must stay as the launch left it: a member's leaving or dropping right
// after the start would otherwise empty the launch's seat before the launcher builds its seat plan
// from the members. Every other message (room updates, chat, a launch of the next match) is held
// in arrival order and handled once the hold ends, just as if it had stayed unread on the socket.
// Signals that follow a held launch or end of the room belong to what comes after it, so they are
// held too.
bool s_match_read = false;
bool s_hold_signals = false;
std::deque<std::string> s_held;

bool holding() { return s_match_read || g_lc.launch_pending; }

void take_held_in_order();

void take_message(const char* text) {
    if (!holding() && s_held.empty()) {
        handle_server_json(text);
        return;
    }
    if (holding()) {
        const LobbyJson doc = LobbyJson::parse(text, nullptr, false);
        const LobbyJson* op = doc.is_object() ? json_find(doc, "op") : nullptr;
        const std::string name = op && op->is_string() ? op->get<std::string>() : std::string();
        if (name == "signal" && !s_hold_signals) {
            handle_server_json(text);
            return;
        }
        const bool room_end = name == "lobby_closed" || name == "left" || name == "kicked";
        // A launch the launcher cannot take (a refused seat plan, a mod commit that keeps failing)
        // stays pending: the room's end must still reach the player, after what came before it.
        if (room_end && !s_match_read) {
            take_held_in_order();
            handle_server_json(text);
            return;
        }
        if (name == "launch" || room_end) s_hold_signals = true;
    }
    s_held.emplace_back(text);
}

// What a hold kept, in order, each message given to `take`; a dropped connection ends the walk.
void drain_held(void (*take)(const char*)) {
    std::deque<std::string> held;
    held.swap(s_held);
    s_hold_signals = false;
    for (const std::string& text : held) {
        if (!g_lc.connected) break;
        take(text.c_str());
    }
}

// The launcher's pump: what a hold kept, before anything newer. Each message is taken again, so
// that a held launch holds what came after it once more.
void release_held() { if (!holding()) drain_held(take_message); }

// Handles what a hold kept without holding again.
void take_held_in_order() { drain_held(handle_server_json); }

void forget_held() {
    s_held.clear();
    s_hold_signals = false;
}

// The client keeps its socket as a plain int (-1 for none); the netplay library's socket layer
// owns the host's calls.
HvntSocket handle(int fd) { return fd < 0 ? HVNT_INVALID_SOCKET : static_cast<HvntSocket>(fd); }

void close_fd(int fd) {
    HvntSocket s = handle(fd);
    if (fd >= 0) hvnt_os_socket_destroy(&s);
}

// Sends and receives through the TLS session when there is one, else on the plain socket.
int io_send(int fd, LobbyTls* tls, const void* data, size_t length, int* would_block) {
    return tls ? lobby_tls_send(tls, data, length, would_block) : hvnt_os_send(handle(fd), data, length, would_block);
}
int io_recv(int fd, LobbyTls* tls, void* buf, size_t capacity, int* would_block) {
    return tls ? lobby_tls_recv(tls, buf, capacity, would_block) : hvnt_os_recv(handle(fd), buf, capacity, would_block);
}

// Closes the client's socket and the TLS session over it.
void close_connection() {
    lobby_tls_close(s_tls);
    s_tls = nullptr;
    close_fd(g_lc.socket);
    g_lc.socket = -1;
}

// Splits a "ws://" or "wss://" URL into host, port (8765 for ws, 443 for wss when none is given)
// and path.
int parse_ws_url(const char* url) {
    if (!url) url = "";
    g_lc.url_tls = std::strncmp(url, "wss://", 6) == 0 ? 1 : 0;
    if (g_lc.url_tls) url += 6;
    else if (std::strncmp(url, "ws://", 5) == 0) url += 5;
    const char* slash = std::strchr(url, '/');
    lobby_copy(g_lc.url_path, sizeof(g_lc.url_path), slash ? slash : "/");
    char authority[192];
    const size_t alen = slash ? static_cast<size_t>(slash - url) : std::strlen(url);
    const size_t n = alen < sizeof(authority) - 1 ? alen : sizeof(authority) - 1;
    std::memcpy(authority, url, n);
    authority[n] = '\0';
    const char* colon = std::strrchr(authority, ':');
    if (!colon || std::strchr(authority, ']')) {
        g_lc.url_port = g_lc.url_tls ? 443 : 8765;
        lobby_copy(g_lc.url_host, sizeof(g_lc.url_host), authority);
    } else {
        g_lc.url_port = static_cast<int>(std::strtol(colon + 1, nullptr, 10));
        authority[colon - authority] = '\0';
        lobby_copy(g_lc.url_host, sizeof(g_lc.url_host), authority);
    }
    return 0;
}

// Waits up to 3 seconds for a connection under way, giving up early when the attempt is cancelled.
bool wait_socket_connected(int fd) {
    for (int waited = 0; waited < 3000 && !g_connect_cancel.load(); waited += 5) {
        const int state = hvnt_os_connect_poll(handle(fd));
        if (state != 0) return state == 1;
        hvnt_os_sleep_micros(5000);
    }
    return false;
}

// The upgrade request; its key is not kept (the accept key is not examined).
bool lobby_send_ws_upgrade(int fd, LobbyTls* tls, int port) {
    uint8_t key_bytes[16];
    for (auto& b : key_bytes) b = static_cast<uint8_t>(std::rand());
    char key[32];
    hvnt_ws_base64(key_bytes, sizeof(key_bytes), key, sizeof(key));
    char req[512];
    const int n = std::snprintf(req, sizeof(req),
                                "GET %s HTTP/1.1\r\nHost: %s:%d\r\nUpgrade: websocket\r\n"
                                "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\n"
                                "Sec-WebSocket-Version: 13\r\n\r\n",
                                g_lc.url_path[0] ? g_lc.url_path : "/", g_lc.url_host, port, key);
    if (n <= 0 || n >= static_cast<int>(sizeof(req))) return false;
    // A fresh socket takes these few hundred bytes at once; a short send is not completed.
    int would_block = 0;
    return io_send(fd, tls, req, static_cast<size_t>(n), &would_block) > 0;
}

int connect_worker_run(int gen, const std::string& host, int port, bool tls) {
    const auto superseded = [gen] { return g_connect_cancel.load() || g_connect_gen.load() != gen; };
    HvntSockAddr addr{};
    if (port < 1 || port > 65535 || hvnt_os_resolve_sockaddr(host.c_str(), static_cast<uint16_t>(port), &addr) != 0)
        return -2;
    int fd = -1;
    if (!g_connect_cancel.load()) {
        const HvntSocket s = hvnt_os_socket_create_stream();
        if (hvnt_os_socket_valid(s)) {
            fd = static_cast<int>(s);
            if (hvnt_os_connect_start(s, &addr) != 0 || !wait_socket_connected(fd)) {
                close_fd(fd);
                fd = -1;
            }
        }
    }
    if (fd < 0) return superseded() ? -1 : -3;
    if (superseded()) {
        close_fd(fd);
        return -1;
    }
    g_connect_worker_addr = addr.addr;
    LobbyTls* session = nullptr;
    if (tls) {
        std::string why;
        session = lobby_tls_connect(fd, host.c_str(), 5000, superseded, &why);
        if (!session) {
            close_fd(fd);
            if (superseded()) return -1;
            std::fprintf(stderr, "psx_lobby: TLS to %s:%d failed: %s\n", host.c_str(), port, why.c_str());
            return -5;
        }
    }
    const bool sent = lobby_send_ws_upgrade(fd, session, port);
    if (superseded() || !sent) {
        lobby_tls_close(session);
        close_fd(fd);
        return sent ? -1 : -4;
    }
    g_connect_worker_tls = session;
    g_connect_worker_fd = fd;
    return 0;
}

void lobby_finish_connect_worker() {
    if (g_connect_thread) {
        g_connect_thread->join();
        delete g_connect_thread;
        g_connect_thread = nullptr;
    }
    const int fd = g_connect_worker_fd.exchange(-1);
    LobbyTls* tls = g_connect_worker_tls.exchange(nullptr);
    const int rc = g_connect_worker_rc;
    const int gen = g_connect_worker_gen;
    g_lc_tcp_connecting = 0;
    g_connect_worker_done = 0;
    if (gen != g_connect_gen.load() || rc != 0) {
        lobby_tls_close(tls);
        close_fd(fd);
        return;
    }
    g_lc.socket = fd;
    s_tls = tls;
    // The address the worker connected to, as the socket's peer.
    const uint32_t a = g_connect_worker_addr;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&a);
    std::snprintf(g_lc.peer_address, sizeof(g_lc.peer_address), "%u.%u.%u.%u", b[0], b[1], b[2], b[3]);
    if (g_lc.peer_address[0] && std::strcmp(g_lc.peer_address, g_lc.url_host) != 0)
        std::fprintf(stderr, "psx_lobby: WS connected peer %s (url host %s)\n", g_lc.peer_address, g_lc.url_host);
    g_lc.connected = 1;
    g_lc.open = 0;
    g_lc.handshake_fill = 0;
}

// Sends as much of the current frame as the socket takes. 1 when it is gone, 0 when the socket
// would block (the tail stays), -1 when the connection failed.
int send_tail() {
    while (g_lc.tx_sent < g_lc.tx_len) {
        int would_block = 0;
        const int n = io_send(g_lc.socket, s_tls, g_lc.tx + g_lc.tx_sent, g_lc.tx_len - g_lc.tx_sent, &would_block);
        if (n > 0) {
            g_lc.tx_sent += static_cast<uint64_t>(n);
            continue;
        }
        if (n < 0 && would_block) return 0;
        return -1;
    }
    g_lc.tx_len = g_lc.tx_sent = 0;
    return 1;
}

// A masked close frame with a status code, sent as far as the socket takes it; the client then
// disconnects, so a tail is not kept.
void send_close(uint16_t status) {
    if (g_lc.socket < 0) return;
    const uint8_t payload[2] = {static_cast<uint8_t>(status >> 8), static_cast<uint8_t>(status)};
    uint8_t frame[16];
    const size_t n = hvnt_ws_frame(8, payload, 2, 1, frame, sizeof(frame));
    if (g_lc.tx_sent < g_lc.tx_len) return;  // half a frame on the wire: a close would corrupt it
    int would_block = 0;
    (void)io_send(g_lc.socket, s_tls, frame, n, &would_block);
}

// True for an upgrade answer whose status line is "HTTP/1.x 101".
bool upgrade_accepted(const char* text) {
    return std::strncmp(text, "HTTP/1.", 7) == 0 && std::isdigit(static_cast<unsigned char>(text[7])) &&
           std::strncmp(text + 8, " 101", 4) == 0 &&
           (text[12] == ' ' || text[12] == '\r');
}

void pump_upgrade() {
    char buf[LOBBY_HANDSHAKE_SIZE];
    int would_block = 0;
    const int n = io_recv(g_lc.socket, s_tls, buf, sizeof(buf), &would_block);
    if (n < 0 && would_block) return;
    if (n <= 0 || g_lc.handshake_fill + static_cast<uint64_t>(n) > LOBBY_HANDSHAKE_SIZE - 1) {
        psx_lobby_disconnect();
        return;
    }
    std::memcpy(g_lc.handshake + g_lc.handshake_fill, buf, static_cast<size_t>(n));
    g_lc.handshake_fill += static_cast<uint64_t>(n);
    g_lc.handshake[g_lc.handshake_fill] = '\0';
    const char* end = std::strstr(g_lc.handshake, "\r\n\r\n");
    if (!end) return;
    if (!upgrade_accepted(g_lc.handshake)) {
        std::fprintf(stderr, "psx_lobby: the server refused the WebSocket upgrade\n");
        psx_lobby_disconnect();
        return;
    }
    g_lc.open = 1;
    g_lc.recv_fill = 0;
    const size_t head = static_cast<size_t>(end + 4 - g_lc.handshake);
    const size_t rest = g_lc.handshake_fill - head;
    if (rest > 0 && rest < LOBBY_RECV_SIZE) {
        std::memcpy(g_lc.recv, g_lc.handshake + head, rest);
        g_lc.recv_fill = rest;
    }
    g_lc.handshake_fill = 0;
    flush_pending();
    drain_ws_pending();
}

// Receives until the socket would block; fatal errors disconnect.
void pump_receive() {
    flush_pending();
    drain_ws_pending();
    while (g_lc.connected && g_lc.socket >= 0) {
        const size_t room = LOBBY_RECV_SIZE - 1 - g_lc.recv_fill;
        if (room == 0) {  // full without a complete frame
            psx_lobby_disconnect();
            return;
        }
        int would_block = 0;
        const int n = io_recv(g_lc.socket, s_tls, g_lc.recv + g_lc.recv_fill, room, &would_block);
        if (n < 0 && would_block) return;
        if (n <= 0) {
            psx_lobby_disconnect();
            return;
        }
        g_lc.recv_fill += static_cast<uint64_t>(n);
        drain_ws_pending();
    }
}

}  // namespace

void lobby_take_held_messages(void) { take_held_in_order(); }

int lobby_set_url(const char* url) { return parse_ws_url(url); }

int64_t lobby_now_ms(void) { return static_cast<int64_t>(platform_clock_ms()); }
int64_t lobby_wall_secs(void) { return static_cast<int64_t>(std::time(nullptr)); }

void lobby_client_reset_keep_identity(void) {
    char name[64], fp[65], game[64], version[64];
    lobby_copy(name, sizeof(name), g_lc.display_name);
    lobby_copy(fp, sizeof(fp), g_lc.disc_fp);
    lobby_copy(game, sizeof(game), g_lc.game_name);
    lobby_copy(version, sizeof(version), g_lc.game_version);
    std::memset(&g_lc, 0, sizeof(g_lc));
    g_lc.socket = -1;
    lobby_copy(g_lc.display_name, sizeof(g_lc.display_name), name);
    lobby_copy(g_lc.disc_fp, sizeof(g_lc.disc_fp), fp);
    lobby_copy(g_lc.game_name, sizeof(g_lc.game_name), game);
    lobby_copy(g_lc.game_version, sizeof(g_lc.game_version), version[0] ? version : k_default_version);
    psx_lobby_set_local_match_caps(nullptr);
    lobby_latency_reset();
}

int queue_send(const char* text) {
    if (!text || g_lc.queue_count >= LOBBY_QUEUE_SLOTS || std::strlen(text) > LOBBY_MAX_MESSAGE) return 0;
    std::memcpy(g_lc.queue[g_lc.queue_count++], text, std::strlen(text) + 1);
    return 1;
}

void flush_pending(void) {
    if (g_lc.socket < 0 || !g_lc.open) return;
    // A frame half on the wire goes first, or nothing else may follow it.
    if (g_lc.tx_sent < g_lc.tx_len) {
        const int rc = send_tail();
        if (rc <= 0) {
            if (rc < 0) g_lc.tx_len = g_lc.tx_sent = 0;  // the receive step notices the broken socket
            return;
        }
    }
    int taken = 0;
    while (taken < g_lc.queue_count) {
        const char* text = g_lc.queue[taken++];
        g_lc.tx_len = hvnt_ws_frame(1, text, std::strlen(text), 1, g_lc.tx, sizeof(g_lc.tx));
        g_lc.tx_sent = 0;
        const int rc = send_tail();
        if (rc == 0) break;  // the rest of this frame and the later messages wait for the next pump
        if (rc < 0) {
            g_lc.tx_len = g_lc.tx_sent = 0;
            break;
        }
    }
    std::memmove(g_lc.queue, g_lc.queue + taken, sizeof(g_lc.queue[0]) * static_cast<size_t>(g_lc.queue_count - taken));
    g_lc.queue_count -= taken;
}

int lobby_send(const char* text) {
    const int queued = queue_send(text);
    if (g_lc.open) flush_pending();
    return queued ? 0 : -1;
}

void drain_ws_pending(void) {
    while (g_lc.recv_fill >= 2 && g_lc.connected) {
        const uint8_t* b = g_lc.recv;
        const int opcode = b[0] & 0x0F;
        uint64_t len = b[1] & 0x7F;
        if ((b[1] & 0x80) || len == 127) {
            // A server never masks and this client never takes 64-bit lengths: the stream cannot be
            // trusted past this point.
            std::fprintf(stderr, "psx_lobby: protocol error from the server (%s), closing\n",
                         (b[1] & 0x80) ? "masked frame" : "64-bit frame length");
            send_close(1002);
            psx_lobby_disconnect();
            return;
        }
        size_t head = 2;
        if (len == 126) {
            if (g_lc.recv_fill < 4) return;
            len = uint64_t{b[2]} << 8 | b[3];
            head = 4;
        }
        if (g_lc.recv_fill < head + len) return;
        const size_t frame = head + static_cast<size_t>(len);
        if (opcode == 8) {
            psx_lobby_disconnect();
            return;
        }
        if (opcode == 1 && len <= LOBBY_MAX_MESSAGE) {
            char text[LOBBY_MAX_MESSAGE + 1];
            std::memcpy(text, b + head, static_cast<size_t>(len));
            text[len] = '\0';
            std::memmove(g_lc.recv, g_lc.recv + frame, g_lc.recv_fill - frame);
            g_lc.recv_fill -= frame;
            take_message(text);
            continue;
        }
        std::memmove(g_lc.recv, g_lc.recv + frame, g_lc.recv_fill - frame);
        g_lc.recv_fill -= frame;
    }
}

int psx_lobby_connect(const char* url) {
    if ((g_lc.connected && g_lc.socket >= 0) || g_lc_tcp_connecting) return 0;
    if (g_connect_thread) {
        g_connect_cancel = 1;
        lobby_finish_connect_worker();
    }
    lobby_close_waiting_room_work();
    close_connection();
    lobby_client_reset_keep_identity();
    forget_held();
    hvnt_os_startup();
    if (!url) url = psx_lobby_default_url();
    if (parse_ws_url(url) != 0) return -1;
    g_connect_cancel = 0;
    g_connect_worker_done = 0;
    g_connect_worker_fd = -1;
    g_connect_worker_rc = -1;
    const int gen = next_generation(g_connect_gen.load());
    g_connect_gen = gen;
    g_lc_tcp_connecting = 1;
    const std::string host = g_lc.url_host;
    const int port = g_lc.url_port;
    const bool tls = g_lc.url_tls != 0;
    try {
        g_connect_thread = new std::thread([gen, host, port, tls] {
            const int rc = connect_worker_run(gen, host, port, tls);
            if (rc != 0) g_connect_worker_fd = -1;
            g_connect_worker_rc = rc;
            g_connect_worker_gen = gen;
            g_connect_worker_done = 1;
        });
    } catch (...) {
        g_connect_thread = nullptr;
        g_lc_tcp_connecting = 0;
        return -3;
    }
    return 0;
}

void psx_lobby_disconnect(void) {
    lobby_leave_hosting_and_ice();
    g_connect_gen = next_generation(g_connect_gen.load());
    g_connect_cancel = 1;
    g_lc_tcp_connecting = 0;
    if (g_connect_worker_done) lobby_finish_connect_worker();
    lobby_automatch_reset_connection();
    lobby_close_waiting_room_work();
    close_connection();
    lobby_client_reset_keep_identity();
    forget_held();
}

void psx_lobby_pump(void) {
    lobby_automatch_pump_probe();
    lobby_host_relay_pump();
    lobby_host_ice_pump();
    if (g_connect_worker_done) lobby_finish_connect_worker();
    if (!g_lc.connected || g_lc.socket < 0) return;
    if (!g_lc.open) {
        pump_upgrade();
        return;
    }
    release_held();
    pump_receive();
    lobby_waiting_room_pump();
}

void psx_lobby_pump_connection(void) {
    if (!g_lc.connected || g_lc.socket < 0 || !g_lc.open) return;
    s_match_read = true;
    pump_receive();
    s_match_read = false;
}

int psx_lobby_connected(void) { return g_lc.connected && g_lc.socket >= 0 ? 1 : 0; }
int psx_lobby_connecting(void) {
    return g_lc_tcp_connecting || g_connect_thread || g_connect_worker_done ? 1 : 0;
}
int psx_lobby_is_open(void) { return psx_lobby_connected() && g_lc.open ? 1 : 0; }

const char* psx_lobby_default_url(void) {
    return vessik_env_record().netplay.net_lobby_url.value_or(k_default_url);
}

void psx_lobby_set_display_name(const char* name) {
    if (!name) return;
    char previous[64];
    lobby_copy(previous, sizeof(previous), g_lc.display_name);
    lobby_copy(g_lc.display_name, sizeof(g_lc.display_name), name);
    if (psx_lobby_connected() && std::strcmp(previous, g_lc.display_name) != 0) lobby_send_hello();
}
const char* psx_lobby_display_name(void) { return g_lc.display_name; }
const char* psx_lobby_player_id(void) { return g_lc.player_id; }
const char* psx_lobby_peer_address(void) { return g_lc.peer_address; }

void psx_lobby_set_game_identity(const char* game_name, const char* game_version) {
    lobby_copy(g_lc.game_name, sizeof(g_lc.game_name), game_name ? game_name : "");
    lobby_copy(g_lc.game_version, sizeof(g_lc.game_version),
               game_version && *game_version ? game_version : k_default_version);
}
const char* psx_lobby_game_name(void) { return g_lc.game_name; }

const char* psx_lobby_game_version(void) {
    if (psx_mod_netplay_profile()) {
        const char* v = psx_mod_netplay_version(nullptr);
        return v && *v ? v : "dev";
    }
    return g_lc.game_version[0] ? g_lc.game_version : k_default_version;
}

void psx_lobby_set_disc_fp(const char* fingerprint) {
    g_lc.disc_fp[0] = '\0';
    if (!fingerprint || std::strlen(fingerprint) != 64) return;
    for (int i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(fingerprint[i]))) return;
    for (int i = 0; i < 64; ++i) g_lc.disc_fp[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(fingerprint[i])));
    g_lc.disc_fp[64] = '\0';
}
const char* psx_lobby_disc_fp(void) { return g_lc.disc_fp; }

void psx_lobby_set_disc_label(const char* label) {
    size_t n = 0;
    for (; label && label[n] && n + 1 < sizeof g_lc.disc_label; ++n) {
        const unsigned char c = static_cast<unsigned char>(label[n]);
        g_lc.disc_label[n] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    g_lc.disc_label[n] = '\0';
}
const char* psx_lobby_disc_label(void) { return g_lc.disc_label; }
