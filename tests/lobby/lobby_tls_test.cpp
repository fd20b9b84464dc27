// LobbyTls: the lobby over TLS. The loopback lobby server serves a certificate the test makes
// (openssl, for 127.0.0.1), and the client trusts it through SSL_CERT_FILE as it would trust the
// system's store: a "wss://" URL connects, upgrades and exchanges messages as a "ws://" one does on
// the same server without TLS, and the account signs in over HTTPS. A certificate the store does
// not hold, or one for another name, is refused before any message leaves.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/netplay/lobby/account.h"
#include "tests/lobby/lobby_fixture.h"
#include "tests/netplay/loopback.h"
#include "tests/support/test_files.h"

using namespace lobby_test;
using hvnt_test::ScopedEnv;

namespace {

// A self-signed certificate and its key in `dir`, naming `san` (an "IP:" or "DNS:" entry); false
// when openssl could not make them.
bool make_certificate(const TempDir& dir, const std::string& name, const std::string& san) {
    const std::string cmd = "openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 "
                            "-subj /CN=vessik-test -addext " + shell_quoted("subjectAltName=" + san) +
                            " -keyout " + shell_quoted((dir / (name + ".key")).string()) + " -out " +
                            shell_quoted((dir / (name + ".pem")).string()) + " >/dev/null 2>&1";
    return std::system(cmd.c_str()) == 0;
}

class LobbyTls : public LobbyClientTest {
protected:
    void SetUp() override {
        LobbyClientTest::SetUp();
        if (std::system("command -v openssl >/dev/null") != 0) GTEST_SKIP() << "openssl is needed for a certificate";
        ASSERT_TRUE(make_certificate(dir, "lobby", "IP:127.0.0.1"));
        ASSERT_TRUE(make_certificate(dir, "other", "DNS:lobby.other.example"));
    }
    std::string file(const std::string& name) const { return (dir / name).string(); }
    // Connects to the server's URL and waits for the welcome and the hello that follows it.
    bool welcomed() {
        server.set_greeting({"{\"op\":\"welcome\",\"player_id\":\"p-tls\"}"});
        if (!server.start() || psx_lobby_connect(server.ws_url("/lobby").c_str()) != 0) return false;
        return server.wait_for([] { return std::string(psx_lobby_player_id()) == "p-tls"; }, k_wait_ms,
                               [] { psx_lobby_pump(); }) &&
               wait_received(1);
    }

    // Starts the server over TLS with the certificate for 127.0.0.1 and begins a sign-in to it; true
    // once the sign-in failed (the routes the test gave answer it, or nothing does).
    bool sign_in_fails() {
        server.set_tls(file("lobby.pem"), file("lobby.key"));
        if (!server.start()) return false;
        hvnt_account_shutdown();
        hvnt_account_set_secret_path(file("netplay_secret").c_str());
        hvnt_account_init(server.ws_url().c_str());
        return hvnt_account_login_begin() == 0 &&
               server.wait_for([] { return hvnt_account_state() == HVNT_ACCOUNT_FAILED; }, k_wait_ms,
                               [] { hvnt_account_pump(); });
    }

    TempDir dir{"lobby-tls"};
};

// The same server over TLS and without: the same welcome, the same hello, the same upgrade path.
TEST_F(LobbyTls, TheSameServerIsReachedOverTlsAndWithout) {
    ScopedEnv store("SSL_CERT_FILE", file("lobby.pem").c_str());
    for (const bool tls : {true, false}) {
        psx_lobby_disconnect();
        server.stop();
        server.set_tls(tls ? file("lobby.pem") : "", tls ? file("lobby.key") : "");
        ASSERT_TRUE(welcomed()) << (tls ? "wss" : "ws");
        EXPECT_EQ(server.ws_url().rfind(tls ? "wss://" : "ws://", 0), 0u);
        EXPECT_EQ(g_lc.url_tls, tls ? 1 : 0);
        EXPECT_EQ(server.received()[0], "{\"op\":\"hello\",\"display_name\":\"Ayla\",\"game_name\":\"Whirlkart\"}");
        EXPECT_EQ(server.upgrade_paths().back(), "/lobby");
        // And back: a text pushed by the server arrives through the same connection.
        server.send(R"({"op":"server_chat","text":"hi","from":"Bo"})");
        EXPECT_TRUE(server.wait_for([] { return psx_lobby_server_chat_count() > 0; }, k_wait_ms, [] { psx_lobby_pump(); }));
    }
}

TEST_F(LobbyTls, ACertificateTheStoreDoesNotVouchForIsRefused) {
    const struct {
        const char* what;
        const char* store;  // null: the system's own store
        const char* cert;
    } cases[] = {
        {"a self-signed certificate outside the store", nullptr, "lobby"},
        {"a trusted certificate for another name", "other.pem", "other"},
    };
    for (const auto& c : cases) {
        psx_lobby_disconnect();
        server.stop();
        ScopedEnv store("SSL_CERT_FILE", c.store ? file(c.store).c_str() : nullptr);
        server.set_tls(file(std::string(c.cert) + ".pem"), file(std::string(c.cert) + ".key"));
        ASSERT_TRUE(server.start());
        testing::internal::CaptureStderr();
        ASSERT_EQ(psx_lobby_connect(server.ws_url().c_str()), 0);
        server.wait_for([] { return psx_lobby_connecting() == 0; }, k_wait_ms, [] { psx_lobby_pump(); });
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(psx_lobby_connected(), 0) << c.what;
        EXPECT_TRUE(server.received().empty()) << c.what;
        EXPECT_NE(err.find("psx_lobby: TLS to 127.0.0.1:" + std::to_string(server.port()) +
                           " failed: the server's certificate was refused"),
                  std::string::npos)
            << c.what << ": " << err;
    }
}

// A "wss://" lobby's account endpoints are HTTPS on the same server; the sign-in goes there.
TEST_F(LobbyTls, TheAccountOfATlsLobbyIsReachedOverHttps) {
    ScopedEnv store("SSL_CERT_FILE", file("lobby.pem").c_str());
    server.add_route("POST", "/auth/discord/start", [](const HttpRequest&) {
        HttpResponse r;
        r.status = 503;
        r.body = "{}";
        return r;
    });
    EXPECT_TRUE(sign_in_fails());
    EXPECT_EQ(hvnt_account_available(), 0) << "the server's answer arrived: " << hvnt_account_error();
    ASSERT_EQ(server.http_requests().size(), 1u);
    EXPECT_EQ(server.http_requests()[0].path, "/auth/discord/start");
    hvnt_account_shutdown();
}

// The same account behind a certificate the store does not hold: the sign-in says the certificate
// is not trusted, not that the server could not be reached (which a retry would mend).
TEST_F(LobbyTls, AnUntrustedCertificateIsNamedWhenTheSignInFails) {
    ScopedEnv store("SSL_CERT_FILE", file("other.pem").c_str());
    EXPECT_TRUE(sign_in_fails());
    EXPECT_STREQ(hvnt_account_error(),
                 "The sign-in server's certificate is not trusted, so you were not signed in. Check the lobby "
                 "address, or the certificate store SSL_CERT_FILE names.");
    EXPECT_TRUE(server.http_requests().empty()) << "nothing was asked of a server not trusted";
    hvnt_account_shutdown();
}

}  // namespace
