// Netplay between two computers. Each side is a host of its own, a network namespace on a private
// test network that the test makes (tests/netplay/netns_lab.h), and plays 3,600 frames of the
// netplay test disc to a captured last frame, over a clean link and over a bad one (10 % of the
// datagrams lost each way, 100 ± 50 ms each way). Both sides end in step: the same state for every
// frame, the same last frame and, in rollback, the same live digests, with no realignment and no
// heal on either side.
//
// NetnsLanMatch: the match comes from a LAN room. Two drivers acting as the launcher (one per
// host) find the room by broadcast, join it, swap seats and start it; each host's program then
// plays from its own launch record, its bind and peer as the room gave them, so the match runs
// on the title's host profile for two computers.
//
// NetnsRollbackSoak: a direct rollback match between the two hosts' addresses over the bad link.
//
// The variants are tests of their own so that ctest runs them side by side; each program keeps
// one core busy. Each test skips, saying why, where namespaces cannot be made (no root, no ip
// tool, no vde2 or nftables), and removes its namespaces whatever happens.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "tests/netplay/net_pads_match.h"
#include "tests/netplay/netns_lab.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

constexpr int kLastFrame = 3599;
// A side starved of CPU on a loaded machine is not taken for gone.
constexpr char kPatience[] = "PSX_NET_LIVENESS_MS=30000 PSX_NET_ADMIT_STALL_MS=60000";

struct Link {
    const char* name;
    bool rollback, bad;
};

std::string link_name(const ::testing::TestParamInfo<Link>& info) { return info.param.name; }

// A lab of two hosts with the link asked for: the delay on host 0's link (both directions), the
// loss at both hosts' input. Null with the reason in `skip` when this machine cannot make it; a
// step that fails on a machine that can is the test's failure.
std::unique_ptr<NetnsLab> make_lab(bool bad, std::string* skip) {
    std::unique_ptr<NetnsLab> lab = NetnsLab::make(2, skip);
    if (!lab) return nullptr;
    if (bad) {
        if (*skip = NetnsLab::missing_link_tools(); !skip->empty()) return nullptr;
        std::string why;
        EXPECT_TRUE(lab->delay(0, 100, 50, &why) && lab->loss(0, 10, &why) && lab->loss(1, 10, &why)) << why;
    }
    return lab;
}

NetPadsRun run_of(const Link& link) {
    NetPadsRun run;
    run.env = std::string(kPatience) + (link.rollback ? " PSX_NET_MODE=rb" : "");
    run.last_frame = kLastFrame;
    run.timeout_s = 420;
    return run;
}

// Many press and release edges on both sides, so that a late input is mispredicted often.
std::string host_script() { return alternating_script(100, 23, kLastFrame, {"CROSS", "LEFT", "SQUARE", "DOWN"}); }
std::string guest_script() { return alternating_script(50, 31, kLastFrame, {"UP", "CIRCLE", "RIGHT", "TRIANGLE"}); }

void keep_logs_if_failed(const fs::path& root) {
    if (::testing::Test::HasFailure())
        std::fprintf(stderr, "both sides' logs (err.txt, out.txt) kept under %s\n", root.c_str());
    else
        fs::remove_all(root);
}

using Record = std::map<std::string, std::string>;

// One driver in host `i` of the lab, in `dir`: its exit code, its output in `dir`/driver.txt.
int run_driver(const NetnsLab& lab, int i, const fs::path& dir, const std::string& role, const std::string& room) {
    fs::create_directories(dir);
    const std::string cmd = "exec env XDG_CONFIG_HOME=" + shell_quoted(dir.string()) +
                            " MATCH_DRIVER_ADDRESS=" + lab.address(i) + " " + lab.exec(i) + " timeout 300 " +
                            shell_quoted(MATCH_DRIVER_EXE) + " " + role + " " + shell_quoted(dir.string()) + " " +
                            shell_quoted(room) + " > " + shell_quoted((dir / "driver.txt").string()) + " 2>&1";
    const int status = std::system(cmd.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

Record read_record(const fs::path& dir) {
    Record r;
    std::istringstream in(read_file(dir / "launch.txt"));
    for (std::string line; std::getline(in, line);) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos) r[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return r;
}

// The arguments a launch record gives the program, its bind and peer unchanged.
std::string record_args(const Record& r) {
    std::string args = "--net-slot " + r.at("local_slot") + " --net-delay " + r.at("input_delay") +
                       " --net-session-id " + r.at("session_id") + " --net-bind " + r.at("bind");
    if (!r.at("peer").empty()) args += " --net-peer " + r.at("peer");
    return args;
}

class NetnsLanMatch : public ::testing::TestWithParam<Link> {};

TEST_P(NetnsLanMatch, ARoomOnTheLanPlaysInStep) {
    const Link& link = GetParam();
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(link.bad, &skip);
    if (!lab) GTEST_SKIP() << skip;
    ASSERT_FALSE(HasFailure());
    const fs::path root = fs::temp_directory_path() / ("netns_lan_" + std::string(link.name) + "_" + std::to_string(getpid()));
    fs::remove_all(root);

    // The room: found by broadcast, joined, seats swapped, started.
    const std::string room = "NetnsLan " + std::to_string(getpid());
    int host_code = -1, guest_code = -1;
    std::thread host([&] { host_code = run_driver(*lab, 0, root / "room_host", "lan-host", room); });
    std::thread guest([&] { guest_code = run_driver(*lab, 1, root / "room_guest", "lan-guest", room); });
    host.join();
    guest.join();
    ASSERT_EQ(host_code, 0) << read_file(root / "room_host/driver.txt");
    ASSERT_EQ(guest_code, 0) << read_file(root / "room_guest/driver.txt");
    const Record h = read_record(root / "room_host"), g = read_record(root / "room_guest");
    EXPECT_EQ(h.at("session_id"), g.at("session_id"));
    EXPECT_EQ(h.at("seat_plan"), "1 0 -1 -1 -1 -1 -1 -1 -1") << "the guest took the host's seat";
    EXPECT_EQ(g.at("peer").rfind(lab->address(0) + ":", 0), 0u) << "the guest dials the host's address: " << g.at("peer");

    const NetPadsMatch m = run_net_pads_match(root / "match", run_of(link), {host_script(), record_args(h), "", lab->exec(0)},
                                              {guest_script(), record_args(g), "", lab->exec(1)});
    expect_in_step_without_recovery(m.host, m.guest, link.rollback);
    for (const NetPadsSide* s : {&m.host, &m.guest})
        EXPECT_NE(s->err.find("vessik: host profile settled profile=wkrt.x86_64.enhanced.net "), std::string::npos)
            << s->dir;
    keep_logs_if_failed(root);
}

INSTANTIATE_TEST_SUITE_P(Link, NetnsLanMatch,
                         ::testing::Values(Link{"DelaySyncClean", false, false}, Link{"DelaySyncBad", false, true},
                                           Link{"RollbackClean", true, false}, Link{"RollbackBad", true, true}),
                         link_name);

TEST(NetnsRollbackSoak, TwoHostsStayInStepOverABadLink) {
    const Link link{"RollbackBad", true, true};
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(link.bad, &skip);
    if (!lab) GTEST_SKIP() << skip;
    ASSERT_FALSE(HasFailure());
    const fs::path root = fs::temp_directory_path() / ("netns_soak_" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::string host_at = lab->address(0) + ":7777";
    const NetPadsMatch m = run_net_pads_match(
        root, run_of(link), {host_script(), "--net-bind " + host_at, "", lab->exec(0)},
        {guest_script(), "--net-slot 1 --net-bind " + lab->address(1) + ":7778 --net-peer " + host_at, "", lab->exec(1)});
    expect_in_step_without_recovery(m.host, m.guest, true);
    // Over this link inputs arrive late: the sides predicted, rolled back and replayed.
    for (const NetPadsSide* s : {&m.host, &m.guest}) {
        EXPECT_NE(s->err.find("rb episode commit"), std::string::npos) << s->dir;
        EXPECT_NE(s->err.find("vessik: host profile settled profile=wkrt.x86_64.enhanced.net "), std::string::npos)
            << s->dir;
    }
    keep_logs_if_failed(root);
}

}  // namespace
