// lobby_tls.h — TLS under the lobby client's WebSocket, for "wss://" lobby URLs.
//
// OpenSSL with the system's certificate store (the SSL_CERT_FILE and SSL_CERT_DIR variables point
// it elsewhere, as for every OpenSSL program); the server's certificate must chain to it and name
// the URL's host (its DNS name, or its address for a numeric host). The handshake runs on the
// lobby's connect worker over its connected socket; afterwards the main thread owns the session
// and sends and receives through it as it would through the plain socket.
#pragma once

#include <cstddef>
#include <functional>
#include <string>

struct LobbyTls;

// Runs the client handshake on `fd` (a connected, non-blocking stream socket) for `host`, for up to
// `timeout_ms` or until `cancelled` holds. The session, or null with the reason in `why`; the
// socket stays the caller's either way.
LobbyTls* lobby_tls_connect(int fd, const char* host, int timeout_ms, const std::function<bool()>& cancelled,
                            std::string* why);
// As hvnt_os_send and hvnt_os_recv: the bytes moved (recv: 0 when the server closed), or -1 with
// `would_block` set when the call is to be repeated later with the same arguments.
int lobby_tls_send(LobbyTls* tls, const void* data, size_t length, int* would_block);
int lobby_tls_recv(LobbyTls* tls, void* buf, size_t capacity, int* would_block);
// Ends the session (a close notify when the socket takes it) and frees it; null is ignored.
void lobby_tls_close(LobbyTls* tls);
