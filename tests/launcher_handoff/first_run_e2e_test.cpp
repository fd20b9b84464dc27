// A new player's first run of the installed program, started from another folder with no
// arguments and no game.toml, under its own X server at a laptop's 1280 x 720: the first-run
// wizard takes the disc through the built-in browser, player 1's Cross is bound on the controller
// screen, Play boots the disc; in the game F5 saves, Shift+F5 loads and F10 opens the game menu
// (the keys reach the game through the debug server's host-key command), as a run with --game
// does. The player's files are beside the program, none in the working folder, and the bindings
// the launcher wrote are the ones the game read.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <thread>

#include "tests/debug/loopback_client.h"
#include "tests/launcher_handoff/keybinds_read.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

std::string request(int port, const std::string& line) {
    std::string reply;
    return loopback_exchange(port, line + "\n", &reply, 20) ? reply : "";
}

// Asks until the reply holds `want` (the game answers between frames), at most `seconds`.
bool await(int port, const std::string& line, const std::string& want, int seconds = 60) {
    for (int i = 0; i < seconds * 10; ++i) {
        if (request(port, line).find(want) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

// Under the thread checker the program runs several times slower, and every wait for it is longer.
#if defined(__SANITIZE_THREAD__)
constexpr int kSlow = 4;
#else
constexpr int kSlow = 1;
#endif

bool err_has(const fs::path& file, const std::string& text, int seconds = 30) {
    for (int i = 0; i < seconds * kSlow * 10; ++i) {
        if (read_file(file).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

}  // namespace

TEST(LauncherPathParity, TheLaunchersFirstRunSavesLoadsAndOpensTheMenu) {
    // The run has an X server of its own, at the screen size it tests.
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs xvfb-run";
    TempDir dir("first-run");
    const fs::path app = dir.path() / "app", work = dir.path() / "work";
    fs::create_directories(app);
    fs::create_directories(work);
    fs::copy_file(WHIRLKART_EXE, app / "whirlkart");
    fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", app / "bios", fs::copy_options::recursive);
    fs::copy(ASSETS_DIR, app / "assets", fs::copy_options::recursive);
    const fs::path disc = dir.path() / "discs" / "hello.iso";
    fs::create_directories(disc.parent_path());
    fs::copy_file(fs::path(HELLO_DISC_DIR) / "hello.iso", disc);
    const int port = loopback_free_port();

    const std::string script = "wait-item:##setup_browse_disc;click-item:##setup_browse_disc;"
                               "wait-item:##builtin_picker_confirm;wait:5;text:" + disc.string() +
                               ";wait:3;click-item:##builtin_picker_confirm;wait-item:##setup_finish;wait:5;"
                               "click-item:##setup_finish;wait:10;"
                               "wait-item:Configure;click-item:Configure;wait-item:bind:1:6:0;click-item:bind:1:6:0;"
                               "wait:3;key:K;wait:3;click-item:< Back;wait-item:##play;click-item:##play";
    const std::string run = "cd " + shell_quoted(work.string()) +
                            " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS "
                            "PSX_DEBUG_SERVER=1 HOME=" + shell_quoted(dir.path().string()) +
                            " LNG_SCRIPT=" + shell_quoted(script) + " " + shell_quoted((app / "whirlkart").string()) +
                            " --debug-port " + std::to_string(port) + " > run.out 2> run.err";
    int code = -1;
    std::thread program([&] {
        const std::string cmd = "timeout " + std::to_string(150 * kSlow) + " xvfb-run -a -s '-screen 0 1280x720x24 -nolisten tcp' sh -c " +
                                shell_quoted(run);
        const int status = std::system(cmd.c_str());
        code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    });
    const fs::path err = work / "run.err";
    const bool served = await(port, R"({"cmd":"ping","id":1})", "\"pong\":true", 120 * kSlow);
    if (served) {
        // The game has entered its program: the hello disc prints its first line. The server is up
        // before the BIOS boots, and on a loaded machine that boot alone can take well over the
        // usual half minute, so this wait is the long one (still inside the run's own timeout).
        EXPECT_TRUE(err_has(err, "tty: hello disc: first line", 90)) << read_file(err);
        request(port, R"({"cmd":"host_key","id":2,"name":"F5"})");
        EXPECT_TRUE(err_has(err, "savestate: SAVED slot 12")) << read_file(err);
        request(port, R"({"cmd":"host_key","id":3,"name":"F5","mod":1})");
        EXPECT_TRUE(err_has(err, "savestate: LOADED slot 12")) << read_file(err);
        request(port, R"({"cmd":"host_key","id":4,"name":"F10"})");
        EXPECT_TRUE(await(port, R"({"cmd":"runtime_menu","id":5,"op":"status"})", "\"open\":true", 20 * kSlow));
        request(port, R"({"cmd":"host_key","id":6,"name":"Escape"})");
        EXPECT_TRUE(await(port, R"({"cmd":"runtime_menu","id":7,"op":"status"})", "\"open\":false", 20 * kSlow));
    }
    request(port, R"({"cmd":"quit","id":8})");
    program.join();
    ASSERT_TRUE(served) << "the game never answered\n" << read_file(err);
    EXPECT_EQ(code, 0) << read_file(err);
    EXPECT_EQ(read_file(err).find("savestate: not configured"), std::string::npos) << read_file(err);
    EXPECT_NE(read_file(work / "run.out").find("bios phase: end=game_entry"), std::string::npos) << read_file(work / "run.out");

    // PlayerFilesPlace: the working folder holds only what the run wrote about itself: its output,
    // its reports, and a freeze dump when a frame took long enough for the freeze watch to write one
    // (a loaded machine, or the thread checker's slowness, is enough).
    const std::set<std::string> diagnostics = {"run.out", "run.err", "psx_last_run_report.json",
                                               "psx_freeze_heartbeat.json", "psx_freeze_heartbeat.json.tmp",
                                               "psx_cps_exit_trace.json"};
    const auto diagnostic = [&](const std::string& name) {
        return diagnostics.count(name) != 0 || name.rfind("psx_freeze_dump_", 0) == 0;
    };
    for (const auto& e : fs::directory_iterator(work))
        EXPECT_TRUE(diagnostic(e.path().filename().string())) << "a player file in the working folder: " << e.path();
    for (const char* name : {"settings.toml", "disc.cfg", "keybinds.ini", "input.ini", "card1.mcd"})
        EXPECT_TRUE(fs::exists(app / name)) << name << " is not beside the program";

    // BindingsBesideProgram: the key bound in the launcher is the one the game reads beside the program.
    EXPECT_EQ(keybinds_key_of(app / "keybinds.ini", 1, "cross"), 14) << read_file(app / "keybinds.ini");  // K
}

// The launcher at a 1280 x 720 and a 1280 x 800 screen: its window fits the screen (read back as
// the picture the launcher draws) and the first-run dialog's button closes it there.
TEST(LauncherFits, TheLauncherWindowFitsLaptopScreens) {
    if (std::system("command -v xvfb-run > /dev/null 2>&1") != 0) GTEST_SKIP() << "needs xvfb-run";
    TempDir dir("launcher-fits");
    const fs::path app = dir.path() / "app";
    fs::create_directories(app);
    fs::copy_file(WHIRLKART_EXE, app / "whirlkart");
    fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", app / "bios", fs::copy_options::recursive);
    fs::copy(ASSETS_DIR, app / "assets", fs::copy_options::recursive);
    const std::string disc = (fs::path(HELLO_DISC_DIR) / "hello.iso").string();
    for (const int height : {720, 800}) {
        const fs::path shot = dir.path() / ("launcher_" + std::to_string(height) + ".png");
        // "wait-ready" waits for the dialog to close: a button out of reach would never close it.
        const std::string script = "wait-item:##setup_browse_disc;click-item:##setup_browse_disc;"
                                   "wait-item:##builtin_picker_confirm;wait:5;text:" + disc +
                                   ";wait:3;click-item:##builtin_picker_confirm;wait-item:##setup_finish;"
                                   "click-item:##setup_finish;wait-ready;shot:" + shot.string() + ";quit";
        const std::string run = "cd " + shell_quoted(dir.path().string()) +
                                " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS HOME=" +
                                shell_quoted(dir.path().string()) + " LNG_SCRIPT=" + shell_quoted(script) + " " +
                                shell_quoted((app / "whirlkart").string()) + " > run.out 2> run.err";
        const std::string cmd = "timeout 60 xvfb-run -a -s '-screen 0 1280x" + std::to_string(height) +
                                "x24 -nolisten tcp' sh -c " + shell_quoted(run);
        std::system(cmd.c_str());
        const std::string err = read_file(dir.path() / "run.err");
        const size_t at = err.find("[dbg] shot -> " + shot.string() + " (");
        ASSERT_NE(at, std::string::npos) << height << ": the dialog did not close\n" << err;
        int w = 0, h = 0;
        ASSERT_EQ(std::sscanf(err.c_str() + err.find('(', at), "(%dx%d)", &w, &h), 2) << err;
        EXPECT_LE(w, 1280) << height;
        EXPECT_LE(h, height) << height;
        EXPECT_TRUE(fs::exists(shot));
    }
}
