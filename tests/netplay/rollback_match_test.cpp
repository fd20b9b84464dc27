// RollbackMatch: two whole programs play one rollback match (PSX_NET_MODE=rb) on 127.0.0.1 over a
// simulated bad link (100 ms latency, 100 ms jitter, 10 % loss) on the netplay test disc, each with
// its own input script, for 1,200 frames. Episodes begin or are followed and commit, the cores never
// diverge, both sides report the same live digests tick by tick, the program's state lines and the
// last captured frames agree; with forced rewinds (PSX_RB_DET_SELFTEST) every rewind verifies.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "tests/netplay/loopback.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

constexpr int kLastFrame = 1199;

struct Seat {
    std::string dir;
    int code = -1;
};

std::string shq(const std::string& s) { return "'" + s + "'"; }

std::string read_text(const fs::path& p) {
    std::ifstream f(p);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// A side starved of CPU on a loaded machine can fall silent for longer than the default liveness
// window of 1.5 s; the match's own silence check is not what this test is about.
void play(Seat& seat, const std::string& env, const std::string& net_args) {
    const std::string disc = std::string(NET_PADS_DISC_DIR);
    const std::string frame = std::to_string(kLastFrame);
    const std::string cmd = "cd " + shq(seat.dir) +
                            " && exec env -u DISPLAY PSX_NET_MODE=rb HVNT_SIM_LATENCY_MS=100 HVNT_SIM_JITTER_MS=100 "
                            "HVNT_SIM_LOSS_PCT=10 PSX_NET_LIVENESS_MS=30000 " + env + " timeout 600 " + shq(WHIRLKART_EXE) +
                            " --headless --no-launcher --bios " + shq(VESBIOS_IMAGE_FILE) + " --game " +
                            shq(disc + "/game.toml") + " --disc " + shq(disc + "/net_pads.iso") + " --netplay " +
                            net_args + " --input-script in.txt --capture-out cap --capture-from " + frame +
                            " --capture-to " + frame + " --exit-at-frame " + frame + " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    seat.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::vector<std::string> lines_with(const std::string& text, const std::string& prefix) {
    std::vector<std::string> out;
    size_t at = 0;
    while ((at = text.find(prefix, at)) != std::string::npos) {
        const size_t end = text.find('\n', at);
        out.push_back(text.substr(at, end - at));
        at = end;
    }
    return out;
}

// The lines holding `key` followed by a number N: the last such line for each N.
std::map<uint32_t, std::string> last_lines_by_number(const std::string& text, const std::string& key) {
    std::map<uint32_t, std::string> out;
    for (const std::string& line : lines_with(text, key))
        out[uint32_t(std::strtoul(line.c_str() + key.size(), nullptr, 10))] = line;
    return out;
}

// An input script that presses the buttons in turn from frame `from`, each held for `period` frames
// and then released for as long.
std::string script(int from, int period, const std::vector<std::string>& buttons) {
    std::string out = "0 -\n";
    for (int f = from, i = 0; f < kLastFrame; f += period, ++i)
        out += std::to_string(f) + " " + (i % 2 ? "-" : buttons[size_t(i / 2) % buttons.size()]) + "\n";
    return out;
}

struct Side {
    std::string err, out;
    std::vector<uint8_t> frame;
};

std::pair<Side, Side> run_match(const fs::path& root, const std::string& env) {
    Seat host{(root / "host").string()}, guest{(root / "guest").string()};
    fs::create_directories(host.dir);
    fs::create_directories(guest.dir);
    // Many press and release edges: a remote input is predicted by holding the last one, so only an
    // edge that arrives late is mispredicted, and the link must be given enough of them.
    std::ofstream(fs::path(host.dir) / "in.txt") << script(100, 23, {"CROSS", "LEFT", "SQUARE", "DOWN"});
    std::ofstream(fs::path(guest.dir) / "in.txt") << script(50, 31, {"UP", "CIRCLE", "RIGHT", "TRIANGLE"});
    const int hp = hvnt_test::free_port(), gp = hvnt_test::free_port();
    std::thread a(play, std::ref(host), env, "--net-bind 127.0.0.1:" + std::to_string(hp));
    std::thread b(play, std::ref(guest), env,
                  "--net-slot 1 --net-bind 127.0.0.1:" + std::to_string(gp) + " --net-peer 127.0.0.1:" +
                      std::to_string(hp));
    a.join();
    b.join();
    const std::string name = "cap/frame_00" + std::to_string(kLastFrame) + ".png";
    Side h{read_text(fs::path(host.dir) / "err.txt"), read_text(fs::path(host.dir) / "out.txt"),
           read_bytes(fs::path(host.dir) / name)};
    Side g{read_text(fs::path(guest.dir) / "err.txt"), read_text(fs::path(guest.dir) / "out.txt"),
           read_bytes(fs::path(guest.dir) / name)};
    EXPECT_EQ(host.code, 0) << h.err.substr(h.err.size() > 4000 ? h.err.size() - 4000 : 0);
    EXPECT_EQ(guest.code, 0) << g.err.substr(g.err.size() > 4000 ? g.err.size() - 4000 : 0);
    return {h, g};
}

void expect_agreement(const Side& h, const Side& g) {
    for (const Side* s : {&h, &g}) {
        const bool episode = s->err.find("vessik: rb begin epoch=") != std::string::npos ||
                             s->err.find("vessik: rb follow epoch=") != std::string::npos;
        EXPECT_TRUE(episode) << "an episode began or was followed";
        EXPECT_NE(s->err.find("rb episode commit"), std::string::npos);
        EXPECT_EQ(s->err.find("FIRST CORE DIVERGE"), std::string::npos);
    }
    const std::string live = "vessik: rb live dig local sim=";
    const auto hd = last_lines_by_number(h.err, live), gd = last_lines_by_number(g.err, live);
    EXPECT_FALSE(hd.empty());
    int compared = 0;
    for (const auto& [tick, line] : hd) {
        const auto it = gd.find(tick);
        if (it == gd.end()) continue;
        EXPECT_EQ(line, it->second) << "tick " << tick;
        ++compared;
    }
    EXPECT_GT(compared, 0);
    // A frame that ran on a predicted input printed its state before the rollback corrected it:
    // the state a frame settled on is the last one printed for it.
    const std::string state = "tty: net pads frame ";
    EXPECT_EQ(last_lines_by_number(h.out + h.err, state), last_lines_by_number(g.out + g.err, state));
    ASSERT_FALSE(h.frame.empty());
    EXPECT_TRUE(h.frame == g.frame) << "both sides show the same last frame";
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
    const auto [h, g] = run_match(root / "plain", "");
    expect_agreement(h, g);
    keep_logs_if_failed(root);
}

TEST(RollbackMatch, ForcedRewindsVerifyWithMatchingPosts) {
    const fs::path root = fs::temp_directory_path() / ("rollback_selftest_" + std::to_string(getpid()));
    fs::remove_all(root);
    const auto [h, g] = run_match(root / "selftest", "PSX_RB_DET_SELFTEST=64");
    expect_agreement(h, g);
    for (const Side* s : {&h, &g}) {
        EXPECT_EQ(s->err.find("post core diverge"), std::string::npos);
        EXPECT_EQ(s->err.find("post av diverge"), std::string::npos);
    }
    keep_logs_if_failed(root);
}
