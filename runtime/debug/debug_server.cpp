// debug_server.cpp — the debug server's transport, request cycle, reply path, argument readers and
// command table (see debug_server_control.h).
//
// Sections:
//   1. State and limits
//   2. Argument readers and the path rule
//   3. Reply path
//   4. Request execution on the emulation thread (the table is debug_server_table.cpp)
//   5. The socket thread
//   6. Start, shutdown, poll and status
//
// One request per connection: the socket thread reads one line, answers a line holding "ping" in
// quotes itself (so a client can probe an emulator whose emulation thread is stuck), and hands every
// other line to the emulation thread through the owner mailbox. The reply is sent in 1 MiB pieces
// within 15 s and the connection closed.
#include "runtime/core/debug_services.h"
#include "runtime/debug/debug_server_control.h"

#include <atomic>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "runtime/core/guest_cycle_profile.h"
#include "runtime/core/inert_stubs.h"
#include "runtime/core/lockstep.h"
#include "runtime/debug/debug_server_commands.h"
#include "runtime/debug/debug_server_traces.h"
#include "runtime/debug/owner_mailbox.h"
#include "runtime/platform/clock.h"
#include "runtime/platform/net.h"
#include "runtime/platform/sleep.h"
#include "runtime/platform/thread.h"

using holvan::diagnostics::MailboxReply;

// =================================================================================================
// 1. State and limits
// =================================================================================================
namespace {

constexpr int kDefaultPort = 4370;
constexpr size_t kLineMax = 8191;
constexpr int kBacklog = 16;
constexpr unsigned kWaitMs = 200;
// How long a client has for its request line after it was accepted: one request per connection,
// so a client that sends nothing would otherwise keep every other client waiting.
constexpr uint64_t kLineDeadlineMs = 5000;
constexpr unsigned kCallTimeoutMs = 30000;
constexpr size_t kSendPiece = 1u << 20;
constexpr unsigned kSendTimeoutMs = 2000;
constexpr uint64_t kReplyLimitMs = 15000;
constexpr uint64_t kRetrySleepNs = 5'000'000;
// How long "quit" waits for the socket thread to deliver its reply before the host shuts down.
constexpr uint64_t kQuitDeliverMs = 5000;
// Kept free at the end of every reply for the truncation line, so a client can tell a cut reply.
constexpr size_t kTruncationRoom = 96;
constexpr size_t kFmtStack = 65536;

constexpr char kPong[] = "{\"id\":0,\"ok\":true,\"pong\":true,\"io_thread\":true}\n";
constexpr char kBusy[] = "{\"ok\":false,\"err\":\"emu busy or frozen\"}\n";
constexpr char kTooLong[] = "{\"id\":0,\"ok\":false,\"error\":\"request too long\"}\n";

int s_port = kDefaultPort;
PlatformSocket s_listen = kPlatformSocketNone;
PlatformSocket s_client = kPlatformSocketNone;
int s_net_started = 0;
int s_listen_err = 0;
HvdgOwnerMailbox* s_owner_mailbox = nullptr;
std::thread* s_io_thread = nullptr;
std::atomic<int> s_io_running{0};
int s_in_command = 0;
MailboxReply* s_command_reply = nullptr;
bool s_reply_cut = false;  // a line of the running command did not fit the budget
void (*s_host_shutdown)(void) = nullptr;
std::atomic<uint64_t> s_tcp_send_stall_ms{0};
std::atomic<int> s_tcp_drops{0};
// "quit" was answered: after the reply is handed over, the poll waits for the socket thread to
// send it (s_quit_sent) and then ends the process.
std::atomic<bool> s_quit_pending{false};
std::atomic<int> s_quit_sent{0};
// The command table, installed by the first start (so that the execution core, which only polls,
// does not link every command group).
const DebugCommand* s_commands = nullptr;
CPUState* s_cpu = nullptr;

}  // namespace

// =================================================================================================
// 2. Argument readers and the path rule
// =================================================================================================
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The text just after the first "key" (in double quotes) of the line, past blanks and colons; null
// when the key is absent.
const char* after_key(const char* line, const char* key) {
    if (!line || !key) return nullptr;
    char pattern[130];
    std::snprintf(pattern, sizeof pattern, "\"%.127s\"", key);
    const char* p = std::strstr(line, pattern);
    if (!p) return nullptr;
    p += std::strlen(pattern);
    while (is_blank(*p) || *p == ':') ++p;
    return p;
}

}  // namespace

extern "C" {

int json_get_int(const char* line, const char* key, int fallback) {
    const char* p = after_key(line, key);
    if (!p) return fallback;
    if (*p == '"') ++p;
    if (!std::isdigit(static_cast<unsigned char>(*p)) && *p != '-') return fallback;
    errno = 0;
    const long long v = std::strtoll(p, nullptr, 0);  // 0x hex, leading 0 octal, else decimal
    if (v > INT_MAX) return INT_MAX;
    if (v < INT_MIN) return INT_MIN;
    return int(v);
}

const char* json_get_str_n(const char* line, const char* key, char* out, size_t size) {
    const char* p = after_key(line, key);
    if (!p || !out || size == 0) return nullptr;
    size_t n = 0;
    auto put = [&](char c) {
        if (n + 1 < size) out[n++] = c;
    };
    if (*p == '"') {
        for (++p; *p && *p != '"'; ++p) put(*p);
    } else if (*p && *p != ',') {
        const char* start = p;
        bool digits = true;
        for (; *p && *p != '}' && !is_blank(*p) && *p != ','; ++p) {
            digits = digits && std::isdigit(static_cast<unsigned char>(*p));
            put(*p);
        }
        if (digits && p > start) {
            // A bare decimal number becomes hexadecimal text, so every numeric argument can be read
            // with base prefixes afterwards (saturating at 32 bits).
            uint64_t v = 0;
            for (const char* q = start; q < p; ++q) v = std::min<uint64_t>(v * 10 + uint64_t(*q - '0'), 0xFFFFFFFFull);
            char hex[16];
            std::snprintf(hex, sizeof hex, "0x%X", unsigned(v));
            n = 0;
            for (const char* q = hex; *q; ++q) put(*q);
        }
    }
    out[n] = '\0';
    return out;
}

void json_escape_string(char* out, size_t capacity, const char* text) {
    if (!out || capacity == 0) return;
    size_t n = 0;
    for (const char* p = text ? text : ""; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        char esc[8];
        size_t len = 1;
        if (c == '"' || c == '\\') {
            esc[0] = '\\';
            esc[1] = char(c);
            len = 2;
        } else if (c < 0x20) {
            std::snprintf(esc, sizeof esc, "\\u00%02X", c);
            len = 6;
        } else {
            esc[0] = char(c);
        }
        if (n + len + 1 > capacity) break;
        std::memcpy(out + n, esc, len);
        n += len;
    }
    out[n] = '\0';
}

void append_word_array(char* buf, size_t capacity, size_t* pos, const uint32_t* words, size_t count) {
    if (!buf || !pos || capacity < 18 || *pos + 2 > capacity) return;
    size_t p = *pos;
    buf[p++] = '[';
    for (size_t i = 0; i < count && p + 16 < capacity; ++i) {
        const int w = std::snprintf(buf + p, capacity - p, "%s\"0x%08X\"", i ? "," : "", words[i]);
        if (w < 0 || size_t(w) >= capacity - p) break;
        p += size_t(w);
    }
    if (p + 1 < capacity) buf[p++] = ']';
    buf[p] = '\0';
    *pos = p;
}

int debug_parse_hex_u32(const char* text, uint32_t* out) {
    if (!text) return 0;
    const char* p = text;
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) p += 2;
    uint64_t v = 0;
    int digits = 0;
    for (; std::isxdigit(static_cast<unsigned char>(*p)); ++p, ++digits) {
        const int d = std::isdigit(static_cast<unsigned char>(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10);
        v = std::min<uint64_t>(v * 16 + uint64_t(d), 0xFFFFFFFFull);
    }
    if (!digits) return 0;
    if (out) *out = uint32_t(v);
    return 1;
}

int debug_path_allowed(const char* path) {
    namespace fs = std::filesystem;
    if (!path || !*path) return 0;
    const fs::path p(path);
    for (const fs::path& part : p)
        if (part == "..") return 0;
    std::error_code ec;
    const fs::path cwd = fs::current_path(ec);
    if (ec || cwd.empty()) return 0;
    const bool relative = p.is_relative() && !p.has_root_name() && !p.has_root_directory();
    const fs::path full = relative ? cwd / p : p;
    // Judge where the file would really be written: links along the path are followed, so a link
    // planted in a shared folder (the temporary folder above all) cannot send the write elsewhere.
    // A link that leads nowhere would have the file created at its target: refused.
    if (fs::is_symlink(fs::symlink_status(full, ec)) && !fs::exists(full, ec)) return 0;
    const fs::path target = fs::weakly_canonical(full, ec);
    if (ec) return 0;
    std::error_code tmp_ec;
    const fs::path tmp = fs::temp_directory_path(tmp_ec);
    for (const fs::path& root : {cwd, tmp}) {
        if (root.empty()) continue;
        const fs::path base = fs::weakly_canonical(root, ec);
        if (ec || base.empty()) continue;
        auto t = target.begin();
        bool inside = true;
        for (auto b = base.begin(); b != base.end(); ++b, ++t) {
            if (b->empty()) continue;  // the empty last part of a folder with a trailing slash
            if (t == target.end() || *t != *b) {
                inside = false;
                break;
            }
        }
        if (inside) return 1;
    }
    return 0;
}

}  // extern "C"

// =================================================================================================
// 3. Reply path
// =================================================================================================
extern "C" {

int debug_server_send_line(const char* line) {
    if (!s_in_command || !s_command_reply || !line) return 0;
    MailboxReply& r = *s_command_reply;
    const size_t len = std::strlen(line);
    // A line that would eat into the room of the truncation line is dropped; later, shorter lines
    // may still fit.
    if (r.max_reply_bytes < kTruncationRoom || r.text.size() + len + 1 > r.max_reply_bytes - kTruncationRoom) {
        s_reply_cut = true;
        r.overflow = true;
        return 0;
    }
    return r.append_line(line, len) ? 1 : 0;
}

void debug_server_send_fmt(const char* fmt, ...) {
    if (!s_in_command || !s_command_reply || !fmt) return;
    char stack[kFmtStack];
    va_list ap;
    va_start(ap, fmt);
    va_list again;
    va_copy(again, ap);
    const int n = std::vsnprintf(stack, sizeof stack, fmt, ap);
    va_end(ap);
    if (n < 0) {
        va_end(again);
        return;
    }
    if (size_t(n) < sizeof stack) {
        va_end(again);
        debug_server_send_line(stack);
        return;
    }
    char* heap = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (heap && std::vsnprintf(heap, size_t(n) + 1, fmt, again) == n) debug_server_send_line(heap);
    va_end(again);
    std::free(heap);
}

void debug_server_send_error(int id, const char* text) {
    char esc[512];
    json_escape_string(esc, sizeof esc, text);
    debug_server_send_fmt("{\"id\":%d,\"ok\":false,\"error\":\"%s\"}", id, esc);
}

}  // extern "C"

// =================================================================================================
// 4. Request execution on the emulation thread
// =================================================================================================
namespace {

// The command name: "cmd" (63 characters at most), or else the line itself without trailing blanks.
void command_name(const char* line, char (&name)[64]) {
    if (json_get_str(line, "cmd", name)) return;
    size_t n = 0;
    while (n < sizeof name - 1 && line[n]) {
        name[n] = line[n];
        ++n;
    }
    while (n > 0 && (is_blank(name[n - 1]) || name[n - 1] == '\r')) --n;
    name[n] = '\0';
}

// Clears the command state however the handler leaves (a throw reaches the mailbox, which answers
// the client with the busy line).
struct CommandScope {
    CommandScope(MailboxReply& reply) {
        s_in_command = 1;
        s_command_reply = &reply;
        s_reply_cut = false;
    }
    ~CommandScope() {
        s_in_command = 0;
        s_command_reply = nullptr;
    }
};
struct LockstepQuiet {
    LockstepQuiet() { ls_suppress_begin(); }
    ~LockstepQuiet() { ls_suppress_end(); }
};

void execute_request(const char* line, MailboxReply& reply) {
    CommandScope scope(reply);
    if (!line || !*line) return;
    char name[64];
    command_name(line, name);
    const int id = json_get_int(line, "id", 0);
    const DebugCommand* row = s_commands;
    while (row && row->name && std::strcmp(row->name, name) != 0) ++row;
    if (row && row->name) {
        LockstepQuiet quiet;
        row->fn(id, line);
    } else {
        debug_server_send_error(id, "unknown command");
    }
    // Event lines (watchpoints) produced between requests follow the reply, oldest first.
    debug_server_flush_events();
    if (s_reply_cut) {
        // Written into the room every other line left free.
        char last[96];
        std::snprintf(last, sizeof last, "{\"id\":%d,\"ok\":false,\"error\":\"reply truncated\"}", id);
        reply.append_line(last, std::strlen(last));
        s_tcp_drops.fetch_add(1, std::memory_order_relaxed);
    }
}

void execute_owner_request(void*, const char* line, HvdgMailboxReply* reply) {
    execute_request(line, hvdg_mailbox_reply_ref(reply));
}

}  // namespace

void debug_server_install_commands(const DebugCommand* table) { s_commands = table; }
void debug_server_quit_after_reply(void) { s_quit_pending = true; }

int debug_server_execute_local(const char* line, uint64_t budget, char** out, size_t* out_size) {
    if (s_in_command) return 0;
    MailboxReply reply;
    reply.max_reply_bytes = budget;
    execute_request(line, reply);
    if (out) {
        *out = static_cast<char*>(std::malloc(reply.text.size() + 1));
        if (!*out) return 0;
        std::memcpy(*out, reply.text.data(), reply.text.size());
        (*out)[reply.text.size()] = '\0';
    }
    if (out_size) *out_size = reply.text.size();
    return 1;
}

// =================================================================================================
// 5. The socket thread
// =================================================================================================
namespace {

// Sends the whole reply: blocking pieces of at most 1 MiB, each send limited to 2 s, the reply to
// 15 s. False when it was cut short.
bool send_all_blocking(PlatformSocket c, const char* data, size_t length) {
    const uint64_t start = platform_clock_ms();
    platform_socket_set_nonblocking(c, false);
    platform_socket_set_send_timeout(c, kSendTimeoutMs);
    size_t sent = 0;
    while (sent < length && platform_clock_ms() - start <= kReplyLimitMs) {
        const long n = platform_socket_send(c, data + sent, std::min(kSendPiece, length - sent));
        if (n <= 0) break;
        sent += size_t(n);
        starvation_watchdog_heartbeat();
    }
    platform_socket_set_nonblocking(c, true);
    s_tcp_send_stall_ms.fetch_add(platform_clock_ms() - start, std::memory_order_relaxed);
    return sent == length;
}

void send_reply(PlatformSocket c, const char* data, size_t length) {
    if (!send_all_blocking(c, data, length)) s_tcp_drops.fetch_add(1, std::memory_order_relaxed);
}

enum class LineRead { complete, too_long, dropped };

// Reads one request line: at most 8,191 bytes before the line feed, which must come within
// kLineDeadlineMs of the accept; bytes after it are ignored and one carriage return before it is
// dropped. A client that is idle, too slow or closes first is dropped, and so is every client once
// the server is stopping; a line that does not end within the limit is never run (a cut line could
// change what a command does, such as the value it writes).
LineRead read_request_line(PlatformSocket c, std::string& line) {
    char buf[kLineMax + 1];  // the line feed may be the byte after the longest line
    size_t n = 0;
    const uint64_t start = platform_clock_ms();
    for (;;) {
        if (!s_io_running.load(std::memory_order_acquire)) return LineRead::dropped;
        const uint64_t spent = platform_clock_ms() - start;
        if (spent >= kLineDeadlineMs) return LineRead::dropped;
        const unsigned wait = unsigned(std::min<uint64_t>(kWaitMs, kLineDeadlineMs - spent));
        const int ready = platform_socket_wait_readable(c, wait);
        if (ready == 0) continue;
        if (ready < 0) {
            if (platform_net_error_is_retry(platform_net_last_error())) continue;
            return LineRead::dropped;
        }
        const long got = platform_socket_recv(c, buf + n, sizeof buf - n);
        if (got == 0) return LineRead::dropped;
        if (got < 0) {
            if (platform_net_error_is_retry(platform_net_last_error())) continue;
            return LineRead::dropped;
        }
        if (const void* lf = std::memchr(buf + n, '\n', size_t(got))) {
            n = size_t(static_cast<const char*>(lf) - buf);
            break;
        }
        n += size_t(got);
        if (n == sizeof buf) return LineRead::too_long;
    }
    if (n > 0 && buf[n - 1] == '\r') --n;
    line.assign(buf, n);
    return LineRead::complete;
}

// Reads and drops what the client still sends, for a short while: closing a socket with unread
// bytes resets the connection, and the client could lose the reply it was sent.
void discard_input(PlatformSocket c) {
    constexpr uint64_t kDiscardMs = 250;
    constexpr size_t kDiscardMax = 1u << 20;
    char sink[4096];
    size_t dropped = 0;
    const uint64_t start = platform_clock_ms();
    while (dropped < kDiscardMax && platform_clock_ms() - start < kDiscardMs) {
        if (platform_socket_wait_readable(c, 50) <= 0) return;  // quiet for a moment: done sending
        const long got = platform_socket_recv(c, sink, sizeof sink);
        if (got <= 0) return;
        dropped += size_t(got);
    }
}

void serve_connection(PlatformSocket c) {
    std::string line;
    switch (read_request_line(c, line)) {
    case LineRead::dropped: return;
    case LineRead::too_long:
        send_reply(c, kTooLong, sizeof kTooLong - 1);
        discard_input(c);
        return;
    case LineRead::complete: break;
    }
    if (line.find("\"ping\"") != std::string::npos) {
        send_reply(c, kPong, sizeof kPong - 1);
        return;
    }
    HvdgMailboxResult* r = hvdg_owner_mailbox_call(s_owner_mailbox, line.c_str(), kCallTimeoutMs);
    if (hvdg_mailbox_result_status(r) != 0)
        send_reply(c, kBusy, sizeof kBusy - 1);
    else if (hvdg_mailbox_result_size(r) != 0)
        send_reply(c, hvdg_mailbox_result_data(r), hvdg_mailbox_result_size(r));
    hvdg_mailbox_result_destroy(r);
}

void io_thread_main() {
    platform_thread_set_name("psx-dbg-io");
    while (s_io_running.load(std::memory_order_acquire)) {
        const int ready = platform_socket_wait_readable(s_listen, kWaitMs);
        if (ready == 0) continue;
        PlatformSocket c = kPlatformSocketNone;
        if (ready > 0) c = platform_tcp_accept(s_listen);
        if (c == kPlatformSocketNone) {
            if (!platform_net_error_is_retry(platform_net_last_error())) platform_sleep_ns(kRetrySleepNs);
            continue;
        }
        if (!platform_socket_set_nonblocking(c, false)) {
            platform_socket_close(c);
            platform_sleep_ns(kRetrySleepNs);
            continue;
        }
        serve_connection(c);
        platform_socket_close(c);
        if (s_quit_pending) s_quit_sent.store(1, std::memory_order_release);
    }
}

// After "quit" was handed over: the reply reaches the client, the host shuts down, the process ends.
[[noreturn]] void finish_quit() {
    const uint64_t start = platform_clock_ms();
    while (!s_quit_sent.load(std::memory_order_acquire) && platform_clock_ms() - start < kQuitDeliverMs)
        platform_sleep_ns(1'000'000);
    if (s_host_shutdown)
        s_host_shutdown();
    else
        debug_server_shutdown();
    std::fflush(stdout);
    std::exit(0);
}

void close_socket(PlatformSocket& s) {
    if (s != kPlatformSocketNone) platform_socket_close(s);
    s = kPlatformSocketNone;
}

}  // namespace

// =================================================================================================
// 6. Start, shutdown, poll and status
// =================================================================================================
void debug_server_start(int port) {
    if (s_listen != kPlatformSocketNone) return;
    if (port > 65535 || port < 0) {
        s_listen_err = EINVAL;
        std::printf("vessik: debug server port %d refused (1..65535)\n", port);
        return;
    }
    if (port > 0) s_port = port;
    if (const int err = platform_net_startup()) {
        s_listen_err = err;
        return;
    }
    s_net_started = 1;
    s_listen = platform_tcp_socket();
    if (s_listen == kPlatformSocketNone) {
        s_listen_err = platform_net_last_error();
        std::printf("vessik: debug server socket() FAILED\n");
        debug_server_shutdown();
        return;
    }
    if (!platform_tcp_bind_loopback(s_listen, uint16_t(s_port & 0xFFFF))) {
        s_listen_err = platform_net_last_error();
        std::printf("vessik: debug server bind(%d) FAILED\n", s_port);
        if (platform_net_error_is_in_use(s_listen_err))
            std::fprintf(stderr, "vessik: debug server: port %d is in use\n", s_port);
        else
            std::fprintf(stderr, "vessik: debug server: cannot listen on port %d (%s)\n", s_port,
                         platform_net_error_text(s_listen_err));
        close_socket(s_listen);
        debug_server_shutdown();
        return;
    }
    platform_tcp_listen(s_listen, kBacklog);
    if (!platform_socket_set_nonblocking(s_listen, true)) {
        s_listen_err = platform_net_last_error();
        close_socket(s_listen);
        return;
    }
    s_listen_err = 0;
    std::printf("vessik: debug server LISTENING on 127.0.0.1:%d\n", s_port);
    debug_server_mmio_read_hook_sync();
    s_owner_mailbox = hvdg_owner_mailbox_create_psx();
    bool started = false;
    if (s_owner_mailbox) {
        s_io_running.store(1, std::memory_order_release);
        try {
            s_io_thread = new std::thread(io_thread_main);
            started = true;
        } catch (...) {
            s_io_running.store(0);
        }
    }
    if (!started) debug_server_shutdown();
}

extern "C" {

void debug_server_set_cpu(CPUState* cpu) {
    s_cpu = cpu;
    debug_server_traces_attach(cpu);
    guest_cycle_profile_install();
}
CPUState* debug_server_cpu(void) { return s_cpu; }
CPUState* debug_cpu_ptr(void) { return s_cpu; }
uint32_t debug_guest_ra(void) { return s_cpu ? s_cpu->gpr[31] : 0; }
uint32_t debug_guest_sp(void) { return s_cpu ? s_cpu->gpr[29] : 0; }

void debug_server_shutdown(void) {
    s_io_running.store(0, std::memory_order_release);
    hvdg_owner_mailbox_stop(s_owner_mailbox);
    if (s_io_thread) {
        if (s_io_thread->get_id() != std::this_thread::get_id()) s_io_thread->join();
        else s_io_thread->detach();
        delete s_io_thread;
        s_io_thread = nullptr;
    }
    close_socket(s_listen);
    close_socket(s_client);
    debug_server_mmio_read_hook_sync();
    hvdg_owner_mailbox_destroy(s_owner_mailbox);
    s_owner_mailbox = nullptr;
    s_command_reply = nullptr;
    if (s_net_started) {
        platform_net_cleanup();
        s_net_started = 0;
    }
}

void debug_server_poll(void) {
    starvation_watchdog_heartbeat();
    if (!s_owner_mailbox || s_in_command) return;
    hvdg_owner_mailbox_poll(s_owner_mailbox, execute_owner_request, nullptr);
    if (s_quit_pending) finish_quit();
}

void debug_server_get_status(int* listening, unsigned* port, int* last_error) {
    if (listening) *listening = s_listen != kPlatformSocketNone ? 1 : 0;
    if (port) *port = unsigned(s_port);
    if (last_error) *last_error = s_listen_err;
}

int debug_server_is_connected(void) { return s_client != kPlatformSocketNone ? 1 : 0; }
void debug_server_set_shutdown_callback(void (*fn)(void)) { s_host_shutdown = fn; }
uint64_t debug_server_get_tcp_stall_ms(void) { return s_tcp_send_stall_ms.load(std::memory_order_relaxed); }
int debug_server_get_tcp_drops(void) { return s_tcp_drops.load(std::memory_order_relaxed); }

}  // extern "C"

namespace {
// The server's poll and the CPU it watches, through the services record, in place before main runs.
[[maybe_unused]] const bool s_services_registered = [] {
    DebugServices s{};
    s.poll = debug_server_poll;
    s.cpu = debug_cpu_ptr;
    debug_services_register(&s);
    return true;
}();
}  // namespace
