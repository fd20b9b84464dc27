// lobby_tls.cpp — see lobby_tls.h.
#include "runtime/netplay/lobby/lobby_tls.h"

#include <arpa/inet.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <chrono>
#include <mutex>

#include "libs/netplay/hvnt_platform.h"
#include "runtime/platform/broken_pipe.h"

// Opens, drives and ends a TLS client session over a socket that stays the caller's. The connect
// function builds the OpenSSL context and session held here and hands them out only once the
// handshake is complete; send, receive and close then work on that pair. Failures are read from
// OpenSSL's per-thread error queue, which is emptied after a failed call so that a stale entry
// cannot distort a later SSL_get_error.
struct LobbyTls {
    SSL_CTX* ctx;
    SSL* ssl;
};

namespace {

// Takes the oldest queued error, usually the root cause, and drops the rest. Empty when nothing is
// queued.
std::string last_error_text() {
    char text[256] = "";
    if (const unsigned long e = ERR_get_error()) ERR_error_string_n(e, text, sizeof text);
    ERR_clear_error();
    return text;
}

bool numeric_host(const char* host) {
    unsigned char buf[16];
    return inet_pton(AF_INET, host, buf) == 1 || inet_pton(AF_INET6, host, buf) == 1;
}

// Accepts a half-built record, so every failure step of the connect can end here. SSL_set_fd does
// not make the session own the descriptor, so the socket stays open.
void free_tls(LobbyTls* t) {
    if (!t) return;
    if (t->ssl) SSL_free(t->ssl);
    if (t->ctx) SSL_CTX_free(t->ctx);
    delete t;
}

}  // namespace

LobbyTls* lobby_tls_connect(int fd, const char* host, int timeout_ms, const std::function<bool()>& cancelled,
                            std::string* why) {
    static std::once_flag ready;
    std::call_once(ready, [] { OPENSSL_init_ssl(0, nullptr); });
    // The message is an argument, so the error queue is read before the objects are freed.
    const auto fail = [&](LobbyTls* t, const std::string& text) -> LobbyTls* {
        if (why) *why = text;
        free_tls(t);
        return nullptr;
    };
    if (fd < 0 || !host || !*host) return fail(nullptr, "no socket or no host");
    auto* t = new LobbyTls{SSL_CTX_new(TLS_client_method()), nullptr};
    if (!t->ctx) return fail(t, "TLS is unavailable: " + last_error_text());
    SSL_CTX_set_min_proto_version(t->ctx, TLS1_2_VERSION);
    // A client does not verify by default: without this the handshake would succeed with an
    // untrusted certificate.
    SSL_CTX_set_verify(t->ctx, SSL_VERIFY_PEER, nullptr);
    if (SSL_CTX_set_default_verify_paths(t->ctx) != 1) return fail(t, "no certificate store: " + last_error_text());
    t->ssl = SSL_new(t->ctx);
    if (!t->ssl || SSL_set_fd(t->ssl, fd) != 1) return fail(t, "TLS is unavailable: " + last_error_text());
    // Partial writes behave as a socket's; a retried write may come from a moved buffer.
    SSL_set_mode(t->ssl, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    X509_VERIFY_PARAM* param = SSL_get0_param(t->ssl);
    // An address is matched against the certificate's IP entries. The name branch also sends the
    // host as SNI, which carries DNS names only.
    if (numeric_host(host)) {
        if (X509_VERIFY_PARAM_set1_ip_asc(param, host) != 1) return fail(t, "bad host address");
    } else {
        X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
        if (SSL_set1_host(t->ssl, host) != 1 || SSL_set_tlsext_host_name(t->ssl, host) != 1)
            return fail(t, "bad host name");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    const PlatformQuietBrokenPipe quiet;  // OpenSSL writes with write(): no SIGPIPE
    // The deadline is checked after an attempt, so even a timeout of 0 makes one try. Cancellation
    // is noticed between tries, after at most one short wait.
    for (;;) {
        const int r = SSL_connect(t->ssl);
        if (r == 1) return t;
        const int e = SSL_get_error(t->ssl, r);
        if (e != SSL_ERROR_WANT_READ && e != SSL_ERROR_WANT_WRITE) {
            // A refused certificate also surfaces as a general handshake error, so the verdict is
            // asked first to give the precise reason.
            const long verdict = SSL_get_verify_result(t->ssl);
            if (verdict != X509_V_OK)
                return fail(t, std::string("the server's certificate was refused: ") +
                                   X509_verify_cert_error_string(verdict));
            const std::string text = last_error_text();
            return fail(t, "the TLS handshake failed" + (text.empty() ? std::string() : ": " + text));
        }
        if ((cancelled && cancelled()) || std::chrono::steady_clock::now() >= deadline)
            return fail(t, "the TLS handshake timed out");
        if (e == SSL_ERROR_WANT_READ) hvnt_os_poll_recv(static_cast<HvntSocket>(fd), 20);
        else hvnt_os_sleep_micros(2000);
    }
}

int lobby_tls_send(LobbyTls* t, const void* data, size_t length, int* would_block) {
    if (would_block) *would_block = 0;
    // SSL_write is undefined for a length of 0, so that case is answered here.
    if (!t || length == 0) return t ? 0 : -1;
    const PlatformQuietBrokenPipe quiet;
    // The length parameter is an int: a 3 GiB request is offered as 1 GiB, and the returned count
    // tells the caller what remains.
    const int n = SSL_write(t->ssl, data, int(length > 1u << 30 ? 1u << 30 : length));
    if (n > 0) return n;
    const int e = SSL_get_error(t->ssl, n);
    // Either direction can block a write, since TLS may have to exchange its own records first.
    if ((e == SSL_ERROR_WANT_WRITE || e == SSL_ERROR_WANT_READ) && would_block) *would_block = 1;
    ERR_clear_error();
    return -1;
}

int lobby_tls_recv(LobbyTls* t, void* buf, size_t capacity, int* would_block) {
    if (would_block) *would_block = 0;
    if (!t || capacity == 0) return t ? 0 : -1;
    const PlatformQuietBrokenPipe quiet;
    const int n = SSL_read(t->ssl, buf, int(capacity > 1u << 30 ? 1u << 30 : capacity));
    if (n > 0) return n;
    const int e = SSL_get_error(t->ssl, n);
    // Cleared only after SSL_get_error, which consults the queue.
    ERR_clear_error();
    // Only the peer's close notify counts as an orderly end; a connection cut without one gives -1
    // with would_block at 0.
    if (e == SSL_ERROR_ZERO_RETURN) return 0;
    if ((e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) && would_block) *would_block = 1;
    return -1;
}

void lobby_tls_close(LobbyTls* t) {
    if (!t) return;
    const PlatformQuietBrokenPipe quiet;
    SSL_shutdown(t->ssl);  // one try: the socket is non-blocking and about to close
    ERR_clear_error();
    free_tls(t);
}
