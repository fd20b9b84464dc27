// The launcher's Display and PGXP pages seen in the game window, under an X server of the test's
// own: the player turns on Scanlines on the Display page and PGXP vertex correction and the PGXP
// depth buffer on the PGXP page, presses Play, and the game (the depth scene disc: a red triangle
// nearer than a blue one that is drawn after it) shows scanline rows and the red triangle in front;
// a run that only presses Play shows neither, the blue triangle on top as the console draws it.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "tests/support/test_files.h"
#define STB_IMAGE_IMPLEMENTATION
#include "tests/support/window_shots.h"

namespace fs = std::filesystem;

namespace {

// The program with its launcher, driven by `script`, in a folder of its own; the picture the game
// window presents once the game runs; the program is then told to quit.
WindowPicture launcher_then_game(const std::string& script, std::string* log) {
    TempDir dir("launcher-pages");
    fs::copy_file(WHIRLKART_EXE, dir / "whirlkart");
    fs::copy(fs::path(WHIRLKART_EXE).parent_path() / "bios", dir / "bios", fs::copy_options::recursive);
    fs::copy(ASSETS_DIR, dir / "assets", fs::copy_options::recursive);
    fs::copy_file(fs::path(DEPTH_DISC_DIR) / "game.toml", dir / "game.toml");
    const int port = loopback_free_port();
    const std::string run = "cd " + shell_quoted(dir.path().string()) +
                            " && exec env -u PSX_HEADLESS -u PSX_NO_LAUNCHER -u DBUS_SESSION_BUS_ADDRESS HOME=" +
                            shell_quoted(dir.path().string()) + " PSX_DEBUG_SERVER=1 LNG_SCRIPT=" +
                            shell_quoted(script) + " timeout 100 ./whirlkart --launcher --game game.toml --disc " +
                            shell_quoted(std::string(DEPTH_DISC_DIR) + "/depth.iso") + " --debug-port " +
                            std::to_string(port) + " > run.out 2> run.err";
    // A screen tall enough for the Display page's rows without scrolling.
    std::thread program([run] {
        std::system(("xvfb-run -a -s '-screen 0 1600x2000x24 -nolisten tcp' sh -c " + shell_quoted(run)).c_str());
    });
    WindowPicture picture;
    for (int i = 0; i < 900 && picture.empty(); ++i) {  // the launcher, then the game: up to 90 s
        if (read_file(dir / "run.out").find("vessik runtime: executing from") != std::string::npos)
            picture = window_picture(port, dir / "window.png");
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (read_file(dir / "run.out").find("launcher closed") != std::string::npos) break;
    }
    debug_ask(port, R"({"cmd":"quit","id":9})");
    program.join();
    *log = read_file(dir / "run.out") + read_file(dir / "run.err") + read_file(dir / "settings.toml");
    return picture;
}

TEST(SettingReachesGame, ScanlinesAndPgxpDepthFromTheLauncherPagesShowInTheGameWindow) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (run under xvfb-run)";
    // Each click waits for its item; a tab or Play clicked right after a checkbox takes a second
    // click, and Play is pressed at the launcher's own size.
    const std::string pages = "wait-item:##play;size:1100x1900;wait:5;click-item:Settings;wait-item:Display;"
                              "click-item:Display;wait-item:Scanlines;click-item:Scanlines;wait:5;wait-item:PGXP;"
                              "click-item:PGXP;wait:5;click-item:PGXP;wait-item:PGXP vertex correction;"
                              "click-item:PGXP vertex correction;wait:5;click-item:PGXP depth buffer;wait:5;"
                              "size:1100x880;wait:10;";
    struct Case {
        const char* name;
        std::string script;
        bool changed;  // the pages were used
    } cases[] = {
        {"Play alone", "wait-item:##play;click-item:##play", false},
        {"the Display and PGXP pages, then Play", pages + "click-item:##play", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string log;
        const WindowPicture p = launcher_then_game(c.script, &log);
        ASSERT_FALSE(p.empty()) << log;
        // The grey background above the triangles, and the middle where both triangles lie.
        EXPECT_EQ(p.scanlines_at(p.h / 10), c.changed) << log;
        const uint8_t* middle = p.at(p.w / 2, p.h / 2);
        const bool red = middle[0] > 2 * middle[2], blue = middle[2] > 2 * middle[0];
        EXPECT_EQ(red, c.changed) << "the nearer triangle stays in front only with the depth buffer";
        EXPECT_EQ(blue, !c.changed);
    }
}

}  // namespace
