// Content identity negotiation between two sessions of the netplay library on 127.0.0.1, the
// registration of the host profile and the direct-loopback question.
//
// The negotiation is process-wide module state, so the two peers of a match run in two processes:
// the sessions shake hands in this process, then a child takes the guest's side.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <poll.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "runtime/netplay/netplay_content.h"
#include "runtime/state/psx_sha256.h"
#include "vessik_build_identity.h"
#include "tests/netplay/host_fixture.h"
#include "tests/netplay/session_fixture.h"

using namespace hvnt_test;

namespace {

// The 64 digits are sent as four parts of 16, each split into two 32-bit words. The second half
// repeats the first, so parts 0 and 2 are equal, and so are parts 1 and 3.
const std::string kIdentityA = "00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff";

using Clock = std::chrono::steady_clock;

// The guest's value comes back as its process's exit status, so the values must stay small and
// non-negative.
enum Outcome { kSettled = 0, kMismatch = 1, kUndecided = 2 };
// Clear of the outcomes 0 to 2, so the sum stays unambiguous: 4 is settled with the gate open, 6
// is undecided with the gate open.
constexpr int kGateOpen = 4;  // added to the outcome when the host start gate opened

// Both the gate and the identity must have reached an end. A gate that is not active counts as
// done, and so does one in error, since waiting longer would only run into the time limit.
bool decided() {
    const NpHostGate* g = np_content_host_gate();
    const bool gate_done = !g->active || np_host_gate_ready(g) || g->error;
    return gate_done && (np_content_settled() || np_content_mismatch());
}

int outcome() {
    // A mismatch is asked for first, so it wins over settled.
    const int o = np_content_mismatch() ? kMismatch : np_content_settled() ? kSettled : kUndecided;
    return o + (psx_netplay_host_profile_ready() ? kGateOpen : 0);
}

// A one-way signal between the two processes of a match: a byte once this side has decided.
struct Signal {
    // -1 marks an end that is not open, which lets close_all() run on a signal that was never
    // opened, or run twice.
    int fd[2] = {-1, -1};
    bool open() { return pipe(fd) == 0; }
    void tell() const {
        // One byte is enough, because heard() never reads it. The writer keeps its own read end
        // open too, so the write raises no SIGPIPE when the other process has already gone.
        const char b = 1;
        (void)!write(fd[1], &b, 1);
    }
    // The peer has decided, or is gone (end of file): either way it needs no more answers.
    bool heard() const {
        // poll() reports a hang-up even though only POLLIN is asked for, so a closed pipe counts
        // as heard. That works only when no write end is left open, which is why each process in
        // run_match() closes its copy of the other's.
        pollfd p{fd[0], POLLIN, 0};
        return poll(&p, 1, 0) > 0;
    }
    void close_all() {
        for (int& f : fd) {
            if (f >= 0) close(f);
            f = -1;
        }
    }
};

// Pumps one side until it settles or mismatches and the peer has too, then keeps answering for
// `grace` more (the peer goes on hearing repeated bursts). A side that stopped as soon as it alone
// had decided could leave the other, slower to be scheduled, waiting for an answer that never
// comes. Bounded by `limit`.
int negotiate(HvntSession* s, const Signal& mine, const Signal& peer, std::chrono::milliseconds grace,
              std::chrono::seconds limit) {
    const Clock::time_point end = Clock::now() + limit;
    // The clock's zero time stands for "not decided yet"; it is set once, so tell() is called
    // once.
    Clock::time_point at{};
    bool peer_done = false;
    while (Clock::now() < end) {
        hvnt_session_pump(s);
        np_content_pump();
        if (at == Clock::time_point{} && decided()) {
            at = Clock::now();
            mine.tell();
        }
        peer_done = peer_done || peer.heard();
        // The grace runs from this side's own decision, not the peer's. With 1.5 s of grace, a
        // side that decided at 0.2 s and hears the peer at 3 s leaves at once; one that hears the
        // peer at 0.3 s stays until 1.7 s.
        if (at != Clock::time_point{} && peer_done && Clock::now() - at >= grace) break;
        hvnt_session_wait_recv(s, 2);
    }
    // Reached at the time limit too, where the outcome may still be kUndecided.
    return outcome();
}

size_t count_lines(const std::string& text, const std::string& needle) {
    size_t n = 0;
    // Counts occurrences rather than lines: the needle twice in one line gives 2. The search
    // resumes one character on, so overlapping matches would count as well.
    for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

// The defaults match none of the expected outcomes, so an early return from run_match() fails the
// test that called it.
struct Result {
    int host = kUndecided, guest = kUndecided;
    size_t host_lines = 0, guest_lines = 0;
};

const char* const kDiffers = "LAN content differs between peers";

// The host negotiates `host_id` here, a child negotiates `guest_id` on the guest session.
Result run_match(const std::string& host_id, const std::string& guest_id) {
    Result r;
    Pair pair;
    if (!pair.create(2, 2, true) || !pair.start() || !pair.handshake()) {
        // ASSERT_* can only be used in a function returning void, so the failure is recorded here
        // and the default result returned.
        ADD_FAILURE() << "sessions did not shake hands";
        return r;
    }
    // Carries the child's stderr to this process, where its messages are counted.
    int err_pipe[2];
    if (pipe(err_pipe) != 0) return r;
    Signal host_done, guest_done;
    if (!host_done.open() || !guest_done.open()) return r;
    // Text still buffered at the fork would be in both processes and could be written twice.
    std::fflush(stderr);
    // Both processes now hold both sessions and their own copy of the module state. Each one
    // drives only its own session from here on.
    const pid_t child = fork();
    if (child == 0) {
        close(err_pipe[0]);
        dup2(err_pipe[1], 2);
        close(host_done.fd[1]);  // the host's end of file then means it is gone
        np_content_start(pair.guest.s, 0, guest_id.c_str(), 0x3, 1);
        const int o = negotiate(pair.guest.s, guest_done, host_done, std::chrono::milliseconds(1500),
                                std::chrono::seconds(40));
        std::fflush(stderr);
        // _exit() skips the destructors and exit handlers, which belong to the parent's test run.
        // It does not flush stdio either, hence the flush just before.
        _exit(int(o));
    }
    // With this copy open, the read loop below would never reach the end of file.
    close(err_pipe[1]);
    // Lets heard() report the child's death as end of file if it ends without telling.
    close(guest_done.fd[1]);
    // Capturing starts after the fork, so the child's stderr goes to the pipe and the two counts
    // stay apart.
    testing::internal::CaptureStderr();
    np_content_start(pair.host.s, 0, host_id.c_str(), 0x3, 0);
    r.host = negotiate(pair.host.s, host_done, guest_done, std::chrono::milliseconds(1500), std::chrono::seconds(40));
    // If the host ran into its limit without deciding, this close is what tells the guest to stop
    // waiting for it.
    host_done.close_all();
    guest_done.close_all();
    // Unbinds the session. A registered profile cannot be removed while one is bound, and the
    // caller may want to do that next.
    np_content_start(nullptr, 0, "", 0, 0);
    r.host_lines = count_lines(testing::internal::GetCapturedStderr(), kDiffers);
    std::string guest_err;
    char buf[512];
    // Read to the end before waiting for the child: a child blocked on a full pipe would never
    // exit.
    for (ssize_t n; (n = read(err_pipe[0], buf, sizeof buf)) > 0;) guest_err.append(buf, size_t(n));
    close(err_pipe[0]);
    int status = 0;
    waitpid(child, &status, 0);
    // A child ended by a signal has no exit code and counts as undecided.
    r.guest = WIFEXITED(status) ? WEXITSTATUS(status) : kUndecided;
    r.guest_lines = count_lines(guest_err, kDiffers);
    return r;
}

TEST(ContentNegotiation, EqualIdentitiesSettle) {
    // Upper-case digits are the same identity.
    std::string upper = kIdentityA;
    for (char& c : upper) c = char(std::toupper(c));
    const Result r = run_match(kIdentityA, upper);
    EXPECT_EQ(r.host, kSettled);
    EXPECT_EQ(r.guest, kSettled);
    EXPECT_EQ(r.host_lines, 0u);
    EXPECT_EQ(r.guest_lines, 0u);
}

TEST(ContentNegotiation, OneDifferingPartMismatchesBothSides) {
    std::string other = kIdentityA;
    // Digit 40 lies in part 40 / 16 = 2. It is a '4' in kIdentityA and becomes '0'; the condition
    // makes sure the digit changes whatever it was.
    other[40] = other[40] == '0' ? '1' : '0';  // part 2 only
    const Result r = run_match(kIdentityA, other);
    EXPECT_EQ(r.host, kMismatch);
    EXPECT_EQ(r.guest, kMismatch);
    // Bursts repeat for as long as the sides negotiate, yet the difference is reported once per
    // side.
    EXPECT_EQ(r.host_lines, 1u);
    EXPECT_EQ(r.guest_lines, 1u);
}

TEST(ContentNegotiation, RegisteredProfileOpensTheGateOnBothSides) {
    using namespace host_test;
    const PsxHostProfileRule r = rule("loop", 100, 0x04, PSX_HOST_RULE_LOOPBACK);
    const PsxHostRuleList list{&r, 1};
    const PsxHostCaps c = caps_offering(&r, 1);
    ASSERT_EQ(psx_netplay_host_profile_register(&c, &list), 1);  // the child inherits it
    const Result res = run_match(kIdentityA, kIdentityA);
    // The registration is process-wide and would otherwise arm the gate in later tests.
    psx_netplay_host_profile_register(nullptr, nullptr);
    EXPECT_EQ(res.host, kSettled + kGateOpen);
    EXPECT_EQ(res.guest, kSettled + kGateOpen);
}

// The guest session is read by hand: what the host's negotiation sends within `window`, or until
// `enough` messages have come.
std::vector<std::array<uint32_t, 6>> sent_by_host(Pair& pair, const char* identity, std::chrono::milliseconds window,
                                                  size_t enough) {
    std::vector<std::array<uint32_t, 6>> got;
    np_content_start(pair.host.s, 0, identity, 0x3, 0);
    const Clock::time_point end = Clock::now() + window;
    // The inner loop empties the queue, so more than `enough` messages can be returned.
    while (Clock::now() < end && got.size() < enough) {
        hvnt_session_pump(pair.host.s);
        np_content_pump();
        hvnt_session_pump(pair.guest.s);
        uint32_t w[4];
        uint8_t seat, kind, flags;
        // Each row is the four words, then the seat at index 4 and the flags at index 5. The kind
        // is dropped.
        while (hvnt_session_take_rb_sync(pair.guest.s, &w[0], &w[1], &w[2], &w[3], &seat, &kind, &flags))
            got.push_back({w[0], w[1], w[2], w[3], seat, flags});
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    np_content_start(nullptr, 0, "", 0, 0);
    return got;
}

TEST(ContentNegotiation, BurstsCarryTheIdentityAndAnEmptyOneSendsNothing) {
    Pair pair;
    ASSERT_TRUE(pair.create(2, 2, true) && pair.start() && pair.handshake());
    // One message would end the wait early and fail the check; passing takes the full 400 ms.
    EXPECT_TRUE(sent_by_host(pair, "", std::chrono::milliseconds(400), 1).empty());

    std::string upper = kIdentityA;
    for (char& c : upper) c = char(std::toupper(c));
    const auto got = sent_by_host(pair, upper.c_str(), std::chrono::seconds(20), 4);
    ASSERT_GE(got.size(), 4u);
    const uint32_t words[8] = {0x00112233, 0x44556677, 0x8899aabb, 0xccddeeff,
                               0x00112233, 0x44556677, 0x8899aabb, 0xccddeeff};
    // Part i holds words 2i and 2i + 1, so part 1 is 0x8899aabb and 0xccddeeff. The upper-case
    // text gives the same words.
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(got[i][0], uint32_t(NP_CONTENT_PMD1));
        EXPECT_EQ(got[i][5], i) << "parts 0..3 in order";
        EXPECT_EQ(got[i][1], words[2 * i]);
        EXPECT_EQ(got[i][2], words[2 * i + 1]);
        EXPECT_EQ(got[i][3], 1u) << "the host's complete mask is its own seat";
        EXPECT_EQ(got[i][4], 0u);
    }
}

TEST(ContentNegotiation, OnlyExpectedPeersCanReportAMismatch) {
    testing::internal::CaptureStderr();
    // No session is needed, as the messages are handed in directly. Mask 0x3 expects seats 0 and 1
    // and this side is seat 0, which leaves seat 1 as the only peer.
    ASSERT_EQ(np_content_init(kIdentityA.c_str(), 0x3, 0), 1);
    struct Case {
        uint8_t seat;
        int mismatch;
    } cases[] = {{9, 0}, {0, 0}, {2, 0}, {1, 1}};  // observer, own seat, outside the match, peer
    // The real peer comes last, so the zeros before it are checked while no mismatch has been
    // recorded.
    for (const Case& k : cases) {
        // The return value only says that the message was a content message: it is 1 for the
        // ignored seats too.
        EXPECT_EQ(psx_netplay_content_note(NP_CONTENT_PMD1, 0xDEAD, 0xBEEF, 0, k.seat, 4, 0), 1);
        EXPECT_EQ(np_content_mismatch(), k.mismatch) << "seat " << int(k.seat);
    }
    EXPECT_EQ(psx_netplay_content_note(NP_CONTENT_PMD1, 0, 0, 0, 1, 5, 0), 0) << "another sub-kind";
    np_content_init("", 0, 0);
    EXPECT_EQ(count_lines(testing::internal::GetCapturedStderr(), kDiffers), 1u);
}

TEST(ContentNegotiation, RollbackWithoutAGateLeavesTheQueueToTheController) {
    Pair pair;
    ASSERT_TRUE(pair.create(2, 2, true) && pair.start() && pair.handshake());
    // The second argument selects rollback, and with no profile registered there is no gate.
    np_content_start(pair.host.s, 1, kIdentityA.c_str(), 0x3, 0);
    // The guest's part 0, with the words the host expects, so taking it in must not give a
    // mismatch.
    ASSERT_EQ(hvnt_session_send_rb_sync(pair.guest.s, NP_CONTENT_PMD1, 0x00112233, 0x44556677, 0x3, 1,
                                        4, 0),
              0);
    uint32_t w[4] = {};
    uint8_t seat = 0, kind = 0, flags = 0;
    bool taken = false;
    for (const Clock::time_point end = Clock::now() + std::chrono::seconds(20); !taken && Clock::now() < end;) {
        hvnt_session_pump(pair.guest.s);
        hvnt_session_pump(pair.host.s);
        // Runs before the take on each turn: if it drained the queue in this mode, the take would
        // come up empty until the time limit.
        np_content_pump();
        taken = hvnt_session_take_rb_sync(pair.host.s, &w[0], &w[1], &w[2], &w[3], &seat, &kind, &flags);
        hvnt_session_wait_recv(pair.host.s, 2);
    }
    ASSERT_TRUE(taken) << "the pump drained the rollback-sync queue";
    EXPECT_EQ(w[0], uint32_t(NP_CONTENT_PMD1));
    // What the queue's reader does with such a message: it passes it on itself, since the pump
    // left it alone.
    EXPECT_EQ(psx_netplay_content_note(w[0], w[1], w[2], w[3], seat, kind, flags), 1);
    EXPECT_EQ(np_content_mismatch(), 0);
    np_content_start(nullptr, 0, "", 0, 0);
}

TEST(ContentNegotiation, IdentityTextsAndSeatMasks) {
    struct Case {
        std::string text;
        // Bits 0 to 8 are accepted: 0x1FF is nine seats, while 0x200 sets bit 9 and is refused.
        uint32_t mask;
        int ok;
    } cases[] = {
        {"", 0x3, 1},
        {kIdentityA, 0x3, 1},
        {kIdentityA.substr(0, 63), 0x3, 0},
        {kIdentityA + "0", 0x3, 0},
        {kIdentityA.substr(0, 63) + "g", 0x3, 0},
        {kIdentityA, 0x1FF, 1},
        {kIdentityA, 0x200, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(np_content_init(c.text.c_str(), c.mask, 0), c.ok) << c.text;
    np_content_init("", 0, 0);
}

TEST(ContentNegotiation, SessionIdentityNamesBuildAndContent) {
    // Computes the identity independently: SHA-256 over a fixed prefix, the build identity and the
    // content text, as lower-case hex.
    auto expected = [](const std::string& content) {
        const std::string text = "psx-session-execution-v1:" + std::string(vessik_build_identity()) + content;
        uint8_t d[32];
        psx_sha256_compute(text.data(), text.size(), d);
        char hex[65];
        // Each call writes two digits and a terminator that the next call overwrites. The last one
        // starts at 62 and puts its terminator at index 64, the end of the buffer.
        for (int i = 0; i < 32; ++i) std::snprintf(hex + 2 * i, 3, "%02x", d[i]);
        return std::string(hex);
    };
    std::string upper = kIdentityA;
    for (char& c : upper) c = char(std::toupper(c));
    char out[65];
    ASSERT_EQ(np_content_session_identity("", out), 1);
    EXPECT_EQ(std::string(out), expected(""));
    ASSERT_EQ(np_content_session_identity(upper.c_str(), out), 1);
    EXPECT_EQ(std::string(out), expected(kIdentityA)) << "read as lower case";
    // Kept from before the registration below, as the input from which the profile-bound identity
    // is derived.
    const std::string unbound = out;
    for (const std::string& bad : {kIdentityA.substr(0, 63), kIdentityA.substr(0, 63) + "g"}) {
        // Starts non-empty to show that a refusal clears the buffer.
        char refused[65] = "x";
        EXPECT_EQ(np_content_session_identity(bad.c_str(), refused), 0) << bad;
        EXPECT_STREQ(refused, "");
    }

    using namespace host_test;
    const PsxHostProfileRule r = rule("loop", 100, 0x04, PSX_HOST_RULE_LOOPBACK);
    const PsxHostRuleList list{&r, 1};
    const PsxHostCaps c = caps_offering(&r, 1);
    ASSERT_EQ(psx_netplay_host_profile_register(&c, &list), 1);
    ASSERT_EQ(np_content_session_identity(kIdentityA.c_str(), out), 1);
    psx_netplay_host_profile_register(nullptr, nullptr);
    char required[65];
    ASSERT_EQ(psx_host_required_content_identity(unbound.c_str(), c.executable_sha256, required), 1);
    EXPECT_STREQ(out, required) << "a registered profile binds the identity to the executable";
}

TEST(ContentNegotiation, RegistrationRefusedWhileASessionIsBound) {
    using namespace host_test;
    const PsxHostProfileRule r = rule("loop", 100, 0x04, PSX_HOST_RULE_LOOPBACK);
    const PsxHostRuleList list{&r, 1};
    const PsxHostCaps c = caps_offering(&r, 1);
    const PsxHostCaps none = caps();
    EXPECT_EQ(psx_netplay_host_profile_register(&none, &list), 0) << "no offer";
    EXPECT_EQ(psx_netplay_host_profile_register(&c, nullptr), 0);
    ASSERT_EQ(psx_netplay_host_profile_register(&c, &list), 1);

    Pair pair;
    ASSERT_TRUE(pair.create(2, 2, true) && pair.start() && pair.handshake());
    np_content_start(pair.host.s, 0, kIdentityA.c_str(), 0x3, 0);
    // Removing the profile returns 0 whether it is refused, as here, or succeeds, as at the end of
    // the test. The restart and the active gate below are what show the refusal.
    EXPECT_EQ(psx_netplay_host_profile_register(nullptr, nullptr), 0);
    np_content_start(pair.host.s, 0, kIdentityA.c_str(), 0x3, 0);
    EXPECT_EQ(np_content_host_gate()->active, 1) << "the registration stayed and arms the gate";
    EXPECT_STREQ(psx_netplay_host_profile_status(), "host_profile_agreement");
    // Nothing has been pumped since the start, so the peer cannot have agreed yet.
    EXPECT_EQ(psx_netplay_host_profile_ready(), 0);
    np_content_start(nullptr, 0, "", 0, 0);
    EXPECT_STREQ(psx_netplay_host_profile_status(), "host_profile_not_required");
    EXPECT_EQ(psx_netplay_host_profile_register(nullptr, nullptr), 0) << "unregisters";
}

TEST(ContentNegotiation, AGateThatCannotBeArmedFailsTheStart) {
    using namespace host_test;
    const PsxHostProfileRule r = rule("loop", 100, 0x04, PSX_HOST_RULE_LOOPBACK);
    const PsxHostRuleList list{&r, 1};
    const PsxHostCaps c = caps_offering(&r, 1);
    ASSERT_EQ(psx_netplay_host_profile_register(&c, &list), 1);
    Pair pair;
    // No start or handshake: the refusal has to come before any exchange with the peer.
    ASSERT_TRUE(pair.create(2, 2, true));
    struct Case {
        const char* what;
        std::string identity;
        uint32_t mask;
    } cases[] = {
        {"a single seat", kIdentityA, 0x1},
        {"no identity to agree on", "", 0x3},
    };
    for (const Case& k : cases) {
        testing::internal::CaptureStderr();
        EXPECT_EQ(np_content_start(pair.host.s, 0, k.identity.c_str(), k.mask, 0), 0) << k.what;
        // The captured text covers the failed start and a pump after it, and the refusal must
        // appear exactly once in both together.
        np_content_pump();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(np_content_host_gate()->error, NP_HOST_GATE_INVALID) << k.what;
        EXPECT_EQ(count_lines(err, "vessik: netplay refused: host_profile_invalid; restart with a "
                                   "common qualified profile."),
                  1u)
            << k.what;
        // Registering doubles as a probe, because it returns 0 while a session is bound.
        EXPECT_EQ(psx_netplay_host_profile_register(&c, &list), 1) << k.what << ": no session stays bound";
    }
    EXPECT_EQ(np_content_start(pair.host.s, 0, "not an identity", 0x3, 0), 0);
    EXPECT_EQ(psx_netplay_host_profile_register(&c, &list), 1) << "no session stays bound";
    psx_netplay_host_profile_register(nullptr, nullptr);
}

TEST(ContentNegotiation, DirectLoopbackScope) {
    struct Case {
        const char* bind;
        const char* peer;
        int direct;
    } cases[] = {
        {"127.0.0.1:7777", "", 1},
        {"127.0.0.1:1", "127.0.0.1:65535", 1},
        {"127.0.0.1:0", "", 0},
        {"127.0.0.1:65536", "", 0},
        {"127.0.0.1:777777", "", 0},
        {"127.0.0.1:", "", 0},
        {"localhost:7777", "", 0},
        {"0.0.0.0:7777", "", 0},
        {"127.0.0.1:7777", "192.168.1.2:7777", 0},
        {"127.0.0.1:7777x", "", 0},
    };
    for (const Case& c : cases) {
        PsxNetplayConfig cfg;
        // Sets the other fields to their defaults, so the cases differ only in the two addresses.
        psx_netplay_config_defaults(&cfg);
        std::snprintf(cfg.bind, sizeof cfg.bind, "%s", c.bind);
        std::snprintf(cfg.peer, sizeof cfg.peer, "%s", c.peer);
        EXPECT_EQ(psx_netplay_direct_loopback_scope(&cfg), c.direct) << c.bind << " " << c.peer;
    }
    EXPECT_EQ(psx_netplay_direct_loopback_scope(nullptr), 0);
}

}  // namespace
