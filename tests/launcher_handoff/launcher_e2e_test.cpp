// The whirlkart program run through its launcher under the test display: the launcher's scripted
// Play boots the hello disc in the same process; its scripted quit ends the program at once. The
// program is a copy in a temp folder, so the files it writes beside itself (settings.toml, the
// sidecars, the bindings) go there and vanish with the folder.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/launcher_handoff/keybinds_read.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

struct ChildRun {
    int code = -1;
    std::string out, err;
};

class LauncherEndToEnd : public ::testing::Test {
protected:
    TempDir dir{"launcher-e2e"};
    fs::path exe = dir.path() / "whirlkart";

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
        fs::copy_file(WHIRLKART_EXE, exe);
        fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", dir.path() / "bios", fs::copy_options::recursive);
        fs::copy(ASSETS_DIR, dir.path() / "assets", fs::copy_options::recursive);
        // The run may write the controller mode into game.toml: a copy keeps the build's own.
        fs::copy_file(fs::path(HELLO_DISC_DIR) / "game.toml", dir.path() / "game.toml");
    }

    // The shell command that runs the program in the folder with the launcher's `script`;
    // `with_disc` false starts without a disc and with the first-run setup forced.
    std::string command(const std::string& script, bool with_disc = true) const {
        return "cd " + shell_quoted(dir.path().string()) + " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS " +
               (with_disc ? "" : "WHIRLKART_FORCE_SETUP=1 ") + "HOME=" + shell_quoted(dir.path().string()) +
               " PSX_LAUNCHER_BOOT_TIMING=1 LNG_SCRIPT=" + shell_quoted(script) + " " + shell_quoted(exe.string()) +
               " --launcher --game " + shell_quoted((dir.path() / "game.toml").string()) +
               (with_disc ? " --disc " + shell_quoted(std::string(HELLO_DISC_DIR) + "/hello.iso") : "") +
               " --exit-at-frame 120 > run.out 2> run.err";
    }

    // A scripted run gets an X server of its own: the launcher's ImGui backend reads the pointer
    // from the window system, so another test's window or pointer on a shared display could take
    // a scripted click.
    ChildRun run(const std::string& script, bool with_disc = true) {
        const std::string cmd = "xvfb-run -a -s '-screen 0 1600x1200x24 -nolisten tcp' sh -c " +
                                shell_quoted(command(script, with_disc));
        ChildRun r;
        const int status = std::system(cmd.c_str());
        r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        r.out = read_file(dir.path() / "run.out");
        r.err = read_file(dir.path() / "run.err");
        return r;
    }
};

TEST_F(LauncherEndToEnd, PlayBootsTheDiscInTheSameProcess) {
    const ChildRun r = run("wait-item:##play;click-item:##play");
    EXPECT_EQ(r.code, 0) << r.err;
    // The guest's console lines go to standard error.
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: second line"), std::string::npos);
    EXPECT_NE(read_file(dir.path() / "disc.cfg").find("hello.iso"), std::string::npos);
    EXPECT_TRUE(fs::exists(dir.path() / "settings.toml"));
}

TEST_F(LauncherEndToEnd, QuitEndsTheProgram) {
    const ChildRun r = run("quit");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("vessik: launcher closed; exiting."), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("tty:"), std::string::npos);
    EXPECT_EQ(r.out.find("tty:"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() / "disc.cfg"));
}

TEST_F(LauncherEndToEnd, GameLockedToDigitalPadsKeepsItsGameToml) {
    // Both pads locked to digital: the launcher's multitap-analog answer is not written back.
    const fs::path toml = dir.path() / "game.toml";
    const std::string locked = read_file(toml) + "[controller]\nlock_mode = true\ndefault_mode = \"digital\"\n";
    dir.write("game.toml", locked);
    const ChildRun r = run("quit");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(read_file(toml), locked);
}

// A termination signal while the launcher is open (its script holds it there) ends the program in
// order: 143 and a last-run report naming the signal, without starting the game.
TEST_F(LauncherEndToEnd, SigtermWhileTheLauncherIsOpenEndsTheProgram) {
    const std::string cmd = command("wait-item:##play;wait:1000000");
    const pid_t pid = fork();
    if (pid == 0) {
        execl("/bin/sh", "sh", "-c", cmd.c_str(), static_cast<char*>(nullptr));
        _exit(91);
    }
    ASSERT_GT(pid, 0);
    // The launcher has presented its first frame: up to 50 s on a loaded machine (the test's own
    // time limit is two minutes).
    const auto shown = [&] { return read_file(dir.path() / "run.err").find("hvui:first_swap") != std::string::npos; };
    int status = 0;
    bool ended = false;
    for (int i = 0; i < 500 && !shown() && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_FALSE(ended) << read_file(dir.path() / "run.err");
    EXPECT_TRUE(shown()) << read_file(dir.path() / "run.err");
    kill(pid, SIGTERM);
    for (int i = 0; i < 500 && !ended; ++i) {
        ended = waitpid(pid, &status, WNOHANG) == pid;
        if (!ended) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    ASSERT_TRUE(ended) << "still running 50 s after SIGTERM";
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 143) << read_file(dir.path() / "run.err");
    const nlohmann::json report =
        nlohmann::json::parse(read_file(dir.path() / "psx_last_run_report.json"), nullptr, false);
    ASSERT_FALSE(report.is_discarded());
    EXPECT_EQ(report["reason"], "atexit");
    EXPECT_EQ(report["exit_origin"], "signal_sigterm");
    EXPECT_EQ(read_file(dir.path() / "run.out").find("vessik: launcher closed; exiting."), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "run.err").find("tty:"), std::string::npos);
}

// No disc and the setup forced: the wizard's disc step opens the built-in browser, the fixture's
// path is typed into its file field, VesBIOS stays, the finish button closes the wizard and Play
// boots the disc.
class LauncherSetupE2E : public LauncherEndToEnd {};

TEST_F(LauncherSetupE2E, FirstRunSetupPicksTheDiscAndPlays) {
    const std::string disc = std::string(HELLO_DISC_DIR) + "/hello.iso";
    // Each step waits for its item: the built-in browser opens only after the desktop file chooser
    // was found missing, which takes longer on a loaded machine.
    const ChildRun r = run("wait-item:##setup_browse_disc;click-item:##setup_browse_disc;"
                           "wait-item:##builtin_picker_confirm;wait:5;text:" + disc +
                               ";wait:3;click-item:##builtin_picker_confirm;wait-item:##setup_finish;wait:5;"
                               "click-item:##setup_finish;wait-item:##play;wait:10;click-item:##play",
                           false);
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("[dbg] no item drawn"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: second line"), std::string::npos);
    EXPECT_NE(read_file(dir.path() / "disc.cfg").find(disc), std::string::npos);
    EXPECT_EQ(read_file(dir.path() / "bios.cfg"), "\n");
}

// The controller view: player 1's configuration opened from the dashboard card, the Cross
// primary slot clicked and K pressed, back and Play; the game's own reader finds Cross = K in the
// keybinds.ini beside the program.
class LauncherBindE2E : public LauncherEndToEnd {};

TEST_F(LauncherBindE2E, CrossBoundToKIsWhatTheGameReads) {
    // K is pressed once the slot is listening; the key and the click on Back then reach the
    // launcher in that order.
    const ChildRun r = run("wait-item:Configure;click-item:Configure;wait-item:bind:1:6:0;click-item:bind:1:6:0;"
                           "wait-item:[ press... ];key:K;click-item:< Back;wait-item:##play;click-item:##play");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("[dbg] no item drawn"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    const fs::path keybinds = dir.path() / "keybinds.ini";
    ASSERT_TRUE(fs::exists(keybinds));
    EXPECT_EQ(keybinds_key_of(keybinds, 1, "cross"), 14) << read_file(keybinds);  // SDL_SCANCODE_K
}

// The Settings view of the running program: an internal resolution picked and a switch turned on
// on the Display tab are in settings.toml once Play has started the game, and a second launcher
// run opens the Display tab with them (its screenshot is kept beside the run); quitting it keeps
// them and the disc that Play remembered.
class LauncherSettingsE2E : public LauncherEndToEnd {};

TEST_F(LauncherSettingsE2E, DisplayTabChoicesReachSettingsToml) {
    const std::string open_display = "wait-item:##play;click-item:Settings;wait-item:Display;click-item:Display;"
                                     "wait-item:Internal resolution;";
    const ChildRun r = run(open_display +
                           "click-item:Internal resolution;wait-item:6x;click-item:6x;wait:2;"
                           "click-item:FMV chroma smoothing;wait:2;click-item:##play");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("tty: hello disc: first line"), std::string::npos) << r.err;
    const std::string toml = read_file(dir.path() / "settings.toml");
    EXPECT_NE(toml.find("internal_resolution = \"6x\""), std::string::npos) << toml;
    EXPECT_NE(toml.find("fmv_chroma_smoothing = true"), std::string::npos) << toml;

    const fs::path shot = dir.path() / "settings_display.png";
    const ChildRun again = run(open_display + "wait:3;shot:" + shot.string() + ";quit");
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_TRUE(fs::exists(shot)) << again.out;
    const std::string kept = read_file(dir.path() / "settings.toml");
    EXPECT_NE(kept.find("internal_resolution = \"6x\""), std::string::npos) << kept;
    EXPECT_NE(kept.find("fmv_chroma_smoothing = true"), std::string::npos) << kept;
    // The disc Play remembered stays, though this run was given it with --disc and only quit.
    EXPECT_NE(kept.find("path = \"" + std::string(HELLO_DISC_DIR) + "/hello.iso\""), std::string::npos)
        << kept;
}

// The launcher's way to netplay: the footer's NETPLAY leads to the mode page, and its LAN / Direct
// IP card on to the room list, for a game of one player and of two (a match is two computers either
// way). The mode page's picture is kept beside the run; the game never starts.
class LauncherNetplayEntry : public LauncherEndToEnd, public ::testing::WithParamInterface<int> {};

TEST_P(LauncherNetplayEntry, TheFooterLeadsToTheNetplayScreens) {
    const fs::path toml = dir.path() / "game.toml";
    std::string text = read_file(toml);
    const size_t game = text.find("[game]\n");
    ASSERT_NE(game, std::string::npos) << text;
    text.insert(game + 7, "players = " + std::to_string(GetParam()) + "\n");
    dir.write("game.toml", text);
    const fs::path shot = dir.path() / "netplay_mode.png";
    const ChildRun r = run("wait-item:NETPLAY;click-item:NETPLAY;wait-item:LAN / Direct IP;wait:3;shot:" +
                           shot.string() + ";click-item:LAN / Direct IP;wait-item:##np_host;quit");
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("[dbg] no item drawn"), std::string::npos) << r.err;
    EXPECT_TRUE(fs::exists(shot)) << r.err;
    EXPECT_NE(r.out.find("vessik: launcher closed; exiting."), std::string::npos) << r.out;
    EXPECT_EQ(r.err.find("tty:"), std::string::npos) << "the game did not start";
}

INSTANTIATE_TEST_SUITE_P(Players, LauncherNetplayEntry, ::testing::Values(1, 2));

}  // namespace
