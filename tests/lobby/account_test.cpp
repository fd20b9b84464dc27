// The account against the loopback lobby server's HTTP routes: the browser sign-in (202 then 200)
// storing a protected secret, a server without sign-in, the proof of a stored secret at start-up
// (accepted, rejected with 404, unreachable), the handle change, sign-out, and the URL hand-off.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/netplay/lobby/account.h"
#include "runtime/netplay/lobby/hvnt_sha256.h"
#include "runtime/netplay/lobby/user_protect.h"
#include "tests/lobby/lobby_room_server.h"
#include "tests/lobby/lobby_server.h"
#include "tests/lobby/protect_home.h"

using namespace lobby_test;

namespace {

constexpr int kWaitMs = 30000;  // generous: the machine may be heavily loaded

// Guards s_opened. The opener and the tests both take it around their accesses.
std::mutex s_opened_lock;
std::vector<std::string> s_opened;

// Takes the place of the system browser, so a sign-in under test opens no window. The address is
// copied into a string, so it must not be null. The 1 it returns is the result
// OnlyWebUrlsAreOpened expects back from hvnt_open_url.
int record_url(const char* url) {
    std::lock_guard<std::mutex> g(s_opened_lock);
    s_opened.push_back(url);
    return 1;
}

HttpResponse json(int status, const std::string& body) {
    HttpResponse r;
    r.status = status;
    r.body = body;
    return r;
}

// Reads one string value out of a flat, compact JSON body without a parser. A missing key, a space
// after the colon or a value that is not a string gives an empty result. Escapes are not decoded,
// so a value holding \" ends at that quote.
std::string member(const std::string& body, const std::string& key) {
    const size_t at = body.find("\"" + key + "\":\"");
    if (at == std::string::npos) return {};
    // The 4 covers the three quotes and the colon around the key. For {"code":"c-7"} the match is
    // at 1, so the value starts at 1 + 4 + 4 = 9 and runs to the next quote.
    const size_t start = at + key.size() + 4;
    return body.substr(start, body.find('"', start) - start);
}

// The account is reached through free functions and so is shared by the whole process, while the
// home folder and the server are new for each test. A test adds its routes, stores a secret if it
// needs one, starts the server, and then pumps the account until the expected state is reached.
class NetplayAccount : public ::testing::Test {
protected:
    void SetUp() override {
        // Ends whatever an earlier test left running before the opener and the path are set.
        hvnt_account_shutdown();
        hvnt_account_set_url_opener(record_url);
        {
            std::lock_guard<std::mutex> g(s_opened_lock);
            s_opened.clear();
        }
        secret_file = (home.dir() / "netplay_secret").string();
        // The path has to be known before hvnt_account_init, which picks up a stored secret. Tests
        // that shut the account down midway set it again before the next init.
        hvnt_account_set_secret_path(secret_file.c_str());
    }
    void TearDown() override {
        // The account goes first, while the server it talks to is still up.
        hvnt_account_shutdown();
        hvnt_account_set_url_opener(nullptr);
        server.stop();
    }
    // The server must be running before its address is handed to the account. A failed ASSERT
    // leaves only this helper, not the test that called it.
    void start_server() {
        ASSERT_TRUE(server.start());
        hvnt_account_init(server.ws_url().c_str());
    }
    // A challenge route that hands out nonce "n-<count>", and a session route that checks the proof.
    void prove_routes(const std::string& secret, int session_status = 200) {
        // Each request gets the same nonce "n-1", whose 3 bytes the session route below signs.
        server.add_route("POST", "/auth/challenge", [](const HttpRequest&) { return json(200, R"({"nonce":"n-1"})"); });
        // The secret is captured by value because the handler runs after prove_routes has
        // returned.
        server.add_route("POST", "/auth/session", [secret, session_status](const HttpRequest& r) {
            // A status other than 200 is answered at once, whatever the proof holds.
            if (session_status != 200) return json(session_status, "{}");
            uint8_t digest[32], mac[32];
            hvnt_sha256_compute(secret.data(), secret.size(), digest);
            // The HMAC key is the 64-character lowercase hex text of the secret's SHA-256, not the
            // 32 raw bytes. Both ends must agree on this or no proof matches.
            const std::string key = hvnt_hex_lower(digest, 32);
            hvnt_hmac_sha256(key.data(), key.size(), "n-1", 3, mac);
            if (member(r.body, "proof") != hvnt_hex_lower(mac, 32) || member(r.body, "player_id") != "pid-1")
                return json(401, "{}");
            return json(200, R"({"session":"sess-9","handle":"ayla","discord_username":"ayla#1"})");
        });
    }
    // The line is the player id, a space and the secret, as in "pid-1 s3cret". It is sealed and
    // written straight to the file, so call this before hvnt_account_init.
    void store_secret(const std::string& line) {
        std::string sealed, error;
        ASSERT_TRUE(hvnt_protect_seal(line, &sealed, &error)) << error;
        ASSERT_TRUE(hvnt_protect_write_private_file(secret_file, sealed + "\n", &error)) << error;
    }
    // Waits for the state and also for hvnt_account_available() to stop being negative, so a test
    // may check either one right afterwards.
    bool wait_state(int state) {
        return server.wait_for([&] { return hvnt_account_state() == state && hvnt_account_available() >= 0; }, kWaitMs,
                               [] { hvnt_account_pump(); });
    }
    int count(const std::string& path) {
        int n = 0;
        for (const HttpRequest& r : server.http_requests()) n += r.path == path;
        return n;
    }

    // Declared before the server and so destroyed after it, which keeps the folder with the secret
    // file in place until the server is gone.
    ProtectHome home;
    std::string secret_file;
    LobbyServer server;
};

TEST_F(NetplayAccount, BrowserSignInPollsUntilTheSecretArrives) {
    std::atomic<int> polls{0};
    server.add_route("POST", "/auth/discord/start", [](const HttpRequest&) {
        return json(200, R"({"url":"https://discord.example/authorize?x=1","code":"c-7"})");
    });
    server.add_route("POST", "/auth/discord/poll", [&](const HttpRequest& r) {
        if (member(r.body, "code") != "c-7") return json(400, "{}");
        // The first poll is told to wait with 202 and the second gets the secret, hence the count
        // of 2 checked below.
        if (polls++ == 0) return json(202, "{}");
        return json(200, R"({"session":"sess-1","handle":"ayla","discord_username":"ayla#1",)"
                         R"("netplay_secret":"top-secret-42","player_id":"pid-1"})");
    });
    start_server();
    ASSERT_EQ(hvnt_account_login_begin(), 0);
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_SIGNED_IN)) << hvnt_account_error();
    EXPECT_EQ(polls.load(), 2);
    // The secret just issued is not proved again by the start-up proof.
    for (int i = 0; i < 5; ++i) hvnt_account_pump();
    EXPECT_EQ(count("/auth/challenge"), 0);
    EXPECT_STREQ(hvnt_account_session(), "sess-1");
    EXPECT_STREQ(hvnt_account_handle(), "ayla");
    EXPECT_STREQ(hvnt_account_username(), "ayla#1");
    {
        std::lock_guard<std::mutex> g(s_opened_lock);
        ASSERT_EQ(s_opened.size(), 1u);
        EXPECT_EQ(s_opened[0], "https://discord.example/authorize?x=1");
    }
    // Stored protected, owner-only, and readable back as the credential.
    const std::string stored = read_file(secret_file);
    EXPECT_EQ(stored.find("top-secret"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat(secret_file.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    std::string plain, error;
    // The file ends in a newline that is not part of the sealed text, so the last character is cut
    // off before opening.
    ASSERT_EQ(hvnt_protect_open(stored.substr(0, stored.size() - 1), &plain, &error), 1) << error;
    EXPECT_EQ(plain, "pid-1 top-secret-42");
}

TEST_F(NetplayAccount, AServerWithoutSignInSaysSo) {
    server.add_route("POST", "/auth/discord/start", [](const HttpRequest&) { return json(503, "{}"); });
    start_server();
    // Starting the sign-in still succeeds here; the 503 shows only later, through the state.
    ASSERT_EQ(hvnt_account_login_begin(), 0);
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_FAILED));
    EXPECT_EQ(hvnt_account_available(), 0);
    EXPECT_STREQ(hvnt_account_error(), "This lobby server does not offer Discord sign-in.");
    EXPECT_STREQ(hvnt_account_session(), "");
}

// The room server's stored sign-in, which the two-program tests sign in through, gives a session
// only to the account holding the secret, never to a wrong one.
TEST_F(NetplayAccount, TheRoomServersStoredSignInTakesOnlyTheRightSecret) {
    // SetUp runs once for both rounds, so each round resets the account and sets the path itself.
    for (const bool right : {true, false}) {
        SCOPED_TRACE(right ? "the right secret" : "a wrong secret");
        hvnt_account_shutdown();
        hvnt_account_set_secret_path(secret_file.c_str());
        store_secret(right ? "p-7 s3cret" : "p-7 guessed");
        LobbyRoomServer room;
        room.offer_stored_sign_in("p-7", "s3cret", "ayla");
        ASSERT_TRUE(room.start());
        hvnt_account_init(room.server().ws_url().c_str());
        // A refused proof signs the account out and forgets the stored secret.
        const int want = right ? HVNT_ACCOUNT_SIGNED_IN : HVNT_ACCOUNT_SIGNED_OUT;
        // Makes sure the proof has reached the server, so that a signed-out state seen before it
        // does not end the wait.
        const auto proved = [&] {
            for (const HttpRequest& r : room.server().http_requests())
                if (r.path == "/auth/session") return true;
            return false;
        };
        EXPECT_TRUE(room.server().wait_for(
            [&] { return proved() && hvnt_account_state() == want && hvnt_account_available() >= 0; }, kWaitMs,
            [] { hvnt_account_pump(); }))
            << hvnt_account_state() << " " << hvnt_account_error();
        EXPECT_STREQ(hvnt_account_session(), right ? "sess-p-7" : "");
        EXPECT_EQ(std::filesystem::exists(secret_file), right);
        // The room server lives for one round only, so the account has to let go of it first.
        hvnt_account_shutdown();
        room.stop();
    }
}

TEST_F(NetplayAccount, AStoredSecretIsProvedOnceAtStartUp) {
    store_secret("pid-1 s3cret");
    prove_routes("s3cret");
    start_server();
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_SIGNED_IN)) << hvnt_account_error();
    EXPECT_STREQ(hvnt_account_session(), "sess-9");
    for (int i = 0; i < 5; ++i) hvnt_account_pump();
    // Counted before the handle change, which adds a proof of its own.
    EXPECT_EQ(count("/auth/session"), 1);
    for (const HttpRequest& r : server.http_requests()) EXPECT_EQ(r.body.find("s3cret"), std::string::npos);

    // Changing the handle proves the secret again.
    server.add_route("POST", "/auth/handle", [](const HttpRequest& r) {
        return member(r.body, "handle") == "bad" ? json(409, "{}") : json(200, R"({"handle":"ayla-2"})");
    });
    EXPECT_EQ(hvnt_account_set_handle(""), -1);
    EXPECT_EQ(hvnt_account_set_handle("new \"one\""), 0);
    // The new name is the one in the server's reply, not the one that was asked for.
    EXPECT_STREQ(hvnt_account_handle(), "ayla-2");
    EXPECT_EQ(hvnt_account_set_handle("bad"), -1);
    EXPECT_STREQ(hvnt_account_error(), "That name can't be used. Please pick another one.");

    // Signing out revokes and forgets.
    server.add_route("POST", "/auth/secret/revoke", [](const HttpRequest&) { return json(200, "{}"); });
    ASSERT_EQ(hvnt_account_sign_out(), 0);
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_SIGNED_OUT));
    ASSERT_TRUE(server.wait_for([&] { return count("/auth/secret/revoke") == 1; }, kWaitMs));
    EXPECT_FALSE(std::filesystem::exists(secret_file));
    EXPECT_STREQ(hvnt_account_session(), "");
}

TEST_F(NetplayAccount, ARejectedSecretIsForgottenAnUnreachableOneKept) {
    store_secret("pid-1 s3cret");
    prove_routes("s3cret", 404);
    start_server();
    // Waits for the request first, so the signed-out state checked next is the result of the 404.
    ASSERT_TRUE(server.wait_for([&] { return count("/auth/session") == 1; }, kWaitMs, [] { hvnt_account_pump(); }));
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_SIGNED_OUT));
    EXPECT_FALSE(std::filesystem::exists(secret_file));
    hvnt_account_shutdown();
    server.stop();

    // No server at all: three attempts, the secret stays for the next run.
    store_secret("pid-1 s3cret");
    hvnt_account_set_secret_path(secret_file.c_str());
    // Normally nothing listens on port 1, so the connection attempts fail.
    hvnt_account_init("ws://127.0.0.1:1/");
    // The stopped server only lends its wait loop. The state is checked alone because wait_state
    // would also need a non-negative availability.
    ASSERT_TRUE(server.wait_for([] { hvnt_account_pump(); return hvnt_account_state() == HVNT_ACCOUNT_FAILED; }, kWaitMs));
    EXPECT_STREQ(hvnt_account_error(), "Could not reach the sign-in server. Your sign-in is saved; this will retry next time.");
    EXPECT_TRUE(std::filesystem::exists(secret_file));
}

TEST_F(NetplayAccount, AClearTextSecretIsReadAndStoredProtected) {
    home.dir().write("netplay_secret", "pid-1 s3cret\n");
    prove_routes("s3cret");
    start_server();
    // Checked before waiting for the sign-in: the clear text must already be replaced when
    // hvnt_account_init returns.
    EXPECT_EQ(read_file(secret_file).rfind(std::string(kHvntProtectPrefix), 0), 0u);
    ASSERT_TRUE(wait_state(HVNT_ACCOUNT_SIGNED_IN)) << hvnt_account_error();
}

TEST_F(NetplayAccount, OnlyWebUrlsAreOpened) {
    // With no opener set, the 0 for each refused address is hvnt_open_url's own answer. The
    // recorder comes back for the accepted one, so no browser starts.
    hvnt_account_set_url_opener(nullptr);
    EXPECT_EQ(hvnt_open_url("file:///etc/passwd"), 0);
    EXPECT_EQ(hvnt_open_url("javascript:alert(1)"), 0);
    EXPECT_EQ(hvnt_open_url(nullptr), 0);
    hvnt_account_set_url_opener(record_url);
    EXPECT_EQ(hvnt_open_url("http://127.0.0.1/x"), 1);
}

}  // namespace
