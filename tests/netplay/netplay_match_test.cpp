// NetplayMatch: two whole programs play one delay-sync match on 127.0.0.1 over a simulated bad link
// (100 ms latency, 100 ms jitter, 10 % loss), each with its own input script, on the netplay test
// disc (net_pads: both pads through the BIOS every VBlank, folded into a state that it draws and
// prints every 60 frames): both show the same frame 599 and print the same state lines, and
// swapping the scripts between the seats changes them. A disc that does not meet the game's netplay
// disc expectation never starts a match.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/netplay/loopback.h"
#include "tests/netplay/net_pads_match.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

std::string shq(const std::string& s) { return shell_quoted(s); }

// Runs a match with the given scripts for seat 0 and seat 1 over the bad link; both sides must end
// well.
struct Match {
    std::vector<uint8_t> host_frame, guest_frame;
    std::string host_err, guest_err;
    std::vector<std::string> host_lines, guest_lines;  // the program's state lines
};

Match run_match(const fs::path& root, const std::string& host_script, const std::string& guest_script) {
    const int hp = free_port(), gp = free_port();
    const NetPadsMatch r = run_net_pads_match(root, kNetPadsBadLink, host_script, "--net-bind " + loopback(hp),
                                              guest_script,
                                              "--net-slot 1 --net-bind " + loopback(gp) + " --net-peer " + loopback(hp));
    EXPECT_EQ(r.host.code, 0) << r.host.err;
    EXPECT_EQ(r.guest.code, 0) << r.guest.err;
    return Match{r.host.frame, r.guest.frame, r.host.err, r.guest.err, r.host.lines, r.guest.lines};
}

}  // namespace

TEST(NetplayMatch, TwoProgramsShowTheSameFrameAndTheInputsCount) {
    const fs::path root = fs::temp_directory_path() / ("netplay_match_" + std::to_string(getpid()));
    fs::remove_all(root);
    const std::string a = "0 -\n100 CROSS\n200 -\n500 LEFT\n";
    const std::string b = "0 -\n50 UP\n150 -\n300 CIRCLE\n400 -\n";
    const Match m = run_match(root / "one", a, b);
    ASSERT_FALSE(m.host_frame.empty()) << m.host_err;
    ASSERT_FALSE(m.guest_frame.empty()) << m.guest_err;
    EXPECT_TRUE(m.host_frame == m.guest_frame) << "both seats show the same frame 599";
    EXPECT_EQ(m.host_lines.size(), 9u) << m.host_err;
    EXPECT_EQ(m.host_lines, m.guest_lines);
    EXPECT_NE(m.host_err.find("vessik: netplay lockstep armed (sim_tick=0"), std::string::npos) << m.host_err;
    EXPECT_NE(m.guest_err.find("vessik: netplay lockstep armed (sim_tick=0"), std::string::npos) << m.guest_err;
    // The host profile gate names the executable it hashed and what this host offers, and the
    // software copy of VRAM is the match's authority.
    for (const std::string* err : {&m.host_err, &m.guest_err}) {
        EXPECT_NE(err->find("vessik: actual-image-sha256="), std::string::npos) << *err;
        EXPECT_NE(err->find(" overlays=interpreted offers="), std::string::npos) << *err;
        EXPECT_NE(err->find("vessik: host offer profile="), std::string::npos) << *err;
        EXPECT_NE(err->find("vessik: netplay software GPU (CPU-authoritative VRAM; sim scale 1)"), std::string::npos)
            << *err;
    }

    const Match swapped = run_match(root / "swapped", b, a);
    ASSERT_FALSE(swapped.host_frame.empty()) << swapped.host_err;
    EXPECT_TRUE(swapped.host_frame == swapped.guest_frame);
    EXPECT_EQ(swapped.host_lines, swapped.guest_lines);
    EXPECT_FALSE(swapped.host_frame == m.host_frame) << "the seats' inputs reach the ports";
    ASSERT_EQ(swapped.host_lines.size(), m.host_lines.size());
    EXPECT_NE(swapped.host_lines.back(), m.host_lines.back());
    fs::remove_all(root);
}

TEST(NetplayMatch, ADiscThatMissesTheExpectationIsRefused) {
    const fs::path dir = fs::temp_directory_path() / ("netplay_disc_" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    std::string toml = read_file(fs::path(NET_PADS_DISC_DIR) / "game.toml");
    const size_t at = toml.find("required_tracks = 1");
    ASSERT_NE(at, std::string::npos) << "the test disc carries its netplay disc expectation";
    toml.replace(at, 19, "required_tracks = 2");
    write_text(dir / "game.toml", toml);
    const std::string disc = std::string(NET_PADS_DISC_DIR) + "/net_pads.iso";
    // From a folder of the test's own: nothing a player left beside the build's program is read.
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const std::string cmd = "cd " + shq(dir.string()) + " && exec env -u DISPLAY timeout 120 " + shq(program) +
                            " --headless --no-launcher --bios " + shq(VESBIOS_IMAGE_FILE) + " --game game.toml --disc " +
                            shq(disc) + " --netplay --net-bind 127.0.0.1:" + std::to_string(free_port()) +
                            " > out.txt 2> err.txt";
    const int status = std::system(cmd.c_str());
    const std::string err = read_file(dir / "err.txt");
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << err;
    EXPECT_NE(err.find("vessik: netplay refused \xE2\x80\x94 disc mount not valid for online (Disc has 1 track(s); "
                       "netplay requires 2"),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("vessik: start refused (netplay_disc)"), std::string::npos) << err;
    EXPECT_EQ(err.find("psx_netplay: started"), std::string::npos) << err;
    fs::remove_all(dir);
}

// The match checks find a side's declared desync by its message, not by a word that a folder the
// programs print may hold.
TEST(NetPadsLog, ADeclaredDesyncIsFoundByItsMessage) {
    struct Case {
        const char* log;
        const char* found;
    } const cases[] = {
        {"vessik: loaded game config /home/player/wsdesync/host/game.toml\nvessik: desync_tick=0\n", ""},
        {"a\nvessik: netplay INPUT desync tick=12 local=00000001 remote=00000002 — stalled\nb\n",
         "vessik: netplay INPUT desync tick=12 local=00000001 remote=00000002 — stalled"},
        {"vessik: rb DESYNC — unrecoverable fork at tick=64 (4 consecutive baseline mismatches: x)",
         "vessik: rb DESYNC — unrecoverable fork at tick=64 (4 consecutive baseline mismatches: x)"},
        {"vessik: rb FMV DESYNC invent-hold cleared (netplay save complete)\n",
         "vessik: rb FMV DESYNC invent-hold cleared (netplay save complete)"},
        {"vessik: rb follow sim=9 [DESYNC hold]\n", "[DESYNC hold]"},
    };
    for (const Case& c : cases) EXPECT_EQ(declared_desync(c.log), c.found) << c.log;
}
