// net.h — TCP sockets for servers that listen on the loopback interface (the debug server).
//
// A thin layer over the host's sockets: each call is one step of a listening server or of one
// connection, and each failure leaves the host's error code for `platform_net_last_error`, so a
// caller can keep the code of the step that failed. Sockets are not inherited by child processes,
// sends never raise a signal on a closed peer, and nothing here ever binds an address other than
// 127.0.0.1. Any thread may call these; one socket belongs to one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>

using PlatformSocket = intptr_t;
inline constexpr PlatformSocket kPlatformSocketNone = -1;

// Starts the host's socket library where one must be started (0 on success, else its error code;
// always 0 here), and releases it again.
int platform_net_startup();
void platform_net_cleanup();
// The error code of the calling thread's last failed call (errno here).
int platform_net_last_error();
// True for the codes after which the same call may simply be tried again (would block, interrupted).
bool platform_net_error_is_retry(int code);
// True for the code of a bind to an address another socket holds.
bool platform_net_error_is_in_use(int code);
// The host's text for an error code, for messages.
const char* platform_net_error_text(int code);

// A new TCP socket, not inherited by children; kPlatformSocketNone on failure.
PlatformSocket platform_tcp_socket();
// Binds to 127.0.0.1 at `port` (0: a free port the host picks). False on failure.
bool platform_tcp_bind_loopback(PlatformSocket s, uint16_t port);
bool platform_tcp_listen(PlatformSocket s, int backlog);
// The local port a socket is bound to (0 when it cannot be read).
uint16_t platform_socket_local_port(PlatformSocket s);
// The next waiting connection (not inherited by children); kPlatformSocketNone on failure.
PlatformSocket platform_tcp_accept(PlatformSocket listener);
bool platform_socket_set_nonblocking(PlatformSocket s, bool on);
// Limit of one blocking send, in milliseconds (0: none).
bool platform_socket_set_send_timeout(PlatformSocket s, unsigned ms);
// Waits up to `timeout_ms` for data or a connection: 1 ready, 0 timed out, -1 failed.
int platform_socket_wait_readable(PlatformSocket s, unsigned timeout_ms);
// Bytes received (> 0), 0 when the peer closed, -1 on failure.
long platform_socket_recv(PlatformSocket s, void* buf, size_t size);
// Bytes sent (> 0), 0 or -1 on failure; never raises a signal.
long platform_socket_send(PlatformSocket s, const void* data, size_t size);
void platform_socket_close(PlatformSocket s);
