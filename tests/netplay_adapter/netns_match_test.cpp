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
// RoomRematch: two whole programs, each with its launcher in a window under an X server of its own
// host, play twice from one LAN room: the host's room screen starts a match, Escape ends it on both
// sides, both launchers come back in the room, and the host starts the second match from it. The
// room's multitap analog (the host's) stays out of the guest's files.
//
// NetnsIceMatch: two launchers meet in a room of an online lobby on a third host, which also runs
// a STUN/TURN server, and play over ICE (also between two hosts that cannot reach each other:
// through the TURN relay, which ICE falls back to by itself).
//
// The variants are tests of their own so that ctest runs them side by side; each program keeps
// one core busy. Each test skips, saying why, where namespaces cannot be made (no root, no ip
// tool, no vde2 or nftables, no coturn), and removes its namespaces whatever happens.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>

#include "tests/lobby/lobby_room_server.h"
#include "tests/netplay/net_pads_match.h"
#include "tests/netplay/netns_lab.h"
#include "tests/netplay_adapter/room_driver.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

// A third of the match under the thread checker (see kNetPadsUnderThreadChecker).
constexpr int kLastFrame = kNetPadsUnderThreadChecker ? 1199 : 3599;
// A side starved of CPU on a loaded machine is not taken for gone.
constexpr char kPatience[] = "PSX_NET_LIVENESS_MS=30000 PSX_NET_ADMIT_STALL_MS=60000";

struct Link {
    const char* name;
    bool rollback, bad;
};

std::string link_name(const ::testing::TestParamInfo<Link>& info) { return info.param.name; }
void PrintTo(const Link& link, std::ostream* os) { *os << link.name; }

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
    // Each driver listens on its host's own address and broadcasts on the lab's network; over the
    // bad link the host gives its room the input delay a player would (12 frames, 200 ms).
    const std::string delay = link.bad ? " MATCH_DRIVER_DELAY=12" : "";
    const auto side = [&](int i, const char* dir, const char* role, int* code) {
        *code = run_room_driver(root / dir, role, room, lab->exec(i),
                                "MATCH_DRIVER_ADDRESS=" + lab->address(i) + delay);
    };
    std::thread host(side, 0, "room_host", "lan-host", &host_code);
    std::thread guest(side, 1, "room_guest", "lan-guest", &guest_code);
    host.join();
    guest.join();
    ASSERT_EQ(host_code, 0) << read_file(root / "room_host/driver.txt");
    ASSERT_EQ(guest_code, 0) << read_file(root / "room_guest/driver.txt");
    const LaunchRecord h = read_launch_record(root / "room_host"), g = read_launch_record(root / "room_guest");
    EXPECT_EQ(h.at("session_id"), g.at("session_id"));
    EXPECT_EQ(h.at("seat_plan"), "1 0 -1 -1 -1 -1 -1 -1 -1") << "the guest took the host's seat";
    EXPECT_EQ(g.at("peer").rfind(lab->address(0) + ":", 0), 0u) << "the guest dials the host's address: " << g.at("peer");

    const NetPadsMatch m = run_net_pads_match(root / "match", run_of(link), {host_script(), launch_record_args(h), "", lab->exec(0)},
                                              {guest_script(), launch_record_args(g), "", lab->exec(1)});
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

// A fresh folder for one case's logs, named after the test and the case.
fs::path case_root(const char* prefix, const char* name) {
    const fs::path root = fs::temp_directory_path() / (prefix + std::string(name) + "_" + std::to_string(getpid()));
    fs::remove_all(root);
    return root;
}

// A match by address that the peers are to refuse: the guest plays `guest_disc` or runs
// `guest_exe` (empty: the usual ones). The liveness and admission windows are far beyond the time
// a refusal is given, so that only the refusal ends it.
NetPadsMatch refused_by_address(const NetnsLab& lab, const fs::path& root, bool rollback, const std::string& guest_disc,
                                const std::string& guest_exe) {
    NetPadsRun run;
    run.env = std::string("PSX_NET_LIVENESS_MS=60000 PSX_NET_ADMIT_STALL_MS=120000") + (rollback ? " PSX_NET_MODE=rb" : "");
    run.last_frame = 1199;
    run.timeout_s = 90;
    const std::string host_at = lab.address(0) + ":7777";
    return run_net_pads_match(root, run, {"0 -\n", "--net-bind " + host_at, "", lab.exec(0)},
                              {"0 -\n", "--net-slot 1 --net-bind " + lab.address(1) + ":7778 --net-peer " + host_at, "",
                               lab.exec(1), guest_disc, guest_exe});
}

// NetnsDiscMismatch: two computers whose discs differ dial each other by address. The match is
// refused before it is played, on both sides, each naming its own disc: in rollback by the boot
// digest gate (the disc is part of the consoles' first state), in delay-sync with the content.
struct DiscCase {
    const char* name;
    bool rollback;
    const char* text;   // what both sides say
    bool room = false;  // through a LAN room between two launchers, not by address
};
std::string disc_case_name(const ::testing::TestParamInfo<DiscCase>& info) { return info.param.name; }
void PrintTo(const DiscCase& c, std::ostream* os) { *os << c.name; }

class NetnsDiscMismatch : public ::testing::TestWithParam<DiscCase> {};
// The LanRoom case: the guest's launcher holds another disc and joins the host's LAN room.
void room_refuses_another_disc();

TEST_P(NetnsDiscMismatch, AnotherDiscIsRefusedOnBothSides) {
    const DiscCase& c = GetParam();
    if (c.room) return room_refuses_another_disc();
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(false, &skip);
    if (!lab) GTEST_SKIP() << skip;
    const fs::path root = case_root("netns_disc_", c.name);
    const NetPadsMatch m = refused_by_address(*lab, root, c.rollback, OTHER_DISC, "");
    const std::pair<const NetPadsSide*, const char*> sides[] = {{&m.host, "net_pads.iso"}, {&m.guest, "hello.iso"}};
    for (const auto& [s, disc] : sides) {
        EXPECT_EQ(s->code, 10) << s->dir << "\n" << s->err.substr(s->err.size() > 3000 ? s->err.size() - 3000 : 0);
        EXPECT_NE(s->err.find(c.text), std::string::npos) << s->dir;
        EXPECT_NE(s->err.find(std::string("This computer's disc: ") + disc + "."), std::string::npos) << s->dir;
        // The consoles booted (a rollback match holds its second frame until the boot digests agree),
        // and nothing of the game was played.
        EXPECT_TRUE(s->lines.empty()) << "the match was played: " << s->dir;
    }
    keep_logs_if_failed(root);
}

// Through the launcher: the guest's launcher holds another disc and finds the host's LAN room.
// The host refuses its join, and each launcher says which disc each side has.
void room_refuses_another_disc() {
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(false, &skip);
    if (!lab) GTEST_SKIP() << skip;
    const fs::path root = fs::temp_directory_path() / ("netns_disc_room_" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::string room = "NetnsDisc " + std::to_string(getpid());
    const std::string host_disc = std::string(NET_PADS_DISC_DIR) + "/net_pads.iso";
    int host_code = -1, guest_code = -1;
    std::thread host([&] {
        host_code = run_room_driver(root / "room_host", "lan-host", room, lab->exec(0),
                                    "MATCH_DRIVER_ADDRESS=" + lab->address(0) + " MATCH_DRIVER_DISC=" + shell_quoted(host_disc));
    });
    guest_code = run_room_driver(root / "room_guest", "lan-guest", room, lab->exec(1),
                                 "MATCH_DRIVER_ADDRESS=" + lab->address(1) + " MATCH_DRIVER_DISC=" + shell_quoted(OTHER_DISC));
    const std::string guest_said = read_file(root / "room_guest/driver.txt");
    EXPECT_EQ(guest_code, 1) << guest_said;
    EXPECT_NE(guest_said.find("the join was refused: That room plays another disc (net_pads.iso) than yours (hello.iso)."),
              std::string::npos)
        << guest_said;
    // The host, left alone, would wait long for another guest: it is ended; it logged whom it refused.
    std::system(("for p in $(ip netns pids " + lab->ns(0) + "); do " +
                 "[ \"$(cat /proc/$p/comm 2>/dev/null)\" = netplay_match_d ] && kill $p; done").c_str());
    host.join();
    const std::string host_said = read_file(root / "room_host/driver.txt");
    EXPECT_NE(host_code, 0);
    EXPECT_NE(host_said.find("netplay: LAN join refused: guest disc \"hello.iso\""), std::string::npos) << host_said;
    if (::testing::Test::HasFailure()) std::fprintf(stderr, "both drivers' output kept under %s\n", root.c_str());
    else fs::remove_all(root);
}

INSTANTIATE_TEST_SUITE_P(, NetnsDiscMismatch,
                         ::testing::Values(DiscCase{"Rollback", true, "(netplay_boot_mismatch): The match ended: the players' consoles started differently"},
                                           DiscCase{"DelaySync", false, "(netplay_content_mismatch): The match could not start"},
                                           DiscCase{"LanRoom", false, "", true}),
                         disc_case_name);

// NetnsPeerGone: the guest's program is killed in the middle of a match between two computers.
// The host is told at once that the other player left (within the liveness window, not at the
// admission stall), and ends with 0: the match had been played. In both modes.
class NetnsPeerGone : public ::testing::TestWithParam<DiscCase> {};

TEST_P(NetnsPeerGone, AKilledPeerIsNamedGoneWithinTheLivenessWindow) {
    const DiscCase& c = GetParam();
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(false, &skip);
    if (!lab) GTEST_SKIP() << skip;
    const fs::path root = case_root("netns_gone_", c.name);
    NetPadsRun run;
    // The liveness window as players have it; the admission stall far beyond the test's bound.
    run.env = std::string("PSX_NET_LIVENESS_MS=1500 PSX_NET_ADMIT_STALL_MS=120000") + (c.rollback ? " PSX_NET_MODE=rb" : "");
    run.last_frame = 20000;
    run.timeout_s = 60;
    const std::string host_at = lab->address(0) + ":7777";
    // Ten seconds in, every program in the guest's host is killed, as a player's crashed program is.
    std::chrono::steady_clock::time_point killed{};
    run.during = [&](const std::atomic<int>& running) {
        for (int i = 0; i < 100 && running == 2; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        killed = std::chrono::steady_clock::now();
        std::system(("for p in $(ip netns pids " + lab->ns(1) + "); do " +
                     "[ \"$(cat /proc/$p/comm 2>/dev/null)\" = whirlkart ] && kill -KILL $p; done").c_str());
    };
    const NetPadsMatch m = run_net_pads_match(
        root, run, {host_script(), "--net-bind " + host_at, "", lab->exec(0)},
        {guest_script(), "--net-slot 1 --net-bind " + lab->address(1) + ":7778 --net-peer " + host_at, "", lab->exec(1)});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count();
    EXPECT_NE(m.guest.code, 0) << "the guest was killed mid-match";
    EXPECT_FALSE(m.host.lines.empty()) << "the match was being played";
    EXPECT_EQ(m.host.code, 0) << m.host.err.substr(m.host.err.size() > 3000 ? m.host.err.size() - 3000 : 0);
    EXPECT_NE(m.host.err.find("(netplay_peer_disconnect): The match ended: the other player left or stopped responding."),
              std::string::npos);
    // The host ends within the liveness window and its own shutdown, not at the 20 s stall.
    EXPECT_LT(seconds, 12.0);
    keep_logs_if_failed(root);
}

INSTANTIATE_TEST_SUITE_P(, NetnsPeerGone, ::testing::Values(DiscCase{"Rollback", true, ""}, DiscCase{"DelaySync", false, ""}),
                         disc_case_name);

// NetnsRefusedBuild: the guest's computer runs another build of the program (the same one with a
// byte more, as any other release is to the host profile). Both sides refuse the match at once, in
// the players' words, and end with the refusal's code, not after the admission stall.
class NetnsRefusedBuild : public ::testing::TestWithParam<DiscCase> {};

TEST_P(NetnsRefusedBuild, AnotherBuildIsRefusedAtOnceOnBothSides) {
    const DiscCase& c = GetParam();
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(false, &skip);
    if (!lab) GTEST_SKIP() << skip;
    const fs::path root = case_root("netns_build_", c.name);
    fs::create_directories(root);
    const fs::path other = root / "whirlkart";
    fs::copy_file(WHIRLKART_EXE, other);
    {
        std::ofstream(other, std::ios::app | std::ios::binary) << '\0';
    }
    const auto t0 = std::chrono::steady_clock::now();
    const NetPadsMatch m = refused_by_address(*lab, root / "match", c.rollback, "", other.string());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    for (const NetPadsSide* s : {&m.host, &m.guest}) {
        EXPECT_EQ(s->code, 10) << s->dir << "\n" << s->err.substr(s->err.size() > 3000 ? s->err.size() - 3000 : 0);
        EXPECT_NE(s->err.find("The match could not start: the players' games differ (another build"), std::string::npos)
            << s->dir;
        EXPECT_EQ(s->err.find("netplay_admit_stall"), std::string::npos) << s->dir;
    }
    EXPECT_LT(seconds, 15.0) << "refused at once, not at the 120 s admission stall";
    keep_logs_if_failed(root);
}

INSTANTIATE_TEST_SUITE_P(, NetnsRefusedBuild,
                         ::testing::Values(DiscCase{"Rollback", true, ""}, DiscCase{"DelaySync", false, ""}), disc_case_name);

// ---- the room's rematch ----

// One program with its launcher in host `i` of the lab, under an X server of that host, run by
// the launcher's script `script` in a folder of its own (the program, its BIOS folder and assets,
// the netplay test disc's game.toml).
class WindowedSide {
public:
    WindowedSide(const NetnsLab& lab, int i, const fs::path& dir) : lab_(lab), i_(i), dir_(dir) {
        fs::create_directories(dir_);
        const fs::path exe_dir = fs::path(WHIRLKART_EXE).parent_path();
        fs::copy_file(WHIRLKART_EXE, dir_ / "whirlkart");
        fs::copy(exe_dir / "bios", dir_ / "bios", fs::copy_options::recursive);
        fs::copy(ASSETS_DIR, dir_ / "assets", fs::copy_options::recursive);
        fs::copy_file(fs::path(NET_PADS_DISC_DIR) / "game.toml", dir_ / "game.toml");
    }
    // Starts the X server (its display number chosen by the server) and then the program, with
    // environment assignments `env` of its own and `args` after the usual ones.
    bool start(const std::string& script, const std::string& env = "", const std::string& args = "",
               int timeout_s = 300) {
        const std::string display_file = (dir_ / "display.txt").string();
        std::system((lab_.exec(i_) + " sh -c " +
                     shell_quoted("Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>" + display_file +
                                  " >/dev/null 2>&1 &"))
                        .c_str());
        for (int t = 0; t < 200 && display_.empty(); ++t) {
            const std::string text = read_file(display_file);
            if (!text.empty() && text.back() == '\n') display_ = ":" + text.substr(0, text.size() - 1);
            else ::usleep(50000);
        }
        if (display_.empty()) return false;
        const std::string d = shell_quoted(dir_.string());
        const std::string run = "cd " + d + " && env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS "
                                "DISPLAY=" + display_ + " HOME=" + d + " LNG_SCRIPT=" + shell_quoted(script) +
                                " " + env + " timeout " + std::to_string(timeout_s) +
                                " ./whirlkart --launcher --game game.toml --disc " +
                                shell_quoted(std::string(NET_PADS_DISC_DIR) + "/net_pads.iso") +
                                " --memcard-dir saves " + args + " > run.out 2> run.err; echo $? > code.txt";
        std::system((lab_.exec(i_) + " sh -c " + shell_quoted("(" + run + ") &")).c_str());
        return true;
    }
    const fs::path& dir() const { return dir_; }
    std::string err() const { return read_file(dir_ / "run.err"); }
    std::string out() const { return read_file(dir_ / "run.out"); }
    // The exit code once the program ended, else -1.
    int code() const {
        const std::string text = read_file(dir_ / "code.txt");
        return text.empty() ? -1 : std::atoi(text.c_str());
    }
    // Presses Escape in the game window, when there is one.
    void escape() const {
        const std::string x = lab_.exec(i_) + " env DISPLAY=" + display_ + " timeout 10 xdotool ";
        const std::string id = (dir_ / "window.txt").string();
        if (std::system((x + "search --onlyvisible --name net_pads > " + shell_quoted(id) + " 2>/dev/null").c_str()) != 0)
            return;
        std::string w = read_file(id);
        w = w.substr(0, w.find('\n'));
        if (!w.empty()) std::system((x + "windowfocus --sync " + w + " key Escape 2>/dev/null").c_str());
    }

private:
    const NetnsLab& lab_;
    int i_;
    fs::path dir_;
    std::string display_;
};

size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size())) ++n;
    return n;
}

// Waits up to `seconds` for `done`, looking twice a second.
bool wait_until(int seconds, const std::function<bool()>& done) {
    return poll_until(done, std::chrono::seconds(seconds), std::chrono::milliseconds(500));
}

// The text from the `n`-th (1-based) occurrence of `marker` on.
std::string from_occurrence(const std::string& text, const std::string& marker, int n) {
    size_t at = std::string::npos;
    for (int k = 0; k < n; ++k) at = text.find(marker, at == std::string::npos ? 0 : at + marker.size());
    return at == std::string::npos ? "" : text.substr(at);
}

void write_text(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

TEST(RoomRematch, ASecondMatchStartsFromTheSameRoom) {
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = make_lab(false, &skip);
    if (!lab) GTEST_SKIP() << skip;
    if (std::system("command -v Xvfb >/dev/null && command -v xdotool >/dev/null") != 0)
        GTEST_SKIP() << "Xvfb and xdotool are needed";
    const fs::path root = fs::temp_directory_path() / ("room_rematch_" + std::to_string(getpid()));
    fs::remove_all(root);
    WindowedSide host(*lab, 0, root / "host"), guest(*lab, 1, root / "guest");
    const std::string room = lab->address(0) + ":7777";
    // The room carries its match capabilities, among them the host's multitap analog, on; the
    // guest's own choice, off, is what the guest's settings.toml and game.toml keep.
    for (const WindowedSide* side : {&host, &guest}) {
        std::string game = read_file(side->dir() / "game.toml");
        const size_t at = game.find("[netplay]\n");
        ASSERT_NE(at, std::string::npos) << game;
        game.insert(at + 10, "content_negotiation = true\n");
        write_text(side->dir() / "game.toml", game);
    }
    write_text(host.dir() / "settings.toml", "[controller]\nmultitap_analog = true\n");
    write_text(guest.dir() / "settings.toml", "[controller]\nmultitap_analog = false\n");
    // The host starts the room's match whenever both are seated; after the first match it gives the
    // guest time to come back before it starts the next. Each side's script goes on when its
    // launcher is shown again.
    ASSERT_TRUE(host.start("netplay:host=" + room + ";netplay:wait-players=2;netplay:play;netplay:wait-start;"
                           "wait:240;netplay:wait-players=2;netplay:play;netplay:wait-start;quit"));
    // The guest's join asks the room's host first, so it starts once the room is up: on a loaded
    // machine the host's launcher may take longer to get there than the guest's to ask.
    ASSERT_TRUE(wait_until(90, [&] { return host.err().find("[dbg] netplay-host seated=") != std::string::npos; }))
        << "the host's room is up\n" << host.err().substr(0, 3000);
    ASSERT_TRUE(guest.start("netplay:join=" + room + ",0.0.0.0:7778;netplay:wait-start;netplay:wait-start"));
    const std::string armed = "vessik: netplay lockstep armed (sim_tick=0";
    const std::string frame = "tty: net pads frame 119 ";
    const auto both_played = [&](size_t n) {
        return [&, n] {
            const std::string h = host.err(), g = guest.err();
            return count_of(h, armed) >= n && count_of(g, armed) >= n &&
                   count_of(h, frame) >= n && count_of(g, frame) >= n;
        };
    };
    for (size_t match = 1; match <= 2; ++match) {
        ASSERT_TRUE(wait_until(120, both_played(match)))
            << "match " << match << "\nhost:\n" << host.err().substr(0, 3000) << "\nguest:\n" << guest.err().substr(0, 3000);
        host.escape();
        guest.escape();
    }
    EXPECT_TRUE(wait_until(60, [&] { return host.code() >= 0; })) << "the host's launcher quits";
    EXPECT_EQ(host.code(), 0) << host.err();
    const std::string hout = host.out(), gout = guest.out();
    for (const std::string* out : {&hout, &gout}) {
        EXPECT_EQ(count_of(*out, "vessik: rematch from lobby (netplay=1)"), 1u) << *out;
        EXPECT_NE(out->find(" (rematch)\n"), std::string::npos) << "the second session boots anew";
    }
    EXPECT_NE(hout.find("vessik: launcher closed; exiting."), std::string::npos);
    // The second match, from its own start on: both sides agree on every frame both printed.
    const std::string key = "tty: net pads frame ";
    const auto hs = last_lines_by_number(from_occurrence(host.err(), armed, 2), key);
    const auto gs = last_lines_by_number(from_occurrence(guest.err(), armed, 2), key);
    int compared = 0;
    for (const auto& [n, line] : hs)
        if (const auto it = gs.find(n); it != gs.end()) {
            EXPECT_EQ(line, it->second) << "frame " << n;
            ++compared;
        }
    EXPECT_GT(compared, 0);
    // The guest's files keep the guest's own multitap analog, not the room's.
    for (const char* file : {"settings.toml", "game.toml"}) {
        const std::string text = read_file(guest.dir() / file);
        EXPECT_NE(text.find("multitap_analog = false"), std::string::npos) << file << ":\n" << text;
    }
    if (HasFailure()) std::fprintf(stderr, "both programs' logs are kept under %s\n", root.c_str());
    else fs::remove_all(root);
}

// ---- an online room's match over ICE ----

constexpr char kTurnUser[] = "vessik";
constexpr char kTurnPassword[] = "netns-turn";

struct IceLink {
    const char* name;
    bool rollback, bad;
    bool relay_only;  // the two hosts reach only the server's host, not each other
};

std::string ice_link_name(const ::testing::TestParamInfo<IceLink>& info) { return info.param.name; }
void PrintTo(const IceLink& link, std::ostream* os) { *os << link.name; }

// coturn on host `i` (STUN and TURN on its address, port 3478, with one long-term user): "" once
// it answers, else why not.
std::string start_turn(const NetnsLab& lab, int i, const fs::path& dir) {
    const char* binary = "/usr/bin/turnserver";
    if (::access(binary, X_OK) != 0) return "coturn's turnserver is missing (scripts/setup.sh installs it)";
    const std::string a = lab.address(i);
    const std::string cmd = std::string(binary) + " -n -v --no-cli --no-tls --no-dtls --no-tcp-relay --listening-ip " + a +
                            " --relay-ip " + a + " --listening-port 3478 --min-port 49152 --max-port 49407" +
                            " --lt-cred-mech --user " + kTurnUser + ":" + kTurnPassword + " --realm vessik.test" +
                            " --userdb " + shell_quoted((dir / "turndb").string()) + " --pidfile " +
                            shell_quoted((dir / "turn.pid").string()) + " --log-file stdout";
    const fs::path log = dir / "turn.log";
    std::system((lab.exec(i) + " sh -c " + shell_quoted(cmd + " > " + shell_quoted(log.string()) + " 2>&1 &")).c_str());
    const std::string listening = lab.exec(i) + " ss -lun | grep -q " + shell_quoted(a + ":3478");
    if (wait_until(20, [&] { return std::system(listening.c_str()) == 0; })) return "";
    return "turnserver did not listen on " + a + ":3478: " + read_file(log).substr(0, 2000);
}

// Starts `rooms` listening on host `i`'s address: the server's thread is made from a thread that
// entered host i's namespace, so its sockets live there while this process stays where it is.
bool start_lobby_in(const NetnsLab& lab, int i, lobby_test::LobbyRoomServer& rooms) {
    const int fd = ::open(("/run/netns/" + lab.ns(i)).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    rooms.server().set_address(lab.address(i));
    bool ok = false;
    std::thread([&] { ok = ::setns(fd, CLONE_NEWNET) == 0 && rooms.start(); }).join();
    ::close(fd);
    return ok;
}

NetPadsSide side_of(const WindowedSide& w) {
    NetPadsSide s;
    s.dir = w.dir();
    s.code = w.code();
    char name[32];
    std::snprintf(name, sizeof name, "cap/frame_%06d.png", kLastFrame);
    s.frame = read_bytes(w.dir() / name);
    s.err = w.err();
    s.out = w.out();
    s.lines = lines_with(s.out + s.err, "tty: net pads frame ");
    return s;
}

// NetnsIceMatch: two players meet in a room of an online lobby and play over ICE. Host 2 of the
// lab is the server's computer: coturn (STUN and TURN) and the lobby, which passes the players'
// ICE descriptions and candidates between them and names the TURN server. On hosts 0 and 1 a
// whole program with its launcher in a window is signed in by the sign-in an earlier run stored,
// hosts or joins the room, and plays 3,600 frames over the link ICE selects. RelayOnly: the two
// hosts cannot reach each other, so ICE, not told to, ends up on the TURN relay.
class NetnsIceMatch : public ::testing::TestWithParam<IceLink> {};

TEST_P(NetnsIceMatch, AnOnlineRoomPlaysInStep) {
    const IceLink& link = GetParam();
    std::string skip;
    const std::unique_ptr<NetnsLab> lab = NetnsLab::make(3, &skip);
    if (!lab) GTEST_SKIP() << skip;
    if (std::system("command -v Xvfb >/dev/null && command -v ss >/dev/null") != 0) GTEST_SKIP() << "Xvfb and ss are needed";
    if (link.bad) {
        if (skip = NetnsLab::missing_link_tools(); !skip.empty()) GTEST_SKIP() << skip;
        std::string why;
        ASSERT_TRUE(lab->delay(0, 100, 50, &why) && lab->loss(0, 10, &why) && lab->loss(1, 10, &why)) << why;
    }
    // Whether host i (0 or 1) has a route to the other one.
    const auto routes_to_other = [&](int i) {
        return std::system(("ip -n " + lab->ns(i) + " route get " + lab->address(1 - i) + " >/dev/null 2>&1").c_str()) == 0;
    };
    if (link.relay_only) {
        if (skip = NetnsLab::missing_link_tools(); !skip.empty()) GTEST_SKIP() << skip;
        std::string why;
        ASSERT_TRUE(lab->route_only_to(0, 2, &why) && lab->route_only_to(1, 2, &why)) << why;
        ASSERT_FALSE(routes_to_other(0) || routes_to_other(1));
    }
    const fs::path root = fs::temp_directory_path() / ("netns_ice_" + std::string(link.name) + "_" + std::to_string(getpid()));
    fs::remove_all(root);
    fs::create_directories(root);
    if (skip = start_turn(*lab, 2, root); !skip.empty()) {
        if (::access("/usr/bin/turnserver", X_OK) != 0) GTEST_SKIP() << skip;
        FAIL() << skip;
    }
    lobby_test::LobbyRoomServer rooms;
    rooms.relay_signals(true);
    rooms.offer_turn({lab->address(2), 3478, kTurnUser, kTurnPassword});
    rooms.offer_stored_sign_in("acc-host", "secret-host", "Hosta");
    rooms.offer_stored_sign_in("acc-guest", "secret-guest", "Guesto");
    ASSERT_TRUE(start_lobby_in(*lab, 2, rooms)) << "the lobby server did not start in host 2's namespace";
    const std::string url = rooms.server().ws_url();

    WindowedSide host(*lab, 0, root / "host"), guest(*lab, 1, root / "guest");
    // The sign-in each player stored in an earlier run ("player_id secret", as the account keeps it).
    write_text(root / "host/netplay_secret", "acc-host secret-host\n");
    write_text(root / "guest/netplay_secret", "acc-guest secret-guest\n");
    write_text(root / "host/in.txt", host_script());
    write_text(root / "guest/in.txt", guest_script());
    const std::string last = std::to_string(kLastFrame);
    const std::string args = "--input-script in.txt --capture-out cap --capture-from " + last + " --capture-to " + last +
                             " --exit-at-frame " + last;
    const std::string env = std::string(kPatience) + (link.rollback ? " PSX_NET_MODE=rb" : "");
    // Over the bad link the host starts once the room shows the guest's latency, as a player would
    // wait for it: the room's input delay then follows from the measured round trip.
    const std::string measured = link.bad ? "netplay:wait-rtt=1;" : "";
    const std::string mode = link.rollback ? "netplay:rollback=1;" : "netplay:rollback=0;";
    ASSERT_TRUE(host.start(mode + "netplay:online-host=" + url + ";netplay:wait-players=2;" + measured + "netplay:play;"
                               "netplay:wait-start",
                           env, args, 420));
    ASSERT_TRUE(guest.start("netplay:online-join=" + url + ";netplay:wait-start", env, args, 420));
    const bool ended = wait_until(440, [&] { return host.code() >= 0 && guest.code() >= 0; });
    const NetPadsSide h = side_of(host), g = side_of(guest);
    ASSERT_TRUE(ended) << "both programs end\nhost:\n" << h.err.substr(0, 4000) << "\nguest:\n" << g.err.substr(0, 4000);
    EXPECT_GT(rooms.signals(), 0) << "the players traded ICE signals through the lobby";
    EXPECT_EQ(rooms.launches(), 2);
    expect_in_step_without_recovery(h, g, link.rollback);
    for (const NetPadsSide* s : {&h, &g}) {
        EXPECT_NE(s->err.find("psx_netplay: lobby launch transport=ice"), std::string::npos) << s->dir;
        EXPECT_NE(s->err.find("psx_netplay: ICE stun=" + lab->address(2) + ":3478 turn=" + lab->address(2) + ":3478"),
                  std::string::npos)
            << "the TURN server came from the lobby: " << s->dir;
        EXPECT_NE(s->err.find("hvnt_ice: selected candidates"), std::string::npos) << s->dir;
    }
    if (link.bad) {
        // The room measured the bad link's round trip (at least 100 ms: 50 ms or more each way)
        // and the host's start took its input delay from it by the room's rule.
        int rtt = -1, autodelay = -1, delay = -1;
        const size_t at = h.err.find("[dbg] netplay-start ");
        ASSERT_NE(at, std::string::npos) << h.err.substr(0, 4000);
        ASSERT_EQ(std::sscanf(h.err.c_str() + at, "[dbg] netplay-start rtt_ms=%d auto=%d delay=%d", &rtt, &autodelay, &delay), 3);
        EXPECT_GE(rtt, 100);
        EXPECT_EQ(autodelay, 1);
        // Over 100 ms the rule gives delay-sync 6 frames of round trip and 3 of pad, rollback 7.
        EXPECT_GE(delay, link.rollback ? 7 : 9) << "rtt_ms=" << rtt;
        for (const NetPadsSide* s : {&h, &g}) {
            const size_t started = s->err.find("psx_netplay: started transport=ice ");
            const size_t field = s->err.find(" delay=", started);
            ASSERT_NE(field, std::string::npos) << s->dir;
            EXPECT_EQ(std::atoi(s->err.c_str() + field + 7), delay) << "the match runs with the room's delay: " << s->dir;
        }
    }
    if (link.relay_only) {
        // Neither host reached the other, yet they played: through relays they allocated on the
        // TURN server, which let the peers' packets through.
        const std::string turn = read_file(root / "turn.log");
        EXPECT_NE(turn.find("ALLOCATE processed, success"), std::string::npos) << turn.substr(0, 3000);
        EXPECT_NE(turn.find("CREATE_PERMISSION processed, success"), std::string::npos) << turn.substr(0, 3000);
        EXPECT_FALSE(routes_to_other(0) || routes_to_other(1)) << "a host gained a route to the other";
        // And every pair ICE selected has the relay at one end at least: no direct path leaked.
        // A peer's relayed checks come from the server's relay address, so a pair whose remote end
        // is that address, learned from a check before the peer's relay candidate was signalled
        // (peer-reflexive), is the relay path too.
        const std::string via_relay = " " + lab->address(2) + " ";
        for (const NetPadsSide* s : {&h, &g}) {
            int pairs = 0;
            for (size_t at = s->err.find("hvnt_ice: selected candidates\n"); at != std::string::npos;
                 at = s->err.find("hvnt_ice: selected candidates\n", at + 1), ++pairs) {
                const size_t local = s->err.find('\n', at), remote = s->err.find('\n', local + 1);
                const std::string pair = s->err.substr(local, s->err.find('\n', remote + 1) - local);
                const std::string remote_line = s->err.substr(remote, s->err.find('\n', remote + 1) - remote);
                EXPECT_TRUE(pair.find("typ relay") != std::string::npos ||
                            remote_line.find(via_relay) != std::string::npos)
                    << pair << "\n" << s->dir;
            }
            EXPECT_GT(pairs, 0) << s->dir;
        }
    }
    rooms.stop();
    keep_logs_if_failed(root);
}

INSTANTIATE_TEST_SUITE_P(Link, NetnsIceMatch,
                         ::testing::Values(IceLink{"DelaySyncClean", false, false, false},
                                           IceLink{"DelaySyncBad", false, true, false},
                                           IceLink{"RollbackClean", true, false, false},
                                           IceLink{"RollbackBad", true, true, false},
                                           IceLink{"RelayOnly", true, false, true}),
                         ice_link_name);

}  // namespace
