// The crash trace and the heartbeat in the whole program: a headless run of the boot test disc keeps
// psx_freeze_heartbeat.json fresh, and SIGTERM ends it on its frame loop with 143, a last-run
// report naming the signal and its memory cards in place.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/test_files.h"

using nlohmann::json;

namespace {

json heartbeat(const TempDir& dir) {
    const auto p = dir / "psx_freeze_heartbeat.json";
    if (!std::filesystem::exists(p)) return json();
    return json::parse(read_file(p), nullptr, false);
}

}  // namespace

TEST(CrashTrace, AHeadlessRunKeepsItsHeartbeatAndEndsOnSigterm) {
    TempDir dir;
    dir.write("game.toml", read_file(std::string(HELLO_DISC_DIR) + "/game.toml"));
    std::filesystem::create_directories(dir / "cards");
    const pid_t pid = fork();
    if (pid == 0) {
        if (chdir(dir.path().c_str()) != 0 || !std::freopen("run.out", "w", stdout) || !std::freopen("run.err", "w", stderr))
            _exit(90);
        unsetenv("DISPLAY");
        setenv("PSX_BIOS_HLE", "0", 1);
        const std::string disc = std::string(HELLO_DISC_DIR) + "/hello.iso";
        const std::string cards = (dir / "cards").string();
        execl(WHIRLKART_EXE, WHIRLKART_EXE, "--headless", "--no-launcher", "--memcard-dir", cards.c_str(), "--bios",
              VESBIOS_IMAGE_FILE, "--game", "game.toml", "--disc", disc.c_str(), static_cast<char*>(nullptr));
        _exit(91);
    }
    // The heartbeat appears and its frame count moves on, and the game has started (its first TTY
    // line is on standard error): up to a minute on a loaded machine.
    uint64_t first = 0, later = 0;
    const auto game_started = [&] { return read_file(dir / "run.err").find("tty: hello disc") != std::string::npos; };
    for (int i = 0; i < 600 && (later <= first || !game_started()); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const json hb = heartbeat(dir);
        if (!hb.is_object()) continue;
        const uint64_t frame = hb["frame_count"].get<uint64_t>();
        if (!first) first = frame ? frame : 1;
        else later = frame;
        EXPECT_EQ(hb["backend"], "psx-runtime");
    }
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
