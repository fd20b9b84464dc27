// account.cpp — account sign-in against the lobby server (see account.h).
//
// Sections: state; the secret file; HTTP and JSON; the proof; jobs; the worker; public entry points.
#include "runtime/netplay/lobby/account.h"

#include <curl/curl.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include <nlohmann/json.hpp>

#include "runtime/config/env/env_record.h"
#include "runtime/netplay/lobby/hvnt_sha256.h"
#include "runtime/netplay/lobby/lobby_state.h"
#include "runtime/netplay/lobby/user_protect.h"
#include "runtime/platform/file.h"
#include "runtime/platform/path.h"
#include "runtime/platform/process.h"

namespace {

// ---- State ----

constexpr const char* kDefaultSecretFile = "netplay_secret";
// The waits before the second and third proof. job_prove makes three attempts and indexes with
// attempt - 1, so more attempts need more entries here.
constexpr int kSessionBackoffMs[] = {250, 750};
// With the two-second wait after each poll, 150 polls give the player about five minutes in the
// browser, plus the time the requests take.
constexpr int kMaxPolls = 150;
constexpr long kTimeoutMs = 5000;
// An answer longer than this is cut by `collect`; cut JSON no longer parses, so its members then
// read as absent.
constexpr size_t kMaxAnswer = 4095;

enum Job { kNoJob = 0, kSignIn = 1, kProve = 2, kSetHandle = 3, kSignOut = 4 };

// Shared between the main thread and at most one worker. The entry points start a job through
// start_job; the job talks to the server without holding the lock, takes the lock briefly to store
// texts, and reports progress through the atomics. The mutex is not recursive, so no helper that
// locks may be called while it is held.
struct Account {
    std::mutex lock;  // guards every text below and the worker handle
    std::string host = "127.0.0.1";
    int port = 8765;
    bool https = false;  // the lobby URL was "wss://"
    std::string secret, player_id, session, handle, username, error, code, requested_handle;
    std::string secret_path;
    std::thread worker;
    std::atomic<int> state{HVNT_ACCOUNT_SIGNED_OUT};
    std::atomic<int> unavailable{0};
    // Asks the worker to stop. It is looked at between requests and during waits, so a request
    // under way still runs to its end or its time-out.
    std::atomic<int> cancel{0};
    // Set before the worker starts and cleared as its last act, which is what lets start_job join
    // without a real wait.
    std::atomic<int> busy{0};
    int job = kNoJob;
    bool init_done = false;
    // Limits the automatic proof to one per initialisation; a browser sign-in sets it too.
    bool proof_tried = false;
    // Null selects default_opener.
    int (*opener)(const char* url) = nullptr;

    // A job still running at exit is asked to stop and waited for (at most one request's time-out).
    ~Account() {
        // Destroying a std::thread that is still joinable ends the program, and the worker uses
        // the members below, so it must finish before they go.
        cancel.store(1);
        if (worker.joinable()) worker.join();
    }
};

Account s_account;
// The last request failed because the server's certificate was not trusted (or its name not
// the one asked for): unlike a server that cannot be reached, waiting does not mend that.
std::atomic<bool> s_certificate_refused{false};
constexpr const char* kCertificateRefused =
    "The sign-in server's certificate is not trusted, so you were not signed in. Check the lobby address, or the "
    "certificate store SSL_CERT_FILE names.";

// Main-thread copies handed out by the text getters.
struct Snapshots {
    std::string handle, username, error, session;
} s_snap;

void set_error(const std::string& text) {
    // Takes the lock itself, so the caller must not hold it.
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.error = text;
}

// Copies of the held credential, taken under the lock.
bool credential(std::string* player_id, std::string* secret) {
    std::lock_guard<std::mutex> g(s_account.lock);
    *player_id = s_account.player_id;
    *secret = s_account.secret;
    // Both parts are needed for a proof; one alone counts as no credential.
    return !player_id->empty() && !secret->empty();
}

// ---- The secret file ----

std::string secret_path_locked() {
    // The caller must hold the lock. Without a set path the file is looked for in the working
    // folder.
    return s_account.secret_path.empty() ? std::string(kDefaultSecretFile) : s_account.secret_path;
}

// The line "player_id secret": at most 167 bytes, cut at the first line break, split at the first
// blank; the id cut to 63 and the secret to 95 characters.
bool parse_credential(std::string line, std::string* player_id, std::string* secret) {
    if (line.size() > 167) line.resize(167);
    line = line.substr(0, line.find_first_of("\r\n"));
    // Splitting at the first blank means the id cannot contain one, while the secret may.
    const size_t blank = line.find(' ');
    if (blank == std::string::npos) return false;
    *player_id = line.substr(0, std::min<size_t>(blank, 63));
    *secret = line.substr(blank + 1, 95);
    return !player_id->empty() && !secret->empty();
}

// Stores the credential, protected, at `path`; the reason is logged without the secret.
void store_credential(const std::string& path, const std::string& player_id, const std::string& secret) {
    std::string sealed, error;
    // The file is written only if sealing worked, so the clear text does not reach the disk from
    // here. On failure the credential held in memory still serves this run.
    if (!hvnt_protect_seal(player_id + " " + secret, &sealed, &error) ||
        !hvnt_protect_write_private_file(path, sealed + "\n", &error)) {
        std::fprintf(stderr, "hvnt_account: could not store the sign-in: %s\n", error.c_str());
    }
}

// The difference matters to hvnt_account_init: kMissing makes it try the default file, while
// kUnusable ends the search.
enum class ReadResult { kMissing, kRead, kUnusable };

// Reads the credential at `path`. An unprotected file is still read and written again protected.
ReadResult read_credential(const std::string& path, std::string* player_id, std::string* secret) {
    std::string text;
    if (!platform_file_read_all(platform_path_from_utf8(path), text)) return ReadResult::kMissing;
    std::string line = text.substr(0, text.find('\n'));
    if (!line.empty() && line.back() == '\r') line.pop_back();
    bool was_clear = false;
    if (hvnt_protect_is_sealed(line)) {
        std::string plain, error;
        // The file stays where it is when it cannot be opened; a later sign-in writes over it.
        if (hvnt_protect_open(line, &plain, &error) != 1) {
            std::fprintf(stderr, "hvnt_account: the stored sign-in in %s cannot be read (%s); sign in again\n",
                         path.c_str(), error.c_str());
            return ReadResult::kUnusable;
        }
        line = plain;
    } else {
        was_clear = true;
    }
    if (!parse_credential(line, player_id, secret)) return ReadResult::kUnusable;
    // Rewritten only after the line has parsed, so an unrelated file is not replaced by a sealed
    // one.
    if (was_clear) store_credential(path, *player_id, *secret);
    return ReadResult::kRead;
}

// Clears the copy in memory and removes the file, so the next start finds nothing to prove. The
// path is copied under the lock and the file is removed after its release.
void forget_credential() {
    std::string path;
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        s_account.secret.clear();
        s_account.player_id.clear();
        path = secret_path_locked();
    }
    platform_file_remove(path.c_str());
}

// ---- HTTP and JSON ----

size_t collect(char* data, size_t size, size_t count, void* user) {
    // Returns the full count even when bytes are dropped, because libcurl takes any other number
    // as a write error and aborts the transfer.
    auto* body = static_cast<std::string*>(user);
    const size_t n = size * count;
    if (body->size() < kMaxAnswer) body->append(data, std::min(n, kMaxAnswer - body->size()));
    return n;
}

// Posts `body` to `path`: the HTTP status with the answer in `answer`, or -1 (the name did not
// resolve), -2 (no connection), -3 (the request could not be sent), -4 (no answer).
int http_post(const char* path, const std::string& body, std::string* answer) {
    // curl_global_init must run once before other libcurl use; the flag ties it to the first
    // request.
    static std::once_flag curl_ready;
    std::call_once(curl_ready, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    std::string host;
    int port;
    bool https;
    {
        // Copies the address and releases the lock before the request, which may take seconds; the
        // text getters would otherwise block the main thread for that long.
        std::lock_guard<std::mutex> g(s_account.lock);
        host = s_account.host;
        port = s_account.port;
        https = s_account.https;
    }
    const std::string url = (https ? "https://" : "http://") + host + ":" + std::to_string(port) + path;
    CURL* curl = curl_easy_init();
    if (!curl) return -2;
    curl_slist* headers = nullptr;
    headers = curl_slist_append(headers, "Content-Type: application/json");
    headers = curl_slist_append(headers, "Connection: close");
    // The empty value removes libcurl's "Expect: 100-continue", so the body is sent without
    // waiting for an interim answer.
    headers = curl_slist_append(headers, "Expect:");
    answer->clear();
    curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
    // The scheme the lobby URL gave: a TLS lobby never falls back to plain HTTP. libcurl checks the
    // certificate and the host name by default; SSL_CERT_FILE names another store, as for OpenSSL.
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, https ? "https" : "http");
    if (const char* store = vessik_env_record().system.ssl_cert_file.value_or(nullptr); https && store)
        curl_easy_setopt(curl, CURLOPT_CAINFO, store);
    // The asterisk turns proxies off for every host, including those set in the environment.
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
    // Keeps libcurl from using signals for time-outs, which does not work in a program with
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, kTimeoutMs);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, 2 * kTimeoutMs);  // sending, then receiving
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    // libcurl keeps this pointer without copying, so `body` must outlive curl_easy_perform.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, answer);
    const CURLcode rc = curl_easy_perform(curl);
    long status = 0;
    // Must be read before the cleanup, which frees the handle that holds it.
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    curl_slist_free_all(headers);
    curl_easy_cleanup(curl);
    // Overwritten by each request that reaches this point, so callers must read it before posting
    // again.
    s_certificate_refused.store(rc == CURLE_PEER_FAILED_VERIFICATION || rc == CURLE_SSL_CACERT_BADFILE ||
                                rc == CURLE_SSL_CERTPROBLEM);
    switch (rc) {
    case CURLE_OK: return static_cast<int>(status);
    case CURLE_COULDNT_RESOLVE_HOST: return -1;
    case CURLE_COULDNT_CONNECT: return -2;
    case CURLE_SEND_ERROR: return -3;
    // The status line may have arrived before the transfer failed, for example on a time-out in
    // the body; that status is then returned with whatever was received.
    default: return status > 0 ? static_cast<int>(status) : -4;
    }
}

// A string member of an answer, cut to `max` characters; empty when absent.
std::string answer_text(const std::string& answer, const char* key, size_t max) {
    // Parsing runs with exceptions off, so malformed text, such as an HTML error page, gives an
    // empty string instead of a throw on the worker.
    const LobbyJson doc = LobbyJson::parse(answer, nullptr, false);
    if (doc.is_discarded()) return {};
    const LobbyJson* v = json_find(doc, key);
    if (!v || !v->is_string()) return {};
    return v->get_ref<const std::string&>().substr(0, max);
}

// A request's string value: control characters dropped, quote and backslash escaped, at most
// `max` output characters (an escape pair whole).
std::string request_text(const std::string& text, size_t max) {
    std::string out;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20) continue;
        const size_t need = c == '"' || c == '\\' ? 2 : 1;
        // Checks the whole pair before adding it, so the text cannot end in a lone backslash that
        // would escape the closing quote. With a limit of 3, a"b becomes a\" and the b is left
        // out.
        if (out.size() + need > max) break;
        if (need == 2) out += '\\';
        out += c;
    }
    return out;
}

// ---- The proof ----

// HMAC-SHA256 of the nonce under the SHA-256 of the secret (as 64 hexadecimal digits), in hex.
std::string proof_of(const std::string& secret, const std::string& nonce) {
    // The HMAC key is the 64-digit hexadecimal text, not the 32 raw bytes; using the raw digest
    // would give a different proof. Only the result is sent, so the secret itself stays out of the
    // request.
    uint8_t digest[32];
    hvnt_sha256_compute(secret.data(), secret.size(), digest);
    const std::string key = hvnt_hex_lower(digest, sizeof digest);
    uint8_t mac[32];
    hvnt_hmac_sha256(key.data(), key.size(), nonce.data(), nonce.size(), mac);
    return hvnt_hex_lower(mac, sizeof mac);
}

// POST /auth/challenge: the HTTP status (200 only with a nonce, which goes to `nonce`).
int challenge(const std::string& player_id, std::string* nonce) {
    std::string answer;
    // 126 is twice 63, room for an id of full length in which each character needs an escape.
    const int status = http_post("/auth/challenge", "{\"player_id\":\"" + request_text(player_id, 126) + "\"}", &answer);
    *nonce = status == 200 ? answer_text(answer, "nonce", 127) : std::string();
    // A 200 without a nonce is turned into -4, so callers need only test for 200.
    return status == 200 && nonce->empty() ? -4 : status;
}

// The members every proven request starts with.
std::string proven_members(const std::string& player_id, const std::string& nonce, const std::string& secret) {
    // Leaves out the braces so that callers can add members of their own, as job_set_handle does
    // with the name.
    return "\"player_id\":\"" + request_text(player_id, 126) + "\",\"nonce\":\"" + nonce + "\",\"proof\":\"" +
           proof_of(secret, nonce) + "\"";
}

// In job_prove these statuses delete the stored sign-in. Server errors and negative network codes
// must stay out of this list, or a brief outage would sign the player out for good.
bool rejected(int status) { return status == 401 || status == 403 || status == 404; }

// Waits up to `ms`, in short steps, unless cancel is set; false when cancelled.
bool wait_unless_cancelled(int ms) {
    // Steps of 50 ms keep a cancel from waiting long: 120 ms is slept as 50, 50 and 20. The last
    // check catches a cancel during the final step.
    for (int waited = 0; waited < ms; waited += 50) {
        if (s_account.cancel.load()) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(std::min(50, ms - waited)));
    }
    return !s_account.cancel.load();
}

// A member absent from the answer empties its field, so nothing of an earlier identity remains.
void take_identity(const std::string& answer) {
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.session = answer_text(answer, "session", 1023);
    s_account.handle = answer_text(answer, "handle", 63);
    s_account.username = answer_text(answer, "discord_username", 63);
}

// ---- Jobs ----

void fail_state(const char* text) {
    // The text is stored before the state, so a reader that sees FAILED also finds the reason.
    set_error(text);
    s_account.state.store(HVNT_ACCOUNT_FAILED);
}

// Asks the server for a browser address and a code, opens the browser, then polls with the code.
// 200 ends the job signed in, 202 means still pending and anything else ends it as failed.
void job_sign_in() {
    std::string answer;
    const int start = http_post("/auth/discord/start", "{}", &answer);
    if (start == 503) {
        // Makes hvnt_account_available report 0 until a later start request succeeds.
        s_account.unavailable.store(1);
        fail_state("This lobby server does not offer Discord sign-in.");
        return;
    }
    const std::string url = answer_text(answer, "url", 1023), code = answer_text(answer, "code", 127);
    if (start != 200 || url.empty() || code.empty()) {
        fail_state(s_certificate_refused.load() ? kCertificateRefused
                                                : "Could not reach the lobby server to start the sign-in.");
        return;
    }
    s_account.unavailable.store(0);
    // hvnt_open_url takes the lock, so it must not be held here.
    if (!hvnt_open_url(url.c_str())) {
        fail_state("Could not launch a browser. Check your default browser setup, then press Retry.");
        return;
    }
    for (int poll = 0; poll < kMaxPolls; ++poll) {
        // A cancelled job leaves the state alone; login_begin and shutdown set it themselves once
        // the worker has ended.
        if (s_account.cancel.load()) return;
        const int status = http_post("/auth/discord/poll", "{\"code\":\"" + request_text(code, 158) + "\"}", &answer);
        if (status == 200) {
            take_identity(answer);
            const std::string secret = answer_text(answer, "netplay_secret", 95);
            const std::string player_id = answer_text(answer, "player_id", 63);
            // If the answer lacks either part, the credential already held stays in memory and on
            // disk, and the sign-in still counts.
            if (!secret.empty() && !player_id.empty()) {
                std::string path;
                {
                    std::lock_guard<std::mutex> g(s_account.lock);
                    s_account.secret = secret;
                    s_account.player_id = player_id;
                    path = secret_path_locked();
                }
                store_credential(path, player_id, secret);
            }
            s_account.state.store(HVNT_ACCOUNT_SIGNED_IN);
            return;
        }
        // One lost connection also ends the sign-in here; polls are not retried after an error.
        if (status != 202) {
            std::fprintf(stderr, "hvnt_account: poll ended with HTTP %d %s\n", status,
                         request_text(answer, 200).c_str());
            // Looks for the word in the raw answer, so it need not be JSON.
            if (status == 403 && answer.find("expired") != std::string::npos)
                fail_state("That sign-in expired before it finished. Press Retry to start a new one.");
            else if (status < 0)
                fail_state("Lost contact with the lobby server during sign-in. Press Retry.");
            else
                fail_state("Discord sign-in did not complete. Press Retry.");
            return;
        }
        if (!wait_unless_cancelled(8 * 250)) return;
    }
    // Reached after the last poll. The check keeps a time-out message from being set for a job
    // that was told to stop.
    if (!s_account.cancel.load()) fail_state("Discord did not answer in time. Press Retry.");
}

// One proof of the stored secret: 0 signed in, 1 rejected, 2 try again.
int prove_once() {
    // Each attempt asks for a fresh nonce, proves the secret against it and receives a session in
    // return.
    std::string player_id, secret;
    if (!credential(&player_id, &secret)) return 1;
    std::string nonce;
    const int status = challenge(player_id, &nonce);
    if (rejected(status)) return 1;
    if (status != 200) return 2;
    std::string answer;
    const int session = http_post("/auth/session", "{" + proven_members(player_id, nonce, secret) + "}", &answer);
    if (rejected(session)) return 1;
    if (session != 200) return 2;
    take_identity(answer);
    // take_identity has released the lock by now; taking it any earlier would deadlock. A 200
    // without a session counts as try again.
    std::lock_guard<std::mutex> g(s_account.lock);
    return s_account.session.empty() ? 2 : 0;
}

// Makes up to three attempts, with 250 ms before the second and 750 ms before the third. Only
// result 2 is repeated, since a rejection would not change.
void job_prove() {
    int result = 2;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (attempt > 0 && !wait_unless_cancelled(kSessionBackoffMs[attempt - 1])) break;
        result = prove_once();
        if (result != 2) break;
    }
    if (result == 0) {
        s_account.state.store(HVNT_ACCOUNT_SIGNED_IN);
        return;
    }
    {
        // A session from earlier must not outlive a failed proof.
        std::lock_guard<std::mutex> g(s_account.lock);
        s_account.session.clear();
    }
    if (result == 1) {
        // Only a clear rejection, or having no credential, leads here.
        forget_credential();
        s_account.state.store(HVNT_ACCOUNT_SIGNED_OUT);
        return;
    }
    // A network failure never forgets the stored secret.
    fail_state(s_certificate_refused.load() ? kCertificateRefused
                                            : "Could not reach the sign-in server. Your sign-in is saved; this will retry "
                                              "next time.");
}

// Reports through the error text alone: hvnt_account_set_handle clears it beforehand and takes an
// empty text as success. The sign-in state is not touched, so a refused name leaves the player
// signed in.
void job_set_handle() {
    std::string player_id, secret, wanted;
    if (!credential(&player_id, &secret)) {
        set_error("Sign in before changing your name.");
        return;
    }
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        wanted = s_account.requested_handle;
    }
    std::string nonce;
    if (challenge(player_id, &nonce) != 200) {
        set_error("Could not reach the lobby server.");
        return;
    }
    std::string answer;
    const int status = http_post("/auth/handle",
                                 "{" + proven_members(player_id, nonce, secret) + ",\"handle\":\"" +
                                     request_text(wanted, 158) + "\"}",
                                 &answer);
    if (status != 200) {
        set_error("That name can't be used. Please pick another one.");
        return;
    }
    std::lock_guard<std::mutex> g(s_account.lock);
    // Keeps the name from the server's answer, which may differ from the one asked for.
    s_account.handle = answer_text(answer, "handle", 63);
}

// Asks the server to revoke the secret, then forgets it locally whatever the answer, so signing
// out also works offline. The revocation must come first because its proof needs the secret.
void job_sign_out() {
    std::string player_id, secret;
    if (credential(&player_id, &secret)) {
        std::string nonce, answer;
        if (challenge(player_id, &nonce) == 200)
            http_post("/auth/secret/revoke", "{" + proven_members(player_id, nonce, secret) + "}", &answer);
    }
    forget_credential();
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        s_account.session.clear();
        s_account.handle.clear();
        s_account.username.clear();
    }
    s_account.state.store(HVNT_ACCOUNT_SIGNED_OUT);
}

// ---- The worker ----

// Starts `job` on a thread of its own; false when a job runs or no thread can start.
bool start_job(int job) {
    // Meant for the main thread: busy is tested before the lock is taken, so two callers at once
    // could both pass.
    if (s_account.busy.load()) return false;
    std::lock_guard<std::mutex> g(s_account.lock);
    // The join is needed because assigning to a joinable std::thread ends the program. Holding the
    // lock here is possible only because the old worker takes no lock after clearing busy.
    if (s_account.worker.joinable()) s_account.worker.join();  // it has finished: busy is clear
    s_account.job = job;
    // Set before the thread exists; set afterwards, it could overwrite the clear of a job that had
    // already ended.
    s_account.busy.store(1);
    try {
        s_account.worker = std::thread([job] {
            switch (job) {
            case kSignIn: job_sign_in(); break;
            case kProve: job_prove(); break;
            case kSetHandle: job_set_handle(); break;
            case kSignOut: job_sign_out(); break;
            default: break;
            }
            // Must stay the last statement of the worker: anything after it that took the lock
            // would deadlock with the join above.
            s_account.busy.store(0);
        });
    } catch (const std::system_error&) {
        s_account.busy.store(0);
        return false;
    }
    return true;
}

// Waits up to `steps` × `step_ms` for the running job to end; true when none runs.
bool wait_idle(int steps, int step_ms) {
    // Tests busy before each sleep, so it returns at once when nothing runs.
    for (int i = 0; i < steps && s_account.busy.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(step_ms));
    return !s_account.busy.load();
}

int default_opener(const char* url) {
    std::string error;
    // 1 says that the launch succeeded, not that a page was shown.
    return platform_process_launch_detached({"xdg-open", url}, &error) ? 1 : 0;
}

}  // namespace

void hvnt_account_set_secret_path(const char* path) {
    // Call it before hvnt_account_init, which reads the credential from this path once. Null or an
    // empty text selects the default file.
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.secret_path = path ? path : "";
}

void hvnt_account_init(const char* lobby_url) {
    std::string url = lobby_url ? lobby_url : "";
    const bool https = url.rfind("wss://", 0) == 0;
    if (url.rfind("ws://", 0) == 0) url.erase(0, 5);
    else if (https) url.erase(0, 6);
    url = url.substr(0, url.find('/'));
    std::string host = url;
    int port = https ? 443 : 8765;
    const size_t colon = url.rfind(':');
    // A colon with a closing bracket after it lies inside an IPv6 address and does not start a
    // port.
    if (colon != std::string::npos && url.find(']', colon) == std::string::npos) {
        host = url.substr(0, colon);
        port = std::atoi(url.c_str() + colon + 1);
    }
    std::string path;
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        s_account.host = host.substr(0, 191);
        s_account.port = port;
        s_account.https = https;
        // Later calls may change the server, but the stored credential is read only once.
        if (s_account.init_done) return;
        s_account.init_done = true;
        path = secret_path_locked();
    }
    s_account.state.store(HVNT_ACCOUNT_SIGNED_OUT);
    std::string player_id, secret;
    ReadResult read = read_credential(path, &player_id, &secret);
    // The default file is tried only when another path is set and nothing could be read there, so
    // the same file is not read twice.
    if (read == ReadResult::kMissing && path != kDefaultSecretFile &&
        read_credential(kDefaultSecretFile, &player_id, &secret) == ReadResult::kRead) {
        store_credential(path, player_id, secret);  // an older run kept it in the working folder
        read = ReadResult::kRead;
    }
    if (read != ReadResult::kRead) return;
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.player_id = player_id;
    s_account.secret = secret;
}

// Meant to be called repeatedly; it does nothing until a credential is loaded, then starts one
// proof on the worker.
void hvnt_account_pump(void) {
    if (!s_account.init_done || s_account.busy.load() || s_account.proof_tried) return;
    std::string player_id, secret;
    if (!credential(&player_id, &secret)) return;
    // Set before the start, since the worker may finish at once and its result must not be
    // overwritten.
    s_account.state.store(HVNT_ACCOUNT_WORKING);
    s_account.proof_tried = true;
    if (!start_job(kProve)) s_account.state.store(HVNT_ACCOUNT_SIGNED_OUT);
}

// Reports 1 until a start request has been answered with 503.
int hvnt_account_available(void) { return s_account.unavailable.load() ? 0 : 1; }

int hvnt_account_login_begin(void) {
    if (s_account.busy.load()) {
        s_account.cancel.store(1);
        // Gives the cancelled job 40 steps of 50 ms, two seconds, to end.
        if (!wait_idle(40, 50)) {
            set_error("Still finishing the last sign-in attempt. Try again in a moment.");
            return -1;
        }
    }
    // Must be cleared before the new job starts, or that job would stop at its first check.
    s_account.cancel.store(0);
    s_account.state.store(HVNT_ACCOUNT_WORKING);
    set_error("");
    // A browser sign-in issues a fresh secret: the start-up proof has nothing left to do.
    s_account.proof_tried = true;
    if (!start_job(kSignIn)) {
        s_account.state.store(HVNT_ACCOUNT_FAILED);
        return -1;
    }
    return 0;
}

// Returns once the job has started, and -1 while another one runs; the outcome shows in the state.
int hvnt_account_sign_out(void) { return start_job(kSignOut) ? 0 : -1; }

int hvnt_account_set_handle(const char* handle) {
    if (s_account.busy.load() || !handle || !handle[0]) return -1;
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        s_account.requested_handle = std::string(handle).substr(0, 63);
        // An error left from an earlier action would otherwise be read below as a refusal of this
        // name.
        s_account.error.clear();
    }
    if (!start_job(kSetHandle)) return -1;
    // Blocks the caller for up to 400 steps of 10 ms, about four seconds. A job still running
    // after that gives -1.
    wait_idle(400, 10);
    std::lock_guard<std::mutex> g(s_account.lock);
    return s_account.error.empty() && !s_account.busy.load() ? 0 : -1;
}

int hvnt_account_state(void) { return s_account.state.load(); }

namespace {
// `source` belongs to the worker's side, so it is read only under the lock. The pointer returned
// stays valid until the same getter is called again.
const char* snapshot(std::string& copy, const std::string& source) {
    std::lock_guard<std::mutex> g(s_account.lock);
    copy = source;
    return copy.c_str();
}
}  // namespace

const char* hvnt_account_handle(void) { return snapshot(s_snap.handle, s_account.handle); }
const char* hvnt_account_username(void) { return snapshot(s_snap.username, s_account.username); }
const char* hvnt_account_error(void) { return snapshot(s_snap.error, s_account.error); }
const char* hvnt_account_session(void) {
    // While a new proof or sign-in runs, an earlier session may still be stored; the state check
    // keeps it from being handed out.
    if (s_account.state.load() != HVNT_ACCOUNT_SIGNED_IN) return "";
    return snapshot(s_snap.session, s_account.session);
}

int hvnt_open_url(const char* url) {
    // The address comes from the server's answer and goes to the system's opener, which would also
    // accept files and other schemes.
    if (!url || (std::strncmp(url, "http://", 7) != 0 && std::strncmp(url, "https://", 8) != 0)) {
        std::fprintf(stderr, "hvnt_account: refusing to open a non-http(s) URL\n");
        return 0;
    }
    int (*opener)(const char*) = nullptr;
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        // Copied out so that the opener runs without the lock and may call back into this module.
        opener = s_account.opener;
    }
    if ((opener ? opener : default_opener)(url)) return 1;
    std::fprintf(stderr, "hvnt_account: could not launch a browser; visit:\n  %s\n", url);
    return 0;
}

void hvnt_account_set_url_opener(int (*opener)(const char* url)) {
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.opener = opener;
}

// Stops the worker and returns the account to its starting values, so hvnt_account_init can run
// afresh. The secret file stays on disk and the URL opener stays set.
void hvnt_account_shutdown(void) {
    s_account.cancel.store(1);
    std::thread worker;
    {
        std::lock_guard<std::mutex> g(s_account.lock);
        // The handle is moved out and joined after the lock is released, because the worker may
        // need the lock to finish.
        worker = std::move(s_account.worker);
    }
    if (worker.joinable()) worker.join();
    std::lock_guard<std::mutex> g(s_account.lock);
    s_account.host = "127.0.0.1";
    s_account.port = 8765;
    s_account.secret.clear();
    s_account.player_id.clear();
    s_account.session.clear();
    s_account.handle.clear();
    s_account.username.clear();
    s_account.error.clear();
    s_account.code.clear();
    s_account.requested_handle.clear();
    s_account.secret_path.clear();
    s_account.state.store(HVNT_ACCOUNT_SIGNED_OUT);
    s_account.unavailable.store(0);
    // Cleared only after the join, so the old job cannot miss the request to stop.
    s_account.cancel.store(0);
    s_account.busy.store(0);
    s_account.job = kNoJob;
    s_account.init_done = false;
    s_account.proof_tried = false;
}

const char* lobby_account_session_token(void) { return hvnt_account_session(); }
