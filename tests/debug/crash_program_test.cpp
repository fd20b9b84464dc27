// The crash trace and the heartbeat in the whole program: a headless run of the boot test disc keeps
// psx_freeze_heartbeat.json fresh, and SIGTERM ends it on its frame loop with 143, a last-run
// report naming the signal and its memory cards in place; SIGTERM ends it the same way while the
// run is held in the pause loop.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "tests/debug/loopback_client.h"
#include "tests/support/poll_until.h"
#include "tests/support/switches.h"
#include "tests/support/test_files.h"

using nlohmann::json;

namespace {

json heartbeat(const TempDir& dir) {
    const auto p = dir / "psx_freeze_heartbeat.json";
    if (!std::filesystem::exists(p)) return json();
    return json::parse(read_file(p), nullptr, false);
}

// The headless program on the boot test disc in `dir` (standard output and error in run.out and
// run.err); `debug_port` nonzero starts the debug server on it.
pid_t start_headless_run(const TempDir& dir, int debug_port) {
    // From a folder of the test's own: nothing a player left beside the build's program is read.
    const std::string program = install_program(WHIRLKART_EXE, dir / "app").string();
    const pid_t pid = fork();
    if (pid != 0) return pid;
    if (chdir(dir.path().c_str()) != 0 || !std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr))
        _exit(90);
    set_switch("DISPLAY", nullptr);
    set_switch("PSX_BIOS_HLE", "0");
    const std::string disc = std::string(HELLO_DISC_DIR) + "/hello.iso";
    const std::string cards = (dir / "cards").string();
    if (debug_port) {
        set_switch("PSX_DEBUG_SERVER", "1");
        const std::string port = std::to_string(debug_port);
        execl(program.c_str(), program.c_str(), "--headless", "--no-launcher", "--memcard-dir", cards.c_str(), "--bios",
              VESBIOS_IMAGE_FILE, "--game", "game.toml", "--disc", disc.c_str(), "--debug-port", port.c_str(),
              static_cast<char*>(nullptr));
    } else {
        execl(program.c_str(), program.c_str(), "--headless", "--no-launcher", "--memcard-dir", cards.c_str(), "--bios",
              VESBIOS_IMAGE_FILE, "--game", "game.toml", "--disc", disc.c_str(), static_cast<char*>(nullptr));
    }
    _exit(91);
}

// The child's wait status once it has ended, up to 30 s (inside the test's own time limit); a child
// still running then is killed and -1 returned.
int wait_for_end(pid_t pid) {
    int status = 0;
    if (poll_until([&] { return waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::seconds(30),
                   std::chrono::milliseconds(100)))
        return status;
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
}

}  // namespace

TEST(CrashTrace, AHeadlessRunKeepsItsHeartbeatAndEndsOnSigterm) {
    TempDir dir;
    dir.write("game.toml", read_file(std::string(HELLO_DISC_DIR) + "/game.toml"));
    std::filesystem::create_directories(dir / "cards");
    const pid_t pid = start_headless_run(dir, 0);
    // The heartbeat appears and its frame count moves on, and the game has started (its first TTY
    // line is on standard error): up to a minute on a loaded machine.
    uint64_t first = 0, later = 0;
    const auto game_started = [&] { return read_file(dir / "run.err").find("tty: hello disc") != std::string::npos; };
    const auto heartbeat_moved = [&] {
        const json hb = heartbeat(dir);
        if (hb.is_object()) {
            const uint64_t frame = hb["frame_count"].get<uint64_t>();
            if (!first) first = frame ? frame : 1;
            else later = frame;
            EXPECT_EQ(hb["backend"], "psx-runtime");
        }
        return later > first && game_started();
    };
    poll_until(heartbeat_moved, std::chrono::seconds(60), std::chrono::milliseconds(100));
    EXPECT_GT(later, first) << read_file(dir / "run.err");
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 143);
    const json report = json::parse(read_file(dir / "psx_last_run_report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["exit_origin"], "signal_sigterm");
    for (const char* card : {"card1.mcd", "card2.mcd"})
        EXPECT_EQ(std::filesystem::file_size(dir / "cards" / card), 131072u) << card;
    EXPECT_NE(read_file(dir / "run.out").find("vessik: bios phase: end=game_entry"), std::string::npos);
}

TEST(CrashTrace, SigtermEndsAHeadlessRunHeldInThePauseLoop) {
    TempDir dir;
    dir.write("game.toml", read_file(std::string(HELLO_DISC_DIR) + "/game.toml"));
    std::filesystem::create_directories(dir / "cards");
    const int port = loopback_free_port();
    const pid_t pid = start_headless_run(dir, port);
    const auto request = [&](const std::string& line) {
        std::string reply;
        return loopback_exchange(port, line + "\n", &reply, 40) ? reply : std::string();
    };
    // The game has started (its first TTY line is on standard error): up to a minute.
    const auto game_started = [&] { return read_file(dir / "run.err").find("tty: hello disc") != std::string::npos; };
    ASSERT_TRUE(poll_until(game_started, std::chrono::seconds(60), std::chrono::milliseconds(100)))
        << read_file(dir / "run.err");
    const std::string paused = request(R"({"cmd":"host_pause","id":1,"on":1})");
    EXPECT_NE(paused.find("\"depth\":1"), std::string::npos) << paused;
    // Held: the heartbeat's frame count stays put over two seconds of reads while the debug server
    // still answers (up to a minute for the pause to take hold on a loaded machine).
    uint64_t held_frame = 0;
    int steady_reads = 0;
    const auto held_still = [&] {
        const json hb = heartbeat(dir);
        if (hb.is_object()) {
            const uint64_t frame = hb["frame_count"].get<uint64_t>();
            steady_reads = frame == held_frame ? steady_reads + 1 : 0;
            held_frame = frame;
        }
        return steady_reads >= 20;
    };
    ASSERT_TRUE(poll_until(held_still, std::chrono::seconds(20), std::chrono::milliseconds(100)))
        << "the run never held still";
    EXPECT_NE(request(R"({"cmd":"ping","id":2})").find("\"pong\":true"), std::string::npos);
    kill(pid, SIGTERM);
    const int status = wait_for_end(pid);
    ASSERT_NE(status, -1) << "still running 30 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 143);
    const json report = json::parse(read_file(dir / "psx_last_run_report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["exit_origin"], "signal_sigterm");
    for (const char* card : {"card1.mcd", "card2.mcd"})
        EXPECT_EQ(std::filesystem::file_size(dir / "cards" / card), 131072u) << card;
}
