// How a command-line match ends, as the player and a script see it: its exit code and its last
// words. A match the peers refuse (another mode, another disc) ends at once on both sides with a
// refusal's code and a text that names this side's disc, not after the admission stall; a start
// that waits for its peer ends at once on SIGTERM with 128 + the signal; a match whose peer leaves
// once it runs ends with 0, whose peer never came with its own code (NetplayExitCodes). The debug
// server answers while a start waits for its peer (NetplayDebugServer). A listen
// address that another program holds is refused with a message that says so, though the match's
// socket shares its address (NetplayPortOwner). Two whole programs on 127.0.0.1.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "runtime/netplay/lobby/lobby_types.h"
#include "runtime/netplay/netplay_exit_text.h"
#include "tests/debug/loopback_client.h"
#include "tests/netplay/loopback.h"
#include "tests/support/poll_until.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;
using namespace hvnt_test;

namespace {

TEST(NetplayExitCodes, EachEndHasTheCodeThatSaysHowItEnded) {
    struct Case {
        const char* key;
        int started, code;
    };
    const Case cases[] = {
        {"", 1, 0},
        {"sdl_window_close", 0, 0},
        {"netplay_barrier_escape", 1, 0},
        {"netplay_peer_disconnect", 1, 0},
        {"netplay_peer_disconnect", 0, kNetplayExitNeverStarted},
        {"netplay_link_stall", 0, kNetplayExitNeverStarted},
        {"netplay_admit_stall", 0, kNetplayExitNeverStarted},
        {"netplay_admit_stall", 1, kNetplayExitDiverged},
        {"netplay_load_failed", 1, kNetplayExitDiverged},
        {"netplay_boot_mismatch", 0, kNetplayExitRefused},
        {"netplay_content_mismatch", 0, kNetplayExitRefused},
        {"netplay_host_refused", 0, kNetplayExitRefused},
    };
    for (const Case& c : cases) EXPECT_EQ(netplay_exit_code(c.key, c.started), c.code) << c.key << " started=" << c.started;
    EXPECT_EQ(netplay_exit_code(nullptr, 0), 0);
    // A refusal's text, with the disc of the longest label, reaches the launcher whole as the
    // lobby's last error.
    const std::string disc = " This computer's disc: " + std::string(63, 'x') + ".";
    for (const char* key : {"netplay_content_mismatch", "netplay_host_refused", "netplay_boot_mismatch"}) {
        const char* text = netplay_exit_reason_text(key);
        ASSERT_NE(text, nullptr) << key;
        EXPECT_LT(std::strlen(text) + disc.size(), sizeof PsxLobbyJoinInfo{}.last_error) << key;
    }
}

// One program of a match, started in `dir` with `env` and the arguments after "--netplay"; it
// plays to frame `last` unless the match ends first.
pid_t start_side(const fs::path& dir, const std::string& env, const std::string& net_args, int last = 1200,
                 const std::string& disc = "") {
    fs::create_directories(dir);
    std::ofstream(dir / "in.txt") << "0 -\n";
    const std::string d = NET_PADS_DISC_DIR;
    const std::string cmd = "cd " + shell_quoted(dir.string()) + " && exec env -u DISPLAY " + env + " " +
                            shell_quoted(WHIRLKART_EXE) + " --headless --no-launcher --bios " +
                            shell_quoted(VESBIOS_IMAGE_FILE) + " --game " + shell_quoted(d + "/game.toml") +
                            " --disc " + shell_quoted(disc.empty() ? d + "/net_pads.iso" : disc) +
                            " --memcard-dir saves --input-script in.txt --exit-at-frame " + std::to_string(last) +
                            " --netplay " + net_args + " > out.txt 2> err.txt";
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

// The program's exit code (128 + the signal that ended it), or -1 when it did not end within `seconds`
// (it is then killed).
int wait_side(pid_t pid, int seconds) {
    int status = 0;
    const bool ended = poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(seconds),
                                  std::chrono::milliseconds(20));
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

struct Refusal {
    const char* name;
    const char *host_env, *guest_env;
    bool other_disc;
    const char* text;  // what both sides say
    const char *host_mode, *guest_mode;  // the mode each side's start line names
};

TEST(NetplayExitCodes, APeerThatCannotPlayIsRefusedAtOnceOnBothSides) {
    const Refusal cases[] = {
        {"ModeDiffers", "PSX_NET_MODE=rb", "PSX_NET_MODE=delay", false, "rollback against delay-sync", "rollback",
         "delay-sync"},
        {"DiscDiffersDelaySync", "PSX_NET_MODE=delay", "PSX_NET_MODE=delay", true, "rollback against delay-sync",
         "delay-sync", "delay-sync"},
        {"DiscDiffersRollback", "PSX_NET_MODE=rb", "PSX_NET_MODE=rb", true, "consoles started differently", "rollback",
         "rollback"},
    };
    for (const Refusal& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir root("netplay-refusal");
        const int hp = free_port(), gp = free_port();
        // The admission stall far beyond the time the refusal is given: only the refusal ends it.
        const std::string env = " PSX_NET_ADMIT_STALL_MS=120000 PSX_NET_LIVENESS_MS=60000";
        const pid_t host = start_side(root / "host", c.host_env + env, "--net-bind " + loopback(hp));
        const pid_t guest = start_side(root / "guest", c.guest_env + env,
                                       "--net-slot 1 --net-bind " + loopback(gp) + " --net-peer " + loopback(hp), 1200,
                                       c.other_disc ? OTHER_DISC : "");
        const int host_code = wait_side(host, 40), guest_code = wait_side(guest, 40);
        const std::string disc[2] = {"net_pads.iso", c.other_disc ? "hello.iso" : "net_pads.iso"};
        const std::string mode[2] = {c.host_mode, c.guest_mode};
        int i = 0;
        for (const auto& [side, code] : {std::pair{"host", host_code}, std::pair{"guest", guest_code}}) {
            const std::string err = read_file(root / side / "err.txt");
            const size_t started = err.find("psx_netplay: started transport=");
            ASSERT_NE(started, std::string::npos) << side;
            EXPECT_NE(err.substr(started, err.find('\n', started) - started).find(" mode=" + mode[i]), std::string::npos)
                << side << ": the start line names the mode";
            EXPECT_EQ(code, kNetplayExitRefused) << side << "\n" << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
            EXPECT_NE(err.find(c.text), std::string::npos) << side;
            EXPECT_NE(err.find("This computer's disc: " + disc[i++] + "."), std::string::npos) << side;
            EXPECT_EQ(err.find("netplay_admit_stall"), std::string::npos) << side;
        }
    }
}

TEST(NetplayExitCodes, ATerminationEndsAStartThatWaitsForItsPeer) {
    TempDir root("netplay-sigterm");
    // No one answers at the peer's address: the start waits for it.
    const pid_t side = start_side(root / "host", "", "--net-bind " + loopback(free_port()) + " --net-peer " + loopback(free_port()));
    ASSERT_TRUE(poll_until([&] { return read_file(root / "host/err.txt").find("netplay waiting for peer") != std::string::npos; },
                           std::chrono::seconds(60), std::chrono::milliseconds(20)))
        << read_file(root / "host/err.txt");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    // The shell execs the program: the pid is the program's.
    kill(side, SIGTERM);
    EXPECT_EQ(wait_side(side, 10), 128 + SIGTERM) << read_file(root / "host/err.txt");
}

TEST(NetplayDebugServer, AnswersWhileTheStartWaitsForItsPeer) {
    TempDir root("netplay-debug-wait");
    const int port = loopback_free_port();
    const pid_t side = start_side(root / "host", "PSX_DEBUG_SERVER=1",
                                  "--net-bind " + loopback(free_port()) + " --net-peer " + loopback(free_port()) +
                                      " --debug-port " + std::to_string(port));
    ASSERT_TRUE(poll_until([&] { return read_file(root / "host/err.txt").find("netplay waiting for peer") != std::string::npos; },
                           std::chrono::seconds(60), std::chrono::milliseconds(20)))
        << read_file(root / "host/err.txt");
    // A command the main thread answers: the start's wait keeps serving them.
    std::string reply;
    EXPECT_TRUE(loopback_exchange(port, "{\"cmd\":\"netplay_status\",\"id\":4}\n", &reply, 10));
    EXPECT_NE(reply.find("\"id\":4,\"ok\":true,\"active\":true"), std::string::npos) << reply;
    kill(side, SIGTERM);
    EXPECT_EQ(wait_side(side, 10), 128 + SIGTERM) << read_file(root / "host/err.txt");
}

TEST(NetplayExitCodes, APeerThatLeavesAPlayedMatchEndsItWithZero) {
    TempDir root("netplay-peer-left");
    const int hp = free_port(), gp = free_port();
    const std::string env = "PSX_NET_LIVENESS_MS=1500 PSX_NET_ADMIT_STALL_MS=60000";
    // The guest plays 300 frames and leaves; the host would play on to 3,000.
    const pid_t host = start_side(root / "host", env, "--net-bind " + loopback(hp), 3000);
    const pid_t guest = start_side(root / "guest", env, "--net-slot 1 --net-bind " + loopback(gp) + " --net-peer " + loopback(hp), 300);
    EXPECT_EQ(wait_side(guest, 120), 0);
    const int code = wait_side(host, 60);
    const std::string err = read_file(root / "host/err.txt");
    EXPECT_EQ(code, 0) << err.substr(err.size() > 3000 ? err.size() - 3000 : 0);
    EXPECT_NE(err.find("the other player left or stopped responding"), std::string::npos);
}

TEST(NetplayPortOwner, AnAddressAnotherProgramHoldsIsRefused) {
    // Another program holds the address as the match's own socket would, sharing it.
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    ASSERT_GE(fd, 0);
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    const int port = free_port();
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(uint16_t(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&at), sizeof at), 0);
    TempDir root("netplay-port-owner");
    const pid_t side = start_side(root / "host", "", "--net-bind " + loopback(port));
    const int code = wait_side(side, 60);
    close(fd);
    const std::string err = read_file(root / "host/err.txt");
    EXPECT_EQ(code, 1) << err;
    EXPECT_NE(err.find("Netplay could not open UDP port " + std::to_string(port) +
                       " on 127.0.0.1 (system error 98). Another program or the operating system holds that port."),
              std::string::npos)
        << err;
    EXPECT_EQ(err.find("netplay waiting for peer"), std::string::npos) << "the start did not go on";
}

}  // namespace
