// RollbackMatch: two whole programs play one rollback match (PSX_NET_MODE=rb) on 127.0.0.1 over a
// simulated bad link (100 ms latency, 100 ms jitter, 10 % loss) on the netplay test disc, each with
// its own input script, for 1,200 frames. Episodes begin or are followed and commit, the cores never
// diverge, both sides report the same live digests tick by tick, the program's state lines and the
// last captured frames agree; with forced rewinds (PSX_RB_DET_SELFTEST) every rewind verifies.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/netplay/loopback.h"
#include "tests/netplay/net_pads_match.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

constexpr int kLastFrame = 1199;

// The link a match plays over, and how many frames each side holds a button or its release.
struct MatchLink {
    std::string env;
    int host_period, guest_period;
};

// Many press and release edges: a remote input is predicted by holding the last one, so only an
// edge that arrives late is mispredicted, and the link must be given enough of them.
const MatchLink kBadLink{kNetPadsBadLink, 23, 31};

// Under the thread checker the programs play about five times slower, and the bad link's
// 0-200 ms is then shorter than the input delay in frames: no edge arrives late. The same link in
// frames there is 700-900 ms one way, and the inputs change as often in seconds as at full speed.
// Every edge then arrives late, and each episode, replayed at that speed and agreed over that
// link, takes seconds.
const MatchLink kBadLinkInFrames =
    kNetPadsUnderThreadChecker
        ? MatchLink{"PSX_NET_LIVENESS_MS=30000 PSX_NET_ADMIT_STALL_MS=60000 HVNT_SIM_LATENCY_MS=800 "
                    "HVNT_SIM_JITTER_MS=100 HVNT_SIM_LOSS_PCT=10",
                    5 * 23, 5 * 31}
        : kBadLink;

NetPadsMatch run_match(const fs::path& root, const MatchLink& link, const std::string& env,
                       const NetPadsRun& disc = NetPadsRun{}, int last_frame = kLastFrame) {
    NetPadsRun run = disc;
    run.env = "PSX_NET_MODE=rb " + link.env + " " + env;
    run.last_frame = last_frame;
    run.timeout_s = 600;
    const int hp = free_port(), gp = free_port();
    const NetPadsMatch m = run_net_pads_match(
        root, run,
        {alternating_script(100, link.host_period, last_frame, {"CROSS", "LEFT", "SQUARE", "DOWN"}),
         "--net-bind " + loopback(hp), "", ""},
        {alternating_script(50, link.guest_period, last_frame, {"UP", "CIRCLE", "RIGHT", "TRIANGLE"}),
         "--net-slot 1 --net-bind " + loopback(gp) + " --net-peer " + loopback(hp), "", ""});
    for (const NetPadsSide* s : {&m.host, &m.guest})
        EXPECT_EQ(s->code, 0) << s->err.substr(s->err.size() > 4000 ? s->err.size() - 4000 : 0);
    return m;
}

// Both sides' logs are what a failure is read from: they stay when the test failed.
void keep_logs_if_failed(const fs::path& root) {
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "both sides' logs (err.txt, out.txt) kept under %s\n", root.c_str());
    else
        fs::remove_all(root);
}

}  // namespace

TEST(RollbackMatch, TwoProgramsAgreeOverABadLink) {
    const fs::path root = fs::temp_directory_path() / ("rollback_match_" + std::to_string(getpid()));
    fs::remove_all(root);
    const NetPadsMatch m = run_match(root / "plain", kBadLinkInFrames, "");
    expect_rollback_agreement(m.host, m.guest);
    keep_logs_if_failed(root);
}

// A disc that shows a 24-bit picture, which the controller treats as a movie playing (lockstep,
// rewinds deferred, the post-movie heal armed): the cores run in step through it, so the match needs
// no heal, realignment or desync hold, and both sides end on the same frame.
TEST(RollbackMatch, AMovieDiscNeedsNoHeal) {
    const fs::path root = fs::temp_directory_path() / ("rollback_movie_" + std::to_string(getpid()));
    fs::remove_all(root);
    NetPadsRun disc;
    disc.disc_dir = MOVIE_DISC_DIR;
    disc.iso = "vk_picture_1.iso";
    const NetPadsMatch m = run_match(root / "movie", kBadLinkInFrames, "", disc, 599);
    for (const NetPadsSide* s : {&m.host, &m.guest}) {
        const std::string log = s->out + s->err;
        EXPECT_NE(log.find("vessik: rb FMV "), std::string::npos) << s->dir << ": the movie windows opened";
        for (const char* never : {"vessik: rb recovery ", "vessik: rb realign queued", "FIRST CORE DIVERGE"})
            EXPECT_EQ(log.find(never), std::string::npos) << never << " in " << s->dir;
        EXPECT_EQ(declared_desync(log), "") << s->dir;
    }
    ASSERT_FALSE(m.host.frame.empty());
    EXPECT_TRUE(m.host.frame == m.guest.frame) << "both sides show the same last frame";
    keep_logs_if_failed(root);
}

TEST(RollbackMatch, ForcedRewindsVerifyWithMatchingPosts) {
    const fs::path root = fs::temp_directory_path() / ("rollback_selftest_" + std::to_string(getpid()));
    fs::remove_all(root);
    // The forced rewinds are episodes at any speed: the bad link as it stands.
    const NetPadsMatch m = run_match(root / "selftest", kBadLink, "PSX_RB_DET_SELFTEST=64");
    expect_rollback_agreement(m.host, m.guest);
    for (const NetPadsSide* s : {&m.host, &m.guest}) {
        EXPECT_EQ(s->err.find("post core diverge"), std::string::npos);
        EXPECT_EQ(s->err.find("post av diverge"), std::string::npos);
    }
    keep_logs_if_failed(root);
}
